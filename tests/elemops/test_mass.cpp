// Mass weights of the element nodes and the inverse assembled mass.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "elemops_support.hpp"

using namespace elemops_test;
using element::INV_MG_S;
using element::INV_MG_U;
using element::INV_MG_V;
using element::INV_MG_W;
using element::INV_MG_X;
using element::WE;

namespace {

double sum_of(const core::Array<double, 1>& a) { return std::accumulate(a.begin(), a.end(), 0.0); }

// The inverse mass holds one over each assembled weight, so adding the reciprocals gives back the
// total mass. No weight may be lost or counted twice in a numbering if this is to match the sum of
// WE.
double sum_of_reciprocals(const core::Array<double, 1>& a) {
    double s = 0.0;
    for (double x : a) s += 1.0 / x;
    return s;
}

// Copies the values, so that a later rebuild of the array cannot alter the saved ones.
std::vector<double> as_vector(const core::Array<double, 1>& a) { return {a.begin(), a.end()}; }

// The weights come first because the assembly sums them per degree of freedom and then inverts the
// sums.
void build_mass() {
    element::MAKE_WE();
    element::assemble_inverse_mass();
}

} // namespace

TEST(MassWeights, ThreeNodesGiveNinthsOfTheJacobianAndSumToTheArea) {
    reset_run();
    build_mesh_2d(rect_mesh({0.0, 0.7, 2.0}, {0.0, 0.4, 1.5}), 3);
    const std::string out = captured(build_mass);
    EXPECT_EQ(split_lines(out), (Lines{"     Elemental mass matrices built.",
                                       "     Global inverse mass matrices assembled & inverted."}));

    const double hx[2] = {0.7, 1.3}, hy[2] = {0.4, 1.1};
    for (int e = 1; e <= 4; ++e) {
        // Elements run along x first: e = 3 takes hx[0] and hy[1], so J = 0.7 * 1.1 / 4 = 0.1925.
        const double J = hx[(e - 1) % 2] * hy[(e - 1) / 2] / 4.0;
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            // Counts the directions in which the node sits at an end. The three-point weights are
            // 1/3, 4/3, 1/3, so a corner gets 1/9, a mid-side node 4/9 and the centre 16/9 of J.
            const int ends = (mesh::LOCAL_SORT_P(j) != 2) + (mesh::LOCAL_SORT_Q(j) != 2);
            const double expected = ends == 2 ? J / 9.0 : ends == 1 ? 4.0 * J / 9.0 : 16.0 * J / 9.0;
            EXPECT_NEAR(WE((e - 1) * 9 + j), expected, 1e-15 * expected) << e << " " << j;
        }
    }
    EXPECT_NEAR(sum_of(WE), 3.0, 1e-14);
    for (const auto* inv : {&INV_MG_X, &INV_MG_U, &INV_MG_V, &INV_MG_W})
        EXPECT_NEAR(sum_of_reciprocals(*inv), sum_of(WE), 1e-13);
    EXPECT_EQ(INV_MG_X.size(), mesh::NUMBER_X);
    EXPECT_EQ(INV_MG_U.size(), mesh::NUMBER_U);
    EXPECT_FALSE(INV_MG_S.is_allocated());

    // The centre node of the mesh is shared by four elements, each holding
    // one vertex weight there.
    const int centre = mesh::GLOBAL_NUMBER(3, 1);
    ASSERT_EQ(mesh::GLOBAL_NUMBER(4, 2), centre);
    // The four Jacobians add up to 3 / 4, a quarter of the area, so the shared weight comes to
    // 0.75 / 9 = 1/12.
    double shared = 0.0;
    for (int e = 1; e <= 4; ++e)
        for (int j = 1; j <= 4; ++j)
            if (mesh::GLOBAL_NUMBER(j, e) == centre) shared += WE((e - 1) * 9 + j);
    EXPECT_DOUBLE_EQ(1.0 / INV_MG_X(centre), shared);
    // An interior node belongs to one element only.
    EXPECT_EQ(INV_MG_X(mesh::GLOBAL_NUMBER(9, 3)), 1.0 / WE(2 * 9 + 9));
}

TEST(MassWeights, TwoNodesGiveTheJacobians) {
    reset_run();
    build_mesh_2d(rect_mesh({0.0, 0.5, 2.0}, {0.0, 1.0}), 2);
    captured(build_mass);
    // The two-point weights are both 1, so the product with the Jacobian is exact and equality
    // needs no tolerance.
    for (long p = 1; p <= mesh::NEL_NODES; ++p) EXPECT_EQ(WE(p), mesh::JACOBIANS(p));
}

TEST(MassWeights, DiscAreaIsPiAndEveryNumberingCarriesTheWholeMass) {
    reset_run();
    // Without this switch INV_MG_S stays unallocated, as the first test checks.
    parameters::SCALAR_ACTIVE = true;
    build_mesh_2d(disc_mesh(), 9);
    captured(build_mass);
    const double pi = 3.14159265358979323846;
    // Polynomial sides of degree 8 only approximate the circle, hence the looser bound. The
    // numberings below are compared with the discrete area, not with pi, and keep a rounding-level
    // tolerance.
    EXPECT_NEAR(sum_of(WE), pi, 1e-8);
    ASSERT_TRUE(INV_MG_S.is_allocated());
    EXPECT_EQ(INV_MG_S.size(), mesh::NUMBER_S);
    for (const auto* inv : {&INV_MG_X, &INV_MG_U, &INV_MG_V, &INV_MG_W, &INV_MG_S})
        EXPECT_NEAR(sum_of_reciprocals(*inv), sum_of(WE), 1e-13);
}

TEST(MassWeights, SecondBuildGivesIdenticalArrays) {
    reset_run();
    build_mesh_2d(disc_mesh(), 6);
    captured(build_mass);
    const auto we = as_vector(WE), x = as_vector(INV_MG_X), u = as_vector(INV_MG_U),
               w = as_vector(INV_MG_W);
    // A second assembly that added to the old sums instead of starting from zero would show here.
    // The same operations in the same order give the same bits, so exact equality is right.
    captured(build_mass);
    EXPECT_EQ(as_vector(WE), we);
    EXPECT_EQ(as_vector(INV_MG_X), x);
    EXPECT_EQ(as_vector(INV_MG_U), u);
    EXPECT_EQ(as_vector(INV_MG_W), w);
}

TEST(MassWeights, HexahedraSumToTheirVolume) {
    reset_run();
    build_box_3d(4, 2.0, 3.0, 0.5, 2);
    captured(build_mass);
    EXPECT_NEAR(sum_of(WE), 2 * 2.0 * 3.0 * 0.5, 1e-13);
    const double J = 2.0 * 3.0 * 0.5 / 8.0;
    for (int j = 1; j <= mesh::NPEREL; ++j) {
        // The brackets fix the order of multiplication; the comparison is exact, and another
        // grouping could differ in the last bit.
        const double expected = ((mesh::WI(mesh::LOCAL_SORT_P(j)) * mesh::WI(mesh::LOCAL_SORT_Q(j))) *
                                 mesh::WI(mesh::LOCAL_SORT_R(j))) * J;
        // The offset NPEREL selects the second of the two elements.
        EXPECT_EQ(WE(mesh::NPEREL + j), expected);
    }
    EXPECT_NEAR(sum_of_reciprocals(INV_MG_X), sum_of(WE), 1e-13);
    EXPECT_NEAR(sum_of_reciprocals(INV_MG_U), sum_of(WE), 1e-13);
}

TEST(MassWeights, PeriodicPartnersWithinOneElementKeepBothWeights) {
    reset_run();
    build_mesh_2d(rect_mesh({0.0, 2.0}, {0.0, 1.0}), 4);
    // u's numbering joins the nodes of the side xi1 = +1 (q = N) to their
    // partners on the side xi1 = -1 (q = 1), as a periodic direction does.
    const int n = parameters::N;
    std::map<std::pair<int, int>, int> number;
    mesh::BMAP_U.deallocate();
    mesh::BMAP_U.allocate(mesh::NB);
    for (int j = 1; j <= mesh::NB; ++j) {
        const int p = mesh::LOCAL_SORT_P(j);
        const int q = mesh::LOCAL_SORT_Q(j) == n ? 1 : mesh::LOCAL_SORT_Q(j);
        // A pair seen for the first time gets the next number, counted from 1; a repeated pair
        // keeps the one it has. Thus (p, 4), folded to (p, 1), shares its partner's number.
        auto it = number.try_emplace({p, q}, static_cast<int>(number.size()) + 1).first;
        mesh::BMAP_U(j) = it->second;
    }
    mesh::NBNDRY_U = static_cast<int>(number.size());
    // For N = 4 there are 12 boundary nodes, and folding the 4 on one side leaves 8 numbers.
    ASSERT_EQ(mesh::NBNDRY_U, mesh::NB - n);
    // The count and the global numbering are both redone from the folded map before the mass is
    // built, so the two agree: 4 interior plus 8 boundary numbers make 12.
    mesh::NUMBER_U = mesh::NI + mesh::NBNDRY_U;
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_U, mesh::NBNDRY_U, mesh::BMAP_U.view());
    captured(build_mass);

    for (int p = 1; p <= n; ++p) {
        const int left = mesh::ELEM_NUM_MAP(p, 1, 1), right = mesh::ELEM_NUM_MAP(p, n, 1);
        ASSERT_EQ(mesh::GLOBAL_NUMBER_U(left, 1), mesh::GLOBAL_NUMBER_U(right, 1));
        // Both weights come from the same element, so an assembly that assigned instead of adding
        // would keep just one of them. The numbering of x is not folded and holds the two apart.
        EXPECT_EQ(INV_MG_U(mesh::GLOBAL_NUMBER_U(left, 1)), 1.0 / (WE(left) + WE(right))) << p;
        EXPECT_EQ(INV_MG_X(mesh::GLOBAL_NUMBER(left, 1)), 1.0 / WE(left));
        EXPECT_EQ(INV_MG_X(mesh::GLOBAL_NUMBER(right, 1)), 1.0 / WE(right));
    }
    EXPECT_NEAR(sum_of_reciprocals(INV_MG_U), 2.0, 1e-14);
    EXPECT_NEAR(sum_of_reciprocals(INV_MG_V), 2.0, 1e-14);
}

TEST(MassWeights, NoDegreesOfFreedomOfWGiveAnEmptyArray) {
    reset_run();
    build_mesh_2d(rect_mesh({0.0, 1.0}, {0.0, 1.0}), 3);
    captured(build_mass);
    // The first build left INV_MG_W filled, so this rebuild must also shrink it to size 0 while
    // keeping it allocated.
    mesh::NUMBER_W = 0;
    mesh::GLOBAL_NUMBER_W.deallocate();  // must not be read
    captured(build_mass);
    EXPECT_TRUE(INV_MG_W.is_allocated());
    EXPECT_EQ(INV_MG_W.size(), 0);
    EXPECT_EQ(INV_MG_V.size(), mesh::NUMBER_V);
}
