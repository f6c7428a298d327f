// Straight-sided quadrilaterals: vertices, side nodes, bilinear interiors and
// the mapping terms against the exact bilinear map.
#include <array>
#include <cmath>

#include "geometry2d_support.hpp"

using namespace geometry_test;

namespace {

// A 2 x 2 patch of general quadrilaterals (its middle vertex pulled off
// centre, its outer corners uneven), every side on no curved boundary.
Mesh patch() {
    Mesh m;
    m.verts = {{0.0, 0.0}, {1.1, -0.1}, {2.0, 0.2},  //
               {-0.2, 1.0}, {0.8, 1.3}, {2.1, 0.9},  //
               {0.1, 2.0}, {1.0, 2.2}, {1.9, 1.8}};
    // Element sides on the patch boundary carry tag 3, which is not curved.
    m.elems = {{{1, 2, 5, 4}, {3, 0, 0, 3}},
               {{2, 3, 6, 5}, {3, 3, 0, 0}},
               {{4, 5, 8, 7}, {0, 0, 3, 3}},
               {{5, 6, 9, 8}, {0, 3, 3, 0}}};
    return m;
}

// The bilinear map of element e's vertices at reference point (xi1, xi2);
// vertex k sits at (-1,-1), (1,-1), (1,1), (-1,1).
std::array<double, 2> bilinear(const Mesh& m, int e, double xi1, double xi2) {
    const double w[4] = {(1 - xi1) * (1 - xi2) / 4, (1 + xi1) * (1 - xi2) / 4,
                         (1 + xi1) * (1 + xi2) / 4, (1 - xi1) * (1 + xi2) / 4};
    std::array<double, 2> r{0.0, 0.0};
    for (int k = 0; k < 4; ++k) {
        const auto& v = m.verts[static_cast<size_t>(m.elems[static_cast<size_t>(e - 1)].v[k] - 1)];
        r[0] += w[k] * v[0];
        r[1] += w[k] * v[1];
    }
    return r;
}

// d(x, y)/d xi1 and d(x, y)/d xi2 of the bilinear map.
std::array<double, 4> bilinear_derivs(const Mesh& m, int e, double xi1, double xi2) {
    const double d1[4] = {-(1 - xi2) / 4, (1 - xi2) / 4, (1 + xi2) / 4, -(1 + xi2) / 4};
    const double d2[4] = {-(1 - xi1) / 4, -(1 + xi1) / 4, (1 + xi1) / 4, (1 - xi1) / 4};
    std::array<double, 4> r{0.0, 0.0, 0.0, 0.0};  // dx/dxi1, dx/dxi2, dy/dxi1, dy/dxi2
    for (int k = 0; k < 4; ++k) {
        const auto& v = m.verts[static_cast<size_t>(m.elems[static_cast<size_t>(e - 1)].v[k] - 1)];
        r[0] += d1[k] * v[0];
        r[1] += d2[k] * v[0];
        r[2] += d1[k] * v[1];
        r[3] += d2[k] * v[1];
    }
    return r;
}

} // namespace

TEST(StraightSides, NodesAndMappingTermsFollowTheBilinearMap) {
    const Mesh m = patch();
    for (int n : {2, 3, 4, 6, 9}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        EXPECT_EQ(build(m, n), "");  // no curves, nothing printed
        ASSERT_EQ(mesh::LOCAL_X.size(), static_cast<long>(mesh::NELEM) * n * n);
        // The coordinate derivatives are made again while the normals need them.
        EXPECT_FALSE(mesh::D1Z1.is_allocated());
        const mesh::CoordinateDerivatives derivatives;
        for (int e = 1; e <= mesh::NELEM; ++e) {
            // Vertices carry the mesh coordinates bit for bit.
            const int corner[4][2] = {{1, 1}, {1, n}, {n, n}, {n, 1}};
            for (int k = 0; k < 4; ++k) {
                const auto& v = m.verts[static_cast<size_t>(m.elems[static_cast<size_t>(e - 1)].v[k] - 1)];
                const long i = node(e, corner[k][0], corner[k][1]);
                EXPECT_EQ(x_at(i), v[0]);
                EXPECT_EQ(y_at(i), v[1]);
                EXPECT_EQ(mesh::GLOBAL_X(mesh::GLOBAL_NUMBER(mesh::ELEM_NUM_MAP(corner[k][0], corner[k][1], 1), e)), v[0]);
            }
            // Side nodes at the GLL parameters of the straight side.
            for (int s = 1; s <= 4; ++s) {
                const long a = side_node(e, s, 1), b = side_node(e, s, n);
                for (int j = 2; j <= n - 1; ++j) {
                    const long i = side_node(e, s, j);
                    EXPECT_NEAR(x_at(i), x_at(a) + param(j) * (x_at(b) - x_at(a)), 1e-15);
                    EXPECT_NEAR(y_at(i), y_at(a) + param(j) * (y_at(b) - y_at(a)), 1e-15);
                }
            }
            // Every node on the bilinear map; derivatives, Jacobian and the
            // inverse derivatives exact up to rounding.
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    const double xi1 = mesh::XI(q), xi2 = mesh::XI(p);
                    const long i = node(e, p, q);
                    const auto r = bilinear(m, e, xi1, xi2);
                    EXPECT_NEAR(x_at(i), r[0], 1e-14);
                    EXPECT_NEAR(y_at(i), r[1], 1e-14);
                    const auto d = bilinear_derivs(m, e, xi1, xi2);
                    EXPECT_NEAR(mesh::D1Z1(i), d[0], 1e-13);
                    EXPECT_NEAR(mesh::D1Z2(i), d[1], 1e-13);
                    EXPECT_NEAR(mesh::D2Z1(i), d[2], 1e-13);
                    EXPECT_NEAR(mesh::D2Z2(i), d[3], 1e-13);
                    const double J = d[0] * d[3] - d[1] * d[2];
                    EXPECT_GT(J, 0.0);
                    EXPECT_NEAR(mesh::JACOBIANS(i), J, 1e-13);
                    EXPECT_NEAR(mesh::Z1D1(i), d[3] / J, 1e-12);
                    EXPECT_NEAR(mesh::Z1D2(i), -d[1] / J, 1e-12);
                    EXPECT_NEAR(mesh::Z2D1(i), -d[2] / J, 1e-12);
                    EXPECT_NEAR(mesh::Z2D2(i), d[0] / J, 1e-12);
                }
        }
        // A node shared by several elements has one value in all of them.
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int f = 1; f <= mesh::NELEM; ++f)
                for (int j = 1; j <= mesh::NPEREL; ++j)
                    for (int k = 1; k <= mesh::NPEREL; ++k)
                        if (mesh::GLOBAL_NUMBER(j, e) == mesh::GLOBAL_NUMBER(k, f)) {
                            EXPECT_EQ(mesh::LOCAL_X((e - 1) * mesh::NPEREL + j), mesh::LOCAL_X((f - 1) * mesh::NPEREL + k));
                            EXPECT_EQ(mesh::LOCAL_Y((e - 1) * mesh::NPEREL + j), mesh::LOCAL_Y((f - 1) * mesh::NPEREL + k));
                        }
    }
}

TEST(StraightSides, AreaIsThatOfThePolygon) {
    const Mesh m = patch();
    // Shoelace area of the outer boundary 1-2-3-6-9-8-7-4.
    const int ring[8] = {1, 2, 3, 6, 9, 8, 7, 4};
    double a = 0.0;
    for (int k = 0; k < 8; ++k) {
        const auto& p = m.verts[static_cast<size_t>(ring[k] - 1)];
        const auto& q = m.verts[static_cast<size_t>(ring[(k + 1) % 8] - 1)];
        a += p[0] * q[1] - q[0] * p[1];
    }
    a *= 0.5;
    for (int n : {2, 3, 5}) {
        build(m, n);
        EXPECT_NEAR(area(), a, 1e-13) << "N = " << n;
    }
}

TEST(StraightSides, ClockwiseElementIsAcceptedWithNegativeJacobians) {
    Mesh m;
    m.verts = {{0.0, 0.0}, {0.0, 1.0}, {2.0, 1.0}, {2.0, 0.0}};
    m.elems = {{{1, 2, 3, 4}, {0, 0, 0, 0}}};
    build(m, 4);
    for (long i = 1; i <= mesh::JACOBIANS.size(); ++i) EXPECT_NEAR(mesh::JACOBIANS(i), -0.5, 1e-14);
}
