// The reverse-communication entry: argument checks, the partition of WORKL,
// the records it shares with the real iteration, and the statuses it passes
// on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stability/arpack.hpp"
#include "stability/zarpack.hpp"
#include "zarpack/zarpack_support.hpp"

using namespace zarpack_test;

namespace {

void reset_records() {
    arpack::ARPACK_VARS_GETV0 = {};
    arpack::ARPACK_VARS_NAITR = {};
    arpack::ARPACK_VARS_NAPPS = {};
    arpack::ARPACK_VARS_NAUPD = {};
    arpack::ARPACK_VARS_NAUP2 = {};
    arpack::ARPACK_VARS_STATN = {};
}

struct CheckCase {
    const char* what;
    int n, nev, ncv;
    const char* which;
    const char* bmat;
    int maxit, mode, lworkl_delta;
    int info;
};

TEST(ComplexEntry, ArgumentChecksInTheirOrder) {
    const std::vector<CheckCase> cases = {
        {"N = 0 with NEV = 0", 0, 0, 3, "LM", "I", 10, 1, 0, -1},
        {"NEV = 0", 10, 0, 3, "LM", "I", 10, 1, 0, -2},
        {"NCV = NEV", 10, 3, 3, "LM", "I", 10, 1, 0, -3},
        {"NCV = N + 1", 10, 3, 11, "LM", "I", 10, 1, 0, -3},
        {"NCV = 2 with NEV = 1", 10, 1, 2, "LM", "I", 10, 1, 0, -3},
        {"no iterations, also with a bad WHICH", 10, 2, 5, "XX", "I", 0, 1, 0, -4},
        {"lower-case WHICH", 10, 2, 5, "lm", "I", 10, 1, 0, -5},
        {"lower-case BMAT", 10, 2, 5, "LM", "g", 10, 1, 0, -6},
        {"LWORKL one short", 10, 2, 5, "LM", "I", 10, 1, -1, -7},
        {"mode 0", 10, 2, 5, "LM", "I", 10, 0, 0, -10},
        {"mode 4", 10, 2, 5, "LM", "I", 10, 4, 0, -10},
        {"mode 1 with B", 10, 2, 5, "LM", "G", 10, 1, 0, -11},
    };
    for (const auto& c : cases) {
        ZIteration it;
        it.setup(c.n > 0 ? c.n : 1, 1, c.ncv, "LM", 0.0, c.maxit);
        it.n = c.n;
        it.nev = c.nev;
        it.which = c.which;
        it.bmat = c.bmat;
        it.iparam[6] = c.mode;
        it.lworkl = 3 * c.ncv * c.ncv + 5 * c.ncv + c.lworkl_delta;
        for (auto& w : it.workl) w = cplx(7.0, 7.0);
        it.ipntr.fill(-5);
        arpack::ARPACK_VARS_STATN = {3, 4, 5, 6};
        const auto iparam_before = it.iparam;

        testing::internal::CaptureStdout();
        it.call();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(it.ido, 99) << c.what;
        EXPECT_EQ(it.info, c.info) << c.what;
        EXPECT_EQ(it.tol, 0.0) << c.what;
        EXPECT_EQ(it.iparam, iparam_before) << c.what;
        for (int p : it.ipntr) EXPECT_EQ(p, -5) << c.what;
        for (auto w : it.workl) EXPECT_EQ(w, cplx(7.0, 7.0)) << c.what;
        const auto& s = arpack::ARPACK_VARS_STATN;
        EXPECT_EQ(s.NOPX + s.NBX + s.NRORTH + s.NRSTRT, 0) << c.what;
        EXPECT_EQ(arpack::ARPACK_VARS_NAUPD.MXITER, c.maxit) << c.what;
        EXPECT_EQ(arpack::ARPACK_VARS_NAUPD.MODE, c.mode) << c.what;
    }
}

TEST(ComplexEntry, AcceptedLimits) {
    struct Case {
        int n, nev, ncv, mode;
        const char* bmat;
    };
    for (const Case c : {Case{10, 9, 10, 1, "I"}, Case{10, 2, 5, 2, "I"}, Case{10, 2, 5, 3, "I"},
                         Case{10, 2, 5, 2, "G"}}) {
        ZIteration it;
        it.setup(c.n, c.nev, c.ncv, "LM", 0.0, 10);
        it.bmat = c.bmat;
        it.iparam[6] = c.mode;
        it.iparam[3] = 0; // the block size is always 1
        it.call();
        EXPECT_TRUE(it.ido == 1 || it.ido == -1) << c.nev << " " << c.ncv << " " << c.mode;
        EXPECT_EQ(it.info, 0);
    }
}

TEST(ComplexEntry, PartitionOfTheWorkArray) {
    struct Case {
        int ncv;
        int ih, ritz, bounds, iq, iw, next;
    };
    for (const Case c : {Case{3, 1, 10, 13, 16, 25, 43}, Case{6, 1, 37, 43, 49, 85, 139}}) {
        ZIteration it;
        it.setup(20, 2, c.ncv, "LM", -1.0, 10);
        it.lworkl += 4;
        it.workl.assign(static_cast<size_t>(it.lworkl), cplx(7.0, -7.0));
        it.call();
        EXPECT_EQ(it.ipntr[4], c.ih);
        EXPECT_EQ(it.ipntr[5], c.ritz);
        EXPECT_EQ(it.ipntr[7], c.bounds);
        EXPECT_EQ(it.ipntr[6], c.iq);
        EXPECT_EQ(it.ipntr[13], c.iw);
        EXPECT_EQ(it.ipntr[3], c.next);
        // Zeroed up to the end of the partition, untouched beyond.
        for (int k = 1; k < c.next; ++k) EXPECT_EQ(it.workl_at(k), cplx(0.0, 0.0)) << k;
        for (int k = c.next; k <= it.lworkl; ++k) EXPECT_EQ(it.workl_at(k), cplx(7.0, -7.0)) << k;
        EXPECT_EQ(it.tol, 1.1102230246251565e-16); // 2^-53
    }
}

TEST(ComplexEntry, UsesTheRecordsOfTheRealIterationAtTheirPlaces) {
    reset_records();
    ZIteration it;
    it.setup(30, 2, 6, "SR", 1e-9, 77);
    it.iparam[0] = 7; // not 0, 1 or 2: exact shifts
    it.iparam[3] = 5;
    it.call();
    ASSERT_EQ(it.ido, 1);
    EXPECT_EQ(it.iparam[0], 7);

    const auto& u = arpack::ARPACK_VARS_NAUPD;
    EXPECT_EQ(u.BOUNDS, 43);
    EXPECT_EQ(u.IH, 1);
    EXPECT_EQ(u.IQ, 49);
    EXPECT_EQ(u.ISHIFT, 1);
    EXPECT_EQ(u.IUPD, 1);
    EXPECT_EQ(u.IW, 85);
    EXPECT_EQ(u.LDH, 6);
    EXPECT_EQ(u.LDQ, 6);
    EXPECT_EQ(u.LEVEC, 0); // the real entry's own field is left alone
    EXPECT_EQ(u.MODE, 1);
    EXPECT_EQ(u.MXITER, 77);
    EXPECT_EQ(u.NB, 1);
    EXPECT_EQ(u.NEV0, 2);
    EXPECT_EQ(u.NEXT, 139);
    EXPECT_EQ(u.NP, 4);
    EXPECT_EQ(u.RITZR, 0);
    EXPECT_EQ(u.RITZI, 0);
    EXPECT_EQ(u.RITZ, 37);

    const auto& t = arpack::ARPACK_VARS_NAUP2;
    EXPECT_EQ(t.KPLUSP, 6);
    EXPECT_EQ(t.NEV0, 2);
    EXPECT_EQ(t.NP0, 4);
    EXPECT_EQ(t.GETV0, 0);  // the starting vector is done with "I"
    EXPECT_EQ(t.INITV, 0);  // random start
    EXPECT_EQ(t.UPDATE, 0); // building the first NEV steps
    EXPECT_EQ(t.ITER, 0);
    EXPECT_EQ(t.EPS23, std::pow(1.1102230246251565e-16, 0.6666666666666666));

    const auto& a = arpack::ARPACK_VARS_NAITR;
    EXPECT_EQ(a.STEP3, -1);
    EXPECT_EQ(a.J, 1);
    EXPECT_EQ(a.IPJ, 1);
    EXPECT_EQ(a.IRJ, 31);
    EXPECT_EQ(a.IVJ, 61);
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NOPX, 1);

    // RITZ is the last field of its record in the byte image.
    std::vector<unsigned char> img(arpack::RECORD_BYTES);
    arpack::save_records(img.data());
    int ritz_at_end = 0;
    const size_t naupd_end = 40 + 108 + 36 + 72; // GETV0, NAITR, NAPPS, NAUPD
    std::memcpy(&ritz_at_end, img.data() + naupd_end - 4, 4);
    EXPECT_EQ(ritz_at_end, 37);
}

TEST(ComplexEntry, RealEntryLeavesTheComplexRitzPositionAlone) {
    reset_records();
    ZIteration it;
    it.setup(30, 2, 6, "LM", 0.0, 10);
    it.call();
    ASSERT_EQ(arpack::ARPACK_VARS_NAUPD.RITZ, 37);

    int ido = 0, info = 0;
    const int n = 20, nev = 2, ncv = 8, lworkl = 3 * ncv * ncv + 6 * ncv;
    double tol = 0.0;
    std::vector<double> resid(n), v(n * ncv), workd(3 * n), workl(lworkl);
    int iparam[11] = {1, 0, 10, 1, 0, 0, 1, 0, 0, 0, 0}, ipntr[14] = {};
    arpack::DNAUPD(ido, "I", n, "LM", nev, tol, resid.data(), ncv, v.data(), n, iparam, ipntr, workd.data(),
                   workl.data(), lworkl, info);
    EXPECT_EQ(ido, 1);
    EXPECT_EQ(arpack::ARPACK_VARS_NAUPD.RITZR, 65);
    EXPECT_EQ(arpack::ARPACK_VARS_NAUPD.RITZ, 37);
}

TEST(ComplexEntry, BothCounterResetsClearTheSameFourCounters) {
    for (void (*reset)() : {&arpack::ZSTATN, &arpack::DSTATN}) {
        arpack::ARPACK_VARS_STATN = {5, 6, 7, 8};
        reset();
        const auto& s = arpack::ARPACK_VARS_STATN;
        EXPECT_EQ(s.NOPX, 0);
        EXPECT_EQ(s.NBX, 0);
        EXPECT_EQ(s.NRORTH, 0);
        EXPECT_EQ(s.NRSTRT, 0);
        reset();
        EXPECT_EQ(s.NOPX + s.NBX + s.NRORTH + s.NRSTRT, 0);
    }
}

TEST(ComplexEntry, ResumingWithoutAnIterationInProgressIsRefused) {
    // Records at program start, records of a finished run, and records of a
    // real iteration: none of them can be resumed by the complex entry.
    reset_records();
    ZIteration fresh;
    fresh.setup(30, 2, 6, "LM", 0.0, 10);
    fresh.ido = 1;
    fresh.call();
    EXPECT_EQ(fresh.ido, 99);
    EXPECT_EQ(fresh.info, -20);

    ZIteration done;
    done.setup(30, 3, 6, "LM", 0.0, 300);
    ZDense a(30);
    for (int i = 1; i <= 30; ++i) a(i, i) = cplx(i, 1.0 / i);
    Operators ops;
    ops.op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    RunResult r = run_to_end(done, ops);
    ASSERT_EQ(r.info, 0);
    const auto iparam = done.iparam;
    done.ido = 1; // once more after the end
    done.call();
    EXPECT_EQ(done.ido, 99);
    EXPECT_EQ(done.info, -20);
    EXPECT_EQ(done.iparam, iparam);

    ZIteration running;
    running.setup(30, 2, 6, "LM", 0.0, 10);
    running.call();
    ASSERT_EQ(running.ido, 1);
    int ido = 0, info = 0;
    const int n = 20, nev = 2, ncv = 6, lworkl = 3 * ncv * ncv + 6 * ncv;
    double tol = 0.0;
    std::vector<double> resid(n), v(n * ncv), workd(3 * n), workl(lworkl);
    int iparam_r[11] = {1, 0, 10, 1, 0, 0, 1, 0, 0, 0, 0}, ipntr[14] = {};
    arpack::DNAUPD(ido, "I", n, "LM", nev, tol, resid.data(), ncv, v.data(), n, iparam_r, ipntr, workd.data(),
                   workl.data(), lworkl, info);
    running.call();
    EXPECT_EQ(running.ido, 99);
    EXPECT_EQ(running.info, -20);
}

TEST(ComplexEntry, NoShiftsAppliedReachesTheCallerAsThree) {
    // span(e1, e2) is invariant with eigenvalues +1 and -1, found exactly
    // from e1; their bounds are exactly zero, so the two shifts are dropped
    // before the wanted value has converged.
    const int n = 12;
    ZDense a(n);
    a(1, 2) = 1.0;
    a(2, 1) = 1.0;
    for (int j = 3; j <= n; ++j) a(j, j) = cplx(2.0 + j, 0.5);
    ZIteration it;
    it.setup(n, 1, 3, "LM", 0.0, 50);
    it.resid[0] = 1.0;
    it.info = 1;
    Operators ops;
    ops.op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    const RunResult r = run_to_end(it, ops);
    EXPECT_EQ(r.info, 3);
    EXPECT_EQ(it.iparam[4], 0);
    EXPECT_EQ(it.iparam[2], 1);
    EXPECT_EQ(it.iparam[8], r.op_requests);
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NRSTRT, 1);
}

TEST(ComplexEntry, ZeroStartingVectorEndsWithMinusNine) {
    ZIteration it;
    it.setup(10, 2, 5, "LM", 0.0, 50);
    it.info = 1; // RESID (all zero) is the starting vector
    it.call();
    EXPECT_EQ(it.ido, 99);
    EXPECT_EQ(it.info, -9);
    EXPECT_EQ(it.iparam[2], 0);
    EXPECT_EQ(it.iparam[4], 3); // NP unchanged
    EXPECT_EQ(it.iparam[8], 0);
}

TEST(ComplexEntry, CountsOnlyTheOperatorProductsItRequested) {
    ZDense a = spiral_matrix(40);
    ZIteration it;
    it.setup(40, 3, 12, "LR", 0.0, 300);
    Operators ops;
    ops.op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
    const RunResult r = run_to_end(it, ops);
    ASSERT_EQ(r.info, 0);
    EXPECT_EQ(it.iparam[8], r.op_requests);
    EXPECT_EQ(it.iparam[9], 0);
    EXPECT_GE(it.iparam[10], 0);
    // A later start with IDO = 0 zeroes the counters again.
    it.ido = 0;
    it.call();
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NOPX, 1);
}

} // namespace
