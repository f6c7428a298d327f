// The advection term of spectral-element/Fourier runs on a 16 x 16 channel of
// the unit square at N = 8, for 4 .. 64 planes (without dealiasing, so NADV
// = NPLANES + 2), on one thread, four and all threads of the run time
// (argument "threads": 1, 4, or 0 for all; the teams take that size whatever
// the load of the machine, so on a shared machine the figures of several
// threads include the contention); "dft_share" is the part of the time spent
// in the transforms (TIME_DFT, wall time of the transform loops).  A complex
// mean mode takes the complex transforms (32 planes); 96 and 128 planes take
// the library's real-data transforms of long rows, block by block, or
// ("whole_planes" 1) in the former layout of whole plane vectors.  For comparison, NADV calls of the 2D
// three-component term ADVECTION_RHS_2D_W in convective form on the same
// mesh, one thread ("calls": 34 matches 32 planes), without and with the
// element gradients the 2D step forms for it.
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
#include <span>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/se_fourier_advect.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 16;

std::string channel_mesh() {
    return bench_support::box_mesh(M, 0.0, 1.0, 0.0, 1.0, {2, 3, 2, 1});
}

// Start-up and INIT of the plane case with the third component, once, with
// their console output discarded: the mass weights, inverse masses,
// derivative operators and radial factors that the Fourier term reads.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_sef_" + std::to_string(getpid()));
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
        core::FOLLOW_MACHINE_LOAD = false;
        core::follow_machine_load();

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

// The Fourier run of `planes` planes over the span 2 pi: plans, wavenumbers
// and smooth modal fields with every mode non-zero, the mean mode real as in
// every real flow (or, with `complex_mean`, with an imaginary part too,
// which takes the complex transforms of the full vectors).
struct FourierCase {
    se_fourier_data::ModalArray u, v, w, fu, fv, fw;

    explicit FourierCase(int planes, bool complex_mean = false) {
        parameters::NPLANES = planes;
        parameters::NADV = planes + 2;
        parameters::TWO_THIRDS_RULE = false;
        parameters::SEF_SPAN = 6.283185307179586;
        se_fourier::SEF_INIT_DFT_DESCRIPTOR();
        const int modes = planes / 2 + 1;
        element::SEF_Z_OMEGAS.deallocate();
        element::SEF_Z_OMEGAS.allocate(modes);
        for (int k = 1; k <= modes; ++k) element::SEF_Z_OMEGAS(k) = k - 1;
        fill(u, mesh::NUMBER_U, modes, 0.1);
        fill(v, mesh::NUMBER_V, modes, 0.2);
        fill(w, mesh::NUMBER_W, modes, 0.3);
        if (!complex_mean)
            for (auto* a : {&u, &v, &w})
                for (long g = 1; g <= a->extent(1); ++g) (*a)(g, 1) = (*a)(g, 1).real();
        fill(fu, mesh::NUMBER_U, modes, 0.0);
        fill(fv, mesh::NUMBER_V, modes, 0.0);
        fill(fw, mesh::NUMBER_W, modes, 0.0);
    }
    static void fill(se_fourier_data::ModalArray& a, int rows, int modes, double phase) {
        a.allocate(rows, modes);
        for (int k = 1; k <= modes; ++k)
            for (int g = 1; g <= rows; ++g)
                a(g, k) = phase == 0.0 ? 0.0 : std::complex<double>(std::sin(phase * g + k), std::cos(phase * g) / k);
    }
};

void BM_AdvectionRhsSeFourier(benchmark::State& state) {
    set_up();
    parameters::NUM_THREADS = state.range(1) == 0 ? core::team_size() : static_cast<int>(state.range(1));
    parameters::SCALAR_ACTIVE = false;
    parameters::AXISYMMETRIC = false;
    // Argument "whole_planes" 1: the library's transforms of rows too long
    // for the direct sums take the former layout of whole plane vectors.
    se_fourier::SEF_LIBRARY_BLOCK_PASS = state.range(3) == 0;
    FourierCase c(static_cast<int>(state.range(0)), state.range(2) != 0);
    se_fourier::ADVECTION_RHS_SE_FOURIER(c.u, c.v, c.w, c.fu, c.fv, c.fw);   // the pool sized before timing
    const double dft0 = parameters::TIME_DFT;
    const double t0 = core::wall_time();
    for (auto _ : state) {
        se_fourier::ADVECTION_RHS_SE_FOURIER(c.u, c.v, c.w, c.fu, c.fv, c.fw);
        benchmark::DoNotOptimize(c.fw.data());
    }
    const double total = core::wall_time() - t0;
    state.counters["dft_share"] = total > 0.0 ? (parameters::TIME_DFT - dft0) / total : 0.0;
    state.counters["nadv"] = parameters::NADV;
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["deriv_method"] = parameters::DERIV_METHOD;
}
BENCHMARK(BM_AdvectionRhsSeFourier)
    ->ArgNames({"planes", "threads", "complex_mean", "whole_planes"})
    ->ArgsProduct({{4, 8, 16, 32, 64, 96, 128}, {1, 4, 0}, {0}, {0}})
    ->ArgsProduct({{96, 128}, {1, 4}, {0}, {1}})
    ->Args({32, 1, 1, 0})
    ->Args({32, 4, 1, 0})
    ->Unit(benchmark::kMillisecond);

void BM_AdvectionRhs2DWCalls(benchmark::State& state) {
    set_up();
    parameters::NUM_THREADS = 1;
    parameters::AXISYMMETRIC = false;
    parameters::ADVECTION_FORM = 1;
    const int calls = static_cast<int>(state.range(0));
    core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V), dw(mesh::NUMBER_W);
    for (auto _ : state) {
        for (int c = 0; c < calls; ++c)
            ti_advection::ADVECTION_RHS_2D_W(ti_vect::U_G3.view(), ti_vect::V_G3.view(), ti_vect::W_G3.view(),
                                             du.view(), dv.view(), dw.view());
        benchmark::DoNotOptimize(dw.data());
    }
}
BENCHMARK(BM_AdvectionRhs2DWCalls)->ArgNames({"calls"})->Arg(34)->Unit(benchmark::kMillisecond);

// The same calls, each after the element gradients of u, v and w that the 2D
// step forms before its advection term (the term itself only reads them):
// the work the Fourier call does for its planes besides the transforms.
void BM_AdvectionRhs2DWWithGradientsCalls(benchmark::State& state) {
    set_up();
    parameters::NUM_THREADS = 1;
    parameters::AXISYMMETRIC = false;
    parameters::ADVECTION_FORM = 1;
    const int calls = static_cast<int>(state.range(0));
    const int npe = mesh::NPEREL;
    core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V), dw(mesh::NUMBER_W);
    std::vector<double> f(static_cast<size_t>(npe));
    const std::span<const double> fs(f.data(), f.size());
    auto gradients = [&](int e, const core::Array<double, 1>& X, const core::Array<int, 2>& num,
                         core::Array<double, 1>& DX, core::Array<double, 1>& DY) {
        const size_t base = static_cast<size_t>(e - 1) * static_cast<size_t>(npe);
        for (int j = 1; j <= npe; ++j) f[static_cast<size_t>(j - 1)] = X(num(j, e));
        spatial_derivs::gradient_real(e, fs, std::span<double>(DX.data() + base, static_cast<size_t>(npe)),
                                      std::span<double>(DY.data() + base, static_cast<size_t>(npe)));
    };
    using namespace ti_vect;
    for (auto _ : state) {
        for (int c = 0; c < calls; ++c) {
            for (int e = 1; e <= mesh::NELEM; ++e) {
                gradients(e, U_G3, mesh::GLOBAL_NUMBER_U, DUDX_EL3, DUDY_EL3);
                gradients(e, V_G3, mesh::GLOBAL_NUMBER_V, DVDX_EL3, DVDY_EL3);
                gradients(e, W_G3, mesh::GLOBAL_NUMBER_W, DWDX_EL3, DWDY_EL3);
            }
            ti_advection::ADVECTION_RHS_2D_W(U_G3.view(), V_G3.view(), W_G3.view(), du.view(), dv.view(),
                                             dw.view());
        }
        benchmark::DoNotOptimize(dw.data());
    }
}
BENCHMARK(BM_AdvectionRhs2DWWithGradientsCalls)->ArgNames({"calls"})->Arg(34)->Unit(benchmark::kMillisecond);

} // namespace
