// An axisymmetric flow with radial velocity: the decaying Stokes mode
//   u = J0(a r) cos(pi x) e^(-lt),  v = (pi/a) J1(a r) sin(pi x) e^(-lt),
//   p = 0,  l = (a^2 + pi^2)/RKV,  J1(a) = 0,
// on x in [0.5, 1.5], r in [0, 1], with the axis at r = 0 and symmetry on the
// other three sides (there the normal velocity and the normal derivative of
// the tangential one vanish).  The radial velocity on the axis is zero
// through the viscous solve after every step, and the step converges in time
// at the order of the scheme with the error of the mode itself.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "symmetry/symmetry_support.hpp"

namespace {

using namespace step2d_test;

const double PI = 3.14159265358979323846;
const double A = 3.8317059702075123;  // first zero of J1
const double RKV = 10.0;
const double LAMBDA = (A * A + PI * PI) / RKV;

std::string number(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return std::string("(") + buf + ")";
}

std::string mode_cfg(double dt) {
    const std::string decay = "exp(-" + number(LAMBDA) + "*t)";
    const std::string u = "'besj0(" + number(A) + "*y)*cos(" + number(PI) + "*x)*" + decay + "'";
    const std::string v = "'" + number(PI / A) + "*besj1(" + number(A) + "*y)*sin(" + number(PI) + "*x)*" +
                          decay + "'";
    char dts[40];
    std::snprintf(dts, sizeof dts, "%.17g", dt);
    return "gvar_n 11\ngvar_rkv 10\ngvar_dt " + std::string(dts) + "\nbtag 5 vel 5\ngvar_init_field " + u +
           " " + v + " 0.0 0.0\n";
}

// Radial velocity at the axis nodes, which must be exactly 0.
void expect_zero_on_axis() {
    for (int d = 1; d <= mesh::NUMBER_V; ++d)
        if (mesh::GLOBAL_Y(mesh::INDX_V_TO_X(d)) < 1e-11) { ASSERT_EQ(ti_vect::V_G3(d), 0.0) << d; }
}

// Largest velocity error at t = 0.4, Stokes flow (no advection term).
double mode_run(int order, double dt) {
    // 2 x 2 elements; tag 1 the axis (no condition), 5 the symmetry sides.
    Case c(rect_mesh(2, 2, 0.5, 1.5, 0.0, 1.0, {1, 5, 5, 5}), mode_cfg(dt));
    EXPECT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
    EXPECT_EQ(parameters::DT, dt);
    parameters::AXISYMMETRIC = true;
    parameters::DO_ADVECTION = false;
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    c.init();
    const int steps = static_cast<int>(std::lround(0.4 / dt));
    for (int k = 0; k < steps; ++k) {
        c.step(1);
        expect_zero_on_axis();
    }
    const double t = parameters::TIME;
    EXPECT_NEAR(t, 0.4, 1e-12);
    const double decay = std::exp(-LAMBDA * t);
    const double e = std::max(
        u_error([&](double x, double y) { return std::cyl_bessel_j(0.0, A * y) * std::cos(PI * x) * decay; }),
        v_error([&](double x, double y) {
            return PI / A * std::cyl_bessel_j(1.0, A * y) * std::sin(PI * x) * decay;
        }));
    parameters::AXISYMMETRIC = false;
    return e;
}

// The mode's amplitude integrated by the backward-difference formula of the
// scheme from exact starting levels: its error at t = 0.4, the largest
// velocity error (the largest component of the mode, J0(0) = 1, is 1).
double mode_error(int order, double dt) {
    const double alpha[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, -0.5, 0}, {3, -1.5, 1.0 / 3.0}};
    const double gamma0[4] = {0, 1, 1.5, 11.0 / 6.0};
    double a0 = std::exp(2 * LAMBDA * dt), a1 = std::exp(LAMBDA * dt), a2 = 1.0;
    for (long n = std::lround(0.4 / dt); n > 0; --n) {
        const double a3 = (alpha[order][0] * a2 + alpha[order][1] * a1 + alpha[order][2] * a0) /
                          (gamma0[order] + LAMBDA * dt);
        a0 = a1;
        a1 = a2;
        a2 = a3;
    }
    return std::fabs(a2 - std::exp(-LAMBDA * 0.4));
}

class AxisymmetricMode : public testing::TestWithParam<int> {};

TEST_P(AxisymmetricMode, ConvergesAtTheSchemesOrderWithTheAxisHeldByTheSolve) {
    const int order = GetParam();
    const double dts[] = {0.02, 0.01, 0.005};
    std::vector<double> errors, ode;
    for (double dt : dts) {
        errors.push_back(mode_run(order, dt));
        ode.push_back(mode_error(order, dt));
    }
    std::ostringstream table;
    table << "ORDER " << order << "\n        DT      error  ratio   mode error\n";
    char line[100];
    for (size_t i = 0; i < errors.size(); ++i) {
        std::snprintf(line, sizeof line, "%10.4g %10.3e %6.2f %10.3e\n", dts[i], errors[i],
                      i ? errors[i - 1] / errors[i] : 0.0, ode[i]);
        table << line;
    }
    const double min_ratio = order == 2 ? 3.4 : 6.0;
    for (size_t i = 0; i < errors.size(); ++i) {
        if (i) { EXPECT_GE(errors[i - 1] / errors[i], min_ratio) << table.str(); }
        // The mode's own time-integration error, to 1 %.
        EXPECT_NEAR(errors[i], ode[i], 0.01 * ode[i]) << table.str();
    }
    RecordProperty("table", table.str());
}

INSTANTIATE_TEST_SUITE_P(Orders, AxisymmetricMode, testing::Values(2, 3));

} // namespace

namespace {

using namespace step2d_test;

// Swirl between an inner cylinder r = 1 turning at the angular velocity 1
// and a slip wall r = 2 (a symmetry side along the axis), periodic in x:
// with zero shear of w on the wall the fluid turns rigidly, w = r (p =
// r^2/2), while an axial flow u = exp(-k^2 t/RKV) J0(k r), J1(2k) = 0,
// decays.  Without that shear condition w would drift from r near the wall.
constexpr double K0 = 3.8317059702075123 / 2.0;

std::string slip_cfg(double dt) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", dt);
    const std::string u = "'exp(-" + number(K0 * K0 / RKV) + "*t)*besj0(" + number(K0) + "*y)'";
    return "gvar_n 10\ngvar_rkv 10\ngvar_dt " + std::string(buf) + "\nbtag 1 vel 1 " + u +
           " 0.0 y\nbtag 2 vel 5\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\ngvar_init_field " + u +
           " 0.0 y 0.0\n";
}

// Largest velocity error at t = 0.3 and largest |w - r| on the wall over the
// steps.
std::pair<double, double> slip_run(double dt) {
    Case c(rect_mesh(1, 2, 0.0, 1.0, 1.0, 2.0, {1, 3, 2, 4}), slip_cfg(dt));
    parameters::AXISYMMETRIC = true;
    parameters::WVEL_ACTIVE = true;
    c.init();
    EXPECT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
    double wall = 0.0;
    const int steps = static_cast<int>(std::lround(0.3 / dt));
    for (int k = 0; k < steps; ++k) {
        c.step(1);
        for (int d = 1; d <= mesh::NUMBER_W; ++d) {
            const double r = mesh::GLOBAL_Y(mesh::INDX_W_TO_X(d));
            if (std::fabs(r - 2.0) < 1e-12) wall = std::max(wall, std::fabs(ti_vect::W_G3(d) - r));
        }
    }
    const double t = parameters::TIME;
    const double decay = std::exp(-K0 * K0 * t / RKV);
    const double e = std::max({u_error([&](double, double y) { return std::cyl_bessel_j(0.0, K0 * y) * decay; }),
                               v_error([](double, double) { return 0.0; }),
                               max_error(ti_vect::W_G3, mesh::INDX_W_TO_X, [](double, double y) { return y; })});
    parameters::AXISYMMETRIC = false;
    parameters::WVEL_ACTIVE = false;
    return {e, wall};
}

TEST(AxisymmetricSlipWall, RigidSwirlStaysAndTheAxialFlowConvergesAtTheSchemesOrder) {
    const double dts[] = {0.02, 0.01, 0.005};
    std::vector<std::pair<double, double>> r;
    for (double dt : dts) r.push_back(slip_run(dt));
    std::ostringstream table;
    table << "        DT      error   rate   wall |w-r|\n";
    char line[100];
    for (size_t i = 0; i < r.size(); ++i) {
        std::snprintf(line, sizeof line, "%10.4g %10.3e %6.2f %10.3e\n", dts[i], r[i].first,
                      i ? std::log2(r[i - 1].first / r[i].first) : 0.0, r[i].second);
        table << line;
    }
    RecordProperty("table", table.str());
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_LE(r[i].second, 1e-9) << table.str();
        if (i) { EXPECT_GT(std::log2(r[i - 1].first / r[i].first), 2.7) << table.str(); }
    }
    EXPECT_LT(r.back().first, 1e-6) << table.str();
}

} // namespace
