// Ritz values and vectors after the iteration: accuracy on explicit matrices,
// agreement with the iteration's converged values, the order of the Schur
// form, result codes and the value transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arpack/arpack_support.hpp"
#include "stability/arpack.hpp"

using namespace arpack_test;

namespace {

// Holds what DNEUPD returned, copied out of the iteration so that the tests can compare results
// after its arrays have been changed.
struct Extraction {
    int info = 0;
    int count = 0; // values returned (IPARAM(5), or one more for a pair)
    // Handed to DNEUPD in place of the iteration's own NEV, so it.nev keeps its value and a test
    // can see whether the call changed the count.
    int nev = 0;
    std::vector<double> dr, di, z, v;
    std::vector<arpack::logical> select;
};

// Calls DNEUPD on a finished iteration (the iteration's arrays are used and
// changed in place, as by the driver).
Extraction extract(Iteration& it, bool rvec, const char* howmny, bool z_is_v, double sigmar = 0.0,
                   double sigmai = 0.0) {
    Extraction e;
    const int ncv = it.ncv;
    // One entry more than IPARAM(5), because a conjugate pair whose first member is the last
    // counted value brings a further value. The fill of -7 lets the error tests see that nothing
    // was written; with IPARAM(5) = 0 there is still one entry to check.
    e.dr.assign(static_cast<size_t>(it.iparam[4] + 1), -7.0);
    e.di.assign(static_cast<size_t>(it.iparam[4] + 1), -7.0);
    // 5 is a mark that the error tests look for afterwards: an entry still equal to 5 was not
    // written.
    e.select.assign(static_cast<size_t>(ncv), 5);
    if (!z_is_v) e.z.assign(static_cast<size_t>(it.n) * ncv, 0.0);
    std::vector<double> workev(static_cast<size_t>(3) * ncv);
    e.nev = it.nev;
    // With z_is_v the vectors overwrite the Arnoldi basis in V. Z is passed with leading dimension
    // N, which matches V because setup makes LDV = N.
    double* z = z_is_v ? it.v.data() : e.z.data();
    arpack::DNEUPD(rvec, howmny, e.select.data(), e.dr.data(), e.di.data(), z, it.n, sigmar, sigmai, workev.data(),
                   it.bmat, it.n, it.which, e.nev, it.tol, it.resid.data(), ncv, it.v.data(), it.ldv,
                   it.iparam.data(), it.ipntr.data(), it.workd.data(), it.workl.data(), it.lworkl, e.info);
    e.count = it.iparam[4];
    // A positive imaginary part in the last counted value is taken as the first half of a pair, so
    // with IPARAM(5) = 3 and DI(3) = 2 the count becomes 4. INFO is tested first because a refused
    // call can leave the count at 0, and the index would then be -1.
    if (e.info == 0 && e.di[static_cast<size_t>(e.count - 1)] > 0.0) ++e.count;
    // Callers read the vectors from e.z whichever storage was used.
    if (z_is_v) e.z = it.v;
    e.v = it.v;
    return e;
}

// Runs a new iteration to its end and returns it by value, so that a test can copy the finished
// state and extract from it more than once. The standard output is captured to keep status lines
// out of the test log.
Iteration converge(const Dense& a, const std::string& which, int nev, int ncv, double tol, int maxit = 300) {
    Iteration it;
    it.setup(a.n, nev, ncv, which, tol, maxit);
    testing::internal::CaptureStdout();
    run_to_end(it, [&](const double* x, double* y) { a.apply(x, y); });
    testing::internal::GetCapturedStdout();
    // EXPECT rather than ASSERT: the fatal form returns without a value, which a function
    // returning an Iteration can't do. After a failure here the caller still goes on with the
    // unconverged state.
    EXPECT_EQ(it.info, 0);
    return it;
}

// Unsorted positions (in the iteration's last Ritz-value computation) of the
// converged values; a position beyond NEV forces a reordering.
bool needs_reordering(Iteration& it) {
    const int ncv = it.ncv;
    // The unsorted values lie behind an NCV x NCV block that starts at IPNTR(14). With NCV = 4 and
    // IPNTR(14) = 45 the real parts are at 61 to 64 and the imaginary parts at 65 to 68.
    const int irr = it.ipntr[13] + ncv * ncv;
    for (int k = 0; k < it.iparam[4]; ++k) {
        // Values are matched by exact equality, which works only while both places hold the same
        // bits. Call this before the extraction, which reuses WORKL.
        const double r = it.workl_at(it.ipntr[5] + k), i = it.workl_at(it.ipntr[6] + k);
        for (int p = 1; p <= ncv; ++p)
            if (it.workl_at(irr + p - 1) == r && it.workl_at(irr + ncv + p - 1) == i && p > it.nev) return true;
    }
    return false;
}

// Residuals of the returned Ritz pairs, estimates of pair members, and the
// values against the iteration's converged ones.
void check_ritz_pairs(const Dense& a, Iteration& it, const Extraction& e, const std::vector<cplx>& converged) {
    const int n = a.n;
    ASSERT_EQ(e.info, 0);
    std::vector<double> ax(static_cast<size_t>(n)), ay(static_cast<size_t>(n));
    // The extraction itself sets IPNTR(11), the start of the error estimates, so it can be read
    // only after that call.
    const int ihbds = it.ipntr[10];
    for (int j = 0; j < e.count; ++j) {
        const double lr = e.dr[static_cast<size_t>(j)], li = e.di[static_cast<size_t>(j)];
        const double lam = std::hypot(lr, li);
        const double* x = &e.z[static_cast<size_t>(j) * n];
        if (li == 0.0) {
            a.apply(x, ax.data());
            double res = 0.0, nx = 0.0;
            for (int i = 0; i < n; ++i) {
                res += std::pow(ax[i] - lr * x[i], 2);
                nx += x[i] * x[i];
            }
            EXPECT_LE(std::sqrt(res), 1e-7 * lam) << "real value " << lr;
            // nx is the squared length, so a real vector must have unit 2-norm.
            EXPECT_NEAR(nx, 1.0, 1e-12);
        } else {
            ASSERT_LT(j + 1, e.count);
            // The member with the positive imaginary part has to come first: column j then holds
            // the real part x and column j + 1 the imaginary part y of its vector.
            ASSERT_GT(li, 0.0);
            const double* y = &e.z[static_cast<size_t>(j + 1) * n];
            a.apply(x, ax.data());
            a.apply(y, ay.data());
            double res = 0.0, nrm = 0.0;
            for (int i = 0; i < n; ++i) {
                // A(x + iy) - (lr + i li)(x + iy)
                res += std::pow(ax[i] - (lr * x[i] - li * y[i]), 2) + std::pow(ay[i] - (li * x[i] + lr * y[i]), 2);
                nrm += x[i] * x[i] + y[i] * y[i];
            }
            EXPECT_LE(std::sqrt(res), 1e-7 * lam) << "pair " << lr << " +- " << li << "i";
            // The two columns are normalised together, |x|^2 + |y|^2 = 1; neither has unit length
            // by itself.
            EXPECT_NEAR(nrm, 1.0, 1e-12);
            EXPECT_EQ(it.workl_at(ihbds + j), it.workl_at(ihbds + j + 1));
            EXPECT_EQ(e.di[static_cast<size_t>(j + 1)], -li);
            // Skips the second member, whose vector x - iy is covered by the same residual.
            ++j;
        }
    }
    // DR, DI and the iteration's converged values are the same set.
    ASSERT_GE(e.count, static_cast<int>(converged.size()));
    // Each converged value takes the nearest returned value not yet taken, so a double value needs
    // two separate entries. The size check above guarantees that a free entry is left, and best
    // can't stay at -1.
    std::vector<bool> used(static_cast<size_t>(e.count), false);
    for (cplx c : converged) {
        int best = -1;
        for (int j = 0; j < e.count; ++j) {
            const cplx d(e.dr[static_cast<size_t>(j)], e.di[static_cast<size_t>(j)]);
            if (!used[static_cast<size_t>(j)] &&
                (best < 0 || std::abs(d - c) < std::abs(cplx(e.dr[static_cast<size_t>(best)],
                                                               e.di[static_cast<size_t>(best)]) - c)))
                best = j;
        }
        used[static_cast<size_t>(best)] = true;
        const cplx d(e.dr[static_cast<size_t>(best)], e.di[static_cast<size_t>(best)]);
        // Relative for values above 1 in modulus and absolute below, so 0.05 is compared to 1e-12
        // and 9.0 to 9e-12.
        EXPECT_LE(std::abs(d - c), 1e-12 * std::max(1.0, std::abs(c))) << c;
    }
}

// Copies the converged values out of WORKL. This has to happen before the extraction, which
// changes that array.
std::vector<cplx> converged_values(Iteration& it) {
    std::vector<cplx> c;
    for (int k = 0; k < it.iparam[4]; ++k) c.emplace_back(it.workl_at(it.ipntr[5] + k), it.workl_at(it.ipntr[6] + k));
    return c;
}

// Four real values and ten pairs give matrices of order 24, so NCV = 16 stays well below the full
// space.
const std::vector<double> REALS = {9.0, 6.5, 0.05, 0.12};
const std::vector<cplx> PAIRS = {{0.5, 5.5}, {2.0, 3.5}, {7.0, 1.2},  {3.0, 2.0}, {1.5, 2.5},
                                 {5.2, 0.8}, {1.2, 1.5}, {0.25, 0.1}, {1.0, 0.6}, {0.7, 0.9}};

} // namespace

TEST(ArpackExtract, RitzVectorsOfIterationMatrices) {
    int reordered = 0;
    auto run_case = [&](const Dense& a, const std::string& which, int nev, int ncv, double tol) {
        Iteration it = converge(a, which, nev, ncv, tol, 3000);
        // Both the copy of the values and the reordering test must run before extract, as they
        // read what the iteration left in WORKL.
        const std::vector<cplx> conv = converged_values(it);
        if (needs_reordering(it)) ++reordered;
        const Extraction e = extract(it, true, "A", false);
        check_ritz_pairs(a, it, e, conv);
    };
    for (double scale : {0.0, 0.1, 1.0}) {
        const Dense a = schur_matrix(REALS, PAIRS, scale, 7);
        for (const char* which : {"LM", "SM", "LR", "SR", "LI", "SI"}) {
            SCOPED_TRACE(std::string(which) + " upper scale " + std::to_string(scale));
            run_case(a, which, 4, 16, 1e-10);
        }
    }
    {
        SCOPED_TRACE("tridiagonal");
        const Dense a = tridiagonal(50, -1.1, 2.0, -0.9);
        run_case(a, "LM", 3, 20, 1e-12);
        run_case(a, "SM", 3, 25, 1e-12);
    }
    for (const char* which : {"LM", "LR"}) {
        SCOPED_TRACE(std::string("random 200 ") + which);
        run_case(random_matrix(200, 11), which, 6, 40, 1e-10);
    }
    // The Schur form had to be reordered in some of these cases.
    EXPECT_GT(reordered, 0);
}

TEST(ArpackExtract, SchurFormKeepsTheIterationsOrder) {
    // Hessenberg matrices of Arnoldi factorisations of orders 6 to 30: the
    // full Schur iteration puts the eigenvalues on the diagonal in the order
    // of the Ritz values, and its last row is the one of the row iteration.
    std::vector<double> reals;
    std::vector<cplx> pairs;
    for (int i = 1; i <= 10; ++i) reals.push_back(3.0 * std::sin(i));
    for (int i = 1; i <= 15; ++i) pairs.emplace_back(2.0 * std::cos(2.0 * i), 0.2 + 0.3 * i);
    int count = 0;
    for (int k = 0; k < 300; ++k) {
        // The order runs through 6 to 30 twelve times. As 25 is odd, each order meets both kinds
        // of matrix: k = 0 and k = 25 both give m = 6, the first with a random matrix and the
        // second with a Schur one.
        const int m = 6 + k % 25;
        // Ten real values and fifteen pairs also make order 40, so both kinds have the same n.
        const Dense a = k % 2 == 0 ? random_matrix(40, 500 + k) : schur_matrix(reals, pairs, 0.5, 600 + k);
        const int n = a.n;
        std::vector<double> v(static_cast<size_t>(n) * m), h(static_cast<size_t>(m) * m, 0.0), workd(3 * n);
        const Dense start = random_matrix(n, 900 + k);
        std::vector<double> resid(start.a.begin(), start.a.begin() + n);
        double rnorm = 0.0;
        for (double x : resid) rnorm += x * x;
        rnorm = std::sqrt(rnorm);
        // DNAITR expects B times the residual in the first N entries of WORKD. With BMAT "I" that
        // product is the residual itself.
        std::copy(resid.begin(), resid.end(), workd.begin());
        int ido = 0, info = 0, ipntr[3];
        do {
            arpack::DNAITR(ido, "I", n, 0, m, resid.data(), rnorm, v.data(), n, h.data(), m, ipntr, workd.data(),
                           info);
            // IPNTR holds 1-based positions in WORKD, hence the -1. It is uninitialised before the
            // first call and is read only once a product has been requested.
            if (ido == 1) a.apply(&workd[ipntr[0] - 1], &workd[ipntr[1] - 1]);
        } while (ido != 99);
        ASSERT_EQ(info, 0);

        std::vector<double> rr(m), ri(m), bd(m), q(static_cast<size_t>(m) * m), wl(static_cast<size_t>(m) * (m + 3));
        int ierr = 0;
        // h is used again below for both Schur computations and the residual, so the comparisons
        // depend on DNEIGH leaving it unchanged.
        arpack::DNEIGH(rnorm, m, h.data(), m, rr.data(), ri.data(), bd.data(), q.data(), m, wl.data(), ierr);
        ASSERT_EQ(ierr, 0);

        std::vector<double> t = h, wr(m), wi(m), z(static_cast<size_t>(m) * m, 0.0);
        // Z goes in as the identity, so that the transformations gathered in it are the Schur
        // vectors of H itself.
        for (int i = 0; i < m; ++i) z[static_cast<size_t>(i) * m + i] = 1.0;
        arpack::hessenberg_schur_vectors(m, t.data(), m, wr.data(), wi.data(), z.data(), m, ierr);
        ASSERT_EQ(ierr, 0);
        // Compared without a tolerance, position by position: values that agree only after
        // sorting, or only to rounding, would fail.
        EXPECT_EQ(wr, rr) << "order " << m << " case " << k;
        EXPECT_EQ(wi, ri) << "order " << m << " case " << k;

        std::vector<double> t2 = h, wr2(m), wi2(m), zrow(m);
        arpack::DLAQRB(true, m, 1, m, t2.data(), m, wr2.data(), wi2.data(), zrow.data(), ierr);
        EXPECT_EQ(t2, t);
        // Column-major storage: index j * m + m - 1 is the last row of column j.
        for (int j = 0; j < m; ++j) EXPECT_EQ(z[static_cast<size_t>(j) * m + m - 1], zrow[j]);

        // H Z = Z T with orthogonal Z.
        double hn = 0.0, err = 0.0, orth = 0.0;
        for (double x : h) hn += x * x;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                double hz = 0.0, zt = 0.0, zz = 0.0;
                for (int l = 0; l < m; ++l) {
                    // Entry (i, j) of H Z and of Z T, then the product of columns i and j of Z,
                    // which should be 1 for i = j and 0 otherwise.
                    hz += h[static_cast<size_t>(l) * m + i] * z[static_cast<size_t>(j) * m + l];
                    zt += z[static_cast<size_t>(l) * m + i] * t[static_cast<size_t>(j) * m + l];
                    zz += z[static_cast<size_t>(i) * m + l] * z[static_cast<size_t>(j) * m + l];
                }
                err += (hz - zt) * (hz - zt);
                orth += (zz - (i == j ? 1.0 : 0.0)) * (zz - (i == j ? 1.0 : 0.0));
            }
        EXPECT_LE(std::sqrt(err), 1e-12 * std::sqrt(hn));
        EXPECT_LE(std::sqrt(orth), 1e-12);
        ++count;
    }
    EXPECT_EQ(count, 300);
}

TEST(ArpackExtract, ResultCodes) {
    const Dense a = tridiagonal(50, -1.1, 2.0, -0.9);
    const Iteration done = converge(a, "LM", 3, 10, 1e-12);
    // The rows also fix which code wins when several apply. With no converged values mode 1 gives
    // -14, but mode 5 gives -10 and BMAT "G" gives -11. HOWMNY "S" is refused with -12 even when
    // no vectors are wanted.
    const struct {
        const char* name;
        int nconv, mode, ncv_minus_nev;
        const char* bmat;
        bool rvec;
        const char* howmny;
        int expected;
    } cases[] = {
        {"no converged values", 0, 1, 7, "I", true, "A", -14},
        {"no converged values, mode 5", 0, 5, 7, "I", true, "A", -10},
        {"no converged values, mode 1 with G", 0, 1, 7, "G", true, "A", -11},
        {"NCV = NEV + 1", 3, 1, 1, "I", true, "A", -3},
        {"HOWMNY S without vectors", 3, 1, 7, "I", false, "S", -12},
        {"HOWMNY S", 3, 1, 7, "I", true, "S", -12},
        {"unknown HOWMNY", 3, 1, 7, "I", true, "X", -13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own copy of the finished iteration, so altered arguments don't
        // carry over to the next.
        Iteration it = done;
        it.iparam[4] = c.nconv;
        it.iparam[6] = c.mode;
        it.bmat = c.bmat;
        // NCV stays 10 as the arrays are sized for it, and NEV moves instead: a difference of 7
        // keeps NEV = 3, a difference of 1 makes it 9.
        it.nev = it.ncv - c.ncv_minus_nev;
        const Iteration before = it;
        const Extraction e = extract(it, c.rvec, c.howmny, false);
        EXPECT_EQ(e.info, c.expected);
        EXPECT_EQ(it.workl, before.workl);
        EXPECT_EQ(it.ipntr, before.ipntr);
        EXPECT_EQ(it.v, before.v);
        EXPECT_EQ(e.nev, before.nev);
        for (double d : e.dr) EXPECT_EQ(d, -7.0);
        for (auto s : e.select) EXPECT_EQ(s, 5);
    }
    {
        // Fewer values pass than the iteration reported: nothing returned.
        Iteration it = done;
        // Tightening the tolerance after convergence makes the estimates fail when the extraction
        // tests them again.
        it.tol = 1e-300;
        const std::vector<double> v_before = it.v;
        const Extraction e = extract(it, true, "A", false);
        EXPECT_EQ(e.info, -15);
        for (double d : e.dr) EXPECT_EQ(d, -7.0);
        for (double d : e.di) EXPECT_EQ(d, -7.0);
        for (double d : e.z) EXPECT_EQ(d, 0.0);
        EXPECT_EQ(it.v, v_before);
    }
}

TEST(ArpackExtract, ShiftInvertTransforms) {
    // Values only: theta = 2 with sigma = 1 gives 1.5 and estimate e/4; the
    // pair theta = +-2i with sigma = 0 gives -+0.5i.
    Iteration it;
    it.setup(10, 2, 4, "LM", 1e-6, 10);
    // No iteration is run; the pointers are set by hand to the layout for NCV = 4, with real parts
    // at 17, imaginary parts at 21 and estimates at 25.
    it.ipntr = {0, 0, 0, 73, 1, 17, 21, 25, 0, 0, 0, 0, 0, 45};
    it.iparam[6] = 3;
    it.iparam[4] = 1;
    it.workl_at(17) = 2.0;
    it.workl_at(21) = 0.0;
    it.workl_at(25) = 0.8;
    Extraction e = extract(it, false, "A", false, 1.0, 0.0);
    EXPECT_EQ(e.info, 0);
    EXPECT_EQ(e.dr[0], 1.5);
    EXPECT_EQ(e.di[0], 0.0);
    // 0.8 / 2^2 = 0.2. Dividing by a power of two is exact in binary, so equality can be asked for
    // here.
    EXPECT_EQ(it.workl_at(it.ipntr[10]), 0.2);

    it.iparam[4] = 2;
    it.workl_at(17) = 0.0;
    it.workl_at(18) = 0.0;
    it.workl_at(21) = 2.0;
    it.workl_at(22) = -2.0;
    e = extract(it, false, "A", false, 0.0, 0.0);
    EXPECT_EQ(e.info, 0);
    EXPECT_EQ(e.dr[0], 0.0);
    // 1 / (2i) = -0.5i, so the transform swaps the signs of the pair and the negative member now
    // comes first.
    EXPECT_EQ(e.di[0], -0.5);
    EXPECT_EQ(e.dr[1], 0.0);
    EXPECT_EQ(e.di[1], 0.5);
}

TEST(ArpackExtract, ShiftInvertVectorsWithPurification) {
    // OP = (A - sigma I)^-1 for A = diag(1..n): the wanted values of OP are
    // the eigenvalues of A nearest sigma, and the vectors those of A.
    const int n = 60;
    // Sigma lies between eigenvalues, so no divisor i - sigma is zero. The largest moduli of OP
    // are 1/0.3 for i = 2, 1/0.7 for i = 3 and 1/1.3 for i = 1, ahead of 1/1.7 for i = 4.
    const double sigma = 2.3;
    Dense op{n, std::vector<double>(static_cast<size_t>(n) * n, 0.0)};
    Dense a{n, std::vector<double>(static_cast<size_t>(n) * n, 0.0)};
    for (int i = 1; i <= n; ++i) {
        a(i, i) = i;
        op(i, i) = 1.0 / (i - sigma);
    }
    Iteration it;
    it.setup(n, 3, 12, "LM", 1e-12, 300);
    // setup selects mode 1, so the mode must be changed after it and before the first call.
    it.iparam[6] = 3;
    testing::internal::CaptureStdout();
    run_to_end(it, [&](const double* x, double* y) { op.apply(x, y); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(it.info, 0);
    const Extraction e = extract(it, true, "A", true, sigma, 0.0);
    ASSERT_EQ(e.info, 0);
    std::vector<double> got(e.dr.begin(), e.dr.begin() + e.count);
    // Only this copy is sorted; the residuals below need e.dr in its returned order, where entry j
    // belongs to column j.
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0], 1.0, 1e-10);
    EXPECT_NEAR(got[1], 2.0, 1e-10);
    EXPECT_NEAR(got[2], 3.0, 1e-10);
    std::vector<double> ax(n);
    for (int j = 0; j < e.count; ++j) {
        const double* x = &e.z[static_cast<size_t>(j) * n];
        // The residual uses A, not the OP that was iterated, so it checks both the
        // back-transformed values and the vectors.
        a.apply(x, ax.data());
        double res = 0.0;
        for (int i = 0; i < n; ++i) res += std::pow(ax[i] - e.dr[j] * x[i], 2);
        EXPECT_LE(std::sqrt(res), 1e-7 * std::fabs(e.dr[j]));
    }
}

TEST(ArpackExtract, ZSharingStorageWithV) {
    const Dense a = schur_matrix(REALS, PAIRS, 1.0, 7);
    Iteration it1 = converge(a, "LI", 4, 16, 1e-10);
    // Copied before the first extraction, which changes the arrays, so that both calls start from
    // the same state.
    Iteration it2 = it1;
    const Extraction separate = extract(it1, true, "A", false);
    const Extraction shared = extract(it2, true, "A", true);
    ASSERT_EQ(separate.info, 0);
    ASSERT_EQ(shared.info, 0);
    EXPECT_EQ(separate.count, shared.count);
    EXPECT_EQ(separate.dr, shared.dr);
    EXPECT_EQ(separate.di, shared.di);
    double diff = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(a.n) * separate.count; ++i)
        diff = std::max(diff, std::fabs(separate.z[i] - it2.v[i]));
    // The values must agree exactly, the vectors only to rounding. LDV = N puts column j at the
    // same offset in both arrays.
    EXPECT_LE(diff, 1e-14);
}

TEST(ArpackExtract, SchurBasisWithHowmnyP) {
    // Z returns an orthonormal basis of the converged invariant subspace and
    // the leading block of T (sign-adjusted) is its projected matrix.
    const Dense a = schur_matrix(REALS, PAIRS, 1.0, 7);
    Iteration it = converge(a, "LR", 4, 16, 1e-12);
    const Extraction e = extract(it, true, "P", false);
    ASSERT_EQ(e.info, 0);
    const int n = a.n, k = e.count, ncv = it.ncv;
    // IPNTR(12) is the start of T, stored by columns with leading dimension NCV, not k.
    const int t0 = it.ipntr[11];
    std::vector<double> az(static_cast<size_t>(n));
    double err = 0.0, orth = 0.0;
    for (int j = 0; j < k; ++j) {
        a.apply(&e.z[static_cast<size_t>(j) * n], az.data());
        for (int i = 0; i < n; ++i) {
            double zt = 0.0;
            // The sum takes in the whole column of the leading k x k block, so anything left below
            // its diagonal blocks would show up in the error.
            for (int l = 0; l < k; ++l) zt += e.z[static_cast<size_t>(l) * n + i] * it.workl_at(t0 + j * ncv + l);
            err += (az[i] - zt) * (az[i] - zt);
        }
        for (int l = 0; l < k; ++l) {
            double d = 0.0;
            for (int i = 0; i < n; ++i) d += e.z[static_cast<size_t>(j) * n + i] * e.z[static_cast<size_t>(l) * n + i];
            orth += std::pow(d - (j == l ? 1.0 : 0.0), 2);
        }
    }
    EXPECT_LE(std::sqrt(err), 1e-9 * a.norm_fro());
    EXPECT_LE(std::sqrt(orth), 1e-12);
    // SELECT keeps the selection marks.
    int marked = 0;
    for (auto s : e.select) marked += arpack::truth(s) ? 1 : 0;
    // The marks are compared with IPARAM(5), not with e.count, which can be one larger when a pair
    // is completed.
    EXPECT_EQ(marked, it.iparam[4]);
}
