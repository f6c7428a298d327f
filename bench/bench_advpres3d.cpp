// The hexahedral advection assembly and one pressure substep on a 4 x 4 x 4
// box of the unit cube at N = 8, started up from case files and initialised
// by INIT, with one thread and with all threads of the run time (argument
// "threads": 1, or 0 for all); the advection in each of the three forms.
// "node_time" is the time per element node, to set against the planar
// assemblies of bench_advpres.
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
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 4;


// Start-up and INIT of the case, once, with their console output discarded.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_advpres3d_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        std::ofstream("box.msh") << bench_support::cube_mesh(M);
        std::ofstream("tarno.cfg") << "mesh_file box.msh\ngvar_n 8\nbtag 1 vel 1 0.0 0.0 0.0\n";
        std::fflush(stdout);
        const int saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        mesh::GET_CFG_INFO();
        ti_initialization::INIT_FOR_STEPPING();
        std::fflush(stdout);
        dup2(saved, 1);
        close(null);
        close(saved);
        std::filesystem::current_path(dir.parent_path());
        std::filesystem::remove_all(dir);

        using namespace ti_vect;
        for (int g = 1; g <= mesh::NUMBER_U; ++g) U_G3(g) = std::sin(0.001 * g);
        for (int g = 1; g <= mesh::NUMBER_V; ++g) V_G3(g) = std::cos(0.002 * g);
        for (int g = 1; g <= mesh::NUMBER_W; ++g) W_G3(g) = std::sin(0.003 * g);
    });
}

void use_threads(const benchmark::State& state) {
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::NUM_THREADS = state.range(0) == 0 ? core::team_size() : static_cast<int>(state.range(0));
}

void BM_AdvectionRhs3D(benchmark::State& state) {
    set_up();
    use_threads(state);
    parameters::ADVECTION_FORM = static_cast<int>(state.range(1));
    core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V), dw(mesh::NUMBER_W);
    for (auto _ : state) {
        ti_advection::ADVECTION_RHS_3D(ti_vect::U_G3.view(), ti_vect::V_G3.view(), ti_vect::W_G3.view(),
                                       du.view(), dv.view(), dw.view());
        benchmark::DoNotOptimize(dw.data());
    }
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["method"] = parameters::DERIV_METHOD;
    state.counters["node_time"] = benchmark::Counter(static_cast<double>(mesh::NEL_NODES),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_AdvectionRhs3D)
    ->ArgNames({"threads", "form"})
    ->ArgsProduct({{1, 0}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// Right-hand side with the high-order term on the walls, condensed solve,
// gradient and projection of a copy of the velocity.
void BM_PressureFromPoisson3D(benchmark::State& state) {
    set_up();
    use_threads(state);
    parameters::HIGH_ORDER_PBC = true;
    core::Array<double, 1> u(mesh::NUMBER_U), v(mesh::NUMBER_V), w(mesh::NUMBER_W), p(mesh::NUMBER_P);
    p.fill(0.0);
    for (auto _ : state) {
        state.PauseTiming();
        u.copy_from(ti_vect::U_G3);
        v.copy_from(ti_vect::V_G3);
        w.copy_from(ti_vect::W_G3);
        state.ResumeTiming();
        ti_pressure::PRESSURE_FROM_POISSON_3D(u.view(), v.view(), w.view(), p.view());
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["threads"] = parameters::NUM_THREADS;
}
BENCHMARK(BM_PressureFromPoisson3D)->ArgNames({"threads"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
