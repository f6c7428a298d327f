// Solves through the solver layer's supernodal Cholesky factor of the
// condensed boundary (skeleton) system of a hexahedral box of 8 x 8 x 8
// elements at 6 nodes per side, periodic in x, with prescribed values on the
// faces y = -1 and y = 1: about 31,000 unknowns and a factor of some 34
// million entries, as the 3D timing case's viscous and pressure systems.
// One system (a pressure solve) or three handles of one factor solved
// together (u, v and w of a viscous step), on a team of the given size
// whatever the machine's load.  Pin the run to the cores wanted (taskset).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "operators/mat_ops.hpp"
#include "platform/sparse_direct.hpp"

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

} // namespace
