// Viscous substeps and the symmetry treatment on a 32 x 32 quadrilateral
// mesh of the unit square at N = 8, started up from case files in a
// temporary folder and initialised as INIT does: a symmetry side (bottom),
// Dirichlet velocity on the left and top, an outlet on the right; the scalar
// with a Dirichlet value on the left and a prescribed gradient on the right.
// Reported per call: one u solve, one v solve (its bottom row held at zero
// by the solve), one scalar solve, the correction of the side values after
// the solves (the older treatment), and the parts of the present one: the
// held rows' finish of a solve, the removal of the normal components from
// the intermediate velocity and, on the same square turned by 30 degrees
// (its bottom side then lies along neither axis), the constraint correction
// of the u and v solutions.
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
#include "operators/element_setup.hpp"
#include "operators/symmetry_rows.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_symmetry.hpp"
#include "timeint/time_int.hpp"
#include "timeint/ti_vect.hpp"

namespace {

std::string mesh_text(int m, double theta) {
    std::ostringstream s;
    s.precision(17);
    s << (m + 1) * (m + 1) << "\n";
    const double c = std::cos(theta), sn = std::sin(theta);
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= m; ++i) {
            const double x = static_cast<double>(i) / m, y = static_cast<double>(j) / m;
            s << c * x - sn * y << " " << sn * x + c * y << " " << j * (m + 1) + i + 1 << "\n";
        }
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

// Starts the case up and initialises it, the square turned by 30 degrees
// when `turned`; again only when the other case was set up last.  Console
// output discarded.
void set_up(bool turned = false) {
    static int current = -1;
    if (current == (turned ? 1 : 0)) return;
    if (current < 0) core::init_runtime();
    current = turned ? 1 : 0;
    const auto dir = std::filesystem::temp_directory_path() / ("bench_diffusion_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("case.msh") << mesh_text(32, turned ? 30.0 * 3.14159265358979323846 / 180.0 : 0.0);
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

void BM_DiffusionVelocityVHeldRows(benchmark::State& state) {
    set_up();
    const int n = mesh::NUMBER_V;
    const auto hat = sampled(mesh::GLOBAL_NUMBER_V, n);
    std::vector<double> next = hat;
    for (auto _ : state) {
        ti_diffusion::DIFFUSION_STAT_COND_V(core::View1<const double>(hat.data(), n),
                                            core::View1<double>(next.data(), n), 0);
        benchmark::DoNotOptimize(next.data());
    }
    state.counters["free_unknowns"] = mesh::NMH_V;
    state.counters["held_rows"] = static_cast<double>(symmetry_rows::HELD_V.size());
}
BENCHMARK(BM_DiffusionVelocityVHeldRows)->Unit(benchmark::kMillisecond);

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

// The held rows' share of a v solve: zero values and the interiors of their
// elements recovered with them.
void BM_SymmetryHeldFinish(benchmark::State& state) {
    set_up();
    auto v = sampled(mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V);
    const auto slice = element::field_slice(element::INVHI_LCT_FIELDS_V, 0);
    for (auto _ : state) {
        v[static_cast<size_t>(symmetry_rows::HELD_V(1) - 1)] = 1.0;
        symmetry_rows::FINISH_HELD_SOLVE(core::View1<double>(v.data(), mesh::NUMBER_V), 2,
                                         element::NMH_FIELDS_V(0), mesh::NBNDRY_V, slice);
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["held_rows"] = static_cast<double>(symmetry_rows::HELD_V.size());
}
BENCHMARK(BM_SymmetryHeldFinish)->Unit(benchmark::kMicrosecond);

void BM_SymmetryRemoveNormal(benchmark::State& state) {
    set_up();
    auto u = sampled(mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U);
    auto v = sampled(mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V);
    for (auto _ : state) {
        symmetry_rows::REMOVE_NORMAL_COMPONENTS(core::View1<double>(u.data(), mesh::NUMBER_U),
                                                core::View1<double>(v.data(), mesh::NUMBER_V));
        benchmark::DoNotOptimize(u.data());
    }
}
BENCHMARK(BM_SymmetryRemoveNormal)->Unit(benchmark::kMicrosecond);

// The turned square: the bottom side's normal components coupled.
void BM_SymmetryObliqueSide(benchmark::State& state) {
    set_up(true);
    auto u = sampled(mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U);
    auto v = sampled(mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V);
    for (auto _ : state) {
        symmetry_rows::IMPOSE_OBLIQUE_SIDES(core::View1<double>(u.data(), mesh::NUMBER_U),
                                            core::View1<double>(v.data(), mesh::NUMBER_V));
        benchmark::DoNotOptimize(u.data());
    }
    state.counters["constraints"] = symmetry_rows::NUM_OBLIQUE;
}
BENCHMARK(BM_SymmetryObliqueSide)->Unit(benchmark::kMicrosecond);

void BM_DiffusionVelocityUTurned(benchmark::State& state) {
    set_up(true);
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
BENCHMARK(BM_DiffusionVelocityUTurned)->Unit(benchmark::kMillisecond);

} // namespace
