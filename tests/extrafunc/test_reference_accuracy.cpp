// Accuracy on dense samples of every range, against exact values computed in
// high precision (tools/extrafunc/gen_references.py), each within the bound
// promised for that range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "input/extrafunc.hpp"

using namespace extrafunc;

namespace {

struct RefPoint1 {
    double x, hi, lo;
};
struct RefPoint2 {
    double a, b, hi, lo;
};

#include "extrafunc/reference_values.inc"

constexpr double kInf = std::numeric_limits<double>::infinity();

double ulp(double v) {
    const double a = std::fabs(v);
    return std::nextafter(a, kInf) - a;
}

// Ratio of an absolute error to the bound allowed at a point, from the
// argument(s) and the exact value (1 or less passes).  Relative bounds divide
// by the value first, so that tiny values do not flush the bound to zero.
using Bound = std::function<double(double err, double a, double b, double exact)>;

Bound absolute(double e) {
    return [e](double err, double, double, double) { return err / e; };
}
Bound relative(double e) {
    return [e](double err, double, double, double v) { return err / std::fabs(v) / e; };
}
Bound units_last_place(double u) {
    return [u](double err, double, double, double v) { return err / ulp(v) / u; };
}
// Relative to the larger of the value and the size sqrt(2/(pi |x|)) of the
// oscillation (Bessel functions of integer order).
Bound relative_to_envelope(double e) {
    return [e](double err, double, double x, double v) {
        return err / std::fmax(std::fabs(v), std::sqrt(2.0 / (3.141592653589793 * std::fabs(x)))) / e;
    };
}

// The exact value is hi + lo; the error is formed without losing its digits.
double error_of(double got, double hi, double lo) { return (got - hi) - lo; }

struct Worst {
    double ratio = 0.0;
    double a = 0.0, b = 0.0, got = 0.0, exact = 0.0;
    std::size_t count = 0;
};

template <std::size_t N>
Worst check1(const RefPoint1 (&pts)[N], double (*f)(double), const Bound& bound) {
    Worst w;
    for (const auto& p : pts) {
        const double got = f(p.x);
        const double e = std::fabs(error_of(got, p.hi, p.lo));
        const double r = std::isnan(e) ? kInf : bound(e, 0.0, p.x, p.hi);
        ++w.count;
        if (!(r <= w.ratio)) w = {r, 0.0, p.x, got, p.hi, w.count};
    }
    w.count = N;
    return w;
}

template <std::size_t N>
Worst check2(const RefPoint2 (&pts)[N], double (*f)(double, double), const Bound& bound) {
    Worst w;
    for (const auto& p : pts) {
        const double got = f(p.a, p.b);
        const double e = std::fabs(error_of(got, p.hi, p.lo));
        const double r = std::isnan(e) ? kInf : bound(e, p.a, p.b, p.hi);
        if (!(r <= w.ratio)) w = {r, p.a, p.b, got, p.hi, 0};
    }
    w.count = N;
    return w;
}

void expect_within(const char* name, const Worst& w) {
    EXPECT_GE(w.count, 1000u) << name;
    EXPECT_LE(w.ratio, 1.0) << name << ": worst at (" << w.a << ", " << w.b << ") got "
                            << w.got << " exact " << w.exact << ", error/bound " << w.ratio;
    // Keep a record of the margins in the test log.
    std::printf("%-10s error/bound %.3f\n", name, w.ratio);
}

double erfc_from_erf(double x) { return 1.0 - F_ERF(x); }

} // namespace

#define CHECK1(ref, f, bound) expect_within(#ref, check1(ref, f, bound))
#define CHECK2(ref, f, bound) expect_within(#ref, check2(ref, f, bound))

TEST(ExtrafuncAccuracy, BesselFirstKind) {
    CHECK1(REF_J0_A, F_BESJ0, absolute(1e-16));
    CHECK1(REF_J0_B, F_BESJ0, absolute(4e-16));
    CHECK1(REF_J0_C, F_BESJ0, absolute(5e-17));
    CHECK1(REF_J0_D, F_BESJ0, absolute(4e-16));
    CHECK1(REF_J0_E, F_BESJ0, absolute(8e-16));
    CHECK1(REF_J0_F, F_BESJ0, absolute(3e-15));
    CHECK1(REF_J1_A, F_BESJ1, absolute(2.5e-16));
    CHECK1(REF_J1_B, F_BESJ1, absolute(5e-16));
    CHECK1(REF_J1_C, F_BESJ1, absolute(2e-15));
    CHECK2(REF_JN_UP, F_BESJN, relative_to_envelope(1e-14));
    // The downward run starts at a fixed index above the order; samples stay
    // below 0.4 n, where that start is high enough.
    CHECK2(REF_JN_DOWN, F_BESJN, relative_to_envelope(1e-14));
}

TEST(ExtrafuncAccuracy, BesselSecondKind) {
    // Beyond 12.5 the rounding of the phase x + THETA dominates.
    const Bound phase = [](double err, double, double x, double) {
        return err / ((x * 0x1p-53 + 4e-16) * 1.01 * std::sqrt(2.0 / (3.141592653589793 * x)));
    };
    CHECK1(REF_Y0_A, F_BESY0, relative(1.4e-15));
    CHECK1(REF_Y0_B, F_BESY0, absolute(1.5e-16));
    CHECK1(REF_Y0_C, F_BESY0, absolute(8e-17));
    CHECK1(REF_Y0_D, F_BESY0, phase);
    CHECK1(REF_Y1_A, F_BESY1, relative(4e-16));
    CHECK1(REF_Y1_B, F_BESY1, absolute(2.5e-16));
    CHECK1(REF_Y1_C, F_BESY1, absolute(7e-16));
    CHECK1(REF_Y1_D, F_BESY1, absolute(2e-15));
    CHECK1(REF_Y1_E, F_BESY1, absolute(1e-13));
    CHECK2(REF_YN_A, F_BESYN, relative_to_envelope(1e-14));
    CHECK2(REF_YN_NEG, F_BESYN, relative_to_envelope(1e-14));
}

TEST(ExtrafuncAccuracy, ModifiedBessel) {
    CHECK1(REF_I0_A, F_BESI0, relative(7e-16));
    CHECK1(REF_I0_B, F_BESI0, relative(1e-15));
    CHECK1(REF_I0_C, F_BESI0, relative(3e-16));
    CHECK1(REF_I0_D, F_BESI0, relative(5e-16));
    CHECK1(REF_I1_A, F_BESI1, relative(7e-16));
    CHECK1(REF_I1_B, F_BESI1, relative(7e-16));
    CHECK1(REF_I1_C, F_BESI1, relative(7e-16));
    CHECK2(REF_IN_A, F_BESIN, relative(4e-14));
    CHECK2(REF_IN_FAR, F_BESIN, relative(4e-14));
    CHECK1(REF_K0_A, F_BESK0, relative(3.6e-16));
    CHECK1(REF_K0_B, F_BESK0, relative(4.5e-16));
    CHECK1(REF_K0_C, F_BESK0, relative(2.4e-16));
    CHECK1(REF_K0_D, F_BESK0, relative(4.5e-16));
    CHECK1(REF_K1_A, F_BESK1, relative(3e-16));
    CHECK1(REF_K1_B, F_BESK1, relative(7e-16));
    CHECK1(REF_K1_C, F_BESK1, relative(3e-16));
    CHECK1(REF_K1_D, F_BESK1, relative(5e-16));
    const Bound kn = [](double err, double n, double, double v) {
        return err / std::fabs(v) / std::fmax(2e-16 * std::fabs(n), 1.5e-15);
    };
    CHECK2(REF_KN_A, F_BESKN, kn);
}

TEST(ExtrafuncAccuracy, ErrorFunctions) {
    CHECK1(REF_ERF_A, F_ERF, relative(2.3e-16));
    CHECK1(REF_ERF_B, F_ERF, units_last_place(0.55));
    // 1 - erf is exact from 0 up; below 2.2 it carries the two units of erf.
    CHECK1(REF_ERFC_A, erfc_from_erf, absolute(2.3e-16));
    CHECK1(REF_ERFC_C, erfc_from_erf, absolute(1.2e-16));
    // Below zero the difference 1 - erf lies in (1, 2), rounded to 2^-52.
    CHECK1(REF_ERFC_B, erfc_from_erf, absolute(2.3e-16 + 0x1p-53));
    const Bound ierfc = [](double err, double, double, double v) {
        const double a = std::fabs(v);
        return err / (a >= 1.0 ? 3.5e-16 * a : (a >= 0.5 ? 1e-15 * a : 1e-15));
    };
    CHECK1(REF_IERFC_A, F_IERFC, ierfc);
    CHECK1(REF_IERFC_B, F_IERFC, ierfc);
    CHECK1(REF_IERFC_C, F_IERFC, ierfc);
    CHECK1(REF_IERF_A, F_IERF, relative(1e-15));
    CHECK1(REF_IERF_B, F_IERF, relative(1e-15));
    // Small arguments carry the rounding of 1 - x.
    CHECK1(REF_IERF_C, F_IERF, absolute(1.2e-15));
}

TEST(ExtrafuncAccuracy, GammaAndCubeRoot) {
    CHECK1(REF_GAMMA_A, F_GAMMA, relative(2.5e-16));
    CHECK1(REF_GAMMA_B, F_GAMMA, relative(4e-16));
    CHECK1(REF_GAMMA_C, F_GAMMA, relative(5e-16));
    CHECK1(REF_GAMMA_D, F_GAMMA, relative(6e-16));
    CHECK1(REF_GAMMA_E, F_GAMMA, relative(1.5e-15));
    CHECK1(REF_GAMMA_F, F_GAMMA, relative(2.5e-15));
    CHECK1(REF_GAMMA_G, F_GAMMA, relative(3e-15));
    CHECK1(REF_LGAMMA_A, F_LGAMMA, relative(5e-16));
    CHECK1(REF_LGAMMA_B, F_LGAMMA, absolute(5e-16));
    CHECK1(REF_LGAMMA_C, F_LGAMMA, absolute(1.2e-15));
    CHECK1(REF_LGAMMA_D, F_LGAMMA, relative(5e-16));
    CHECK1(REF_CBRT_A, F_CBRT, units_last_place(2.0));
}

TEST(ExtrafuncAccuracy, Integrals) {
    CHECK1(REF_FRES_A, F_FRESC, absolute(7e-14));
    CHECK1(REF_FRES_B, F_FRESC, absolute(1e-15));
    CHECK1(REF_FRES_C, F_FRESC, absolute(3e-15));
    CHECK1(REF_FRESS_A, F_FRESS, absolute(7e-14));
    CHECK1(REF_FRESS_B, F_FRESS, absolute(1e-15));
    CHECK1(REF_FRESS_C, F_FRESS, absolute(3e-15));
    // Further out the rounding of the phase pi x^2 / 2 (three roundings,
    // relative 3 2^-53 of the phase, times the amplitude 1/(pi x)) dominates.
    const Bound far = [](double err, double, double x, double) { return err / (3e-15 + 0x1p-52 * x); };
    CHECK1(REF_FRES_D, F_FRESC, far);
    CHECK1(REF_FRESS_D, F_FRESS, far);
    CHECK1(REF_EXPI_A, F_EXPI, relative(1e-14));
    CHECK1(REF_EXPI_B, F_EXPI, relative(1e-14));
    // Next to the root of Ei near 0.3725 the error is absolute.
    const Bound ei = [](double err, double, double, double v) {
        return err / std::fmax(1e-14 * std::fabs(v), 1e-15);
    };
    CHECK1(REF_EXPI_C, F_EXPI, ei);
    // Just above 40 the asymptotic sum of exactly 20 terms is short by up to
    // 21!/x^21 relative.
    CHECK1(REF_EXPI_D, F_EXPI, relative(3e-14));
    CHECK1(REF_EXPI_E, F_EXPI, relative(1e-14));
    CHECK1(REF_LOGI_A, F_LOGI, relative(1e-14));
    CHECK1(REF_LOGI_B, F_LOGI, ei);
    CHECK1(REF_LOGI_C, F_LOGI, relative(1e-14));
    CHECK1(REF_LOGI_D, F_LOGI, relative(3e-14));  // ln x just above 40, as for Ei
    CHECK1(REF_LOGI_E, F_LOGI, relative(1e-14));
    CHECK1(REF_SINI_A, F_SINI, absolute(1e-10));
    CHECK1(REF_SINI_B, F_SINI, absolute(1e-10));
    CHECK1(REF_SINI_C, F_SINI, absolute(1e-10));
    CHECK1(REF_COSI_A, F_COSI, absolute(1e-10));
    CHECK1(REF_COSI_B, F_COSI, absolute(1e-10));
    CHECK1(REF_COSI_C, F_COSI, absolute(1e-10));
}

TEST(ExtrafuncAccuracy, EllipticIntegrals) {
    CHECK1(REF_ELLE_A, F_ELLE, absolute(2e-8));
    CHECK1(REF_ELLK_A, F_ELLK, absolute(2e-8));
    // The mean stops once the half-difference is below 1e-7, which leaves a
    // relative error of up to the square of that over the mean.
    CHECK2(REF_IELLE_A, F_IELLE, relative(1e-14));
    CHECK2(REF_IELLF_A, F_IELLF, relative(1e-14));
}

namespace {

// Single values, each with its own bound (in the order of the table).
template <std::size_t N>
void expect_points1(const char* name, const RefPoint1 (&pts)[N], double (*f)(double),
                    const std::vector<Bound>& bounds) {
    ASSERT_EQ(N, bounds.size()) << name;
    for (std::size_t i = 0; i < N; ++i) {
        const double got = f(pts[i].x);
        const double e = std::fabs(error_of(got, pts[i].hi, pts[i].lo));
        EXPECT_LE(bounds[i](e, 0.0, pts[i].x, pts[i].hi), 1.0)
            << name << "(" << pts[i].x << ") = " << got << ", exact " << pts[i].hi;
    }
}

template <std::size_t N>
void expect_points2(const char* name, const RefPoint2 (&pts)[N], double (*f)(double, double),
                    const std::vector<Bound>& bounds) {
    ASSERT_EQ(N, bounds.size()) << name;
    for (std::size_t i = 0; i < N; ++i) {
        const double got = f(pts[i].a, pts[i].b);
        const double e = std::fabs(error_of(got, pts[i].hi, pts[i].lo));
        EXPECT_LE(bounds[i](e, pts[i].a, pts[i].b, pts[i].hi), 1.0)
            << name << "(" << pts[i].a << ", " << pts[i].b << ") = " << got << ", exact "
            << pts[i].hi;
    }
}

} // namespace

TEST(ExtrafuncAccuracy, ReferenceTable) {
    const Bound a4 = absolute(4e-16);
    expect_points1("besj0", REF_T_J0, F_BESJ0, {a4, a4, a4, absolute(8e-16), absolute(3e-15)});
    expect_points1("besj1", REF_T_J1, F_BESJ1,
                   {absolute(2.5e-16), absolute(2.5e-16), absolute(1e-15)});
    const Bound env = relative_to_envelope(1e-14);
    expect_points2("besjn", REF_T_JN, F_BESJN, {env, env, env, env});
    expect_points1("besy0", REF_T_Y0, F_BESY0,
                   {relative(1.4e-15), absolute(1.5e-16), absolute(8e-17), absolute(9e-14)});
    expect_points1("besy1", REF_T_Y1, F_BESY1,
                   {relative(4e-16), absolute(7e-16), absolute(1e-13)});
    expect_points2("besyn", REF_T_YN, F_BESYN, {env, env, env});
    expect_points1("besi0", REF_T_I0, F_BESI0, {relative(1e-15), relative(5e-16)});
    expect_points1("besi1", REF_T_I1, F_BESI1, {relative(7e-16), relative(7e-16)});
    // The last three: far above the order, where the start of the downward
    // run follows |x|, and where the product with I0 would overflow.
    const Bound r4 = relative(4e-14), r1 = relative(1e-14);
    expect_points2("besin", REF_T_IN, F_BESIN, {r4, r4, r4, r1, r1, r4});
    expect_points1("besk0", REF_T_K0, F_BESK0, {relative(4.5e-16), relative(4.5e-16)});
    expect_points1("besk1", REF_T_K1, F_BESK1, {relative(7e-16), relative(7e-16)});
    const Bound kn = relative(1.5e-15);
    expect_points2("beskn", REF_T_KN, F_BESKN, {kn, kn, kn});
    expect_points1("erf", REF_T_ERF, F_ERF, {relative(2.3e-16), relative(2.3e-16)});
    expect_points1("erfc", REF_T_ERFC, erfc_from_erf, {absolute(1.2e-16)});
    expect_points1("ierfc", REF_T_IERFC, F_IERFC, {relative(3.5e-16), relative(3.5e-16)});
    expect_points1("ierf", REF_T_IERF, F_IERF, {relative(1e-15), relative(1e-15)});
    expect_points1("gamma", REF_T_GAMMA, F_GAMMA,
                   {relative(4e-16), relative(5e-16), relative(6e-16), relative(3e-15)});
    expect_points1("lgamma", REF_T_LGAMMA, F_LGAMMA,
                   {relative(5e-16), absolute(1.2e-15), relative(5e-16)});
    expect_points1("cbrt", REF_T_CBRT, F_CBRT, {units_last_place(2.0), units_last_place(2.0)});
    const std::vector<Bound> fres = {absolute(7e-14), absolute(1e-15), absolute(3e-15)};
    expect_points1("fresc", REF_T_FRESC, F_FRESC, fres);
    expect_points1("fress", REF_T_FRESS, F_FRESS, fres);
    expect_points1("expi", REF_T_EXPI, F_EXPI, {relative(1e-14), relative(1e-14)});
    expect_points1("logi", REF_T_LOGI, F_LOGI, {relative(1e-14)});
    expect_points1("sini", REF_T_SINI, F_SINI, {absolute(1e-10), absolute(1e-10)});
    expect_points1("cosi", REF_T_COSI, F_COSI, {absolute(1e-10), absolute(1e-10)});
    expect_points1("elle", REF_T_ELLE, F_ELLE, {absolute(2e-8)});
    expect_points1("ellk", REF_T_ELLK, F_ELLK, {absolute(2e-8)});
    const Bound r2 = relative(2e-15);
    expect_points2("ielle", REF_T_IELLE, F_IELLE, {r2, r2});
    expect_points2("iellf", REF_T_IELLF, F_IELLF, {r2, r2});
}

TEST(ExtrafuncAccuracy, InNearItsOrderIsUnchangedByTheFarStart) {
    // Up to |x| = n + 10 the start index is that of the order alone; check a
    // few values against the recurrence started there by hand.
    for (int n : {2, 3, 10, 40}) {
        for (double x : {0.5, 1.0 * n, n + 10.0, -(n + 10.0)}) {
            const int M = 2 * (n + static_cast<int>(std::sqrt(static_cast<double>(40 * n))));
            const double tox = 2.0 / std::fabs(x);
            double bip = 0.0, bi = 1.0, f = 0.0;
            for (int j = M; j >= 1; --j) {
                const double bim = bip + (j * tox) * bi;
                bip = bi;
                bi = bim;
                if (std::isfinite(bi) && std::fabs(bi) >= 0x1p512) {
                    f *= 0x1p-512;
                    bi *= 0x1p-512;
                    bip *= 0x1p-512;
                }
                if (j == n) f = bip;
            }
            f = (f * F_BESI0(x)) / bi;
            if (x < 0.0 && n % 2 == 1) f = 0.0 - f;
            EXPECT_EQ(F_BESIN(n, x), f) << n << " " << x;
        }
    }
}
