// Spectral-element/Fourier runs across processes: the Fourier modes whose
// estimates, gradients and solves a rank does, the transposes between modes
// and the rows of the advection term's dof blocks, and the levels that stay
// spread over the ranks until one gather makes them whole again.
#pragma once

#include <complex>
#include <span>

#include "timeint/se_fourier.hpp"
#include "timeint/ti_step.hpp"

namespace se_fourier_processes {

// The modes [first, last] (1-based) of this rank among M: all of them in
// one process; an even share otherwise, the first ranks taking one more
// where the ranks do not divide M (the layout of mesh::MODE_SHARE).
void OWN_MODES(int M, int& first, int& last);
// After each rank solved its modes: the judgement of the new level (broken
// anywhere, the largest part anywhere) of all ranks.  The new columns stay
// with their ranks: the levels count as spread (each rank's own modes
// valid, of every level of u, v, w, s and of the pressure) until
// ENSURE_WHOLE_LEVELS.  In one process the judgement is returned as it is.
ti_step::NewestLevel SHARE_NEW_COLUMNS(ti_step::NewestLevel own);
// Whether the levels are spread; the levels marked spread (after a writer of
// the ranks' own modes alone).  Every rank takes the same path, so every
// rank holds the same mark.  While they are spread a rank holds only its
// own columns of every level: the pages of the other ranks' columns are
// given back to the system (RELEASE_OTHER_COLUMNS) when whole levels are
// marked, and are held again only where a gather makes the levels whole
// (each step of the passes that read every mode).
bool LEVELS_SPREAD();
void MARK_LEVELS_SPREAD();
// When the steps of a call end with the levels spread: the pages the steps
// wrote in the other ranks' columns go back to the system (the passes that
// read every mode gather the levels whole each step; those over the dof
// blocks write none of them).
void STEPS_DONE();
// Where the levels are spread: every rank's own columns of every level to
// every rank (all ranks together), before anything reads other modes.
void ENSURE_WHOLE_LEVELS();
// While set, the Fourier step loop leaves the levels spread when its steps
// end: STEP sets it, and the command loop gathers them before the next
// command that is not a STEP, so that STEP after STEP (a MACRO's loop)
// moves nothing between them.
void leave_levels_spread(bool on);
bool levels_left_spread();
// After a command that had the whole levels (every rank alike): across
// processes the levels of an initialised spectral-element/Fourier run are
// marked spread again, so that each rank holds its own modes alone until the next
// command that reads the flow gathers them.
void COMMAND_DONE();
// Where the levels are spread: every rank takes every mode of the newest
// velocity and scalar at its share of the dofs (processes::share_of of
// their rows), for scans over the dofs' planes at the start of the steps.
void newest_level_to_rows();
// After those scans: the pages of the other ranks' columns of the newest
// velocity and scalar go back to the system (the steps write none of them).
void newest_level_rows_done();
// Where the levels are spread: rank 0 takes the other ranks' modes of the
// given rows of modal arrays (the nodes of the monitors), one gather of a
// few values; the rest stays spread.
struct LevelRow {
    se_fourier_data::ModalArray* a = nullptr;
    long row = 0;  // 1-based
};
void rows_to_root(std::span<const LevelRow> rows);
// This rank's own columns of a modal array of the run's stored modes
// (OWN_MODES, as doubles, real part first); the whole array in one process
// or for another column count.
std::span<double> own_mode_columns(se_fourier_data::ModalArray& a);
std::span<const double> own_mode_columns(const se_fourier_data::ModalArray& a);
// Every rank's own columns of one modal array (of the run's stored modes)
// to every rank, all ranks together; an array not allocated, or of fewer
// columns, is passed over.
void GATHER_MODE_COLUMNS(se_fourier_data::ModalArray& a);
// Across processes: gives the pages of the other ranks' columns of a modal
// array of the run's stored modes back to the system (they read as zeros
// until written again; whole pages only, so values on a page shared with
// this rank's columns stay).  Nothing happens in one process or for
// another column count.
void RELEASE_OTHER_COLUMNS(se_fourier_data::ModalArray& a);
// Sets every value of a modal array to 0; across processes only this
// rank's columns (and the edges of the others) are written, the pages of
// the others being given back, so that they are not held.
void ZERO_MODAL(se_fourier_data::ModalArray& a);
// The bytes of the history levels (and the pressure) that this rank holds
// in physical memory, and the bytes of the levels whole.
struct LevelBytes {
    double held = 0.0;
    double whole = 0.0;
};
LevelBytes HELD_LEVEL_BYTES();

// The advection term's passes over blocks of dofs: this rank's share
// [first, last) of the blocks 0 .. blocks - 1 (all of them in one process).
void OWN_BLOCKS(long blocks, long& first, long& last);
// This rank's rows [row0, row0 + rows) of those blocks, block_rows dofs
// each (the last one shorter) of count: every row in one process.
void OWN_BLOCK_ROWS(long count, long block_rows, long& row0, long& rows);
// One field of the transpose after the pass over the blocks: the pass
// wrote every mode of this rank's rows, row i of mode k at in + (k - 1)
// in_ld + (i - in_row0); the results of this rank's own modes go to column
// k at out + (k - out_first_mode) out_ld (every row).
struct BlockRowsField {
    const std::complex<double>* in = nullptr;
    long in_ld = 0;
    long in_row0 = 0;
    std::complex<double>* out = nullptr;
    long out_ld = 0;
    int out_first_mode = 1;
};
// After each rank's pass over its blocks (block_rows dofs each, the last
// one shorter) of `count` rows, modes 1..M: the global transpose back to
// modes, after which each rank holds every row of the columns of its own
// modes (OWN_MODES) in the fields' outputs.  Every rank's pass output is
// laid out by one rule: its rows alone (ROWS_ALONE: in_ld its row count,
// in_row0 its first row) or every row (in_ld = count, in_row0 = 0).
// Nothing happens in one process.  SPARE: storage free for the exchange's
// buffers (its own kept ones serve where it is too short).
void EXCHANGE_BLOCK_ROWS(std::span<const BlockRowsField> fields, long count, long block_rows, int M, bool rows_alone,
                         std::span<double> spare = {});

// One field of the transpose before the pass over the blocks: the columns
// of this rank's own modes, every row, column k at in + (k - in_first_mode)
// in_ld; where the rows of every mode go, column k row i at
// out + (k - 1) out_ld + (i - out_row0).
struct ModeRowsField {
    const std::complex<double>* in = nullptr;
    long in_ld = 0;
    int in_first_mode = 1;
    std::complex<double>* out = nullptr;
    long out_ld = 0;
    long out_row0 = 0;
};
// The global transpose from modes to the rows of this rank's blocks (those
// of EXCHANGE_BLOCK_ROWS, block_rows dofs each): afterwards out holds every
// mode's column at those rows, its own modes copied where in and out are
// apart.  Nothing happens in one process.  SEND_SPARE, RECEIVE_SPARE:
// storage free for the packed values sent and received: the fields go in
// as few all-to-all exchanges as it holds on every rank, one field to an
// exchange in the exchange's own kept buffers where even one does not fit.
void EXCHANGE_MODE_ROWS(std::span<const ModeRowsField> fields, long count, long block_rows, int M,
                        std::span<double> send_spare = {}, std::span<double> receive_spare = {});

} // namespace se_fourier_processes
