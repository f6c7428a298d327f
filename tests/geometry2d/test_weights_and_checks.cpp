// Position weights of the arc blending, and the start-up stops for kinks
// outside the mesh and for degenerate or folded elements.
#include <cmath>
#include <string>

#include "geometry2d_support.hpp"
#include "mesh/geometry2d_internal.hpp"

using namespace geometry_test;

TEST(EdgeWeights, EndAndMiddleValuesAndSums) {
    for (int n : {2, 3, 4, 5, 8, 9}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        // Has to come first: make_edge_weights is handed only w, so it takes the node count from
        // the state set up here.
        set_up(disc(), n);
        mesh::geom2d::EDGE_WEIGHTS w;
        mesh::geom2d::make_edge_weights(w);
        // The order of the six weights is fixed here, and the tables and the indices r[0] to r[5]
        // below rely on it.
        auto row = [&](int i) {
            return std::array<double, 6>{w.LEFT_EDGE_WT(i),  w.RIGHT_EDGE_WT(i), w.MIDDLEL_EDGE_WT(i),
                                         w.MIDDLER_EDGE_WT(i), w.LEFT_BNDRY_WT(i), w.RIGHT_BNDRY_WT(i)};
        };
        const std::array<double, 6> first = {0, 0.5, 0.5, 0, 1, 0.5};
        const std::array<double, 6> last = {0.5, 0, 0, 0.5, 0.5, 1};
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(row(1)[k], first[k], 1e-16) << "weight " << k + 1 << " at -1";
            EXPECT_NEAR(row(n)[k], last[k], 1e-16) << "weight " << k + 1 << " at +1";
        }
        // Only an odd n has a node at 0, for example node 3 of 5. The values there are compared
        // exactly, without a tolerance.
        if (n % 2 == 1) {
            const std::array<double, 6> middle = {0, 0, 0.5, 0.5, 1, 1};
            for (int k = 0; k < 6; ++k) EXPECT_EQ(row((n + 1) / 2)[k], middle[k]) << "weight " << k + 1 << " at 0";
        }
        for (int i = 1; i <= n; ++i) {
            const auto r = row(i);
            // The weights that blend one edge must add up to 1, or the blended point would drift
            // off it. At -1 the four inner ones give 0 + 0.5 + 0.5 + 0.
            EXPECT_NEAR(r[0] + r[1] + r[2] + r[3], 1.0, 1e-15);  // inner edge
            EXPECT_NEAR(r[4] + r[0], 1.0, 1e-15);                // first edge
            EXPECT_NEAR(r[1] + r[5], 1.0, 1e-15);                // last edge
            const auto s = row(n + 1 - i);                       // mirror images
            EXPECT_NEAR(r[0], s[1], 1e-15);
            EXPECT_NEAR(r[2], s[3], 1e-15);
            EXPECT_NEAR(r[4], s[5], 1e-15);
            for (double v : r) EXPECT_TRUE(v >= 0.0 && v <= 1.0);
        }
    }
}

TEST(StartUpStops, KinkOutsideTheMesh) {
    struct Case {
        int elem, vertex;
        const char* message;
    };
    const Case cases[] = {
        {99, 2, "Kink 2 names element 99, vertex 2, which is not in the mesh\\."},
        {0, 1, "Kink 2 names element 0, vertex 1, which is not in the mesh\\."},
        {3, 5, "Kink 2 names element 3, vertex 5, which is not in the mesh\\."},
        {3, 0, "Kink 2 names element 3, vertex 0, which is not in the mesh\\."},
    };
    for (const Case& c : cases) {
        Mesh m = disc();
        // The first kink is a good one, so the message has to count from 1 and name the second
        // entry.
        m.kinks = {{2, 1}, {c.elem, c.vertex}};
        // The statement runs in a child process, so its exit does not end the test run. The
        // pattern is matched against stderr alone, hence build_to_stderr.
        EXPECT_EXIT(build_to_stderr(m, 4), testing::ExitedWithCode(1),
                    std::string("     \\*\\*\\*\\*\\* ERROR! ") + c.message +
                        " \\*\\*\\*\\*\\*\n     \\*\\*\\*\\*\\*        Tarno terminating\\. \\*\\*\\*\\*\\*");
    }
}

TEST(StartUpStops, DegenerateAndFoldedElements) {
    struct Case {
        const char* what;
        Mesh mesh;
        const char* message;
    };
    Mesh collapsed_coordinates;  // vertices 3 and 4 at one point
    collapsed_coordinates.verts = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {1.0, 1.0}};
    collapsed_coordinates.elems = {{{1, 2, 3, 4}, {}}};
    // The good element in front shows that the check goes on past element 1 and reports the right
    // number.
    Mesh repeated_vertex;  // one vertex named twice, behind a good element
    repeated_vertex.verts = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {2.0, 0.5}};
    repeated_vertex.elems = {{{1, 2, 3, 4}, {}}, {{2, 5, 3, 3}, {}}};
    // The Jacobian is 1 at vertex 1 but (0.09 - 2.89) / 4 = -0.7 at the inward vertex 3.
    Mesh arrowhead;  // non-convex: the Jacobian changes sign
    arrowhead.verts = {{0.0, 0.0}, {2.0, 0.0}, {0.3, 0.3}, {0.0, 2.0}};
    arrowhead.elems = {{{1, 2, 3, 4}, {}}};
    // Here the Jacobian is -xi2 / 4, which changes sign and is also zero on the middle row of
    // nodes when n = 5. Either message is therefore accepted.
    Mesh bowtie;  // crossed sides
    bowtie.verts = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}};
    bowtie.elems = {{{1, 2, 3, 4}, {}}};
    const Case cases[] = {
        {"collapsed", collapsed_coordinates, "Element 1 is degenerate: its mapping Jacobian is zero or not finite at a node\\."},
        {"repeated vertex", repeated_vertex, "Element 2 is degenerate: its mapping Jacobian is zero or not finite at a node\\."},
        {"arrowhead", arrowhead, "Element 1 is folded: its mapping Jacobian changes sign within the element\\."},
        {"bow tie", bowtie, "Element 1 is (degenerate|folded): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(build_to_stderr(c.mesh, 5), testing::ExitedWithCode(1),
                    std::string("     \\*\\*\\*\\*\\* ERROR! ") + c.message +
                        ".*\n     \\*\\*\\*\\*\\*        Tarno terminating\\. \\*\\*\\*\\*\\*");
    }
}

TEST(StartUpStops, NotFiniteVertexCoordinates) {
    Mesh m;
    // A NaN is neither equal to zero nor of either sign, so it is the not-finite part of the check
    // that has to catch this vertex.
    m.verts = {{0.0, 0.0}, {1.0, 0.0}, {1.0, std::nan("")}, {0.0, 1.0}};
    m.elems = {{{1, 2, 3, 4}, {}}};
    EXPECT_EXIT(build_to_stderr(m, 3), testing::ExitedWithCode(1), "Element 1 is degenerate");
}
