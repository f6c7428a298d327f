// Element products of the condensed solves: small dense blocks (tens of
// rows and columns, column by column) times K vectors at once, K = 1, 2, 3,
// 4 or 6.  Each product reads its block in one pass, keeps its running sums
// in vector registers, and fetches the block it will read next (`next`,
// `next_len` doubles; none when null) while it works.
//
// Every entry of a result is formed in a fixed order of its terms that
// depends neither on K nor on the processor's vector width, so that a
// vector's result is the same bits whichever other vectors go with it and
// on whatever machine:
//   gemv, gemv_sub   row i: A(i,0) x(0), then + A(i,j) x(j) for j = 1..n-1;
//                    gemv_sub subtracts that sum from y(i) at the end.
//   gemtv            entry j: the dot product of column j with x, its term
//                    i in lane i mod 8, the lanes summed over the octets of
//                    rows in order and combined as
//                    ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)).
//   symv             row r of a symmetric block from its lower triangle:
//                    0 + A(r,0) x(0) + ... + A(r,r) x(r) in column order,
//                    plus the entries of column r below the diagonal times
//                    x as one dot product in the octet order of gemtv.
// x_k is at x + k*ldx and y_k at y + k*ldy; the blocks may start at any
// double's address.  The products run on vectors of 8, 4 or 2 doubles, the
// widest of them no wider than core::lanes() (core/simd_lanes.hpp).
#pragma once

namespace condense_kernels {

// y_k := A x_k, A m x n (leading dimension m).
template <int K>
void gemv(int m, int n, const double* A, const double* x, int ldx, double* y, int ldy,
          const double* next = nullptr, long next_len = 0);
// y_k := y_k - A x_k.
template <int K>
void gemv_sub(int m, int n, const double* A, const double* x, int ldx, double* y, int ldy,
              const double* next = nullptr, long next_len = 0);
// y_k := B^T x_k, B m x n (leading dimension m, m >= 8); `work` holds
// work_size(K, m) doubles.
template <int K>
void gemtv(int m, int n, const double* B, const double* x, int ldx, double* y, int ldy, double* work,
           const double* next = nullptr, long next_len = 0);
// y_k := A x_k for a symmetric n x n block (n >= 8) stored as its lower
// triangle, column j from the diagonal down, one column after another, then
// 8 zeros (triangle_size(n) entries); `work` holds work_size(K, n) doubles.
template <int K>
void symv(int n, const double* A, const double* x, int ldx, double* y, int ldy, double* work,
          const double* next = nullptr, long next_len = 0);

// Work entries of gemtv and symv for K vectors of n entries.
inline long work_size(int K, int n) { return 2L * K * ((n + 7) / 8 * 8); }
// Entries of a stored lower triangle with its padding.
inline long triangle_size(int n) { return static_cast<long>(n) * (n + 1) / 2 + 8; }

} // namespace condense_kernels
