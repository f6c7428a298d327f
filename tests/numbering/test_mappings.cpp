/*
 * Checks the geometric terms at element nodes: derivatives of the physical coordinates along the
 * reference directions, the Jacobian, and the inverse derivatives. A Rule supplies points,
 * weights, the 1D derivative matrix and the local map; a place function writes node coordinates
 * from a formula; compute then runs the two mapping steps on the same arrays. Expected values come
 * from shapes whose derivatives are known by hand, or from identities such as a matrix times its
 * inverse. Nodes of successive elements lie one after another in 1-based vectors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "core/array.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"

using core::Array;

namespace {

struct Rule {
    Array<double, 1> xi, wi;
    Array<double, 2> dij;
    Array<int, 3> map;
    // The point, weight and derivative arrays are sized here because GET_GLL_PTS receives them
    // ready to fill, while the map is left for MAKE_ELEM_NUM_MAP to size.
    explicit Rule(int n, int ndim) : xi(n), wi(n), dij(n, n) {
        gll::GET_GLL_PTS(xi, wi, dij);
        mesh::MAKE_ELEM_NUM_MAP(map, ndim, n);
    }
};

// Element-node vectors of one 2D mapping computation.
struct Fields2D {
    // In the d names the first digit picks the physical coordinate and the second the reference
    // direction, so d12 is dx/dxi2. The z names are the other way round: z12 is dxi1/dy.
    Array<double, 1> x, y, d11, d12, d21, d22, jac, z11, z12, z21, z22;
    explicit Fields2D(long len)
        : x(len), y(len), d11(len), d12(len), d21(len), d22(len), jac(len), z11(len), z12(len),
          z21(len), z22(len) {}
    // The order matters: the second call reads the derivatives written by the first. Coordinates
    // must be placed beforehand.
    void compute(int nel, int n, const Array<double, 2>& d1d, const Array<int, 3>& map) {
        mesh::MAKE_PHYS_PARA_MAPPINGS_2D(nel, n, d1d, map, x.view(), y.view(), d11.view(), d12.view(),
                                         d21.view(), d22.view());
        mesh::MAKE_JAC_PARA_PHYS_2D(d11.view(), d12.view(), d21.view(), d22.view(), jac.view(),
                                    z11.view(), z12.view(), z21.view(), z22.view());
    }
};

// Places element e's nodes at (x, y) = f(xi1, xi2).
void place_2d(Fields2D& f, const Rule& rule, int n, int e,
              const std::function<std::array<double, 2>(double, double)>& at) {
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q) {
            // Element e starts after (e - 1) * n * n entries: for n = 5, vertex 1 of element 2 is
            // entry 26.
            const long i = (e - 1) * n * n + rule.map(p, q, 1);
            // q selects xi1 and p selects xi2, so the callback receives its arguments in reference
            // order.
            const auto xy = at(rule.xi(q), rule.xi(p));
            f.x(i) = xy[0];
            f.y(i) = xy[1];
        }
}

} // namespace

TEST(Mappings2D, RectanglesBothOrientations) {
    const int n = 5;
    Rule rule(n, 2);
    const double a = 3.0, b = 0.5;
    Fields2D f(2 * n * n);
    // Element 1 counter-clockwise, element 2 the same rectangle clockwise.
    place_2d(f, rule, n, 1, [&](double x1, double x2) { return std::array{a * (1 + x1) / 2, b * (1 + x2) / 2}; });
    // Exchanging xi1 and xi2 covers the same rectangle with the opposite orientation, which moves
    // the derivatives off the diagonal and makes the Jacobian negative.
    place_2d(f, rule, n, 2, [&](double x1, double x2) { return std::array{a * (1 + x2) / 2, b * (1 + x1) / 2}; });
    f.compute(2, n, rule.dij, rule.map);
    struct Want { double d11, d12, d21, d22, jac, z11, z12, z21, z22; };
    // With a = 3 and b = 0.5, element 1 has derivatives 1.5 and 0.25 and Jacobian 0.375. Element 2
    // has -(1.5 * 0.25) = -0.375, yet its inverse entries stay positive.
    const Want want[2] = {{a / 2, 0, 0, b / 2, a * b / 4, 2 / a, 0, 0, 2 / b},
                          {0, a / 2, b / 2, 0, -a * b / 4, 0, 2 / b, 2 / a, 0}};
    const double tol = 1e-13;
    for (int e = 1; e <= 2; ++e)
        for (int k = 1; k <= n * n; ++k) {
            const long i = (e - 1) * n * n + k;
            const Want& w = want[e - 1];
            SCOPED_TRACE("element " + std::to_string(e) + " node " + std::to_string(k));
            EXPECT_NEAR(f.d11(i), w.d11, tol);
            EXPECT_NEAR(f.d12(i), w.d12, tol);
            EXPECT_NEAR(f.d21(i), w.d21, tol);
            EXPECT_NEAR(f.d22(i), w.d22, tol);
            EXPECT_NEAR(f.jac(i), w.jac, tol);
            EXPECT_NEAR(f.z11(i), w.z11, tol);
            EXPECT_NEAR(f.z12(i), w.z12, tol);
            EXPECT_NEAR(f.z21(i), w.z21, tol);
            EXPECT_NEAR(f.z22(i), w.z22, tol);
        }
}

TEST(Mappings2D, TwoNodeParallelogramExactly) {
    Array<double, 2> d1d(2, 2);
    // The two-point rule is written out by hand: both rows are (f2 - f1) / 2. The values here are
    // exact in binary, which allows equality checks instead of tolerances.
    d1d(1, 1) = -0.5; d1d(1, 2) = 0.5;
    d1d(2, 1) = -0.5; d1d(2, 2) = 0.5;
    Array<int, 3> map;
    mesh::MAKE_ELEM_NUM_MAP(map, 2, 2);
    Fields2D f(4);
    const double vx[] = {0, 2, 3, 1}, vy[] = {0, 0, 1, 1};
    // For N = 2 the local nodes are the vertices in order, so coordinates go in directly without
    // the map.
    for (int k = 1; k <= 4; ++k) { f.x(k) = vx[k - 1]; f.y(k) = vy[k - 1]; }
    f.compute(1, 2, d1d, map);
    for (int k = 1; k <= 4; ++k) {
        // The derivatives are half the edge vectors: (2, 0) gives d11 = 1 and d21 = 0, and (1, 1)
        // gives d12 = d22 = 0.5. The Jacobian is 1 * 0.5 - 0.5 * 0 = 0.5, so z12 = -0.5 / 0.5 = -1
        // and z22 = 1 / 0.5 = 2.
        EXPECT_EQ(f.d11(k), 1.0);
        EXPECT_EQ(f.d21(k), 0.0);
        EXPECT_EQ(f.d12(k), 0.5);
        EXPECT_EQ(f.d22(k), 0.5);
        EXPECT_EQ(f.jac(k), 0.5);
        EXPECT_EQ(f.z11(k), 1.0);
        EXPECT_EQ(f.z12(k), -1.0);
        EXPECT_EQ(f.z21(k), 0.0);
        EXPECT_EQ(f.z22(k), 2.0);
    }
}

// A quarter annulus 1 <= r <= 2: the Jacobian pi r / 8 and the area 3 pi / 4
// converge spectrally.
TEST(Mappings2D, CurvedElementConverges) {
    const double pi = std::numbers::pi;
    // Limits tighten as N grows, so a result that stops improving with N fails at the larger
    // sizes.
    struct Case { int n; double jac_tol, area_tol; };
    const Case cases[] = {{7, 1e-4, 1e-9}, {8, 1e-6, 1e-9}, {9, 1e-7, 1e-12}, {10, 1e-8, 1e-12},
                          {12, 1e-11, 1e-12}};
    for (const Case& c : cases) {
        SCOPED_TRACE("N = " + std::to_string(c.n));
        Rule rule(c.n, 2);
        Fields2D f(c.n * c.n);
        place_2d(f, rule, c.n, 1, [&](double x1, double x2) {
            // xi1 sweeps the radius from 1 to 2 and xi2 the angle from 0 to pi / 2. The Jacobian
            // is r times the rates 1 / 2 and pi / 4, hence pi r / 8.
            const double r = 1.5 + 0.5 * x1, t = pi / 4 * (x2 + 1);
            return std::array{r * std::cos(t), r * std::sin(t)};
        });
        f.compute(1, c.n, rule.dij, rule.map);
        double err = 0, area = 0;
        for (int p = 1; p <= c.n; ++p)
            for (int q = 1; q <= c.n; ++q) {
                const int k = rule.map(p, q, 1);
                err = std::max(err, std::abs(f.jac(k) - pi * (1.5 + 0.5 * rule.xi(q)) / 8));
                // Tensor-product quadrature: the weights of both directions times the Jacobian sum
                // to the element's area.
                area += rule.wi(p) * rule.wi(q) * f.jac(k);
            }
        EXPECT_LT(err, c.jac_tol);
        EXPECT_LT(std::abs(area - 3 * pi / 4), c.area_tol);
    }
}

// The element stride comes from the side-count argument: a call for N = 4 on
// the arrays of two elements writes entries 1..32 only, whatever the run's N.
TEST(Mappings2D, StrideFromTheSideCountArgument) {
    const int n = 4;
    Rule rule(n, 2);
    // Two elements of 16 nodes fill entries 1 to 32. The other eight show whether the call writes
    // past them.
    Fields2D f(40);
    // A marker that differs from the derivatives expected below, so an untouched entry can be
    // recognised.
    for (auto* arr : {&f.d11, &f.d12, &f.d21, &f.d22}) arr->fill(7.0);
    place_2d(f, rule, n, 1, [](double x1, double x2) { return std::array{x1, x2}; });
    // The second element has its own derivatives, 2, 0, 1 and 3. A wrong stride would mix in nodes
    // of the first element and miss them.
    place_2d(f, rule, n, 2, [](double x1, double x2) { return std::array{2 * x1 + 5, x1 + 3 * x2}; });
    mesh::MAKE_PHYS_PARA_MAPPINGS_2D(2, n, rule.dij, rule.map, f.x.view(), f.y.view(), f.d11.view(),
                                     f.d12.view(), f.d21.view(), f.d22.view());
    for (int i = 17; i <= 32; ++i) {
        EXPECT_NEAR(f.d11(i), 2.0, 1e-13);
        EXPECT_NEAR(f.d12(i), 0.0, 1e-13);
        EXPECT_NEAR(f.d21(i), 1.0, 1e-13);
        EXPECT_NEAR(f.d22(i), 3.0, 1e-13);
    }
    for (int i = 33; i <= 40; ++i) EXPECT_EQ(f.d11(i), 7.0);
    // No element: nothing written.
    f.d11.fill(7.0);
    mesh::MAKE_PHYS_PARA_MAPPINGS_2D(0, n, rule.dij, rule.map, f.x.view(), f.y.view(), f.d11.view(),
                                     f.d12.view(), f.d21.view(), f.d22.view());
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(f.d11(i), 7.0);
}

namespace {

struct Fields3D {
    Array<double, 1> x[3];
    Array<double, 1> d[3][3];   // d[k][m]: d x_k / d xi_m
    Array<double, 1> jac;
    Array<double, 1> z[3][3];   // z[m][k]: d xi_m / d x_k
    // Lengths can be passed to jac in the initialiser, while the arrays held in C arrays start
    // without storage and are allocated in the body.
    explicit Fields3D(long len) : jac(len) {
        for (auto& a : x) a.allocate(len);
        for (auto& row : d) for (auto& a : row) a.allocate(len);
        for (auto& row : z) for (auto& a : row) a.allocate(len);
    }
    // The nine derivatives are passed row by row, by physical coordinate and then reference
    // direction, and the inverse by reference direction first. Swapping two views would still
    // compile, so the order has to be kept by hand.
    void compute(int nel, int n, const Array<double, 2>& d1d, const Array<int, 3>& map) {
        mesh::MAKE_PHYS_PARA_MAPPINGS_3D(nel, n, d1d, map, x[0].view(), x[1].view(), x[2].view(),
                                         d[0][0].view(), d[0][1].view(), d[0][2].view(),
                                         d[1][0].view(), d[1][1].view(), d[1][2].view(),
                                         d[2][0].view(), d[2][1].view(), d[2][2].view());
        mesh::MAKE_JAC_PARA_PHYS_3D(d[0][0].view(), d[0][1].view(), d[0][2].view(), d[1][0].view(),
                                    d[1][1].view(), d[1][2].view(), d[2][0].view(), d[2][1].view(),
                                    d[2][2].view(), jac.view(), z[0][0].view(), z[0][1].view(),
                                    z[0][2].view(), z[1][0].view(), z[1][1].view(), z[1][2].view(),
                                    z[2][0].view(), z[2][1].view(), z[2][2].view());
    }
};

// Reference corner (xi1, xi2, xi3) of local vertex k.
std::array<int, 3> corner_of(int k) {
    // k runs from 1 to 8. Vertices 1 to 4 go round the face xi3 = -1 and 5 to 8 lie above them in
    // the same order, as in the local map.
    static const int c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    return {c[k - 1][0], c[k - 1][1], c[k - 1][2]};
}

using Map3 = std::function<std::array<double, 3>(double, double, double)>;

void place_3d(Fields3D& f, const Rule& rule, int n, int e, const Map3& at) {
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q)
            for (int r = 1; r <= n; ++r) {
                // The stride is n cubed here: with n = 4, element 3 begins at entry 129.
                const long i = (e - 1) * n * n * n + rule.map(p, q, r);
                const auto v = at(rule.xi(q), rule.xi(p), rule.xi(r));
                for (int c = 0; c < 3; ++c) f.x[c](i) = v[c];
            }
}

// sum_m Dk_Zm Zm_Dj = delta_kj at every node.
void expect_inverse(const Fields3D& f, long len, double tol) {
    // len must cover just the nodes of elements that were placed and computed. The products for
    // all nine index pairs are checked, so a transposed inverse fails as soon as the derivative
    // matrix is not symmetric.
    for (long i = 1; i <= len; ++i)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int m = 0; m < 3; ++m) s += f.d[k][m](i) * f.z[m][j](i);
                EXPECT_NEAR(s, k == j ? 1.0 : 0.0, tol) << "node " << i << " (" << k << "," << j << ")";
            }
}

} // namespace

TEST(Mappings3D, CubeBoxAndMirroredBox) {
    const int n = 4;
    const long npe = n * n * n;
    Rule rule(n, 3);
    const double a = 2.0, b = 0.25, c = 1.5;
    Fields3D f(3 * npe);
    place_3d(f, rule, n, 1, [](double x1, double x2, double x3) { return std::array{x1, x2, x3}; });
    place_3d(f, rule, n, 2, [&](double x1, double x2, double x3) {
        return std::array{1 + a * x1, -2 + b * x2, 0.5 + c * x3};
    });
    place_3d(f, rule, n, 3, [&](double x1, double x2, double x3) {
        return std::array{-(1 + a * x1), -2 + b * x2, 0.5 + c * x3};
    });
    f.compute(3, n, rule.dij, rule.map);
    // Offsets drop out on differentiation and leave the scale factors. Element 2 has Jacobian 2 *
    // 0.25 * 1.5 = 0.75, and the mirrored element 3 has -0.75.
    const double diag[3][3] = {{1, 1, 1}, {a, b, c}, {-a, b, c}};
    const double tol = 1e-13;
    for (int e = 1; e <= 3; ++e)
        for (long k = 1; k <= npe; ++k) {
            const long i = (e - 1) * npe + k;
            SCOPED_TRACE("element " + std::to_string(e) + " node " + std::to_string(k));
            for (int r = 0; r < 3; ++r)
                for (int m = 0; m < 3; ++m) {
                    EXPECT_NEAR(f.d[r][m](i), r == m ? diag[e - 1][r] : 0.0, tol);
                    // A diagonal matrix inverts entry by entry, so element 2 expects 0.5, 4 and 1
                    // / 1.5.
                    EXPECT_NEAR(f.z[m][r](i), r == m ? 1.0 / diag[e - 1][r] : 0.0, tol);
                }
            EXPECT_NEAR(f.jac(i), diag[e - 1][0] * diag[e - 1][1] * diag[e - 1][2], tol);
        }
    expect_inverse(f, 3 * npe, tol);
}

// A twisted curved element and its mirror image: the inverse holds at every
// node, the mirror's Jacobian is the negative; for a trilinear element the
// Jacobian at vertex 1 is one eighth of e2 . (e4 x e5).
TEST(Mappings3D, GeneralElementsAndTheirMirrors) {
    const int n = 6;
    const long npe = n * n * n;
    Rule rule(n, 3);
    Fields3D f(4 * npe);
    // The sine is not a polynomial, so its derivative is approximate. The inverse check still
    // holds to rounding, because it compares the inverse with the computed derivatives and not
    // with exact ones.
    const Map3 curved = [](double x1, double x2, double x3) {
        return std::array{x1 + 0.2 * x2 * x2 + 0.1 * x3, 0.3 * x1 + x2 + 0.1 * std::sin(x3),
                          0.1 * x1 * x2 + 1.2 * x3};
    };
    // Trilinear map of the eight vertices.
    const double vert[8][3] = {{0, 0, 0}, {2, 0.1, 0}, {2.2, 1.5, 0.2}, {-0.1, 1, 0},
                               {0.1, 0, 1}, {2, 0.2, 1.3}, {2.1, 1.4, 1.1}, {0, 1.1, 0.9}};
    const Map3 trilinear = [&](double x1, double x2, double x3) {
        std::array<double, 3> v{0, 0, 0};
        for (int k = 1; k <= 8; ++k) {
            const auto cn = corner_of(k);
            // The weight is 1 at its own vertex and 0 at the other seven: at vertex 1, k = 1 gives
            // 2 * 2 * 2 / 8 = 1.
            const double w = (1 + cn[0] * x1) * (1 + cn[1] * x2) * (1 + cn[2] * x3) / 8;
            for (int d = 0; d < 3; ++d) v[d] += w * vert[k - 1][d];
        }
        return v;
    };
    place_3d(f, rule, n, 1, curved);
    // Negating x flips the sign of one row of the derivative matrix, and with it the sign of the
    // determinant. The mirror goes directly after its original so that the loop below finds it at
    // i + npe.
    place_3d(f, rule, n, 2, [&](double x1, double x2, double x3) {
        auto v = curved(x1, x2, x3);
        v[0] = -v[0];
        return v;
    });
    place_3d(f, rule, n, 3, trilinear);
    place_3d(f, rule, n, 4, [&](double x1, double x2, double x3) {
        auto v = trilinear(x1, x2, x3);
        v[0] = -v[0];
        return v;
    });
    f.compute(4, n, rule.dij, rule.map);
    expect_inverse(f, 4 * npe, 1e-13);
    for (int e : {1, 3})
        for (long k = 1; k <= npe; ++k) {
            const long i = (e - 1) * npe + k;
            EXPECT_GT(f.jac(i), 0.0);
            // The tolerance scales with the Jacobian, so the comparison is relative.
            EXPECT_NEAR(f.jac(i + npe), -f.jac(i), 1e-13 * std::abs(f.jac(i)));
        }
    double e2[3], e4[3], e5[3];
    for (int d = 0; d < 3; ++d) {
        e2[d] = vert[1][d] - vert[0][d];
        e4[d] = vert[3][d] - vert[0][d];
        e5[d] = vert[4][d] - vert[0][d];
    }
    // Here e2 = (2, 0.1, 0), e4 = (-0.1, 1, 0) and e5 = (0.1, 0, 1), so the triple product is
    // 2.01.
    const double triple = e2[0] * (e4[1] * e5[2] - e4[2] * e5[1]) - e2[1] * (e4[0] * e5[2] - e4[2] * e5[0]) +
                          e2[2] * (e4[0] * e5[1] - e4[1] * e5[0]);
    // Entry 433 is vertex 1 of element 3. A reference edge has length 2, so each derivative there
    // is half an edge vector and the three halves give the factor 1 / 8: 2.01 / 8 = 0.25125.
    EXPECT_NEAR(f.jac(2 * npe + 1), triple / 8, 1e-13);
}

TEST(Mappings3D, StrideFromTheSideCountArgumentAndEmptyCall) {
    const int n = 3;
    Rule rule(n, 3);
    Fields3D f(2 * 27 + 5);
    for (auto& row : f.d) for (auto& a : row) a.fill(7.0);
    // Coordinates are given to element 2 alone, whose nodes are entries 28 to 54, the range
    // checked below. The formula permutes the axes cyclically, which keeps the orientation, so the
    // Jacobian is +4.
    place_3d(f, rule, n, 2, [](double x1, double x2, double x3) { return std::array{x2, 4 * x3, x1}; });
    // The call with no elements comes before the real one, while the marker 7 still fills the
    // derivative arrays and a stray write would show.
    mesh::MAKE_PHYS_PARA_MAPPINGS_3D(0, n, rule.dij, rule.map, f.x[0].view(), f.x[1].view(), f.x[2].view(),
                                     f.d[0][0].view(), f.d[0][1].view(), f.d[0][2].view(),
                                     f.d[1][0].view(), f.d[1][1].view(), f.d[1][2].view(),
                                     f.d[2][0].view(), f.d[2][1].view(), f.d[2][2].view());
    for (long i = 1; i <= f.jac.size(); ++i) EXPECT_EQ(f.d[0][0](i), 7.0);
    f.compute(2, n, rule.dij, rule.map);
    for (long i = 28; i <= 54; ++i) {
        EXPECT_NEAR(f.d[0][1](i), 1.0, 1e-14);  // x follows xi2 (the first index)
        EXPECT_NEAR(f.d[0][0](i), 0.0, 1e-14);
        EXPECT_NEAR(f.d[1][2](i), 4.0, 1e-14);
        EXPECT_NEAR(f.d[2][0](i), 1.0, 1e-14);
        EXPECT_NEAR(f.jac(i), 4.0, 1e-14);
    }
    // Five entries lie beyond the two elements of 27 nodes and must keep the marker.
    for (long i = 55; i <= 59; ++i) EXPECT_EQ(f.d[0][0](i), 7.0);
}
