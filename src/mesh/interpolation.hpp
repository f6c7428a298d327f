// Interpolation toolkit and small vector geometry: the circle through three
// points and rotation about an axis; polynomial interpolation of scalar,
// vector and matrix samples at one abscissa and of scalar samples at arrays of
// abscissae (barycentric Lagrange form, accurate at any order); Akima interpolation of many data sets at once; a blended
// quadratic, a diagonal rational function, a cubic and a periodic cubic
// spline with one spline entry point.
//
// Every routine works on its arguments alone: it keeps nothing between calls
// and takes its working storage per call, so it may be called from several
// threads at once.  Vector arguments are read from their first element as
// index 1 whatever index range the caller's array has, and strided sections
// are accepted; matrix and cube arguments are read from their first element
// in each dimension.  Array results are new arrays numbered from 1.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/array.hpp"

namespace interpolation {

using Vec3 = std::array<double, 3>;

// A three-element vector seen as a 1-based view.
inline core::View1<const double> view3(const Vec3& v) { return {v.data(), 3}; }
inline core::View1<double> view3(Vec3& v) { return {v.data(), 3}; }

// ---- geometry ------------------------------------------------------------------
// Determinant of a 3 x 3 matrix given as nine entries, column by column.
double DET_3BY3(core::View1<const double> A);
Vec3 CROSS_PRODUCT(core::View1<const double> A, core::View1<const double> B);
inline Vec3 CROSS_PRODUCT(const Vec3& A, const Vec3& B) { return CROSS_PRODUCT(view3(A), view3(B)); }
// VEC turned by THETA (radians, right-hand rule) about the axis through the
// origin along AXIS, which must have unit length (it is not normalised here).
Vec3 ROTATE_ABOUT_VECT(core::View1<const double> VEC, core::View1<const double> AXIS, double THETA);
inline Vec3 ROTATE_ABOUT_VECT(const Vec3& VEC, const Vec3& AXIS, double THETA) {
    return ROTATE_ABOUT_VECT(view3(VEC), view3(AXIS), THETA);
}

// RADSQR value that means "the three points admit no circle".
constexpr double NO_CIRCLE_RADSQR = 1.7976931348623158e+307;

// Circle through Pi = (XPTS(i), YPTS(i), ZPTS(i)), i = 1..3: its CENTRE, the
// square of its radius, the unit normal AXIS of its plane (the sense in
// which P1, P2 run around the centre) and the angles at the centre from P1 to
// P2 (THETA1) and from P2 to P3 (THETA2), each in [0, pi].  Collinear, nearly
// collinear (the chords P1P2 and P1P3 at an angle whose sine is below the
// single-precision 1e-11) or coincident points give RADSQR =
// NO_CIRCLE_RADSQR with the angles, AXIS and CENTRE all zero; the test does
// not depend on the unit of length.
void FIND_CIRCLE(core::View1<const double> XPTS, core::View1<const double> YPTS,
                 core::View1<const double> ZPTS, core::View1<double> CENTRE, double& RADSQR,
                 core::View1<double> AXIS, double& THETA1, double& THETA2);

// ---- barycentric Lagrange interpolation ----------------------------------------
// The polynomial through samples f(k) at the pairwise distinct abscissae
// xa(k), k = 0..n-1, is sum_k l(k) f(k) with the Lagrange values
//   l(k) = w(k) prod_j c (x - xa(j)) / (c (x - xa(k))),
// exactly 1 and 0 at a node (the first barycentric form).  Its rounding
// error stays a few units of the last place times the sum of |l(k) f(k)| at
// every order, inside the abscissae and beyond them (unlike Neville's
// tableau in Aitken's arrangement, whose error on a straight line at
// Gauss-Lobatto-Legendre points grows from 2e-8 at 21 points to 1e-3 at 31).
// Weights w(k) = 1 / prod_{j != k} (c (xa(k) - xa(j))), with c = 4 / (the
// span of the abscissae) so that the products neither overflow nor
// underflow.
void barycentric_weights(const double* xa, long n, double* w);
// The n Lagrange values at x into l from the abscissae and their weights.
void lagrange_values(const double* xa, const double* w, long n, double x, double* l);

// ---- interpolation at one abscissa ---------------------------------------------
// The polynomial of degree N - 1 through the N = XA.size() samples, at X: the
// Lagrange values at X, then sum over the samples in order.  The last index
// of YA runs over the samples (at least N of them; the rest are ignored); the
// abscissae must be pairwise distinct.
double POLINT_SCALAR(core::View1<const double> XA, core::View1<const double> YA, double X);
// Element K of the result interpolates row K of YA(M, N).
core::Array<double, 1> POLINT_MAT_VALS_SCAL_X(core::View1<const double> XA,
                                              const core::Array<double, 2>& YA, double X);
core::Array<double, 1> POLINT_MULTIPLE_DATA_SETS(core::View1<const double> XA,
                                                 const core::Array<double, 2>& YA, double X);
// The same into RESULT (contiguous, at least as long as YA has rows), the
// weights and Lagrange values kept in WORK, which grows as needed: no allocation once WORK is
// large enough.
void POLINT_MULTIPLE_DATA_SETS(core::View1<const double> XA, const core::Array<double, 2>& YA, double X,
                               core::View1<double> RESULT, std::vector<double>& WORK);
// Element (A, B) of the result interpolates YA(A, B, 1..N).
core::Array<double, 2> POLINT_CUBE_VALS_SCAL_X(core::View1<const double> XA,
                                               const core::Array<double, 3>& YA, double X);

// ---- interpolation at arrays of abscissae --------------------------------------
// The polynomial through the samples (XA, YA) at every abscissa of X; each
// element equals POLINT_SCALAR at that abscissa, bit for bit.
core::Array<double, 1> POLINT_VECTOR(core::View1<const double> XA, core::View1<const double> YA,
                                     core::View1<const double> X);
core::Array<double, 2> POLINT_MATRIX(core::View1<const double> XA, core::View1<const double> YA,
                                     const core::Array<double, 2>& X);

// ---- Akima interpolation of data sets ------------------------------------------
// Akima's piecewise cubic through Y(k, 1..NPTS) at the strictly increasing
// abscissae X(1..NPTS), evaluated at X_INTERP for every data set k = 1..NSETS.
// Beyond the samples the end cubics continue.  Two samples give the straight
// line through them, one sample that sample.
core::Array<double, 1> AKIMA_MULTIPLE_DATA_SETS(int NPTS, int NSETS, core::View1<const double> X,
                                                const core::Array<double, 2>& Y, double X_INTERP);
// The same into RESULT(1..NSETS), without allocating.
void AKIMA_MULTIPLE_DATA_SETS(int NPTS, int NSETS, core::View1<const double> X, const core::Array<double, 2>& Y,
                              double X_INTERP, core::View1<double> RESULT);

// ---- further table interpolants ------------------------------------------------
// Each uses the first N samples, N the smaller of the sizes of XA and YA.

// Two overlapping quadratics blended with a half-cosine weight (XA ascending).
double BLENDED_QUADRATIC_INTERP(core::View1<const double> XA, core::View1<const double> YA,
                                double X);
// Diagonal rational function through all samples.
double RATINT(core::View1<const double> XA, core::View1<const double> YA, double X);
// Periodic cubic spline through a table spanning one period (YA(N) = YA(1)).
double PSPLINE(core::View1<const double> XA, core::View1<const double> YA, double X);
// Cubic spline; an end slope above 0.99e30 (single precision) makes that end
// natural.
double CSPLINE(core::View1<const double> XA, core::View1<const double> YA, double X, double SLOPE_1,
               double SLOPE_N);
// The periodic spline when IS_PERIODIC is given and true, else the natural
// cubic spline.
double INTERP(core::View1<const double> XA, core::View1<const double> YA, double X,
              std::optional<bool> IS_PERIODIC = std::nullopt);

} // namespace interpolation
