// Time-dependent prescribed gradients through the program: a boundary whose
// normal gradient changes in time must give its value at the time of the
// level being solved, or the data lag one step and a run is first order in
// time whatever ORDER says.  Exact unsteady flows with a prescribed-gradient
// side, at ORDER 1, 2 and 3, in planar, axisymmetric, hexahedral and
// spectral-element/Fourier runs: the velocity and the scalar (a decaying
// shear mode, compared with the same run on Dirichlet data) and the
// pressure (a through-flow whose pressure gradient changes in time).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "step2d/step2d_support.hpp"
#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"

namespace {

enum class Geometry { PLANAR, AXISYMMETRIC, HEXAHEDRAL, FOURIER };

const char* name_of(Geometry g) {
    switch (g) {
    case Geometry::PLANAR: return "planar";
    case Geometry::AXISYMMETRIC: return "axisymmetric";
    case Geometry::HEXAHEDRAL: return "hexahedral";
    default: return "SE/Fourier";
    }
}

void PrintTo(Geometry g, std::ostream* os) { *os << name_of(g); }

// A case as the program reads it, with the integrands of its errors.
struct Case {
    std::string mesh_name, mesh, cfg;
    std::string before;                   // commands before INIT
    std::vector<std::string> integrands;  // squared errors, one integral file each
};

// The L2 norms (over the domain, over the revolution in axisymmetric runs)
// of the errors at t = T_END after steps of DT at time order J.
std::vector<double> errors(const Case& c, int J, double DT, double T_END) {
    e2e::CaseDir dir;
    dir.write(c.mesh_name, c.mesh);
    char dt[40];
    std::snprintf(dt, sizeof dt, "%.17g", DT);
    dir.write("tarno.cfg", c.cfg + "gvar_dt " + dt + "\n");
    const int steps = static_cast<int>(std::lround(T_END / DT));
    std::string commands = c.before + "order -vel " + std::to_string(J) + " -s " + std::to_string(J) + "\ninit\nstep " +
                           std::to_string(steps) + "\n";
    for (size_t i = 0; i < c.integrands.size(); ++i)
        commands += "int -f e" + std::to_string(i) + ".dat -u \"" + c.integrands[i] + "\"\n";
    const e2e::RunResult r = dir.run(commands + "exit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<double> e;
    for (size_t i = 0; i < c.integrands.size(); ++i) {
        const std::vector<std::string> lines = e2e::file_lines(dir, "e" + std::to_string(i) + ".dat");
        const std::vector<double> v = lines.empty() ? std::vector<double>{} : e2e::numbers(lines.back());
        EXPECT_EQ(v.size(), 2u) << c.integrands[i] << "\n" << r.out;
        if (v.size() != 2u) return std::vector<double>(c.integrands.size(), NAN);
        EXPECT_NEAR(v[0], T_END, 1e-9);
        e.push_back(std::sqrt(v[1]));
    }
    return e;
}

// The time-step pair and span of a geometry: the hexahedral runs take a
// coarser pair over a shorter span, which keeps them to seconds.
struct Steps {
    double dt, t_end;
};
Steps steps_of(Geometry g) { return g == Geometry::HEXAHEDRAL ? Steps{0.02, 1.0} : Steps{0.01, 2.0}; }

const std::string PLANAR_CHANNEL_TAGS = "btag 2 vel 4\nbtag 2 p 4\nbtag 3 vel 4\nbtag 3 p 4\n";

// The x-periodic channel y in [-1, 1] (1 x 4 elements; y in [1, 3] off the
// axis in axisymmetric runs; one element deep with symmetry faces at z = 0
// and 1 in hexahedral runs): bottom (1), top (4), periodic pair 2 (x = 1)
// and 3 (x = 0).
std::string channel_mesh(Geometry g, std::string& name) {
    if (g == Geometry::HEXAHEDRAL) {
        name = "box.msh";
        return step3d_test::box(1, 4, 1, {0.0, -1.0, 0.0}, {1.0, 1.0, 1.0}, {3, 2, 1, 4, 5, 5}).text();
    }
    name = "channel.msh";
    const double y0 = g == Geometry::AXISYMMETRIC ? 1.0 : -1.0;
    return step2d_test::rect_mesh(1, 4, 0.0, 1.0, y0, y0 + 2.0, {1, 2, 4, 3});
}

std::string before_of(Geometry g) {
    if (g == Geometry::AXISYMMETRIC) return "axi\n";
    if (g == Geometry::FOURIER) return "fourier -k 2\n";
    return "";
}

bool has_w(Geometry g) { return g == Geometry::HEXAHEDRAL || g == Geometry::FOURIER; }

// The shear mode u = s = f(y, z) exp(-lam t), v = w = 0, p = 0 with
// RKV 10 and scalar diffusivity 0.1 (the velocity and the scalar decay
// alike): f = cos(k y), k = pi/2, lam = 0.1 k^2; J0(k r) in axisymmetric
// runs; in SE/Fourier runs a spanwise part cos(z) that decays at
// lam + 0.1.  Bottom: the exact values; top: the exact outward gradient of
// u and s (with gradient), or their exact values.
Case shear_mode(Geometry g, bool gradient) {
    Case c;
    c.mesh = channel_mesh(g, c.mesh_name);
    c.before = before_of(g);
    std::string f = "cos(k*y)*exp(-lam*t)", dfdy = "-k*sin(k*y)*exp(-lam*t)";
    if (g == Geometry::AXISYMMETRIC) {
        f = "besj0(k*y)*exp(-lam*t)";
        dfdy = "-k*besj1(k*y)*exp(-lam*t)";
    } else if (g == Geometry::FOURIER) {
        f = "cos(k*y)*(exp(-lam*t)+cos(z)*exp(-lamz*t))";
        dfdy = "-k*sin(k*y)*(exp(-lam*t)+cos(z)*exp(-lamz*t))";
    }
    const std::string zero_w = has_w(g) ? " 0.0" : "";
    c.cfg = "mesh_file " + c.mesh_name +
            "\ngvar_n 9\ngvar_rkv 10\ngvar_scalar_diff 0.1\n"
            "gvar_usrvar k 1.5707963267948966\ngvar_usrvar lam 0.24674011002723395\n"
            "gvar_usrvar lamz 0.34674011002723395\n" +
            PLANAR_CHANNEL_TAGS + "btag 2 s 4\nbtag 3 s 4\nbtag 1 vel 1 '" + f + "' 0.0" + zero_w + "\nbtag 1 s 1 '" +
            f + "'\n" +
            (gradient ? "btag 4 u 2 '" + dfdy + "'\nbtag 4 s 2 '" + dfdy + "'\n"
                      : "btag 4 u 1 '" + f + "'\nbtag 4 s 1 '" + f + "'\n") +
            "btag 4 v 1 0.0\n" + (has_w(g) ? "btag 4 w 1 0.0\n" : "") +
            (g == Geometry::HEXAHEDRAL ? "btag 5 vel 5\n" : "") + "gvar_init_field '" + f + "' 0.0" + zero_w +
            "\ngvar_init_scalar_field '" + f + "'\n";
    c.integrands = {"(u-" + f + ")^2+v^2" + (has_w(g) ? "+w^2" : ""), "(s-" + f + ")^2"};
    return c;
}

// A through-flow across the channel whose pressure gradient changes in
// time, with no other time-dependent gradient: v = V(t) = 0.5 exp(-t/10),
// u = w = 0, p = -V'(t) y, in by the bottom (Dirichlet) and out by the top,
// where dv/dn = 0 and the pressure takes the prescribed gradient -V'(t).
// Axisymmetric runs take the radial source flow v = a(t)/r,
// a = 0.5 + 0.25 sin t, p = -a' ln r - a^2/(2 r^2), in at r = 1 and out
// at r = 3 with dv/dr = -a/9 and dp/dr = -a'/3 + a^2/27.
Case through_flow(Geometry g) {
    Case c;
    c.mesh = channel_mesh(g, c.mesh_name);
    c.before = before_of(g);
    std::string v = "0.5*exp(-0.1*t)", dvdn = "0.0", p = "0.05*exp(-0.1*t)*y", dpdn = "0.05*exp(-0.1*t)";
    if (g == Geometry::AXISYMMETRIC) {
        const std::string a = "(0.5+0.25*sin(t))";
        v = a + "/y";
        dvdn = "-" + a + "/9";
        p = "-0.25*cos(t)*log(y)-" + a + "^2/(2*y^2)";
        dpdn = "-0.25*cos(t)/3+" + a + "^2/27";
    }
    const std::string zero_w = has_w(g) ? " 0.0" : "";
    c.cfg = "mesh_file " + c.mesh_name + "\ngvar_n 9\ngvar_rkv 10\n" + PLANAR_CHANNEL_TAGS + "btag 1 vel 1 0.0 '" + v +
            "'" + zero_w + "\nbtag 4 u 1 0.0\nbtag 4 v 2 '" + dvdn + "'\n" + (has_w(g) ? "btag 4 w 1 0.0\n" : "") +
            "btag 4 p 2 '" + dpdn + "'\n" + (g == Geometry::HEXAHEDRAL ? "btag 5 vel 5\n" : "") +
            "gvar_init_field 0.0 '" + v + "'" + zero_w + " '" + p + "'\n";
    c.integrands = {"u^2+(v-" + v + ")^2" + (has_w(g) ? "+w^2" : "")};
    return c;
}

class PrescribedGradientTime : public testing::TestWithParam<Geometry> {};

// The observed order log2(e(DT) / e(DT/2)) is ORDER's, and with the
// gradient the errors stay near those of the same run on Dirichlet data
// (1.03 to 1.1 times them, 1.5 in the axisymmetric case).  A gradient taken
// one step late gave order 1 at every ORDER, and at ORDER 1 more than twice
// the error of the run on Dirichlet data.
TEST_P(PrescribedGradientTime, VelocityAndScalarConvergeAtTheTimeOrder) {
    const Geometry g = GetParam();
    for (int J = 1; J <= 3; ++J) {
        SCOPED_TRACE(std::string(name_of(g)) + ", ORDER " + std::to_string(J));
        const Steps s = steps_of(g);
        const Case grad = shear_mode(g, true), dirichlet = shear_mode(g, false);
        const std::vector<double> e1 = errors(grad, J, s.dt, s.t_end), e2 = errors(grad, J, s.dt / 2, s.t_end);
        const std::vector<double> d1 = errors(dirichlet, J, s.dt, s.t_end);
        const std::vector<double> d2 = errors(dirichlet, J, s.dt / 2, s.t_end);
        ASSERT_EQ(e1.size(), 2u);
        ASSERT_EQ(e2.size(), 2u);
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(f == 0 ? "velocity" : "scalar");
            const double order = std::log2(e1[f] / e2[f]);
            EXPECT_NEAR(order, J, 0.15) << e1[f] << " " << e2[f];
            EXPECT_LT(e1[f], 1.6 * d1[f]) << d1[f];
            EXPECT_LT(e2[f], 1.6 * d2[f]) << d2[f];
        }
    }
}

// The velocity error converges at ORDER's rate.  A pressure gradient taken
// one step late gave 1.3 to 1.8 at ORDER 2 and 3; at ORDER 1 it changes
// the error by less than one part in a hundred, the scheme's own first-order
// error being a hundred times the lag's.
TEST_P(PrescribedGradientTime, PressureGradientConvergesAtTheTimeOrder) {
    const Geometry g = GetParam();
    for (int J = 1; J <= 3; ++J) {
        SCOPED_TRACE(std::string(name_of(g)) + ", ORDER " + std::to_string(J));
        const Steps s = steps_of(g);
        const Case c = through_flow(g);
        const std::vector<double> e1 = errors(c, J, s.dt, s.t_end), e2 = errors(c, J, s.dt / 2, s.t_end);
        ASSERT_EQ(e1.size(), 1u);
        ASSERT_EQ(e2.size(), 1u);
        EXPECT_NEAR(std::log2(e1[0] / e2[0]), J, 0.15) << e1[0] << " " << e2[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PrescribedGradientTime,
                         testing::Values(Geometry::PLANAR, Geometry::AXISYMMETRIC, Geometry::HEXAHEDRAL,
                                         Geometry::FOURIER),
                         [](const testing::TestParamInfo<Geometry>& info) {
                             switch (info.param) {
                             case Geometry::PLANAR: return std::string("planar");
                             case Geometry::AXISYMMETRIC: return std::string("axisymmetric");
                             case Geometry::HEXAHEDRAL: return std::string("hexahedral");
                             default: return std::string("fourier");
                             }
                         });

} // namespace
