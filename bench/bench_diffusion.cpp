// Viscous substeps and the symmetry correction on a 32 x 32 quadrilateral
// mesh of the unit square at N = 8, started up from case files in a
// temporary folder and initialised as INIT does: a symmetry side (bottom),
// Dirichlet velocity on the left and top, an outlet on the right; the scalar
// with a Dirichlet value on the left and a prescribed gradient on the right.
// Reported per call: one u solve, one scalar solve, one symmetry correction.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/geometry.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_symmetry.hpp"
#include "timeint/time_int.hpp"
#include "timeint/ti_vect.hpp"

namespace {

std::string mesh_text(int m) {
    std::ostringstream s;
    s.precision(17);
    s << (m + 1) * (m + 1) << "\n";
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= m; ++i)
            s << static_cast<double>(i) / m << " " << static_cast<double>(j) / m << " "
              << j * (m + 1) + i + 1 << "\n";
    s << m * m << "\n";
    int e = 0;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            const int v1 = j * (m + 1) + i + 1, v2 = v1 + 1, v4 = v1 + m + 1, v3 = v4 + 1;
            s << ++e << " " << v1 << " " << v2 << " " << v3 << " " << v4 << " " << (j == 0 ? 1 : 0)
              << " " << (i == m - 1 ? 2 : 0) << " " << (j == m - 1 ? 3 : 0) << " "
              << (i == 0 ? 3 : 0) << " 1\n";
        }
    return s.str();
}

// Starts the case up and initialises it once per process, console output
// discarded.
void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    core::init_runtime();
    const auto dir = std::filesystem::temp_directory_path() / ("bench_diffusion_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("case.msh") << mesh_text(32);
    std::ofstream("tarno.cfg") << "mesh_file case.msh\ngvar_n 8\ngvar_dt 0.01\n"
                                  "btag 1 vel 5\nbtag 2 vel 3\nbtag 3 vel 1 'y' 0.0 0.0\n"
                                  "btag 3 s 1 'x'\nbtag 2 s 2 '0.5'\n";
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
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

std::vector<double> sampled(const core::Array<int, 2>& numbering, int number) {
    std::vector<double> v(static_cast<size_t>(number));
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            v[numbering(j, e) - 1] = std::sin(3.0 * mesh::LOCAL_X(m)) * std::cos(2.0 * mesh::LOCAL_Y(m));
        }
    return v;
}

void BM_DiffusionVelocityU(benchmark::State& state) {
    set_up();
    const int n = mesh::NUMBER_U;
    const auto hat = sampled(mesh::GLOBAL_NUMBER_U, n);
    std::vector<double> next = hat;
    for (auto _ : state) {
        ti_diffusion::DIFFUSION_STAT_COND_U(core::View1<const double>(hat.data(), n),
                                            core::View1<double>(next.data(), n), 0);
        benchmark::DoNotOptimize(next.data());
    }
    state.counters["free_unknowns"] = mesh::NMH_U;
}
BENCHMARK(BM_DiffusionVelocityU)->Unit(benchmark::kMillisecond);

void BM_DiffusionScalar(benchmark::State& state) {
    set_up();
    const int n = mesh::NUMBER_S;
    const auto hat = sampled(mesh::GLOBAL_NUMBER_S, n);
    std::vector<double> next = hat;
    for (auto _ : state) {
        ti_diffusion::DIFFUSION_STAT_COND_S(core::View1<const double>(hat.data(), n),
                                            core::View1<double>(next.data(), n));
        benchmark::DoNotOptimize(next.data());
    }
    state.counters["free_unknowns"] = mesh::NMH_S;
}
BENCHMARK(BM_DiffusionScalar)->Unit(benchmark::kMillisecond);

void BM_SymmetryCorrection(benchmark::State& state) {
    set_up();
    auto u = sampled(mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U);
    auto v = sampled(mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V);
    for (auto _ : state) {
        ti_symmetry::SYMMETRY_BNDRY_CORRECTION_2D(core::View1<double>(u.data(), mesh::NUMBER_U),
                                                  core::View1<double>(v.data(), mesh::NUMBER_V));
        benchmark::DoNotOptimize(u.data());
    }
    state.counters["element_nodes"] = mesh::NEL_NODES;
}
BENCHMARK(BM_SymmetryCorrection)->Unit(benchmark::kMicrosecond);

} // namespace
