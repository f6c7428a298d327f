// One particle step of a planar run: 10^5 particles on a 100 x 100 grid of
// square elements at N = 7 in a steady rotation, on one thread and on all
// threads, with and without the random walk.  The step covers the history
// shift, the three stage-rate passes over the element nodes, the draws, the
// parallel Runge-Kutta advance and the compaction.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "bench_support.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_step.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "particles/ptcl_weights.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace ptcl_tracking_data;

constexpr int NX = 100;
constexpr int NP = 100000;

void build_mesh() {
    static bool built = false;
    if (built) return;
    built = true;
    // Velocity numbering node by node: the tracker reads the velocity only
    // through it.
    bench_support::box_in_process(NX, NX, -1.0, 1.0, -1.0, 1.0, 7, 2);
    const bench_support::Quiet quiet;
    parameters::FOURIER_ACTIVE = false;
    parameters::INJECTION_ACTIVE = false;
    ptcl_tracking::TRACK_PARTICLES_INIT();
    // Steady rotation about the centre at every node.
    ti_vect::U_G3.allocate(mesh::NUMBER_U);
    ti_vect::V_G3.allocate(mesh::NUMBER_V);
    for (int el = 1; el <= mesh::NELEM; ++el)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long k = static_cast<long>(el - 1) * mesh::NPEREL + j;
            ti_vect::U_G3(mesh::GLOBAL_NUMBER_U(j, el)) = -mesh::LOCAL_Y(k);
            ti_vect::V_G3(mesh::GLOBAL_NUMBER_V(j, el)) = mesh::LOCAL_X(k);
        }
    NUM_STORED_VEL_FIELDS = 3;
}

// 10^5 particles spread over the inner part of the square.
void seed() {
    std::mt19937 g(5u);
    std::uniform_real_distribution<double> r(-0.999, 0.999);
    std::uniform_int_distribution<int> cell(NX / 5, NX - NX / 5 - 1);
    for (auto* a : {&PTCL_ELEM, &PTCL_ID}) {
        a->deallocate();
        a->allocate(NP);
    }
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) {
        a->deallocate();
        a->allocate(NP);
    }
    for (int i = 1; i <= NP; ++i) {
        PTCL_ELEM(i) = 1 + cell(g) + NX * cell(g);
        PTCL_XI1(i) = r(g);
        PTCL_XI2(i) = r(g);
        PTCL_ID(i) = i;
    }
    NUM_PTCLS = NP;
}

void BM_ParticleStep(benchmark::State& state) {
    build_mesh();
    const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    parameters::DT = 0.001;
    parameters::TRACK_STEPS = 5;
    parameters::RKV = 100.0;
    SCHMIDT_NUMBER = 100.0;
    PTCL_DIFFUSION = state.range(1) != 0;
    seed();
    {
    const bench_support::Quiet quiet;
    for (auto _ : state) {
        ptcl_tracking::TRACK_STEP_SE();
        state.PauseTiming();
        if (NUM_PTCLS < NP * 9 / 10) seed();
        state.ResumeTiming();
    }
    }
    PTCL_DIFFUSION = false;
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * NP);
}
BENCHMARK(BM_ParticleStep)->Args({1, 0})->Args({4, 0})->Args({0, 0})->Args({1, 1})->Args({4, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The advance alone (the parallel region), without the serial stage passes.
void BM_ParticleAdvance(benchmark::State& state) {
    build_mesh();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    parameters::DT = 0.001;
    parameters::TRACK_STEPS = 5;
    seed();
    ptcl_tracking::STAGE_ONE_FIELDS();
    ptcl_tracking::STAGE_TWO_THREE_FIELDS();
    std::vector<unsigned char> keep(NP, 1);
    for (auto _ : state) {
        ptcl_tracking::TRACK_ADVANCE_SE(keep);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * NP);
}
BENCHMARK(BM_ParticleAdvance)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
