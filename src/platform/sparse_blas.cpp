#include "platform/sparse_blas.hpp"

namespace sparse_blas {

void csr_gemv(char trans, int m, const double* val, const int* rowindex, const int* col,
              const double* x, double* y) {
    // Shift once so that the 1-based positions and columns index directly.
    const double* v1 = val - 1;
    const int* c1 = col - 1;
    const double* x1 = x - 1;
    if (trans == 'N' || trans == 'n') {
        // Two partial sums (even and odd positions of the row) halve the chain
        // of dependent additions; the row's result is their sum.
        for (int i = 0; i < m; ++i) {
            double even = 0.0, odd = 0.0;
            int p = rowindex[i];
            const int end = rowindex[i + 1];
            for (; p + 1 < end; p += 2) {
                even += v1[p] * x1[c1[p]];
                odd += v1[p + 1] * x1[c1[p + 1]];
            }
            if (p < end) even += v1[p] * x1[c1[p]];
            y[i] = even + odd;
        }
        return;
    }
    double* y1 = y - 1;
    for (int i = 0; i < m; ++i) y[i] = 0.0;
    for (int i = 0; i < m; ++i) {
        const double xi = x[i];
        for (int p = rowindex[i]; p < rowindex[i + 1]; ++p) y1[c1[p]] += v1[p] * xi;
    }
}

namespace {
// C(1..rows, c) := beta C(1..rows, c), assigning when beta is 0.
void scale_column(double* cc, int rows, double beta) {
    if (beta == 0.0) {
        for (int i = 0; i < rows; ++i) cc[i] = 0.0;
    } else if (beta != 1.0) {
        for (int i = 0; i < rows; ++i) cc[i] *= beta;
    }
}
} // namespace

void csr_mm(char trans, int m, int n, int k, double alpha, const char* descr, const double* val,
            const int* col, const int* row_begin, const int* row_end, const double* b, int ldb,
            double beta, double* c, int ldc) {
    (void)descr; // only the general kind exists in this system
    const double* v1 = val - 1;
    const int* c1 = col - 1;
    const bool transposed = !(trans == 'N' || trans == 'n');
    for (int j = 0; j < n; ++j) {
        const double* bj = b + static_cast<long>(j) * ldb;
        double* cj = c + static_cast<long>(j) * ldc;
        if (transposed) {
            // C(:, j) (k entries) gathers row r of A times B(r, j).
            scale_column(cj, k, beta);
            double* cj1 = cj - 1;
            for (int r = 0; r < m; ++r) {
                const double br = bj[r];
                for (int p = row_begin[r]; p < row_end[r]; ++p) cj1[c1[p]] += (alpha * v1[p]) * br;
            }
        } else {
            const double* bj1 = bj - 1;
            for (int r = 0; r < m; ++r) {
                double sum = 0.0;
                for (int p = row_begin[r]; p < row_end[r]; ++p) sum += v1[p] * bj1[c1[p]];
                cj[r] = (beta == 0.0 ? 0.0 : beta * cj[r]) + alpha * sum;
            }
        }
    }
}

} // namespace sparse_blas
