// Perturbation fields against exact solutions of the linearised equations,
// stepped from exact histories at the full order: viscous decay of channel
// and pipe modes (axial, swirl and cross-flow components, several azimuthal
// wavenumbers), quasi-2D friction without the advection term and a scalar
// perturbation driving the velocity through buoyancy.  The error falls with
// the third power of DT.
#include <ostream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "core/flow_model_state.hpp"
#include "core/parameters.hpp"
#include "input/math_parser.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "pertstep/pertstep_support.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace pertstep_test;
constexpr double PI = 3.14159265358979323846;

// An exact solution u', v', w' (imaginary part), s' of time and position.
using Exact = std::function<double(double t, double x, double y)>;

struct Mode {
    const char* name;
    std::string mesh;
    std::string cfg;
    double wavenumber;
    bool axisymmetric;
    std::function<void()> settings;  // after INIT, before the steps
    Exact u, v, w, s;
    double T;
    double dt;   // the coarser of the two steps
    double tol;  // largest relative error at the finer step
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

Exact none() {
    return [](double, double, double) { return 0.0; };
}

Fn at(const Exact& f, double t) {
    return [f, t](double x, double y) { return f(t, x, y); };
}

// Largest error of the newest level against the exact field at time t,
// over the largest exact value.
double relative_error(const Mode& m, double t) {
    using namespace floquet;
    double err = 0.0, size = 0.0;
    auto compare = [&](const core::Array<double, 2>& a, char var, const Exact& f) {
        for (int d = 1; d <= number(var); ++d) {
            const Point p = dof_position(var, d);
            const double want = f(t, p.x, p.y);
            err = std::max(err, std::fabs(a(d, 1) - want));
            size = std::max(size, std::fabs(want));
        }
    };
    compare(UP_G3, 'u', m.u);
    compare(VP_G3, 'v', m.v);
    compare(WP_IMAG_G3, 'w', m.w);
    if (parameters::SCALAR_ACTIVE) compare(SP_G3, 's', m.s);
    return err / size;
}

double run(const Mode& m, double dt) {
    start_case(m.mesh, m.cfg + "gvar_dt " + std::to_string(dt) + "\n", {m.wavenumber}, m.axisymmetric);
    parameters::FREEZE_BASE = true;
    if (m.settings) m.settings();
    using namespace floquet;
    // The newest three levels at t = 0, -dt, -2 dt (the step moves them back
    // by one before it computes the next): the full order from the first step.
    core::Array<double, 2>* const u[] = {&UP_G3, &UP_G2, &UP_G1};
    core::Array<double, 2>* const v[] = {&VP_G3, &VP_G2, &VP_G1};
    core::Array<double, 2>* const w[] = {&WP_IMAG_G3, &WP_IMAG_G2, &WP_IMAG_G1};
    core::Array<double, 2>* const s[] = {&SP_G3, &SP_G2, &SP_G1};
    for (int l = 0; l < 3; ++l) {
        const double t = -l * dt;
        fill_column(*u[l], 1, 'u', at(m.u, t));
        fill_column(*v[l], 1, 'v', at(m.v, t));
        fill_column(*w[l], 1, 'w', at(m.w, t));
        if (parameters::SCALAR_ACTIVE) fill_column(*s[l], 1, 's', at(m.s, t));
    }
    parameters::TIME = 0.0;
    parameters::ORDER_RAMP_UP = false;
    parameters::PERT_HISTORY_LEVELS = 3;  // the levels hold the history
    const int n = static_cast<int>(std::lround(m.T / dt));
    steps(n);
    return relative_error(m, n * dt);
}

// ---- the modes --------------------------------------------------------------------------

// Channel [0,1] x [-1,1], periodic in x, walls at y = -1, 1, about frozen
// Poiseuille flow: a velocity or scalar depending on y alone is neither
// advected nor produced.
std::string channel_mesh() { return rect_mesh(1, 4, 0.0, 1.0, -1.0, 1.0, 1, 2, 1, 4); }
const std::string kChannel = "gvar_n 8\ngvar_rkv 20.0\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
                             "btag 2 p 4\nbtag 4 p 4\ngvar_init_field '1-y*y' 0.0 0.0 0.0\n";
const std::string kScalar = "gvar_scalar_diff 0.25\nbtag 1 s 1 0.0\nbtag 2 s 4\nbtag 4 s 4\n"
                            "gvar_init_scalar_field 'y'\n";

Mode channel_mode(double k) {
    const double rate = (k * k + 0.25 * PI * PI) / 20.0;
    return {"channel", channel_mesh(), kChannel, k, false, {},
            [rate](double t, double, double y) { return std::exp(-rate * t) * std::cos(0.5 * PI * y); },
            none(), none(), none(), 1.0, 0.04, 2e-8};
}

// The friction term reads the velocity estimate also without the advection
// term: the mode decays at the viscous rate plus the friction coefficient.
Mode friction_mode() {
    const double k = 1.0, kappa = 0.3;
    const double rate = (k * k + 0.25 * PI * PI) / 20.0 + kappa;
    Mode m = channel_mode(k);
    m.name = "channel with friction";
    m.tol = 5e-7;
    m.settings = [] {
        parameters::DO_ADVECTION = false;
        parameters::QUASI2D_ACTIVE = true;
        math_parser::S_CREATEFN("0.3", "t x y z p rkv sr", cmd_interface::QUASI2D_FN_NUM);
    };
    m.u = [rate](double t, double, double y) { return std::exp(-rate * t) * std::cos(0.5 * PI * y); };
    return m;
}

// s' = exp(-a t) cos(pi y / 2) drives u' along x through buoyancy beta s':
// u' = beta (exp(-a t) - exp(-b t)) / (b - a) cos(pi y / 2), b the viscous
// rate of u'.
Mode buoyant_mode() {
    const double k = 0.5, beta = -1.5;
    const double a = 0.25 * (k * k + 0.25 * PI * PI), b = (k * k + 0.25 * PI * PI) / 20.0;
    Mode m = channel_mode(k);
    m.name = "buoyant scalar";
    m.tol = 2e-6;
    m.cfg += kScalar;
    m.settings = [] {
        parameters::BOUSS_ACTIVE = true;
        cmd_interface::BOUSS_SIGN = -1.0;
        cmd_interface::BOUSS_FN_NUM = 1.5;
    };
    m.s = [a](double t, double, double y) { return std::exp(-a * t) * std::cos(0.5 * PI * y); };
    m.u = [a, b, beta](double t, double, double y) {
        return beta * (std::exp(-a * t) - std::exp(-b * t)) / (b - a) * std::cos(0.5 * PI * y);
    };
    return m;
}

// Pipe: x in [0,1] periodic, r in [0,1], the axis at r = 0 and a wall at
// r = 1, base at rest.  The axial velocity J_m(j r) of azimuthal wavenumber
// m and the swirl J_1(j r) of m = 0 decay at j^2 / RKV, j the first zero.
std::string pipe_mesh() { return rect_mesh(1, 3, 0.0, 1.0, 0.0, 1.0, 3, 2, 1, 4); }
const std::string kPipe = "gvar_n 9\ngvar_rkv 5.0\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
                          "btag 2 p 4\nbtag 4 p 4\n";

Mode pipe_mode(const char* name, int m, double j, bool swirl, double tol) {
    const double rate = j * j / 5.0;
    const Exact f = [rate, j, m, swirl](double t, double, double r) {
        return std::exp(-rate * t) * std::cyl_bessel_j(swirl ? 1.0 : static_cast<double>(m), j * r);
    };
    return {name, pipe_mesh(), kPipe, static_cast<double>(m), true, {}, swirl ? none() : f, none(),
            swirl ? f : none(), none(), 0.25, 0.0125, tol};
}

// The planar Stokes mode of the pipe's cross-section with azimuthal
// wavenumber m >= 1 and no axial velocity: stream function
// f(r) = J_m(j r) - J_m(j) r^m, radial velocity m f / r (real part) and
// azimuthal velocity i f' (imaginary part), j the first zero of J_{m+1}
// (no slip at r = 1); it couples v and w in the viscous terms and decays at
// j^2 / RKV.  For m = 1 both are nonzero on the axis.
Mode pipe_stokes_mode(const char* name, int m, double j, double tol) {
    const double rate = j * j / 5.0, jm = std::cyl_bessel_j(m, j);
    const double nu = static_cast<double>(m);
    const Exact v = [rate, j, jm, nu, m](double t, double, double r) {
        const double f_over_r = r > 1e-12 ? (std::cyl_bessel_j(nu, j * r) - jm * std::pow(r, m)) / r
                                          : (m == 1 ? 0.5 * j - jm : 0.0);
        return std::exp(-rate * t) * nu * f_over_r;
    };
    const Exact w = [rate, j, jm, nu, m](double t, double, double r) {
        // J_m' = (J_{m-1} - J_{m+1}) / 2
        const double dj = 0.5 * j * (std::cyl_bessel_j(nu - 1, j * r) - std::cyl_bessel_j(nu + 1, j * r));
        return std::exp(-rate * t) * (dj - jm * nu * std::pow(r, m - 1));
    };
    return {name, pipe_mesh(), kPipe, nu, true, {}, none(), v, w, none(), 0.25, 0.0125, tol};
}

class ExactModes : public testing::TestWithParam<Mode> {
protected:
    void TearDown() override {
        reset_switches();
        cmd_interface::QUASI2D_FN_NUM = 0;
    }
};

TEST_P(ExactModes, ErrorFallsWithTheThirdPowerOfTheStep) {
    const Mode& m = GetParam();
    const double coarse = run(m, m.dt);
    const double fine = run(m, 0.5 * m.dt);
    EXPECT_LT(fine, m.tol) << coarse << " -> " << fine;
    EXPECT_GT(coarse / fine, 6.0) << coarse << " -> " << fine;
}

INSTANTIATE_TEST_SUITE_P(Modes, ExactModes,
                         testing::Values(channel_mode(1.5), friction_mode(), buoyant_mode(),
                                         pipe_mode("pipe axial m = 0", 0, 2.404825557695773, false, 1e-7),
                                         pipe_mode("pipe axial m = 3", 3, 6.380161895923984, false, 2e-4),
                                         pipe_mode("pipe swirl m = 0", 0, 3.831705970207512, true, 4e-6),
                                         pipe_stokes_mode("pipe cross-flow m = 1", 1, 5.135622301840683, 5e-5),
                                         pipe_stokes_mode("pipe cross-flow m = 2", 2, 6.380161895923984, 3e-4)),
                         [](const testing::TestParamInfo<Mode>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

} // namespace

// ---- modes about a base flow with a third velocity component -----------------------------

namespace {

using cplx = std::complex<double>;
using CExact = std::function<cplx(double t, double x, double y)>;

// Every component complex; the frozen base carries W = base_w and the
// in-plane base of the case's start-up.
struct SwirlMode {
    const char* name;
    std::string mesh;
    std::string cfg;
    double wavenumber;
    bool axisymmetric;
    bool forward;
    Fn base_w;
    CExact u, v, w;
    double T, dt, tol;
    CExact s = {};                      // the scalar, with a scalar in the case
    std::function<void()> settings = {};  // after INIT, before the steps
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const SwirlMode& m, std::ostream* os) { *os << m.name; }

CExact cnone() {
    return [](double, double, double) { return cplx(0.0, 0.0); };
}

Fn part(const CExact& f, double t, bool imag) {
    return [f, t, imag](double x, double y) { return imag ? f(t, x, y).imag() : f(t, x, y).real(); };
}

double swirl_error(const SwirlMode& m, double t) {
    using namespace floquet;
    double err = 0.0, size = 0.0;
    auto compare = [&](const core::Array<double, 2>& a, char var, const CExact& f, bool imag) {
        for (int d = 1; d <= number(var); ++d) {
            const Point p = dof_position(var, d);
            const double want = imag ? f(t, p.x, p.y).imag() : f(t, p.x, p.y).real();
            err = std::max(err, std::fabs(a(d, 1) - want));
            size = std::max(size, std::fabs(want));
        }
    };
    compare(UP_G3, 'u', m.u, false);
    compare(UP_IMAG_G3, 'u', m.u, true);
    compare(VP_G3, 'v', m.v, false);
    compare(VP_IMAG_G3, 'v', m.v, true);
    compare(WP_G3, 'w', m.w, false);
    compare(WP_IMAG_G3, 'w', m.w, true);
    if (parameters::SCALAR_ACTIVE) {
        compare(SP_G3, 's', m.s, false);
        compare(SP_IMAG_G3, 's', m.s, true);
    }
    return err / size;
}

double run_swirl(const SwirlMode& m, double dt) {
    start_case(m.mesh, m.cfg + "gvar_dt " + std::to_string(dt) + "\n", {m.wavenumber}, m.axisymmetric, [] {
        parameters::WVEL_ACTIVE = true;
        floquet::REALLOC_FLOQ_VECTORS();
    });
    parameters::FREEZE_BASE = true;
    if (m.settings) m.settings();
    for (auto* a : {&ti_vect::W_G0, &ti_vect::W_G1, &ti_vect::W_G2, &ti_vect::W_G3})
        for (int d = 1; d <= number('w'); ++d) {
            const Point p = dof_position('w', d);
            (*a)(d) = m.base_w(p.x, p.y);
        }
    using namespace floquet;
    core::Array<double, 2>* const parts[6][3] = {
        {&UP_G3, &UP_G2, &UP_G1},       {&UP_IMAG_G3, &UP_IMAG_G2, &UP_IMAG_G1},
        {&VP_G3, &VP_G2, &VP_G1},       {&VP_IMAG_G3, &VP_IMAG_G2, &VP_IMAG_G1},
        {&WP_G3, &WP_G2, &WP_G1},       {&WP_IMAG_G3, &WP_IMAG_G2, &WP_IMAG_G1}};
    const CExact* fs[3] = {&m.u, &m.v, &m.w};
    const char vars[3] = {'u', 'v', 'w'};
    for (int l = 0; l < 3; ++l)
        for (int c = 0; c < 6; ++c) fill_column(*parts[c][l], 1, vars[c / 2], part(*fs[c / 2], -l * dt, c % 2 == 1));
    core::Array<double, 2>* const scalar[2][3] = {{&SP_G3, &SP_G2, &SP_G1}, {&SP_IMAG_G3, &SP_IMAG_G2, &SP_IMAG_G1}};
    if (parameters::SCALAR_ACTIVE)
        for (int l = 0; l < 3; ++l)
            for (int c = 0; c < 2; ++c) fill_column(*scalar[c][l], 1, 's', part(m.s, -l * dt, c == 1));
    parameters::TIME = 0.0;
    parameters::ORDER_RAMP_UP = false;
    parameters::PERT_HISTORY_LEVELS = 3;  // the levels hold the history
    const int n = static_cast<int>(std::lround(m.T / dt));
    steps(n, m.forward);
    return swirl_error(m, n * dt);
}

// The pipe's axial mode J_m(j r) in a rigidly rotating base W = Omega r:
// the rotation only turns its phase, at -m Omega forward and +m Omega in
// the adjoint equations.
SwirlMode rotating_pipe_mode(bool forward) {
    const int m = 3;
    const double j = 6.380161895923984, omega = 0.5, rate = j * j / 5.0;
    const double turn = (forward ? -1.0 : 1.0) * m * omega;
    const CExact u = [=](double t, double, double r) {
        return std::exp(cplx(-rate * t, turn * t)) * std::cyl_bessel_j(static_cast<double>(m), j * r);
    };
    return {forward ? "rotating pipe forward" : "rotating pipe adjoint", pipe_mesh(), kPipe, double(m), true,
            forward, [omega](double, double r) { return omega * r; }, u, cnone(), cnone(), 0.25, 0.0125, 2e-4};
}

// A scalar J_m(j r) of azimuthal wavenumber m in the pipe rotating rigidly
// with W = Omega r (velocity perturbation zero): it diffuses at D j^2 and
// the rotation turns its phase at -m Omega (+m Omega in the adjoint
// equations), through the i m W / r term of the scalar.
SwirlMode rotating_pipe_scalar_mode(bool forward) {
    const int m = 3;
    const double j = 6.380161895923984, omega = 0.5, rate = 0.25 * j * j;
    const double turn = (forward ? -1.0 : 1.0) * m * omega;
    SwirlMode mode{forward ? "rotating pipe scalar forward" : "rotating pipe scalar adjoint",
                   pipe_mesh(),
                   kPipe + "gvar_scalar_diff 0.25\nbtag 1 s 1 0.0\nbtag 2 s 4\nbtag 4 s 4\n",
                   double(m),
                   true,
                   forward,
                   [omega](double, double r) { return omega * r; },
                   cnone(),
                   cnone(),
                   cnone(),
                   0.25,
                   0.0125,
                   3e-4};
    mode.s = [=](double t, double, double r) {
        return std::exp(cplx(-rate * t, turn * t)) * std::cyl_bessel_j(static_cast<double>(m), j * r);
    };
    return mode;
}

// The cross-flow Stokes modes of the pipe with WVEL but W = 0, turned by a
// phase so that both sets of parts carry them: the coupled radial and
// azimuthal solves of the second set.
SwirlMode turned_stokes_mode(const char* name, int m, double j, double tol) {
    const Mode base = pipe_stokes_mode(name, m, j, tol);
    const cplx turn = std::polar(1.0, 0.7);
    const Exact fv = base.v, fw = base.w;
    return {name, base.mesh, base.cfg, base.wavenumber, true, true, [](double, double) { return 0.0; },
            cnone(), [=](double t, double x, double r) { return turn * fv(t, x, r); },
            [=](double t, double x, double r) { return turn * cplx(0.0, fw(t, x, r)); }, base.T, base.dt, tol};
}

// The channel's wall-parallel mode about Poiseuille flow with a uniform
// spanwise base velocity c: carried along z, it turns at -k c.
SwirlMode spanwise_channel_mode() {
    const double k = 1.5, c = 0.8, rate = (k * k + 0.25 * PI * PI) / 20.0;
    const CExact u = [=](double t, double, double y) {
        return std::exp(cplx(-rate * t, -k * c * t)) * std::cos(0.5 * PI * y);
    };
    return {"spanwise channel", channel_mesh(), kChannel, k, false, true, [c](double, double) { return c; }, u,
            cnone(), cnone(), 1.0, 0.04, 3e-5};
}

// The buoyant scalar of the channel carried along z by a uniform spanwise
// base velocity c (no in-plane base flow), forward and adjoint.  Forward:
// s' = exp(-(a + i k c) t) cos(pi y / 2) drives
// u' = beta (s' - exp(-(b + i k c) t) cos(pi y / 2)) / (b - a), b the viscous
// rate of u' (the transport down the base scalar gradient is zero: S depends
// on y and u' lies along x).  Adjoint, with the transposed coupling and a
// uniform base scalar: u' = exp(-(b - i k c) t) cos(pi y / 2) drives
// s' = beta (u' - exp(-(a - i k c) t) cos(pi y / 2)) / (a - b); both turn at
// +k c.
SwirlMode spanwise_buoyant_mode(bool forward) {
    const double k = 0.5, c = 0.8, beta = -1.5;
    const double a = 0.25 * (k * k + 0.25 * PI * PI), b = (k * k + 0.25 * PI * PI) / 20.0;
    const double turn = (forward ? -1.0 : 1.0) * k * c;
    // The rate of the driving part and of the driven one.
    const double drive = forward ? a : b, driven = forward ? b : a;
    const CExact first = [=](double t, double, double y) {
        return std::exp(cplx(-drive * t, turn * t)) * std::cos(0.5 * PI * y);
    };
    const CExact second = [=](double t, double, double y) {
        return beta * (std::exp(cplx(-drive * t, turn * t)) - std::exp(cplx(-driven * t, turn * t))) /
               (driven - drive) * std::cos(0.5 * PI * y);
    };
    SwirlMode m{forward ? "spanwise buoyant scalar forward" : "spanwise buoyant scalar adjoint",
                channel_mesh(), kChannel + kScalar, k, false, forward, [c](double, double) { return c; },
                forward ? second : first, cnone(), cnone(), 1.0, 0.04, 3e-5};
    m.s = forward ? first : second;
    m.settings = [forward] {
        parameters::BOUSS_ACTIVE = true;
        cmd_interface::BOUSS_SIGN = -1.0;
        cmd_interface::BOUSS_FN_NUM = 1.5;
        using namespace ti_vect;
        for (auto* a : {&U_G0, &U_G1, &U_G2, &U_G3, &V_G0, &V_G1, &V_G2, &V_G3}) a->fill(0.0);
        if (!forward)
            for (auto* a : {&S_G0, &S_G1, &S_G2, &S_G3}) a->fill(0.0);
    };
    return m;
}

// The spanwise channel mode with quasi-2D friction kappa: a linear damping
// of both parts of the complex mode alike, decay at the viscous rate plus
// kappa while the mode turns at -k c.
SwirlMode spanwise_friction_mode() {
    SwirlMode m = spanwise_channel_mode();
    m.name = "spanwise channel with friction";
    const double k = 1.5, c = 0.8, kappa = 0.3, rate = (k * k + 0.25 * PI * PI) / 20.0 + kappa;
    m.u = [=](double t, double, double y) {
        return std::exp(cplx(-rate * t, -k * c * t)) * std::cos(0.5 * PI * y);
    };
    m.tol = 5e-5;
    m.settings = [] {
        parameters::QUASI2D_ACTIVE = true;
        math_parser::S_CREATEFN("0.3", "t x y z p rkv sr", cmd_interface::QUASI2D_FN_NUM);
    };
    return m;
}

class SwirlModes : public testing::TestWithParam<SwirlMode> {
protected:
    void TearDown() override {
        parameters::WVEL_ACTIVE = false;
        reset_switches();
        cmd_interface::QUASI2D_FN_NUM = 0;
    }
};

TEST_P(SwirlModes, ErrorFallsWithTheThirdPowerOfTheStep) {
    const SwirlMode& m = GetParam();
    const double coarse = run_swirl(m, m.dt);
    const double fine = run_swirl(m, 0.5 * m.dt);
    EXPECT_LT(fine, m.tol) << coarse << " -> " << fine;
    EXPECT_GT(coarse / fine, 6.0) << coarse << " -> " << fine;
}

INSTANTIATE_TEST_SUITE_P(Modes, SwirlModes,
                         testing::Values(spanwise_channel_mode(), spanwise_friction_mode(),
                                         spanwise_buoyant_mode(true),
                                         spanwise_buoyant_mode(false), rotating_pipe_mode(true),
                                         rotating_pipe_mode(false), rotating_pipe_scalar_mode(true),
                                         rotating_pipe_scalar_mode(false),
                                         turned_stokes_mode("turned cross-flow m = 1", 1, 5.135622301840683, 5e-5),
                                         turned_stokes_mode("turned cross-flow m = 2", 2, 6.380161895923984, 3e-4)),
                         [](const testing::TestParamInfo<SwirlMode>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

} // namespace

namespace {

// The Coriolis terms of a frame rotating about the axis, without the
// pressure and viscous solves about a base at rest: from steady histories
// one step changes v' by (DT / gamma0) 2 Omega w' and w' by -(DT / gamma0)
// 2 Omega v', real and imaginary parts alike, with -Omega in adjoint steps.
TEST(SwirlFrame, CoriolisTermsOfTheAxialRotation) {
    const double omega = 0.3, dt = 0.01;
    const CExact v = [](double, double, double r) { return cplx(1.0, 0.5) * r * (1 - r); };
    const CExact w = [](double, double, double r) { return cplx(0.3, -1.0) * (1 - r * r); };
    for (const bool forward : {true, false}) {
        start_case(pipe_mesh(), kPipe + "gvar_dt " + std::to_string(dt) + "\n", {2.0}, true, [] {
            parameters::WVEL_ACTIVE = true;
            floquet::REALLOC_FLOQ_VECTORS();
        });
        parameters::FREEZE_BASE = true;
        parameters::DO_PRESSURE = parameters::DO_DIFFUSION = false;
        parameters::AXIROTATE_ACTIVE = true;
        parameters::AXIROTATE_OMEGA = omega;
        using namespace floquet;
        for (auto* a : {&ti_vect::U_G0, &ti_vect::U_G1, &ti_vect::U_G2, &ti_vect::U_G3, &ti_vect::V_G0,
                        &ti_vect::V_G1, &ti_vect::V_G2, &ti_vect::V_G3, &ti_vect::W_G0, &ti_vect::W_G1,
                        &ti_vect::W_G2, &ti_vect::W_G3})
            a->fill(0.0);
        for (auto* a : {&UP_G1, &UP_G2, &UP_G3, &UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3}) a->fill(0.0);
        for (auto* a : {&VP_G1, &VP_G2, &VP_G3}) fill_column(*a, 1, 'v', part(v, 0, false));
        for (auto* a : {&VP_IMAG_G1, &VP_IMAG_G2, &VP_IMAG_G3}) fill_column(*a, 1, 'v', part(v, 0, true));
        for (auto* a : {&WP_G1, &WP_G2, &WP_G3}) fill_column(*a, 1, 'w', part(w, 0, false));
        for (auto* a : {&WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3}) fill_column(*a, 1, 'w', part(w, 0, true));
        parameters::TIME = 0.0;
        parameters::ORDER_RAMP_UP = false;
        parameters::PERT_HISTORY_LEVELS = 3;  // the levels hold the history
        steps(1, forward);
        const double c = (forward ? 2.0 : -2.0) * omega * dt / parameters::TIGAMMA0(parameters::ORDER_VELOCITY);
        double worst = 0.0;
        for (int d = 1; d <= number('v'); ++d) {
            const Point p = dof_position('v', d);
            const cplx want = v(0, p.x, p.y) + c * w(0, p.x, p.y);
            worst = std::max(worst, std::abs(cplx(VP_G3(d, 1), VP_IMAG_G3(d, 1)) - want));
        }
        for (int d = 1; d <= number('w'); ++d) {
            const Point p = dof_position('w', d);
            const cplx want = w(0, p.x, p.y) - c * v(0, p.x, p.y);
            worst = std::max(worst, std::abs(cplx(WP_G3(d, 1), WP_IMAG_G3(d, 1)) - want));
        }
        for (int d = 1; d <= number('u'); ++d) worst = std::max(worst, std::hypot(UP_G3(d, 1), UP_IMAG_G3(d, 1)));
        EXPECT_LT(worst, 1e-12) << (forward ? "forward" : "adjoint");
        parameters::AXIROTATE_ACTIVE = false;
        parameters::AXIROTATE_OMEGA = 0.0;
        parameters::WVEL_ACTIVE = false;
        reset_switches();
    }
}

} // namespace

// A frozen base is its own history level: whatever its older level held
// when the steps start, every step leaves it equal to the newest, bit for
// bit (the copies come with the perturbation fields' estimates), and the
// newest level stays as it was.
TEST(FrozenBase, EveryStepLeavesItsOwnHistoryLevel) {
    const Mode m = channel_mode(1.0);
    start_case(m.mesh, m.cfg + "gvar_dt 0.01\n", {m.wavenumber}, false);
    parameters::FREEZE_BASE = true;
    parameters::TIME = 0.0;
    const core::Array<double, 1> u_newest = [] {
        core::Array<double, 1> a;
        a.copy_from(ti_vect::U_G3);
        return a;
    }();
    ASSERT_GT(u_newest.size(), 0);
    for (long i = 1; i <= ti_vect::U_G2.size(); ++i) ti_vect::U_G2(i) = ti_vect::U_G3(i) + 1.0;
    for (long i = 1; i <= ti_vect::V_G2.size(); ++i) ti_vect::V_G2(i) = -7.0;
    steps(2);
    for (long i = 1; i <= ti_vect::U_G3.size(); ++i) {
        ASSERT_EQ(ti_vect::U_G3(i), u_newest(i)) << i;
        ASSERT_EQ(ti_vect::U_G2(i), ti_vect::U_G3(i)) << i;
    }
    for (long i = 1; i <= ti_vect::V_G3.size(); ++i) ASSERT_EQ(ti_vect::V_G2(i), ti_vect::V_G3(i)) << i;
    reset_switches();
}
