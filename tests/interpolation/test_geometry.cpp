#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/array.hpp"
#include "mesh/interpolation.hpp"

using core::Array;
using core::View1;
using interpolation::Vec3;
using interpolation::view3;

namespace {

const double PI = 3.141592653589793;

struct Fit {
    Vec3 centre{-7.0, -7.0, -7.0};
    Vec3 axis{-7.0, -7.0, -7.0};
    double radsqr = -7.0, theta1 = -7.0, theta2 = -7.0;
};

Fit fit(const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    const Vec3 x{p1[0], p2[0], p3[0]}, y{p1[1], p2[1], p3[1]}, z{p1[2], p2[2], p3[2]};
    Fit f;
    interpolation::FIND_CIRCLE(view3(x), view3(y), view3(z), view3(f.centre), f.radsqr,
                               view3(f.axis), f.theta1, f.theta2);
    return f;
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dist(const Vec3& a, const Vec3& b) {
    const Vec3 d = sub(a, b);
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void expect_no_circle(const Fit& f) {
    EXPECT_EQ(f.radsqr, 1.7976931348623158e+307);
    EXPECT_EQ(f.theta1, 0.0);
    EXPECT_EQ(f.theta2, 0.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.axis[i], 0.0);
        EXPECT_EQ(f.centre[i], 0.0);
    }
}

// The callers' use: turning P1 - centre by THETA1 gives P2 - centre, and
// P2 - centre by THETA2 gives P3 - centre.
void expect_arcs_close(const Fit& f, const Vec3& p1, const Vec3& p2, const Vec3& p3, double tol) {
    const Vec3 r2 = interpolation::ROTATE_ABOUT_VECT(sub(p1, f.centre), f.axis, f.theta1);
    const Vec3 r3 = interpolation::ROTATE_ABOUT_VECT(sub(p2, f.centre), f.axis, f.theta2);
    EXPECT_LT(dist(r2, sub(p2, f.centre)), tol);
    EXPECT_LT(dist(r3, sub(p3, f.centre)), tol);
}

} // namespace

TEST(Geometry, DeterminantAndCrossProduct) {
    const double diag[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    EXPECT_EQ(interpolation::DET_3BY3(View1<const double>(diag, 9)), 24.0);
    // Rows (1, 2, 3), (4, 5, 6), (7, 8, 10), stored column by column.
    Array<double, 2> a(3, 3);
    const double rows[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) a(i, j) = rows[i - 1][j - 1];
    EXPECT_EQ(interpolation::DET_3BY3(a.view()), -3.0);
    EXPECT_EQ(interpolation::CROSS_PRODUCT(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_EQ(interpolation::CROSS_PRODUCT(Vec3{1, 2, 3}, Vec3{4, 5, 6}), (Vec3{-3, 6, -3}));
}

TEST(Geometry, RotateAboutVector) {
    const Vec3 r = interpolation::ROTATE_ABOUT_VECT(Vec3{1, 0, 0}, Vec3{0, 0, 1}, PI / 2);
    EXPECT_EQ(r, (Vec3{6.123233995736766e-17, 1.0, 0.0}));
    // An axis that is not of unit length gives no rotation.
    const Vec3 s = interpolation::ROTATE_ABOUT_VECT(Vec3{1, 0, 0}, Vec3{0, 0, 2}, PI / 2);
    EXPECT_EQ(s, (Vec3{6.123233995736766e-17, 2.0, 0.0}));
    // Angle 0 returns the vector unchanged, bit for bit.
    const Vec3 v{0.3, -1.7, 2.9};
    const double c = 1.0 / std::sqrt(3.0);
    EXPECT_EQ(interpolation::ROTATE_ABOUT_VECT(v, Vec3{c, c, c}, 0.0), v);
    // A third of a turn about (1, 1, 1) permutes the axes.
    const Vec3 t = interpolation::ROTATE_ABOUT_VECT(Vec3{1, 0, 0}, Vec3{c, c, c}, 2 * PI / 3);
    EXPECT_NEAR(t[0], 0.0, 1e-15);
    EXPECT_NEAR(t[1], 1.0, 1e-15);
    EXPECT_NEAR(t[2], 0.0, 1e-15);
}

TEST(Geometry, FindCircleCases) {
    struct Case {
        const char* name;
        Vec3 p1, p2, p3;
        Vec3 centre;
        double radsqr;
        Vec3 axis;
        double theta1, theta2;
        double tol;
    };
    const double t = 1.0 / std::sqrt(3.0);
    const double third = 1.0 / 3.0;
    const Case cases[] = {
        {"counter-clockwise", {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, 1, {0, 0, 1}, PI / 2, PI / 2, 0},
        {"clockwise", {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, 1, {0, 0, -1}, PI / 2, PI / 2, 1e-15},
        {"raised plane", {1, 0, 5}, {0, 1, 5}, {-1, 0, 5}, {0, 0, 5}, 1, {0, 0, 1}, PI / 2, PI / 2, 0},
        {"tilted plane", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {third, third, third}, 2.0 / 3.0, {t, t, t},
         2 * PI / 3, 2 * PI / 3, 1e-15},
        {"vertical plane", {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, 0}, 1, {0, -1, 0}, PI / 2, PI / 2,
         1e-15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fit f = fit(c.p1, c.p2, c.p3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f.centre[i], c.centre[i], c.tol);
            EXPECT_NEAR(f.axis[i], c.axis[i], c.tol);
        }
        EXPECT_NEAR(f.radsqr, c.radsqr, c.tol);
        EXPECT_NEAR(f.theta1, c.theta1, 2 * c.tol);
        EXPECT_NEAR(f.theta2, c.theta2, 2 * c.tol);
        expect_arcs_close(f, c.p1, c.p2, c.p3, 1e-15);
    }
}

TEST(Geometry, FindCircleClockwisePlanarPointsLeaveThePlaneByRounding) {
    // Against the circumcircle in 40-digit arithmetic: centre (1.559375,
    // 1.4875), radius squared 2.206181640625, angles 1.8151866681776067 and
    // 2.9340079726757076.
    const Vec3 a{0.3, 0.7, 0}, b{1.1, 2.9, 0}, c{2.3, 0.2, 0};
    const Fit f = fit(a, b, c);
    EXPECT_NEAR(f.centre[0], 1.559375, 1e-14);
    EXPECT_NEAR(f.centre[1], 1.4875, 1e-14);
    EXPECT_NEAR(f.radsqr, 2.206181640625, 1e-14);
    EXPECT_NEAR(f.theta1, 1.8151866681776067, 1e-14);
    EXPECT_NEAR(f.theta2, 2.9340079726757076, 1e-14);
    EXPECT_NEAR(f.centre[2], 9.6e-17, 0.05e-17);
    EXPECT_NEAR(f.axis[0], 9.9e-17, 0.05e-17);
    EXPECT_NEAR(f.axis[1], -3.6e-17, 0.05e-17);
    EXPECT_EQ(f.axis[2], -1.0);
    expect_arcs_close(f, a, b, c, 1e-14);

    const Fit g = fit(c, b, a);  // counter-clockwise: no turn at all
    EXPECT_EQ(g.centre[2], 0.0);
    EXPECT_EQ(g.axis, (Vec3{0, 0, 1}));
    EXPECT_NEAR(g.centre[0], 1.559375, 1e-14);
    EXPECT_NEAR(g.centre[1], 1.4875, 1e-14);
}

TEST(Geometry, FindCircleDegenerateAndNearlyStraight) {
    expect_no_circle(fit({0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
    expect_no_circle(fit({1, 2, 3}, {1, 2, 3}, {4, 0, 1}));
    expect_no_circle(fit({1, 2, 3}, {4, 0, 1}, {4, 0, 1}));
    expect_no_circle(fit({0, 0, 0}, {1, -1e-12, 0}, {2, 0, 0}));

    const Fit f10 = fit({0, 0, 0}, {1, -1e-10, 0}, {2, 0, 0});
    EXPECT_NEAR(f10.radsqr, 2.5e19, 1e15);
    EXPECT_EQ(f10.theta1, 0.0);
    EXPECT_EQ(f10.theta2, 0.0);

    // Exact radius squared 2.500000000005e11, angles 1.9999999999993e-6.
    const Fit f6 = fit({0, 0, 0}, {1, -1e-6, 0}, {2, 0, 0});
    EXPECT_EQ(f6.radsqr, 2.5000000000049994e11);
    EXPECT_NEAR(f6.theta1, 2.0e-6, 1e-10);
    EXPECT_NEAR(f6.theta2, 2.0e-6, 1e-10);
    // Callers treat anything above a hundredth of the largest double as straight.
    EXPECT_LT(f6.radsqr, 1.7976931348623156e+306);
}

// The tests of FIND_CIRCLE are on angles: an arc of a wall (radius 0.5,
// nodes 0.05 apart, in a tilted plane) and a nearly straight run of points
// give the same circle, and the same verdict, at every unit of length.
TEST(Geometry, FindCircleDoesNotDependOnTheUnitOfLength) {
    auto on_arc = [](double t, double S) {
        const double c = std::cos(0.3), s = std::sin(0.3);  // the plane turned about x
        const double x = 0.5 * std::cos(t), y = 0.5 * std::sin(t);
        return Vec3{S * x, S * c * y, S * s * y};
    };
    const Fit unit = fit(on_arc(0.0, 1.0), on_arc(0.1, 1.0), on_arc(0.2, 1.0));
    ASSERT_NEAR(unit.radsqr, 0.25, 1e-12);
    for (double S : {1e-6, 1e-3, 1e3}) {
        SCOPED_TRACE(S);
        const Fit f = fit(on_arc(0.0, S), on_arc(0.1, S), on_arc(0.2, S));
        EXPECT_NEAR(f.radsqr / (S * S), unit.radsqr, 1e-12);
        EXPECT_NEAR(f.theta1, unit.theta1, 1e-12);
        EXPECT_NEAR(f.theta2, unit.theta2, 1e-12);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f.centre[i] / S, unit.centre[i], 1e-12);
            EXPECT_NEAR(f.axis[i], unit.axis[i], 1e-12);
        }
        expect_no_circle(fit({0, 0, 0}, {S, -1e-12 * S, 0}, {2 * S, 0, 0}));
    }
}

TEST(Geometry, FindCircleDiametralFirstArcIsFinite) {
    // P1 and P2 at the two ends of a diameter: the arc from P1 runs through
    // the half circle that continues towards P3.
    struct Case { Vec3 p1, p2, p3, mid; };
    const double s = 1.0 / std::sqrt(2.0);
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}},
        {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}},
        {{0, 2, 3}, {0, -2, 3}, {0, 0, 5}, {0, 0, 1}},
        {{s, s, 0}, {-s, -s, 0}, {s, -s, 0}, {-s, s, 0}},
    };
    for (const auto& c : cases) {
        const Fit f = fit(c.p1, c.p2, c.p3);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::isfinite(f.axis[i]));
        EXPECT_NEAR(f.theta1, PI, 1e-7);
        EXPECT_NEAR(std::sqrt(f.axis[0] * f.axis[0] + f.axis[1] * f.axis[1] + f.axis[2] * f.axis[2]),
                    1.0, 1e-15);
        expect_arcs_close(f, c.p1, c.p2, c.p3, 1e-14);
        // The middle node of the first arc lies on the far side from P3.
        const Vec3 m = interpolation::ROTATE_ABOUT_VECT(sub(c.p1, f.centre), f.axis, f.theta1 * 0.5);
        const Vec3 mid{m[0] + f.centre[0], m[1] + f.centre[1], m[2] + f.centre[2]};
        EXPECT_LT(dist(mid, c.mid), 1e-14);
    }
}

TEST(Geometry, FindCircleRandomTrianglesAndSections) {
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int trial = 0; trial < 200; ++trial) {
        const Vec3 p1{u(gen), u(gen), u(gen)}, p2{u(gen), u(gen), u(gen)}, p3{u(gen), u(gen), u(gen)};
        // Independent circumcentre: C = P1 + (|b|^2 (a x b) x a + |a|^2 b x (a x b)) / (2 |a x b|^2).
        const Vec3 a = sub(p2, p1), b = sub(p3, p1);
        const Vec3 axb = interpolation::CROSS_PRODUCT(a, b);
        const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
        const double nn = axb[0] * axb[0] + axb[1] * axb[1] + axb[2] * axb[2];
        if (nn < 1e-2) continue;
        const Vec3 t1 = interpolation::CROSS_PRODUCT(axb, a), t2 = interpolation::CROSS_PRODUCT(b, axb);
        Vec3 ref;
        for (int i = 0; i < 3; ++i) ref[i] = p1[i] + (bb * t1[i] + aa * t2[i]) / (2 * nn);

        // Coordinates taken from strided rows of a matrix, outputs written into
        // strided sections.
        Array<double, 2> pts(4, 5), out(2, 7);
        pts.fill(0.0);
        out.fill(-1.0);
        for (int j = 1; j <= 3; ++j) {
            const Vec3& p = j == 1 ? p1 : (j == 2 ? p2 : p3);
            pts(1, j + 1) = p[0];
            pts(2, j + 1) = p[1];
            pts(4, j + 1) = p[2];
        }
        double radsqr, th1, th2;
        interpolation::FIND_CIRCLE(pts.row(1).section(2, 4), pts.row(2).section(2, 4),
                                   pts.row(4).section(2, 4), out.row(1).section(1, 5, 2), radsqr,
                                   out.row(2).section(2, 4), th1, th2);
        Fit f;
        f.centre = {out(1, 1), out(1, 3), out(1, 5)};
        f.axis = {out(2, 2), out(2, 3), out(2, 4)};
        f.theta1 = th1;
        f.theta2 = th2;
        EXPECT_EQ(out(1, 2), -1.0);
        EXPECT_EQ(out(2, 1), -1.0);
        const double scale = std::sqrt(radsqr);
        EXPECT_LT(dist(f.centre, ref), 1e-11 * (1 + scale));
        EXPECT_NEAR(radsqr, dist(p1, ref) * dist(p1, ref), 1e-10 * (1 + radsqr));
        // The first arc always runs in the sense of the axis.
        if (th1 < 3.0) {
            const Vec3 r2 = interpolation::ROTATE_ABOUT_VECT(sub(p1, f.centre), f.axis, f.theta1);
            EXPECT_LT(dist(r2, sub(p2, f.centre)), 1e-10 * (1 + scale));
        }
    }
}
