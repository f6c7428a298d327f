// Boundary loads on curved walls converge to the exact loads of classical
// Stokes and Couette flows: the drag of a sphere in an axisymmetric run,
// split into its pressure and viscous thirds, and the torque on the turning
// inner cylinder of a circular Couette flow.  Each run starts from the exact
// fields, so the loads measure the quadrature, the derivatives and the
// curved geometry alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "forces_support.hpp"

namespace {

using namespace forces_test;

struct Level {
    int n;
    double error;
};

std::string table(const std::vector<Level>& levels) {
    std::string s = "\n   N   relative error\n";
    for (const Level& l : levels) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %2d   %.3e\n", l.n, l.error);
        s += buf;
    }
    return s;
}

// Stokes flow past a sphere of radius a = 0.5 at rest in the stream U = 1
// along the axis x, nu = 0.01 (RKV 100), with R the distance from the
// centre and cos theta = x / R:
//   u_R = U cos theta (1 - 3a/(2R) + a^3/(2R^3)),
//   u_theta = -U sin theta (1 - 3a/(4R) - a^3/(4R^3)),
//   p = -(3/2) nu U a cos theta / R^2.
// The drag is 6 pi nu a U, a third of it from the pressure.
const std::string R = "sqrt(x*x+y*y)";
const std::string F = "(1-0.75/" + R + "+0.0625/(" + R + "*" + R + "*" + R + "))";
const std::string G = "(1-0.375/" + R + "-0.03125/(" + R + "*" + R + "*" + R + "))";
const std::string U_SPHERE = "(x*x*" + F + "+y*y*" + G + ")/(x*x+y*y)";
const std::string V_SPHERE = "x*y*(" + F + "-" + G + ")/(x*x+y*y)";
const std::string P_SPHERE = "-0.0075*x/(" + R + "*" + R + "*" + R + ")";

// The half annulus a <= R <= 4a, 0 <= theta <= pi of the (x, r) plane: a
// layer a <= R <= 1.5a and an outer one, four elements along the half
// circle; the sphere (tag 1) and the outer boundary (tag 3) curved, the
// axis (tag 2) a symmetry line.
std::vector<double> sphere_forces(int n) {
    e2e::CaseDir dir;
    dir.write("case.msh", polar_grid({0.5, 0.75, 2.0}, {0, PI / 4, PI / 2, 3 * PI / 4, PI}, false, {2, 3, 2, 1}));
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n " + std::to_string(n) +
                               "\ngvar_rkv 100\ngvar_curve 1\ngvar_curve 3\nbtag 1 vel 1 0.0 0.0\n"
                               "btag 2 vel 5\nbtag 3 vel 1 '" + U_SPHERE + "' '" + V_SPHERE + "'\n"
                               "gvar_init_field '" + U_SPHERE + "' '" + V_SPHERE + "' '0' '" + P_SPHERE + "'\n");
    const auto r = dir.run("axi\ninit\nforces 1\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto rec = records(dir, "forces.dat");
    if (rec.size() != 1) {
        ADD_FAILURE() << r.out;
        return std::vector<double>(7, NAN);
    }
    return rec[0];
}

TEST(ForcesConvergence, StokesDragOfASphere) {
    const double nu_a = 0.01 * 0.5;
    const double drag = 6 * PI * nu_a;
    EXPECT_NEAR(drag, 0.0942477796076938, 1e-16);
    std::vector<Level> levels;
    for (const int n : {5, 7, 9}) {
        const auto f = sphere_forces(n);
        levels.push_back({n, std::fabs(f[3] - drag) / drag});
        if (n == 9) {
            EXPECT_NEAR(f[1], 2 * PI * nu_a, 1e-4 * drag) << "pressure drag";
            EXPECT_NEAR(f[2], 4 * PI * nu_a, 1e-4 * drag) << "viscous drag";
            // The traction on the sphere is uniform, 3 nu U / (2a) along
            // the stream, so its radial part integrates to zero.
            EXPECT_NEAR(f[6], 0.0, 1e-4 * drag) << "radial load";
        }
    }
    EXPECT_GT(levels[0].error / levels[2].error, 30.0) << table(levels);
    EXPECT_LT(levels[2].error, 1e-4) << table(levels);
}

// Circular Couette flow between the cylinder R1 = 1 turning at 1 rad per
// unit time and the fixed R2 = 2: u_theta = A r + B / r with A = -1/3,
// B = 4/3.  The torque of the fluid on the inner cylinder per unit length
// is -4 pi nu B, that on the outer one +4 pi nu B, and neither carries a
// net force under a radial pressure.
std::string couette_case(const e2e::CaseDir& dir, int n) {
    const std::string s = "(-1/3+(4/3)/(x*x+y*y))";
    std::vector<double> theta;
    for (int j = 0; j <= 8; ++j) theta.push_back(2 * PI * j / 8);
    dir.write("case.msh", polar_grid({1.0, 1.5, 2.0}, theta, true, {0, 2, 0, 1}));
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n " + std::to_string(n) +
                               "\ngvar_rkv 100\ngvar_curve 1\ngvar_curve 2\n"
                               "btag 1 vel 1 '-" + s + "*y' '" + s + "*x'\nbtag 2 vel 1 0.0 0.0\n"
                               "btag 2 p 1 'x*x+y*y'\n"
                               "gvar_init_field '-" + s + "*y' '" + s + "*x' '0' 'x*x+y*y'\n");
    return "init\nmoments -b 1\nmoments -b 2\nmoments -b 1 -x 0.3 -0.2\nforces 1\nexit\n";
}

TEST(ForcesConvergence, TorqueOfRotatingCouetteFlow) {
    const double torque = -4 * PI * 0.01 * (4.0 / 3.0);
    EXPECT_NEAR(torque, -0.16755160819145565, 1e-16);
    std::vector<Level> levels;
    for (const int n : {5, 7, 9}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        e2e::CaseDir dir;
        const auto r = dir.run(couette_case(dir, n));
        ASSERT_EQ(r.status, 0) << r.out;
        const auto m = records(dir, "moments.dat");
        ASSERT_EQ(m.size(), 3u) << r.out;
        levels.push_back({n, std::fabs(m[0][1] - torque) / std::fabs(torque)});
        // The outer wall takes the opposite torque, to the same accuracy.
        EXPECT_NEAR(m[1][1], -torque, 2 * levels.back().error * std::fabs(torque) + 1e-12);
        // No net force: the centre of the moment does not matter.
        EXPECT_NEAR(m[2][1], m[0][1], 1e-12);
        const auto f = records(dir, "forces.dat");
        ASSERT_EQ(f.size(), 1u);
        for (size_t c = 1; c < 7; ++c) EXPECT_NEAR(f[0][c], 0.0, 1e-12) << "column " << c + 1;
    }
    EXPECT_GT(levels[0].error / levels[2].error, 100.0) << table(levels);
    EXPECT_LT(levels[2].error, 1e-5) << table(levels);
}

} // namespace
