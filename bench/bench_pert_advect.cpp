// The linearised advection of one perturbation field (forward and adjoint)
// and of its scalar, beside the base-flow advection term of the same mesh:
// a 32 x 32 channel of the unit square at N = 8, started up from case files
// and initialised by INIT; the perturbation terms run on the calling thread,
// as each field's task does.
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
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 32;

std::string channel_mesh() {
    std::ostringstream s;
    s.precision(17);
    auto id = [](int i, int j) { return 1 + i + (M + 1) * j; };
    s << (M + 1) * (M + 1) << "\n";
    for (int j = 0; j <= M; ++j)
        for (int i = 0; i <= M; ++i) s << double(i) / M << " " << double(j) / M << " " << id(i, j) << "\n";
    s << M * M << "\n";
    int e = 0;
    for (int j = 0; j < M; ++j)
        for (int i = 0; i < M; ++i)
            s << ++e << " " << id(i, j) << " " << id(i + 1, j) << " " << id(i + 1, j + 1) << " "
              << id(i, j + 1) << " " << (j == 0 ? 2 : 0) << " " << (i == M - 1 ? 3 : 0) << " "
              << (j == M - 1 ? 2 : 0) << " " << (i == 0 ? 1 : 0) << " 1\n";
    return s.str();
}

// Start-up and INIT of the case, once, with their console output discarded.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_pert_advect_" + std::to_string(getpid()));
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


// The base-flow term on one thread, for comparison.
void BM_BaseAdvection(benchmark::State& state) {
    set_up();
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    parameters::ADVECTION_FORM = 3;
    core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V);
    for (auto _ : state) {
        ti_advection::ADVECTION_RHS_2D(ti_vect::U_G3.view(), ti_vect::V_G3.view(), du.view(), dv.view());
        benchmark::DoNotOptimize(du.data());
    }
}
BENCHMARK(BM_BaseAdvection)->Unit(benchmark::kMillisecond);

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
