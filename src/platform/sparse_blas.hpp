// Sparse BLAS kernels on compressed-row matrices with 1-based numbering, the
// form in which the system stores every sparse operator.  The arrays are read
// as they are stored (no conversion, no copy): val and col hold the entries
// row after row, and row r occupies positions row_begin(r) .. row_end(r) - 1.
//
// Both kernels allocate nothing, keep no state and only read the matrix, so
// several threads may apply the same matrix at once.
#pragma once

namespace sparse_blas {

// y = op(A) x for the general m x m matrix A given by val, rowindex (m + 1
// row starts) and col.  trans 'N' or 'n': y(i) = sum over row i of
// val(k) * x(col(k)), formed as two partial sums (the row's odd and even
// positions) added at the end; every one of the m results is written (0 for
// an empty row), whatever y held.  trans 'T' or 't' (also 'C'): y = A^T x.
// Any column number may stand in a row under 'N' as long as x is long enough
// (rectangular use); under 'T' columns must lie in 1..m.
void csr_gemv(char trans, int m, const double* val, const int* rowindex, const int* col,
              const double* x, double* y);

// C := alpha op(A) B + beta C for the sparse m x k matrix A and the dense
// column-major matrices B and C with n columns.  op(A) is A for trans 'N'
// (B is k x n, C is m x n) and A^T for trans 'T' (B is m x n, C is k x n).
// descr names the matrix kind: only a general matrix, first letter 'G', is
// supported (no symmetry or triangle is assumed); indices are 1-based.
// row_begin(r) and row_end(r) are the first and one-past-last positions of
// row r (usually rowindex and rowindex + 1).  beta 0 assigns: whatever C held
// (NaN included) plays no part.
void csr_mm(char trans, int m, int n, int k, double alpha, const char* descr, const double* val,
            const int* col, const int* row_begin, const int* row_end, const double* b, int ldb,
            double beta, double* c, int ldc);

} // namespace sparse_blas
