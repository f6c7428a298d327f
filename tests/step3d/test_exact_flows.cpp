// Plane Poiseuille flow in a box kept exact by the 3D step: periodic in x
// and driven by an imposed pressure gradient with Dirichlet or symmetry z
// faces, and between an inflow and an outflow; the approach to the profile
// from rest with symmetry faces, ended by the stopping criterion (the half
// duct against the whole one is in the symmetry tests).
#include <ostream>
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

// Test names and listings show the case by name, not its bytes.
void PrintTo(Kind k, std::ostream* os) {
    *os << (k == Kind::periodic_dirichlet_z ? "periodic_dirichlet_z"
            : k == Kind::periodic_symmetry_z ? "periodic_symmetry_z" : "inflow_outflow");
}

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
    if (kind == Kind::periodic_symmetry_z) { EXPECT_TRUE(parameters::SYMMETRY_BC_ACTIVE); }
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
    if (kind == Kind::periodic_symmetry_z) { EXPECT_LE(largest_w_on_z_faces(), 1e-14); }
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
    EXPECT_EQ(lines[n - 2], "   ***** Stopping criterion reached - time stepping stopped. *****");
    EXPECT_EQ(lines[n - 1], "");
    EXPECT_LE(u_error(parabola), 1e-8);
    EXPECT_LE(v_error(zero3), 1e-8);
    EXPECT_LE(w_error(zero3), 1e-8);
}

} // namespace
