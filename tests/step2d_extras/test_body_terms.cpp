// The body terms of the base velocity's explicit right-hand side, each
// against values formed by hand at the nodes of small meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/cmd_flow_model.hpp"
#include "core/parameters.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "step2d_extras/extras_support.hpp"
#include "timeint/ti_step_forces.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace extras_test;
using core::Array;

// Distinct starting values of a right-hand side: the advection term and
// pressure gradient that the body terms are added to.
double start_u(double x, double y) { return 0.25 + x - 0.5 * y * y; }
double start_v(double x, double y) { return -1.0 + x * y; }
double start_w(double x, double y) { return 3.0 - x + y; }

class BodyTermsTest : public testing::Test {
protected:
    void TearDown() override {
        using namespace parameters;
        for (int h : handles_) math_parser::S_DESTROYFN(h);
        BOUSS_ACTIVE = QUASI2D_ACTIVE = LORENZ_ACTIVE = false;
        AXIROTATE_ACTIVE = false;
        AXIROTATE_OMEGA = 0.0;
        WVEL_ACTIVE = false;
        AXISYMMETRIC = false;
        cmd_interface::QUASI2D_FN_NUM = 0;
        mesh::LORENZ_FN_NUM_X = mesh::LORENZ_FN_NUM_Y = 0;
    }
    int keep(const std::string& text) {
        handles_.push_back(compile(text));
        return handles_.back();
    }
    // The right-hand sides at their starting values, the estimates from the
    // given functions.
    void start_rhs() {
        fill(ti_vect::ADV_U_RHS, 'u', start_u);
        fill(ti_vect::ADV_V_RHS, 'v', start_v);
        if (parameters::WVEL_ACTIVE) fill(ti_vect::ADV_W_RHS, 'w', start_w);
    }
    void run(const double (&dudt)[3], double& coeff) {
        testing::internal::CaptureStdout();
        ti_step::add_body_terms_2d(dudt, U.view(), V.view(), W.view(), S.view(), coeff);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    Array<double, 1> U, V, W, S;
    std::vector<int> handles_;
};

const std::string kWalls = "gvar_n 5\nbtag 1 vel 1 0.0 0.0\n";

TEST_F(BodyTermsTest, FrameAccelerationIsSubtractedEverywhere) {
    start_case(rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, 1, 1, 1, 1), kWalls);
    fill(U, 'u', start_u);
    fill(V, 'v', start_v);
    for (bool wvel : {false, true}) {
        parameters::WVEL_ACTIVE = wvel;
        start_rhs();
        if (!wvel) fill(ti_vect::ADV_W_RHS, 'w', [](double, double) { return 42.0; });
        const double dudt[3] = {1.5, -2.0, 0.75};
        double coeff = -9.0;
        run(dudt, coeff);
        for (int k = 1; k <= mesh::NUMBER_U; ++k) {
            const auto p = dof_position('u', k);
            EXPECT_EQ(ti_vect::ADV_U_RHS(k), start_u(p.x, p.y) - 1.5);
        }
        for (int k = 1; k <= mesh::NUMBER_V; ++k) {
            const auto p = dof_position('v', k);
            EXPECT_EQ(ti_vect::ADV_V_RHS(k), start_v(p.x, p.y) + 2.0);
        }
        for (int k = 1; k <= mesh::NUMBER_W; ++k) {
            const auto p = dof_position('w', k);
            // Without the third component its right-hand side is not touched.
            EXPECT_EQ(ti_vect::ADV_W_RHS(k), wvel ? start_w(p.x, p.y) - 0.75 : 42.0);
        }
        EXPECT_EQ(coeff, -9.0);  // no friction term: the coefficient is left alone
    }
}

TEST_F(BodyTermsTest, BuoyancyActsOnUFromTheScalarAtTheSameNode) {
    start_case(rect_mesh(3, 2, 0.0, 3.0, 0.0, 1.0, 1, 1, 1, 1),
               kWalls + "gvar_scalar_diff 0.5\nbtag 1 s 1 0.0\n");
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    parameters::BOUSS_ACTIVE = true;
    cmd_interface::BOUSS_SIGN = -1.0;
    cmd_interface::BOUSS_FN_NUM = 2.5;
    const double b = -2.5;
    fill(U, 'u', start_u);
    fill(V, 'v', start_v);
    const double dudt[3] = {0.0, 0.0, 0.0};
    double coeff = 0.0;

    // A uniform scalar s0 raises every u entry by b s0; v is unchanged.
    const double s0 = 0.375;
    fill(S, 's', [&](double, double) { return s0; });
    start_rhs();
    run(dudt, coeff);
    for (int k = 1; k <= mesh::NUMBER_U; ++k) {
        const auto p = dof_position('u', k);
        EXPECT_EQ(ti_vect::ADV_U_RHS(k), start_u(p.x, p.y) + b * s0);
    }
    for (int k = 1; k <= mesh::NUMBER_V; ++k) {
        const auto p = dof_position('v', k);
        EXPECT_EQ(ti_vect::ADV_V_RHS(k), start_v(p.x, p.y));
    }

    // A scalar that varies in space: each u dof sees the scalar of its own
    // node, boundary and interior alike.
    auto s_fn = [](double x, double y) { return 1.0 + x + 10.0 * y * y; };
    fill(S, 's', s_fn);
    start_rhs();
    run(dudt, coeff);
    for (int k = 1; k <= mesh::NUMBER_U; ++k) {
        const auto p = dof_position('u', k);
        EXPECT_NEAR(ti_vect::ADV_U_RHS(k), start_u(p.x, p.y) + b * s_fn(p.x, p.y), 1e-13)
            << "u dof " << k;
    }
}

TEST_F(BodyTermsTest, QuasiTwoDimensionalFrictionUsesTheCoefficientAtTheOrigin) {
    start_case(rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, 1, 1, 1, 1), kWalls);
    parameters::QUASI2D_ACTIVE = true;
    cmd_interface::QUASI2D_FN_NUM = keep("1+2*t+10*x+100*y+1000*p+rkv*sr");
    parameters::TIME = 0.25;
    auto u_fn = [](double x, double y) { return x * y; };
    auto v_fn = [](double x, double y) { return 1.0 - x + y; };
    fill(U, 'u', u_fn);
    fill(V, 'v', v_fn);
    const double shared = parameters::QUASI2D_COEFF;
    for (double t : {0.25, 1.5}) {
        parameters::TIME = t;
        start_rhs();
        const double dudt[3] = {0.0, 0.0, 0.0};
        double coeff = 0.0;
        run(dudt, coeff);
        const double c = 1.0 + 2.0 * t;  // at the new TIME, x = y = p = sr = 0
        EXPECT_EQ(coeff, c);
        for (int k = 1; k <= mesh::NUMBER_U; ++k) {
            const auto p = dof_position('u', k);
            EXPECT_NEAR(ti_vect::ADV_U_RHS(k), start_u(p.x, p.y) - c * u_fn(p.x, p.y), 1e-14);
        }
        for (int k = 1; k <= mesh::NUMBER_V; ++k) {
            const auto p = dof_position('v', k);
            EXPECT_NEAR(ti_vect::ADV_V_RHS(k), start_v(p.x, p.y) - c * v_fn(p.x, p.y), 1e-14);
        }
    }
    // The coefficient belongs to the task that evaluated it.
    EXPECT_EQ(parameters::QUASI2D_COEFF, shared);
}

TEST_F(BodyTermsTest, LorenzForceAtEveryNodeWithThePressureThere) {
    start_case(rect_mesh(2, 3, -1.0, 1.0, 0.0, 1.5, 1, 1, 1, 1), kWalls);
    parameters::LORENZ_ACTIVE = true;
    parameters::TIME = 0.5;
    parameters::RKV = 20.0;
    mesh::LORENZ_FN_NUM_X = keep("x+2*y+3*p+t+rkv+z+sr");
    mesh::LORENZ_FN_NUM_Y = keep("y*p-x");
    auto p_fn = [](double x, double y) { return x * x - y; };
    fill(ti_vect::P_G, 'p', p_fn);
    fill(U, 'u', start_u);
    fill(V, 'v', start_v);
    start_rhs();
    const double dudt[3] = {0.0, 0.0, 0.0};
    double coeff = 0.0;
    run(dudt, coeff);
    for (int k = 1; k <= mesh::NUMBER_U; ++k) {
        const auto q = dof_position('u', k);
        const double f = q.x + 2.0 * q.y + 3.0 * p_fn(q.x, q.y) + 0.5 + 20.0;
        EXPECT_NEAR(ti_vect::ADV_U_RHS(k), start_u(q.x, q.y) + f, 1e-13) << "u dof " << k;
    }
    for (int k = 1; k <= mesh::NUMBER_V; ++k) {
        const auto q = dof_position('v', k);
        const double f = q.y * p_fn(q.x, q.y) - q.x;
        EXPECT_NEAR(ti_vect::ADV_V_RHS(k), start_v(q.x, q.y) + f, 1e-13) << "v dof " << k;
    }

    // A component whose handle names no function adds nothing and prints
    // nothing.
    mesh::LORENZ_FN_NUM_Y = 0;
    start_rhs();
    run(dudt, coeff);
    for (int k = 1; k <= mesh::NUMBER_V; ++k) {
        const auto q = dof_position('v', k);
        EXPECT_EQ(ti_vect::ADV_V_RHS(k), start_v(q.x, q.y));
    }
}

// A periodic pipe section: x in [0,2] periodic, r in [0,1] with the axis at
// r = 0, so that the nodes of the two ends share their dofs.
const std::string kPipe = "gvar_n 5\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
                          "btag 2 p 4\nbtag 4 p 4\n";

TEST_F(BodyTermsTest, CoriolisTermsReachEachDofOnce) {
    // Bottom: axis (tag 3, no condition), right 2, top wall 1, left 4.
    start_case(rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, 3, 2, 1, 4), kPipe, true);
    parameters::WVEL_ACTIVE = true;
    parameters::AXIROTATE_ACTIVE = true;
    parameters::AXIROTATE_OMEGA = 0.75;
    // Estimates and starting values that depend on r only, so that periodic
    // partners carry equal values and a repeated addition would show.
    auto w_fn = [](double, double y) { return 1.0 + 2.0 * y; };
    auto v_fn = [](double, double y) { return y * (1.0 - y); };
    auto rhs_fn = [](double, double y) { return 0.5 - y * y; };
    fill(U, 'u', start_u);
    fill(V, 'v', v_fn);
    fill(W, 'w', w_fn);
    const double dudt[3] = {0.0, 0.0, 0.0};
    double coeff = 0.0;
    auto start = [&] {
        fill(ti_vect::ADV_U_RHS, 'u', rhs_fn);
        fill(ti_vect::ADV_V_RHS, 'v', rhs_fn);
        fill(ti_vect::ADV_W_RHS, 'w', rhs_fn);
    };

    start();
    run(dudt, coeff);
    for (int k = 1; k <= mesh::NUMBER_U; ++k) {
        const auto q = dof_position('u', k);
        EXPECT_EQ(ti_vect::ADV_U_RHS(k), rhs_fn(q.x, q.y));
    }
    for (int k = 1; k <= mesh::NUMBER_V; ++k) {
        const auto q = dof_position('v', k);
        EXPECT_NEAR(ti_vect::ADV_V_RHS(k), rhs_fn(q.x, q.y) + 1.5 * w_fn(q.x, q.y), 1e-14)
            << "v dof " << k << " at " << q.x << ", " << q.y;
    }
    for (int k = 1; k <= mesh::NUMBER_W; ++k) {
        const auto q = dof_position('w', k);
        EXPECT_NEAR(ti_vect::ADV_W_RHS(k), rhs_fn(q.x, q.y) - 1.5 * v_fn(q.x, q.y), 1e-14)
            << "w dof " << k;
    }

    // No Coriolis term on a planar run, nor without the third component.
    for (int planar = 0; planar <= 1; ++planar) {
        parameters::AXISYMMETRIC = planar == 0;
        parameters::WVEL_ACTIVE = planar == 1;
        start();
        run(dudt, coeff);
        for (int k = 1; k <= mesh::NUMBER_V; ++k) {
            const auto q = dof_position('v', k);
            EXPECT_EQ(ti_vect::ADV_V_RHS(k), rhs_fn(q.x, q.y));
        }
        for (int k = 1; k <= mesh::NUMBER_W; ++k) {
            const auto q = dof_position('w', k);
            EXPECT_EQ(ti_vect::ADV_W_RHS(k), rhs_fn(q.x, q.y));
        }
    }
}

} // namespace
