// The time order through an outflow whose flow does not meet both of its
// conditions (a zero normal velocity gradient and p = 0): a channel flow
// starting from rest and still developing where it leaves.  Its normal
// velocity gradient there follows from continuity, so the flow at the
// outflow converges in DT at the scheme's third order, as it does inside
// (a zero gradient imposed on every component left a layer of the
// splitting at the outflow that converged as the square root of DT).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "step2d/sample_ratio_support.hpp"
#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

// [0,2] x [-1,1] in 4 x 2 elements: walls (2), the outflow (3) at x = 2 with
// p = 0, and at x = 0 (4) an inflow that grows from rest as t^4 and is not
// the developed profile, at RKV 20.
std::string developing_cfg(double dt) {
    char line[64];
    std::snprintf(line, sizeof line, "gvar_dt %.17g\n", dt);
    return std::string("mesh_file channel.msh\ngvar_n 12\ngvar_rkv 20\n") + line +
           "btag 2 vel 1 0.0 0.0\nbtag 4 vel 1 '(1-y*y)*(1+2*y*y)*(1-cos(2*t))^2' 0.0\n"
           "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\ngvar_init_field '0*t' 0.0 0.0 0.0\n";
}

// u, v and p at t = 1 at a point on the outflow and one beside it.
std::vector<double> developing_flow_at_t1(double dt) {
    e2e::CaseDir dir;
    dir.write("channel.msh", step2d_test::rect_mesh(4, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 4}));
    dir.write("tarno.cfg", developing_cfg(dt));
    const int steps = static_cast<int>(std::lround(1.0 / dt));
    const auto r = dir.run("init\nstep " + std::to_string(steps) +
                           "\nsample -f s.dat -x 2.0 0.2\nsample -f s.dat -x 1.9 0.5\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<double> values;
    for (const std::string& line : e2e::file_lines(dir, "s.dat")) {
        const std::vector<double> v = e2e::numbers(line);
        if (v.size() < 11) continue;
        values.insert(values.end(), {v[3], v[4], v[10]});
    }
    EXPECT_EQ(values.size(), 6U);
    values.resize(6, 0.0);
    return values;
}

TEST(OutflowTimeOrder, DevelopingChannelConvergesAtThirdOrderAtTheOutflow) {
    const double dts[] = {0.02, 0.01, 0.005, 0.0025};
    std::vector<std::vector<double>> runs;
    for (double dt : dts) runs.push_back(developing_flow_at_t1(dt));
    const char* names[6] = {"u at (2, 0.2)", "v at (2, 0.2)", "p at (2, 0.2)",
                            "u at (1.9, 0.5)", "v at (1.9, 0.5)", "p at (1.9, 0.5)"};
    for (int k = 0; k < 6; ++k) {
        if (k == 2) continue;  // p = 0 on the outflow
        for (int i = 0; i + 2 < 4; ++i) {
            const double d0 = std::fabs(runs[i][k] - runs[i + 1][k]), d1 = std::fabs(runs[i + 1][k] - runs[i + 2][k]);
            const double order = std::log2(d0 / d1);
            EXPECT_GT(order, 2.5) << names[k] << ", DT " << dts[i] << " to " << dts[i + 2] << ": changes " << d0
                                  << ", " << d1;
        }
    }
}

// A Stokes mode decaying in [0,2] x [-1,1] (4 x 2 elements, N 8, RKV 10),
// periodic in x, held at rest on y = -1 and either open on y = 1 (`vel 2`
// with p = 0) or closed there by a wall, started from the divergence-free
// field of the stream function (y + 1)^2 exp(-y^2) sin(pi x) / 100.  By
// t = 3 the slowest mode holds the field; its decay from t = 3 to t = 4,
// the ratio of u and of v at (0.3, 0), is a planar analogue of a Floquet
// multiplier, free of the start's error.  The closed channel converges at
// the scheme's order 3; through the open side the ratio converges at about
// order 1.6 at order 3 and at order 2 at order 2, the same at N 8 and N 12
// (the splitting's own error at an outflow with a Dirichlet pressure, which
// the README states).  Losing the outflow's continuity gradient makes it
// order 0.5.
std::vector<double> mode_decay_through(double dt, int order, const std::string& top) {
    char line[64];
    std::snprintf(line, sizeof line, "gvar_dt %.17g\n", dt);
    e2e::CaseDir dir;
    dir.write("channel.msh", step2d_test::rect_mesh(4, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 5, 4}));
    dir.write("tarno.cfg", std::string("mesh_file channel.msh\ngvar_n 8\ngvar_rkv 10\n") + line +
                               "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\nbtag 2 vel 1 0.0 0.0\n" + top +
                               "gvar_init_field '0.01*(2*(y+1)-2*y*(y+1)^2)*exp(-y*y)*sin(3.14159265358979324*x)' "
                               "'-0.01*3.14159265358979324*(y+1)^2*exp(-y*y)*cos(3.14159265358979324*x)'\n");
    const int steps = static_cast<int>(std::lround(1.0 / dt));
    const std::string sample = "sample -f s.dat -x 0.3 0.0\n";
    const auto r = dir.run("order -vel " + std::to_string(order) + "\ninit\nstep " + std::to_string(3 * steps) + "\n" +
                               sample + "step " + std::to_string(steps) + "\n" + sample + "exit\n",
                           1);
    EXPECT_EQ(r.status, 0) << r.out;
    return step2d_test::sampled_decay(dir, "s.dat");
}

std::vector<double> mode_decay(double dt, int order, bool open) {
    return mode_decay_through(dt, order, open ? "btag 5 vel 2 0.0 0.0\nbtag 5 p 1 0.0\n" : "btag 5 vel 1 0.0 0.0\n");
}

TEST(OutflowTimeOrder, ModeDecayingThroughAnOpenSideConvergesAtTheSplittingsOrder) {
    struct Case {
        int order;
        bool open;
        double low, high;
    };
    // Observed on the main line: open side 1.58 to 1.68 at order 3 and 1.84
    // to 1.92 at order 2; closed 2.7 to 3.1 at order 3.
    const Case cases[] = {{3, true, 1.4, 2.2}, {2, true, 1.75, 2.3}, {3, false, 2.6, 3.5}};
    const double dts[] = {0.02, 0.01, 0.005};
    for (const Case& c : cases) {
        std::vector<std::vector<double>> runs;
        for (double dt : dts) runs.push_back(mode_decay(dt, c.order, c.open));
        for (int k = 0; k < 2; ++k) {
            const double d0 = std::fabs(runs[0][k] - runs[1][k]), d1 = std::fabs(runs[1][k] - runs[2][k]);
            const double observed = std::log2(d0 / d1);
            char what[128];
            std::snprintf(what, sizeof what, "%s ratio, order %d, %s: changes %.3g, %.3g, observed order %.2f",
                          k == 0 ? "u" : "v", c.order, c.open ? "open side" : "closed", d0, d1, observed);
            EXPECT_GT(observed, c.low) << what;
            EXPECT_LT(observed, c.high) << what;
        }
    }
}

// The same mode leaving through the convective outlet (`vel 3` with p = 0)
// converges at about order 0.5 at every time order, as the README states:
// the outlet's condition on the normal velocity (du/dt + du/dn relaxing to
// continuity's gradient) does not keep the flow free of divergence at the
// side while the flow changes there, and the splitting meets the mismatch
// in a layer whose error falls as the square root of DT (its share scales
// with 1 / U_c).  Measured: orders 0.33 to 0.51 (u) at orders 1 to 3, where
// `vel 2` gives 1.6 to 2 on the same flow.  The table of every order is
// printed when one falls outside its band.
TEST(OutflowTimeOrder, ConvectiveOutletConvergesAtAboutHalfOrderAtEveryTimeOrder) {
    const double dts[] = {0.02, 0.01, 0.005, 0.0025};
    std::string table = "order  component  DT: 0.02 0.01 0.005 0.0025 -> changes, observed orders\n";
    bool inside = true;
    for (int order = 1; order <= 3; ++order) {
        std::vector<std::vector<double>> runs;
        for (double dt : dts) runs.push_back(mode_decay_through(dt, order, "btag 5 vel 3\nbtag 5 p 1 0.0\n"));
        for (int k = 0; k < 2; ++k) {
            double change[3];
            for (int i = 0; i < 3; ++i) change[i] = std::fabs(runs[i][k] - runs[i + 1][k]);
            const double o1 = std::log2(change[0] / change[1]), o2 = std::log2(change[1] / change[2]);
            char row[160];
            std::snprintf(row, sizeof row, "%d  %s ratio  changes %.3g %.3g %.3g  orders %.2f %.2f\n", order,
                          k == 0 ? "u" : "v", change[0], change[1], change[2], o1, o2);
            table += row;
            // The u ratio, whose changes are smooth; v's at order 1 only
            // settle on the smallest steps.
            if (k == 0) inside = inside && o2 > 0.25 && o2 < 0.9;
            // Far from the order of the step and of the open side's `vel 2`.
            inside = inside && change[2] > 2e-5;
        }
    }
    EXPECT_TRUE(inside) << table;
}

// A Taylor-Green mode u = -cos x sin y F, v = sin x cos y F, F = exp(-2t /
// RKV), with its exact pressure, in [0.5, 2.5] x [-1, 1] (4 x 2 elements, N
// 10, RKV 10), the exact values on three sides and leaving through y = 1 with
// its exact pressure there and `vel 2 '<du/dy>' 0.0`: the exact gradient of
// the tangential component, zero given for the normal one.  That zero takes
// the normal gradient of continuity, whatever u is given, so the mode
// converges at the step's order 3 as with both exact gradients; before,
// the given du/dy turned continuity's gradient off for v as well and the
// error stayed at 5.5e-3 as DT fell.  `gvar_outflow_gradient zero` keeps
// the zero gradient of v as given (the error of before).  The mean mode of
// a spectral-element/Fourier run decides per component alike (before, a
// given du/dy switched continuity off in every mode: 1.4e-2).
double taylor_green_error(double dt, const std::string& outflow, const std::string& extra = "",
                          const std::string& before = "") {
    const std::string F = "exp(-2*t/rkv)";
    const std::string u = "(-cos(x)*sin(y)*" + F + ")", v = "(sin(x)*cos(y)*" + F + ")";
    const std::string p = "(-(cos(2*x)+cos(2*y))/4*exp(-4*t/rkv))";
    char line[64];
    std::snprintf(line, sizeof line, "gvar_dt %.17g\n", dt);
    e2e::CaseDir dir;
    dir.write("tg.msh", step2d_test::rect_mesh(4, 2, 0.5, 2.5, -1.0, 1.0, {2, 2, 3, 2}));
    dir.write("tarno.cfg", "mesh_file tg.msh\ngvar_n 10\ngvar_rkv 10\n" + std::string(line) + extra +
                               "btag 2 vel 1 '" + u + "' '" + v + "'\nbtag 3 " + outflow + "\nbtag 3 p 1 '" + p +
                               "'\ngvar_init_field '" + u + "' '" + v + "' 0.0 '" + p + "'\n");
    const int steps = static_cast<int>(std::lround(1.0 / dt));
    const auto r = dir.run(before + "init\nstep " + std::to_string(steps) + "\nint -u \"(u-" + u + ")^2+(v-" + v +
                           ")^2\"\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> lines = e2e::file_lines(dir, "integral.dat");
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (const std::vector<double> n = e2e::numbers(*it); n.size() == 2) return std::sqrt(n[1]);
    ADD_FAILURE() << "no integral";
    return INFINITY;
}

TEST(OutflowTimeOrder, ZeroGivenForTheNormalComponentTakesContinuityWhateverTheOthersAreGiven) {
    const std::string dudy = "'-cos(x)*cos(y)*exp(-2*t/rkv)'", dvdy = "'-sin(x)*sin(y)*exp(-2*t/rkv)'";
    const double dts[] = {0.02, 0.01, 0.005};
    double tangential[3], both[3];
    std::string table = "DT       error (du/dy given, 0)  error (both exact)\n";
    for (int i = 0; i < 3; ++i) {
        tangential[i] = taylor_green_error(dts[i], "vel 2 " + dudy + " 0.0");
        both[i] = taylor_green_error(dts[i], "vel 2 " + dudy + " " + dvdy);
        char row[96];
        std::snprintf(row, sizeof row, "%-8g %-23.3e %.3e\n", dts[i], tangential[i], both[i]);
        table += row;
    }
    for (int i = 0; i + 1 < 3; ++i) {
        EXPECT_GT(std::log2(tangential[i] / tangential[i + 1]), 2.6) << table;
        EXPECT_GT(std::log2(both[i] / both[i + 1]), 2.6) << table;
    }
    // Measured 4.0e-8, 5.0e-9, 6.3e-10; both exact 4.0e-8, 5.0e-9, 6.2e-10.
    EXPECT_LT(tangential[2], 2.0 * both[2]) << table;
    EXPECT_LT(tangential[2], 2e-9) << table;
    const double fourier[2] = {taylor_green_error(0.01, "vel 2 " + dudy + " 0.0", "", "fourier -k 2\n"),
                               taylor_green_error(0.005, "vel 2 " + dudy + " 0.0", "", "fourier -k 2\n")};
    EXPECT_GT(std::log2(fourier[0] / fourier[1]), 2.6) << fourier[0] << ", " << fourier[1];
    EXPECT_LT(fourier[1], 5e-9);
    // The plain zero gradient of every component: the error of before.
    const double plain = taylor_green_error(0.01, "vel 2 " + dudy + " 0.0", "gvar_outflow_gradient zero\n");
    EXPECT_GT(plain, 1e-3);
    EXPECT_LT(plain, 1e-2);
}

} // namespace
