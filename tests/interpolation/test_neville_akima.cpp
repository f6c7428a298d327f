/*
 * Checks two interpolation families against independent answers: Neville polynomial interpolation
 * and Akima piecewise cubics. The scalar Neville routine is first held to known polynomials and
 * then serves as the yardstick for the vector, matrix and cube forms, mostly by exact equality, so
 * those forms must round in the same way. Akima results are compared with hand-computed tables and
 * with a separate textbook implementation. In tables of several data sets the last index runs over
 * the samples, and the earlier ones select the data set. The death tests exist only when
 * TARNO_BOUNDS_CHECK is defined.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/array.hpp"
#include "mesh/interpolation.hpp"

using core::Array;
using core::Dim;
using core::View1;

namespace {

// The view is built from the vector's own pointer and length, so the vector must outlive every
// read through it. A temporary is acceptable only inside the call expression that uses it.
View1<const double> vec(const std::vector<double>& v) {
    return View1<const double>(v.data(), static_cast<long>(v.size()));
}

// A polynomial of degree deg with fixed coefficients, by Horner's rule.
double poly(int deg, double x) {
    double p = 0.0;
    // Coefficient k is 0.5 + 0.25k, negative for odd k. For deg = 2, p goes from 1 to x - 0.75 to
    // x*x - 0.75x + 0.5.
    for (int k = deg; k >= 0; --k) p = p * x + (0.5 + 0.25 * k) * ((k % 2) ? -1.0 : 1.0);
    return p;
}

} // namespace

TEST(Neville, ReproducesPolynomialsInsideAndOutside) {
    for (int n = 1; n <= 9; ++n) {
        std::vector<double> xa(n), ya(n);
        for (int i = 0; i < n; ++i) {
            // std::max keeps n = 1 from dividing zero by zero. The sine moves neighbours by less
            // than 0.2 relative to each other while the even spacing is at least 0.2875, so the
            // abscissae stay distinct, as the interpolation needs.
            xa[i] = -1.0 + 2.3 * i / std::max(n - 1, 1) + 0.1 * std::sin(3.0 * i);  // unsorted-ish
            ya[i] = poly(n - 1, xa[i]);
        }
        // Swapping the end samples, abscissa and value together, is what makes the table unsorted;
        // up to here it is increasing.
        std::swap(xa[0], xa[n - 1]);
        std::swap(ya[0], ya[n - 1]);
        // -2.5 and 3.0 lie outside the samples, and -1.0 falls exactly on one, where a difference
        // x - xa is zero.
        for (double x : {-2.5, -1.0, -0.3, 0.0, 0.77, 1.3, 3.0}) {
            const double exact = poly(n - 1, x);
            EXPECT_NEAR(interpolation::POLINT_SCALAR(vec(xa), vec(ya), x), exact,
                        1e-11 * (1.0 + std::fabs(exact)))
                << "n = " << n << ", x = " << x;
        }
    }
    // One sample: that sample, untouched; two samples: the straight line.
    const std::vector<double> x1{0.4}, y1{0.1};
    EXPECT_EQ(interpolation::POLINT_SCALAR(vec(x1), vec(y1), 123.0), 0.1);
    const std::vector<double> x2{1.0, 3.0}, y2{2.0, -1.0};
    const double x = 7.3;
    // Exact equality ties the two-sample case to this order of operations, not just to the same
    // line. The value is (-6.3 - 8.6) / 2 = -7.45.
    EXPECT_EQ(interpolation::POLINT_SCALAR(vec(x2), vec(y2), x),
              (y2[1] * (x - x2[0]) - y2[0] * (x - x2[1])) / (x2[1] - x2[0]));
}

TEST(Neville, LagrangeWeightsFromTheIdentity) {
    const int n = 6;
    Array<double, 1> xa(n);
    // The points run upwards from cos(pi) = -1 at i = 1 to cos(0) = 1 at i = n, crowded towards
    // the ends.
    for (int i = 1; i <= n; ++i) xa(i) = std::cos(3.141592653589793 * (n - i) / (n - 1));
    Array<double, 2> eye(n, n);
    eye.fill(0.0);
    // Row k is a data set that is 1 at sample k and 0 at the others, so its interpolated value is
    // the Lagrange weight of sample k at x.
    for (int i = 1; i <= n; ++i) eye(i, i) = 1.0;
    for (double x : {-1.2, -0.5, 0.123, 0.9, 1.0}) {
        const Array<double, 1> w = interpolation::POLINT_MAT_VALS_SCAL_X(xa.view(), eye, x);
        const Array<double, 1> w2 = interpolation::POLINT_MULTIPLE_DATA_SETS(xa.view(), eye, x);
        ASSERT_EQ(w.size(), n);
        double sum = 0.0;
        for (int k = 1; k <= n; ++k) {
            EXPECT_EQ(w(k), interpolation::POLINT_SCALAR(xa.view(), eye.row(k), x)) << k;
            EXPECT_EQ(w2(k), w(k));
            sum += w(k);
        }
        // The weights interpolate the constant 1, so they sum to 1 wherever x lies; only rounding
        // is allowed for.
        EXPECT_NEAR(sum, 1.0, 1e-14);
    }
}

TEST(Neville, CubeAndMatrixMembersMatchTheScalarOne) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = 5, m1 = 3, m2 = 4;
    // Bounds not starting at 1 and more samples than abscissae: the routines
    // read from the first element and ignore the surplus.
    Array<double, 3> cube(Dim(0, m1 - 1), Dim(-1, m2 - 2), n + 2);
    // The two surplus layers get random values too, so reading them by mistake would disturb the
    // results.
    for (auto& v : cube) v = u(gen);
    std::vector<double> xa{-1.0, -0.6, 0.1, 0.5, 1.0};
    for (double x : {-1.7, 0.2, 0.5, 2.0}) {
        const Array<double, 2> r = interpolation::POLINT_CUBE_VALS_SCAL_X(vec(xa), cube, x);
        ASSERT_EQ(r.extent(1), m1);
        ASSERT_EQ(r.extent(2), m2);
        for (int a = 1; a <= m1; ++a)
            for (int b = 1; b <= m2; ++b) {
                std::vector<double> ya(n);
                // Results count from 1 whatever the bounds of the cube, hence the shifts: r(1, 1)
                // belongs to cube(0, -1, i).
                for (int i = 1; i <= n; ++i) ya[i - 1] = cube(a - 1, b - 2, i);
                EXPECT_EQ(r(a, b), interpolation::POLINT_SCALAR(vec(xa), vec(ya), x));
            }
    }
    // Empty value shapes give empty results.
    Array<double, 2> none(0, n);
    EXPECT_EQ(interpolation::POLINT_MAT_VALS_SCAL_X(vec(xa), none, 0.3).size(), 0);
    Array<double, 3> flat(2, 0, n);
    const Array<double, 2> e = interpolation::POLINT_CUBE_VALS_SCAL_X(vec(xa), flat, 0.3);
    EXPECT_EQ(e.extent(1), 2);
    EXPECT_EQ(e.extent(2), 0);
}

TEST(Neville, ParallelCallsEqualSerialOnes) {
    const int n = 7, m = 9, calls = 400;
    std::vector<double> xa(n);
    for (int i = 0; i < n; ++i) xa[i] = -1.0 + 2.0 * i / (n - 1);
    Array<double, 2> ya(m, n);
    Array<double, 3> cube(2, 3, n);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& v : ya) v = u(gen);
    for (auto& v : cube) v = u(gen);
    auto one = [&](int c) {
        const double x = -1.1 + 2.2 * c / calls;
        double s = interpolation::POLINT_SCALAR(vec(xa), ya.row(1 + c % m), x);
        const auto v = interpolation::POLINT_MAT_VALS_SCAL_X(vec(xa), ya, x);
        const auto q = interpolation::POLINT_CUBE_VALS_SCAL_X(vec(xa), cube, x);
        // Folding with a factor of 0.5 packs all results of one call into a single number that
        // depends on their order, so an exchanged pair of entries would normally show as well as a
        // wrong value.
        for (double e : v) s = s * 0.5 + e;
        for (double e : q) s = s * 0.5 + e;
        return s;
    };
    std::vector<double> serial(calls), parallel(calls);
    for (int c = 0; c < calls; ++c) serial[c] = one(c);
#pragma omp parallel for schedule(static) num_threads(4)
    // Each iteration writes only its own slot and shares just read-only tables. Work space shared
    // between calls inside the routines could make these values differ from the serial ones; the
    // comparison waits until the loop has ended.
    for (int c = 0; c < calls; ++c) parallel[c] = one(c);
    for (int c = 0; c < calls; ++c) EXPECT_EQ(parallel[c], serial[c]) << c;
}

TEST(Neville, ArraysOfAbscissae) {
    std::vector<double> xa{0.5, -1.0, 2.0, 0.0};  // any order
    std::vector<double> ya{1.0, -2.0, 0.25, 3.0, 99.0};  // one surplus value
    Array<double, 2> x(3, 2);
    const double xs[] = {-3.0, -1.0, 0.1, 0.5, 1.7, 4.0};
    // Storage runs column by column, so x(2, 1) is -1.0 and x(2, 2) is 1.7. The flat view used
    // below follows the same order: entry 2 + 3 * (2 - 1) = 5 is again 1.7.
    for (int k = 0; k < 6; ++k) x.data()[k] = xs[k];
    const Array<double, 2> r = interpolation::POLINT_MATRIX(vec(xa), vec(ya), x);
    ASSERT_EQ(r.extent(1), 3);
    ASSERT_EQ(r.extent(2), 2);
    const Array<double, 1> v = interpolation::POLINT_VECTOR(vec(xa), vec(ya), x.view());
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) {
            const double s = interpolation::POLINT_SCALAR(vec(xa), vec(ya), x(i, j));
            EXPECT_EQ(r(i, j), s);
            EXPECT_EQ(v(i + 3 * (j - 1)), s);
        }
    // A strided vector of abscissae.
    const Array<double, 1> w = interpolation::POLINT_VECTOR(vec(xa), vec(ya), x.row(2));
    EXPECT_EQ(w(1), r(2, 1));
    EXPECT_EQ(w(2), r(2, 2));
    // One sample: that sample everywhere; no abscissae: an empty result.
    const std::vector<double> one{3.0}, yone{-4.5};
    const Array<double, 1> c = interpolation::POLINT_VECTOR(vec(one), vec(yone), x.view());
    for (double e : c) EXPECT_EQ(e, -4.5);
    const std::vector<double> empty;
    // An empty table is accepted here because there is no abscissa to evaluate; with at least one,
    // the death test below expects "no samples".
    EXPECT_EQ(interpolation::POLINT_VECTOR(vec(empty), vec(empty), vec(empty)).size(), 0);
    Array<double, 2> nox(0, 4);
    const Array<double, 2> z = interpolation::POLINT_MATRIX(vec(empty), vec(empty), nox);
    EXPECT_EQ(z.extent(1), 0);
    EXPECT_EQ(z.extent(2), 4);
}

#ifdef TARNO_BOUNDS_CHECK
TEST(NevilleDeathTest, EqualAbscissaeAndEmptyTables) {
    const std::vector<double> xa{0.0, 1.0, 1.0}, ya{1.0, 2.0, 3.0}, empty;
    EXPECT_DEATH(interpolation::POLINT_SCALAR(vec(xa), vec(ya), 0.5), "equal abscissae");
    EXPECT_DEATH(interpolation::POLINT_SCALAR(vec(empty), vec(empty), 0.5), "no samples");
    Array<double, 2> two(2, 3);
    two.fill(1.0);
    EXPECT_DEATH(interpolation::POLINT_MAT_VALS_SCAL_X(vec(xa), two, 0.5), "equal abscissae");
    EXPECT_DEATH(interpolation::POLINT_VECTOR(vec(empty), vec(empty), vec(ya)), "no samples");
    // Three abscissae against one value: surplus values are ignored, but missing ones must stop
    // the program.
    EXPECT_DEATH(interpolation::POLINT_SCALAR(vec(ya), vec(std::vector<double>{1.0}), 0.5),
                 "fewer samples");
}
#endif

// ---- Akima --------------------------------------------------------------------

namespace {

Array<double, 1> akima(const std::vector<double>& x, const Array<double, 2>& y, double xi) {
    return interpolation::AKIMA_MULTIPLE_DATA_SETS(static_cast<int>(x.size()),
                                                   static_cast<int>(y.extent(1)), vec(x), y, xi);
}

Array<double, 2> one_set(const std::vector<double>& v) {
    Array<double, 2> y(1, static_cast<int>(v.size()));
    for (size_t j = 0; j < v.size(); ++j) y(1, static_cast<int>(j) + 1) = v[j];
    return y;
}

// Textbook Akima (weighted mean of the neighbouring slopes, slopes beyond the
// ends extrapolated linearly), as a cubic Hermite piece.
double akima_reference(const std::vector<double>& x, const std::vector<double>& y, double xi) {
    const int n = static_cast<int>(x.size());
    // Real segments 1 to n - 1 occupy m[2] to m[n], leaving two places at each end for
    // extrapolated slopes. Those need two real slopes to start from, so n must be at least 3.
    std::vector<double> m(n + 3);  // m[j + 1] = slope of segment j, j = -1 .. n + 1
    for (int j = 1; j <= n - 1; ++j) m[j + 1] = (y[j] - y[j - 1]) / (x[j] - x[j - 1]);
    m[1] = 2 * m[2] - m[3];
    m[0] = 2 * m[1] - m[2];
    m[n + 1] = 2 * m[n] - m[n - 1];
    m[n + 2] = 2 * m[n + 1] - m[n];
    auto slope_at = [&](int i) {  // node i (1-based): segments i-2 .. i+1
        const double w1 = std::fabs(m[i + 2] - m[i + 1]), w2 = std::fabs(m[i] - m[i - 1]);
        // Each side's slope is weighted by the change of slope on the opposite side, so the
        // smoother side dominates. If both changes are zero this is 0/0, so the function suits
        // only data without such runs of equal slopes.
        return (w1 * m[i] + w2 * m[i + 1]) / (w1 + w2);
    };
    // Segment b spans x[b - 1] to x[b]. With x = 0, 0.4, 1.1 and xi = 0.5, b stops at 2 and t is
    // 0.1 / 0.7. A point on an inner node stays in the segment to its left.
    int b = 1;
    while (b < n - 1 && xi > x[b]) ++b;
    const double h = x[b] - x[b - 1], t = (xi - x[b - 1]) / h;
    const double t1 = slope_at(b), t2 = slope_at(b + 1);
    const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
    const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
    // The slopes are per unit of x while the basis is in t, so both slope terms carry the factor
    // h.
    return h00 * y[b - 1] + h10 * h * t1 + h01 * y[b] + h11 * h * t2;
}

} // namespace

TEST(Akima, CornerTableAndContinuation) {
    const std::vector<double> x{1, 2, 3, 4, 5, 6};
    const Array<double, 2> y = one_set({0, 0, 0, 1, 2, 3});
    struct Case { double at, want; };
    // At x = 3 the slopes are 0, 0 on the left and 1, 1 on the right, so both Akima weights
    // vanish. The wanted values fix the slope there at the left one, 0: at 3.5 this gives 0.5 +
    // 0.125 * (0 - 1) = 0.375, where the mean slope 0.5 would give 0.4375.
    const Case cases[] = {{0.5, 0.0}, {6.5, 3.5}, {2.5, 0.0}, {3.5, 0.375},
                          {1.0, 0.0}, {4.0, 1.0}, {6.0, 3.0}};
    for (const auto& c : cases) EXPECT_EQ(akima(x, y, c.at)(1), c.want) << c.at;
}

TEST(Akima, ThreeSamplesAndStraightLines) {
    const std::vector<double> x{0, 1, 2};
    // These are samples of x squared. Extending the slopes 1, 3 linearly to -3, -1 and 5, 7 gives
    // node slopes 0, 2, 4, the exact derivatives, so the parabola is reproduced even at 3.0.
    const Array<double, 2> y = one_set({0, 1, 4});
    EXPECT_EQ(akima(x, y, 0.5)(1), 0.25);
    EXPECT_EQ(akima(x, y, 1.5)(1), 2.25);
    EXPECT_EQ(akima(x, y, 3.0)(1), 9.0);
    // Samples on a line give the line, inside and outside.
    const std::vector<double> xl{0.0, 0.5, 1.25, 2.0, 3.5};
    Array<double, 2> yl(1, 5);
    for (int j = 1; j <= 5; ++j) yl(1, j) = 2.0 * xl[j - 1] - 1.0;
    for (double at : {-1.0, 0.3, 1.25, 2.9, 5.0})
        EXPECT_NEAR(akima(xl, yl, at)(1), 2.0 * at - 1.0, 1e-14) << at;
}

TEST(Akima, AgreesWithTheTextbookFormOnGenericData) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<double> x{0.0, 0.4, 1.1, 1.5, 2.6, 3.0, 3.9};
    std::vector<double> yv(x.size());
    // Random values make equal neighbouring slopes practically impossible, which the reference
    // needs to avoid dividing by zero.
    for (auto& v : yv) v = u(gen);
    const Array<double, 2> y = one_set(yv);
    for (double at = 0.0; at <= 3.9; at += 0.05)
        EXPECT_NEAR(akima(x, y, at)(1), akima_reference(x, yv, at), 1e-13) << at;
}

TEST(Akima, DataSetsAreIndependent) {
    const std::vector<double> x{0.0, 1.0, 2.5, 3.0, 4.5};
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Array<double, 2> y(4, 5);
    for (auto& v : y) v = u(gen);
    Array<double, 2> scaled;
    scaled.copy_from(y);
    // A factor of 8 changes only the binary exponent, so set 3 must come out exactly 8 times
    // larger. An absolute threshold on slope differences could break that.
    for (int j = 1; j <= 5; ++j) scaled(3, j) = 8.0 * y(3, j);  // exact scaling
    for (double at : {-0.5, 0.7, 2.5, 2.9, 5.0}) {
        const auto a = akima(x, y, at), b = akima(x, scaled, at);
        for (int k : {1, 2, 4}) EXPECT_EQ(a(k), b(k));
        EXPECT_EQ(b(3), 8.0 * a(3));
        for (int k = 1; k <= 4; ++k) {
            const Array<double, 2> single = one_set({y(k, 1), y(k, 2), y(k, 3), y(k, 4), y(k, 5)});
            EXPECT_EQ(akima(x, single, at)(1), a(k));
        }
    }
    // The explicit count of sets decides the result size: zero sets give an empty result although
    // y holds four.
    EXPECT_EQ(interpolation::AKIMA_MULTIPLE_DATA_SETS(5, 0, vec(x), y, 1.0).size(), 0);
}

TEST(Akima, FewerThanThreeSamples) {
    const std::vector<double> x2{1.0, 3.0};
    const Array<double, 2> y2 = one_set({2.0, -2.0});
    EXPECT_EQ(akima(x2, y2, 2.0)(1), 0.0);
    // Two samples give a straight line that continues outside: the slope is -2, so at 5.0 the
    // value is 2 - 2 * 4 = -6.
    EXPECT_EQ(akima(x2, y2, 5.0)(1), -6.0);
    EXPECT_EQ(akima(x2, y2, 0.0)(1), 4.0);
    const std::vector<double> x1{1.0};
    const Array<double, 2> y1 = one_set({7.25});
    EXPECT_EQ(akima(x1, y1, -3.0)(1), 7.25);
}

#ifdef TARNO_BOUNDS_CHECK
TEST(AkimaDeathTest, EqualAbscissaeAndNoSamples) {
    const std::vector<double> x{0.0, 1.0, 1.0, 2.0};
    const Array<double, 2> y = one_set({0, 1, 2, 3});
    // The point 0.5 lies in the first interval, while the equal abscissae bound the second, so the
    // check must reach beyond the interval that holds the point.
    EXPECT_DEATH(akima(x, y, 0.5), "equal abscissae");
    EXPECT_DEATH(interpolation::AKIMA_MULTIPLE_DATA_SETS(0, 1, vec(x), y, 0.5), "no samples");
}
#endif
