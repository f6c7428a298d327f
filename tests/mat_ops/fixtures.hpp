// Shared helpers of the matrix tests: model matrices in dense form, their CSR
// forms, a dense reference solve, and console capture.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "operators/mat_ops.hpp"
#include "platform/blas_lapack.hpp"

namespace fx {

// Dense n x n matrix, column by column.
struct Dense {
    int n = 0;
    std::vector<double> a;
    explicit Dense(int order) : n(order), a(static_cast<size_t>(order) * order, 0.0) {}
    double& operator()(int i, int j) { return a[static_cast<size_t>((i - 1) + (j - 1) * n)]; }
    double operator()(int i, int j) const { return a[static_cast<size_t>((i - 1) + (j - 1) * n)]; }
};

// Five-point Laplacian of a k x k grid with Dirichlet borders, plus shift on
// the diagonal: SPD for shift > -lambda_min (about -8 sin^2(pi/(2(k+1)))),
// indefinite and regular for a shift between two eigenvalues.  skew adds
// an antisymmetric part on the same pattern (structurally symmetric).
inline Dense grid_laplacian(int k, double shift, double skew = 0.0) {
    Dense d(k * k);
    auto id = [k](int i, int j) { return (j - 1) * k + i; };
    for (int j = 1; j <= k; ++j)
        for (int i = 1; i <= k; ++i) {
            const int p = id(i, j);
            d(p, p) = 4.0 + shift;
            if (i < k) { d(p, id(i + 1, j)) = -1.0 + skew; d(id(i + 1, j), p) = -1.0 - skew; }
            if (j < k) { d(p, id(i, j + 1)) = -1.0 + 0.5 * skew; d(id(i, j + 1), p) = -1.0 - 0.5 * skew; }
        }
    return d;
}

// The Neumann Laplacian of a k x k grid (singular: constants are in its null
// space) bordered by a row and a column of ones and a zero corner: regular,
// symmetric, indefinite.
inline Dense bordered_neumann(int k) {
    const int m = k * k;
    Dense d(m + 1);
    auto id = [k](int i, int j) { return (j - 1) * k + i; };
    auto link = [&d](int p, int q) {
        d(p, q) -= 1.0; d(q, p) -= 1.0; d(p, p) += 1.0; d(q, q) += 1.0;
    };
    for (int j = 1; j <= k; ++j)
        for (int i = 1; i <= k; ++i) {
            if (i < k) link(id(i, j), id(i + 1, j));
            if (j < k) link(id(i, j), id(i, j + 1));
        }
    for (int p = 1; p <= m; ++p) { d(p, m + 1) = 1.0; d(m + 1, p) = 1.0; }
    return d;
}

// The bordered form of a pressure system without given values: the Neumann
// Laplacian of bordered_neumann, plus a shift on the diagonal, with a
// border column of ones and a last row of zeros but for ones in its last
// two columns.
inline Dense pressure_border(int k, double shift = 0.0) {
    Dense d = bordered_neumann(k);
    const int m = k * k;
    for (int p = 1; p <= m; ++p) {
        d(m + 1, p) = 0.0;
        d(p, p) += shift;
    }
    d(m + 1, m) = 1.0;
    d(m + 1, m + 1) = 1.0;
    return d;
}

// CSR of the non-zero entries of d (upper: only columns >= row), rows in
// increasing column order; the diagonal is always stored.
inline mat_ops::CSR_MATRIX to_csr(const Dense& d, bool upper) {
    mat_ops::CSR_MATRIX m;
    mat_ops::INIT_CSR(m, d.n);
    for (int i = 1; i <= d.n; ++i) {
        std::vector<int> cols;
        std::vector<double> vals;
        for (int j = upper ? i : 1; j <= d.n; ++j)
            if (d(i, j) != 0.0 || i == j) { cols.push_back(j); vals.push_back(d(i, j)); }
        mat_ops::SET_ROW_CSR(m, i, cols, vals);
    }
    mat_ops::TRIM_CSR(m);
    return m;
}

// x = d^-1 b by dense LU with partial pivoting.
inline std::vector<double> dense_solve(const Dense& d, const std::vector<double>& b) {
    std::vector<double> a = d.a, x = b;
    std::vector<int> ipiv(static_cast<size_t>(d.n));
    int n = d.n, one = 1, info = 0;
    dgesv_(&n, &one, a.data(), &n, ipiv.data(), x.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return x;
}

inline std::vector<double> test_rhs(int n) {
    std::vector<double> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = std::sin(1.0 + 0.37 * i) + 0.1 * (i % 5);
    return b;
}

inline double rel_diff(const std::vector<double>& x, const std::vector<double>& y) {
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        num = std::max(num, std::fabs(x[i] - y[i]));
        den = std::max(den, std::fabs(y[i]));
    }
    return num / den;
}

// Standard output of fn, split into lines.
template <typename F>
std::vector<std::string> captured_lines(F&& fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs fn in a child process whose standard output goes to a file; returns
// the child's exit status (-1 if it did not exit) and its output lines.
struct ChildResult {
    int status = -1;
    std::vector<std::string> lines;
};
ChildResult run_in_child(const std::function<void()>& fn);

} // namespace fx
