#include "platform/supernodal_sweep.hpp"

#include "core/simd_lanes.hpp"

#include <immintrin.h>

#include <algorithm>
#include <type_traits>

namespace sparse_direct {

namespace {

using core::Lanes;
#pragma GCC diagnostic ignored "-Wpsabi"

// Right-hand sides that share the vector registers of a column block.
constexpr int TOGETHER = 3;
// Rows of a step of the column loops: one cache line of each column.
constexpr int STEP = 8;

template <int W>
using Vec = typename Lanes<W>::type;

// The loops over right-hand sides, columns and lanes of a block are
// unrolled whole, so the block's sums stay in registers.
#define UNROLL _Pragma("GCC unroll 16")
// The lambdas that take a count as a constant are inlined like the kernels
// (so that they take the vector width of the kernel they are in).
#define INLINED __attribute__((always_inline))

// The counts a kernel is made for are 1 .. MOST, for three MOST: the
// columns of a block (SWEEP_BLOCK), the right-hand sides of a turn
// (TOGETHER: the kernels' registers hold the sums of that many at most) and
// the work columns of a call (SWEEP_MOST).  with_count<MOST>(n, f), n >= 1,
// calls f with n as a constant (a std::integral_constant), MOST standing for
// n at or past it, through one switch (a chain of comparisons cost the
// sweeps a twentieth more instructions).
constexpr int MOST_COUNTS = 8;
template <int MOST, typename F>
[[gnu::always_inline]] inline void with_count(int n, F&& f) {
    static_assert(MOST >= 1 && MOST <= MOST_COUNTS, "counts 1 .. MOST_COUNTS");
    // Label K for each count below MOST; the others label -K, which no
    // count takes.
#define TARNO_COUNT(K)                                                                                              \
    case K < MOST ? K : -K:                                                                                        \
        if constexpr (K < MOST) f(std::integral_constant<int, K>{});                                               \
        return;
    switch (n) {
        TARNO_COUNT(1)
        TARNO_COUNT(2)
        TARNO_COUNT(3)
        TARNO_COUNT(4)
        TARNO_COUNT(5)
        TARNO_COUNT(6)
        TARNO_COUNT(7)
    default: f(std::integral_constant<int, MOST>{});
    }
#undef TARNO_COUNT
}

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
// The line `next` doubles on from p (the same rows of the block of columns
// swept after this one) into the second-level cache.
[[gnu::always_inline]] inline void fetch_next(const double* p, long next) {
    _mm_prefetch(reinterpret_cast<const char*>(p + next), _MM_HINT_T1);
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
// one stream, the NV sums of a row vector in registers; FETCH: the next
// block's lines are fetched meanwhile.
template <int W, int NV, int M, bool FETCH>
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
        if constexpr (FETCH) {
            UNROLL
            for (int j = 0; j < M; ++j) fetch_next(L + j * ld + i, next);
        }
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

// s[v][first + j] := (column j of the M columns at L) . z_v[0..n): lanes
// over the rows, then the lanes in order, then the rows past the last full
// vector.
template <int W, int NV, int M, bool FETCH>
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
        if constexpr (FETCH) {
            UNROLL
            for (int j = 0; j < M; ++j) fetch_next(L + j * ld + i, next);
        }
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
template <int W, int NV, bool FETCH>
[[gnu::always_inline]] inline void update_m(int m, int n, long ld, long next, const double* L, const double* const* y,
                                            double* const* z) {
    with_count<SWEEP_BLOCK>(m, [&](auto M) INLINED { update_block<W, NV, M, FETCH>(n, ld, next, L, y, z); });
}

// dots_block for m (1 .. SWEEP_BLOCK) columns; three right-hand sides take
// the columns two at a time (their sums would not fit the registers).
template <int W, int NV, bool FETCH>
[[gnu::always_inline]] inline void dots_m(int m, int n, long ld, long next, const double* L, const double* const* z,
                                          double (&s)[TOGETHER][SWEEP_BLOCK]) {
    if constexpr (NV == 3) {
        if (m == 1) {
            dots_block<W, 3, 1, FETCH>(n, ld, next, L, z, s, 0);
            return;
        }
        dots_block<W, 3, 2, FETCH>(n, ld, next, L, z, s, 0);
        if (m == 3) dots_block<W, 3, 1, FETCH>(n, ld, next, L + 2 * ld, z, s, 2);
        if (m == 4) dots_block<W, 3, 2, FETCH>(n, ld, next, L + 2 * ld, z, s, 2);
        return;
    }
    with_count<SWEEP_BLOCK>(m, [&](auto M) INLINED { dots_block<W, NV, M, FETCH>(n, ld, next, L, z, s, 0); });
}

// The right-hand sides in turns of at most TOGETHER, as even as may be
// (4 as 2 + 2, 7 as 3 + 2 + 2): turn g has size[g] of them.
struct Turns {
    int count;
    int size[(SWEEP_MOST + TOGETHER - 1) / TOGETHER];
    explicit Turns(int nv) : count((nv + TOGETHER - 1) / TOGETHER), size{} {
        for (int g = 0; g < count; ++g) size[g] = nv / count + (g < nv % count ? 1 : 0);
    }
};

// f(c0, NV) for each turn in order: its first work column c0 and its count
// NV (1 .. TOGETHER) as a constant.  The one place the sweeps pick their
// kernels by the number of right-hand sides.
template <typename F>
[[gnu::always_inline]] inline void for_each_turn(const Turns& turns, F&& f) {
    for (int g = 0, c0 = 0; g < turns.count; c0 += turns.size[g++])
        with_count<TOGETHER>(turns.size[g], [&](auto NV) INLINED { f(c0, NV); });
}

// The triangle of the block of M columns from j0 for NV work columns, its
// values held in registers: the right-hand sides side by side, so their
// chains of divisions overlap, and no value of the chain passes through
// memory between two columns.
template <int NV, int M>
[[gnu::always_inline]] inline void triangle_block(int j0, long ld, const double* L, double* const* z) {
    double t[NV][M];
    UNROLL
    for (int c = 0; c < NV; ++c)
        UNROLL
        for (int k = 0; k < M; ++k) t[c][k] = z[c][j0 + k];
    UNROLL
    for (int j = 0; j < M; ++j) {
        const double* col = L + (j0 + j) * ld + j0;
        UNROLL
        for (int c = 0; c < NV; ++c) {
            const double yj = t[c][j] / col[j];
            t[c][j] = yj;
            UNROLL
            for (int i = j + 1; i < M; ++i) t[c][i] = t[c][i] - col[i] * yj;
        }
    }
    UNROLL
    for (int c = 0; c < NV; ++c)
        UNROLL
        for (int k = 0; k < M; ++k) z[c][j0 + k] = t[c][k];
}

// The triangle of a block of m (1 .. SWEEP_BLOCK) columns for all nv work
// columns at once.
[[gnu::always_inline]] inline void triangle_all(int nv, int m, int j0, long ld, const double* L, double* const* z) {
    with_count<SWEEP_MOST>(nv, [&](auto NV) INLINED {
        with_count<SWEEP_BLOCK>(m, [&](auto M) INLINED { triangle_block<NV, M>(j0, ld, L, z); });
    });
}

// Forward by blocks of columns: a block's triangle for every work column,
// then the rows below it in turns of right-hand sides.
template <int W, bool FETCH>
[[gnu::always_inline]] inline void forward_impl(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    const Turns turns(nv);
    for (int j0 = 0; j0 < nc; j0 += SWEEP_BLOCK) {
        const int j1 = std::min(j0 + SWEEP_BLOCK, nc);
        triangle_all(nv, j1 - j0, j0, ld, L, z);
        if (j1 >= nr) continue;
        for_each_turn(turns, [&](int c0, auto NV) INLINED {
            const double* y[TOGETHER];
            double* below[TOGETHER];
            for (int c = 0; c < NV; ++c) {
                y[c] = z[c0 + c] + j0;
                below[c] = z[c0 + c] + j1;
            }
            update_m<W, NV, FETCH>(j1 - j0, nr - j1, ld, SWEEP_BLOCK * ld, L + j0 * ld + j1, y, below);
        });
    }
}

// Columns j - 1 and j of the backward sweep (M = 2; M = 1: column j = 0
// alone) for NV work columns: both sums over the rows j + 1 .. nr in one
// pass, the pair before them fetched meanwhile.
template <int W, int NV, int M, bool FETCH>
[[gnu::always_inline]] inline void backward_step(int j, int nr, long ld, const double* L, double* const* z) {
    double s[TOGETHER][SWEEP_BLOCK];
    const double* rest[NV];
    UNROLL
    for (int c = 0; c < NV; ++c) rest[c] = z[c] + j + 1;
    const double* c1 = L + j * ld;
    const double* c0 = c1 - (M - 1) * ld;
    dots_block<W, NV, M, FETCH>(nr - j - 1, ld, -2 * ld, c0 + j + 1, rest, s, 0);
    UNROLL
    for (int c = 0; c < NV; ++c) {
        double* zc = z[c];
        if constexpr (M == 2) {
            const double y1 = (zc[j] - s[c][1]) / c1[j];
            zc[j] = y1;
            zc[j - 1] = (zc[j - 1] - (s[c][0] + c0[j] * y1)) / c0[j - 1];
        } else {
            zc[j] = (zc[j] - s[c][0]) / c1[j];
        }
    }
}

// Backward by pairs of columns (j - 1, j) from the last down.
template <int W, bool FETCH>
[[gnu::always_inline]] inline void backward_impl(int nr, int nc, long ld, const double* L, double* const* z,
                                                 int nv) {
    const Turns turns(nv);
    int j = nc - 1;
    for (; j >= 1; j -= 2)
        for_each_turn(turns, [&](int c0, auto NV) INLINED { backward_step<W, NV, 2, FETCH>(j, nr, ld, L, z + c0); });
    if (j == 0)
        for_each_turn(turns, [&](int c0, auto NV) INLINED { backward_step<W, NV, 1, FETCH>(0, nr, ld, L, z + c0); });
}

template <int W, bool FETCH>
[[gnu::always_inline]] inline void update_rows_impl(int n, int m, long ld, const double* L, const double* const* y,
                                                    double* const* z, int nv) {
    const Turns turns(nv);
    for (int j0 = 0; j0 < m; j0 += SWEEP_BLOCK) {
        const int mb = std::min(SWEEP_BLOCK, m - j0);
        for_each_turn(turns, [&](int c0, auto NV) INLINED {
            const double* yy[TOGETHER];
            for (int c = 0; c < NV; ++c) yy[c] = y[c0 + c] + j0;
            update_m<W, NV, FETCH>(mb, n, ld, SWEEP_BLOCK * ld, L + j0 * ld, yy, z + c0);
        });
    }
}

// add_run_dots: one group of columns after the other, each group's runs in
// the order they lie in memory, so every column is read as one stream from
// its first row to its last.
template <int W, bool FETCH>
[[gnu::always_inline]] inline void add_run_dots_impl(int n, int run, int tail, int m, long ld, const double* L,
                                                     const double* const* z, const double* const* t,
                                                     double* const* sums, long stride, int nv) {
    const Turns turns(nv);
    const int runs = (n + run - 1) / run;
    for (int j0 = 0; j0 < m; j0 += SWEEP_BLOCK) {
        const int mb = std::min(SWEEP_BLOCK, m - j0);
        for_each_turn(turns, [&](int c0, auto NV) INLINED {
            for (int k = 0; k <= runs; ++k) {
                const int r0 = k < runs ? k * run : n;
                const int len = k < runs ? std::min(run, n - r0) : tail;
                if (len <= 0) continue;
                const double* zz[TOGETHER];
                for (int c = 0; c < NV; ++c) zz[c] = k < runs ? z[c0 + c] + r0 : t[c0 + c];
                double s[TOGETHER][SWEEP_BLOCK];
                dots_m<W, NV, FETCH>(mb, len, ld, SWEEP_BLOCK * ld, L + j0 * ld + r0, zz, s);
                for (int c = 0; c < NV; ++c)
                    for (int j = 0; j < mb; ++j) sums[c0 + c][k * stride + j0 + j] += s[c][j];
            }
        });
    }
}

// Blocks of this many entries or more are fetched ahead (smaller ones are
// mostly in the cache already, where the fetches only cost instructions).
constexpr long FETCH_ENTRIES = 16384;
[[gnu::always_inline]] inline bool worth_fetching(long rows, long cols) { return rows * cols >= FETCH_ENTRIES; }

__attribute__((target("avx2"))) void forward_wide(int nr, int nc, long ld, const double* L, double* const* z,
                                                  int nv) {
    if (worth_fetching(nr, nc))
        forward_impl<4, true>(nr, nc, ld, L, z, nv);
    else
        forward_impl<4, false>(nr, nc, ld, L, z, nv);
}
void forward_narrow(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    forward_impl<2, false>(nr, nc, ld, L, z, nv);
}
__attribute__((target("avx2"))) void backward_wide(int nr, int nc, long ld, const double* L, double* const* z,
                                                   int nv) {
    if (worth_fetching(nr, nc))
        backward_impl<4, true>(nr, nc, ld, L, z, nv);
    else
        backward_impl<4, false>(nr, nc, ld, L, z, nv);
}
void backward_narrow(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    backward_impl<2, false>(nr, nc, ld, L, z, nv);
}
__attribute__((target("avx2"))) void update_rows_wide(int n, int m, long ld, const double* L,
                                                      const double* const* y, double* const* z, int nv) {
    if (worth_fetching(n, m))
        update_rows_impl<4, true>(n, m, ld, L, y, z, nv);
    else
        update_rows_impl<4, false>(n, m, ld, L, y, z, nv);
}
void update_rows_narrow(int n, int m, long ld, const double* L, const double* const* y, double* const* z, int nv) {
    update_rows_impl<2, false>(n, m, ld, L, y, z, nv);
}
__attribute__((target("avx2"))) void add_run_dots_wide(int n, int run, int tail, int m, long ld, const double* L,
                                                       const double* const* z, const double* const* t,
                                                       double* const* sums, long stride, int nv) {
    if (worth_fetching(n + tail, m))
        add_run_dots_impl<4, true>(n, run, tail, m, ld, L, z, t, sums, stride, nv);
    else
        add_run_dots_impl<4, false>(n, run, tail, m, ld, L, z, t, sums, stride, nv);
}
void add_run_dots_narrow(int n, int run, int tail, int m, long ld, const double* L, const double* const* z,
                         const double* const* t, double* const* sums, long stride, int nv) {
    add_run_dots_impl<2, false>(n, run, tail, m, ld, L, z, t, sums, stride, nv);
}

} // namespace

void forward_supernode(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    core::by_lanes(forward_narrow, forward_wide)(nr, nc, ld, L, z, nv);
}

void backward_supernode(int nr, int nc, long ld, const double* L, double* const* z, int nv) {
    core::by_lanes(backward_narrow, backward_wide)(nr, nc, ld, L, z, nv);
}

void update_rows(int n, int m, long ld, const double* L, const double* const* y, double* const* z, int nv) {
    core::by_lanes(update_rows_narrow, update_rows_wide)(n, m, ld, L, y, z, nv);
}

void add_dots(int n, int m, long ld, const double* L, const double* const* z, double* const* sums, int nv) {
    // One run of all n rows.
    add_run_dots(n, std::max(n, 1), 0, m, ld, L, z, z, sums, 0, nv);
}

void add_run_dots(int n, int run, int tail, int m, long ld, const double* L, const double* const* z,
                  const double* const* t, double* const* sums, long stride, int nv) {
    core::by_lanes(add_run_dots_narrow, add_run_dots_wide)(n, run, tail, m, ld, L, z, t, sums, stride, nv);
}

} // namespace sparse_direct
