// The results do not depend on the unit of length: the same flow with every
// length scaled by S (RKV 10/S, DT 0.01 S, the driving gradient over S) gives
// the velocity of S = 1 at every dof, and stays on the exact solution, for
// plane Couette and PGRAD-driven plane Poiseuille flow in hexahedra and
// Hagen-Poiseuille flow in an axisymmetric pipe.  The element matrices of 3D
// and axisymmetric runs carry one power of the length, so a bound on their
// entries or on the radius that does not move with S changes the operators
// at small S.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "step3d_support.hpp"

namespace {

using namespace step3d_test;

// A number as plain configuration text (the statements of RKV and DT take
// no parentheses).
std::string plain(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// The scaled viscosity and time step: RKV 10/S, DT 0.01 S.
std::string scaled_settings(double S) {
    return "gvar_n 7\ngvar_rkv " + plain(10.0 / S) + "\ngvar_dt " + plain(0.01 * S) + "\n";
}

constexpr int STEPS = 10;

// The velocity after STEPS steps, every component's dofs one after the
// other, and the largest difference from the exact velocity (u only; the
// other components are 0).  Operators that lose entries move the flow off
// within the first steps.
struct Outcome {
    std::vector<double> velocity;
    double exact_error = 0.0;
};

void append(std::vector<double>& to, const core::Array<double, 1>& a) {
    for (long d = 1; d <= a.size(); ++d) to.push_back(a(d));
}

// Plane Couette flow between y = 0 (at rest) and y = S (u = 1) in 2 x 3 x 2
// hexahedra on [0, 2S] x [0, S] x [0, S], periodic in x, symmetry faces in
// z: u = y / S.
Outcome couette_box(double S) {
    Case c(box(2, 3, 2, {0.0, 0.0, 0.0}, {2 * S, S, S}, {1, 3, 2, 6, 4, 4}).text(),
           scaled_settings(S) +
               "btag 1 vel 4\nbtag 1 p 4\nbtag 3 vel 4\nbtag 3 p 4\n"
               "btag 2 vel 1 0.0 0.0 0.0\nbtag 6 vel 1 1.0 0.0 0.0\nbtag 4 vel 5\n"
               "gvar_init_field 'y/" + num(S) + "' 0.0 0.0 0.0\n");
    c.init();
    step3(STEPS);
    Outcome o;
    for (const auto* a : {&ti_vect::U_G3, &ti_vect::V_G3, &ti_vect::W_G3}) append(o.velocity, *a);
    o.exact_error = std::max({u_error([S](double, double y, double) { return y / S; }), v_error(zero3), w_error(zero3)});
    return o;
}

// Plane Poiseuille flow between walls at y = -S and S in 2 x 3 x 2
// hexahedra on [0, 2S] x [-S, S] x [0, S], periodic in x, symmetry faces in
// z, driven by PGRAD 0.2/S: u = 1 - (y/S)^2.
Outcome poiseuille_box(double S) {
    Case c(box(2, 3, 2, {0.0, -S, 0.0}, {2 * S, S, S}, {1, 3, 2, 2, 4, 4}).text(),
           scaled_settings(S) +
               "btag 1 vel 4\nbtag 1 p 4\nbtag 3 vel 4\nbtag 3 p 4\n"
               "btag 2 vel 1 0.0 0.0 0.0\nbtag 4 vel 5\n"
               "gvar_init_field '1-(y/" + num(S) + ")^2' 0.0 0.0 0.0\n");
    parameters::PGRAD_X = 0.2 / S;
    c.init();
    step3(STEPS);
    Outcome o;
    for (const auto* a : {&ti_vect::U_G3, &ti_vect::V_G3, &ti_vect::W_G3}) append(o.velocity, *a);
    o.exact_error = std::max({u_error([S](double, double y, double) { return 1.0 - (y / S) * (y / S); }),
                              v_error(zero3), w_error(zero3)});
    return o;
}

// Hagen-Poiseuille flow in an axisymmetric pipe of radius S and length 2S
// in 2 x 2 quadrilaterals, periodic along the axis, driven by PGRAD 0.4/S:
// u = 1 - (r/S)^2.
Outcome axisymmetric_pipe(double S) {
    // The axis (tag 1) takes no condition, the wall (2) is at r = S.
    Case c(step2d_test::rect_mesh(2, 2, 0.0, 2 * S, 0.0, S, {1, 3, 2, 4}),
           scaled_settings(S) +
               "btag 2 vel 1 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
               "gvar_init_field '1-(y/" + num(S) + ")^2' 0.0 0.0\n");
    parameters::AXISYMMETRIC = true;
    parameters::PGRAD_X = 0.4 / S;
    c.init();
    c.step(STEPS);
    Outcome o;
    for (const auto* a : {&ti_vect::U_G3, &ti_vect::V_G3}) append(o.velocity, *a);
    o.exact_error = std::max(
        step2d_test::u_error([S](double, double y) { return 1.0 - (y / S) * (y / S); }),
        step2d_test::v_error([](double, double) { return 0.0; }));
    parameters::AXISYMMETRIC = false;
    return o;
}

// The largest difference of two velocities over the largest magnitude of
// the first (infinite when the dof counts differ or a value is not finite).
double relative_difference(const std::vector<double>& ref, const std::vector<double>& got) {
    if (ref.size() != got.size()) return INFINITY;
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < ref.size(); ++i) {
        if (!std::isfinite(got[i])) return INFINITY;
        diff = std::max(diff, std::fabs(got[i] - ref[i]));
        scale = std::max(scale, std::fabs(ref[i]));
    }
    return diff / scale;
}

struct Flow {
    const char* name;
    std::function<Outcome(double)> run;
};

// Listings show the flow by name, not its bytes.
void PrintTo(const Flow& f, std::ostream* os) { *os << f.name; }

class UnitOfLength : public testing::TestWithParam<Flow> {};

TEST_P(UnitOfLength, EveryScaleGivesTheResultOfUnitScaleAndTheExactFlow) {
    const Flow& flow = GetParam();
    const Outcome unit = flow.run(1.0);
    EXPECT_LE(unit.exact_error, 1e-12);
    for (double S : {1e-6, 1e-3, 1e-2, 1e3}) {
        const Outcome o = flow.run(S);
        EXPECT_LT(relative_difference(unit.velocity, o.velocity), 1e-12) << "S = " << S;
        EXPECT_LE(o.exact_error, 1e-12) << "S = " << S;
    }
}

INSTANTIATE_TEST_SUITE_P(Flows, UnitOfLength,
                         testing::Values(Flow{"hexahedral_couette", couette_box},
                                         Flow{"hexahedral_poiseuille_pgrad", poiseuille_box},
                                         Flow{"axisymmetric_pipe", axisymmetric_pipe}),
                         [](const testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

} // namespace
