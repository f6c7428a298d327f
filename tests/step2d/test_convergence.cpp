// Convergence of the step against exact Navier-Stokes solutions: Kovasznay
// flow with the element order, and Taylor-Green decay with the time step at
// each integration order.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

// A number as configuration text, to the last bit.
std::string num(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return std::string("(") + buf + ")";
}

const double PI = 3.14159265358979323846;

std::string sci(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    return buf;
}

// Kovasznay flow at RKV 40: u = 1 - e^(lx) cos(2 pi y),
// v = l/(2 pi) e^(lx) sin(2 pi y), p = (1 - e^(2lx))/2.
struct Kovasznay {
    double lam = 20.0 - std::sqrt(400.0 + 4.0 * PI * PI);
    double u(double x, double y) const { return 1.0 - std::exp(lam * x) * std::cos(2 * PI * y); }
    double v(double x, double y) const {
        return lam / (2 * PI) * std::exp(lam * x) * std::sin(2 * PI * y);
    }
    double p(double x, double) const { return 0.5 * (1.0 - std::exp(2 * lam * x)); }
    std::string cfg(int n) const {
        const std::string l = num(lam), tp = num(2 * PI);
        const std::string eu = "exp(" + l + "*x)";
        const std::string u = "'1-" + eu + "*cos(" + tp + "*y)'";
        const std::string v = "'" + num(lam / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'";
        const std::string p = "'0.5*(1-exp(" + num(2 * lam) + "*x))'";
        // Outward normal derivatives on x = 1: du/dx and dv/dx.
        const std::string dudx = "'-" + l + "*" + eu + "*cos(" + tp + "*y)'";
        const std::string dvdx = "'" + num(lam * lam / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'";
        return "gvar_n " + std::to_string(n) +
               "\ngvar_rkv 40\ngvar_dt 0.001\n"
               "btag 1 vel 1 " + u + " " + v + "\n"
               "btag 2 vel 1 " + u + " " + v + "\n"
               "btag 3 vel 2 " + dudx + " " + dvdx + "\n"
               "btag 3 p 1 " + p + "\n"
               "gvar_init_field " + u + " " + v + " 0.0 " + p + "\n";
    }
};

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
        if (errors[i] > 1e-7) EXPECT_LE(errors[i + 1], errors[i] / 10.0) << "N = " << 7 + 2 * i;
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
