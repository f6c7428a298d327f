// The reconstructed base velocity and the pulsatile inflow values of the 2D
// step, with stand-ins for the subsystems that provide them.
#include <gtest/gtest.h>

#include "core/parameters.hpp"
#include "core/array.hpp"
#include "mesh/global_number.hpp"
#include "step2d_extras/extras_support.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using core::Array;

// Checks two ways the 2D step can take velocity or pressure from outside the solver. The first
// test passes a profile callback straight to the inflow routine. The second installs a function in
// the global pointer ti_step::reconstruct_field, which reconstruct_base_velocity_2d reads, and so
// it must set and clear that pointer around the call.
TEST(InflowProfileTest, ProfileOverridesTheListedDofsInOrder) {
    Array<double, 1> est(8);
    for (int i = 1; i <= 8; ++i) est(i) = 100.0 + i;
    Array<int, 1> nodes(4);
    Array<double, 1> radii(4);
    // Dof 5 is listed twice: the later entry wins.
    const int listed[4] = {2, 5, 7, 5};
    const double r[4] = {0.0, 0.25, 0.5, 0.75};
    for (int k = 1; k <= 4; ++k) {
        nodes(k) = listed[k - 1];
        radii(k) = r[k - 1];
    }
    parameters::TIME = 0.5;
    ti_step::apply_womersley_inflow(est.view(), 4, nodes, radii,
                                    [](double R, double T) { return 1.0 - R * R + 10.0 * T; });
    // Index 0 is padding for the 1-based dofs. With TIME 0.5 the profile adds 5, so dof 2 at
    // radius 0 gets 1 - 0 + 5 = 6, and dof 5 keeps the value for radius 0.75, not 0.25. All terms
    // are exact in binary, which allows EXPECT_EQ.
    const double expected[9] = {0, 101.0, 6.0, 103.0, 104.0, 1.0 - 0.5625 + 5.0, 106.0,
                                1.0 - 0.25 + 5.0, 108.0};
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(est(i), expected[i]) << "dof " << i;
    // A count of zero writes nothing.
    ti_step::apply_womersley_inflow(est.view(), 0, nodes, radii, nullptr);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(est(i), expected[i]);
}

// Stores u and p only.
bool stored_u_and_p(char var, double time, core::View1<double> field) {
    // Returning false leaves the field untouched, which is how V_G3 keeps its fill value below.
    if (var != 'u' && var != 'p') return false;
    // Opposite signs make a mix-up of u and p visible.
    const double base = var == 'u' ? 1.0 : -1.0;
    for (long i = 1; i <= field.size(); ++i) field(i) = base * (time + static_cast<double>(i));
    return true;
}

TEST(ReconstructionTest, StoredVariablesTakeTheReconstruction) {
    using namespace ti_vect;
    extras_test::start_case(extras_test::rect_mesh(2, 1, 0.0, 2.0, 0.0, 1.0, 1, 1, 1, 1),
                            "gvar_n 4\nbtag 1 vel 1 0.0 0.0\n");
    parameters::TIME = 3.0;
    U_G3.fill(5.0);
    V_G3.fill(6.0);
    P_G.fill(7.0);
    // Nothing connected: nothing changes.
    ti_step::reconstruct_field = nullptr;
    ti_step::reconstruct_base_velocity_2d();
    EXPECT_EQ(U_G3(1), 5.0);
    EXPECT_EQ(P_G(1), 7.0);

    ti_step::reconstruct_field = stored_u_and_p;
    ti_step::reconstruct_base_velocity_2d();
    // The pointer is global and would otherwise stay set for later tests.
    ti_step::reconstruct_field = nullptr;
    for (int i = 1; i <= mesh::NUMBER_U; ++i) EXPECT_EQ(U_G3(i), 3.0 + i);
    for (int i = 1; i <= mesh::NUMBER_P; ++i) EXPECT_EQ(P_G(i), -(3.0 + i));
    for (int i = 1; i <= mesh::NUMBER_V; ++i) EXPECT_EQ(V_G3(i), 6.0);
}

} // namespace
