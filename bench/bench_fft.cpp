// Batched forward and backward spanwise transforms of the size that the
// advection term of a Fourier run uses: 100,000 nodes on 24 planes (complex)
// and 16641 nodes on 98 planes (real data).  Three layouts: the whole table
// at once; blocks of 64 rows transformed where they lie (each transform
// reading its values `count` apart); and blocks of 64 rows copied into a
// compact table of the block (each plane's 64 values read once, as one
// contiguous run) and transformed there.
#include <cmath>
#include <complex>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/fft.hpp"

namespace {

constexpr long BLOCK = 64;

void fill(std::vector<std::complex<double>>& data) {
    for (size_t k = 0; k < data.size(); ++k) data[k] = {std::sin(0.37 * k), std::cos(0.11 * k)};
}

void BM_BatchedForwardBackward(benchmark::State& state) {
    const int planes = static_cast<int>(state.range(0));
    const std::int64_t nodes = state.range(1);
    fft::DftPlan plan;
    if (!plan.create(planes, nodes)) {
        state.SkipWithError("no plan");
        return;
    }
    std::vector<std::complex<double>> data(static_cast<size_t>(planes * nodes));
    fill(data);
    for (auto _ : state) {
        plan.forward(data.data());
        plan.backward(data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * planes * nodes);
}
BENCHMARK(BM_BatchedForwardBackward)->Args({24, 100000})->Unit(benchmark::kMillisecond);

// Blocks of rows transformed in place (planes `nodes` apart).
void BM_RowBlocksInPlace(benchmark::State& state) {
    const int planes = static_cast<int>(state.range(0));
    const std::int64_t nodes = state.range(1);
    fft::DftPlan whole, last;
    if (!whole.create(planes, BLOCK, nodes) || (nodes % BLOCK && !last.create(planes, nodes % BLOCK, nodes))) {
        state.SkipWithError("no plan");
        return;
    }
    std::vector<std::complex<double>> data(static_cast<size_t>(planes * nodes));
    fill(data);
    for (auto _ : state) {
        for (long g0 = 0; g0 < nodes; g0 += BLOCK) {
            const fft::DftPlan& p = g0 + BLOCK <= nodes ? whole : last;
            p.forward(data.data() + g0);
            p.backward(data.data() + g0);
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * planes * nodes);
}
BENCHMARK(BM_RowBlocksInPlace)->Args({24, 100000})->Unit(benchmark::kMillisecond);

// Blocks of rows through a compact table of the block.
void BM_RowBlocksCompact(benchmark::State& state) {
    const int planes = static_cast<int>(state.range(0));
    const std::int64_t nodes = state.range(1);
    fft::DftPlan plan;
    if (!plan.create(planes, BLOCK, BLOCK)) {
        state.SkipWithError("no plan");
        return;
    }
    std::vector<std::complex<double>> data(static_cast<size_t>(planes * nodes)), block(static_cast<size_t>(planes * BLOCK));
    fill(data);
    for (auto _ : state) {
        for (long g0 = 0; g0 < nodes; g0 += BLOCK) {
            const long nb = std::min(BLOCK, nodes - g0);
            for (int p = 0; p < planes; ++p)
                for (long j = 0; j < BLOCK; ++j) block[p * BLOCK + j] = j < nb ? data[p * nodes + g0 + j] : 0.0;
            plan.forward(block.data());
            plan.backward(block.data());
            for (int p = 0; p < planes; ++p)
                for (long j = 0; j < nb; ++j) data[p * nodes + g0 + j] = block[p * BLOCK + j];
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * planes * nodes);
}
BENCHMARK(BM_RowBlocksCompact)->Args({24, 100000})->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Real-data rows: backward then forward of blocks of 64 rows, in place or
// through a compact table of the block.
void BM_RealRowBlocks(benchmark::State& state) {
    const int planes = static_cast<int>(state.range(0));
    const std::int64_t nodes = state.range(1);
    const bool compact = state.range(2) != 0;
    const long ld = compact ? BLOCK : nodes;
    fft::RealDftPlan whole, last;
    if (!whole.create(planes, BLOCK, ld) || (!compact && nodes % BLOCK && !last.create(planes, nodes % BLOCK, ld))) {
        state.SkipWithError("no plan");
        return;
    }
    std::vector<std::complex<double>> c(static_cast<size_t>(planes * nodes)), cb(static_cast<size_t>(planes * BLOCK));
    std::vector<double> x(static_cast<size_t>(planes * nodes)), xb(static_cast<size_t>(planes * BLOCK));
    fill(c);
    for (auto _ : state) {
        for (long g0 = 0; g0 < nodes; g0 += BLOCK) {
            const long nb = std::min(BLOCK, nodes - g0);
            if (compact) {
                for (int p = 0; p <= planes / 2; ++p)
                    for (long j = 0; j < BLOCK; ++j) cb[p * BLOCK + j] = j < nb ? c[p * nodes + g0 + j] : 0.0;
                whole.backward(cb.data(), xb.data());
                whole.forward_unscaled(xb.data(), cb.data());
                for (int p = 0; p <= planes / 2; ++p)
                    for (long j = 0; j < nb; ++j) c[p * nodes + g0 + j] = cb[p * BLOCK + j];
                for (int p = 0; p < planes; ++p)
                    for (long j = 0; j < nb; ++j) x[p * nodes + g0 + j] = xb[p * BLOCK + j];
            } else {
                const fft::RealDftPlan& p = nb == BLOCK ? whole : last;
                p.backward(c.data() + g0, x.data() + g0);
                p.forward_unscaled(x.data() + g0, c.data() + g0);
            }
        }
        for (auto& v : c) v *= 1.0 / planes;
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * planes * nodes);
}
BENCHMARK(BM_RealRowBlocks)->ArgNames({"planes", "nodes", "compact"})->ArgsProduct({{34, 98}, {16641}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
