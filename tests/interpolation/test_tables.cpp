#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/constants.hpp"
#include "mesh/interpolation.hpp"

using core::Array;
using core::View1;

namespace {

View1<const double> vec(const std::vector<double>& v) {
    return View1<const double>(v.data(), static_cast<long>(v.size()));
}

using Table = std::function<double(const std::vector<double>&, const std::vector<double>&, double)>;

double blended(const std::vector<double>& x, const std::vector<double>& y, double at) {
    return interpolation::BLENDED_QUADRATIC_INTERP(vec(x), vec(y), at);
}
double ratint(const std::vector<double>& x, const std::vector<double>& y, double at) {
    return interpolation::RATINT(vec(x), vec(y), at);
}
double pspline(const std::vector<double>& x, const std::vector<double>& y, double at) {
    return interpolation::PSPLINE(vec(x), vec(y), at);
}
double natural(const std::vector<double>& x, const std::vector<double>& y, double at) {
    return interpolation::CSPLINE(vec(x), vec(y), at, 2e30, 2e30);
}
double clamped0(const std::vector<double>& x, const std::vector<double>& y, double at) {
    return interpolation::CSPLINE(vec(x), vec(y), at, 0.0, 0.0);
}

// Runs f with standard output captured; returns what was printed.
std::string printed(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(TableInterpolants, KnownValues) {
    struct Case {
        const char* name;
        Table f;
        std::vector<double> x, y;
        double at, want;
    };
    const std::vector<double> x4{0, 1, 2, 3}, y4{0, 1, 0, 1};
    const std::vector<double> xp{0, 2, 3, 4}, yp{0, 2, 1, 0};
    const std::vector<double> x3{0, 1, 2}, y3{0, 1, 0};
    const std::vector<double> xs{0, 1, 2, 3, 4}, ys{0, 1, 0, -1, 0};
    const Case cases[] = {
        {"blended 1.25", blended, x4, y4, 1.25, 0.8825825214724777},
        {"blended midpoint", blended, x4, y4, 1.5, 0.5},
        {"blended left end", blended, x4, y4, 0.5, 0.75},
        {"blended right end", blended, x4, y4, 2.5, 0.25},
        {"blended extrapolated", blended, x4, y4, -1.0, -3.0},
        {"ratint pole at x", ratint, x3, {1, 3, 2}, 1.5, 2.20001220703125},
        {"ratint sample", ratint, x3, {1, 3, 2}, 1.0, 3.0},
        {"pspline unequal widths", pspline, xp, yp, 2.5, 1.6875},
        {"pspline first interval", pspline, xp, yp, 1.0, 1.0},
        {"pspline last interval", pspline, xp, yp, 3.5, 0.3125},
        {"pspline two per period", pspline, x3, y3, 0.5, 0.5},
        {"pspline two per period, second", pspline, x3, y3, 1.5, 0.5},
        {"pspline two per period, right", pspline, x3, y3, 3.0, 0.0},
        {"pspline sine", pspline, xs, ys, 0.5, 0.6875},
        {"pspline sine, third", pspline, xs, ys, 2.5, -0.6875},
        {"pspline sine, left", pspline, xs, ys, -1.0, -1.5},
        {"pspline sine, right", pspline, xs, ys, 5.0, 1.5},
        {"cspline natural", natural, x3, y3, 0.5, 0.6875},
        {"cspline natural, second", natural, x3, y3, 1.5, 0.6875},
        {"cspline natural, left", natural, x3, y3, -1.0, -1.0},
        {"cspline natural, right", natural, x3, y3, 3.0, -1.0},
        {"cspline clamped", clamped0, x3, y3, 0.5, 0.5},
        // With end slopes 0 the second derivatives are (6, -6, 5.999999999999999);
        // far right of the table the last one shows:
        // -2 + (-6 * -6 + 24 * 5.999999999999999) / 6.
        {"cspline clamped, far right", clamped0, x3, y3, 4.0, 27.999999999999996},
        {"cspline two samples", natural, {0, 1}, {1, 3}, 5.0, 11.0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.f(c.x, c.y, c.at), c.want) << c.name;
    // The end slope of this table is 0 only to within rounding.
    EXPECT_NEAR(pspline(xp, yp, -1.0), 0.0, 1e-15);
    EXPECT_NEAR(pspline(xp, yp, 5.0), 0.0, 1e-15);

    const double y2a3 = 5.999999999999999;
    EXPECT_EQ(-2.0 + ((-2.0 * (4.0 - 1.0)) * -6.0 + (3.0 * (9.0 - 1.0)) * y2a3) / 6.0,
              27.999999999999996);
}

TEST(TableInterpolants, CloseToExactFunctions) {
    // Rational samples are reproduced by the rational interpolant.
    std::vector<double> xr{-2, -1, 0, 1, 2}, yr;
    for (double x : xr) yr.push_back(1.0 / (1.0 + x * x));
    for (double at : {0.5, 1.5, 3.0, -0.3})
        EXPECT_NEAR(ratint(xr, yr, at), 1.0 / (1.0 + at * at), 1e-10) << at;
    EXPECT_NEAR(ratint({0, 1}, {1, 2}, 0.5), 4.0 / 3.0, 1e-11);
    EXPECT_NEAR(ratint({0, 1, 2}, {1, 3, 2}, 0.5), -1.0, 1e-9);  // pole at 2/3, no failure
    EXPECT_NEAR(ratint({0, 1, 2}, {3, 3, 3}, 0.7), 3.0, 1e-11);
    EXPECT_NEAR(ratint({0, 1, 2}, {0, 0, 0}, 0.7), 0.0, 1e-10);
    EXPECT_EQ(ratint({4.0}, {-2.5}, 0.1), -2.5);
    EXPECT_EQ(ratint({0, 1, 1}, {5, 6, 7}, 1.0), 6.0);  // first equal abscissa decides

    // Quadratics are reproduced by the blended interpolant, cubics by the
    // clamped spline with exact end slopes, lines by the natural spline.
    auto quad = [](double x) { return 0.5 - 1.5 * x + 0.75 * x * x; };
    auto cubic = [](double x) { return 1.0 - x + 0.5 * x * x - 0.25 * x * x * x; };
    auto dcubic = [](double x) { return -1.0 + x - 0.75 * x * x; };
    const std::vector<double> xa{-1.0, -0.2, 0.5, 1.1, 2.0, 2.4, 3.5};
    std::vector<double> yq, yc, yl;
    for (double x : xa) {
        yq.push_back(quad(x));
        yc.push_back(cubic(x));
        yl.push_back(3.0 - 2.0 * x);
    }
    for (double at = -2.0; at <= 4.5; at += 0.125) {
        EXPECT_NEAR(blended(xa, yq, at), quad(at), 1e-12) << at;
        EXPECT_NEAR(interpolation::CSPLINE(vec(xa), vec(yc), at, dcubic(xa.front()), dcubic(xa.back())),
                    cubic(at), 1e-12)
            << at;
        EXPECT_NEAR(natural(xa, yl, at), 3.0 - 2.0 * at, 1e-13) << at;
        EXPECT_NEAR(interpolation::CSPLINE(vec(xa), vec(yl), at, -2.0, -2.0), 3.0 - 2.0 * at, 1e-13);
    }
}

TEST(TableInterpolants, SamplesAreHitExactly) {
    const std::vector<double> x{0.0, 0.3, 1.0, 1.7, 2.2, 3.1}, y{0.0, 0.8, -0.2, 0.5, 1.1, 0.0};
    for (size_t k = 0; k < x.size(); ++k) {
        EXPECT_EQ(pspline(x, y, x[k]), y[k]) << k;
        EXPECT_EQ(natural(x, y, x[k]), y[k]) << k;
        EXPECT_EQ(ratint(x, y, x[k]), y[k]) << k;
        EXPECT_NEAR(blended(x, y, x[k]), y[k], 1e-15) << k;
    }
    // The periodic spline closes smoothly: slopes and second derivatives at
    // the two ends of the period agree (finite differences).
    // One-sided differences inside the first and the last piece.
    auto s = [&](double t) { return pspline(x, y, t); };
    const double a = x.front(), b = x.back();
    double h = 1e-4;
    EXPECT_NEAR((-3 * s(a) + 4 * s(a + h) - s(a + 2 * h)) / (2 * h),
                (3 * s(b) - 4 * s(b - h) + s(b - 2 * h)) / (2 * h), 1e-6);
    h = 1e-5;
    EXPECT_NEAR((s(a + 2 * h) - 2 * s(a + h) + s(a)) / (h * h),
                (s(b) - 2 * s(b - h) + s(b - 2 * h)) / (h * h), 1e-2);
    // Constant tables stay constant everywhere.
    const std::vector<double> flat(6, 2.5);
    for (double at : {-1.0, 0.4, 2.0, 5.0}) {
        EXPECT_EQ(pspline(x, flat, at), 2.5);
        EXPECT_NEAR(natural(x, flat, at), 2.5, 1e-14);
    }
}

TEST(TableInterpolants, ShorterArrayAndStridedSections) {
    const std::vector<double> x6{0, 1, 2, 3, 10, 20}, y4{0, 1, 0, 1};
    const std::vector<double> x4(x6.begin(), x6.begin() + 4);
    for (double at : {-0.5, 0.7, 1.5, 2.2, 3.5}) {
        EXPECT_EQ(blended(x6, y4, at), blended(x4, y4, at));
        EXPECT_EQ(ratint(x6, y4, at), ratint(x4, y4, at));
        EXPECT_EQ(pspline(x6, y4, at), pspline(x4, y4, at));
        EXPECT_EQ(natural(x6, y4, at), natural(x4, y4, at));
    }
    // Rows of a matrix (strided) give the same results as plain vectors.
    Array<double, 2> t(2, 4);
    for (int j = 1; j <= 4; ++j) {
        t(1, j) = x4[j - 1];
        t(2, j) = y4[j - 1];
    }
    const double at = 1.3;
    EXPECT_EQ(interpolation::BLENDED_QUADRATIC_INTERP(t.row(1), t.row(2), at), blended(x4, y4, at));
    EXPECT_EQ(interpolation::RATINT(t.row(1), t.row(2), at), ratint(x4, y4, at));
    EXPECT_EQ(interpolation::PSPLINE(t.row(1), t.row(2), at), pspline(x4, y4, at));
    EXPECT_EQ(interpolation::CSPLINE(t.row(1), t.row(2), at, 0.5, -1.0),
              interpolation::CSPLINE(vec(x4), vec(y4), at, 0.5, -1.0));
}

TEST(TableInterpolants, SplineDispatcherAndEndThreshold) {
    const std::vector<double> x{0, 1, 2, 3}, y{0, 1, 0, 0};
    for (double at : {-0.5, 0.5, 2.5, 4.0}) {
        EXPECT_EQ(interpolation::INTERP(vec(x), vec(y), at), natural(x, y, at));
        EXPECT_EQ(interpolation::INTERP(vec(x), vec(y), at, false), natural(x, y, at));
        EXPECT_EQ(interpolation::INTERP(vec(x), vec(y), at, true), pspline(x, y, at));
    }
    // An end slope up to 0.99e30 (single precision) clamps, above it is natural.
    const double T = 9.900000073412052e29;
    EXPECT_EQ(core::widened(0.99e30f), T);
    auto with = [&](double s1) { return interpolation::CSPLINE(vec(x), vec(y), 0.5, s1, 2e30); };
    EXPECT_EQ(with(1e30), natural(x, y, 0.5));
    EXPECT_EQ(with(std::nextafter(T, 1e31)), natural(x, y, 0.5));
    EXPECT_NE(with(T), natural(x, y, 0.5));
    EXPECT_NE(with(9.9e29), natural(x, y, 0.5));
}

TEST(TableInterpolants, ErrorLinesAndTheirValues) {
    double r = -1.0;
    const std::string blended_line = " Error: Bad \"xa\" input in \"blended_quadratic_interp\" function.\n";
    EXPECT_EQ(printed([&] { r = blended({0, 1, 2, 2}, {0, 1, 2, 3}, 2.5); }), blended_line);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(printed([&] { r = blended({1, 1, 2, 3}, {0, 1, 2, 3}, 0.5); }), blended_line);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(printed([&] { r = blended({1.5}, {4.0}, 0.5); }), blended_line);
    EXPECT_EQ(r, 0.0);

    // A zero denominator: the message, then the polynomial through the samples.
    const std::vector<double> xz{0, 1}, yz{-9.999999960041972e-12, 0};
    EXPECT_EQ(printed([&] { r = ratint(xz, yz, 0.5); }),
              " Failure in interpolation routine \"ratint\". Attempting to use alternative method\n");
    EXPECT_EQ(r, interpolation::POLINT_SCALAR(vec(xz), vec(yz), 0.5));
    EXPECT_NEAR(r, -0.5 * 9.999999960041972e-12, 1e-27);

    const std::string periodic_line =
        " ERROR! Failure in periodic spline interpolation: x-values not in ascending order.\n";
    EXPECT_EQ(printed([&] { r = pspline({0, 1, 1, 2}, {0, 1, 2, 0}, 0.5); }), periodic_line);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(printed([&] { r = pspline({0, 2, 1, 3}, {0, 1, 2, 0}, 2.5); }), periodic_line);
    EXPECT_EQ(r, 0.0);
    // Fewer than three samples: 0 without a message.
    for (int n = 0; n <= 2; ++n) {
        const std::vector<double> x(n, 1.0), y(n, 1.0);
        EXPECT_EQ(printed([&] { r = pspline(x, y, 0.5); }), "");
        EXPECT_EQ(r, 0.0);
    }

    const std::string spline_line = " Error: Bad \"xa\" input in \"spline\" function.\n";
    EXPECT_EQ(printed([&] { r = natural({1, 1}, {0, 5}, 3.0); }), spline_line);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(printed([&] { r = interpolation::INTERP(vec({1, 1}), vec({0, 5}), 0.0); }), spline_line);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(printed([&] { r = natural({2.0}, {5.0}, 3.0); }), spline_line);
    EXPECT_EQ(r, 0.0);
}

TEST(TableInterpolants, BlendedWithTwoSamplesIsTheLine) {
    double r = 0.0;
    EXPECT_EQ(printed([&] { r = blended({1, 3}, {2, 6}, 4.0); }), "");
    EXPECT_EQ(r, 8.0);
    EXPECT_EQ(blended({1, 3}, {2, 6}, 2.0), 4.0);
}

#ifdef TARNO_BOUNDS_CHECK
TEST(TableInterpolantsDeathTest, EmptyTablesAndEqualAbscissae) {
    const std::vector<double> empty;
    EXPECT_DEATH(blended(empty, empty, 0.5), "empty table");
    EXPECT_DEATH(ratint(empty, empty, 0.5), "empty table");
    EXPECT_DEATH(natural(empty, empty, 0.5), "empty table");
    EXPECT_DEATH(natural({0, 1, 1, 2}, {0, 1, 2, 3}, 0.5), "equal abscissae");
    EXPECT_DEATH(blended({0, 1, 1, 2, 3}, {0, 1, 2, 3, 4}, 1.5), "equal abscissae");
}
#endif
