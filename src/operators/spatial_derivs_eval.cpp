// Evaluation of element derivatives: the three methods for real fields, the
// complex variants and the parametric derivatives.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/parameters.hpp"
#include "core/simd_lanes.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/spatial_derivs.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/sparse_blas.hpp"

namespace spatial_derivs {

namespace {

// Per-thread work storage: grown on a thread's first call (and when the
// element size grows), never released, so later calls allocate nothing.
class WorkBuffer {
public:
    double* get(std::size_t n) {
        if (buf_.size() < n) buf_.resize(n);
        return buf_.data();
    }

private:
    std::vector<double> buf_;
};

// The tensor-line kernels and the complex routines keep separate buffers,
// since a complex call runs a kernel call while holding its part vectors.
thread_local WorkBuffer kernel_work;
thread_local WorkBuffer part_work;
// The products of derivatives_2d where no planar kernel serves.
thread_local WorkBuffer product_work;

#ifdef TARNO_BOUNDS_CHECK
void check_slice(std::size_t size, long needed) {
    if (static_cast<long>(size) < needed) core::array_bounds_failure(1, needed, 1, static_cast<long>(size));
}
void check_call(int e, std::size_t in, std::size_t out, const void* a, const void* r, std::size_t bytes) {
    if (e < 1 || e > mesh::NELEM) core::array_bounds_failure(1, e, 1, mesh::NELEM);
    check_slice(in, mesh::NPEREL);
    check_slice(out, mesh::NPEREL);
    const auto* pa = static_cast<const char*>(a);
    const auto* pr = static_cast<const char*>(r);
    if (pa < pr + bytes && pr < pa + bytes) core::array_bounds_failure(1, 0, 1, 0);
}
#define TARNO_CHECK_CALL(e, A, result)                                                       \
    check_call((e), (A).size(), (result).size(), (A).data(), (result).data(),               \
               static_cast<std::size_t>(mesh::NPEREL) * sizeof((A)[0]))
#else
#define TARNO_CHECK_CALL(e, A, result) ((void)0)
#endif

// ---- lines of nodes ----------------------------------------------------------------
// u and d hold one element in tensor order: entry (p-1) + n(q-1) + n^2(r-1),
// which is also the storage order of ELEM_NUM_MAP.  D is DIJ, column by
// column.  Each output is the sum over j of DIJ(i, j) times the line's value
// j, accumulated in increasing j.  NN > 0 fixes n at compile time (the
// common element orders), so that the short loops unroll; NN = 0 serves any
// n.  Both give the same bits.

// One block of outputs: out(k) = sum_j c(j) src_j(k) for k < len, where
// c(j) = coef[j * cstride] and src_j = src + j * sstride, j = 0..n-1.  With a
// fixed order the block is summed in registers.
template <int NN>
inline void combine_lines(int n, int len, const double* __restrict coef, int cstride,
                          const double* __restrict src, std::ptrdiff_t sstride, double* __restrict out) {
    if constexpr (NN > 0) {
        double acc[NN];
        for (int base = 0; base < len; base += NN) {
            const double c0 = coef[0];
#pragma GCC unroll 16
            for (int k = 0; k < NN; ++k) acc[k] = c0 * src[base + k];
            for (int j = 1; j < NN; ++j) {
                const double c = coef[j * cstride];
                const double* sj = src + j * sstride + base;
#pragma GCC unroll 16
                for (int k = 0; k < NN; ++k) acc[k] += c * sj[k];
            }
#pragma GCC unroll 16
            for (int k = 0; k < NN; ++k) out[base + k] = acc[k];
        }
    } else {
        const double c0 = coef[0];
        for (int k = 0; k < len; ++k) out[k] = c0 * src[k];
        for (int j = 1; j < n; ++j) {
            const double c = coef[j * cstride];
            const double* sj = src + j * sstride;
            for (int k = 0; k < len; ++k) out[k] += c * sj[k];
        }
    }
}

// Along the second index (xi1): d(p, q, r) = sum_j DIJ(q, j) u(p, j, r).
template <int NN>
void lines_xi1(int n_any, int nr, const double* __restrict D, const double* __restrict u,
               double* __restrict d) {
    const int n = NN > 0 ? NN : n_any;
    const int nn = n * n;
    for (int r = 0; r < nr; ++r) {
        const double* U = u + static_cast<std::ptrdiff_t>(nn) * r;
        double* V = d + static_cast<std::ptrdiff_t>(nn) * r;
        for (int q = 0; q < n; ++q) combine_lines<NN>(n, n, D + q, n, U, n, V + n * q);
    }
}

// Along the first index (xi2): d(p, q, r) = sum_j DIJ(p, j) u(j, q, r).
template <int NN>
void lines_xi2(int n_any, int nr, const double* __restrict D, const double* __restrict u,
               double* __restrict d) {
    const int n = NN > 0 ? NN : n_any;
    const int lines = n * nr;
    for (int l = 0; l < lines; ++l) {
        // Coefficients u(j) of the columns DIJ(:, j).
        combine_lines<NN>(n, n, u + n * l, 1, D, n, d + n * l);
    }
}

// Along the third index (xi3): d(p, q, r) = sum_j DIJ(r, j) u(p, q, j).
template <int NN>
void lines_xi3(int n_any, const double* __restrict D, const double* __restrict u,
               double* __restrict d) {
    const int n = NN > 0 ? NN : n_any;
    const int nn = n * n;
    for (int r = 0; r < n; ++r)
        combine_lines<NN>(n, nn, D + r, n, u, nn, d + static_cast<std::ptrdiff_t>(nn) * r);
}

// u(t) = A(map(t)): the element's values in tensor order.
void gather(int nperel, const int* __restrict map, const double* __restrict A, double* __restrict u) {
    for (int t = 0; t < nperel; ++t) u[t] = A[map[t] - 1];
}

// Physical derivative of one element by sum factorisation; z1..z3 are the
// metric arrays d xi_a / d x_b shifted to the element (z3 read in 3D only).
template <int NN>
void sum_factorised_n(const double* A, double* result, const double* z1, const double* z2,
                      const double* z3) {
    const int n = NN > 0 ? NN : parameters::N;
    const int nr = mesh::N_R;
    const int nperel = mesh::NPEREL;
    const int* map = mesh::ELEM_NUM_MAP.data();
    const double* D = mesh::DIJ.data();
    const bool three_d = mesh::NDIM != 2;
    double* u = kernel_work.get(static_cast<std::size_t>(nperel) * (three_d ? 4 : 3));
    double* d1 = u + nperel;
    double* d2 = d1 + nperel;
    gather(nperel, map, A, u);
    lines_xi1<NN>(n, nr, D, u, d1);
    lines_xi2<NN>(n, nr, D, u, d2);
    if (!three_d) {
        for (int t = 0; t < nperel; ++t) {
            const int k = map[t] - 1;
            result[k] = d1[t] * z1[k] + d2[t] * z2[k];
        }
        return;
    }
    double* d3 = d2 + nperel;
    lines_xi3<NN>(n, D, u, d3);
    for (int t = 0; t < nperel; ++t) {
        const int k = map[t] - 1;
        result[k] = (d1[t] * z1[k] + d2[t] * z2[k]) + d3[t] * z3[k];
    }
}

// Parametric derivative along axis 1, 2 or 3 (xi1, xi2, xi3).
template <int NN>
void parametric_n(int axis, const double* A, double* result) {
    const int n = NN > 0 ? NN : parameters::N;
    const int nperel = mesh::NPEREL;
    const int* map = mesh::ELEM_NUM_MAP.data();
    const double* D = mesh::DIJ.data();
    double* u = kernel_work.get(static_cast<std::size_t>(nperel) * 2);
    double* d = u + nperel;
    gather(nperel, map, A, u);
    switch (axis) {
    case 1: lines_xi1<NN>(n, mesh::N_R, D, u, d); break;
    case 2: lines_xi2<NN>(n, mesh::N_R, D, u, d); break;
    default: lines_xi3<NN>(n, D, u, d); break;
    }
    for (int t = 0; t < nperel; ++t) result[map[t] - 1] = d[t];
}

// ---- planar elements: vector kernels ----------------------------------------------
// The two parametric derivatives of a quadrilateral are small matrix
// products on the element's n x n grid of values U(p, q):
//   d/dxi1: D1(p, c) = sum_j DIJ(c, j) U(p, j)
//   d/dxi2: D2(p, c) = sum_j DIJ(p, j) U(j, c)
// Both form each column c of the result as a combination of n source
// columns of length np (n rounded up to a multiple of four, the rows past n
// zero): the columns of U, or those of DIJ_PAD.  The columns are combined a
// few at a time in vector registers.  Every entry is summed over j in
// increasing order from the product at j = 1, as in the line kernels above,
// so both give the same bits whatever the vector width.

// Vectors of doubles that may sit at any double's address, and their bits
// as integers (for the magnitude mask).
using core::IntLanes;
using core::Lanes;
using core::vec4;
using core::vec8;

constexpr int padded(int n) { return (n + 3) / 4 * 4; }

// Columns that one block keeps in registers, for NV vectors per column.
template <int W, int NV>
constexpr int block_columns() {
    if constexpr (W >= 4) return NV <= 2 ? 4 : NV == 3 ? 3 : 2;
    else return NV <= 2 ? 4 : NV <= 4 ? 2 : 1;
}

// out(:, c) for c = c0..c0+C-1, where coefficient (j, c) sits at
// coef[j * cj + c * cc], source column j at src + j * SJ and output column c
// at out + c * OC (columns of NP entries each; with NV given, of its first
// NV vectors only).
template <int N, int W, int C, int SJ = padded(N), int OC = padded(N), int NV = padded(N) / W>
[[gnu::always_inline]] inline void combine_block(const double* __restrict src, const double* __restrict coef,
                                                 int cj, int cc, int c0, double* __restrict out) {
    using V = typename Lanes<W>::type;
    V acc[C][NV];
    V s[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) s[v] = *reinterpret_cast<const V*>(src + W * v);
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) {
        const double b = coef[(c0 + c) * cc];
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) acc[c][v] = s[v] * b;
    }
    for (int j = 1; j < N; ++j) {
        const double* sj = src + j * SJ;
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) s[v] = *reinterpret_cast<const V*>(sj + W * v);
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c) {
            const double b = coef[j * cj + (c0 + c) * cc];
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v) acc[c][v] = acc[c][v] + s[v] * b;
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) *reinterpret_cast<V*>(out + (c0 + c) * OC + W * v) = acc[c][v];
}

// The NC output columns of combine_block, a block of columns at a time.
template <int N, int W, int NC = N, int SJ = padded(N), int OC = padded(N)>
[[gnu::always_inline]] inline void combine_columns(const double* __restrict src, const double* __restrict coef,
                                                   int cj, int cc, double* __restrict out) {
    constexpr int C = block_columns<W, padded(N) / W>();
    constexpr int FULL = NC / C;
    for (int b = 0; b < FULL; ++b) combine_block<N, W, C, SJ, OC>(src, coef, cj, cc, b * C, out);
    if constexpr (NC % C != 0)
        for (int c = FULL * C; c < NC; ++c) combine_block<N, W, 1, SJ, OC>(src, coef, cj, cc, c, out);
}

// Columns per block where AVX-512's 32 vector registers hold the block: at
// most LIMIT, the N columns split into blocks as even as they go (N = 13 in
// 7 + 6 columns rather than 4 + 4 + 4 + 1, whose last block is one chain
// of dependent sums).
template <int N, int LIMIT>
constexpr int even_block_columns() {
    constexpr int blocks = (N + LIMIT - 1) / LIMIT;
    return (N + blocks - 1) / blocks;
}

// combine_columns with eight lanes (a padded column a whole number of
// vectors): blocks of even_block_columns, the last one the columns left.
template <int N>
[[gnu::always_inline]] inline void combine_columns_8(const double* __restrict src, const double* __restrict coef,
                                                     int cj, int cc, double* __restrict out) {
    constexpr int NV = padded(N) / 8;
    constexpr int C = even_block_columns<N, NV == 1 ? 12 : NV == 2 ? 7 : 4>();
    constexpr int FULL = N / C;
    for (int b = 0; b < FULL; ++b) combine_block<N, 8, C>(src, coef, cj, cc, b * C, out);
    if constexpr (N % C != 0) combine_block<N, 8, N % C>(src, coef, cj, cc, FULL * C, out);
}

// combine_columns_8 on the columns of DP (padded(N) x N) with the
// coefficient (j, c) the value A(idx[j * cj + c * cc]): the element's values
// read where they lie, with no padded copy of them.
template <int N, int C>
[[gnu::always_inline]] inline void combine_block_8_from(const double* __restrict DP, const double* __restrict A,
                                                        const int* __restrict idx, int cj, int cc, int c0,
                                                        double* __restrict out) {
    constexpr int NP = padded(N);
    constexpr int NV = NP / 8;
    vec8 acc[C][NV];
    vec8 s[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) s[v] = *reinterpret_cast<const vec8*>(DP + 8 * v);
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) {
        const double b = A[idx[(c0 + c) * cc]];
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) acc[c][v] = s[v] * b;
    }
    for (int j = 1; j < N; ++j) {
        const double* sj = DP + j * NP;
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) s[v] = *reinterpret_cast<const vec8*>(sj + 8 * v);
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c) {
            const double b = A[idx[j * cj + (c0 + c) * cc]];
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v) acc[c][v] = acc[c][v] + s[v] * b;
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) *reinterpret_cast<vec8*>(out + (c0 + c) * NP + 8 * v) = acc[c][v];
}

template <int N>
[[gnu::always_inline]] inline void combine_columns_8_from(const double* __restrict DP, const double* __restrict A,
                                                          const int* __restrict idx, int cj, int cc,
                                                          double* __restrict out) {
    constexpr int NV = padded(N) / 8;
    constexpr int C = even_block_columns<N, NV == 1 ? 12 : NV == 2 ? 7 : 4>();
    constexpr int FULL = N / C;
    for (int b = 0; b < FULL; ++b) combine_block_8_from<N, C>(DP, A, idx, cj, cc, b * C, out);
    if constexpr (N % C != 0) combine_block_8_from<N, N % C>(DP, A, idx, cj, cc, FULL * C, out);
}

// combine_block for padded columns of twelve entries with eight-lane
// vectors at hand: rows 0-7 as one vector of eight, rows 8-11 as one of
// four; every lane's value is formed as with three vectors of four.
template <int N, int C, int SJ = 12, int OC = 12>
[[gnu::always_inline]] inline void combine_block_12(const double* __restrict src, const double* __restrict coef,
                                                    int cj, int cc, int c0, double* __restrict out) {
    vec8 acc8[C];
    vec4 acc4[C];
    vec8 s8 = *reinterpret_cast<const vec8*>(src);
    vec4 s4 = *reinterpret_cast<const vec4*>(src + 8);
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) {
        const double b = coef[(c0 + c) * cc];
        acc8[c] = s8 * b;
        acc4[c] = s4 * b;
    }
    for (int j = 1; j < N; ++j) {
        const double* sj = src + j * SJ;
        s8 = *reinterpret_cast<const vec8*>(sj);
        s4 = *reinterpret_cast<const vec4*>(sj + 8);
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            const double b = coef[j * cj + (c0 + c) * cc];
            acc8[c] = acc8[c] + s8 * b;
            acc4[c] = acc4[c] + s4 * b;
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) {
        *reinterpret_cast<vec8*>(out + (c0 + c) * OC) = acc8[c];
        *reinterpret_cast<vec4*>(out + (c0 + c) * OC + 8) = acc4[c];
    }
}

// The N output columns of combine_block_12, in blocks of even_block_columns.
template <int N>
[[gnu::always_inline]] inline void combine_columns_12(const double* __restrict src, const double* __restrict coef,
                                                      int cj, int cc, double* __restrict out) {
    constexpr int C = even_block_columns<N, 6>();
    constexpr int FULL = N / C;
    for (int b = 0; b < FULL; ++b) combine_block_12<N, C>(src, coef, cj, cc, b * C, out);
    if constexpr (N % C != 0) combine_block_12<N, N % C>(src, coef, cj, cc, FULL * C, out);
}

// ---- the rows past the last whole vector, along the columns ------------------------------
// Where N leaves one or two rows of a padded column past its last whole
// vector of four (N = 9, 10, 13, 14), combine_columns spends a quarter to a
// seventh of its lanes on the padding.  The split form takes the rows
// [0, M), M = N / 4 * 4, as whole vectors down the columns, and the rows
// [M, N) as vectors along the output columns, four columns per vector (the
// columns from M on one at a time), which wants the coefficients of one j
// next to each other along c.  Every entry is the same products summed in
// increasing j from the product at j = 0, so the bits of combine_columns;
// the padding rows of the result are written as zeros.
constexpr bool split_rows(int n) { return n >= 9 && n <= 16 && (n % 4 == 1 || n % 4 == 2); }

// Rows [M, N) of out(:, c) = sum_j coef(j, c) src(:, j) for every column c
// (source and output columns padded(N) apart): for c < M the coefficients
// at along[j * aj + c], for the columns from M on at coef[j * cj + c * cc].
template <int N>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void combine_tail_rows(
    const double* __restrict src, const double* __restrict along, int aj, const double* __restrict coef, int cj,
    int cc, double* __restrict out) {
    constexpr int NP = padded(N);
    constexpr int M = N / 4 * 4;
    constexpr int L = N - M;  // rows past M, and columns past M
    constexpr int CV = M / 4;
    __m256d acc[L][CV];
    double tail[L][L];
#pragma GCC unroll 2
    for (int r = 0; r < L; ++r) {
        const __m256d s = _mm256_set1_pd(src[M + r]);
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) acc[r][v] = _mm256_mul_pd(s, _mm256_loadu_pd(along + 4 * v));
#pragma GCC unroll 2
        for (int t = 0; t < L; ++t) tail[r][t] = src[M + r] * coef[(M + t) * cc];
    }
    for (int j = 1; j < N; ++j) {
#pragma GCC unroll 2
        for (int r = 0; r < L; ++r) {
            const double x = src[j * NP + M + r];
            const __m256d s = _mm256_set1_pd(x);
#pragma GCC unroll 4
            for (int v = 0; v < CV; ++v)
                acc[r][v] = _mm256_add_pd(acc[r][v], _mm256_mul_pd(s, _mm256_loadu_pd(along + j * aj + 4 * v)));
#pragma GCC unroll 2
            for (int t = 0; t < L; ++t) tail[r][t] = tail[r][t] + x * coef[j * cj + (M + t) * cc];
        }
    }
    const __m256d zero = _mm256_setzero_pd();
#pragma GCC unroll 16
    for (int c = 0; c < N; ++c) _mm256_storeu_pd(out + c * NP + M, zero);
#pragma GCC unroll 2
    for (int r = 0; r < L; ++r) {
#pragma GCC unroll 4
        for (int v = 0; v < CV; ++v) {
            const __m128d lo = _mm256_castpd256_pd128(acc[r][v]);
            const __m128d hi = _mm256_extractf128_pd(acc[r][v], 1);
            double* o = out + 4 * v * NP + M + r;
            _mm_storel_pd(o, lo);
            _mm_storeh_pd(o + NP, lo);
            _mm_storel_pd(o + 2 * NP, hi);
            _mm_storeh_pd(o + 3 * NP, hi);
        }
#pragma GCC unroll 2
        for (int t = 0; t < L; ++t) out[(M + t) * NP + M + r] = tail[r][t];
    }
}

// combine_columns<N, 4> in the split form (split_rows(N)): the rows [0, M)
// in blocks of columns as even as they go, then the rows past them, whose
// coefficients for c < M are read at along[j * aj + c].
template <int N>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void combine_split(
    const double* __restrict src, const double* __restrict coef, int cj, int cc, const double* __restrict along,
    int aj, double* __restrict out) {
    constexpr int NP = padded(N);
    constexpr int NVR = N / 4;
    constexpr int C = even_block_columns<N, NVR <= 2 ? 5 : 4>();
    constexpr int FULL = N / C;
    for (int b = 0; b < FULL; ++b) combine_block<N, 4, C, NP, NP, NVR>(src, coef, cj, cc, b * C, out);
    if constexpr (N % C != 0) combine_block<N, 4, N % C, NP, NP, NVR>(src, coef, cj, cc, FULL * C, out);
    combine_tail_rows<N>(src, along, aj, coef, cj, cc, out);
}

// The coefficients of the product with the values as coefficients
// (coefficient (j, c) the value at U[j + c NP]) laid along c for the split
// form: T[j * NP + c] = U[j + c * NP] for j < N, c < M.
template <int N>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void values_along_columns(const double* __restrict U,
                                                                                       double* __restrict T) {
    constexpr int NP = padded(N);
    constexpr int M = N / 4 * 4;
#pragma GCC unroll 4
    for (int jb = 0; jb < M; jb += 4)
#pragma GCC unroll 4
        for (int cb = 0; cb < M; cb += 4) {
            const __m256d r0 = _mm256_loadu_pd(U + cb * NP + jb);
            const __m256d r1 = _mm256_loadu_pd(U + (cb + 1) * NP + jb);
            const __m256d r2 = _mm256_loadu_pd(U + (cb + 2) * NP + jb);
            const __m256d r3 = _mm256_loadu_pd(U + (cb + 3) * NP + jb);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
            _mm256_storeu_pd(T + jb * NP + cb, _mm256_permute2f128_pd(t0, t2, 0x20));
            _mm256_storeu_pd(T + (jb + 1) * NP + cb, _mm256_permute2f128_pd(t1, t3, 0x20));
            _mm256_storeu_pd(T + (jb + 2) * NP + cb, _mm256_permute2f128_pd(t0, t2, 0x31));
            _mm256_storeu_pd(T + (jb + 3) * NP + cb, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
    for (int j = M; j < N; ++j)
#pragma GCC unroll 16
        for (int c = 0; c < M; ++c) T[j * NP + c] = U[j + c * NP];
}

// The two parametric products of the transposed layout (see below): d1 with
// the values as coefficients, d2 with DIJ; `along` (N x padded(N)) is work
// for the split form, which d2 may be (d1 is formed first).
template <int N>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void transposed_products(
    const double* __restrict U, const double* D, const double* DP, bool need1, bool need2, double* d1, double* d2,
    double* along) {
    constexpr int NP = padded(N);
    if constexpr (split_rows(N)) {
        if (need1) {
            values_along_columns<N>(U, along);
            combine_split<N>(DP, U, 1, NP, along, NP, d1);
        }
        if (need2) combine_split<N>(U, D, N, 1, D, N, d2);
    } else {
        (void)along;
        if (need1) combine_columns<N, 4>(DP, U, 1, NP, d1);
        if (need2) combine_columns<N, 4>(U, D, N, 1, d2);
    }
}

// A metric term of one element counts as vanishing when it is nowhere
// larger than this fraction of the other one: then it is rounding noise of
// the mapping derivatives (the d xi2/dx of a rectangle aligned with the
// axes, say), and its product is left out.
constexpr double NEGLIGIBLE_METRIC = 1e-13;

// 1 where z1 vanishes against z2 (N*N values each), 2 where z2 vanishes
// against z1, else 0.
template <int N, int W>
[[gnu::always_inline]] inline int negligible_term(const double* z1, const double* z2) {
    using V = typename Lanes<W>::type;
    using I = typename IntLanes<W>::type;
    I magnitude;
    for (int l = 0; l < W; ++l) magnitude[l] = 0x7fffffffffffffffLL;
    // Four running maxima per term, so that the comparisons overlap.
    constexpr int U = 4;
    V m1[U] = {}, m2[U] = {};
    constexpr int NV = N * N / (U * W) * (U * W);
    for (int k = 0; k < NV; k += U * W)
#pragma GCC unroll 4
        for (int u = 0; u < U; ++u) {
            const V a1 = (V)(*reinterpret_cast<const I*>(z1 + k + u * W) & magnitude);
            const V a2 = (V)(*reinterpret_cast<const I*>(z2 + k + u * W) & magnitude);
            m1[u] = m1[u] > a1 ? m1[u] : a1;
            m2[u] = m2[u] > a2 ? m2[u] : a2;
        }
    // Whole vectors past the blocks of U, then single values.
    constexpr int NW = N * N / W * W;
    for (int k = NV; k < NW; k += W) {
        const V a1 = (V)(*reinterpret_cast<const I*>(z1 + k) & magnitude);
        const V a2 = (V)(*reinterpret_cast<const I*>(z2 + k) & magnitude);
        m1[0] = m1[0] > a1 ? m1[0] : a1;
        m2[0] = m2[0] > a2 ? m2[0] : a2;
    }
    // The running maxima combined as vectors, then lane by lane (a maximum
    // is exact, so the order does not matter).
    const V a1 = (m1[0] > m1[1] ? m1[0] : m1[1]), b1 = (m1[2] > m1[3] ? m1[2] : m1[3]);
    const V a2 = (m2[0] > m2[1] ? m2[0] : m2[1]), b2 = (m2[2] > m2[3] ? m2[2] : m2[3]);
    const V c1 = a1 > b1 ? a1 : b1, c2 = a2 > b2 ? a2 : b2;
    double s1 = 0.0, s2 = 0.0;
    for (int l = 0; l < W; ++l) {
        s1 = std::max(s1, c1[l]);
        s2 = std::max(s2, c2[l]);
    }
    for (int k = NW; k < N * N; ++k) {
        s1 = std::max(s1, std::abs(z1[k]));
        s2 = std::max(s2, std::abs(z2[k]));
    }
    if (s2 <= NEGLIGIBLE_METRIC * s1) return 2;
    if (s1 <= NEGLIGIBLE_METRIC * s2) return 1;
    return 0;
}

// One derivative of a planar element: result(k) = D1 z1(k) + D2 z2(k) at
// every local node k.  A null z1 or z2 stands for a metric term that
// vanishes on the element: the result is then the other product alone.
// With `known` the vanishing term is already left out (null), and the
// kernel does not look for one.
struct PlanarOut {
    const double* z1;
    const double* z2;
    double* result;
    bool known = false;
};

// Gathers with every lane taken and the lanes of the result cleared first:
// the plain forms start from an undefined register, which the compiler
// reports as a value that may be used uninitialized.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d gather4(const double* base, __m128i index) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index,
                                    _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline __m512d gather8(__m256i index, const double* base,
                                                                                 int) {
    return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), static_cast<__mmask8>(0xFF), index, base, 8);
}

// result(k) = D1(pos(k)) z1(k) + D2(pos(k)) z2(k) (a null z1 or z2 leaves
// its product out), four nodes at a time: the padded parametric
// derivatives are gathered at the local nodes' positions.  Each value is
// formed by the same operations as one node at a time.
template <int N>
__attribute__((target("avx2"))) void planar_result_wide(
    const int* __restrict pos, const double* __restrict D1, const double* __restrict D2,
    const double* __restrict z1, const double* __restrict z2, double* __restrict result) {
    constexpr int NN = N * N;
    constexpr int FULL = NN / 4 * 4;
    if (z1 != nullptr && z2 != nullptr) {
        for (int k = 0; k < FULL; k += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + k));
            const __m256d a = _mm256_mul_pd(gather4(D1, t), _mm256_loadu_pd(z1 + k));
            const __m256d b = _mm256_mul_pd(gather4(D2, t), _mm256_loadu_pd(z2 + k));
            _mm256_storeu_pd(result + k, _mm256_add_pd(a, b));
        }
        for (int k = FULL; k < NN; ++k) {
            const int t = pos[k];
            result[k] = D1[t] * z1[k] + D2[t] * z2[k];
        }
    } else if (z1 != nullptr || z2 != nullptr) {
        const double* D = z1 != nullptr ? D1 : D2;
        const double* z = z1 != nullptr ? z1 : z2;
        for (int k = 0; k < FULL; k += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + k));
            _mm256_storeu_pd(result + k, _mm256_mul_pd(gather4(D, t), _mm256_loadu_pd(z + k)));
        }
        for (int k = FULL; k < NN; ++k) result[k] = D[pos[k]] * z[k];
    } else {
        for (int k = 0; k < NN; ++k) result[k] = 0.0;
    }
}

// Both derivatives of planar_result_wide at once where each takes both
// products: D1 and D2 gathered once for the two results.
template <int N>
__attribute__((target("avx2"))) void planar_result_wide_pair(const int* __restrict pos, const double* __restrict D1,
                                                             const double* __restrict D2,
                                                             const PlanarOut* __restrict out) {
    constexpr int NN = N * N;
    constexpr int FULL = NN / 4 * 4;
    const double* __restrict x1 = out[0].z1;
    const double* __restrict x2 = out[0].z2;
    const double* __restrict y1 = out[1].z1;
    const double* __restrict y2 = out[1].z2;
    double* __restrict rx = out[0].result;
    double* __restrict ry = out[1].result;
    for (int k = 0; k < FULL; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + k));
        const __m256d d1 = gather4(D1, t);
        const __m256d d2 = gather4(D2, t);
        const __m256d ax = _mm256_mul_pd(d1, _mm256_loadu_pd(x1 + k));
        const __m256d bx = _mm256_mul_pd(d2, _mm256_loadu_pd(x2 + k));
        _mm256_storeu_pd(rx + k, _mm256_add_pd(ax, bx));
        const __m256d ay = _mm256_mul_pd(d1, _mm256_loadu_pd(y1 + k));
        const __m256d by = _mm256_mul_pd(d2, _mm256_loadu_pd(y2 + k));
        _mm256_storeu_pd(ry + k, _mm256_add_pd(ay, by));
    }
    for (int k = FULL; k < NN; ++k) {
        const int t = pos[k];
        rx[k] = D1[t] * x1[k] + D2[t] * x2[k];
        ry[k] = D1[t] * y1[k] + D2[t] * y2[k];
    }
}

// U(t) = A(src(t)) over the NT positions of a padded layout (a multiple of
// four), 0 where src(t) < 0, four positions at a time.
template <int NT>
__attribute__((target("avx2"))) void fill_padded_wide(const int* __restrict src, const double* __restrict A,
                                                      double* __restrict U) {
    const __m128i none = _mm_set1_epi32(-1);
    for (int t = 0; t < NT; t += 4) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t));
        const __m256d use = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(k, none)));
        _mm256_storeu_pd(U + t, _mm256_mask_i32gather_pd(_mm256_setzero_pd(), A, k, use, 8));
    }
}

// planar_result_wide with eight nodes per gather, where the processor has
// AVX-512: the same products, half the gather instructions.
// With T1, D1 is stored transposed, D1(p, q) at q + NP p (NP = padded(N), a
// power of two): the position of a node in it from its position p + NP q.
template <int N, bool T1>
[[gnu::always_inline]] inline int d1_position(int t) {
    if constexpr (!T1) {
        return t;
    } else {
        constexpr int NP = padded(N);
        static_assert((NP & (NP - 1)) == 0);
        return (t & (NP - 1)) * NP + t / NP;
    }
}

template <int N, bool T1>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline __m256i d1_positions(__m256i t) {
    if constexpr (!T1) {
        return t;
    } else {
        constexpr int NP = padded(N);
        constexpr int SHIFT = NP == 8 ? 3 : 4;
        static_assert(NP == 8 || NP == 16);
        return _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(t, _mm256_set1_epi32(NP - 1)), SHIFT),
                                _mm256_srli_epi32(t, SHIFT));
    }
}

template <int N, bool T1 = false>
__attribute__((target("avx512f"))) void planar_result_widest(
    const int* __restrict pos, const double* __restrict D1, const double* __restrict D2,
    const double* __restrict z1, const double* __restrict z2, double* __restrict result) {
    constexpr int NN = N * N;
    constexpr int FULL = NN / 8 * 8;
    if (z1 != nullptr && z2 != nullptr) {
        for (int k = 0; k < FULL; k += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pos + k));
            const __m512d a = _mm512_mul_pd(gather8((d1_positions<N, T1>(t)), D1, 8), _mm512_loadu_pd(z1 + k));
            const __m512d b = _mm512_mul_pd(gather8(t, D2, 8), _mm512_loadu_pd(z2 + k));
            _mm512_storeu_pd(result + k, _mm512_add_pd(a, b));
        }
        for (int k = FULL; k < NN; ++k) {
            const int t = pos[k];
            result[k] = D1[d1_position<N, T1>(t)] * z1[k] + D2[t] * z2[k];
        }
    } else if (z1 != nullptr) {
        for (int k = 0; k < FULL; k += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pos + k));
            _mm512_storeu_pd(result + k, _mm512_mul_pd(gather8((d1_positions<N, T1>(t)), D1, 8),
                                                       _mm512_loadu_pd(z1 + k)));
        }
        for (int k = FULL; k < NN; ++k) result[k] = D1[d1_position<N, T1>(pos[k])] * z1[k];
    } else if (z2 != nullptr) {
        for (int k = 0; k < FULL; k += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pos + k));
            _mm512_storeu_pd(result + k, _mm512_mul_pd(gather8(t, D2, 8), _mm512_loadu_pd(z2 + k)));
        }
        for (int k = FULL; k < NN; ++k) result[k] = D2[pos[k]] * z2[k];
    } else {
        for (int k = 0; k < NN; ++k) result[k] = 0.0;
    }
}

// Both derivatives of planar_result_widest at once where each takes both
// products: D1 and D2 gathered once for the two results.
template <int N, bool T1 = false>
__attribute__((target("avx512f"))) void planar_result_widest_pair(
    const int* __restrict pos, const double* __restrict D1, const double* __restrict D2,
    const PlanarOut* __restrict out) {
    constexpr int NN = N * N;
    constexpr int FULL = NN / 8 * 8;
    const double* __restrict x1 = out[0].z1;
    const double* __restrict x2 = out[0].z2;
    const double* __restrict y1 = out[1].z1;
    const double* __restrict y2 = out[1].z2;
    double* __restrict rx = out[0].result;
    double* __restrict ry = out[1].result;
    for (int k = 0; k < FULL; k += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pos + k));
        const __m512d d1 = gather8((d1_positions<N, T1>(t)), D1, 8);
        const __m512d d2 = gather8(t, D2, 8);
        const __m512d ax = _mm512_mul_pd(d1, _mm512_loadu_pd(x1 + k));
        const __m512d bx = _mm512_mul_pd(d2, _mm512_loadu_pd(x2 + k));
        _mm512_storeu_pd(rx + k, _mm512_add_pd(ax, bx));
        const __m512d ay = _mm512_mul_pd(d1, _mm512_loadu_pd(y1 + k));
        const __m512d by = _mm512_mul_pd(d2, _mm512_loadu_pd(y2 + k));
        _mm512_storeu_pd(ry + k, _mm512_add_pd(ay, by));
    }
    for (int k = FULL; k < NN; ++k) {
        const int t = pos[k];
        const int t1 = d1_position<N, T1>(t);
        rx[k] = D1[t1] * x1[k] + D2[t] * x2[k];
        ry[k] = D1[t1] * y1[k] + D2[t] * y2[k];
    }
}

// fill_padded_wide with eight positions per gather (NT a multiple of four).
template <int NT>
__attribute__((target("avx512f"))) void fill_padded_widest(const int* __restrict src, const double* __restrict A,
                                                         double* __restrict U) {
    const __m512i none = _mm512_set1_epi64(-1);
    constexpr int FULL = NT / 8 * 8;
    for (int t = 0; t < FULL; t += 8) {
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + t));
        const __mmask8 use = _mm512_cmpgt_epi64_mask(_mm512_maskz_cvtepi32_epi64(static_cast<__mmask8>(0xFF), k), none);
        _mm512_storeu_pd(U + t, _mm512_mask_i32gather_pd(_mm512_setzero_pd(), use, k, A, 8));
    }
    if constexpr (FULL != NT) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + FULL));
        const __m256d use = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(k, _mm_set1_epi32(-1))));
        _mm256_storeu_pd(U + FULL, _mm256_mask_i32gather_pd(_mm256_setzero_pd(), A, k, use, 8));
    }
}

// The values A of one element (local node order) laid out by columns in U,
// then those of D1 and D2 (np x N entries each) that the count derivatives
// of out need, then the derivatives.  With eight lanes both products take
// the element's values as coefficients, read from A where they lie (src
// gives the local node of each padded position), so U is not formed: D2 by
// the columns of DIJ_PAD as above and D1 transposed, D1(p, :) as a
// combination of those columns too.
template <int N, int W, bool G8 = false>
[[gnu::always_inline]] inline void planar_body(const double* __restrict A, const int* __restrict pos,
                                               const int* __restrict src, const double* __restrict D, const double* __restrict DP,
                                               double* __restrict U, double* __restrict D1,
                                               double* __restrict D2, PlanarOut* out, int count) {
    constexpr int NP = padded(N);
    constexpr bool DIRECT = G8 && W == 8;
    if constexpr (DIRECT) {
    } else if constexpr (G8) {
        fill_padded_widest<NP * N>(src, A, U);
    } else if constexpr (W >= 4) {
        fill_padded_wide<NP * N>(src, A, U);
    } else {
        if constexpr (NP != N)
            for (int q = 0; q < N; ++q)
                for (int p = N; p < NP; ++p) U[q * NP + p] = 0.0;
        for (int k = 0; k < N * N; ++k) U[pos[k]] = A[k];
    }
    bool need1 = false, need2 = false;
    for (int o = 0; o < count; ++o) {
        if (!out[o].known) switch (negligible_term<N, W>(out[o].z1, out[o].z2)) {
        case 1: out[o].z1 = nullptr; break;
        case 2: out[o].z2 = nullptr; break;
        default: break;
        }
        need1 = need1 || out[o].z1 != nullptr;
        need2 = need2 || out[o].z2 != nullptr;
    }
    if constexpr (G8 && W == 4 && NP == 12) {
        if (need1) combine_columns_12<N>(U, D, N, 1, D1);
        if (need2) combine_columns_12<N>(DP, U, 1, NP, D2);
    } else if constexpr (DIRECT) {
        if (need1) combine_columns_8_from<N>(DP, A, src, NP, 1, D1);
        if (need2) combine_columns_8_from<N>(DP, A, src, 1, NP, D2);
    } else {
        if (need1) combine_columns<N, W>(U, D, N, 1, D1);
        if (need2) combine_columns<N, W>(DP, U, 1, NP, D2);
    }
    if (count == 2 && out[0].z1 != nullptr && out[0].z2 != nullptr && out[1].z1 != nullptr &&
        out[1].z2 != nullptr) {
        if constexpr (G8) {
            planar_result_widest_pair<N, DIRECT>(pos, D1, D2, out);
            return;
        } else if constexpr (W == 4) {
            planar_result_wide_pair<N>(pos, D1, D2, out);
            return;
        }
    }
    for (int o = 0; o < count; ++o) {
        const double* __restrict z1 = out[o].z1;
        const double* __restrict z2 = out[o].z2;
        double* __restrict result = out[o].result;
        if constexpr (G8) {
            planar_result_widest<N, DIRECT>(pos, D1, D2, z1, z2, result);
            continue;
        } else if constexpr (W >= 4) {
            planar_result_wide<N>(pos, D1, D2, z1, z2, result);
            continue;
        }
        if (z1 != nullptr && z2 != nullptr) {
            for (int k = 0; k < N * N; ++k) {
                const int t = pos[k];
                result[k] = D1[t] * z1[k] + D2[t] * z2[k];
            }
        } else if (z1 != nullptr) {
            for (int k = 0; k < N * N; ++k) result[k] = D1[pos[k]] * z1[k];
        } else if (z2 != nullptr) {
            for (int k = 0; k < N * N; ++k) result[k] = D2[pos[k]] * z2[k];
        } else {
            for (int k = 0; k < N * N; ++k) result[k] = 0.0;
        }
    }
}

// ---- four lanes on the transposed layout -------------------------------------------
// Gathers of four values cost several times four loads on the processors
// this runs on, and a planar element's local nodes (interior rows and two
// edges) stand in runs of consecutive positions once the padded layout is
// transposed, node (p, q) at p NP + q.  On that layout the two products of
// planar_body swap places: D1 (along q) is the combination of the columns
// of DIJ_PAD with the values as coefficients, D2 (along p) the combination
// of the value columns with DIJ as coefficients.  Each entry is the same
// two factors multiplied and the same terms added in the same order, so
// the results are the bits of planar_body; only the layouts of U, D1 and
// D2 are transposed, and the runs are moved as whole vectors (the last one
// of a run overlapping the one before it: every entry is written with the
// one value it has).

[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d reversed(__m256d v) {
    return _mm256_permute4x64_pd(v, 0x1B);
}

// The walk of the layout's runs and lone nodes: op.chunk<backward>(k, t)
// for every group of four local nodes k..k+3 of a run, which stand at
// positions t..t+3 (in reverse order for a backward run), and op.one(k, t)
// for each node of no run.
template <class Op>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void over_runs(const mesh::PadRuns& r, Op& op) {
    const std::size_t runs = r.length.size();
    for (std::size_t i = 0; i < runs; ++i) {
        const int k0 = r.first_k[i], t0 = r.first_t[i], len = r.length[i];
        // Groups from the run's start four apart, then the group that ends
        // the run (runs hold four nodes or more).
        const int last = len - 4;
        if (r.step[i] > 0) {
            for (int at = 0; at < last; at += 4) op.template chunk<false>(k0 + at, t0 + at);
            op.template chunk<false>(k0 + last, t0 + last);
        } else {
            for (int at = 0; at < last; at += 4) op.template chunk<true>(k0 + at, t0 - at - 3);
            op.template chunk<true>(k0 + last, t0 - last - 3);
        }
    }
    const std::size_t lone = r.lone_k.size();
    for (std::size_t i = 0; i < lone; ++i) op.one(r.lone_k[i], r.lone_t[i]);
}

// The element's values A into the transposed layout U.
struct FillOf {
    const double* __restrict A;
    double* __restrict U;
    template <bool BACKWARD>
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline void chunk(int k, int t) {
        const __m256d v = _mm256_loadu_pd(A + k);
        _mm256_storeu_pd(U + t, BACKWARD ? reversed(v) : v);
    }
    [[gnu::always_inline]] inline void one(int k, int t) { U[t] = A[k]; }
};

// The element's values A in the transposed layout U, padding rows zero.
template <int N>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void fill_transposed(const double* __restrict A,
                                                                                   const mesh::PadRuns& r,
                                                                                   double* __restrict U) {
    constexpr int NP = padded(N);
    if constexpr (NP != N)
        for (int p = 0; p < N; ++p)
            for (int q = N; q < NP; ++q) U[p * NP + q] = 0.0;
    FillOf fill{A, U};
    over_runs(r, fill);
}

// The walk's operations of over_nodes: D1 and D2 at the positions of the
// nodes handed to op.
template <bool H1, bool H2, class Op>
struct Loaded {
    const double* __restrict D1;
    const double* __restrict D2;
    Op op;
    template <bool BACKWARD>
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d at(const double* D, int t) const {
        const __m256d v = _mm256_loadu_pd(D + t);
        return BACKWARD ? reversed(v) : v;
    }
    template <bool BACKWARD>
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline void chunk(int k, int t) {
        op.four(k, H1 ? at<BACKWARD>(D1, t) : _mm256_setzero_pd(), H2 ? at<BACKWARD>(D2, t) : _mm256_setzero_pd());
    }
    [[gnu::always_inline]] inline void one(int k, int t) { op.one(k, H1 ? D1[t] : 0.0, H2 ? D2[t] : 0.0); }
};
// op.four(k, d1, d2) for every group of four local nodes from k on in a run
// (vectors of D1 and D2 at their positions) and op.one(k, d1, d2) for each
// node of no run; H1 and H2 say which of D1 and D2 are read.
template <bool H1, bool H2, class Op>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void over_nodes(const mesh::PadRuns& r,
                                                                              const double* __restrict D1,
                                                                              const double* __restrict D2,
                                                                              const Op& op) {
    Loaded<H1, H2, Op> walk{D1, D2, op};
    over_runs(r, walk);
}

// result(k) = D1 z1(k) + D2 z2(k) as planar_result_wide forms it (a null z
// leaves its product out).
template <bool H1, bool H2>
struct ResultOf {
    const double* __restrict z1;
    const double* __restrict z2;
    double* __restrict result;
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline void four(int k, __m256d d1, __m256d d2) const {
        if constexpr (H1 && H2)
            _mm256_storeu_pd(result + k, _mm256_add_pd(_mm256_mul_pd(d1, _mm256_loadu_pd(z1 + k)),
                                                       _mm256_mul_pd(d2, _mm256_loadu_pd(z2 + k))));
        else if constexpr (H1)
            _mm256_storeu_pd(result + k, _mm256_mul_pd(d1, _mm256_loadu_pd(z1 + k)));
        else
            _mm256_storeu_pd(result + k, _mm256_mul_pd(d2, _mm256_loadu_pd(z2 + k)));
    }
    [[gnu::always_inline]] inline void one(int k, double d1, double d2) const {
        if constexpr (H1 && H2)
            result[k] = d1 * z1[k] + d2 * z2[k];
        else if constexpr (H1)
            result[k] = d1 * z1[k];
        else
            result[k] = d2 * z2[k];
    }
};

// Both derivatives of a pair from one load of D1 and D2 (as
// planar_result_wide_pair).
struct PairOf {
    const double* __restrict x1;
    const double* __restrict x2;
    const double* __restrict y1;
    const double* __restrict y2;
    double* __restrict rx;
    double* __restrict ry;
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline void four(int k, __m256d d1, __m256d d2) const {
        _mm256_storeu_pd(rx + k, _mm256_add_pd(_mm256_mul_pd(d1, _mm256_loadu_pd(x1 + k)),
                                               _mm256_mul_pd(d2, _mm256_loadu_pd(x2 + k))));
        _mm256_storeu_pd(ry + k, _mm256_add_pd(_mm256_mul_pd(d1, _mm256_loadu_pd(y1 + k)),
                                               _mm256_mul_pd(d2, _mm256_loadu_pd(y2 + k))));
    }
    [[gnu::always_inline]] inline void one(int k, double d1, double d2) const {
        rx[k] = d1 * x1[k] + d2 * x2[k];
        ry[k] = d1 * y1[k] + d2 * y2[k];
    }
};

template <int N>
__attribute__((target("avx2"))) void planar_transposed(const double* A, const mesh::PadRuns& r, const double* D,
                                                       const double* DP, double* U, double* D1, double* D2,
                                                       PlanarOut* out, int count) {
    fill_transposed<N>(A, r, U);
    bool need1 = false, need2 = false;
    for (int o = 0; o < count; ++o) {
        if (!out[o].known) switch (negligible_term<N, 4>(out[o].z1, out[o].z2)) {
        case 1: out[o].z1 = nullptr; break;
        case 2: out[o].z2 = nullptr; break;
        default: break;
        }
        need1 = need1 || out[o].z1 != nullptr;
        need2 = need2 || out[o].z2 != nullptr;
    }
    transposed_products<N>(U, D, DP, need1, need2, D1, D2, D2);
    if (count == 2 && out[0].z1 != nullptr && out[0].z2 != nullptr && out[1].z1 != nullptr &&
        out[1].z2 != nullptr) {
        over_nodes<true, true>(r, D1, D2,
                               PairOf{out[0].z1, out[0].z2, out[1].z1, out[1].z2, out[0].result, out[1].result});
        return;
    }
    for (int o = 0; o < count; ++o) {
        const double* z1 = out[o].z1;
        const double* z2 = out[o].z2;
        double* result = out[o].result;
        if (z1 != nullptr && z2 != nullptr) over_nodes<true, true>(r, D1, D2, ResultOf<true, true>{z1, z2, result});
        else if (z1 != nullptr) over_nodes<true, false>(r, D1, D2, ResultOf<true, false>{z1, z2, result});
        else if (z2 != nullptr) over_nodes<false, true>(r, D1, D2, ResultOf<false, true>{z1, z2, result});
        else
            for (int k = 0; k < N * N; ++k) result[k] = 0.0;
    }
}

template <int N>
__attribute__((target("avx2"))) void planar_wide(const double* A, const int* pos, const int* src,
                                                 const double* D, const double* DP, double* U, double* D1,
                                                 double* D2, PlanarOut* out, int count) {
    const mesh::PadRuns& r = mesh::pad_runs;
    if (N >= 4 && r.n == N && r.rows == padded(N)) {
        planar_transposed<N>(A, r, D, DP, U, D1, D2, out, count);
        return;
    }
    planar_body<N, 4>(A, pos, src, D, DP, U, D1, D2, out, count);
}

// Eight lanes where the processor has them and a padded column holds a
// whole number of them: every lane's value is formed as on four.
template <int N>
__attribute__((target("avx512f"))) void planar_widest(const double* A, const int* pos, const int* src,
                                                      const double* D, const double* DP, double* U, double* D1,
                                                      double* D2, PlanarOut* out, int count) {
    planar_body<N, 8, true>(A, pos, src, D, DP, U, D1, D2, out, count);
}

// Four lanes for the products where a padded column holds no whole number
// of eight, eight nodes per gather.
template <int N>
__attribute__((target("avx512f"))) void planar_wide_gathers(const double* A, const int* pos, const int* src,
                                                            const double* D, const double* DP, double* U,
                                                            double* D1, double* D2, PlanarOut* out, int count) {
    planar_body<N, 4, true>(A, pos, src, D, DP, U, D1, D2, out, count);
}

template <int N>
void planar_narrow(const double* A, const int* pos, const int* src, const double* D, const double* DP,
                   double* U, double* D1, double* D2, PlanarOut* out, int count) {
    planar_body<N, 2>(A, pos, src, D, DP, U, D1, D2, out, count);
}

using PlanarKernel = void (*)(const double*, const int*, const int*, const double*, const double*, double*,
                              double*, double*, PlanarOut*, int);

template <int N>
PlanarKernel planar_kernel_of() {
    const int lanes = core::lanes();
    if constexpr (padded(N) % 8 == 0)
        if (lanes >= 8) return planar_widest<N>;
    if (lanes >= 8) return planar_wide_gathers<N>;
    return lanes >= 4 ? planar_wide<N> : planar_narrow<N>;
}

// The planar kernel of the run's N, or null where none is built (N beyond
// 16, hexahedra, or reference tables of another order).
PlanarKernel planar_kernel() {
    const int n = parameters::N;
    if (mesh::NDIM != 2 || mesh::DIJ_PAD_ROWS != padded(n) ||
        mesh::DIJ_PAD.size() != static_cast<long>(mesh::DIJ_PAD_ROWS) * n || mesh::PAD_POS.size() != n * n ||
        mesh::PAD_SRC.size() != static_cast<long>(mesh::DIJ_PAD_ROWS) * n)
        return nullptr;
    switch (n) {
    case 2: return planar_kernel_of<2>();
    case 3: return planar_kernel_of<3>();
    case 4: return planar_kernel_of<4>();
    case 5: return planar_kernel_of<5>();
    case 6: return planar_kernel_of<6>();
    case 7: return planar_kernel_of<7>();
    case 8: return planar_kernel_of<8>();
    case 9: return planar_kernel_of<9>();
    case 10: return planar_kernel_of<10>();
    case 11: return planar_kernel_of<11>();
    case 12: return planar_kernel_of<12>();
    case 13: return planar_kernel_of<13>();
    case 14: return planar_kernel_of<14>();
    case 15: return planar_kernel_of<15>();
    case 16: return planar_kernel_of<16>();
    default: return nullptr;
    }
}

// count derivatives of one planar element (1 or 2), each with z1 and z2
// the element's d xi1/d x_b and d xi2/d x_b for its direction b.  Returns
// false (writing nothing) where no planar kernel serves the run.
bool planar_derivatives(const double* A, PlanarOut* out, int count) {
    const PlanarKernel kernel = planar_kernel();
    if (kernel == nullptr) return false;
    const std::size_t block = static_cast<std::size_t>(mesh::DIJ_PAD_ROWS) * parameters::N;
    double* u = kernel_work.get(3 * block);
    kernel(A, mesh::PAD_POS.data(), mesh::PAD_SRC.data(), mesh::DIJ.data(), mesh::DIJ_PAD.data(), u, u + block,
           u + 2 * block, out, count);
    return true;
}

// The M metric arrays a table of vanishing terms was found from, as they
// were then: their storage, MAPPING_GENERATION and the mesh's sizes.  The
// table serves while holds() says the arrays are still those.
template <int M>
struct MetricStamp {
    using Arrays = std::array<const core::Array<double, 1>*, M>;
    unsigned long generation = 0;
    bool found = false;
    const double* z[M] = {};
    long nel_nodes = 0;
    int nperel = 0;
    // Whether the arrays are allocated for every element of the mesh (a
    // table can then be found from them).
    static bool cover(const Arrays& a) {
        const long needed = static_cast<long>(mesh::NELEM) * mesh::NPEREL;
        if (mesh::NPEREL < 1 || mesh::NEL_NODES < needed) return false;
        for (int m = 0; m < M; ++m)
            if (!a[m]->is_allocated() || a[m]->size() < needed) return false;
        return true;
    }
    void take(const Arrays& a) {
        generation = mesh::MAPPING_GENERATION();
        for (int m = 0; m < M; ++m) z[m] = a[m]->data();
        nel_nodes = mesh::NEL_NODES;
        nperel = mesh::NPEREL;
        found = true;
    }
    bool holds(const Arrays& a) const {
        if (!found || generation != mesh::MAPPING_GENERATION() || nel_nodes != mesh::NEL_NODES ||
            nperel != mesh::NPEREL)
            return false;
        for (int m = 0; m < M; ++m)
            if (z[m] != a[m]->data()) return false;
        return true;
    }
};

// The mapping derivatives of a planar mesh the table below reads.
const MetricStamp<4>::Arrays PLANAR_METRIC = {&mesh::Z1D1, &mesh::Z2D1, &mesh::Z1D2, &mesh::Z2D2};

// What negligible_term finds for the x and y derivatives of every element
// of a planar mesh, found once by find_vanishing_metric_terms.
struct VanishingTerms {
    MetricStamp<4> stamp;              // of PLANAR_METRIC
    std::vector<signed char> verdict;  // (x, y) of element e at 2(e-1): 0, 1, 2, or -1 not kept
};
VanishingTerms vanishing_terms;

} // namespace

// negligible_term of n values each: the maxima of finite magnitudes are
// exact in any order, so the verdict is that of every kernel width; -1
// where a term is not finite (left to the kernel).
int vanishing_verdict(const double* z1, const double* z2, int n) {
    double s1 = 0.0, s2 = 0.0;
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(z1[k]) || !std::isfinite(z2[k])) return -1;
        s1 = std::max(s1, std::abs(z1[k]));
        s2 = std::max(s2, std::abs(z2[k]));
    }
    if (s2 <= NEGLIGIBLE_METRIC * s1) return 2;
    if (s1 <= NEGLIGIBLE_METRIC * s2) return 1;
    return 0;
}

namespace {

// Leaves out the vanishing term of out (direction 0 x, 1 y) of element e
// where the table holds it for the present mapping derivatives.
[[gnu::always_inline]] inline void use_vanishing_terms(int e, int direction, PlanarOut& out) {
    const VanishingTerms& v = vanishing_terms;
    if (!v.stamp.holds(PLANAR_METRIC)) return;
    const std::size_t at = 2 * static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(direction);
    if (at >= v.verdict.size()) return;
    switch (v.verdict[at]) {
    case 0: out.known = true; break;
    case 1: out.z1 = nullptr; out.known = true; break;
    case 2: out.z2 = nullptr; out.known = true; break;
    default: break;
    }
}

// ---- several fields of one planar element -------------------------------------------
// The derivatives of up to MAX_PLANAR_FIELDS fields of one planar element in
// one call, each field one of up to MAX_PLANAR_FACTORS element arrays (the
// factors) or the product of two of them, with its x and y results (null:
// not wanted).  dir[0] and dir[1] hold the element's metric terms of the x
// and the y derivative as planar_body takes them (their result unused).
// Every result is the value of the single kernels on the field, bit for
// bit: the same parametric products, then D1 z1 + D2 z2 with a vanishing
// term left out.
constexpr int MAX_PLANAR_FACTORS = 3;
constexpr int MAX_PLANAR_FIELDS = 6;
struct PlanarFieldsJob {
    const double* factor[MAX_PLANAR_FACTORS];
    int nfactors = 0;
    int a[MAX_PLANAR_FIELDS], b[MAX_PLANAR_FIELDS];  // factor numbers; b < 0: factor a alone
    double* dx[MAX_PLANAR_FIELDS];
    double* dy[MAX_PLANAR_FIELDS];
    int nfields = 0;
    PlanarOut dir[2];
};

// Work blocks of a job (each a padded layout of the element): the factors'
// layouts, then for every field its product's layout and its two
// parametric derivatives.
inline std::size_t planar_fields_blocks() { return MAX_PLANAR_FACTORS + 3 * MAX_PLANAR_FIELDS; }

// The fields one by one through a single-field kernel: each product formed
// node by node (the value the layouts below hold), then the field's x and y
// derivatives as one call would take them.
void planar_fields_by_field(PlanarKernel kernel, const PlanarFieldsJob& job, double* work) {
    const int nperel = mesh::NPEREL;
    const std::size_t block = static_cast<std::size_t>(mesh::DIJ_PAD_ROWS) * parameters::N;
    double* product = work + 3 * block;
    for (int i = 0; i < job.nfields; ++i) {
        const double* A = job.factor[job.a[i]];
        if (job.b[i] >= 0) {
            const double* B = job.factor[job.b[i]];
            for (int k = 0; k < nperel; ++k) product[k] = A[k] * B[k];
            A = product;
        }
        PlanarOut out[2];
        int count = 0;
        if (job.dx[i] != nullptr) out[count] = job.dir[0], out[count++].result = job.dx[i];
        if (job.dy[i] != nullptr) out[count] = job.dir[1], out[count++].result = job.dy[i];
        if (count > 0)
            kernel(A, mesh::PAD_POS.data(), mesh::PAD_SRC.data(), mesh::DIJ.data(), mesh::DIJ_PAD.data(), work,
                   work + block, work + 2 * block, out, count);
    }
}

// The factors' values into their transposed layouts in one walk.
struct FillFactors {
    const double* const* A;
    double* const* U;
    int count;
    template <bool BACKWARD>
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline void chunk(int k, int t) {
        for (int f = 0; f < count; ++f) {
            const __m256d v = _mm256_loadu_pd(A[f] + k);
            _mm256_storeu_pd(U[f] + t, BACKWARD ? reversed(v) : v);
        }
    }
    [[gnu::always_inline]] inline void one(int k, int t) {
        for (int f = 0; f < count; ++f) U[f][t] = A[f][k];
    }
};

// The results of a job grouped by what each field asks for: both
// derivatives (pairs), d/dx alone (xs) or d/dy alone (ys), each with the
// field's parametric derivatives.
struct FieldOutputs {
    struct Item {
        const double* D1;
        const double* D2;
        double* rx;
        double* ry;
    };
    Item pairs[MAX_PLANAR_FIELDS], xs[MAX_PLANAR_FIELDS], ys[MAX_PLANAR_FIELDS];
    int npairs = 0, nxs = 0, nys = 0;
};

// D1 z1 + D2 z2 where V is 3, D1 z1 where 1, D2 z2 where 2, zero where 0:
// the products that ResultOf forms with a term left out.
template <int V>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d planar_terms(__m256d d1, __m256d z1,
                                                                                  __m256d d2, __m256d z2) {
    if constexpr (V == 3) return _mm256_add_pd(_mm256_mul_pd(d1, z1), _mm256_mul_pd(d2, z2));
    else if constexpr (V == 1) return _mm256_mul_pd(d1, z1);
    else if constexpr (V == 2) return _mm256_mul_pd(d2, z2);
    else return _mm256_setzero_pd();
}
template <int V>
[[gnu::always_inline]] inline double planar_terms(double d1, double z1, double d2, double z2) {
    if constexpr (V == 3) return d1 * z1 + d2 * z2;
    else if constexpr (V == 1) return d1 * z1;
    else if constexpr (V == 2) return d2 * z2;
    else return 0.0;
}

// Every result of the job at the nodes handed over by over_runs, VX and VY
// the terms the x and the y derivative take (as planar_terms): the metric
// terms of a node read once for all fields, each field's parametric
// derivatives once for both of its results.
template <int VX, int VY>
struct FieldResults {
    const FieldOutputs& o;
    const double* x1;
    const double* x2;
    const double* y1;
    const double* y2;
    template <bool BACKWARD>
    [[gnu::always_inline]] __attribute__((target("avx2"))) static inline __m256d at(const double* D, int t) {
        const __m256d v = _mm256_loadu_pd(D + t);
        return BACKWARD ? reversed(v) : v;
    }
    template <bool BACKWARD>
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline void chunk(int k, int t) {
        const __m256d zero = _mm256_setzero_pd();
        const __m256d zx1 = (VX & 1) ? _mm256_loadu_pd(x1 + k) : zero;
        const __m256d zx2 = (VX & 2) ? _mm256_loadu_pd(x2 + k) : zero;
        const __m256d zy1 = (VY & 1) ? _mm256_loadu_pd(y1 + k) : zero;
        const __m256d zy2 = (VY & 2) ? _mm256_loadu_pd(y2 + k) : zero;
        constexpr bool P1 = ((VX | VY) & 1) != 0, P2 = ((VX | VY) & 2) != 0;
        for (int i = 0; i < o.npairs; ++i) {
            const auto& it = o.pairs[i];
            const __m256d d1 = P1 ? at<BACKWARD>(it.D1, t) : zero;
            const __m256d d2 = P2 ? at<BACKWARD>(it.D2, t) : zero;
            _mm256_storeu_pd(it.rx + k, planar_terms<VX>(d1, zx1, d2, zx2));
            _mm256_storeu_pd(it.ry + k, planar_terms<VY>(d1, zy1, d2, zy2));
        }
        for (int i = 0; i < o.nxs; ++i) {
            const auto& it = o.xs[i];
            const __m256d d1 = (VX & 1) ? at<BACKWARD>(it.D1, t) : zero;
            const __m256d d2 = (VX & 2) ? at<BACKWARD>(it.D2, t) : zero;
            _mm256_storeu_pd(it.rx + k, planar_terms<VX>(d1, zx1, d2, zx2));
        }
        for (int i = 0; i < o.nys; ++i) {
            const auto& it = o.ys[i];
            const __m256d d1 = (VY & 1) ? at<BACKWARD>(it.D1, t) : zero;
            const __m256d d2 = (VY & 2) ? at<BACKWARD>(it.D2, t) : zero;
            _mm256_storeu_pd(it.ry + k, planar_terms<VY>(d1, zy1, d2, zy2));
        }
    }
    [[gnu::always_inline]] inline void one(int k, int t) {
        const double zx1 = (VX & 1) ? x1[k] : 0.0, zx2 = (VX & 2) ? x2[k] : 0.0;
        const double zy1 = (VY & 1) ? y1[k] : 0.0, zy2 = (VY & 2) ? y2[k] : 0.0;
        constexpr bool P1 = ((VX | VY) & 1) != 0, P2 = ((VX | VY) & 2) != 0;
        for (int i = 0; i < o.npairs; ++i) {
            const auto& it = o.pairs[i];
            const double d1 = P1 ? it.D1[t] : 0.0, d2 = P2 ? it.D2[t] : 0.0;
            it.rx[k] = planar_terms<VX>(d1, zx1, d2, zx2);
            it.ry[k] = planar_terms<VY>(d1, zy1, d2, zy2);
        }
        for (int i = 0; i < o.nxs; ++i) {
            const auto& it = o.xs[i];
            it.rx[k] = planar_terms<VX>((VX & 1) ? it.D1[t] : 0.0, zx1, (VX & 2) ? it.D2[t] : 0.0, zx2);
        }
        for (int i = 0; i < o.nys; ++i) {
            const auto& it = o.ys[i];
            it.ry[k] = planar_terms<VY>((VY & 1) ? it.D1[t] : 0.0, zy1, (VY & 2) ? it.D2[t] : 0.0, zy2);
        }
    }
};

// The walk of FieldResults<VX, VY> for the terms each direction takes.
template <int VX, int VY>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void field_results(const mesh::PadRuns& r,
                                                                                 const FieldOutputs& o,
                                                                                 const PlanarOut* dir) {
    FieldResults<VX, VY> op{o, dir[0].z1, dir[0].z2, dir[1].z1, dir[1].z2};
    over_runs(r, op);
}

// The job on the transposed layout of planar_transposed: the factors laid
// out in one walk, the products formed on the layouts, each field's
// parametric derivatives as planar_transposed forms them, and all results
// in one more walk.
// v: 4 VX + VY, the terms of the x and the y derivative (as planar_terms)
// that job.dir holds, one or both in each.
template <int N>
__attribute__((target("avx2"))) void planar_fields_transposed(const PlanarFieldsJob& job, int v,
                                                              const mesh::PadRuns& r, const double* D,
                                                              const double* DP, double* work) {
    constexpr int NP = padded(N);
    constexpr int B = NP * N;
    double* U[MAX_PLANAR_FACTORS];
    for (int f = 0; f < job.nfactors; ++f) {
        U[f] = work + f * B;
        if constexpr (NP != N)
            for (int p = 0; p < N; ++p)
                for (int q = N; q < NP; ++q) U[f][p * NP + q] = 0.0;
    }
    FillFactors fill{job.factor, U, job.nfactors};
    over_runs(r, fill);
    FieldOutputs outputs;
    for (int i = 0; i < job.nfields; ++i) {
        double* own = work + (MAX_PLANAR_FACTORS + 3 * i) * B;
        const double* src = U[job.a[i]];
        if (job.b[i] >= 0) {
            const double* ub = U[job.b[i]];
            for (int t = 0; t < B; t += 4)
                _mm256_storeu_pd(own + t, _mm256_mul_pd(_mm256_loadu_pd(src + t), _mm256_loadu_pd(ub + t)));
            src = own;
        }
        const bool x = job.dx[i] != nullptr, y = job.dy[i] != nullptr;
        const bool need1 = (x && job.dir[0].z1) || (y && job.dir[1].z1);
        const bool need2 = (x && job.dir[0].z2) || (y && job.dir[1].z2);
        double* d1 = own + B;
        double* d2 = own + 2 * B;
        transposed_products<N>(src, D, DP, need1, need2, d1, d2, d2);
        const FieldOutputs::Item item{d1, d2, job.dx[i], job.dy[i]};
        if (x && y) outputs.pairs[outputs.npairs++] = item;
        else if (x) outputs.xs[outputs.nxs++] = item;
        else if (y) outputs.ys[outputs.nys++] = item;
    }
    switch (v) {
    case 15: field_results<3, 3>(r, outputs, job.dir); break;
    case 14: field_results<3, 2>(r, outputs, job.dir); break;
    case 13: field_results<3, 1>(r, outputs, job.dir); break;
    case 11: field_results<2, 3>(r, outputs, job.dir); break;
    case 10: field_results<2, 2>(r, outputs, job.dir); break;
    case 9: field_results<2, 1>(r, outputs, job.dir); break;
    case 7: field_results<1, 3>(r, outputs, job.dir); break;
    case 6: field_results<1, 2>(r, outputs, job.dir); break;
    default: field_results<1, 1>(r, outputs, job.dir); break;
    }
}

using PlanarFieldsKernel = void (*)(const PlanarFieldsJob&, double*);

// The transposed layout serves every element whose derivatives keep one or
// both terms each; orders below four, and derivatives of no term, go field
// by field.
template <int N>
__attribute__((target("avx2"))) void planar_fields_wide(const PlanarFieldsJob& given, double* work) {
    PlanarFieldsJob job = given;
    for (PlanarOut& o : job.dir) {
        if (!o.known) switch (negligible_term<N, 4>(o.z1, o.z2)) {
            case 1: o.z1 = nullptr; break;
            case 2: o.z2 = nullptr; break;
            default: break;
            }
        o.known = true;
    }
    const mesh::PadRuns& r = mesh::pad_runs;
    if constexpr (N >= 4) {
        auto terms = [](const PlanarOut& o) { return (o.z1 != nullptr ? 1 : 0) | (o.z2 != nullptr ? 2 : 0); };
        const int v = 4 * terms(job.dir[0]) + terms(job.dir[1]);
        if (r.n == N && r.rows == padded(N) && (v & 3) != 0 && (v >> 2) != 0) {
            planar_fields_transposed<N>(job, v, r, mesh::DIJ.data(), mesh::DIJ_PAD.data(), work);
            return;
        }
    }
    planar_fields_by_field(planar_wide<N>, job, work);
}

// Where the processor has eight lanes the single-field kernels that use
// them serve the fields one by one.
template <int N>
void planar_fields_widest(const PlanarFieldsJob& job, double* work) {
    planar_fields_by_field(planar_kernel_of<N>(), job, work);
}

template <int N>
void planar_fields_narrow(const PlanarFieldsJob& job, double* work) {
    planar_fields_by_field(planar_narrow<N>, job, work);
}

template <int N>
PlanarFieldsKernel planar_fields_kernel_of() {
    return core::by_lanes(planar_fields_narrow<N>, planar_fields_wide<N>, planar_fields_widest<N>);
}

// The choice of each order 2..16, by N - 2.
template <int... K>
constexpr std::array<PlanarFieldsKernel (*)(), sizeof...(K)> planar_fields_choices(std::integer_sequence<int, K...>) {
    return {planar_fields_kernel_of<K + 2>...};
}

// The kernel of the run's N, or null where no planar kernel serves the run.
PlanarFieldsKernel planar_fields_kernel() {
    static constexpr auto choices = planar_fields_choices(std::make_integer_sequence<int, 15>());
    const int n = parameters::N;
    if (planar_kernel() == nullptr || n < 2 || n > 16) return nullptr;
    return choices[static_cast<std::size_t>(n - 2)]();
}

// ---- hexahedral elements: vector kernels ------------------------------------------------
// The three parametric derivatives of a hexahedron, on its values laid out
// U(p, q, r) at p + NP (q + N r) (NP = padded(N), the rows past N zero), by
// the column combinations of the planar kernels:
//   d/dxi1: D1(:, q, r) = sum_j DIJ(q, j) U(:, j, r), the planar D1 of each r;
//   d/dxi2: D2(:, c) = sum_j U(j, c) DIJ_PAD(:, j) over the N^2 columns c = (q, r);
//   d/dxi3: D3(:, q, r) = sum_j DIJ(r, j) U(:, q, j).
// Every entry is summed as the line kernels sum it.  Up to three fields are
// laid out at once, each with its own U, D1, D2 and D3 (four blocks of the
// layout's size, field after field), and only the parametric derivatives
// that some result needs are formed.

constexpr int MAX_HEX_FIELDS = 3;
constexpr int MAX_HEX_RESULTS = 3 * MAX_HEX_FIELDS;

// One derivative of field `field` of a hexahedral element: result(k) =
// (D1 z[0](k) + D2 z[1](k)) + D3 z[2](k) at every local node k, where z
// holds the element's d xi_a/d x_b for the direction b; the product of a
// null term is left out.
struct HexOut {
    int field;
    const double* z[3];
    double* result;
};

// The present terms of one derivative at node k, summed in order.
inline double hex_node(const double* const z[3], const double g[3], int k) {
    double r = 0.0;
    bool have = false;
    for (int a = 0; a < 3; ++a) {
        if (z[a] == nullptr) continue;
        const double p = g[a] * z[a][k];
        r = have ? r + p : p;
        have = true;
    }
    return r;
}

// Work blocks of the field at hand: its layout U, the parametric
// derivatives D1, D2 and D3, and three blocks for them in local node order.
constexpr int HEX_WORK_BLOCKS = 7;

// Block a of the work after U: the parametric derivatives (a = 0..2) and
// their copies in local node order (3..5).
template <int N>
constexpr std::ptrdiff_t hex_block(int a) {
    return static_cast<std::ptrdiff_t>(padded(N)) * N * N * (1 + a);
}

// The product of term a at local nodes k..k+3.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d hex_term(const double* const g[3],
                                                                              const double* const z[3], int a,
                                                                              int k) {
    return _mm256_mul_pd(_mm256_loadu_pd(g[a] + k), _mm256_loadu_pd(z[a] + k));
}

// result(k) = the present terms (two or three) at local node k, four nodes
// at a time, of parametric derivatives g[a] in local node order.
template <int N>
__attribute__((target("avx2"))) void hex_terms_local(const double* const g[3], const double* const z[3],
                                                     double* __restrict result) {
    constexpr int NN = N * N * N;
    constexpr int FULL = NN / 4 * 4;
    const int mask = (z[0] != nullptr ? 1 : 0) | (z[1] != nullptr ? 2 : 0) | (z[2] != nullptr ? 4 : 0);
    switch (mask) {
    case 3:
        for (int k = 0; k < FULL; k += 4)
            _mm256_storeu_pd(result + k, _mm256_add_pd(hex_term(g, z, 0, k), hex_term(g, z, 1, k)));
        break;
    case 5:
        for (int k = 0; k < FULL; k += 4)
            _mm256_storeu_pd(result + k, _mm256_add_pd(hex_term(g, z, 0, k), hex_term(g, z, 2, k)));
        break;
    case 6:
        for (int k = 0; k < FULL; k += 4)
            _mm256_storeu_pd(result + k, _mm256_add_pd(hex_term(g, z, 1, k), hex_term(g, z, 2, k)));
        break;
    default:
        for (int k = 0; k < FULL; k += 4)
            _mm256_storeu_pd(result + k, _mm256_add_pd(_mm256_add_pd(hex_term(g, z, 0, k), hex_term(g, z, 1, k)),
                                                       hex_term(g, z, 2, k)));
        break;
    }
    for (int k = FULL; k < NN; ++k) {
        const double gk[3] = {g[0][k], g[1][k], g[2][k]};
        result[k] = hex_node(z, gk, k);
    }
}

// The results of out that belong to field f, from its parametric
// derivatives in the work.  A result of one term takes its parametric
// derivative straight from the padded layout, four local nodes at a time;
// the parametric derivatives of results of several terms are first copied
// to local node order, once for all of them.  Each value is formed by the
// same operations as one node at a time.
template <int N>
__attribute__((target("avx2"))) void hex_results_wide(const int* __restrict pos, double* work, int f,
                                                      const HexOut* out, int count) {
    constexpr int NN = N * N * N;
    constexpr int FULL = NN / 4 * 4;
    // Results of three terms (curved elements) read the copies; so do
    // those of two whose terms both have copies.
    bool local[3] = {false, false, false};
    for (int o = 0; o < count; ++o) {
        const auto& z = out[o].z;
        if (out[o].field != f || z[0] == nullptr || z[1] == nullptr || z[2] == nullptr) continue;
        for (int a = 0; a < 3; ++a) local[a] = true;
    }
    for (int a = 0; a < 3; ++a) {
        if (!local[a]) continue;
        const double* __restrict D = work + hex_block<N>(a);
        double* __restrict L = work + hex_block<N>(a + 3);
        for (int k = 0; k < FULL; k += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + k));
            _mm256_storeu_pd(L + k, gather4(D, t));
        }
        for (int k = FULL; k < NN; ++k) L[k] = D[pos[k]];
    }
    for (int o = 0; o < count; ++o) {
        if (out[o].field != f) continue;
        const auto& z = out[o].z;
        double* __restrict result = out[o].result;
        const int terms = (z[0] != nullptr) + (z[1] != nullptr) + (z[2] != nullptr);
        bool copied = terms >= 2;
        for (int a = 0; a < 3; ++a) copied = copied && (z[a] == nullptr || local[a]);
        if (copied) {
            const double* g[3];
            for (int a = 0; a < 3; ++a) g[a] = work + hex_block<N>(a + 3);
            hex_terms_local<N>(g, z, result);
            continue;
        }
        if (terms == 0) {
            for (int k = 0; k < NN; ++k) result[k] = 0.0;
            continue;
        }
        if (terms == 2) {
            // The two parametric derivatives gathered at the local nodes.
            const int a = z[0] != nullptr ? 0 : 1;
            const int b = z[2] != nullptr ? 2 : 1;
            const double* __restrict Da = work + hex_block<N>(a);
            const double* __restrict Db = work + hex_block<N>(b);
            const double* __restrict za = z[a];
            const double* __restrict zb = z[b];
            for (int k = 0; k < FULL; k += 4) {
                const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + k));
                const __m256d pa = _mm256_mul_pd(gather4(Da, t), _mm256_loadu_pd(za + k));
                const __m256d pb = _mm256_mul_pd(gather4(Db, t), _mm256_loadu_pd(zb + k));
                _mm256_storeu_pd(result + k, _mm256_add_pd(pa, pb));
            }
            for (int k = FULL; k < NN; ++k) result[k] = Da[pos[k]] * za[k] + Db[pos[k]] * zb[k];
            continue;
        }
        const int a = z[0] != nullptr ? 0 : z[1] != nullptr ? 1 : 2;
        const double* __restrict D = work + hex_block<N>(a);
        const double* __restrict za = z[a];
        for (int k = 0; k < FULL; k += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + k));
            _mm256_storeu_pd(result + k, _mm256_mul_pd(gather4(D, t), _mm256_loadu_pd(za + k)));
        }
        for (int k = FULL; k < NN; ++k) result[k] = D[pos[k]] * za[k];
    }
}

// The values A of one field (local node order) laid out in the work, then
// the parametric derivatives that need marks.
template <int N, int W>
[[gnu::always_inline]] inline void hex_prepare(const double* __restrict A, const bool need[3],
                                               const int* __restrict pos, const int* __restrict src,
                                               const double* __restrict D, const double* __restrict DP,
                                               double* __restrict work) {
    constexpr int NP = padded(N);
    constexpr int SLAB = NP * N;
    constexpr int BLOCK = SLAB * N;
    double* U = work;
    double* D1 = work + hex_block<N>(0);
    double* D2 = work + hex_block<N>(1);
    double* D3 = work + hex_block<N>(2);
    if constexpr (W == 4) {
        fill_padded_wide<BLOCK>(src, A, U);
    } else {
        if constexpr (NP != N)
            for (int c = 0; c < N * N; ++c)
                for (int p = N; p < NP; ++p) U[c * NP + p] = 0.0;
        for (int k = 0; k < N * N * N; ++k) U[pos[k]] = A[k];
    }
    if (need[0])
        for (int r = 0; r < N; ++r) combine_columns<N, W>(U + SLAB * r, D, N, 1, D1 + SLAB * r);
    if (need[1]) combine_columns<N, W, N * N>(DP, U, 1, NP, D2);
    if (need[2])
        for (int q = 0; q < N; ++q) combine_columns<N, W, N, SLAB, SLAB>(U + NP * q, D, N, 1, D3 + NP * q);
}

// For each of the nf fields A[f] of one element (local node order) in
// turn: its values laid out in the work, the parametric derivatives that
// its results in out need, then those results.
template <int N, int W>
[[gnu::always_inline]] inline void hex_body(const double* const* A, int nf, const int* __restrict pos,
                                            const int* __restrict src, const double* __restrict D,
                                            const double* __restrict DP, double* __restrict work,
                                            const HexOut* out, int count) {
    for (int f = 0; f < nf; ++f) {
        bool need[3] = {false, false, false};
        for (int o = 0; o < count; ++o)
            if (out[o].field == f)
                for (int a = 0; a < 3; ++a) need[a] = need[a] || out[o].z[a] != nullptr;
        hex_prepare<N, W>(A[f], need, pos, src, D, DP, work);
        if constexpr (W == 4) {
            hex_results_wide<N>(pos, work, f, out, count);
        } else {
            for (int o = 0; o < count; ++o) {
                if (out[o].field != f) continue;
                for (int k = 0; k < N * N * N; ++k) {
                    const int t = pos[k];
                    double g[3];
                    for (int a = 0; a < 3; ++a) g[a] = need[a] ? work[hex_block<N>(a) + t] : 0.0;
                    out[o].result[k] = hex_node(out[o].z, g, k);
                }
            }
        }
    }
}

// ---- derivatives along a velocity ----
// result(k) = (u dA/dx + v dA/dy) + w dA/dz at every local node k, each
// derivative formed as the results of hex_body form it (z[b] the terms of
// direction b), the products and sums in that order.

// One derivative of the field at local nodes k..k+3: a single term
// gathered from the padded layout, or several from the copies in local
// node order.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d hex_direction(
    int single, __m128i t, const double* const Dpad[3], const double* const L[3], const double* const z[3], int k) {
    if (single >= 0) return _mm256_mul_pd(gather4(Dpad[single], t), _mm256_loadu_pd(z[single] + k));
    __m256d r = _mm256_setzero_pd();
    bool have = false;
    for (int a = 0; a < 3; ++a) {
        if (z[a] == nullptr) continue;
        const __m256d p = _mm256_mul_pd(_mm256_loadu_pd(L[a] + k), _mm256_loadu_pd(z[a] + k));
        r = have ? _mm256_add_pd(r, p) : p;
        have = true;
    }
    return r;
}

template <int N>
__attribute__((target("avx2"))) void hex_advective_wide(const int* __restrict pos, double* work,
                                                        const double* const z[3][3], const double* const vel[3],
                                                        double* __restrict result) {
    constexpr int NN = N * N * N;
    constexpr int FULL = NN / 4 * 4;
    const double* Dpad[3];
    const double* L[3];
    int single[3];
    bool local[3] = {false, false, false};
    for (int a = 0; a < 3; ++a) {
        Dpad[a] = work + hex_block<N>(a);
        L[a] = work + hex_block<N>(a + 3);
    }
    for (int b = 0; b < 3; ++b) {
        const int terms = (z[b][0] != nullptr) + (z[b][1] != nullptr) + (z[b][2] != nullptr);
        single[b] = terms != 1 ? -1 : z[b][0] != nullptr ? 0 : z[b][1] != nullptr ? 1 : 2;
        if (terms >= 2)
            for (int a = 0; a < 3; ++a) local[a] = local[a] || z[b][a] != nullptr;
    }
    for (int a = 0; a < 3; ++a) {
        if (!local[a]) continue;
        const double* __restrict D = Dpad[a];
        double* __restrict copy = work + hex_block<N>(a + 3);
        for (int k = 0; k < FULL; k += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + k));
            _mm256_storeu_pd(copy + k, gather4(D, t));
        }
        for (int k = FULL; k < NN; ++k) copy[k] = D[pos[k]];
    }
    const double* __restrict u = vel[0];
    const double* __restrict v = vel[1];
    const double* __restrict w = vel[2];
    for (int k = 0; k < FULL; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos + k));
        const __m256d dx = hex_direction(single[0], t, Dpad, L, z[0], k);
        const __m256d dy = hex_direction(single[1], t, Dpad, L, z[1], k);
        const __m256d dz = hex_direction(single[2], t, Dpad, L, z[2], k);
        const __m256d r = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(u + k), dx),
                                                      _mm256_mul_pd(_mm256_loadu_pd(v + k), dy)),
                                        _mm256_mul_pd(_mm256_loadu_pd(w + k), dz));
        _mm256_storeu_pd(result + k, r);
    }
    for (int k = FULL; k < NN; ++k) {
        const int t = pos[k];
        const double g[3] = {Dpad[0][t], Dpad[1][t], Dpad[2][t]};
        result[k] = (u[k] * hex_node(z[0], g, k) + v[k] * hex_node(z[1], g, k)) + w[k] * hex_node(z[2], g, k);
    }
}

// The derivatives along vel of the nf fields A[f] into results[f].
template <int N, int W>
[[gnu::always_inline]] inline void hex_advective_body(const double* const* A, int nf, const int* __restrict pos,
                                                      const int* __restrict src, const double* __restrict D,
                                                      const double* __restrict DP, double* __restrict work,
                                                      const double* const z[3][3], const double* const vel[3],
                                                      double* const* results) {
    bool need[3] = {false, false, false};
    for (int b = 0; b < 3; ++b)
        for (int a = 0; a < 3; ++a) need[a] = need[a] || z[b][a] != nullptr;
    for (int f = 0; f < nf; ++f) {
        hex_prepare<N, W>(A[f], need, pos, src, D, DP, work);
        if constexpr (W == 4) {
            hex_advective_wide<N>(pos, work, z, vel, results[f]);
        } else {
            for (int k = 0; k < N * N * N; ++k) {
                const int t = pos[k];
                double g[3];
                for (int a = 0; a < 3; ++a) g[a] = need[a] ? work[hex_block<N>(a) + t] : 0.0;
                results[f][k] = (vel[0][k] * hex_node(z[0], g, k) + vel[1][k] * hex_node(z[1], g, k)) +
                                vel[2][k] * hex_node(z[2], g, k);
            }
        }
    }
}

template <int N>
__attribute__((target("avx2"))) void hex_advective_wide_kernel(const double* const* A, int nf, const int* pos,
                                                               const int* src, const double* D, const double* DP,
                                                               double* work, const double* const z[3][3],
                                                               const double* const vel[3], double* const* results) {
    hex_advective_body<N, 4>(A, nf, pos, src, D, DP, work, z, vel, results);
}

template <int N>
void hex_advective_narrow_kernel(const double* const* A, int nf, const int* pos, const int* src, const double* D,
                                 const double* DP, double* work, const double* const z[3][3],
                                 const double* const vel[3], double* const* results) {
    hex_advective_body<N, 2>(A, nf, pos, src, D, DP, work, z, vel, results);
}

template <int N>
__attribute__((target("avx2"))) void hex_wide(const double* const* A, int nf, const int* pos, const int* src,
                                              const double* D, const double* DP, double* work, const HexOut* out,
                                              int count) {
    hex_body<N, 4>(A, nf, pos, src, D, DP, work, out, count);
}

template <int N>
void hex_narrow(const double* const* A, int nf, const int* pos, const int* src, const double* D, const double* DP,
                double* work, const HexOut* out, int count) {
    hex_body<N, 2>(A, nf, pos, src, D, DP, work, out, count);
}

using HexResults = void (*)(const double* const*, int, const int*, const int*, const double*, const double*,
                            double*, const HexOut*, int);
using HexAdvective = void (*)(const double* const*, int, const int*, const int*, const double*, const double*,
                              double*, const double* const (*)[3], const double* const*, double* const*);

// The kernels of one order.
struct HexKernels {
    HexResults results;
    HexAdvective advective;
};
using HexKernel = const HexKernels*;

template <int N>
HexKernel hex_kernel_of() {
    static const HexKernels wide{hex_wide<N>, hex_advective_wide_kernel<N>};
    static const HexKernels narrow{hex_narrow<N>, hex_advective_narrow_kernel<N>};
    return core::by_lanes(&narrow, &wide);
}

// The hexahedral kernel of the run's N, or null where none is built (N
// beyond 16, quadrilaterals, or reference tables of another order).
HexKernel hex_kernel() {
    const int n = parameters::N;
    const long rows = mesh::DIJ_PAD_ROWS;
    if (mesh::NDIM != 3 || rows != padded(n) || mesh::DIJ_PAD.size() != rows * n ||
        mesh::PAD_POS.size() != static_cast<long>(n) * n * n || mesh::PAD_SRC.size() != rows * n * n)
        return nullptr;
    switch (n) {
    case 2: return hex_kernel_of<2>();
    case 3: return hex_kernel_of<3>();
    case 4: return hex_kernel_of<4>();
    case 5: return hex_kernel_of<5>();
    case 6: return hex_kernel_of<6>();
    case 7: return hex_kernel_of<7>();
    case 8: return hex_kernel_of<8>();
    case 9: return hex_kernel_of<9>();
    case 10: return hex_kernel_of<10>();
    case 11: return hex_kernel_of<11>();
    case 12: return hex_kernel_of<12>();
    case 13: return hex_kernel_of<13>();
    case 14: return hex_kernel_of<14>();
    case 15: return hex_kernel_of<15>();
    case 16: return hex_kernel_of<16>();
    default: return nullptr;
    }
}

// count derivatives of nf fields (1..3) of one hexahedral element by the
// given kernel.
void hex_derivatives(HexKernel kernel, const double* const* A, int nf, const HexOut* out, int count) {
    const std::size_t block = static_cast<std::size_t>(mesh::DIJ_PAD_ROWS) * parameters::N * parameters::N;
    double* work = kernel_work.get(HEX_WORK_BLOCKS * block);
    kernel->results(A, nf, mesh::PAD_POS.data(), mesh::PAD_SRC.data(), mesh::DIJ.data(), mesh::DIJ_PAD.data(),
                    work, out, count);
}

// The largest magnitude of z(0..n-1), with four running maxima.
template <int W>
[[gnu::always_inline]] inline double largest_magnitude_body(const double* z, int n) {
    using V = typename Lanes<W>::type;
    using I = typename IntLanes<W>::type;
    I magnitude;
    for (int l = 0; l < W; ++l) magnitude[l] = 0x7fffffffffffffffLL;
    constexpr int U = 4;
    V m[U] = {};
    const int nv = n / (U * W) * (U * W);
    for (int k = 0; k < nv; k += U * W)
#pragma GCC unroll 4
        for (int u = 0; u < U; ++u) {
            const V a = (V)(*reinterpret_cast<const I*>(z + k + u * W) & magnitude);
            m[u] = m[u] > a ? m[u] : a;
        }
    const V a = m[0] > m[1] ? m[0] : m[1], b = m[2] > m[3] ? m[2] : m[3];
    const V c = a > b ? a : b;
    double s = 0.0;
    for (int l = 0; l < W; ++l) s = std::max(s, c[l]);
    for (int k = nv; k < n; ++k) s = std::max(s, std::abs(z[k]));
    return s;
}

__attribute__((target("avx2"))) double largest_magnitude_wide(const double* z, int n) {
    return largest_magnitude_body<4>(z, n);
}

double largest_magnitude(const double* z, int n) {
    return core::lanes() >= 4 ? largest_magnitude_wide(z, n) : largest_magnitude_body<2>(z, n);
}

// The element's metric arrays of direction b (0..2): d xi_a/d x_b, a = 1..3.
const core::Array<double, 1>* const METRIC[3][3] = {{&mesh::Z1D1, &mesh::Z2D1, &mesh::Z3D1},
                                                    {&mesh::Z1D2, &mesh::Z2D2, &mesh::Z3D2},
                                                    {&mesh::Z1D3, &mesh::Z2D3, &mesh::Z3D3}};

const double* at_element(const core::Array<double, 1>& Z, int e);

// The hexahedral counterpart of NEGLIGIBLE_METRIC.  The inverse mapping
// derivatives of a hexahedron are cofactors over the Jacobian, products of
// two mapping derivatives, and their rounding noise on a box aligned with
// the axes reaches past 1e-13 of the main term (1.3e-13 on a unit cube of
// 4 x 4 x 4 elements at N = 8).
constexpr double NEGLIGIBLE_METRIC_HEX = 1e-12;

// The terms of direction b (0..2) of element e that the hexahedral kernel
// uses: every term but one that is nowhere larger than
// NEGLIGIBLE_METRIC_HEX times the largest term of the direction (the first
// largest one is kept).
void hex_terms_judged(int e, int b, const double* z[3]) {
    const int n = mesh::NPEREL;
    double s[3];
    for (int a = 0; a < 3; ++a) {
        z[a] = at_element(*METRIC[b][a], e);
        s[a] = largest_magnitude(z[a], n);
    }
    int top = 0;
    for (int a = 1; a < 3; ++a)
        if (s[a] > s[top]) top = a;
    for (int a = 0; a < 3; ++a)
        if (a != top && s[a] <= NEGLIGIBLE_METRIC_HEX * s[top]) z[a] = nullptr;
}

// What hex_terms_judged finds for every element and direction of a
// hexahedral mesh, found once by find_vanishing_metric_terms: bit a of
// dropped[3(e-1) + b] set where term a of direction b is left out.  The
// kernels' calls then read it instead of scanning nine arrays of the
// element each time.
struct HexVanishingTerms {
    MetricStamp<9> stamp;  // of METRIC, direction after direction
    std::vector<unsigned char> dropped;
};
HexVanishingTerms hex_vanishing_terms;
// METRIC as the stamp lists it.
MetricStamp<9>::Arrays hex_metric_arrays() {
    MetricStamp<9>::Arrays a;
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 3; ++c) a[static_cast<std::size_t>(3 * b + c)] = METRIC[b][c];
    return a;
}

void find_hex_vanishing_terms() {
    HexVanishingTerms& v = hex_vanishing_terms;
    v.stamp.found = false;
    v.dropped.clear();
    if (mesh::NDIM != 3 || !MetricStamp<9>::cover(hex_metric_arrays())) return;
    v.dropped.assign(3 * static_cast<std::size_t>(mesh::NELEM), 0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int b = 0; b < 3; ++b) {
            const double* z[3];
            hex_terms_judged(e, b, z);
            unsigned char bits = 0;
            for (int a = 0; a < 3; ++a)
                if (z[a] == nullptr) bits = static_cast<unsigned char>(bits | (1u << a));
            v.dropped[3 * static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(b)] = bits;
        }
    v.stamp.take(hex_metric_arrays());
}

// hex_terms_judged, from the table where it holds for the mesh as it stands.
void hex_terms(int e, int b, const double* z[3]) {
    const HexVanishingTerms& v = hex_vanishing_terms;
    const std::size_t at = 3 * static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(b);
    if (e < 1 || at >= v.dropped.size() || !v.stamp.holds(hex_metric_arrays())) {
        hex_terms_judged(e, b, z);
        return;
    }
    const unsigned bits = v.dropped[at];
    for (int a = 0; a < 3; ++a) z[a] = (bits >> a) & 1u ? nullptr : at_element(*METRIC[b][a], e);
}

// Runs KERNEL<NN> with NN = N for the element orders 2..16, else KERNEL<0>.
#define TARNO_BY_ORDER(KERNEL, ...)                                            \
    switch (parameters::N) {                                                   \
    case 2: KERNEL<2>(__VA_ARGS__); break;                                     \
    case 3: KERNEL<3>(__VA_ARGS__); break;                                     \
    case 4: KERNEL<4>(__VA_ARGS__); break;                                     \
    case 5: KERNEL<5>(__VA_ARGS__); break;                                     \
    case 6: KERNEL<6>(__VA_ARGS__); break;                                     \
    case 7: KERNEL<7>(__VA_ARGS__); break;                                     \
    case 8: KERNEL<8>(__VA_ARGS__); break;                                     \
    case 9: KERNEL<9>(__VA_ARGS__); break;                                     \
    case 10: KERNEL<10>(__VA_ARGS__); break;                                   \
    case 11: KERNEL<11>(__VA_ARGS__); break;                                   \
    case 12: KERNEL<12>(__VA_ARGS__); break;                                   \
    case 13: KERNEL<13>(__VA_ARGS__); break;                                   \
    case 14: KERNEL<14>(__VA_ARGS__); break;                                   \
    case 15: KERNEL<15>(__VA_ARGS__); break;                                   \
    case 16: KERNEL<16>(__VA_ARGS__); break;                                   \
    default: KERNEL<0>(__VA_ARGS__); break;                                    \
    }

// direction: 0 x, 1 y (the table of vanishing terms is read), else -1.
void sum_factorised(const double* A, double* result, const double* z1, const double* z2,
                    const double* z3, int e = 0, int direction = -1) {
    PlanarOut out{z1, z2, result};
    if (direction >= 0 && z3 == nullptr) use_vanishing_terms(e, direction, out);
    if (planar_derivatives(A, &out, 1)) return;
    TARNO_BY_ORDER(sum_factorised_n, A, result, z1, z2, z3)
}

// The element's entries of a metric array.
const double* at_element(const core::Array<double, 1>& Z, int e) {
    const long b = static_cast<long>(e - 1) * mesh::NPEREL;
#ifdef TARNO_BOUNDS_CHECK
    if (!Z.is_allocated() || Z.size() < b + mesh::NPEREL)
        core::array_bounds_failure(1, b + mesh::NPEREL, 1, Z.size());
#endif
    return Z.data() + b;
}

void zeros(std::span<double> result) {
#ifdef TARNO_BOUNDS_CHECK
    check_slice(result.size(), mesh::NPEREL);
#endif
    for (int k = 0; k < mesh::NPEREL; ++k) result[k] = 0.0;
}

// ---- the three methods on one real vector -------------------------------------------

void apply_sparse(const mat_ops::CSR_MATRIX& op, const double* x, double* y) {
    sparse_blas::csr_gemv('N', mesh::NPEREL, op.VAL.data(), op.ROWINDEX.data(), op.COL.data(), x, y);
}

void apply_dense(const core::Array<double, 3>& full, int e, const double* x, double* y) {
    const blas_int n = mesh::NPEREL;
    const blas_int one = 1;
    const double alpha = 1.0, beta = 0.0;
    dgemv_("N", &n, &n, &alpha, &full(1, 1, e), &n, x, &one, &beta, y, &one, 1);
}

enum class Direction { x, y, z };

void sum_factorised_dir(Direction dir, int e, const double* A, double* result) {
    if (const HexKernel kernel = hex_kernel()) {
        HexOut out{0, {}, result};
        hex_terms(e, static_cast<int>(dir), out.z);
        hex_derivatives(kernel, &A, 1, &out, 1);
        return;
    }
    switch (dir) {
    case Direction::x:
        sum_factorised(A, result, at_element(mesh::Z1D1, e), at_element(mesh::Z2D1, e),
                       mesh::NDIM != 2 ? at_element(mesh::Z3D1, e) : nullptr, e, 0);
        break;
    case Direction::y:
        sum_factorised(A, result, at_element(mesh::Z1D2, e), at_element(mesh::Z2D2, e),
                       mesh::NDIM != 2 ? at_element(mesh::Z3D2, e) : nullptr, e, 1);
        break;
    case Direction::z:
        sum_factorised(A, result, at_element(mesh::Z1D3, e), at_element(mesh::Z2D3, e),
                       at_element(mesh::Z3D3, e));
        break;
    }
}

const ElementOperators& sparse_set(Direction dir) {
    return dir == Direction::x ? DX_CSR : dir == Direction::y ? DY_CSR : DZ_CSR;
}
const core::Array<double, 3>& dense_set(Direction dir) {
    return dir == Direction::x ? DX_FULL : dir == Direction::y ? DY_FULL : DZ_FULL;
}

// One real derivative by the method given; any other method writes nothing.
void evaluate(int method, Direction dir, int e, const double* A, double* result) {
    switch (method) {
    case 1: apply_sparse(sparse_set(dir)(e), A, result); break;
    case 2: apply_dense(dense_set(dir), e, A, result); break;
    case 3: sum_factorised_dir(dir, e, A, result); break;
    default: break;
    }
}

void evaluate_real(Direction dir, int e, std::span<const double> A, std::span<double> result) {
    TARNO_CHECK_CALL(e, A, result);
    evaluate(parameters::DERIV_METHOD, dir, e, A.data(), result.data());
}

void evaluate_complex(Direction dir, int e, std::span<const core::cplx> A,
                      std::span<core::cplx> result) {
    TARNO_CHECK_CALL(e, A, result);
    const int method = parameters::DERIV_METHOD;
    if (method < 1 || method > 3) return;
    const int nperel = mesh::NPEREL;
    double* part = part_work.get(static_cast<std::size_t>(nperel) * 4);
    double* re = part;
    double* im = re + nperel;
    double* d_re = im + nperel;
    double* d_im = d_re + nperel;
    for (int k = 0; k < nperel; ++k) re[k] = A[k].real();
    evaluate(method, dir, e, re, d_re);
    for (int k = 0; k < nperel; ++k) im[k] = A[k].imag();
    evaluate(method, dir, e, im, d_im);
    for (int k = 0; k < nperel; ++k) result[k] = core::cplx(d_re[k], d_im[k]);
}

// ---- parametric derivatives -------------------------------------------------------------

void parametric(int axis, std::span<const double> A, std::span<double> result) {
#ifdef TARNO_BOUNDS_CHECK
    check_slice(A.size(), mesh::NPEREL);
    check_slice(result.size(), mesh::NPEREL);
#endif
    TARNO_BY_ORDER(parametric_n, axis, A.data(), result.data())
}

} // namespace

// ---- entry points ----------------------------------------------------------------------------

void find_vanishing_metric_terms() {
    find_hex_vanishing_terms();
    VanishingTerms& v = vanishing_terms;
    v.stamp.found = false;
    v.verdict.clear();
    if (mesh::NDIM != 2 || !MetricStamp<4>::cover(PLANAR_METRIC)) return;
    const int nperel = mesh::NPEREL;
    v.verdict.resize(2 * static_cast<std::size_t>(mesh::NELEM));
    for (int e = 1; e <= mesh::NELEM; ++e) {
        v.verdict[2 * static_cast<std::size_t>(e - 1)] = static_cast<signed char>(
            vanishing_verdict(at_element(mesh::Z1D1, e), at_element(mesh::Z2D1, e), nperel));
        v.verdict[2 * static_cast<std::size_t>(e - 1) + 1] = static_cast<signed char>(
            vanishing_verdict(at_element(mesh::Z1D2, e), at_element(mesh::Z2D2, e), nperel));
    }
    v.stamp.take(PLANAR_METRIC);
}

void DDX_REAL(int e, std::span<const double> A, std::span<double> result) {
    evaluate_real(Direction::x, e, A, result);
}

void DDY_REAL(int e, std::span<const double> A, std::span<double> result) {
    evaluate_real(Direction::y, e, A, result);
}

void gradient_real(int e, std::span<const double> A, std::span<double> dx, std::span<double> dy) {
    TARNO_CHECK_CALL(e, A, dx);
    TARNO_CHECK_CALL(e, A, dy);
    if (parameters::DERIV_METHOD == 3 && mesh::NDIM == 2) {
        PlanarOut out[2] = {{at_element(mesh::Z1D1, e), at_element(mesh::Z2D1, e), dx.data()},
                            {at_element(mesh::Z1D2, e), at_element(mesh::Z2D2, e), dy.data()}};
        use_vanishing_terms(e, 0, out[0]);
        use_vanishing_terms(e, 1, out[1]);
        if (planar_derivatives(A.data(), out, 2)) return;
    }
    if (mesh::NDIM == 3) {
        HexMetric m;
        m.e = e;
        derivatives_3d(m, A, dx, dy, {});
        return;
    }
    evaluate_real(Direction::x, e, A, dx);
    evaluate_real(Direction::y, e, A, dy);
}

void derivatives_2d(int e, std::span<const PlanarField> fields) {
    for ([[maybe_unused]] const auto& f : fields)
        for (const auto& r : {f.dx, f.dy}) {
            if (r.empty()) continue;
            TARNO_CHECK_CALL(e, f.a, r);
            if (!f.b.empty()) TARNO_CHECK_CALL(e, f.b, r);
        }
    const PlanarFieldsKernel kernel =
        parameters::DERIV_METHOD == 3 && mesh::NDIM == 2 && fields.size() <= MAX_PLANAR_FIELDS
            ? planar_fields_kernel()
            : nullptr;
    if (kernel != nullptr) {
        PlanarFieldsJob job;
        // Each distinct factor once.
        auto factor = [&job](std::span<const double> x) {
            for (int f = 0; f < job.nfactors; ++f)
                if (job.factor[f] == x.data()) return f;
            if (job.nfactors == MAX_PLANAR_FACTORS) return -1;
            job.factor[job.nfactors] = x.data();
            return job.nfactors++;
        };
        bool fits = true;
        for (const auto& f : fields) {
            const int i = job.nfields++;
            job.a[i] = factor(f.a);
            job.b[i] = f.b.empty() ? -1 : factor(f.b);
            fits = fits && job.a[i] >= 0 && (f.b.empty() || job.b[i] >= 0);
            job.dx[i] = f.dx.empty() ? nullptr : f.dx.data();
            job.dy[i] = f.dy.empty() ? nullptr : f.dy.data();
        }
        if (fits) {
            job.dir[0] = {at_element(mesh::Z1D1, e), at_element(mesh::Z2D1, e), nullptr};
            job.dir[1] = {at_element(mesh::Z1D2, e), at_element(mesh::Z2D2, e), nullptr};
            use_vanishing_terms(e, 0, job.dir[0]);
            use_vanishing_terms(e, 1, job.dir[1]);
            const std::size_t block = static_cast<std::size_t>(mesh::DIJ_PAD_ROWS) * parameters::N;
            kernel(job, kernel_work.get(planar_fields_blocks() * block));
            return;
        }
    }
    // Otherwise the products node by node, then each field's own calls.
    const auto n = static_cast<std::size_t>(mesh::NPEREL);
    double* product = product_work.get(n);
    for (const auto& f : fields) {
        std::span<const double> A = f.a;
        if (!f.b.empty()) {
            for (std::size_t k = 0; k < n; ++k) product[k] = f.a[k] * f.b[k];
            A = std::span<const double>(product, n);
        }
        if (!f.dx.empty() && !f.dy.empty()) gradient_real(e, A, f.dx, f.dy);
        else if (!f.dx.empty()) DDX_REAL(e, A, f.dx);
        else if (!f.dy.empty()) DDY_REAL(e, A, f.dy);
    }
}

void gradient_real_3d(int e, std::span<const double> A, std::span<double> dx, std::span<double> dy,
                      std::span<double> dz) {
    derivatives_3d(hex_metric(e), A, dx, dy, dz);
}

HexMetric hex_metric(int e) {
    HexMetric m;
    m.e = e;
    if (parameters::DERIV_METHOD != 3 || hex_kernel() == nullptr) return m;
    for (int b = 0; b < 3; ++b) hex_terms(e, b, m.z[b]);
    m.found = true;
    return m;
}

void derivatives_3d(const HexMetric& m, std::span<const double> A, std::span<double> dx, std::span<double> dy,
                    std::span<double> dz) {
    const FieldDerivatives one{A, dx, dy, dz};
    derivatives_3d(m, std::span<const FieldDerivatives>(&one, 1));
}

void derivatives_3d(const HexMetric& m, std::span<const FieldDerivatives> fields) {
    const int e = m.e;
    for (const auto& f : fields)
        for (const auto& r : {f.dx, f.dy, f.dz})
            if (!r.empty()) TARNO_CHECK_CALL(e, f.field, r);
    const HexKernel kernel = parameters::DERIV_METHOD == 3 ? hex_kernel() : nullptr;
    if (kernel != nullptr) {
        // A few fields at a time, each with its requested directions.
        for (std::size_t first = 0; first < fields.size(); first += MAX_HEX_FIELDS) {
            const int nf = static_cast<int>(std::min<std::size_t>(MAX_HEX_FIELDS, fields.size() - first));
            const double* A[MAX_HEX_FIELDS];
            HexOut out[MAX_HEX_RESULTS];
            int count = 0;
            for (int f = 0; f < nf; ++f) {
                const auto& fd = fields[first + static_cast<std::size_t>(f)];
                A[f] = fd.field.data();
                const std::span<double> res[3] = {fd.dx, fd.dy, fd.dz};
                for (int b = 0; b < 3; ++b) {
                    if (res[b].empty()) continue;
                    HexOut& o = out[count++];
                    o.field = f;
                    o.result = res[b].data();
                    if (m.found) {
                        for (int a = 0; a < 3; ++a) o.z[a] = m.z[b][a];
                    } else {
                        hex_terms(e, b, o.z);
                    }
                }
            }
            if (count > 0) hex_derivatives(kernel, A, nf, out, count);
        }
        return;
    }
    for (const auto& f : fields) {
        if (!f.dx.empty()) DDX_REAL(e, f.field, f.dx);
        if (!f.dy.empty()) DDY_REAL(e, f.field, f.dy);
        if (!f.dz.empty()) DDZ(e, f.field, f.dz);
    }
}

void advective_derivatives_3d(const HexMetric& m, std::span<const double> u, std::span<const double> v,
                              std::span<const double> w, std::span<const AdvectedField> fields) {
    const int e = m.e;
    for ([[maybe_unused]] const auto& f : fields) {
        TARNO_CHECK_CALL(e, f.field, f.result);
        TARNO_CHECK_CALL(e, u, f.result);
        TARNO_CHECK_CALL(e, v, f.result);
        TARNO_CHECK_CALL(e, w, f.result);
    }
    const HexKernel kernel = parameters::DERIV_METHOD == 3 ? hex_kernel() : nullptr;
    const int n = mesh::NPEREL;
    if (kernel != nullptr) {
        const double* z[3][3];
        for (int b = 0; b < 3; ++b) {
            if (m.found) {
                for (int a = 0; a < 3; ++a) z[b][a] = m.z[b][a];
            } else {
                hex_terms(e, b, z[b]);
            }
        }
        const double* vel[3] = {u.data(), v.data(), w.data()};
        const std::size_t block = static_cast<std::size_t>(mesh::DIJ_PAD_ROWS) * parameters::N * parameters::N;
        double* work = kernel_work.get(HEX_WORK_BLOCKS * block);
        for (std::size_t first = 0; first < fields.size(); first += MAX_HEX_FIELDS) {
            const int nf = static_cast<int>(std::min<std::size_t>(MAX_HEX_FIELDS, fields.size() - first));
            const double* A[MAX_HEX_FIELDS];
            double* results[MAX_HEX_FIELDS];
            for (int f = 0; f < nf; ++f) {
                A[f] = fields[first + static_cast<std::size_t>(f)].field.data();
                results[f] = fields[first + static_cast<std::size_t>(f)].result.data();
            }
            kernel->advective(A, nf, mesh::PAD_POS.data(), mesh::PAD_SRC.data(), mesh::DIJ.data(),
                              mesh::DIJ_PAD.data(), work, z, vel, results);
        }
        return;
    }
    // Any other method: the three derivatives, then the products.
    double* d = part_work.get(3 * static_cast<std::size_t>(n));
    const auto un = static_cast<std::size_t>(n);
    const std::span<double> dx(d, un), dy(d + un, un), dz(d + 2 * un, un);
    for (const auto& f : fields) {
        derivatives_3d(m, f.field, dx, dy, dz);
        for (int k = 0; k < n; ++k) f.result[k] = (u[k] * dx[k] + v[k] * dy[k]) + w[k] * dz[k];
    }
}

void DDZ(int e, std::span<const double> A, std::span<double> result) {
    if (mesh::NDIM == 2) {
        zeros(result);
        return;
    }
    evaluate_real(Direction::z, e, A, result);
}

void DDX_CMPLX(int e, std::span<const core::cplx> A, std::span<core::cplx> result) {
    evaluate_complex(Direction::x, e, A, result);
}

void DDY_CMPLX(int e, std::span<const core::cplx> A, std::span<core::cplx> result) {
    evaluate_complex(Direction::y, e, A, result);
}

void DDX1(int e, std::span<const double> A, std::span<double> result) {
    TARNO_CHECK_CALL(e, A, result);
    sum_factorised_dir(Direction::x, e, A.data(), result.data());
}

void DDY1(int e, std::span<const double> A, std::span<double> result) {
    TARNO_CHECK_CALL(e, A, result);
    sum_factorised_dir(Direction::y, e, A.data(), result.data());
}

void DDZ1(int e, std::span<const double> A, std::span<double> result) {
    if (mesh::NDIM == 2) {
        zeros(result);
        return;
    }
    TARNO_CHECK_CALL(e, A, result);
    sum_factorised_dir(Direction::z, e, A.data(), result.data());
}

void DDXI(std::span<const double> A, std::span<double> result) { parametric(1, A, result); }

void DDYI(std::span<const double> A, std::span<double> result) { parametric(2, A, result); }

void DDZI(std::span<const double> A, std::span<double> result) {
    if (mesh::NDIM == 2) {
        zeros(result);
        return;
    }
    parametric(3, A, result);
}

} // namespace spatial_derivs
