// The single stages: periodic pairing and merge, axis ordering, the element
// lists and the report fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "bmaps/bmaps_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/bmaps_passes.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace {

using bmaps_test::column;

// One element whose nb boundary positions carry the geometry numbers 1..nb.
void identity_map(int nb) {
    mesh::NDIM = 2;
    mesh::NELEM = 1;
    mesh::NB = nb;
    mesh::NBNDRY_X = nb;
    mesh::BMAP_X.deallocate();
    mesh::BMAP_X.allocate(nb);
    for (int k = 1; k <= nb; ++k) mesh::BMAP_X(k) = k;
}

struct Paired {
    std::string out;
    std::vector<std::array<int, 2>> pairs;
    std::vector<int> map;
};

Paired pair(const std::vector<int>& list, const std::vector<double>& y_by_node, int J = 1) {
    std::vector<int> nodes = list;
    std::vector<double> y = y_by_node;
    core::Array<int, 2> pairs;
    std::vector<int> map(static_cast<size_t>(mesh::NELEM * mesh::NB));
    testing::internal::CaptureStdout();
    const int npairs = mesh::pair_periodic_nodes(
        J, core::View1<const int>(nodes.data(), static_cast<long>(nodes.size())),
        static_cast<int>(nodes.size()), core::View1<const double>(y.data(), static_cast<long>(y.size())),
        core::View1<const double>(), pairs, core::View1<int>(map.data(), static_cast<long>(map.size())));
    Paired r;
    r.out = testing::internal::GetCapturedStdout();
    for (int k = 1; k <= npairs; ++k) r.pairs.push_back({pairs(k, 1), pairs(k, 2)});
    for (long k = npairs + 1; k <= pairs.extent(1); ++k) {
        EXPECT_EQ(pairs(k, 1), 0);
        EXPECT_EQ(pairs(k, 2), 0);
    }
    r.map = map;
    return r;
}

TEST(Pairing, WorkedExampleAndMerge) {
    identity_map(6);
    // List 3, 1, 6, 4 at y = 0, 0, 1, 1 (nodes 2 and 5 elsewhere); y by node 1..6.
    const Paired r = pair({3, 1, 6, 4}, {0, 7, 0, 1, 9, 1});
    EXPECT_EQ(r.out, "     Number of periodic \"u\" global node pairs = 2\n");
    EXPECT_EQ(r.pairs, (std::vector<std::array<int, 2>>{{1, 3}, {4, 6}}));
    // 3 -> 1 and 6 -> 4, then closed up: 1 2 1 3 4 3.
    EXPECT_EQ(r.map, (std::vector<int>{1, 2, 1, 3, 4, 3}));
}

TEST(Pairing, NoPairsCopiesTheGeometryMap) {
    identity_map(4);
    for (const auto& list : {std::vector<int>{}, std::vector<int>{3}}) {
        const Paired r = pair(list, {0, 0, 0, 0}, 4);
        EXPECT_TRUE(r.pairs.empty());
        EXPECT_EQ(r.map, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(r.out.find("Number of periodic") == std::string::npos, true);
        // A single node is an odd count: warned of.
        EXPECT_EQ(r.out.find("Odd number") != std::string::npos, list.size() == 1) << r.out;
    }
}

TEST(Pairing, TiesGoToTheEarlierListedCandidate) {
    identity_map(5);
    // Node 1 at y = 1: nodes 5 (y = 0) and 4 (y = 2) equally near, 5 listed first.
    const Paired t = pair({1, 5, 4, 2}, {1, 5, 0, 2, 0});
    EXPECT_EQ(t.pairs, (std::vector<std::array<int, 2>>{{1, 5}, {2, 4}}));
}

TEST(Pairing, OddCountLeavesOneUnpaired) {
    identity_map(5);
    // Five nodes, all at y = 0: the node listed last (2) is never a partner,
    // but as the smallest unpaired number it starts pair 2; 3 stays alone.
    const Paired r = pair({5, 4, 3, 1, 2}, {0, 0, 0, 0, 0});
    EXPECT_EQ(r.pairs, (std::vector<std::array<int, 2>>{{1, 5}, {2, 4}}));
    EXPECT_NE(r.out.find("     Number of periodic \"u\" global node pairs = 2\n"), std::string::npos);
    EXPECT_NE(r.out.find("***** WARNING: Odd number (5) of periodic \"u\" nodes"), std::string::npos) << r.out;
    // The largest number left is NBNDRY_X - pairs.
    EXPECT_EQ(r.map, (std::vector<int>{1, 2, 3, 2, 1}));
}

TEST(Pairing, WarnsOfPairsThatDoNotFaceEachOther) {
    identity_map(4);
    // Matching pairs: no warning.
    Paired ok = pair({1, 2, 3, 4}, {0.25, 0.75, 0.25, 0.75}, 4);
    EXPECT_EQ(ok.out, "     Number of periodic \"p\" global node pairs = 2\n");
    // Node 1 at y = 0.25 pairs with node 3 at y = 0.5: off by 0.25.
    Paired bad = pair({1, 2, 3, 4}, {0.25, 0.75, 0.5, 0.75}, 4);
    EXPECT_EQ(bad.pairs, (std::vector<std::array<int, 2>>{{1, 3}, {2, 4}}));
    EXPECT_NE(bad.out.find("***** WARNING: 1 periodic \"p\" node pair(s) do not face each other (y apart by up to "
                           "2.500E-01). *****"),
              std::string::npos)
        << bad.out;
    // Rounding-level differences stay silent.
    Paired close = pair({1, 2, 3, 4}, {0.25, 0.75, 0.25 + 1e-15, 0.75}, 4);
    EXPECT_EQ(close.out.find("WARNING"), std::string::npos);
}

TEST(PairingDeathTest, NoFiniteDistanceStops) {
    identity_map(2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EXIT(pair({1, 2}, {0.0, nan}), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(pair({1, 2}, {0.0, std::numeric_limits<double>::infinity()}), ::testing::ExitedWithCode(1), "");
}

TEST(AxisOrder, OffAxisFirstAxisBlockReversed) {
    // One element, eight positions with geometry numbers 1..8; the variable's
    // column: dofs 1..6 homogeneous, 7 and 8 Dirichlet.
    identity_map(8);
    // The axis radius of a mesh whose largest radius is 1.
    mesh::AXIS_RADIUS = 9.999999960041972e-12;
    const double below = mesh::AXIS_RADIUS;
    // y of geometry node k: nodes 2, 4 and 5 on the axis (the last exactly at
    // just under the threshold), node 7 (a Dirichlet dof) too.
    mesh::GLOBAL_Y.deallocate();
    mesh::GLOBAL_Y.allocate(8);
    const double y[8] = {1.0, 0.0, 1e-11, -0.5, std::nextafter(below, 0.0), below, 0.0, 2.0};
    for (int k = 1; k <= 8; ++k) mesh::GLOBAL_Y(k) = y[k - 1];
    std::vector<int> col = {1, 2, 3, 4, 5, 6, 7, 8};
    core::Array<int, 1> bmap(8);
    for (int k = 1; k <= 8; ++k) bmap(k) = col[k - 1];
    int off = -1, axis = -1;
    mesh::order_axis_dofs(core::View1<const int>(col.data(), 8), mesh::GLOBAL_Y.view(), 6, 8, bmap, off, axis);
    // Off axis: 1, 3 (y = 1e-11 exactly), 6 (y = threshold) -> 1, 2, 3; on the
    // axis 2, 4, 5 -> 6, 5, 4; Dirichlet 7, 8 untouched.
    EXPECT_EQ(column(bmap), (std::vector<int>{1, 6, 2, 5, 4, 3, 7, 8}));
    EXPECT_EQ(off, 3);
    EXPECT_EQ(axis, 5);

    // All homogeneous dofs on the axis: exactly reversed; none homogeneous: nothing moves.
    for (int k = 1; k <= 8; ++k) mesh::GLOBAL_Y(k) = 0.0;
    for (int k = 1; k <= 8; ++k) bmap(k) = col[k - 1];
    mesh::order_axis_dofs(core::View1<const int>(col.data(), 8), mesh::GLOBAL_Y.view(), 6, 8, bmap, off, axis);
    EXPECT_EQ(column(bmap), (std::vector<int>{6, 5, 4, 3, 2, 1, 7, 8}));
    EXPECT_EQ(off, 0);
    EXPECT_EQ(axis, 8);
    for (int k = 1; k <= 8; ++k) bmap(k) = col[k - 1];
    mesh::order_axis_dofs(core::View1<const int>(col.data(), 8), mesh::GLOBAL_Y.view(), 0, 8, bmap, off, axis);
    EXPECT_EQ(column(bmap), col);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(axis, 8);
}

TEST(AxisOrder, FirstPositionDecides) {
    // Dof 1 at positions 1 (node 1, on the axis) and 3 (node 3, off it); dof 2
    // at position 2 (node 2, off the axis).
    identity_map(3);
    mesh::GLOBAL_Y.deallocate();
    mesh::GLOBAL_Y.allocate(3);
    mesh::GLOBAL_Y(1) = 0.0;
    mesh::GLOBAL_Y(2) = 1.0;
    mesh::GLOBAL_Y(3) = 1.0;
    std::vector<int> col = {1, 2, 1};
    core::Array<int, 1> bmap(3);
    for (int k = 1; k <= 3; ++k) bmap(k) = col[k - 1];
    int off = 0, axis = 0;
    mesh::order_axis_dofs(core::View1<const int>(col.data(), 3), mesh::GLOBAL_Y.view(), 2, 2, bmap, off, axis);
    EXPECT_EQ(column(bmap), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(off, 1);
}

TEST(ElementLists, ClassifiedBySideConditions) {
    using bmaps_test::Boundary;
    // One element: every side Dirichlet, Neumann or periodic for p -> empty list.
    bmaps_test::QuadMesh one = bmaps_test::box(1, 1);
    one.boundaries = {{1, {11}}, {2, {2}}, {3, {4}}, {4, {1}}};
    bmaps_test::set_up(one, 3);
    mesh::make_element_lists();
    EXPECT_EQ(parameters::NUM_ELEMS_WITH_PBC, 0);
    EXPECT_TRUE(parameters::ELEMS_WITH_PBC.is_allocated());
    EXPECT_EQ(parameters::ELEMS_WITH_PBC.size(), 0);
    EXPECT_EQ(parameters::NUM_ELEMS_WITH_OUTLETBC_VEL, 0);
    EXPECT_EQ(parameters::NUM_ELEMS_WITH_OUTLETBC_P, 0);

    // 3 x 2 box: bottom (1) symmetry for p, right (2) u and p outlet, top (3)
    // v outlet only, left (4) Dirichlet everything.
    bmaps_test::QuadMesh m = bmaps_test::box(3, 2);
    m.boundaries = {{1, {5}}, {2, {33}}, {3, {300}}, {4, {11111}}};
    bmaps_test::set_up(m, 3);
    mesh::make_element_lists();
    // Every element shares a side with another one.
    EXPECT_EQ(column(parameters::ELEMS_WITH_PBC), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(parameters::NUM_ELEMS_WITH_PBC, 6);
    EXPECT_EQ(column(parameters::ELEMS_WITH_OUTLETBC_VEL), (std::vector<int>{3, 6}));
    EXPECT_EQ(column(parameters::ELEMS_WITH_OUTLETBC_P), (std::vector<int>{3, 6}));
    EXPECT_EQ(parameters::NUM_ELEMS_WITH_OUTLETBC_VEL, 2);
}

TEST(ReportFields, RightAlignedOrAsterisks) {
    EXPECT_EQ(mesh::int_field(0, 6), "     0");
    EXPECT_EQ(mesh::int_field(999999, 6), "999999");
    EXPECT_EQ(mesh::int_field(1000000, 6), "******");
    EXPECT_EQ(mesh::int_field(-12, 4), " -12");
    EXPECT_EQ(mesh::int_field(-123, 3), "***");
    EXPECT_EQ(mesh::int_field(1000000000, 9), "*********");
}

} // namespace

namespace {

TEST(Report, OverflowingFieldsHexahedralTotalAndPlanes) {
    using namespace mesh;
    parameters::SCALAR_ACTIVE = false;
    NBNDRY_U = 412, NMH_U = 380, NMD_U = 32, NMH_OFFAXIS_U = 372, NMD_AXIS_U = 40;
    parameters::NUM_STATIC_DIRICHLET_U = 32, parameters::NUM_TRANSIENT_DIRICHLET_U = 0;
    NBNDRY_V = 12345678, NMH_V = 0, NMD_V = 0, NMH_OFFAXIS_V = 0, NMD_AXIS_V = 0;
    parameters::NUM_STATIC_DIRICHLET_V = 1000000, parameters::NUM_TRANSIENT_DIRICHLET_V = 1000000000;
    NBNDRY_W = NMH_W = NMD_W = NMH_OFFAXIS_W = NMD_AXIS_W = 0;
    parameters::NUM_STATIC_DIRICHLET_W = parameters::NUM_TRANSIENT_DIRICHLET_W = 0;
    NBNDRY_P = NMH_P = NMD_P = NMH_OFFAXIS_P = 0;
    NMD_AXIS_P = -5;
    parameters::NUM_STATIC_DIRICHLET_P = parameters::NUM_TRANSIENT_DIRICHLET_P = 0;
    NUMBER_U = 10, NUMBER_V = 20, NUMBER_W = 300, NUMBER_P = 4000;
    struct Case {
        int ndim, nplanes;
        const char* total;
    };
    for (const auto& c : {Case{2, 1, "4030"}, Case{3, 1, "4330"}, Case{2, 4, "16120"}}) {
        NDIM = c.ndim;
        parameters::NPLANES = c.nplanes;
        testing::internal::CaptureStdout();
        print_numbering_report();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string expected =
            "   Global boundary nodes:  Homogeneous:  Dirichlet: (steady/transient):\n"
            "     Vel (u):         412           380          32 (    32/        0)\n"
            "     Vel (v):    12345678             0           0 (******/*********)\n"
            "     Vel (w):           0             0           0 (     0/        0)\n"
            "     Pressure:          0             0           0 (     0/        0)\n"
            "   Number of global boundary nodes for cylindrical modes requiring zero Dirichlet boundaries on axis:\n"
            "                 Homogeneous:    Dirichlet:\n"
            "     Vel (u):             372            40\n"
            "     Vel (v):               0             0\n"
            "     Vel (w):               0             0\n"
            "     Pressure:              0            -5\n"
            "   Total degrees of freedom = " +
            std::string(c.total) + "\n";
        EXPECT_EQ(out, expected);
    }
    parameters::NPLANES = 1;
    NDIM = 2;
}

} // namespace
