// Walks across hexahedra: a uniform flow through a box lands on the exact
// point, a walk through curved elements relocates the particle in each
// neighbour without any report, and a neighbour whose nodes disagree with
// the shared geometry is reported with the failing coordinate only.
#include <numbers>
#include <random>

#include "particles_support.hpp"

namespace {

using namespace ptcl_test;

void build_hex(const hex_test::Mesh& m, int n) {
    testing::internal::CaptureStdout();
    hex_test::build(m, n);
    ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO();
    core::out_flush();
    testing::internal::GetCapturedStdout();
}

} // namespace

TEST(Walk3D, UniformFlowThroughABoxLandsOnTheExactPoint) {
    build_hex(hex_test::box(3, 2, 2, 1.5, 1.0, 1.0), 4);
    const double u = 0.45, v = 0.2, w = -0.15;
    uniform_flow(u, v, w);
    set_interval(0.25, 4);  // h = 1
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> d(-0.95, 0.95);
    std::vector<Ptcl> ps;
    for (int k = 0; k < 60; ++k) ps.push_back({1 + k % mesh::NELEM, d(rng), d(rng), d(rng)});
    set_particles(ps);
    int crossed = 0;
    for (int p = 1; p <= 60; ++p) {
        const Ptcl& q = ps[static_cast<size_t>(p - 1)];
        const auto x0 = locate_test::image(q.e, {q.xi1, q.xi2, q.xi3});
        const std::vector<double> x1 = {x0[0] + u, x0[1] + v, x0[2] + w};
        const Walk r = walk(p);
        const bool inside = x1[0] > 0 && x1[0] < 1.5 && x1[1] > 0 && x1[1] < 1 && x1[2] > 0 && x1[2] < 1;
        if (!inside) {
            EXPECT_EQ(r.e, 0) << p;
            continue;
        }
        ASSERT_GE(r.e, 1) << p;
        const auto x = locate_test::image(r.e, r.xi);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[static_cast<size_t>(k)], x1[static_cast<size_t>(k)], 1e-11) << p;
        crossed += r.e != q.e;
        EXPECT_EQ(r.out, "") << p;
    }
    EXPECT_GT(crossed, 20);
}

// Particles on a face, an edge or a vertex of element 1 (the cell [0, 0.5]^3)
// of a 2 x 2 x 2 box, carried by uniform streams pointing across those
// sides: each enters the element that the stream leads into, straight or
// diagonally across, and lands on the exact point without any report.
// Streams along a side keep the particle on it.
TEST(Walk3D, StartsOnFacesEdgesAndVerticesLandOnTheExactPoint) {
    build_hex(hex_test::box(2, 2, 2, 1.0, 1.0, 1.0), 5);
    struct Case {
        const char* what;
        std::array<double, 3> x;  // start, on the upper sides of element 1
        std::array<double, 3> u;  // stream
        int want_elem;            // 1 + i + 2 j + 4 k for the cell (i, j, k) of the end point
    };
    const Case cases[] = {
        {"face x", {0.5, 0.2, 0.3}, {0.8, 0.1, 0.05}, 2},
        {"edge x-y", {0.5, 0.5, 0.2}, {0.8, 0.3, 0.05}, 4},
        {"edge x-y, into y only", {0.5, 0.5, 0.2}, {-0.2, 0.6, 0.05}, 3},
        {"edge y-z", {0.3, 0.5, 0.5}, {0.1, 0.6, 0.45}, 7},
        {"edge x-z", {0.5, 0.3, 0.5}, {0.3, -0.1, 0.45}, 6},
        {"vertex", {0.5, 0.5, 0.5}, {1.0, 0.37, 0.21}, 8},
        {"vertex, into z only", {0.5, 0.5, 0.5}, {-0.3, -0.2, 0.4}, 5},
        {"vertex, along the x-z face", {0.5, 0.5, 0.5}, {-0.3, 0.0, 0.4}, 5},
        {"vertex, along the z edge", {0.5, 0.5, 0.5}, {0.0, 0.0, 0.4}, 5},
    };
    set_interval(0.1, 5);  // h = 0.5
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const locate_test::Found f = locate_test::locate({c.x[0], c.x[1], c.x[2]});
        ASSERT_EQ(f.e, 1);
        uniform_flow(c.u[0], c.u[1], c.u[2]);
        set_particles({{1, f.xi[0], f.xi[1], f.xi[2]}});
        const Walk r = walk(1);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(r.e, c.want_elem);
        const auto x = locate_test::image(r.e, r.xi);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(x[k], c.x[k] + 0.5 * c.u[k], 1e-13);
    }
}

// A neighbour entry that names an element which does not hold the exit
// point (a damaged or non-conforming face) does not lose the particle: the
// exit point is located in the whole mesh instead.
TEST(Walk3D, NeighbourThatDoesNotHoldTheExitPointFallsBackToTheWholeMesh) {
    build_hex(hex_test::box(2, 2, 2, 1.0, 1.0, 1.0), 4);
    const locate_test::Found f = locate_test::locate({0.25, 0.25, 0.25});
    ASSERT_EQ(f.e, 1);
    // Along +x element 1 leaves through the face that element 2 shares.
    uniform_flow(0.6, 0.0, 0.0);
    set_interval(0.1, 5);  // h = 0.5
    set_particles({{1, f.xi[0], f.xi[1], f.xi[2]}});
    const Walk right = walk(1);
    ASSERT_EQ(right.e, 2);
    for (int s = 1; s <= 6; ++s)
        if (ptcl_tracking_data::ADJACENT_BNDRYS(1, s).ADJ_ELEM == 2) ptcl_tracking_data::ADJACENT_BNDRYS(1, s).ADJ_ELEM = 8;
    const Walk r = walk(1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.e, 2);
    const auto x = locate_test::image(r.e, r.xi);
    EXPECT_NEAR(x[0], 0.55, 1e-13);
    EXPECT_NEAR(x[1], 0.25, 1e-13);
    EXPECT_NEAR(x[2], 0.25, 1e-13);
}

// A sector of a cylindrical shell in curved hexahedra (xi1 along the angle,
// xi2 radial, xi3 along z).  With rates 1 along xi1 and 0.5 along xi3 the
// particle leaves element 1 through face 4 at t = 1, element 2 through face
// 6 at t = 1.6 and ends in element 5 of the upper layer; every entry point
// is the exit point located afresh.
TEST(Walk3D, CurvedElementsRelocateWithoutReport) {
    const double pi = std::numbers::pi;
    hex_test::Mesh m = hex_test::annulus({0.0, pi / 6, pi / 3, pi / 2}, false, 1.0, 2.0, 2, 0.5);
    m.curves = {1, 2};
    build_hex(m, 6);
    constant_rates(1.0, 0.0, 0.5);
    set_interval(0.5, 5);  // h = 2.5
    set_particles({{1, 0.0, 0.3, 0.2}});
    const Walk r = walk(1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.e, 5);
    EXPECT_NEAR(r.xi[0], 0.5, 1e-9);
    EXPECT_NEAR(r.xi[1], 0.3, 1e-9);
    EXPECT_NEAR(r.xi[2], -0.55, 1e-9);
}

TEST(Walk3D, MismatchedNeighbourIsReportedWithTheFailingCoordinateOnly) {
    build_hex(hex_test::box(2, 1, 1, 2.0, 1.0, 1.0), 3);
    // Element 2's own copy of its node y values is shifted: the located
    // entry point maps back to a y off by 1e-6.
    for (long i = mesh::NPEREL + 1; i <= 2L * mesh::NPEREL; ++i) mesh::LOCAL_Y(i) += 1e-6;
    uniform_flow(1.0, 0.0, 0.0);
    set_interval(0.1, 10);  // h = 1
    // From the centre of element 1 towards +x, into element 2.
    const auto x0 = locate_test::image(1, {0.0, 0.0, 0.0});
    const locate_test::Found f = locate_test::locate({x0[0], x0[1], x0[2]});
    ASSERT_EQ(f.e, 1);
    set_particles({{1, f.xi[0], f.xi[1], f.xi[2]}});
    const Walk r = walk(1);
    EXPECT_EQ(r.e, 2);
    const std::string head = "\n ##### ERROR IN GUIDED SEARCH: 3D ELEMENT INTERFACE TRAVERSE FAILURE #####\n"
                             " #####                         y-coordinates do not match\n\n"
                             "       Problem arose traversing from element 1 to element 2\n"
                             "       The particle left the element through boundary number ";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_EQ(r.out.find("x-coordinates"), std::string::npos);
    EXPECT_EQ(r.out.find("z-coordinates"), std::string::npos);
    EXPECT_NE(r.out.find("       Parametric coordinates in old element: "), std::string::npos);
    EXPECT_NE(r.out.find("       Physical coordinates actually correspond to element 2, parametric coords: "),
              std::string::npos);
}
