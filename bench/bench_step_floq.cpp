// One step of a planar perturbation field (DO_TIME_STEP_FLOQ) on a channel
// [0,2] x [-1,1] of 32 x 32 elements at N = 8, periodic in x with walls at
// y = -1, 1, about frozen Poiseuille flow, beside one base-flow step of the
// same mesh:
//  - BM_PerturbationField: one call for field 1 (wavenumber 1) on one
//    thread, with the allocations counted per call (after the first); the
//    field's estimates of the new level come from the time scheme before a
//    step and are not part of the call;
//  - BM_BaseVelocityStep: one step of the base flow alone (the base-velocity
//    task and the step loop around it) on one thread;
//  - BM_PerturbationFields: one step of the step loop with a frozen base and
//    F fields on F threads (F = 1, 4), the fields' tasks in one team;
//  - BM_CylinderFields: ten steps of the step loop with F fields (wavenumbers
//    0, 0.5, 1, ...) about the frozen flow past the cylinder of
//    bench/cases/cylinder (152 elements, N = 9) on T threads: one field on
//    1, 2, 4, 8 and 15 threads (the field's element loops and solves on the
//    team),
//    four fields on 4 threads (one field per thread).
// The ratios that matter: field / base step (about 2 at most), 4 fields
// on 4 threads / 1 field on 1 thread (about 1.3 at most), and one cylinder
// field on 1 thread / on 8 threads (3 at least on an idle machine).
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

// Every allocation of the program counted, so that a step that allocates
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

std::string channel_mesh(int m) {
    return bench_support::box_mesh(m, 0.0, 2.0, -1.0, 1.0, {1, 2, 1, 3});
}

using bench_support::Quiet;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts up and initialises the channel (or, with `cylinder`, the case of
// bench/cases/cylinder) with NPERT fields (wavenumbers 1, 1.25, 1.5, ...,
// about the cylinder 0, 0.5, 1, ...; none: the base flow alone), unless that
// case is set up.  The case files are written to a temporary folder.
void set_up(int npert, bool cylinder = false) {
    static int current = -1;
    const int wanted = cylinder ? 1000 + npert : npert;
    if (wanted == current) return;
    current = wanted;
    static bool runtime = false;
    if (!runtime) core::init_runtime();
    runtime = true;
    const auto dir = std::filesystem::temp_directory_path() / ("bench_step_floq_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    if (cylinder) {
        const auto from = std::filesystem::path(TARNO_SOURCE_DIR) / "bench" / "cases" / "cylinder";
        std::ofstream("cylinder.msh") << file_text(from / "cylinder.msh");
        std::ofstream("tarno.cfg") << file_text(from / "tarno.cfg");
    } else {
        std::ofstream("case.msh") << channel_mesh(32);
        std::ofstream("tarno.cfg") << "mesh_file case.msh\ngvar_n 8\ngvar_rkv 100\ngvar_dt 0.002\n"
                                      "btag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
                                      "gvar_init_field '1-y*y' 0.0 0.0 0.0\n";
    }
    {
        Quiet quiet;
        using namespace ti_vect;
        for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2, &W_G1, &W_G0,
                        &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS})
            a->deallocate();
        parameters::NUM_THREADS = core::team_size();
        mesh::GET_CFG_INFO();
        if (!cylinder) parameters::PGRAD_X = 2.0 / parameters::RKV;
        parameters::PERT_ACTIVE = npert > 0;
        parameters::NPERT = npert;
        parameters::FLOQ_MODES.deallocate();
        parameters::FLOQ_MODES.allocate(npert);
        for (int k = 1; k <= npert; ++k) parameters::FLOQ_MODES(k) = cylinder ? 0.5 * (k - 1) : 1.0 + 0.25 * (k - 1);
        floquet::REALLOC_FLOQ_VECTORS();
        ti_initialization::INIT_FOR_STEPPING();
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

void BM_PerturbationField(benchmark::State& state) {
    set_up(1);
    parameters::NUM_THREADS = 1;
    parameters::FREEZE_BASE = true;
    core::FOLLOW_MACHINE_LOAD = false;
    // One step of the loop sets the gradients, orders and levels up.
    {
        Quiet quiet;
        ti_step::TIME_STEP_2D(3, true);
    }
    using namespace ti_vect;
    const auto w = W_G3.view();
    const auto s = S_G3.view();
    ti_step::DO_TIME_STEP_FLOQ(1, parameters::FLOQ_MODES(1), true, U_G3.view(), V_G3.view(), w, s);
    const long before = allocations.load();
    for (auto _ : state)
        ti_step::DO_TIME_STEP_FLOQ(1, parameters::FLOQ_MODES(1), true, U_G3.view(), V_G3.view(), w, s);
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["dofs_u"] = mesh::NUMBER_U;
    core::FOLLOW_MACHINE_LOAD = true;
}
BENCHMARK(BM_PerturbationField)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaseVelocityStep(benchmark::State& state) {
    set_up(0);
    parameters::NUM_THREADS = 1;
    parameters::FREEZE_BASE = false;
    parameters::KEEP_STEPPING = true;
    core::FOLLOW_MACHINE_LOAD = false;
    {
        Quiet quiet;
        for (auto _ : state) ti_step::TIME_STEP_2D(1, true);
    }
    state.counters["dofs_u"] = mesh::NUMBER_U;
    core::FOLLOW_MACHINE_LOAD = true;
}
BENCHMARK(BM_BaseVelocityStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: fields, each on a thread of its own.
void BM_PerturbationFields(benchmark::State& state) {
    const int fields = static_cast<int>(state.range(0));
    set_up(4);
    parameters::NUM_THREADS = fields;
    parameters::FREEZE_BASE = true;
    parameters::KEEP_STEPPING = true;
    for (int k = 1; k <= 4; ++k) parameters::ISFLOQFIELDFINISHED(k) = k > fields;
    core::FOLLOW_MACHINE_LOAD = false;
    {
        Quiet quiet;
        for (auto _ : state) ti_step::TIME_STEP_2D(1, true);
    }
    for (int k = 1; k <= 4; ++k) parameters::ISFLOQFIELDFINISHED(k) = false;
    state.counters["threads"] = fields;
    core::FOLLOW_MACHINE_LOAD = true;
}
BENCHMARK(BM_PerturbationFields)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// Arguments: fields, threads.
void BM_CylinderFields(benchmark::State& state) {
    const int fields = static_cast<int>(state.range(0));
    set_up(fields, true);
    parameters::NUM_THREADS = static_cast<int>(state.range(1));
    parameters::FREEZE_BASE = true;
    parameters::KEEP_STEPPING = true;
    core::FOLLOW_MACHINE_LOAD = false;
    // Ten steps per call, as a STEP command takes them: the progress line
    // and the set-up of the call count once per ten steps.
    const int steps = 10;
    {
        Quiet quiet;
        for (auto _ : state) ti_step::TIME_STEP_2D(steps, true);
    }
    state.counters["per_step"] = benchmark::Counter(
        static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fields"] = fields;
    state.counters["threads"] = parameters::NUM_THREADS;
    core::FOLLOW_MACHINE_LOAD = true;
}
BENCHMARK(BM_CylinderFields)
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Args({1, 8})
    ->Args({1, 15})
    ->Args({4, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
