// Post-processing: argument checks and their precedence, the refusals that
// protect the caller's arrays, and the value transformations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stability/zarpack.hpp"
#include "zarpack/zarpack_support.hpp"

using namespace zarpack_test;

namespace {

// A finished iteration on the spiral matrix, run once.
const ZIteration& finished() {
    // The function-local static runs the iteration on first use and then hands out the same const
    // object. Post-processing changes the iteration it works on, so the tests copy this one and
    // keep it as the reference.
    static const ZIteration it = [] {
        const ZDense a = spiral_matrix(40);
        ZIteration r;
        r.setup(40, 3, 12, "LR", 0.0, 300);
        Operators ops;
        ops.op = [&a](const cplx* x, cplx* y) { a.apply(x, y); };
        const RunResult res = run_to_end(r, ops);
        EXPECT_EQ(res.info, 0);
        // iparam[4] is the number of converged values. The tests below count on exactly 3, as many
        // as were asked for.
        EXPECT_EQ(r.iparam[4], 3);
        return r;
    }();
    return it;
}

struct Case {
    const char* what;
    // Spoils a fresh copy of the finished iteration, the vector flag or HOWMNY; what it leaves
    // alone stays valid.
    std::function<void(ZIteration&, bool&, std::string&)> change;
    int info;
};

TEST(ComplexPostProcessing, ArgumentErrorsInTheirOrderChangeNothingButInfo) {
    // Two entries break two rules at once and so fix the precedence. N = 0 with mode 4 reports -10
    // and not -1, and a short LWORKL with B in mode 1 reports -11 and not -7. Reordering the
    // checks in ZNEUPD would change these codes.
    const std::vector<Case> cases = {
        {"no converged value", [](ZIteration& it, bool&, std::string&) { it.iparam[4] = 0; }, -14},
        {"N = 0", [](ZIteration& it, bool&, std::string&) { it.n = 0; }, -1},
        {"N = 0 and mode 4", [](ZIteration& it, bool&, std::string&) { it.n = 0; it.iparam[6] = 4; }, -10},
        {"NEV = 0", [](ZIteration& it, bool&, std::string&) { it.nev = 0; }, -2},
        {"NCV = NEV", [](ZIteration& it, bool&, std::string&) { it.nev = 12; }, -3},
        {"NCV = N + 1", [](ZIteration& it, bool&, std::string&) { it.n = 11; }, -3},
        {"NCV = 2", [](ZIteration& it, bool&, std::string&) { it.ncv = 2; it.nev = 1; }, -3},
        {"lower-case WHICH", [](ZIteration& it, bool&, std::string&) { it.which = "lr"; }, -5},
        {"lower-case BMAT", [](ZIteration& it, bool&, std::string&) { it.bmat = "i"; }, -6},
        {"LWORKL one short", [](ZIteration& it, bool&, std::string&) { it.lworkl = 3 * 144 + 48 - 1; }, -7},
        {"LWORKL short, mode 1 with B",
         [](ZIteration& it, bool&, std::string&) {
             // Far below the required 3 * 144 + 48 = 480, which alone would give -7; the clash of
             // BMAT and mode has to win.
             it.lworkl = 10;
             it.bmat = "G";
         },
         -11},
        {"HOWMNY X", [](ZIteration&, bool&, std::string& h) { h = "X"; }, -13},
        {"HOWMNY S", [](ZIteration&, bool&, std::string& h) { h = "S"; }, -12},
        {"HOWMNY S without vectors", [](ZIteration&, bool& rvec, std::string& h) { h = "S"; rvec = false; }, -12},
        {"mode 5", [](ZIteration& it, bool&, std::string&) { it.iparam[6] = 5; }, -10},
        {"more converged values than D holds", [](ZIteration& it, bool&, std::string&) { it.iparam[4] = 4; }, -15},
    };
    for (const auto& c : cases) {
        // A new copy per case, so that one spoiled argument cannot leak into the next case.
        ZIteration it = finished();
        bool rvec = true;
        std::string howmny = "A";
        c.change(it, rvec, howmny);
        // The snapshots are taken after the change, so they hold exactly what the call receives.
        const auto workl = it.workl;
        const auto ipntr = it.ipntr;
        const auto v = it.v;
        Post p;
        // The outputs are filled with values the checks can recognise, so any write by a refused
        // call is noticed. They are larger than the three converged values need.
        p.d.assign(5, cplx(-1.0, -1.0));
        p.z.assign(static_cast<size_t>(40) * 5, cplx(-1.0, -1.0));
        p.workev.assign(30, cplx(-1.0, -1.0));
        p.select.assign(12, 5);
        // The vector flag is an integer whose lowest bit decides: -1 has it set and means true, 0
        // means false.
        arpack::ZNEUPD(rvec ? -1 : 0, howmny, p.select.data(), p.d.data(), p.z.data(), 40, 0.0, p.workev.data(),
                       it.bmat, it.n, it.which, it.nev, it.tol, it.resid.data(), it.ncv, it.v.data(), it.ldv,
                       it.iparam.data(), it.ipntr.data(), it.workd.data(), it.workl.data(), it.lworkl,
                       it.rwork.data(), p.info);
        EXPECT_EQ(p.info, c.info) << c.what;
        EXPECT_TRUE(it.workl == workl) << c.what;
        EXPECT_EQ(it.ipntr, ipntr) << c.what;
        EXPECT_TRUE(it.v == v) << c.what;
        for (cplx d : p.d) EXPECT_EQ(d, cplx(-1.0, -1.0)) << c.what;
        for (int s : p.select) EXPECT_EQ(s, 5) << c.what;
    }
}

TEST(ComplexPostProcessing, AcceptedVariants) {
    // HOWMNY "X" without vectors, LWORKL exactly 3 NCV^2 + 4 NCV, and a
    // vector flag with its lowest bit clear (false).
    ZIteration it = finished();
    // 432 + 48 = 480, the smallest length accepted; the table above shows that 479 gives -7.
    it.lworkl = 3 * 144 + 48;
    const auto select_before = std::vector<int>(12, 5);
    std::vector<int> select = select_before;
    // Sized for the three values: d holds 3, z three columns of length 40, and workev 2 * NCV =
    // 24.
    std::vector<cplx> d(3), z(40 * 3), workev(24);
    int info = -1;
    arpack::ZNEUPD(2, "X", select.data(), d.data(), z.data(), 40, 0.0, workev.data(), it.bmat, it.n, it.which,
                   it.nev, it.tol, it.resid.data(), it.ncv, it.v.data(), it.ldv, it.iparam.data(), it.ipntr.data(),
                   it.workd.data(), it.workl.data(), it.lworkl, it.rwork.data(), info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(select, select_before);
    // The untouched original, needed because the call has changed the workspace of the copy.
    const ZIteration& f = finished();
    for (int k = 0; k < 3; ++k) {
        // Without vectors in the regular mode the values are passed on unchanged, so they equal
        // the first three Ritz values of the iteration bit for bit. ipntr is one-based, hence the
        // - 1.
        EXPECT_EQ(d[static_cast<size_t>(k)], f.workl[static_cast<size_t>(f.ipntr[5] - 1 + k)]);
        EXPECT_EQ(it.workl_at(it.ipntr[10] + k), f.workl[static_cast<size_t>(f.ipntr[7] - 1 + k)]);
    }
    EXPECT_EQ(it.workl_at(3), cplx(0.0)); // the residual norm has been taken
    // The offsets follow from NCV = 12 and are one-based: 169, 181, 193 and 337. Two blocks of 12
    // are followed by one of 144, and another 144 entries from 337 on end exactly at LWORKL = 480.
    EXPECT_EQ(it.ipntr[8], 144 + 24 + 1);
    EXPECT_EQ(it.ipntr[10], 144 + 36 + 1);
    EXPECT_EQ(it.ipntr[11], 144 + 48 + 1);
    EXPECT_EQ(it.ipntr[12], 2 * 144 + 48 + 1);
}

TEST(ComplexPostProcessing, TooFewValuesPassingTheTestIsReported) {
    ZIteration it = finished();
    // The iteration accepted three values at its own tolerance. With this one the recount finds
    // fewer than iparam[4] = 3, and the mismatch is reported as -15.
    it.tol = 1e-30;
    const auto v = it.v;
    Post p = post_process(it, true, "A", 0.0);
    EXPECT_EQ(p.info, -15);
    // The refusal comes before the basis is overwritten with vectors, so the caller can still use
    // v.
    EXPECT_TRUE(it.v == v);
    for (cplx d : p.d) EXPECT_EQ(d, cplx(0.0));
}

TEST(ComplexPostProcessing, ShiftInvertTransformOfValuesAndBounds) {
    // The values the iteration found, taken as those of a shift-invert
    // operator: lambda = 1/theta + sigma, bounds divided twice by theta.
    ZIteration it = finished();
    // Mode 3 only changes how the results are read. The iteration itself ran in the regular mode,
    // so the expected numbers can be computed from its Ritz values.
    it.iparam[6] = 3;
    const ZIteration& f = finished();
    const cplx sigma(2.0, -1.0);
    Post p = post_process(it, false, "A", sigma);
    ASSERT_EQ(p.info, 0);
    for (int k = 0; k < 3; ++k) {
        const cplx theta = f.workl[static_cast<size_t>(f.ipntr[5] - 1 + k)];
        // The bound shrinks or grows with the derivative of 1/theta, whose size is 1/|theta|^2.
        // For theta = 0.5 and sigma = 2 - i the value is 4 - i, and a bound of 1e-8 becomes 4e-8.
        const cplx bound = f.workl[static_cast<size_t>(f.ipntr[7] - 1 + k)];
        EXPECT_LE(std::abs(p.d[static_cast<size_t>(k)] - (1.0 / theta + sigma)), 1e-15 * std::abs(1.0 / theta));
        EXPECT_LE(std::abs(it.workl_at(it.ipntr[10] + k) - bound / (theta * theta)),
                  1e-14 * std::abs(bound / (theta * theta)));
        // This block keeps the untransformed theta, so both forms are available after the call.
        EXPECT_EQ(it.workl_at(it.ipntr[8] + k), theta);
    }
}

TEST(ComplexPostProcessing, RitzVectorsNeedNoCorrectionInTheRegularMode) {
    ZIteration it = finished();
    Post p = post_process(it, true, "A", 0.0);
    ASSERT_EQ(p.info, 0);
    // select marks the values that were taken. They are the leading three here, and the other nine
    // of the 12 flags must be 0.
    for (int j = 0; j < 3; ++j) EXPECT_NE(p.select[static_cast<size_t>(j)], 0);
    for (int j = 3; j < 12; ++j) EXPECT_EQ(p.select[static_cast<size_t>(j)], 0);
    // The Ritz estimates stand in WORKEV and, times the residual norm, in
    // the bounds block.
    const cplx rnorm = finished().workl[2];
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(it.workl_at(it.ipntr[10] + j), p.workev[static_cast<size_t>(j)] * rnorm);
}

} // namespace
