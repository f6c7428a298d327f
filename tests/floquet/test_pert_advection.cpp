// The linearised advection of a perturbation field without base swirl: the
// pairing of base gradients and perturbation components, the curvature term,
// and the adjoint identity <N a, b> = <a, N* b> against smooth fields.
#include "floquet/floquet_support.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "app/cmd_pert.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using floquet_test::run;
using Fn = std::function<double(double, double)>;

// The 2x2 square [0,1] x [y0, y0+1] with its centre vertex moved off the
// grid, so that the elements are not rectangles.
std::string square_mesh(double y0) {
    auto row = [y0](double y) { return std::to_string(y + y0); };
    return "9\n"
           "0 " + row(0) + " 1\n0.5 " + row(0) + " 2\n1 " + row(0) + " 3\n"
           "0 " + row(0.5) + " 4\n0.55 " + row(0.45) + " 5\n1 " + row(0.5) + " 6\n"
           "0 " + row(1) + " 7\n0.5 " + row(1) + " 8\n1 " + row(1) + " 9\n"
           "4\n"
           "1 1 2 5 4 1 0 0 4 1\n"
           "2 2 3 6 5 1 2 0 0 1\n"
           "3 4 5 8 7 0 0 3 4 1\n"
           "4 5 6 9 8 0 2 3 0 1\n";
}

// Start-up with n nodes per side, one perturbation field and INIT.
class StartedRun {
public:
    StartedRun(int n, double y0, bool axi, const std::string& extra = "") {
        init2d_test::reset_run_state();
        floquet_test::reset_perturbation_state();
        dir_.write("sq.msh", square_mesh(y0));
        dir_.write("tarno.cfg", init2d_test::square_cfg("gvar_n " + std::to_string(n) + "\n" + extra));
        testing::internal::CaptureStdout();
        mesh::GET_CFG_INFO();
        testing::internal::GetCapturedStdout();
        parameters::AXISYMMETRIC = axi;
        run(cmd_interface::command_pert, "pert 1");
        init2d_test::init_lines();
    }
    ~StartedRun() {
        parameters::AXISYMMETRIC = false;
        floquet_test::reset_perturbation_state();
    }

private:
    cfgtest::WorkDir dir_;
};

core::Array<double, 1> at_dofs(int count, const core::Array<int, 2>& number, const Fn& f) {
    core::Array<double, 1> v(count);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long p = static_cast<long>(e - 1) * mesh::NPEREL + j;
            v(number(j, e)) = f(mesh::LOCAL_X(p), mesh::LOCAL_Y(p));
        }
    return v;
}

struct Vec3 {
    core::Array<double, 1> u, v, w;
};

Vec3 field(const Fn& fu, const Fn& fv, const Fn& fw) {
    using namespace mesh;
    return {at_dofs(NUMBER_U, GLOBAL_NUMBER_U, fu), at_dofs(NUMBER_V, GLOBAL_NUMBER_V, fv),
            at_dofs(NUMBER_W, GLOBAL_NUMBER_W, fw)};
}

// The base flow and its element gradients (central differences of the exact
// velocity, far below the tolerances used here).
void set_base(const Fn& U, const Fn& V, Vec3& base) {
    using namespace ti_vect;
    base = field(U, V, [](double, double) { return 0.0; });
    const double h = 1e-5;
    for (long p = 1; p <= mesh::NEL_NODES; ++p) {
        const double x = mesh::LOCAL_X(p), y = mesh::LOCAL_Y(p);
        DUDX_EL3(p) = (U(x + h, y) - U(x - h, y)) / (2 * h);
        DUDY_EL3(p) = (U(x, y + h) - U(x, y - h)) / (2 * h);
        DVDX_EL3(p) = (V(x + h, y) - V(x - h, y)) / (2 * h);
        DVDY_EL3(p) = (V(x, y + h) - V(x, y - h)) / (2 * h);
    }
}

Vec3 apply(const Vec3& base, const Vec3& a, bool forward) {
    Vec3 out{core::Array<double, 1>(mesh::NUMBER_U), core::Array<double, 1>(mesh::NUMBER_V),
             core::Array<double, 1>(mesh::NUMBER_W)};
    out.u.fill(std::nan(""));
    ti_advection::ADVECTION_RHS_2D_PERT(base.u.view(), base.v.view(), a.u.view(), a.v.view(), a.w.view(),
                                        out.u.view(), out.v.view(), out.w.view(), forward);
    return out;
}

// Element-by-element quadrature of f.g, with the weight r in axisymmetric runs.
double inner(const Vec3& f, const Vec3& g) {
    using namespace mesh;
    double sum = 0.0;
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) {
            const long p = static_cast<long>(e - 1) * NPEREL + j;
            const double r = parameters::AXISYMMETRIC ? LOCAL_Y(p) : 1.0;
            const int iu = GLOBAL_NUMBER_U(j, e), iv = GLOBAL_NUMBER_V(j, e), iw = GLOBAL_NUMBER_W(j, e);
            sum += element::WE(p) * r * (f.u(iu) * g.u(iu) + f.v(iv) * g.v(iv) + f.w(iw) * g.w(iw));
        }
    return sum;
}

TEST(PerturbationAdvection, BaseGradientsMeetTheRightComponents) {
    StartedRun r(4, 0.0, false);
    using namespace ti_vect;
    const size_t n = static_cast<size_t>(mesh::NPEREL);
    DUDX_EL3.fill(0.0);
    DVDX_EL3.fill(0.0);
    DVDY_EL3.fill(0.0);
    DUDY_EL3.fill(1.0);
    std::vector<double> zero(n, 0.0), one(n, 1.0), nx(n), ny(n), nz(n);
    struct Case { bool forward; const std::vector<double>* up; const std::vector<double>* vp; double x, y; };
    const Case cases[] = {{true, &zero, &one, -1, 0}, {false, &zero, &one, 0, 0},
                          {true, &one, &zero, 0, 0}, {false, &one, &zero, 0, -1}};
    for (const Case& c : cases) {
        ti_advection::MAKE_LOC_ACCEL_VECT_2D_PERT(2, zero, zero, *c.up, *c.vp, one, nx, ny, nz, c.forward);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(nx[i], c.x) << c.forward;
            EXPECT_EQ(ny[i], c.y) << c.forward;
            EXPECT_EQ(nz[i], 0.0);
        }
    }
}

TEST(PerturbationAdvection, CurvatureTermInBothFormsWithOneOnTheAxis) {
    StartedRun r(4, 0.0, true);
    const size_t n = static_cast<size_t>(mesh::NPEREL);
    std::vector<double> zero(n, 0.0), one(n, 1.0), nx(n), ny(n), nz(n);
    for (bool forward : {true, false}) {
        ti_advection::MAKE_LOC_ACCEL_VECT_2D_PERT(1, zero, one, zero, zero, one, nx, ny, nz, forward);
        for (size_t i = 0; i < n; ++i) {
            const double y = mesh::LOCAL_Y(static_cast<long>(i) + 1);
            EXPECT_NEAR(nz[i], y <= 1e-11 ? -1.0 : -1.0 / y, 1e-12) << i;
        }
    }
}

TEST(PerturbationAdvection, AdjointIdentityConvergesOnSmoothFields) {
    const double pi = 3.14159265358979323846;
    for (const bool axi : {false, true}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        const double y0 = axi ? 1.0 : 0.0;
        // Divergence-free base flow from a stream function (r-weighted in
        // axisymmetric runs: rU = psi_r, rV = -psi_x).
        auto psi_x = [](double x, double y) { return 1.3 * std::cos(1.3 * x) * std::cos(0.7 * y) + 0.2 * y * y; };
        auto psi_y = [](double x, double y) { return -0.7 * std::sin(1.3 * x) * std::sin(0.7 * y) + 0.4 * x * y; };
        const Fn U = [=](double x, double y) { return psi_y(x, y) / (axi ? y : 1.0); };
        const Fn V = [=](double x, double y) { return -psi_x(x, y) / (axi ? y : 1.0); };
        auto s = [=](double x, double y) { return std::sin(pi * x) * std::sin(pi * (y - y0)); };
        std::vector<double> mismatch;
        for (int n : {6, 9, 12}) {
            StartedRun r(n, y0, axi);
            Vec3 base;
            set_base(U, V, base);
            const Vec3 a = field([=](double x, double y) { return s(x, y) * std::cos(x + y); },
                                 [=](double x, double y) { return s(x, y) * std::exp(0.5 * x); },
                                 [=](double x, double y) { return s(x, y) * (1 + x * y); });
            const Vec3 b = field([=](double x, double y) { return s(x, y) * (x - y); },
                                 [=](double x, double y) { return s(x, y) * std::sin(2 * y); },
                                 [=](double x, double y) { return s(x, y) * std::cos(x); });
            const double lhs = inner(apply(base, a, true), b);
            const double rhs = inner(a, apply(base, b, false));
            mismatch.push_back(std::fabs(lhs - rhs) / std::fabs(lhs));
            EXPECT_GT(std::fabs(lhs), 1e-3);
        }
        EXPECT_LT(mismatch[2], 1e-7);
        EXPECT_LT(mismatch[1], mismatch[0]);
        EXPECT_LT(mismatch[2], mismatch[1]);
    }
}

// The scalar perturbation: the linearised term on polynomial fields that the
// nodes represent exactly, the relation of the forward and adjoint forms (the
// coupling to the base scalar gradient in the forward form only: its
// transpose acts on the adjoint velocity), and the adjoint identity of the
// transport by the base flow.
TEST(PerturbationAdvection, ScalarFormsAndTheirAdjointPairing) {
    StartedRun r(7, 0.0, false, "gvar_scalar_diff 1\n");
    using namespace mesh;
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    auto s_dofs = [](const Fn& f) { return at_dofs(NUMBER_S, GLOBAL_NUMBER_S, f); };
    const Fn U = [](double x, double y) { return x * y; };
    const Fn V = [](double, double y) { return -0.5 * y * y; };
    const auto u = at_dofs(NUMBER_U, GLOBAL_NUMBER_U, U), v = at_dofs(NUMBER_V, GLOBAL_NUMBER_V, V);
    const auto S = s_dofs([](double x, double y) { return x * x + y; });
    const auto up = at_dofs(NUMBER_U, GLOBAL_NUMBER_U, [](double, double y) { return y; });
    const auto vp = at_dofs(NUMBER_V, GLOBAL_NUMBER_V, [](double x, double) { return x; });
    const auto sp = s_dofs([](double x, double y) { return x - 2 * y * y; });
    core::Array<double, 1> fwd(NUMBER_S), adj(NUMBER_S);
    fwd.fill(std::nan(""));
    ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(u.view(), v.view(), S.view(), up.view(), vp.view(), sp.view(),
                                               fwd.view(), true);
    ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(u.view(), v.view(), S.view(), up.view(), vp.view(), sp.view(),
                                               adj.view(), false);
    const auto coupling = s_dofs([](double x, double y) { return -(y * 2 * x + x * 1); });
    const auto transport = s_dofs([](double x, double y) { return -(x * y * 1 + (-0.5 * y * y) * (-4 * y)); });
    for (int d = 1; d <= NUMBER_S; ++d) {
        EXPECT_NEAR(fwd(d), coupling(d) + transport(d), 1e-12) << d;
        EXPECT_NEAR(adj(d), -transport(d), 1e-12) << d;
    }

    // <N a, b> = <a, N* b> for the transport by a divergence-free base flow
    // (u' = v' = 0), with a and b vanishing on the boundary.
    const double pi = 3.14159265358979323846;
    auto s = [=](double x, double y) { return std::sin(pi * x) * std::sin(pi * y); };
    const auto a = s_dofs([=](double x, double y) { return s(x, y) * std::cos(x + y); });
    const auto b = s_dofs([=](double x, double y) { return s(x, y) * (1 + x * y); });
    const auto zu = at_dofs(NUMBER_U, GLOBAL_NUMBER_U, [](double, double) { return 0.0; });
    const auto zv = at_dofs(NUMBER_V, GLOBAL_NUMBER_V, [](double, double) { return 0.0; });
    ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(u.view(), v.view(), S.view(), zu.view(), zv.view(), a.view(),
                                               fwd.view(), true);
    ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(u.view(), v.view(), S.view(), zu.view(), zv.view(), b.view(),
                                               adj.view(), false);
    double lhs = 0.0, rhs = 0.0;
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) {
            const long p = static_cast<long>(e - 1) * NPEREL + j;
            const int d = GLOBAL_NUMBER_S(j, e);
            lhs += element::WE(p) * fwd(d) * b(d);
            rhs += element::WE(p) * a(d) * adj(d);
        }
    EXPECT_GT(std::fabs(lhs), 1e-3);
    EXPECT_LT(std::fabs(lhs - rhs), 1e-6 * std::fabs(lhs));
}

} // namespace

namespace {

// The adjoint identity of the scalar transport, planar and axisymmetric (r
// weight, mesh away from the axis): with u' = v' = 0 the forward term is
// -U.grad s' and the adjoint +U.grad s', so <N a, b> = <a, N* b> for fields
// vanishing on the boundary and a base flow with div(rU) = 0; the mismatch
// is a quadrature error that falls with N.
TEST(PerturbationAdvection, ScalarTransportAdjointIdentityConverges) {
    const double pi = 3.14159265358979323846;
    for (const bool axi : {false, true}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        const double y0 = axi ? 1.0 : 0.0;
        auto psi_x = [](double x, double y) { return 0.9 * std::cos(0.9 * x) * std::cos(1.1 * y) + 0.3 * y; };
        auto psi_y = [](double x, double y) { return -1.1 * std::sin(0.9 * x) * std::sin(1.1 * y) + 0.3 * x; };
        const Fn U = [=](double x, double y) { return psi_y(x, y) / (axi ? y : 1.0); };
        const Fn V = [=](double x, double y) { return -psi_x(x, y) / (axi ? y : 1.0); };
        auto s = [=](double x, double y) { return std::sin(pi * x) * std::sin(pi * (y - y0)); };
        std::vector<double> mismatch;
        for (int n : {6, 9, 12}) {
            StartedRun r(n, y0, axi, "gvar_scalar_diff 1\n");
            using namespace mesh;
            ASSERT_TRUE(parameters::SCALAR_ACTIVE);
            auto s_dofs = [](const Fn& f) { return at_dofs(NUMBER_S, GLOBAL_NUMBER_S, f); };
            const auto u = at_dofs(NUMBER_U, GLOBAL_NUMBER_U, U), v = at_dofs(NUMBER_V, GLOBAL_NUMBER_V, V);
            const auto S = s_dofs([](double x, double y) { return x * y; });
            const auto zu = at_dofs(NUMBER_U, GLOBAL_NUMBER_U, [](double, double) { return 0.0; });
            const auto zv = at_dofs(NUMBER_V, GLOBAL_NUMBER_V, [](double, double) { return 0.0; });
            const auto a = s_dofs([=](double x, double y) { return s(x, y) * std::exp(0.5 * x - 0.3 * y); });
            const auto b = s_dofs([=](double x, double y) { return s(x, y) * (1 + x * y * y); });
            core::Array<double, 1> na(NUMBER_S), nb(NUMBER_S);
            ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(u.view(), v.view(), S.view(), zu.view(), zv.view(),
                                                       a.view(), na.view(), true);
            ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(u.view(), v.view(), S.view(), zu.view(), zv.view(),
                                                       b.view(), nb.view(), false);
            double lhs = 0.0, rhs = 0.0;
            for (int e = 1; e <= NELEM; ++e)
                for (int j = 1; j <= NPEREL; ++j) {
                    const long p = static_cast<long>(e - 1) * NPEREL + j;
                    const double w = element::WE(p) * (axi ? LOCAL_Y(p) : 1.0);
                    const int d = GLOBAL_NUMBER_S(j, e);
                    lhs += w * na(d) * b(d);
                    rhs += w * a(d) * nb(d);
                }
            EXPECT_GT(std::fabs(lhs), 1e-3);
            mismatch.push_back(std::fabs(lhs - rhs) / std::fabs(lhs));
        }
        EXPECT_LT(mismatch[2], 1e-7) << mismatch[0] << " " << mismatch[1] << " " << mismatch[2];
        EXPECT_LT(mismatch[1], mismatch[0]);
        EXPECT_LT(mismatch[2], mismatch[1]);
    }
}

} // namespace

// ---- perturbations about a base flow with a third component ----------------------------

namespace {

using cplx = std::complex<double>;

// A perturbation with real and imaginary parts of all three components.
struct Vec6 {
    Vec3 re, im;
};

using CFn = std::function<cplx(double, double)>;

// The gradients of W exist only in runs with a third base component.
void size_w_gradients() {
    for (auto* g : {&ti_vect::DWDX_EL3, &ti_vect::DWDY_EL3})
        if (g->size() != mesh::NEL_NODES) g->allocate(mesh::NEL_NODES);
}

Vec6 cfield(const CFn& fu, const CFn& fv, const CFn& fw) {
    auto part = [](const CFn& f, bool imag) {
        return Fn([f, imag](double x, double y) { return imag ? f(x, y).imag() : f(x, y).real(); });
    };
    return {field(part(fu, false), part(fv, false), part(fw, false)),
            field(part(fu, true), part(fv, true), part(fw, true))};
}

// The base flow (U, V, W) and its element gradients.
void set_swirl_base(const Fn& U, const Fn& V, const Fn& W, Vec3& base) {
    using namespace ti_vect;
    size_w_gradients();
    set_base(U, V, base);
    base.w = at_dofs(mesh::NUMBER_W, mesh::GLOBAL_NUMBER_W, W);
    const double h = 1e-5;
    for (long p = 1; p <= mesh::NEL_NODES; ++p) {
        const double x = mesh::LOCAL_X(p), y = mesh::LOCAL_Y(p);
        DWDX_EL3(p) = (W(x + h, y) - W(x - h, y)) / (2 * h);
        DWDY_EL3(p) = (W(x, y + h) - W(x, y - h)) / (2 * h);
    }
}

Vec6 apply_w(const Vec3& base, const Vec6& a, bool forward) {
    auto blank = [] {
        Vec3 v{core::Array<double, 1>(mesh::NUMBER_U), core::Array<double, 1>(mesh::NUMBER_V),
               core::Array<double, 1>(mesh::NUMBER_W)};
        v.u.fill(std::nan(""));
        v.v.fill(std::nan(""));
        v.w.fill(std::nan(""));
        return v;
    };
    Vec6 out{blank(), blank()};
    ti_advection::ADVECTION_RHS_2D_PERT_W(1, base.u.view(), base.v.view(), base.w.view(), a.re.u.view(),
                                          a.re.v.view(), a.re.w.view(), a.im.u.view(), a.im.v.view(),
                                          a.im.w.view(), out.re.u.view(), out.re.v.view(), out.re.w.view(),
                                          out.im.u.view(), out.im.v.view(), out.im.w.view(), forward);
    return out;
}

double inner6(const Vec6& f, const Vec6& g) { return inner(f.re, g.re) + inner(f.im, g.im); }

// Single-node cases of the four operators on uniform element inputs, every
// base gradient zero but the one named; an output is a + b R, R the 1/r
// factor of the node (0 in planar runs).
TEST(PerturbationAdvectionSwirl, KernelTermsAndSigns) {
    enum Grad { none, dwdx, dwdy, dvdx };
    struct Case {
        bool axi, forward;
        double k, U, V, W;
        Grad grad;
        double in[6];   // up, vp, wp, up_imag, vp_imag, wp_imag
        double a[6], b[6];  // nx, ny, nz, nx_imag, ny_imag, nz_imag
    };
    const Case cases[] = {
        // planar forward: the wavenumber term
        {false, true, 1, 0, 0, 1, none, {0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0}, {}},
        {false, true, 1, 0, 0, 1, none, {1, 0, 0, 0, 0, 0}, {0, 0, 0, -1, 0, 0}, {}},
        {false, true, 0, 0, 0, 0, dwdy, {0, 1, 0, 0, 2, 0}, {0, 0, -1, 0, 0, -2}, {}},
        // planar adjoint: the wavenumber term and w' against grad W
        {false, false, 1, 0, 0, 1, none, {0, 0, 0, 1, 0, 0}, {-1, 0, 0, 0, 0, 0}, {}},
        {false, false, 0, 0, 0, 0, dwdy, {0, 0, 1, 0, 0, 0}, {0, -1, 0, 0, 0, 0}, {}},
        {false, false, 0, 0, 0, 0, dwdx, {1, 0, 0, 0, 0, 0}, {}, {}},
        {false, false, 0, 0, 0, 0, dwdx, {0, 0, 0, 0, 0, 3}, {0, 0, 0, -3, 0, 0}, {}},
        // axisymmetric forward: wavenumber and curvature terms
        {true, true, 1, 0, 0, 1, none, {0, 0, 0, 1, 0, 0}, {}, {1, 0, 0, 0, 0, 0}},
        {true, true, 1, 0, 0, 1, none, {1, 0, 0, 0, 0, 0}, {}, {0, 0, 0, -1, 0, 0}},
        {true, true, 0, 0, 0, 1, none, {0, 0, 1, 0, 0, 0}, {}, {0, 2, 0, 0, 0, 0}},
        {true, true, 0, 0, 0, 1, none, {0, 1, 0, 0, 0, 0}, {}, {0, 0, -1, 0, 0, 0}},
        {true, true, 0, 0, 1, 0, none, {0, 0, 1, 0, 0, 0}, {}, {0, 0, -1, 0, 0, 0}},
        {true, true, 0, 0, 0, 1, none, {0, 0, 0, 0, 0, 1}, {}, {0, 0, 0, 0, 2, 0}},
        // axisymmetric adjoint: transposed curvature block and base gradient
        {true, false, 1, 0, 0, 1, none, {0, 0, 0, 1, 0, 0}, {}, {-1, 0, 0, 0, 0, 0}},
        {true, false, 1, 0, 0, 1, none, {1, 0, 0, 0, 0, 0}, {}, {0, 0, 0, 1, 0, 0}},
        {true, false, 1, 0, 1, 0, none, {0, 0, 0, 0, 0, 1}, {}, {0, 0, 0, 0, 0, -1}},
        {true, false, 0, 0, 0, 1, none, {0, 0, 1, 0, 0, 0}, {}, {0, -1, 0, 0, 0, 0}},
        {true, false, 0, 0, 0, 1, none, {0, 1, 0, 0, 0, 0}, {}, {0, 0, 2, 0, 0, 0}},
        {true, false, 0, 0, 0, 0, dwdx, {0, 0, 1, 0, 0, 0}, {-1, 0, 0, 0, 0, 0}, {}},
        {true, false, 0, 0, 0, 0, dwdx, {1, 0, 0, 0, 0, 0}, {}, {}},
        {true, false, 0, 0, 0, 0, dvdx, {0, 1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0}, {}},
    };
    for (const bool axi : {false, true}) {
        StartedRun r(4, 0.0, axi);
        using namespace ti_vect;
        size_w_gradients();
        const size_t n = static_cast<size_t>(mesh::NPEREL);
        const int e = 2;
        for (const Case& c : cases) {
            if (c.axi != axi) continue;
            for (auto* g : {&DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &DWDX_EL3, &DWDY_EL3}) g->fill(0.0);
            if (c.grad == dwdx) DWDX_EL3.fill(1.0);
            if (c.grad == dwdy) DWDY_EL3.fill(1.0);
            if (c.grad == dvdx) DVDX_EL3.fill(1.0);
            std::vector<double> U(n, c.U), V(n, c.V), W(n, c.W);
            std::vector<std::vector<double>> in(6), out(6, std::vector<double>(n, std::nan("")));
            for (int p = 0; p < 6; ++p) in[p].assign(n, c.in[p]);
            ti_advection::MAKE_LOC_ACCEL_VECT_2D_PERT_W(e, c.k, U, V, W, in[0], in[1], in[2], in[3], in[4], in[5],
                                                        out[0], out[1], out[2], out[3], out[4], out[5], c.forward);
            for (size_t j = 0; j < n; ++j) {
                const double R =
                    axi ? element::ONE_ON_R_AND_ZERO_AXIS_U(mesh::GLOBAL_NUMBER_U(static_cast<int>(j) + 1, e)) : 0;
                for (int p = 0; p < 6; ++p)
                    EXPECT_NEAR(out[p][j], c.a[p] + c.b[p] * R, 1e-13)
                        << "case " << (&c - cases) << " output " << p << " node " << j;
            }
        }
    }
}

// The assembled forward term against the complex linearised advection
// written out directly, on polynomial fields that the nodes hold exactly.
TEST(PerturbationAdvectionSwirl, ForwardTermMatchesDirectEvaluation) {
    const cplx I(0.0, 1.0);
    for (const bool axi : {false, true}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        StartedRun r(5, 1.0, axi);
        const double k = 1.7;
        parameters::FLOQ_MODES(1) = k;
        const Fn U = [](double x, double y) { return x * y; }, V = [](double, double y) { return -0.5 * y * y; },
                 W = [](double x, double y) { return 1 + x - y * y; };
        const CFn up = [=](double x, double y) { return cplx(y, x * x); },
                  vp = [=](double x, double y) { return cplx(x - y, 2 * y * y); },
                  wp = [=](double x, double y) { return cplx(x * y, 1 - x); };
        Vec3 base;
        set_swirl_base(U, V, W, base);
        const Vec6 n = apply_w(base, cfield(up, vp, wp), true);
        // Derivatives of the polynomials above.
        auto exact = [&](double x, double y, int row) {
            const double Ux = y, Uy = x, Vx = 0, Vy = -y, Wx = 1, Wy = -2 * y;
            const cplx u = up(x, y), v = vp(x, y), w = wp(x, y);
            const cplx ux(0, 2 * x), uy(1, 0), vx(1, 0), vy(-1, 4 * y), wx(y, -1), wy(x, 0);
            const double R = axi ? 1.0 / y : 1.0;
            const double b = axi ? 1.0 : 0.0;
            const double Ub = U(x, y), Vb = V(x, y), Wb = W(x, y);
            const cplx az = I * k * Wb * R;
            if (row == 0) return -(Ub * ux + Vb * uy + az * u + u * Ux + v * Uy);
            if (row == 1) return -(Ub * vx + Vb * vy + az * v + u * Vx + v * Vy - b * 2.0 * Wb * w * R);
            return -(Ub * wx + Vb * wy + az * w + u * Wx + v * Wy + b * (Wb * v + Vb * w) * R);
        };
        using namespace mesh;
        double worst = 0.0;
        for (int e = 1; e <= NELEM; ++e)
            for (int j = 1; j <= NPEREL; ++j) {
                const long p = static_cast<long>(e - 1) * NPEREL + j;
                const double x = LOCAL_X(p), y = LOCAL_Y(p);
                const int iu = GLOBAL_NUMBER_U(j, e), iv = GLOBAL_NUMBER_V(j, e), iw = GLOBAL_NUMBER_W(j, e);
                const cplx got[3] = {{n.re.u(iu), n.im.u(iu)}, {n.re.v(iv), n.im.v(iv)}, {n.re.w(iw), n.im.w(iw)}};
                for (int row = 0; row < 3; ++row) worst = std::max(worst, std::abs(got[row] - exact(x, y, row)));
            }
        EXPECT_LT(worst, 1e-8);
    }
}

// The complex scalar term over the s numbering: real and imaginary parts.
struct CScalar {
    core::Array<double, 1> re, im;
};

CScalar s_cfield(const CFn& f) {
    using namespace mesh;
    return {at_dofs(NUMBER_S, GLOBAL_NUMBER_S, [f](double x, double y) { return f(x, y).real(); }),
            at_dofs(NUMBER_S, GLOBAL_NUMBER_S, [f](double x, double y) { return f(x, y).imag(); })};
}

// The term of the scalar perturbation sp driven by the perturbation
// velocity (up, vp) of `a` about the base flow and base scalar S.
CScalar apply_w_scalar(double k, const Vec3& base, const core::Array<double, 1>& S, const Vec6& a,
                       const CScalar& sp, bool forward) {
    CScalar out{core::Array<double, 1>(mesh::NUMBER_S), core::Array<double, 1>(mesh::NUMBER_S)};
    out.re.fill(std::nan(""));
    out.im.fill(std::nan(""));
    ti_advection::ADVECTION_RHS_2D_PERT_W_SCALAR(k, base.u.view(), base.v.view(), base.w.view(), S.view(),
                                                 a.re.u.view(), a.im.u.view(), a.re.v.view(), a.im.v.view(),
                                                 sp.re.view(), sp.im.view(), out.re.view(), out.im.view(),
                                                 forward);
    return out;
}

// Re <f, g> over the s numbering, with the weight r in axisymmetric runs.
double inner_s(const CScalar& f, const CScalar& g) {
    using namespace mesh;
    double sum = 0.0;
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) {
            const long p = static_cast<long>(e - 1) * NPEREL + j;
            const double r = parameters::AXISYMMETRIC ? LOCAL_Y(p) : 1.0;
            const int d = GLOBAL_NUMBER_S(j, e);
            sum += element::WE(p) * r * (f.re(d) * g.re(d) + f.im(d) * g.im(d));
        }
    return sum;
}

// <N a, b> = <a, N* b> in the (r-weighted) inner product, for the four
// operators of the velocity term and the complex transport of the scalar
// (u' = v' = 0: the coupling to the base scalar gradient is not part of the
// pairing), with a base flow whose W varies in x and y and a divergence-free
// (r-weighted) in-plane part, fields vanishing on the boundary and a mesh
// away from the axis.  The mismatch is a quadrature error that falls with N;
// the forward operator in place of the adjoint leaves it far above 1e-2.
TEST(PerturbationAdvectionSwirl, AdjointIdentityConverges) {
    const double pi = 3.14159265358979323846;
    struct Case {
        const char* name;
        bool axi, scalar;
    };
    const Case cases[] = {{"planar velocity", false, false},
                          {"axisymmetric velocity", true, false},
                          {"planar scalar", false, true},
                          {"axisymmetric scalar", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool axi = c.axi;
        const double y0 = axi ? 1.0 : 0.0;
        auto psi_x = [](double x, double y) { return 1.3 * std::cos(1.3 * x) * std::cos(0.7 * y) + 0.2 * y * y; };
        auto psi_y = [](double x, double y) { return -0.7 * std::sin(1.3 * x) * std::sin(0.7 * y) + 0.4 * x * y; };
        const Fn U = [=](double x, double y) { return psi_y(x, y) / (axi ? y : 1.0); };
        const Fn V = [=](double x, double y) { return -psi_x(x, y) / (axi ? y : 1.0); };
        const Fn W = [](double x, double y) { return 0.8 + std::sin(1.1 * x) * std::cos(0.9 * y) + 0.5 * y; };
        auto s = [=](double x, double y) { return std::sin(pi * x) * std::sin(pi * (y - y0)); };
        const double k = 1.3;
        std::vector<double> mismatch;
        double slip = 0.0;
        for (int n : {6, 9, 12}) {
            StartedRun r(n, y0, axi, c.scalar ? "gvar_scalar_diff 1\n" : "");
            parameters::FLOQ_MODES(1) = k;
            Vec3 base;
            set_swirl_base(U, V, W, base);
            double lhs = 0.0, rhs = 0.0, wrong = 0.0;
            if (!c.scalar) {
                const Vec6 a = cfield([=](double x, double y) { return s(x, y) * cplx(std::cos(x + y), x); },
                                      [=](double x, double y) { return s(x, y) * cplx(std::exp(0.5 * x), -y); },
                                      [=](double x, double y) { return s(x, y) * cplx(1 + x * y, std::sin(y)); });
                const Vec6 b = cfield([=](double x, double y) { return s(x, y) * cplx(x - y, 1 + y * y); },
                                      [=](double x, double y) { return s(x, y) * cplx(std::sin(2 * y), x * y); },
                                      [=](double x, double y) { return s(x, y) * cplx(std::cos(x), 2 - x); });
                lhs = inner6(apply_w(base, a, true), b);
                rhs = inner6(a, apply_w(base, b, false));
                wrong = inner6(a, apply_w(base, b, true));
            } else {
                ASSERT_TRUE(parameters::SCALAR_ACTIVE);
                const auto S = at_dofs(mesh::NUMBER_S, mesh::GLOBAL_NUMBER_S,
                                       [](double x, double y) { return x * y + std::sin(y); });
                const Vec6 still = cfield([](double, double) { return cplx(0.0, 0.0); },
                                          [](double, double) { return cplx(0.0, 0.0); },
                                          [](double, double) { return cplx(0.0, 0.0); });
                const CScalar a = s_cfield([=](double x, double y) { return s(x, y) * cplx(std::cos(x + y), x); });
                const CScalar b = s_cfield([=](double x, double y) { return s(x, y) * cplx(1 + x * y, -y * y); });
                lhs = inner_s(apply_w_scalar(k, base, S, still, a, true), b);
                rhs = inner_s(a, apply_w_scalar(k, base, S, still, b, false));
                wrong = inner_s(a, apply_w_scalar(k, base, S, still, b, true));
            }
            EXPECT_GT(std::fabs(lhs), 1e-3);
            mismatch.push_back(std::fabs(lhs - rhs) / std::fabs(lhs));
            slip = std::fabs(lhs - wrong) / std::fabs(lhs);
        }
        EXPECT_LT(mismatch[2], 1e-7) << mismatch[0] << " " << mismatch[1] << " " << mismatch[2];
        EXPECT_LT(mismatch[1], mismatch[0]);
        EXPECT_LT(mismatch[2], mismatch[1]);
        EXPECT_GT(slip, 1e-2);
    }
}

// The element terms of the complex scalar on uniform and linear fields (exact
// derivatives), every case with a single nonzero ingredient; an output is
// a + b R, R the 1/r factor of the node (0 in planar runs).
TEST(PerturbationAdvectionSwirl, ScalarTermsAndSigns) {
    struct Case {
        bool axi, forward;
        double k, U, W;
        double Sx;         // base scalar S = Sx x
        double ur, ui;     // perturbation velocity along x
        double sr, si;     // uniform parts of s'
        double srx;        // s' real part grows as srx x
        double a[2], b[2];  // FS, FS_IMAG
    };
    const Case cases[] = {
        // a purely real s' carried along the third direction
        {false, true, 2, 0, 1.5, 0, 0, 0, 1, 0, 0, {0, -3}, {}},
        {false, false, 2, 0, 1.5, 0, 0, 0, 1, 0, 0, {0, 3}, {}},
        {true, true, 2, 0, 1.5, 0, 0, 0, 1, 0, 0, {}, {0, -3}},
        {true, false, 2, 0, 1.5, 0, 0, 0, 1, 0, 0, {}, {0, 3}},
        // the imaginary part into the real result
        {false, true, 2, 0, 1.5, 0, 0, 0, 0, 1, 0, {3, 0}, {}},
        {true, false, 2, 0, 1.5, 0, 0, 0, 0, 1, 0, {}, {-3, 0}},
        // transport in the plane changes sign in the adjoint
        {false, true, 0, 2, 0, 0, 0, 0, 0, 0, 1, {-2, 0}, {}},
        {true, false, 0, 2, 0, 0, 0, 0, 0, 0, 1, {2, 0}, {}},
        // the base scalar gradient meets u' in the forward form only
        {false, true, 0, 0, 0, 3, 1, 2, 0, 0, 0, {-3, -6}, {}},
        {true, true, 0, 0, 0, 3, 1, 2, 0, 0, 0, {-3, -6}, {}},
        {false, false, 0, 0, 0, 3, 1, 2, 0, 0, 0, {0, 0}, {}},
        {true, false, 0, 0, 0, 3, 1, 2, 0, 0, 0, {0, 0}, {}},
    };
    for (const bool axi : {false, true}) {
        StartedRun r(4, 0.0, axi, "gvar_scalar_diff 1\n");
        ASSERT_TRUE(parameters::SCALAR_ACTIVE);
        using namespace mesh;
        size_w_gradients();
        for (const Case& c : cases) {
            if (c.axi != axi) continue;
            SCOPED_TRACE(&c - cases);
            Vec3 base{at_dofs(NUMBER_U, GLOBAL_NUMBER_U, [&](double, double) { return c.U; }),
                      at_dofs(NUMBER_V, GLOBAL_NUMBER_V, [](double, double) { return 0.0; }),
                      at_dofs(NUMBER_W, GLOBAL_NUMBER_W, [&](double, double) { return c.W; })};
            const auto S = at_dofs(NUMBER_S, GLOBAL_NUMBER_S, [&](double x, double) { return c.Sx * x; });
            const Vec6 a = cfield([&](double, double) { return cplx(c.ur, c.ui); },
                                  [](double, double) { return cplx(0.0, 0.0); },
                                  [](double, double) { return cplx(0.0, 0.0); });
            const CScalar sp = s_cfield([&](double x, double) { return cplx(c.sr + c.srx * x, c.si); });
            const CScalar out = apply_w_scalar(c.k, base, S, a, sp, c.forward);
            for (int e = 1; e <= NELEM; ++e)
                for (int j = 1; j <= NPEREL; ++j) {
                    const int d = GLOBAL_NUMBER_S(j, e);
                    const double R = axi ? element::ONE_ON_R_AND_ZERO_AXIS_U(GLOBAL_NUMBER_U(j, e)) : 0.0;
                    EXPECT_NEAR(out.re(d), c.a[0] + c.b[0] * R, 1e-12) << "dof " << d;
                    EXPECT_NEAR(out.im(d), c.a[1] + c.b[1] * R, 1e-12) << "dof " << d;
                }
        }
    }
}

// Without the third direction (k W = 0) each part of the complex scalar term
// is the real perturbation term of that part, forward and adjoint; the two
// forms add up to the coupling to the base scalar gradient, which only the
// forward form has.
TEST(PerturbationAdvectionSwirl, ScalarReducesToTheRealTermPartByPart) {
    for (const bool axi : {false, true}) {
        StartedRun r(5, 0.5, axi, "gvar_scalar_diff 1\n");
        using namespace mesh;
        size_w_gradients();
        Vec3 base;
        set_swirl_base([](double x, double y) { return std::cos(x) * y; },
                       [](double x, double y) { return x - y * y; }, [](double, double) { return 2.0; }, base);
        const auto S = at_dofs(NUMBER_S, GLOBAL_NUMBER_S, [](double x, double y) { return std::sin(x * y) + y; });
        const Vec6 a = cfield([](double x, double y) { return cplx(x * y, std::sin(x)); },
                              [](double x, double y) { return cplx(std::exp(y), x - y); },
                              [](double, double) { return cplx(0.0, 0.0); });
        const CScalar sp = s_cfield([](double x, double y) { return cplx(x + y * y, std::cos(x * y)); });
        CScalar sum{core::Array<double, 1>(NUMBER_S), core::Array<double, 1>(NUMBER_S)};
        sum.re.fill(0.0);
        sum.im.fill(0.0);
        for (const bool forward : {true, false}) {
            const CScalar out = apply_w_scalar(0.0, base, S, a, sp, forward);
            core::Array<double, 1> ref_re(NUMBER_S), ref_im(NUMBER_S);
            ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(base.u.view(), base.v.view(), S.view(), a.re.u.view(),
                                                       a.re.v.view(), sp.re.view(), ref_re.view(), forward);
            ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(base.u.view(), base.v.view(), S.view(), a.im.u.view(),
                                                       a.im.v.view(), sp.im.view(), ref_im.view(), forward);
            for (int d = 1; d <= NUMBER_S; ++d) {
                EXPECT_NEAR(out.re(d), ref_re(d), 1e-12);
                EXPECT_NEAR(out.im(d), ref_im(d), 1e-12);
                sum.re(d) += out.re(d);
                sum.im(d) += out.im(d);
            }
        }
        // The coupling: the forward term with s' = 0; the adjoint term with
        // s' = 0 is zero.
        const CScalar none = s_cfield([](double, double) { return cplx(0.0, 0.0); });
        const CScalar coupling = apply_w_scalar(1.7, base, S, a, none, true);
        const CScalar adjoint_none = apply_w_scalar(1.7, base, S, a, none, false);
        for (int d = 1; d <= NUMBER_S; ++d) {
            EXPECT_NEAR(sum.re(d), coupling.re(d), 1e-11);
            EXPECT_NEAR(sum.im(d), coupling.im(d), 1e-11);
            EXPECT_EQ(adjoint_none.re(d), 0.0);
            EXPECT_EQ(adjoint_none.im(d), 0.0);
        }
    }
}

// Without swirl (W = 0) and at k = 0 the swirl operators reduce, part by
// part, to the operators of real u', v' and imaginary w'.
TEST(PerturbationAdvectionSwirl, ReducesToTheOperatorWithoutSwirl) {
    for (const bool axi : {false, true})
        for (const bool forward : {true, false}) {
            StartedRun r(5, 0.5, axi);
            parameters::FLOQ_MODES(1) = 0.0;
            Vec3 base;
            set_swirl_base([](double x, double y) { return std::cos(x) * y; },
                           [](double x, double y) { return x - y * y; }, [](double, double) { return 0.0; }, base);
            const Vec6 a = cfield([](double x, double y) { return cplx(x * y, std::sin(x)); },
                                  [](double x, double y) { return cplx(std::exp(y), x - y); },
                                  [](double x, double y) { return cplx(x + y, std::cos(x * y)); });
            const Vec6 n = apply_w(base, a, forward);
            Vec3 ref{core::Array<double, 1>(mesh::NUMBER_U), core::Array<double, 1>(mesh::NUMBER_V),
                     core::Array<double, 1>(mesh::NUMBER_W)};
            ti_advection::ADVECTION_RHS_2D_PERT(base.u.view(), base.v.view(), a.re.u.view(), a.re.v.view(),
                                                a.im.w.view(), ref.u.view(), ref.v.view(), ref.w.view(), forward);
            for (int i = 1; i <= mesh::NUMBER_U; ++i) EXPECT_NEAR(n.re.u(i), ref.u(i), 1e-12);
            for (int i = 1; i <= mesh::NUMBER_V; ++i) EXPECT_NEAR(n.re.v(i), ref.v(i), 1e-12);
            for (int i = 1; i <= mesh::NUMBER_W; ++i) EXPECT_NEAR(n.im.w(i), ref.w(i), 1e-12);
        }
}

} // namespace
