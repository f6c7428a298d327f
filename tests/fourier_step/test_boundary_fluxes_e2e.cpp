// Prescribed normal gradients and outlets through the program in every kind
// of run: steady exact solutions whose only forcing is the boundary flux,
// the flux of an axisymmetric annulus against its exact value, and the mean
// mode of a z-independent spectral-element/Fourier run against the planar
// run.
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using e2e::numbers;

using step2d_test::rect_mesh;

// The numbers of the last line of a result file.
std::vector<double> last_line(const e2e::CaseDir& dir, const std::string& name) {
    const std::vector<std::string> lines = cfgtest::split_lines(dir.read(name));
    return lines.empty() ? std::vector<double>{} : numbers(lines.back());
}

// INT of a squared error after the given steps; the integral of the file.
double squared_error(const std::string& mesh, const std::string& cfg, const std::string& before,
                     const std::string& steps, const std::string& error) {
    e2e::CaseDir dir;
    dir.write("box.msh", mesh);
    dir.write("tarno.cfg", "mesh_file box.msh\n" + cfg);
    const e2e::RunResult r = dir.run(before + "init\nstep " + steps + "\nint -u \"" + error + "\"\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<double> v = last_line(dir, "integral.dat");
    return v.size() == 2 ? v[1] : -1.0;
}

const std::string PLANAR = "";
const std::string FOURIER = "fourier -k 2\n";

// The unit square, s = 0 at x = 0 and ds/dn = 2 at x = 1, zero gradient on
// the walls y = 0 and 1: s = 2x is steady, held by the flux at x = 1 alone.
TEST(PrescribedGradientScalar, LinearProfileStaysSteadyInPlanarAndFourierRuns) {
    const std::string cfg = "gvar_n 6\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                            "btag 3 vel 1 0.0 0.0 0.0\ngvar_scalar_diff 0.1\nbtag 1 s 1 0.0\nbtag 2 s 2 2.0\n"
                            "btag 3 s 2 0.0\ngvar_init_field 0.0 0.0 0.0 0.0\ngvar_init_scalar_field 2*x\n";
    const std::string mesh = rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, {3, 2, 3, 1});
    for (const std::string& kind : {PLANAR, FOURIER}) {
        SCOPED_TRACE(kind);
        const double e = squared_error(mesh, cfg, kind, "200", "(s-2*x)^2");
        EXPECT_GE(e, 0.0);
        EXPECT_LT(e, 1e-20);
    }
}

// The same square in a Fourier run of span 2 pi with ds/dn = 2 + cos z at
// x = 1: the mean mode takes the 2 and mode 1 the cos z, whose steady field
// is sinh(x) cos(z) / cosh(1); s starts at the exact steady field.
TEST(PrescribedGradientScalar, EachModeTakesItsOwnCoefficientOfTheGradient) {
    const std::string cfg = "gvar_n 10\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                            "btag 3 vel 1 0.0 0.0 0.0\ngvar_scalar_diff 0.1\nbtag 1 s 1 0.0\nbtag 2 s 2 '2+cos(z)'\n"
                            "btag 3 s 2 0.0\ngvar_init_field 0.0 0.0 0.0 0.0\n"
                            "gvar_init_scalar_field '2*x+sinh(x)*cos(z)/cosh(1)'\n";
    const double e = squared_error(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, {3, 2, 3, 1}), cfg, "fourier -k 4\n", "200",
                                   "(s-2*x-sinh(x)*cos(z)/cosh(1))^2");
    EXPECT_GE(e, 0.0);
    EXPECT_LT(e, 1e-20);
}

// A layer between a wall at y = 0 and a top wall where du/dn = 0.5 (v and w
// held at zero), periodic in x, from rest: u reaches 0.5 y.
TEST(PrescribedGradientVelocity, ShearLayerReachesItsLinearProfile) {
    const std::string cfg = "gvar_n 6\ngvar_rkv 1\ngvar_dt 0.05\nbtag 1 vel 1 0.0 0.0 0.0\nbtag 2 u 2 0.5\n"
                            "btag 2 v 1 0.0\nbtag 2 w 1 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                            "gvar_init_field 0.0 0.0 0.0 0.0\n";
    const std::string mesh = rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4});
    for (const std::string& kind : {PLANAR, FOURIER}) {
        SCOPED_TRACE(kind);
        const double e = squared_error(mesh, cfg, kind, "400", "(u-0.5*y)^2+v^2+w^2");
        EXPECT_GE(e, 0.0);
        EXPECT_LT(e, 1e-20);
    }
}

// An axisymmetric annulus 0.5 < r < 1 of length 1, periodic along the axis,
// s = 0 at r = 0.5 and ds/dn = 1 at r = 1: s = log(2r) is steady and the
// flux through r = 1 is 2 pi r L = 2 pi, in the planar and in the Fourier run
// (whose mean mode carries it).
TEST(PrescribedGradientScalar, AxisymmetricAnnulusFluxIsTwoPi) {
    const std::string cfg =
        "mesh_file ann.msh\ngvar_n 10\ngvar_rkv 1\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0 0.0\n"
        "btag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\ngvar_scalar_diff 1.0\n"
        "btag 1 s 1 0.0\nbtag 2 s 2 1.0\nbtag 3 s 4\nbtag 4 s 4\ngvar_init_field 0.0 0.0 0.0 0.0\n"
        "gvar_init_scalar_field 'log(2*y)'\n";
    for (const std::string& kind : {std::string("axi\n"), std::string("axi\nfourier -k 2\n")}) {
        SCOPED_TRACE(kind);
        e2e::CaseDir dir;
        dir.write("ann.msh", rect_mesh(2, 2, 0.0, 1.0, 0.5, 1.0, {1, 3, 2, 4}));
        dir.write("tarno.cfg", cfg);
        const e2e::RunResult r = dir.run(kind + "init\nstep 50\nflux\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        // t, then the flux through boundaries 1 to 4, then their absolute
        // values.
        const std::vector<double> v = last_line(dir, "flux_scalar.dat");
        ASSERT_EQ(v.size(), 9u) << dir.read("flux_scalar.dat");
        EXPECT_NEAR(v[2], 2.0 * std::numbers::pi, 1e-8);
    }
}

// The monitor lines of a planar run and of a z-independent Fourier run of
// the same case, the advection term in the convective form that the modes
// take: t, u, v, p against t, u, v, w, p.
void expect_mean_mode_equals_planar(const std::string& mesh, const std::string& cfg, const std::string& steps) {
    std::vector<std::vector<double>> last;
    for (const std::string& kind : {PLANAR, FOURIER}) {
        e2e::CaseDir dir;
        dir.write("box.msh", mesh);
        dir.write("tarno.cfg", "mesh_file box.msh\n" + cfg);
        const e2e::RunResult r =
            dir.run("monitor mon.dat 3.9 0.3\n" + kind + "init\nadvect convective\nstep " + steps + "\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        last.push_back(last_line(dir, "mon.dat"));
    }
    ASSERT_EQ(last[0].size(), 4u);
    ASSERT_EQ(last[1].size(), 5u);
    EXPECT_EQ(last[1][0], last[0][0]);
    EXPECT_NEAR(last[1][1], last[0][1], 1e-12);
    EXPECT_NEAR(last[1][2], last[0][2], 1e-12);
    EXPECT_NEAR(last[1][4], last[0][3], 1e-12);
    // The planar runs are not at rest at the monitor point.
    EXPECT_GT(std::fabs(last[0][1]), 0.1);
}

// A developing channel [0,4] x [-1,1] with an outlet at x = 4.
TEST(FourierMeanMode, EqualsThePlanarRunWithAnOutlet) {
    expect_mean_mode_equals_planar(rect_mesh(4, 2, 0.0, 4.0, -1.0, 1.0, {3, 2, 3, 1}),
                                   "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.005\n"
                                   "btag 1 vel 1 '1.25*(1-y^4)' 0.0 0.0\nbtag 3 vel 1 0.0 0.0 0.0\n"
                                   "btag 2 vel 3\nbtag 2 p 1 0.0\ngvar_init_field 0.0 0.0 0.0 0.0\n",
                                   "60");
}

// The same channel with a prescribed gradient of u, varying along the
// outlet and in time, and of v on the outlet.
TEST(FourierMeanMode, EqualsThePlanarRunWithAPrescribedGradient) {
    expect_mean_mode_equals_planar(rect_mesh(4, 2, 0.0, 4.0, -1.0, 1.0, {3, 2, 3, 1}),
                                   "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.005\n"
                                   "btag 1 vel 1 '1.25*(1-y^4)' 0.0 0.0\nbtag 3 vel 1 0.0 0.0 0.0\n"
                                   "btag 2 vel 2 '-0.2*(1-y^2)*t' '0.1*y' 0.0\nbtag 2 p 1 0.0\n"
                                   "gvar_init_field 0.0 0.0 0.0 0.0\n",
                                   "60");
}

} // namespace
