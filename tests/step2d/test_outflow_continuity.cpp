// The continuity flux of an outflow (the normal gradient of the normal
// velocity that keeps the extrapolated estimate free of divergence there):
// it gives the gradient continuity asks of exact fields at every order, a
// spectral-element/Fourier mode gives the bits of its parts taken apart, and
// the sets of several components together give the bits of one call per
// set.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "operators/spatial_derivs.hpp"
#include "step2d/step2d_support.hpp"
#include "timeint/boundary_flux.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_step_scheme.hpp"

namespace {

using cplx = std::complex<double>;
using ti_initialization::BC_NODE_SET;

// [0, 1.5] x [-1, 1] in 3 x 3 quadrilaterals whose inner vertices lean (the
// derivatives take every metric term), walls (2) below and above, the inflow
// (4) at x = 0 and the outflow (3, p = 0) at x = 1.5, three elements along it.
std::string leaning_channel() {
    std::ostringstream m;
    m.precision(17);
    m << 16 << "\n";
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 3; ++i) {
            const double y = -1.0 + 2.0 * j / 3.0;
            const double x = 0.5 * i + ((i == 1 || i == 2) && (j == 1 || j == 2) ? 0.08 * y : 0.0);
            m << x << " " << y << " " << j * 4 + i + 1 << "\n";
        }
    m << 9 << "\n";
    int e = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const int v = j * 4 + i + 1;
            m << ++e << " " << v << " " << v + 1 << " " << v + 5 << " " << v + 4 << " " << (j == 0 ? 2 : 0) << " "
              << (i == 2 ? 3 : 0) << " " << (j == 2 ? 2 : 0) << " " << (i == 0 ? 4 : 0) << " 1\n";
        }
    return m.str();
}

const char* const CHANNEL_CFG = "gvar_n 8\ngvar_rkv 20\ngvar_dt 0.01\nbtag 2 vel 1 0.0 0.0\n"
                                "btag 4 vel 1 '1-y*y' 0.0\nbtag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
                                "gvar_init_field '1-y*y' 0.0 0.0 0.0\n";

std::vector<double> random_values(int n, std::mt19937& gen) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) x = d(gen);
    return v;
}

class OutflowContinuityFlux : public testing::Test {
protected:
    void SetUp() override {
        c_ = std::make_unique<step2d_test::Case>(leaning_channel(), CHANNEL_CFG);
        c_->init();
    }
    std::unique_ptr<step2d_test::Case> c_;
};

// Continuity at a straight outflow (x = 1.5, n = (1, 0)): the flux replaces
// the normal gradient of the normal velocity by minus the rest of the
// divergence, g = du/dx - (du/dx + dv/dy + W w) = -dv/dy - W w, of the
// levels' extrapolated estimate.  Fields of degree 2 on the leaning
// elements are held exactly at N 8, so g is that of the exact fields at
// every outflow node, to rounding, each row taking it times its weighted
// normal; the levels halve from step to step, so the estimate is 1, 1.5 and
// 1.75 times the newest at orders 1, 2 and 3.  The v set's rows take
// nothing (n_y = 0).
TEST_F(OutflowContinuityFlux, TakesTheNormalGradientFromContinuityOfExactFields) {
    const int nperel = mesh::NPEREL;
    const auto u = [](double x, double y) { return x * x + 0.5 * x * y; };
    const auto v = [](double x, double y) { return y * y - 0.3 * x; };
    const auto w = [](double x, double y) { return 0.7 * x * y; };
    const core::Array<int, 2>* numbering[3] = {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W};
    const int sizes[3] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W};
    const double halving[3] = {1.0, 0.5, 0.25};
    std::vector<double> data[3][3];
    boundary_flux::ContinuityLevels L;
    core::View1<const double>* rows[3] = {L.U, L.V, L.W};
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 3; ++q) {
            data[c][q].assign(static_cast<size_t>(sizes[c]), 0.0);
            for (int E = 1; E <= mesh::NELEM; ++E)
                for (int j = 1; j <= nperel; ++j) {
                    const int me = (E - 1) * nperel + j;
                    const double x = mesh::LOCAL_X(me), y = mesh::LOCAL_Y(me);
                    const double f = c == 0 ? u(x, y) : c == 1 ? v(x, y) : w(x, y);
                    data[c][q][static_cast<size_t>((*numbering[c])(j, E) - 1)] = halving[q] * f;
                }
            rows[c][q] = core::View1<const double>(data[c][q].data(), sizes[c]);
        }
    const double estimate[4] = {0.0, 1.0, 1.5, 1.75};
    const BC_NODE_SET* sets[2] = {&ti_initialization::UNBC, &ti_initialization::VNBC};
    for (const BC_NODE_SET* set : sets) {
        ASSERT_TRUE(boundary_flux::has_outflow_sides(*set));
        const int n = set->VAR() == 1 ? mesh::NUMBER_U : mesh::NUMBER_V;
        for (double w_factor : {0.0, 2.5})
            for (int order = 1; order <= 3; ++order) {
                L.W_FACTOR = w_factor;
                std::vector<double> rhs(static_cast<size_t>(n + 1), 0.0);
                boundary_flux::outflow_continuity_flux(*set, L, order, rhs.data());
                int outflow_nodes = 0;
                for (int J = 1; J <= set->count(); ++J) {
                    const int me = set->SHARE_EL(set->SHARE_START(J));
                    const double x = mesh::LOCAL_X(me), y = mesh::LOCAL_Y(me);
                    if (std::abs(x - 1.5) > 1e-12 || std::abs(y) >= 1.0 - 1e-12) continue;  // not an inner outflow node
                    ++outflow_nodes;
                    const double g = estimate[order] * (-2.0 * y - w_factor * w(x, y));
                    // The boundary integral's weight is the length of the node's normal.
                    const double expected = (set->VAR() == 1 ? set->NML_X(J) : set->NML_Y(J)) * g;
                    EXPECT_GT(set->NML_X(J), 0.0);
                    EXPECT_NEAR(rhs[static_cast<size_t>(set->INDX_OWN()(J))], expected, 1e-11)
                        << "variable " << set->VAR() << ", order " << order << ", W " << w_factor << ", y " << y;
                }
                EXPECT_GE(outflow_nodes, 18) << "most of the outflow's 20 inner nodes take a flux";
            }
    }
}

TEST_F(OutflowContinuityFlux, ModeGivesTheBitsOfItsPartsTakenApart) {
    std::mt19937 gen(11);
    const int sizes[3] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W};
    std::vector<cplx> data[3][3];
    core::View1<const cplx> levels[3][3];
    const core::View1<const cplx>* rows[3] = {levels[0], levels[1], levels[2]};
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 3; ++q) {
            const std::vector<double> re = random_values(sizes[c], gen), im = random_values(sizes[c], gen);
            for (size_t i = 0; i < re.size(); ++i) data[c][q].emplace_back(re[i], im[i]);
            levels[c][q] = core::View1<const cplx>(data[c][q].data(), sizes[c]);
        }
    const double beta = 1.75;
    for (const BC_NODE_SET* set : {&ti_initialization::UNBC, &ti_initialization::VNBC}) {
        const int n = set->VAR() == 1 ? mesh::NUMBER_U : mesh::NUMBER_V;
        for (int order = 1; order <= 3; ++order) {
            std::vector<cplx> now(static_cast<size_t>(n) + 1);
            for (cplx& z : now) z = cplx(std::uniform_real_distribution<double>(-1, 1)(gen), 0.5);
            std::vector<double> part[2];
            for (int imag = 0; imag < 2; ++imag) {
                // Part imag of u and v, and of w the other part (i beta w).
                boundary_flux::ContinuityLevels L;
                core::View1<const double>* parts[3] = {L.U, L.V, L.W};
                for (int c = 0; c < 3; ++c)
                    for (int q = 0; q < 3; ++q)
                        parts[c][q] = core::View1<const double>(
                            reinterpret_cast<const double*>(levels[c][q].data()) + (c == 2 ? 1 - imag : imag),
                            sizes[c], 2);
                L.W_FACTOR = imag == 0 ? -beta : beta;
                part[imag].assign(static_cast<size_t>(n) + 1, 0.0);
                boundary_flux::outflow_continuity_flux(*set, L, order, part[imag].data());
            }
            std::vector<cplx> before = now;
            for (int J = 1; J <= set->count(); ++J) {
                const int m = set->INDX_OWN()(J);
                before[static_cast<size_t>(m)] = cplx(before[static_cast<size_t>(m)].real() + part[0][static_cast<size_t>(m)],
                                                      before[static_cast<size_t>(m)].imag());
            }
            for (int J = 1; J <= set->count(); ++J) {
                const int m = set->INDX_OWN()(J);
                before[static_cast<size_t>(m)] = cplx(before[static_cast<size_t>(m)].real(),
                                                      before[static_cast<size_t>(m)].imag() + part[1][static_cast<size_t>(m)]);
            }
            boundary_flux::outflow_continuity_flux_mode(*set, rows, beta, order, now.data());
            for (int i = 1; i <= n; ++i) {
                EXPECT_EQ(now[static_cast<size_t>(i)].real(), before[static_cast<size_t>(i)].real())
                    << "variable " << set->VAR() << ", order " << order << ", node " << i;
                EXPECT_EQ(now[static_cast<size_t>(i)].imag(), before[static_cast<size_t>(i)].imag())
                    << "variable " << set->VAR() << ", order " << order << ", node " << i;
            }
        }
    }
}

TEST_F(OutflowContinuityFlux, SeveralSetsTogetherGiveTheBitsOfOneCallPerSet) {
    c_->step(3);
    using ti_initialization::UNBC;
    using ti_initialization::UOUTLETBC;
    using ti_initialization::VNBC;
    using ti_initialization::VOUTLETBC;
    std::mt19937 gen(5);
    const BC_NODE_SET* sets[4] = {&UNBC, &UOUTLETBC, &VNBC, &VOUTLETBC};
    for (int order = 1; order <= 3; ++order) {
        std::vector<double> u = random_values(mesh::NUMBER_U + 1, gen), v = random_values(mesh::NUMBER_V + 1, gen);
        std::vector<double> u_apart = u, v_apart = v;
        double* into[4] = {u.data(), u.data(), v.data(), v.data()};
        boundary_flux::outflow_continuity_fluxes(sets, into, order);
        double* apart[4] = {u_apart.data(), u_apart.data(), v_apart.data(), v_apart.data()};
        for (int s = 0; s < 4; ++s) boundary_flux::outflow_continuity_flux(*sets[s], order, apart[s]);
        EXPECT_EQ(u, u_apart) << "order " << order;
        EXPECT_EQ(v, v_apart) << "order " << order;
        // The developing flow leaves with a divergent estimate: the fluxes act.
        std::vector<double> none = u_apart;
        boundary_flux::outflow_continuity_flux(UNBC, order, none.data());
        EXPECT_NE(none, u_apart) << "order " << order;
    }
}

} // namespace
