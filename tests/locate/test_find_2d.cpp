// Location of physical points in quadrilateral meshes: round trips through
// the element mapping in curved elements, the rules that pick the element,
// points the nearest nodes alone would miss, and input that cannot be
// located.
#include <omp.h>

#include <limits>

#include "geometry2d/geometry2d_support.hpp"
#include "locate_support.hpp"

using namespace locate_test;
using domain_interp::IS_BNDRY_INTERSECT;

namespace {

const double PI = 3.14159265358979323846;

// A quarter annulus 1 <= r <= 2, 0 <= theta <= pi/2, of 3 x 2 elements whose
// inner and outer arcs are curved by the start-up.  Element 2j + i + 1 spans
// radial layer i and sector j; its side 4 (xi2 = -1) faces the centre, its
// side 2 (xi2 = +1) faces away.
geometry_test::Mesh quarter_annulus() {
    geometry_test::Mesh m;
    const double r[3] = {1.0, 1.5, 2.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m.verts.push_back({r[i] * std::cos(j * PI / 6), r[i] * std::sin(j * PI / 6)});
    auto v = [](int i, int j) { return 4 * i + j + 1; };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
            geometry_test::Element e{{v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)}, {0, 0, 0, 0}};
            if (i == 1) e.tag[1] = 2;
            if (i == 0) e.tag[3] = 1;
            m.elems.push_back(e);
        }
    m.curves = {1, 2};
    return m;
}

// The unit square cut into 2 x 2 elements; the middle vertex is shared by
// all four, which are numbered so that the lowest-numbered one lies top right.
geometry_test::Mesh square_2x2() {
    geometry_test::Mesh m;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) m.verts.push_back({0.5 * i, 0.5 * j});
    auto v = [](int i, int j) { return 3 * j + i + 1; };
    auto quad = [&](int i, int j) {
        return geometry_test::Element{{v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)}, {0, 0, 0, 0}};
    };
    m.elems = {quad(1, 1), quad(0, 0), quad(1, 0), quad(0, 1)};
    return m;
}

double radius(const std::array<double, 3>& x) { return std::hypot(x[0], x[1]); }

} // namespace

// Random parametric points of the curved elements mapped to physical space
// and located again give back their element and coordinates; points on the
// inner and outer arcs themselves are found on their arc.
TEST(FindParaCoords, RoundTripInCurvedElements) {
    for (auto [n, tol] : {std::pair{7, 1e-12}, std::pair{5, 1e-11}}) {
        geometry_test::build(quarter_annulus(), n);
        std::mt19937_64 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> u(-0.98, 0.98);
        std::uniform_int_distribution<int> elem(1, mesh::NELEM);
        for (int k = 0; k < 300; ++k) {
            const int e = elem(rng);
            const std::array<double, 3> xi = {u(rng), u(rng), 0.0};
            const std::array<double, 3> x = image(e, xi);
            const Found f = locate({x[0], x[1]});
            ASSERT_EQ(f.e, e) << "N=" << n << " point " << x[0] << "," << x[1];
            EXPECT_NEAR(f.xi[0], xi[0], tol);
            EXPECT_NEAR(f.xi[1], xi[1], tol);
            EXPECT_EQ(f.out, "");
        }
        // On the arcs: xi2 = -1 on the inner one (layer 0), +1 on the outer
        // one (layer 1), all along the arc including the corners.
        for (int k = 0; k <= 60; ++k) {
            const int sector = k % 3;
            const double xi1 = -1.0 + 2.0 * (k / 3) / 20.0;
            for (int layer : {0, 1}) {
                const int e = 2 * sector + layer + 1;
                const double xi2 = layer == 0 ? -1.0 : 1.0;
                const std::array<double, 3> x = image(e, {xi1, xi2, 0.0});
                EXPECT_NEAR(radius(x), layer == 0 ? 1.0 : 2.0, 1e-3);
                const Found f = locate({x[0], x[1]});
                ASSERT_GE(f.e, 1) << "N=" << n << " arc point " << x[0] << "," << x[1];
                const std::array<double, 3> back = image(f.e, f.xi);
                EXPECT_NEAR(back[0], x[0], 1e-12);
                EXPECT_NEAR(back[1], x[1], 1e-12);
                if (std::fabs(xi1) < 0.98) {
                    EXPECT_EQ(f.e, e);
                    EXPECT_NEAR(f.xi[0], xi1, tol);
                    EXPECT_NEAR(f.xi[1], xi2, tol);
                }
            }
        }
    }
}

// At the highest orders the element mapping keeps its digits: interior
// points of the curved elements are located and mapped back to rounding,
// at every order up to the largest the configuration admits.
TEST(FindParaCoords, RoundTripAtHighOrders) {
    for (int n : {10, 20, 25, 30}) {
        geometry_test::build(quarter_annulus(), n);
        std::mt19937_64 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> u(-0.99, 0.99);
        std::uniform_int_distribution<int> elem(1, mesh::NELEM);
        for (int k = 0; k < 40; ++k) {
            const int e = elem(rng);
            const std::array<double, 3> xi = {u(rng), u(rng), 0.0};
            const std::array<double, 3> x = image(e, xi);
            const Found f = locate({x[0], x[1]});
            ASSERT_EQ(f.e, e) << "N=" << n << " point " << x[0] << "," << x[1];
            EXPECT_NEAR(f.xi[0], xi[0], 1e-11) << "N=" << n;
            EXPECT_NEAR(f.xi[1], xi[1], 1e-11) << "N=" << n;
            EXPECT_EQ(f.out, "");
        }
        // An interior point given by its physical coordinates: r = 1.25 at
        // 45 degrees lies inside the middle sector's inner element.
        const double c = 1.25 * std::cos(PI / 4);
        const Found f = locate({c, c});
        EXPECT_EQ(f.e, 3) << "N=" << n;
        const std::array<double, 3> back = image(f.e, f.xi);
        EXPECT_NEAR(back[0], c, 1e-13) << "N=" << n;
        EXPECT_NEAR(back[1], c, 1e-13) << "N=" << n;
    }
}

// The rules that choose the element, one table.
TEST(FindParaCoords, LocationRules) {
    // A vertex shared by four elements: the lowest-numbered one, at the node's
    // abscissae (element 1 has it as its corner 1, at (-1, -1)).
    geometry_test::build(square_2x2(), 5);
    {
        const Found f = locate({0.5, 0.5});
        EXPECT_EQ(f.e, 1);
        EXPECT_NEAR(f.xi[0], -1.0, 1e-14);
        EXPECT_NEAR(f.xi[1], -1.0, 1e-14);
        EXPECT_EQ(f.out, "");
    }
    // Any other node on the grid: found at its abscissae exactly where it
    // lies in one element only.
    {
        const std::array<double, 3> x = image(2, {mesh::XI(2), mesh::XI(3), 0.0});
        const Found f = locate({x[0], x[1]});
        EXPECT_EQ(f.e, 2);
        EXPECT_NEAR(f.xi[0], mesh::XI(2), 1e-15);
        EXPECT_NEAR(f.xi[1], mesh::XI(3), 1e-15);
    }
    // Outside the mesh: element 0, and no warning where no distance grows.
    for (auto p : {std::vector<double>{1.2, 0.3}, std::vector<double>{-0.01, -0.01},
                   std::vector<double>{40.0, -3.0}}) {
        const Found f = locate(p);
        EXPECT_EQ(f.e, 0) << p[0] << "," << p[1];
        EXPECT_EQ(f.out, "");
    }
    // Exclusions: element 3 holds (0.75, 0.25) alone.  Excluding it leaves
    // the point unlocated; 0, negative and too large exclusions change nothing.
    EXPECT_EQ(locate({0.75, 0.25}, 3).e, 0);
    for (int ex : {0, -1, -100, 5, 1000}) {
        const Found f = locate({0.75, 0.25}, ex);
        EXPECT_EQ(f.e, 3) << ex;
        EXPECT_NEAR(f.xi[0], 0.0, 1e-12);
        EXPECT_NEAR(f.xi[1], -0.0, 1e-12);
    }
    // The shared vertex with element 1 excluded: the next-lowest, 2.
    EXPECT_EQ(locate({0.5, 0.5}, 1).e, 2);

    // In a one-element mesh the excluded element is still tried.
    geometry_test::Mesh one;
    one.verts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    one.elems = {{{1, 2, 3, 4}, {0, 0, 0, 0}}};
    geometry_test::build(one, 4);
    for (int ex : {1, 0, 2}) EXPECT_EQ(locate({0.3, 0.6}, ex).e, 1) << ex;

    // The boundary test: strict, with a double bound; the third coordinate
    // only when given.
    EXPECT_FALSE(IS_BNDRY_INTERSECT(1.00000000001, 0.0));
    EXPECT_TRUE(IS_BNDRY_INTERSECT(0.0, -1.0000001));
    EXPECT_FALSE(IS_BNDRY_INTERSECT(0.0, 0.0));
    EXPECT_TRUE(IS_BNDRY_INTERSECT(0.0, 0.0, 1.5));
    EXPECT_FALSE(IS_BNDRY_INTERSECT(-1.0, 1.0, -1.0));
    EXPECT_FALSE(IS_BNDRY_INTERSECT(std::numeric_limits<double>::quiet_NaN(), 0.0));
}

// Candidates whose squared distances tie within the tolerance are tried
// nearest first, then by slot: two overlapping unit squares, the second
// moved by d along x, both holding the point.
TEST(FindParaCoords, TiedCandidatesNearestFirstThenSlot) {
    struct Case {
        double d;
        int expected;
    };
    // The nearest nodes to (0.3, 0.2) are the midpoints of the lower sides at
    // squared distances 0.08 (first square) and 0.08 + 0.4 d + d^2 (second):
    // within the tolerance of each other.
    for (const Case c : {Case{1e-11, 1}, Case{-1e-11, 2}, Case{0.0, 1}}) {
        geometry_test::Mesh m;
        m.verts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {c.d, 0}, {1 + c.d, 0}, {1 + c.d, 1}, {c.d, 1}};
        m.elems = {{{1, 2, 3, 4}, {0, 0, 0, 0}}, {{5, 6, 7, 8}, {0, 0, 0, 0}}};
        geometry_test::build(m, 3);
        EXPECT_EQ(locate({0.3, 0.2}).e, c.expected) << c.d;
    }
}

// A candidate whose distance to the point grows prints one warning line and
// fails; every candidate is tried.  The inverse mapping arrays handed in
// point the wrong way, so that every step moves away from the point.
TEST(FindParaCoords, DivergenceWarningOncePerCandidate) {
    geometry_test::build(square_2x2(), 3);
    for (auto* z : {&mesh::Z1D1, &mesh::Z1D2, &mesh::Z2D1, &mesh::Z2D2})
        for (long i = 1; i <= z->extent(1); ++i) (*z)(i) = -(*z)(i);
    // Near the middle vertex, owned by all four elements: four candidates.
    const Found f = locate({0.51, 0.52});
    EXPECT_EQ(f.e, 0);
    EXPECT_EQ(count_lines(f.out, DIVERGENCE_LINE), 4u) << f.out;
    EXPECT_EQ(f.out.size(), 4 * (DIVERGENCE_LINE.size() + 1)) << f.out;
    // Near a corner of one element only: one line.
    const Found g = locate({0.02, 0.01});
    EXPECT_EQ(g.e, 0);
    EXPECT_EQ(f.out.size() / 4, g.out.size()) << g.out;
}

// The rectangle (0,0)-(10,1) under the trapezoid (0,1), (10,1), (5.5,1.3),
// (4.5,1.3) at N = 2: the nearest nodes to (5, 0.9) are the trapezoid's upper
// corners, yet the point lies in the rectangle, at the middle of its length
// and 0.8 of the way up.
TEST(FindParaCoords, PointWhoseNearestNodesBelongToAnotherElement) {
    geometry_test::Mesh m;
    m.verts = {{0, 0}, {10, 0}, {10, 1}, {0, 1}, {5.5, 1.3}, {4.5, 1.3}};
    m.elems = {{{1, 2, 3, 4}, {0, 0, 0, 0}}, {{4, 3, 5, 6}, {0, 0, 0, 0}}};
    geometry_test::build(m, 2);
    // Corner k of an element sits at (xi1, xi2) = (-1,-1), (-1,1), (1,1), (1,-1):
    // along the rectangle xi2 runs with x and xi1 with y.
    const Found f = locate({5.0, 0.9});
    EXPECT_EQ(f.e, 1);
    EXPECT_NEAR(f.xi[0], 0.8, 1e-12);
    EXPECT_NEAR(f.xi[1], 0.0, 1e-12);
    EXPECT_EQ(f.out, "");
    // Outside both: still nothing, and no warning from the wider search.
    EXPECT_EQ(locate({5.0, 1.4}).e, 0);
    EXPECT_EQ(locate({5.0, 1.4}).out, "");
}

// Points that cannot be located and elements that cannot be inverted.
TEST(FindParaCoords, NonFinitePointsAndDegenerateElements) {
    geometry_test::build(square_2x2(), 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto p : {std::vector<double>{nan, 0.5}, std::vector<double>{0.5, inf},
                   std::vector<double>{-inf, nan}, std::vector<double>{1e200, 1e200}}) {
        const Found f = locate(p);
        EXPECT_EQ(f.e, 0) << p[0] << "," << p[1];
        EXPECT_EQ(f.xi[0], 0.0);
        EXPECT_EQ(f.xi[1], 0.0);
        EXPECT_EQ(f.out, "");
    }
    // Element 1 with a zero Jacobian: its inverse mapping is infinite.  Its
    // candidate fails quietly; the shared vertex is found in element 2, a
    // point that only element 1 holds is not found.
    for (auto* z : {&mesh::Z1D1, &mesh::Z1D2, &mesh::Z2D1, &mesh::Z2D2})
        for (long i = 1; i <= mesh::NPEREL; ++i) (*z)(i) = inf;
    const Found f = locate({0.5, 0.5});
    EXPECT_EQ(f.e, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(locate({0.8, 0.7}).e, 0);
}

// Coordinates handed in are used instead of the run's geometry nodes.
TEST(FindParaCoords, NodeCoordinatesHandedIn) {
    geometry_test::build(square_2x2(), 4);
    core::Array<double, 1> x(mesh::NEL_NODES), y(mesh::NEL_NODES);
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        x(i) = mesh::LOCAL_X(i) + 10.0;
        y(i) = mesh::LOCAL_Y(i);
    }
    const Found f = locate({10.75, 0.25}, std::nullopt, {&x, &y});
    EXPECT_EQ(f.e, 3);
    EXPECT_NEAR(f.xi[0], 0.0, 1e-12);
    EXPECT_EQ(locate({0.75, 0.25}, std::nullopt, {&x, &y}).e, 0);
}

// A batch of points located in a parallel loop gives the same answers on one
// and on four threads.
TEST(FindParaCoords, SameResultsOnOneAndFourThreads) {
    geometry_test::build(quarter_annulus(), 6);
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> u(-2.1, 2.1);
    const int count = 400;
    std::vector<std::array<double, 2>> pts(count);
    for (auto& p : pts) p = {std::fabs(u(rng)), std::fabs(u(rng))};
    auto run = [&](int threads) {
        std::vector<Found> out(count);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 7)
        for (int k = 0; k < count; ++k)
            out[static_cast<size_t>(k)] = locate({pts[static_cast<size_t>(k)][0], pts[static_cast<size_t>(k)][1]},
                                                 std::nullopt, {}, false);
        return out;
    };
    const std::vector<Found> one = run(1), four = run(4);
    int found = 0;
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(one[static_cast<size_t>(k)].e, four[static_cast<size_t>(k)].e);
        EXPECT_EQ(one[static_cast<size_t>(k)].xi, four[static_cast<size_t>(k)].xi);
        found += one[static_cast<size_t>(k)].e > 0;
    }
    EXPECT_GT(found, count / 3);
}
