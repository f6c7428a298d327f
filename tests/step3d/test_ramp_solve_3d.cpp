// The first steps of a 3D start take the lower time orders; their viscous
// solves go through INIT's operators by conjugate gradients.  Their fields
// are those of the direct solves of operators built for each lower order
// (element::ITERATE_LOWER_ORDERS cleared), step by step, for the velocity
// with walls, given inflow and symmetry planes (held normal component) and
// for the scalar.
#include <cmath>
#include <string>
#include <vector>

#include "operators/element_orders.hpp"
#include "step3d_support.hpp"
#include "timeint/ti_diffusion.hpp"

namespace {

using namespace step3d_test;

struct Levels {
    std::vector<double> u, v, w, s, p;
};

std::vector<double> copy_of(const core::Array<double, 1>& a) { return {a.data(), a.data() + a.size()}; }

// The fields after each of the first STEPS steps, the ramp solved
// iteratively or directly; the largest iteration count of the ramp steps.
std::vector<Levels> first_steps(bool iterate, int steps, int& most_iterations) {
    element::ITERATE_LOWER_ORDERS = iterate;
    const std::string profile = "'y*(1-y)'";
    Case c(box(2, 2, 2, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {2, 1, 1, 1, 1, 2}).text(),
           "gvar_n 6\ngvar_rkv 10\ngvar_dt 0.01\ngvar_scalar_diff 0.1\n"
           "btag 1 vel 1 " + profile + " 0.0 0.0\nbtag 2 vel 5\nbtag 1 s 1 'x+y'\n"
           "gvar_init_field " + profile + " '0.1*sin(" + num(PI) + "*x)*y*(1-y)' '0.1*sin(" + num(PI) +
           "*z)*y*(1-y)*x'\ngvar_init_scalar_field 'x+y*y'\n");
    c.init();
    std::vector<Levels> out;
    most_iterations = 0;
    for (int k = 0; k < steps; ++k) {
        ti_diffusion::LAST_RAMP_ITERATIONS = 0;
        step3(1);
        most_iterations = std::max(most_iterations, ti_diffusion::LAST_RAMP_ITERATIONS.load());
        out.push_back({copy_of(ti_vect::U_G3), copy_of(ti_vect::V_G3), copy_of(ti_vect::W_G3),
                       copy_of(ti_vect::S_G3), copy_of(ti_vect::P_G)});
    }
    element::ITERATE_LOWER_ORDERS = true;
    return out;
}

// max |a - b| / max |b|.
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
// 1e-12 of their size; the iteration itself ends at 1e-14.
constexpr double TOLERANCE = 2e-11;

TEST(RampSolve3D, FirstStepsGiveTheFieldsOfTheDirectSolves) {
    int iterations_direct = 0, iterations = 0;
    const std::vector<Levels> direct = first_steps(false, 4, iterations_direct);
    const std::vector<Levels> iterated = first_steps(true, 4, iterations);
    ASSERT_EQ(direct.size(), iterated.size());
    EXPECT_EQ(iterations_direct, 0);
    // Few iterations: the preconditioned operator has a condition number of at
    // most 11/6, a gain of 0.15 per iteration at least.
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 20);
    for (size_t k = 0; k < direct.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        EXPECT_LE(relative_difference(iterated[k].u, direct[k].u), TOLERANCE);
        EXPECT_LE(relative_difference(iterated[k].v, direct[k].v), TOLERANCE);
        EXPECT_LE(relative_difference(iterated[k].w, direct[k].w), TOLERANCE);
        EXPECT_LE(relative_difference(iterated[k].s, direct[k].s), TOLERANCE);
        EXPECT_LE(relative_difference(iterated[k].p, direct[k].p), TOLERANCE);
        // The held normal component stays zero on the symmetry planes.
        for (long d = 1; d <= ti_vect::W_G3.size(); ++d) {
            const double z = mesh::GLOBAL_Z(mesh::INDX_W_TO_X(d));
            if (z == 0.0 || z == 1.0) { ASSERT_EQ(ti_vect::W_G3(d), 0.0) << d; }
        }
    }
}

} // namespace
