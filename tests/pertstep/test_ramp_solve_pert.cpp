// The first steps of perturbation fields take the lower time orders; their
// viscous and diffusive solves go through INIT's operators of each field's
// wavenumber by conjugate gradients.  Their fields are those of the direct
// solves of operators built for each lower order (element::
// ITERATE_LOWER_ORDERS cleared), step by step: planar fields of real parts
// (u, v real, w imaginary), planar fields with every part (WVEL), and
// axisymmetric fields (v and w through the swirl variables), each with the
// scalar and with the base flow stepping beside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "operators/element_orders.hpp"
#include "pertstep/pertstep_support.hpp"
#include "stability/floquet.hpp"
#include "support/ramp_solve.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace pertstep_test;
using namespace ramp_solve_test;
using core::Array;

struct Kind {
    const char* name;
    bool axisymmetric, wvel;
};

// The groups compared after each step: the parts of the perturbation
// velocity, those of its scalar, the base velocity.
// [0, 2] x [0, 1] about a channel flow: walls (tag 1) at y = 1 and at y = 0
// (planar) or the axis there, periodic in x (tags 2, 4).
FirstSteps first_steps(const Kind& kind, bool iterate, int steps) {
    auto start = [&] {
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
        return 0;  // the case lives in the module state
    };
    auto snap = [&] {
        using namespace floquet;
        Levels l{joined(UP_G3, VP_G3, WP_IMAG_G3), joined(SP_G3), joined(ti_vect::U_G3, ti_vect::V_G3)};
        if (kind.wvel) {
            for (const Array<double, 2>* a : {&UP_IMAG_G3, &VP_IMAG_G3, &WP_G3}) append(l[0], *a);
            append(l[1], SP_IMAG_G3);
        }
        return l;
    };
    return ramp_solve_test::first_steps(iterate, steps, start, [](int) { pertstep_test::steps(1); }, snap);
}

class RampSolvePert : public testing::TestWithParam<Kind> {
protected:
    void TearDown() override {
        element::ITERATE_LOWER_ORDERS = true;
        reset_switches();
    }
};

// As for the base flow, each group within TOLERANCE.
TEST_P(RampSolvePert, FirstStepsGiveTheFieldsOfTheDirectSolves) {
    const FirstSteps direct = first_steps(GetParam(), false, 4);
    const FirstSteps iterated = first_steps(GetParam(), true, 4);
    expect_direct_fields(direct, iterated);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RampSolvePert,
                         testing::Values(Kind{"planar", false, false}, Kind{"planar_wvel", false, true},
                                         Kind{"axisymmetric", true, true}),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace
