/*
 * Checks the Jacobi polynomials and the Gauss-Lobatto-Legendre points, weights and differentiation
 * matrix built on [-1, 1]. The polynomials are compared with closed forms and high-precision
 * references, and the same functions later measure how close the computed points are to true
 * roots. The rule is compared with known values at small orders, then by properties that hold at
 * every order tested: symmetry, exact quadrature and exact differentiation. The remaining tests
 * watch the edges of the caller's arrays through sections, shifted bounds and orders below two.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "mesh/gll.hpp"

using core::Array;
using core::View1;

namespace {

// A complete rule of n points, filled on construction. The arrays get their sizes in the
// initialiser list, before the body passes them on, and are indexed from 1.
struct Rule {
    Array<double, 1> xi, wi;
    Array<double, 2> dij;
    explicit Rule(int n) : xi(n), wi(n), dij(n, n) { gll::GET_GLL_PTS(xi, wi, dij); }
};

// Comparing bit patterns leaves no tolerance at all and would even tell -0.0 from 0.0, which ==
// does not.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Exact integral of x^k over [-1, 1].
double integral_of_power(int k) { return (k % 2 == 1) ? 0.0 : 2.0 / (k + 1); }

} // namespace

// The general P takes degree, x, a, b. For degree 1 it is (a - b)/2 + (a + b + 2)x/2, so P(1, 0.5,
// 1, 0) = 0.5 + 0.75 = 1.25.
TEST(JacobiPolynomials, KnownValues) {
    struct Case { double got, want; };
    const Case cases[] = {
        {gll::P_00(0, 0.3), 1.0},
        {gll::P(0, -0.7, 2.5, -0.5), 1.0},
        {gll::P_00(1, 0.3), 0.3},
        {gll::P_11(1, 0.3), 0.6},
        {gll::P_22(1, 0.3), 3.0 * 0.3},
        {gll::P(1, 0.5, 1.0, 0.0), 1.25},
        {gll::P_00(2, 0.5), -0.125},
        {gll::P_00(3, 0.5), -0.4375},
        {gll::P(2, 0.5, 1.0, 0.0), 0.625},
        {gll::P_11(3, 1.0), 4.0},
        {gll::P_22(3, 1.0), 10.0},
        {gll::DPDX_00(4, 1.0), 10.0},
        {gll::DPDX_11(2, 0.5), 3.75},
        {gll::DPDX_11(3, 1.0), 18.0},
    };
    // The comparison is exact, so even a reordering of the arithmetic that changes only the last
    // bit can fail here.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

    // The same cubic through the general and the fixed members.
    EXPECT_EQ(gll::P(3, 0.3, 0.0, 0.0), gll::P_00(3, 0.3));
    EXPECT_EQ(gll::P(3, 0.3, 1.0, 1.0), gll::P_11(3, 0.3));
    EXPECT_EQ(gll::P(3, 0.3, 2.0, 2.0), gll::P_22(3, 0.3));
    // By hand, the Legendre cubic at 0.3 is (5 * 0.027 - 3 * 0.3)/2 = -0.3825.
    EXPECT_NEAR(gll::P_00(3, 0.3), -0.3825, 1e-16);
    EXPECT_NEAR(gll::P_11(3, 0.3), -0.711, 1e-16);
    EXPECT_NEAR(gll::P_22(3, 0.3), -1.095, 1e-15);
    EXPECT_EQ(gll::DPDX(3, 0.3, 0.0, 0.0), gll::DPDX_00(3, 0.3));
}

TEST(JacobiPolynomials, DegreeZeroDerivativeAndEndValues) {
    // 2.5 lies outside [-1, 1]: the derivative of a constant must be zero there too.
    for (double x : {-1.0, -0.3, 0.0, 0.7, 1.0, 2.5}) {
        EXPECT_EQ(gll::DPDX(0, x, 0.5, 1.5), 0.0);
        EXPECT_EQ(gll::DPDX_00(0, x), 0.0);
        EXPECT_EQ(gll::DPDX_11(0, x), 0.0);
    }
    for (int n = 0; n <= 40; ++n) {
        EXPECT_EQ(gll::P_00(n, 1.0), 1.0) << n;
        EXPECT_EQ(gll::P_00(n, -1.0), n % 2 ? -1.0 : 1.0) << n;
        EXPECT_DOUBLE_EQ(gll::P_11(n, 1.0), n + 1.0) << n;
        // At x = 1 the value is the binomial coefficient of n + 2 over 2; n = 3 gives 4 * 5 / 2 =
        // 10.
        EXPECT_DOUBLE_EQ(gll::P_22(n, 1.0), (n + 1.0) * (n + 2.0) / 2.0) << n;
        // Every fixed member is the general one with its parameters, bit for bit
        // (a zero may differ in sign only).
        for (double x : {-0.83, -0.2, 0.41, 0.97}) {
            EXPECT_EQ(gll::P(n, x, 0.0, 0.0), gll::P_00(n, x)) << n << " " << x;
            EXPECT_EQ(gll::P(n, x, 1.0, 1.0), gll::P_11(n, x)) << n << " " << x;
            EXPECT_EQ(gll::P(n, x, 2.0, 2.0), gll::P_22(n, x)) << n << " " << x;
        }
    }
}

TEST(JacobiPolynomials, HighPrecisionReferences) {
    // Values and derivatives from 40-digit arithmetic.
    struct Case { int n; double a, b, x, value, slope; };
    // The columns run n, a, b, x, whereas P and DPDX take x before a and b, so the calls below
    // reorder them.
    const Case cases[] = {
        {10, 0.0, 0.0, 0.3, 0.251476349516015625, -0.1290387153515625},
        {7, 1.0, 1.0, -0.45, -0.44169953466796875, 4.401445712890625},
        {9, 2.0, 2.0, 0.8, -2.46609352, -41.7137721},
        {6, 0.5, -0.3, 0.25, 0.2507415017578125, 2.0952001265625},
        {12, 1.5, 2.5, -0.7, 1.9163800708123425293, -45.309286734501049805},
    };
    for (const auto& c : cases) {
        // The bound is relative with a small absolute floor: for the value -2.466 it comes to
        // about 2.6e-14.
        EXPECT_NEAR(gll::P(c.n, c.x, c.a, c.b), c.value, 1e-14 * std::fabs(c.value) + 1e-15);
        EXPECT_NEAR(gll::DPDX(c.n, c.x, c.a, c.b), c.slope, 1e-13 * std::fabs(c.slope) + 1e-15);
    }
    // The first three rows again, now through the members with fixed parameters.
    EXPECT_NEAR(gll::DPDX_00(10, 0.3), -0.1290387153515625, 1e-15);
    EXPECT_NEAR(gll::DPDX_11(7, -0.45), 4.401445712890625, 1e-14);
    EXPECT_NEAR(gll::P_22(9, 0.8), -2.46609352, 1e-14);
}

TEST(GllRule, SmallOrdersBitExact) {
    {
        Rule r(2);
        EXPECT_EQ(r.xi(1), -1.0);
        EXPECT_EQ(r.xi(2), 1.0);
        EXPECT_EQ(r.wi(1), 1.0);
        EXPECT_EQ(r.wi(2), 1.0);
        for (int i = 1; i <= 2; ++i) {
            // Each row is the slope of the straight line through both points, (f(1) - f(-1))/2.
            EXPECT_EQ(r.dij(i, 1), -0.5);
            EXPECT_EQ(r.dij(i, 2), 0.5);
        }
    }
    {
        Rule r(3);
        const double x[] = {-1.0, 0.0, 1.0};
        const double w[] = {1.0 / 3.0, 4.0 / 3.0, 1.0 / 3.0};
        // Each row differentiates a parabola at one point. For x^2, with values 1, 0, 1, the first
        // row gives -1.5 - 0.5 = -2, the slope at -1.
        const double d[3][3] = {{-1.5, 2.0, -0.5}, {-0.5, 0.0, 0.5}, {0.5, -2.0, 1.5}};
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(r.xi(i), x[i - 1]);
            EXPECT_EQ(r.wi(i), w[i - 1]) << i;
            for (int j = 1; j <= 3; ++j) EXPECT_EQ(r.dij(i, j), d[i - 1][j - 1]) << i << "," << j;
        }
    }
    {
        Rule r(4);
        EXPECT_EQ(bits(r.xi(3)), 0x3FDC9F25C5BFEDDAull);
        EXPECT_EQ(r.xi(2), -r.xi(3));
        EXPECT_EQ(r.xi(1), -1.0);
        EXPECT_EQ(r.xi(4), 1.0);
        // The corner entries are -N(N - 1)/4 and its opposite: 3 for N = 4, 5 for N = 5.
        EXPECT_EQ(r.dij(1, 1), -3.0);
        EXPECT_EQ(r.dij(4, 4), 3.0);
        // The end weight is 2/(N(N - 1)), here 2/12.
        EXPECT_NEAR(r.wi(1), 1.0 / 6.0, 1e-15);
        EXPECT_NEAR(r.wi(2), 5.0 / 6.0, 1e-15);
    }
    {
        Rule r(5);
        const double x[] = {-1.0, -0.6546536707079772, 0.0, 0.6546536707079772, 1.0};
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(r.xi(i), x[i - 1]) << i;
        EXPECT_EQ(r.dij(1, 1), -5.0);
        EXPECT_EQ(r.dij(5, 5), 5.0);
        EXPECT_EQ(r.dij(3, 3), 0.0);
        EXPECT_EQ(r.dij(3, 1), 0.375);
        EXPECT_EQ(r.dij(1, 3), -8.0 / 3.0);
        const double w[] = {0.1, 49.0 / 90.0, 32.0 / 45.0};
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(r.wi(i), w[i - 1], 4e-16) << i;
    }
    {
        Rule r(6);
        EXPECT_EQ(r.xi(2), -0.7650553239294646);
        EXPECT_EQ(r.xi(3), -0.2852315164806451);
        EXPECT_EQ(r.xi(4), 0.2852315164806451);
        EXPECT_EQ(r.xi(5), 0.7650553239294646);
    }
}

TEST(GllRule, OrdersTwoToThirtyTwo) {
    for (int n = 2; n <= 32; ++n) {
        SCOPED_TRACE("N = " + std::to_string(n));
        Rule r(n);
        EXPECT_EQ(r.xi(1), -1.0);
        EXPECT_EQ(r.xi(n), 1.0);
        for (int i = 1; i < n; ++i) EXPECT_LT(r.xi(i), r.xi(i + 1));
        for (int i = 1; i <= n; ++i) {
            // Mirror symmetry is required exactly, not within rounding. For odd n the middle point
            // is its own mirror image, which forces it to zero.
            EXPECT_EQ(r.xi(n + 1 - i), -r.xi(i));
            EXPECT_EQ(r.wi(n + 1 - i), r.wi(i));
            for (int j = 1; j <= n; ++j) EXPECT_EQ(r.dij(n + 1 - i, n + 1 - j), -r.dij(i, j));
        }
        // Quadrature is exact up to degree 2N - 3.
        for (int k = 0; k <= 2 * n - 3; ++k) {
            // For k = 0 the sum relies on pow(0, 0) being 1 at the middle point of odd orders.
            // With N = 3 and k = 2 it is 1/3 + 0 + 1/3 = 2/3.
            double s = 0.0;
            for (int i = 1; i <= n; ++i) s += r.wi(i) * std::pow(r.xi(i), k);
            EXPECT_NEAR(s, integral_of_power(k), 1e-13) << "k = " << k;
        }
        // The matrix differentiates polynomials of degree up to N - 1.
        for (int k = 0; k <= n - 1; ++k)
            for (int i = 1; i <= n; ++i) {
                double d = 0.0;
                for (int j = 1; j <= n; ++j) d += r.dij(i, j) * std::pow(r.xi(j), k);
                // k = 0 is handled apart because pow(0, -1) is infinite at a middle point of zero,
                // and 0 times infinity is not a number.
                const double exact = k == 0 ? 0.0 : k * std::pow(r.xi(i), k - 1);
                EXPECT_NEAR(d, exact, 1e-11) << "k = " << k << ", i = " << i;
            }
    }
}

TEST(GllRule, HighOrdersConvergeWithoutWarning) {
    // The capture has to be closed by GetCapturedStdout below. Failure messages printed inside the
    // loop are captured too, so they would also make the final comparison fail.
    testing::internal::CaptureStdout();
    for (int n = 5; n <= 300; ++n) {
        Array<double, 1> xi(n);
        gll::CALC_GLL_PTS(n, xi.view());
        bool ascending = true;
        for (int i = 1; i < n; ++i) ascending = ascending && xi(i) < xi(i + 1);
        EXPECT_TRUE(ascending) << n;
        if (n % 2 == 1) { EXPECT_EQ(xi((n + 1) / 2), 0.0); }
        // Interior points are roots of P_(N-2)^(1,1).
        double worst = 0.0;
        // P/P' is the length of the next Newton step, an estimate of the error in the point
        // itself. The end points are left out, as they are not roots of this polynomial.
        for (int i = 2; i < n; ++i)
            worst = std::max(worst, std::fabs(gll::P_11(n - 2, xi(i)) /
                                              gll::DPDX_11(n - 2, xi(i))));
        EXPECT_LT(worst, 1e-14) << n;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(GllRule, StridedSectionsAndOffsetBounds) {
    // Points and weights written into rows of a larger matrix, the matrix into
    // an array whose bounds do not start at 1: the same numbers as plain arrays.
    const int n = 7;
    Rule ref(n);
    Array<double, 2> store(3, n + 2);
    store.fill(-99.0);
    // An 8 x 9 matrix for a 7 x 7 result: entry (i, j) of the rule must land at (i - 1, j - 3),
    // counted from the lower bounds 0 and -2.
    Array<double, 2> dij(core::Dim(0, n), core::Dim(-2, n - 1));
    dij.fill(-99.0);
    gll::GET_GLL_PTS(store.row(1).section(2, n + 1), store.row(3).section(2, n + 1), dij);
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(store(1, i + 1), ref.xi(i));
        EXPECT_EQ(store(3, i + 1), ref.wi(i));
        EXPECT_EQ(store(2, i + 1), -99.0);
        for (int j = 1; j <= n; ++j) EXPECT_EQ(dij(i - 1, j - 3), ref.dij(i, j));
    }
    // j takes just the values 1 and 9, the columns on either side of the sections 2 to 8.
    for (int j = 1; j <= n + 2; j += n + 1) {
        EXPECT_EQ(store(1, j), -99.0);
        EXPECT_EQ(store(3, j), -99.0);
    }
    // Row 7 lies one past the seven rows the rule fills and must keep its marker.
    for (int j = -2; j <= n - 1; ++j) EXPECT_EQ(dij(n, j), -99.0);
}

TEST(GllRule, BelowTwoPointsStaysInsideItsArrays) {
    // One point: the one-point rule; no point: nothing written.
    Array<double, 1> guard(5);
    guard.fill(7.0);
    Array<double, 2> dij(2, 2);
    dij.fill(7.0);
    View1<double> all = guard.view();
    // Point and weight are single elements of one array, so a write one place too far would hit
    // the markers at 1, 3 or 5.
    gll::GET_GLL_PTS(all.section(2, 2), all.section(4, 4), dij);
    EXPECT_EQ(guard(2), 0.0);
    // A single weight must carry the whole length of [-1, 1].
    EXPECT_EQ(guard(4), 2.0);
    EXPECT_EQ(dij(1, 1), 0.0);
    EXPECT_EQ(guard(1), 7.0);
    EXPECT_EQ(guard(3), 7.0);
    EXPECT_EQ(guard(5), 7.0);
    EXPECT_EQ(dij(2, 1), 7.0);
    EXPECT_EQ(dij(2, 2), 7.0);

    guard.fill(7.0);
    // Section (3, 2) ends before it begins and is therefore empty.
    gll::GET_GLL_PTS(all.section(3, 2), all.section(3, 2), dij);
    gll::CALC_GLL_PTS(0, all.section(3, 2));
    gll::CALC_GLL_PTS(-4, all.section(3, 2));
    for (double v : guard) EXPECT_EQ(v, 7.0);

    Array<double, 1> one(1);
    gll::CALC_GLL_PTS(1, one.view());
    EXPECT_EQ(one(1), 0.0);
    // A negative degree yields zero.
    EXPECT_EQ(gll::P(-1, 0.5, 0.0, 0.0), 0.0);
}

#ifdef TARNO_BOUNDS_CHECK
// Built only with bounds checking on. Each call has one array too small for five points: the
// weights, then the matrix rows, then the points; the text must appear in the dying process's
// error output.
TEST(GllRuleDeathTest, ArraysTooSmallForTheOrder) {
    Array<double, 1> xi(5), wi(4), short_xi(3);
    Array<double, 2> dij(5, 5), small(4, 5);
    EXPECT_DEATH(gll::GET_GLL_PTS(xi, wi, dij), "GET_GLL_PTS");
    Array<double, 1> wi5(5);
    EXPECT_DEATH(gll::GET_GLL_PTS(xi, wi5, small), "GET_GLL_PTS");
    EXPECT_DEATH(gll::CALC_GLL_PTS(5, short_xi.view()), "CALC_GLL_PTS");
}
#endif
