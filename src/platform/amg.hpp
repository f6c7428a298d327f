// Algebraic multigrid preconditioner over hypre's BoomerAMG: one V-cycle
// per application, for symmetric positive-definite sparse matrices such as
// the trilinear (low-order-refined) Poisson and Helmholtz matrices of
// hexahedral meshes.
//
// Each process solves its own systems: the hierarchy lives on MPI_COMM_SELF.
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

struct AmgOptions {
  // hypre's codes: coarsening 10 HMIS, 8 PMIS, 6 Falgout; interpolation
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
};

// Sets the hierarchy up for a (symmetric positive-definite) CsrMatrix; the
// matrix is copied.  A matrix of bad shape, a library error or memory that
// cannot be had is reported in error, never ended in.
AmgBuild make_boomeramg(const CsrMatrix& a, const AmgOptions& options = {});

// A bound on the bytes a hierarchy of a matrix of n rows and nnz entries
// takes (the matrix copy, the levels, interpolation and work vectors), for
// memory estimates before the set-up.
std::size_t boomeramg_bytes_estimate(long n, long nnz);

}  // namespace krylov
