// Fortran-interface declarations of the complex LAPACK and BLAS routines that
// the complex Arnoldi iteration needs beyond the shared set, and thin by-value
// wrappers of the ones it calls often.  Complex values are std::complex<double>
// (two doubles, real part first, as Fortran's COMPLEX*16).  Fortran LOGICAL
// arguments are 32-bit integers.
#pragma once

#include <complex>

#include "platform/blas_lapack.hpp"
#include "stability/arpack_lapack.hpp"

extern "C" {
// Level 1
void zcopy_(const blas_int* n, const std::complex<double>* x, const blas_int* incx, std::complex<double>* y,
            const blas_int* incy);
void zscal_(const blas_int* n, const std::complex<double>* a, std::complex<double>* x, const blas_int* incx);
// The real factor scales both parts directly, without a full complex multiplication.
void zdscal_(const blas_int* n, const double* a, std::complex<double>* x, const blas_int* incx);
// Returning the complex value directly requires a Fortran library with that calling convention;
// one that returns it through a hidden first argument would misread this call.
std::complex<double> zdotc_(const blas_int* n, const std::complex<double>* x, const blas_int* incx,
                            const std::complex<double>* y, const blas_int* incy);
// Level 2 and 3
void zgemv_(const char* trans, const blas_int* m, const blas_int* n, const std::complex<double>* alpha,
            const std::complex<double>* a, const blas_int* lda, const std::complex<double>* x, const blas_int* incx,
            const std::complex<double>* beta, std::complex<double>* y, const blas_int* incy, fstrlen);
// Adds alpha x y^T with y not conjugated, as the residual correction in ZNEUPD needs.
void zgeru_(const blas_int* m, const blas_int* n, const std::complex<double>* alpha, const std::complex<double>* x,
            const blas_int* incx, const std::complex<double>* y, const blas_int* incy, std::complex<double>* a,
            const blas_int* lda);
// The by-value lengths at the end match the four character arguments in order; a call must supply
// all of them.
void ztrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const std::complex<double>* alpha, const std::complex<double>* a, const blas_int* lda,
            std::complex<double>* b, const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);
// LAPACK auxiliaries and computational routines
void zlarnv_(const blas_int* idist, blas_int* iseed, const blas_int* n, std::complex<double>* x);
// Multiplies by cto/cfrom in stages that avoid needless overflow and underflow; cfrom must be
// nonzero.
void zlascl_(const char* type, const blas_int* kl, const blas_int* ku, const double* cfrom, const double* cto,
             const blas_int* m, const blas_int* n, std::complex<double>* a, const blas_int* lda, blas_int* info,
             fstrlen);
void zlacpy_(const char* uplo, const blas_int* m, const blas_int* n, const std::complex<double>* a,
             const blas_int* lda, std::complex<double>* b, const blas_int* ldb, fstrlen);
void zlaset_(const char* uplo, const blas_int* m, const blas_int* n, const std::complex<double>* alpha,
             const std::complex<double>* beta, std::complex<double>* a, const blas_int* lda, fstrlen);
double zlanhs_(const char* norm, const blas_int* n, const std::complex<double>* a, const blas_int* lda, double* work,
               fstrlen);
// The rotation has a real c and a complex s, with c f + s g = r and -conj(s) f + c g = 0. ZNAPPS
// applies the same signs to the rows of H.
void zlartg_(const std::complex<double>* f, const std::complex<double>* g, double* c, std::complex<double>* s,
             std::complex<double>* r);
// A positive info means that the iteration failed to find all eigenvalues, which ZNEUPD reports as
// -8. wantt and wantz are LOGICAL, hence integers here.
void zlahqr_(const blas_int* wantt, const blas_int* wantz, const blas_int* n, const blas_int* ilo,
             const blas_int* ihi, std::complex<double>* h, const blas_int* ldh, std::complex<double>* w,
             const blas_int* iloz, const blas_int* ihiz, std::complex<double>* z, const blas_int* ldz,
             blas_int* info);
// mm is the number of columns available and m returns how many were used. With howmny = 'S',
// select picks the eigenvectors.
void ztrevc_(const char* side, const char* howmny, blas_int* select, const blas_int* n, std::complex<double>* t,
             const blas_int* ldt, std::complex<double>* vl, const blas_int* ldvl, std::complex<double>* vr,
             const blas_int* ldvr, const blas_int* mm, blas_int* m, std::complex<double>* work, double* rwork,
             blas_int* info, fstrlen, fstrlen);
// m is an output, the number of selected eigenvalues; ZNEUPD passes its own nconv, which is
// therefore written here.
void ztrsen_(const char* job, const char* compq, const blas_int* select, const blas_int* n, std::complex<double>* t,
             const blas_int* ldt, std::complex<double>* q, const blas_int* ldq, std::complex<double>* w, blas_int* m,
             double* s, double* sep, std::complex<double>* work, const blas_int* lwork, blas_int* info, fstrlen,
             fstrlen);
// Leaves R in the upper triangle and the reflectors below it, with their factors in tau; zunm2r
// needs both to apply Q without forming it.
void zgeqr2_(const blas_int* m, const blas_int* n, std::complex<double>* a, const blas_int* lda,
             std::complex<double>* tau, std::complex<double>* work, blas_int* info);
// work needs n entries for side 'L' and m for side 'R'; ZNEUPD applies Q from the right and so
// provides N.
void zunm2r_(const char* side, const char* trans, const blas_int* m, const blas_int* n, const blas_int* k,
             const std::complex<double>* a, const blas_int* lda, const std::complex<double>* tau,
             std::complex<double>* c, const blas_int* ldc, std::complex<double>* work, blas_int* info, fstrlen,
             fstrlen);
}

namespace arpack::zla {

using cplx = std::complex<double>;

// A stride equal to the leading dimension walks along a matrix row; ZNEUPD reads the last row of
// its Schur vectors this way.
inline void copy(int n, const cplx* x, int incx, cplx* y, int incy) { zcopy_(&n, x, &incx, y, &incy); }
inline void copy(int n, const cplx* x, cplx* y) { copy(n, x, 1, y, 1); }
inline void scal(int n, cplx a, cplx* x, int incx = 1) { zscal_(&n, &a, x, &incx); }
inline void dscal(int n, double a, cplx* x, int incx = 1) { zdscal_(&n, &a, x, &incx); }
// Conjugates x, not y, so exchanging the arguments conjugates the result.
inline cplx dotc(int n, const cplx* x, const cplx* y) {
    const int one = 1;
    return zdotc_(&n, x, &one, y, &one);
}
inline double nrm2(int n, const cplx* x, int incx = 1) { return dznrm2_(&n, x, &incx); }
inline void axpy(int n, cplx a, const cplx* x, cplx* y) {
    const int one = 1;
    zaxpy_(&n, &a, x, &one, y, &one);
}
// m and n are the dimensions of a as stored, even for trans = 'C'. With m = 100 and n = 3, 'C'
// reads 100 entries of x and writes 3 of y, while 'N' does the reverse. A zero beta lets y start
// uninitialised; x and y must not overlap.
inline void gemv(char trans, int m, int n, cplx alpha, const cplx* a, int lda, const cplx* x, cplx beta, cplx* y) {
    const int one = 1;
    zgemv_(&trans, &m, &n, &alpha, a, &lda, x, &one, &beta, y, &one, 1);
}
// Reads the upper triangle and first sub-diagonal. For the one-norm work is not referenced, so
// callers can pass a buffer in use.
inline double lanhs_one(int n, const cplx* a, int lda, double* work) {
    const char norm = '1';
    return zlanhs_(&norm, &n, a, &lda, work, 1);
}
// With offdiag = 0 and diag = 1 this makes the identity, the start for accumulating rotations in
// ZNAPPS.
inline void laset_all(int m, int n, cplx offdiag, cplx diag, cplx* a, int lda) {
    const char uplo = 'A';
    zlaset_(&uplo, &m, &n, &offdiag, &diag, a, &lda, 1);
}
// Copies the full m by n block; lda and ldb may differ, and rows beyond m stay untouched.
inline void lacpy_all(int m, int n, const cplx* a, int lda, cplx* b, int ldb) {
    const char uplo = 'A';
    zlacpy_(&uplo, &m, &n, a, &lda, b, &ldb, 1);
}
// Modulus of a complex number by the overflow-safe two-argument norm.
inline double abs2(cplx z) { return la::lapy2(z.real(), z.imag()); }

} // namespace arpack::zla
