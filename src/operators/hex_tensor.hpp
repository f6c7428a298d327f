// The tensor-product kernel of the fast-diagonalisation preconditioners of
// hexahedral runs (hex_fdm.hpp, hex_schwarz.hpp): three one-dimensional
// matrices applied along the three indices of a cube of values.
#pragma once

#include <cstddef>
#include <utility>

#include "core/simd_lanes.hpp"

namespace hex_operator {

// out[0 .. L) = sum over a < n of coef[a cs] src[a ss + 0 .. L), the sum of
// each entry in ascending a from zero, a multiply and an add a term (the
// bits of the plain loop).  The sums stay in vectors of four and two
// doubles, in registers (runs of more than 32 entries go 32 at a time):
// each vector of four is indexed by a constant only (the pack Q), which
// keeps it out of memory; an index the compiler meets as a variable keeps
// the sums on the stack, a store and a load every term.
template <int L, std::size_t... Q>
[[gnu::always_inline]] inline void register_line_sums(double* out, const double* src, long ss, const double* coef,
                                                      long cs, int n, std::index_sequence<Q...>) {
    constexpr int Q4 = L / 4, Q2 = (L % 4) / 2, Q1 = L % 2;
    [[maybe_unused]] core::vec4 a4[Q4 > 0 ? Q4 : 1] = {};
    core::vec2 a2 = {0.0, 0.0};
    double a1 = 0.0;
    for (int a = 0; a < n; ++a) {
        const double c = coef[a * cs];
        const double* x = src + a * ss;
        [[maybe_unused]] const auto term = [&](core::vec4& sum, int q) {
            core::vec4 v;
            __builtin_memcpy(&v, x + 4 * q, sizeof v);
            sum += v * c;
        };
        (term(a4[Q], static_cast<int>(Q)), ...);
        if constexpr (Q2 > 0) {
            core::vec2 v;
            __builtin_memcpy(&v, x + 4 * Q4, sizeof v);
            a2 += v * c;
        }
        if constexpr (Q1 > 0) a1 += x[L - 1] * c;
    }
    [[maybe_unused]] const auto put = [&](const core::vec4 sum, int q) { __builtin_memcpy(out + 4 * q, &sum, sizeof sum); };
    (put(a4[Q], static_cast<int>(Q)), ...);
    if constexpr (Q2 > 0) __builtin_memcpy(out + 4 * Q4, &a2, sizeof a2);
    if constexpr (Q1 > 0) out[L - 1] = a1;
}

template <int L>
[[gnu::always_inline]] inline void line_sums(double* out, const double* src, long ss, const double* coef, long cs,
                                             int n) {
    if constexpr (L > 32) {
        for (int c0 = 0; c0 + 32 <= L; c0 += 32) line_sums<32>(out + c0, src + c0, ss, coef, cs, n);
        if constexpr (L % 32 != 0) line_sums<L % 32>(out + (L - L % 32), src + (L - L % 32), ss, coef, cs, n);
    } else {
        register_line_sums<L>(out, src, ss, coef, cs, n, std::make_index_sequence<static_cast<std::size_t>(L / 4)>{});
    }
}

// out = (B3 (x) B2 (x) B1) in for one element, each B given by its columns
// (B(i, a) at B[a n + i]), B1 along the first tensor index (the fastest);
// each pass sums over a in ascending order from zero.  t1, t2 hold n^3
// values each.
template <int NT>
[[gnu::always_inline]] inline void tensor3(int n_run, const double* B1, const double* B2, const double* B3,
                                           const double* in, double* out, double* t1, double* t2) {
    if constexpr (NT > 0) {
        constexpr int n = NT, P = NT * NT;
        // Along the first index: column a of B1 times in(a, j, k).
        for (int jk = 0; jk < P; ++jk) line_sums<n>(t1 + n * jk, B1, n, in + n * jk, 1, n);
        // Along the second: B2(j, a) times the line (., a, k).
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j) line_sums<n>(t2 + n * j + P * k, t1 + P * k, n, B2 + j, n, n);
        // Along the third, over whole planes.
        for (int k = 0; k < n; ++k) line_sums<P>(out + P * k, t2, P, B3 + k, n, n);
        return;
    }
    const int n = n_run;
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
