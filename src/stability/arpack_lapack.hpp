// Fortran-interface declarations of the LAPACK and BLAS routines that the
// Arnoldi iteration needs beyond the shared set, and thin by-value wrappers of
// the ones it calls often.  Fortran LOGICAL arguments are 32-bit integers
// (1 true, 0 false as LAPACK writes them).
#pragma once

#include "platform/blas_lapack.hpp"

extern "C" {
void dlabad_(double* small, double* large);
double dlapy2_(const double* x, const double* y);
// The four seed entries are advanced in place, so a repeatable sequence depends on handing the
// same array back; the fourth entry must be odd.
void dlarnv_(const blas_int* idist, blas_int* iseed, const blas_int* n, double* x);
void dlascl_(const char* type, const blas_int* kl, const blas_int* ku, const double* cfrom, const double* cto,
             const blas_int* m, const blas_int* n, double* a, const blas_int* lda, blas_int* info, fstrlen);
void dlacpy_(const char* uplo, const blas_int* m, const blas_int* n, const double* a, const blas_int* lda, double* b,
             const blas_int* ldb, fstrlen);
void dlaset_(const char* uplo, const blas_int* m, const blas_int* n, const double* alpha, const double* beta,
             double* a, const blas_int* lda, fstrlen);
double dlanhs_(const char* norm, const blas_int* n, const double* a, const blas_int* lda, double* work, fstrlen);
void dlanv2_(double* a, double* b, double* c, double* d, double* rt1r, double* rt1i, double* rt2r, double* rt2i,
             double* cs, double* sn);
void dlartg_(const double* f, const double* g, double* c, double* s, double* r);
// n counts alpha as well as x, so x holds n-1 entries; alpha is overwritten, and a zero x gives
// tau = 0, the identity.
void dlarfg_(const blas_int* n, double* alpha, double* x, const blas_int* incx, double* tau);
void dlarf_(const char* side, const blas_int* m, const blas_int* n, const double* v, const blas_int* incv,
            const double* tau, double* c, const blas_int* ldc, double* work, fstrlen);
void dlahqr_(const blas_int* wantt, const blas_int* wantz, const blas_int* n, const blas_int* ilo,
             const blas_int* ihi, double* h, const blas_int* ldh, double* wr, double* wi, const blas_int* iloz,
             const blas_int* ihiz, double* z, const blas_int* ldz, blas_int* info);
void dtrevc_(const char* side, const char* howmny, blas_int* select, const blas_int* n, const double* t,
             const blas_int* ldt, double* vl, const blas_int* ldvl, double* vr, const blas_int* ldvr,
             const blas_int* mm, blas_int* m, double* work, blas_int* info, fstrlen, fstrlen);
// m is an output: DNEUPD passes its nconv here, so the count is rewritten with the size of the
// reordered block. With job 'N' iwork is not referenced, and n entries of work are enough.
void dtrsen_(const char* job, const char* compq, const blas_int* select, const blas_int* n, double* t,
             const blas_int* ldt, double* q, const blas_int* ldq, double* wr, double* wi, blas_int* m, double* s,
             double* sep, double* work, const blas_int* lwork, blas_int* iwork, const blas_int* liwork,
             blas_int* info, fstrlen, fstrlen);
// Leaves the triangular factor on and above the diagonal and the reflectors below it; dorm2r_
// needs those reflectors and tau unchanged.
void dgeqr2_(const blas_int* m, const blas_int* n, double* a, const blas_int* lda, double* tau, double* work,
             blas_int* info);
// With side 'R', work needs m entries, and n columns of c are combined even though only k
// reflectors are applied.
void dorm2r_(const char* side, const char* trans, const blas_int* m, const blas_int* n, const blas_int* k,
             const double* a, const blas_int* lda, const double* tau, double* c, const blas_int* ldc, double* work,
             blas_int* info, fstrlen, fstrlen);
// Reads only the triangle named by uplo, so with 'U' the reflectors that dgeqr2_ left below the
// diagonal do no harm.
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const double* alpha, const double* a, const blas_int* lda, double* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);
}

namespace arpack::la {

inline double lamch(char c) { return dlamch_(&c, 1); }
// Scaled so that the squares cannot overflow: 3e200 and 4e200 give 5e200.
inline double lapy2(double x, double y) { return dlapy2_(&x, &y); }
inline double nrm2(int n, const double* x, int incx = 1) { return dnrm2_(&n, x, &incx); }
inline double dot(int n, const double* x, const double* y) {
    const int one = 1;
    return ddot_(&n, x, &one, y, &one);
}
// An incx equal to the leading dimension walks along a matrix row; DNEUPD flips the sign of row j
// of T this way, and of column j with stride 1.
inline void scal(int n, double a, double* x, int incx = 1) { dscal_(&n, &a, x, &incx); }
inline void copy(int n, const double* x, int incx, double* y, int incy) { dcopy_(&n, x, &incx, y, &incy); }
inline void copy(int n, const double* x, double* y) { copy(n, x, 1, y, 1); }
inline void axpy(int n, double a, const double* x, double* y) {
    const int one = 1;
    daxpy_(&n, &a, x, &one, y, &one);
}
// m and n describe a as stored, not transposed: with 'T', x has m entries and y has n. A beta of 0
// means y is only written, so it may start uninitialised.
inline void gemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, double beta,
                 double* y) {
    const int one = 1;
    dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &one, &beta, y, &one, 1);
}
// Largest column sum of absolute values of an upper Hessenberg matrix; entries below the first
// subdiagonal are not read.
inline double lanhs_one(int n, const double* a, int lda, double* work) {
    const char norm = '1';
    return dlanhs_(&norm, &n, a, &lda, work, 1);
}

} // namespace arpack::la
