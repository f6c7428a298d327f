// The reverse-communication entry: argument checks, the work-array layout,
// the tolerance default and the status lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arpack/arpack_support.hpp"
#include "stability/arpack.hpp"

using namespace arpack_test;

namespace {

struct CheckCase {
    const char* name;
    int n, nev, ncv;
    const char* bmat;
    const char* which;
    int lworkl_delta; // added to 3 NCV^2 + 6 NCV
    int ishift, mxiter, mode;
    int expected;
};

} // namespace

TEST(ArpackEntry, ArgumentChecksInOrder) {
    const CheckCase cases[] = {
        {"N and NEV zero", 0, 0, 4, "I", "LM", 0, 1, 10, 1, -1},
        {"NEV zero", 10, 0, 4, "I", "LM", 0, 1, 10, 1, -2},
        {"NCV = NEV+1", 10, 3, 4, "I", "LM", 0, 1, 10, 1, -3},
        {"NCV = N+1", 10, 3, 11, "I", "LM", 0, 1, 10, 1, -3},
        {"lower-case WHICH", 10, 2, 5, "I", "lm", 0, 1, 10, 1, -5},
        {"unknown WHICH", 10, 2, 5, "I", "XX", 0, 1, 10, 1, -5},
        {"lower-case BMAT", 10, 2, 5, "i", "LM", 0, 1, 10, 1, -6},
        {"LWORKL one short", 10, 2, 5, "I", "LM", -1, 1, 10, 1, -7},
        {"MODE 5", 10, 2, 5, "I", "LM", 0, 1, 10, 5, -10},
        {"MODE 0", 10, 2, 5, "I", "LM", 0, 1, 10, 0, -10},
        {"MODE 1 with G", 10, 2, 5, "G", "LM", 0, 1, 10, 1, -11},
        {"ISHIFT 2", 10, 2, 5, "I", "LM", 0, 2, 10, 1, -12},
        {"ISHIFT -1", 10, 2, 5, "I", "LM", 0, -1, 10, 1, -12},
        {"MXITER 0 before later failures", 10, 2, 5, "i", "lm", -1, 2, 0, 5, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Iteration it;
        it.setup(std::max(c.n, 1), std::max(c.nev, 1), c.ncv, "LM", 1e-6, 1);
        it.n = c.n;
        it.nev = c.nev;
        it.bmat = c.bmat;
        it.which = c.which;
        it.lworkl = 3 * c.ncv * c.ncv + 6 * c.ncv + c.lworkl_delta;
        it.workl.assign(static_cast<size_t>(std::max(it.lworkl, 1)), -3.5);
        it.resid.assign(static_cast<size_t>(std::max(c.n, 1)), 0.0);
        it.v.assign(static_cast<size_t>(std::max(c.n, 1)) * c.ncv, 0.0);
        it.workd.assign(static_cast<size_t>(3) * std::max(c.n, 1), 0.0);
        it.ldv = std::max(c.n, 1);
        it.iparam = {c.ishift, 7, c.mxiter, 0, -5, 0, c.mode, -8, -9, -10, -11};
        it.ipntr.fill(-1);
        const auto iparam_before = it.iparam;
        arpack::ARPACK_VARS_STATN = {5, 6, 7, 8};

        testing::internal::CaptureStdout();
        it.call();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(it.info, c.expected);
        EXPECT_EQ(it.ido, 99);
        EXPECT_EQ(out, "");
        EXPECT_EQ(it.iparam, iparam_before);
        for (int p : it.ipntr) EXPECT_EQ(p, -1);
        for (double w : it.workl) EXPECT_EQ(w, -3.5);
        // Settings taken before the checks; counters zeroed.
        const auto& u = arpack::ARPACK_VARS_NAUPD;
        EXPECT_EQ(u.ISHIFT, c.ishift);
        EXPECT_EQ(u.LEVEC, 7);
        EXPECT_EQ(u.MXITER, c.mxiter);
        EXPECT_EQ(u.NB, 0); // not yet raised to 1
        EXPECT_EQ(u.IUPD, 1);
        EXPECT_EQ(u.MODE, c.mode);
        const auto& s = arpack::ARPACK_VARS_STATN;
        EXPECT_EQ(s.NOPX + s.NBX + s.NRORTH + s.NRSTRT, 0);
    }
}

TEST(ArpackEntry, WorkLayoutAndToleranceDefault) {
    // NCV = 4: the smallest layout; LWORKL exactly 3 NCV^2 + 6 NCV passes.
    Iteration it;
    it.setup(10, 2, 4, "LM", 0.0, 10);
    testing::internal::CaptureStdout();
    it.call();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(it.info, 0);
    EXPECT_EQ(it.ido, 1);
    EXPECT_EQ(it.ipntr[4], 1);
    EXPECT_EQ(it.ipntr[5], 17);
    EXPECT_EQ(it.ipntr[6], 21);
    EXPECT_EQ(it.ipntr[7], 25);
    EXPECT_EQ(it.ipntr[13], 45);
    EXPECT_EQ(it.ipntr[3], 73);
    EXPECT_EQ(it.ipntr[3], it.lworkl + 1);
    EXPECT_EQ(it.tol, std::ldexp(1.0, -53));
    EXPECT_EQ(arpack::ARPACK_VARS_NAUPD.NB, 1);
    // First request: operand at 2N+1, result at N+1, B X at 1.
    EXPECT_EQ(it.ipntr[0], 21);
    EXPECT_EQ(it.ipntr[1], 11);
    EXPECT_EQ(it.ipntr[2], 1);
}

TEST(ArpackEntry, NoShiftsStatusLine) {
    // A 2x2 invariant block holds the starting vector: the factorisation
    // breaks down after two steps and restarts with H(3,2) = 0, so the
    // complex pair of that block gets zero error bounds.  Both are unwanted
    // shifts, no shift is left and the iteration ends with status 2.
    const int n = 20;
    Dense a{n, std::vector<double>(static_cast<size_t>(n) * n, 0.0)};
    a(1, 1) = 0.1;
    a(1, 2) = 0.2;
    a(2, 1) = -0.2;
    a(2, 2) = 0.1;
    for (int i = 3; i <= n; ++i) a(i, i) = i;
    Iteration it;
    it.setup(n, 2, 4, "LM", 1e-12, 50);
    it.info = 1;
    it.resid[0] = 1.0;
    testing::internal::CaptureStdout();
    run_to_end(it, [&](const double* x, double* y) { a.apply(x, y); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(it.ido, 99);
    EXPECT_EQ(it.info, 3);
    EXPECT_NE(out.find("\n     ARPACK dnaup2() info = 2: No shifts could be applied.\n"), std::string::npos) << out;
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NRSTRT, 1);
    EXPECT_EQ(it.iparam[2], 1);                             // passes made
    EXPECT_EQ(it.iparam[4], arpack::ARPACK_VARS_NAUP2.NCONV); // converged count
    EXPECT_EQ(it.iparam[8], 4);                             // OP products
    EXPECT_EQ(it.iparam[9], 0);
    EXPECT_EQ(it.iparam[10], arpack::ARPACK_VARS_STATN.NRORTH);
}

TEST(ArpackEntry, OtherStatusLines) {
    {
        // A zero starting vector.
        Iteration it;
        it.setup(10, 2, 5, "LM", 1e-8, 10);
        it.info = 1;
        testing::internal::CaptureStdout();
        it.call();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "     ARPACK dnaup2() info = -9: Starting vector is zero.\n");
        EXPECT_EQ(it.info, -9);
        EXPECT_EQ(it.ido, 99);
        EXPECT_EQ(it.iparam[2], 0);
    }
    {
        // The pass limit: MXITER = 1 allows two passes.
        const Dense a = random_matrix(60, 3);
        Iteration it;
        it.setup(60, 4, 8, "SM", 1e-14, 1);
        testing::internal::CaptureStdout();
        run_to_end(it, [&](const double* x, double* y) { a.apply(x, y); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(it.info, 1);
        EXPECT_EQ(it.iparam[2], 2);
        const std::string tail = "     ARPACK dnaup2() info = 1: Maximum number of iterations taken.\n"
                                 "         All possible eigenvalues of OP has been found. NP returns the number "
                                 "of converged Ritz values: NP = " +
                                 std::to_string(it.iparam[4]) + ".\n";
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    }
}

TEST(ArpackEntry, PairKeptWholeAfterResizeLeavesNoShift) {
    // NCV = 4, NEV = 2: once one value has converged the restart keeps three
    // values; when the two unwanted Ritz values are a conjugate pair, keeping
    // it whole leaves no shift.  The iteration ends there with status 2
    // instead of extending the factorisation by zero steps.
    const std::vector<double> reals = {10.0, 5.0};
    const std::vector<cplx> pairs = {{0.3, 0.5}, {-0.4, 0.6}, {0.2, -0.7}, {0.6, 0.2}, {-0.5, -0.3},
                                     {0.1, 0.8}, {0.7, 0.4},  {-0.2, 0.3}, {0.4, -0.1}};
    const Dense a = schur_matrix(reals, pairs, 0.0, 1);
    const Dense q = random_orthogonal(a.n, 1);
    Iteration it;
    it.setup(a.n, 2, 4, "LM", 1e-4, 50);
    // Start close to the eigenvector of 10, so that it converges at once.
    const Dense noise = random_matrix(a.n, 5);
    it.info = 1;
    for (int i = 1; i <= a.n; ++i) it.resid[static_cast<size_t>(i - 1)] = q(i, 1) + 1e-6 * noise(i, 1);
    testing::internal::CaptureStdout();
    run_to_end(it, [&](const double* x, double* y) { a.apply(x, y); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(it.ido, 99);
    EXPECT_EQ(it.info, 3);
    EXPECT_EQ(arpack::ARPACK_VARS_NAUP2.NEVBEF, 2); // the resize ran in the last pass
    EXPECT_EQ(it.iparam[4], 1);
    EXPECT_NE(out.find("     ARPACK dnaup2() info = 2: No shifts could be applied.\n"), std::string::npos);
    // The converged value is 10.
    EXPECT_NEAR(it.workl_at(it.ipntr[5]), 10.0, 1e-8);
}

// A call that resumes (IDO other than 0) when the records hold no iteration
// to resume: at program start, after an iteration has ended, or with the
// records of a complex iteration or of an iteration of other sizes.  It
// is refused with IDO 99 and INFO -20 and writes nothing.
TEST(ArpackEntry, ResumingWithoutAnIterationInProgressIsRefused) {
    arpack::restore_records(initial_records().data());
    Iteration fresh;
    fresh.setup(30, 2, 6, "LM", 0.0, 10);
    const auto workl = fresh.workl;
    fresh.ido = 1;
    fresh.call();
    EXPECT_EQ(fresh.ido, 99);
    EXPECT_EQ(fresh.info, -20);
    EXPECT_EQ(fresh.workl, workl);

    Iteration done;
    done.setup(30, 3, 8, "LM", 0.0, 300);
    std::vector<double> diag(30);
    for (int i = 0; i < 30; ++i) diag[static_cast<size_t>(i)] = i + 1.0;
    const RunResult r = run_to_end(done, [&](const double* x, double* y) {
        for (int i = 0; i < 30; ++i) y[i] = diag[static_cast<size_t>(i)] * x[i];
    });
    ASSERT_EQ(r.info, 0);
    const auto iparam = done.iparam;
    done.ido = 1;  // once more after the end
    done.call();
    EXPECT_EQ(done.ido, 99);
    EXPECT_EQ(done.info, -20);
    EXPECT_EQ(done.iparam, iparam);

    // A running iteration, resumed with other sizes.
    Iteration running;
    running.setup(30, 2, 6, "LM", 0.0, 10);
    running.call();
    ASSERT_EQ(running.ido, 1);
    Iteration other;
    other.setup(20, 2, 8, "LM", 0.0, 10);
    other.ido = 1;
    other.call();
    EXPECT_EQ(other.ido, 99);
    EXPECT_EQ(other.info, -20);
    // The running one still goes on.
    running.call();
    EXPECT_EQ(running.ido, 1);
    EXPECT_EQ(running.info, 0);
}
