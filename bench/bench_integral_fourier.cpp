// INT "u*u+v*v" of a spectral-element/Fourier run: the square [0, 1] x [0, 1]
// of 16 x 16 elements at N = 8 with NPLANES 16 (9 modes, NADV 18), fields
// with a spanwise dependence.  One iteration is one whole command: the
// spectra of the modes (the parallel loop), the transforms, the evaluations
// on 18 planes and the data line; on one thread and on all threads.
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
#include "timeint/se_fourier.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 16, NODES = 8, PLANES = 16;

using bench_support::Quiet;

const std::filesystem::path& case_dir() {
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("bench_integral_fourier_" + std::to_string(getpid()));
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
    std::ofstream("tarno.cfg")
        << "mesh_file case.msh\ngvar_n " << NODES
        << "\nbtag 1 vel 1 'y*(1-y)*(1+0.1*cos(z))' '0.1*x*sin(2*z)' '0.05*cos(3*z)'\n"
           "btag 2 vel 2 0.0 0.0 0.0\nbtag 2 p 1 0.0\n"
           "gvar_init_field 'y*(1-y)*(1+0.1*cos(z))' '0.1*x*sin(2*z)' '0.05*cos(3*z)' 'x*cos(z)'\n";
    Quiet quiet;
    parameters::NUM_THREADS = core::team_size();
    mesh::GET_CFG_INFO();
    // What FOURIER -n 16 sets up.
    parameters::FOURIER_ACTIVE = true;
    parameters::NPLANES = PLANES;
    parameters::SEF_SPAN = 6.283185307179586;
    parameters::TWO_THIRDS_RULE = false;
    parameters::NADV = PLANES + 2;
    se_fourier::SEF_INIT_DFT_DESCRIPTOR();
    se_fourier::SEF_INIT_FOURIER_COMPUTATION();
    ti_initialization::INIT_FOR_STEPPING();
}

// Argument: the thread count, 0 for all of them.
void BM_IntegralFourier(benchmark::State& state) {
    set_up();
    const int all = core::team_size();
    parameters::NUM_THREADS = state.range(0) > 0 ? static_cast<int>(state.range(0)) : all;
    double value = 0.0;
    {
        Quiet quiet;
        for (auto _ : state) value = l2norm::EVALUATE_INTEGRAL("integral.dat", "u*u+v*v", 0);
    }
    parameters::NUM_THREADS = all;
    state.counters["integral"] = value;
    state.counters["threads"] = state.range(0) > 0 ? static_cast<double>(state.range(0)) : all;
}
BENCHMARK(BM_IntegralFourier)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
