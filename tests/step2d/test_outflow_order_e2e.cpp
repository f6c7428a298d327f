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
std::vector<double> mode_decay(double dt, int order, bool open) {
    char line[64];
    std::snprintf(line, sizeof line, "gvar_dt %.17g\n", dt);
    const std::string top = open ? "btag 5 vel 2 0.0 0.0\nbtag 5 p 1 0.0\n" : "btag 5 vel 1 0.0 0.0\n";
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

} // namespace
