// Hexahedral geometry with straight edges: the node tables, the positions of
// every node of boxes and distorted elements, the Jacobians and mass weights,
// the arc weight tables and the growth of the curved-face lists.
#include <cmath>

#include "geometry3d_support.hpp"

using namespace hex_test;

namespace {

constexpr double A = 2.0, B = 1.0, C = 3.0;

// Positions agree to 1e-15 relative to the coordinate's size (at least 1):
// a few units of rounding of the blending.
double tol(double x) { return 1e-15 * (1.0 + std::fabs(x)); }

// Trilinear map of the element with the given eight vertices at (xi1, xi2,
// xi3), xi1 along vertex 1 to 2, xi2 along 1 to 4, xi3 along 1 to 5.
P3 trilinear(const std::array<P3, 8>& v, double s1, double s2, double s3) {
    const double w[8] = {(1 - s1) * (1 - s2) * (1 - s3), (1 + s1) * (1 - s2) * (1 - s3),
                         (1 + s1) * (1 + s2) * (1 - s3), (1 - s1) * (1 + s2) * (1 - s3),
                         (1 - s1) * (1 - s2) * (1 + s3), (1 + s1) * (1 - s2) * (1 + s3),
                         (1 + s1) * (1 + s2) * (1 + s3), (1 - s1) * (1 + s2) * (1 + s3)};
    P3 x{0, 0, 0};
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 3; ++c) x[c] += 0.125 * w[k] * v[k][c];
    return x;
}

std::array<P3, 8> element_vertices(const Mesh& m, int e) {
    std::array<P3, 8> v;
    for (int k = 0; k < 8; ++k) v[k] = m.verts[m.elems[e - 1].v[k] - 1];
    return v;
}

} // namespace

TEST(StraightBox, EveryNodeTableAndJacobianForSeveralOrders) {
    const Mesh m = box(2, 2, 2, A, B, C);
    for (int n : {2, 3, 5, 8}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        build(m, n);
        const int np = mesh::NPEREL;
        for (int e = 1; e <= mesh::NELEM; ++e) {
            const auto v = element_vertices(m, e);
            for (int r = 1; r <= n; ++r)
                for (int q = 1; q <= n; ++q)
                    for (int p = 1; p <= n; ++p) {
                        const long i = node(e, p, q, r);
                        const P3 want = trilinear(v, mesh::XI(q), mesh::XI(p), mesh::XI(r));
                        const P3 got = local_at(i);
                        for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], tol(want[c])) << e << " " << p << q << r;
                        ASSERT_NEAR(mesh::JACOBIANS(i), A * B * C / 64.0, 1e-13);
                    }
            for (int j = 1; j <= np; ++j) {
                const long i = static_cast<long>(e - 1) * np + j;
                const int g = mesh::GLOBAL_NUMBER(j, e);
                ASSERT_EQ(mesh::LOCAL_X(i), mesh::GLOBAL_X(g));
                ASSERT_EQ(mesh::LOCAL_Y(i), mesh::GLOBAL_Y(g));
                ASSERT_EQ(mesh::LOCAL_Z(i), mesh::GLOBAL_Z(g));
            }
        }
        EXPECT_NEAR(volume(), A * B * C, 1e-13);

        mesh::geom3d::NODE_TABLES T;
        mesh::geom3d::make_node_tables(T);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            for (int k = 1; k <= 8; ++k) ASSERT_EQ(T.GVERT(e, k), mesh::GLOBAL_NUMBER(k, e));
            for (int k = 1; k <= 12; ++k) {
                ASSERT_EQ(T.GEDGE(e, k, 1), T.GVERT(e, mesh::geom3d::edge_from_vertex(k)));
                ASSERT_EQ(T.GEDGE(e, k, n), T.GVERT(e, mesh::geom3d::edge_to_vertex(k)));
            }
        }
        if (n == 2) {
            // Only the mesh vertices are placed.
            for (int g = 1; g <= mesh::NUMBER_X; ++g) {
                bool is_vertex = false;
                for (const P3& v : m.verts) is_vertex |= global_at(g) == v;
                ASSERT_TRUE(is_vertex) << g;
            }
        }
    }
}

TEST(StraightBox, LeftHandedElementsKeepANegativeJacobian) {
    // Vertex 4 along x, vertex 2 along y: each node lands at its tensor
    // position and the Jacobian is -abc/8 everywhere, accepted.
    const double x0 = 0.5, y0 = -1.0, z0 = 2.0, a = 2.0, b = 0.5, c = 1.5;
    Mesh m;
    m.verts = {{x0, y0, z0},         {x0, y0 + b, z0},         {x0 + a, y0 + b, z0},         {x0 + a, y0, z0},
               {x0, y0, z0 + c},     {x0, y0 + b, z0 + c},     {x0 + a, y0 + b, z0 + c},     {x0 + a, y0, z0 + c}};
    m.elems = {{{1, 2, 3, 4, 5, 6, 7, 8}, {}}};
    const int n = 6;
    build(m, n);
    for (int r = 1; r <= n; ++r)
        for (int q = 1; q <= n; ++q)
            for (int p = 1; p <= n; ++p) {
                const long i = node(1, p, q, r);
                EXPECT_NEAR(mesh::LOCAL_X(i), x0 + a * param(p), tol(x0 + a));
                EXPECT_NEAR(mesh::LOCAL_Y(i), y0 + b * param(q), tol(y0 + b));
                EXPECT_NEAR(mesh::LOCAL_Z(i), z0 + c * param(r), tol(z0 + c));
                EXPECT_NEAR(mesh::JACOBIANS(i), -a * b * c / 8.0, 1e-13);
            }
}

TEST(NonAffineElement, EdgesOnChordsFacesAndCentreBlendedSharedFaceAgrees) {
    // Two distorted elements sharing the face x ~ 1 (face q = N of the first,
    // q = 1 of the second).
    Mesh m;
    m.verts = {{0.0, 0.0, 0.0},   {1.1, -0.1, 0.05}, {0.9, 1.2, -0.1}, {-0.1, 0.95, 0.0},
               {0.05, 0.1, 1.0},  {1.0, 0.0, 1.2},   {1.15, 1.1, 0.9}, {0.1, 1.05, 1.1},
               {2.2, 0.1, -0.05}, {2.0, 1.0, 0.1},   {2.1, -0.1, 1.0}, {1.9, 1.2, 1.15}};
    m.elems = {{{1, 2, 3, 4, 5, 6, 7, 8}, {}}, {{2, 9, 10, 3, 6, 11, 12, 7}, {}}};
    for (int n : {3, 7}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        build(m, n);
        mesh::geom3d::NODE_TABLES T;
        mesh::geom3d::make_node_tables(T);
        for (int e = 1; e <= 2; ++e) {
            // Edge nodes on their chords at (XI + 1) / 2.
            for (int k = 1; k <= 12; ++k) {
                const P3 a = global_at(T.GEDGE(e, k, 1)), b = global_at(T.GEDGE(e, k, n));
                for (int j = 1; j <= n; ++j) {
                    const P3 x = global_at(T.GEDGE(e, k, j));
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(x[c], a[c] + param(j) * (b[c] - a[c]), 1e-15);
                }
            }
            if (n != 3) continue;
            const int mid = 2;
            // Face centre: half the side midpoints less a quarter of the corners.
            for (int f = 1; f <= 6; ++f) {
                const P3 x = global_at(T.GFACE(e, f, mid, mid));
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int a, int b) { return global_at(T.GFACE(e, f, a, b))[c]; };
                    const double want = 0.5 * (at(1, 2) + at(3, 2) + at(2, 1) + at(2, 3)) -
                                        0.25 * (at(1, 1) + at(1, 3) + at(3, 1) + at(3, 3));
                    EXPECT_NEAR(x[c], want, 1e-15);
                }
            }
            // Element centre: mean of the vertices, less a quarter of the edge
            // midpoints' deviations, plus half of the face centres' ones.
            const P3 x = local_at(node(e, 2, 2, 2));
            for (int c = 0; c < 3; ++c) {
                double vert = 0.0, edge = 0.0, face = 0.0;
                for (int k = 1; k <= 8; ++k) vert += global_at(T.GVERT(e, k))[c];
                for (int k = 1; k <= 12; ++k)
                    edge += global_at(T.GEDGE(e, k, 2))[c] -
                            0.5 * (global_at(T.GEDGE(e, k, 1))[c] + global_at(T.GEDGE(e, k, 3))[c]);
                for (int f = 1; f <= 6; ++f)
                    face += global_at(T.GFACE(e, f, 2, 2))[c] -
                            0.25 * (global_at(T.GFACE(e, f, 1, 1))[c] + global_at(T.GFACE(e, f, 1, 3))[c] +
                                    global_at(T.GFACE(e, f, 3, 1))[c] + global_at(T.GFACE(e, f, 3, 3))[c]);
                EXPECT_NEAR(x[c], vert / 8.0 - 0.25 * edge + 0.5 * face, 1e-15);
            }
        }
        // The shared face: element 1's face q = N is element 2's face q = 1;
        // both elements' slots hold the same coordinates at its nodes.
        int shared = 0;
        for (int j1 = 1; j1 <= mesh::NPEREL; ++j1)
            for (int j2 = 1; j2 <= mesh::NPEREL; ++j2) {
                if (mesh::GLOBAL_NUMBER(j1, 1) != mesh::GLOBAL_NUMBER(j2, 2)) continue;
                ++shared;
                const long i1 = j1, i2 = mesh::NPEREL + j2;
                EXPECT_EQ(local_at(i1), local_at(i2));
            }
        EXPECT_EQ(shared, n * n);
        for (long i = 1; i <= mesh::JACOBIANS.size(); ++i) ASSERT_GT(mesh::JACOBIANS(i), 0.0);
    }
}

TEST(ArcWeights, MiddleAndEndValues) {
    mesh::geom2d::EDGE_WEIGHTS W;
    for (int n : {3, 8}) {
        parameters::N = n;
        mesh::XI.deallocate();
        mesh::WI.deallocate();
        mesh::DIJ.deallocate();
        mesh::XI.allocate(n);
        mesh::WI.allocate(n);
        mesh::DIJ.allocate(n, n);
        gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
        mesh::geom2d::make_edge_weights(W);
        if (n == 3) {
            EXPECT_EQ(W.LEFT_EDGE_WT(2), 0.0);
            EXPECT_EQ(W.RIGHT_EDGE_WT(2), 0.0);
            EXPECT_EQ(W.MIDDLEL_EDGE_WT(2), 0.5);
            EXPECT_EQ(W.MIDDLER_EDGE_WT(2), 0.5);
            EXPECT_EQ(W.LEFT_BNDRY_WT(2), 1.0);
            EXPECT_EQ(W.RIGHT_BNDRY_WT(2), 1.0);
        }
        // At XI = -1 the cosine of the double nearest pi/2 is evaluated.
        EXPECT_EQ(W.LEFT_EDGE_WT(1), 0.0);
        EXPECT_EQ(W.RIGHT_EDGE_WT(1), 0.49999999999999994);
        EXPECT_EQ(W.MIDDLEL_EDGE_WT(1), 0.5);
        EXPECT_EQ(W.MIDDLER_EDGE_WT(1), 0.0);
        EXPECT_EQ(W.LEFT_BNDRY_WT(1), 1.0);
        EXPECT_EQ(W.RIGHT_BNDRY_WT(1), 0.5);
        for (int i = 1; i <= n; ++i) {
            EXPECT_NEAR(W.LEFT_EDGE_WT(i) + W.LEFT_BNDRY_WT(i), 1.0, 4e-16);
            EXPECT_NEAR(W.RIGHT_EDGE_WT(i) + W.RIGHT_BNDRY_WT(i), 1.0, 4e-16);
            EXPECT_NEAR(W.LEFT_EDGE_WT(i) + W.RIGHT_EDGE_WT(i) + W.MIDDLEL_EDGE_WT(i) + W.MIDDLER_EDGE_WT(i), 1.0,
                        4e-16);
        }
    }
}

TEST(CurvedFaceList, GrowsByHundredsAndEndsAtItsCount) {
    mesh::geom3d::CURVED_FACES C;
    C.CRVELEM.allocate(100);
    C.CRVFACE.allocate(100);
    C.CRVID.allocate(100);
    for (int k = 1; k <= 202; ++k) {
        mesh::geom3d::add_curved_face(C, k, k % 6 + 1, 7);
        const long want = k <= 100 ? 100 : k <= 201 ? 201 : 302;
        ASSERT_EQ(C.CRVELEM.size(), want) << k;
        ASSERT_EQ(C.CRVFACE.size(), want);
        ASSERT_EQ(C.CRVID.size(), want);
    }
    for (int k = 1; k <= 202; ++k) ASSERT_EQ(C.CRVELEM(k), k);

    // Collected from a mesh: 5 x 5 x 5 box, the x-high side (25 faces) listed
    // under its tag twice and the whole outside (150 faces) once.
    Mesh m = box(5, 5, 5, 1.0, 1.0, 1.0);
    for (Element& el : m.elems)
        if (el.tag[2]) el.tag[2] = 3;
    m.curves = {3, 1, 3};
    set_up(m, 2);
    mesh::geom3d::collect_curved_faces(C);
    EXPECT_EQ(C.NCRV_FACES, 175);
    EXPECT_EQ(C.CRVELEM.size(), 175);
    EXPECT_EQ(C.CRVID.size(), 175);
    // By element, then by listing, then by face: element 5 (x high, y and z
    // low) lists face 3 for tag 3, faces 1, 2 for tag 1, face 3 again.
    int first = 0;
    while (C.CRVELEM(first + 1) != 5) ++first;
    const int faces[4] = {3, 1, 2, 3}, ids[4] = {3, 1, 1, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(C.CRVELEM(first + 1 + k), 5);
        EXPECT_EQ(C.CRVFACE(first + 1 + k), faces[k]);
        EXPECT_EQ(C.CRVID(first + 1 + k), ids[k]);
    }
    EXPECT_NE(C.CRVELEM(first + 5), 5);
}
