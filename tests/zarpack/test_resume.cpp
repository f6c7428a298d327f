// Saving and restoring a running complex iteration around a real iteration
// that uses the same records.
#include <ostream>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stability/arpack.hpp"
#include "stability/zarpack.hpp"
#include "zarpack/zarpack_support.hpp"

using namespace zarpack_test;

namespace {

// The real and the complex routines share these records, so both runs of a comparison have to
// begin from the same cleared state, including the random seed.
void reset_records() {
    arpack::ARPACK_VARS_GETV0 = {};
    arpack::ARPACK_VARS_NAITR = {};
    arpack::ARPACK_VARS_NAPPS = {};
    arpack::ARPACK_VARS_NAUPD = {};
    arpack::ARPACK_VARS_NAUP2 = {};
    arpack::ARPACK_VARS_STATN = {};
}

// Stricter than ==: it tells 0.0 from -0.0 and lets equal NaN patterns match. The size is compared
// first, so memcmp never reads beyond the shorter vector.
bool same_bits(const std::vector<cplx>& a, const std::vector<cplx>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cplx)) == 0;
}

// A few steps (or all) of a real iteration on a tridiagonal matrix, which
// overwrites every record.
void real_iteration(int max_calls) {
    // The workspace length is the minimum for DNAUPD, 3 * 64 + 48 = 240 for ncv = 8.
    const int n = 30, nev = 2, ncv = 8, lworkl = 3 * ncv * ncv + 6 * ncv;
    int ido = 0, info = 0;
    double tol = 0.0;
    std::vector<double> resid(n), v(n * ncv), workd(3 * n), workl(lworkl);
    int iparam[11] = {1, 0, 300, 1, 0, 0, 1, 0, 0, 0, 0}, ipntr[14] = {};
    // A small max_calls stops in the middle and leaves the records describing a half-done real
    // run; a large one lets it reach 99.
    for (int k = 0; k < max_calls; ++k) {
        arpack::DNAUPD(ido, "I", n, "LM", nev, tol, resid.data(), ncv, v.data(), n, iparam, ipntr, workd.data(),
                       workl.data(), lworkl, info);
        if (ido == 99) break;
        const double* x = &workd[static_cast<size_t>(ipntr[0] - 1)];
        double* y = &workd[static_cast<size_t>(ipntr[1] - 1)];
        // The matrix has 2 on the diagonal, -1 below and -1.3 above it, so it is not symmetric.
        // The conditions keep the first and last row inside the vector.
        for (int i = 0; i < n; ++i) y[i] = 2.0 * x[i] - (i > 0 ? x[i - 1] : 0.0) - (i + 1 < n ? 1.3 * x[i + 1] : 0.0);
    }
}

struct ResumeCase {
    bool generalised;
    int ishift;
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << (c.generalised ? "generalised" : "standard") << "_ishift" << c.ishift; }

class Resume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(Resume, InterruptedRunEqualsUninterruptedRun) {
    const ResumeCase c = GetParam();
    const int n = 60;
    const ZDense a = spiral_matrix(n);
    std::vector<double> w;
    for (int i = 1; i <= n; ++i) w.push_back(1.0 + 0.5 * std::cos(i));
    const cplx sigma(10.3, 2.0);
    ZDense shifted = a;
    // Forms A - sigma W, which is factorised once and serves the operator in the generalised
    // cases.
    for (int i = 1; i <= n; ++i) shifted(i, i) -= sigma * w[static_cast<size_t>(i - 1)];
    const LU lu(shifted);

    Operators ops;
    if (c.generalised) {
        ops.op = [&](const cplx* x, cplx* y) {
            // Shift-invert operator inv(A - sigma W) W x. The solve works in place, so y has to
            // receive W x first.
            for (int i = 0; i < n; ++i) y[i] = w[static_cast<size_t>(i)] * x[i];
            lu.solve(y);
        };
        ops.b = [&](const cplx* x, cplx* y) {
            for (int i = 0; i < n; ++i) y[i] = w[static_cast<size_t>(i)] * x[i];
        };
    } else {
        ops.op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    }
    // Comes into play for ishift = 0, where the iteration asks its caller for the shifts.
    ops.shifts = exact_shifts;

    // Builds the same unstarted iteration each time, for the plain run, the interrupted run and
    // the scrap object.
    auto make = [&] {
        ZIteration it;
        it.setup(n, 4, 14, c.generalised ? "LM" : "LR", 0.0, 300);
        it.iparam[0] = c.ishift;
        if (c.generalised) {
            it.bmat = "G";
            it.iparam[6] = 3;
        }
        return it;
    };

    reset_records();
    ZIteration plain_run = make();
    const RunResult expected = run_to_end(plain_run, ops);
    ASSERT_EQ(expected.info, 0);
    // Taken before the next reset, since the saved bytes cover the shared records as well as the
    // arrays.
    const std::vector<unsigned char> final_state = plain_run.save();

    reset_records();
    ZIteration it = make();
    int interruptions = 0;
    const RunResult got = run_to_end(it, ops, [&](ZIteration& cur) {
        // The order matters: the state is saved first, then the real iteration overwrites the
        // records, and load() comes last.
        const std::vector<unsigned char> saved = cur.save();
        // Interruptions 1 and 2 stop the real run after 7 calls, the third allows 1000, and so on
        // in turn. The records are thus found both half-way and after a finished run.
        real_iteration(++interruptions % 3 == 0 ? 1000 : 7);
        ZIteration scrap = make();
        // Replaces the arrays with those of an unstarted iteration, so whatever load() failed to
        // restore would change the rest of the run.
        cur = scrap; // the caller's arrays are lost as well
        cur.load(saved);
    });
    // Makes sure the callback really ran, many times over; without it the comparisons below could
    // pass with no interruption at all.
    EXPECT_GT(interruptions, 20);
    // The same requests in the same order show that control took the same path, before the numbers
    // are compared bit by bit.
    EXPECT_EQ(got.requests, expected.requests);
    EXPECT_EQ(got.info, expected.info);
    EXPECT_EQ(got.nconv, expected.nconv);
    EXPECT_TRUE(same_bits(got.ritz, expected.ritz));
    EXPECT_TRUE(same_bits(got.bounds, expected.bounds));
    EXPECT_TRUE(same_bits(it.v, plain_run.v));
    // Compares the complete saved state at the end, which would also reveal a counter or seed that
    // drifted without affecting the results.
    EXPECT_EQ(it.save(), final_state);
}

INSTANTIATE_TEST_SUITE_P(Modes, Resume,
                         ::testing::Values(ResumeCase{false, 1}, ResumeCase{false, 0}, ResumeCase{true, 1}, ResumeCase{true, 0}));

TEST(ResumeSeed, ASecondRunContinuesTheRandomSequence) {
    const ZDense a = spiral_matrix(30);
    Operators ops;
    ops.op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    reset_records();
    ZIteration first;
    first.setup(30, 2, 8, "LM", 0.0, 300);
    // One call is enough, because the starting vector is drawn before the first request comes back
    // and it shows in v.
    first.call();
    const auto v1 = first.v;
    ZIteration second;
    second.setup(30, 2, 8, "LM", 0.0, 300);
    // No reset in between, so the seed goes on from where the first run left it and the start
    // differs although the setup is identical.
    second.call();
    EXPECT_FALSE(same_bits(second.v, v1));
    // Clearing the records brings back the initial seed, and the very first starting vector
    // returns bit for bit.
    reset_records();
    ZIteration again;
    again.setup(30, 2, 8, "LM", 0.0, 300);
    again.call();
    EXPECT_TRUE(same_bits(again.v, v1));
}

} // namespace
