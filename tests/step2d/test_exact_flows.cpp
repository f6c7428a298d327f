// Steady exact solutions kept by the step: Poiseuille flow in a channel with
// an outlet and in periodic channels driven by an imposed pressure gradient,
// a half channel with a symmetry boundary, the axisymmetric pipe, and uniform
// flow; and the approach to the parabolic profile from rest.
#include <cmath>
#include <string>
#include <tuple>

#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

double parabola(double, double y) { return 1.0 - y * y; }
double zero(double, double) { return 0.0; }

// x in [0,4], y in [-1,1], 4x2 elements: inflow 1 at x = 0, walls 2, outlet 3.
std::string channel_mesh() { return rect_mesh(4, 2, 0.0, 4.0, -1.0, 1.0, {2, 3, 2, 1}); }
// The outflow pairs a Dirichlet pressure with a zero normal gradient of the
// velocity, prescribed ("vel 2") or taken from the field ("vel 3").
std::string channel_bcs(const std::string& outflow_velocity = "vel 2 0.0 0.0") {
    return "gvar_n 7\n"
           "gvar_rkv 1.0\n"
           "gvar_dt 0.01\n"
           "btag 1 vel 1 '1-y*y' 0.0\n"
           "btag 2 vel 1 0.0 0.0\n"
           "btag 3 " + outflow_velocity + "\n"
           "btag 3 p 1 -8.0\n";
}
const std::string CHANNEL_BCS = channel_bcs();

// (order, advection form).  At order 1 the high-order pressure condition
// extrapolates the velocity with zero weights, so its viscous term vanishes
// and the inflow boundary, where dp/dn = 2, takes a first-order splitting
// error; the periodic channel below covers order 1.
class PoiseuilleChannel
    : public testing::TestWithParam<std::tuple<int, int, std::string>> {};

TEST_P(PoiseuilleChannel, StaysOnTheExactProfileForFiftySteps) {
    const auto [order, form, outflow] = GetParam();
    Case c(channel_mesh(), channel_bcs(outflow) + "gvar_init_field '1-y*y' 0.0 0.0 '-2*x'\n");
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    parameters::ADVECTION_FORM = form;
    c.init();
    c.step(50);
    EXPECT_NEAR(parameters::TIME, 0.5, 1e-12);
    // The outlet condition differentiates the field, which lifts the
    // rounding noise of third-order runs to a few 1e-10.
    const double tol = outflow == "vel 3" ? 1e-9 : 1e-10;
    EXPECT_LE(u_error(parabola), tol);
    EXPECT_LE(v_error(zero), tol);
    EXPECT_LE(p_error([](double x, double) { return -2.0 * x; }), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(OrdersAndForms, PoiseuilleChannel,
                         testing::Combine(testing::Values(2, 3), testing::Values(1, 2, 3),
                                          testing::Values("vel 2 0.0 0.0", "vel 3")));

TEST(ChannelFromRest, TheStoppingCriterionEndsStepsOnTheProfile) {
    Case c(channel_mesh(), CHANNEL_BCS);
    c.init();
    parameters::STOPCRIT = 1e-12;
    std::string last;
    int calls = 0;
    while (parameters::KEEP_STEPPING && calls < 5000) {
        last = c.step(1);
        ++calls;
    }
    ASSERT_FALSE(parameters::KEEP_STEPPING);
    const auto lines = lines_of(last);
    ASSERT_EQ(lines.size(), 4u) << last;
    EXPECT_EQ(lines[0].rfind("+  1: t = ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "   ***** Stopping criterion reached - time stepping stopped. *****");
    EXPECT_EQ(lines[3], "");
    EXPECT_LE(u_error(parabola), 1e-9);
    EXPECT_LE(v_error(zero), 1e-9);
}

class PeriodicChannel : public testing::TestWithParam<int> {};

TEST_P(PeriodicChannel, ImposedGradientKeepsTheProfileWithoutAnyPressureDirichletValue) {
    // x in [0,2] periodic (tags 3 and 4), walls at y = -1 and 1 (tag 2).
    Case c(rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 4}),
           "gvar_n 7\ngvar_rkv 10\ngvar_dt 0.01\n"
           "btag 2 vel 1 0.0 0.0\n"
           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
           "gvar_init_field '1-y*y' 0.0 0.0\n");
    EXPECT_EQ(mesh::NMD_P, 0);
    parameters::ORDER_VELOCITY = GetParam();
    parameters::ORDER_PRESSURE = GetParam() - 1;
    c.init();
    parameters::PGRAD_X = 0.2;
    c.step(200);
    EXPECT_LE(u_error(parabola), 1e-9);
    EXPECT_LE(v_error(zero), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Orders, PeriodicChannel, testing::Values(1, 2, 3));

const std::string HALF_CHANNEL =
    "gvar_n 7\ngvar_rkv 10\ngvar_dt 0.01\n"
    "btag 1 vel 5\n"
    "btag 2 vel 1 0.0 0.0\n"
    "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n";
// y in [0,1]: symmetry at y = 0 (tag 1), wall at y = 1 (tag 2), periodic in x.
std::string half_channel_mesh() { return rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}); }

TEST(HalfChannel, SymmetryBoundaryKeepsTheExactProfile) {
    Case c(half_channel_mesh(), HALF_CHANNEL + "gvar_init_field '1-y*y' 0.0 0.0\n");
    ASSERT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
    c.init();
    parameters::PGRAD_X = 0.2;
    c.step(100);
    EXPECT_LE(u_error(parabola), 1e-10);
    EXPECT_LE(v_error(zero), 1e-10) << "v error";
}

TEST(HalfChannel, SymmetryBoundaryFlowReachesTheProfileFromRest) {
    // The slowest mode decays like exp(-(pi/2)^2 t / RKV): t = 250 leaves
    // about 2e-27 of it.
    Case c(half_channel_mesh(), HALF_CHANNEL + "gvar_dt 0.05\n");
    c.init();
    parameters::PGRAD_X = 0.2;
    c.step(5000);
    EXPECT_LE(u_error(parabola), 1e-10);
    EXPECT_LE(v_error(zero), 1e-10) << "v error";
}

TEST(AxisymmetricPipe, PoiseuilleProfileStaysExactAndTheAxisVelocityIsZero) {
    // x in [0,2] periodic, r in [0,1]: the axis (tag 1) has no condition,
    // the wall at r = 1 (tag 2).
    Case c(rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}),
           "gvar_n 7\ngvar_rkv 10\ngvar_dt 0.01\n"
           "btag 2 vel 1 0.0 0.0\n"
           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
           "gvar_init_field '1-y*y' 0.0 0.0\n");
    parameters::AXISYMMETRIC = true;
    c.init();
    parameters::PGRAD_X = 0.4;
    for (int s = 0; s < 20; ++s) {
        c.step(5);
        for (int d = 1; d <= mesh::NUMBER_V; ++d) {
            if (mesh::GLOBAL_Y(mesh::INDX_V_TO_X(d)) < 1e-11) { ASSERT_EQ(ti_vect::V_G3(d), 0.0) << d; }
        }
    }
    EXPECT_LE(u_error(parabola), 1e-8);
    EXPECT_LE(v_error(zero), 1e-8);
}

TEST(UniformFlow, IsPreservedByEveryAdvectionForm) {
    // u = 1 on the inflow (1), bottom and top (2); outlet with p = 0 (3).
    for (int form : {1, 2, 3}) {
        Case c(rect_mesh(3, 2, 0.0, 3.0, 0.0, 1.0, {2, 3, 2, 1}),
               "gvar_n 6\ngvar_rkv 50\ngvar_dt 0.01\n"
               "btag 1 vel 1 1.0 0.0\nbtag 2 vel 1 1.0 0.0\n"
               "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
               "gvar_init_field 1.0 0.0 0.0 0.0\n");
        parameters::ADVECTION_FORM = form;
        c.init();
        c.step(30);
        EXPECT_LE(u_error([](double, double) { return 1.0; }), 1e-13) << form;
        EXPECT_LE(v_error(zero), 1e-13) << form;
        EXPECT_LE(p_error(zero), 1e-13) << form;
    }
}

} // namespace

namespace {

TEST(ScalarTask, AUniformScalarStaysUniformBesideThePoiseuilleFlowOnAThreadTeam) {
    Case c(channel_mesh(), CHANNEL_BCS +
                               "btag 1 s 1 1.0\nbtag 2 s 1 1.0\nbtag 3 s 3\n"
                               "gvar_init_field '1-y*y' 0.0 0.0 '-2*x'\n"
                               "gvar_init_scalar_field 1.0\n");
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    c.init();
    parameters::NUM_THREADS = 3;
    const auto out = c.step(20);
    EXPECT_NE(out.find("max change (vel / scalar): "), std::string::npos) << out;
    EXPECT_LE(u_error(parabola), 1e-10);
    EXPECT_LE(v_error(zero), 1e-10) << "v error";
    EXPECT_LE(max_error(ti_vect::S_G3, mesh::INDX_S_TO_X, [](double, double) { return 1.0; }), 1e-12);
}

} // namespace
