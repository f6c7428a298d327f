// Evaluation speed of a compiled boundary expression, 6*y*(1-y)*sin(t), over
// the variable list of the configuration: one thread, and a parallel loop
// over nodes on every thread as the time steppers evaluate Dirichlet values.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <string>
#include <vector>

#include "input/math_parser.hpp"

namespace {

int compiled_handle() {
    static int handle = [] {
        int h = 0;
        math_parser::S_CREATEFN("6*y*(1-y)*sin(t)", "t x y z p rkv sr", h);
        return h;
    }();
    return handle;
}

void BM_EvaluateOneThread(benchmark::State& state) {
    const int h = compiled_handle();
    std::vector<double> vals = {0.3, 0.0, 0.25, 0.0, 0.0, 100.0, 0.0};
    std::string err;
    double result = 0.0;
    for (auto _ : state) {
        vals[2] += 1e-9;
        math_parser::S_EVALUATEFN_REAL(h, vals, result, &err);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateOneThread);

void BM_EvaluateAllThreads(benchmark::State& state) {
    const int h = compiled_handle();
    const int nodes = static_cast<int>(state.range(0));
    std::vector<double> out(nodes);
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int k = 0; k < nodes; ++k) {
            const double vals[7] = {0.3, 0.0, k / static_cast<double>(nodes), 0.0, 0.0, 100.0, 0.0};
            std::string err;
            math_parser::S_EVALUATEFN_REAL(h, vals, out[k], &err);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * nodes);
    state.counters["threads"] = omp_get_max_threads();
}
BENCHMARK(BM_EvaluateAllThreads)->Arg(100000)->UseRealTime();

} // namespace
