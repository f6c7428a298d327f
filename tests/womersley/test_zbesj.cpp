// J0 and J1 of a complex argument on the ray z = t (-1 + i)/sqrt(2), where
// J0(z) = ber(t) + i bei(t): reference values, the exponentially scaled
// values far out on the ray, and the status of every call outside the
// served set.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "platform/complex_bessel.hpp"

namespace {

using cplx = std::complex<double>;
using complex_bessel::ZBESJ;

// 1/sqrt(2) rounded to the nearest double; t times it is the double nearest
// to t/sqrt(2) for every t below.
constexpr double INV_SQRT2 = 0.70710678118654757;

struct Result {
    cplx j0, j1;
    int nz = -1, ierr = -1;
};

Result zbesj(double zr, double zi, int kode, int n = 2, double fnu = 0.0) {
    double cyr[2] = {1e300, 1e300}, cyi[2] = {1e300, 1e300};
    Result r;
    ZBESJ(zr, zi, fnu, kode, n, cyr, cyi, r.nz, r.ierr);
    r.j0 = {cyr[0], cyi[0]};
    r.j1 = {cyr[1], cyi[1]};
    return r;
}

Result on_ray(double t, int kode, int n = 2) { return zbesj(-t * INV_SQRT2, t * INV_SQRT2, kode, n); }

double relative_error(cplx got, cplx want) { return std::abs(got - want) / std::abs(want); }

struct Reference {
    double t;
    cplx j0, j1;
};

// ber(t) + i bei(t) and J1 at t e^(3 pi i/4).  The values for t = 1 agree
// with the ber/bei tables (ber 1 = 0.98438178, bei 1 = 0.24956604).
constexpr Reference UNSCALED[] = {
    {1.0, {0.98438178121308684, 0.24956604003665972}, {-0.3958682610197114, 0.30755663137553657}},
    {5.0, {-6.2300824786663576, 0.11603438155020038}, {0.3597766667766728, -5.7979079017926249}},
    {10.0, {138.84046594163266, 56.370458553906637}, {-59.477610426263325, 131.87863917568694}},
    {25.0, {9797.7169497354898, -3808789.9114440358}, {3754808.4731430076, 64306.814393046458}},
    {50.0, {-117623968512357.44, -50192646254462.211}, {50675459067627.797, -116434867731360.78}},
    {100.0, {7.3687068780949575e+28, 1.9069114093623799e+29}, {-1.9027841390403491e+29, 7.2749956827163377e+28}},
};

// exp(-t/sqrt(2)) J0 and exp(-t/sqrt(2)) J1 at the double argument
// (-t INV_SQRT2, t INV_SQRT2), computed independently in 50-digit
// arithmetic; both sides of the switch between the two methods at |z| = 25
// and out to t = 1e4.
constexpr Reference SCALED[] = {
    {0.5, {0.70150278896979487, 0.043882019358870048}, {-0.12796902594667293, 0.12021128667982204}},
    {17.0, {0.057074039144921875, -0.0787544780306112}, {0.075905535161263861, 0.057561564671564563}},
    {24.9, {-0.0054638831679077302, -0.08004628880608909}, {0.07898893233473773, -0.004233170718091703}},
    {25.1, {0.0058519990947775467, -0.079695441065643811}, {0.078489730909280462, 0.0069084333832080549}},
    {30.0, {-0.028254623647430265, 0.06736597568364388}, {-0.066235297306108938, -0.028725231008106715}},
    {200.0, {-0.026573690536339757, 0.0095035446299252945}, {-0.0094396852556537251, -0.026543544596960973}},
    {989.0, {0.00086896288439269844, 0.012656966053663451}, {-0.012652752122990539, 0.00086412593917563775}},
    {3000.0, {-0.0068358183498321821, -0.0025152259094642696}, {0.0025157351911390305, -0.0068347162837781621}},
    {10000.0, {-0.0019851797204960337, 0.003460467762868911}, {-0.0034602752276743949, -0.001985231884131048}},
};

TEST(Zbesj, UnscaledAndScaledValuesMatchTheReferences) {
    for (const Reference& ref : UNSCALED) {
        SCOPED_TRACE(ref.t);
        for (const int kode : {1, 2}) {
            const Result r = on_ray(ref.t, kode);
            ASSERT_EQ(r.ierr, 0);
            EXPECT_EQ(r.nz, 0);
            // KODE 2 is compared with the references times exp(-|Im z|).
            const double scale = kode == 1 ? 1.0 : std::exp(-ref.t * INV_SQRT2);
            EXPECT_LE(relative_error(r.j0, ref.j0 * scale), 1e-14) << kode;
            EXPECT_LE(relative_error(r.j1, ref.j1 * scale), 1e-14) << kode;
            // N = 1 gives the same J0.
            const Result one = on_ray(ref.t, kode, 1);
            EXPECT_EQ(one.j0, r.j0);
            EXPECT_EQ(one.j1, cplx(1e300, 1e300));
        }
    }
    for (const Reference& ref : SCALED) {
        SCOPED_TRACE(ref.t);
        const Result r = on_ray(ref.t, 2);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_LE(relative_error(r.j0, ref.j0), 1e-14);
        EXPECT_LE(relative_error(r.j1, ref.j1), 1e-14);
    }
    // Just inside the overflow limit the unscaled value is finite and right.
    const Result near_limit = on_ray(989.0, 1, 1);
    ASSERT_EQ(near_limit.ierr, 0);
    EXPECT_LE(relative_error(near_limit.j0, {4.5035616025316349e+300, 6.5597078249967239e+301}), 1e-14);
}

// Small t: ber t = 1 - (t/2)^4/4 + ..., bei t = (t/2)^2 - (t/2)^6/36 + ...,
// and J1(z) = z/2 - z^3/16 + z^5/384 - ...: the series near the origin.
TEST(Zbesj, SmallArgumentsFollowTheLeadingTerms) {
    for (const double t : {1e-3, 1e-6, 1e-9}) {
        const Result r = on_ray(t, 1);
        ASSERT_EQ(r.ierr, 0);
        const double q = t / 2.0;
        EXPECT_LE(relative_error(r.j0, {1.0 - q * q * q * q / 4.0, q * q}), 1e-15) << t;
        const cplx z(-t * INV_SQRT2, t * INV_SQRT2);
        EXPECT_LE(relative_error(r.j1, z / 2.0 - z * z * z / 16.0 + z * z * z * z * z / 384.0), 1e-15) << t;
    }
}

TEST(Zbesj, StatusOfEveryRequest) {
    struct Case {
        const char* what;
        double zr, zi, fnu;
        int kode, n, ierr;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double far = 1000.0 * INV_SQRT2;   // |Im z| about 707
    const Case cases[] = {
        {"order 1", -1.0, 1.0, 1.0, 1, 1, 1},
        {"order 0.5", -1.0, 1.0, 0.5, 1, 1, 1},
        {"KODE 0", -1.0, 1.0, 0.0, 0, 1, 1},
        {"KODE 3", -1.0, 1.0, 0.0, 3, 1, 1},
        {"N = 0", -1.0, 1.0, 0.0, 1, 0, 1},
        {"N = 3", -1.0, 1.0, 0.0, 1, 3, 1},
        {"KODE 1 overflow", -far, far, 0.0, 1, 2, 2},
        {"KODE 1 just past 700", -700.0001, 700.0001, 0.0, 1, 1, 2},
        {"real axis", 2.0, 0.0, 0.0, 1, 1, 4},
        {"negative real axis", -2.0, 0.0, 0.0, 1, 1, 4},
        {"imaginary axis", 0.0, 2.0, 0.0, 1, 1, 4},
        {"opposite ray", 2.0, -2.0, 0.0, 1, 1, 4},
        {"off the ray", -2.0, 2.0000000000000004, 0.0, 2, 1, 4},
        {"first quadrant", 2.0, 2.0, 0.0, 2, 1, 4},
        {"NaN", nan, nan, 0.0, 2, 1, 4},
        {"infinite", -inf, inf, 0.0, 2, 1, 4},
        {"negative zero", -0.0, 0.0, 0.0, 1, 2, 0},
        {"KODE 2 far out", -far, far, 0.0, 2, 2, 0},
        {"KODE 1 at 700", -700.0, 700.0, 0.0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const Result r = zbesj(c.zr, c.zi, c.kode, c.n, c.fnu);
        EXPECT_EQ(r.ierr, c.ierr) << c.what;
        EXPECT_EQ(r.nz, 0) << c.what;
        if (c.ierr != 0) {
            // No values on a refusal.
            EXPECT_EQ(r.j0, cplx(1e300, 1e300)) << c.what;
            EXPECT_EQ(r.j1, cplx(1e300, 1e300)) << c.what;
        } else {
            EXPECT_TRUE(std::isfinite(r.j0.real()) && std::isfinite(r.j0.imag())) << c.what;
        }
    }
    // z = 0: exactly (1, 0) and (0, 0), scaled or not.
    for (const int kode : {1, 2}) {
        const Result r = zbesj(0.0, 0.0, kode);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_EQ(r.j0, cplx(1.0, 0.0));
        EXPECT_EQ(r.j1, cplx(0.0, 0.0));
    }
}

} // namespace
