// Plane Poiseuille flow in a box kept exact by the 3D step: periodic in x
// and driven by an imposed pressure gradient with Dirichlet or symmetry z
// faces, and between an inflow and an outflow; the approach to the profile
// from rest with symmetry faces, ended by the stopping criterion; a half
// duct with a symmetry plane against the whole duct.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "step3d_support.hpp"

namespace {

using namespace step3d_test;

double parabola(double, double y, double) { return 1.0 - y * y; }

// x in [0,4], y in [-1,1], z in [0,1] in 2 x 2 x 1 elements: faces x = 0 (tag
// 1), x = 4 (3), walls y = -1, 1 (2), z = 0, 1 (4).
std::string channel_box() { return box(2, 2, 1, {0, -1, 0}, {4, 1, 1}, {1, 3, 2, 2, 4, 4}).text(); }

enum class Kind { periodic_dirichlet_z, periodic_symmetry_z, inflow_outflow };

std::string channel_cfg(Kind kind) {
    std::string s = "gvar_n 5\ngvar_rkv 1.0\ngvar_dt 0.01\nbtag 2 vel 1 0.0 0.0 0.0\n";
    switch (kind) {
        case Kind::periodic_dirichlet_z:
            return s + "btag 1 vel 4\nbtag 1 p 4\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 1 '1-y*y' 0.0 0.0\n";
        case Kind::periodic_symmetry_z:
            return s + "btag 1 vel 4\nbtag 1 p 4\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 5\n";
        default:
            return s + "btag 1 vel 1 '1-y*y' 0.0 0.0\nbtag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 -8.0\n"
                       "btag 4 vel 1 '1-y*y' 0.0 0.0\n";
    }
}

// Largest |w| at the w dofs on z = 0 or z = 1 away from the walls.
double largest_w_on_z_faces() {
    double m = 0.0;
    for (long d = 1; d <= ti_vect::W_G3.size(); ++d) {
        const int g = mesh::INDX_W_TO_X(d);
        const double y = mesh::GLOBAL_Y(g), z = mesh::GLOBAL_Z(g);
        if ((z == 0.0 || z == 1.0) && std::fabs(y) < 1.0 - 1e-12) m = std::max(m, std::fabs(ti_vect::W_G3(d)));
    }
    return m;
}

// (kind, order, advection form)
class PoiseuilleBox : public testing::TestWithParam<std::tuple<Kind, int, int>> {};

TEST_P(PoiseuilleBox, StaysOnTheExactProfileForTwentySteps) {
    const auto [kind, order, form] = GetParam();
    const bool periodic = kind != Kind::inflow_outflow;
    Case c(channel_box(), channel_cfg(kind) + "gvar_init_field '1-y*y' 0.0 0.0 " + (periodic ? "0.0" : "'-2*x'") + "\n");
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    parameters::ADVECTION_FORM = form;
    if (periodic) parameters::PGRAD_X = 2.0;
    c.init();
    if (kind == Kind::periodic_symmetry_z) EXPECT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
    step3(20);
    EXPECT_NEAR(parameters::TIME, 0.2, 1e-12);
    EXPECT_LE(u_error(parabola), 1e-10);
    EXPECT_LE(v_error(zero3), 1e-10);
    EXPECT_LE(w_error(zero3), 1e-10);
    if (periodic)
        EXPECT_LE(p_error_without_mean(zero3), 1e-8);
    else
        EXPECT_LE(max_error(ti_vect::P_G, mesh::INDX_P_TO_X, [](double x, double, double) { return -2.0 * x; }),
                  1e-8);
    if (kind == Kind::periodic_symmetry_z) EXPECT_LE(largest_w_on_z_faces(), 1e-14);
}

INSTANTIATE_TEST_SUITE_P(KindsOrdersAndForms, PoiseuilleBox,
                         testing::Combine(testing::Values(Kind::periodic_dirichlet_z, Kind::periodic_symmetry_z,
                                                          Kind::inflow_outflow),
                                          testing::Values(2, 3), testing::Values(1, 2, 3)));

TEST(PoiseuilleBoxFromRest, SymmetryFacesReachTheProfileAndTheStoppingCriterionEndsTheSteps) {
    Case c(channel_box(), channel_cfg(Kind::periodic_symmetry_z));
    parameters::PGRAD_X = 2.0;
    c.init();
    parameters::STOPCRIT = 1e-12;
    std::string last;
    int calls = 0;
    while (parameters::KEEP_STEPPING && calls < 200) {
        last = step3(100);
        ++calls;
    }
    ASSERT_FALSE(parameters::KEEP_STEPPING);
    const auto lines = lines_of(last);
    ASSERT_GE(lines.size(), 4u) << last;
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 4].rfind("+  ", 0), 0u) << lines[n - 4];
    EXPECT_EQ(lines[n - 3], "");
    EXPECT_EQ(lines[n - 2], "   ***** Stopping criterion reached - time stepping cessated. *****");
    EXPECT_EQ(lines[n - 1], "");
    EXPECT_LE(u_error(parabola), 1e-8);
    EXPECT_LE(v_error(zero3), 1e-8);
    EXPECT_LE(w_error(zero3), 1e-8);
}

// Duct flow developing from rest: inflow (1 - y^2)(1 - z^2) at x = 0 into
// x in [0,3], y in [-1,1], walls at y = -1, 1, an outlet with p = 0 at x = 3.
// The whole duct has walls at z = -1 and 1; the half duct z in [0,1] a wall
// at z = 1 and a symmetry plane at z = 0.  Returns u, v, w and p at the
// nodes with z >= 0, in the order of the sorted node coordinates.
std::vector<std::array<double, 7>> duct_after_steps(bool half, int steps, int n) {
    const std::string cfg = "gvar_n " + std::to_string(n) + "\ngvar_rkv 10\ngvar_dt 0.01\n"
                            "btag 1 vel 1 '(1-y*y)*(1-z*z)' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                            "btag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\n" +
                            std::string(half ? "btag 4 vel 5\n" : "btag 4 vel 1 0.0 0.0 0.0\n");
    const HexMesh m = half ? box(2, 2, 1, {0, -1, 0}, {3, 1, 1}, {1, 3, 2, 2, 4, 2})
                           : box(2, 2, 2, {0, -1, -1}, {3, 1, 1}, {1, 3, 2, 2, 4, 4});
    Case c(m.text(), cfg);
    c.init();
    step3(steps);
    std::vector<std::array<double, 7>> out;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const int g = mesh::INDX_U_TO_X(d);
        if (mesh::GLOBAL_Z(g) < -1e-12) continue;
        out.push_back({mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g), ti_vect::U_G3(d), ti_vect::V_G3(d),
                       ti_vect::W_G3(d), 0.0});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The symmetry faces are imposed after the viscous solves, node by node:
// zero shear holds at the face nodes of each element, where the whole duct
// has it only in the weak sense across the element faces at z = 0.  So the
// half duct agrees with the whole one up to a discretisation difference on
// that plane: a few thousandths at N = 6, shrinking as N grows (it does not
// depend on the time step).
TEST(SymmetryPlane3D, TheHalfDuctFollowsTheWholeDuctAsTheOrderGrows) {
    std::vector<double> differences;
    for (int n : {6, 8}) {
        const auto whole = duct_after_steps(false, 50, n);
        const auto half = duct_after_steps(true, 50, n);
        ASSERT_EQ(whole.size(), half.size());
        double largest = 0.0, scale = 0.0;
        for (size_t i = 0; i < whole.size(); ++i) {
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(whole[i][k], half[i][k], 1e-12);
            for (int k = 3; k < 6; ++k) largest = std::max(largest, std::fabs(whole[i][k] - half[i][k]));
            scale = std::max(scale, std::fabs(whole[i][3]));
        }
        EXPECT_GT(scale, 0.9);  // the flow has developed
        differences.push_back(largest);
        RecordProperty("difference_N" + std::to_string(n), std::to_string(largest));
    }
    EXPECT_LE(differences[0], 5e-3);
    EXPECT_LE(differences[1], differences[0] / 2.0);
}

} // namespace
