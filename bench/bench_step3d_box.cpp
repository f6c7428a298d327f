// One step of the 3D step loop on the timing case bench/cases/box3d (a
// channel box of 8 x 8 x 8 hexahedra at 6 nodes per side, periodic in x,
// symmetry planes in z, driven by a pressure gradient), started up from its
// case files and initialised by INIT once, on a team of the given size
// whatever the machine's load (pin the run to the cores wanted with
// taskset).  The counters give the shares of the advection, pressure and
// diffusion phases and of the boundary solves in the step.
//
// BM_RampStart3DBox times the three steps of a start (orders 1, 2 and the
// full order 3, the first two solving their viscous systems by conjugate
// gradients through INIT's operators), each iteration from a history of one
// level as after INIT; the counter steady_steps gives them in steady steps
// of the same run, ramp_iterations the iterations of the order-2 solve.
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/time_int.hpp"

namespace {

using bench_support::Quiet;

// Start-up and INIT of the case, once; false when its files are missing.
bool set_up() {
    static bool ready = false;
    static std::once_flag once;
    std::call_once(once, [] {
        namespace fs = std::filesystem;
        const fs::path cases = fs::path(TARNO_SOURCE_DIR) / "bench" / "cases" / "box3d";
        if (!fs::exists(cases / "box.msh") || !fs::exists(cases / "tarno.cfg")) return;
        core::init_runtime();
        const auto dir = fs::temp_directory_path() / ("tarno_bench_step3d_box_" + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::copy_file(cases / "box.msh", dir / "box.msh");
        fs::copy_file(cases / "tarno.cfg", dir / "tarno.cfg");
        const fs::path back = fs::current_path();
        fs::current_path(dir);
        {
            const Quiet quiet;
            mesh::GET_CFG_INFO();
            parameters::PGRAD_X = 0.02;  // the case's "pgrad 0.02 0.0 0.0"
            ti_initialization::INIT_FOR_STEPPING();
        }
        fs::current_path(back);
        fs::remove_all(dir);
        parameters::IS_INITIALISED = true;
        ready = true;
    });
    return ready;
}

void BM_TimeStep3DBox(benchmark::State& state) {
    if (!set_up()) {
        state.SkipWithError("case files of bench/cases/box3d not found");
        return;
    }
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::NUM_THREADS = static_cast<int>(state.range(0));
    parameters::KEEP_STEPPING = true;
    core::FOLLOW_MACHINE_LOAD = false;
    double total = 0.0;
    {
        const Quiet quiet;
        // The first steps of a run take orders 1 and 2 and build their
        // operators once: they stay out of the timing.
        static bool ramped = false;
        if (!ramped) ti_step::TIME_STEP_3D(3);
        ramped = true;
        parameters::TIME_ADVECTION = parameters::TIME_PRESSURE = parameters::TIME_DIFFUSION = 0.0;
        parameters::TIME_SOLVE_PRESSURE = parameters::TIME_SOLVE_DIFFUSION = 0.0;
        for (auto _ : state) {
            const double t0 = core::wall_time();
            ti_step::TIME_STEP_3D(1);
            total += core::wall_time() - t0;
        }
    }
    core::FOLLOW_MACHINE_LOAD = true;
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["advection_share"] = parameters::TIME_ADVECTION / total;
    state.counters["pressure_share"] = parameters::TIME_PRESSURE / total;
    state.counters["diffusion_share"] = parameters::TIME_DIFFUSION / total;
    state.counters["solve_share"] = (parameters::TIME_SOLVE_PRESSURE + parameters::TIME_SOLVE_DIFFUSION) / total;
}
BENCHMARK(BM_TimeStep3DBox)
    ->ArgNames({"threads"})
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_RampStart3DBox(benchmark::State& state) {
    if (!set_up()) {
        state.SkipWithError("case files of bench/cases/box3d not found");
        return;
    }
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::NUM_THREADS = static_cast<int>(state.range(0));
    parameters::KEEP_STEPPING = true;
    core::FOLLOW_MACHINE_LOAD = false;
    double ramp = 0.0, steady = 0.0;
    long starts = 0;
    int iterations = 0;
    {
        const Quiet quiet;
        for (auto _ : state) {
            // A start: one history level, the next steps at orders 1, 2, 3.
            parameters::BASE_HISTORY_LEVELS = parameters::SCALAR_HISTORY_LEVELS = 1;
            const double t0 = core::wall_time();
            ti_step::TIME_STEP_3D(3);
            ramp += core::wall_time() - t0;
            iterations = ti_diffusion::LAST_RAMP_ITERATIONS;
            ++starts;
        }
        // Steady steps of the same flow, after the timed loop.
        const double t1 = core::wall_time();
        ti_step::TIME_STEP_3D(3);
        steady = (core::wall_time() - t1) / 3.0;
    }
    core::FOLLOW_MACHINE_LOAD = true;
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["steady_steps"] = starts > 0 && steady > 0.0 ? ramp / starts / steady : 0.0;
    state.counters["ramp_iterations"] = iterations;
}
BENCHMARK(BM_RampStart3DBox)
    ->ArgNames({"threads"})
    ->Arg(1)->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace
