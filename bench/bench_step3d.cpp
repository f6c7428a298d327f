// One step of the 3D step loop on a 4 x 4 x 4 box of the unit cube at N = 8
// (walls at rest, a lid at z = 1 moving along x), started up from case files
// and initialised by INIT, with one thread and with all threads of the run
// time (argument "threads": 1, or 0 for all); the counters give the shares
// of the advection, pressure and diffusion phases in the step.  And one
// symmetry-face system of one element at N = 8.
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
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_symmetry.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 4;

using bench_support::Quiet;

// Start-up and INIT of the case, once.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_step3d_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        std::ofstream("box.msh") << bench_support::cube_mesh(M, 2);
        std::ofstream("tarno.cfg") << "mesh_file box.msh\ngvar_n 8\ngvar_rkv 100\ngvar_dt 0.005\n"
                                      "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 1.0 0.0 0.0\n";
        {
            const Quiet quiet;
            mesh::GET_CFG_INFO();
            ti_initialization::INIT_FOR_STEPPING();
        }
        std::filesystem::current_path(dir.parent_path());
        std::filesystem::remove_all(dir);
        parameters::IS_INITIALISED = true;
    });
}

void BM_TimeStep3D(benchmark::State& state) {
    set_up();
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::NUM_THREADS = state.range(0) == 0 ? core::team_size() : static_cast<int>(state.range(0));
    parameters::KEEP_STEPPING = true;
    parameters::TIME_ADVECTION = parameters::TIME_PRESSURE = parameters::TIME_DIFFUSION = 0.0;
    double total = 0.0;
    {
        const Quiet quiet;
        // The first steps of a run take orders 1 and 2 and build their
        // operators once: they stay out of the timing.
        ti_step::TIME_STEP_3D(3);
        parameters::TIME_ADVECTION = parameters::TIME_PRESSURE = parameters::TIME_DIFFUSION = 0.0;
        for (auto _ : state) {
            const double t0 = core::wall_time();
            ti_step::TIME_STEP_3D(1);
            total += core::wall_time() - t0;
        }
    }
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["advection_share"] = parameters::TIME_ADVECTION / total;
    state.counters["pressure_share"] = parameters::TIME_PRESSURE / total;
    state.counters["diffusion_share"] = parameters::TIME_DIFFUSION / total;
}
BENCHMARK(BM_TimeStep3D)->ArgNames({"threads"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The face system of face 1 (z = 0) of element 1 on element copies of a
// smooth field: set-up from the sparse derivative operators, the dense LU
// factorisation of order 3 N^2 = 192 and the solve.
void BM_SymmetryFace3D(benchmark::State& state) {
    set_up();
    const int npe = mesh::NPEREL;
    std::vector<double> u0(static_cast<size_t>(npe)), v0(u0.size()), w0(u0.size());
    for (int j = 0; j < npe; ++j) {
        u0[static_cast<size_t>(j)] = std::sin(0.01 * j);
        v0[static_cast<size_t>(j)] = std::cos(0.02 * j);
        w0[static_cast<size_t>(j)] = std::sin(0.03 * j) + 0.5;
    }
    std::vector<double> u = u0, v = v0, w = w0;
    const bool faces[6] = {true, false, false, false, false, false};
    for (auto _ : state) {
        state.PauseTiming();
        u = u0;
        v = v0;
        w = w0;
        state.ResumeTiming();
        ti_symmetry::CORRECT_SYMMETRY_FACES(1, faces, u.data(), v.data(), w.data());
        benchmark::DoNotOptimize(w.data());
    }
}
BENCHMARK(BM_SymmetryFace3D)->Unit(benchmark::kMicrosecond);

} // namespace
