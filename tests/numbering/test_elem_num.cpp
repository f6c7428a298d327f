/*
 * Checks how the nodes of an element are numbered: vertices first, then edges, faces in 3D, and
 * the interior. MAKE_ELEM_NUM_MAP writes a map from tensor position (p, q, r) to local node into
 * the array it is given, while set_mesh prepares the module's own map together with the sort lists
 * that invert it. Small maps are compared with written tables, larger ones with closed formulas,
 * and the hexahedron's face corners with the geometry they must describe.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "numbering_support.hpp"

using numbering_test::ipow;

namespace {

using Layer = std::vector<std::vector<int>>;

// Tables nest as layer r, row p, column q, whereas the map is called as (p, q, r): in {{1, 2}, {4,
// 3}} the 4 is map(2, 1, 1). At least one layer is required. The extents are asserted before
// entries are read, and a failed assertion leaves this helper but not the calling test.
void expect_layers(const core::Array<int, 3>& map, const std::vector<Layer>& layers) {
    const int n = static_cast<int>(layers[0].size());
    ASSERT_EQ(map.extent(1), n);
    ASSERT_EQ(map.extent(2), n);
    ASSERT_EQ(map.extent(3), static_cast<long>(layers.size()));
    for (int r = 1; r <= static_cast<int>(layers.size()); ++r)
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q)
                EXPECT_EQ(map(p, q, r), layers[r - 1][p - 1][q - 1]) << "(" << p << "," << q << "," << r << ")";
}

} // namespace

TEST(ElementLocalMap, WorkedMaps) {
    core::Array<int, 3> map;
    mesh::MAKE_ELEM_NUM_MAP(map, 2, 2);
    expect_layers(map, {{{1, 2}, {4, 3}}});
    // Midside nodes 5 to 8 go round the boundary from the edge between vertices 1 and 2, and 9 is
    // the centre.
    mesh::MAKE_ELEM_NUM_MAP(map, 2, 3);
    expect_layers(map, {{{1, 5, 2}, {8, 9, 6}, {4, 7, 3}}});
    // Edges are numbered from their start vertex, so the last row reads 4, 10, 9, 3: that edge
    // starts at vertex 3 and runs towards falling q.
    mesh::MAKE_ELEM_NUM_MAP(map, 2, 4);
    expect_layers(map, {{{1, 5, 6, 2}, {12, 13, 14, 7}, {11, 15, 16, 8}, {4, 10, 9, 3}}});
    mesh::MAKE_ELEM_NUM_MAP(map, 3, 2);
    expect_layers(map, {{{1, 2}, {4, 3}}, {{5, 6}, {8, 7}}});
    mesh::MAKE_ELEM_NUM_MAP(map, 3, 3);
    expect_layers(map, {{{1, 9, 2}, {12, 21, 10}, {4, 11, 3}},
                        {{17, 22, 18}, {25, 27, 23}, {20, 24, 19}},
                        {{5, 13, 6}, {16, 26, 14}, {8, 15, 7}}});
    // Vertices take 1 to 8, edges 9 to 32, faces 33 to 56 and the interior 57 to 64. Inside, r
    // runs fastest: 57 and 58 sit at the same p and q in neighbouring layers.
    mesh::MAKE_ELEM_NUM_MAP(map, 3, 4);
    expect_layers(map, {{{1, 9, 10, 2}, {16, 33, 34, 11}, {15, 35, 36, 12}, {4, 14, 13, 3}},
                        {{25, 37, 39, 27}, {49, 57, 59, 41}, {51, 61, 63, 43}, {31, 45, 47, 29}},
                        {{26, 38, 40, 28}, {50, 58, 60, 42}, {52, 62, 64, 44}, {32, 46, 48, 30}},
                        {{5, 17, 18, 6}, {24, 53, 54, 19}, {23, 55, 56, 20}, {8, 22, 21, 7}}});
}

TEST(ElementLocalMap, SortListsOfTheWorkedQuadrilateral) {
    numbering_test::set_mesh(2, 3, {});
    // Entry k is the position of node k: node 6 is at p = 2, q = 3.
    const int p[] = {1, 1, 3, 3, 1, 2, 3, 2, 2};
    const int q[] = {1, 3, 3, 1, 2, 3, 2, 1, 2};
    ASSERT_EQ(mesh::LOCAL_SORT_P.size(), 9);
    for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(mesh::LOCAL_SORT_P(k), p[k - 1]);
        EXPECT_EQ(mesh::LOCAL_SORT_Q(k), q[k - 1]);
        EXPECT_EQ(mesh::LOCAL_SORT_R(k), 1);
    }
}

// Closed forms of the order: vertices, edges from their start vertex, faces
// with their outer and inner index, interior.  Every node of every N from 2
// to 8 in both dimensions; the map must be a permutation that the sort lists
// invert, with the boundary block first.
TEST(ElementLocalMap, ClosedFormsPermutationAndSortLists) {
    for (int ndim : {2, 3}) {
        const int nvert = ndim == 3 ? 8 : 4;
        const int nedge = ndim == 3 ? 12 : 4;
        for (int n = 2; n <= 8; ++n) {
            SCOPED_TRACE("NDIM " + std::to_string(ndim) + ", N " + std::to_string(n));
            numbering_test::set_mesh(ndim, n, {});
            const auto& map = mesh::ELEM_NUM_MAP;
            // Nodes strictly inside an edge. For N = 2 this is zero, so the edge, face and
            // interior blocks are empty and their loops do nothing.
            const int m = n - 2;
            const int npe = ipow(n, ndim);
            ASSERT_EQ(map.extent(3), ndim == 3 ? n : 1);
            // Tensor corner of each vertex.
            std::vector<std::array<int, 3>> vc(nvert + 1);
            for (int k = 1; k <= nvert; ++k) {
                const auto c = numbering_test::corner(k);
                // Component 0 of the corner sets q and component 1 sets p, matching xi1 along q.
                vc[k] = {c[1] < 0 ? 1 : n, c[0] < 0 ? 1 : n, ndim == 3 ? (c[2] < 0 ? 1 : n) : 1};
                EXPECT_EQ(map(vc[k][0], vc[k][1], vc[k][2]), k);
            }
            // Edge k runs from its start to its end vertex.
            const int from3[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
            // The last four edges join a vertex of the lower layer to the one above it. In 2D, k %
            // 4 + 1 closes the loop from vertex 4 back to 1.
            const int to3[12] = {2, 3, 4, 1, 6, 7, 8, 5, 5, 6, 7, 8};
            for (int k = 1; k <= nedge; ++k) {
                const int a = ndim == 3 ? from3[k - 1] : k;
                const int b = ndim == 3 ? to3[k - 1] : k % 4 + 1;
                for (int j = 1; j <= m; ++j) {
                    std::array<int, 3> at{};
                    // Vertex indices differ by 0 or n - 1, so the division is exact and j moves
                    // one node at a time. For N = 4 in 2D, edge 3 starts at (4, 4) and j = 1 lands
                    // on (4, 3), local node 4 + 2 * 2 + 1 = 9.
                    for (int d = 0; d < 3; ++d)
                        at[d] = vc[a][d] + j * (vc[b][d] - vc[a][d]) / (n - 1);
                    EXPECT_EQ(map(at[0], at[1], at[2]), nvert + (k - 1) * m + j) << "edge " << k;
                }
            }
            if (ndim == 3) {
                // Face f: fixed index and value, outer and inner index (0 p, 1 q, 2 r).
                const int fixed[6][2] = {{2, 1}, {0, 1}, {1, n}, {0, n}, {1, 1}, {2, n}};
                const int outer[6] = {0, 1, 0, 1, 0, 0};
                const int inner[6] = {1, 2, 2, 2, 2, 1};
                for (int f = 1; f <= 6; ++f)
                    for (int a = 2; a <= n - 1; ++a)
                        for (int b = 2; b <= n - 1; ++b) {
                            std::array<int, 3> at{};
                            at[fixed[f - 1][0]] = fixed[f - 1][1];
                            at[outer[f - 1]] = a;
                            at[inner[f - 1]] = b;
                            // For N = 4, face 2 at q = 3, r = 2 gives 8 + 24 + 4 + 2 + 1 = 39.
                            EXPECT_EQ(map(at[0], at[1], at[2]),
                                      8 + 12 * m + (f - 1) * m * m + (a - 2) * m + (b - 1))
                                << "face " << f;
                        }
            }
            // Size of the boundary block, 64 - 8 = 56 for N = 4 in 3D. Numbers above it must be
            // interior nodes.
            const int nb = npe - ipow(m, ndim);
            std::vector<int> seen(npe + 1, 0);
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q)
                    for (int r = 1; r <= (ndim == 3 ? n : 1); ++r) {
                        const int k = map(p, q, r);
                        // The range is asserted first because k indexes seen on the next step.
                        ASSERT_GE(k, 1);
                        ASSERT_LE(k, npe);
                        ++seen[k];
                        const bool inside = p > 1 && p < n && q > 1 && q < n && (ndim == 2 || (r > 1 && r < n));
                        EXPECT_EQ(k > nb, inside);
                        if (inside) {
                            const int want = ndim == 2 ? 4 + 4 * m + (p - 2) * m + (q - 1)
                                                       : 8 + 12 * m + 6 * m * m + (p - 2) * m * m +
                                                             (q - 2) * m + (r - 1);
                            EXPECT_EQ(k, want);
                        }
                        EXPECT_EQ(mesh::LOCAL_SORT_P(k), p);
                        EXPECT_EQ(mesh::LOCAL_SORT_Q(k), q);
                        EXPECT_EQ(mesh::LOCAL_SORT_R(k), r);
                    }
            for (int k = 1; k <= npe; ++k) EXPECT_EQ(seen[k], 1) << "local node " << k;
        }
    }
}

TEST(ElementLocalMap, RebuildReplacesStorageAndLeavesTheModuleMapAlone) {
    numbering_test::set_mesh(2, 5, {});
    core::Array<int, 3> module_copy;
    module_copy.copy_from(mesh::ELEM_NUM_MAP);

    // Starts from an allocated but empty array, then goes from 7 x 7 x 1 to 3 x 3 x 3, so both the
    // shape and the contents have to be replaced.
    core::Array<int, 3> stored(0, 0, 0);
    mesh::MAKE_ELEM_NUM_MAP(stored, 2, 7);
    EXPECT_EQ(stored.extent(1), 7);
    EXPECT_EQ(stored.extent(3), 1);
    // Position (n, 1) is vertex 4 whatever N is.
    EXPECT_EQ(stored(7, 1, 1), 4);
    mesh::MAKE_ELEM_NUM_MAP(stored, 3, 3);
    EXPECT_EQ(stored.extent(3), 3);
    EXPECT_EQ(stored(2, 2, 2), 27);

    ASSERT_EQ(mesh::ELEM_NUM_MAP.size(), module_copy.size());
    for (long i = 0; i < module_copy.size(); ++i)
        EXPECT_EQ(mesh::ELEM_NUM_MAP.data()[i], module_copy.data()[i]);
}

// The one face table of the hexahedron: the corners listed for each face are
// the vertices (local nodes 1..8 of the local map) at the corner nodes (1, 1),
// (n, 1), (n, n), (1, n) of that face, and the outward order turns
// anticlockwise seen from outside the unit element (right-hand normal
// pointing away from its centre), the inward order the other way.
TEST(HexahedronFaces, CornersMatchTheLocalMapAndTurnOutwardOrInward) {
    core::Array<int, 3> map;
    // With two nodes per side the local nodes are exactly the eight vertices.
    mesh::MAKE_ELEM_NUM_MAP(map, 3, 2);
    std::array<std::array<double, 3>, 9> xi{};  // of vertex 1..8
    for (int p = 1; p <= 2; ++p)
        for (int q = 1; q <= 2; ++q)
            for (int r = 1; r <= 2; ++r)
                xi[static_cast<size_t>(map(p, q, r))] = {q == 1 ? -1.0 : 1.0, p == 1 ? -1.0 : 1.0, r == 1 ? -1.0 : 1.0};
    const int corner_a[4] = {1, 2, 2, 1}, corner_b[4] = {1, 1, 2, 2};
    for (int f = 1; f <= 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            int p = 0, q = 0, r = 0;
            mesh::face_position(f, corner_a[c], corner_b[c], 2, p, q, r);
            EXPECT_EQ(mesh::HEX_FACE_CORNERS[f - 1][c], map(p, q, r)) << "face " << f << ", corner " << c;
        }
        for (const bool outward : {true, false}) {
            std::array<double, 3> v[4], centre{};
            // The element is centred on the origin, so the mean of a face's corners is also a
            // vector pointing out through that face.
            for (int c = 0; c < 4; ++c) {
                v[c] = xi[static_cast<size_t>(mesh::hex_face_corner(f, c, outward))];
                for (int d = 0; d < 3; ++d) centre[d] += 0.25 * v[c][d];
            }
            EXPECT_EQ(mesh::hex_face_corner(f, 0, outward), mesh::HEX_FACE_CORNERS[f - 1][0]);
            double d1[3], d2[3];
            for (int d = 0; d < 3; ++d) {
                // The cross product of the diagonals gives the normal by the right-hand rule.
                // Corners (-1,-1,1), (1,-1,1), (1,1,1), (-1,1,1) give (2,2,0) x (-2,2,0) =
                // (0,0,8), which points outward.
                d1[d] = v[2][d] - v[0][d];
                d2[d] = v[3][d] - v[1][d];
            }
            const double normal[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                                      d1[0] * d2[1] - d1[1] * d2[0]};
            const double out = normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2];
            EXPECT_EQ(out > 0.0, outward) << "face " << f << (outward ? ", outward" : ", inward");
            // A zero product would pass the inward comparison above, so it is excluded separately.
            EXPECT_NE(out, 0.0);
        }
    }
}
