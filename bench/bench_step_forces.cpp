// One step of the periodic channel [0,2] x [-1,1] on 16 x 16 elements at
// N = 8, driven by the imposed pressure gradient (argument 0) or by the
// Lorenz force of the gvar_lorenz statement (argument 1), which costs one
// expression evaluation per u and v dof per step.
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 16;

std::string channel_mesh() {
    // Elements are squares of side 2/16 = 0.125. Tag 1 marks the walls y = -1 and 1, tags 2 and 3
    // the two x sides, and the btag lines in set_up must match.
    return bench_support::box_mesh(M, 0.0, 2.0, -1.0, 1.0, {1, 2, 1, 3});
}

using bench_support::Quiet;

void set_up() {
    static std::once_flag once;
    // The library may enter the benchmark function several times per argument, so mesh and solver
    // set-up runs once and both arguments share its state.
    std::call_once(once, [] {
        core::init_runtime();
        parameters::NUM_THREADS = core::team_size();
        const auto dir = std::filesystem::temp_directory_path() /
                         ("tarno_bench_step_forces_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // GET_CFG_INFO reads it.
        std::ofstream("channel.msh") << channel_mesh();
        std::ofstream("tarno.cfg") << "mesh_file channel.msh\ngvar_n 8\ngvar_rkv 10.0\n"
                                      "gvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\n"
                                      "btag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
                                      "gvar_init_field '1-y*y' 0.0 0.0 0.0\n"
                                      "gvar_lorenz '0.2+0.0*(x+y+p)' '0.0*p'\n";
        {
            Quiet quiet;
            mesh::GET_CFG_INFO();
            ti_initialization::INIT_FOR_STEPPING();
        }
        // Step out of the directory before it is deleted; the process stays in its parent
        // afterwards.
        std::filesystem::current_path(dir.parent_path());
        std::filesystem::remove_all(dir);
        parameters::IS_INITIALISED = true;
    });
}

void BM_ChannelStep(benchmark::State& state) {
    set_up();
    const bool lorenz = state.range(0) != 0;
    // Both drives are set on every entry because these globals outlive a run. Exactly one is on,
    // each of strength 0.2: the zero-weighted terms of the gvar_lorenz expression name x, y and p
    // without changing its value.
    parameters::LORENZ_ACTIVE = lorenz;
    parameters::PGRAD_X = lorenz ? 0.0 : 0.2;
    Quiet quiet;
    for (auto _ : state) ti_step::TIME_STEP_2D(1, true);
    state.SetLabel(lorenz ? "Lorenz force" : "pressure gradient");
}
BENCHMARK(BM_ChannelStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
