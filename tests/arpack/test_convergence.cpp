// The iteration on explicit matrices: converged Ritz values against exact
// eigenvalues, and their error estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "arpack/arpack_support.hpp"
#include "stability/arpack.hpp"
#include "stability/arpack_lapack.hpp"

using namespace arpack_test;

namespace {

const double EPS23 = std::pow(arpack::la::lamch('E'), 0.6666666666666666);

struct Outcome {
    RunResult run;
    int ido = 0;
};

Outcome solve(const Dense& a, const std::string& which, int nev, int ncv, double tol, int maxit = 500) {
    Iteration it;
    it.setup(a.n, nev, ncv, which, tol, maxit);
    testing::internal::CaptureStdout();
    Outcome o;
    o.run = run_to_end(it, [&](const double* x, double* y) { a.apply(x, y); });
    testing::internal::GetCapturedStdout();
    o.ido = it.ido;
    return o;
}

// The converged values match exact eigenvalues to 1e-8 relative, belong to
// the wanted end of the spectrum, and their estimates pass the test.
void check_converged(const Outcome& o, const std::vector<cplx>& exact, const std::string& which, int nev,
                     double tol) {
    ASSERT_EQ(o.ido, 99);
    ASSERT_EQ(o.run.info, 0);
    const int nconv = o.run.nconv;
    ASSERT_GE(nconv, nev);
    // The key of the nev-th most wanted exact eigenvalue.
    std::vector<double> keys;
    for (cplx z : exact) keys.push_back(want_key(which, z));
    std::sort(keys.rbegin(), keys.rend());
    const double kth = keys[static_cast<size_t>(nev - 1)];
    double scale = 0.0;
    for (cplx z : exact) scale = std::max(scale, std::abs(z));

    for (int k = 0; k < nconv; ++k) {
        const cplx theta(o.run.ritzr[k], o.run.ritzi[k]);
        double best = 1e300;
        for (cplx z : exact) best = std::min(best, std::abs(theta - z));
        EXPECT_LE(best, 1e-8 * std::max(std::abs(theta), 1e-3 * scale))
            << which << " value " << k << " = " << theta;
        EXPECT_GE(want_key(which, theta), kth - 1e-6 * scale) << which << " value " << k << " = " << theta;
        EXPECT_LE(o.run.bounds[k], tol * std::max(EPS23, std::abs(theta))) << which << " bound " << k;
    }
}

bool contains_value(const RunResult& r, double value) {
    for (int k = 0; k < r.nconv; ++k)
        if (std::fabs(r.ritzr[k] - value) <= 1e-8 * std::fabs(value) && r.ritzi[k] == 0.0) return true;
    return false;
}

} // namespace

TEST(ArpackConvergence, QuasiTriangularEveryWhich) {
    // Every ordering has a clearly separated wanted set: exactly four real
    // values (the "SI" set), small magnitudes far below the others ("SM").
    // The spectrum lies in the right half-plane: values of smallest modulus
    // surrounded by the others could not be filtered out by polynomials.
    const std::vector<double> reals = {9.0, 6.5, 0.05, 0.12};
    const std::vector<cplx> pairs = {{0.5, 5.5}, {2.0, 3.5}, {7.0, 1.2},  {3.0, 2.0}, {1.5, 2.5},
                                     {5.2, 0.8}, {1.2, 1.5}, {0.25, 0.1}, {1.0, 0.6}, {0.7, 0.9}};
    const std::vector<cplx> exact = schur_spectrum(reals, pairs);
    const double tol = 1e-10;
    for (double scale : {0.0, 0.1, 1.0}) {
        const Dense a = schur_matrix(reals, pairs, scale, 7);
        for (const char* which : {"LM", "SM", "LR", "SR", "LI", "SI"}) {
            SCOPED_TRACE(std::string(which) + " upper scale " + std::to_string(scale));
            const int nev = 4, ncv = 16;
            Outcome o = solve(a, which, nev, ncv, tol, 300);
            check_converged(o, exact, which, nev, tol);
        }
    }
}

TEST(ArpackConvergence, NonsymmetricTridiagonal) {
    const int n = 50;
    const Dense a = tridiagonal(n, -1.1, 2.0, -0.9);
    std::vector<cplx> exact;
    for (int j = 1; j <= n; ++j) exact.emplace_back(2.0 + 2.0 * std::sqrt(0.99) * std::cos(j * M_PI / 51.0), 0.0);
    const double tol = 1e-12;
    {
        Outcome o = solve(a, "LM", 3, 20, tol);
        check_converged(o, exact, "LM", 3, tol);
        EXPECT_TRUE(contains_value(o.run, 3.9862005460553154));
    }
    {
        Outcome o = solve(a, "SM", 3, 25, tol, 5000);
        check_converged(o, exact, "SM", 3, tol);
        EXPECT_TRUE(contains_value(o.run, 0.013799453944684625));
    }
}

TEST(ArpackConvergence, RandomMatricesAgainstDgeev) {
    const double tol = 1e-10;
    for (unsigned seed : {11u, 12u}) {
        const Dense a = random_matrix(200, seed);
        const std::vector<cplx> exact = eigenvalues(a);
        for (const char* which : {"LM", "LR"}) {
            SCOPED_TRACE(std::string(which) + " seed " + std::to_string(seed));
            Outcome o = solve(a, which, 6, 40, tol, 3000);
            check_converged(o, exact, which, 6, tol);
        }
    }
}

TEST(ArpackConvergence, GeneralizedProblemWithBProducts) {
    // A x = lambda B x with B = diag(1 + i/n), run as OP = B^-1 A with the
    // B-inner product: the iteration asks for B products as well.
    const int n = 40;
    const Dense a = tridiagonal(n, -1.1, 2.0, -0.9);
    Dense b{n, std::vector<double>(static_cast<size_t>(n) * n, 0.0)};
    Dense op = a;
    for (int i = 1; i <= n; ++i) {
        b(i, i) = 1.0 + static_cast<double>(i) / n;
        for (int j = 1; j <= n; ++j) op(i, j) = a(i, j) / b(i, i);
    }
    const std::vector<cplx> exact = eigenvalues(op);
    const double tol = 1e-12;
    Iteration it;
    it.setup(n, 3, 10, "LM", tol, 300);
    it.bmat = "G";
    it.iparam[6] = 2;
    testing::internal::CaptureStdout();
    Outcome o;
    o.run = run_to_end(
        it, [&](const double* x, double* y) { op.apply(x, y); }, {},
        [&](const double* x, double* y) { b.apply(x, y); });
    testing::internal::GetCapturedStdout();
    o.ido = it.ido;
    check_converged(o, exact, "LM", 3, tol);
    bool saw_start = false, saw_b = false;
    for (const auto& r : o.run.requests) {
        saw_start = saw_start || r.ido == -1;
        saw_b = saw_b || r.ido == 2;
    }
    EXPECT_TRUE(saw_start);
    EXPECT_TRUE(saw_b);
    EXPECT_EQ(it.iparam[9], arpack::ARPACK_VARS_STATN.NBX);
    EXPECT_GT(it.iparam[9], 0);
}
