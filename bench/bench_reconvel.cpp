// The reconstructed base flow on a channel [0,2] x [-1,1] of 32 x 32
// elements at N = 8, periodic in x with walls at y = -1, 1, beside one
// base-flow step of the same mesh:
//  - BM_ReconstructUV: u and v from a temporal Fourier series of 16
//    snapshots (method 0), as the base-velocity task does every step while
//    a reconstruction is in force, with the allocations counted per call;
//  - BM_ReconstructUVPoly, BM_ReconstructUVAkima: the same by polynomial and
//    Akima interpolation of the 16 snapshots;
//  - BM_BaseFlowStep: one integrated step of the base flow on one thread.
// The ratio that matters: reconstruction / base step (under 0.1).
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

// Every allocation of the program counted, so that a call that allocates
// shows.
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

constexpr int SNAPSHOTS = 16;

std::string channel_mesh(int m) {
    return bench_support::box_mesh(m, 0.0, 2.0, -1.0, 1.0, {1, 2, 1, 3});
}

using bench_support::Quiet;

// Snapshots of a pulsating channel flow at every element node, in the
// layout of a loaded snapshot file.
core::Array<double, 2> snapshots(char var) {
    core::Array<double, 2> s(mesh::NEL_NODES, SNAPSHOTS);
    for (int j = 1; j <= SNAPSHOTS; ++j) {
        const double phase = 6.283185307179586 * (j - 1) / SNAPSHOTS;
        for (int r = 1; r <= mesh::NEL_NODES; ++r)
            s(r, j) = var == 'u' ? (1.0 + 0.3 * std::cos(phase)) * std::cos(0.001 * r)
                                 : 0.1 * std::sin(phase + 0.002 * r);
    }
    return s;
}

// Starts up and initialises the channel once; puts the reconstruction of
// the given method in force.
void set_up(int method) {
    static bool started = false;
    if (!started) {
        started = true;
        core::init_runtime();
        const auto dir = std::filesystem::temp_directory_path() / ("bench_reconvel_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const auto old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::ofstream("case.msh") << channel_mesh(32);
        std::ofstream("tarno.cfg") << "mesh_file case.msh\ngvar_n 8\ngvar_rkv 100\ngvar_dt 0.002\n"
                                      "btag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
                                      "gvar_init_field '1-y*y' 0.0 0.0 0.0\n";
        {
            Quiet quiet;
            parameters::NUM_THREADS = core::team_size();
            mesh::GET_CFG_INFO();
            parameters::PGRAD_X = 2.0 / parameters::RKV;
            ti_initialization::INIT_FOR_STEPPING();
        }
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    using namespace reconvel_data;
    RECON = Reconstruction{};
    RECON.RECON_METHOD = method;
    RECON.NUM_SNAPSHOTS = SNAPSHOTS;
    RECON.ISRECON_U = RECON.ISRECON_V = true;
    const double tau = 2.0;
    if (method == 0) {
        reconvel::RECONVEL_INIT_DFT_DESCRIPTOR(SNAPSHOTS, mesh::NEL_NODES);
        RECON.U_F_MODES = reconvel::TEMPORAL_FOURIER_MODES(snapshots('u'), mesh::INDX_U_TO_EL, mesh::NUMBER_U);
        RECON.V_F_MODES = reconvel::TEMPORAL_FOURIER_MODES(snapshots('v'), mesh::INDX_V_TO_EL, mesh::NUMBER_V);
        RECON.RECONVEL_OMEGAS.allocate(SNAPSHOTS / 2 + 1);
        for (int k = 1; k <= SNAPSHOTS / 2 + 1; ++k) RECON.RECONVEL_OMEGAS(k) = ((k - 1) * 6.283185307179586) / tau;
    } else {
        auto by_dof = [](const core::Array<double, 2>& a, const core::Array<int, 1>& gather, int rows) {
            core::Array<double, 2> out(rows, SNAPSHOTS);
            for (int k = 1; k <= SNAPSHOTS; ++k)
                for (int i = 1; i <= rows; ++i) out(i, k) = a(gather(i), k);
            return out;
        };
        RECON.U_RECONVEL = by_dof(snapshots('u'), mesh::INDX_U_TO_EL, mesh::NUMBER_U);
        RECON.V_RECONVEL = by_dof(snapshots('v'), mesh::INDX_V_TO_EL, mesh::NUMBER_V);
        RECON.RECONVEL_TIMES.allocate(SNAPSHOTS);
        for (int k = 1; k <= SNAPSHOTS; ++k) RECON.RECONVEL_TIMES(k) = (static_cast<double>(k - 1) / (SNAPSHOTS - 1)) * tau;
    }
}

void reconstruct_uv(benchmark::State& state, int method) {
    set_up(method);
    using namespace reconvel_data;
    double t = 0.37;
    auto once = [&] {
        reconvel::RECON_INTERP(mesh::NUMBER_U, t, ti_vect::U_G3.view(), RECON.U_RECONVEL, RECON.U_F_MODES);
        reconvel::RECON_INTERP(mesh::NUMBER_V, t, ti_vect::V_G3.view(), RECON.V_RECONVEL, RECON.V_F_MODES);
        t += 0.002;
    };
    once();
    const long before = allocations.load();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(ti_vect::U_G3.data());
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["dofs_u"] = mesh::NUMBER_U;
}

void BM_ReconstructUV(benchmark::State& state) { reconstruct_uv(state, 0); }
BENCHMARK(BM_ReconstructUV)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ReconstructUVPoly(benchmark::State& state) { reconstruct_uv(state, 1); }
BENCHMARK(BM_ReconstructUVPoly)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ReconstructUVAkima(benchmark::State& state) { reconstruct_uv(state, 2); }
BENCHMARK(BM_ReconstructUVAkima)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaseFlowStep(benchmark::State& state) {
    set_up(0);
    parameters::NUM_THREADS = 1;
    parameters::RECON_VEL_ACTIVE = false;
    parameters::KEEP_STEPPING = true;
    core::FOLLOW_MACHINE_LOAD = false;
    {
        Quiet quiet;
        for (auto _ : state) ti_step::TIME_STEP_2D(1, true);
    }
    state.counters["dofs_u"] = mesh::NUMBER_U;
    core::FOLLOW_MACHINE_LOAD = true;
}
BENCHMARK(BM_BaseFlowStep)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
