// Spectral-element/Fourier steps against exact Navier-Stokes solutions with
// a spanwise dependence: Beltrami (ABC) flows with a z-dependent pressure,
// a decaying wall mode cos(pi y/2) cos z, and z-independent channel flow.
#include <ostream>
#include <cmath>
#include <sstream>
#include <string>

#include "fourier_step/fourier_step_support.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace fstep_test;
using step2d_test::rect_mesh;

// ---- Beltrami flows --------------------------------------------------------------------------

struct Abc {
    double A, B, C;
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const Abc& c, std::ostream* os) { *os << "A" << c.A << "_B" << c.B << "_C" << c.C; }

std::string num(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// u = (A sin z + C cos y, B sin x + A cos z, C sin y + B cos x) F,
// p = -|u|^2/2, F = exp(-t/rkv), on [0, 2 pi]^2, periodic in x, the exact
// velocity as Dirichlet data at y = 0 and 2 pi, no Dirichlet pressure.
struct BeltramiFlow {
    Abc c;
    std::string F = "exp(-t/rkv)";
    std::string u() const { return "(" + num(c.A) + "*sin(z)+" + num(c.C) + "*cos(y))*" + F; }
    std::string v() const { return "(" + num(c.B) + "*sin(x)+" + num(c.A) + "*cos(z))*" + F; }
    std::string w() const { return "(" + num(c.C) + "*sin(y)+" + num(c.B) + "*cos(x))*" + F; }
    std::string p() const { return "-0.5*((" + u() + ")^2+(" + v() + ")^2+(" + w() + ")^2)"; }
    std::string cfg(int n, double rkv, double dt) const {
        return "gvar_n " + std::to_string(n) + "\ngvar_rkv " + num(rkv) + "\ngvar_dt " + num(dt) + "\n" +
               "btag 1 vel 1 '" + u() + "' '" + v() + "' '" + w() + "'\n"
               "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
               "gvar_init_field '" + u() + "' '" + v() + "' '" + w() + "' '" + p() + "'\n";
    }
    double F_at(double t, double rkv) const { return std::exp(-t / rkv); }
    Field3 eu(double f) const { return [=, this](double, double y, double z) { return (c.A * std::sin(z) + c.C * std::cos(y)) * f; }; }
    Field3 ev(double f) const { return [=, this](double x, double, double z) { return (c.B * std::sin(x) + c.A * std::cos(z)) * f; }; }
    Field3 ew(double f) const { return [=, this](double x, double y, double) { return (c.C * std::sin(y) + c.B * std::cos(x)) * f; }; }
};

const double TWO_PI = 2.0 * PI;

std::string box_mesh(int n) { return rect_mesh(n, n, 0.0, TWO_PI, 0.0, TWO_PI, {1, 3, 1, 4}); }

// Largest velocity error of a Beltrami run at its current time.
double velocity_error(const BeltramiFlow& b, double rkv) {
    using namespace se_fourier_data;
    const double f = b.F_at(parameters::TIME, rkv);
    return std::max({max_error(UF_G3, mesh::INDX_U_TO_X, b.eu(f)), max_error(VF_G3, mesh::INDX_V_TO_X, b.ev(f)),
                     max_error(WF_G3, mesh::INDX_W_TO_X, b.ew(f))});
}

class Beltrami : public testing::TestWithParam<Abc> {};

TEST_P(Beltrami, StaysExactWithItsSpanwisePressure) {
    const BeltramiFlow b{GetParam()};
    FourierCase c(box_mesh(4), b.cfg(8, 5.0, 1e-3), "fourier -k 3");
    ASSERT_TRUE(parameters::FOURIER_ACTIVE);
    ASSERT_EQ(parameters::NPLANES, 4);
    EXPECT_EQ(mesh::NMD_P, 0);
    c.init();
    c.step(200);
    EXPECT_NEAR(parameters::TIME, 0.2, 1e-12);
    EXPECT_LE(velocity_error(b, 5.0), 1e-5);
    using namespace se_fourier_data;
    if (b.c.A == 1.0 && b.c.B == 1.0 && b.c.C == 1.0) {
        // Mode 1 of p = -(sin z cos y + sin x cos z) F^2 is (-sin x/2, cos y/2) F^2.
        const double F2 = std::pow(b.F_at(parameters::TIME, 5.0), 2);
        double e = 0.0;
        for (int r = 1; r <= mesh::NUMBER_P; ++r) {
            const int g = mesh::INDX_P_TO_X(r);
            const cplx exact(-std::sin(mesh::GLOBAL_X(g)) / 2 * F2, std::cos(mesh::GLOBAL_Y(g)) / 2 * F2);
            e = std::max(e, std::abs(PF_G(r, 2) - exact));
        }
        EXPECT_LE(e, 1e-4);
        for (const ModalArray* a : {&UF_G3, &VF_G3, &WF_G3, &PF_G}) EXPECT_LE(column_max(*a, 3), 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Beltrami,
                         testing::Values(Abc{1, 0, 0}, Abc{0, 1, 1}, Abc{1, 1, 1}));

// Second order in time (ratio near 4 when the step halves), third order
// faster still until the spatial error is reached.
TEST(BeltramiTimeOrder, ErrorFallsWithTheOrderOfTheScheme) {
    const BeltramiFlow b{Abc{1, 1, 1}};
    auto run = [&](int order, double dt) {
        FourierCase c(box_mesh(4), b.cfg(8, 1.0, dt), "fourier -k 3");
        parameters::ORDER_VELOCITY = order;
        parameters::ORDER_PRESSURE = order - 1;
        c.init();
        c.step(static_cast<int>(std::lround(0.4 / dt)));
        return velocity_error(b, 1.0);
    };
    const double e2a = run(2, 0.02), e2b = run(2, 0.01);
    const double r2 = e2a / e2b;
    EXPECT_GE(r2, 3.0) << e2a << " " << e2b;
    EXPECT_LE(r2, 5.0) << e2a << " " << e2b;
    const double e3a = run(3, 0.02), e3b = run(3, 0.01);
    EXPECT_TRUE(e3a / e3b > 6.0 || e3b < 1e-7) << e3a << " " << e3b;
}

// ---- a decaying wall mode --------------------------------------------------------------------

// u = cos(pi y/2) cos z exp(-(pi^2/4 + 1) t/rkv), v = w = 0: the advection
// term vanishes and the pressure is zero.
const std::string WALL_MODE = "cos(1.5707963267948966*y)*cos(z)*exp(-(2.4674011002723395+1)*t/rkv)";

Field3 wall_mode(double t, double rkv) {
    return [=](double, double y, double z) {
        return std::cos(PI / 2 * y) * std::cos(z) * std::exp(-(PI * PI / 4 + 1) * t / rkv);
    };
}

double wall_mode_error(double rkv) {
    using namespace se_fourier_data;
    const Field3 zero = [](double, double, double) { return 0.0; };
    return std::max({max_error(UF_G3, mesh::INDX_U_TO_X, wall_mode(parameters::TIME, rkv)),
                     max_error(VF_G3, mesh::INDX_V_TO_X, zero), max_error(WF_G3, mesh::INDX_W_TO_X, zero)});
}

TEST(WallMode, DecaysExactlyBetweenNoSlipWalls) {
    FourierCase c(rect_mesh(2, 4, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 4}),
                  "gvar_n 8\ngvar_rkv 2\ngvar_dt 1e-3\n"
                  "btag 2 vel 1 0.0 0.0 0.0\n"
                  "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                  "gvar_init_field '" + WALL_MODE + "' 0.0 0.0 0.0\n",
                  "fourier -k 2");
    c.init();
    c.step(200);
    EXPECT_LE(wall_mode_error(2.0), 1e-6);
}

// The same flow on y in [0.3, 2] with the exact expression as time- and
// z-dependent Dirichlet data on both sides: sampled on the planes at the
// new time of every step.
TEST(WallMode, FollowsTimeAndSpanDependentDirichletData) {
    FourierCase c(rect_mesh(2, 4, 0.0, 2.0, 0.3, 2.0, {2, 3, 2, 4}),
                  "gvar_n 8\ngvar_rkv 2\ngvar_dt 1e-3\n"
                  "btag 2 vel 1 '" + WALL_MODE + "' 0.0 0.0\n"
                  "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                  "gvar_init_field '" + WALL_MODE + "' 0.0 0.0 0.0\n",
                  "fourier -k 2");
    c.init();
    c.step(1);
    // The first step's boundary values are those of t = DT.
    using namespace se_fourier_data;
    double e = 0.0;
    for (int i = 1; i <= parameters::NUM_TRANSIENT_DIRICHLET_U; ++i) {
        const int d = mesh::TRANSIENT_U_DIRICHLET_INDICES(i);
        const int g = mesh::INDX_U_TO_X(d);
        const double amp = std::cos(PI / 2 * mesh::GLOBAL_Y(g)) * std::exp(-(PI * PI / 4 + 1) * 1e-3 / 2.0);
        e = std::max({e, std::abs(UF_G3(d, 1)), std::abs(UF_G3(d, 2) - cplx(amp / 2, 0.0))});
    }
    EXPECT_GT(parameters::NUM_TRANSIENT_DIRICHLET_U, 0);
    EXPECT_LE(e, 1e-15);
    c.step(199);
    EXPECT_LE(wall_mode_error(2.0), 1e-6);
}

// ---- z-independent flow ----------------------------------------------------------------------

// Plane Poiseuille flow driven by the imposed gradient: mode 0 stays the
// parabola and every spanwise mode stays at rounding level.
TEST(SpanwiseUniform, PoiseuilleFlowKeepsItsModesAboveZeroAtRounding) {
    FourierCase c(rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 4}),
                  "gvar_n 7\ngvar_rkv 10\ngvar_dt 0.01\n"
                  "btag 2 vel 1 0.0 0.0 0.0\n"
                  "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                  "gvar_init_field '1-y*y' 0.0 0.0\n",
                  "fourier -k 4");
    c.init();
    parameters::PGRAD_X = 0.2;
    c.step(100);
    using namespace se_fourier_data;
    const Field3 parabola = [](double, double y, double) { return 1 - y * y; };
    EXPECT_LE(max_error(UF_G3, mesh::INDX_U_TO_X, parabola), 1e-9);
    for (int k = 2; k <= 4; ++k)
        for (const ModalArray* a : {&UF_G3, &VF_G3, &WF_G3, &PF_G}) EXPECT_LE(column_max(*a, k), 1e-13) << k;
}

// Spanwise channel flow driven by the third component of PGRAD: from rest,
// the mean mode's w tends to (g RKV / 2)(1 - y^2), the flow the body force g
// along z holds between the walls y = +-1; u, v and the spanwise modes stay
// zero.  The slowest decay rate is (pi/2)^2 / RKV = 1.23: t = 25 leaves
// e^-31 of the start.
TEST(SpanwiseUniform, PgradAlongTheSpanDrivesTheMeanSpanwisePoiseuilleFlow) {
    FourierCase c(rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 4}),
                  "gvar_n 7\ngvar_rkv 2\ngvar_dt 0.01\n"
                  "btag 2 vel 1 0.0 0.0 0.0\n"
                  "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                  "gvar_init_field 0.0 0.0 0.0\n",
                  "fourier -k 4");
    c.init();
    const auto echo = cfgtest::split_lines(cfgtest::run_command("pgrad 0 0 0.6"));
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].rfind("      Uniform pressure gradient components = ", 0), 0u) << echo[0];
    EXPECT_EQ(parameters::PGRAD_Z, 0.6);
    c.step(2500);
    using namespace se_fourier_data;
    const double g = 0.6, rkv = 2.0;
    const Field3 exact = [&](double, double y, double) { return g * rkv / 2.0 * (1 - y * y); };
    const Field3 zero = [](double, double, double) { return 0.0; };
    EXPECT_LE(max_error(WF_G3, mesh::INDX_W_TO_X, exact), 1e-9);
    EXPECT_LE(max_error(UF_G3, mesh::INDX_U_TO_X, zero), 1e-12);
    EXPECT_LE(max_error(VF_G3, mesh::INDX_V_TO_X, zero), 1e-12);
    for (int k = 2; k <= 4; ++k)
        for (const ModalArray* a : {&UF_G3, &VF_G3, &WF_G3}) EXPECT_LE(column_max(*a, k), 1e-13) << k;

    // Two components keep the spanwise one at zero.
    cfgtest::run_command("pgrad 0.2 0");
    EXPECT_EQ(parameters::PGRAD_X, 0.2);
    EXPECT_EQ(parameters::PGRAD_Z, 0.0);
}

// The same channel as a planar run with WVEL, the gradient given before
// INIT: w tends to the same profile.
TEST(SpanwiseUniform, PgradAlongZDrivesTheWOfAWvelRun) {
    FourierCase c(rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 4}),
                  "gvar_n 7\ngvar_rkv 2\ngvar_dt 0.01\n"
                  "btag 2 vel 1 0.0 0.0 0.0\n"
                  "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                  "gvar_init_field 0.0 0.0 0.0\n",
                  "");
    cfgtest::run_command("wvel");
    cfgtest::run_command("pgrad 0 0 0.6");
    c.init();
    c.step(2500);
    double error = 0.0;
    for (int r = 1; r <= static_cast<int>(ti_vect::W_G3.size()); ++r) {
        const double y = mesh::GLOBAL_Y(mesh::INDX_W_TO_X(r));
        error = std::max(error, std::fabs(ti_vect::W_G3(r) - 0.6 * (1 - y * y)));
    }
    EXPECT_LE(error, 1e-9);
}

} // namespace
