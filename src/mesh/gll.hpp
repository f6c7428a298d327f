// Gauss-Lobatto-Legendre basis: Jacobi polynomials and their derivatives, and
// the points, quadrature weights and differentiation matrix of an N-point
// rule on [-1, 1].
//
// Every routine works on its arguments alone and keeps nothing between calls,
// so it may be called from several threads at once (on distinct outputs).
// Arrays are read and written from their first element as index 1, whatever
// index range the caller's array has; strided sections are accepted.
#pragma once

#include "core/array.hpp"

namespace mesh {

// Reference data of the run: points, weights and differentiation matrix for
// the run's number of nodes per element side (sized and filled at start-up).
extern core::Array<double, 1> XI;
extern core::Array<double, 1> WI;
extern core::Array<double, 2> DIJ;

} // namespace mesh

namespace gll {

// ---- Jacobi polynomials P_N^(ALPHA,BETA)(X), classical normalisation ---------
// P_0 = 1 and P_N(1) = binomial(N + ALPHA, N).  A negative degree gives 0.
double P(int N, double X, double ALPHA, double BETA);
double P_00(int N, double X);  // Legendre
double P_11(int N, double X);
double P_22(int N, double X);
// First derivatives d/dX; 0 for N = 0.
double DPDX(int N, double X, double ALPHA, double BETA);
double DPDX_00(int N, double X);
double DPDX_11(int N, double X);

// ---- Gauss-Lobatto-Legendre rule ----------------------------------------------
// Fills the Q = XI.size() points, the weights WI(1..Q) and the matrix
// DIJ(1..Q, 1..Q), where DIJ(i, j) is the derivative at point i of the
// Lagrange polynomial of node j.  WI needs at least Q entries and DIJ at least
// Q x Q.  Q = 1 gives the one-point rule (0, weight 2, derivative 0); Q = 0
// writes nothing.
void GET_GLL_PTS(core::View1<double> XI, core::View1<double> WI, core::Array<double, 2>& DIJ);
void GET_GLL_PTS(core::Array<double, 1>& XI, core::Array<double, 1>& WI,
                 core::Array<double, 2>& DIJ);

// Writes the N points, ascending from -1 to 1, into XI_PTS(1..N).  Prints a
// warning when a Newton iteration does not converge.  N <= 0 writes nothing.
void CALC_GLL_PTS(int N, core::View1<double> XI_PTS);

// Builds DIJ(1..N, 1..N) from the points and the Legendre values
// P_00(N - 1, XI_PTS(i)) there.
void CALC_1D_DERIV_MATRIX(core::Array<double, 2>& DIJ, core::View1<const double> XI_PTS,
                          core::View1<const double> P_VALUES, int N);

} // namespace gll
