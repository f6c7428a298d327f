// The particle restart file: the whole state of the particle tracker (the
// particles, the injector points, the counters that pace tracking and
// injection, the stage velocities of the last tracking update and the
// four-level velocity history) in one little-endian byte stream, so that a
// later run of the same shape goes on tracking as if it had never stopped.
//
// Layout: the ten characters "#!TPTCL001", fifteen int32 header values
// (logicals as -1 / 0, read by their lowest bit), then the particle,
// injector, stage and history records.  One table (RESTART_RECORDS) gives
// the records, their element type, their count and the condition under
// which each is present; the writer and the loader both walk it.
//
// The run-state record follows the history, so that a run saved between
// two particle steps, or with the random walk on, goes on exactly where it
// stood: the ten characters "#!TPRUN001", the int32 flow steps taken since
// the last particle step (TRACK_STEP_COUNTER), the int32 1 when the random
// stream of the walk exists and 0 when not, and for an existing stream the
// int32 length and the characters of its generator state in the standard
// library's text form.  The loader tells the record by the file's length:
// a file that ends with the history (written before the record existed)
// loads as before and leaves the step count and the stream alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ptcl_tracking {

// The fifteen header values, in file order.
struct PTCL_RESTART_HEADER {
    std::int32_t NDIM = 0, NEL_NODES = 0, NPLANES = 1;
    bool FOURIER_ACTIVE = false;
    std::int32_t NUMBER_U = 0, NUMBER_V = 0, NUMBER_W = 0;
    std::int32_t NUM_PTCLS = 0, NUM_INJECTORS = 0, SEQ_NUM = 1;
    bool INJECTION_ACTIVE = false;
    std::int32_t INJECT_STEP_COUNTER = 0, TRACK_STEPS = 1, INJECT_STEPS = 5, NUM_STORED_VEL_FIELDS = 0;
};

// Element types of the records.
enum class PtclRecordType { INT32, REAL64, COMPLEX128 };

// The groups of the file, in file order.
enum class PtclRecordGroup { PARTICLES, INJECTORS, STAGES, HISTORY };

// One record of the file as the layout table gives it.
struct PTCL_RECORD {
    const char* NAME;  // the array it holds
    PtclRecordGroup GROUP;
    PtclRecordType TYPE;
    std::int64_t COUNT;  // entries (rows x mode columns for complex records)
};

// The header size in bytes: ten characters and fifteen int32.
inline constexpr std::int64_t PTCL_RESTART_HEADER_BYTES = 70;
// The run-state record's size without a stream state: its tag, the step
// count and the stream flag.
inline constexpr std::int64_t PTCL_RUN_STATE_BYTES = 18;

// The records present for a header, in file order.  Plain runs: real
// records, the third particle coordinate only on hexahedra, the w history
// only on hexahedra; Fourier runs: complex stage and history records of
// NPLANES/2 + 1 mode columns, the third particle coordinate and the w
// history always.  Counts below zero give no records.
std::vector<PTCL_RECORD> RESTART_RECORDS(const PTCL_RESTART_HEADER& h);

// Bytes per entry of a record type.
std::int64_t RECORD_ENTRY_BYTES(PtclRecordType t);

// The length of the header and the records the header implies (the file
// without its run-state record), or -1 when it does not fit in 63 bits.
std::int64_t RESTART_FILE_BYTES(const PTCL_RESTART_HEADER& h);

// The header of the run in force and the tracker as it stands.
PTCL_RESTART_HEADER CURRENT_RESTART_HEADER();

// "track save": writes the tracker state to FILENAME (trimmed; with
// SEQ_FLAG "_nnnn" of PTCL_RESTART_SEQ_NUM goes before the extension and the
// number is used up before the file is opened).  The file is written under
// a temporary name in the target's folder and renamed over the target only
// when every byte and the close succeeded; on failure one "Error!" line,
// the temporary file removed and an earlier file kept.  The tracker is only
// read.  Storage that was never created is written as zeros of the run's
// shapes, and so are the unused xi3 stage records of planar runs.
void TRACK_RESTART_FILE_SAVE(const std::string& FILENAME, bool SEQ_FLAG);

// "track load": reads a file written by TRACK_RESTART_FILE_SAVE in a run of
// the same shape.  Everything is checked and read into staging storage
// before anything changes (signature, version, the seven run parameters
// with their report, the counts, the file length, every element number,
// every coordinate, every velocity a finite number, the run-state record;
// the unused xi3 stage records of planar runs are taken as zeros);
// a refused file leaves the tracker, the counters, TRACK_STEPS, the step
// count and the random stream as they were.  A good file replaces the
// counters, the velocity storage (one empty line), the particles, the
// injectors, the stage velocities and the history, the step count and the
// random stream (when it holds the run-state record), then rebuilds the
// side adjacency and the time weights.  True when the file was taken.
bool TRACK_RESTART_FILE_LOAD(const std::string& FILENAME);

} // namespace ptcl_tracking
