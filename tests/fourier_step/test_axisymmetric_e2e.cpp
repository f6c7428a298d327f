// Axisymmetric spectral-element/Fourier runs through the program: a pipe
// periodic along its axis x with the radius r = y and the azimuth as the
// Fourier direction.  Exact flows: Hagen-Poiseuille flow, solid-body
// rotation with its centrifugal pressure, a uniform flow straight across
// the axis (azimuthal wavenumber 1), a uniform axial flow without the
// viscous substep, and decaying Bessel modes of wavenumbers 0, 1 and 2 with
// third-order convergence in the time step.
#include <ostream>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using step2d_test::rect_mesh;
constexpr double PI = 3.14159265358979323846;

std::string num(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// x in [0, length] periodic (tags 3, 4), the axis at r = 0 (tag 1, no
// condition), the wall at r = radius (tag 2) with the velocity `wall`.
void write_pipe(const e2e::CaseDir& dir, int nx, int nr, double length, double radius, const std::string& settings,
                const std::string& wall, const std::string& init) {
    dir.write("pipe.msh", rect_mesh(nx, nr, 0.0, length, 0.0, radius, {1, 3, 2, 4}));
    dir.write("tarno.cfg", "mesh_file pipe.msh\n" + settings + "btag 2 vel 1 " + wall +
                               "\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                               "gvar_init_field " + init + "\n");
}

std::vector<std::vector<double>> rows_of(const std::string& text) {
    std::vector<std::vector<double>> rows;
    const auto lines = cfgtest::split_lines(text);
    for (size_t i = 1; i < lines.size(); ++i) {   // the first line names the columns
        std::istringstream in(lines[i]);
        std::vector<double> v;
        for (double x; in >> x;) v.push_back(x);
        if (!v.empty()) rows.push_back(v);
    }
    return rows;
}

// One SAMPLEF line: t, x, r, then per stored mode the real and imaginary
// parts of u_z, u_r and u_theta.
struct Coefficients {
    std::vector<double> v;
    double r() const { return v[2]; }
    size_t modes() const { return (v.size() - 3) / 6; }
    // Mode m (0-based), component c (0 u_z, 1 u_r, 2 u_theta), part (0 re, 1 im).
    double at(size_t m, int c, int part) const { return v[3 + 6 * m + 2 * static_cast<size_t>(c) + part]; }
};

std::vector<Coefficients> samplef(const e2e::CaseDir& dir) {
    std::vector<Coefficients> out;
    for (auto& row : rows_of(dir.read("f.dat"))) out.push_back({row});
    return out;
}

std::string samplef_at(double x, const std::vector<double>& radii) {
    std::string cmds;
    for (double r : radii) cmds += "samplef -f f.dat -x " + num(x) + " " + num(r) + "\n";
    return cmds;
}

// SAMPLE lines: t, x, r, theta, u_z, u_r, u_theta, nine gradients, strain
// rate, p.
struct Point {
    double r, theta, uz, ur, ut, p;
};

std::vector<Point> sample(const e2e::CaseDir& dir) {
    std::vector<Point> out;
    for (auto& v : rows_of(dir.read("s.dat"))) out.push_back({v[2], v[3], v[4], v[5], v[6], v.back()});
    return out;
}

std::string sample_at(double x, const std::vector<double>& radii, const std::vector<double>& angles) {
    std::string cmds;
    for (double r : radii)
        for (double z : angles) cmds += "sample -f s.dat -x " + num(x) + " " + num(r) + " " + num(z) + "\n";
    return cmds;
}

const std::vector<double> RADII = {0.0, 0.13, 0.5, 0.77, 1.0};
const std::vector<double> ANGLES = {0.0, 0.9, 2.4, 4.1};

TEST(AxisymmetricFourier, HagenPoiseuilleFlowStaysInTheMeanModeOnItsParabola) {
    e2e::CaseDir dir;
    write_pipe(dir, 2, 2, 2.0, 1.0, "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\n", "0.0 0.0 0.0", "'1-y*y' 0.0 0.0 0.0");
    // The driving gradient 4/RKV keeps u = 1 - r^2.
    const auto r = dir.run("axi\nfourier -k 3\ninit\npgrad 0.2 0\nstep 100\n" + samplef_at(0.37, RADII) +
                           samplef_at(1.6, {0.31, 0.9}) + "exit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto points = samplef(dir);
    ASSERT_EQ(points.size(), RADII.size() + 2);
    for (const auto& p : points) {
        EXPECT_NEAR(p.v[0], 1.0, 1e-12);
        ASSERT_EQ(p.modes(), 3u);
        EXPECT_NEAR(p.at(0, 0, 0), 1.0 - p.r() * p.r(), 1e-10) << "r = " << p.r();
        for (size_t m = 0; m < 3; ++m)
            for (int c = 0; c < 3; ++c)
                for (int part = 0; part < 2; ++part)
                    if (m != 0 || c != 0 || part != 0) {
                        EXPECT_LE(std::fabs(p.at(m, c, part)), 1e-12) << "r " << p.r() << " mode " << m << " c " << c;
                    }
    }
}

// w = Omega r, Omega = 2, inside a wall r = 1.5 turning with it: a steady
// flow whose radial balance dp/dr = w^2/r needs the centrifugal term and the
// high-order pressure condition; p = Omega^2 r^2/2 + const.
TEST(AxisymmetricFourier, SolidBodyRotationIsSteadyWithTheCentrifugalPressure) {
    e2e::CaseDir dir;
    write_pipe(dir, 2, 3, 2.0, 1.5, "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\n", "0.0 0.0 '2*y'",
               "0.0 0.0 '2*y' 0.0");
    const std::vector<double> radii = {0.0, 0.3, 0.75, 1.2, 1.5};
    const auto r = dir.run("axi\nfourier -k 3\ninit\nstep 100\n" + samplef_at(0.37, radii) +
                           sample_at(1.1, radii, ANGLES) + "exit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& p : samplef(dir))
        for (size_t m = 0; m < p.modes(); ++m)
            for (int c = 0; c < 3; ++c)
                for (int part = 0; part < 2; ++part) {
                    const double exact = (m == 0 && c == 2 && part == 0) ? 2.0 * p.r() : 0.0;
                    EXPECT_NEAR(p.at(m, c, part), exact, 1e-10) << "r " << p.r() << " mode " << m << " c " << c;
                }
    const auto points = sample(dir);
    ASSERT_EQ(points.size(), radii.size() * ANGLES.size());
    const double constant = points[0].p - 2.0 * points[0].r * points[0].r;
    for (const auto& p : points) EXPECT_NEAR(p.p - 2.0 * p.r * p.r, constant, 1e-9) << p.r << " " << p.theta;
}

// v = U cos z, w = -U sin z is the uniform flow U along one direction
// across the axis, held by the wall values: it stays uniform, and on the
// axis its mode 1 has w = i v.
TEST(AxisymmetricFourier, UniformFlowAcrossTheAxisStaysUniform) {
    e2e::CaseDir dir;
    write_pipe(dir, 2, 2, 2.0, 1.0, "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\n", "0.0 '0.5*cos(z)' '-0.5*sin(z)'",
               "0.0 '0.5*cos(z)' '-0.5*sin(z)' 0.0");
    const auto r = dir.run("axi\nfourier -k 3\ninit\nstep 20\n" + sample_at(0.37, RADII, ANGLES) +
                           samplef_at(1.3, {0.0}) + "exit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto points = sample(dir);
    ASSERT_EQ(points.size(), RADII.size() * ANGLES.size());
    for (const auto& p : points) {
        EXPECT_NEAR(p.uz, 0.0, 1e-10);
        EXPECT_NEAR(p.ur, 0.5 * std::cos(p.theta), 1e-10) << p.r << " " << p.theta;
        EXPECT_NEAR(p.ut, -0.5 * std::sin(p.theta), 1e-10) << p.r << " " << p.theta;
        EXPECT_NEAR(p.p, points[0].p, 1e-10);
    }
    const auto axis = samplef(dir);
    ASSERT_EQ(axis.size(), 1u);
    const Coefficients& a = axis[0];
    EXPECT_NEAR(a.at(1, 1, 0), 0.25, 1e-10);
    EXPECT_EQ(a.at(1, 2, 0), -a.at(1, 1, 1));   // w = i v
    EXPECT_EQ(a.at(1, 2, 1), a.at(1, 1, 0));
}

// Without the viscous substep the new level comes from radius-weighted
// intermediate fields: a uniform axial flow stays exactly uniform only when
// the weight is divided out again, step after step.
TEST(AxisymmetricFourier, UniformAxialFlowWithoutDiffusionStaysUniform) {
    e2e::CaseDir dir;
    write_pipe(dir, 2, 2, 2.0, 1.0, "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\n", "1.0 0.0 0.0", "1.0 0.0 0.0 0.0");
    const auto r = dir.run("axi\nfourier -k 3\ninit\ndiff\nstep 20\n" + samplef_at(0.37, RADII) + "exit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto points = samplef(dir);
    ASSERT_EQ(points.size(), RADII.size());
    for (const auto& p : points)
        for (size_t m = 0; m < p.modes(); ++m)
            for (int c = 0; c < 3; ++c)
                for (int part = 0; part < 2; ++part)
                    EXPECT_NEAR(p.at(m, c, part), (m == 0 && c == 0 && part == 0) ? 1.0 : 0.0, 1e-13)
                        << "r " << p.r() << " mode " << m << " c " << c;
}

// ---- decaying Bessel modes -------------------------------------------------------------------

// Exact Navier-Stokes flows in the pipe r < 1 with the wall at rest, each
// decaying like exp(-lambda^2 t / RKV), lambda the first zero of J_m:
// the swirl w = J1(lambda r) (m = 0, p balancing w^2/r), and the axial flows
// u = J_m(lambda r) cos(m z) (m = 1, 2), whose advection term vanishes.
struct BesselMode {
    const char* name;
    int m;               // azimuthal wavenumber
    double lambda;       // first zero of J_1 or J_m
    int component;       // 0 u_z, 2 u_theta
    std::string shape;   // J(lambda y) as an expression
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const BesselMode& m, std::ostream* os) { *os << m.name; }

const double J11 = 3.8317059702075123, J21 = 5.1356223018406826;

const BesselMode MODES[] = {
    {"swirl", 0, J11, 2, "besj1(" + num(J11) + "*y)"},
    {"axial1", 1, J11, 0, "besj1(" + num(J11) + "*y)*cos(z)"},
    {"axial2", 2, J21, 0, "besjn(2," + num(J21) + "*y)*cos(2*z)"},
};

constexpr double RKV = 10.0, T_END = 0.3;
const std::vector<double> PROBES = {0.2, 0.45, 0.7, 0.9};

// Largest error of the mode's coefficient at the probes at T_END, every
// other coefficient counting as error too.
double bessel_error(const BesselMode& b, double dt) {
    e2e::CaseDir dir;
    const std::string f = "exp(-" + num(b.lambda * b.lambda / RKV) + "*t)*" + b.shape;
    const std::string u = b.component == 0 ? "'" + f + "'" : "0.0";
    const std::string w = b.component == 2 ? "'" + f + "'" : "0.0";
    write_pipe(dir, 2, 2, 1.0, 1.0, "gvar_n 10\ngvar_rkv " + num(RKV) + "\ngvar_dt " + num(dt) + "\n",
               "0.0 0.0 0.0", u + " 0.0 " + w + " 0.0");
    const int steps = static_cast<int>(std::lround(T_END / dt));
    const auto r = dir.run("axi\nfourier -k 3\ninit\nstep " + std::to_string(steps) + "\n" +
                           samplef_at(0.3, PROBES) + "exit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto points = samplef(dir);
    if (points.size() != PROBES.size()) return INFINITY;
    double e = 0.0;
    const double decay = std::exp(-b.lambda * b.lambda * T_END / RKV);
    for (const auto& p : points) {
        EXPECT_NEAR(p.v[0], T_END, 1e-12);
        // The stored coefficient of cos(m z) is half its amplitude for m > 0.
        const double amplitude = std::cyl_bessel_j(b.m == 0 ? 1 : b.m, b.lambda * p.r()) * decay;
        for (size_t m = 0; m < p.modes(); ++m)
            for (int c = 0; c < 3; ++c)
                for (int part = 0; part < 2; ++part) {
                    const bool own = static_cast<int>(m) == b.m && c == b.component && part == 0;
                    const double exact = own ? (b.m == 0 ? amplitude : 0.5 * amplitude) : 0.0;
                    e = std::max(e, std::fabs(p.at(m, c, part) - exact));
                }
    }
    return e;
}

class DecayingBesselMode : public testing::TestWithParam<BesselMode> {};

TEST_P(DecayingBesselMode, ConvergesAtThirdOrderInTheTimeStep) {
    const BesselMode& b = GetParam();
    std::vector<double> errors;
    for (double dt : {0.02, 0.01, 0.005}) errors.push_back(bessel_error(b, dt));
    for (size_t i = 0; i + 1 < errors.size(); ++i) {
        const double rate = std::log2(errors[i] / errors[i + 1]);
        EXPECT_GT(rate, 2.8) << b.name << ": errors " << errors[i] << " -> " << errors[i + 1];
        EXPECT_LT(rate, 3.2) << b.name << ": errors " << errors[i] << " -> " << errors[i + 1];
    }
    EXPECT_LT(errors.back(), 1e-7) << b.name;
}

INSTANTIATE_TEST_SUITE_P(Wavenumbers, DecayingBesselMode, testing::ValuesIn(MODES),
                         [](const testing::TestParamInfo<BesselMode>& i) { return std::string(i.param.name); });

} // namespace
