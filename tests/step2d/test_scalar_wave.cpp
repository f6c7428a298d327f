// A scalar wave s = sin 2(x - t) e^(-0.4 t) carried by the uniform stream
// u = 1 (an exact solution of the Navier-Stokes equations, so the flow
// stays put) with D = 0.1: s_t + s_x = D s_xx.  The scalar's sides where the
// stream enters and leaves hold the exact, time-dependent values, so the
// advection term there reads the boundary values of the new time: halving
// DT must divide the error by 2^J at ORDER J.  Planar (every side of the
// square Dirichlet) and axisymmetric (x the axis; the wall r = 1 keeps the
// natural condition, which s, independent of r, satisfies).
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "step2d_support.hpp"
#include "timeint/ti_step_hooks.hpp"

namespace {

using namespace step2d_test;

constexpr double T_END = 1.0;

double exact_s(double x, double t) { return std::sin(2.0 * (x - t)) * std::exp(-0.4 * t); }

std::string sci(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    return buf;
}

const std::string kWave = "'sin(2*(x-t))*exp(-0.4*t)'";

// The configuration of the wave on [0,1]^2: u = 1, v = 0 on every tagged
// side, s exact on tag 1; tag 2 (the axisymmetric wall) carries the
// velocity alone.
std::string wave_cfg(double dt) {
    return "gvar_n 9\ngvar_rkv 10\ngvar_scalar_diff 0.1\ngvar_dt " + std::to_string(dt) +
           "\nbtag 1 vel 1 1.0 0.0\nbtag 2 vel 1 1.0 0.0\nbtag 1 s 1 " + kWave +
           "\ngvar_init_field 1.0 0.0\ngvar_init_scalar_field " + kWave + "\n";
}

// Largest error of s at T_END after the wave ran at ORDER (velocity and
// scalar) with step DT; the history starts exact (the expressions carry t).
double wave_error(bool axi, int order, double dt) {
    const SideTags tags = axi ? SideTags{0, 1, 2, 1} : SideTags{1, 1, 1, 1};
    Case c(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, tags), wave_cfg(dt));
    parameters::AXISYMMETRIC = axi;
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    parameters::ORDER_SCALAR = order;
    c.init();
    EXPECT_TRUE(parameters::SCALAR_ACTIVE);
    EXPECT_EQ(parameters::SCALAR_HISTORY_LEVELS, 3);
    c.step(static_cast<int>(std::lround(T_END / dt)));
    const double t = parameters::TIME;
    EXPECT_NEAR(t, T_END, 1e-12);
    // The stream itself is exact.
    EXPECT_LT(u_error([](double, double) { return 1.0; }), 1e-10);
    return max_error(ti_vect::S_G3, mesh::INDX_S_TO_X, [t](double x, double) { return exact_s(x, t); });
}

class ScalarWave : public testing::TestWithParam<bool> {};

TEST_P(ScalarWave, ObservedOrderInTimeMatchesTheScalarOrder) {
    const bool axi = GetParam();
    const std::array<double, 3> dts = {0.02, 0.01, 0.005};
    std::vector<double> e[4];
    std::string table;
    for (int order : {1, 2, 3}) {
        table += "ORDER " + std::to_string(order) + ":";
        for (double dt : dts) {
            e[order].push_back(wave_error(axi, order, dt));
            table += " " + sci(e[order].back());
        }
        table += "\n";
    }
    RecordProperty("errors", table);
    // The finest errors: first, second and third order from about 1e-2 at
    // DT 0.02 (the spatial error, below 1e-9, does not show).
    const double finest[4] = {0.0, 3e-3, 6e-5, 7e-7};
    for (int order : {1, 2, 3}) {
        for (size_t i = 0; i + 1 < dts.size(); ++i) {
            const double observed = std::log2(e[order][i] / e[order][i + 1]);
            EXPECT_NEAR(observed, order, 0.2) << "ORDER " << order << "\n" << table;
        }
        EXPECT_LT(e[order].back(), finest[order]) << table;
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, ScalarWave, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Axisymmetric" : "Planar"; });

} // namespace
