// The triangular sweeps over one supernode of a Cholesky factor L, for
// several right-hand sides at once.  A supernode is a dense block of nr rows
// and nc columns stored column by column, its columns ld apart: the lower
// triangle of its diagonal block (rows 0..nc), then the rows below it.  The
// right-hand sides are work columns z_v of the supernode's rows (z_v[0..nc)
// its block of the solution, z_v[nc..nr) the rows below).
//
// The kernels take all right-hand sides of a block of columns in vector
// registers (up to three together; more in turns of three over the same
// block while it is still in the core's cache), so a sweep reads the factor
// once, from the first column to the last (forward, four columns at a time)
// or from the last to the first (backward, two at a time), as a few
// contiguous streams, the block after the current one fetched ahead.
//
// Rounding: forward, every row takes its terms column by column in order
// (z_i := ((z_i - L_i0 y_0) - L_i1 y_1) - ...), whatever the blocking, the
// vector width or the number of right-hand sides.  Backward, columns go in
// pairs (j - 1, j) from the last down (column 0 alone when the count is
// odd), each of the pair summing its rows j + 1 .. nr in vector lanes (lane
// l takes the rows j + 1 + l, j + 1 + l + W, ...), the lanes added in order
// and the rows past the last full vector after them; column j - 1 then adds
// its row j.  No result depends on the number of right-hand sides swept
// together.  The vector width is four doubles where core::lanes() allows
// four or more (core/simd_lanes.hpp), else two, picked at every call.
#pragma once

namespace sparse_direct {

// Columns of a block of the forward sweep.
constexpr int SWEEP_BLOCK = 4;
// The most work columns of one call (nv <= SWEEP_MOST).
constexpr int SWEEP_MOST = 8;

// Forward over the whole supernode: z_v[0..nc) := L11^-1 z_v[0..nc), then
// z_v[nc..nr) -= L21 z_v[0..nc), for the nv work columns z (1 <= nv <=
// SWEEP_MOST, in every routine here).
void forward_supernode(int nr, int nc, long ld, const double* L, double* const* z, int nv);
// Backward: z_v[0..nc) := L11^-T (z_v[0..nc) - L21^T z_v[nc..nr)).
void backward_supernode(int nr, int nc, long ld, const double* L, double* const* z, int nv);
// z_v[0..n) -= B y_v for the n x m block B at L (y_v's m entries), each
// row's terms column by column in order (the bits of forward_supernode).
void update_rows(int n, int m, long ld, const double* L, const double* const* y, double* const* z, int nv);
// sums_v[j] += (column j of the n x m block at L) . z_v[0..n) for j < m,
// each column's sum in the lanes' order of the backward sweep.
void add_dots(int n, int m, long ld, const double* L, const double* const* z, double* const* sums, int nv);

// add_dots over runs of rows, the runs' sums apart: rows [0, n) of the m
// columns at L in runs of `run` rows (the last may be shorter), with z_v,
// then one run of rows [n, n + tail) with t_v[0..tail); run k's sums go to
// sums_v[k * stride + j], each the sum add_dots makes over that run alone.
// The columns are read in groups of SWEEP_BLOCK, each group from its first
// row to its last, so the factor streams however short the runs are.
void add_run_dots(int n, int run, int tail, int m, long ld, const double* L, const double* const* z,
                  const double* const* t, double* const* sums, long stride, int nv);

} // namespace sparse_direct
