// Automatically curved boundaries: the disc, a quarter annulus, kinks, blended
// arcs of open curves, sides run against the element order, lone and
// straight curves, shared curved sides and the half-circle fit.
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry2d_support.hpp"

using namespace geometry_test;

namespace {

constexpr double PI = std::numbers::pi;

struct P2 {
    double x, y;
};

P2 at(long i) { return {x_at(i), y_at(i)}; }
double dist(P2 a, P2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Centre of the circle through three points.
P2 circumcentre(P2 a, P2 b, P2 c) {
    const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    return {(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
            (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
}

// Point at angle fraction t of the shorter arc from s to e about centre c.
P2 arc_point(P2 c, P2 s, P2 e, double t) {
    const double fs = std::atan2(s.y - c.y, s.x - c.x);
    double d = std::atan2(e.y - c.y, e.x - c.x) - fs;
    if (d > PI) d -= 2 * PI;
    if (d <= -PI) d += 2 * PI;
    const double r = dist(c, s);
    return {c.x + r * std::cos(fs + t * d), c.y + r * std::sin(fs + t * d)};
}

// Vertex list and tags of an element whose curved side, from vertex a to
// vertex b, is its side s; c and d follow in counter-clockwise order.
Element with_side(int s, std::array<int, 4> abcd, int tag) {
    Element el;
    for (int t = 0; t < 4; ++t) el.v[static_cast<size_t>((s - 1 + t) % 4)] = abcd[static_cast<size_t>(t)];
    el.tag[static_cast<size_t>(s - 1)] = tag;
    return el;
}

void expect_all_jacobians_positive() {
    for (long i = 1; i <= mesh::JACOBIANS.size(); ++i) ASSERT_GT(mesh::JACOBIANS(i), 0.0) << "entry " << i;
}

} // namespace

TEST(Disc, OuterNodesOnTheCircleAndAreaConverges) {
    const Mesh m = disc();
    struct Case {
        int n;
        double tol;
    };
    for (const Case c : {Case{2, 0.0}, Case{3, 5e-2}, Case{5, 1e-5}, Case{7, 1e-9}, Case{9, 1e-12}}) {
        SCOPED_TRACE("N = " + std::to_string(c.n));
        EXPECT_EQ(build(m, c.n), "     Number of edges in closed curve 1 = 4\n");
        for (int e = 2; e <= 5; ++e) {
            for (int j = 1; j <= c.n; ++j) {
                const P2 p = at(side_node(e, 1, j));
                EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-14);
            }
            // Vertices are never moved.
            const auto& v = m.verts[static_cast<size_t>(m.elems[static_cast<size_t>(e - 1)].v[0] - 1)];
            EXPECT_EQ(x_at(side_node(e, 1, 1)), v[0]);
            EXPECT_EQ(y_at(side_node(e, 1, 1)), v[1]);
        }
        expect_all_jacobians_positive();
        if (c.n == 2)
            EXPECT_NEAR(area(), 2.0, 1e-14);
        else
            EXPECT_LT(std::fabs(area() - PI), c.tol);
    }
}

TEST(Disc, KinkMakesTheLoopOpenWithTheSameNodes) {
    Mesh m = disc();
    build(m, 6);
    const std::vector<double> x(mesh::LOCAL_X.begin(), mesh::LOCAL_X.end());
    const std::vector<double> y(mesh::LOCAL_Y.begin(), mesh::LOCAL_Y.end());
    m.kinks = {{2, 1}};
    EXPECT_EQ(build(m, 6), "     Number of edges in open curve 1 = 4\n");
    for (long i = 1; i <= mesh::LOCAL_X.size(); ++i) {
        EXPECT_NEAR(mesh::LOCAL_X(i), x[static_cast<size_t>(i - 1)], 1e-15);
        EXPECT_NEAR(mesh::LOCAL_Y(i), y[static_cast<size_t>(i - 1)], 1e-15);
    }
    // Any element holding the vertex names the same kink.
    m.kinks = {{5, 2}};
    EXPECT_EQ(build(m, 6), "     Number of edges in open curve 1 = 4\n");
}

// Other chainings of the same circle: two kinks give two open curves; a tag
// listed twice gives one loop that runs twice round, every node placed twice
// and averaged.  The nodes stay on the circle in every case.
TEST(Disc, KinksAndRepeatedTagsChainTheLoopDifferently) {
    struct Case {
        std::vector<int> curves;
        std::vector<std::pair<int, int>> kinks;
        std::string report;
    };
    const Case cases[] = {
        {{1}, {{2, 1}, {4, 1}},
         "     Number of edges in open curve 1 = 2\n     Number of edges in open curve 2 = 2\n"},
        {{1}, {{2, 1}, {3, 1}, {4, 1}, {5, 1}},
         "     Number of edges in open curve 1 = 1\n     Number of edges in open curve 2 = 1\n"
         "     Number of edges in open curve 3 = 1\n     Number of edges in open curve 4 = 1\n"},
        {{1, 1}, {}, "     Number of edges in closed curve 1 = 8\n"},
        {{1, 1}, {{2, 1}},
         "     Number of edges in open curve 1 = 4\n     Number of edges in open curve 2 = 4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        Mesh m = disc();
        m.curves = c.curves;
        m.kinks = c.kinks;
        EXPECT_EQ(build(m, 7), c.report);
        const bool lone_edges = c.kinks.size() == 4;
        for (int e = 2; e <= 5; ++e)
            for (int j = 1; j <= 7; ++j) {
                const P2 p = at(side_node(e, 1, j));
                if (lone_edges) {  // every edge back on its chord
                    const P2 a = at(side_node(e, 1, 1)), b = at(side_node(e, 1, 7));
                    EXPECT_NEAR(p.x, a.x + param(j) * (b.x - a.x), 1e-15);
                    EXPECT_NEAR(p.y, a.y + param(j) * (b.y - a.y), 1e-15);
                } else {
                    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-14);
                }
            }
        expect_all_jacobians_positive();
    }
}

TEST(Disc, OuterSidesAgainstTheElementOrderLandInCurveDirection) {
    const Mesh base = disc();
    build(base, 7);
    std::vector<P2> expected;
    for (int e = 2; e <= 5; ++e)
        for (int j = 1; j <= 7; ++j) expected.push_back(at(side_node(e, 1, j)));

    // Outer sides as side 3 (elements 2, 3) and side 4 (elements 4, 5).
    Mesh m = base;
    const int side_of[6] = {0, 0, 3, 3, 4, 4};
    for (int e = 2; e <= 5; ++e) {
        const auto& v = base.elems[static_cast<size_t>(e - 1)].v;
        m.elems[static_cast<size_t>(e - 1)] = with_side(side_of[e], v, 1);
    }
    EXPECT_EQ(build(m, 7), "     Number of edges in closed curve 1 = 4\n");
    size_t k = 0;
    for (int e = 2; e <= 5; ++e)
        for (int j = 1; j <= 7; ++j, ++k) {
            const P2 p = at(side_node(e, side_of[e], j));
            EXPECT_NEAR(p.x, expected[k].x, 1e-14) << "element " << e << " position " << j;
            EXPECT_NEAR(p.y, expected[k].y, 1e-14) << "element " << e << " position " << j;
        }
    expect_all_jacobians_positive();
    EXPECT_LT(std::fabs(area() - PI), 1e-9);
}

// One element per 30 degrees of the ring 1 <= r <= 2 in the first quadrant;
// outer arc side 1 (tag 1, counter-clockwise), inner arc side 3 (tag 2,
// running clockwise).  With both arcs curved the geometry is the polar map.
TEST(QuarterAnnulus, NodesOnThePolarMapAndMetricTermsConverge) {
    Mesh m;
    const double r1 = 1.0, r2 = 2.0;
    for (int k = 0; k <= 3; ++k) {
        const double t = k * PI / 6;
        m.verts.push_back({r2 * std::cos(t), r2 * std::sin(t)});  // vertex 2k+1
        m.verts.push_back({r1 * std::cos(t), r1 * std::sin(t)});  // vertex 2k+2
    }
    for (int k = 0; k < 3; ++k) {
        Element el{{2 * k + 1, 2 * k + 3, 2 * k + 4, 2 * k + 2}, {1, 0, 2, 0}};
        m.elems.push_back(el);
    }
    m.curves = {1, 2};
    double previous_error = 1.0;
    for (int n : {3, 5, 7, 9, 11}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        EXPECT_EQ(build(m, n),
                  "     Number of edges in open curve 1 = 3\n     Number of edges in open curve 2 = 3\n");
        // The coordinate derivatives are made again while the normals need them.
        EXPECT_FALSE(mesh::D1Z1.is_allocated());
        const mesh::CoordinateDerivatives derivatives;
        double error = 0.0;
        for (int e = 1; e <= 3; ++e) {
            const double t0 = (e - 1) * PI / 6, dt = PI / 6;
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    const double xi1 = mesh::XI(q), xi2 = mesh::XI(p);
                    const double th = t0 + (xi1 + 1) / 2 * dt, r = r2 + (xi2 + 1) / 2 * (r1 - r2);
                    const long i = node(e, p, q);
                    EXPECT_NEAR(x_at(i), r * std::cos(th), 1e-14);
                    EXPECT_NEAR(y_at(i), r * std::sin(th), 1e-14);
                    const double d11 = -r * std::sin(th) * dt / 2, d12 = std::cos(th) * (r1 - r2) / 2;
                    const double d21 = r * std::cos(th) * dt / 2, d22 = std::sin(th) * (r1 - r2) / 2;
                    const double J = d11 * d22 - d12 * d21;
                    error = std::max({error, std::fabs(mesh::D1Z1(i) - d11), std::fabs(mesh::D1Z2(i) - d12),
                                      std::fabs(mesh::D2Z1(i) - d21), std::fabs(mesh::D2Z2(i) - d22),
                                      std::fabs(mesh::JACOBIANS(i) - J) / J,
                                      std::fabs(mesh::Z1D1(i) - d22 / J) * J,
                                      std::fabs(mesh::Z2D2(i) - d11 / J) * J});
                }
        }
        expect_all_jacobians_positive();
        EXPECT_LT(error, previous_error);
        previous_error = error;
        if (n == 11) { EXPECT_LT(error, 1e-9); }
        EXPECT_LT(std::fabs(area() - 0.75 * PI), n >= 7 ? 1e-7 : 1e-2);
    }
}

namespace {

// Four edges along side 1 of four elements: vertices c1..c3 on the circle of
// radius 2 about the origin, c3..c5 on the unit circle about cb.
struct TwoCircles {
    Mesh m;
    P2 cb;
};

TwoCircles two_circles() {
    TwoCircles t;
    const double d = PI / 180;
    t.cb = {2 * std::cos(40 * d) - std::cos(60 * d), 2 * std::sin(40 * d) - std::sin(60 * d)};
    std::vector<P2> c = {{2 * std::cos(0 * d), 2 * std::sin(0 * d)},
                         {2 * std::cos(20 * d), 2 * std::sin(20 * d)},
                         {2 * std::cos(40 * d), 2 * std::sin(40 * d)},
                         {t.cb.x + std::cos(80 * d), t.cb.y + std::sin(80 * d)},
                         {t.cb.x + std::cos(100 * d), t.cb.y + std::sin(100 * d)}};
    // Inner vertices a quarter unit to the left of the chain.
    std::vector<P2> in;
    for (size_t k = 0; k < c.size(); ++k) {
        const P2 a = c[k == 0 ? 0 : k - 1], b = c[k + 1 == c.size() ? k : k + 1];
        const double len = dist(a, b);
        in.push_back({c[k].x - 0.25 * (b.y - a.y) / len, c[k].y + 0.25 * (b.x - a.x) / len});
    }
    for (const P2& p : c) t.m.verts.push_back({p.x, p.y});   // vertices 1..5
    for (const P2& p : in) t.m.verts.push_back({p.x, p.y});  // vertices 6..10
    for (int k = 1; k <= 4; ++k) t.m.elems.push_back({{k, k + 1, k + 6, k + 5}, {7, 0, 0, 0}});
    t.m.curves = {7};
    return t;
}

} // namespace

TEST(Kinks, KinkSplitsAChainIntoTwoCurvesOnTheirOwnCircles) {
    TwoCircles t = two_circles();
    EXPECT_EQ(build(t.m, 6), "     Number of edges in open curve 1 = 4\n");
    t.m.kinks = {{3, 1}};
    for (int n : {3, 6, 9}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        EXPECT_EQ(build(t.m, n),
                  "     Number of edges in open curve 1 = 2\n     Number of edges in open curve 2 = 2\n");
        for (int e = 1; e <= 4; ++e)
            for (int j = 1; j <= n; ++j) {
                const P2 p = at(side_node(e, 1, j));
                if (e <= 2)
                    EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-14) << "element " << e;
                else
                    EXPECT_NEAR(dist(p, t.cb), 1.0, 1e-14) << "element " << e;
            }
        expect_all_jacobians_positive();
    }
}

// A three-edge open curve through four vertices on no common circle: its
// first edge on the circle through vertices 1-3, its last on the circle
// through 2-4, its middle edge on their blend with the position weights.
// The same result when the curve runs along sides 2, 3 or 4 of its elements.
TEST(BlendedArcs, ThreeEdgeCurveMatchesTheWeightedCircles) {
    const std::vector<P2> c = {{0.0, 0.0}, {1.0, 0.2}, {2.0, 0.1}, {3.0, 0.5}};
    const P2 ca = circumcentre(c[0], c[1], c[2]);
    const P2 cb = circumcentre(c[1], c[2], c[3]);
    for (int side = 1; side <= 4; ++side) {
        Mesh m;
        for (const P2& p : c) m.verts.push_back({p.x, p.y});
        for (const P2& p : c) m.verts.push_back({p.x, p.y + 1.0});
        for (int k = 1; k <= 3; ++k) m.elems.push_back(with_side(side, {k, k + 1, k + 5, k + 4}, 4));
        m.curves = {4};
        for (int n : {3, 5, 8}) {
            SCOPED_TRACE("side " + std::to_string(side) + ", N = " + std::to_string(n));
            EXPECT_EQ(build(m, n), "     Number of edges in open curve 1 = 3\n");
            for (int j = 1; j <= n; ++j) {
                const double t = param(j), xi = mesh::XI(j);
                const double g = std::cos(xi * PI / 2);
                const double left = xi > 0 ? (1 - g) / 2 : 0.0, right = xi > 0 ? 0.0 : (1 - g) / 2;
                const double wa = right + (1 - xi) / 4 * (g + 1);  // circle through 1-3
                const double wb = (xi + 1) / 4 * (g + 1) + left;   // circle through 2-4
                const P2 e1 = arc_point(ca, c[0], c[1], t);
                const P2 a2 = arc_point(ca, c[1], c[2], t), b2 = arc_point(cb, c[1], c[2], t);
                const P2 e3 = arc_point(cb, c[2], c[3], t);
                const P2 e2 = {wa * a2.x + wb * b2.x, wa * a2.y + wb * b2.y};
                const P2 expected[3] = {e1, e2, e3};
                for (int e = 1; e <= 3; ++e) {
                    const P2 p = at(side_node(e, side, j));
                    EXPECT_NEAR(p.x, expected[e - 1].x, 1e-13) << "edge " << e << " position " << j;
                    EXPECT_NEAR(p.y, expected[e - 1].y, 1e-13) << "edge " << e << " position " << j;
                }
            }
            expect_all_jacobians_positive();
        }
    }
}

TEST(StraightCurves, LoneEdgesStayOnTheirChordsAndCollinearPointsGiveStraightNodes) {
    // One element whose four sides all carry the curved tag: four one-edge curves.
    Mesh lone;
    lone.verts = {{0.0, 0.0}, {2.0, 0.3}, {1.7, 1.5}, {-0.2, 1.1}};
    lone.elems = {{{1, 2, 3, 4}, {1, 1, 1, 1}}};
    build(lone, 6);
    const std::vector<double> x(mesh::LOCAL_X.begin(), mesh::LOCAL_X.end());
    const std::vector<double> y(mesh::LOCAL_Y.begin(), mesh::LOCAL_Y.end());
    lone.curves = {1};
    EXPECT_EQ(build(lone, 6),
              "     Number of edges in open curve 1 = 1\n     Number of edges in open curve 2 = 1\n"
              "     Number of edges in open curve 3 = 1\n     Number of edges in open curve 4 = 1\n");
    for (long i = 1; i <= mesh::LOCAL_X.size(); ++i) {
        EXPECT_NEAR(mesh::LOCAL_X(i), x[static_cast<size_t>(i - 1)], 1e-15);
        EXPECT_NEAR(mesh::LOCAL_Y(i), y[static_cast<size_t>(i - 1)], 1e-15);
    }

    // A two-edge curve through three collinear points, once along side 1 and
    // once along side 3 of its elements.
    for (int side : {1, 3}) {
        Mesh m;
        m.verts = {{0.0, 0.0}, {1.0, 0.5}, {3.0, 1.5}, {-0.5, 1.0}, {0.5, 1.5}, {2.5, 2.5}};
        m.elems = {with_side(side, {1, 2, 5, 4}, 2), with_side(side, {2, 3, 6, 5}, 2)};
        m.curves = {2};
        EXPECT_EQ(build(m, 7), "     Number of edges in open curve 1 = 2\n");
        for (int e = 1; e <= 2; ++e) {
            const P2 a = at(side_node(e, side, 1)), b = at(side_node(e, side, 7));
            for (int j = 2; j <= 6; ++j) {
                const P2 p = at(side_node(e, side, j));
                EXPECT_NEAR(p.x, a.x + param(j) * (b.x - a.x), 1e-15);
                EXPECT_NEAR(p.y, a.y + param(j) * (b.y - a.y), 1e-15);
            }
        }
    }
}

// The middle line of a 2 x 2 patch is curved from both sides: tag 2 in the
// elements below (their side 3, curve running right to left), tag 3 in the
// elements above (their side 1).  Both curves fit the same circle and every
// node of the line is placed twice; the means lie on that circle.  The
// interiors of the elements above blend their curved side into the bilinear
// map with the factor 1 - s(p).
TEST(SharedCurvedSide, TwoPlacementsAreAveragedAndBlendedInwards) {
    Mesh m;
    m.verts = {{0.0, 0.0}, {1.0, 0.0}, {2.0, 0.0}, {0.0, 1.0}, {1.0, 1.3},
               {2.0, 1.0}, {0.0, 2.2}, {1.0, 2.2}, {2.0, 2.2}};
    m.elems = {{{1, 2, 5, 4}, {0, 0, 2, 0}},
               {{2, 3, 6, 5}, {0, 0, 2, 0}},
               {{4, 5, 8, 7}, {3, 0, 0, 0}},
               {{5, 6, 9, 8}, {3, 0, 0, 0}}};
    m.curves = {2, 3};
    const int n = 7;
    EXPECT_EQ(build(m, n),
              "     Number of edges in open curve 1 = 2\n     Number of edges in open curve 2 = 2\n");
    const P2 c = circumcentre({0.0, 1.0}, {1.0, 1.3}, {2.0, 1.0});
    const double r = dist(c, {0.0, 1.0});
    for (int e = 3; e <= 4; ++e) {
        for (int j = 1; j <= n; ++j) {
            EXPECT_NEAR(dist(at(side_node(e, 1, j)), c), r, 1e-14);
            EXPECT_NEAR(dist(at(side_node(e - 2, 3, n + 1 - j)), at(side_node(e, 1, j))), 0.0, 0.0);
        }
        // Interior nodes: bilinear position plus the faded deviation of side 1.
        auto vx = [&](int k) { return m.verts[static_cast<size_t>(m.elems[static_cast<size_t>(e - 1)].v[k] - 1)]; };
        for (int p = 2; p <= n - 1; ++p)
            for (int q = 2; q <= n - 1; ++q) {
                const double s = param(p), t = param(q);
                const double bx = (1 - s) * ((1 - t) * vx(0)[0] + t * vx(1)[0]) + s * ((1 - t) * vx(3)[0] + t * vx(2)[0]);
                const double by = (1 - s) * ((1 - t) * vx(0)[1] + t * vx(1)[1]) + s * ((1 - t) * vx(3)[1] + t * vx(2)[1]);
                const P2 side = at(node(e, 1, q));
                const double cx = side.x - ((1 - t) * vx(0)[0] + t * vx(1)[0]);
                const double cy = side.y - ((1 - t) * vx(0)[1] + t * vx(1)[1]);
                const P2 got = at(node(e, p, q));
                EXPECT_NEAR(got.x, bx + (1 - s) * cx, 1e-14);
                EXPECT_NEAR(got.y, by + (1 - s) * cy, 1e-14);
            }
    }
    expect_all_jacobians_positive();
}

// A two-edge curve whose first edge spans a diameter of its circle: the
// edge takes the half circle that leads on towards the third point.
TEST(HalfCircle, DiametralEdgeTakesTheHalfTowardsTheCurve) {
    const double c = std::sqrt(0.5);
    Mesh m;
    m.verts = {{1.0, 0.0}, {-1.0, 0.0}, {-0.5, -1.0}, {0.5, -1.0}, {-c, -c}, {-0.4, -0.4}, {-0.5, 0.0}};
    m.elems = {{{1, 2, 3, 4}, {1, 0, 0, 0}}, {{2, 5, 6, 7}, {1, 0, 0, 0}}};
    m.curves = {1};
    for (int n : {3, 6, 9}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        EXPECT_EQ(build(m, n), "     Number of edges in open curve 1 = 2\n");
        for (int j = 1; j <= n; ++j) {
            const P2 top = at(side_node(1, 1, j));
            ASSERT_TRUE(std::isfinite(top.x) && std::isfinite(top.y));
            EXPECT_NEAR(std::hypot(top.x, top.y), 1.0, 1e-14);
            const P2 expected = {std::cos(param(j) * PI), std::sin(param(j) * PI)};
            EXPECT_NEAR(top.x, expected.x, 1e-14);
            EXPECT_NEAR(top.y, expected.y, 1e-14);
            const P2 next = at(side_node(2, 1, j));
            EXPECT_NEAR(next.x, std::cos(PI + param(j) * PI / 4), 1e-14);
            EXPECT_NEAR(next.y, std::sin(PI + param(j) * PI / 4), 1e-14);
        }
        for (long i = 1; i <= mesh::LOCAL_X.size(); ++i)
            ASSERT_TRUE(std::isfinite(mesh::LOCAL_X(i)) && std::isfinite(mesh::LOCAL_Y(i)));
        expect_all_jacobians_positive();
    }
}
