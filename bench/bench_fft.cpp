// One batched forward and backward spanwise transform of the size that the
// advection term of a Fourier run uses: 100,000 nodes on 24 planes.
#include <cmath>
#include <complex>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/fft.hpp"

namespace {

void BM_BatchedForwardBackward(benchmark::State& state) {
    const int planes = static_cast<int>(state.range(0));
    const std::int64_t nodes = state.range(1);
    fft::DftPlan plan;
    if (!plan.create(planes, nodes)) {
        state.SkipWithError("no plan");
        return;
    }
    std::vector<std::complex<double>> data(static_cast<size_t>(planes * nodes));
    for (size_t k = 0; k < data.size(); ++k) data[k] = {std::sin(0.37 * k), std::cos(0.11 * k)};
    for (auto _ : state) {
        plan.forward(data.data());
        plan.backward(data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * planes * nodes);
}
BENCHMARK(BM_BatchedForwardBackward)->Args({24, 100000})->Unit(benchmark::kMillisecond);

} // namespace
