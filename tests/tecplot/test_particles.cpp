// The parametric-to-physical map of an element and the particle point file.
#include <gtest/gtest.h>

#include <cmath>

#include "core/constants.hpp"
#include "operators/domain_interp.hpp"
#include "output/tec_out.hpp"
#include "particles/ptcl_state.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

using namespace tec_test;
namespace pt = ptcl_tracking_data;

// Checks the map from an element's parametric coordinates to physical ones, and then the particle
// file that places particles by it. The phys wrapper evaluates the map on the global 2D mesh, so
// build_quad_mesh has to run before it. The particle tests fill the global particle arrays through
// set_particles, write with TEC_PTCLS and compare the file with positions computed by phys. Their
// fixture resets the run switches and the file counter, which are global as well and would
// otherwise carry over from one test to the next.
void phys(int e, double xi1, double xi2, double& x, double& y) {
    domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, e, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                        mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), xi1, xi2, x, y);
}

TEST(ParaToPhys, NodesAndAffineElementsAreReproduced) {
    for (int n : {2, 3, 5, 8}) {
        build_quad_mesh(rectangle(2, 1, 0.0, 4.0, 0.0, 1.0), n);
        double x, y;
        // Every node of element 2 at its own parametric point (xi1 along the
        // first tensor index).
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) {
                // Element 2 is used so that the offset of an element's nodes in LOCAL_X and
                // LOCAL_Y is tested too; with element 1 a missing offset would pass.
                phys(2, mesh::XI(p), mesh::XI(q), x, y);
                EXPECT_NEAR(x, mesh::LOCAL_X(node(2, p, q)), 1e-12);
                EXPECT_NEAR(y, mesh::LOCAL_Y(node(2, p, q)), 1e-12);
            }
        // The element [0, 2] x [0, 1]: the affine map at (0.5, -0.5) is
        // the point a quarter of the way in from one corner in each direction.
        phys(1, 0.5, -0.5, x, y);
        // Three corners define the affine map. At (0.5, -0.5) the weight along xi1 is (1 + 0.5) /
        // 2 = 0.75 and along xi2 (1 - 0.5) / 2 = 0.25.
        double x00, y00, x10, y10, x01, y01;
        phys(1, -1, -1, x00, y00);
        phys(1, 1, -1, x10, y10);
        phys(1, -1, 1, x01, y01);
        EXPECT_NEAR(x, x00 + 0.75 * (x10 - x00) + 0.25 * (x01 - x00), 1e-13);
        EXPECT_NEAR(y, y00 + 0.75 * (y10 - y00) + 0.25 * (y01 - y00), 1e-13);
        // Which physical direction xi1 follows, and from which end, depends on the element's
        // vertex order, so four points are accepted. With xi1 along x and xi2 along y, both
        // increasing, x = 2 * 0.75 = 1.5 and y = 0.25.
        EXPECT_TRUE((std::fabs(x - 1.5) < 1e-13 && std::fabs(y - 0.25) < 1e-13) ||
                    (std::fabs(x - 0.5) < 1e-13 && std::fabs(y - 0.75) < 1e-13) ||
                    (std::fabs(x - 1.5) < 1e-13 && std::fabs(y - 0.75) < 1e-13) ||
                    (std::fabs(x - 0.5) < 1e-13 && std::fabs(y - 0.25) < 1e-13));
        // Outside [-1, 1] the polynomial is extended.
        phys(1, 1.5, 0.0, x, y);
        // The points xi1 = 0.5, 1.0 and 1.5 are evenly spaced, so on an affine element the step
        // outside the element must equal the step inside.
        double xa, ya, xb, yb;
        phys(1, 1.0, 0.0, xa, ya);
        phys(1, 0.5, 0.0, xb, yb);
        EXPECT_NEAR(x - xa, xa - xb, 1e-12);
        EXPECT_NEAR(y - ya, ya - yb, 1e-12);
    }
}

TEST(ParaToPhys, HexahedronReproducesItsNodesAndATrilinearMap) {
    const int n = 4;
    // Replaces the global node map by a 3D one and leaves it there; tests on quadrilaterals
    // rebuild the mesh first.
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 3, n);
    core::Array<double, 1> XI(n), WI(n);
    core::Array<double, 2> DIJ(n, n);
    gll::GET_GLL_PTS(XI, WI, DIJ);
    const int npe = n * n * n;
    // Room for two elements, of which only the second is filled: its nodes are entries 65 to 128
    // for n = 4.
    core::Array<double, 1> X(2 * npe), Y(2 * npe), Z(2 * npe);
    // Element 2 of the vectors: x = 1 + 2 a + 0.5 b, y = -b + 3 c, z = a b c + 2.
    auto f = [](double a, double b, double c, double out[3]) {
        // The three formulas treat a, b and c differently, so swapped directions show up as wrong
        // values. They are at most linear in each variable, hence reproduced by the interpolation
        // up to rounding.
        out[0] = 1 + 2 * a + 0.5 * b;
        out[1] = -b + 3 * c;
        out[2] = a * b * c + 2;
    };
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q)
            for (int r = 1; r <= n; ++r) {
                double v[3];
                f(XI(p), XI(q), XI(r), v);
                const int k = npe + mesh::ELEM_NUM_MAP(p, q, r);
                X(k) = v[0]; Y(k) = v[1]; Z(k) = v[2];
            }
    // One corner and two points off the nodes. The first, (0.3, -0.7, 0.9), maps to x = 1.25, y =
    // 3.4, z = 1.811. Inside the loop pt is this point, not the namespace alias.
    for (const auto& pt : {std::array<double, 3>{0.3, -0.7, 0.9}, {-1, -1, -1}, {0.25, 0.5, -0.125}}) {
        // The start value -99 is far from the expected results, so a z that is never written fails
        // the check.
        double x, y, z = -99, v[3];
        domain_interp::GET_X_PHYS_FROM_PARA(n, 3, 2, mesh::ELEM_NUM_MAP, XI.view(), X.view(), Y.view(),
                                            pt[0], pt[1], x, y, Z.view(), pt[2], &z);
        f(pt[0], pt[1], pt[2], v);
        EXPECT_NEAR(x, v[0], 1e-13);
        EXPECT_NEAR(y, v[1], 1e-13);
        EXPECT_NEAR(z, v[2], 1e-13);
    }
    // The quadrilateral form leaves z alone.
    double x, y, z = 42.0;
    // Dimension 2 is passed together with valid z arguments, so the dimension alone must keep z
    // from being written. The resulting x and y are not checked, since element 1 was never filled.
    domain_interp::GET_X_PHYS_FROM_PARA(n, 2, 1, mesh::ELEM_NUM_MAP, XI.view(), X.view(), Y.view(),
                                        0.0, 0.0, x, y, Z.view(), 0.0, &z);
    EXPECT_EQ(z, 42.0);
}

// Loads the global particle arrays from the given parametric positions and element numbers. The
// elems list needs at least as many entries as at, because the count comes from at alone.
void set_particles(const std::vector<std::array<double, 3>>& at, const std::vector<int>& elems) {
    pt::NUM_PTCLS = static_cast<int>(at.size());
    // Arrays of an earlier test are released first, as the particle count may differ.
    for (auto* a : {&pt::PTCL_XI1, &pt::PTCL_XI2, &pt::PTCL_XI3}) {
        a->deallocate();
        a->allocate(pt::NUM_PTCLS);
    }
    pt::PTCL_ELEM.deallocate();
    pt::PTCL_ELEM.allocate(pt::NUM_PTCLS);
    pt::PTCL_ID.deallocate();
    pt::PTCL_ID.allocate(pt::NUM_PTCLS);
    for (int p = 1; p <= pt::NUM_PTCLS; ++p) {
        // The arrays count from 1, the vectors from 0.
        pt::PTCL_XI1(p) = at[p - 1][0];
        pt::PTCL_XI2(p) = at[p - 1][1];
        pt::PTCL_XI3(p) = at[p - 1][2];
        pt::PTCL_ELEM(p) = elems[p - 1];
        // IDs 13, 23, 33 and so on differ from the particle's index, so a file that held the index
        // instead would be caught.
        pt::PTCL_ID(p) = 10 * p + 3;
    }
}

class ParticleFile : public testing::Test {
protected:
    void SetUp() override {
        // Two unit squares side by side: element 1 covers x from 0 to 1 and element 2 covers x
        // from 1 to 2.
        build_quad_mesh(rectangle(2, 1, 0.0, 2.0, 0.0, 1.0), 4);
        parameters::FOURIER_ACTIVE = false;
        parameters::AXISYMMETRIC = false;
        // The counter outlives a test, and the numbered names are expected to start at 0001.
        tec_out::FILE_SEQ_NUM_PTCLS = 1;
    }
    void TearDown() override {
        // Leaves no particles and no Fourier or axisymmetric setting behind for other tests in the
        // same program.
        pt::NUM_PTCLS = 0;
        parameters::FOURIER_ACTIVE = false;
        parameters::AXISYMMETRIC = false;
    }
    // A new fixture object is made per test, so files of different tests do not meet.
    TempDir tmp;
};

TEST_F(ParticleFile, FiveParticlesInTwoDimensions) {
    // Particles 3 and 5 have the same parametric position in different elements, so their x
    // differs only if the element number is used.
    set_particles({{-1, -1, 0}, {1, 1, 0}, {0, 0, 0}, {0.5, -0.25, 0}, {0, 0, 0}}, {1, 1, 1, 2, 2});
    const std::string path = tmp.path("tecp_ptcls.plt");
    const auto lines = split_lines(captured([&] { tec_out::TEC_PTCLS(path, false, false); }));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "     Creating Tecplot point data file for particle locations:",
                         "     Writing particle data to Tecplot point data file \"" + path + "\"...",
                         "       Included variables: x y ptcl_ID"}));
    const TecFile t = read_binary(path);
    // The values take 5 x 3 x 4 = 60 bytes, the header the remaining 288.
    EXPECT_EQ(t.length, 348u);
    EXPECT_EQ(t.title, "Tarno 2D particle point data");
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "ptcl_ID"}));
    EXPECT_EQ(t.zone_type, 0);
    ASSERT_EQ(t.npoints, 5);
    for (int p = 1; p <= 5; ++p) {
        double x, y;
        phys(pt::PTCL_ELEM(p), pt::PTCL_XI1(p), pt::PTCL_XI2(p), x, y);
        // Exact comparison works because both sides round the same double to single precision.
        EXPECT_EQ(t.blocks[0][p - 1], static_cast<float>(x));
        EXPECT_EQ(t.blocks[1][p - 1], static_cast<float>(y));
        EXPECT_EQ(t.blocks[2][p - 1], static_cast<float>(10 * p + 3));
    }
    // Element 1 is [0, 1] x [0, 1]: its centre, element 2's centre.
    EXPECT_NEAR(t.blocks[0][2], 0.5f, 1e-6);
    EXPECT_NEAR(t.blocks[1][2], 0.5f, 1e-6);
    EXPECT_NEAR(t.blocks[0][4], 1.5f, 1e-6);

    // The same name with the text flag creates the .dat file and leaves the binary one in place.
    captured([&] { tec_out::TEC_PTCLS(path, true, false); });
    const auto text = split_lines(slurp(tmp.path("tecp_ptcls.dat")));
    // Three header lines, one line per variable and a closing blank line; points without cells
    // have no connectivity after it.
    ASSERT_EQ(text.size(), 7u);
    EXPECT_EQ(text[0], " TITLE = \"Tarno 2D particle point data\"");
    EXPECT_EQ(text[1], " VARIABLES = \"X\", \"Y\", \"ptcl_ID\"");
    EXPECT_EQ(text[2], " ZONE I=5, DATAPACKING=BLOCK");
    EXPECT_EQ(text[6], "");
    EXPECT_EQ(read_text(tmp.path("tecp_ptcls.dat")).blocks, t.blocks);
}

TEST_F(ParticleFile, NoParticlesGiveAnEmptyZone) {
    // Only the count is cleared; the position arrays keep whatever they hold.
    pt::NUM_PTCLS = 0;
    captured([&] { tec_out::TEC_PTCLS(tmp.path("p.plt"), true, false); });
    // With no particles the value lines vanish entirely instead of remaining as blank lines, and
    // the closing blank line stays.
    EXPECT_EQ(split_lines(slurp(tmp.path("p.dat"))),
              (std::vector<std::string>{" TITLE = \"Tarno 2D particle point data\"",
                                        " VARIABLES = \"X\", \"Y\", \"ptcl_ID\"",
                                        " ZONE I=0, DATAPACKING=BLOCK", ""}));
    captured([&] { tec_out::TEC_PTCLS(tmp.path("p.plt"), false, false); });
    const TecFile t = read_binary(tmp.path("p.plt"));
    EXPECT_EQ(t.npoints, 0);
}

TEST_F(ParticleFile, NumberedNamesCountUp) {
    set_particles({{0, 0, 0}}, {1});
    captured([&] { tec_out::TEC_PTCLS(tmp.path("tecp_ptcls.plt"), false, true); });
    captured([&] { tec_out::TEC_PTCLS(tmp.path("tecp_ptcls.plt"), false, true); });
    captured([&] { tec_out::TEC_PTCLS(tmp.path("tecp_ptcls.plt"), true, true); });
    // One counter serves both layouts and all base names, so this is number 4. A name without an
    // ending gets the number at its end.
    captured([&] { tec_out::TEC_PTCLS(tmp.path("parts"), false, true); });
    EXPECT_TRUE(std::filesystem::exists(tmp.path("tecp_ptcls_0001.plt")));
    EXPECT_TRUE(std::filesystem::exists(tmp.path("tecp_ptcls_0002.plt")));
    EXPECT_TRUE(std::filesystem::exists(tmp.path("tecp_ptcls_0003.dat")));
    EXPECT_TRUE(std::filesystem::exists(tmp.path("parts_0004")));
    // The counter holds the next number to use, not the last one used.
    EXPECT_EQ(tec_out::FILE_SEQ_NUM_PTCLS, 5);
}

TEST_F(ParticleFile, CylindricalFourierRunWritesCartesianCoordinates) {
    parameters::FOURIER_ACTIVE = true;
    parameters::AXISYMMETRIC = true;
    // The particle at the node (1, 1) of element 2's upper side: radius 1.
    set_particles({{1, 1, core::PI / 2}, {1, 1, core::PI}}, {2, 2});
    // The third coordinate now serves as the angle in radians and the mesh y as the radius, so the
    // file gains a Z column although the mesh is 2D.
    const std::string out = captured([&] { tec_out::TEC_PTCLS(tmp.path("c.plt"), false, false); });
    EXPECT_NE(out.find("       Included variables: x y z ptcl_ID"), std::string::npos);
    const TecFile t = read_binary(tmp.path("c.plt"));
    EXPECT_EQ(t.title, "Tarno 3D particle point data");
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "Z", "ptcl_ID"}));
    double x, y;
    phys(2, 1, 1, x, y);
    // Radius 1 at angle pi/2 lands at Y near 0 and Z = 1, and at pi it lands at Y = -1 and Z near
    // 0.
    EXPECT_EQ(t.blocks[1][0], static_cast<float>(y * std::cos(core::PI / 2)));
    EXPECT_EQ(t.blocks[2][0], static_cast<float>(y * std::sin(core::PI / 2)));
    EXPECT_EQ(t.blocks[1][1], static_cast<float>(-y));
    // The sine of the double nearest pi is a tiny nonzero number, hence a tolerance here.
    EXPECT_NEAR(t.blocks[2][1], 0.0f, 1e-6);
    // Without the axisymmetric switch the third value is copied.
    parameters::AXISYMMETRIC = false;
    // FOURIER_ACTIVE is still on, which keeps the Z column, and the file of the first call is
    // overwritten.
    captured([&] { tec_out::TEC_PTCLS(tmp.path("c.plt"), false, false); });
    EXPECT_EQ(read_binary(tmp.path("c.plt")).blocks[2][1], static_cast<float>(core::PI));
}

} // namespace
