// The element products of the condensed solves, each kernel on its own for
// 1, 2, 3, 4 and 6 vectors, on the block shapes of the bench cases: the
// symmetric form of 49 interior and 32 boundary nodes (N = 9, the cylinder
// cases) and of 121 and 48 (N = 13, Kovasznay), the general form of 36 and
// 28 (N = 8).  Each benchmark streams a run of element blocks of one shape,
// about 6 MB in all (past the second-level cache, as a solve's blocks are),
// and reports the bytes of block read per second and the time per block.
// "Before" is the earlier form of the kernels, kept here as the reference
// ("Old"); "New" is the system's own (operators/condense_kernels.hpp).
// BM_TensorInterior is the interior product of a rectangle in tensor form
// (operators/interior_tensor.hpp), to set beside BM_Symv of the same NI, and
// BM_TensorCoupling the recovery block's two products in that form, beside
// BM_GemvSub and BM_Gemtv of the same shape.  BM_ElementSolve is one
// element's whole part of a condensed solve (condensation and recovery) for
// a set of operators on the cylinder's 152 elements, "Stored" through each
// operator's triangle and recovery block, "Eigen" through the one
// eigenbasis of the elements (operators/interior_eigen.hpp), the
// operators' vectors in its lanes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/simd_lanes.hpp"
#include "operators/condense_kernels.hpp"
#include "operators/interior_eigen.hpp"
#include "operators/interior_tensor.hpp"

namespace before {

// ---- element products ----------------------------------------------------------------
// The per-element products are small (tens of rows and columns), so they
// run in a kernel of their own rather than through BLAS calls: columns
// combined in vector registers, sixteen rows at a time.  The interior
// inverse is applied whole, both triangles, as a general block: the
// symmetric product that reads one triangle only takes twice the work per
// entry read.

using core::Lanes;
using core::vec8;

// The vector helpers are always inlined: no vector crosses a call, so the
// calling convention of vector arguments does not arise.
#pragma GCC diagnostic ignored "-Wpsabi"
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::type load(const double* p) {
    return *reinterpret_cast<const typename Lanes<W>::type*>(p);
}
template <int W>
[[gnu::always_inline]] inline void store(double* p, typename Lanes<W>::type v) {
    *reinterpret_cast<typename Lanes<W>::type*>(p) = v;
}

// Rows r0..r0+R*W-1 of y_k = A x_k (SUB: y_k - A x_k) for an m x n block A
// and K vectors, x_k at x + k*ldx and y_k at y + k*ldy.
template <int W, int K, int R, bool SUB>
[[gnu::always_inline]] inline void gemv_rows(int m, int n, const double* __restrict A, const double* __restrict x,
                                             int ldx, double* __restrict y, int ldy, int r0) {
    using V = typename Lanes<W>::type;
    V acc[K][R];
#pragma GCC unroll 12
    for (int v = 0; v < R; ++v) {
        const V a = load<W>(A + r0 + W * v);
        for (int k = 0; k < K; ++k) acc[k][v] = a * x[k * ldx];
    }
    for (int j = 1; j < n; ++j) {
        const double* col = A + static_cast<long>(j) * m + r0;
#pragma GCC unroll 12
        for (int v = 0; v < R; ++v) {
            const V a = load<W>(col + W * v);
            for (int k = 0; k < K; ++k) acc[k][v] = acc[k][v] + a * x[k * ldx + j];
        }
    }
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 12
        for (int v = 0; v < R; ++v) {
            double* yv = y + k * ldy + r0 + W * v;
            if constexpr (SUB) store<W>(yv, load<W>(yv) - acc[k][v]);
            else store<W>(yv, acc[k][v]);
        }
}

template <int W, int K, bool SUB>
[[gnu::always_inline]] inline void gemv_body(int m, int n, const double* __restrict A, const double* __restrict x,
                                             int ldx, double* __restrict y, int ldy) {
    if (n < 1) {
        if constexpr (!SUB)
            for (int k = 0; k < K; ++k)
                for (int i = 0; i < m; ++i) y[k * ldy + i] = 0.0;
        return;
    }
    int r = 0;
    // Up to twelve vectors of rows in one sweep (fewer with several right-hand
    // sides, so the sums stay in registers): the block is read once, in
    // storage order.  Taller blocks go in as few sweeps as that allows, of
    // nearly equal height, so that every sweep keeps several independent
    // sums going.
    constexpr int MAX_SWEEP = K == 1 ? 12 : K == 2 ? 6 : K <= 4 ? 4 : 2;
    const int vectors = m / W;
    const int sweeps = (vectors + MAX_SWEEP - 1) / MAX_SWEEP;
    for (int s = 0, done = 0; s < sweeps; ++s) {
        const int R = (vectors - done) / (sweeps - s);
        switch (R) {
        case 12: if constexpr (MAX_SWEEP >= 12) gemv_rows<W, K, 12, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 11: if constexpr (MAX_SWEEP >= 11) gemv_rows<W, K, 11, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 10: if constexpr (MAX_SWEEP >= 10) gemv_rows<W, K, 10, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 9: if constexpr (MAX_SWEEP >= 9) gemv_rows<W, K, 9, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 8: if constexpr (MAX_SWEEP >= 8) gemv_rows<W, K, 8, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 7: if constexpr (MAX_SWEEP >= 7) gemv_rows<W, K, 7, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 6: if constexpr (MAX_SWEEP >= 6) gemv_rows<W, K, 6, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 5: if constexpr (MAX_SWEEP >= 5) gemv_rows<W, K, 5, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 4: if constexpr (MAX_SWEEP >= 4) gemv_rows<W, K, 4, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 3: if constexpr (MAX_SWEEP >= 3) gemv_rows<W, K, 3, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 2: gemv_rows<W, K, 2, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        case 1: gemv_rows<W, K, 1, SUB>(m, n, A, x, ldx, y, ldy, r); break;
        default: break;
        }
        r += R * W;
        done += R;
    }
    for (; r < m; ++r)
        for (int k = 0; k < K; ++k) {
            const double* xk = x + k * ldx;
            double s = A[r] * xk[0];
            for (int j = 1; j < n; ++j) s += A[static_cast<long>(j) * m + r] * xk[j];
            double& yr = y[k * ldy + r];
            yr = SUB ? yr - s : s;
        }
}

template <int K>
__attribute__((target("avx2"))) void gemv_wide(int m, int n, const double* A, const double* x, int ldx, double* y,
                                               int ldy) {
    gemv_body<4, K, false>(m, n, A, x, ldx, y, ldy);
}
template <int K>
__attribute__((target("avx2"))) void gemv_sub_wide(int m, int n, const double* A, const double* x, int ldx,
                                                   double* y, int ldy) {
    gemv_body<4, K, true>(m, n, A, x, ldx, y, ldy);
}
// Eight lanes where the processor has them: every row's sum is formed in
// the same order whatever the lane count, so the results do not change.
template <int K>
__attribute__((target("avx512f"))) void gemv_widest(int m, int n, const double* A, const double* x, int ldx,
                                                    double* y, int ldy) {
    gemv_body<8, K, false>(m, n, A, x, ldx, y, ldy);
}
template <int K>
__attribute__((target("avx512f"))) void gemv_sub_widest(int m, int n, const double* A, const double* x, int ldx,
                                                        double* y, int ldy) {
    gemv_body<8, K, true>(m, n, A, x, ldx, y, ldy);
}
template <int K>
void gemv_narrow(int m, int n, const double* A, const double* x, int ldx, double* y, int ldy) {
    gemv_body<2, K, false>(m, n, A, x, ldx, y, ldy);
}
template <int K>
void gemv_sub_narrow(int m, int n, const double* A, const double* x, int ldx, double* y, int ldy) {
    gemv_body<2, K, true>(m, n, A, x, ldx, y, ldy);
}
bool wide_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool WIDE = wide_available();
bool widest_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
const bool WIDEST = widest_available();

// y_k := A x_k for an m x n block (leading dimension m), k = 0..K-1.
template <int K = 1>
inline void gemv(int m, int n, const double* A, const double* x, double* y, int ldx = 0, int ldy = 0) {
    (WIDEST ? gemv_widest<K> : WIDE ? gemv_wide<K> : gemv_narrow<K>)(m, n, A, x, ldx, y, ldy);
}
// y_k := y_k - A x_k.
template <int K = 1>
inline void gemv_sub(int m, int n, const double* A, const double* x, double* y, int ldx = 0, int ldy = 0) {
    (WIDEST ? gemv_sub_widest<K> : WIDE ? gemv_sub_wide<K> : gemv_sub_narrow<K>)(m, n, A, x, ldx, y, ldy);
}


// ---- products in octets of rows -------------------------------------------------------
// The interior inverse is symmetric, and LC_INVLI is the transpose of
// INVLI_LCT (both up to rounding).  For large elements, whose blocks do not
// stay in cache, a solve reads the lower triangle of the inverse and the
// recovery block alone: the condensation takes the recovery block
// transposed, which the recovery then finds in cache, and the element data
// read per solve nearly halve.  These products form sums across a column
// as dot products: rows are grouped in octets (rows 8g..8g+7 of a column),
// term i of a sum goes to lane i mod 8, the lanes are added over the octets
// in order and combined in one fixed tree.  An octet is 8/W vectors of W
// lanes; every lane count gives the same bits, and every right-hand side
// the same arithmetic however many go together.

using core::IntLanes;

template <int W>
struct Oct {
    using V = typename Lanes<W>::type;
    static constexpr int P = 8 / W;
    V v[P];
};

template <int W>
[[gnu::always_inline]] inline Oct<W> oct_zero() {
    Oct<W> o;
    #pragma GCC unroll 8
    for (int q = 0; q < Oct<W>::P; ++q) o.v[q] = typename Lanes<W>::type{};
    return o;
}
template <int W>
[[gnu::always_inline]] inline Oct<W> oct_load(const double* p) {
    Oct<W> o;
    #pragma GCC unroll 8
    for (int q = 0; q < Oct<W>::P; ++q) o.v[q] = load<W>(p + q * W);
    return o;
}
template <int W>
[[gnu::always_inline]] inline void oct_store(double* p, const Oct<W>& o) {
    #pragma GCC unroll 8
    for (int q = 0; q < Oct<W>::P; ++q) store<W>(p + q * W, o.v[q]);
}
// The lanes of a where m is all ones, +0 elsewhere.
template <int W>
[[gnu::always_inline]] inline Oct<W> oct_mask(const Oct<W>& a, const Oct<W>& m) {
    using V = typename Lanes<W>::type;
    using VI = typename IntLanes<W>::type;
    Oct<W> o;
    #pragma GCC unroll 8
    for (int q = 0; q < Oct<W>::P; ++q) o.v[q] = (V)((VI)a.v[q] & (VI)m.v[q]);
    return o;
}
// s + a*x and s + a*b, lane by lane.
template <int W>
[[gnu::always_inline]] inline Oct<W> oct_add_scaled(const Oct<W>& s, const Oct<W>& a, double x) {
    Oct<W> o;
    #pragma GCC unroll 8
    for (int q = 0; q < Oct<W>::P; ++q) o.v[q] = s.v[q] + a.v[q] * x;
    return o;
}
template <int W>
[[gnu::always_inline]] inline Oct<W> oct_add_product(const Oct<W>& s, const Oct<W>& a, const Oct<W>& b) {
    Oct<W> o;
    #pragma GCC unroll 8
    for (int q = 0; q < Oct<W>::P; ++q) o.v[q] = s.v[q] + a.v[q] * b.v[q];
    return o;
}
template <int W>
[[gnu::always_inline]] inline Oct<W> oct_add(const Oct<W>& a, const Oct<W>& b) {
    Oct<W> o;
    #pragma GCC unroll 8
    for (int q = 0; q < Oct<W>::P; ++q) o.v[q] = a.v[q] + b.v[q];
    return o;
}

// Lane i of the result: the eight lanes of t[i] combined as
// ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)).
template <int W>
[[gnu::always_inline]] inline Oct<W> oct_sums(const Oct<W>* t) {
    Oct<W> o;
    if constexpr (W == 8) {
        vec8 u[4], v[2];
        #pragma GCC unroll 8
        for (int p = 0; p < 4; ++p) {
            const vec8 a = t[2 * p].v[0], b = t[2 * p + 1].v[0];
            u[p] = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11) +
                   __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
        }
        #pragma GCC unroll 8
        for (int p = 0; p < 2; ++p) {
            const vec8 a = u[2 * p], b = u[2 * p + 1];
            v[p] = __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13) +
                   __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
        }
        o.v[0] = __builtin_shufflevector(v[0], v[1], 0, 2, 4, 6, 8, 10, 12, 14) +
                 __builtin_shufflevector(v[0], v[1], 1, 3, 5, 7, 9, 11, 13, 15);
    } else {
        alignas(64) double s[8];
        for (int i = 0; i < 8; ++i) {
            alignas(64) double l[8];
            oct_store<W>(l, t[i]);
            s[i] = ((l[0] + l[4]) + (l[2] + l[6])) + ((l[1] + l[5]) + (l[3] + l[7]));
        }
        o = oct_load<W>(s);
    }
    return o;
}

// Lane masks: FROM[s] has lanes s..7 set, BELOW[s] lanes 0..s-1.
struct LaneMasks {
    alignas(64) double FROM[9][8];
    alignas(64) double BELOW[9][8];
    LaneMasks() {
        const double ones = std::bit_cast<double>(~0ULL);
        for (int s = 0; s <= 8; ++s)
            #pragma GCC unroll 8
            for (int l = 0; l < 8; ++l) {
                FROM[s][l] = l >= s ? ones : 0.0;
                BELOW[s][l] = l < s ? ones : 0.0;
            }
    }
};
const LaneMasks MASKS;

// Octet work storage of a product: the right-hand sides padded with zeros
// to whole octets, the results, the lane sums of eight columns.
inline int padded(int n) { return (n + 7) / 8 * 8; }
inline long octet_work_size(int K, int n) { return 2L * K * padded(n); }

// Column j of a stored lower triangle (n x n, columns from the diagonal
// down, one after another), addressed by row: entry (r, j) at [r] for
// r = j..n-1.  The products read whole octets of rows from there: the rows
// of an octet above the diagonal fall on the column before (or on the
// column itself), those past n - 1 on the next column or, for the last
// columns, on the padding after the triangle; both are masked off.
inline const double* stored_column(const double* A, int n, int j) {
    return A + static_cast<long>(j) * n - static_cast<long>(j) * (j - 1) / 2 - j;
}

// Columns j0..j0+C-1 of a symmetric product (below), all before the last
// column and within column octet c: their terms go into the sums of their
// rows from the diagonal down, their entries below the diagonal into the
// columns' dot products t[k][0..C-1].
template <int W, int K, int C>
[[gnu::always_inline]] inline void symv_columns(int n, int G, int npad, const double* __restrict A, int j0, int c,
                                                const double* __restrict xp, double* __restrict yp,
                                                const Oct<W>& tail, Oct<W> (&t)[K][C]) {
    const int r0 = 8 * c;
    const double* col[C];
    double xj[C][K];
#pragma GCC unroll 8
    for (int q = 0; q < C; ++q) {
        col[q] = stored_column(A, n, j0 + q);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) xj[q][k] = xp[k * npad + j0 + q];
    }
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 8
        for (int q = 0; q < C; ++q) t[k][q] = oct_zero<W>();
    // Octet c, masked: rows from the diagonal into the sums, rows below it
    // into the dot products (and rows past n - 1 nowhere).
    {
        Oct<W> y[K], xk[K];
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            y[k] = oct_load<W>(yp + k * npad + r0);
            xk[k] = oct_load<W>(xp + k * npad + r0);
        }
#pragma GCC unroll 8
        for (int q = 0; q < C; ++q) {
            const int l = j0 + q - r0;
            Oct<W> m_sum = oct_load<W>(MASKS.FROM[l]), m_dot = oct_load<W>(MASKS.FROM[l + 1]);
            if (c == G - 1) {
                m_sum = oct_mask(m_sum, tail);
                m_dot = oct_mask(m_dot, tail);
            }
            const Oct<W> a = oct_load<W>(col[q] + r0);
            const Oct<W> a_sum = oct_mask(a, m_sum), a_dot = oct_mask(a, m_dot);
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k) {
                y[k] = oct_add_scaled(y[k], a_sum, xj[q][k]);
                t[k][q] = oct_add_product(t[k][q], a_dot, xk[k]);
            }
        }
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) oct_store<W>(yp + k * npad + r0, y[k]);
    }
    // Octets below, the last one masked past row n - 1.
    for (int g = c + 1; g < G; ++g) {
        Oct<W> a[C];
#pragma GCC unroll 8
        for (int q = 0; q < C; ++q) {
            a[q] = oct_load<W>(col[q] + 8 * g);
            if (g == G - 1) a[q] = oct_mask(a[q], tail);
        }
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            double* yk = yp + k * npad + 8 * g;
            const Oct<W> xk = oct_load<W>(xp + k * npad + 8 * g);
            Oct<W> y = oct_load<W>(yk);
#pragma GCC unroll 8
            for (int q = 0; q < C; ++q) {
                y = oct_add_scaled(y, a[q], xj[q][k]);
                t[k][q] = oct_add_product(t[k][q], a[q], xk);
            }
            oct_store<W>(yk, y);
        }
    }
}

// Adds the dot products t[k][0..7] of the columns of octet c to the sums of
// their rows, whose column terms are complete.
template <int W, int K>
[[gnu::always_inline]] inline void symv_octet_sums(int npad, int c, double* __restrict yp, const Oct<W> (&t)[K][8]) {
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        double* yk = yp + k * npad + 8 * c;
        oct_store<W>(yk, oct_add(oct_load<W>(yk), oct_sums(t[k])));
    }
}

// y_k := A x_k for a symmetric n x n block A (n >= 8) stored as its lower
// triangle in octet columns (store_interior_block).  Row r of the result:
// the terms of columns 0..r in order, then the terms below the diagonal of
// column r as one dot product.
template <int W, int K>
[[gnu::always_inline]] inline void symv_body(int n, const double* __restrict A, const double* __restrict x, int ldx,
                                             double* __restrict y, int ldy, double* __restrict work) {
    const int npad = padded(n);
    const int G = npad / 8;
    double* xp = work;
    double* yp = work + static_cast<long>(K) * npad;
    for (int k = 0; k < K; ++k) {
        for (int i = 0; i < n; ++i) xp[k * npad + i] = x[k * ldx + i];
        for (int i = n; i < npad; ++i) xp[k * npad + i] = 0.0;
        for (int i = 0; i < npad; ++i) yp[k * npad + i] = 0.0;
    }
    const Oct<W> tail = oct_load<W>(MASKS.BELOW[n - 8 * (G - 1)]);
    // Whole column octets (all before the last column): eight columns at a
    // time, or two times four with many right-hand sides.
    for (int c = 0; c < G - 1; ++c) {
        Oct<W> t[K][8];
        if constexpr (K <= 2) {
            symv_columns<W, K, 8>(n, G, npad, A, 8 * c, c, xp, yp, tail, t);
        } else {
            Oct<W> h[K][4];
            for (int half = 0; half < 2; ++half) {
                symv_columns<W, K, 4>(n, G, npad, A, 8 * c + 4 * half, c, xp, yp, tail, h);
#pragma GCC unroll 8
                for (int k = 0; k < K; ++k)
#pragma GCC unroll 8
                    for (int q = 0; q < 4; ++q) t[k][4 * half + q] = h[k][q];
            }
        }
        symv_octet_sums<W, K>(npad, c, yp, t);
    }
    // The last octet column by column; of the last column only its diagonal
    // entry is read.
    {
        const int c = G - 1;
        Oct<W> t[K][8];
        for (int k = 0; k < K; ++k)
            for (int q = 0; q < 8; ++q) t[k][q] = oct_zero<W>();
        for (int j = 8 * c; j < n - 1; ++j) {
            Oct<W> h[K][1];
            symv_columns<W, K, 1>(n, G, npad, A, j, c, xp, yp, tail, h);
            for (int k = 0; k < K; ++k) t[k][j - 8 * c] = h[k][0];
        }
        const double d = stored_column(A, n, n - 1)[n - 1];
        for (int k = 0; k < K; ++k) yp[k * npad + n - 1] = yp[k * npad + n - 1] + d * xp[k * npad + n - 1];
        symv_octet_sums<W, K>(npad, c, yp, t);
    }
    for (int k = 0; k < K; ++k)
        for (int i = 0; i < n; ++i) y[k * ldy + i] = yp[k * npad + i];
}

// Dot products t[k][0..C-1] of columns j0..j0+C-1 of an m x n block B with
// the padded x_k; `last` holds the last octet of column n - 1 (reading it in
// place would pass the end of the block).
template <int W, int K, int C>
[[gnu::always_inline]] inline void gemtv_columns(int m, int G, int n, const double* __restrict B, int j0,
                                                 const double* __restrict xp, const Oct<W>& tail,
                                                 const double* last, Oct<W> (&t)[K][C]) {
    const int mpad = 8 * G;
    const double* col[C];
#pragma GCC unroll 8
    for (int q = 0; q < C; ++q) col[q] = B + static_cast<long>(j0 + q) * m;
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 8
        for (int q = 0; q < C; ++q) t[k][q] = oct_zero<W>();
    for (int g = 0; g < G - 1; ++g) {
        Oct<W> b[C];
#pragma GCC unroll 8
        for (int q = 0; q < C; ++q) b[q] = oct_load<W>(col[q] + 8 * g);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            const Oct<W> xk = oct_load<W>(xp + k * mpad + 8 * g);
#pragma GCC unroll 8
            for (int q = 0; q < C; ++q) t[k][q] = oct_add_product(t[k][q], b[q], xk);
        }
    }
    Oct<W> b[C];
#pragma GCC unroll 8
    for (int q = 0; q < C; ++q)
        b[q] = j0 + q < n - 1 ? oct_mask(oct_load<W>(col[q] + 8 * (G - 1)), tail) : oct_load<W>(last);
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const Oct<W> xk = oct_load<W>(xp + k * mpad + 8 * (G - 1));
#pragma GCC unroll 8
        for (int q = 0; q < C; ++q) t[k][q] = oct_add_product(t[k][q], b[q], xk);
    }
}

// y_k := B^T x_k for an m x n block B (leading dimension m, m >= 8): entry j
// the dot product of column j with x_k.
template <int W, int K>
[[gnu::always_inline]] inline void gemtv_body(int m, int n, const double* __restrict B, const double* __restrict x,
                                              int ldx, double* __restrict y, int ldy, double* __restrict work) {
    const int mpad = padded(m);
    const int G = mpad / 8;
    double* xp = work;
    for (int k = 0; k < K; ++k) {
        for (int i = 0; i < m; ++i) xp[k * mpad + i] = x[k * ldx + i];
        for (int i = m; i < mpad; ++i) xp[k * mpad + i] = 0.0;
    }
    const Oct<W> tail = oct_load<W>(MASKS.BELOW[m - 8 * (G - 1)]);
    alignas(64) double last[8] = {};
    for (int i = 8 * (G - 1); i < m; ++i) last[i - 8 * (G - 1)] = B[static_cast<long>(n - 1) * m + i];
    for (int c = 0; 8 * c < n; ++c) {
        const int jend = std::min(8 * c + 8, n);
        Oct<W> t[K][8];
        if (jend == 8 * c + 8 && K <= 2) {
            gemtv_columns<W, K, 8>(m, G, n, B, 8 * c, xp, tail, last, t);
        } else {
            for (int k = 0; k < K; ++k)
                for (int q = 0; q < 8; ++q) t[k][q] = oct_zero<W>();
            int j = 8 * c;
            for (; j + 4 <= jend; j += 4) {
                Oct<W> h[K][4];
                gemtv_columns<W, K, 4>(m, G, n, B, j, xp, tail, last, h);
                for (int k = 0; k < K; ++k)
#pragma GCC unroll 8
                    for (int q = 0; q < 4; ++q) t[k][j - 8 * c + q] = h[k][q];
            }
            for (; j < jend; ++j) {
                Oct<W> h[K][1];
                gemtv_columns<W, K, 1>(m, G, n, B, j, xp, tail, last, h);
                for (int k = 0; k < K; ++k) t[k][j - 8 * c] = h[k][0];
            }
        }
        for (int k = 0; k < K; ++k) {
            alignas(64) double s[8];
            oct_store<W>(s, oct_sums(t[k]));
            if (jend == 8 * c + 8) {
#pragma GCC unroll 8
                for (int q = 0; q < 8; ++q) y[k * ldy + 8 * c + q] = s[q];
            } else {
                for (int q = 8 * c; q < jend; ++q) y[k * ldy + q] = s[q - 8 * c];
            }
        }
    }
}

template <int K>
__attribute__((target("avx512f"))) void symv_widest(int n, const double* A, const double* x, int ldx, double* y,
                                                    int ldy, double* work) {
    symv_body<8, K>(n, A, x, ldx, y, ldy, work);
}
template <int K>
__attribute__((target("avx2"))) void symv_wide(int n, const double* A, const double* x, int ldx, double* y, int ldy,
                                               double* work) {
    symv_body<4, K>(n, A, x, ldx, y, ldy, work);
}
template <int K>
void symv_narrow(int n, const double* A, const double* x, int ldx, double* y, int ldy, double* work) {
    symv_body<2, K>(n, A, x, ldx, y, ldy, work);
}
template <int K>
__attribute__((target("avx512f"))) void gemtv_widest(int m, int n, const double* B, const double* x, int ldx,
                                                     double* y, int ldy, double* work) {
    gemtv_body<8, K>(m, n, B, x, ldx, y, ldy, work);
}
template <int K>
__attribute__((target("avx2"))) void gemtv_wide(int m, int n, const double* B, const double* x, int ldx, double* y,
                                                int ldy, double* work) {
    gemtv_body<4, K>(m, n, B, x, ldx, y, ldy, work);
}
template <int K>
void gemtv_narrow(int m, int n, const double* B, const double* x, int ldx, double* y, int ldy, double* work) {
    gemtv_body<2, K>(m, n, B, x, ldx, y, ldy, work);
}


} // namespace before

namespace {

// A run of element blocks of `size` doubles each (smooth, nonzero
// entries), and the vectors a product reads and writes.
struct Run {
    long size = 0;
    int blocks = 0;
    std::vector<double> data, x, y, work;
};

// Bytes of blocks a run streams: past the second-level cache (6 MB, as
// the blocks of a step lie in the shared cache) or past every cache (96 MB).
long RUN_BYTES = 6L << 20;
const bool FETCH = std::getenv("NOFETCH") == nullptr;

Run make_run(long size, int rows_in, int rows_out, int K, long megabytes) {
    Run r;
    RUN_BYTES = megabytes << 20;
    r.size = size;
    r.blocks = static_cast<int>(std::max(4L, RUN_BYTES / (8 * size)));
    r.data.resize(static_cast<size_t>(size * r.blocks + 64));
    for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = 1.0 + 0.5 * std::sin(0.37 * static_cast<double>(i));
    r.x.resize(static_cast<size_t>(K) * rows_in);
    for (size_t i = 0; i < r.x.size(); ++i) r.x[i] = std::cos(0.11 * static_cast<double>(i));
    r.y.assign(static_cast<size_t>(K) * rows_out, 0.0);
    r.work.assign(static_cast<size_t>(4L * K * (std::max(rows_in, rows_out) + 8)), 0.0);
    return r;
}

void report(benchmark::State& state, const Run& r) {
    const double blocks = static_cast<double>(state.iterations()) * r.blocks;
    state.SetBytesProcessed(static_cast<int64_t>(blocks * 8.0 * static_cast<double>(r.size)));
    state.counters["us_per_block"] =
        benchmark::Counter(blocks * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["block_bytes"] = static_cast<double>(8 * r.size);
}

// y_k -= A x_k, A the NI x NB recovery block (arguments NI, NB).
template <int K, bool NEW>
void BM_GemvSub(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    Run r = make_run(static_cast<long>(m) * n, n, m, K, state.range(2));
    for (auto _ : state) {
        for (int e = 0; e < r.blocks; ++e) {
            const double* A = r.data.data() + e * r.size;
            if constexpr (NEW)
                condense_kernels::gemv_sub<K>(m, n, A, r.x.data(), n, r.y.data(), m,
                                              e + 1 < r.blocks && FETCH ? A + r.size : nullptr, r.size);
            else
                before::gemv_sub<K>(m, n, A, r.x.data(), r.y.data(), n, m);
        }
        benchmark::DoNotOptimize(r.y.data());
    }
    report(state, r);
}

// y_k = A x_k for a general block (the general form's condensation and
// interior products; arguments rows, columns).
template <int K, bool NEW>
void BM_Gemv(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    Run r = make_run(static_cast<long>(m) * n, n, m, K, state.range(2));
    for (auto _ : state) {
        for (int e = 0; e < r.blocks; ++e) {
            const double* A = r.data.data() + e * r.size;
            if constexpr (NEW)
                condense_kernels::gemv<K>(m, n, A, r.x.data(), n, r.y.data(), m,
                                          e + 1 < r.blocks && FETCH ? A + r.size : nullptr, r.size);
            else
                before::gemv<K>(m, n, A, r.x.data(), r.y.data(), n, m);
        }
        benchmark::DoNotOptimize(r.y.data());
    }
    report(state, r);
}

// y_k = B^T x_k, B the NI x NB recovery block read for the condensation
// (arguments NI, NB).
template <int K, bool NEW>
void BM_Gemtv(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    Run r = make_run(static_cast<long>(m) * n, m, n, K, state.range(2));
    for (auto _ : state) {
        for (int e = 0; e < r.blocks; ++e) {
            const double* B = r.data.data() + e * r.size;
            if constexpr (NEW)
                condense_kernels::gemtv<K>(m, n, B, r.x.data(), m, r.y.data(), n, r.work.data(),
                                           e + 1 < r.blocks && FETCH ? B + r.size : nullptr, r.size);
            else
                before::gemtv_wide<K>(m, n, B, r.x.data(), m, r.y.data(), n, r.work.data());
        }
        benchmark::DoNotOptimize(r.y.data());
    }
    report(state, r);
}

// y_k = A x_k for the interior inverse stored as its lower triangle
// (argument NI).
template <int K, bool NEW>
void BM_Symv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Run r = make_run(condense_kernels::triangle_size(n), n, n, K, state.range(2));
    for (int e = 0; e < r.blocks; ++e)
        std::fill(r.data.begin() + (e + 1) * r.size - 8, r.data.begin() + (e + 1) * r.size, 0.0);
    for (auto _ : state) {
        for (int e = 0; e < r.blocks; ++e) {
            const double* A = r.data.data() + e * r.size;
            if constexpr (NEW)
                condense_kernels::symv<K>(n, A, r.x.data(), n, r.y.data(), n, r.work.data(),
                                          e + 1 < r.blocks && FETCH ? A + r.size : nullptr, r.size);
            else
                before::symv_wide<K>(n, A, r.x.data(), n, r.y.data(), n, r.work.data());
        }
        benchmark::DoNotOptimize(r.y.data());
    }
    report(state, r);
}

// A table of n interior points a side with smooth stand-in eigenvectors,
// no elements yet.
static_condensation::InteriorTensor eigenvectors_of(int n) {
    static_condensation::InteriorTensor t;
    t.n = n;
    t.np = (n + 3) / 4 * 4;
    t.S.assign(static_cast<size_t>(t.np) * n, 0.0);
    t.ST.assign(static_cast<size_t>(t.np) * n, 0.0);
    for (int c = 0; c < n; ++c)
        for (int a = 0; a < n; ++a) {
            t.S[static_cast<size_t>(c) * t.np + a] = std::sin(0.3 * (a + 1) * (c + 1));
            t.ST[static_cast<size_t>(c) * t.np + a] = std::sin(0.3 * (a + 1) * (c + 1));
        }
    return t;
}

// y_k = INVLE_I x_k in the tensor form of a rectangle's interior (argument
// NI = n^2; the stored triangle's product is BM_Symv of the same NI): a run
// of elements, each with its own diagonal, the eigenvectors shared.
template <int K>
void BM_TensorInterior(benchmark::State& state) {
    const int ni = static_cast<int>(state.range(0));
    const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(ni))));
    static_condensation::InteriorTensor t = eigenvectors_of(n);
    Run r = make_run(static_cast<long>(t.np) * n, ni, ni, K, state.range(2));
    t.D = r.data;
    t.in_form.assign(static_cast<size_t>(r.blocks), 1);
    for (auto _ : state) {
        for (int e = 1; e <= r.blocks; ++e)
            static_condensation::tensor_interior<K>(t, e, r.x.data(), ni, r.y.data(), ni);
        benchmark::DoNotOptimize(r.y.data());
    }
    report(state, r);
}
// The recovery block's two products in the tensor form of a rectangle
// (RECOVER: y_k -= INVLE_I C x_k, beside BM_GemvSub; else the condensation's
// C^T g_k, beside BM_Gemtv, whose g_k = INVLE_I f_k the solve forms anyway
// for the interior); arguments NI = n^2 and NB = 4 (n + 1).  Per element
// the diagonal and the four couplings of each interior node are read.
template <int K, bool RECOVER>
void BM_TensorCoupling(benchmark::State& state) {
    const int ni = static_cast<int>(state.range(0)), nb = static_cast<int>(state.range(1));
    const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(ni))));
    static_condensation::InteriorTensor t = eigenvectors_of(n);
    t.nb = nb;
    // Row u ends at boundary nodes u and n + u, column v at 2n + v and 3n + v.
    t.row_ends.resize(static_cast<size_t>(2) * n);
    t.column_ends.resize(static_cast<size_t>(2) * n);
    for (int u = 0; u < n; ++u) {
        t.row_ends[static_cast<size_t>(2 * u)] = u;
        t.row_ends[static_cast<size_t>(2 * u + 1)] = n + u;
        t.column_ends[static_cast<size_t>(2 * u)] = 2 * n + u;
        t.column_ends[static_cast<size_t>(2 * u + 1)] = 3 * n + u;
    }
    const long per_d = static_cast<long>(t.np) * n, per_c = 4L * t.np * n;
    Run r = make_run(per_d + per_c, RECOVER ? nb : ni, RECOVER ? ni : nb, K, state.range(2));
    t.D.assign(r.data.begin(), r.data.begin() + per_d * r.blocks);
    t.coupling.assign(r.data.begin(), r.data.begin() + per_c * r.blocks);
    t.in_form.assign(static_cast<size_t>(r.blocks), 1);
    t.coupled.assign(static_cast<size_t>(r.blocks), 1);
    for (auto _ : state) {
        for (int e = 1; e <= r.blocks; ++e) {
            if constexpr (RECOVER)
                static_condensation::tensor_recover<K>(t, e, r.x.data(), nb, r.y.data(), ni);
            else
                static_condensation::tensor_condense<K>(t, e, r.x.data(), ni, r.y.data(), nb);
        }
        benchmark::DoNotOptimize(r.y.data());
    }
    report(state, r);
}

// One element's condensation and recovery, per element and right-hand
// side, for OPS operators (arguments NI, NB, OPS) of one vector each on
// the cylinder's 152 elements: "Stored" reads each operator's triangle and
// recovery block (symv, gemtv, gemv_sub, K vectors of one operator at a
// time, as a joint solve takes them; K = 1 here); "Eigen" reads the elements' one basis
// and coupling for all the operators, K of them in the lanes with their
// own diagonals.
template <int K, bool EIGEN>
void BM_ElementSolve(benchmark::State& state) {
    namespace sc = static_condensation;
    const int ni = static_cast<int>(state.range(0)), nb = static_cast<int>(state.range(1));
    const int ops = static_cast<int>(state.range(2)), nelem = 152;
    const long tri = condense_kernels::triangle_size(ni), rec = static_cast<long>(ni) * nb;
    auto fill = [](std::vector<double>& v, double seed) {
        for (size_t i = 0; i < v.size(); ++i) v[i] = 0.5 + 0.25 * std::sin(seed + 0.37 * static_cast<double>(i));
    };
    std::vector<double> f(static_cast<size_t>(K) * ni), ub(static_cast<size_t>(K) * nb),
        y(static_cast<size_t>(K) * ni), yb(static_cast<size_t>(K) * nb);
    fill(f, 0.1);
    fill(ub, 0.2);
    std::vector<double> work(static_cast<size_t>(sc::eigen_work_size(K, ni, nb)));
    std::vector<double> stored, d;
    std::unique_ptr<sc::InteriorEigenbasis> basis;
    if constexpr (EIGEN) {
        basis = sc::MAKE_INTERIOR_EIGENBASIS(ni, nb, nelem);
        fill(basis->S, 0.3);
        fill(basis->P, 0.4);
        fill(basis->lambda, 0.6);
        d.resize(static_cast<size_t>(ops) * nelem * ni);
        fill(d, 0.7);
    } else {
        stored.resize(static_cast<size_t>(ops) * nelem * (tri + rec));
        fill(stored, 0.8);
    }
    const long per_op = static_cast<long>(nelem) * ni;
    for (auto _ : state) {
        if constexpr (EIGEN) {
            for (int o = 0; o + K <= ops; o += K) {
                const double* dk = d.data() + o * per_op;
                for (int e = 1; e <= nelem; ++e) {
                    sc::eigen_condense<K>(*basis, e, dk, per_op, f.data(), ni, y.data(), ni, yb.data(), nb, work.data());
                    sc::eigen_recover<K>(*basis, e, dk, per_op, y.data(), ni, ub.data(), nb, y.data(), ni, work.data());
                }
            }
        } else {
            for (int o = 0; o < ops; ++o)
                for (int e = 0; e < nelem; ++e) {
                    const double* T = stored.data() + (static_cast<long>(o) * nelem + e) * (tri + rec);
                    const double* R = T + tri;
                    condense_kernels::gemtv<K>(ni, nb, R, f.data(), ni, yb.data(), nb, work.data(), T, tri);
                    condense_kernels::symv<K>(ni, T, f.data(), ni, y.data(), ni, work.data(), R + rec, tri);
                    condense_kernels::gemv_sub<K>(ni, nb, R, ub.data(), nb, y.data(), ni);
                }
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::DoNotOptimize(yb.data());
    }
    const double solves = static_cast<double>(state.iterations()) * nelem * ops;
    state.counters["us_per_element_rhs"] =
        benchmark::Counter(solves * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["MB_read"] = EIGEN ? 8e-6 * (static_cast<double>(nelem) * (ni * ni + rec + ni) + d.size())
                                      : 8e-6 * static_cast<double>(stored.size());
}

void square_shapes(benchmark::internal::Benchmark* b) {
    for (long mb : {6L, 96L}) b->Args({49, 0, mb})->Args({121, 0, mb});
}

void symmetric_shapes(benchmark::internal::Benchmark* b) {
    for (long mb : {6L, 96L}) b->Args({49, 32, mb})->Args({121, 48, mb});
}
void general_shapes(benchmark::internal::Benchmark* b) {
    for (long mb : {6L, 96L}) b->Args({36, 28, mb})->Args({36, 36, mb})->Args({28, 36, mb});
}
void triangle_shapes(benchmark::internal::Benchmark* b) {
    for (long mb : {6L, 96L}) b->Args({49, 0, mb})->Args({121, 0, mb});
}

} // namespace

#define TARNO_BENCH_K(NAME, SHAPES, K)                                                                  \
    BENCHMARK_TEMPLATE(NAME, K, false)->Name(#NAME "<" #K ">/Old")->Apply(SHAPES)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_TEMPLATE(NAME, K, true)->Name(#NAME "<" #K ">/New")->Apply(SHAPES)->Unit(benchmark::kMicrosecond);
#define TARNO_BENCH(NAME, SHAPES)     \
    TARNO_BENCH_K(NAME, SHAPES, 1)    \
    TARNO_BENCH_K(NAME, SHAPES, 2)    \
    TARNO_BENCH_K(NAME, SHAPES, 3)    \
    TARNO_BENCH_K(NAME, SHAPES, 4)    \
    TARNO_BENCH_K(NAME, SHAPES, 6)

TARNO_BENCH(BM_GemvSub, symmetric_shapes)
TARNO_BENCH(BM_Gemtv, symmetric_shapes)
TARNO_BENCH(BM_Symv, triangle_shapes)
TARNO_BENCH(BM_Gemv, general_shapes)
BENCHMARK_TEMPLATE(BM_TensorInterior, 1)->Name("BM_TensorInterior<1>")->Apply(square_shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_TensorInterior, 2)->Name("BM_TensorInterior<2>")->Apply(square_shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_TensorInterior, 3)->Name("BM_TensorInterior<3>")->Apply(square_shapes)->Unit(benchmark::kMicrosecond);
#define TARNO_BENCH_COUPLING(K)                                                                              \
    BENCHMARK_TEMPLATE(BM_TensorCoupling, K, true)->Name("BM_TensorCoupling<" #K ">/Recover")->Apply(symmetric_shapes)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_TEMPLATE(BM_TensorCoupling, K, false)->Name("BM_TensorCoupling<" #K ">/Condense")->Apply(symmetric_shapes)->Unit(benchmark::kMicrosecond);
TARNO_BENCH_COUPLING(1)
TARNO_BENCH_COUPLING(2)
TARNO_BENCH_COUPLING(6)
BENCHMARK_TEMPLATE(BM_ElementSolve, 1, false)->Name("BM_ElementSolve<1>/Stored")->Args({49, 32, 1})->Args({49, 32, 2})->Args({49, 32, 16})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ElementSolve, 1, true)->Name("BM_ElementSolve<1>/Eigen")->Args({49, 32, 1})->Args({49, 32, 2})->Args({49, 32, 16})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ElementSolve, 2, true)->Name("BM_ElementSolve<2>/Eigen")->Args({49, 32, 2})->Args({49, 32, 16})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ElementSolve, 4, true)->Name("BM_ElementSolve<4>/Eigen")->Args({49, 32, 4})->Args({49, 32, 16})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ElementSolve, 1, false)->Name("BM_ElementSolve<1>/Stored")->Args({121, 48, 1})->Args({121, 48, 16})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ElementSolve, 4, true)->Name("BM_ElementSolve<4>/Eigen")->Args({121, 48, 4})->Args({121, 48, 16})->Unit(benchmark::kMicrosecond);
