// The pressure substep of a perturbation field: a manufactured Poisson
// problem with the wavenumber term, fed through the real and the imaginary
// parts and through the out-of-plane velocity.
#include "floquet/floquet_support.hpp"

#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <utility>
#include <vector>

#include "app/cmd_pert.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/ti_pressure.hpp"
#include "timeint/ti_pressure_modes.hpp"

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
    // Level histories at rest: the high-order condition then adds nothing.
    for (auto* a : {&floquet::UP_G0, &floquet::UP_G1, &floquet::UP_G2, &floquet::VP_G0, &floquet::VP_G1,
                    &floquet::VP_G2, &floquet::WP_IMAG_G1, &floquet::WP_IMAG_G2})
        a->fill(0.0);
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

// The viscous curl term against curl(curl u) = grad(div u) - lap u of a
// mode (f, g, i h) exp(i k z), planar and cylindrical (r times the axial and
// radial components there), formed here from the exact derivatives.
TEST_F(PertPressure, CurlTermIsTheCurlOfTheVorticity) {
    for (const bool axi : {false, true}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        floquet_test::reset_perturbation_state();
        init2d_test::Square sq(init2d_test::square_cfg("gvar_n 10\n"));
        parameters::AXISYMMETRIC = axi;
        run(cmd_interface::command_pert, "pert 1.7");
        init2d_test::init_lines();
        using namespace mesh;
        auto f = [](double x, double y) { return std::sin(x) * std::cos(2 * y); };
        auto g = [](double x, double y) { return std::exp(0.5 * x) * y * y; };
        auto h = [](double x, double y) { return x * x * y; };
        for (int d = 1; d <= NUMBER_U; ++d)
            floquet::UP_G2(d, 1) = floquet::UP_G1(d, 1) = f(GLOBAL_X(INDX_U_TO_X(d)), GLOBAL_Y(INDX_U_TO_X(d)));
        for (int d = 1; d <= NUMBER_V; ++d)
            floquet::VP_G2(d, 1) = floquet::VP_G1(d, 1) = g(GLOBAL_X(INDX_V_TO_X(d)), GLOBAL_Y(INDX_V_TO_X(d)));
        for (int d = 1; d <= NUMBER_W; ++d)
            floquet::WP_IMAG_G2(d, 1) = floquet::WP_IMAG_G1(d, 1) =
                h(GLOBAL_X(INDX_W_TO_X(d)), GLOBAL_Y(INDX_W_TO_X(d)));
        std::vector<cplx> lx(static_cast<size_t>(NEL_NODES)), ly(static_cast<size_t>(NEL_NODES));
        ti_pressure::PERT_PRESSURE_CURL_TERM(1, lx, ly);
        const double k = 1.7, rkv = parameters::RKV;
        double err = 0.0, size = 0.0;
        for (long p = 1; p <= NEL_NODES; ++p) {
            const double x = LOCAL_X(p), r = LOCAL_Y(p);
            if (axi && r < 0.2) continue;
            // derivatives of f = sin x cos 2y, g = e^(x/2) y^2, h = x^2 y
            const double f0 = f(x, r), f_r = -2 * std::sin(x) * std::sin(2 * r), f_rr = -4 * f0,
                         f_xr = -2 * std::cos(x) * std::sin(2 * r);
            const double g0 = g(x, r), g_x = 0.5 * g0, g_xx = 0.25 * g0, g_xr = std::exp(0.5 * x) * r;
            const double h0 = h(x, r), h_x = 2 * x * r, h_r = x * x;
            double cx, cy;
            if (axi) {
                cx = r * g_xr + g_x - k * h_x - r * f_rr - f_r + k * k * f0 / r;
                cy = r * f_xr - r * g_xx - k * h_r - k * h0 / r + k * k * g0 / r;
            } else {
                cx = g_xr - f_rr - k * h_x + k * k * f0;
                cy = f_xr - g_xx - k * h_r + k * k * g0;
            }
            const size_t i = static_cast<size_t>(p - 1);
            err = std::max({err, std::fabs(lx[i].real() + cx / rkv), std::fabs(ly[i].real() + cy / rkv),
                            std::fabs(lx[i].imag()), std::fabs(ly[i].imag())});
            size = std::max({size, std::fabs(cx / rkv), std::fabs(cy / rkv)});
        }
        EXPECT_GT(size, 0.01);
        EXPECT_LT(err, 1e-6 * size);
        parameters::AXISYMMETRIC = false;
    }
}

// The boundary condition weighs the explicit terms against the time
// derivative of the levels: an explicit term A x and a velocity falling as
// -A t x (curl-free) prescribe the same normal pressure gradient.
TEST_F(PertPressure, ExplicitTermsAndTimeDerivativeEnterAlike) {
    init2d_test::Square sq(init2d_test::square_cfg("gvar_n 6\n"));
    run(cmd_interface::command_pert, "pert 0");
    init2d_test::init_lines();
    using namespace mesh;
    const int ov = parameters::ORDER_VELOCITY, op = parameters::ORDER_PRESSURE;
    parameters::ORDER_VELOCITY = 2;
    parameters::ORDER_PRESSURE = 1;
    const double A = 0.3;
    auto solve = [&](double adv, double g2) {
        for (auto* a : {&floquet::UP_G0, &floquet::UP_G1, &floquet::VP_G0, &floquet::VP_G1, &floquet::VP_G2,
                        &floquet::WP_IMAG_G1, &floquet::WP_IMAG_G2})
            a->fill(0.0);
        floquet::UP_G2.fill(g2);
        core::Array<cplx, 1> zu(NUMBER_U), zv(NUMBER_V), zw(NUMBER_W), pp(NUMBER_P), px(NUMBER_U), py(NUMBER_V),
            pz(NUMBER_W), adv_u(NUMBER_U);
        zu.fill(cplx(0, 0));
        zv.fill(cplx(0, 0));
        zw.fill(cplx(0, 0));
        pp.fill(cplx(0, 0));
        adv_u.fill(cplx(adv, 0));
        ti_pressure::PRESSURE_FROM_POISSON_PERT(1, zu.view(), zv.view(), zw.view(), pp.view(), px.view(), py.view(),
                                                pz.view(), adv_u.view(), zv.view(), NUMBER_P, NBNDRY_P,
                                                element::NMD_FIELDS_P(1), element::NMH_FIELDS_P(1), NB, NI, NELEM,
                                                NPEREL);
        std::vector<double> out;
        for (int d = 1; d <= NUMBER_P; ++d) out.push_back(pp(d).real());
        return out;
    };
    const auto by_terms = solve(A, 0.0);
    const auto by_levels = solve(0.0, -A * parameters::DT);
    double biggest = 0.0;
    for (size_t i = 0; i < by_terms.size(); ++i) {
        EXPECT_NEAR(by_terms[i], by_levels[i], 1e-12) << i;
        biggest = std::max(biggest, std::fabs(by_terms[i]));
    }
    EXPECT_GT(biggest, 0.01);
    parameters::ORDER_VELOCITY = ov;
    parameters::ORDER_PRESSURE = op;
}

// A field without WVEL (u, v and p real, w imaginary) takes its substep on
// the parts where they lie: the pressure, the real parts of its x and y
// gradients and i k p carry the bits of the complex substep on the same
// values, with levels and explicit terms that make every term count, on one
// thread and on a team.
TEST_F(PertPressure, RealPartsGiveTheBitsOfTheComplexSubstep) {
    init2d_test::Square sq(init2d_test::square_cfg("gvar_n 7\n"));
    run(cmd_interface::command_pert, "pert 0 2.5");
    init2d_test::init_lines();
    using namespace mesh;
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    for (auto* a : {&floquet::UP_G0, &floquet::UP_G1, &floquet::UP_G2, &floquet::VP_G0, &floquet::VP_G1,
                    &floquet::VP_G2, &floquet::WP_IMAG_G1, &floquet::WP_IMAG_G2})
        for (long i = 1; i <= a->extent(1); ++i)
            for (long k = 1; k <= a->extent(2); ++k) (*a)(i, k) = any(gen);
    const bool parallel_before = parameters::PARALLEL_ELEMENT_LOOPS;
    const int threads_before = parameters::NUM_THREADS;
    auto randoms = [&](int n) {
        core::Array<double, 1> a(n);
        for (int i = 1; i <= n; ++i) a(i) = any(gen);
        return a;
    };
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        parameters::PARALLEL_ELEMENT_LOOPS = threads > 1;
        parameters::NUM_THREADS = threads;
        for (int K = 1; K <= 2; ++K) {
            SCOPED_TRACE(K);
            const core::Array<double, 1> u = randoms(NUMBER_U), v = randoms(NUMBER_V), w = randoms(NUMBER_W),
                                         au = randoms(NUMBER_U), av = randoms(NUMBER_V);
            core::Array<cplx, 1> up(NUMBER_U), vp(NUMBER_V), wp(NUMBER_W), aup(NUMBER_U), avp(NUMBER_V),
                pp(NUMBER_P), px(NUMBER_U), py(NUMBER_V), pz(NUMBER_W), rx(NUMBER_U), ry(NUMBER_V), rz(NUMBER_W);
            for (int i = 1; i <= NUMBER_U; ++i) up(i) = cplx(u(i), 0.0), aup(i) = cplx(au(i), 0.0);
            for (int i = 1; i <= NUMBER_V; ++i) vp(i) = cplx(v(i), 0.0), avp(i) = cplx(av(i), 0.0);
            for (int i = 1; i <= NUMBER_W; ++i) wp(i) = cplx(0.0, w(i));
            core::Array<double, 1> p = randoms(NUMBER_P);
            pp.fill(cplx(5.0, 0.0));
            for (int d = element::NMH_FIELDS_P(K) + 1; d <= NBNDRY_P; ++d) pp(d) = cplx(0.0, 0.0), p(d) = 0.0;
            const int nmd = element::NMD_FIELDS_P(K), nmh = element::NMH_FIELDS_P(K);
            ti_pressure::PRESSURE_FROM_POISSON_PERT(K, up.view(), vp.view(), wp.view(), pp.view(), px.view(),
                                                    py.view(), pz.view(), aup.view(), avp.view(), NUMBER_P,
                                                    NBNDRY_P, nmd, nmh, NB, NI, NELEM, NPEREL);
            ti_pressure::pressure_from_poisson_real_pert(K, u.view(), v.view(), w.view(), p.view(), rx.view(),
                                                         ry.view(), rz.view(), au.view(), av.view(), NUMBER_P,
                                                         NBNDRY_P, nmd, nmh, NB, NI, NELEM, NPEREL);
            double largest = 0.0;
            for (int i = 1; i <= NUMBER_P; ++i) {
                ASSERT_EQ(pp(i).imag(), 0.0) << i;
                EXPECT_EQ(p(i), pp(i).real()) << i;
                largest = std::max(largest, std::fabs(p(i)));
            }
            EXPECT_GT(largest, 1e-3);
            for (int i = 1; i <= NUMBER_U; ++i) EXPECT_EQ(rx(i).real(), px(i).real()) << i;
            for (int i = 1; i <= NUMBER_V; ++i) EXPECT_EQ(ry(i).real(), py(i).real()) << i;
            for (int i = 1; i <= NUMBER_W; ++i) EXPECT_EQ(rz(i), pz(i)) << i;
        }
    }
    parameters::PARALLEL_ELEMENT_LOOPS = parallel_before;
    parameters::NUM_THREADS = threads_before;
}

// PZ = i k P on a team: every w dof takes the value of the last element
// node that carries it, and each of its entries is passed on once, on one
// thread and on teams of several, also where two nodes of one w dof carry
// different p dofs and after the w numbering has changed in place (the
// team's copies of it then stale).
TEST_F(PertPressure, AxialGradientTakesEachDofsLastNodeOnEveryTeam) {
    init2d_test::Square sq(init2d_test::square_cfg("gvar_n 7\n"));
    run(cmd_interface::command_pert, "pert 2.5");
    init2d_test::init_lines();
    using namespace mesh;
    const double k = 2.5;
    std::mt19937 gen(29);
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    core::Array<double, 1> p(NUMBER_P);
    for (int i = 1; i <= NUMBER_P; ++i) p(i) = any(gen);
    const bool parallel_before = parameters::PARALLEL_ELEMENT_LOOPS;
    const int threads_before = parameters::NUM_THREADS;
    const core::Array<int, 2> w_before = [] {
        core::Array<int, 2> a;
        a.copy_from(GLOBAL_NUMBER_W);
        return a;
    }();
    const core::Array<int, 2> p_before = [] {
        core::Array<int, 2> a;
        a.copy_from(GLOBAL_NUMBER_P);
        return a;
    }();
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        std::vector<cplx> want(static_cast<size_t>(NUMBER_W) + 1, cplx(7.0, 7.0));
        for (int e = 1; e <= NELEM; ++e)
            for (int j = 1; j <= NPEREL; ++j)
                want[static_cast<size_t>(GLOBAL_NUMBER_W(j, e))] = cplx(-k * 0.0, k * p(GLOBAL_NUMBER_P(j, e)));
        for (const int threads : {1, 3, 8, 8}) {
            SCOPED_TRACE(threads);
            parameters::PARALLEL_ELEMENT_LOOPS = threads > 1;
            parameters::NUM_THREADS = threads;
            core::Array<cplx, 1> px(NUMBER_U), py(NUMBER_V), pz(NUMBER_W);
            pz.fill(cplx(7.0, 7.0));
            std::vector<std::atomic<int>> passed(static_cast<size_t>(NUMBER_W) + 1);
            struct Count {
                std::vector<std::atomic<int>>* passed;
                static void run(const void* c, std::size_t K, long first, long last) {
                    if (K != 2) return;
                    auto& v = *static_cast<const Count*>(c)->passed;
                    for (long i = first; i <= last; ++i) ++v[static_cast<size_t>(i)];
                }
            } count{&passed};
            ti_pressure::modes::pressure_gradient_real(k, p.view(), px.view(), py.view(), pz.view(),
                                                       {&Count::run, &count});
            for (int i = 1; i <= NUMBER_W; ++i) {
                EXPECT_EQ(pz(i), want[static_cast<size_t>(i)]) << i;
                EXPECT_EQ(passed[static_cast<size_t>(i)].load(), 1) << i;
            }
        }
    };
    check("as built");
    // The first node of a w dof that two elements carry takes another p dof:
    // the last node's value still wins.
    const int shared_node = 1, shared_elem = 1;
    ASSERT_LE(GLOBAL_NUMBER_W(shared_node, shared_elem), NBNDRY_W);
    GLOBAL_NUMBER_P(shared_node, shared_elem) = GLOBAL_NUMBER_P(NPEREL, NELEM);
    check("two p dofs under one w dof");
    // An interior node of the first element and a boundary node of the last
    // trade their w dofs.
    std::swap(GLOBAL_NUMBER_W(NPEREL, 1), GLOBAL_NUMBER_W(1, NELEM));
    check("w numbering changed in place");
    std::swap(GLOBAL_NUMBER_W(NPEREL, 1), GLOBAL_NUMBER_W(1, NELEM));
    GLOBAL_NUMBER_P.copy_from(p_before);
    check("restored");
    for (long i = 1; i <= GLOBAL_NUMBER_W.size(); ++i) ASSERT_EQ(GLOBAL_NUMBER_W.data()[i - 1], w_before.data()[i - 1]);
    parameters::PARALLEL_ELEMENT_LOOPS = parallel_before;
    parameters::NUM_THREADS = threads_before;
}

} // namespace
