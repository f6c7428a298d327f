// The iterative path of hexahedral runs at the size of real cases: a
// channel box of 8^3 elements at N 6 and the lid-driven cubic cavity at N 8
// give the direct path's fields to 1e-9 of their size after 20 steps, and
// the cubic cavity at Re 1000, run on the iterative path towards its steady
// state, comes near the published centre-line values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "operators/hex_solve.hpp"
#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"

namespace {

using namespace step3d_test;

struct Fields {
    std::vector<double> u, v, w, p;
};

std::vector<double> copy_of(const core::Array<double, 1>& a) {
    return a.is_allocated() ? std::vector<double>(a.data(), a.data() + a.size()) : std::vector<double>{};
}

std::string sci(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    return buf;
}

// max |a - b| / max |b|.
double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    EXPECT_EQ(a.size(), b.size());
    double d = 0.0, m = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
        m = std::max(m, std::fabs(b[i]));
    }
    return m > 0.0 ? d / m : d;
}

// The case stepped 20 times on one path (the lower-order start, then order
// 3), the iterative path at the tolerances that give the direct path's
// fields to 1e-9.
Fields twenty_steps(const std::string& mesh, const std::string& cfg, double pgrad_x, bool iterative) {
    Case c(mesh, cfg + (iterative ? "gvar_solve3d iterative\ngvar_ptol 2e-11\ngvar_vtol 1e-14\n" : "gvar_solve3d direct\n"));
    parameters::PGRAD_X = pgrad_x;
    c.init();
    EXPECT_EQ(hex_solve::ACTIVE(), iterative);
    step3(20);
    Fields f{copy_of(ti_vect::U_G3), copy_of(ti_vect::V_G3), copy_of(ti_vect::W_G3), copy_of(ti_vect::P_G)};
    if (iterative) {
        for (int k = 0; k < 2; ++k) EXPECT_EQ(hex_solve::counts(k).failures, 0);
    }
    parameters::SOLVE3D = 0;
    return f;
}

// The half z < 0.5 of the unit cube in 6 x 6 x 3 elements, the plane of
// symmetry z = 0.5 (tag 5); the lid y = 1 (tag 1) moves with u = 1, the other
// walls (tag 2) are at rest and, of the higher tag, hold the lid's edges.
std::string cavity_mesh() { return box(6, 6, 3, {0, 0, 0}, {1, 1, 0.5}, {2, 2, 2, 1, 2, 5}).text(); }
std::string cavity_cfg(int n, const char* dt) {
    return "gvar_n " + std::to_string(n) + "\ngvar_rkv 1000\ngvar_dt " + dt +
           "\nbtag 1 vel 1 1.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 5 vel 5\n";
}

}  // namespace

TEST(IterativePathAtScale, BoxAndCubicCavityAgreeWithTheDirectPathAfterTwentySteps) {
    struct Run {
        const char* name;
        std::string mesh, cfg;
        double pgrad_x;
    } runs[] = {
        // A channel box periodic in x, walls at y = -1 and 1, symmetry planes
        // at z = 0 and pi, driven by a pressure gradient: 512 elements, N 6.
        {"box 8^3 N 6", box(8, 8, 8, {0, -1, 0}, {2 * PI, 1, PI}, {4, 3, 2, 2, 5, 5}).text(),
         "gvar_n 6\ngvar_rkv 100\ngvar_dt 0.002\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\n"
         "btag 4 vel 4\nbtag 4 p 4\nbtag 5 vel 5\n"
         "gvar_init_field '1-y*y' '0.01*sin(x)*(1-y*y)*(1-y*y)' '0.01*cos(x)*cos(z)*(1-y*y)'\n",
         0.02},
        // The cubic cavity at Re 1000 started from rest: 108 elements, N 8.
        {"cubic cavity N 8", cavity_mesh(), cavity_cfg(8, "0.0025"), 0.0},
    };
    for (const Run& r : runs) {
        const Fields d = twenty_steps(r.mesh, r.cfg, r.pgrad_x, false);
        const Fields i = twenty_steps(r.mesh, r.cfg, r.pgrad_x, true);
        const double du = relative_difference(i.u, d.u), dv = relative_difference(i.v, d.v),
                     dw = relative_difference(i.w, d.w), dp = relative_difference(i.p, d.p);
        RecordProperty(r.name, sci(du) + " " + sci(dv) + " " + sci(dw) + " " + sci(dp));
        EXPECT_LE(du, 1e-9) << r.name;
        EXPECT_LE(dv, 1e-9) << r.name;
        EXPECT_LE(dw, 1e-9) << r.name;
        EXPECT_LE(dp, 1e-9) << r.name;
    }
}

// The cubic cavity at Re 1000 on the iterative path as the benchmark runs
// it: N 6 from rest to t = 32, then N 8 (the flow interpolated onto it) to
// t = 56, where the velocity changes by about 7e-7 a step. The velocity on
// the centre lines of the mid-plane z = 0.5 stays within 0.002 of the
// published values: u at y = 0.1016 on x = 0.5, v at x = 0.0938 and 0.9063
// on y = 0.5 (measured: -0.27152, 0.24227 and -0.43076 against -0.2724,
// 0.2435 and -0.4321, the same as the direct path's to 2e-12, and at the
// default solve tolerances -0.2715158, 0.2422658 and -0.4307589).  The
// difference is not the mesh's alone: with the element edges at the
// Chebyshev points of the side the values are -0.27296, 0.24404 and
// -0.43377 at N 8 and -0.27296, 0.24408 and -0.43431 at N 10, and half the
// time step moves them by less than 1e-4; this problem's own values lie
// as far from the published ones on the other side.
TEST(CubicCavity, Re1000KeepsThePublishedCentreLineValuesOnTheIterativePath) {
    e2e::CaseDir dir;
    dir.write("cube.msh", cavity_mesh());
    dir.write("tarno.cfg", "mesh_file cube.msh\n" + cavity_cfg(6, "0.005") + "gvar_solve3d iterative\n");
    const e2e::RunResult coarse = dir.run("INIT\nLOOP 64\nSTEP 100\nENDL\nSAVE -f n6.dat\nEXIT\n", 4, 1400);
    ASSERT_EQ(coarse.status, 0) << coarse.err;
    EXPECT_NE(coarse.out.find("3D solves: iterative (gvar_solve3d iterative)"), std::string::npos);
    dir.write("tarno.cfg", "mesh_file cube.msh\n" + cavity_cfg(8, "0.0025") + "gvar_solve3d iterative\n");
    const e2e::RunResult fine = dir.run("LOAD -f n6.dat\nINIT\nSET dt 0.0025\nLOOP 96\nSTEP 100\nENDL\n"
                                        "SAMPLE -f s.dat -x 0.5 0.1016 0.5\nSAMPLE -f s.dat -x 0.0938 0.5 0.5\n"
                                        "SAMPLE -f s.dat -x 0.9063 0.5 0.5\nEXIT\n",
                                        4, 1400);
    ASSERT_EQ(fine.status, 0) << fine.err;
    for (const e2e::RunResult* r : {&coarse, &fine}) EXPECT_EQ(r->out.find("did not converge"), std::string::npos);
    const std::vector<std::string> lines = e2e::file_lines(dir, "s.dat");
    ASSERT_EQ(lines.size(), 4u);
    struct Value {
        int line, column;  // the sample and its u (4) or v (5) field
        double published;
    } values[] = {{1, 4, -0.2724}, {2, 5, 0.2435}, {3, 5, -0.4321}};
    for (const Value& v : values) {
        const std::vector<double> f = e2e::fields(lines[v.line]);
        ASSERT_GT(f.size(), 6u) << lines[v.line];
        EXPECT_NEAR(f[0], 56.0, 1e-9);
        EXPECT_NEAR(f[v.column], v.published, 2e-3) << lines[v.line];
    }
}
