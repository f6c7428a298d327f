// Special functions of the expression language.
//
// Every routine is pure: it reads its double argument(s), returns a double,
// keeps no state, prints nothing and reports no error, so any number of
// threads may call them at once.  The two-argument Bessel routines take the
// order first (a whole-numbered double, rounded to the nearest integer) and
// the argument second; the incomplete elliptic integrals take the modulus
// first and the amplitude second.  The routines assume the process-wide
// floating-point mode (subnormals flushed to zero, subnormal operands read as
// zero) set by core::set_floating_point_mode().
#pragma once

namespace extrafunc {

// Bessel functions of the first kind.
double F_BESJ0(double x);
double F_BESJ1(double x);
double F_BESJN(double n, double x);

// Bessel functions of the second kind.
double F_BESY0(double x);
double F_BESY1(double x);
double F_BESYN(double n, double x);

// Modified Bessel functions of the first kind.
double F_BESI0(double x);
double F_BESI1(double x);
double F_BESIN(double n, double x);

// Modified Bessel functions of the second kind.
double F_BESK0(double x);
double F_BESK1(double x);
double F_BESKN(double n, double x);

// Error function (the complement is 1 - F_ERF(x), formed by the caller),
// inverse complementary error function (0 < x < 2) and inverse error
// function (-1 < x < 1).
double F_ERF(double x);
double F_IERFC(double x);
double F_IERF(double x);

// Gamma function and the logarithm of the gamma function (x > 0).
double F_GAMMA(double x);
double F_LGAMMA(double x);

// Cube root.
double F_CBRT(double x);

// Fresnel integrals C(x) and S(x).
double F_FRESC(double x);
double F_FRESS(double x);

// Exponential integral Ei(x) and logarithmic integral li(x) (x > 0).
double F_EXPI(double x);
double F_LOGI(double x);

// Sine integral Si(x) and cosine integral Ci(x).
double F_SINI(double x);
double F_COSI(double x);

// Complete elliptic integrals E(k) and K(k) of the modulus k (|k| < 1).
double F_ELLE(double k);
double F_ELLK(double k);

// Incomplete elliptic integrals E(phi, k) and F(phi, k) of the modulus k
// (|k| < 1) and the amplitude phi (|phi| < pi/2).
double F_IELLE(double k, double phi);
double F_IELLF(double k, double phi);

} // namespace extrafunc
