// The 3D Tecplot file of a spectral-element/Fourier run: the square
// [0, 1] x [0, 1] of 16 x 16 elements at N = 8 (12,769 geometry nodes) with
// NPLANES 16 (NADV 18), initialised from fields with a spanwise dependence
// and written with the default variables (velocity, pressure, vorticity) as
// a binary file on 17 planes.  One iteration is one whole call, console
// lines discarded, the file in a temporary folder.
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "output/tec_out.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 16, NODES = 8, PLANES = 16;

std::string square_mesh(int m) {
    return bench_support::box_mesh(m, 0.0, 1.0, 0.0, 1.0, {1, 2, 1, 1});
}

using bench_support::Quiet;

// The case folder, removed when the program ends.
const std::filesystem::path& case_dir() {
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("bench_tecp_fourier_" + std::to_string(getpid()));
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
    std::ofstream("case.msh") << square_mesh(M);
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

void BM_TecpFourierDefault(benchmark::State& state) {
    set_up();
    const std::array<bool, 8> vars = {true, true, true, false, false, false, false, false};
    const std::string name = (case_dir() / "tec_out.plt").string();
    {
        Quiet quiet;
        for (auto _ : state) tec_out::TEC_FOURIER(name, PLANES, false, false, true, -1, true, "", vars);
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(name)) / 1.0e6;
}
BENCHMARK(BM_TecpFourierDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
