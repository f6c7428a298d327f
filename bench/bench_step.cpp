// Time steps of the 2D step loop on a channel [0,2] x [-1,1] of M x M
// elements at N nodes per side: parabolic inflow, walls, outlet with p = 0,
// started from the exact Poiseuille flow.  Each iteration is one call of
// TIME_STEP_2D with one step (its progress line discarded); reported as steps
// per second, on one thread and on the run time's default team.
// BM_StepCase runs the cases bench/cases/cylinder (152 elements around a
// cylinder) and bench/cases/channel32 (32 x 32 periodic channel), both at 9
// nodes per side, on teams of 1, 2, 4, 8 and 15 threads whatever the
// machine's load (run with GOMP_SPINCOUNT=300000, as the program itself does),
// and bench/cases/kovasznay_n13 (12 elements at 13 nodes per side, an
// outflow side with a prescribed gradient) on one thread.
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "mesh/global_number.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace {

std::string channel_mesh(int m) {
    return bench_support::box_mesh(m, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 1});
}

using bench_support::Quiet;

// Starts up and initialises the case of M x M elements at N, unless it is
// the case already set up.
void set_up(int m, int n) {
    static int current_m = 0, current_n = 0;
    if (m == current_m && n == current_n) return;
    current_m = m;
    current_n = n;
    static bool runtime = false;
    if (!runtime) core::init_runtime();
    runtime = true;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("bench_step_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("case.msh") << channel_mesh(m);
    std::ofstream("tarno.cfg") << "mesh_file case.msh\ngvar_n " << n
                               << "\ngvar_rkv 10\ngvar_dt 0.005\n"
                                  "btag 1 vel 1 '1-y*y' 0.0\nbtag 2 vel 1 0.0 0.0\n"
                                  "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
                                  "gvar_init_field '1-y*y' 0.0 0.0 '-0.2*(x-2)'\n";
    {
        Quiet quiet;
        // The flow vectors keep their first storage: a new case releases them.
        using namespace ti_vect;
        for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2,
                        &W_G1, &W_G0, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &ADV_U_RHS,
                        &ADV_V_RHS, &ADV_W_RHS})
            a->deallocate();
        parameters::NUM_THREADS = core::team_size();
        mesh::GET_CFG_INFO();
        ti_initialization::INIT_FOR_STEPPING();
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

// Starts up and initialises the case folder bench/cases/<name> unless it is
// the case set up last.
void set_up_case(const std::string& name) {
    static std::string current;
    if (name == current) return;
    current = name;
    static bool runtime = false;
    if (!runtime) core::init_runtime();
    runtime = true;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TARNO_SOURCE_DIR) / "bench" / "cases" / name);
    {
        Quiet quiet;
        using namespace ti_vect;
        for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2,
                        &W_G1, &W_G0, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &ADV_U_RHS,
                        &ADV_V_RHS, &ADV_W_RHS})
            a->deallocate();
        parameters::NUM_THREADS = core::team_size();
        mesh::GET_CFG_INFO();
        if (name == "channel32") parameters::PGRAD_X = 0.02;
        ti_initialization::INIT_FOR_STEPPING();
    }
    std::filesystem::current_path(old);
}

// Arguments: case (0 cylinder, 1 channel32, 2 kovasznay_n13), threads.
void BM_StepCase(benchmark::State& state) {
    const char* const names[] = {"cylinder", "channel32", "kovasznay_n13"};
    set_up_case(names[state.range(0)]);
    parameters::NUM_THREADS = static_cast<int>(state.range(1));
    core::FOLLOW_MACHINE_LOAD = false;
    parameters::KEEP_STEPPING = true;
    {
        Quiet quiet;
        for (auto _ : state) ti_step::TIME_STEP_2D(1, true);
    }
    core::FOLLOW_MACHINE_LOAD = true;
    state.SetLabel(names[state.range(0)]);
    state.counters["threads"] = parameters::NUM_THREADS;
}
BENCHMARK(BM_StepCase)
    ->Args({0, 1})->Args({0, 2})->Args({0, 4})->Args({0, 8})->Args({0, 15})
    ->Args({1, 1})->Args({1, 2})->Args({1, 4})->Args({1, 8})->Args({1, 15})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: elements per side, N, threads (0: the default team).
void BM_Step2D(benchmark::State& state) {
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    set_up(m, n);
    parameters::NUM_THREADS = state.range(2) > 0 ? static_cast<int>(state.range(2)) : core::team_size();
    parameters::KEEP_STEPPING = true;
    {
        Quiet quiet;
        for (auto _ : state) ti_step::TIME_STEP_2D(1, true);
    }
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["dofs_u"] = mesh::NUMBER_U;
}
BENCHMARK(BM_Step2D)
    ->Args({4, 5, 1})
    ->Args({4, 8, 1})
    ->Args({16, 5, 1})
    ->Args({16, 5, 0})
    ->Args({16, 8, 1})
    ->Args({16, 8, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
