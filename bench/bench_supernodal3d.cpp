// Solves through the solver layer's supernodal Cholesky factor of the
// condensed boundary (skeleton) system of a hexahedral box of 8 x 8 x 8
// elements at 6 nodes per side, periodic in x, with prescribed values on the
// faces y = -1 and y = 1: about 31,000 unknowns and a factor of some 34
// million entries, as the 3D timing case's viscous and pressure systems.
// One system (a pressure solve) or three handles of one factor solved
// together (u, v and w of a viscous step), on a team of the given size
// whatever the machine's load.  Pin the run to the cores wanted (taskset).
//
// The sweeps themselves on one thread, before and after the register-blocked
// kernels, on the same factor (about 235 MB, far larger than the last-level
// cache): BM_SweepBefore / BM_SweepAfter run the forward and backward sweeps
// supernode after supernode for 1, 2 or 3 right-hand sides with the earlier
// kernels (two columns at a time, the right-hand sides' sums in memory; a
// copy kept here) and the current ones; BM_ColumnsBefore / BM_ColumnsAfter
// the solve of several columns at once that the Fourier modes use (2: the
// real and imaginary part of one mode, 6: three velocity components), the
// earlier one through dtrsm/dgemm (a copy kept here).  bytes_per_second
// counts the factor's stored bytes read by the two sweeps (twice the factor
// per pass), so it compares directly with the core's memory bandwidth;
// BM_ReadBound reads the factor as often with nothing else to do, the bound
// of the moment (the memory is shared with whatever else the machine runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cholmod.h>

#include "bench_cholmod.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/simd_lanes.hpp"
#include "operators/mat_ops.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/sparse_direct.hpp"
#include "platform/supernodal_solve.hpp"
#include "platform/supernodal_sweep.hpp"

using namespace mat_ops;

namespace {

// Upper triangle of the skeleton matrix: each element couples its boundary
// nodes with each other through the block 1.01 I - ones ones^T / m (m its
// boundary node count), summed over the elements.
struct Skeleton {
    CSR_MATRIX upper;
    int n = 0;
};

const Skeleton& skeleton() {
    static const Skeleton s = [] {
        constexpr int E = 8, N = 6, side = E * (N - 1) + 1;  // nodes per direction (x wraps)
        const int nx = E * (N - 1);                          // periodic: the last x plane is the first
        auto on_skeleton = [&](int i, int j, int k) {
            return i % (N - 1) == 0 || j % (N - 1) == 0 || k % (N - 1) == 0;
        };
        std::vector<int> number(static_cast<size_t>(nx) * side * side, 0);
        auto at = [&](int i, int j, int k) { return ((i % nx) + nx * (j + side * k)); };
        int count = 0;
        for (int k = 0; k < side; ++k)
            for (int j = 1; j < side - 1; ++j)  // y = -1, 1 prescribed
                for (int i = 0; i < nx; ++i)
                    if (on_skeleton(i, j, k)) number[static_cast<size_t>(at(i, j, k))] = ++count;
        std::vector<std::vector<std::pair<int, double>>> entries(static_cast<size_t>(count) + 1);
        std::vector<int> nodes;
        for (int ek = 0; ek < E; ++ek)
            for (int ej = 0; ej < E; ++ej)
                for (int ei = 0; ei < E; ++ei) {
                    nodes.clear();
                    int m = 0;
                    for (int c = 0; c < N; ++c)
                        for (int b = 0; b < N; ++b)
                            for (int a = 0; a < N; ++a) {
                                if (a != 0 && b != 0 && c != 0 && a != N - 1 && b != N - 1 && c != N - 1) continue;
                                ++m;
                                const int g = number[static_cast<size_t>(
                                    at(ei * (N - 1) + a, ej * (N - 1) + b, ek * (N - 1) + c))];
                                if (g > 0) nodes.push_back(g);
                            }
                    for (int r : nodes)
                        for (int c : nodes)
                            if (c >= r)
                                entries[static_cast<size_t>(r)].emplace_back(c, (r == c ? 1.01 : 0.0) - 1.0 / m);
                }
        Skeleton sk;
        sk.n = count;
        INIT_CSR(sk.upper, count, count * 70);
        std::vector<int> cols;
        std::vector<double> vals;
        for (int r = 1; r <= count; ++r) {
            auto& e = entries[static_cast<size_t>(r)];
            std::sort(e.begin(), e.end());
            cols.clear();
            vals.clear();
            for (size_t q = 0; q < e.size();) {
                const int c = e[q].first;
                double v = 0.0;
                for (; q < e.size() && e[q].first == c; ++q) v += e[q].second;
                cols.push_back(c);
                vals.push_back(v);
            }
            SET_ROW_CSR(sk.upper, r, cols, vals);
            std::vector<std::pair<int, double>>().swap(e);
        }
        TRIM_CSR(sk.upper);
        return sk;
    }();
    return s;
}

struct Handle {
    std::array<std::int64_t, 64> pt{};
    std::array<int, 64> iparm{};
    Handle() {
        iparm[0] = 1;
        iparm[1] = 2;
        iparm[17] = -1;
    }
    ~Handle() { call(sparse_direct::PHASE_RELEASE); }
    int call(int phase) {
        const CSR_MATRIX& m = skeleton().upper;
        int error = 0, perm = 0;
        double none = 0.0;
        sparse_direct::run_phase(pt.data(), 1, 1, sparse_direct::TYPE_SPD, phase, skeleton().n, m.VAL.data(),
                                 m.ROWINDEX.data(), m.COL.data(), &perm, 1, iparm.data(), 0, &none, &none, error);
        return error;
    }
};

// The factor, made once for every benchmark; three handles of it.
std::array<Handle, 3>& handles() {
    static std::array<Handle, 3> h = [] {
        std::array<Handle, 3> made;
        if (made[0].call(sparse_direct::PHASE_ANALYSE_FACTORISE) != 0) return made;
        sparse_direct::share_factorisation(made[0].pt.data(), made[1].pt.data());
        sparse_direct::share_factorisation(made[0].pt.data(), made[2].pt.data());
        return made;
    }();
    return h;
}

// Arguments: threads, systems (1 to 3).
void BM_Skeleton3DSolve(benchmark::State& state) {
    core::init_runtime();
    const int threads = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    auto& h = handles();
    if (h[0].iparm[17] <= 0 || !sparse_direct::same_factorisation(h[0].pt.data(), h[2].pt.data())) {
        state.SkipWithError("factorisation failed");
        return;
    }
    const int n = skeleton().n;
    std::vector<double> b(static_cast<size_t>(n) * 3), x(b.size());
    for (size_t k = 0; k < b.size(); ++k) b[k] = 1.0 + 0.001 * static_cast<double>(k % 17);
    std::array<sparse_direct::JointSolve, 3> systems;
    for (int k = 0; k < 3; ++k) {
        h[static_cast<size_t>(k)].iparm[2] = threads;
        systems[static_cast<size_t>(k)] = {h[static_cast<size_t>(k)].pt.data(), sparse_direct::TYPE_SPD, n,
                                           h[static_cast<size_t>(k)].iparm.data(), b.data() + k * n, x.data() + k * n};
    }
    const int saved = parameters::NUM_THREADS;
    parameters::NUM_THREADS = threads;
    core::FOLLOW_MACHINE_LOAD = false;
    for (auto _ : state) {
        if (sparse_direct::solve_jointly(systems.data(), count) != 0) state.SkipWithError("solve failed");
        benchmark::DoNotOptimize(x.data());
    }
    core::FOLLOW_MACHINE_LOAD = true;
    parameters::NUM_THREADS = saved;
    state.counters["threads"] = threads;
    state.counters["unknowns"] = n;
    state.counters["factor_entries"] = h[0].iparm[17];
}

BENCHMARK(BM_Skeleton3DSolve)
    ->ArgsProduct({{1, 2, 4, 8, 15}, {1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The skeleton's supernodal factor made here with the layer's settings
// (nested dissection, supernodal L L'), for the sweeps on their own.
struct OwnFactor {
    cholmod_common cc;
    cholmod_factor* L = nullptr;
    std::vector<int> p, i;
    OwnFactor() {
        bench_cholmod::start_like_the_layer(cc);
        const CSR_MATRIX& m = skeleton().upper;
        const int n = skeleton().n;
        // The upper triangle by rows is the lower one by columns.
        for (int r = 0; r <= n; ++r) p.push_back(m.ROWINDEX.data()[r] - 1);
        for (int q = 0; q < p.back(); ++q) i.push_back(m.COL.data()[q] - 1);
        cholmod_sparse a =
            bench_cholmod::lower_triangle(n, p.data(), i.data(), const_cast<double*>(m.VAL.data()), i.size());
        L = cholmod_analyze(&a, &cc);
        if (L != nullptr && !cholmod_factorize(&a, L, &cc)) cholmod_free_factor(&L, &cc);
        if (L != nullptr && !sparse_direct::supernodal_usable(L)) cholmod_free_factor(&L, &cc);
    }
    ~OwnFactor() {
        if (L != nullptr) cholmod_free_factor(&L, &cc);
        cholmod_finish(&cc);
    }
};

OwnFactor& own_factor() {
    static OwnFactor f;
    return f;
}

namespace before {

using core::Lanes;
#pragma GCC diagnostic ignored "-Wpsabi"

// The earlier sweeps of one supernode (AVX2), kept for the comparison.
// The sweeps over one supernode's columns, on a work column z of its nrow
// rows (z[0..ncol) its block of y, z[ncol..nrow) the rows below).  Each
// column is read once, in storage order; two columns go together so z is
// read and written once for both.

// z_v[i] := (z_v[i] - a[i] s_v) - b[i] t_v for i < n and each of the NV work
// columns z_v (b null: the first term only); a and b are read once for all.
template <int W, bool TWO, int NV>
[[gnu::always_inline]] inline void sub_columns(int n, const double* __restrict a, const double* s,
                                               const double* __restrict b, const double* t, double* const* z) {
    using V = typename Lanes<W>::type;
    int i = 0;
    for (; i + W <= n; i += W) {
        const V av = *reinterpret_cast<const V*>(a + i);
        V bv = {};
        if constexpr (TWO) bv = *reinterpret_cast<const V*>(b + i);
        for (int c = 0; c < NV; ++c) {
            V v = *reinterpret_cast<const V*>(z[c] + i) - av * s[c];
            if constexpr (TWO) v = v - bv * t[c];
            *reinterpret_cast<V*>(z[c] + i) = v;
        }
    }
    for (; i < n; ++i)
        for (int c = 0; c < NV; ++c) {
            double v = z[c][i] - a[i] * s[c];
            if constexpr (TWO) v = v - b[i] * t[c];
            z[c][i] = v;
        }
}

// Sums of a[i] z_v[i] (and of b[i] z_v[i]) for i < n, in a fixed order.
template <int W, bool TWO, int NV>
[[gnu::always_inline]] inline void dot_columns(int n, const double* __restrict a, const double* __restrict b,
                                               const double* const* z, double* sa, double* sb) {
    using V = typename Lanes<W>::type;
    V acc_a[NV] = {}, acc_b[NV] = {};
    int i = 0;
    for (; i + W <= n; i += W) {
        const V av = *reinterpret_cast<const V*>(a + i);
        V bv = {};
        if constexpr (TWO) bv = *reinterpret_cast<const V*>(b + i);
        for (int c = 0; c < NV; ++c) {
            const V zv = *reinterpret_cast<const V*>(z[c] + i);
            acc_a[c] = acc_a[c] + av * zv;
            if constexpr (TWO) acc_b[c] = acc_b[c] + bv * zv;
        }
    }
    for (int c = 0; c < NV; ++c) {
        double ra = 0.0, rb = 0.0;
        for (int l = 0; l < W; ++l) {
            ra += acc_a[c][l];
            if constexpr (TWO) rb += acc_b[c][l];
        }
        for (int k = i; k < n; ++k) {
            ra += a[k] * z[c][k];
            if constexpr (TWO) rb += b[k] * z[c][k];
        }
        sa[c] = ra;
        sb[c] = rb;
    }
}

// Forward: z[0..ncol) := L11^-1 z[0..ncol), then z[ncol..nrow) -= L21 of it,
// for each work column (the columns of L ld apart).
template <int W, int NV>
[[gnu::always_inline]] inline void forward_body(int nr, int nc, long ld, const double* L, double* const* z) {
    int j = 0;
    double y0[NV], y1[NV];
    double* zs[NV];
    for (; j + 2 <= nc; j += 2) {
        const double* c0 = L + j * ld;
        const double* c1 = c0 + ld;
        for (int c = 0; c < NV; ++c) {
            double* zc = z[c];
            y0[c] = zc[j] / c0[j];
            zc[j] = y0[c];
            y1[c] = (zc[j + 1] - c0[j + 1] * y0[c]) / c1[j + 1];
            zc[j + 1] = y1[c];
            zs[c] = zc + j + 2;
        }
        sub_columns<W, true, NV>(nr - j - 2, c0 + j + 2, y0, c1 + j + 2, y1, zs);
    }
    if (j < nc) {
        const double* c0 = L + j * ld;
        for (int c = 0; c < NV; ++c) {
            y0[c] = z[c][j] / c0[j];
            z[c][j] = y0[c];
            zs[c] = z[c] + j + 1;
        }
        sub_columns<W, false, NV>(nr - j - 1, c0 + j + 1, y0, nullptr, y1, zs);
    }
}

// Backward: z[0..ncol) := L11^-T (z[0..ncol) - L21^T z[ncol..nrow)), for
// each work column.
template <int W, int NV>
[[gnu::always_inline]] inline void backward_body(int nr, int nc, long ld, const double* L, double* const* z) {
    int j = nc - 1;
    double s0[NV], s1[NV];
    const double* zs[NV];
    for (; j >= 1; j -= 2) {
        const double* c1 = L + j * ld;
        const double* c0 = c1 - ld;
        for (int c = 0; c < NV; ++c) zs[c] = z[c] + j + 1;
        dot_columns<W, true, NV>(nr - j - 1, c1 + j + 1, c0 + j + 1, zs, s1, s0);
        for (int c = 0; c < NV; ++c) {
            double* zc = z[c];
            const double y1 = (zc[j] - s1[c]) / c1[j];
            zc[j] = y1;
            zc[j - 1] = (zc[j - 1] - (s0[c] + c0[j] * y1)) / c0[j - 1];
        }
    }
    if (j == 0) {
        for (int c = 0; c < NV; ++c) zs[c] = z[c] + 1;
        dot_columns<W, false, NV>(nr - 1, L + 1, nullptr, zs, s0, s1);
        for (int c = 0; c < NV; ++c) z[c][0] = (z[c][0] - s0[c]) / L[0];
    }
}

template <int NV>
__attribute__((target("avx2"))) void forward_wide(int nr, int nc, const double* L, double* const* z) {
    forward_body<4, NV>(nr, nc, nr, L, z);
}
template <int NV>
__attribute__((target("avx2"))) void backward_wide(int nr, int nc, const double* L, double* const* z) {
    backward_body<4, NV>(nr, nc, nr, L, z);
}

bool wide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The earlier solve of several columns: dtrsm and dgemm per supernode.
void columns(const cholmod_factor* L, const double* b, double* x, int ncols, std::vector<double>& y,
             std::vector<double>& tmp) {
    const int n = static_cast<int>(L->n), nsuper = static_cast<int>(L->nsuper);
    const int* super = static_cast<const int*>(L->super);
    const int* pi = static_cast<const int*>(L->pi);
    const int* px = static_cast<const int*>(L->px);
    const int* srows = static_cast<const int*>(L->s);
    const double* lx = static_cast<const double*>(L->x);
    const int* perm = static_cast<const int*>(L->Perm);
    const size_t ld = static_cast<size_t>(n);
    y.resize(ld * static_cast<size_t>(ncols));
    int longest = 1;
    for (int s = 0; s < nsuper; ++s) longest = std::max(longest, pi[s + 1] - pi[s]);
    tmp.resize(static_cast<size_t>(longest) * static_cast<size_t>(ncols));
    for (int c = 0; c < ncols; ++c)
        for (int k = 0; k < n; ++k) y[c * ld + static_cast<size_t>(k)] = b[c * ld + static_cast<size_t>(perm[k])];
    const blas_int ldy = n, nrhs = ncols;
    const double d_one = 1.0, d_zero = 0.0, minus_one = -1.0;
    for (int s = 0; s < nsuper; ++s) {
        const blas_int nr = pi[s + 1] - pi[s], nc = super[s + 1] - super[s], below = nr - nc;
        const double* lxs = lx + px[s];
        double* yb = y.data() + super[s];
        dtrsm_("L", "L", "N", "N", &nc, &nrhs, &d_one, lxs, &nr, yb, &ldy, 1, 1, 1, 1);
        if (below <= 0) continue;
        dgemm_("N", "N", &below, &nrhs, &nc, &d_one, lxs + nc, &nr, yb, &ldy, &d_zero, tmp.data(), &below, 1, 1);
        const int* rows = srows + pi[s] + nc;
        for (int c = 0; c < ncols; ++c)
            for (int i = 0; i < below; ++i) y[c * ld + static_cast<size_t>(rows[i])] -= tmp[static_cast<size_t>(c * below + i)];
    }
    for (int s = nsuper - 1; s >= 0; --s) {
        const blas_int nr = pi[s + 1] - pi[s], nc = super[s + 1] - super[s], below = nr - nc;
        const double* lxs = lx + px[s];
        double* yb = y.data() + super[s];
        if (below > 0) {
            const int* rows = srows + pi[s] + nc;
            for (int c = 0; c < ncols; ++c)
                for (int i = 0; i < below; ++i) tmp[static_cast<size_t>(c * below + i)] = y[c * ld + static_cast<size_t>(rows[i])];
            dgemm_("T", "N", &nc, &nrhs, &below, &minus_one, lxs + nc, &nr, tmp.data(), &below, &d_one, yb, &ldy, 1, 1);
        }
        dtrsm_("L", "L", "T", "N", &nc, &nrhs, &d_one, lxs, &nr, yb, &ldy, 1, 1, 1, 1);
    }
    for (int c = 0; c < ncols; ++c)
        for (int k = 0; k < n; ++k) x[c * ld + static_cast<size_t>(perm[k])] = y[c * ld + static_cast<size_t>(k)];
}

} // namespace before

// Both sweeps supernode after supernode for NV right-hand sides (y_v, the
// permuted right-hand sides, solved in place) with work columns z_v.
// old: the earlier kernels, else the current ones.
template <int NV>
void sweeps(const cholmod_factor* L, bool old, double* const* y, double* const* z) {
    const int nsuper = static_cast<int>(L->nsuper);
    const int* super = static_cast<const int*>(L->super);
    const int* pi = static_cast<const int*>(L->pi);
    const int* px = static_cast<const int*>(L->px);
    const int* srows = static_cast<const int*>(L->s);
    const double* lx = static_cast<const double*>(L->x);
    for (int s = 0; s < nsuper; ++s) {
        const int k1 = super[s], nc = super[s + 1] - k1, nr = pi[s + 1] - pi[s];
        const int* rows = srows + pi[s];
        for (int c = 0; c < NV; ++c) {
            std::copy(y[c] + k1, y[c] + k1 + nc, z[c]);
            std::fill(z[c] + nc, z[c] + nr, 0.0);
        }
        if (old)
            before::forward_wide<NV>(nr, nc, lx + px[s], z);
        else
            sparse_direct::forward_supernode(nr, nc, nr, lx + px[s], z, NV);
        for (int c = 0; c < NV; ++c) {
            std::copy(z[c], z[c] + nc, y[c] + k1);
            for (int i = nc; i < nr; ++i) y[c][rows[i]] += z[c][i];
        }
    }
    for (int s = nsuper - 1; s >= 0; --s) {
        const int k1 = super[s], nc = super[s + 1] - k1, nr = pi[s + 1] - pi[s];
        const int* rows = srows + pi[s];
        for (int c = 0; c < NV; ++c) {
            std::copy(y[c] + k1, y[c] + k1 + nc, z[c]);
            for (int i = nc; i < nr; ++i) z[c][i] = y[c][rows[i]];
        }
        if (old)
            before::backward_wide<NV>(nr, nc, lx + px[s], z);
        else
            sparse_direct::backward_supernode(nr, nc, nr, lx + px[s], z, NV);
        for (int c = 0; c < NV; ++c) std::copy(z[c], z[c] + nc, y[c] + k1);
    }
}

// Bytes of the factor the two sweeps read.
double sweep_bytes(const cholmod_factor* L) { return 2.0 * static_cast<double>(L->xsize) * sizeof(double); }

template <int NV>
void run_sweeps(benchmark::State& state, bool old) {
    const cholmod_factor* L = own_factor().L;
    if (L == nullptr || (old && !before::wide())) {
        state.SkipWithError(L == nullptr ? "factorisation failed" : "no AVX2");
        return;
    }
    const int n = static_cast<int>(L->n);
    const int* pi = static_cast<const int*>(L->pi);
    int longest = 1;
    for (size_t s = 0; s < L->nsuper; ++s) longest = std::max(longest, pi[s + 1] - pi[s]);
    std::vector<double> ys(static_cast<size_t>(n) * NV), zs(static_cast<size_t>(longest) * NV);
    double* y[NV];
    double* z[NV];
    for (int c = 0; c < NV; ++c) {
        y[c] = ys.data() + static_cast<size_t>(c) * n;
        z[c] = zs.data() + static_cast<size_t>(c) * longest;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t k = 0; k < ys.size(); ++k) ys[k] = 1.0 + 0.001 * static_cast<double>(k % 17);
        state.ResumeTiming();
        sweeps<NV>(L, old, y, z);
        benchmark::DoNotOptimize(ys.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sweep_bytes(L)));
    state.counters["factor_MB"] = static_cast<double>(L->xsize) * sizeof(double) / 1e6;
    if (std::getenv("SWEEP_STATS") != nullptr) {
        const int* super = static_cast<const int*>(L->super);
        double bins[6] = {};
        for (size_t s = 0; s < L->nsuper; ++s) {
            const int nc = super[s + 1] - super[s], nr = pi[s + 1] - pi[s];
            const int bin = nc < 4 ? 0 : nc < 16 ? 1 : nc < 64 ? 2 : nc < 256 ? 3 : nc < 1024 ? 4 : 5;
            bins[bin] += static_cast<double>(nr) * nc;
        }
        std::printf("supernodes %zu; entries by columns <4 %.3g, <16 %.3g, <64 %.3g, <256 %.3g, <1024 %.3g, more %.3g\n",
                    L->nsuper, bins[0], bins[1], bins[2], bins[3], bins[4], bins[5]);
    }
}

// Argument: right-hand sides (1 to 3).
void BM_SweepBefore(benchmark::State& state) {
    switch (state.range(0)) {
    case 1: run_sweeps<1>(state, true); break;
    case 2: run_sweeps<2>(state, true); break;
    default: run_sweeps<3>(state, true); break;
    }
}
void BM_SweepAfter(benchmark::State& state) {
    switch (state.range(0)) {
    case 1: run_sweeps<1>(state, false); break;
    case 2: run_sweeps<2>(state, false); break;
    default: run_sweeps<3>(state, false); break;
    }
}
BENCHMARK(BM_SweepBefore)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SweepAfter)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The read bound of the same run: the factor's bytes summed in vector
// registers (eight independent sums), twice per pass as the sweeps read it.
__attribute__((target("avx2"))) double read_twice(const double* x, size_t n) {
    using V = core::Lanes<4>::type;
    V acc[8] = {};
    for (int pass = 0; pass < 2; ++pass) {
        size_t k = 0;
        for (; k + 32 <= n; k += 32) {
#pragma GCC unroll 8
            for (int a = 0; a < 8; ++a) acc[a] += *reinterpret_cast<const V*>(x + k + 4 * a);
        }
        for (; k < n; ++k) acc[0][0] += x[k];
    }
    double sum = 0.0;
    for (auto& a : acc)
        for (int l = 0; l < 4; ++l) sum += a[l];
    return sum;
}
void BM_ReadBound(benchmark::State& state) {
    const cholmod_factor* L = own_factor().L;
    if (L == nullptr || !before::wide()) {
        state.SkipWithError("no factor or no AVX2");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(read_twice(static_cast<const double*>(L->x), L->xsize));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sweep_bytes(L)));
    state.counters["factor_MB"] = static_cast<double>(L->xsize) * sizeof(double) / 1e6;
}
BENCHMARK(BM_ReadBound)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: columns solved together (2: one Fourier mode's real and
// imaginary parts, 6: three velocity components).
void run_columns(benchmark::State& state, bool old) {
    core::init_runtime();
    cholmod_factor* L = own_factor().L;
    if (L == nullptr) {
        state.SkipWithError("factorisation failed");
        return;
    }
    const int n = static_cast<int>(L->n), ncols = static_cast<int>(state.range(0));
    std::vector<double> b(static_cast<size_t>(n) * static_cast<size_t>(ncols)), x(b.size()), y, tmp;
    for (size_t k = 0; k < b.size(); ++k) b[k] = 1.0 + 0.001 * static_cast<double>(k % 17);
    sparse_direct::SolvePlan plan;
    for (auto _ : state) {
        if (old)
            before::columns(L, b.data(), x.data(), ncols, y, tmp);
        else
            sparse_direct::solve_supernodal_columns(L, plan, b.data(), x.data(), ncols);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sweep_bytes(L)));
    state.counters["factor_MB"] = static_cast<double>(L->xsize) * sizeof(double) / 1e6;
}
void BM_ColumnsBefore(benchmark::State& state) { run_columns(state, true); }
void BM_ColumnsAfter(benchmark::State& state) { run_columns(state, false); }
BENCHMARK(BM_ColumnsBefore)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColumnsAfter)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
