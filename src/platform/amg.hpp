// Algebraic multigrid preconditioner over hypre's BoomerAMG: one V-cycle
// per application, for symmetric positive-definite sparse matrices such as
// the trilinear (low-order-refined) Poisson and Helmholtz matrices of
// hexahedral meshes.
//
// The library sets the hierarchy up (coarsening, interpolation, Galerkin
// products); the cycle is then applied, by default, by this program's own
// kernels on the thread team: the level matrices and interpolations are
// read out of the library into compressed rows (with the restrictions, the
// transposed interpolations, stored row by row too) and the library's
// hierarchy is freed.  That cycle smooths by Chebyshev polynomials in
// D^-1 A (the same before and after the coarse correction, so that the
// cycle stays symmetric), works row by row only, and so gives the same bits
// on every team; its coarsest level is solved by a dense Cholesky factor.
// The library's own cycle (one thread) stays available.
//
// Each process solves its own systems: the hierarchy lives on MPI_COMM_SELF
// (make_boomeramg_across: one system over all processes, MPI_COMM_WORLD).
// MPI is started on first use when nobody has started it (and ended at
// program end by whoever started it); a program that starts MPI itself
// simply goes first.  The library of this system runs on the calling
// thread: one hierarchy serves one solve at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/krylov.hpp"

namespace krylov {

// Who applies the cycle: this program's kernels on the team, or the
// library (one thread, its smoothers below).
enum class AmgCycle { team, library };

struct AmgOptions {
  AmgCycle cycle = AmgCycle::team;
  // The team cycle: Chebyshev smoothing of this degree before and after the
  // coarse correction, over [lambda_max / ratio, lambda_max] of D^-1 A of
  // each level, and at least this many rows' worth of work a thread (a
  // level's entries counted in rows of seven; smaller levels run on fewer
  // threads, the smallest on one).
  int smoother_degree = 3;
  double smoother_ratio = 4.0;
  long rows_per_thread = 8192;

  // The set-up, and the library's cycle.  hypre's codes: coarsening 10 HMIS, 8 PMIS, 6 Falgout; interpolation
  // 6 extended+i, 0 classical; relaxation 13/14 l1-Gauss-Seidel forward/
  // backward (the pair keeps the cycle symmetric), 8 l1-Gauss-Seidel
  // symmetric, 16 Chebyshev, 18 l1-Jacobi; the coarsest level by 9
  // (Gaussian elimination).
  int coarsening = 10;
  int interpolation = 6;
  int relaxation_down = 13;
  int relaxation_up = 14;
  double strong_threshold = 0.25;
  int sweeps = 1;               // smoothing sweeps before and after
  int max_levels = 25;
  int max_coarse_size = 9;      // rows of the coarsest level (solved directly)
  int aggressive_levels = 0;    // levels of aggressive coarsening at the top
  int interp_max_elements = 4;  // entries per interpolation row
};

struct AmgBuild {
  std::unique_ptr<Preconditioner> preconditioner;  // null when the set-up failed
  std::string error;                               // why, when it failed
  int levels = 0;
  double operator_complexity = 0.0;  // entries of all levels / entries of the matrix
  double grid_complexity = 0.0;      // rows of all levels / rows of the matrix
  bool team_cycle = false;           // the cycle runs on the team (else the library's)
  std::string cycle_note;            // why the library's cycle serves when the team's was asked for
};

// Sets the hierarchy up for a (symmetric positive-definite) CsrMatrix; the
// matrix is copied (the caller may free it afterwards).  A matrix of bad
// shape, a library error or memory that cannot be had is reported in error,
// never ended in: a hierarchy whose estimate (below) exceeds the memory
// available (core::memory_limits) is refused before anything is allocated.
// Set-up and applications run on the thread that started MPI (the program's
// main thread), one application at a time.
AmgBuild make_boomeramg(const CsrMatrix& a, const AmgOptions& options = {});

// The same over a matrix spread over the processes of the run: this
// process's rows first_row .. first_row + rows.n - 1 of total_rows, their
// columns numbered as the rows of all processes (0-based).  Every process
// calls it at once; the library's own cycle runs across the processes (one
// exchange per level and smoothing step), and the preconditioner applies
// to this process's rows.  A refusal on one process is one on every
// process.
AmgBuild make_boomeramg_across(const CsrMatrix& rows, long first_row, long total_rows, const AmgOptions& options = {});

// A bound on the bytes a hierarchy of a matrix of n rows and nnz entries
// takes (the matrix copy, the levels, interpolation and work vectors), for
// memory estimates before the set-up.
std::size_t boomeramg_bytes_estimate(long n, long nnz);

}  // namespace krylov
