// INT "u*u+v*v" of a planar run: the square [0, 1] x [0, 1] of 100 x 100
// elements at N = 8 (640,000 element nodes, one evaluation each), started
// from a channel profile.  One iteration is one whole command: compiling,
// the element loop with its derivatives and evaluations, and the data line
// appended in a temporary folder (console lines discarded).
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "output/l2norm.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 100, NODES = 8;

using bench_support::Quiet;

const std::filesystem::path& case_dir() {
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("bench_integral_" + std::to_string(getpid()));
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    core::init_runtime();
    std::filesystem::create_directories(case_dir());
    std::filesystem::current_path(case_dir());
    std::ofstream("case.msh") << bench_support::box_mesh(M, 0.0, 1.0, 0.0, 1.0, {1, 2, 1, 1});
    std::ofstream("tarno.cfg") << "mesh_file case.msh\ngvar_n " << NODES
                               << "\nbtag 1 vel 1 'y*(1-y)' '0.1*x*y'\nbtag 2 vel 2 0.0 0.0\nbtag 2 p 1 0.0\n"
                                  "gvar_init_field 'y*(1-y)' '0.1*x*y' '0' 'x'\n";
    Quiet quiet;
    parameters::NUM_THREADS = core::team_size();
    mesh::GET_CFG_INFO();
    ti_initialization::INIT_FOR_STEPPING();
}

void BM_IntegralPlanar(benchmark::State& state) {
    set_up();
    double value = 0.0;
    {
        Quiet quiet;
        for (auto _ : state) value = l2norm::EVALUATE_INTEGRAL("integral.dat", "u*u+v*v", 0);
    }
    state.counters["integral"] = value;
    state.counters["nodes_per_s"] = benchmark::Counter(static_cast<double>(mesh::NELEM) * mesh::NPEREL,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IntegralPlanar)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
