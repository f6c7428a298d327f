// Implicitly restarted Arnoldi iteration in complex arithmetic, driven by
// reverse communication.  It keeps everything that outlives a call in the six
// saved-state records of the real iteration (stability/arpack.hpp), field for
// field at the same places, so that one save and restore of the records
// covers an iteration of either kind; only one iteration, real or complex, is
// in progress at a time.
//
// Conventions as for the real iteration: arrays belong to the caller and are
// passed as pointers to their first element; matrices are column-major with an
// explicit leading dimension; positions in IPNTR, IPARAM and WORKL count
// complex entries from 1 (IPARAM[k-1] is entry k; IPARAM holds 11 entries and
// IPNTR 14).  Logical arguments are 32-bit integers, true when the lowest bit
// is set, written as -1 (true) and 0 (false).
//
// Requests returned in IDO: -1 and 1 ask for Y = OP X, 2 for Y = B X, with X
// at WORKD(IPNTR(1)) and Y into WORKD(IPNTR(2)) (for 1, B X stands at
// WORKD(IPNTR(3))); 3 asks for IPARAM(8) shifts in WORKL from IPNTR(14) on;
// 99 ends the iteration.
#pragma once

#include <complex>
#include <string_view>

#include "stability/arpack.hpp"

namespace arpack {

using cplx = std::complex<double>;

// ---------------------------------------------------------------------------
// Reverse-communication entry and post-processing
// ---------------------------------------------------------------------------
void ZNAUPD(int& IDO, std::string_view BMAT, int N, std::string_view WHICH, int NEV, double& TOL, cplx* RESID,
            int NCV, cplx* V, int LDV, int* IPARAM, int* IPNTR, cplx* WORKD, cplx* WORKL, int LWORKL, double* RWORK,
            int& INFO);

void ZNEUPD(logical RVEC, std::string_view HOWMNY, logical* SELECT, cplx* D, cplx* Z, int LDZ, cplx SIGMA,
            cplx* WORKEV, std::string_view BMAT, int N, std::string_view WHICH, int NEV, double TOL, cplx* RESID,
            int NCV, cplx* V, int LDV, int* IPARAM, int* IPNTR, cplx* WORKD, cplx* WORKL, int LWORKL, double* RWORK,
            int& INFO);

// ---------------------------------------------------------------------------
// The restarted iteration and its kernels
// ---------------------------------------------------------------------------
void ZNAUP2(int& IDO, std::string_view BMAT, int N, std::string_view WHICH, int& NEV, int& NP, double TOL,
            cplx* RESID, int& ISHIFT, int& MXITER, cplx* V, int LDV, cplx* H, int& LDH, cplx* RITZ, cplx* BOUNDS,
            cplx* Q, int& LDQ, cplx* WORKL, int* IPNTR, cplx* WORKD, double* RWORK, int& INFO);

void ZGETV0(int& IDO, std::string_view BMAT, bool INITV, int N, int J, cplx* V, int LDV, cplx* RESID, double& RNORM,
            int* IPNTR, cplx* WORKD, int& IERR);

void ZNAITR(int& IDO, std::string_view BMAT, int N, int K, int NP, cplx* RESID, double& RNORM, cplx* V, int LDV,
            cplx* H, int LDH, int* IPNTR, cplx* WORKD, int& INFO);

void ZNAPPS(int N, int KEV, int NP, const cplx* SHIFT, cplx* V, int LDV, cplx* H, int LDH, cplx* RESID, cplx* Q,
            int LDQ, cplx* WORKL, cplx* WORKD);

void ZNEIGH(double RNORM, int N, const cplx* H, int LDH, cplx* RITZ, cplx* BOUNDS, cplx* Q, int LDQ, cplx* WORKL,
            double* RWORK, int& IERR);

// Sorts X(0..N-1) by WHICH so that the wanted values come last ("LM":
// increasing magnitude, "SM": decreasing, "LR"/"SR": real part, "LI"/"SI":
// signed imaginary part); Y follows when APPLY.  Any other key changes nothing.
void ZSORTC(std::string_view WHICH, bool APPLY, int N, cplx* X, cplx* Y);

// Splits RITZ into NP shifts (front) and KEV wanted values (back); with
// ISHIFT = 1 the shifts are put in decreasing order of their bounds.
void ZNGETS(int ISHIFT, std::string_view WHICH, int KEV, int NP, cplx* RITZ, cplx* BOUNDS);

// Zeroes the four operation counters shared with the real iteration.
void ZSTATN();

} // namespace arpack
