// Team solves through the supernodal Cholesky factor of the condensed
// boundary (skeleton) system of a planar mesh of 12 x 13 quadrilaterals at
// 8 nodes per side: some 2,200 unknowns and a factor of a quarter of a
// million entries, as the cylinder case's viscous systems.  The plain plan
// (the top's sweeps) against the plan of a dense top (the top's inverse,
// its product shared by rows), for one system and for the two velocity
// components of one factor, on teams of 1, 2, 4, 8 and 15 threads.  Pin the
// run to the cores wanted (taskset); compare the two plans in the same run.
// On one thread: the solve of one to three systems of the factor (the
// team's sums, formed in one sweep), against the plain sweep of as many
// columns that rounds otherwise (solve_supernodal_columns), its floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include <cholmod.h>

#include "bench_cholmod.hpp"
#include "core/runtime.hpp"
#include "platform/supernodal_solve.hpp"

namespace {

// The skeleton's lower triangle in compressed columns: each element couples
// its boundary nodes through the block 1.01 I - ones ones^T / m (m its
// boundary node count), summed over the elements.
struct Skeleton2D {
    int n = 0;
    std::vector<int> p, i;
    std::vector<double> x;
    Skeleton2D() {
        constexpr int EX = 12, EY = 13, N = 8;
        constexpr int sx = EX * (N - 1) + 1, sy = EY * (N - 1) + 1;
        std::vector<int> number(static_cast<size_t>(sx) * sy, -1);
        for (int j = 0; j < sy; ++j)
            for (int k = 0; k < sx; ++k)
                if (k % (N - 1) == 0 || j % (N - 1) == 0) number[static_cast<size_t>(j) * sx + k] = n++;
        std::vector<std::map<int, double>> cols(static_cast<size_t>(n));
        std::vector<int> nodes;
        for (int ey = 0; ey < EY; ++ey)
            for (int ex = 0; ex < EX; ++ex) {
                nodes.clear();
                for (int b = 0; b < N; ++b)
                    for (int a = 0; a < N; ++a)
                        if (a == 0 || b == 0 || a == N - 1 || b == N - 1)
                            nodes.push_back(
                                number[static_cast<size_t>(ey * (N - 1) + b) * sx + static_cast<size_t>(ex * (N - 1) + a)]);
                const double m = static_cast<double>(nodes.size());
                for (const int r : nodes)
                    for (const int c : nodes)
                        if (r >= c) cols[static_cast<size_t>(c)][r] += (r == c ? 1.01 : 0.0) - 1.0 / m;
            }
        p.push_back(0);
        for (const auto& col : cols) {
            for (const auto& [r, v] : col) {
                i.push_back(r);
                x.push_back(v);
            }
            p.push_back(static_cast<int>(i.size()));
        }
    }
};

// The factor with the layer's settings (nested dissection, supernodal
// L L'), and a plain and a dense-top plan for each of three systems.
struct Setup {
    Skeleton2D sk;
    cholmod_common cc;
    cholmod_factor* L = nullptr;
    std::array<sparse_direct::SolvePlan, 3> plain, dense;
    Setup() {
        bench_cholmod::start_like_the_layer(cc);
        cholmod_sparse s = bench_cholmod::lower_triangle(sk.n, sk.p.data(), sk.i.data(), sk.x.data(), sk.x.size());
        L = cholmod_analyze(&s, &cc);
        if (L == nullptr || !cholmod_factorize(&s, L, &cc)) return;
        for (size_t k = 0; k < plain.size(); ++k) {
            sparse_direct::plan_supernodal(L, plain[k]);
            sparse_direct::plan_supernodal(L, dense[k], sparse_direct::CROWN_ENTRIES,
                                           sparse_direct::DENSE_TOP_PARTS);
        }
        const auto inverse = sparse_direct::make_top_inverse(L, dense[0]);
        for (auto& plan : dense) sparse_direct::use_top_inverse(plan, inverse);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// Arguments: threads, systems (1 or 2), dense top (0 or 1).
void BM_Skeleton2DSolve(benchmark::State& state) {
    core::init_runtime();
    const int threads = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const bool dense = state.range(2) != 0;
    Setup& s = setup();
    if (s.L == nullptr || !sparse_direct::supernodal_usable(s.L) || s.dense[0].top_inverse == nullptr) {
        state.SkipWithError("no factor or no dense top");
        return;
    }
    const int n = s.sk.n;
    std::vector<double> b(static_cast<size_t>(n) * 2), x(b.size());
    for (size_t k = 0; k < b.size(); ++k) b[k] = 1.0 + 0.001 * static_cast<double>(k % 17);
    auto& plans = dense ? s.dense : s.plain;
    const sparse_direct::SolveJob jobs[2] = {{s.L, &plans[0], b.data(), x.data()},
                                             {s.L, &plans[1], b.data() + n, x.data() + n}};
    for (auto _ : state) {
        sparse_direct::solve_supernodal_jobs(jobs, count, threads);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["unknowns"] = n;
    state.counters["factor_entries"] = static_cast<double>(s.L->xsize);
    state.counters["top_cols"] = plans[0].top_cols;
}

BENCHMARK(BM_Skeleton2DSolve)
    ->ArgsProduct({{1, 2, 4, 8, 15}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Arguments: systems (1 to 3), the plain sweep of as many columns (0 or 1),
// dense top (0 or 1; the plain sweep sweeps the top whatever the plan).
void BM_Skeleton2DOneThread(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool columns = state.range(1) != 0;
    const bool dense = state.range(2) != 0;
    Setup& s = setup();
    if (s.L == nullptr || !sparse_direct::supernodal_usable(s.L) || s.dense[0].top_inverse == nullptr) {
        state.SkipWithError("no factor or no dense top");
        return;
    }
    const int n = s.sk.n;
    std::vector<double> b(static_cast<size_t>(n) * 3), x(b.size());
    for (size_t k = 0; k < b.size(); ++k) b[k] = 1.0 + 0.001 * static_cast<double>(k % 17);
    auto& plans = dense ? s.dense : s.plain;
    std::array<sparse_direct::SolveJob, 3> jobs;
    for (int k = 0; k < 3; ++k)
        jobs[static_cast<size_t>(k)] = {s.L, &plans[static_cast<size_t>(k)], b.data() + static_cast<size_t>(k) * n,
                                        x.data() + static_cast<size_t>(k) * n};
    for (auto _ : state) {
        if (columns)
            sparse_direct::solve_supernodal_columns(s.L, plans[0], b.data(), x.data(), count);
        else
            sparse_direct::solve_supernodal_jobs(jobs.data(), count, 1);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["top_cols"] = plans[0].top_cols;
}

BENCHMARK(BM_Skeleton2DOneThread)
    ->ArgsProduct({{1, 2, 3}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
