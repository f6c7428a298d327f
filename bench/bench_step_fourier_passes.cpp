// The field passes of a step of bench/cases/fourier_cylinder (the 152-element
// cylinder at 9 nodes per side as a spectral-element/Fourier run of 16
// planes, 9 stored modes) on one thread:
//  - "estimates_then_sums": the estimates of u, v and w (the scheme's pass)
//    and then every mode's explicit history sum from the levels, into one
//    column of storage as the step's modes take them;
//  - "high_order_condition": the pressure condition's node terms of every
//    mode added into a right-hand side (the curl term given; the nodes of
//    the condition's set counted).
// Run back to back, pinned, e.g.
//   taskset -c 2 bench/bench_step_fourier_passes
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <complex>
#include <filesystem>
#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_pressure_modes.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_fourier.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/time_int.hpp"

namespace {

using bench_support::Quiet;
using core::cplx;
using se_fourier_data::ModalArray;

// Start-up, "fourier -k 16" and INIT of the case, once, on one thread.
void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    core::init_runtime();
    core::FOLLOW_MACHINE_LOAD = false;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TARNO_SOURCE_DIR) / "bench" / "cases" / "fourier_cylinder");
    {
        const Quiet quiet;
        parameters::NUM_THREADS = 1;
        mesh::GET_CFG_INFO();
        parameters::FOURIER_ACTIVE = true;
        parameters::NPLANES = 16;
        parameters::NADV = parameters::NPLANES + 2;
        parameters::SEF_SPAN = 6.283185307179586;
        se_fourier::SEF_INIT_DFT_DESCRIPTOR();
        se_fourier::SEF_INIT_FOURIER_COMPUTATION();
        ti_initialization::INIT_FOR_STEPPING();
    }
    std::filesystem::current_path(old);
    parameters::IS_INITIALISED = true;
}

struct Velocity {
    ti_step::SchemeEntry entries[3];
    ModalArray adv[3];
    std::vector<cplx> gi;
    Velocity() {
        const char names[3] = {'u', 'v', 'w'};
        for (int c = 0; c < 3; ++c) {
            const ti_step::SchemeField& f = ti_step::MODAL_FIELD(names[c]);
            entries[c] = {&f, false, true, false};
            adv[c].allocate(f.MODAL[0]->extent(1), f.MODAL[0]->extent(2));
            for (long i = 0; i < adv[c].size(); ++i) adv[c].data()[i] = cplx(1e-3 * (i % 7), -1e-3 * (i % 5));
        }
        gi.resize(static_cast<size_t>(entries[0].FIELD->MODAL[0]->extent(1)));
    }
    core::View1<cplx> gi_of(int c) {
        return {gi.data(), static_cast<int>(entries[c].FIELD->MODAL[0]->extent(1))};
    }
    core::View1<const cplx> adv_of(int c, int k) {
        return {&adv[c](1, k), static_cast<int>(adv[c].extent(1))};
    }
};

constexpr int ORDER = 3;

void BM_EstimatesThenSums(benchmark::State& state) {
    set_up();
    Velocity v;
    const ti_step::SchemeOrders orders;
    const int modes = parameters::NPLANES / 2 + 1;
    for (auto _ : state) {
        ti_step::SCHEME_ESTIMATES(v.entries, orders);
        for (int c = 0; c < 3; ++c) {
            const ti_step::SchemeField& f = *v.entries[c].FIELD;
            for (int k = 1; k <= modes; ++k)
                ti_step::HISTORY_SUM_BLOCK(
                    ti_step::MODAL_SUM(v.gi_of(c), *f.MODAL[1], *f.MODAL[2], *f.MODAL[3], k, v.adv_of(c, k)), ORDER);
        }
        benchmark::DoNotOptimize(v.gi.data());
    }
}
BENCHMARK(BM_EstimatesThenSums)->Name("estimates_then_sums")->Unit(benchmark::kMicrosecond);

void BM_HighOrderCondition(benchmark::State& state) {
    set_up();
    using namespace se_fourier_data;
    const int modes = parameters::NPLANES / 2 + 1;
    const auto len = [](const ModalArray& a) { return static_cast<size_t>(a.extent(1)); };
    std::vector<cplx> lx(static_cast<size_t>(mesh::NEL_NODES), cplx(1e-3, 0.0)),
        ly(static_cast<size_t>(mesh::NEL_NODES), cplx(0.0, 1e-3)), rhs(static_cast<size_t>(mesh::NUMBER_P));
    std::vector<cplx> adv_u(len(UF_G2), cplx(1e-2, 0.0)), adv_v(len(VF_G2), cplx(0.0, 1e-2));
    ti_pressure::modes::HOLD_CONDITION_ELEMENTS(true);
    for (auto _ : state) {
        for (int k = 1; k <= modes; ++k) {
            const ti_pressure::modes::ModeLevels L{
                {&UF_G0(1, k), len(UF_G0)}, {&UF_G1(1, k), len(UF_G1)}, {&UF_G2(1, k), len(UF_G2)},
                {&VF_G0(1, k), len(VF_G0)}, {&VF_G1(1, k), len(VF_G1)}, {&VF_G2(1, k), len(VF_G2)},
                {&WF_G1(1, k), len(WF_G1)}, {&WF_G2(1, k), len(WF_G2)}, ORDER};
            ti_pressure::modes::add_high_order_condition(
                L, lx, ly, core::View1<const cplx>(adv_u.data(), static_cast<int>(adv_u.size())),
                core::View1<const cplx>(adv_v.data(), static_cast<int>(adv_v.size())), rhs);
        }
        benchmark::DoNotOptimize(rhs.data());
    }
    ti_pressure::modes::HOLD_CONDITION_ELEMENTS(false);
    state.counters["nodes"] = parameters::NUM_PBC_NODES;
}
BENCHMARK(BM_HighOrderCondition)->Name("high_order_condition")->Unit(benchmark::kMicrosecond);

} // namespace
