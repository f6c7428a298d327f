// The time order of a perturbation field through an outflow: a smooth
// disturbance of spanwise wavenumber 1 carried out of a channel by the
// frozen uniform flow u = 1 (walls moving with it), which reaches the
// outflow with a normal velocity gradient.  Its normal component's normal
// gradient there follows from continuity, and the field at t = 1 converges
// in DT at second order, the share of its start at order 1 (a zero gradient
// imposed on every component converged as the square root of DT).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "step2d/sample_ratio_support.hpp"
#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

const std::string MESH = step2d_test::rect_mesh(4, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 4});

// The channel [0,2] x [-1,1]: walls (2) and inflow (4) at u = 1, the outflow
// (3) at x = 2 with p = 0, RKV 10, N 10; the base flow is INIT's field.
std::string cfg(double dt, const std::string& init) {
    char line[64];
    std::snprintf(line, sizeof line, "gvar_dt %.17g\n", dt);
    return std::string("mesh_file channel.msh\ngvar_n 10\ngvar_rkv 10\n") + line +
           "btag 2 vel 1 1.0 0.0\nbtag 4 vel 1 1.0 0.0\nbtag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
           "gvar_init_field " + init + "\n";
}

// The disturbance, from the stream function x^2 (1 - y^2)^2 exp(-(x - 1)^2):
// zero at the walls and the inflow, free of divergence.
const std::string DISTURBANCE = "'-4*y*x*x*(1-y*y)*exp(-(x-1)^2)' '-(1-y*y)^2*(2*x-2*x*x*(x-1))*exp(-(x-1)^2)'";

// The perturbation's u and v at t = 1 at a point on the outflow and one
// beside it.
std::vector<double> field_at_t1(double dt) {
    e2e::CaseDir dir;
    dir.write("channel.msh", MESH);
    dir.write("tarno.cfg", cfg(dt, DISTURBANCE));
    EXPECT_EQ(dir.run("init\nsave -f start.dat\nexit\n").status, 0);
    dir.write("tarno.cfg", cfg(dt, "1.0 0.0 0.0 0.0"));
    const int steps = static_cast<int>(std::lround(1.0 / dt));
    const auto r = dir.run("pert 1\nload -k 1 -f start.dat\nfreeze\ninit\nstep " + std::to_string(steps) +
                           "\nsample -k 1 -f s.dat -x 2.0 0.2\nsample -k 1 -f s.dat -x 1.9 0.5\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<double> values;
    for (const std::string& line : e2e::file_lines(dir, "s.dat")) {
        const std::vector<double> v = e2e::numbers(line);
        if (v.size() < 11) continue;
        values.insert(values.end(), {v[3], v[4]});
    }
    EXPECT_EQ(values.size(), 4U);
    values.resize(4, 0.0);
    return values;
}

TEST(PerturbationOutflowTimeOrder, DisturbanceLeavingTheChannelConvergesAtTheStartsSecondOrder) {
    const double dts[] = {0.02, 0.01, 0.005};
    std::vector<std::vector<double>> runs;
    for (double dt : dts) runs.push_back(field_at_t1(dt));
    const char* names[4] = {"u at (2, 0.2)", "v at (2, 0.2)", "u at (1.9, 0.5)", "v at (1.9, 0.5)"};
    for (int k = 0; k < 4; ++k) {
        const double d0 = std::fabs(runs[0][k] - runs[1][k]), d1 = std::fabs(runs[1][k] - runs[2][k]);
        EXPECT_GT(std::log2(d0 / d1), 1.7) << names[k] << ": changes " << d0 << ", " << d1;
    }
}

// The perturbation fields' share of the outflow's order: a field of spanwise
// wavenumber 1 decaying in [0,2] x [-1,1] (N 8, RKV 10) about fluid at rest,
// periodic in x, held on y = -1, open on y = 1 (`vel 2` with p = 0), from the
// stream function (y + 1)^2 exp(-y^2) sin(pi x).  Its decay from t = 3 to
// t = 4 (u and v at (0.3, 0)) converges at the order the README gives for a
// mode that reaches an outflow, about 1.6 at order 3 (observed on the main
// line: 1.57 and 1.69), as the base flow's does.
std::vector<double> open_side_decay(double dt) {
    char line[64];
    std::snprintf(line, sizeof line, "gvar_dt %.17g\n", dt);
    const auto cfg = [&](const std::string& init) {
        return std::string("mesh_file channel.msh\ngvar_n 8\ngvar_rkv 10\n") + line +
               "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\nbtag 2 vel 1 0.0 0.0\n"
               "btag 5 vel 2 0.0 0.0\nbtag 5 p 1 0.0\ngvar_init_field " + init + "\n";
    };
    e2e::CaseDir dir;
    dir.write("channel.msh", step2d_test::rect_mesh(4, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 5, 4}));
    dir.write("tarno.cfg", cfg("'(2*(y+1)-2*y*(y+1)^2)*exp(-y*y)*sin(3.14159265358979324*x)' "
                               "'-3.14159265358979324*(y+1)^2*exp(-y*y)*cos(3.14159265358979324*x)'"));
    EXPECT_EQ(dir.run("init\nsave -f start.dat\nexit\n", 1).status, 0);
    dir.write("tarno.cfg", cfg("0.0 0.0 0.0 0.0"));
    const int steps = static_cast<int>(std::lround(1.0 / dt));
    const std::string sample = "sample -k 1 -f s.dat -x 0.3 0.0\n";
    const auto r = dir.run("pert 1\nload -k 1 -f start.dat\ninit\nstep " + std::to_string(3 * steps) + "\n" + sample +
                               "step " + std::to_string(steps) + "\n" + sample + "exit\n",
                           1);
    EXPECT_EQ(r.status, 0) << r.out;
    return step2d_test::sampled_decay(dir, "s.dat");
}

TEST(PerturbationOutflowTimeOrder, FieldDecayingThroughAnOpenSideConvergesAtTheOutflowsOrder) {
    const double dts[] = {0.02, 0.01, 0.005};
    std::vector<std::vector<double>> runs;
    for (double dt : dts) runs.push_back(open_side_decay(dt));
    for (int k = 0; k < 2; ++k) {
        const double d0 = std::fabs(runs[0][k] - runs[1][k]), d1 = std::fabs(runs[1][k] - runs[2][k]);
        const double observed = std::log2(d0 / d1);
        EXPECT_GT(observed, 1.4) << (k == 0 ? "u" : "v") << ": changes " << d0 << ", " << d1;
        EXPECT_LT(observed, 2.2) << (k == 0 ? "u" : "v") << ": changes " << d0 << ", " << d1;
    }
}

} // namespace
