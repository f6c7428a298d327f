// The acceleration of a moving frame of reference: backward differences of
// the frame velocity at the order of the velocity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/parameters.hpp"
#include "input/math_parser.hpp"
#include "mesh/mesh.hpp"
#include "step2d_extras/extras_support.hpp"
#include "timeint/ti_step_forces.hpp"

namespace {

using extras_test::compile;

class MovrefTest : public testing::Test {
protected:
    void SetUp() override {
        saved_order_ = parameters::ORDER_VELOCITY;
        mesh::NDIM = 2;
        parameters::WVEL_ACTIVE = false;
        parameters::TIME = 1.0;
        parameters::DT = 0.1;
        parameters::RKV = 50.0;
    }
    void TearDown() override {
        for (int h : handles_) math_parser::S_DESTROYFN(h);
        mesh::MOVREF_FN_NUM_U = mesh::MOVREF_FN_NUM_V = mesh::MOVREF_FN_NUM_W = 0;
        parameters::ORDER_VELOCITY = saved_order_;
        parameters::WVEL_ACTIVE = false;
    }
    void frame(const std::string& u, const std::string& v, const std::string& w) {
        mesh::MOVREF_FN_NUM_U = keep(compile(u));
        mesh::MOVREF_FN_NUM_V = keep(compile(v));
        mesh::MOVREF_FN_NUM_W = keep(compile(w));
    }
    int keep(int h) {
        handles_.push_back(h);
        return h;
    }
    std::vector<int> handles_;
    int saved_order_ = 3;
};

TEST_F(MovrefTest, ConstantAndLinearFrameVelocities) {
    // u = 2 + 3t, v = -5 (constant), w = 4 - t: accelerations 3, 0, -1 at
    // every order.
    frame("2+3*t", "-5", "4-t");
    parameters::WVEL_ACTIVE = true;
    for (int J = 1; J <= 3; ++J) {
        parameters::ORDER_VELOCITY = J;
        double dudt[3] = {99.0, 99.0, 99.0};
        ti_step::CALCULATE_MOVREF_DUDT(dudt);
        EXPECT_NEAR(dudt[0], 3.0, 1e-12) << "order " << J;
        EXPECT_NEAR(dudt[1], 0.0, 1e-12) << "order " << J;
        EXPECT_NEAR(dudt[2], -1.0, 1e-12) << "order " << J;
    }
}

TEST_F(MovrefTest, QuadraticIsExactAtOrdersTwoAndThree) {
    // u = t^2 at TIME 1, DT 0.1: samples 1, 0.81, 0.64, 0.49.  Orders 2 and
    // 3 give 2t = 2; order 1 gives (1 - 0.81) / 0.1 = 1.9.
    frame("t*t", "0.5*t*t-t", "0");
    const double expected_u[4] = {0.0, 1.9, 2.0, 2.0};
    const double expected_v[4] = {0.0, 0.5 * 1.9 - 1.0, 0.0, 0.0};
    for (int J = 1; J <= 3; ++J) {
        parameters::ORDER_VELOCITY = J;
        double dudt[3] = {0.0, 0.0, 0.0};
        ti_step::CALCULATE_MOVREF_DUDT(dudt);
        EXPECT_NEAR(dudt[0], expected_u[J], 1e-12) << "order " << J;
        EXPECT_NEAR(dudt[1], J == 1 ? expected_v[1] : 0.0, 1e-12) << "order " << J;
    }
}

TEST_F(MovrefTest, FrameVelocityIsTakenAtTheOrigin) {
    // x, y, z, p and sr are 0; rkv is RKV (50).
    frame("t+100*x+10*y+z+p+sr+rkv", "rkv*t", "0");
    parameters::ORDER_VELOCITY = 2;
    double dudt[3] = {0.0, 0.0, 0.0};
    ti_step::CALCULATE_MOVREF_DUDT(dudt);
    EXPECT_NEAR(dudt[0], 1.0, 1e-11);
    EXPECT_NEAR(dudt[1], 50.0, 1e-10);
}

TEST_F(MovrefTest, WithoutThirdComponentTheWFunctionIsNotUsed) {
    // In 2D without w the third component is left as it was; the w
    // function (here one that names no compiled function) is not consulted.
    frame("t", "0", "t");
    parameters::ORDER_VELOCITY = 3;
    double dudt[3] = {0.0, 0.0, 7.25};
    ti_step::CALCULATE_MOVREF_DUDT(dudt);
    EXPECT_EQ(dudt[2], 7.25);
    EXPECT_NEAR(dudt[0], 1.0, 1e-12);
    // A hexahedral mesh forms it.
    mesh::NDIM = 3;
    ti_step::CALCULATE_MOVREF_DUDT(dudt);
    EXPECT_NEAR(dudt[2], 1.0, 1e-12);
    mesh::NDIM = 2;
}

TEST_F(MovrefTest, HandlesThatNameNoFunctionGiveZero) {
    mesh::MOVREF_FN_NUM_U = 0;
    mesh::MOVREF_FN_NUM_V = 987654;
    testing::internal::CaptureStdout();
    double dudt[3] = {1.0, 1.0, 1.0};
    ti_step::CALCULATE_MOVREF_DUDT(dudt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dudt[0], 0.0);
    EXPECT_EQ(dudt[1], 0.0);
}

} // namespace
