// TRACK seed and TRACK sample of a run without Fourier modes on a 100 x 100
// channel of the unit square at N = 5 (10^4 elements): seeding a grid of
// 100 x 100 points (one point search each), and sampling the flow at those
// 10^4 particles (each located afresh from its position, its line
// appended to a scratch file emptied between the runs).  Both run on the calling thread.
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "output/ptcl_files.hpp"
#include "particles/ptcl_population.hpp"
#include "particles/ptcl_state.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 100;

// Start-up and INIT of the channel, once, with the console output dropped.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_seed_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        std::ofstream("channel.msh") << bench_support::box_mesh(M, 0.0, 1.0, 0.0, 1.0, {2, 3, 2, 1});
        std::ofstream("tarno.cfg") << "mesh_file channel.msh\ngvar_n 5\n"
                                      "btag 1 vel 1 '4*y*(1-y)' 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 p 1 0.0\n"
                                      "gvar_init_field '4*y*(1-y)' '0' '0' '0'\n";
        {
            const bench_support::Quiet quiet;
            mesh::GET_CFG_INFO();
            ti_initialization::INIT_FOR_STEPPING();
        }
        std::filesystem::current_path(dir.parent_path());
        std::filesystem::remove_all(dir);
    });
}

void BM_TrackSeed(benchmark::State& state) {
    set_up();
    for (auto _ : state) ptcl_tracking::TRACK_SEED(0.01);
    state.counters["particles"] = parameters::NUM_PTCLS;
    state.SetItemsProcessed(state.iterations() * parameters::NUM_PTCLS);
}
BENCHMARK(BM_TrackSeed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrackSamplePlain(benchmark::State& state) {
    set_up();
    ptcl_tracking::TRACK_SEED(0.01);
    const bench_support::ScratchFile samples("track_sample.dat");
    for (auto _ : state) {
        state.PauseTiming();
        samples.clear();
        state.ResumeTiming();
        const bench_support::Quiet quiet;
        benchmark::DoNotOptimize(ptcl_tracking::TRACK_SAMPLE(samples.path()));
    }
    state.counters["particles"] = parameters::NUM_PTCLS;
    state.SetItemsProcessed(state.iterations() * parameters::NUM_PTCLS);
}
BENCHMARK(BM_TrackSamplePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
