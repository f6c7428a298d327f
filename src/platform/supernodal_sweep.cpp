#include "platform/supernodal_sweep.hpp"

#include "core/simd_lanes.hpp"

#include <immintrin.h>

#include <algorithm>

namespace sparse_direct {

namespace {

using core::Lanes;
#pragma GCC diagnostic ignored "-Wpsabi"

// Right-hand sides that share the vector registers of a column block.
constexpr int TOGETHER = 3;
// Rows of a step of the column loops (one cache line of each column), and
// how far ahead (in doubles) every column's stream is fetched.
constexpr int STEP = 8;
#ifndef SWEEP_AHEAD
#define SWEEP_AHEAD 96
#endif
#ifndef SWEEP_FAR
#define SWEEP_FAR 1
#endif
constexpr int AHEAD = SWEEP_AHEAD;
constexpr bool FAR = SWEEP_FAR;

template <int W>
using Vec = typename Lanes<W>::type;

// The loops over right-hand sides, columns and lanes of a block are
// unrolled whole, so the block's sums stay in registers.
#define UNROLL _Pragma("GCC unroll 16")

template <int W>
[[gnu::always_inline]] inline Vec<W> load(const double* p) {
    return *reinterpret_cast<const Vec<W>*>(p);
}
template <int W>
[[gnu::always_inline]] inline void store(double* p, Vec<W> v) {
    *reinterpret_cast<Vec<W>*>(p) = v;
}
template <int W>
[[gnu::always_inline]] inline Vec<W> splat(double s) {
    Vec<W> v;
    UNROLL
    for (int l = 0; l < W; ++l) v[l] = s;
    return v;
}
// The line at p + AHEAD into the first-level cache, and the one a block of
// columns further on (`next` doubles away: the same rows of the block swept
// after this one) into the second level.
[[gnu::always_inline]] inline void fetch_ahead(const double* p, long next) {
    if constexpr (AHEAD > 0) _mm_prefetch(reinterpret_cast<const char*>(p + AHEAD), _MM_HINT_T0);
    if (FAR) _mm_prefetch(reinterpret_cast<const char*>(p + next), _MM_HINT_T1);
}

// Rows i .. i + W - 1 of z_v -= B y_v (B's M columns at L, b the y's
// entries in every lane).
template <int W, int NV, int M>
[[gnu::always_inline]] inline void update_vector(int i, long ld, const double* L, const Vec<W> (&b)[NV][M],
                                                 double* const* z) {
    using V = Vec<W>;
    V acc[NV];
    UNROLL
    for (int c = 0; c < NV; ++c) acc[c] = load<W>(z[c] + i);
    UNROLL
    for (int j = 0; j < M; ++j) {
        const V a = load<W>(L + j * ld + i);
        UNROLL
        for (int c = 0; c < NV; ++c) acc[c] = acc[c] - a * b[c][j];
    }
    UNROLL
    for (int c = 0; c < NV; ++c) store<W>(z[c] + i, acc[c]);
}

// z_v[0..n) -= B y_v for the M columns of B at L: each column read once as
// one stream, the NV sums of a row vector in registers.
template <int W, int NV, int M>
[[gnu::always_inline]] inline void update_block(int n, long ld, long next, const double* L, const double* const* y,
                                                double* const* z) {
    using V = Vec<W>;
    V b[NV][M];
    UNROLL
    for (int c = 0; c < NV; ++c)
        UNROLL
        for (int j = 0; j < M; ++j) b[c][j] = splat<W>(y[c][j]);
    int i = 0;
    for (; i + STEP <= n; i += STEP) {
        UNROLL
        for (int j = 0; j < M; ++j) fetch_ahead(L + j * ld + i, next);
        UNROLL
        for (int k = 0; k < STEP; k += W) update_vector<W, NV, M>(i + k, ld, L, b, z);
    }
    for (; i + W <= n; i += W) update_vector<W, NV, M>(i, ld, L, b, z);
    for (; i < n; ++i)
        UNROLL
        for (int c = 0; c < NV; ++c) {
            double v = z[c][i];
            UNROLL
            for (int j = 0; j < M; ++j) v = v - L[j * ld + i] * y[c][j];
            z[c][i] = v;
        }
}

// Rows i .. i + W - 1 of the column sums of dots_block.
template <int W, int NV, int M>
[[gnu::always_inline]] inline void dots_vector(int i, long ld, const double* L, const double* const* z,
                                               Vec<W> (&acc)[NV][M]) {
    using V = Vec<W>;
    V zv[NV];
    UNROLL
    for (int c = 0; c < NV; ++c) zv[c] = load<W>(z[c] + i);
    UNROLL
    for (int j = 0; j < M; ++j) {
        const V a = load<W>(L + j * ld + i);
        UNROLL
        for (int c = 0; c < NV; ++c) acc[c][j] = acc[c][j] + a * zv[c];
    }
}

// s[v][j] := (column j of the M columns at L) . z_v[0..n): lanes over the
// rows, then the lanes in order, then the rows past the last full vector.
template <int W, int NV, int M>
[[gnu::always_inline]] inline void dots_block(int n, long ld, long next, const double* L, const double* const* z,
                                              double (&s)[TOGETHER][SWEEP_BLOCK], int first) {
    using V = Vec<W>;
    V acc[NV][M];
    UNROLL
    for (int c = 0; c < NV; ++c)
        UNROLL
        for (int j = 0; j < M; ++j) acc[c][j] = V{};
    int i = 0;
    for (; i + STEP <= n; i += STEP) {
        UNROLL
        for (int j = 0; j < M; ++j) fetch_ahead(L + j * ld + i, next);
        UNROLL
        for (int k = 0; k < STEP; k += W) dots_vector<W, NV, M>(i + k, ld, L, z, acc);
    }
    for (; i + W <= n; i += W) dots_vector<W, NV, M>(i, ld, L, z, acc);
    UNROLL
    for (int c = 0; c < NV; ++c)
        UNROLL
        for (int j = 0; j < M; ++j) {
            double r = 0.0;
            UNROLL
            for (int l = 0; l < W; ++l) r += acc[c][j][l];
            for (int k = i; k < n; ++k) r += L[j * ld + k] * z[c][k];
            s[c][first + j] = r;
        }
}

// update_block for m (1 .. SWEEP_BLOCK) columns.
template <int W, int NV>
[[gnu::always_inline]] inline void update_m(int m, int n, long ld, long next, const double* L, const double* const* y,
                                            double* const* z) {
    switch (m) {
    case 1: update_block<W, NV, 1>(n, ld, next, L, y, z); break;
    case 2: update_block<W, NV, 2>(n, ld, next, L, y, z); break;
    case 3: update_block<W, NV, 3>(n, ld, next, L, y, z); break;
    default: update_block<W, NV, 4>(n, ld, next, L, y, z); break;
    }
}

// dots_block for m (1 .. SWEEP_BLOCK) columns; three right-hand sides take
// the columns two at a time (their sums would not fit the registers).
template <int W, int NV>
[[gnu::always_inline]] inline void dots_m(int m, int n, long ld, long next, const double* L, const double* const* z,
                                          double (&s)[TOGETHER][SWEEP_BLOCK]) {
    if constexpr (NV == 3) {
        if (m == 1) {
            dots_block<W, 3, 1>(n, ld, next, L, z, s, 0);
            return;
        }
        dots_block<W, 3, 2>(n, ld, next, L, z, s, 0);
        if (m == 3) dots_block<W, 3, 1>(n, ld, next, L + 2 * ld, z, s, 2);
        if (m == 4) dots_block<W, 3, 2>(n, ld, next, L + 2 * ld, z, s, 2);
        return;
    }
    switch (m) {
    case 1: dots_block<W, NV, 1>(n, ld, next, L, z, s, 0); break;
    case 2: dots_block<W, NV, 2>(n, ld, next, L, z, s, 0); break;
    case 3: dots_block<W, NV, 3>(n, ld, next, L, z, s, 0); break;
    default: dots_block<W, NV, 4>(n, ld, next, L, z, s, 0); break;
    }
}

// The right-hand sides in turns of at most TOGETHER, as evenly as may be:
// turn g of `turns` is sides first(g) .. first(g + 1) - 1.
[[gnu::always_inline]] inline int turns_of(int nv) { return (nv + TOGETHER - 1) / TOGETHER; }
[[gnu::always_inline]] inline int turn_first(int nv, int turns, int g) { return nv * g / turns; }

// z_v[0..n) -= B y_v for the m <= SWEEP_BLOCK columns of B at L, every turn of
// right-hand sides over the block while it is in the cache; y_v and z_v
// offset by y_at and z_at.
template <int W>
[[gnu::always_inline]] inline void update_turns(int m, int n, long ld, long next, const double* L, const double* const* y,
                                                long y_at, double* const* z, long z_at, int nv) {
    const int turns = turns_of(nv);
    for (int g = 0; g < turns; ++g) {
        const int c0 = turn_first(nv, turns, g), k = turn_first(nv, turns, g + 1) - c0;
        const double* yy[TOGETHER];
        double* zz[TOGETHER];
        for (int c = 0; c < k; ++c) {
            yy[c] = y[c0 + c] + y_at;
            zz[c] = z[c0 + c] + z_at;
        }
        switch (k) {
        case 1: update_m<W, 1>(m, n, ld, next, L, yy, zz); break;
        case 2: update_m<W, 2>(m, n, ld, next, L, yy, zz); break;
        default: update_m<W, 3>(m, n, ld, next, L, yy, zz); break;
        }
    }
}

template <int W>
[[gnu::always_inline]] inline void forward_impl(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    for (int j0 = 0; j0 < nc; j0 += SWEEP_BLOCK) {
        const int j1 = std::min(j0 + SWEEP_BLOCK, nc);
        // The block's triangle, the right-hand sides side by side (their
        // chains of divisions overlap).
        for (int j = j0; j < j1; ++j) {
            const double* col = L + j * ld;
            for (int c = 0; c < nv; ++c) {
                double* zc = z[c];
                const double yj = zc[j] / col[j];
                zc[j] = yj;
                for (int i = j + 1; i < j1; ++i) zc[i] = zc[i] - col[i] * yj;
            }
        }
        if (j1 < nr) update_turns<W>(j1 - j0, nr - j1, ld, SWEEP_BLOCK * ld, L + j0 * ld + j1, z, j0, z, j1, nv);
    }
}

template <int W>
[[gnu::always_inline]] inline void backward_impl(int nr, int nc, long ld, const double* L, double* const* z,
                                                 int nv) {
    if (nc < 1) return;
    const int turns = turns_of(nv);
    for (int j0 = (nc - 1) / SWEEP_BLOCK * SWEEP_BLOCK; j0 >= 0; j0 -= SWEEP_BLOCK) {
        const int j1 = std::min(j0 + SWEEP_BLOCK, nc), m = j1 - j0;
        const double* Lb = L + j0 * ld + j1;
        for (int g = 0; g < turns; ++g) {
            const int c0 = turn_first(nv, turns, g), k = turn_first(nv, turns, g + 1) - c0;
            double s[TOGETHER][SWEEP_BLOCK] = {};
            if (j1 < nr) {
                const double* zz[TOGETHER];
                for (int c = 0; c < k; ++c) zz[c] = z[c0 + c] + j1;
                switch (k) {
                case 1: dots_m<W, 1>(m, nr - j1, ld, -SWEEP_BLOCK * ld, Lb, zz, s); break;
                case 2: dots_m<W, 2>(m, nr - j1, ld, -SWEEP_BLOCK * ld, Lb, zz, s); break;
                default: dots_m<W, 3>(m, nr - j1, ld, -SWEEP_BLOCK * ld, Lb, zz, s); break;
                }
            }
            for (int j = j1 - 1; j >= j0; --j) {
                const double* col = L + j * ld;
                for (int c = 0; c < k; ++c) {
                    double* zc = z[c0 + c];
                    double v = zc[j] - s[c][j - j0];
                    for (int i = j1 - 1; i > j; --i) v = v - col[i] * zc[i];
                    zc[j] = v / col[j];
                }
            }
        }
    }
}

template <int W>
[[gnu::always_inline]] inline void update_rows_impl(int n, int m, long ld, const double* L, const double* const* y,
                                                    double* const* z, int nv) {
    for (int j0 = 0; j0 < m; j0 += SWEEP_BLOCK)
        update_turns<W>(std::min(SWEEP_BLOCK, m - j0), n, ld, SWEEP_BLOCK * ld, L + j0 * ld, y, j0, z, 0, nv);
}

template <int W>
[[gnu::always_inline]] inline void add_dots_impl(int n, int m, long ld, const double* L, const double* const* z,
                                                 double* const* sums, int nv) {
    const int turns = turns_of(nv);
    for (int j0 = 0; j0 < m; j0 += SWEEP_BLOCK) {
        const int mb = std::min(SWEEP_BLOCK, m - j0);
        for (int g = 0; g < turns; ++g) {
            const int c0 = turn_first(nv, turns, g), k = turn_first(nv, turns, g + 1) - c0;
            double s[TOGETHER][SWEEP_BLOCK] = {};
            switch (k) {
            case 1: dots_m<W, 1>(mb, n, ld, SWEEP_BLOCK * ld, L + j0 * ld, z + c0, s); break;
            case 2: dots_m<W, 2>(mb, n, ld, SWEEP_BLOCK * ld, L + j0 * ld, z + c0, s); break;
            default: dots_m<W, 3>(mb, n, ld, SWEEP_BLOCK * ld, L + j0 * ld, z + c0, s); break;
            }
            for (int c = 0; c < k; ++c)
                for (int j = 0; j < mb; ++j) sums[c0 + c][j0 + j] += s[c][j];
        }
    }
}

__attribute__((target("avx2"))) void forward_wide(int nr, int nc, long ld, const double* L, double* const* z,
                                                  int nv) {
    forward_impl<4>(nr, nc, ld, L, z, nv);
}
void forward_narrow(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    forward_impl<2>(nr, nc, ld, L, z, nv);
}
__attribute__((target("avx2"))) void backward_wide(int nr, int nc, long ld, const double* L, double* const* z,
                                                   int nv) {
    backward_impl<4>(nr, nc, ld, L, z, nv);
}
void backward_narrow(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    backward_impl<2>(nr, nc, ld, L, z, nv);
}
__attribute__((target("avx2"))) void update_rows_wide(int n, int m, long ld, const double* L,
                                                      const double* const* y, double* const* z, int nv) {
    update_rows_impl<4>(n, m, ld, L, y, z, nv);
}
void update_rows_narrow(int n, int m, long ld, const double* L, const double* const* y, double* const* z, int nv) {
    update_rows_impl<2>(n, m, ld, L, y, z, nv);
}
__attribute__((target("avx2"))) void add_dots_wide(int n, int m, long ld, const double* L, const double* const* z,
                                                   double* const* sums, int nv) {
    add_dots_impl<4>(n, m, ld, L, z, sums, nv);
}
void add_dots_narrow(int n, int m, long ld, const double* L, const double* const* z, double* const* sums, int nv) {
    add_dots_impl<2>(n, m, ld, L, z, sums, nv);
}

bool wide_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool WIDE = wide_available();

} // namespace

void forward_supernode(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    (WIDE ? forward_wide : forward_narrow)(nr, nc, ld, L, z, nv);
}

void backward_supernode(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    (WIDE ? backward_wide : backward_narrow)(nr, nc, ld, L, z, nv);
}

void update_rows(int n, int m, long ld, const double* L, const double* const* y, double* const* z, int nv) {
    (WIDE ? update_rows_wide : update_rows_narrow)(n, m, ld, L, y, z, nv);
}

void add_dots(int n, int m, long ld, const double* L, const double* const* z, double* const* sums, int nv) {
    (WIDE ? add_dots_wide : add_dots_narrow)(n, m, ld, L, z, sums, nv);
}

} // namespace sparse_direct
