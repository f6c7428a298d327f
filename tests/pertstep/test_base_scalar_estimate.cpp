// The base scalar that a perturbation step transports its velocity down
// (-u'.grad S) is the base scalar's estimate of the new level: where the
// base scalar has time-dependent Dirichlet values, the estimate must carry
// those of the new time, as the new level does (the previous step's values
// there make the coupling lag by a step, first order in time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "pertstep/pertstep_support.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace pertstep_test;

double wave(double x, double t) { return std::sin(2.0 * (x - t)) * std::exp(-0.4 * t); }

std::mutex seen_mutex;
std::vector<double> worst_boundary;  // per call: the largest error on the Dirichlet block
int calls = 0;

void watch_base_scalar(int, double, bool, core::View1<const double>, core::View1<const double>,
                       core::View1<const double>, core::View1<const double> S, int, int) {
    double worst = S.size() == mesh::NUMBER_S ? 0.0 : HUGE_VAL;
    for (int k = mesh::NMH_S + 1; k <= mesh::NBNDRY_S && S.size() == mesh::NUMBER_S; ++k) {
        const int g = mesh::INDX_S_TO_X(k);
        worst = std::max(worst, std::fabs(S(k) - wave(mesh::GLOBAL_X(g), parameters::TIME)));
    }
    std::lock_guard<std::mutex> lock(seen_mutex);
    worst_boundary.push_back(worst);
    ++calls;
}

TEST(BaseScalarEstimate, PerturbationStepSeesTheNewTimesBoundaryValues) {
    const char* cfg = "gvar_n 6\ngvar_rkv 10\ngvar_dt 0.02\ngvar_scalar_diff 0.1\n"
                      "btag 1 vel 1 1.0 0.0\nbtag 1 s 1 'sin(2*(x-t))*exp(-0.4*t)'\n"
                      "gvar_init_field 1.0 0.0\ngvar_init_scalar_field 'sin(2*(x-t))*exp(-0.4*t)'\n";
    start_case(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 1, 1, 1), cfg, {0.5});
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    ASSERT_TRUE(parameters::PERT_ACTIVE);
    ASSERT_FALSE(parameters::FREEZE_BASE);
    ASSERT_GT(parameters::NUM_TRANSIENT_DIRICHLET_S, 0);
    worst_boundary.clear();
    calls = 0;
    ti_step::perturbation_step = watch_base_scalar;
    steps(3);
    ti_step::perturbation_step = nullptr;
    ASSERT_EQ(calls, 3);
    // The unmended estimate kept the previous level's values: off by about
    // DT |ds/dt| (up to 0.04 here).
    for (double w : worst_boundary) EXPECT_LT(w, 1e-13);
    reset_switches();
}

} // namespace
