// One step of a spectral-element/Fourier run on a 16 x 16 channel of the unit
// square at N = 8, periodic in x with walls at y = 0 and 1, for 4 .. 64
// planes on one thread ("planes"; NPLANES/2 + 1 stored modes), beside 32
// steps of the 2D step loop on the same mesh; and the per-mode region alone
// (advection term off) at 16 and 32 planes on 1, 2, 4 and 8 threads, and
// at 16 planes as an axisymmetric run ("axi": the side y = 0 is the axis,
// with the radius weights, the axis rules and v and w solved through the
// swirl variables v + i w and v - i w).
// Counters: "modes", and for the region the wall time per
// ceil(modes/threads), which stays flat when the region scales.
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_fourier.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 16;

// Walls at y = 0 and 1; in axisymmetric runs y = 0 is the axis (tag 4, no
// condition).
std::string channel_mesh(bool axi) {
    return bench_support::box_mesh(M, 0.0, 1.0, 0.0, 1.0, {axi ? 4 : 2, 3, 2, 1});
}

using bench_support::Quiet;

// Start-up and INIT of the channel as a Fourier run of `planes` planes (a
// 2D run for 0), axisymmetric with AXI, remade only when these change.
void set_up(int planes, bool axi = false) {
    static int current = -1;
    const int wanted = 2 * planes + (axi ? 1 : 0);
    if (wanted == current) return;
    current = wanted;
    core::init_runtime();
    core::FOLLOW_MACHINE_LOAD = false;
    const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_sefstep_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream("channel.msh") << channel_mesh(axi);
    std::ofstream("tarno.cfg") << "mesh_file channel.msh\ngvar_n 8\ngvar_rkv 100\ngvar_dt 0.001\n"
                                  "btag 1 vel 4\nbtag 1 p 4\nbtag 3 vel 4\nbtag 3 p 4\n"
                                  "btag 2 vel 1 0.0 0.0 0.0\n"
                                  "gvar_init_field '4*y*(1-y)*(1+0.1*cos(z)*sin(6.283185307179586*x))' "
                                  "'0.1*y*(1-y)*sin(2*z)' '0.1*y*(1-y)*cos(z)' 0.0\n";
    {
        const Quiet quiet;
        mesh::GET_CFG_INFO();
        parameters::AXISYMMETRIC = axi;
        parameters::FOURIER_ACTIVE = planes > 0;
        parameters::NPLANES = planes > 0 ? planes : 1;
        parameters::NADV = planes + 2;
        parameters::TWO_THIRDS_RULE = false;
        parameters::SEF_SPAN = 6.283185307179586;
        if (planes > 0) {
            se_fourier::SEF_INIT_DFT_DESCRIPTOR();
            se_fourier::SEF_INIT_FOURIER_COMPUTATION();
        }
        parameters::NUM_THREADS = core::team_size();
        ti_initialization::INIT_FOR_STEPPING();
    }
    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir);
    parameters::IS_INITIALISED = true;
}

void BM_FourierStep(benchmark::State& state) {
    const int planes = static_cast<int>(state.range(0));
    set_up(planes);
    parameters::NUM_THREADS = 1;
    parameters::KEEP_STEPPING = true;
    parameters::STOPCRIT = -1.0;
    {
        const Quiet quiet;
        ti_step::TIME_STEP_FOURIER3D(3);   // work storage sized and the start's lower orders done before timing
    }
    parameters::TIME_DFT = parameters::TIME_ADVECTION = parameters::TIME_PRESSURE = parameters::TIME_DIFFUSION = 0.0;
    parameters::TIME_SOLVE_PRESSURE = parameters::TIME_SOLVE_DIFFUSION = 0.0;
    for (auto _ : state) {
        const Quiet quiet;
        ti_step::TIME_STEP_FOURIER3D(1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["modes"] = planes / 2 + 1;
    state.counters["advection_ms"] = 1e3 * parameters::TIME_ADVECTION / n;
    state.counters["pressure_ms"] = 1e3 * parameters::TIME_PRESSURE / n;
    state.counters["diffusion_ms"] = 1e3 * parameters::TIME_DIFFUSION / n;
    state.counters["dft_ms"] = 1e3 * parameters::TIME_DFT / n;
    state.counters["sparse_p_ms"] = 1e3 * parameters::TIME_SOLVE_PRESSURE / n;
    state.counters["sparse_d_ms"] = 1e3 * parameters::TIME_SOLVE_DIFFUSION / n;
}
BENCHMARK(BM_FourierStep)->ArgNames({"planes"})->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(62)->Arg(64)->Unit(
    benchmark::kMillisecond);

void BM_ModeRegion(benchmark::State& state) {
    const int planes = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    set_up(planes, state.range(2) != 0);
    parameters::NUM_THREADS = threads;
    parameters::DO_ADVECTION = false;
    const ti_step::FourierStepTerms terms{nullptr, nullptr, nullptr, nullptr, {0.0, 0.0, 0.0}};
    ti_step::SEF_MODE_SOLVES(terms);
    for (auto _ : state) ti_step::SEF_MODE_SOLVES(terms);
    parameters::DO_ADVECTION = true;
    const int modes = planes / 2 + 1;
    state.counters["modes"] = modes;
    state.counters["per_round"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                         ((modes + threads - 1) / threads),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModeRegion)
    ->ArgNames({"planes", "threads", "axi"})
    ->ArgsProduct({{16, 32}, {1, 2, 4, 8}, {0}})
    ->ArgsProduct({{16}, {1, 2, 4, 8}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 32 steps of the 2D step loop on the same mesh (the planar run), the
// measure of one step with 32 stored modes (62 planes), with the time of
// each phase over the 32 steps.
void BM_Step2DTimes32(benchmark::State& state) {
    set_up(0);
    parameters::NUM_THREADS = 1;
    parameters::KEEP_STEPPING = true;
    parameters::STOPCRIT = -1.0;
    parameters::TIME_ADVECTION = parameters::TIME_PRESSURE = parameters::TIME_DIFFUSION = 0.0;
    parameters::TIME_SOLVE_PRESSURE = parameters::TIME_SOLVE_DIFFUSION = 0.0;
    for (auto _ : state) {
        const Quiet quiet;
        ti_step::TIME_STEP_2D(32, true);
    }
    // The phases of the 32 steps, beside those of one Fourier step.
    const double n = static_cast<double>(state.iterations());
    state.counters["advection_ms"] = 1e3 * parameters::TIME_ADVECTION / n;
    state.counters["pressure_ms"] = 1e3 * parameters::TIME_PRESSURE / n;
    state.counters["diffusion_ms"] = 1e3 * parameters::TIME_DIFFUSION / n;
    state.counters["sparse_p_ms"] = 1e3 * parameters::TIME_SOLVE_PRESSURE / n;
    state.counters["sparse_d_ms"] = 1e3 * parameters::TIME_SOLVE_DIFFUSION / n;
}
BENCHMARK(BM_Step2DTimes32)->Unit(benchmark::kMillisecond);

} // namespace
