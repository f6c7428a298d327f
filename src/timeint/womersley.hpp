// Pulsatile pipe inflow (modules WOMERSLEY_DATA and WOMERSLEY): the exact
// Womersley profile of the axial velocity u in a straight pipe of diameter D,
// built from the complex Fourier coefficients of a periodic kinematic
// pressure gradient or of the area-averaged velocity, imposed by the 2D and
// spectral-element/Fourier step loops on every u Dirichlet node below the
// pipe radius.
//
// Coefficient file (read through the free-format reader, so blank and "#"
// comment lines are skipped): line 1 the mode count N (first item); lines 2
// to N + 1 the real and imaginary part of c_k (first two items).  Mode 1 is
// the mean, mode k oscillates at (k - 1) omega.
#pragma once

#include <complex>
#include <string>

#include "core/array.hpp"

namespace womersley_data {

using cplx = std::complex<double>;

// Written only by INIT_WOMERSLEY, and replaced whole by each call.
extern int NUM_WOMERSLEY_MODES;                            // N
extern core::Array<cplx, 1> WOMERSLEY_FOURIER_COEFFS;      // c_1..c_N
extern core::Array<double, 1> WOMERSLEY_OMEGAS;            // (k - 1) omega
extern core::Array<double, 1> WOMERSLEY_ALPHAS;            // sqrt(omega_k RKV) D/2, RKV of the set-up
extern double WOMERSLEY_DIAMETER;
extern bool WOMERSLEY_VELOCITY_FORM;                       // c_k of the area-averaged velocity
extern int NUM_WOMERSLEY_BNDRY_NODES;                      // 0 until the first set-up
extern core::Array<int, 1> WOMERSLEY_BNDRY_NODES;          // u dofs, ascending
extern core::Array<double, 1> WOMERSLEY_BNDRY_RS;          // their y (the radius)

// Per mode k >= 2, from the set-up: the wall value J0(L_k) exp(-Im L_k) of
// the Bessel function at L_k = alpha_k (-1 + i)/sqrt(2), and the factor F_k
// of (J0(L_k r/R)/J0(L_k) - 1) e^(i omega_k t) in the profile.
extern core::Array<cplx, 1> WOMERSLEY_WALL_J0_SCALED;
extern core::Array<cplx, 1> WOMERSLEY_MODE_FACTORS;

} // namespace womersley_data

namespace womersley {

// Reads the coefficient file FILE_NAME (trailing blanks ignored), derives
// the frequencies and Womersley numbers of the modes with the current RKV,
// and lists the u Dirichlet dofs j (NMH_U < j <= NBNDRY_U) whose geometry
// node has y < D/2.  Refuses a missing file, a file without a count, short
// coefficient lines, a count below 1, omega <= 0 or RKV <= 0 with two or
// more modes, and D <= 0 through CRITICAL_ERROR_WOMERSLEY.  A malformed
// number is reported by the reader; the state is then left as it was.
void INIT_WOMERSLEY(const std::string& FILE_NAME, double D, double OMEGA, bool VELOCITY_FORM);

// The axial velocity u(r, t) of the set-up at radius r and time t: the
// Poiseuille term of the mean plus one Womersley harmonic per further mode.
// Pressure-gradient form:
//   u = Re(c_1) RKV (R^2 - r^2)/4 + sum_k Re[(c_k/(i omega_k))(1 - J0(L_k r/R)/J0(L_k)) e^(i omega_k t)]
// with the current RKV in the first term; velocity form:
//   u = 2 Re(c_1)(1 - (r/R)^2) + sum_k Re[c_k (J0(L_k) - J0(L_k r/R))/(J0(L_k) - (2/L_k) J1(L_k)) e^(i omega_k t)].
// Bessel values are taken exponentially scaled, so large Womersley numbers
// stay finite.  Only to be called after a completed set-up.
double CALC_WOMERSLEY(double R, double T);

// Prints the six-line box with REASON and ends the program (status 1).
[[noreturn]] void CRITICAL_ERROR_WOMERSLEY(const std::string& REASON);

} // namespace womersley
