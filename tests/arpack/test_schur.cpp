// Double-shift QR iteration on Hessenberg matrices and the Ritz estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arpack/arpack_support.hpp"
#include "platform/blas_lapack.hpp"
#include "stability/arpack.hpp"

using namespace arpack_test;

namespace {

// Runs arpack::DLAQRB and arpack::DNEIGH on random upper Hessenberg matrices and compares
// eigenvalues, Schur form and error estimates with reference values. The two sides may list
// eigenvalues in different orders, so match pairs them up before anything is compared. Small
// hand-made matrices then cover the edge cases: already triangular input, a zero diagonal, and
// orders 0 and 1. Dense is indexed from 1 as h(row, column), while the plain vectors start at 0,
// hence the many i - 1.
Dense random_hessenberg(int n, unsigned seed) {
    Dense h = random_matrix(n, seed);
    // Clearing starts at row j + 2, so the first subdiagonal keeps its random entries: for n = 5,
    // column 2 loses rows 4 and 5.
    for (int j = 1; j <= n; ++j)
        for (int i = j + 2; i <= n; ++i) h(i, j) = 0.0;
    return h;
}

// Pairs every value of `got` with a distinct nearest value of `want`;
// returns the index into `want` for each.
std::vector<int> match(const std::vector<cplx>& got, const std::vector<cplx>& want) {
    // The choice is greedy, in the order of got, and want must hold at least as many values;
    // otherwise best would still be -1 when it is used as an index.
    std::vector<int> idx;
    // Marking values as taken makes a double eigenvalue count twice only if want also holds it
    // twice.
    std::vector<bool> used(want.size(), false);
    for (cplx g : got) {
        int best = -1;
        for (size_t k = 0; k < want.size(); ++k)
            if (!used[k] && (best < 0 || std::abs(g - want[k]) < std::abs(g - want[static_cast<size_t>(best)])))
                best = static_cast<int>(k);
        used[static_cast<size_t>(best)] = true;
        idx.push_back(best);
    }
    return idx;
}

// DGEEV eigenvalues and unit right eigenvectors' last components (modulus).
void eig_with_last_components(const Dense& a, std::vector<cplx>& values, std::vector<double>& last) {
    // DGEEV overwrites its input matrix, so it works on a copy.
    Dense c = a;
    const int n = a.n;
    std::vector<double> wr(n), wi(n), vr(static_cast<size_t>(n) * n), work(static_cast<size_t>(8) * n);
    const int lwork = static_cast<int>(work.size());
    // Left eigenvectors are not requested and vl is not referenced, but its leading dimension must
    // still be at least 1.
    int info = 0, one = 1;
    double vl[1];
    const char jn = 'N', jv = 'V';
    dgeev_(&jn, &jv, &n, c.a.data(), &n, wr.data(), wi.data(), vl, &one, vr.data(), &n, work.data(), &lwork, &info,
           1, 1);
    // ASSERT_EQ returns from the function it stands in, which therefore has to be void; the
    // results leave through the reference parameters.
    ASSERT_EQ(info, 0);
    values.clear();
    last.clear();
    // DGEEV stores a complex pair in two neighbouring columns, real part first and imaginary part
    // second, with the positive imaginary eigenvalue leading.
    for (int j = 0; j < n; ++j) {
        values.emplace_back(wr[j], wi[j]);
        auto col = [&](int k) { return &vr[static_cast<size_t>(k) * n]; };
        if (wi[j] == 0.0) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += col(j)[i] * col(j)[i];
            last.push_back(std::fabs(col(j)[n - 1]) / std::sqrt(s));
        } else {
            // The second member of a pair starts one column back: for a pair in columns 2 and 3, j
            // = 3 gives re = 2. Conjugate vectors have equal moduli, so both members get the same
            // number.
            const int re = wi[j] > 0 ? j : j - 1;
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += col(re)[i] * col(re)[i] + col(re + 1)[i] * col(re + 1)[i];
            last.push_back(std::hypot(col(re)[n - 1], col(re + 1)[n - 1]) / std::sqrt(s));
        }
    }
}

} // namespace

TEST(ArpackSchur, EigenvaluesEqualDgeevAndSchurFormIsStandard) {
    for (int n = 2; n <= 30; n += 2) {
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE("order " + std::to_string(n) + " seed " + std::to_string(seed));
            // The seed combines order and case number, giving 401 and 402 for order 4, so no two
            // rounds share a matrix.
            const Dense h0 = random_hessenberg(n, 100 * n + seed);
            // DLAQRB replaces h by its Schur form; h0 keeps the original for the reference
            // eigenvalues and the norm.
            Dense h = h0;
            std::vector<double> wr(n), wi(n), z(n);
            int info = -1;
            arpack::DLAQRB(true, n, 1, n, h.a.data(), n, wr.data(), wi.data(), z.data(), info);
            ASSERT_EQ(info, 0);
            std::vector<cplx> got;
            for (int i = 0; i < n; ++i) got.emplace_back(wr[i], wi[i]);
            const std::vector<cplx> want = eigenvalues(h0);
            const auto idx = match(got, want);
            // The tolerance scales with the matrix norm, since rounding errors in eigenvalues grow
            // with the size of the entries.
            for (int i = 0; i < n; ++i) EXPECT_LE(std::abs(got[i] - want[idx[i]]), 1e-10 * h0.norm_fro()) << i;
            // Quasi-triangular, standard 2x2 blocks, pairs with positive
            // imaginary part first, and a unit Schur-vector row.
            double zn = 0.0;
            for (int i = 1; i <= n; ++i) {
                zn += z[i - 1] * z[i - 1];
                for (int r = i + 2; r <= n; ++r) EXPECT_EQ(h(r, i), 0.0);
                if (i < n && h(i + 1, i) != 0.0) {
                    // Equal diagonal entries a and off-diagonal entries b and c of opposite sign
                    // give the eigenvalues a +- i sqrt(|b c|). A block with real eigenvalues would
                    // have to be split, so it fails here.
                    EXPECT_EQ(h(i, i), h(i + 1, i + 1));
                    EXPECT_LT(h(i + 1, i) * h(i, i + 1), 0.0);
                    EXPECT_GT(wi[i - 1], 0.0);
                    EXPECT_EQ(wi[i], -wi[i - 1]);
                }
            }
            // z is one row of an orthogonal matrix, so its squares add up to 1 whatever rotations
            // were applied.
            EXPECT_NEAR(zn, 1.0, 1e-13);
        }
    }
}

TEST(ArpackSchur, RitzEstimatesAreLastComponentsOfUnitEigenvectors) {
    for (int n : {3, 5, 8, 13, 20}) {
        SCOPED_TRACE("order " + std::to_string(n));
        const Dense h = random_hessenberg(n, 7 * n);
        const Dense h_before = h;
        // A factor other than 1 makes a missing multiplication by rnorm visible.
        const double rnorm = 0.37;
        std::vector<double> rr(n), ri(n), bd(n), q(static_cast<size_t>(n) * n), workl(static_cast<size_t>(n) * (n + 3));
        int ierr = -1;
        arpack::DNEIGH(rnorm, n, h.a.data(), n, rr.data(), ri.data(), bd.data(), q.data(), n, workl.data(), ierr);
        ASSERT_EQ(ierr, 0);
        EXPECT_EQ(h.a, h_before.a); // H is only read
        std::vector<cplx> values;
        std::vector<double> last;
        eig_with_last_components(h, values, last);
        std::vector<cplx> got;
        for (int i = 0; i < n; ++i) got.emplace_back(rr[i], ri[i]);
        const auto idx = match(got, values);
        for (int i = 0; i < n; ++i) {
            EXPECT_LE(std::abs(got[i] - values[idx[i]]), 1e-10 * h.norm_fro());
            // A component of a unit vector is at most 1, so the estimates do not exceed 0.37 and
            // an absolute tolerance is enough.
            EXPECT_NEAR(bd[i], rnorm * last[idx[i]], 1e-9) << i;
            // A positive imaginary part marks the first of a pair, so entry i + 1 exists and
            // belongs to the conjugate.
            if (ri[i] > 0.0) {
                EXPECT_EQ(bd[i], bd[i + 1]);
            }
        }
    }
}

TEST(ArpackSchur, UpperTriangularIsLeftUntouched) {
    const int n = 6;
    Dense h = random_matrix(n, 5);
    for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i) h(i, j) = 0.0;
    const Dense before = h;
    // The 9.0 fill shows that zeros found later were written by the call.
    std::vector<double> wr(n), wi(n, 9.0), z(n, 9.0);
    int info = -1;
    arpack::DLAQRB(true, n, 1, n, h.a.data(), n, wr.data(), wi.data(), z.data(), info);
    EXPECT_EQ(info, 0);
    // Comparing bytes is stricter than ==, which would let a zero change its sign.
    EXPECT_EQ(std::memcmp(h.a.data(), before.a.data(), h.a.size() * sizeof(double)), 0);
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(wr[i - 1], before(i, i));
        EXPECT_EQ(wi[i - 1], 0.0);
        // Without any rotation z stays the last row of the identity.
        EXPECT_EQ(z[i - 1], i == n ? 1.0 : 0.0);
    }
}

TEST(ArpackSchur, ZeroDiagonalPairUsesBlockNorm) {
    // The leading block [[0, 1], [1e-20, 0]] has two zero diagonal entries:
    // only the one-norm of the block shows 1e-20 to be negligible.  It is then
    // set to zero and both eigenvalues are exactly 0; otherwise the block
    // would be standardised with eigenvalues +-1e-10.
    const int n = 3;
    // The entries run column by column: (0, 1e-20, 0), (1, 0, 0) and (1, 1, 2).
    Dense h{n, {0.0, 1e-20, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 2.0}};
    std::vector<double> wr(n), wi(n), z(n);
    int info = -1;
    arpack::DLAQRB(true, n, 1, n, h.a.data(), n, wr.data(), wi.data(), z.data(), info);
    EXPECT_EQ(info, 0);
    // A limit scaled by the two diagonal entries would be 0, and 1e-20 is above that; scaled by a
    // norm of at least 1 it is about 1e-16, well above 1e-20.
    EXPECT_EQ(h(2, 1), 0.0);
    EXPECT_EQ(wr, (std::vector<double>{0.0, 0.0, 2.0}));
    EXPECT_EQ(wi, (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST(ArpackSchur, SmallOrders) {
    {
        // Order 0: nothing at all.
        int info = -1;
        // The pointers are null, so the call has to return before touching an array, yet still set
        // info.
        arpack::DLAQRB(true, 0, 1, 0, nullptr, 1, nullptr, nullptr, nullptr, info);
        EXPECT_EQ(info, 0);
    }
    {
        // A 1 by 1 matrix: its estimate is the residual norm itself, whatever
        // the bounds array held before.
        double h = 2.5, rr = 0, ri = 0, bd = 7.0, q = 0, workl[4];
        int ierr = -1;
        arpack::DNEIGH(0.25, 1, &h, 1, &rr, &ri, &bd, &q, 1, workl, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(rr, 2.5);
        // The only unit eigenvector has a last component of modulus 1, which gives 0.25 * 1.
        EXPECT_EQ(bd, 0.25);
    }
}
