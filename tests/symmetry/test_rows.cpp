// Which velocity components the viscous solves hold on symmetry sides: a
// bottom that runs along x, then bends up at (1, 0).  Along x the v dofs are
// held at zero, on the slanted part the normal component is a constraint,
// at the bend both components are held, and a Dirichlet inflow keeps its
// values.  After steps the conditions hold exactly.
#include <cmath>
#include <string>

#include "mesh/elem_num.hpp"
#include "operators/symmetry_rows.hpp"
#include "symmetry/symmetry_support.hpp"

namespace {

using namespace step2d_test;

// Element 1 is [0,1] x [0,1]; element 2 has the corners (1,0), (2,0.5),
// (2,1.5), (1,1).  Bottom sides: tag 1 (symmetry); top 2 (wall), left 3
// (inflow), right 4 (outlet with p = 0).
const char* BENT_MESH =
    "6\n0 0 1\n1 0 2\n2 0.5 3\n0 1 4\n1 1 5\n2 1.5 6\n2\n"
    "1 1 2 5 4 1 0 2 3 1\n"
    "2 2 3 6 5 1 4 2 0 1\n";
const char* BENT_CFG =
    "gvar_n 6\ngvar_rkv 10\ngvar_dt 0.01\n"
    "btag 1 vel 5\n"
    "btag 2 vel 1 0.0 0.0\n"
    "btag 3 vel 1 '4*y*(1-y)' 0.0\n"
    "btag 4 vel 2 0.0 0.0\nbtag 4 p 1 0.0\n";

bool contains(const core::Array<int, 1>& a, int d) {
    for (long i = 1; i <= a.size(); ++i)
        if (a(i) == d) return true;
    return false;
}

int geometry_node_at(double x, double y) {
    for (int g = 1; g <= mesh::NUMBER_X; ++g)
        if (std::fabs(mesh::GLOBAL_X(g) - x) < 1e-12 && std::fabs(mesh::GLOBAL_Y(g) - y) < 1e-12) return g;
    return 0;
}

TEST(SymmetryRows, BentBottomHoldsConstrainsAndKeepsDirichletValues) {
    Case c(BENT_MESH, BENT_CFG);
    c.init();
    namespace sr = symmetry_rows;
    const int n = parameters::N;

    // Along x: every v dof of the first bottom but the inflow corner.
    for (int k = 1; k <= n; ++k) {
        const int g = mesh::GLOBAL_NUMBER(mesh::ELEM_NUM_MAP(1, k, 1), 1);
        const int dv = mesh::INDX_X_TO_V(g);
        EXPECT_EQ(contains(sr::HELD_V, dv), k > 1) << k;
    }
    const int corner = geometry_node_at(0.0, 0.0), bend = geometry_node_at(1.0, 0.0);
    ASSERT_GT(corner, 0);
    ASSERT_GT(bend, 0);
    EXPECT_GT(mesh::INDX_X_TO_V(corner), mesh::NMH_V);  // the inflow's Dirichlet value
    // The bend holds both components and carries no constraint.
    EXPECT_TRUE(contains(sr::HELD_U, mesh::INDX_X_TO_U(bend)));
    EXPECT_TRUE(contains(sr::HELD_V, mesh::INDX_X_TO_V(bend)));
    EXPECT_FALSE(contains(sr::OBLIQUE_U, mesh::INDX_X_TO_U(bend)));
    // The slanted bottom's other nodes, its outlet end included, are
    // constrained with the unit normal of the slope (-1, 2)/sqrt(5), up to sign.
    ASSERT_EQ(sr::NUM_OBLIQUE, n - 1);
    for (int s = 1; s <= sr::NUM_OBLIQUE; ++s) {
        EXPECT_NEAR(std::fabs(sr::OBLIQUE_NX(s)), 1.0 / std::sqrt(5.0), 1e-12);
        EXPECT_NEAR(sr::OBLIQUE_NX(s) * sr::OBLIQUE_NY(s), -2.0 / 5.0, 1e-12);
    }
    EXPECT_EQ(sr::HELD_U.size(), 1);

    c.step(20);
    for (long i = 1; i <= sr::HELD_U.size(); ++i) EXPECT_EQ(ti_vect::U_G3(sr::HELD_U(i)), 0.0);
    for (long i = 1; i <= sr::HELD_V.size(); ++i) EXPECT_EQ(ti_vect::V_G3(sr::HELD_V(i)), 0.0);
    double speed = 0.0;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) speed = std::max(speed, std::fabs(ti_vect::U_G3(d)));
    ASSERT_GT(speed, 0.5);
    for (int s = 1; s <= sr::NUM_OBLIQUE; ++s) {
        const double un = sr::OBLIQUE_NX(s) * ti_vect::U_G3(sr::OBLIQUE_U(s)) +
                          sr::OBLIQUE_NY(s) * ti_vect::V_G3(sr::OBLIQUE_V(s));
        EXPECT_LE(std::fabs(un), 1e-12 * speed) << s;
        // The tangential component is free, not held.
        EXPECT_GT(std::fabs(ti_vect::U_G3(sr::OBLIQUE_U(s))), 1e-6) << s;
    }
}

} // namespace
