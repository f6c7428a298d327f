// One particle step of a spectral-element/Fourier run: 10^5 particles on a
// 50 x 40 grid of square elements at N = 8 with 16 planes (9 stored modes)
// in a steady rotation with a spanwise wave, on one thread and on all
// threads.  The step covers the history shift and refill, the stage-rate
// pass over every element node and mode, the parallel Runge-Kutta advance
// and the compaction; the advance alone runs on 1, 2 and 4 threads.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <fcntl.h>
#include <unistd.h>

#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_step.hpp"
#include "particles/ptcl_step_sef.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "timeint/se_fourier.hpp"

namespace {

using namespace ptcl_tracking_data;
using cplx = std::complex<double>;

constexpr int NX = 50;
constexpr int NY = 40;
constexpr int NP = 100000;
constexpr int NPLANES = 16;

void build_mesh() {
    static bool built = false;
    if (built) return;
    built = true;
    // Velocity numbering node by node: the tracker reads the velocity only
    // through it.
    bench_support::box_in_process(NX, NY, -1.0, 1.0, -0.8, 0.8, 8, 3);
    const bench_support::Quiet quiet;
    parameters::FOURIER_ACTIVE = true;
    parameters::AXISYMMETRIC = false;
    parameters::NPLANES = NPLANES;
    parameters::SEF_SPAN = 6.283185307179586;
    const int M = NPLANES / 2 + 1;
    element::SEF_Z_OMEGAS.allocate(M);
    for (int k = 1; k <= M; ++k) element::SEF_Z_OMEGAS(k) = (k - 1) * 6.283185307179586 / parameters::SEF_SPAN;
    parameters::INJECTION_ACTIVE = false;
    parameters::DT = 0.001;
    parameters::TRACK_STEPS = 5;
    ptcl_tracking::TRACK_PARTICLES_INIT();
    // Steady rotation about the centre, a spanwise wave in u and a drift
    // along the span, at every node; small values in the higher modes.
    using se_fourier_data::UF_G3;
    using se_fourier_data::VF_G3;
    using se_fourier_data::WF_G3;
    UF_G3.allocate(mesh::NUMBER_U, M);
    VF_G3.allocate(mesh::NUMBER_V, M);
    WF_G3.allocate(mesh::NUMBER_W, M);
    for (int el = 1; el <= mesh::NELEM; ++el)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long k = static_cast<long>(el - 1) * mesh::NPEREL + j;
            UF_G3(mesh::GLOBAL_NUMBER_U(j, el), 1) = -mesh::LOCAL_Y(k);
            VF_G3(mesh::GLOBAL_NUMBER_V(j, el), 1) = mesh::LOCAL_X(k);
            WF_G3(mesh::GLOBAL_NUMBER_W(j, el), 1) = 0.5;
            UF_G3(mesh::GLOBAL_NUMBER_U(j, el), 2) = 0.1;
            for (int m = 3; m <= M; ++m) VF_G3(mesh::GLOBAL_NUMBER_V(j, el), m) = cplx(1e-3, 1e-3 * m);
        }
    for (int s = 0; s < 3; ++s) ptcl_tracking::TRACK_STEP_SEF();
}

// 10^5 particles spread over the inner part of the rectangle.
void seed() {
    std::mt19937 g(5u);
    std::uniform_real_distribution<double> r(-0.999, 0.999), z(0.0, 6.28);
    std::uniform_int_distribution<int> ci(NX / 5, NX - NX / 5 - 1), cj(NY / 5, NY - NY / 5 - 1);
    for (auto* a : {&PTCL_ELEM, &PTCL_ID}) {
        a->deallocate();
        a->allocate(NP);
    }
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) {
        a->deallocate();
        a->allocate(NP);
    }
    for (int i = 1; i <= NP; ++i) {
        PTCL_ELEM(i) = 1 + ci(g) + NX * cj(g);
        PTCL_XI1(i) = r(g);
        PTCL_XI2(i) = r(g);
        PTCL_XI3(i) = z(g);
        PTCL_ID(i) = i;
    }
    NUM_PTCLS = NP;
}

void BM_ParticleStepSef(benchmark::State& state) {
    build_mesh();
    const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    parameters::NUM_THREADS = threads;
    seed();
    {
        const bench_support::Quiet quiet;
        for (auto _ : state) {
            ptcl_tracking::TRACK_STEP_SEF();
            state.PauseTiming();
            if (NUM_PTCLS < NP * 9 / 10) seed();
            state.ResumeTiming();
        }
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * NP);
}
BENCHMARK(BM_ParticleStepSef)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stage-rate pass alone (command thread, every element node and mode).
void BM_StageFieldsSef(benchmark::State& state) {
    build_mesh();
    for (auto _ : state) {
        ptcl_tracking::STAGE_FIELDS_SEF();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * mesh::NEL_NODES);
}
BENCHMARK(BM_StageFieldsSef)->Unit(benchmark::kMillisecond)->UseRealTime();

// The advance alone (the parallel region), from the same start every time.
void BM_ParticleAdvanceSef(benchmark::State& state) {
    build_mesh();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    parameters::NUM_THREADS = static_cast<int>(state.range(0));
    ptcl_tracking::STAGE_FIELDS_SEF();
    std::vector<unsigned char> keep(NP, 1);
    for (auto _ : state) {
        state.PauseTiming();
        seed();
        state.ResumeTiming();
        ptcl_tracking::TRACK_ADVANCE_SEF(keep);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * NP);
}
BENCHMARK(BM_ParticleAdvanceSef)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
