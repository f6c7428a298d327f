// Implicitly restarted Arnoldi iteration in real arithmetic, driven by reverse
// communication.  Everything the routines carry from one call to the next lives
// in the six records below, so that a caller can copy a running iteration out
// after any call and put it back before the next one (save_records /
// restore_records give the byte image in storage order).
//
// Conventions: arrays belong to the caller and are passed as pointers to their
// first element; matrices are column-major with an explicit leading dimension;
// every position kept in IPNTR or in the records is a 1-based index.  IPARAM
// holds 11 entries and IPNTR 14 (IPARAM[k-1] is entry k).  Logical fields of
// the records are 32-bit integers, -1 for true and 0 for false, read as true
// when their lowest bit is set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arpack {

using logical = std::int32_t;
constexpr logical L_TRUE = -1;
constexpr logical L_FALSE = 0;
inline bool truth(logical v) { return (v & 1) != 0; }
inline logical as_logical(bool b) { return b ? L_TRUE : L_FALSE; }

// ---------------------------------------------------------------------------
// Saved-state records
// ---------------------------------------------------------------------------
struct getv0_record {
    logical FIRST = L_FALSE;
    logical GETV0_FIRST_CALL = L_TRUE;
    logical ORTH = L_FALSE;
    std::int32_t ISEED[4] = {0, 0, 0, 0};
    std::int32_t ITER = 0;
    double RNORM0 = 0.0;
};

struct naitr_record {
    logical NAITR_FIRST_CALL = L_TRUE;
    logical ORTH1 = L_FALSE;
    logical ORTH2 = L_FALSE;
    logical RSTART = L_FALSE;
    logical STEP3 = L_FALSE;
    logical STEP4 = L_FALSE;
    std::int32_t IERR = 0;
    std::int32_t IPJ = 0;
    std::int32_t IRJ = 0;
    std::int32_t IVJ = 0;
    std::int32_t ITER = 0;
    std::int32_t ITRY = 0;
    std::int32_t J = 0;
    double OVFL = 0.0;
    double BETAJ = 0.0;
    double RNORM1 = 0.0;
    double SMLNUM = 0.0;
    double ULP = 0.0;
    double UNFL = 0.0;
    double WNORM = 0.0;
};

struct napps_record {
    logical NAPPS_FIRST_CALL = L_TRUE;
    double OVFL = 0.0;
    double SMLNUM = 0.0;
    double ULP = 0.0;
    double UNFL = 0.0;
};

struct naupd_record {
    std::int32_t BOUNDS = 0;
    std::int32_t IH = 0;
    std::int32_t IQ = 0;
    std::int32_t ISHIFT = 0;
    std::int32_t IUPD = 0;
    std::int32_t IW = 0;
    std::int32_t LDH = 0;
    std::int32_t LDQ = 0;
    std::int32_t LEVEC = 0;
    std::int32_t MODE = 0;
    std::int32_t MXITER = 0;
    std::int32_t NB = 0;
    std::int32_t NEV0 = 0;
    std::int32_t NEXT = 0;
    std::int32_t NP = 0;
    std::int32_t RITZI = 0;
    std::int32_t RITZR = 0;
    std::int32_t RITZ = 0; // used only by the complex-arithmetic iteration
};

struct naup2_record {
    char WPRIME[2] = {0, 0};
    logical CNORM = L_FALSE;
    logical GETV0 = L_FALSE;
    logical INITV = L_FALSE;
    logical UPDATE = L_FALSE;
    logical USHIFT = L_FALSE;
    std::int32_t KP[4] = {0, 0, 0, 0};
    std::int32_t IERR = 0;
    std::int32_t ITER = 0;
    std::int32_t J = 0;
    std::int32_t KPLUSP = 0;
    std::int32_t NCONV = 0;
    std::int32_t NEVBEF = 0;
    std::int32_t NEV0 = 0;
    std::int32_t NP0 = 0;
    std::int32_t NPTEMP = 0;
    std::int32_t NUMCNV = 0;
    double RNORM = 0.0;
    double TEMP = 0.0;
    double EPS23 = 0.0;
};

struct statn_record {
    std::int32_t NOPX = 0;
    std::int32_t NBX = 0;
    std::int32_t NRORTH = 0;
    std::int32_t NRSTRT = 0;
};

extern getv0_record ARPACK_VARS_GETV0;
extern naitr_record ARPACK_VARS_NAITR;
extern napps_record ARPACK_VARS_NAPPS;
extern naupd_record ARPACK_VARS_NAUPD;
extern naup2_record ARPACK_VARS_NAUP2;
extern statn_record ARPACK_VARS_STATN;

// Size of the byte image of the six records.
constexpr int RECORD_BYTES = 374;
// Copies the six records, field by field in storage order with no padding
// (little-endian), into out[0 .. RECORD_BYTES-1].
void save_records(unsigned char* out);
// Puts the six records back from an image written by save_records.
void restore_records(const unsigned char* in);

// ---------------------------------------------------------------------------
// Reverse-communication entry and the restarted iteration
// ---------------------------------------------------------------------------
void DNAUPD(int& IDO, std::string_view BMAT, int N, std::string_view WHICH, int NEV, double& TOL, double* RESID,
            int NCV, double* V, int LDV, int* IPARAM, int* IPNTR, double* WORKD, double* WORKL, int LWORKL,
            int& INFO);

void DNAUP2(int& IDO, std::string_view BMAT, int N, std::string_view WHICH, int& NEV, int& NP, double TOL,
            double* RESID, int ISHIFT, int& MXITER, double* V, int LDV, double* H, int LDH, double* RITZR,
            double* RITZI, double* BOUNDS, double* Q, int LDQ, double* WORKL, int* IPNTR, double* WORKD,
            int& INFO);

void DGETV0(int& IDO, std::string_view BMAT, bool INITV, int N, int J, double* V, int LDV, double* RESID,
            double& RNORM, int* IPNTR, double* WORKD, int& IERR);

void DNAITR(int& IDO, std::string_view BMAT, int N, int K, int NP, double* RESID, double& RNORM, double* V, int LDV,
            double* H, int LDH, int* IPNTR, double* WORKD, int& INFO);

// Ritz values and Ritz vectors (or a Schur basis) after the iteration has
// ended, from the same arguments as DNAUPD left them.  SELECT holds NCV
// logicals; DR and DI at least IPARAM(5)+1 entries; Z is LDZ x NCV and may be
// V itself (with LDZ = LDV); WORKEV 3 NCV entries.
void DNEUPD(bool RVEC, std::string_view HOWMNY, logical* SELECT, double* DR, double* DI, double* Z, int LDZ,
            double SIGMAR, double SIGMAI, double* WORKEV, std::string_view BMAT, int N, std::string_view WHICH,
            int& NEV, double TOL, double* RESID, int NCV, double* V, int LDV, int* IPARAM, int* IPNTR,
            double* WORKD, double* WORKL, int LWORKL, int& INFO);

// ---------------------------------------------------------------------------
// Ritz values, convergence, Schur iteration, shifts, sorting
// ---------------------------------------------------------------------------
void DNEIGH(double RNORM, int N, const double* H, int LDH, double* RITZR, double* RITZI, double* BOUNDS, double* Q,
            int LDQ, double* WORKL, int& IERR);

void DLAQRB(bool WANTT, int N, int ILO, int IHI, double* H, int LDH, double* WR, double* WI, double* Z, int& INFO);

// The same iteration on the whole of H, accumulating the full Schur-vector
// matrix: Z (N x N, leading dimension LDZ) is multiplied from the right by
// every transformation (pass the identity to get the Schur vectors).  The
// eigenvalues come out in the same order as from DLAQRB, and row N of Z is
// its last Schur-vector row.
void hessenberg_schur_vectors(int N, double* H, int LDH, double* WR, double* WI, double* Z, int LDZ, int& INFO);

void DNCONV(int N, const double* RITZR, const double* RITZI, const double* BOUNDS, double TOL, int& NCONV);

// What the last convergence test found, for progress reports: how many tests
// have run in this program (TESTS), in which cycle of the update loop, how
// many of the WANTED values passed and the largest ratio of a wanted value's
// estimate to max(EPS23, |value|), which passes when it is at most TOL.
// WANTED exceeds the REQUESTED count by one when the last requested value
// is one of a complex-conjugate pair: the pair is tested whole.  Not part of
// the saved state.
struct convergence_summary {
    long TESTS = 0;
    int PASS = 0;   // the update loop's cycle counter at the test
    int WANTED = 0;
    int REQUESTED = 0;   // DNCONV alone: WANTED; the update loop: its NEV
    int NCONV = 0;
    double LARGEST_RELATIVE_ESTIMATE = 0.0;
    double TOL = 0.0;
};
extern convergence_summary LAST_CONVERGENCE_TEST;

void DNAPPS(int N, int& KEV, int NP, const double* SHIFTR, const double* SHIFTI, double* V, int LDV, double* H,
            int LDH, double* RESID, double* Q, int LDQ, double* WORKL, double* WORKD);

void DSORTC(std::string_view WHICH, bool APPLY, int N, double* XREAL, double* XIMAG, double* Y);

void DNGETS(int ISHIFT, std::string_view WHICH, int& KEV, int& NP, double* RITZR, double* RITZI, double* BOUNDS);

void DSTATN();

// The 12-column number form of the convergence report: 4 significant
// digits, fixed point for magnitudes that round into [0.1, 10^4) (and for 0),
// otherwise 0.dddd with a decimal exponent.
std::string format_g12_4(double x);
// A natural log of a residual ratio for the progress lines: format_g12_4,
// except that a residual of exactly 0 (log -infinity) reads
// "exact (residual 0)".
std::string log_residual_text(double x);

} // namespace arpack
