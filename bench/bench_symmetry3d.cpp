// One 3D step of a 4 x 4 x 4 box of the unit cube at N = 8 turned by 30
// degrees about z, with two symmetry faces: z = 0, whose w rows the viscous
// solves hold, and the turned y = 0, whose normal component couples u and v
// through the constraints of the solves (inflow at x = 0, outlet with p = 0
// at x = 1, walls elsewhere).  And the constraints' share alone: the
// multipliers and the corrected u, v and w of one new level.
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
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/symmetry_rows.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 4;
constexpr double TURN = 30.0 * 3.14159265358979323846 / 180.0;

// M^3 elements of the unit cube turned about z: faces z low (tag 4), y low
// (4), x high (3), y high (2), x low (1), z high (2).
std::string box_mesh() {
    std::ostringstream s;
    s.precision(17);
    auto id = [](int i, int j, int k) { return 1 + i + (M + 1) * (j + (M + 1) * k); };
    s << (M + 1) * (M + 1) * (M + 1) << "\n";
    const double c = std::cos(TURN), sn = std::sin(TURN);
    for (int k = 0; k <= M; ++k)
        for (int j = 0; j <= M; ++j)
            for (int i = 0; i <= M; ++i) {
                const double x = double(i) / M, y = double(j) / M;
                s << c * x - sn * y << " " << sn * x + c * y << " " << double(k) / M << " " << id(i, j, k) << "\n";
            }
    s << M * M * M << "\n";
    int e = 0;
    for (int k = 0; k < M; ++k)
        for (int j = 0; j < M; ++j)
            for (int i = 0; i < M; ++i) {
                s << ++e << " " << id(i, j, k) << " " << id(i + 1, j, k) << " " << id(i + 1, j + 1, k) << " "
                  << id(i, j + 1, k) << " " << id(i, j, k + 1) << " " << id(i + 1, j, k + 1) << " "
                  << id(i + 1, j + 1, k + 1) << " " << id(i, j + 1, k + 1);
                s << " " << 4 * (k == 0) << " " << 4 * (j == 0) << " " << 3 * (i == M - 1) << " "
                  << 2 * (j == M - 1) << " " << (i == 0) << " " << 2 * (k == M - 1) << " 1\n";
            }
    return s.str();
}


// Start-up and INIT of the case, once.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir =
            std::filesystem::temp_directory_path() / ("tarno_bench_symmetry3d_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        std::ofstream("box.msh") << box_mesh();
        char inflow[128];
        std::snprintf(inflow, sizeof inflow, "btag 1 vel 1 %.17g %.17g 0.0\n", std::cos(TURN), std::sin(TURN));
        std::ofstream("tarno.cfg") << "mesh_file box.msh\ngvar_n 8\ngvar_rkv 100\ngvar_dt 0.005\n" << inflow
                                   << "btag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\n"
                                      "btag 4 vel 5\n";
        {
            const bench_support::Quiet m;
            mesh::GET_CFG_INFO();
            ti_initialization::INIT_FOR_STEPPING();
        }
        std::filesystem::current_path(dir.parent_path());
        std::filesystem::remove_all(dir);
        parameters::IS_INITIALISED = true;
    });
}

void BM_TimeStep3DSymmetryFaces(benchmark::State& state) {
    set_up();
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::NUM_THREADS = state.range(0) == 0 ? core::team_size() : static_cast<int>(state.range(0));
    parameters::KEEP_STEPPING = true;
    {
        const bench_support::Quiet m;
        for (auto _ : state) ti_step::TIME_STEP_3D(1);
    }
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["held_w"] = static_cast<double>(symmetry_rows::HELD_W.size());
    state.counters["constraints"] = symmetry_rows::NUM_OBLIQUE;
}
BENCHMARK(BM_TimeStep3DSymmetryFaces)->ArgNames({"threads"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<double> sampled(const core::Array<int, 2>& numbering, int number, double a) {
    std::vector<double> v(static_cast<size_t>(number));
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            v[static_cast<size_t>(numbering(j, e) - 1)] =
                std::sin(a * mesh::LOCAL_X(m)) * std::cos(2.0 * mesh::LOCAL_Y(m)) + mesh::LOCAL_Z(m);
        }
    return v;
}

void BM_ObliqueFaceConstraints3D(benchmark::State& state) {
    set_up();
    auto u = sampled(mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U, 3.0);
    auto v = sampled(mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V, 2.0);
    auto w = sampled(mesh::GLOBAL_NUMBER_W, mesh::NUMBER_W, 1.0);
    for (auto _ : state) {
        symmetry_rows::IMPOSE_OBLIQUE_SIDES(core::View1<double>(u.data(), mesh::NUMBER_U),
                                            core::View1<double>(v.data(), mesh::NUMBER_V),
                                            core::View1<double>(w.data(), mesh::NUMBER_W));
        benchmark::DoNotOptimize(u.data());
    }
    state.counters["constraints"] = symmetry_rows::NUM_OBLIQUE;
}
BENCHMARK(BM_ObliqueFaceConstraints3D)->Unit(benchmark::kMicrosecond);

} // namespace
