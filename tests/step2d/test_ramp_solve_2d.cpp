// The first steps of a planar or axisymmetric start take the lower time
// orders; their viscous and diffusive solves go through INIT's operators by
// conjugate gradients.  Their fields are those of the direct solves of
// operators built for each lower order (element::ITERATE_LOWER_ORDERS
// cleared), step by step, for the velocity with walls, a given inflow, an
// outlet (whose boundary term carries the Helmholtz constant), a symmetry
// side (held normal component) or the axis, and for the scalar.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "operators/element_orders.hpp"
#include "step2d_support.hpp"
#include "timeint/ti_diffusion.hpp"

namespace {

using namespace step2d_test;

// The velocity (u and v), the scalar and the pressure after one step.
struct Levels {
    std::vector<double> velocity, s, p;
};

std::vector<double> copy_of(const core::Array<double, 1>& a) { return {a.data(), a.data() + a.size()}; }
std::vector<double> joined(const core::Array<double, 1>& a, const core::Array<double, 1>& b) {
    std::vector<double> v = copy_of(a);
    v.insert(v.end(), b.begin(), b.end());
    return v;
}

struct Kind {
    const char* name;
    bool axisymmetric;
};

// [0, 2] x [0, 1]: inflow (tag 1) at x = 0, an outlet (tag 3) at x = 2, a
// wall (tag 2) at y = 1; at y = 0 a symmetry side (tag 4), or the axis.
std::vector<Levels> first_steps(const Kind& kind, bool iterate, int steps, int& most_iterations) {
    element::ITERATE_LOWER_ORDERS = iterate;
    const std::string profile = "'1-y*y'";
    Case c(rect_mesh(3, 2, 0.0, 2.0, 0.0, 1.0, {4, 3, 2, 1}),
           "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\ngvar_scalar_diff 0.1\n"
           "btag 1 vel 1 " + profile + " 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 3\nbtag 3 p 1 0.0\n" +
               (kind.axisymmetric ? std::string() : std::string("btag 4 vel 5\n")) +
               "btag 1 s 1 'y'\nbtag 2 s 1 '1+x'\n"
               "gvar_init_field " + profile + " '0.1*sin(3.141592653589793*x)*y*(1-y)'\n"
               "gvar_init_scalar_field 'x*y+y*y'\n");
    parameters::AXISYMMETRIC = kind.axisymmetric;
    c.init();
    // Both runs take the same derivative method, whatever the load.
    parameters::DERIV_METHOD = 3;
    EXPECT_TRUE(parameters::SCALAR_ACTIVE);
    EXPECT_LT(parameters::BASE_HISTORY_LEVELS, parameters::ORDER_VELOCITY);
    std::vector<Levels> out;
    most_iterations = 0;
    for (int k = 0; k < steps; ++k) {
        ti_diffusion::LAST_RAMP_ITERATIONS = 0;
        c.step(1);
        most_iterations = std::max(most_iterations, ti_diffusion::LAST_RAMP_ITERATIONS.load());
        out.push_back({joined(ti_vect::U_G3, ti_vect::V_G3), copy_of(ti_vect::S_G3), copy_of(ti_vect::P_G)});
    }
    element::ITERATE_LOWER_ORDERS = true;
    return out;
}

// max |a - b| / max |b| (of the velocity: over its components, as the
// iteration ends at a tolerance relative to the largest of them).
double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0, m = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
        m = std::max(m, std::fabs(b[i]));
    }
    return m > 0.0 ? d / m : d;
}

// The assembly drops condensed entries below 1e-11, which of them depends
// on the Helmholtz constant: the operators of a lower order then differ from
// INIT's plus the diagonal change by such entries, and the fields by some
// 1e-12 of their size; the pressure, whose condition differentiates the
// velocity, by some 1e-11.
constexpr double TOLERANCE = 2e-11, PRESSURE_TOLERANCE = 5e-11;

class RampSolve2D : public testing::TestWithParam<Kind> {};

TEST_P(RampSolve2D, FirstStepsGiveTheFieldsOfTheDirectSolves) {
    int iterations_direct = 0, iterations = 0;
    const std::vector<Levels> direct = first_steps(GetParam(), false, 4, iterations_direct);
    const std::vector<Levels> iterated = first_steps(GetParam(), true, 4, iterations);
    ASSERT_EQ(direct.size(), iterated.size());
    EXPECT_EQ(iterations_direct, 0);
    // Few iterations: the preconditioned operator has a condition number of
    // at most 11/6.
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 20);
    for (size_t k = 0; k < direct.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        EXPECT_LE(relative_difference(iterated[k].velocity, direct[k].velocity), TOLERANCE);
        EXPECT_LE(relative_difference(iterated[k].s, direct[k].s), TOLERANCE);
        EXPECT_LE(relative_difference(iterated[k].p, direct[k].p), PRESSURE_TOLERANCE);
    }
    // The held normal component (or v on the axis) stays zero at y = 0.
    for (long d = 1; d <= ti_vect::V_G3.size(); ++d) {
        if (mesh::GLOBAL_Y(mesh::INDX_V_TO_X(d)) == 0.0) {
            ASSERT_EQ(ti_vect::V_G3(d), 0.0) << d;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RampSolve2D,
                         testing::Values(Kind{"planar", false}, Kind{"axisymmetric", true}),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace
