// Bessel functions of the first kind of a complex argument, for the pipe-flow
// profiles of oscillating flows: J0 and J1 at z = 0 and on the ray
// z = t (-1 + i)/sqrt(2), t > 0, where J0(t e^(3 pi i/4)) = ber(t) + i bei(t).
//
// ZBESJ(ZR, ZI, FNU, KODE, N, CYR, CYI, NZ, IERR) gives J_FNU(z), ...,
// J_(FNU+N-1)(z) for z = ZR + i ZI in CYR (real parts) and CYI (imaginary
// parts), N entries each.  KODE 1 asks for the values themselves, KODE 2 for
// the values times exp(-|Im z|), which stay finite for every supported z.
// Served: FNU = 0 with N = 1 (J0) or N = 2 (J0, J1), KODE 1 or 2, and z = 0
// (exactly (1, 0) and (0, 0)) or z with ZI > 0, finite, and ZR = -ZI exactly.
//
// NZ is always 0 (no member underflows to zero).  IERR:
//   0  the values are in CYR, CYI;
//   1  FNU, KODE or N not served;
//   2  KODE 1 and |Im z| > 700: the values would overflow;
//   4  z outside the served set (not finite, or off the ray).
// When IERR is not 0, CYR and CYI are left as they were.
//
// Method: for |z| <= 25 the power series, summed in extended precision (on
// the ray the terms grow to about exp(0.29 |z|) times the result); beyond,
// the large-argument (Hankel) expansion, whose smallest term there is about
// exp(-2 |z|), with the growing exponential factored out analytically.
// No state; safe to call from any number of threads at once.
#pragma once

namespace complex_bessel {

constexpr double KODE1_IM_LIMIT = 700.0;   // |Im z| above this overflows with KODE 1
constexpr double SERIES_LIMIT = 25.0;      // |z| up to this by the power series

void ZBESJ(double ZR, double ZI, double FNU, int KODE, int N, double* CYR, double* CYI, int& NZ, int& IERR);

} // namespace complex_bessel
