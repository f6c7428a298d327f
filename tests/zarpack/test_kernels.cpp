// The kernels of the iteration on their own: starting vector, factorisation
// steps, implicit shifts and the Ritz values with their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "stability/arpack.hpp"
#include "stability/zarpack.hpp"
#include "stability/zarpack_lapack.hpp"
#include "zarpack/zarpack_support.hpp"

using namespace zarpack_test;

namespace {

// Clears the global records by assigning value-initialised objects. The kernels keep their seed,
// first-call constants and request counters there between calls, so a test that compares a drawn
// vector or a count has to call this first; otherwise it sees what an earlier test left behind.
void reset_records() {
    arpack::ARPACK_VARS_GETV0 = {};
    arpack::ARPACK_VARS_NAITR = {};
    arpack::ARPACK_VARS_NAPPS = {};
    arpack::ARPACK_VARS_NAUPD = {};
    arpack::ARPACK_VARS_NAUP2 = {};
    arpack::ARPACK_VARS_STATN = {};
}

using Seq = std::vector<int>;

// ---------------------------------------------------------------------------
// Starting vector
// ---------------------------------------------------------------------------

struct Getv0 {
    int n;
    std::vector<cplx> v, resid, workd;
    // One-based offsets into workd, as the kernels deliver them; run() subtracts 1 before
    // indexing.
    int ipntr[3] = {0, 0, 0};
    // Together with ierr = 7 these are values a finished task does not leave behind in these
    // tests, so an output that was never written fails the comparison.
    double rnorm = -1.0;
    int ierr = 7;
    // resid and v start out as zeros, which the failing case below relies on. workd holds two
    // vectors of length n, one to read from and one to write to.
    explicit Getv0(int n_, int j) : n(n_), v(static_cast<size_t>(n_) * j), resid(n_), workd(2 * n_) {}

    // Runs a task, serving OP by `op` and B by `b`; returns the request codes.
    Seq run(const char* bmat, bool initv, int j, const std::function<void(const cplx*, cplx*)>& op,
            const std::function<void(const cplx*, cplx*)>& b) {
        Seq seq;
        int ido = 0;
        // The bound turns a kernel that never reports 99 into a failed comparison instead of an
        // endless loop, because the returned sequence then lacks its closing 99.
        for (int guard = 0; guard < 20; ++guard) {
            arpack::ZGETV0(ido, bmat, initv, n, j, v.data(), n, resid.data(), rnorm, ipntr, workd.data(), ierr);
            // Recorded before the exit test, so that the closing 99 is part of the sequence.
            seq.push_back(ido);
            if (ido == 99) break;
            cplx* x = &workd[static_cast<size_t>(ipntr[0] - 1)];
            cplx* y = &workd[static_cast<size_t>(ipntr[1] - 1)];
            if (ido == -1) {
                // OP reads the first half of workd and writes the second, and B below goes the
                // other way. With n = 8, OP maps entries 1..8 to 9..16 and B maps 9..16 back to
                // 1..8.
                EXPECT_EQ(ipntr[0], 1);
                EXPECT_EQ(ipntr[1], n + 1);
                op(x, y);
            } else {
                EXPECT_EQ(ido, 2);
                EXPECT_EQ(ipntr[0], n + 1);
                EXPECT_EQ(ipntr[1], 1);
                b(x, y);
            }
        }
        return seq;
    }
};

TEST(ComplexStartingVector, RequestSequences) {
    const int n = 8;
    ZDense a = random_matrix(n, 3);
    auto op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    auto b = [](const cplx* x, cplx* y) {
        // B is diagonal with weights 1.0 to 1.7, real and positive, so x^H B x is a valid squared
        // norm. The literal 8 has to stay equal to n, as it does in zero_op further down.
        for (int i = 0; i < 8; ++i) y[i] = (1.0 + 0.1 * i) * x[i];
    };

    // "I": no request; a random vector drawn from the seed 1, 3, 5, 7.
    reset_records();
    Getv0 g(n, 1);
    EXPECT_EQ(g.run("I", false, 1, op, b), (Seq{99}));
    std::vector<cplx> drawn(n);
    int seed[4] = {1, 3, 5, 7};
    // Distribution 2 of ZLARNV draws real and imaginary parts uniformly from (-1, 1).
    const int idist = 2;
    // ZLARNV advances seed in place. The vector can therefore be compared bit for bit, and the
    // advanced seed must match the one the kernel has stored for its next draw.
    zlarnv_(&idist, seed, &n, drawn.data());
    EXPECT_EQ(g.resid, drawn);
    EXPECT_EQ(g.ierr, 0);
    EXPECT_EQ(g.rnorm, arpack::zla::nrm2(n, drawn.data()));
    EXPECT_TRUE(std::equal(seed, seed + 4, arpack::ARPACK_VARS_GETV0.ISEED));
    // A reference to the global record and not a copy: the later checks of NOPX and NBX read the
    // counters as they stand after the resets in between.
    const auto& stat = arpack::ARPACK_VARS_STATN;
    EXPECT_EQ(stat.NOPX + stat.NBX, 0);

    // "G": OP, then B, then done; the result is OP times the drawn vector.
    reset_records();
    Getv0 h(n, 1);
    EXPECT_EQ(h.run("G", false, 1, op, b), (Seq{-1, 2, 99}));
    std::vector<cplx> opx(n), bopx(n);
    a.apply(drawn.data(), opx.data());
    EXPECT_EQ(h.resid, opx);
    b(opx.data(), bopx.data());
    // In the "G" case the norm is sqrt(|x^H B x|) and not the Euclidean one. The tolerance is
    // relative to the norm and leaves room for rounding in the two dot products.
    EXPECT_NEAR(h.rnorm, std::sqrt(std::abs(arpack::zla::dotc(n, opx.data(), bopx.data()))), 1e-14 * h.rnorm);
    EXPECT_EQ(stat.NOPX, 1);
    EXPECT_EQ(stat.NBX, 1);

    // A given vector with "I" and J = 1 comes back unchanged.
    Getv0 k(n, 1);
    // No component is zero and the parts differ, so a dropped entry or a swapped real and
    // imaginary part would show in the exact comparison.
    for (int i = 0; i < n; ++i) k.resid[static_cast<size_t>(i)] = cplx(i, -1.0);
    const auto given = k.resid;
    EXPECT_EQ(k.run("I", true, 1, op, b), (Seq{99}));
    EXPECT_EQ(k.resid, given);
    EXPECT_EQ(k.rnorm, arpack::zla::nrm2(n, given.data()));

    // A zero given vector with J > 1 fails after two passes: one OP and
    // three B requests.
    reset_records();
    Getv0 z(n, 3);
    // The first two columns become e1 and e2, the basis of J - 1 = 2 vectors that a start for
    // column 3 is orthogonalised against. resid keeps its zeros from the constructor.
    for (int i = 0; i < n; ++i) z.v[static_cast<size_t>(i)] = i == 0 ? 1.0 : 0.0;
    for (int i = 0; i < n; ++i) z.v[static_cast<size_t>(n + i)] = i == 1 ? 1.0 : 0.0;
    auto zero_op = [](const cplx*, cplx* y) { std::fill(y, y + 8, cplx(0.0)); };
    // The first 2 after the OP request serves the initial norm, and the other two belong to one
    // orthogonalisation pass each. The norm stays 0, so no pass can succeed and ierr becomes -1.
    EXPECT_EQ(z.run("G", true, 3, zero_op, b), (Seq{-1, 2, 2, 2, 99}));
    EXPECT_EQ(z.ierr, -1);
    EXPECT_EQ(z.rnorm, 0.0);
    EXPECT_EQ(stat.NOPX, 1);
    EXPECT_EQ(stat.NBX, 3);
}

TEST(ComplexStartingVector, OrthogonalisesAgainstTheBasisInOnePass) {
    const int n = 6;
    Getv0 g(n, 3);
    for (int i = 0; i < n; ++i) {
        g.v[static_cast<size_t>(i)] = i == 0 ? 1.0 : 0.0;
        // The second basis vector carries the phase i, which makes the conjugate in V^H r matter.
        // Here r(2) = 1 + i, the coefficient is conj(i)(1 + i) = 1 - i, and i(1 - i) = 1 + i
        // cancels it exactly; without the conjugate 2 + 2i would remain.
        g.v[static_cast<size_t>(n + i)] = i == 1 ? cplx(0.0, 1.0) : cplx(0.0);
        g.resid[static_cast<size_t>(i)] = cplx(1.0, i);
    }
    // With "I" and a given vector neither product is requested, so a call to this function is
    // itself a failure.
    auto none = [](const cplx*, cplx*) { ADD_FAILURE(); };
    EXPECT_EQ(g.run("I", true, 3, none, none), (Seq{99}));
    EXPECT_EQ(g.ierr, 0);
    // The first pass already removes both components exactly, so the norm stays large enough and
    // no refinement is counted.
    EXPECT_EQ(arpack::ARPACK_VARS_GETV0.ITER, 0);
    EXPECT_EQ(std::abs(g.resid[0]), 0.0);
    EXPECT_EQ(std::abs(g.resid[1]), 0.0);
    // Components outside the span of the two basis vectors come through without rounding, since
    // the basis has exact zeros there.
    EXPECT_EQ(g.resid[2], cplx(1.0, 2.0));
    EXPECT_NEAR(g.rnorm, arpack::zla::nrm2(n, g.resid.data()), 1e-15);
}

// ---------------------------------------------------------------------------
// Factorisation steps
// ---------------------------------------------------------------------------

struct Factorisation {
    int n, m;
    std::vector<cplx> v, h, resid, workd;
    double rnorm = 0.0;
    int ipntr[3] = {0, 0, 0};
    // V has leading dimension n and H has leading dimension m. workd holds three vectors of length
    // n, one more than the starting vector needs.
    Factorisation(int n_, int m_) : n(n_), m(m_), v(static_cast<size_t>(n_) * m_), h(static_cast<size_t>(m_) * m_),
                                    resid(n_), workd(3 * n_) {}
    // One-based and column-major, to match the formulas: with m = 12, H(2, 1) is h[1] and H(1, 2)
    // is h[12]. The column returned by V(j) is indexed from 0.
    cplx& H(int i, int j) { return h[static_cast<size_t>(j - 1) * m + (i - 1)]; }
    cplx* V(int j) { return &v[static_cast<size_t>(j - 1) * n]; }

    // Draws the starting vector and leaves it in resid with its norm in rnorm. extend() with k = 0
    // continues from these and from the contents of workd, so nothing may overwrite them in
    // between.
    void start(const char* bmat, const std::function<void(const cplx*, cplx*)>& b) {
        int ido = 0, ierr = 0;
        int ip[2];
        for (;;) {
            arpack::ZGETV0(ido, bmat, false, n, 1, v.data(), n, resid.data(), rnorm, ip, workd.data(), ierr);
            if (ido == 99) break;
            cplx* x = &workd[static_cast<size_t>(ip[0] - 1)];
            cplx* y = &workd[static_cast<size_t>(ip[1] - 1)];
            if (ido == -1)
                std::copy(x, x + n, y); // start from the random vector itself
            else
                b(x, y);
        }
    }
    // Extends from k to k + np steps, serving the requests; returns them.
    Seq extend(const char* bmat, int k, int np, const std::function<void(const cplx*, cplx*)>& op,
               const std::function<void(const cplx*, cplx*)>& b, int& info) {
        Seq seq;
        int ido = 0;
        // Far above the number of requests these small problems need; it only ends a run that
        // never reports 99.
        for (int guard = 0; guard < 10000; ++guard) {
            arpack::ZNAITR(ido, bmat, n, k, np, resid.data(), rnorm, v.data(), n, h.data(), m, ipntr, workd.data(),
                           info);
            seq.push_back(ido);
            if (ido == 99) break;
            cplx* x = &workd[static_cast<size_t>(ipntr[0] - 1)];
            cplx* y = &workd[static_cast<size_t>(ipntr[1] - 1)];
            if (ido == 1) {
                // For OP the input is the third vector of workd and the output the second, while
                // ipntr[2] points at the first. With n = 40 these are offsets 81, 41 and 1.
                EXPECT_EQ(ipntr[0], 2 * n + 1);
                EXPECT_EQ(ipntr[1], n + 1);
                EXPECT_EQ(ipntr[2], 1);
                op(x, y);
            } else {
                b(x, y);
            }
        }
        return seq;
    }
    // || A V(:,1:k) - V(:,1:k) H(1:k,1:k) - r e_k^T ||_F
    double relation_error(const ZDense& a, int k) {
        double err = 0.0;
        std::vector<cplx> av(static_cast<size_t>(n));
        for (int j = 1; j <= k; ++j) {
            a.apply(V(j), av.data());
            for (int i = 0; i < n; ++i) {
                cplx s = av[static_cast<size_t>(i)];
                // H is upper Hessenberg, so column j needs the basis vectors up to j + 1. The last
                // column stops at k, because what would be vector k + 1 is still the unscaled
                // residual, subtracted below. For k = 4, column 2 sums l = 1..3 and column 4 sums
                // l = 1..4.
                for (int l = 1; l <= std::min(j + 1, k); ++l) s -= V(l)[i] * H(l, j);
                if (j == k) s -= resid[static_cast<size_t>(i)];
                err += std::norm(s);
            }
        }
        return std::sqrt(err);
    }
    // max |V^H W V - I| over the leading k columns, W = diag(w) or identity.
    double orthogonality_error(int k, const std::vector<double>& w = {}) {
        double e = 0.0;
        for (int j = 1; j <= k; ++j)
            for (int l = 1; l <= k; ++l) {
                cplx d = 0.0;
                for (int i = 0; i < n; ++i)
                    d += std::conj(V(j)[i]) * (w.empty() ? 1.0 : w[static_cast<size_t>(i)]) * V(l)[i];
                // The largest single deviation is kept and not a sum, so the limits in the tests
                // do not have to grow with k.
                e = std::max(e, std::abs(d - (j == l ? 1.0 : 0.0)));
            }
        return e;
    }
};

TEST(ComplexFactorisation, StandardProblemBuildsAnOrthonormalArnoldiRelation) {
    reset_records();
    const int n = 40, m = 12;
    const ZDense a = spiral_matrix(n);
    Factorisation f(n, m);
    auto op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    auto nob = [](const cplx*, cplx*) { ADD_FAILURE(); };
    f.start("I", nob);
    // A value the routine must overwrite; the later check for 0 then shows that info was really
    // set.
    int info = -1;
    const Seq seq = f.extend("I", 0, m, op, nob, info);
    EXPECT_EQ(info, 0);
    // Without B each step costs one operator product, hence m ones followed by the closing 99. A B
    // request would also trip nob.
    Seq expected(static_cast<size_t>(m), 1);
    expected.push_back(99);
    EXPECT_EQ(seq, expected);
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NOPX, m);
    EXPECT_LE(f.orthogonality_error(m), 1e-14);
    EXPECT_LE(f.relation_error(a, m), 1e-13 * a.norm_fro());
    for (int j = 1; j < m; ++j) {
        // The subdiagonal entries are norms of residuals, so they must be real and not negative,
        // even though the rest of H is complex.
        EXPECT_EQ(f.H(j + 1, j).imag(), 0.0);
        EXPECT_GE(f.H(j + 1, j).real(), 0.0);
        for (int i = j + 2; i <= m; ++i) EXPECT_EQ(f.H(i, j), cplx(0.0)) << i << " " << j;
    }
}

TEST(ComplexFactorisation, GeneralisedProblemRequestsOneOperatorAndTwoBProductsPerStep) {
    reset_records();
    const int n = 40, m = 10;
    const ZDense a = spiral_matrix(n);
    std::vector<double> w;
    // The weights lie between 0.5 and 1.5, so W is positive definite and defines an inner product.
    for (int i = 1; i <= n; ++i) w.push_back(1.0 + 0.5 * std::cos(i));
    auto op = [&](const cplx* x, cplx* y) {
        a.apply(x, y);
        // OP is inv(W) A, the regular-mode operator of the generalised problem A x = lambda W x.
        for (int i = 0; i < n; ++i) y[i] /= w[static_cast<size_t>(i)];
    };
    auto b = [&](const cplx* x, cplx* y) {
        for (int i = 0; i < n; ++i) y[i] = w[static_cast<size_t>(i)] * x[i];
    };
    Factorisation f(n, m);
    f.start("G", b);
    // start() has already made a B request of its own through ZGETV0, so the count is taken as a
    // difference.
    const int nbx_before = arpack::ARPACK_VARS_STATN.NBX;
    int info = -1;
    const Seq seq = f.extend("G", 0, m, op, b, info);
    EXPECT_EQ(info, 0);
    ASSERT_EQ(seq.back(), 99);
    // Each step: 1, 2, 2, and one more 2 per refinement pass.
    int steps = 0, twos = 0;
    // Stops before the closing 99. The condition is written as k + 1 < size because the index type
    // is unsigned.
    for (size_t k = 0; k + 1 < seq.size(); ++k) {
        if (seq[k] == 1) {
            ++steps;
            // Fatal on purpose: the two lookups that follow would otherwise read past the end of
            // the sequence.
            ASSERT_LT(k + 2, seq.size());
            EXPECT_EQ(seq[k + 1], 2);
            EXPECT_EQ(seq[k + 2], 2);
        } else {
            EXPECT_EQ(seq[k], 2);
            ++twos;
        }
    }
    EXPECT_EQ(steps, m);
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NBX - nbx_before, twos);
    // Two B products per step are the minimum, and refinement passes can add to them, so the total
    // has only a lower limit.
    EXPECT_GE(twos, 2 * m);
    // The basis is orthonormal in the W inner product and not in the Euclidean one, so the weights
    // have to be passed.
    EXPECT_LE(f.orthogonality_error(m, w), 1e-13);
}

TEST(ComplexFactorisation, VanishedResidualIsReplacedByANewDirection) {
    reset_records();
    // span(e1, e2) is invariant and is exhausted after two steps from e1.
    const int n = 10, m = 5;
    ZDense a(n);
    // A swaps e1 and e2. Step 1 gives A e1 = e2 and H(2,1) = 1; step 2 gives A e2 = e1, which lies
    // in the basis already, so the residual becomes exactly 0.
    a(1, 2) = 1.0;
    a(2, 1) = 1.0;
    for (int j = 3; j <= n; ++j) a(j, j) = cplx(j, 1.0);
    Factorisation f(n, m);
    // The start is set by hand, since a random vector would have components outside span(e1, e2).
    // The three values must agree: the vector e1, its norm 1, and in workd the product B e1, which
    // is e1 itself here.
    f.resid[0] = 1.0;
    f.rnorm = 1.0;
    f.workd[0] = 1.0;
    auto op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    auto nob = [](const cplx*, cplx*) { ADD_FAILURE(); };
    int info = -1;
    f.extend("I", 0, m, op, nob, info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NRSTRT, 1);
    // The replacement vector is not a multiple of a residual, so its coupling to step 2 has to be
    // 0. The Arnoldi relation then still holds across the restart, as checked below.
    EXPECT_EQ(f.H(3, 2), cplx(0.0));
    EXPECT_LE(f.orthogonality_error(m), 1e-14);
    EXPECT_LE(f.relation_error(a, m), 1e-13 * a.norm_fro());
}

// ---------------------------------------------------------------------------
// Implicit shifts
// ---------------------------------------------------------------------------

TEST(ComplexShifts, CompressionKeepsTheArnoldiRelation) {
    reset_records();
    const int n = 40, kev = 4, np = 8, m = kev + np;
    const ZDense a = spiral_matrix(n);
    Factorisation f(n, m);
    auto op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    auto nob = [](const cplx*, cplx*) { ADD_FAILURE(); };
    f.start("I", nob);
    int info = -1;
    f.extend("I", 0, m, op, nob, info);
    ASSERT_EQ(info, 0);

    std::vector<cplx> ritz(m), bounds(m), q(static_cast<size_t>(m) * m), workl(static_cast<size_t>(m) * (m + 3)),
        workd(2 * n);
    std::vector<double> rwork(m);
    int ierr = -1;
    // Supplies the Ritz values of the full 12-step H that serve as shifts, with their error
    // bounds.
    arpack::ZNEIGH(f.rnorm, m, f.h.data(), m, ritz.data(), bounds.data(), q.data(), m, workl.data(), rwork.data(),
                   ierr);
    ASSERT_EQ(ierr, 0);
    // With exact shifts (first argument 1) the values are reordered so that the np unwanted ones
    // come first. ZNAPPS reads its shifts from the front of ritz, so the two calls cannot change
    // places.
    arpack::ZNGETS(1, "LM", kev, np, ritz.data(), bounds.data());
    arpack::ZNAPPS(n, kev, np, ritz.data(), f.v.data(), n, f.h.data(), m, f.resid.data(), q.data(), m, workl.data(),
                   workd.data());

    // After the compression just the leading kev = 4 columns form a factorisation, so the checks
    // stop there and do not look at the remaining 8.
    EXPECT_LE(f.orthogonality_error(kev), 1e-13);
    EXPECT_LE(f.relation_error(a, kev), 1e-12 * a.norm_fro());
    // The loop includes j = kev: H(5,4), the link to the next vector, must be real and
    // non-negative too. relation_error() does not read that entry, as resid takes its place there.
    for (int j = 1; j <= kev; ++j) {
        EXPECT_EQ(f.H(j + 1, j).imag(), 0.0);
        EXPECT_GE(f.H(j + 1, j).real(), 0.0);
    }
    // Q is unitary.
    for (int j = 1; j <= m; ++j)
        for (int l = 1; l <= m; ++l) {
            // Q collects the rotations of the sweeps, so its columns must stay orthonormal over
            // the full order m and not only over the first kev.
            cplx d = 0.0;
            for (int i = 0; i < m; ++i)
                d += std::conj(q[static_cast<size_t>(j - 1) * m + i]) * q[static_cast<size_t>(l - 1) * m + i];
            EXPECT_NEAR(std::abs(d - (j == l ? 1.0 : 0.0)), 0.0, 1e-14);
        }
}

TEST(ComplexShifts, NoShiftsOnlySetsQAndTheConstantsComeOnce) {
    reset_records();
    const int n = 1000, kev = 3;
    // q is filled with 5 + 5i, so the identity found below must have been written by the call.
    std::vector<cplx> v(static_cast<size_t>(n) * kev), h(kev * kev), resid(n), q(kev * kev, cplx(5.0, 5.0)),
        workl(kev * (kev + 3)), workd(2 * n);
    for (size_t i = 0; i < v.size(); ++i) v[i] = cplx(std::sin(i), 1.0);
    for (size_t i = 0; i < h.size(); ++i) h[i] = cplx(i, -1.0);
    for (size_t i = 0; i < resid.size(); ++i) resid[i] = cplx(1.0, std::cos(i));
    const auto v0 = v, h0 = h, r0 = resid;
    // Never used as a shift, since np = 0; it just gives the call a valid pointer.
    const cplx shift[1] = {0.0};
    arpack::ZNAPPS(n, kev, 0, shift, v.data(), n, h.data(), kev, resid.data(), q.data(), kev, workl.data(),
                   workd.data());
    EXPECT_EQ(v, v0);
    EXPECT_EQ(h, h0);
    EXPECT_EQ(resid, r0);
    for (int j = 0; j < kev; ++j)
        for (int i = 0; i < kev; ++i) EXPECT_EQ(q[static_cast<size_t>(j * kev + i)], cplx(i == j ? 1.0 : 0.0));

    const auto& s = arpack::ARPACK_VARS_NAPPS;
    EXPECT_EQ(s.NAPPS_FIRST_CALL, 0);
    EXPECT_EQ(s.UNFL, 2.2250738585072014e-308);
    EXPECT_EQ(s.OVFL, 4.49423283715579e+307);
    EXPECT_EQ(s.ULP, 2.220446049250313e-16);
    // SMLNUM is UNFL * (N / ULP) with the N of the first call: 2.225e-308 * 1000 / 2.22e-16 =
    // 1.002e-289.
    EXPECT_EQ(s.SMLNUM, 1.0020841800044864e-289);
    // With N = 10 a fresh computation would give about 1.002e-291. The unchanged value shows that
    // the constants are kept from the first call after a reset, whatever N later calls use.
    arpack::ZNAPPS(10, kev, 0, shift, v.data(), 10, h.data(), kev, resid.data(), q.data(), kev, workl.data(),
                   workd.data());
    EXPECT_EQ(s.SMLNUM, 1.0020841800044864e-289);
}

// ---------------------------------------------------------------------------
// Ritz values and bounds
// ---------------------------------------------------------------------------

TEST(ComplexRitzValues, DiagonalMatrixGivesItsDiagonalAndTheLastBound) {
    // The leading dimension is larger than the order, so rows 5 and 6 of each column are padding,
    // and mixing up n and ld would show.
    const int n = 4, ld = 6;
    const std::vector<cplx> diag = {{3, 1}, {-2, 0}, {0.5, -4}, {1, 1}};
    for (double rnorm : {2.5, 0.0}) {
        std::vector<cplx> h(ld * n), ritz(n), bounds(n), q(ld * n, cplx(9.0, 9.0)), workl(n * (n + 3));
        std::vector<double> rwork(n);
        for (int j = 0; j < n; ++j) h[static_cast<size_t>(j * ld + j)] = diag[static_cast<size_t>(j)];
        int ierr = -1;
        arpack::ZNEIGH(rnorm, n, h.data(), ld, ritz.data(), bounds.data(), q.data(), ld, workl.data(), rwork.data(),
                       ierr);
        EXPECT_EQ(ierr, 0);
        // Exact and in the order of the diagonal: the matrix is already triangular, so no value
        // may be moved or rounded.
        EXPECT_EQ(ritz, diag);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) EXPECT_EQ(q[static_cast<size_t>(j * ld + i)], cplx(i == j ? 1.0 : 0.0));
            // The padding keeps its fill value, so the routine writes no further than row n.
            for (int i = n; i < ld; ++i) EXPECT_EQ(q[static_cast<size_t>(j * ld + i)], cplx(9.0, 9.0));
        }
        // A bound is rnorm times the last component of the eigenvector. The eigenvectors are e1 to
        // e4, and only e4 has a non-zero last component, so the result is 0, 0, 0 and 2.5 for
        // rnorm = 2.5.
        EXPECT_EQ(bounds, (std::vector<cplx>{0.0, 0.0, 0.0, rnorm}));
    }
}

TEST(ComplexRitzValues, BoundsAreTheLastComponentsOfUnitEigenvectors) {
    const int n = 7;
    const ZDense full = spiral_matrix(n);
    // Takes over the upper Hessenberg part of the full matrix; what lies below the first
    // subdiagonal stays 0.
    std::vector<cplx> h(n * n);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= std::min(j + 1, n); ++i) h[static_cast<size_t>((j - 1) * n + i - 1)] = full(i, j);
    std::vector<cplx> ritz(n), bounds(n), q(n * n), workl(n * (n + 3));
    std::vector<double> rwork(n);
    int ierr = -1;
    const double rnorm = 0.75;
    arpack::ZNEIGH(rnorm, n, h.data(), n, ritz.data(), bounds.data(), q.data(), n, workl.data(), rwork.data(), ierr);
    ASSERT_EQ(ierr, 0);
    for (int j = 0; j < n; ++j) {
        const cplx* x = &q[static_cast<size_t>(j * n)];
        double len = 0.0, res = 0.0;
        for (int i = 0; i < n; ++i) {
            // Multiplies by h as it stands after the call, so the check also depends on ZNEIGH
            // leaving its input matrix intact.
            cplx hx = 0.0;
            for (int l = 0; l < n; ++l) hx += h[static_cast<size_t>(l * n + i)] * x[l];
            res += std::norm(hx - ritz[static_cast<size_t>(j)] * x[i]);
            len += std::norm(x[i]);
        }
        EXPECT_NEAR(len, 1.0, 1e-14);
        EXPECT_LE(std::sqrt(res), 1e-13 * std::abs(ritz[static_cast<size_t>(j)]));
        // Compared exactly and with phase: the bound is the complex product itself and not its
        // magnitude.
        EXPECT_EQ(bounds[static_cast<size_t>(j)], rnorm * x[n - 1]);
    }
}

} // namespace
