// One step of a perturbation field (DO_TIME_STEP_FLOQ, one thread) about a
// base flow with a third velocity component, beside the same step without
// it, on 32 x 32 elements at N = 8, with the allocations counted per call
// (after the first):
//  - planar: the channel [0,2] x [-1,1], periodic in x, walls at y = -1, 1,
//    frozen Poiseuille flow, with WVEL the spanwise base velocity W = y;
//  - axisymmetric: the annulus r in [1,2] of the same mesh shifted, frozen
//    axial flow, with WVEL the swirl W = r (both sets of parts with the
//    coupled radial and azimuthal solves).
// Argument 0: 0 planar, 1 axisymmetric; argument 1: 0 without, 1 with the
// third component.  The ratio that matters: with / without at most 2.5
// (six Helmholtz solves and twelve element derivatives per element against
// three and six).
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace {
std::atomic<long> allocations{0};
}
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n > 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// The replaced operator new takes its storage from malloc: free is its
// match (the compiler cannot see that the two replacements pair up).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using bench_support::Quiet;

// Starts up and initialises the case with one field of wavenumber 1 (2 in
// axisymmetric runs), unless that case is set up already.
void set_up(bool axi, bool wvel) {
    static int current = -1;
    const int key = (axi ? 2 : 0) + (wvel ? 1 : 0);
    if (key == current) return;
    current = key;
    static bool runtime = false;
    if (!runtime) core::init_runtime();
    runtime = true;
    const auto dir = std::filesystem::temp_directory_path() / ("bench_floq_swirl_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const double y0 = axi ? 1.0 : -1.0, y1 = axi ? 2.0 : 1.0;
    std::ofstream("case.msh") << bench_support::box_mesh(32, 0.0, 2.0, y0, y1, {1, 2, 1, 3});
    std::ofstream("tarno.cfg") << "mesh_file case.msh\ngvar_n 8\ngvar_rkv 100\ngvar_dt 0.002\n"
                                  "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
                               << "gvar_init_field " << (axi ? "'(y-1)*(2-y)'" : "'(y+1)*(1-y)'") << " 0.0 "
                               << (wvel ? "'y'" : "0.0") << " 0.0\n";
    {
        Quiet quiet;
        using namespace ti_vect;
        for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2, &W_G1, &W_G0,
                        &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &DWDX_EL3, &DWDY_EL3, &ADV_U_RHS,
                        &ADV_V_RHS, &ADV_W_RHS})
            a->deallocate();
        parameters::NUM_THREADS = core::team_size();
        mesh::GET_CFG_INFO();
        parameters::AXISYMMETRIC = axi;
        parameters::WVEL_ACTIVE = wvel;
        parameters::PERT_ACTIVE = true;
        parameters::NPERT = 1;
        parameters::FLOQ_MODES.deallocate();
        parameters::FLOQ_MODES.allocate(1);
        parameters::FLOQ_MODES(1) = axi ? 2.0 : 1.0;
        floquet::REALLOC_FLOQ_VECTORS();
        ti_initialization::INIT_FOR_STEPPING();
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

void BM_PerturbationStep(benchmark::State& state) {
    const bool axi = state.range(0) != 0, wvel = state.range(1) != 0;
    set_up(axi, wvel);
    parameters::NUM_THREADS = 1;
    parameters::FREEZE_BASE = true;
    parameters::KEEP_STEPPING = true;
    core::FOLLOW_MACHINE_LOAD = false;
    // A few steps of the loop set the gradients, orders and levels up.
    {
        Quiet quiet;
        ti_step::TIME_STEP_2D(3, true);
    }
    using namespace ti_vect;
    const auto w = W_G3.view();
    const auto s = S_G3.view();
    const double k = parameters::FLOQ_MODES(1);
    ti_step::DO_TIME_STEP_FLOQ(1, k, true, U_G3.view(), V_G3.view(), w, s);
    const long before = allocations.load();
    for (auto _ : state) ti_step::DO_TIME_STEP_FLOQ(1, k, true, U_G3.view(), V_G3.view(), w, s);
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["dofs_u"] = mesh::NUMBER_U;
    core::FOLLOW_MACHINE_LOAD = true;
}
BENCHMARK(BM_PerturbationStep)
    ->ArgNames({"axi", "wvel"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
