// Convergence of the step against exact Navier-Stokes solutions: Kovasznay
// flow with the element order, and Taylor-Green decay with the time step at
// each integration order.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kovasznay.hpp"
#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

std::string sci(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    return buf;
}

TEST(Kovasznay, VelocityErrorFallsTenfoldPerTwoNodesDownToAboutOneInTenMillion) {
    const Kovasznay k;
    std::vector<double> errors;
    for (int n : {5, 7, 9, 11}) {
        // [-0.5, 1] x [-0.5, 1.5] in 2 x 3 elements: inflow 1 at x = -0.5,
        // bottom and top 2, outflow 3 at x = 1.
        Case c(rect_mesh(2, 3, -0.5, 1.0, -0.5, 1.5, {2, 3, 2, 1}), k.cfg(n));
        // The convective form: the product derivatives of the skew-symmetric
        // and rotational forms carry the aliasing of the nodal products, which
        // delays the spectral convergence on so coarse a mesh.
        parameters::ADVECTION_FORM = 1;
        c.init();
        c.step(100);
        const double e = std::max(u_error([&](double x, double y) { return k.u(x, y); }),
                                  v_error([&](double x, double y) { return k.v(x, y); }));
        errors.push_back(e);
        RecordProperty("error_N" + std::to_string(n), sci(e));
    }
    for (size_t i = 0; i + 1 < errors.size(); ++i) {
        if (errors[i] > 1e-7) { EXPECT_LE(errors[i + 1], errors[i] / 10.0) << "N = " << 7 + 2 * i; }
    }
    EXPECT_LE(errors.back(), 1e-7);
}

// Taylor-Green decay on [0, 2 pi]^2, periodic in x, the exact velocity on
// y = 0 and y = 2 pi, RKV 1.
double tg_u(double x, double y, double t) { return -std::cos(x) * std::sin(y) * std::exp(-2 * t); }
double tg_v(double x, double y, double t) { return std::sin(x) * std::cos(y) * std::exp(-2 * t); }

double taylor_green_error(int order, double dt) {
    const std::string u = "'-cos(x)*sin(y)*exp(-2*t)'", v = "'sin(x)*cos(y)*exp(-2*t)'";
    const double L = 2 * PI;
    Case c(rect_mesh(4, 4, 0.0, L, 0.0, L, {2, 3, 2, 4}),
           "gvar_n 11\ngvar_rkv 1\ngvar_dt " + std::to_string(dt) +
               "\n"
               "btag 2 vel 1 " + u + " " + v + "\n"
               "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
               "gvar_init_field " + u + " " + v + " 0.0 '-(cos(2*x)+cos(2*y))/4*exp(-4*t)'\n");
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    c.init();
    const int steps = static_cast<int>(std::lround(0.5 / dt));
    c.step(steps);
    const double t = parameters::TIME;
    EXPECT_NEAR(t, 0.5, 1e-12);
    return std::max(u_error([&](double x, double y) { return tg_u(x, y, t); }),
                    v_error([&](double x, double y) { return tg_v(x, y, t); }));
}

class TaylorGreen : public testing::TestWithParam<int> {};

TEST_P(TaylorGreen, ObservedTemporalOrderMatchesTheIntegrationOrder) {
    const int order = GetParam();
    const double e1 = taylor_green_error(order, 0.01);
    const double e2 = taylor_green_error(order, 0.005);
    const double e3 = taylor_green_error(order, 0.0025);
    const double q1 = std::log2(e1 / e2), q2 = std::log2(e2 / e3);
    RecordProperty("errors", sci(e1) + " " + sci(e2) + " " + sci(e3));
    const double lo[] = {0.0, 0.8, 1.8, 2.5}, hi[] = {0.0, 1.3, 2.4, 3.5};
    for (double q : {q1, q2}) {
        EXPECT_GE(q, lo[order]) << "errors " << e1 << " " << e2 << " " << e3;
        EXPECT_LE(q, hi[order]) << "errors " << e1 << " " << e2 << " " << e3;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, TaylorGreen, testing::Values(1, 2, 3));

} // namespace
