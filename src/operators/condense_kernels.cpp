// Element products of the condensed solves (see condense_kernels.hpp).
//
// The blocks are a few to a few tens of kilobytes, read once per solve from
// the outer caches or memory, so a product runs as fast as it streams its
// block: every product reads the block in one pass in storage order (a few
// passes over rows of one column group while the block sits in the first
// level cache), holds as many running sums in registers as the sixteen
// vector registers allow for the number of vectors (never more: a sum
// spilled to memory costs a load and a store around every multiply-add),
// and fetches the next block into the caches, a share of it per column, so
// that the next product does not wait on memory.  Multiplies and adds stay
// apart (no fused multiply-add), so the results are the same bits on every
// width.
#include "operators/condense_kernels.hpp"

#include <algorithm>
#include <bit>

#include "core/simd_lanes.hpp"

namespace condense_kernels {

namespace {

using core::IntLanes;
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

// The block read next: `len` doubles from `p` (none when p is null),
// fetched in `parts` shares of whole cache lines.
struct Fetch {
    const char* p = nullptr;
    long lines = 0;     // cache lines of the block
    long per_part = 0;  // lines fetched per share
    Fetch() = default;
    Fetch(const double* next, long len, int parts) {
        if (next == nullptr || len < 1 || parts < 1) return;
        p = reinterpret_cast<const char*>(next);
        lines = (len * static_cast<long>(sizeof(double)) + 63) / 64 + 1;
        per_part = (lines + parts - 1) / parts;
    }
    // Share `part` of the block.
    [[gnu::always_inline]] void share(int part) const {
        if (p == nullptr) return;
        const long first = part * per_part, last = std::min(lines, first + per_part);
        for (long l = first; l < last; ++l) __builtin_prefetch(p + 64 * l, 0, 3);
    }
};

// ---- y (-)= A x, row sums in column order ---------------------------------------------
// Rows r0..r0+R*W-1 for K vectors, R vectors of rows in registers for each
// of them.  With TAIL the last vector holds only t < W rows of the block:
// its loads in the columns before the last run into the next column (the
// lanes past the block's rows are formed and dropped), and in the last
// column come from `last`, the column's rows copied and padded with zeros.
template <int W, int K, int R, bool SUB, bool TAIL>
[[gnu::always_inline]] inline void gemv_rows(int m, int n, const double* __restrict A, const double* __restrict x,
                                             int ldx, double* __restrict y, int ldy, int r0, int t,
                                             const double* __restrict last, const Fetch& fetch) {
    using V = typename Lanes<W>::type;
    V acc[K][R];
    {
        const double* col = A + r0;
#pragma GCC unroll 13
        for (int v = 0; v < R; ++v) {
            const V a = TAIL && v == R - 1 && n == 1 ? load<W>(last) : load<W>(col + W * v);
#pragma GCC unroll 6
            for (int k = 0; k < K; ++k) acc[k][v] = a * x[k * ldx];
        }
    }
    const int jend = TAIL ? n - 1 : n;
    for (int j = 1; j < jend; ++j) {
        fetch.share(j);
        const double* col = A + static_cast<long>(j) * m + r0;
#pragma GCC unroll 13
        for (int v = 0; v < R; ++v) {
            const V a = load<W>(col + W * v);
#pragma GCC unroll 6
            for (int k = 0; k < K; ++k) acc[k][v] = acc[k][v] + a * x[k * ldx + j];
        }
    }
    if (TAIL && n > 1) {
        const int j = n - 1;
        const double* col = A + static_cast<long>(j) * m + r0;
#pragma GCC unroll 13
        for (int v = 0; v < R; ++v) {
            const V a = v == R - 1 ? load<W>(last) : load<W>(col + W * v);
#pragma GCC unroll 6
            for (int k = 0; k < K; ++k) acc[k][v] = acc[k][v] + a * x[k * ldx + j];
        }
    }
#pragma GCC unroll 6
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 13
        for (int v = 0; v < R; ++v) {
            double* yv = y + k * ldy + r0 + W * v;
            if (TAIL && v == R - 1) {
                alignas(64) double s[W];
                store<W>(s, acc[k][v]);
                for (int i = 0; i < t; ++i) yv[i] = SUB ? yv[i] - s[i] : s[i];
            } else if constexpr (SUB) {
                store<W>(yv, load<W>(yv) - acc[k][v]);
            } else {
                store<W>(yv, acc[k][v]);
            }
        }
    (void)m;
}

// Sums in registers per sweep: twelve vectors in all, split among the K
// vectors (a vector register each for the column entry and the product
// besides, and the x entry).
template <int K>
constexpr int gemv_max_rows() {
    return K == 1 ? 13 : K == 2 ? 6 : K == 3 ? 4 : K == 4 ? 3 : 2;
}

template <int W, int K, bool SUB, bool TAIL>
[[gnu::always_inline]] inline void gemv_sweep(int R, int m, int n, const double* A, const double* x, int ldx,
                                              double* y, int ldy, int r0, int t, const double* last,
                                              const Fetch& fetch) {
    constexpr int MAX = gemv_max_rows<K>();
    switch (R) {
    case 13: if constexpr (MAX >= 13) gemv_rows<W, K, 13, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 12: if constexpr (MAX >= 12) gemv_rows<W, K, 12, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 11: if constexpr (MAX >= 11) gemv_rows<W, K, 11, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 10: if constexpr (MAX >= 10) gemv_rows<W, K, 10, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 9: if constexpr (MAX >= 9) gemv_rows<W, K, 9, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 8: if constexpr (MAX >= 8) gemv_rows<W, K, 8, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 7: if constexpr (MAX >= 7) gemv_rows<W, K, 7, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 6: if constexpr (MAX >= 6) gemv_rows<W, K, 6, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 5: if constexpr (MAX >= 5) gemv_rows<W, K, 5, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 4: if constexpr (MAX >= 4) gemv_rows<W, K, 4, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 3: if constexpr (MAX >= 3) gemv_rows<W, K, 3, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 2: gemv_rows<W, K, 2, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    case 1: gemv_rows<W, K, 1, SUB, TAIL>(m, n, A, x, ldx, y, ldy, r0, t, last, fetch); break;
    default: break;
    }
}

template <int W, int K, bool SUB>
[[gnu::always_inline]] inline void gemv_body(int m, int n, const double* __restrict A, const double* __restrict x,
                                             int ldx, double* __restrict y, int ldy, const double* next,
                                             long next_len) {
    if (m < 1) return;
    if (n < 1) {
        if constexpr (!SUB)
            for (int k = 0; k < K; ++k)
                for (int i = 0; i < m; ++i) y[k * ldy + i] = 0.0;
        return;
    }
    if (m < W) {
        // Fewer rows than a vector (the loads of a partial vector would
        // pass the end of the block): row by row, in the same order.
        for (int r = 0; r < m; ++r)
            for (int k = 0; k < K; ++k) {
                const double* xk = x + k * ldx;
                double s = A[r] * xk[0];
                for (int j = 1; j < n; ++j) s += A[static_cast<long>(j) * m + r] * xk[j];
                double& yr = y[k * ldy + r];
                yr = SUB ? yr - s : s;
            }
        return;
    }
    constexpr int MAX = gemv_max_rows<K>();
    const int full = m / W, t = m % W;
    const int vectors = full + (t != 0 ? 1 : 0);
    alignas(64) double last[W] = {};
    for (int i = 0; i < t; ++i) last[i] = A[static_cast<long>(n - 1) * m + full * W + i];
    // As few sweeps as the registers allow, of nearly equal height (the
    // partial vector in the last one); the first fetches the next block.
    const int sweeps = (vectors + MAX - 1) / MAX;
    for (int s = 0, done = 0; s < sweeps; ++s) {
        const int R = (vectors - done) / (sweeps - s);
        // Sweep s fetches share s of the next block, a part per column.
        const long share = (next_len + sweeps - 1) / sweeps;
        const long from = std::min(next_len, s * share);
        // With one or two vectors the block streams at the rate the
        // hardware's own prefetch keeps up with; fetching the next block as
        // well only slows the stream (measured: 1.28 against 0.88 us per
        // 49 x 32 block from memory for one vector).
        const Fetch f(K > 2 && next != nullptr ? next + from : nullptr, std::min(share, next_len - from), n);
        if (t != 0 && done + R == vectors)
            gemv_sweep<W, K, SUB, true>(R, m, n, A, x, ldx, y, ldy, done * W, t, last, f);
        else
            gemv_sweep<W, K, SUB, false>(R, m, n, A, x, ldx, y, ldy, done * W, t, last, f);
        done += R;
    }
}

// ---- octets of rows: dot products along columns ---------------------------------------
// A sum across a column is formed as a dot product: rows are grouped in
// octets (rows 8g..8g+7), term i goes to lane i mod 8, the lanes are added
// over the octets in order and combined in one fixed tree at the end.  An
// octet is 8/W vectors of W lanes; every lane count gives the same bits.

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

// The eight lanes of o combined as ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)).
template <int W>
[[gnu::always_inline]] inline double oct_total(const Oct<W>& o) {
    using core::vec2;
    using core::vec4;
    vec2 u;
    if constexpr (W == 2) {
        const vec2 a = o.v[0] + o.v[2];  // l0 + l4, l1 + l5
        const vec2 b = o.v[1] + o.v[3];  // l2 + l6, l3 + l7
        u = a + b;
    } else {
        vec4 s;
        if constexpr (W == 8) {
            s = __builtin_shufflevector(o.v[0], o.v[0], 0, 1, 2, 3) + __builtin_shufflevector(o.v[0], o.v[0], 4, 5, 6, 7);
        } else {
            s = o.v[0] + o.v[1];
        }
        u = __builtin_shufflevector(s, s, 0, 1) + __builtin_shufflevector(s, s, 2, 3);
    }
    return u[0] + u[1];
}

// Lane masks: FROM[s] has lanes s..7 set, BELOW[s] lanes 0..s-1.
struct LaneMasks {
    alignas(64) double FROM[9][8];
    alignas(64) double BELOW[9][8];
    LaneMasks() {
        const double ones = std::bit_cast<double>(~0ULL);
        for (int s = 0; s <= 8; ++s)
            for (int l = 0; l < 8; ++l) {
                FROM[s][l] = l >= s ? ones : 0.0;
                BELOW[s][l] = l < s ? ones : 0.0;
            }
    }
};
const LaneMasks MASKS;

inline int padded(int n) { return (n + 7) / 8 * 8; }

// ---- y = B^T x ---------------------------------------------------------------------------
// Columns j0..j0+C-1 of B: their dot products with the padded x_k, stored
// to y_k.  `last` holds the last octet of column n - 1 (reading it in place
// would pass the end of the block).  C*K octets of sums in registers.
template <int W, int K, int C>
[[gnu::always_inline]] inline void gemtv_columns(int m, int G, int n, const double* __restrict B, int j0,
                                                 const double* __restrict xp, const Oct<W>& tail,
                                                 const double* last, double* __restrict y, int ldy) {
    const int mpad = 8 * G;
    const double* col[C];
#pragma GCC unroll 8
    for (int q = 0; q < C; ++q) col[q] = B + static_cast<long>(j0 + q) * m;
    Oct<W> t[K][C];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 8
        for (int q = 0; q < C; ++q) t[k][q] = oct_zero<W>();
    for (int g = 0; g < G - 1; ++g) {
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            const Oct<W> xk = oct_load<W>(xp + k * mpad + 8 * g);
#pragma GCC unroll 8
            for (int q = 0; q < C; ++q) t[k][q] = oct_add_product(t[k][q], oct_load<W>(col[q] + 8 * g), xk);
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
        for (int q = 0; q < C; ++q) y[k * ldy + j0 + q] = oct_total(oct_add_product(t[k][q], b[q], xk));
    }
}

template <int K>
constexpr int gemtv_group() {
    return K == 1 ? 4 : K == 2 ? 2 : 1;
}

template <int W, int K>
[[gnu::always_inline]] inline void gemtv_body(int m, int n, const double* __restrict B, const double* __restrict x,
                                              int ldx, double* __restrict y, int ldy, double* __restrict work,
                                              const double* next, long next_len) {
    if (n < 1) return;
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
    constexpr int C = gemtv_group<K>();
    const int groups = n / C;
    // One vector: the stream alone is faster (as in gemv above).
    const Fetch fetch(K > 1 ? next : nullptr, next_len, groups + 1);
    int j = 0;
    for (int q = 0; q < groups; ++q, j += C) {
        fetch.share(q);
        gemtv_columns<W, K, C>(m, G, n, B, j, xp, tail, last, y, ldy);
    }
    fetch.share(groups);
    for (; j < n; ++j) gemtv_columns<W, K, 1>(m, G, n, B, j, xp, tail, last, y, ldy);
}

// ---- symmetric blocks from the lower triangle ------------------------------------------

// Column j of a stored lower triangle (n x n, columns from the diagonal
// down, one after another), addressed by row: entry (r, j) at [r] for
// r = j..n-1.  The products read whole octets of rows from there: the rows
// of an octet above the diagonal fall on the column before (or on the
// column itself), those past n - 1 on the next column or, for the last
// columns, on the padding after the triangle; both are masked off.
inline const double* stored_column(const double* A, int n, int j) {
    return A + static_cast<long>(j) * n - static_cast<long>(j) * (j - 1) / 2 - j;
}

// Columns j0..j0+C-1 of a symmetric product, all before the last column and
// within column octet c: their terms go into the sums of their rows from
// the diagonal down, their entries below the diagonal into the columns' dot
// products, which come back as numbers in dots[k][j - 8c].  The octets of
// rows go a vector at a time: each vector of sums is read and written once
// for all C columns, and of the column entries only the one in use is held,
// so that C*K octets of dot products fit the registers besides.
template <int W, int K, int C>
[[gnu::always_inline]] inline void symv_columns(int n, int G, int npad, const double* __restrict A, int j0, int c,
                                                const double* __restrict xp, double* __restrict yp,
                                                const Oct<W>& tail, double (&dots)[K][8]) {
    using V = typename Lanes<W>::type;
    using VI = typename IntLanes<W>::type;
    constexpr int P = Oct<W>::P;
    const int r0 = 8 * c;
    const double* col[C];
    double xj[C][K];
#pragma GCC unroll 8
    for (int q = 0; q < C; ++q) {
        col[q] = stored_column(A, n, j0 + q);
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) xj[q][k] = xp[k * npad + j0 + q];
    }
    Oct<W> t[K][C];
    // Octet c, masked: rows from the diagonal into the sums, rows below it
    // into the dot products (and rows past n - 1 nowhere).
#pragma GCC unroll 8
    for (int p = 0; p < P; ++p) {
        const int at = r0 + W * p;
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            V y = load<W>(yp + k * npad + at);
            const V xk = load<W>(xp + k * npad + at);
#pragma GCC unroll 8
            for (int q = 0; q < C; ++q) {
                const int l = j0 + q - r0;
                VI m_sum = (VI)load<W>(MASKS.FROM[l] + W * p), m_dot = (VI)load<W>(MASKS.FROM[l + 1] + W * p);
                if (c == G - 1) {
                    m_sum &= (VI)tail.v[p];
                    m_dot &= (VI)tail.v[p];
                }
                const VI a = (VI)load<W>(col[q] + at);
                y = y + (V)(a & m_sum) * xj[q][k];
                t[k][q].v[p] = V{} + (V)(a & m_dot) * xk;
            }
            store<W>(yp + k * npad + at, y);
        }
    }
    // Octets below, the last one masked past row n - 1.
    for (int g = c + 1; g < G; ++g) {
#pragma GCC unroll 8
        for (int p = 0; p < P; ++p) {
            const int at = 8 * g + W * p;
#pragma GCC unroll 8
            for (int k = 0; k < K; ++k) {
                V y = load<W>(yp + k * npad + at);
                const V xk = load<W>(xp + k * npad + at);
#pragma GCC unroll 8
                for (int q = 0; q < C; ++q) {
                    V a = load<W>(col[q] + at);
                    if (g == G - 1) a = (V)((VI)a & (VI)tail.v[p]);
                    y = y + a * xj[q][k];
                    t[k][q].v[p] = t[k][q].v[p] + a * xk;
                }
                store<W>(yp + k * npad + at, y);
            }
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 8
        for (int q = 0; q < C; ++q) dots[k][j0 + q - r0] = oct_total(t[k][q]);
}

// The dot products of the columns of octet c added to the sums of their
// rows, whose column terms are complete.
template <int W, int K>
[[gnu::always_inline]] inline void symv_add_dots(int npad, int c, double* __restrict yp, const double (&dots)[K][8]) {
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        double* yk = yp + k * npad + 8 * c;
        const Oct<W> d = oct_load<W>(dots[k]), s = oct_load<W>(yk);
        Oct<W> o;
#pragma GCC unroll 8
        for (int q = 0; q < Oct<W>::P; ++q) o.v[q] = s.v[q] + d.v[q];
        oct_store<W>(yk, o);
    }
}

// Columns a pass over the rows takes (K is 1, 2 or 3 here): C*K octets of
// dot products stay in registers, at most twelve vectors of them at four
// lanes; two lanes, with twice as many registers per octet, keep to four.
template <int W, int K>
constexpr int symv_group() {
    if constexpr (W == 2) return K == 1 ? 2 : 1;
    return K == 1 ? 4 : 2;
}

// Row r of the result: the terms of columns 0..r in order, then the terms
// below the diagonal of column r as one dot product.
template <int W, int K>
[[gnu::always_inline]] inline void symv_body(int n, const double* __restrict A, const double* __restrict x, int ldx,
                                             double* __restrict y, int ldy, double* __restrict work,
                                             const double* next, long next_len) {
    // More than three vectors: their sums and dot products would not stay
    // in registers together, so the triangle (then in the near caches) is
    // read once per group of two or three.
    if constexpr (K > 3) {
        constexpr int K1 = K / 2;
        symv_body<W, K1>(n, A, x, ldx, y, ldy, work, next, next_len);
        symv_body<W, K - K1>(n, A, x + K1 * ldx, ldx, y + K1 * ldy, ldy, work, nullptr, 0);
        return;
    }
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
    const Fetch fetch(next, next_len, G);
    constexpr int C = symv_group<W, K>();
    // Whole column octets (all before the last column).
    for (int c = 0; c < G - 1; ++c) {
        fetch.share(c);
        alignas(64) double dots[K][8];
#pragma GCC unroll 1
        for (int j = 8 * c; j < 8 * c + 8; j += C) symv_columns<W, K, C>(n, G, npad, A, j, c, xp, yp, tail, dots);
        symv_add_dots<W, K>(npad, c, yp, dots);
    }
    // The last octet column by column; of the last column only its diagonal
    // entry is read.
    {
        fetch.share(G - 1);
        const int c = G - 1;
        alignas(64) double dots[K][8] = {};
        for (int j = 8 * c; j < n - 1; ++j) symv_columns<W, K, 1>(n, G, npad, A, j, c, xp, yp, tail, dots);
        const double d = stored_column(A, n, n - 1)[n - 1];
        for (int k = 0; k < K; ++k) yp[k * npad + n - 1] = yp[k * npad + n - 1] + d * xp[k * npad + n - 1];
        symv_add_dots<W, K>(npad, c, yp, dots);
    }
    for (int k = 0; k < K; ++k)
        for (int i = 0; i < n; ++i) y[k * ldy + i] = yp[k * npad + i];
}

// ---- one entry per width ----------------------------------------------------------------

#define TARNO_KERNEL_WIDTHS(NAME, BODY_CALL, PARAMS)                                                       \
    template <int K>                                                                                       \
    __attribute__((target("avx512f"))) void NAME##_8 PARAMS {                                              \
        constexpr int W = 8;                                                                               \
        BODY_CALL;                                                                                         \
    }                                                                                                      \
    template <int K>                                                                                       \
    __attribute__((target("avx2"))) void NAME##_4 PARAMS {                                                 \
        constexpr int W = 4;                                                                               \
        BODY_CALL;                                                                                         \
    }                                                                                                      \
    template <int K>                                                                                       \
    void NAME##_2 PARAMS {                                                                                 \
        constexpr int W = 2;                                                                               \
        BODY_CALL;                                                                                         \
    }

TARNO_KERNEL_WIDTHS(gemv_w, (gemv_body<W, K, false>(m, n, A, x, ldx, y, ldy, next, next_len)),
                    (int m, int n, const double* A, const double* x, int ldx, double* y, int ldy, const double* next,
                     long next_len))
TARNO_KERNEL_WIDTHS(gemv_sub_w, (gemv_body<W, K, true>(m, n, A, x, ldx, y, ldy, next, next_len)),
                    (int m, int n, const double* A, const double* x, int ldx, double* y, int ldy, const double* next,
                     long next_len))
TARNO_KERNEL_WIDTHS(gemtv_w, (gemtv_body<W, K>(m, n, B, x, ldx, y, ldy, work, next, next_len)),
                    (int m, int n, const double* B, const double* x, int ldx, double* y, int ldy, double* work,
                     const double* next, long next_len))
TARNO_KERNEL_WIDTHS(symv_w, (symv_body<W, K>(n, A, x, ldx, y, ldy, work, next, next_len)),
                    (int n, const double* A, const double* x, int ldx, double* y, int ldy, double* work,
                     const double* next, long next_len))
#undef TARNO_KERNEL_WIDTHS

} // namespace

template <int K>
void gemv(int m, int n, const double* A, const double* x, int ldx, double* y, int ldy, const double* next,
          long next_len) {
    core::by_lanes(gemv_w_2<K>, gemv_w_4<K>, gemv_w_8<K>)(m, n, A, x, ldx, y, ldy, next, next_len);
}
template <int K>
void gemv_sub(int m, int n, const double* A, const double* x, int ldx, double* y, int ldy, const double* next,
              long next_len) {
    core::by_lanes(gemv_sub_w_2<K>, gemv_sub_w_4<K>, gemv_sub_w_8<K>)(m, n, A, x, ldx, y, ldy, next, next_len);
}
template <int K>
void gemtv(int m, int n, const double* B, const double* x, int ldx, double* y, int ldy, double* work,
           const double* next, long next_len) {
    core::by_lanes(gemtv_w_2<K>, gemtv_w_4<K>, gemtv_w_8<K>)(m, n, B, x, ldx, y, ldy, work, next, next_len);
}
template <int K>
void symv(int n, const double* A, const double* x, int ldx, double* y, int ldy, double* work, const double* next,
          long next_len) {
    core::by_lanes(symv_w_2<K>, symv_w_4<K>, symv_w_8<K>)(n, A, x, ldx, y, ldy, work, next, next_len);
}

#define TARNO_KERNELS_FOR(K)                                                                                  \
    template void gemv<K>(int, int, const double*, const double*, int, double*, int, const double*, long);      \
    template void gemv_sub<K>(int, int, const double*, const double*, int, double*, int, const double*, long);  \
    template void gemtv<K>(int, int, const double*, const double*, int, double*, int, double*, const double*,   \
                           long);                                                                              \
    template void symv<K>(int, const double*, const double*, int, double*, int, double*, const double*, long);
TARNO_KERNELS_FOR(1)
TARNO_KERNELS_FOR(2)
TARNO_KERNELS_FOR(3)
TARNO_KERNELS_FOR(4)
TARNO_KERNELS_FOR(6)
#undef TARNO_KERNELS_FOR

} // namespace condense_kernels
