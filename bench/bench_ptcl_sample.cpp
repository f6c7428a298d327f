// The particle samples of a spectral-element/Fourier run: 10^5 particles on
// a 16 x 16 channel of the unit square at N = 8 with 16 planes (9 stored
// modes), every particle's flow evaluated in the parallel loop and its line
// written (to a scratch file), on one thread, four and all threads of the run
// time (argument "threads": 1, 4, or 0 for all; on a shared machine the
// figures of several threads include the contention).
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "output/point_sample_sef.hpp"
#include "particles/ptcl_state.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/time_int.hpp"

namespace {

constexpr int M = 16;
constexpr int PLANES = 16;
constexpr int NP = 100000;

void fill(se_fourier_data::ModalArray& a, int rows, int modes, double phase) {
    a.deallocate();
    a.allocate(rows, modes);
    for (int k = 1; k <= modes; ++k)
        for (int g = 1; g <= rows; ++g) a(g, k) = std::complex<double>(std::sin(phase * g + k), std::cos(phase * g) / k);
}

// Start-up and INIT of the plane case at N = 8 with its output discarded,
// then 9 stored modes of u, v, w and p with every mode non-zero, and the
// particles at random points of random elements along the span.
void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("tarno_bench_psample_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        std::ofstream("channel.msh") << bench_support::box_mesh(M, 0.0, 1.0, 0.0, 1.0, {2, 3, 2, 1});
        std::ofstream("tarno.cfg") << "mesh_file channel.msh\ngvar_n 8\n"
                                      "btag 1 vel 1 '4*y*(1-y)' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                                      "btag 3 p 1 0.0\n";
        {
            const bench_support::Quiet quiet;
            parameters::WVEL_ACTIVE = true;
            mesh::GET_CFG_INFO();
            ti_initialization::INIT_FOR_STEPPING();
        }
        std::filesystem::current_path(dir.parent_path());
        std::filesystem::remove_all(dir);
        core::FOLLOW_MACHINE_LOAD = false;
        core::follow_machine_load();

        parameters::FOURIER_ACTIVE = true;
        parameters::NPLANES = PLANES;
        parameters::SEF_SPAN = 6.283185307179586;
        const int modes = PLANES / 2 + 1;
        element::SEF_Z_OMEGAS.deallocate();
        element::SEF_Z_OMEGAS.allocate(modes);
        for (int k = 1; k <= modes; ++k) element::SEF_Z_OMEGAS(k) = k - 1;
        using namespace se_fourier_data;
        fill(UF_G3, mesh::NUMBER_U, modes, 0.1);
        fill(VF_G3, mesh::NUMBER_V, modes, 0.2);
        fill(WF_G3, mesh::NUMBER_W, modes, 0.3);
        fill(PF_G, mesh::NUMBER_P, modes, 0.4);

        using namespace ptcl_tracking_data;
        std::mt19937 g(11u);
        std::uniform_real_distribution<double> xi(-1.0, 1.0), z(0.0, parameters::SEF_SPAN);
        std::uniform_int_distribution<int> elem(1, mesh::NELEM);
        for (auto* a : {&PTCL_ELEM, &PTCL_ID}) a->allocate(NP);
        for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) a->allocate(NP);
        for (int i = 1; i <= NP; ++i) {
            PTCL_ELEM(i) = elem(g);
            PTCL_XI1(i) = xi(g);
            PTCL_XI2(i) = xi(g);
            PTCL_XI3(i) = z(g);
            PTCL_ID(i) = i;
        }
        NUM_PTCLS = NP;
    });
}

void BM_ParticleSamplesSeFourier(benchmark::State& state) {
    set_up();
    parameters::NUM_THREADS = state.range(0) == 0 ? core::team_size() : static_cast<int>(state.range(0));
    const bench_support::ScratchFile samples("track_sample.dat");
    for (auto _ : state) {
        state.PauseTiming();
        samples.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ptcl_tracking::SAVE_PTCL_SAMPLE_DATA_SEF(samples.path()));
    }
    state.counters["threads"] = parameters::NUM_THREADS;
    state.counters["deriv_method"] = parameters::DERIV_METHOD;
    state.SetItemsProcessed(state.iterations() * NP);
}
BENCHMARK(BM_ParticleSamplesSeFourier)->ArgName("threads")->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
