#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "normals/normals_support.hpp"
#include "operators/nml_vect.hpp"
#include "timeint/neumann_sets.hpp"

using namespace normals_test;
using namespace ti_initialization;
using core::Array;

namespace {

Map2D rect(double x0, double y0, double x1, double y1) {
    return [=](double a, double b) {
        return std::array<double, 2>{x0 + (x1 - x0) * (a + 1) / 2, y0 + (y1 - y0) * (b + 1) / 2};
    };
}

Elem quad(std::array<int, 4> verts, std::array<int, 4> tags) {
    Elem e;
    for (int k = 0; k < 4; ++k) {
        e.verts[k] = verts[k];
        e.tags[k] = tags[k];
    }
    return e;
}

// One unit-square element with N = 3 and the given tags and codes; normals
// and numberings built.
Counts unit_square(std::array<int, 4> tags, const std::vector<int>& codes) {
    set_mesh(2, 3, {quad({1, 2, 3, 4}, tags)});
    set_codes(codes);
    place_2d({rect(0, 0, 1, 1)});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    return install_numberings();
}

// Every list a call can take, owned by the test.
struct AllLists {
    Array<double, 1> x, y, z, mag;
    Array<int, 1> tag, u, v, w, p, s, el;
    BC_LISTS lists() {
        return {&x, &y, &z, &mag, &tag, &u, &v, &w, &p, &s, &el};
    }
};

std::array<double, 2> at(int el) { return {mesh::LOCAL_X(el), mesh::LOCAL_Y(el)}; }

} // namespace

TEST(NeumannSets2D, OneSideOfTheGradientSet) {
    const Counts c = unit_square({1, 2, 2, 2}, {20, 0});
    build_all_sets(c);
    ASSERT_EQ(parameters::NUM_UNBC_NODES, 3);
    const int mid = nml_vect::side_node(1, 2);
    EXPECT_GT(mid, 4);
    const int EL[3] = {1, 2, mid};
    const double MAG[3] = {1.0 / 6, 1.0 / 6, 2.0 / 3};
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(UNBC.INDX_EL(n), EL[n - 1]);
        EXPECT_NEAR(UNBC.NML_MAG(n), MAG[n - 1], 1e-15);
        EXPECT_EQ(UNBC.NML_BNDRYNUM(n), 1);
        EXPECT_EQ(UNBC.INDX_U(n), mesh::GLOBAL_NUMBER_U(EL[n - 1], 1));
        EXPECT_EQ(UNBC.INDX_V(n), mesh::GLOBAL_NUMBER_V(EL[n - 1], 1));
        EXPECT_EQ(UNBC.INDX_W(n), mesh::GLOBAL_NUMBER_W(EL[n - 1], 1));
        EXPECT_EQ(UNBC.INDX_P(n), mesh::GLOBAL_NUMBER_P(EL[n - 1], 1));
    }
    // Every list of the set has exactly the count's length.
    for (auto* a : {&UNBC.INDX_U, &UNBC.INDX_V, &UNBC.INDX_W, &UNBC.INDX_P, &UNBC.INDX_EL,
                    &UNBC.NML_BNDRYNUM})
        EXPECT_EQ(a->size(), 3);
    EXPECT_EQ(UNBC.NML_MAG.size(), 3);
}

TEST(NeumannSets2D, AllFourSidesGiveWeightedNormalsAndPerimeter) {
    unit_square({1, 1, 1, 1}, {20});
    const Counts c = install_numberings();
    AllLists all;
    int count = -1;
    MAKE_NEUMANN_BC_VECTORS_2D(2, mesh::GLOBAL_NUMBER_U, count, c.nbndry[0], c.nmh[0], all.lists());
    ASSERT_EQ(count, 8);
    // The vertices first, then the four mid-side nodes in local order.
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(all.el(n), n);
    double perimeter = 0.0;
    for (int n = 1; n <= 8; ++n) {
        const auto xy = at(all.el(n));
        // Outward direction of a unit square at a boundary point, per side it lies on.
        const double ex = (xy[0] == 1.0) - (xy[0] == 0.0), ey = (xy[1] == 1.0) - (xy[1] == 0.0);
        const bool vertex = n <= 4;
        EXPECT_NEAR(all.x(n), ex * (vertex ? 1.0 / 6 : 2.0 / 3), 1e-15) << n;
        EXPECT_NEAR(all.y(n), ey * (vertex ? 1.0 / 6 : 2.0 / 3), 1e-15) << n;
        EXPECT_NEAR(all.mag(n), vertex ? 1.0 / 3 : 2.0 / 3, 1e-15) << n;
        perimeter += all.mag(n);
    }
    EXPECT_NEAR(perimeter, 4.0, 1e-14);
    // The 2D builder never touches a z list.
    EXPECT_FALSE(all.z.is_allocated());
}

TEST(NeumannSets2D, CornerTakesOnePartPerSide) {
    // Vertices at (0,0), (1,0), (1,1), (0,1) lie on sides (1,4), (1,2),
    // (2,3), (3,4); the side tags rise, then fall with the side number, so
    // the higher tag is once the side visited last and once the one visited
    // first.  Each vertex has a part per side, by increasing tag, each with
    // that side's weight 1/6; a mid-side node has its side's part alone.
    struct Case {
        std::array<int, 4> tags;
        std::array<int, 4> vertex_tag;
    };
    const int VERTEX_SIDES[4][2] = {{1, 4}, {1, 2}, {2, 3}, {3, 4}};
    const Case cases[] = {{{1, 2, 3, 4}, {4, 2, 3, 4}}, {{4, 3, 2, 1}, {4, 4, 3, 2}}};
    for (const auto& cs : cases) {
        unit_square(cs.tags, {20, 20, 20, 20});
        const Counts c = install_numberings();
        build_all_sets(c);
        ASSERT_EQ(parameters::NUM_UNBC_NODES, 8);
        ASSERT_EQ(UNBC.PART_START.size(), 9);
        ASSERT_EQ(UNBC.PART_START(9) - 1, 12);
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(UNBC.NML_BNDRYNUM(n), cs.vertex_tag[n - 1]) << n;
            const int first = UNBC.PART_START(n);
            ASSERT_EQ(UNBC.PART_START(n + 1) - first, 2) << n;
            const int t1 = cs.tags[VERTEX_SIDES[n - 1][0] - 1], t2 = cs.tags[VERTEX_SIDES[n - 1][1] - 1];
            EXPECT_EQ(UNBC.PART_BNDRYNUM(first), std::min(t1, t2)) << n;
            EXPECT_EQ(UNBC.PART_BNDRYNUM(first + 1), std::max(t1, t2)) << n;
            EXPECT_NEAR(UNBC.PART_MAG(first), 1.0 / 6, 1e-15);
            EXPECT_NEAR(UNBC.PART_MAG(first + 1), 1.0 / 6, 1e-15);
        }
        for (int k = 1; k <= 4; ++k) {
            const int mid = nml_vect::side_node(k, 2);
            const auto it = std::find(UNBC.INDX_EL.begin(), UNBC.INDX_EL.end(), mid);
            ASSERT_NE(it, UNBC.INDX_EL.end());
            const int n = static_cast<int>(1 + (it - UNBC.INDX_EL.begin()));
            EXPECT_EQ(UNBC.NML_BNDRYNUM(n), cs.tags[k - 1]);
            ASSERT_EQ(UNBC.PART_START(n + 1) - UNBC.PART_START(n), 1);
            EXPECT_EQ(UNBC.PART_BNDRYNUM(UNBC.PART_START(n)), cs.tags[k - 1]);
            EXPECT_EQ(UNBC.PART_MAG(UNBC.PART_START(n)), UNBC.NML_MAG(n));
        }
    }
}

// Which sets a side's code puts it in: one element, side 1 carries the code,
// the other sides a periodic code that puts them in no set.
TEST(NeumannSets2D, CodeRules) {
    struct Case {
        int code;
        std::set<int> kinds;
    };
    const Case cases[] = {
        {20, {1, 2}},
        {11111, {}},
        {0, {1}},
        {3, {1, 10}},
        {5, {1}},
        {1, {}},
        {2, {5}},
        {4, {}},
        {300, {1, 8}},
        {3330, {1, 7, 8, 9}},
        {30000, {1, 11}},
        {20000, {1, 6}},
        {2004, {4}},
        {33333, {1, 7, 8, 9, 10, 11}},
        {22221, {2, 3, 4, 6}},
    };
    for (const auto& cs : cases) {
        const Counts c = unit_square({1, 2, 2, 2}, {cs.code, 44444});
        build_all_sets(c);
        const int counts[12] = {0,
                                parameters::NUM_PBC_NODES,
                                parameters::NUM_UNBC_NODES,
                                parameters::NUM_VNBC_NODES,
                                parameters::NUM_WNBC_NODES,
                                parameters::NUM_PNBC_NODES,
                                parameters::NUM_SNBC_NODES,
                                parameters::NUM_UOUTLETBC_NODES,
                                parameters::NUM_VOUTLETBC_NODES,
                                parameters::NUM_WOUTLETBC_NODES,
                                parameters::NUM_POUTLETBC_NODES,
                                parameters::NUM_SOUTLETBC_NODES};
        for (int k = 1; k <= 11; ++k)
            EXPECT_EQ(counts[k], cs.kinds.count(k) ? 3 : 0) << "code " << cs.code << " kind " << k;
    }
}

TEST(NeumannSets2D, SharedSideInHighOrderSetWithZeroNormals) {
    const int n = 5;
    // Two unit squares side by side; every boundary has Dirichlet p.
    set_mesh(2, n, {quad({1, 2, 5, 4}, {1, 0, 1, 1}), quad({2, 3, 6, 5}, {1, 1, 1, 0})});
    set_codes({1});
    place_2d({rect(0, 0, 1, 1), rect(1, 0, 2, 1)});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    const Counts c = install_numberings();
    build_all_sets(c);
    ASSERT_EQ(parameters::NUM_PBC_NODES, n - 2);
    for (int k = 1; k <= n - 2; ++k) {
        EXPECT_EQ(PBC.NML_X(k), 0.0);
        EXPECT_EQ(PBC.NML_Y(k), 0.0);
        // Entered by element 1, on its side 2 (x = 1), in local order.
        const int el = PBC.INDX_EL(k);
        EXPECT_LE(el, mesh::NPEREL);
        EXPECT_EQ(mesh::LOCAL_X(el), 1.0);
        EXPECT_LE(PBC.INDX_P(k), c.nmh[3]);
        if (k > 1) { EXPECT_GT(el, PBC.INDX_EL(k - 1)); }
        // Both elements hold the node: element 1 first, then the same point
        // of element 2.
        ASSERT_EQ(PBC.SHARE_START(k + 1) - PBC.SHARE_START(k), 2) << k;
        const int first = PBC.SHARE_EL(PBC.SHARE_START(k)), second = PBC.SHARE_EL(PBC.SHARE_START(k) + 1);
        EXPECT_EQ(first, el);
        EXPECT_GT(second, mesh::NPEREL);
        EXPECT_EQ(mesh::LOCAL_X(second), 1.0);
        EXPECT_EQ(mesh::LOCAL_Y(second), mesh::LOCAL_Y(first));
    }
    EXPECT_EQ(PBC.SHARE_START(1), 1);
    for (int kind_count : {parameters::NUM_UNBC_NODES, parameters::NUM_UOUTLETBC_NODES,
                           parameters::NUM_POUTLETBC_NODES})
        EXPECT_EQ(kind_count, 0);
    // Empty sets still have their lists, with no entries.
    EXPECT_TRUE(UOUTLETBC.NML_X.is_allocated());
    EXPECT_EQ(UOUTLETBC.NML_X.size(), 0);
    EXPECT_EQ(POUTLETBC.INDX_EL.size(), 0);
}

TEST(NeumannSets2D, AWallNodeSharedByASmallAndALargeElementWeighsEachByItsOwnSides) {
    const int n = 5;
    // [0,0.01] x [0,1] beside [0.01,1] x [0,1], walls all round (velocity
    // Dirichlet, no pressure condition): the wall nodes at x = 0.01 are held
    // by both elements, through their wall sides and the shared side.
    set_mesh(2, n, {quad({1, 2, 5, 4}, {1, 0, 1, 1}), quad({2, 3, 6, 5}, {1, 1, 1, 0})});
    set_codes({110});
    place_2d({rect(0, 0, 0.01, 1), rect(0.01, 0, 1, 1)});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    build_all_sets(install_numberings());
    ASSERT_EQ(PBC.SHARE_FRAC_X.size(), PBC.SHARE_EL.size());
    ASSERT_EQ(PBC.SHARE_FRAC_Y.size(), PBC.SHARE_EL.size());
    int joints = 0, inner = 0;
    for (int k = 1; k <= parameters::NUM_PBC_NODES; ++k) {
        const int first = PBC.SHARE_START(k), last = PBC.SHARE_START(k + 1) - 1;
        const double x = mesh::LOCAL_X(PBC.INDX_EL(k)), y = mesh::LOCAL_Y(PBC.INDX_EL(k));
        double sum_x = 0.0, sum_y = 0.0;
        for (int c = first; c <= last; ++c) {
            sum_x += PBC.SHARE_FRAC_X(c);
            sum_y += PBC.SHARE_FRAC_Y(c);
        }
        EXPECT_NEAR(sum_x, 1.0, 1e-15) << x << " " << y;
        EXPECT_NEAR(sum_y, 1.0, 1e-15) << x << " " << y;
        if (last == first) {
            EXPECT_EQ(PBC.SHARE_FRAC_X(first), 1.0);
            EXPECT_EQ(PBC.SHARE_FRAC_Y(first), 1.0);
            continue;
        }
        ASSERT_EQ(last - first, 1) << x << " " << y;
        ASSERT_EQ(x, 0.01);
        const bool small_first = PBC.SHARE_EL(first) <= mesh::NPEREL;
        const int small = small_first ? first : last, large = small_first ? last : first;
        // No side on the mesh's boundary through the node has an x normal:
        // the elements share equally (the condition takes no x term there).
        EXPECT_EQ(PBC.SHARE_FRAC_X(small), 0.5);
        EXPECT_EQ(PBC.SHARE_FRAC_X(large), 0.5);
        if (y == 0.0 || y == 1.0) {
            // On the walls each element by the length of its own wall side:
            // 0.01 against 0.99 (the plain mean gave them 1/2 each).
            ++joints;
            EXPECT_NEAR(PBC.SHARE_FRAC_Y(small), 0.01, 1e-15);
            EXPECT_NEAR(PBC.SHARE_FRAC_Y(large), 0.99, 1e-15);
            EXPECT_NE(PBC.NML_Y(k), 0.0);
        } else {
            // Inside the mesh, on the shared side: no weight from it.
            ++inner;
            EXPECT_EQ(PBC.SHARE_FRAC_Y(small), 0.5);
            EXPECT_EQ(PBC.NML_Y(k), 0.0);
            EXPECT_EQ(PBC.NML_X(k), 0.0);
        }
    }
    EXPECT_EQ(joints, 2);
    EXPECT_EQ(inner, n - 2);
}

// A 2 x 2 mesh of the unit square, N = 5: walls and inlet with Dirichlet
// velocity (code 1110), the right side an outlet for the velocity with
// Dirichlet pressure (code 3331).
TEST(NeumannSets2D, ChannelOfFourElements) {
    const int n = 5;
    // Vertices numbered row by row from (0,0): 1 2 3 / 4 5 6 / 7 8 9.
    // Tags: 1 walls and inlet, 2 outlet, 0 inside.
    set_mesh(2, n, {quad({1, 2, 5, 4}, {1, 0, 0, 1}), quad({2, 3, 6, 5}, {1, 2, 0, 0}),
                    quad({4, 5, 8, 7}, {0, 0, 1, 1}), quad({5, 6, 9, 8}, {0, 2, 1, 0})});
    set_codes({1110, 3331});
    place_2d({rect(0, 0, 0.5, 0.5), rect(0.5, 0, 1, 0.5), rect(0, 0.5, 0.5, 1), rect(0.5, 0.5, 1, 1)});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    const Counts c = install_numberings({}, false);
    build_all_sets(c, false);
    EXPECT_EQ(parameters::NUM_PBC_NODES, 36);
    EXPECT_EQ(parameters::NUM_UOUTLETBC_NODES, 7);
    EXPECT_EQ(parameters::NUM_VOUTLETBC_NODES, 7);
    EXPECT_EQ(parameters::NUM_WOUTLETBC_NODES, 7);
    EXPECT_EQ(parameters::NUM_POUTLETBC_NODES, 0);
    EXPECT_EQ(parameters::NUM_SOUTLETBC_NODES, 0);
    EXPECT_EQ(parameters::NUM_UNBC_NODES, 0);
    // No node of the high-order set is on x = 1; the outlet nodes all are,
    // without the wall corners, and their weighted normals add up to the
    // outlet's vector length (1, 0).
    for (int k = 1; k <= parameters::NUM_PBC_NODES; ++k) EXPECT_LT(mesh::LOCAL_X(PBC.INDX_EL(k)), 1.0);
    double sx = 0.0, sy = 0.0;
    for (int k = 1; k <= 7; ++k) {
        const int el = UOUTLETBC.INDX_EL(k);
        EXPECT_EQ(mesh::LOCAL_X(el), 1.0);
        EXPECT_GT(mesh::LOCAL_Y(el), 0.0);
        EXPECT_LT(mesh::LOCAL_Y(el), 1.0);
        sx += UOUTLETBC.NML_X(k);
        sy += UOUTLETBC.NML_Y(k);
    }
    // The two wall corners carry the rest: WI(1) * 0.25 each.
    EXPECT_NEAR(sx, 1.0 - 2 * mesh::WI(1) * 0.25, 1e-14);
    EXPECT_NEAR(sy, 0.0, 1e-15);
    // The outlet mid node y = 0.5 is shared by elements 2 and 4: entered by
    // element 2 with both sides' weights.
    for (int k = 1; k <= 7; ++k)
        if (mesh::LOCAL_Y(UOUTLETBC.INDX_EL(k)) == 0.5) {
            EXPECT_LE(UOUTLETBC.INDX_EL(k), 2 * mesh::NPEREL);
            EXPECT_GT(UOUTLETBC.INDX_EL(k), mesh::NPEREL);
            EXPECT_NEAR(UOUTLETBC.NML_X(k), 2 * mesh::WI(1) * 0.25, 1e-15);
        }
}

TEST(NeumannSets2D, SharedVertexEnteredOnceByTheLowerElement) {
    const int n = 4;
    // Two elements along x, bottom sides both in the gradient set of u.
    set_mesh(2, n, {quad({1, 2, 5, 4}, {1, 0, 2, 2}), quad({2, 3, 6, 5}, {3, 2, 2, 0})});
    set_codes({20, 0, 20});
    place_2d({rect(0, 0, 1, 1), rect(1, 0, 3, 1)});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    const Counts c = install_numberings();
    build_all_sets(c);
    ASSERT_EQ(parameters::NUM_UNBC_NODES, 2 * n - 1);
    int found = 0;
    double total = 0.0;
    for (int k = 1; k <= parameters::NUM_UNBC_NODES; ++k) {
        total += UNBC.NML_MAG(k);
        const int el = UNBC.INDX_EL(k);
        if (mesh::LOCAL_X(el) == 1.0) {
            ++found;
            EXPECT_LE(el, mesh::NPEREL);  // in element 1
            // Sides of length 1 and 2: WI(N)/2 + WI(1) * 1.
            EXPECT_NEAR(UNBC.NML_MAG(k), mesh::WI(n) * 0.5 + mesh::WI(1) * 1.0, 1e-15);
            EXPECT_EQ(UNBC.NML_BNDRYNUM(k), 3);  // from element 2
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(total, 3.0, 1e-14);
    // Distinct own numbers, all free.
    std::set<int> own(UNBC.INDX_U.begin(), UNBC.INDX_U.end());
    EXPECT_EQ(static_cast<int>(own.size()), parameters::NUM_UNBC_NODES);
    EXPECT_LE(*own.rbegin(), c.nmh[0]);
}

// One element spanning a periodic direction: its two periodic sides share
// their numbers, so the two bottom corners are one node.  Each own number is
// entered once, and its weights sum both corners.
TEST(NeumannSets2D, PeriodicPartnersInOneElementAreOneEntry) {
    set_mesh(2, 3, {quad({1, 2, 3, 4}, {1, 2, 1, 2})});
    set_codes({30, 44444});
    place_2d({rect(0, 0, 1, 1)});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    mesh::MAKE_BMAP();
    // Pair the nodes of side 4 (x = 0) with those of side 2 (x = 1).
    std::vector<std::pair<int, int>> same;
    for (int i = 1; i <= 3; ++i)
        same.emplace_back(mesh::GLOBAL_NUMBER(nml_vect::side_node(4, i), 1),
                          mesh::GLOBAL_NUMBER(nml_vect::side_node(2, i), 1));
    const Counts c = install_numberings(same);
    ASSERT_EQ(c.nbndry[0], 5);
    build_all_sets(c);
    // Bottom and top: corner pair and mid node each.
    ASSERT_EQ(parameters::NUM_UOUTLETBC_NODES, 4);
    std::set<int> own(UOUTLETBC.INDX_U.begin(), UOUTLETBC.INDX_U.end());
    EXPECT_EQ(own.size(), 4u);
    for (int k = 1; k <= 4; ++k) {
        const int el = UOUTLETBC.INDX_EL(k);
        const double sense = mesh::LOCAL_Y(el) == 0.0 ? -1.0 : 1.0;
        const bool corner = el <= 4;
        EXPECT_NEAR(UOUTLETBC.NML_Y(k), sense * (corner ? 2.0 / 6 : 2.0 / 3), 1e-15) << k;
        EXPECT_NEAR(UOUTLETBC.NML_X(k), 0.0, 1e-15);
    }
    // The high-order pressure set: the same four nodes (periodic sides are out).
    EXPECT_EQ(parameters::NUM_PBC_NODES, 4);
}

TEST(NeumannSets2D, ScalarOutletWithoutScalarIsEmpty) {
    unit_square({1, 1, 1, 1}, {30000});
    const Counts c = install_numberings({}, false);
    ASSERT_FALSE(mesh::GLOBAL_NUMBER_S.is_allocated());
    parameters::NUM_SOUTLETBC_NODES = 99;
    MAKE_NEUMANN_BC_VECTORS_2D(11, mesh::GLOBAL_NUMBER_S, parameters::NUM_SOUTLETBC_NODES, c.nbndry[4],
                               c.nmh[4], {});
    EXPECT_EQ(parameters::NUM_SOUTLETBC_NODES, 0);
    // With the scalar the same sides give all eight nodes.
    const Counts cs = install_numberings();
    MAKE_NEUMANN_BC_VECTORS_2D(11, mesh::GLOBAL_NUMBER_S, parameters::NUM_SOUTLETBC_NODES,
                               cs.nbndry[4], cs.nmh[4], {});
    EXPECT_EQ(parameters::NUM_SOUTLETBC_NODES, 8);
}

TEST(NeumannSets2D, OnlyTheListsGivenAreBuiltAndRebuildIsIdentical) {
    const int n = 4;
    set_mesh(2, n, {quad({1, 2, 5, 4}, {1, 0, 2, 3}), quad({2, 3, 6, 5}, {1, 2, 2, 0})});
    set_codes({3330, 1110, 3303});
    place_2d({rect(0, 0, 1, 1), rect(1, 0, 2, 1.5)});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    const Counts c = install_numberings();
    AllLists first;
    int count1 = 0;
    MAKE_NEUMANN_BC_VECTORS_2D(1, mesh::GLOBAL_NUMBER_P, count1, c.nbndry[3], c.nmh[3], first.lists());
    ASSERT_GT(count1, 0);
    // A second build into stale lists gives the same lists.
    AllLists second;
    second.x.allocate(3);
    second.x.fill(9.0);
    second.el.allocate(100);
    int count2 = 0;
    MAKE_NEUMANN_BC_VECTORS_2D(1, mesh::GLOBAL_NUMBER_P, count2, c.nbndry[3], c.nmh[3], second.lists());
    EXPECT_EQ(count2, count1);
    auto same_d = [](const Array<double, 1>& a, const Array<double, 1>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    auto same_i = [](const Array<int, 1>& a, const Array<int, 1>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    EXPECT_TRUE(same_d(first.x, second.x));
    EXPECT_TRUE(same_d(first.y, second.y));
    EXPECT_TRUE(same_d(first.mag, second.mag));
    EXPECT_TRUE(same_i(first.tag, second.tag));
    EXPECT_TRUE(same_i(first.el, second.el));
    EXPECT_TRUE(same_i(first.p, second.p));
    EXPECT_TRUE(same_i(first.s, second.s));
    // A call that asks for one list gives the same entries.
    Array<int, 1> el;
    int count3 = 0;
    MAKE_NEUMANN_BC_VECTORS_2D(1, mesh::GLOBAL_NUMBER_P, count3, c.nbndry[3], c.nmh[3],
                               {.BC_INDX_EL = &el});
    EXPECT_EQ(count3, count1);
    EXPECT_TRUE(same_i(el, first.el));
    // Own numbers distinct and free; all positions on the element skeleton.
    std::set<int> own(first.p.begin(), first.p.end());
    EXPECT_EQ(static_cast<int>(own.size()), count1);
    EXPECT_LE(*own.rbegin(), c.nmh[3]);
    for (int k = 1; k <= count1; ++k) {
        const int e = (first.el(k) - 1) / mesh::NPEREL + 1, l = first.el(k) - (e - 1) * mesh::NPEREL;
        EXPECT_LE(l, mesh::NB);
        EXPECT_EQ(first.p(k), mesh::GLOBAL_NUMBER_P(l, e));
        EXPECT_EQ(first.u(k), mesh::GLOBAL_NUMBER_U(l, e));
    }
}
