// The element node nearest to a physical point.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_nearest.hpp"

namespace {

struct Node {
    double x, y, z = 0.0;
};

// Element-node coordinates of nelem elements of nperel nodes each, given
// element by element.
void set_nodes(int ndim, int nperel, const std::vector<Node>& nodes) {
    mesh::NDIM = ndim;
    mesh::NPEREL = nperel;
    mesh::NEL_NODES = static_cast<int>(nodes.size());
    mesh::NELEM = mesh::NEL_NODES / nperel;
    for (auto* a : {&mesh::LOCAL_X, &mesh::LOCAL_Y, &mesh::LOCAL_Z}) {
        a->deallocate();
        a->allocate(mesh::NEL_NODES);
    }
    for (int i = 1; i <= mesh::NEL_NODES; ++i) {
        mesh::LOCAL_X(i) = nodes[static_cast<size_t>(i - 1)].x;
        mesh::LOCAL_Y(i) = nodes[static_cast<size_t>(i - 1)].y;
        mesh::LOCAL_Z(i) = nodes[static_cast<size_t>(i - 1)].z;
    }
}

std::array<int, 2> nearest(std::vector<double> p, std::optional<int> exclude = std::nullopt) {
    int e = -7, n = -7;
    ptcl_tracking::GET_CLOSEST_EL_COORD_FROM_PHYS(p, e, n, exclude);
    return {e, n};
}

// Two quadrilaterals of four nodes side by side sharing the side x = 1: the
// shared nodes appear in both elements.
void two_elements() {
    set_nodes(2, 4, {{0, 0}, {1, 0}, {1, 1}, {0, 1},  // element 1
                     {1, 0}, {2, 0}, {2, 1}, {1, 1}}); // element 2
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(NearestNode, TiesGoToTheLowestElementThenNode) {
    two_elements();
    using R = std::array<int, 2>;
    EXPECT_EQ(nearest({1.0, 0.0}), (R{1, 2}));     // shared node: element 1 wins
    EXPECT_EQ(nearest({1.0, 1.0}), (R{1, 3}));
    EXPECT_EQ(nearest({1.6, 0.2}), (R{2, 2}));     // only in element 2
    EXPECT_EQ(nearest({0.5, 0.5}), (R{1, 1}));     // four nodes at equal distance
    EXPECT_EQ(nearest({1.5, 0.5}), (R{1, 2}));     // equal to (1,0),(2,0),(2,1),(1,1): first is 1/2
    EXPECT_EQ(nearest({-50.0, 80.0}), (R{1, 4}));  // far outside: nearest node, no message
    // Only x and y are read on quadrilateral meshes.
    EXPECT_EQ(nearest({1.6, 0.2, 1e300}), (R{2, 2}));
}

TEST(NearestNode, ExcludedElement) {
    two_elements();
    using R = std::array<int, 2>;
    // Exactly on a node of element 1 that element 2 shares: element 2 is taken.
    EXPECT_EQ(nearest({1.0, 0.0}, 1), (R{2, 1}));
    // Exactly on a node of element 2 only: the nearest node of element 1.
    EXPECT_EQ(nearest({2.0, 1.0}, 2), (R{1, 3}));
    // Out of range or absent: no element is excluded.
    for (int e : {0, -1, 3, 1000}) EXPECT_EQ(nearest({2.0, 1.0}, e), (R{2, 3})) << e;
    EXPECT_EQ(nearest({2.0, 1.0}), (R{2, 3}));

    set_nodes(2, 4, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(nearest({1.0, 1.0}, 1), (R{1, 1}));  // one element, excluded: its first node
}

TEST(NearestNode, NonFinitePoints) {
    two_elements();
    using R = std::array<int, 2>;
    EXPECT_EQ(nearest({NaN, 0.5}), (R{1, 1}));
    EXPECT_EQ(nearest({0.5, Inf}), (R{1, 1}));
    EXPECT_EQ(nearest({NaN, NaN}, 2), (R{2, 1}));  // only the excluded nodes are finite
}

TEST(NearestNode, HexahedralMeshesUseZ) {
    using R = std::array<int, 2>;
    // Two "elements" of two nodes one above the other, the same x and y.
    set_nodes(3, 2, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}});
    EXPECT_EQ(nearest({0.0, 0.0, 2.2}), (R{2, 1}));
    EXPECT_EQ(nearest({0.0, 0.0, 2.6}), (R{2, 2}));
    EXPECT_EQ(nearest({0.0, 0.0, 2.6}, 2), (R{1, 2}));
}
