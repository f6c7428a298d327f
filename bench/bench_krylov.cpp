// The iterative solves of hexahedral runs: the set-up and one V-cycle of the
// algebraic multigrid on the low-order-refined matrix of a box of E^3
// spectral elements of N^3 points (linear elements on the GLL sub-grid,
// lumped mass: a seven-point stencil), per unknown, the cycle on teams of
// 1 to 8 threads against the library's own; a whole conjugate
// gradient solve of the spectral-element Laplacian preconditioned by it;
// the iteration's own vector work (Jacobi on a mass-dominated Helmholtz
// matrix); and the multigrid settings compared on one case (iterations and
// time of a solve to 1e-10).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/krylov/matrices.hpp"
#include "core/parameters.hpp"
#include "platform/amg.hpp"
#include "platform/krylov.hpp"

using namespace krylov_cases;

namespace {

void per_unknown(benchmark::State& state, long n) {
  state.counters["unknowns"] = static_cast<double>(n);
  // Seconds per unknown and application (the rate counter inverted).
  state.counters["time_per_unknown"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AmgSetup(benchmark::State& state) {
  const SemLaplacian sem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const krylov::CsrMatrix lor = lor_matrix(sem, true);
  krylov::AmgBuild built;
  for (auto _ : state) {
    built = krylov::make_boomeramg(lor);
    if (!built.preconditioner) state.SkipWithError(built.error.c_str());
  }
  per_unknown(state, lor.n);
  state.counters["levels"] = built.levels;
  state.counters["operator_complexity"] = built.operator_complexity;
}
BENCHMARK(BM_AmgSetup)->Args({4, 6})->Args({8, 6})->Args({12, 6})->Args({8, 8})->Unit(benchmark::kMillisecond);

// One V-cycle with the pressure's settings (three entries a row of
// interpolation, Chebyshev smoothing of degree 2) on the team of the third
// argument, by this program's kernels (fourth argument 0) or the library's
// (1, one thread whatever the team).
void BM_AmgVcycle(benchmark::State& state) {
  const SemLaplacian sem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const krylov::CsrMatrix lor = lor_matrix(sem, true);
  krylov::AmgOptions options;
  options.interp_max_elements = 3;
  options.smoother_degree = 2;
  if (state.range(3) != 0) options.cycle = krylov::AmgCycle::library;
  const krylov::AmgBuild built = krylov::make_boomeramg(lor, options);
  if (!built.preconditioner) {
    state.SkipWithError(built.error.c_str());
    return;
  }
  const int saved = parameters::NUM_THREADS;
  parameters::NUM_THREADS = static_cast<int>(state.range(2));
  std::vector<double> r = manufactured(lor.n, false), z(lor.n);
  for (auto _ : state) {
    built.preconditioner->apply(r.data(), z.data());
    benchmark::DoNotOptimize(z.data());
  }
  parameters::NUM_THREADS = saved;
  state.SetLabel(built.team_cycle ? "team cycle" : "library cycle");
  per_unknown(state, lor.n);
  const double nnz = static_cast<double>(lor.row_start[lor.n]);
  // Reads of the level matrices (value and column, 12 bytes an entry): the
  // library's cycle makes a sweep down, a residual and a sweep up; the
  // team's, at degree 2, a step down, a residual and two steps up (the
  // first step down needs no product).  A lower bound on the traffic.
  const double passes = built.team_cycle ? 4.0 : 3.0;
  state.counters["bytes_per_unknown"] = passes * 12.0 * built.operator_complexity * nnz / static_cast<double>(lor.n);
  state.counters["flops_per_unknown"] = passes * 2.0 * built.operator_complexity * nnz / static_cast<double>(lor.n);
}
void vcycle_args(benchmark::internal::Benchmark* b) {
  for (const auto& [e, n] : {std::pair{8, 6}, std::pair{12, 6}}) {
    b->Args({e, n, 1, 1});
    for (int threads : {1, 2, 4, 8}) b->Args({e, n, threads, 0});
  }
}
BENCHMARK(BM_AmgVcycle)->Apply(vcycle_args)->ArgNames({"E", "N", "threads", "library"})->UseRealTime()->Unit(benchmark::kMillisecond);

// A whole solve of the spectral-element Laplacian to 1e-10 from zero.
void BM_PcgAmgSolve(benchmark::State& state) {
  const SemLaplacian sem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const krylov::CsrMatrix lor = lor_matrix(sem, true);
  const krylov::AmgBuild built = krylov::make_boomeramg(lor);
  if (!built.preconditioner) {
    state.SkipWithError(built.error.c_str());
    return;
  }
  const std::vector<double> exact = manufactured(sem.size(), false);
  std::vector<double> b(sem.size()), x(sem.size());
  sem.apply(exact.data(), b.data());
  krylov::PcgWorkspace ws(sem.size());
  krylov::PcgOptions opts;
  opts.workspace = &ws;
  int its = 0;
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    const krylov::SolveReport rep = krylov::pcg(sem, built.preconditioner.get(), b.data(), x.data(), 1e-10, 200,
                                                nullptr, opts);
    if (!rep.converged) state.SkipWithError("not converged");
    its = rep.iterations;
  }
  per_unknown(state, sem.size());
  state.counters["iterations"] = its;
}
BENCHMARK(BM_PcgAmgSolve)->Args({4, 6})->Args({8, 6})->Args({4, 10})->Unit(benchmark::kMillisecond);

// The iteration's vector work beside a cheap operator: Jacobi on the
// seven-point -Laplacian + 1e4 (mass-dominated, like a viscous solve at a
// small time step), per unknown and iteration.
void BM_PcgJacobiIteration(benchmark::State& state) {
  const krylov::CsrMatrix a = seven_point(static_cast<int>(state.range(0)), 1e4);
  krylov::CsrOperator op(a);
  const std::vector<double> diag = krylov::csr_diagonal(a);
  const auto jacobi = krylov::make_jacobi(diag.data(), a.n);
  const std::vector<double> b = multiply(a, manufactured(a.n, false));
  std::vector<double> x(a.n);
  krylov::PcgWorkspace ws(a.n);
  krylov::PcgOptions opts;
  opts.workspace = &ws;
  long its = 0;
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    its += krylov::pcg(op, jacobi.get(), b.data(), x.data(), 1e-10, 500, nullptr, opts).iterations;
  }
  state.counters["iterations"] = static_cast<double>(its) / static_cast<double>(state.iterations());
  state.counters["time_per_unknown_iteration"] =
      benchmark::Counter(static_cast<double>(a.n) * static_cast<double>(its),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PcgJacobiIteration)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// Multigrid settings on the box 6^3, N 7 (42,875 unknowns): a whole solve
// to 1e-10 from zero is timed; the set-up's seconds, the iterations and the
// operator complexity are counters.
struct Setting {
  const char* name;
  int coarsening, interpolation, down, up, sweeps, aggressive;
  double strong;
};
const Setting settings[] = {
    {"HMIS ext+i l1GS-fb 0.25", 10, 6, 13, 14, 1, 0, 0.25},
    {"HMIS ext+i l1GS-fb 0.5", 10, 6, 13, 14, 1, 0, 0.5},
    {"PMIS ext+i l1GS-fb 0.25", 8, 6, 13, 14, 1, 0, 0.25},
    {"PMIS ext+i l1GS-fb 0.5", 8, 6, 13, 14, 1, 0, 0.5},
    {"HMIS ext+i l1GS-sym 0.25", 10, 6, 8, 8, 1, 0, 0.25},
    {"HMIS ext+i Chebyshev 0.25", 10, 6, 16, 16, 1, 0, 0.25},
    {"HMIS ext+i l1Jacobi x2 0.25", 10, 6, 18, 18, 2, 0, 0.25},
    {"HMIS ext+i l1GS-fb 0.25 agg1", 10, 6, 13, 14, 1, 1, 0.25},
    {"HMIS ext+i l1GS-fb 0.5 agg1", 10, 6, 13, 14, 1, 1, 0.5},
    {"HMIS ext+i l1GS-fb 0.25 agg2", 10, 6, 13, 14, 1, 2, 0.25},
    {"PMIS ext+i l1GS-fb 0.25 agg1", 8, 6, 13, 14, 1, 1, 0.25},
};

void BM_AmgSettings(benchmark::State& state) {
  const Setting& s = settings[state.range(0)];
  state.SetLabel(s.name);
  const SemLaplacian sem(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  const krylov::CsrMatrix lor = lor_matrix(sem, true);
  krylov::AmgOptions o;
  o.coarsening = s.coarsening;
  o.interpolation = s.interpolation;
  o.relaxation_down = s.down;
  o.relaxation_up = s.up;
  o.sweeps = s.sweeps;
  o.aggressive_levels = s.aggressive;
  o.strong_threshold = s.strong;
  const auto t0 = std::chrono::steady_clock::now();
  const krylov::AmgBuild built = krylov::make_boomeramg(lor, o);
  const double setup = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!built.preconditioner) {
    state.SkipWithError(built.error.c_str());
    return;
  }
  const std::vector<double> exact = manufactured(sem.size(), false);
  std::vector<double> b(sem.size()), x(sem.size());
  sem.apply(exact.data(), b.data());
  int its = 0;
  for (auto _ : state) {
    std::fill(x.begin(), x.end(), 0.0);
    const krylov::SolveReport rep = krylov::pcg(sem, built.preconditioner.get(), b.data(), x.data(), 1e-10, 300);
    if (!rep.converged) state.SkipWithError("not converged");
    its = rep.iterations;
  }
  state.counters["iterations"] = its;
  state.counters["operator_complexity"] = built.operator_complexity;
  state.counters["setup_s"] = setup;
}
void settings_args(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(std::size(settings)); ++i) {
    b->Args({i, 6, 7});
    b->Args({i, 10, 6});
  }
}
BENCHMARK(BM_AmgSettings)->Apply(settings_args)->Unit(benchmark::kMillisecond);

}  // namespace
