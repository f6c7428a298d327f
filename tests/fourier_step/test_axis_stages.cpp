// The cylindrical stages of a mode of an axisymmetric Fourier run on small
// hand-made vectors: the near-axis damping of the advection term, the
// Coriolis terms of a rotating frame, the radius weighting and the change
// to the swirl variables v + i w, v - i w and back, with the axis rules that
// follow from it.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "core/parameters.hpp"
#include "timeint/ti_step_fourier_axi.hpp"

namespace {

using cplx = std::complex<double>;
using namespace ti_step::axi;

// Keeps the run switches the damping reads and puts them back afterwards.
class AxisSwitches : public testing::Test {
protected:
    bool axi = parameters::AXISYMMETRIC;
    double filter = parameters::FILTER_DIST;
    void TearDown() override {
        parameters::AXISYMMETRIC = axi;
        parameters::FILTER_DIST = filter;
    }
};

using NearAxisDamping = AxisSwitches;

TEST_F(NearAxisDamping, RampsTheForcingOfHigherModesToZeroOnTheAxis) {
    const std::vector<double> radius = {0.25, 0.5, 0.0, 0.75, 0.49999999};
    const std::vector<cplx> term(radius.size(), cplx(3.0, -2.0));
    parameters::AXISYMMETRIC = true;
    parameters::FILTER_DIST = 0.5;
    for (int K : {1, 2, 3, 5}) {
        std::vector<cplx> adv = term;
        NEAR_AXIS_DAMPING(K, adv, radius);
        if (K < 3) {
            EXPECT_EQ(adv, term) << "mode " << K << " must never be damped";
            continue;
        }
        EXPECT_EQ(adv[0], cplx(1.5, -1.0)) << "radius 0.25 is halved";
        EXPECT_EQ(adv[1], term[1]) << "the filter radius itself is not damped";
        EXPECT_EQ(adv[2], cplx(0.0, 0.0)) << "the axis gets no forcing";
        EXPECT_EQ(adv[3], term[3]);
        EXPECT_NEAR(adv[4].real(), 3.0, 1e-7);
        EXPECT_LT(adv[4].real(), 3.0);
    }
}

TEST_F(NearAxisDamping, IsOffWithoutFilterOrOutsideAxisymmetricRuns) {
    const std::vector<double> radius = {0.0, 0.1, 0.2};
    const std::vector<cplx> term(radius.size(), cplx(1.0, 1.0));
    struct Case {
        bool axi;
        double filter;
    };
    for (const Case c : {Case{true, -1.0}, Case{true, 0.0}, Case{false, 0.5}}) {
        parameters::AXISYMMETRIC = c.axi;
        parameters::FILTER_DIST = c.filter;
        std::vector<cplx> adv = term;
        NEAR_AXIS_DAMPING(4, adv, radius);
        EXPECT_EQ(adv, term) << "axisymmetric " << c.axi << ", filter " << c.filter;
    }
}

// Three geometry nodes; nodes 1 and 3 are periodic partners sharing their v
// and w dofs, and the two numberings order the dofs differently.
TEST(AxisCoriolis, CouplesRadialAndAzimuthalForcingOncePerDof) {
    const std::vector<int> x_to_v = {2, 1, 2}, x_to_w = {1, 2, 1};
    std::vector<cplx> adv_v = {cplx(1.0, 0.0), cplx(0.0, 1.0)};
    std::vector<cplx> adv_w = {cplx(2.0, 2.0), cplx(-1.0, 0.5)};
    const std::vector<cplx> v_est = {cplx(0.25, -0.5), cplx(4.0, 1.0)};
    const std::vector<cplx> w_est = {cplx(3.0, 1.0), cplx(-2.0, 0.75)};
    std::vector<cplx> next(3);
    ADD_AXIS_CORIOLIS(0.5, adv_v, adv_w, v_est, w_est, x_to_v, x_to_w, next);
    // v dof 2 sits at w dof 1, v dof 1 at w dof 2; 2 Omega = 1.
    EXPECT_EQ(adv_v[1], cplx(0.0, 1.0) + w_est[0]);
    EXPECT_EQ(adv_v[0], cplx(1.0, 0.0) + w_est[1]);
    EXPECT_EQ(adv_w[0], cplx(2.0, 2.0) - v_est[1]);
    EXPECT_EQ(adv_w[1], cplx(-1.0, 0.5) - v_est[0]);
}

TEST(AxisWeights, MultiplyBothPartsByTheRadius) {
    std::vector<cplx> g = {cplx(1.0, -2.0), cplx(3.0, 4.0)};
    const std::vector<double> r = {0.0, 0.5};
    WEIGHT_BY_RADIUS(g, r);
    EXPECT_EQ(g[0], cplx(0.0, 0.0));
    EXPECT_EQ(g[1], cplx(1.5, 2.0));
}

// Four nodes; the numberings differ (w lists the nodes in reverse) and
// nodes 1 and 4 share their dofs in both.
struct SwirlNodes {
    std::vector<int> x_to_v = {1, 2, 3, 1}, x_to_w = {3, 2, 1, 3};
};

TEST(SwirlVariables, RoundTripRestoresPrescribedVAndW) {
    const SwirlNodes n;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<cplx> v(3), w(3);
    for (int i = 0; i < 3; ++i) {
        v[i] = cplx(d(gen), d(gen));
        w[i] = cplx(d(gen), d(gen));
    }
    std::vector<cplx> plus(3), minus(3), v2(3), w2(3);
    TO_SWIRL_VARIABLES(v, w, n.x_to_v, n.x_to_w, plus, minus);
    // At node 2 (v dof 2, w dof 2) by definition; at node 1 (v 1, w 3).
    EXPECT_EQ(plus[0], v[0] + cplx(0.0, 1.0) * w[2]);
    EXPECT_EQ(minus[2], v[0] - cplx(0.0, 1.0) * w[2]);
    FROM_SWIRL_VARIABLES(plus, minus, n.x_to_v, n.x_to_w, v2, w2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(std::abs(v2[i] - v[i]), 0.0, 1e-15) << i;
        EXPECT_NEAR(std::abs(w2[i] - w[i]), 0.0, 1e-15) << i;
    }
}

// The axis rules that the imposed zeros of the swirl variables produce:
// with v + i w held zero and v - i w solved (azimuthal wavenumber 1) the
// axis node ends with w = i v exactly; with both held zero (every other
// wavenumber) v = w = 0 exactly.
TEST(SwirlVariables, AxisRulesOfTheBackTransformation) {
    const std::vector<int> x_to_v = {1}, x_to_w = {1};
    const std::vector<cplx> minus_values = {cplx(0.3, -0.7), cplx(-1.0 / 3.0, 2.0), cplx(1e-300, 5.0)};
    for (const cplx z : minus_values) {
        const std::vector<cplx> plus = {cplx(0.0, 0.0)}, minus = {z};
        std::vector<cplx> v(1), w(1);
        FROM_SWIRL_VARIABLES(plus, minus, x_to_v, x_to_w, v, w);
        EXPECT_EQ(w[0], cplx(-v[0].imag(), v[0].real())) << z;
        EXPECT_EQ(v[0], 0.5 * z);
    }
    const std::vector<cplx> zero = {cplx(0.0, 0.0)};
    std::vector<cplx> v = {cplx(9.0, 9.0)}, w = {cplx(9.0, 9.0)};
    FROM_SWIRL_VARIABLES(zero, zero, x_to_v, x_to_w, v, w);
    EXPECT_EQ(v[0], cplx(0.0, 0.0));
    EXPECT_EQ(w[0], cplx(0.0, 0.0));
}

} // namespace
