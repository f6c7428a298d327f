// The pressure substep of a perturbation field: a manufactured Poisson
// problem with the wavenumber term, fed through the real and the imaginary
// parts and through the out-of-plane velocity.
#include "floquet/floquet_support.hpp"

#include <cmath>
#include <complex>

#include "app/cmd_pert.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/ti_pressure.hpp"

namespace {

using core::cplx;
using floquet_test::run;
constexpr double PI = 3.14159265358979323846;

class PertPressure : public floquet_test::SquareRun {};

// p = cos(pi x / 2) cos(pi y): zero at the outlet x = 1 (where p is
// prescribed), no normal gradient on the other sides, so that
// -lap p + k^2 p = (5 pi^2 / 4 + k^2) p.  The imaginary part of u' and the
// imaginary part of w' are chosen so that each alone gives p:
// div u' = -DT (5 pi^2 / 4 + k^2) p.
TEST_F(PertPressure, ManufacturedPressureAndItsGradient) {
    init2d_test::Square sq(init2d_test::square_cfg("gvar_n 10\n"));
    run(cmd_interface::command_pert, "pert 0 1.5");
    init2d_test::init_lines();
    using namespace mesh;
    for (int K = 1; K <= 2; ++K) {
        SCOPED_TRACE(K);
        const double k = parameters::FLOQ_MODES(K);
        const double c = -parameters::DT * (1.25 * PI * PI + k * k);
        auto p = [](double x, double y) { return std::cos(0.5 * PI * x) * std::cos(PI * y); };
        core::Array<cplx, 1> up(NUMBER_U), vp(NUMBER_V), wp(NUMBER_W), pp(NUMBER_P), px(NUMBER_U), py(NUMBER_V),
            pz(NUMBER_W), adv_u(NUMBER_U), adv_v(NUMBER_V);
        vp.fill(cplx(0, 0));
        adv_u.fill(cplx(0, 0));
        adv_v.fill(cplx(0, 0));
        for (int d = 1; d <= NUMBER_U; ++d) {
            const double x = GLOBAL_X(INDX_U_TO_X(d)), y = GLOBAL_Y(INDX_U_TO_X(d));
            // d/dx of (2/pi) sin(pi x / 2) cos(pi y) is p.
            up(d) = cplx(k == 0.0 ? c * (2 / PI) * std::sin(0.5 * PI * x) * std::cos(PI * y) : 0.0,
                         c * (2 / PI) * std::sin(0.5 * PI * x) * std::cos(PI * y));
        }
        for (int d = 1; d <= NUMBER_W; ++d) {
            const double x = GLOBAL_X(INDX_W_TO_X(d)), y = GLOBAL_Y(INDX_W_TO_X(d));
            // i k (i a) = -k a: a = -c p / k gives c p in the real part.
            wp(d) = cplx(0.0, k == 0.0 ? 123.0 : -c * p(x, y) / k);
        }
        pp.fill(cplx(9, 9));
        for (int d = element::NMH_FIELDS_P(K) + 1; d <= NBNDRY_P; ++d) pp(d) = cplx(0, 0);
        ti_pressure::PRESSURE_FROM_POISSON_PERT(K, up.view(), vp.view(), wp.view(), pp.view(), px.view(), py.view(),
                                                pz.view(), adv_u.view(), adv_v.view(), NUMBER_P, NBNDRY_P,
                                                element::NMD_FIELDS_P(K), element::NMH_FIELDS_P(K), NB, NI, NELEM,
                                                NPEREL);
        double err = 0.0;
        for (int d = 1; d <= NUMBER_P; ++d) {
            const double want = p(GLOBAL_X(INDX_P_TO_X(d)), GLOBAL_Y(INDX_P_TO_X(d)));
            err = std::max({err, std::fabs(pp(d).real() - want), std::fabs(pp(d).imag() - want)});
        }
        EXPECT_LT(err, 1e-6);
        double gerr = 0.0;
        for (int d = 1; d <= NUMBER_U; ++d) {
            const double x = GLOBAL_X(INDX_U_TO_X(d)), y = GLOBAL_Y(INDX_U_TO_X(d));
            const double want = -0.5 * PI * std::sin(0.5 * PI * x) * std::cos(PI * y);
            gerr = std::max({gerr, std::fabs(px(d).real() - want), std::fabs(px(d).imag() - want)});
        }
        for (int d = 1; d <= NUMBER_V; ++d) {
            const double x = GLOBAL_X(INDX_V_TO_X(d)), y = GLOBAL_Y(INDX_V_TO_X(d));
            const double want = -PI * std::cos(0.5 * PI * x) * std::sin(PI * y);
            gerr = std::max({gerr, std::fabs(py(d).real() - want), std::fabs(py(d).imag() - want)});
        }
        EXPECT_LT(gerr, 1e-4);
        // PZ = i k p at every w dof, exactly from the solved pressure.
        for (int e = 1; e <= NELEM; ++e)
            for (int j = 1; j <= NPEREL; ++j) {
                const cplx pv = pp(GLOBAL_NUMBER_P(j, e));
                EXPECT_EQ(pz(GLOBAL_NUMBER_W(j, e)), cplx(-k * pv.imag(), k * pv.real()));
            }
    }
}

} // namespace
