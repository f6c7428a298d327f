// The coupled velocity-scalar perturbation terms and their adjoint: forward,
// the velocity is advected and receives the buoyancy beta s' along x, and
// the scalar is advected and transported down the base scalar gradient,
// -u'.grad S; in the energy inner product with unit scalar weight the
// adjoint takes the transposes, -s' grad S in the velocity rows and beta u'
// in the scalar row.  <N (u, s), (a, b)> = <(u, s), N* (a, b)> for fields
// vanishing on the boundary, planar and axisymmetric (r weight), the
// mismatch a quadrature error falling with N.
#include "floquet/floquet_support.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/cmd_pert.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using Fn = std::function<double(double, double)>;
using Col = core::Array<double, 1>;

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

class StartedRun {
public:
    StartedRun(int n, double y0, bool axi) {
        init2d_test::reset_run_state();
        floquet_test::reset_perturbation_state();
        dir_.write("sq.msh", square_mesh(y0));
        dir_.write("tarno.cfg", init2d_test::square_cfg("gvar_n " + std::to_string(n) + "\ngvar_scalar_diff 1\n"));
        testing::internal::CaptureStdout();
        mesh::GET_CFG_INFO();
        testing::internal::GetCapturedStdout();
        parameters::AXISYMMETRIC = axi;
        floquet_test::run(cmd_interface::command_pert, "pert 1");
        init2d_test::init_lines();
    }
    ~StartedRun() {
        parameters::AXISYMMETRIC = false;
        floquet_test::reset_perturbation_state();
    }

private:
    cfgtest::WorkDir dir_;
};

Col at_dofs(int count, const core::Array<int, 2>& number, const Fn& f) {
    Col v(count);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long p = static_cast<long>(e - 1) * mesh::NPEREL + j;
            v(number(j, e)) = f(mesh::LOCAL_X(p), mesh::LOCAL_Y(p));
        }
    return v;
}

// A perturbation field: velocity (u, v, w) and scalar s.
struct Field {
    Col u, v, w, s;
};

Field field(const Fn& fu, const Fn& fv, const Fn& fw, const Fn& fs) {
    using namespace mesh;
    return {at_dofs(NUMBER_U, GLOBAL_NUMBER_U, fu), at_dofs(NUMBER_V, GLOBAL_NUMBER_V, fv),
            at_dofs(NUMBER_W, GLOBAL_NUMBER_W, fw), at_dofs(NUMBER_S, GLOBAL_NUMBER_S, fs)};
}

Field empty() {
    using namespace mesh;
    Field f{Col(NUMBER_U), Col(NUMBER_V), Col(NUMBER_W), Col(NUMBER_S)};
    for (Col* c : {&f.u, &f.v, &f.w, &f.s}) c->fill(std::nan(""));
    return f;
}

// TARGET(d) += c SOURCE(d') once for every dof d of the target numbering,
// d' the source dof of the same node.
void add_once(Col& TARGET, const core::Array<int, 2>& to_t, const Col& SOURCE, const core::Array<int, 2>& to_s,
              double c) {
    std::vector<bool> done(static_cast<std::size_t>(TARGET.size()) + 1, false);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const auto d = static_cast<std::size_t>(to_t(j, e));
            if (done[d]) continue;
            done[d] = true;
            TARGET(to_t(j, e)) += c * SOURCE(to_s(j, e));
        }
}

// The coupled terms.  Forward: advection, beta s' in the u row and the
// scalar term with -u'.grad S.  Adjoint: advection and scalar transport
// with -s' grad S in the velocity rows and beta u' in the scalar row; the
// unmended adjoint kept the forward couplings instead.
Field apply(const Field& base, const Col& S, const Field& a, double beta, bool forward, bool mended) {
    using namespace mesh;
    Field out = empty();
    ti_advection::ADVECTION_RHS_2D_PERT(base.u.view(), base.v.view(), a.u.view(), a.v.view(), a.w.view(),
                                        out.u.view(), out.v.view(), out.w.view(), forward);
    ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(base.u.view(), base.v.view(), S.view(), a.u.view(), a.v.view(),
                                               a.s.view(), out.s.view(), forward);
    if (forward || !mended) {
        add_once(out.u, GLOBAL_NUMBER_U, a.s, GLOBAL_NUMBER_S, beta);
        if (!forward) {
            // The forward term with s' = 0 is -u'.grad S.
            Col zero_s(NUMBER_S), coupling(NUMBER_S);
            zero_s.fill(0.0);
            ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(base.u.view(), base.v.view(), S.view(), a.u.view(),
                                                       a.v.view(), zero_s.view(), coupling.view(), true);
            for (int i = 1; i <= NUMBER_S; ++i) out.s(i) += coupling(i);
        }
        return out;
    }
    Col cu(NUMBER_U), cv(NUMBER_V);
    cu.fill(std::nan(""));
    cv.fill(std::nan(""));
    ti_advection::ADJOINT_SCALAR_COUPLING_2D_PERT(S.view(), a.s.view(), cu.view(), cv.view());
    for (int i = 1; i <= NUMBER_U; ++i) out.u(i) += cu(i);
    for (int i = 1; i <= NUMBER_V; ++i) out.v(i) += cv(i);
    add_once(out.s, GLOBAL_NUMBER_S, a.u, GLOBAL_NUMBER_U, beta);
    return out;
}

// Element-by-element quadrature of f.g with unit scalar weight, r-weighted
// in axisymmetric runs.
double inner(const Field& f, const Field& g) {
    using namespace mesh;
    double sum = 0.0;
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) {
            const long p = static_cast<long>(e - 1) * NPEREL + j;
            const double r = parameters::AXISYMMETRIC ? LOCAL_Y(p) : 1.0;
            const int iu = GLOBAL_NUMBER_U(j, e), iv = GLOBAL_NUMBER_V(j, e), iw = GLOBAL_NUMBER_W(j, e),
                      is = GLOBAL_NUMBER_S(j, e);
            sum += element::WE(p) * r *
                   (f.u(iu) * g.u(iu) + f.v(iv) * g.v(iv) + f.w(iw) * g.w(iw) + f.s(is) * g.s(is));
        }
    return sum;
}

TEST(PerturbationScalarCoupling, AdjointIdentityOfTheCoupledSystemConverges) {
    const double pi = 3.14159265358979323846;
    const double beta = 0.7;
    for (const bool axi : {false, true}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        const double y0 = axi ? 1.0 : 0.0;
        // A base flow with div(r U) = 0 from a stream function.
        auto psi_x = [](double x, double y) { return 0.9 * std::cos(0.9 * x) * std::cos(1.1 * y) + 0.3 * y; };
        auto psi_y = [](double x, double y) { return -1.1 * std::sin(0.9 * x) * std::sin(1.1 * y) + 0.3 * x; };
        const Fn U = [=](double x, double y) { return psi_y(x, y) / (axi ? y : 1.0); };
        const Fn V = [=](double x, double y) { return -psi_x(x, y) / (axi ? y : 1.0); };
        const Fn S = [](double x, double y) { return std::sin(1.3 * x + 0.4) * (1.0 + y * y) + 0.5 * x * y; };
        auto bump = [=](double x, double y) { return std::sin(pi * x) * std::sin(pi * (y - y0)); };
        std::vector<double> mismatch;
        double unmended = 0.0;
        for (int n : {6, 9, 12}) {
            StartedRun r(n, y0, axi);
            ASSERT_TRUE(parameters::SCALAR_ACTIVE);
            using namespace ti_vect;
            const Field base = field(U, V, [](double, double) { return 0.0; }, S);
            const double h = 1e-5;
            for (long p = 1; p <= mesh::NEL_NODES; ++p) {
                const double x = mesh::LOCAL_X(p), y = mesh::LOCAL_Y(p);
                DUDX_EL3(p) = (U(x + h, y) - U(x - h, y)) / (2 * h);
                DUDY_EL3(p) = (U(x, y + h) - U(x, y - h)) / (2 * h);
                DVDX_EL3(p) = (V(x + h, y) - V(x - h, y)) / (2 * h);
                DVDY_EL3(p) = (V(x, y + h) - V(x, y - h)) / (2 * h);
            }
            const Field a = field([=](double x, double y) { return bump(x, y) * std::cos(x + y); },
                                  [=](double x, double y) { return bump(x, y) * std::exp(0.5 * x); },
                                  [=](double x, double y) { return bump(x, y) * (1 + x * y); },
                                  [=](double x, double y) { return bump(x, y) * (x - y * y + 2.0); });
            const Field b = field([=](double x, double y) { return bump(x, y) * (x - y); },
                                  [=](double x, double y) { return bump(x, y) * std::sin(2 * y); },
                                  [=](double x, double y) { return bump(x, y) * std::cos(x); },
                                  [=](double x, double y) { return bump(x, y) * (1.0 + x * y * y); });
            const double lhs = inner(apply(base, base.s, a, beta, true, true), b);
            const double rhs = inner(a, apply(base, base.s, b, beta, false, true));
            const double old = inner(a, apply(base, base.s, b, beta, false, false));
            EXPECT_GT(std::fabs(lhs), 1e-3);
            mismatch.push_back(std::fabs(lhs - rhs) / std::fabs(lhs));
            unmended = std::fabs(lhs - old) / std::fabs(lhs);
        }
        EXPECT_LT(mismatch[2], 1e-7) << mismatch[0] << " " << mismatch[1] << " " << mismatch[2];
        EXPECT_LT(mismatch[1], mismatch[0]);
        EXPECT_LT(mismatch[2], mismatch[1]);
        EXPECT_GT(unmended, 1e-2);
    }
}

} // namespace
