#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "normals/normals_support.hpp"
#include "operators/nml_vect.hpp"
#include "timeint/neumann_sets.hpp"

using namespace normals_test;
using namespace ti_initialization;
using V3 = std::array<double, 3>;

namespace {

// Mesh vertex of grid point (i, j, k) of a grid nx points long in x and two
// points in y and z.
int vid(int nx, int i, int j, int k) { return 1 + i + nx * j + 2 * nx * k; }

// Unit cube [x0, x0 + 1] x [0, 1] x [0, 1] as an element of that grid.
Elem cube(int nx, int i0, std::array<int, 6> tags) {
    Elem e;
    const int c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int k = 0; k < 8; ++k) e.verts[k] = vid(nx, i0 + c[k][0], c[k][1], c[k][2]);
    e.tags = tags;
    return e;
}

Map3D unit_cube_at(double x0) {
    return [=](double a, double b, double c) { return V3{x0 + (a + 1) / 2, (b + 1) / 2, (c + 1) / 2}; };
}

// Face of the unit cube on which a coordinate lies: [direction][0 at 0, 1 at 1].
constexpr int FACE_OF[3][2] = {{5, 3}, {2, 4}, {1, 6}};

// Quadrature weight of a coordinate 0, 0.5 or 1 of the unit cube at N = 3.
double weight(double c) { return c == 0.5 ? 4.0 / 3 : 1.0 / 3; }

// Every list, owned by the test.
struct AllLists {
    core::Array<double, 1> x, y, z, mag;
    core::Array<int, 1> tag, u, v, w, p, s, el;
    BC_LISTS lists() { return {&x, &y, &z, &mag, &tag, &u, &v, &w, &p, &s, &el}; }
};

} // namespace

// One unit cube, N = 3, every face an outlet of u: each boundary node once,
// in local order, with the weighted normals of all faces through it summed
// and the tag of its highest-numbered face.
TEST(NeumannSets3D, CubeEdgesAndCornersSumTheirFaces) {
    set_mesh(3, 3, {cube(2, 0, {1, 2, 3, 4, 5, 6})});
    set_codes({30, 30, 30, 30, 30, 30});
    const auto pos = place_3d({unit_cube_at(0)});
    nml_vect::MAKE_NORMAL_VECTOR_3D();
    const Counts c = install_numberings();
    AllLists all;
    int count = 0;
    MAKE_NEUMANN_BC_VECTORS_3D(7, mesh::GLOBAL_NUMBER_U, count, c.nbndry[0], c.nmh[0], all.lists());
    ASSERT_EQ(count, mesh::NB);
    double area = 0.0;
    for (int k = 1; k <= count; ++k) {
        EXPECT_EQ(all.el(k), k);
        const V3 at = {pos.x(k), pos.y(k), pos.z(k)};
        V3 want = {0, 0, 0};
        int tag = 0;
        for (int d = 0; d < 3; ++d) {
            if (at[d] != 0.0 && at[d] != 1.0) continue;
            const double w = weight(at[(d + 1) % 3]) * weight(at[(d + 2) % 3]);
            want[d] = (at[d] == 1.0 ? 1.0 : -1.0) * w / 4;
            tag = std::max(tag, FACE_OF[d][at[d] == 1.0]);
        }
        EXPECT_NEAR(all.x(k), want[0], 1e-15) << k;
        EXPECT_NEAR(all.y(k), want[1], 1e-15) << k;
        EXPECT_NEAR(all.z(k), want[2], 1e-15) << k;
        EXPECT_NEAR(all.mag(k), std::fabs(want[0]) + std::fabs(want[1]) + std::fabs(want[2]), 1e-15);
        EXPECT_EQ(all.tag(k), tag) << k;
        EXPECT_EQ(all.u(k), mesh::GLOBAL_NUMBER_U(k, 1));
        EXPECT_EQ(all.s(k), mesh::GLOBAL_NUMBER_S(k, 1));
        area += all.mag(k);
    }
    EXPECT_NEAR(area, 6.0, 1e-14);
    // The corner (0, 0, 0) lies on faces 1, 2 and 5.
    EXPECT_NEAR(all.x(1), -1.0 / 36, 1e-15);
    EXPECT_EQ(all.tag(1), 5);
}

// Two cubes along x sharing a face (tag 0).  Outer faces: tag 1 on the
// first, 2 on the second (outlet of u), the top of the second tag 3 with
// Dirichlet u.
TEST(NeumannSets3D, TwoCubesSharedNodesAndDirichletExclusion) {
    const int nx = 3;
    set_mesh(3, 3, {cube(nx, 0, {1, 1, 0, 1, 1, 1}), cube(nx, 1, {2, 2, 2, 2, 0, 3})});
    set_codes({30, 30, 10});
    const auto pos = place_3d({unit_cube_at(0), unit_cube_at(1)});
    nml_vect::MAKE_NORMAL_VECTOR_3D();
    const Counts c = install_numberings();
    ASSERT_EQ(mesh::NBNDRY_X, 43);  // the shared face is joined
    build_all_sets(c);

    // High-order pressure set: every skeleton node, the centre of the shared
    // face with a zero normal.
    ASSERT_EQ(parameters::NUM_PBC_NODES, 43);
    int centre = 0;
    for (int k = 1; k <= parameters::NUM_PBC_NODES; ++k) {
        const int el = PBC.INDX_EL(k);
        if (pos.x(el) == 1.0 && pos.y(el) == 0.5 && pos.z(el) == 0.5) {
            ++centre;
            EXPECT_LE(el, mesh::NPEREL);
            EXPECT_EQ(PBC.NML_X(k), 0.0);
            EXPECT_EQ(PBC.NML_Y(k), 0.0);
            EXPECT_EQ(PBC.NML_Z(k), 0.0);
        }
    }
    EXPECT_EQ(centre, 1);

    // Outlet of u: the 42 outer nodes without the 9 of the Dirichlet top of
    // the second cube.
    ASSERT_EQ(parameters::NUM_UOUTLETBC_NODES, 42 - 9);
    std::set<int> own(UOUTLETBC.INDX_U.begin(), UOUTLETBC.INDX_U.end());
    EXPECT_EQ(static_cast<int>(own.size()), 33);
    EXPECT_LE(*own.rbegin(), c.nmh[0]);
    bool seen_shared_edge_node = false;
    for (int k = 1; k <= 33; ++k) {
        const int el = UOUTLETBC.INDX_EL(k);
        const int e = (el - 1) / mesh::NPEREL + 1;
        EXPECT_FALSE(e == 2 && pos.z(el) == 1.0);
        EXPECT_FALSE(pos.x(el) >= 1.0 && pos.z(el) == 1.0) << "Dirichlet node listed";
        if (k > 1) { EXPECT_GT(el, UOUTLETBC.INDX_EL(k - 1)); }
        // (1, 0, 0.5): on face 2 of both cubes.
        if (pos.x(el) == 1.0 && pos.y(el) == 0.0 && pos.z(el) == 0.5) {
            seen_shared_edge_node = true;
            EXPECT_EQ(e, 1);
            EXPECT_NEAR(UOUTLETBC.NML_Y(k), -2.0 / 9, 1e-15);
            EXPECT_EQ(UOUTLETBC.NML_X(k), 0.0);
        }
    }
    EXPECT_TRUE(seen_shared_edge_node);

    // The prescribed-gradient sets are empty, with empty lists.
    EXPECT_EQ(parameters::NUM_UNBC_NODES, 0);
    EXPECT_EQ(UNBC.NML_MAG.size(), 0);
}

TEST(NeumannSets3D, TagComesFromTheHigherElement) {
    const int nx = 3;
    set_mesh(3, 3, {cube(nx, 0, {1, 1, 0, 1, 1, 1}), cube(nx, 1, {2, 2, 2, 2, 0, 2})});
    set_codes({20, 20});
    const auto pos = place_3d({unit_cube_at(0), unit_cube_at(1)});
    nml_vect::MAKE_NORMAL_VECTOR_3D();
    build_all_sets(install_numberings());
    ASSERT_EQ(parameters::NUM_UNBC_NODES, 42);
    double area = 0.0;
    double part_area[3] = {0.0, 0.0, 0.0};
    for (int k = 1; k <= 42; ++k) {
        const int el = UNBC.INDX_EL(k);
        const double x = pos.x(el);
        EXPECT_EQ(UNBC.NML_BNDRYNUM(k), x >= 1.0 ? 2 : 1) << k;
        EXPECT_EQ(el <= mesh::NPEREL, x <= 1.0) << k;
        area += UNBC.NML_MAG(k);
        // The ring x = 1, where the faces of the two cubes meet, has a part
        // per cube, with equal weights; every other node has its cube's.
        const int first = UNBC.PART_START(k), parts = UNBC.PART_START(k + 1) - first;
        ASSERT_EQ(parts, x == 1.0 ? 2 : 1) << k;
        double sum = 0.0;
        for (int c = first; c < first + parts; ++c) {
            EXPECT_EQ(UNBC.PART_BNDRYNUM(c), parts == 2 ? c - first + 1 : (x > 1.0 ? 2 : 1)) << k;
            part_area[UNBC.PART_BNDRYNUM(c)] += UNBC.PART_MAG(c);
            sum += UNBC.PART_MAG(c);
        }
        if (parts == 2) { EXPECT_NEAR(UNBC.PART_MAG(first), UNBC.PART_MAG(first + 1), 1e-15) << k; }
        EXPECT_NEAR(sum, UNBC.NML_MAG(k), 1e-15) << k;
    }
    EXPECT_NEAR(area, 10.0, 1e-14);
    // Each cube's five outer faces.
    EXPECT_NEAR(part_area[1], 5.0, 1e-14);
    EXPECT_NEAR(part_area[2], 5.0, 1e-14);
}

// One cube spanning a periodic direction (faces 3 and 5 paired), its bottom
// and top outlets: each own number once, the partners' weights summed.
TEST(NeumannSets3D, PeriodicPartnersInOneElementAreOneEntry) {
    set_mesh(3, 3, {cube(2, 0, {1, 3, 2, 3, 2, 1})});
    set_codes({30, 44444, 0});
    place_3d({unit_cube_at(0)});
    nml_vect::MAKE_NORMAL_VECTOR_3D();
    mesh::MAKE_BMAP();
    std::vector<std::pair<int, int>> same;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i)
            same.emplace_back(mesh::GLOBAL_NUMBER(nml_vect::face_node(5, i, j), 1),
                              mesh::GLOBAL_NUMBER(nml_vect::face_node(3, i, j), 1));
    const Counts c = install_numberings(same);
    build_all_sets(c);
    ASSERT_EQ(parameters::NUM_UOUTLETBC_NODES, 12);
    std::set<int> own(UOUTLETBC.INDX_U.begin(), UOUTLETBC.INDX_U.end());
    EXPECT_EQ(own.size(), 12u);
    double sz = 0.0;
    for (int k = 1; k <= 12; ++k) sz += std::fabs(UOUTLETBC.NML_Z(k));
    EXPECT_NEAR(sz, 2.0, 1e-14);
}

// A thin cube [0,0.01] beside [0.01,1] (in x; both [0,1] in y and z), walls
// on every outer face, N = 3: at the nodes of the shared face that lie on
// the walls each element weighs by its own wall faces there, the shared
// face by nothing.
TEST(NeumannSets3D, AThinElementBesideALargeOneWeighsByItsOwnWallFaces) {
    const int nx = 3;
    set_mesh(3, 3, {cube(nx, 0, {1, 1, 0, 1, 1, 1}), cube(nx, 1, {1, 1, 1, 1, 0, 1})});
    set_codes({1110});
    const auto pos = place_3d({[](double a, double b, double c) { return V3{0.01 * (a + 1) / 2, (b + 1) / 2, (c + 1) / 2}; },
                               [](double a, double b, double c) {
                                   return V3{0.01 + 0.99 * (a + 1) / 2, (b + 1) / 2, (c + 1) / 2};
                               }});
    nml_vect::MAKE_NORMAL_VECTOR_3D();
    build_all_sets(install_numberings());
    ASSERT_EQ(PBC.SHARE_FRAC_Z.size(), PBC.SHARE_EL.size());
    int rim = 0;
    for (int k = 1; k <= parameters::NUM_PBC_NODES; ++k) {
        const int first = PBC.SHARE_START(k), last = PBC.SHARE_START(k + 1) - 1;
        if (last == first) continue;
        ASSERT_EQ(last - first, 1) << k;
        const int small = PBC.SHARE_EL(first) <= mesh::NPEREL ? first : last;
        const int large = small == first ? last : first;
        const int el = PBC.SHARE_EL(small);
        const double y = pos.y(el), z = pos.z(el);
        ASSERT_EQ(pos.x(el), 0.01) << k;
        // No wall face with an x normal meets the shared face.
        EXPECT_EQ(PBC.SHARE_FRAC_X(small), 0.5) << k;
        const core::Array<double, 1>* along[2] = {&PBC.SHARE_FRAC_Y, &PBC.SHARE_FRAC_Z};
        const double at[2] = {y, z};
        for (int d = 0; d < 2; ++d) {
            const bool on_wall = at[d] == 0.0 || at[d] == 1.0;
            EXPECT_NEAR((*along[d])(small), on_wall ? 0.01 : 0.5, 1e-15) << k << " " << d;
            EXPECT_NEAR((*along[d])(large), on_wall ? 0.99 : 0.5, 1e-15) << k << " " << d;
        }
        rim += (y == 0.0 || y == 1.0 || z == 0.0 || z == 1.0) ? 1 : 0;
    }
    EXPECT_EQ(rim, 8);
}
