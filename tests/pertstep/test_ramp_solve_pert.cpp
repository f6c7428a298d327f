// The first steps of perturbation fields take the lower time orders; their
// viscous and diffusive solves go through INIT's operators of each field's
// wavenumber by conjugate gradients.  Their fields are those of the direct
// solves of operators built for each lower order (element::
// ITERATE_LOWER_ORDERS cleared), step by step: planar fields of real parts
// (u, v real, w imaginary), planar fields with every part (WVEL), and
// axisymmetric fields (v and w through the swirl variables), each with the
// scalar and with the base flow stepping beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "operators/element_orders.hpp"
#include "pertstep/pertstep_support.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace pertstep_test;
using core::Array;

struct Kind {
    const char* name;
    bool axisymmetric, wvel;
};


// The stepped arrays after each step, in groups: the parts of the
// perturbation velocity, those of its scalar, the base velocity.
using Levels = std::vector<std::vector<double>>;

void append(std::vector<double>& v, const Array<double, 2>& a) { v.insert(v.end(), a.begin(), a.end()); }
void append(std::vector<double>& v, const Array<double, 1>& a) { v.insert(v.end(), a.begin(), a.end()); }

// [0, 2] x [0, 1] about a channel flow: walls (tag 1) at y = 1 and at y = 0
// (planar) or the axis there, periodic in x (tags 2, 4).
std::vector<Levels> first_steps(const Kind& kind, bool iterate, int steps, int& most_iterations) {
    element::ITERATE_LOWER_ORDERS = iterate;
    const int bottom = kind.axisymmetric ? 3 : 1;
    start_case(rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, bottom, 2, 1, 4),
               "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\ngvar_scalar_diff 0.1\n"
               "btag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\nbtag 2 p 4\nbtag 4 p 4\n"
               "btag 1 s 1 'y'\nbtag 2 s 4\nbtag 4 s 4\n"
               "gvar_init_field '1-y*y' '0.05*sin(3.141592653589793*x)*y*(1-y)' 0.0 0.0\n"
               "gvar_init_scalar_field 'y*y'\n",
               {0.0, 1.5}, kind.axisymmetric, [&] {
                   parameters::WVEL_ACTIVE = kind.wvel;
                   floquet::REALLOC_FLOQ_VECTORS();
               });
    EXPECT_TRUE(parameters::SCALAR_ACTIVE);
    EXPECT_LT(parameters::PERT_HISTORY_LEVELS, parameters::ORDER_VELOCITY);
    using namespace floquet;
    std::vector<Levels> out;
    most_iterations = 0;
    for (int k = 0; k < steps; ++k) {
        ti_diffusion::LAST_RAMP_ITERATIONS = 0;
        pertstep_test::steps(1);
        most_iterations = std::max(most_iterations, ti_diffusion::LAST_RAMP_ITERATIONS.load());
        Levels l(3);
        for (const Array<double, 2>* a : {&UP_G3, &VP_G3, &WP_IMAG_G3}) append(l[0], *a);
        append(l[1], SP_G3);
        if (kind.wvel) {
            for (const Array<double, 2>* a : {&UP_IMAG_G3, &VP_IMAG_G3, &WP_G3}) append(l[0], *a);
            append(l[1], SP_IMAG_G3);
        }
        append(l[2], ti_vect::U_G3);
        append(l[2], ti_vect::V_G3);
        out.push_back(std::move(l));
    }
    element::ITERATE_LOWER_ORDERS = true;
    return out;
}

// max |a - b| / max |b| over a group (the iteration ends at a tolerance
// relative to the largest of the solved parts).
double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0, m = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
        m = std::max(m, std::fabs(b[i]));
    }
    return m > 0.0 ? d / m : d;
}

// As for the base flow: the operators built for a lower order differ from
// INIT's plus the diagonal change by the condensed entries the assembly
// drops, and the fields by some 1e-12 of their size.
constexpr double TOLERANCE = 2e-11;

class RampSolvePert : public testing::TestWithParam<Kind> {
protected:
    void TearDown() override {
        element::ITERATE_LOWER_ORDERS = true;
        reset_switches();
    }
};

TEST_P(RampSolvePert, FirstStepsGiveTheFieldsOfTheDirectSolves) {
    int iterations_direct = 0, iterations = 0;
    const std::vector<Levels> direct = first_steps(GetParam(), false, 4, iterations_direct);
    const std::vector<Levels> iterated = first_steps(GetParam(), true, 4, iterations);
    ASSERT_EQ(direct.size(), iterated.size());
    EXPECT_EQ(iterations_direct, 0);
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 20);
    for (size_t k = 0; k < direct.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        ASSERT_EQ(direct[k].size(), iterated[k].size());
        for (size_t a = 0; a < direct[k].size(); ++a)
            EXPECT_LE(relative_difference(iterated[k][a], direct[k][a]), TOLERANCE) << "group " << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RampSolvePert,
                         testing::Values(Kind{"planar", false, false}, Kind{"planar_wvel", false, true},
                                         Kind{"axisymmetric", true, true}),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace
