// Eigenproblems solved by the complex iteration and its post-processing,
// checked against known spectra and LAPACK references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "stability/zarpack.hpp"
#include "zarpack/zarpack_support.hpp"

using namespace zarpack_test;

namespace {

Operators plain(const ZDense& a) {
    Operators ops;
    ops.op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    return ops;
}

// Every value of `got` matches a distinct value of `want` to `rel`.
void expect_same_set(std::vector<cplx> got, std::vector<cplx> want, double rel) {
    ASSERT_EQ(got.size(), want.size());
    for (cplx w : want) {
        auto best = std::min_element(got.begin(), got.end(),
                                     [&](cplx a, cplx b) { return std::abs(a - w) < std::abs(b - w); });
        ASSERT_NE(best, got.end());
        EXPECT_LE(std::abs(*best - w), rel * std::abs(w)) << "wanted " << w << " closest " << *best;
        got.erase(best);
    }
}

double residual_norm(const ZDense& a, const cplx* z, cplx d) {
    std::vector<cplx> az(static_cast<size_t>(a.n));
    a.apply(z, az.data());
    double s = 0.0;
    for (int i = 0; i < a.n; ++i) s += std::norm(az[static_cast<size_t>(i)] - d * z[i]);
    return std::sqrt(s);
}

class SpiralCriteria : public ::testing::TestWithParam<const char*> {};

TEST_P(SpiralCriteria, FindsTheFourWantedEigenvaluesWithVectors) {
    const std::string which = GetParam();
    const int n = 100;
    // The values of smallest magnitude of the spiral lie deep inside the
    // spectrum, where no Krylov method finds them; shifted by 150 they lie
    // on its edge.
    const double shift = which == "SM" ? 150.0 : 0.0;
    ZDense a = spiral_matrix(n);
    for (int i = 1; i <= n; ++i) a(i, i) += shift;
    auto spectrum = spiral_spectrum(n);
    for (auto& l : spectrum) l += shift;
    const auto want = most_wanted(spectrum, which, 4);

    ZIteration it;
    it.setup(n, 4, 20, which, 0.0, 3000);
    const RunResult r = run_to_end(it, plain(a));
    ASSERT_EQ(r.info, 0);
    ASSERT_GE(it.iparam[4], 4);
    EXPECT_EQ(it.iparam[8], r.op_requests);

    const std::vector<cplx> converged(r.ritz.begin(), r.ritz.begin() + 4);
    expect_same_set(converged, want, 1e-10);

    // Ritz vectors.
    ZIteration keep = it;
    Post p = post_process(it, true, "A", 0.0);
    ASSERT_EQ(p.info, 0);
    expect_same_set(std::vector<cplx>(p.d.begin(), p.d.begin() + 4), want, 1e-10);
    for (int j = 0; j < 4; ++j) {
        const cplx* z = &p.z[static_cast<size_t>(j) * n];
        double len = 0.0;
        for (int i = 0; i < n; ++i) len += std::norm(z[i]);
        EXPECT_NEAR(std::sqrt(len), 1.0, 1e-12);
        EXPECT_LE(residual_norm(a, z, p.d[static_cast<size_t>(j)]), 1e-8 * std::abs(p.d[static_cast<size_t>(j)]));
    }

    // Schur vectors: orthonormal.
    Post s = post_process(keep, true, "P", 0.0);
    ASSERT_EQ(s.info, 0);
    expect_same_set(std::vector<cplx>(s.d.begin(), s.d.begin() + 4), want, 1e-10);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) {
            cplx dot = 0.0;
            for (int i = 0; i < n; ++i)
                dot += std::conj(s.z[static_cast<size_t>(j) * n + i]) * s.z[static_cast<size_t>(k) * n + i];
            EXPECT_NEAR(std::abs(dot - (j == k ? 1.0 : 0.0)), 0.0, 1e-12);
        }
}

INSTANTIATE_TEST_SUITE_P(AllCriteria, SpiralCriteria, ::testing::Values("LM", "SM", "LR", "SR", "LI", "SI"));

TEST(ComplexArnoldi, DenseMatrixWithPlantedOutliers) {
    const int n = 200;
    ZDense a = random_matrix(n, 11);
    for (auto& v : a.a) v /= std::sqrt(static_cast<double>(n));
    a(1, 1) += cplx(6.0, 1.0);
    a(2, 2) += cplx(-1.0, 5.5);
    a(3, 3) += cplx(-4.5, -3.0);
    const auto want = most_wanted(eigenvalues(a), "LM", 3);

    ZIteration it;
    it.setup(n, 3, 15, "LM", 1e-13, 500);
    const RunResult r = run_to_end(it, plain(a));
    ASSERT_EQ(r.info, 0);
    Post p = post_process(it, false, "A", 0.0);
    ASSERT_EQ(p.info, 0);
    expect_same_set(std::vector<cplx>(p.d.begin(), p.d.begin() + 3), want, 1e-10);
}

// B = diag(1 + 0.5 cos j) and the spiral matrix as A.
struct Pencil {
    ZDense a = spiral_matrix(100);
    std::vector<double> b;
    Pencil() {
        for (int j = 1; j <= 100; ++j) b.push_back(1.0 + 0.5 * std::cos(j));
    }
    void apply_b(const cplx* x, cplx* y) const {
        for (size_t i = 0; i < b.size(); ++i) y[i] = b[i] * x[i];
    }
    std::vector<cplx> reference() const {
        ZDense c = a;
        for (int j = 1; j <= 100; ++j)
            for (int i = 1; i <= 100; ++i) c(i, j) /= b[static_cast<size_t>(i - 1)];
        return eigenvalues(c);
    }
};

TEST(ComplexArnoldi, ShiftInvertModeOfAPencilFindsTheEigenvaluesNearestTheShift) {
    const Pencil pen;
    const cplx sigma(10.3, 2.0);
    ZDense shifted = pen.a;
    for (int i = 1; i <= 100; ++i) shifted(i, i) -= sigma * pen.b[static_cast<size_t>(i - 1)];
    const LU lu(shifted);

    Operators ops;
    ops.op = [&](const cplx* x, cplx* y) {
        pen.apply_b(x, y);
        lu.solve(y);
    };
    ops.op_with_bx = [&](const cplx*, const cplx* bx, cplx* y) {
        std::copy(bx, bx + 100, y);
        lu.solve(y);
    };
    ops.b = [&](const cplx* x, cplx* y) { pen.apply_b(x, y); };

    ZIteration it;
    it.setup(100, 4, 20, "LM", 0.0, 300);
    it.bmat = "G";
    it.iparam[6] = 3;
    const RunResult r = run_to_end(it, ops);
    ASSERT_EQ(r.info, 0);
    EXPECT_GT(it.iparam[9], 0);

    const std::vector<cplx> want = {{12.7528824347775, 1.9238019166972},
                                    {8.26072132244954, 3.80335622043205},
                                    {3.90184645470695, 3.38392689027172},
                                    {3.95250711921592, -1.14351950045145}};
    ZIteration keep = it;
    Post p = post_process(it, true, "A", sigma);
    ASSERT_EQ(p.info, 0);
    expect_same_set(std::vector<cplx>(p.d.begin(), p.d.begin() + 4), want, 1e-9);
    // The same against LAPACK's eigenvalues of the pencil.
    std::vector<cplx> ref = pen.reference();
    std::sort(ref.begin(), ref.end(), [&](cplx x, cplx y) { return std::abs(x - sigma) < std::abs(y - sigma); });
    expect_same_set(std::vector<cplx>(p.d.begin(), p.d.begin() + 4), std::vector<cplx>(ref.begin(), ref.begin() + 4),
                    1e-10);
    // The corrected Ritz vectors solve A z = d B z.
    for (int j = 0; j < 4; ++j) {
        const cplx* z = &p.z[static_cast<size_t>(j) * 100];
        std::vector<cplx> az(100), bz(100);
        pen.a.apply(z, az.data());
        pen.apply_b(z, bz.data());
        double res = 0.0, len = 0.0;
        for (int i = 0; i < 100; ++i) {
            res += std::norm(az[static_cast<size_t>(i)] - p.d[static_cast<size_t>(j)] * bz[static_cast<size_t>(i)]);
            len += std::norm(z[i]);
        }
        EXPECT_LE(std::sqrt(res), 1e-8 * std::abs(p.d[static_cast<size_t>(j)]) * std::sqrt(len));
    }
    // Without vectors the transformed values are the same.
    Post q = post_process(keep, false, "A", sigma);
    ASSERT_EQ(q.info, 0);
    expect_same_set(std::vector<cplx>(q.d.begin(), q.d.begin() + 4), want, 1e-9);
}

TEST(ComplexArnoldi, RegularInverseModeOfAPencilFindsTheLargestEigenvalues) {
    const Pencil pen;
    Operators ops;
    ops.op = [&](const cplx* x, cplx* y) {
        pen.a.apply(x, y);
        for (size_t i = 0; i < 100; ++i) y[i] /= pen.b[i];
    };
    ops.b = [&](const cplx* x, cplx* y) { pen.apply_b(x, y); };

    ZIteration it;
    it.setup(100, 4, 20, "LM", 0.0, 1000);
    it.bmat = "G";
    it.iparam[6] = 2;
    const RunResult r = run_to_end(it, ops);
    ASSERT_EQ(r.info, 0);
    Post p = post_process(it, true, "A", 0.0);
    ASSERT_EQ(p.info, 0);

    const auto ref = most_wanted(pen.reference(), "LM", 5);
    expect_same_set(std::vector<cplx>(p.d.begin(), p.d.begin() + 4), std::vector<cplx>(ref.begin(), ref.begin() + 4),
                    1e-10);
    std::vector<double> moduli;
    for (int j = 0; j < 4; ++j) moduli.push_back(std::abs(p.d[static_cast<size_t>(j)]));
    std::sort(moduli.rbegin(), moduli.rend());
    const double expected[] = {178.4155, 177.5716, 164.8880, 163.5047};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(moduli[static_cast<size_t>(j)], expected[j], 1e-4);
    EXPECT_NEAR(std::abs(ref[4]), 140.38, 5e-3);
}

TEST(ComplexArnoldi, CallerSuppliedShiftsGiveTheSameEigenvalues) {
    const ZDense a = spiral_matrix(100);
    Operators ops = plain(a);
    ops.shifts = exact_shifts;
    ZIteration it;
    it.setup(100, 4, 20, "LR", 0.0, 3000);
    it.iparam[0] = 0;
    const RunResult r = run_to_end(it, ops);
    ASSERT_EQ(r.info, 0);
    EXPECT_TRUE(std::any_of(r.requests.begin(), r.requests.end(), [](const Request& q) { return q.ido == 3; }));
    expect_same_set(std::vector<cplx>(r.ritz.begin(), r.ritz.begin() + 4),
                    most_wanted(spiral_spectrum(100), "LR", 4), 1e-10);
}

TEST(ComplexArnoldi, StartInsideAnInvariantSubspaceIsReplacedAndStillConverges) {
    // span(e1, e2) is invariant (eigenvalues +1 and -1); the other values
    // are on the diagonal.
    const int n = 60;
    ZDense a(n);
    a(1, 2) = 1.0;
    a(2, 1) = 1.0;
    std::vector<cplx> rest;
    for (int j = 3; j <= n; ++j) {
        a(j, j) = cplx(j, 0.3 * std::sin(j));
        rest.push_back(a(j, j));
    }
    ZIteration it;
    it.setup(n, 4, 20, "LM", 0.0, 500);
    it.resid[0] = 1.0;
    it.info = 1;
    const RunResult r = run_to_end(it, plain(a));
    ASSERT_EQ(r.info, 0);
    EXPECT_GE(arpack::ARPACK_VARS_STATN.NRSTRT, 1);
    expect_same_set(std::vector<cplx>(r.ritz.begin(), r.ritz.begin() + 4), most_wanted(rest, "LM", 4), 1e-10);
}

} // namespace
