// The four-line convergence report of a restart pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stability/zarpack_internal.hpp"
#include "zarpack/zarpack_support.hpp"

using namespace zarpack_test;

namespace {

// Closes the report at both ends; blanks and the line break count, since the output is compared as
// a whole.
const std::string RULE = "     -----------------------------------------------------------------\n";

// Returns the printed text and passes the count back through nconv. Both arrays need the same
// length, as only the size of ritz is handed on.
std::string report(const std::vector<cplx>& ritz, const std::vector<cplx>& bounds, double tol, double eps23,
                   int& nconv) {
    // The report goes to standard output, so the capture must be running before the call and is
    // ended straight after it.
    testing::internal::CaptureStdout();
    nconv = arpack::detail::complex_convergence_report(static_cast<int>(ritz.size()), ritz.data(), bounds.data(), tol,
                                                       eps23);
    return testing::internal::GetCapturedStdout();
}

TEST(ComplexReport, MinimumAndMaximumOfTheLogResiduals) {
    // With TOL = 1 and |value| = 1 the residual is the logarithm of |bound|;
    // a bound given by its parts, to show that magnitudes are used.
    const double b1 = std::exp(-23.026), b2 = std::exp(-0.05);
    int nconv = -1;
    const std::string out =
        report({cplx(0.6, 0.8), cplx(0.0, -1.0)}, {cplx(0.0, b1), cplx(-b2 * 0.6, b2 * 0.8)}, 1.0, 2.3e-11, nconv);
    EXPECT_EQ(nconv, 2);
    EXPECT_EQ(out, RULE + "       Number of converged eigenvalues = 2 (converged if log(residual) < 0)\n" +
                       "       Log(residuals) [min/max] =   -23.03     /  -0.5000E-01\n" + RULE);
}

TEST(ComplexReport, SingleWantedValue) {
    int nconv = -1;
    // |bound| = 2 > TOL * max(EPS23, 0.5) = 0.5: not converged; ln 4.
    const std::string out = report({cplx(0.3, 0.4)}, {cplx(0.0, 2.0)}, 1.0, 1e-3, nconv);
    EXPECT_EQ(nconv, 0);
    // With a single value one number replaces the min/max pair. The residual is ln(2 / 0.5) =
    // 1.386, and the blanks after it belong to the number field.
    EXPECT_EQ(out, RULE + "       Number of converged eigenvalues = 0 (converged if log(residual) < 0)\n" +
                       "       Log(residual) =    1.386    \n" + RULE);
}

TEST(ComplexReport, ThresholdIsInclusiveAndFlooredByEps23) {
    struct Case {
        cplx ritz, bound;
        double tol, eps23;
        int nconv;
    };
    // A value converges when |bound| <= TOL * max(EPS23, |ritz|). For 3 + 4i this is 0.1 * 5 =
    // 0.5, met by equality in the first case. For 1e-14 the floor 1e-11 takes over and the limit
    // is 1e-12.
    const std::vector<Case> cases = {
        {cplx(3.0, 4.0), cplx(0.5, 0.0), 0.1, 1e-11, 1},   // exactly at 0.1 * 5
        {cplx(3.0, 4.0), cplx(0.0, 0.5000001), 0.1, 1e-11, 0},
        {cplx(1e-14, 0.0), cplx(1e-12, 0.0), 0.1, 1e-11, 1}, // floor 0.1 * 1e-11
        {cplx(1e-14, 0.0), cplx(2e-12, 0.0), 0.1, 1e-11, 0},
        {cplx(2.0, 0.0), cplx(0.0, 0.0), 1e-16, 1e-11, 1},   // zero bound
    };
    for (const auto& c : cases) {
        int nconv = -1;
        // The text is dropped; this test is about the count.
        report({c.ritz}, {c.bound}, c.tol, c.eps23, nconv);
        EXPECT_EQ(nconv, c.nconv) << c.ritz << " " << c.bound;
    }
}

TEST(ComplexReport, EveryRestartPassPrintsTheFourLines) {
    const ZDense a = spiral_matrix(40);
    ZIteration it;
    it.setup(40, 3, 10, "LR", 0.0, 300);
    // The capture spans the whole iteration. It is closed before the first ASSERT below, because
    // an early return would leave standard output captured for later tests.
    testing::internal::CaptureStdout();
    int passes = 0;
    for (;;) {
        it.call();
        if (it.ido == 99) break;
        // A standard problem with internal shifts, so whatever is not 99 asks for the operator
        // product.
        a.apply(it.x(), it.y());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(it.info, 0);
    // On return iparam[2] holds the number of restart passes taken.
    passes = it.iparam[2];
    size_t lines = 0, reports = 0;
    for (size_t p = out.find('\n'); p != std::string::npos; p = out.find('\n', p + 1)) ++lines;
    for (size_t p = out.find("Number of converged"); p != std::string::npos;
         p = out.find("Number of converged", p + 1))
        ++reports;
    EXPECT_EQ(reports, static_cast<size_t>(passes));
    // Exactly four lines per pass also means that nothing else was printed during the run.
    EXPECT_EQ(lines, 4u * passes);
    EXPECT_NE(out.find("       Number of converged eigenvalues = 3 (converged if log(residual) < 0)\n"),
              std::string::npos);
}

} // namespace
