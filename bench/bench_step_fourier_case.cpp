// Steps of the case bench/cases/fourier_cylinder (the 152-element cylinder at
// 9 nodes per side as a spectral-element/Fourier run of 16 modes, 30 planes,
// minimal antialiasing) on teams of 1 to 8 and 15 threads, whatever the
// machine's load.  Run pinned and with GOMP_SPINCOUNT=300000, as the program
// itself runs, e.g.
//   GOMP_SPINCOUNT=300000 taskset -c 0-7 bench/bench_step_fourier_case
// Each iteration is one call of TIME_STEP_FOURIER3D with STEPS steps; the
// counters give the wall time per step and the phase times per step
// (advection, pressure, diffusion: the mean over the team's threads).
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_fourier.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int STEPS = 4;

using bench_support::Quiet;

// Start-up, "fourier -k 16" and INIT of the case, once.
void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    core::init_runtime();
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TARNO_SOURCE_DIR) / "bench" / "cases" / "fourier_cylinder");
    {
        const Quiet quiet;
        parameters::NUM_THREADS = core::team_size();
        mesh::GET_CFG_INFO();
        parameters::FOURIER_ACTIVE = true;
        parameters::NPLANES = 30;
        parameters::NADV = parameters::NPLANES + 2;
        parameters::TWO_THIRDS_RULE = false;
        parameters::SEF_SPAN = 6.283185307179586;
        se_fourier::SEF_INIT_DFT_DESCRIPTOR();
        se_fourier::SEF_INIT_FOURIER_COMPUTATION();
        ti_initialization::INIT_FOR_STEPPING();
    }
    std::filesystem::current_path(old);
    parameters::IS_INITIALISED = true;
    parameters::KEEP_STEPPING = true;
    parameters::STOPCRIT = -1.0;
}

void reset_phase_times() {
    using namespace parameters;
    TIME_DFT = TIME_ADVECTION = TIME_PRESSURE = TIME_DIFFUSION = 0.0;
    TIME_SOLVE_PRESSURE = TIME_SOLVE_DIFFUSION = 0.0;
}

// Argument: threads.
void BM_FourierCylinder(benchmark::State& state) {
    set_up();
    parameters::NUM_THREADS = static_cast<int>(state.range(0));
    core::FOLLOW_MACHINE_LOAD = false;
    {
        const Quiet quiet;
        // The team, the work storage and the full history levels (the start's
        // lower orders done) before timing.
        ti_step::TIME_STEP_FOURIER3D(3);
    }
    reset_phase_times();
    for (auto _ : state) {
        const Quiet quiet;
        ti_step::TIME_STEP_FOURIER3D(STEPS);
    }
    core::FOLLOW_MACHINE_LOAD = true;
    const double steps = static_cast<double>(state.iterations()) * STEPS;
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["advection_ms"] = 1e3 * parameters::TIME_ADVECTION / steps;
    state.counters["pressure_ms"] = 1e3 * parameters::TIME_PRESSURE / steps;
    state.counters["diffusion_ms"] = 1e3 * parameters::TIME_DIFFUSION / steps;
    state.counters["dft_ms"] = 1e3 * parameters::TIME_DFT / steps;
}
BENCHMARK(BM_FourierCylinder)
    ->ArgNames({"threads"})
    ->DenseRange(1, 8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
