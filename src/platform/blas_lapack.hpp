// Fortran-interface declarations of the BLAS and LAPACK routines the system
// calls (OpenBLAS provides them).  All arguments by reference, matrices
// column-major, hidden string lengths appended for character arguments.
#pragma once

#include <complex>
#include <cstddef>

using blas_int = int;
using fstrlen = std::size_t;

extern "C" {
// Level 1
double ddot_(const blas_int* n, const double* x, const blas_int* incx, const double* y, const blas_int* incy);
// The result stays finite where a sum of squares would overflow: for x = (3e200, 4e200) it is
// 5e200, although each square exceeds the range of a double.
double dnrm2_(const blas_int* n, const double* x, const blas_int* incx);
void dscal_(const blas_int* n, const double* a, double* x, const blas_int* incx);
void dcopy_(const blas_int* n, const double* x, const blas_int* incx, double* y, const blas_int* incy);
void daxpy_(const blas_int* n, const double* a, const double* x, const blas_int* incx, double* y, const blas_int* incy);
void dswap_(const blas_int* n, double* x, const blas_int* incx, double* y, const blas_int* incy);
double dasum_(const blas_int* n, const double* x, const blas_int* incx);
// The index returned counts from 1, so a C++ caller subtracts 1: for x = (2, -7, 5) it is 2,
// meaning x[1]. An empty vector gives 0, which must be tested before subtracting.
blas_int idamax_(const blas_int* n, const double* x, const blas_int* incx);
// Each pair becomes (c x + s y, c y - s x), both from the old values: c = 0, s = 1 turns (1, 2)
// into (2, -1).
void drot_(const blas_int* n, double* x, const blas_int* incx, double* y, const blas_int* incy, const double* c, const double* s);
double dznrm2_(const blas_int* n, const std::complex<double>* x, const blas_int* incx);
void zaxpy_(const blas_int* n, const std::complex<double>* a, const std::complex<double>* x, const blas_int* incx,
            std::complex<double>* y, const blas_int* incy);
// Level 2
void dgemv_(const char* trans, const blas_int* m, const blas_int* n, const double* alpha, const double* a,
            const blas_int* lda, const double* x, const blas_int* incx, const double* beta, double* y,
            const blas_int* incy, fstrlen);
// One triangle of a is read, chosen by uplo; for a row-major array the meanings of 'U' and 'L'
// swap.
void dsymv_(const char* uplo, const blas_int* n, const double* alpha, const double* a, const blas_int* lda,
            const double* x, const blas_int* incx, const double* beta, double* y, const blas_int* incy, fstrlen);
void dger_(const blas_int* m, const blas_int* n, const double* alpha, const double* x, const blas_int* incx,
           const double* y, const blas_int* incy, double* a, const blas_int* lda);
void dtrmv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const double* a,
            const blas_int* lda, double* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);
// The right-hand side in x is overwritten by the solution. Singularity is not tested, so a zero on
// the diagonal has to be ruled out beforehand.
void dtrsv_(const char* uplo, const char* trans, const char* diag, const blas_int* n, const double* a,
            const blas_int* lda, double* x, const blas_int* incx, fstrlen, fstrlen, fstrlen);
// Level 3
void dgemm_(const char* transa, const char* transb, const blas_int* m, const blas_int* n, const blas_int* k,
            const double* alpha, const double* a, const blas_int* lda, const double* b, const blas_int* ldb,
            const double* beta, double* c, const blas_int* ldc, fstrlen, fstrlen);
// The order of a follows side: m for 'L', n for 'R'. The solution replaces b.
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const double* alpha, const double* a, const blas_int* lda, double* b,
            const blas_int* ldb, fstrlen, fstrlen, fstrlen, fstrlen);
void zgemm_(const char* transa, const char* transb, const blas_int* m, const blas_int* n, const blas_int* k,
            const std::complex<double>* alpha, const std::complex<double>* a, const blas_int* lda,
            const std::complex<double>* b, const blas_int* ldb, const std::complex<double>* beta,
            std::complex<double>* c, const blas_int* ldc, fstrlen, fstrlen);
// LAPACK
void dgetrf_(const blas_int* m, const blas_int* n, double* a, const blas_int* lda, blas_int* ipiv, blas_int* info);
// Takes the factors and ipiv that dgetrf_ left. With lwork = -1 it computes nothing but the best
// workspace size, returned in work[0].
void dgetri_(const blas_int* n, double* a, const blas_int* lda, const blas_int* ipiv, double* work,
             const blas_int* lwork, blas_int* info);
void dgetrs_(const char* trans, const blas_int* n, const blas_int* nrhs, const double* a, const blas_int* lda,
             const blas_int* ipiv, double* b, const blas_int* ldb, blas_int* info, fstrlen);
// Both inputs are overwritten, a by its factors and b by the solution. A positive info means an
// exactly zero pivot, and b then holds no solution.
void dgesv_(const blas_int* n, const blas_int* nrhs, double* a, const blas_int* lda, blas_int* ipiv, double* b,
            const blas_int* ldb, blas_int* info);
// A complex pair takes two consecutive columns of vr: if wi[j] > 0, the eigenvectors are column j
// plus and minus i times column j + 1. The contents of a are lost.
void dgeev_(const char* jobvl, const char* jobvr, const blas_int* n, double* a, const blas_int* lda, double* wr,
            double* wi, double* vl, const blas_int* ldvl, double* vr, const blas_int* ldvr, double* work,
            const blas_int* lwork, blas_int* info, fstrlen, fstrlen);
// Eigenvalues come in ascending order; with jobz 'V' the eigenvectors replace a, column by column.
void dsyev_(const char* jobz, const char* uplo, const blas_int* n, double* a, const blas_int* lda, double* w,
            double* work, const blas_int* lwork, blas_int* info, fstrlen, fstrlen);
double dlamch_(const char* cmach, fstrlen);
// A positive info is the order of the first leading minor that is not positive definite; the
// factorization stops there.
void zpotrf_(const char* uplo, const blas_int* n, std::complex<double>* a, const blas_int* lda, blas_int* info,
             fstrlen);
// ipiv lists successive row swaps counted from 1, not a permutation: (3, 3, 3) swaps rows 1 and 3,
// then rows 2 and 3.
void zgetrf_(const blas_int* m, const blas_int* n, std::complex<double>* a, const blas_int* lda, blas_int* ipiv,
             blas_int* info);
void zgetri_(const blas_int* n, std::complex<double>* a, const blas_int* lda, const blas_int* ipiv,
             std::complex<double>* work, const blas_int* lwork, blas_int* info);
// anorm is the norm of the matrix before factorization, so it must be taken before zgetrf_
// overwrites a.
void zgecon_(const char* norm, const blas_int* n, const std::complex<double>* a, const blas_int* lda,
             const double* anorm, double* rcond, std::complex<double>* work, double* rwork, blas_int* info, fstrlen);
// vt receives the conjugate transpose of V, so the right singular vectors are its conjugated rows.
// Singular values descend.
void zgesvd_(const char* jobu, const char* jobvt, const blas_int* m, const blas_int* n, std::complex<double>* a,
             const blas_int* lda, double* s, std::complex<double>* u, const blas_int* ldu, std::complex<double>* vt,
             const blas_int* ldvt, std::complex<double>* work, const blas_int* lwork, double* rwork, blas_int* info,
             fstrlen, fstrlen);
}
