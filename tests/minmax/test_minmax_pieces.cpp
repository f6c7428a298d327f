// The pieces of the turning-point search on their own: candidate flags,
// the end of the Newton refinement, the acceptance tests and the data lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "output/minmax.hpp"

namespace {

using l2norm::CandidateFlags;

struct FlagCase {
    const char* what;
    int ndim;
    double d2x, d2y, d2z, cutoff;
    bool max, min;
};

TEST(MinMaxPieces, CandidateFlags) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FlagCase cases[] = {
        {"all zero, cutoff 0", 2, 0.0, 0.0, 0.0, 0.0, false, false},
        {"all zero, cutoff -1", 2, 0.0, 0.0, 0.0, -1.0, true, true},
        {"all zero in 3D, cutoff -1", 3, 0.0, 0.0, 0.0, -1.0, true, true},
        {"mixed signs", 2, 1.0, -1.0, 0.0, -1.0, false, false},
        {"mixed signs through z", 3, -1.0, -1.0, 2.0, 0.0, false, false},
        {"z ignored in 2D", 2, -1.0, -1.0, 2.0, 0.0, true, false},
        {"one zero, the other negative", 2, 0.0, -2.0, 0.0, 0.0, true, false},
        {"both positive", 2, 2.0, 0.5, 0.0, 0.0, false, true},
        {"curvature equal to the cutoff", 2, 3.0, 4.0, 0.0, 25.0, false, false},
        {"curvature just above the cutoff", 2, 3.0, 4.0, 0.0, std::nextafter(25.0, 0.0), false, true},
        {"3D curvature over the cutoff only with z", 3, -3.0, -4.0, -1.0, 25.5, true, false},
        {"not a number", 2, nan, -1.0, 0.0, 0.0, false, false},
    };
    for (const auto& c : cases) {
        const double curv = l2norm::curvature_sqr(c.ndim, c.d2x, c.d2y, c.d2z);
        const CandidateFlags f = l2norm::candidate_flags(c.ndim, c.d2x, c.d2y, c.d2z, curv, c.cutoff);
        EXPECT_EQ(f.max, c.max) << c.what;
        EXPECT_EQ(f.min, c.min) << c.what;
    }
    EXPECT_EQ(l2norm::curvature_sqr(2, 3.0, 4.0, 12.0), 25.0);
    EXPECT_EQ(l2norm::curvature_sqr(3, 3.0, 4.0, 12.0), 169.0);
}

// A gradient system that returns prescribed steps with the ndim x ndim
// identity as its matrix (the step is minus the gradient), one per call, the
// last repeated.
l2norm::GradientAt steps(int ndim, std::vector<std::array<double, 3>> deltas, int* calls) {
    return [ndim, deltas, calls](const std::array<double, 3>&, std::array<double, 3>& g,
                                 std::array<double, 9>& jac) {
        const size_t k = std::min(static_cast<size_t>((*calls)++), deltas.size() - 1);
        g = {-deltas[k][0], -deltas[k][1], -deltas[k][2]};
        jac = {};
        for (int i = 0; i < ndim; ++i) jac[static_cast<size_t>(i * ndim + i)] = 1.0;
    };
}

struct NewtonCase {
    const char* what;
    int ndim;
    std::vector<std::array<double, 3>> deltas;
    bool converged;
    int steps;
};

TEST(MinMaxPieces, NewtonEndsOnTheSquaredStep) {
    const double edge = 1.00000000001;
    const double tenth = 1.0e-4;   // 1e-4 * 1e-4 is 1e-8 exactly in doubles
    ASSERT_EQ(tenth * tenth, 1.0e-8);
    const double above = std::nextafter(tenth, 1.0);
    const NewtonCase cases[] = {
        {"zero gradient at the start", 2, {{0, 0, 0}}, true, 1},
        {"last squared step exactly 1e-8", 2, {{0.3, 0, 0}, {0, tenth, 0}}, true, 2},
        {"last squared step just above 1e-8, then zero", 2, {{0, above, 0}, {0, 0, 0}}, true, 2},
        {"step of 0.9e-4 converges", 2, {{0.9e-4, 0, 0}}, true, 1},
        {"to |xi| = 1.00000000001 and stop there", 2, {{edge - 0.5, 0, 0}, {0, 0, 0}}, true, 2},
        {"beyond 1.00000000001 in z", 3, {{0, 0, std::nextafter(edge, 2.0)}}, false, 1},
        {"small last step just outside", 2, {{0.5, 0, 0}, {0, 0, 0}}, true, 2},
        {"bouncing steps never converge", 2, {{1.1e-4, 0, 0}, {-1.1e-4, 0, 0}, {1.1e-4, 0, 0}}, false, 10000},
    };
    for (const auto& c : cases) {
        int calls = 0;
        std::vector<std::array<double, 3>> d = c.deltas;
        if (std::string(c.what) == "bouncing steps never converge") {
            d.clear();
            for (int k = 0; k < 10001; ++k) d.push_back({k % 2 ? -1.1e-4 : 1.1e-4, 0, 0});
        }
        const std::array<double, 3> start = {0.5, 0.0, 0.0};
        const auto r = l2norm::refine_turning_point(c.ndim, start, steps(c.ndim, d, &calls));
        EXPECT_EQ(r.converged, c.converged) << c.what;
        EXPECT_EQ(r.steps, c.steps) << c.what;
        EXPECT_EQ(calls, c.steps) << c.what;
    }
    // The point after the last step: 0.5 + 0.5000000000100000 lands on the
    // edge value itself.
    int calls = 0;
    const auto r = l2norm::refine_turning_point(2, {0.5, 0.0, 0.0}, steps(2, {{edge - 0.5, 0, 0}, {0, 0, 0}}, &calls));
    EXPECT_EQ(r.xi[0], 0.5 + (edge - 0.5));
}

TEST(MinMaxPieces, NewtonOnAQuadraticLandsInOneStep) {
    // s = -(xi1 - 0.3)^2 - 2 (xi2 + 0.4)^2 + xi1 xi2: the Newton step from any
    // point is exact; the second step is zero.
    const auto quad = [](const std::array<double, 3>& xi, std::array<double, 3>& g, std::array<double, 9>& jac) {
        g = {-2 * (xi[0] - 0.3) + xi[1], -4 * (xi[1] + 0.4) + xi[0], 0};
        jac = {-2, 1, 1, -4, 0, 0, 0, 0, 0};
    };
    const auto r = l2norm::refine_turning_point(2, {-1.0, 1.0, 0.0}, quad);
    ASSERT_TRUE(r.converged);
    EXPECT_LE(r.steps, 2);
    // grad = 0: -2 a + b = -0.6, a - 4 b = 1.6  ->  a = 0.1142857.., b = -0.3714285..
    EXPECT_NEAR(r.xi[0], 0.8 / 7.0, 1e-15);
    EXPECT_NEAR(r.xi[1], -2.6 / 7.0, 1e-15);
}

TEST(MinMaxPieces, SingularMatrixPrintsTheSolverLineAndGivesUp) {
    const auto zero = [](const std::array<double, 3>&, std::array<double, 3>& g, std::array<double, 9>& jac) {
        g = {1, 1, 1};
        jac = {};
    };
    const auto second = [](const std::array<double, 3>&, std::array<double, 3>& g, std::array<double, 9>& jac) {
        g = {1, 1, 1};
        jac = {1, 0, 0, 0, 0, 0, 0, 0, 1};   // 3 x 3: the second column is zero
    };
    testing::internal::CaptureStdout();
    const auto a = l2norm::refine_turning_point(2, {0, 0, 0}, zero);
    const auto b = l2norm::refine_turning_point(3, {0, 0, 0}, second);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(a.converged);
    EXPECT_FALSE(b.converged);
    EXPECT_EQ(a.mag_dxi, 1.0e10);
    EXPECT_EQ(out, "     LAPACK \"DGESV\" FOR GETMINMAX DISPLACEMENT: Singularity at (1,1).\n"
                   "     LAPACK \"DGESV\" FOR GETMINMAX DISPLACEMENT: Singularity at (2,2).\n");
}

struct AcceptCase {
    const char* what;
    int ndim;
    std::vector<std::array<double, 3>> earlier;
    std::array<double, 3> x;
    double curv, value, cutoff, level, tol;
    bool accepted;
};

TEST(MinMaxPieces, AcceptanceTests) {
    const AcceptCase cases[] = {
        {"first point", 2, {}, {0.5, 0.5, 0}, 1.0, 0.0, 0.0, 0.0, 0.0, true},
        {"curvature equal to the cutoff", 2, {}, {0.5, 0.5, 0}, 2.0, 0.0, 2.0, 0.0, 0.0, false},
        {"zero curvature, negative cutoff", 2, {}, {0.5, 0.5, 0}, 0.0, 0.0, -1.0, 0.0, 0.0, true},
        {"zero curvature, default cutoff", 2, {}, {0.5, 0.5, 0}, 0.0, 0.0, 0.0, 0.0, 0.0, false},
        {"value exactly level + tol", 2, {}, {0.5, 0.5, 0}, 1.0, 1.5, 0.0, 1.0, 0.5, true},
        {"value exactly level - tol", 2, {}, {0.5, 0.5, 0}, 1.0, 0.5, 0.0, 1.0, 0.5, true},
        {"value inside the band", 2, {}, {0.5, 0.5, 0}, 1.0, 1.25, 0.0, 1.0, 0.5, false},
        {"negative tolerance as its size", 2, {}, {0.5, 0.5, 0}, 1.0, 1.25, 0.0, 1.0, -0.5, false},
        {"repeat 0.0009 apart", 2, {{0.5, 0.5, 0}}, {0.5009, 0.4991, 0}, 1.0, 0.0, 0.0, 0.0, 0.0, false},
        {"0.001 apart in x", 2, {{0.5, 0.5, 0}}, {0.501, 0.5, 0}, 1.0, 0.0, 0.0, 0.0, 0.0, true},
        {"z does not count in 2D", 2, {{0.5, 0.5, 0}}, {0.5, 0.5, 7.0}, 1.0, 0.0, 0.0, 0.0, 0.0, false},
        {"0.001 apart in z in 3D", 3, {{0.5, 0.5, 0.2}}, {0.5, 0.5, 0.201}, 1.0, 0.0, 0.0, 0.0, 0.0, true},
        {"compared with every earlier point", 2, {{0, 0, 0}, {1, 1, 0}}, {1.0005, 1, 0}, 1, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        l2norm::ScanPoints scan;
        scan.points = c.earlier;
        const bool ok = l2norm::accept_turning_point(scan, c.ndim, c.x, c.curv, c.value, c.cutoff, c.level, c.tol);
        EXPECT_EQ(ok, c.accepted) << c.what;
        EXPECT_EQ(scan.points.size(), c.earlier.size() + (c.accepted ? 1 : 0)) << c.what;
    }
    // 0.0009 apart: stored once; 0.001 apart: twice (the binary neighbours of
    // 0.001 decide nothing here: 0.5 + 0.001 - 0.5 rounds to 0.001 or above).
    l2norm::ScanPoints scan;
    EXPECT_TRUE(l2norm::accept_turning_point(scan, 2, {0.2, 0.3, 0}, 1, 0, 0, 0, 0));
    EXPECT_FALSE(l2norm::accept_turning_point(scan, 2, {0.2009, 0.3, 0}, 1, 0, 0, 0, 0));
    EXPECT_TRUE(l2norm::accept_turning_point(scan, 2, {0.2, 0.301, 0}, 1, 0, 0, 0, 0));
    EXPECT_EQ(scan.points.size(), 2u);
}

// Hessians (column by column) of points of zero gradient: what each can be.
struct KindCase {
    const char* what;
    int ndim;
    std::array<double, 9> hessian;
    bool max, min;
};

TEST(MinMaxPieces, SaddlesAreNeitherKind) {
    const double r = std::sqrt(0.5);
    const KindCase cases[] = {
        {"peak", 2, {-2, 0, 0, -1}, true, false},
        {"pit", 2, {3, 1, 1, 2}, false, true},
        {"saddle x^2 - y^2", 2, {2, 0, 0, -2}, false, false},
        {"saddle xy, unmixed parts zero", 2, {0, 1, 1, 0}, false, false},
        // Unmixed parts of one sign (the candidate flags pass it), mixed
        // parts larger: a saddle all the same.
        {"saddle with like unmixed parts", 2, {-1, 3, 3, -1}, false, false},
        {"mixed parts unequal, symmetric part a peak", 2, {-2, 0.5, -0.3, -2}, true, false},
        {"flat", 2, {0, 0, 0, 0}, true, true},
        {"ridge: one eigenvalue zero", 2, {-1, 0, 0, 0}, true, false},
        {"ridge up to rounding", 2, {-1, 0, 0, 1e-9}, true, false},
        {"3D peak, rotated", 3, {-2, 0.5, 0, 0.5, -2, 0, 0, 0, -1}, true, false},
        {"3D saddle", 3, {-1, 0, 0, 0, -1, 0, 0, 0, 0.5}, false, false},
        {"3D saddle, rotated (eigenvalues 1, -1, -2)", 3, {0, 1, 0, 1, 0, 0, 0, 0, -2}, false, false},
        {"3D pit, rotated", 3, {2, r, 0, r, 2, r, 0, r, 2}, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(l2norm::is_extremum_of_kind(c.ndim, c.hessian, true), c.max) << c.what;
        EXPECT_EQ(l2norm::is_extremum_of_kind(c.ndim, c.hessian, false), c.min) << c.what;
    }
}

// The repeat test over many points, across the cells of its grid: points
// just either side of a cell boundary are one point, and points added to
// the list directly are found as well.
TEST(MinMaxPieces, RepeatsFoundAmongManyPoints) {
    l2norm::ScanPoints scan;
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j)
            ASSERT_TRUE(l2norm::accept_turning_point(scan, 2, {0.01 * i, 0.01 * j, 0}, 1, 0, 0, 0, 0));
    EXPECT_EQ(scan.points.size(), 40000u);
    EXPECT_FALSE(l2norm::accept_turning_point(scan, 2, {1.2300004, 0.4599996, 0}, 1, 0, 0, 0, 0));
    EXPECT_FALSE(l2norm::accept_turning_point(scan, 2, {0.9999996, 1.0000004, 0}, 1, 0, 0, 0, 0));
    EXPECT_TRUE(l2norm::accept_turning_point(scan, 2, {0.005, 0.005, 0}, 1, 0, 0, 0, 0));
    EXPECT_FALSE(l2norm::accept_turning_point(scan, 2, {-0.0005, 0.0, 0}, 1, 0, 0, 0, 0));
    scan.points.push_back({-5, -5, 0});
    EXPECT_FALSE(l2norm::accept_turning_point(scan, 2, {-5.0009, -4.9991, 0}, 1, 0, 0, 0, 0));
    // Coordinates that are not numbers, or too large for a cell, never match.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(l2norm::accept_turning_point(scan, 2, {nan, 0, 0}, 1, 0, 0, 0, 0));
    EXPECT_TRUE(l2norm::accept_turning_point(scan, 2, {1e300, 0, 0}, 1, 0, 0, 0, 0));
    EXPECT_TRUE(l2norm::accept_turning_point(scan, 2, {1e300, 0, 0}, 1, 0, 0, 0, 0));
    // In 3D the boxes are cubes.
    l2norm::ScanPoints cube;
    EXPECT_TRUE(l2norm::accept_turning_point(cube, 3, {0.1, 0.2, 0.3}, 1, 0, 0, 0, 0));
    EXPECT_TRUE(l2norm::accept_turning_point(cube, 3, {0.1, 0.2, 0.302}, 1, 0, 0, 0, 0));
    EXPECT_FALSE(l2norm::accept_turning_point(cube, 3, {0.1005, 0.1995, 0.3015}, 1, 0, 0, 0, 0));
}

TEST(MinMaxPieces, HeaderAndDataLines) {
    struct Layout {
        int ndim;
        bool strain;
        size_t length;
        const char* tail;
    };
    const Layout layouts[] = {
        {2, false, 101, "                    value "},
        {2, true, 126, "                    value              strain_rate "},
        {3, false, 126, "                        z                    value "},
        {3, true, 151, "                        z                    value              strain_rate "},
    };
    for (const auto& l : layouts) {
        const std::string h = l2norm::minmax_header(l.ndim, l.strain);
        EXPECT_EQ(h.size(), l.length);
        EXPECT_EQ(h.substr(0, 75), "                        t                        x                        y");
        EXPECT_EQ(h.substr(75), l.tail);
    }
    const std::vector<double> v = {1.5, 0.5, -0.25, -1.5};
    EXPECT_EQ(l2norm::minmax_line(v), "  0.15000000000000000E+01  0.50000000000000000E+00 -0.25000000000000000E+00"
                                      " -0.15000000000000000E+01 ");
    const std::vector<double> w = {0.0, -0.1, 1.0e-150};
    EXPECT_EQ(l2norm::minmax_line(w), "  0.00000000000000000E+00 -0.10000000000000001E+00 0.10000000000000000E-149 ");
}

} // namespace
