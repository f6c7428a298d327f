// The rotating reference frame: ROTATE's refusals and messages, and the frame
// velocity at every u and v degree of freedom.
#include "floquet/floquet_support.hpp"

#include "app/cmd_pert.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace {

using floquet_test::run;
using floquet_test::split_lines;
using init2d_test::Square;

class RotatingFrame : public floquet_test::SquareRun {};

TEST_F(RotatingFrame, VectorsAreTheSolidBodyVelocity) {
    Square sq;
    using namespace mesh;
    struct Case { double x0, y0, omega; };
    for (const Case c : {Case{0, 0, 1}, Case{1, 2, 0.5}, Case{0, 0, -1}, Case{0.25, 0.75, 3}}) {
        SCOPED_TRACE(testing::Message() << c.x0 << " " << c.y0 << " " << c.omega);
        parameters::ROTATE_X0 = c.x0;
        parameters::ROTATE_Y0 = c.y0;
        parameters::ROTATE_OMEGA = c.omega;
        parameters::ROTATE_ACTIVE = true;
        testing::internal::CaptureStdout();
        floquet::CALC_ROTATION_VECTORS();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "     Building vectors for rotational reference frame calculations...done!\n");
        ASSERT_EQ(floquet::ROTATE_U.extent(1), NUMBER_U);
        ASSERT_EQ(floquet::ROTATE_V.extent(1), NUMBER_V);
        for (int d = 1; d <= NUMBER_U; ++d)
            EXPECT_EQ(floquet::ROTATE_U(d), -(c.omega * (GLOBAL_Y(INDX_U_TO_X(d)) - c.y0)));
        for (int d = 1; d <= NUMBER_V; ++d)
            EXPECT_EQ(floquet::ROTATE_V(d), c.omega * (GLOBAL_X(INDX_V_TO_X(d)) - c.x0));
    }
}

TEST_F(RotatingFrame, RotateRefusesSmallRatesAndBuildsOnlyAfterInit) {
    Square sq;
    floquet::ROTATE_U.deallocate();
    EXPECT_EQ(run(cmd_interface::command_rotate, "rotate 1 2"),
              "     Error: Insufficient parameters input for ROTATE routine. See HELP ROTATE.\n");
    EXPECT_EQ(parameters::ROTATE_X0, 0.0);
    for (const char* small : {"0", "1e-12"}) {
        EXPECT_EQ(run(cmd_interface::command_rotate, std::string("rotate 1 2 ") + small),
                  "     Error: Angular velocity too small. Rotating reference frame not established.\n");
        EXPECT_FALSE(parameters::ROTATE_ACTIVE);
        EXPECT_EQ(parameters::ROTATE_X0, 1.0);  // the values read stay stored
    }
    auto lines = split_lines(run(cmd_interface::command_rotate, "rotate 0.5 -1 1e-11"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "     Coordinates of rotating reference frame      = (0.5, -1).");
    EXPECT_EQ(lines[1].substr(0, 52), "     Angular velocity of rotating reference frame = ");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 32), " radian per unit time (+ve ACW).");
    EXPECT_EQ(lines[2], "     Note: Rotating reference frame will only affect a 2D Cartesian perturbation field");
    EXPECT_EQ(lines[3], "           for stability analysis when FREEZE is active.");
    EXPECT_TRUE(parameters::ROTATE_ACTIVE);
    EXPECT_FALSE(floquet::ROTATE_U.is_allocated());

    parameters::IS_INITIALISED = true;
    lines = split_lines(run(cmd_interface::command_rotate, "rotate 0 0 -2e-11"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "     Building vectors for rotational reference frame calculations...done!");
    parameters::IS_INITIALISED = false;
}

TEST_F(RotatingFrame, InitBuildsTheVectorsWithPerturbationsOrAFrame) {
    struct Case { bool pert, rotate; };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << c.pert << " " << c.rotate);
        floquet_test::reset_perturbation_state();
        floquet::ROTATE_U.deallocate();
        Square sq;
        if (c.pert) run(cmd_interface::command_pert, "pert 1");
        if (c.rotate) run(cmd_interface::command_rotate, "rotate 0 0 2");
        const auto lines = init2d_test::init_lines();
        const bool built = std::find(lines.begin(), lines.end(),
                                     "     Building vectors for rotational reference frame calculations...done!") !=
                           lines.end();
        EXPECT_EQ(built, c.rotate);  // a perturbation run without a frame says nothing of one
        EXPECT_EQ(floquet::ROTATE_U.is_allocated(), c.pert || c.rotate);
    }
}

} // namespace
