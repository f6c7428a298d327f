// Values fixed to the last bit by the order of operations and the stored
// coefficients, limits at the ends of the ranges, symmetries, and the
// results that depend on the floating-point mode.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <vector>

#include "input/extrafunc.hpp"

using namespace extrafunc;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
// F_IERFC(0), F_EXPI(0), F_LOGI(1) and F_COSI(0) are expected to stop at plus or minus this
// largest finite double, while other poles such as F_BESK0(0) give a true infinity. The comparison
// is exact, so one can't stand in for the other.
constexpr double dmax = 1.7976931348623157e308;

struct Exact1 {
    const char* what;
    double (*f)(double);
    double x;
    double expected;
};

// The rows are aggregates, so the members must keep this order. For the Bessel routines a is the
// order, passed as a double, and b the argument; for F_IELLE and F_IELLF a is the modulus and b
// the angle.
struct Exact2 {
    const char* what;
    double (*f)(double, double);
    double a, b;
    double expected;
};

// Bitwise equality, so that +0 and -0 are told apart.
::testing::AssertionResult same_bits(double got, double expected) {
    // == alone would take +0 for -0 and would reject NaN against NaN, hence the sign test and the
    // isnan pair. NaN payloads are not compared, but their signs must agree.
    if (std::signbit(got) == std::signbit(expected) &&
        (got == expected || (std::isnan(got) && std::isnan(expected))))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", expected " << expected;
}

} // namespace

TEST(ExtrafuncQuoted, OneArgumentValuesAreExact) {
    // These values pin the arithmetic as well as the mathematics: lgamma(2) is held to -2^-56
    // instead of 0, so regrouping a sum can break a row without making the result worse. The odd
    // functions return +0 for an argument of -0. At a negative whole number gamma takes the limit
    // from the right, so -1 gives -inf and -2 gives +inf. The ierf row near -1 mirrors
    // ierfc(2^-53), since 1 - 0.9999999999999999 is exactly 2^-53.
    const std::vector<Exact1> cases = {
        {"besj0(+0)", F_BESJ0, 0.0, 1.0},
        {"besj0(-0)", F_BESJ0, -0.0, 1.0},
        {"besj0(8.5)", F_BESJ0, 8.5, 0.041939251842934504},
        {"besj1(1)", F_BESJ1, 1.0, 0.44005058574493355},
        {"besj1(1-)", F_BESJ1, 0.9999999999999999, 0.44005058574493344},
        {"besj1(-2)", F_BESJ1, -2.0, -0.5767248077568734},
        {"besj1(0)", F_BESJ1, 0.0, 0.0},
        {"besj1(-0)", F_BESJ1, -0.0, 0.0},
        {"besj1(8.5)", F_BESJ1, 8.5, 0.2731219636740537},
        {"besy0(4.5)", F_BESY0, 4.5, -0.19470500862950454},
        {"besy0(+0)", F_BESY0, 0.0, -inf},
        {"besy0(-0)", F_BESY0, -0.0, -inf},
        {"besi0(9)", F_BESI0, 9.0, 1093.5883545113747},
        {"besi0(10)", F_BESI0, 10.0, 2815.7166284662544},
        {"besi0(11)", F_BESI0, 11.0, 7288.489339821248},
        {"besi0(12)", F_BESI0, 12.0, 18948.925349296307},
        {"besi0(-12)", F_BESI0, -12.0, 18948.925349296307},
        {"besi0(0)", F_BESI0, 0.0, 1.0},
        {"besi1(9)", F_BESI1, 9.0, 1030.9147225169565},
        {"besi1(-12)", F_BESI1, -12.0, -18141.348781638833},
        {"besi1(-0)", F_BESI1, -0.0, 0.0},
        {"besk0(1e-300)", F_BESK0, 1e-300, 690.8914594138721},
        {"besk0(0)", F_BESK0, 0.0, inf},
        {"besk0(800)", F_BESK0, 800.0, 0.0},
        {"besk1(800)", F_BESK1, 800.0, 0.0},
        {"erf(0)", F_ERF, 0.0, 0.0},
        {"erf(-0)", F_ERF, -0.0, 0.0},
        {"erf(1e-8)", F_ERF, 1e-8, 1.1283791670955126e-08},
        {"erf(1)", F_ERF, 1.0, 0.8427007929497149},
        {"erf(2)", F_ERF, 2.0, 0.9953222650189527},
        {"erf(-0.5)", F_ERF, -0.5, -0.5204998778130465},
        {"erf(6.9)", F_ERF, 6.9, 1.0},
        {"erf(-6.9)", F_ERF, -6.9, -1.0},
        {"erf(5.921587195794507)", F_ERF, 5.921587195794507, 1.0},
        {"erf(+inf)", F_ERF, inf, 1.0},
        {"erf(-inf)", F_ERF, -inf, -1.0},
        {"ierfc(1)", F_IERFC, 1.0, 0.0},
        {"ierfc(0)", F_IERFC, 0.0, dmax},
        {"ierfc(2^-53)", F_IERFC, 0x1p-53, 5.8635847487551676},
        {"gamma(0.5)", F_GAMMA, 0.5, 1.772453850905516},
        {"gamma(171.60254477848966)", F_GAMMA, 171.60254477848966, 1.6067861855844643e308},
        {"gamma(next above)", F_GAMMA, std::nextafter(171.60254477848966, inf), inf},
        {"gamma(0)", F_GAMMA, 0.0, inf},
        {"gamma(-0)", F_GAMMA, -0.0, inf},
        {"gamma(-1)", F_GAMMA, -1.0, -inf},
        {"gamma(-2)", F_GAMMA, -2.0, inf},
        {"gamma(-169)", F_GAMMA, -169.0, -inf},
        {"gamma(-170)", F_GAMMA, -170.0, inf},
        {"gamma(-170.5)", F_GAMMA, -170.5, -3.3127395215386074e-308},
        {"gamma(-170.6)", F_GAMMA, -170.6, -0.0},
        {"gamma(-171.5)", F_GAMMA, -171.5, 0.0},
        {"gamma(-178.5)", F_GAMMA, -178.5, -0.0},
        {"gamma(+inf)", F_GAMMA, inf, inf},
        {"lgamma(1)", F_LGAMMA, 1.0, 0.0},
        {"lgamma(2)", F_LGAMMA, 2.0, -1.3877787807814457e-17},
        {"lgamma(3.5)", F_LGAMMA, 3.5, 1.2009736023470743},
        {"lgamma(+inf)", F_LGAMMA, inf, inf},
        {"cbrt(27)", F_CBRT, 27.0, 3.0},
        {"cbrt(8)", F_CBRT, 8.0, 2.0},
        {"cbrt(-8)", F_CBRT, -8.0, -2.0},
        {"cbrt(64)", F_CBRT, 64.0, 4.0},
        {"cbrt(1000)", F_CBRT, 1000.0, 10.0},
        {"cbrt(1)", F_CBRT, 1.0, 1.0},
        {"cbrt(0.125)", F_CBRT, 0.125, 0.5},
        {"cbrt(0.001)", F_CBRT, 0.001, 0.1},
        {"cbrt(0)", F_CBRT, 0.0, 0.0},
        {"cbrt(-0)", F_CBRT, -0.0, 0.0},
        {"cbrt(+inf)", F_CBRT, inf, inf},
        {"cbrt(-inf)", F_CBRT, -inf, -inf},
        {"fresc(0.001)", F_FRESC, 0.001, 0.0009999999999997533},
        {"fresc(-0)", F_FRESC, -0.0, 0.0},
        {"fress(-0)", F_FRESS, -0.0, 0.0},
        {"fresc(+inf)", F_FRESC, inf, 0.5},
        {"fress(-inf)", F_FRESS, -inf, -0.5},
        {"expi(0)", F_EXPI, 0.0, -dmax},
        {"expi(-0)", F_EXPI, -0.0, -dmax},
        {"expi(-702)", F_EXPI, -702.0, 0.0},
        {"expi(-inf)", F_EXPI, -inf, 0.0},
        {"expi(+inf)", F_EXPI, inf, inf},
        {"expi(710)", F_EXPI, 710.0, inf},
        {"logi(1.451369234883381)", F_LOGI, 1.451369234883381, 0.0},
        {"logi(2)", F_LOGI, 2.0, 1.045163780117493},
        {"logi(1)", F_LOGI, 1.0, -dmax},
        {"logi(0)", F_LOGI, 0.0, 0.0},
        {"sini(+0)", F_SINI, 0.0, 0.0},
        {"sini(-0)", F_SINI, -0.0, 0.0},
        {"sini(+inf)", F_SINI, inf, 1.5707963267948966},
        {"sini(-inf)", F_SINI, -inf, -1.5707963267948966},
        {"cosi(+0)", F_COSI, 0.0, -dmax},
        {"cosi(-0)", F_COSI, -0.0, -dmax},
        {"cosi(+inf)", F_COSI, inf, 0.0},
        {"ellk(0.5)", F_ELLK, 0.5, 1.685750354812596},
        {"ellk(0)", F_ELLK, 0.0, 1.5707963267948966},
        {"elle(-0)", F_ELLE, -0.0, 1.5707963267948966},
        {"elle(1-2^-53)", F_ELLE, 0.9999999999999999, 1.000000000000002},
        {"besj0(+inf)", F_BESJ0, inf, 0.0},
        {"besj1(-inf)", F_BESJ1, -inf, 0.0},
        {"besy0(+inf)", F_BESY0, inf, 0.0},
        {"besy1(+inf)", F_BESY1, inf, 0.0},
        {"besk0(+inf)", F_BESK0, inf, 0.0},
        {"besk1(+inf)", F_BESK1, inf, 0.0},
        {"besi0(-inf)", F_BESI0, -inf, inf},
        {"besi1(-inf)", F_BESI1, -inf, -inf},
        {"ierf(0)", F_IERF, 0.0, 0.0},
        {"ierf(-0)", F_IERF, -0.0, 0.0},
        {"ierf(-0.9999999999999999)", F_IERF, -0.9999999999999999, -5.8635847487551676},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names each failing row.
    for (const auto& c : cases) EXPECT_TRUE(same_bits(c.f(c.x), c.expected)) << c.what;
}

TEST(ExtrafuncQuoted, TwoArgumentValuesAreExact) {
    // Results too large or too small for a double must end in the infinity or zero given here.
    // J3(-1e-160) is about -1e-481 in exact terms, yet +0 is expected, so the sign is not kept on
    // underflow. With modulus 0 the elliptic integrand is 1, and the integral returns the angle
    // itself, as in ielle(0,1.2) = 1.2.
    const std::vector<Exact2> cases = {
        {"besyn(152,1)", F_BESYN, 152.0, 1.0, -inf},
        {"besyn(153,1)", F_BESYN, 153.0, 1.0, -inf},
        {"besyn(1e9,1)", F_BESYN, 1e9, 1.0, -inf},
        {"besyn(2,+inf)", F_BESYN, 2.0, inf, 0.0},
        {"beskn(100,0.01)", F_BESKN, 100.0, 0.01, inf},
        {"beskn(3,800)", F_BESKN, 3.0, 800.0, 0.0},
        {"beskn(2,+inf)", F_BESKN, 2.0, inf, 0.0},
        {"besin(2,0)", F_BESIN, 2.0, 0.0, 0.0},
        {"besin(3,-0)", F_BESIN, 3.0, -0.0, 0.0},
        {"besin(100,1e-150)", F_BESIN, 100.0, 1e-150, 0.0},
        {"besjn(2,0)", F_BESJN, 2.0, 0.0, 0.0},
        {"besjn(3,-1e-160)", F_BESJN, 3.0, -1e-160, 0.0},
        {"ielle(0.5,0)", F_IELLE, 0.5, 0.0, 0.0},
        {"ielle(0.5,-0)", F_IELLE, 0.5, -0.0, 0.0},
        {"iellf(0.9,-0)", F_IELLF, 0.9, -0.0, 0.0},
        {"ielle(0,1.2)", F_IELLE, 0.0, 1.2, 1.2},
        {"iellf(-0,-0.7)", F_IELLF, -0.0, -0.7, -0.7},
    };
    for (const auto& c : cases) EXPECT_TRUE(same_bits(c.f(c.a, c.b), c.expected)) << c.what;
    // Order 151 is the last finite one at x = 1. The next recurrence step multiplies by 2 * 151 /
    // 1 = 302, and 302 * 1e307 is already past the double range, which is why the table expects
    // -inf for 152.
    EXPECT_TRUE(std::isfinite(F_BESYN(151.0, 1.0)));
    EXPECT_LT(F_BESYN(151.0, 1.0), -1e307);
}

TEST(ExtrafuncQuoted, GammaOfWholeNumbersIsTheFactorial) {
    // (n-1)! for n = 1..25 as correctly rounded doubles.
    const double expected[25] = {1.0, 1.0, 2.0, 6.0, 24.0, 120.0, 720.0, 5040.0, 40320.0,
                                 362880.0, 3628800.0, 39916800.0, 479001600.0, 6227020800.0,
                                 87178291200.0, 1307674368000.0, 20922789888000.0,
                                 355687428096000.0, 6402373705728000.0, 1.21645100408832e+17,
                                 2.43290200817664e+18, 5.109094217170944e+19,
                                 1.1240007277776077e+21, 2.585201673888498e+22,
                                 6.204484017332394e+23};
    // Gamma(n) is (n-1)!, so n = 25 reads expected[24], which is 24!. Up to n = 23 the factorial
    // fits a double exactly; 23! and 24! are rounded. EXPECT_EQ leaves no slack for either kind.
    for (int n = 1; n <= 25; ++n)
        EXPECT_EQ(F_GAMMA(static_cast<double>(n)), expected[n - 1]) << "n = " << n;
}

TEST(ExtrafuncQuoted, DownwardRunOfJnAsSpecified) {
    EXPECT_NEAR(F_BESJN(3.0, 3.0), 0.309062724053, 1e-12);
    EXPECT_NEAR(F_BESJN(2.0, 1.0), 0.114903484932, 1e-12);
    // For tiny x, J2 is close to x^2 / 8, here 1e-300 / 8 = 1.25e-301. An upward step (2/x) * J1 -
    // J0 would compute 1 - 1 and lose the value entirely, so this point shows that the small
    // result survives.
    EXPECT_NEAR(F_BESJN(2.0, 1e-150), 1.25e-301, 1e-303);
}

TEST(ExtrafuncQuoted, OrdersZeroAndOneDelegate) {
    for (double x : {-7.5, -0.3, 0.0, 0.7, 3.0, 15.0, 250.0}) {
        EXPECT_TRUE(same_bits(F_BESJN(0.0, x), F_BESJ0(x))) << x;
        EXPECT_TRUE(same_bits(F_BESJN(1.0, x), F_BESJ1(x))) << x;
        EXPECT_TRUE(same_bits(F_BESIN(0.0, x), F_BESI0(x))) << x;
        EXPECT_TRUE(same_bits(F_BESIN(1.0, x), F_BESI1(x))) << x;
        EXPECT_TRUE(same_bits(F_BESIN(-1.0, x), F_BESI1(x))) << x;
        if (x > 0.0) {
            EXPECT_TRUE(same_bits(F_BESYN(0.0, x), F_BESY0(x))) << x;
            EXPECT_TRUE(same_bits(F_BESYN(1.0, x), F_BESY1(x))) << x;
            EXPECT_TRUE(same_bits(F_BESYN(-1.0, x), -F_BESY1(x))) << x;
            EXPECT_TRUE(same_bits(F_BESKN(0.0, x), F_BESK0(x))) << x;
            EXPECT_TRUE(same_bits(F_BESKN(1.0, x), F_BESK1(x))) << x;
            EXPECT_TRUE(same_bits(F_BESKN(-1.0, x), F_BESK1(x))) << x;
            // One recurrence step from orders 0 and 1, compared without tolerance. The grouping
            // 1.0 * (2.0 / x) is part of the check: writing 2.0 * F_BESY1(x) / x could round
            // differently in the last bit.
            EXPECT_EQ(F_BESYN(2.0, x), (1.0 * (2.0 / x)) * F_BESY1(x) - F_BESY0(x)) << x;
            EXPECT_EQ(F_BESKN(2.0, x), F_BESK0(x) + (1.0 * (2.0 / x)) * F_BESK1(x)) << x;
        }
    }
}

TEST(ExtrafuncQuoted, SymmetriesAreExact) {
    // Starting at 1 keeps x = 0 out: there the odd functions return +0 for both signs, and the
    // negated right-hand side would be -0. The i % 7 factor makes the spacing uneven; x runs from
    // about 0.0137 to about 55.
    for (int i = 1; i <= 4000; ++i) {
        const double x = 0.0137 * i * (1.0 + 1e-3 * (i % 7));
        EXPECT_TRUE(same_bits(F_BESJ0(-x), F_BESJ0(x))) << x;
        EXPECT_TRUE(same_bits(F_BESJ1(-x), -F_BESJ1(x))) << x;
        EXPECT_TRUE(same_bits(F_FRESC(-x), -F_FRESC(x))) << x;
        EXPECT_TRUE(same_bits(F_FRESS(-x), -F_FRESS(x))) << x;
        EXPECT_TRUE(same_bits(F_SINI(-x), -F_SINI(x))) << x;
        EXPECT_TRUE(same_bits(F_CBRT(-x), -F_CBRT(x))) << x;
        EXPECT_TRUE(same_bits(F_ERF(-x), -F_ERF(x))) << x;
    }
    // At n = 0 the negated order is -0.0, so this also checks that a negative zero order behaves
    // as order 0.
    for (int n = 0; n <= 12; ++n) {
        const double nd = n;
        for (double x : {0.3, 1.0, 2.5, 7.0, 20.0}) {
            EXPECT_TRUE(same_bits(F_BESIN(-nd, x), F_BESIN(nd, x))) << n << " " << x;
            EXPECT_TRUE(same_bits(F_BESIN(-nd, -x), F_BESIN(nd, -x))) << n << " " << x;
            EXPECT_TRUE(same_bits(F_BESKN(-nd, x), F_BESKN(nd, x))) << n << " " << x;
            const double yn = F_BESYN(nd, x);
            // Odd orders flip the sign, even ones do not. 0.0 - yn differs from -yn only when yn
            // is +0, where it yields +0 instead of -0.
            EXPECT_TRUE(same_bits(F_BESYN(-nd, x), n % 2 ? 0.0 - yn : yn)) << n << " " << x;
        }
    }
}

TEST(ExtrafuncQuoted, FloatingPointModeHoldsInParallelRegions) {
    // Below the smallest normal double, about 2.2e-308, so the mode makes an operand like this
    // read as zero.
    const double subnormal = 1e-310;
    const int threads = 4;
    // The starting values differ from the results expected below, so a slot that no thread fills
    // fails its check. The test therefore needs the full team of four threads.
    std::vector<double> k1(threads, 0.0), cb(threads, 1.0), ga(threads, 1.0), ei(threads, 1.0);
#pragma omp parallel num_threads(threads)
    {
        // Each thread writes only the elements at its own index, so the shared vectors need no
        // lock.
        const int t = omp_get_thread_num();
        k1[t] = F_BESK1(subnormal);
        // Read as zero, the operand gives 0; with subnormals honoured the cube root would be about
        // 1.7e-108.
        cb[t] = F_CBRT(5e-324);
        ga[t] = F_GAMMA(-170.6);
        // The exact magnitude is about e^-702 / 702, or 1.9e-308, just under the smallest normal
        // double, so the result depends on flushing.
        ei[t] = F_EXPI(-702.0);
    }
    // The parallel region ends with a barrier, so all its writes are complete before these checks
    // read them.
    for (int t = 0; t < threads; ++t) {
        EXPECT_TRUE(same_bits(k1[t], inf)) << t;
        EXPECT_TRUE(same_bits(cb[t], 0.0)) << t;
        EXPECT_TRUE(same_bits(ga[t], -0.0)) << t;
        EXPECT_TRUE(same_bits(ei[t], 0.0)) << t;
    }
}

TEST(ExtrafuncQuoted, NaNAndBadArgumentsGiveNaNQuickly) {
    double (*one[])(double) = {F_BESJ0, F_BESJ1, F_BESY0, F_BESY1, F_BESI0, F_BESI1, F_BESK0,
                               F_BESK1, F_ERF,   F_IERFC, F_IERF,  F_GAMMA, F_LGAMMA, F_CBRT,
                               F_FRESC, F_FRESS, F_EXPI,  F_LOGI,  F_SINI,  F_COSI, F_ELLE,
                               F_ELLK};
    for (auto f : one) EXPECT_TRUE(std::isnan(f(nan_v)));
    double (*two[])(double, double) = {F_BESJN, F_BESYN, F_BESIN, F_BESKN, F_IELLE, F_IELLF};
    for (auto f : two) {
        EXPECT_TRUE(std::isnan(f(2.0, nan_v)));
        // NaN also arrives as the order. Converting NaN to an integer is undefined in C++, so a
        // routine has to catch it before using the order as a loop count.
        EXPECT_TRUE(std::isnan(f(nan_v, 0.5)));
    }
    // Arguments outside the domain that no limit covers.
    EXPECT_TRUE(std::isnan(F_BESY0(-1.0)));
    EXPECT_TRUE(std::isnan(F_BESY1(-inf)));
    EXPECT_TRUE(std::isnan(F_BESK0(-2.0)));
    EXPECT_TRUE(std::isnan(F_BESK1(-2.0)));
    // Gamma has no limit towards -inf, because its poles continue and its sign alternates between
    // them.
    EXPECT_TRUE(std::isnan(F_GAMMA(-inf)));
    EXPECT_TRUE(std::isnan(F_COSI(-3.0)));
    // erfc takes values between 0 and 2 and erf between -1 and 1, so 2.5 and 1.5 have no inverse.
    EXPECT_TRUE(std::isnan(F_IERFC(2.5)));
    EXPECT_TRUE(std::isnan(F_IERF(1.5)));
    EXPECT_TRUE(std::isnan(F_ELLK(1.5)));
    // Orders beyond 32 bits return at once.
    EXPECT_EQ(F_BESJN(1e12, 5.0), 0.0);
    EXPECT_EQ(F_BESJN(inf, 5.0), 0.0);
    EXPECT_EQ(F_BESIN(-1e15, 5.0), 0.0);
    EXPECT_EQ(F_BESIN(inf, 3.0), 0.0);
    EXPECT_EQ(F_BESKN(-inf, 2.0), inf);
    EXPECT_EQ(F_BESKN(3e9, 2.0), inf);
    EXPECT_EQ(F_BESYN(3e9, 2.0), -inf);
    // The order is one past the 32-bit minimum and odd, so the reflection Y(-n) = -Y(n) turns -inf
    // into +inf.
    EXPECT_EQ(F_BESYN(-2147483649.0, 2.0), inf);
    EXPECT_TRUE(std::isnan(F_BESYN(inf, 2.0)));
    EXPECT_EQ(F_GAMMA(3e9), inf);
    EXPECT_TRUE(same_bits(F_GAMMA(-3e9 - 0.5), -0.0));  // Gamma < 0 on (-3e9 - 1, -3e9)
    // Between -(n+1) and -n Gamma is positive when n is odd; here n = 2999999999, so the
    // underflowed result is +0.
    EXPECT_TRUE(same_bits(F_GAMMA(-3e9 + 0.5), 0.0));
    // A pole this far out gives NaN, whereas gamma(-170) in the table gives a signed infinity.
    EXPECT_TRUE(std::isnan(F_GAMMA(-3e9)));
}
