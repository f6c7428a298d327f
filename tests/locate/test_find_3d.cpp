// Location of physical points in hexahedral meshes: round trips through the
// element mapping in curved hexahedra and points on their curved faces, and
// the rules that pick the element.
#include <limits>
#include <numbers>

#include "geometry3d/geometry3d_support.hpp"
#include "locate_support.hpp"

using namespace locate_test;

namespace {

void build_quietly(const hex_test::Mesh& m, int n) {
    testing::internal::CaptureStdout();
    hex_test::build(m, n);
    core::out_flush();
    testing::internal::GetCapturedStdout();
}

// A 90-degree sector of the cylindrical shell 1 <= r <= 2, 0 <= z <= 1:
// three sectors of 30 degrees in two layers, curved inner (xi2 = -1) and
// outer (xi2 = +1) walls.
hex_test::Mesh shell_sector() {
    const double pi = std::numbers::pi;
    hex_test::Mesh m = hex_test::annulus({0.0, pi / 6, pi / 3, pi / 2}, false, 1.0, 2.0, 2, 0.5);
    m.curves = {1, 2};
    return m;
}

double radius(const std::array<double, 3>& x) { return std::hypot(x[0], x[1]); }

} // namespace

TEST(FindParaCoords3D, RoundTripInCurvedHexahedra) {
    for (auto [n, tol] : {std::pair{7, 1e-12}, std::pair{5, 1e-11}}) {
        build_quietly(shell_sector(), n);
        std::mt19937_64 rng(static_cast<unsigned>(30 + n));
        std::uniform_real_distribution<double> u(-0.98, 0.98);
        std::uniform_int_distribution<int> elem(1, mesh::NELEM);
        for (int k = 0; k < 200; ++k) {
            const int e = elem(rng);
            const std::array<double, 3> xi = {u(rng), u(rng), u(rng)};
            const std::array<double, 3> x = image(e, xi);
            const Found f = locate({x[0], x[1], x[2]});
            ASSERT_EQ(f.e, e) << "N=" << n << " point " << x[0] << "," << x[1] << "," << x[2];
            for (int d = 0; d < 3; ++d) EXPECT_NEAR(f.xi[d], xi[d], tol) << d;
            EXPECT_EQ(f.out, "");
        }
        // On the curved walls: xi2 = -1 on the inner one, +1 on the outer one,
        // over the whole face, edges and corners included.
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (double xi2 : {-1.0, 1.0})
                for (int a = 0; a <= 6; ++a)
                    for (int b = 0; b <= 6; ++b) {
                        const std::array<double, 3> xi = {-1.0 + a / 3.0, xi2, -1.0 + b / 3.0};
                        const std::array<double, 3> x = image(e, xi);
                        EXPECT_NEAR(radius(x), xi2 < 0 ? 1.0 : 2.0, 1e-3);
                        const Found f = locate({x[0], x[1], x[2]});
                        ASSERT_GE(f.e, 1) << "N=" << n << " wall point " << x[0] << "," << x[1] << "," << x[2];
                        const std::array<double, 3> back = image(f.e, f.xi);
                        for (int d = 0; d < 3; ++d) EXPECT_NEAR(back[d], x[d], 1e-12);
                        if (std::fabs(xi[0]) < 0.98 && std::fabs(xi[2]) < 0.98) {
                            EXPECT_EQ(f.e, e);
                            for (int d = 0; d < 3; ++d) EXPECT_NEAR(f.xi[d], xi[d], tol);
                        }
                    }
    }
}

// The rules that choose the element, in a box of 2 x 2 x 2 elements whose
// middle vertex is shared by all eight (element 1 has it at its tensor
// corner (N, N, N)).
TEST(FindParaCoords3D, LocationRules) {
    build_quietly(hex_test::box(2, 2, 2, 1.0, 1.0, 1.0), 4);
    const Found mid = locate({0.5, 0.5, 0.5});
    EXPECT_EQ(mid.e, 1);
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(mid.xi[d], 1.0, 1e-14);
    EXPECT_EQ(mid.out, "");
    EXPECT_EQ(locate({0.5, 0.5, 0.5}, 1).e, 2);
    for (int ex : {0, -3, 9}) EXPECT_EQ(locate({0.5, 0.5, 0.5}, ex).e, 1) << ex;
    // Element 8 spans [0.5, 1]^3; along it xi1 runs with y, xi2 with x and
    // xi3 with z.
    const Found f = locate({0.6, 0.75, 0.9});
    EXPECT_EQ(f.e, 8);
    EXPECT_NEAR(f.xi[0], 0.0, 1e-12);
    EXPECT_NEAR(f.xi[1], -0.6, 1e-12);
    EXPECT_NEAR(f.xi[2], 0.6, 1e-12);
    for (auto p : {std::vector<double>{1.2, 0.5, 0.5}, std::vector<double>{0.5, 0.5, -0.3}}) {
        const Found g = locate(p);
        EXPECT_EQ(g.e, 0);
        EXPECT_EQ(g.out, "");
    }
    const Found nan = locate({0.5, std::numeric_limits<double>::quiet_NaN(), 0.5});
    EXPECT_EQ(nan.e, 0);
    EXPECT_EQ(nan.xi, (std::array<double, 3>{0.0, 0.0, 0.0}));
}

// Location in one given element of the curved shell: points of that
// element, on its faces, edges and corners included, are found from every
// kind of start (none, the point itself, a start outside the element, one
// that is not a number); points of other elements and outside the mesh are
// not, and leave the result untouched.  Nothing is printed.
TEST(FindParaCoords3D, LocationInOneElement) {
    build_quietly(shell_sector(), 6);
    using domain_interp::LOCATE_IN_ELEMENT;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 rng(44);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    testing::internal::CaptureStdout();
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 0; k < 40; ++k) {
            // Every fourth point on a corner, an edge or a face of e.
            std::array<double, 3> xi = {u(rng), u(rng), u(rng)};
            for (int d = 0; d < k % 4; ++d) xi[static_cast<size_t>(d)] = xi[static_cast<size_t>(d)] < 0 ? -1.0 : 1.0;
            const std::array<double, 3> x = image(e, xi);
            const std::array<double, 3> starts[] = {xi, {3.0, -3.0, 3.0}, {nan, 0.0, 0.0}};
            for (int s = -1; s < 3; ++s) {
                std::array<double, 3> got = {7.0, 7.0, 7.0};
                const core::View1<const double> start =
                    s < 0 ? core::View1<const double>{} : core::View1<const double>(starts[s].data(), 3);
                ASSERT_TRUE(LOCATE_IN_ELEMENT(e, core::View1<const double>(x.data(), 3),
                                              core::View1<double>(got.data(), 3), start))
                    << "element " << e << " point " << k << " start " << s;
                for (size_t d = 0; d < 3; ++d) EXPECT_NEAR(got[d], xi[d], 1e-11) << d;
            }
            // The same point in an element that does not reach it.
            const int other = e <= 3 ? e + 3 : e - 3;
            if (std::fabs(xi[2]) < 0.9) {
                std::array<double, 3> got = {7.0, 7.0, 7.0};
                EXPECT_FALSE(LOCATE_IN_ELEMENT(other, core::View1<const double>(x.data(), 3),
                                               core::View1<double>(got.data(), 3)));
                EXPECT_EQ(got, (std::array<double, 3>{7.0, 7.0, 7.0}));
            }
        }
    for (auto p : {std::array<double, 3>{0.0, 0.0, 0.25}, std::array<double, 3>{1.5, 0.5, 2.0},
                   std::array<double, 3>{nan, 1.5, 0.25}}) {
        std::array<double, 3> got = {7.0, 7.0, 7.0};
        EXPECT_FALSE(LOCATE_IN_ELEMENT(1, core::View1<const double>(p.data(), 3), core::View1<double>(got.data(), 3)));
    }
    for (int bad : {0, -1, mesh::NELEM + 1}) {
        const std::array<double, 3> x = image(1, {0.0, 0.0, 0.0});
        std::array<double, 3> got{};
        EXPECT_FALSE(LOCATE_IN_ELEMENT(bad, core::View1<const double>(x.data(), 3), core::View1<double>(got.data(), 3)));
    }
    core::out_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
