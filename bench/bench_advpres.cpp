// The advection assemblies and one pressure substep on a 32 x 32 channel of
// the unit square at N = 8, started up from case files and initialised by
// INIT, with one thread and with all threads of the run time (argument
// "threads": 1, or 0 for all); and the linearised advection of one
// perturbation field (forward and adjoint), which runs on the calling thread
// as each field's task does (compare with the base term at threads:1, form:3).
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_pressure.hpp"
#include "timeint/ti_pressure_steps.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 32;

std::string channel_mesh() {
    return bench_support::box_mesh(M, 0.0, 1.0, 0.0, 1.0, {2, 3, 2, 1});
}

// Start-up and INIT of the case, once, with their console output discarded.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_advpres_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        std::ofstream("channel.msh") << channel_mesh();
        std::ofstream("tarno.cfg") << "mesh_file channel.msh\ngvar_n 8\n"
                                      "btag 1 vel 1 '4*y*(1-y)' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                                      "btag 3 p 1 0.0\n";
        std::fflush(stdout);
        const int saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        parameters::WVEL_ACTIVE = true;
        mesh::GET_CFG_INFO();
        ti_initialization::INIT_FOR_STEPPING();
        std::fflush(stdout);
        dup2(saved, 1);
        close(null);
        close(saved);
        std::filesystem::current_path(dir.parent_path());
        std::filesystem::remove_all(dir);

        // A smooth estimate and gradient arrays that go with it.
        using namespace ti_vect;
        for (int g = 1; g <= mesh::NUMBER_U; ++g) U_G3(g) = std::sin(0.001 * g);
        for (int g = 1; g <= mesh::NUMBER_V; ++g) V_G3(g) = std::cos(0.002 * g);
        for (int g = 1; g <= mesh::NUMBER_W; ++g) W_G3(g) = std::sin(0.003 * g);
        for (long i = 1; i <= mesh::NEL_NODES; ++i) {
            DUDX_EL3(i) = std::sin(0.1 * i);
            DUDY_EL3(i) = std::cos(0.1 * i);
            DVDX_EL3(i) = std::sin(0.2 * i);
            DVDY_EL3(i) = std::cos(0.2 * i);
            DWDX_EL3(i) = std::sin(0.3 * i);
            DWDY_EL3(i) = std::cos(0.3 * i);
        }
    });
}

void use_threads(const benchmark::State& state) {
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::NUM_THREADS = state.range(0) == 0 ? core::team_size() : static_cast<int>(state.range(0));
}

void BM_AdvectionRhs2D(benchmark::State& state) {
    set_up();
    use_threads(state);
    parameters::ADVECTION_FORM = static_cast<int>(state.range(1));
    core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V);
    for (auto _ : state) {
        ti_advection::ADVECTION_RHS_2D(ti_vect::U_G3.view(), ti_vect::V_G3.view(), du.view(), dv.view());
        benchmark::DoNotOptimize(du.data());
    }
    state.counters["threads"] = parameters::NUM_THREADS;
}
BENCHMARK(BM_AdvectionRhs2D)
    ->ArgNames({"threads", "form"})
    ->ArgsProduct({{1, 4, 0}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

void BM_AdvectionRhs2DW(benchmark::State& state) {
    set_up();
    use_threads(state);
    parameters::ADVECTION_FORM = static_cast<int>(state.range(1));
    core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V), dw(mesh::NUMBER_W);
    for (auto _ : state) {
        ti_advection::ADVECTION_RHS_2D_W(ti_vect::U_G3.view(), ti_vect::V_G3.view(), ti_vect::W_G3.view(),
                                         du.view(), dv.view(), dw.view());
        benchmark::DoNotOptimize(dw.data());
    }
    state.counters["threads"] = parameters::NUM_THREADS;
}
BENCHMARK(BM_AdvectionRhs2DW)
    ->ArgNames({"threads", "form"})
    ->ArgsProduct({{1, 4, 0}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// Right-hand side, boundary terms, condensed solve, gradient and projection;
// "solver_share" is the part of the time spent in the sparse solve.
void BM_PressureFromPoisson2D(benchmark::State& state) {
    set_up();
    use_threads(state);
    parameters::ADVECTION_FORM = 3;
    core::Array<double, 1> u, v, p;
    double solve = 0.0, total = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        u.copy_from(ti_vect::U_G3);
        v.copy_from(ti_vect::V_G3);
        p.copy_from(ti_vect::P_G);
        const double s0 = parameters::TIME_SOLVE_PRESSURE;
        state.ResumeTiming();
        const double t0 = core::wall_time();
        ti_pressure::PRESSURE_FROM_POISSON_2D(u.view(), v.view(), p.view());
        total += core::wall_time() - t0;
        solve += parameters::TIME_SOLVE_PRESSURE - s0;
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["solver_share"] = total > 0.0 ? solve / total : 0.0;
    state.counters["threads"] = parameters::NUM_THREADS;
}
BENCHMARK(BM_PressureFromPoisson2D)->ArgNames({"threads"})->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The steps of the substep apart (right-hand side element loop, high-order
// term, gradient with projection).
void BM_PressureSteps(benchmark::State& state) {
    set_up();
    use_threads(state);
    const int step = static_cast<int>(state.range(1));
    core::Array<double, 1> u, v, rhs(mesh::NUMBER_P);
    u.copy_from(ti_vect::U_G3);
    v.copy_from(ti_vect::V_G3);
    for (auto _ : state) {
        switch (step) {
        case 1: ti_pressure::steps::poisson_rhs_elements(u.view(), v.view(), rhs.view()); break;
        case 2: ti_pressure::steps::add_high_order_term(rhs.view()); break;
        default: ti_pressure::steps::project_velocity(ti_vect::P_G.view(), u.view(), v.view()); break;
        }
        benchmark::DoNotOptimize(rhs.data());
    }
}
BENCHMARK(BM_PressureSteps)
    ->ArgNames({"threads", "step"})
    ->Args({1, 1})->Args({4, 1})->Args({1, 2})->Args({1, 3})
    ->Unit(benchmark::kMillisecond);

void BM_PerturbationAdvection(benchmark::State& state) {
    set_up();
    const bool forward = state.range(0) != 0;
    core::Array<double, 1> up(mesh::NUMBER_U), vp(mesh::NUMBER_V), wp(mesh::NUMBER_W);
    for (int g = 1; g <= mesh::NUMBER_U; ++g) up(g) = std::cos(0.004 * g);
    for (int g = 1; g <= mesh::NUMBER_V; ++g) vp(g) = std::sin(0.005 * g);
    for (int g = 1; g <= mesh::NUMBER_W; ++g) wp(g) = std::cos(0.006 * g);
    core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V), dw(mesh::NUMBER_W);
    for (auto _ : state) {
        ti_advection::ADVECTION_RHS_2D_PERT(ti_vect::U_G3.view(), ti_vect::V_G3.view(), up.view(), vp.view(),
                                            wp.view(), du.view(), dv.view(), dw.view(), forward);
        benchmark::DoNotOptimize(dw.data());
    }
}
BENCHMARK(BM_PerturbationAdvection)->ArgNames({"forward"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
