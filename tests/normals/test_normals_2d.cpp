/*
 * Tests the 2D side vectors that MAKE_NORMAL_VECTOR_2D leaves in the global arrays NX_2D, NY_2D
 * and N_MAG_2D, read as (node, side, element) with indices from 1. The order of calls matters:
 * set_mesh first, then place_2d where there are elements, then the build, and only then the reads,
 * because each step works on global mesh state that the next test replaces. Expected values come
 * from plain geometry: a side is covered by a reference coordinate of length 2, so a straight
 * side's vector is half as long as the side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "normals/normals_support.hpp"
#include "operators/nml_vect.hpp"

using namespace normals_test;
using nml_vect::N_MAG_2D;
using nml_vect::NX_2D;
using nml_vect::NY_2D;

namespace {

struct Pt {
    double x, y;
};

// Bilinear map of a quadrilateral with local vertices v1..v4 at
// (xi1, xi2) = (-1,-1), (1,-1), (1,1), (-1,1).
Map2D bilinear(Pt v1, Pt v2, Pt v3, Pt v4) {
    // The four weights sum to 1, and each is 1 at its own vertex and 0 at the other three; at a =
    // b = -1 only w1 is left. The points are captured by value because the map is called after
    // this function has returned.
    return [=](double a, double b) {
        const double w1 = (1 - a) * (1 - b) / 4, w2 = (1 + a) * (1 - b) / 4;
        const double w3 = (1 + a) * (1 + b) / 4, w4 = (1 - a) * (1 + b) / 4;
        return std::array<double, 2>{w1 * v1.x + w2 * v2.x + w3 * v3.x + w4 * v4.x,
                                     w1 * v1.y + w2 * v2.y + w3 * v3.y + w4 * v4.y};
    };
}

// Elements built here carry the same vertex numbers 1 to 4, even when two are in one mesh; what
// sets them apart is the map each one gets in place_2d.
Elem quad(std::array<int, 4> tags) {
    Elem e;
    e.verts = {1, 2, 3, 4};
    // Only the first four tags are set; the member is shared with the 3D elements, which fill six.
    for (int k = 0; k < 4; ++k) e.tags[k] = tags[k];
    return e;
}

// Integrates the vector length along side k. The weights sum to 2 on the reference side, so a
// constant magnitude of 0.5 gives the length 1.0. It reads the current mesh and arrays, so it is
// valid only after a build.
double side_length_sum(int k, int e) {
    double s = 0.0;
    for (int i = 1; i <= parameters::N; ++i) s += mesh::WI(i) * N_MAG_2D(i, k, e);
    return s;
}

} // namespace

TEST(Normals2D, SideTableFollowsTheLocalVertices) {
    // With n = 2 a side consists of its two vertices alone; the larger orders have nodes between
    // them.
    for (int n : {2, 3, 6}) {
        set_mesh(2, n, {quad({1, 1, 1, 1})});
        // Side k runs from vertex FROM[k] to vertex TO[k].
        const int FROM[5] = {0, 1, 2, 4, 1}, TO[5] = {0, 2, 3, 3, 4};
        for (int k = 1; k <= 4; ++k) {
            // The vertices come first in the local numbering, so a vertex number can be compared
            // with a node number directly. Sides 3 and 4 start at vertices 4 and 1: sides follow
            // the rising reference coordinate, not a walk around the element.
            EXPECT_EQ(nml_vect::side_node(k, 1), FROM[k]) << "n " << n << " side " << k;
            EXPECT_EQ(nml_vect::side_node(k, n), TO[k]) << "n " << n << " side " << k;
        }
    }
}

TEST(Normals2D, UnitSquareAllSidesTagged) {
    set_mesh(2, 4, {quad({1, 2, 3, 4})});
    place_2d({bilinear({0, 0}, {1, 0}, {1, 1}, {0, 1})});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    // Row 0 is padding so that the side number can be the index. A unit side over a reference
    // length of 2 gives the 0.5.
    const double EXPECT[5][2] = {{0, 0}, {0, -0.5}, {0.5, 0}, {0, 0.5}, {-0.5, 0}};
    ASSERT_EQ(NX_2D.extent(1), 4);
    ASSERT_EQ(NX_2D.extent(2), 4);
    ASSERT_EQ(NX_2D.extent(3), 1);
    for (int k = 1; k <= 4; ++k) {
        for (int i = 1; i <= 4; ++i) {
            EXPECT_NEAR(NX_2D(i, k, 1), EXPECT[k][0], 1e-14) << k << " " << i;
            EXPECT_NEAR(NY_2D(i, k, 1), EXPECT[k][1], 1e-14) << k << " " << i;
            EXPECT_NEAR(N_MAG_2D(i, k, 1), 0.5, 1e-14);
        }
        EXPECT_NEAR(side_length_sum(k, 1), 1.0, 1e-14);
    }
}

// A general convex quadrilateral: each side's vector is its edge turned
// outward, half its length, at every node; the lengths sum to the edge
// lengths.
TEST(Normals2D, GeneralQuadrilateralSides) {
    const Pt v[4] = {{0.2, -0.1}, {2.3, 0.4}, {1.9, 1.7}, {-0.3, 1.2}};
    set_mesh(2, 5, {quad({7, 7, 7, 7})});
    place_2d({bilinear(v[0], v[1], v[2], v[3])});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    // Side k as the vector from its node 1 to its node N.
    const int FROM[5] = {0, 0, 1, 3, 0}, TO[5] = {0, 1, 2, 2, 3};
    for (int k = 1; k <= 4; ++k) {
        // Half the edge is the derivative along the side. For side 1, from (0.2, -0.1) to (2.3,
        // 0.4), dx = 1.05 and dy = 0.25, so the expected vector is (0.25, -1.05), pointing down
        // and out.
        const double dx = (v[TO[k]].x - v[FROM[k]].x) / 2, dy = (v[TO[k]].y - v[FROM[k]].y) / 2;
        // Sides 1 and 2 turn clockwise, 3 and 4 counter-clockwise.
        const double ex = k <= 2 ? dy : -dy, ey = k <= 2 ? -dx : dx;
        for (int i = 1; i <= 5; ++i) {
            EXPECT_NEAR(NX_2D(i, k, 1), ex, 1e-13) << k << " " << i;
            EXPECT_NEAR(NY_2D(i, k, 1), ey, 1e-13) << k << " " << i;
            // Outward: away from the centroid of the element.
            const long m = nml_vect::side_node(k, i);
            // The mean of the vertices lies inside a convex quadrilateral, so the product below is
            // positive at every node of a side, not just near its middle.
            const double cx = (v[0].x + v[1].x + v[2].x + v[3].x) / 4;
            const double cy = (v[0].y + v[1].y + v[2].y + v[3].y) / 4;
            EXPECT_GT(NX_2D(i, k, 1) * (mesh::LOCAL_X(m) - cx) + NY_2D(i, k, 1) * (mesh::LOCAL_Y(m) - cy), 0.0);
        }
        EXPECT_NEAR(side_length_sum(k, 1), 2 * std::hypot(dx, dy), 1e-13);
    }
}

TEST(Normals2D, OnlyPositiveTagsGetVectors) {
    struct Case {
        std::array<int, 4> tags;
    };
    // Covers a single tagged side, none, a negative tag and two tagged sides. The cases share the
    // global arrays: side 2 is filled in the first case and has to read zero again in the second.
    const Case cases[] = {{{0, 3, 0, 0}}, {{0, 0, 0, 0}}, {{-1, 0, 2, 0}}, {{5, 0, 0, 9}}};
    for (const auto& c : cases) {
        set_mesh(2, 3, {quad(c.tags), quad({0, 0, 0, 0})});
        place_2d({bilinear({0, 0}, {1, 0}, {1, 1}, {0, 1}), bilinear({1, 0}, {2, 0}, {2, 1}, {1, 1})});
        nml_vect::MAKE_NORMAL_VECTOR_2D();
        for (int e = 1; e <= 2; ++e)
            for (int k = 1; k <= 4; ++k) {
                // A tag of -1 counts as untagged, hence the test for at least 1 and not for
                // nonzero.
                const bool tagged = e == 1 && c.tags[k - 1] >= 1;
                for (int i = 1; i <= 3; ++i) {
                    EXPECT_EQ(N_MAG_2D(i, k, e) != 0.0, tagged) << e << " " << k;
                    if (!tagged) {
                        EXPECT_EQ(NX_2D(i, k, e), 0.0);
                        EXPECT_EQ(NY_2D(i, k, e), 0.0);
                        EXPECT_EQ(N_MAG_2D(i, k, e), 0.0);
                    }
                }
            }
    }
}

// Swapping vertices 2 and 4 mirrors the map and flips the sign of its Jacobian. The build keeps
// the turning rule of each side, so the vectors flip too while their lengths stay.
TEST(Normals2D, ClockwiseElementGetsInwardVectorsOfTheSameLength) {
    set_mesh(2, 4, {quad({1, 1, 1, 1}), quad({1, 1, 1, 1})});
    // The same unit square, counter-clockwise and clockwise.
    place_2d({bilinear({0, 0}, {1, 0}, {1, 1}, {0, 1}), bilinear({0, 0}, {0, 1}, {1, 1}, {1, 0})});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    for (int e = 1; e <= 2; ++e)
        for (int k = 1; k <= 4; ++k)
            for (int i = 1; i <= 4; ++i) {
                // Nodes are numbered element by element, so the second element's start after the
                // first NPEREL.
                const long m = (e - 1) * mesh::NPEREL + nml_vect::side_node(k, i);
                const double out =
                    NX_2D(i, k, e) * (mesh::LOCAL_X(m) - 0.5) + NY_2D(i, k, e) * (mesh::LOCAL_Y(m) - 0.5);
                EXPECT_NEAR(N_MAG_2D(i, k, e), 0.5, 1e-14);
                if (e == 1) EXPECT_GT(out, 0.0);
                else EXPECT_LT(out, 0.0);
            }
}

// Quarter annulus placed exactly on its circles: the vectors of the two arcs
// are radial (outward on the outer arc, inward on the inner one), those of
// the straight sides axis-parallel, and the length sums converge to the
// side lengths.
TEST(Normals2D, QuarterAnnulusGivesRadialNormalsOnItsArcs) {
    const double r1 = 1.0, r2 = 2.5, pi = std::numbers::pi;
    // xi1 along the radius, xi2 along the angle 0..pi/2.
    const Map2D annulus = [=](double a, double b) {
        // The radius is linear in a, from 1 to 2.5, and the angle linear in b, from 0 to pi/2; b =
        // 0 gives pi/4.
        const double r = r1 + (r2 - r1) * (a + 1) / 2, t = pi / 4 * (b + 1);
        return std::array<double, 2>{r * std::cos(t), r * std::sin(t)};
    };
    double arc_err[2] = {};
    int idx = 0;
    for (int n : {5, 9}) {
        set_mesh(2, n, {quad({1, 2, 3, 4})});
        place_2d({annulus});
        nml_vect::MAKE_NORMAL_VECTOR_2D();
        for (int k : {2, 4}) {  // outer arc (xi1 = +1), inner arc (xi1 = -1)
            const double sense = k == 2 ? 1.0 : -1.0;
            for (int i = 1; i <= n; ++i) {
                const long m = nml_vect::side_node(k, i);
                const double x = mesh::LOCAL_X(m), y = mesh::LOCAL_Y(m), r = std::hypot(x, y);
                // Dividing by the magnitude leaves the direction alone to be compared with the
                // radius.
                const double ux = NX_2D(i, k, 1) / N_MAG_2D(i, k, 1), uy = NY_2D(i, k, 1) / N_MAG_2D(i, k, 1);
                // The arc is differentiated through a polynomial of degree n - 1, so its direction
                // is only approximate and the tolerance is wider for n = 5.
                EXPECT_NEAR(ux, sense * x / r, n == 9 ? 1e-5 : 1e-2) << n << " " << k << " " << i;
                EXPECT_NEAR(uy, sense * y / r, n == 9 ? 1e-5 : 1e-2) << n << " " << k << " " << i;
            }
        }
        // Straight sides: side 1 on y = 0 (outward -y), side 3 on x = 0 (outward -x).
        for (int i = 1; i <= n; ++i) {
            // The radius is linear along these sides, so their vectors are exact up to rounding at
            // both orders, with length 1.5 / 2 = 0.75.
            EXPECT_NEAR(NX_2D(i, 1, 1), 0.0, 1e-13);
            EXPECT_NEAR(NY_2D(i, 1, 1), -(r2 - r1) / 2, 1e-13);
            EXPECT_NEAR(NX_2D(i, 3, 1), -(r2 - r1) / 2, 1e-13);
            EXPECT_NEAR(NY_2D(i, 3, 1), 0.0, 1e-13);
        }
        arc_err[idx++] = std::fabs(side_length_sum(2, 1) - r2 * pi / 2) +
                         std::fabs(side_length_sum(4, 1) - r1 * pi / 2);
        EXPECT_NEAR(side_length_sum(1, 1), r2 - r1, 1e-13);
    }
    // Going from 5 to 9 nodes must cut the error more than a hundredfold, which a low fixed order
    // of convergence would not reach.
    EXPECT_LT(arc_err[1], arc_err[0] / 100);
    EXPECT_LT(arc_err[1], 1e-6);
}

TEST(Normals2D, DegenerateSideGivesZeroWithoutNotANumber) {
    set_mesh(2, 4, {quad({1, 1, 1, 1})});
    // Vertices 3 and 4 coincide: side 3 collapses to a point.
    place_2d({bilinear({0, 0}, {1, 0}, {0.5, 1}, {0.5, 1})});
    // The differentiation leaves rounding residues; a collapsed side has none.
    for (int i = 1; i <= 4; ++i) {
        const long m = nml_vect::side_node(3, i);
        EXPECT_NEAR(mesh::D1Z1(m), 0.0, 1e-14);
        EXPECT_NEAR(mesh::D2Z1(m), 0.0, 1e-14);
        // The exact zeros must be written after place_2d and before the build, which reads these
        // derivatives. Only then can the checks below ask for equality with 0.0, which a NaN would
        // also fail.
        mesh::D1Z1(m) = 0.0;
        mesh::D2Z1(m) = 0.0;
    }
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(NX_2D(i, 3, 1), 0.0);
        EXPECT_EQ(NY_2D(i, 3, 1), 0.0);
        EXPECT_EQ(N_MAG_2D(i, 3, 1), 0.0);
        // Side 1 keeps its length, so the zeros on side 3 do not come from a build that wrote
        // nothing.
        EXPECT_GT(N_MAG_2D(i, 1, 1), 0.0);
    }
}

TEST(Normals2D, RebuildGivesIdenticalArrays) {
    set_mesh(2, 5, {quad({1, 0, 2, 0}), quad({0, 3, 0, 1})});
    place_2d({bilinear({0, 0}, {1, 0.1}, {1.2, 1}, {0, 1}), bilinear({1, 0.1}, {2, 0}, {2.1, 1.3}, {1.2, 1})});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    core::Array<double, 3> x, y, m;
    x.copy_from(NX_2D);
    y.copy_from(NY_2D);
    m.copy_from(N_MAG_2D);
    // The filler also covers the untagged sides: a 7.0 left on side 2 of the first element would
    // differ from the zero of the first build, so the rebuild has to write the zeros as well.
    NX_2D.fill(7.0);
    NY_2D.fill(-7.0);
    N_MAG_2D.fill(1.0);
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    for (long j = 0; j < x.size(); ++j) {
        EXPECT_EQ(NX_2D.data()[j], x.data()[j]);
        EXPECT_EQ(NY_2D.data()[j], y.data()[j]);
        EXPECT_EQ(N_MAG_2D.data()[j], m.data()[j]);
    }
}

// There are no nodes to place, so the build follows set_mesh directly. The arrays must still be
// allocated, with size zero.
TEST(Normals2D, NoElementsGivesEmptyArrays) {
    set_mesh(2, 3, {});
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    EXPECT_TRUE(NX_2D.is_allocated());
    EXPECT_EQ(NX_2D.size(), 0);
    EXPECT_EQ(N_MAG_2D.size(), 0);
}
