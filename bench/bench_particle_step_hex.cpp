// One particle step of a hexahedral run: the unit cube in 8 x 8 x 8 elements
// at N = 5 in the frozen oblique stream (1, 0.37, 0.21), with the 1000
// particles of TRACK seed 0.1 (a fifth of them on element faces, edges and
// vertices), on one thread and on four, for particle steps of 1 and of 10
// flow steps.  Every iteration starts from the seeded particles, so each
// times the same walks across element sides.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "bench_support.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_population.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_step.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "particles/ptcl_weights.hpp"
#include "timeint/time_int.hpp"

namespace {

using namespace ptcl_tracking_data;

constexpr int M = 8;


struct Seeded {
    core::Array<double, 1> xi1, xi2, xi3;
    core::Array<int, 1> elem, id;
    int n = 0;
};
Seeded seeded;

void copy_into(const core::Array<double, 1>& from, core::Array<double, 1>& to) {
    to.deallocate();
    to.allocate(from.size());
    for (long i = 1; i <= from.size(); ++i) to(i) = from(i);
}
void copy_into(const core::Array<int, 1>& from, core::Array<int, 1>& to) {
    to.deallocate();
    to.allocate(from.size());
    for (long i = 1; i <= from.size(); ++i) to(i) = from(i);
}

// Start-up, INIT and TRACK seed 0.1 of the cube, once, console dropped.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_ptcl_hex_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const auto home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::ofstream("cube.msh") << bench_support::cube_mesh(M);
        std::ofstream("tarno.cfg") << "mesh_file cube.msh\ngvar_n 5\n"
                                      "btag 1 vel 1 '1' '0.37' '0.21'\n"
                                      "gvar_init_field '1' '0.37' '0.21' '0'\n";
        {
            const bench_support::Quiet quiet;
            mesh::GET_CFG_INFO();
            ti_initialization::INIT_FOR_STEPPING();
            ptcl_tracking::TRACK_SEED(0.1);
            ptcl_tracking::TRACK_PARTICLES_INIT();
        }
        std::filesystem::current_path(home);
        std::filesystem::remove_all(dir);
        copy_into(PTCL_XI1, seeded.xi1);
        copy_into(PTCL_XI2, seeded.xi2);
        copy_into(PTCL_XI3, seeded.xi3);
        copy_into(PTCL_ELEM, seeded.elem);
        copy_into(PTCL_ID, seeded.id);
        seeded.n = NUM_PTCLS;
    });
}

void reseed() {
    copy_into(seeded.xi1, PTCL_XI1);
    copy_into(seeded.xi2, PTCL_XI2);
    copy_into(seeded.xi3, PTCL_XI3);
    copy_into(seeded.elem, PTCL_ELEM);
    copy_into(seeded.id, PTCL_ID);
    NUM_PTCLS = seeded.n;
}

// Arguments: threads, flow steps per particle step.
void BM_ParticleStepHexCube(benchmark::State& state) {
    set_up();
    parameters::NUM_THREADS = static_cast<int>(state.range(0));
    omp_set_num_threads(parameters::NUM_THREADS);
    core::FOLLOW_MACHINE_LOAD = false;
    core::follow_machine_load();
    parameters::TRACK_STEPS = static_cast<int>(state.range(1));
    parameters::INJECTION_ACTIVE = false;
    PTCL_DIFFUSION = false;
    ptcl_tracking::BUILD_TEMPORAL_INTERP_COEFFS();
    {
        const bench_support::Quiet quiet;
        for (auto _ : state) {
            state.PauseTiming();
            reseed();
            NUM_STORED_VEL_FIELDS = 3;
            state.ResumeTiming();
            ptcl_tracking::TRACK_STEP_SE();
        }
    }
    core::FOLLOW_MACHINE_LOAD = true;
    state.counters["particles"] = seeded.n;
    state.counters["kept"] = NUM_PTCLS;
    state.SetItemsProcessed(state.iterations() * seeded.n);
}
BENCHMARK(BM_ParticleStepHexCube)->Args({1, 1})->Args({4, 1})->Args({1, 10})->Args({4, 10})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
