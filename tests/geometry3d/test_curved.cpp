// Hexahedral geometry with curved faces: open chains around a quarter
// annulus, closed chains around a pipe with the convergence of its volume,
// the faces that are never neighbours, and chain steps through diametrically
// opposite vertices.
#include <cmath>
#include <numbers>

#include "geometry3d_support.hpp"

using namespace hex_test;

namespace {

constexpr double PI = std::numbers::pi;

double radius(const P3& x) { return std::hypot(x[0], x[1]); }

// Whether global node g is a node of an edge of a face with the tag.
template <typename F>
void for_tagged_face_edges(const mesh::geom3d::NODE_TABLES&, int tag, F&& f) {
    static constexpr int FACE_EDGES[6][4] = {{4, 3, 2, 1}, {1, 10, 5, 9}, {2, 11, 6, 10},
                                             {3, 11, 7, 12}, {4, 12, 8, 9}, {8, 7, 6, 5}};
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int face = 1; face <= 6; ++face)
            if (mesh::MSH_ELEMS(e).B(face) == tag)
                for (int k : FACE_EDGES[face - 1]) f(e, face, k);
}

} // namespace

TEST(OpenChains, QuarterAnnulusEdgesFollowTheirWalls) {
    const double dtheta = PI / 6.0;
    Mesh m = annulus({0.0, dtheta, 2 * dtheta, 3 * dtheta}, false, 1.0, 2.0, 2, 0.7);
    m.curves = {1, 2};
    for (int n : {3, 6, 9}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        mesh::geom3d::NODE_TABLES T;
        const core::Array<int, 1> counts = build_edges(m, n, T);
        for (int tag : {1, 2}) {
            const double want_r = tag;
            for_tagged_face_edges(T, tag, [&](int e, int, int k) {
                const P3 a = global_at(T.GEDGE(e, k, 1)), b = global_at(T.GEDGE(e, k, n));
                const bool axial = a[2] != b[2];
                for (int j = 1; j <= n; ++j) {
                    const P3 x = global_at(T.GEDGE(e, k, j));
                    ASSERT_NEAR(radius(x), want_r, 1e-13) << e << " " << k << " " << j;
                    if (axial) {
                        ASSERT_NEAR(x[2], a[2] + param(j) * (b[2] - a[2]), 1e-15);
                        ASSERT_NEAR(x[0], a[0], 1e-15);
                        ASSERT_NEAR(x[1], a[1], 1e-15);
                    } else {
                        // Spaced in angle like the points, from its first node.
                        const double ta = std::atan2(a[1], a[0]), tb = std::atan2(b[1], b[0]);
                        ASSERT_NEAR(std::atan2(x[1], x[0]), ta + param(j) * (tb - ta), 1e-13);
                        ASSERT_NEAR(x[2], a[2], 1e-15);
                    }
                }
                // An edge on the faces of both layers (the middle ring) and
                // an axial edge between two faces around are counted twice.
                if (n > 2) {
                    const int layer_edges = (a[2] == 0.7 && b[2] == 0.7) ? 2 : axial ? 0 : 1;
                    if (layer_edges != 0) { EXPECT_EQ(counts(T.GEDGE(e, k, 2)), layer_edges); }
                }
            });
        }
    }
}

TEST(ClosedChains, PipeWallOnTheCylinderAndVolumeConverges) {
    const double R = 1.0, L = 2.0;
    const Mesh m = pipe(R, L);
    double previous = 0.0;
    for (int n : {5, 7, 9}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        build(m, n);
        mesh::geom3d::NODE_TABLES T;
        mesh::geom3d::make_node_tables(T);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            if (mesh::MSH_ELEMS(e).B(3) != 1) continue;
            for (int b = 1; b <= n; ++b)
                for (int a = 1; a <= n; ++a)
                    ASSERT_NEAR(radius(global_at(T.GFACE(e, 3, a, b))), R, 1e-13) << e << " " << a << " " << b;
        }
        for (long i = 1; i <= mesh::JACOBIANS.size(); ++i) ASSERT_GT(mesh::JACOBIANS(i), 0.0);
        const double error = std::fabs(volume() - PI * R * R * L);
        if (n > 5) { EXPECT_LT(error, previous / 10.0); }
        previous = error;
    }
    EXPECT_LT(previous, 1e-5);
}

TEST(ChainNeighbours, LoneOrDifferentlyTaggedFacesStayStraight) {
    // A 2 x 1 x 1 box: the two faces at y low carry tag 1 and 2 (different
    // tags), the face at z high of the first element tag 3 (alone).
    Mesh m = box(2, 1, 1, 2.0, 1.0, 1.0);
    for (Element& el : m.elems) el.tag = {0, 0, 0, 0, 0, 0};
    m.elems[0].tag[1] = 1;
    m.elems[1].tag[1] = 2;
    m.elems[0].tag[5] = 3;
    Mesh plain = m;
    m.curves = {1, 2, 3};
    const int n = 6;
    build(plain, n);
    core::Array<double, 1> X, Y, Z;
    X.copy_from(mesh::GLOBAL_X);
    Y.copy_from(mesh::GLOBAL_Y);
    Z.copy_from(mesh::GLOBAL_Z);
    build(m, n);
    for (int g = 1; g <= mesh::NUMBER_X; ++g) {
        ASSERT_EQ(mesh::GLOBAL_X(g), X(g));
        ASSERT_EQ(mesh::GLOBAL_Y(g), Y(g));
        ASSERT_EQ(mesh::GLOBAL_Z(g), Z(g));
    }
    // Without any listed tag the result is that of the straight path too:
    // a tag no face carries curves nothing.
    plain.curves = {9};
    build(plain, n);
    for (int g = 1; g <= mesh::NUMBER_X; ++g) ASSERT_EQ(mesh::GLOBAL_X(g), X(g));
}

TEST(ChainNeighbours, StepThroughDiametricallyOppositeVertices) {
    // A chain of two edges around the unit circle: the first from angle 0 to
    // pi (its ends diametrically opposite), the second from pi to 3 pi / 2.
    // The fit of the second edge's pass meets the first two points at the
    // ends of a diameter.
    Mesh m = annulus({0.0, PI, 1.5 * PI}, false, 1.0, 2.0, 1, 1.0);
    m.curves = {1};
    const int n = 7;
    mesh::geom3d::NODE_TABLES T;
    build_edges(m, n, T);
    for_tagged_face_edges(T, 1, [&](int e, int, int k) {
        const P3 a = global_at(T.GEDGE(e, k, 1)), b = global_at(T.GEDGE(e, k, n));
        if (a[2] != b[2]) return;
        for (int j = 1; j <= n; ++j) {
            const P3 x = global_at(T.GEDGE(e, k, j));
            ASSERT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]));
            ASSERT_NEAR(radius(x), 1.0, 1e-13) << e << " " << k << " " << j;
            ASSERT_NEAR(x[2], a[2], 1e-15);
        }
        // The half circle runs through the side of y > 0, continuing towards
        // the third vertex at 3 pi / 2 away from it.
        if (e == 1) { EXPECT_GT(global_at(T.GEDGE(e, k, (n + 1) / 2))[1], 0.5); }
    });
}

TEST(ChainNeighbours, CandidateWithTheSharedSideAsADiagonalAddsNothing) {
    // Two elements whose tagged faces (r = 1) meet badly: the side from
    // vertex 2 to vertex 1 of the first element's face is a diagonal of the
    // second element's face.  The search names a neighbour whose face edges
    // join neither pair of vertices; nothing may be placed through it.
    Mesh m;
    m.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
               {0.5, -0.5, 0}, {0.5, 0.5, 0}, {0.5, -0.5, 1}, {0.5, 0.5, 1}, {1.5, 0.5, 1}};
    m.elems = {{{1, 2, 3, 4, 5, 6, 7, 8}, {1, 0, 0, 0, 0, 0}}, {{1, 9, 2, 10, 5, 11, 13, 12}, {1, 0, 0, 0, 0, 0}}};
    m.curves = {1};
    const int n = 5;
    mesh::geom3d::NODE_TABLES T;
    build_edges(m, n, T);
    // No edge of the second element's face finds a usable neighbour, and the
    // first element's edges name none of them: every edge of the second
    // element stays straight, as do the first element's edges off its face.
    std::vector<bool> tagged(static_cast<size_t>(mesh::NUMBER_X) + 1, false);
    for (int k : {1, 2, 3, 4})
        for (int j = 1; j <= n; ++j) tagged[static_cast<size_t>(T.GEDGE(1, k, j))] = true;
    for (int e = 1; e <= 2; ++e)
        for (int k = 1; k <= 12; ++k) {
            const P3 a = global_at(T.GEDGE(e, k, 1)), b = global_at(T.GEDGE(e, k, n));
            for (int j = 2; j <= n - 1; ++j) {
                const int g = T.GEDGE(e, k, j);
                const P3 x = global_at(g);
                ASSERT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]));
                if (e == 1 && tagged[static_cast<size_t>(g)]) continue;
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(x[c], a[c] + param(j) * (b[c] - a[c]), 1e-15) << e << " " << k;
            }
        }
}
