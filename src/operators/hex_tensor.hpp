// The tensor-product kernel of the fast-diagonalisation preconditioners of
// hexahedral runs (hex_fdm.hpp, hex_schwarz.hpp): three one-dimensional
// matrices applied along the three indices of a cube of values.
#pragma once

namespace hex_operator {

// out = (B3 (x) B2 (x) B1) in for one element, each B given by its columns
// (B(i, a) at B[a n + i]), B1 along the first tensor index (the fastest);
// each pass sums over a in ascending order from zero.  t1, t2 hold n^3
// values each.
template <int NT>
[[gnu::always_inline]] inline void tensor3(int n_run, const double* B1, const double* B2, const double* B3,
                                           const double* in, double* out, double* t1, double* t2) {
    const int n = NT > 0 ? NT : n_run;
    const int P = n * n;
    // Along the first index.
    for (int jk = 0; jk < P; ++jk) {
        double* o = t1 + n * jk;
        const double* line = in + n * jk;
#pragma omp simd
        for (int i = 0; i < n; ++i) o[i] = 0.0;
        for (int a = 0; a < n; ++a) {
            const double c = line[a];
            const double* col = B1 + n * a;
#pragma omp simd
            for (int i = 0; i < n; ++i) o[i] += col[i] * c;
        }
    }
    // Along the second.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            double* o = t2 + n * j + P * k;
#pragma omp simd
            for (int i = 0; i < n; ++i) o[i] = 0.0;
            for (int a = 0; a < n; ++a) {
                const double c = B2[j + n * a];
                const double* line = t1 + n * a + P * k;
#pragma omp simd
                for (int i = 0; i < n; ++i) o[i] += c * line[i];
            }
        }
    // Along the third, over whole planes.
    for (int k = 0; k < n; ++k) {
        double* o = out + P * k;
#pragma omp simd
        for (int ij = 0; ij < P; ++ij) o[ij] = 0.0;
        for (int a = 0; a < n; ++a) {
            const double c = B3[k + n * a];
            const double* plane = t2 + P * a;
#pragma omp simd
            for (int ij = 0; ij < P; ++ij) o[ij] += c * plane[ij];
        }
    }
}

}  // namespace hex_operator
