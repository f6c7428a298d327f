// The linearised advection of a perturbation field without base swirl: the
// pairing of base gradients and perturbation components, the curvature term,
// and the adjoint identity <N a, b> = <a, N* b> against smooth fields.
#include "floquet/floquet_support.hpp"

#include <cmath>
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
// nodes represent exactly, the relation of the forward and adjoint forms, and
// the adjoint identity of the transport by the base flow.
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
        EXPECT_NEAR(adj(d), coupling(d) - transport(d), 1e-12) << d;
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
