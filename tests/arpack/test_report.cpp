// The convergence test and its four-line report.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stability/arpack.hpp"
#include "stability/arpack_lapack.hpp"

namespace {

// Calls arpack::DNCONV on hand-made Ritz values and error estimates and compares the count, the
// printed report and the stored summary with expected results. The calls go through run_dnconv,
// which captures standard output and cuts it into lines, so spacing is checked character by
// character. A separate table pins down format_g12_4, whose twelve-column fields show up in the
// report's third line. LAST_CONVERGENCE_TEST is global state that DNCONV updates, so it has to be
// read before another call changes it.
const std::string RULE = "     -----------------------------------------------------------------";

struct Report {
    int nconv;
    std::vector<std::string> lines;
};

// The count handed over is the length of rr alone, so ri and bd need at least as many entries.
Report run_dnconv(const std::vector<double>& rr, const std::vector<double>& ri, const std::vector<double>& bd,
                  double tol) {
    Report r{};
    // Capturing has to start before the call and end before the text is split; Google Test allows
    // just one stdout capture at a time.
    testing::internal::CaptureStdout();
    arpack::DNCONV(static_cast<int>(rr.size()), rr.data(), ri.data(), bd.data(), tol, r.nconv);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string cur;
    for (char c : out) {
        if (c == '\n') {
            r.lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // A line is stored only when its newline arrives, so a last line without one would remain in
    // cur and fail here.
    EXPECT_TRUE(cur.empty());
    return r;
}

} // namespace

TEST(ArpackReport, TwelveColumnForm) {
    const double inf = std::numeric_limits<double>::infinity();
    // The form is chosen after rounding to four digits: 9999.4 gives 9999., but 9999.6 rounds to
    // 10000 and moves to 0.1000E+05. At the lower end 0.99996 rounds up to 1.000, while 0.09999
    // stays below 0.1 and takes an exponent. An exponent of three digits drops the letter E to
    // keep the width.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0.0, "   0.000    "},      {-3.2, "  -3.200    "},     {-0.5, " -0.5000    "},
        {-12.5, "  -12.50    "},    {0.05, "  0.5000E-01"},     {-25000.0, " -0.2500E+05"},
        {-1.5, "  -1.500    "},     {2.3, "   2.300    "},      {123.456, "   123.5    "},
        {1234.4, "   1234.    "},   {9999.4, "   9999.    "},   {9999.6, "  0.1000E+05"},
        {0.99996, "   1.000    "},  {0.1, "  0.1000    "},     {0.09999, "  0.9999E-01"},
        {DBL_MAX, "  0.1798+309"},  {-DBL_MAX, " -0.1798+309"}, {1e-200, "  0.1000-199"},
        {inf, "    Infinity"},      {-inf, "   -Infinity"},
    };
    for (const auto& c : cases) {
        const std::string s = arpack::format_g12_4(c.x);
        EXPECT_EQ(s, c.text) << c.x;
        EXPECT_EQ(s.size(), 12u) << c.x;
    }
}

TEST(ArpackReport, CountAndLines) {
    const double eps23 = std::pow(arpack::la::lamch('E'), 0.6666666666666666);
    {
        // Log-residuals -1.5 and 2.3 around 1: one converged.
        const Report r = run_dnconv({1.0, -1.0, 0.0}, {0.0, 0.0, 1.0},
                                    {std::exp(-1.5), std::exp(2.3), std::exp(0.5)}, 1.0);
        // The third value, 0 + 1i, has modulus 1 through its imaginary part alone; its
        // log-residual 0.5 is neither converged nor an extreme.
        EXPECT_EQ(r.nconv, 1);
        ASSERT_EQ(r.lines.size(), 4u);
        EXPECT_EQ(r.lines[0], RULE);
        EXPECT_EQ(r.lines[1], "       Number of converged eigenvalues = 1 (converged if log(residual) < 0)");
        EXPECT_EQ(r.lines[2], "       Log(residuals) [min/max] =   -1.500     /    2.300    ");
        EXPECT_EQ(r.lines[3], RULE);
    }
    {
        // The moduli are 2 and hypot(3, 4) = 5, so the limits are 2e-6 and 5e-6 and both estimates
        // pass.
        const Report r = run_dnconv({2.0, 3.0}, {0.0, 4.0}, {1e-9, 1e-9}, 1e-6);
        EXPECT_EQ(r.nconv, 2);
        EXPECT_EQ(r.lines[1], "       Number of converged eigenvalues = 2 (converged if log(residual) < 0)");
    }
    {
        // One value: the single form.  A value below EPS23 is judged against
        // TOL * EPS23; equality counts and prints as a zero log-residual.
        const Report r = run_dnconv({1e-14}, {0.0}, {1e-3 * eps23}, 1e-3);
        EXPECT_EQ(r.nconv, 1);
        EXPECT_EQ(r.lines[2], "       Log(residual) =    0.000    ");
    }
    {
        // Nothing to test: the extreme doubles as minimum and maximum.
        const Report r = run_dnconv({}, {}, {}, 1e-6);
        EXPECT_EQ(r.nconv, 0);
        ASSERT_EQ(r.lines.size(), 4u);
        EXPECT_EQ(r.lines[1], "       Number of converged eigenvalues = 0 (converged if log(residual) < 0)");
        // The minimum exceeds the maximum here, which sets an empty test apart from one that had
        // values.
        EXPECT_EQ(r.lines[2], "       Log(residuals) [min/max] =   0.1798+309 /  -0.1798+309");
    }
    {
        // A NaN estimate is never counted and never enters minimum or maximum;
        // a zero estimate counts, and its log reads as an exact convergence.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const Report r = run_dnconv({1.0, 2.0, 4.0}, {0.0, 0.0, 0.0}, {nan, 0.0, 4.0 * std::exp(1.0)}, 1.0);
        // The one counted value is the zero estimate. The third ratio is 4e / 4 = e, whose log is
        // 1, above the limit of 0.
        EXPECT_EQ(r.nconv, 1);
        EXPECT_EQ(r.lines[2], "       Log(residuals) [min/max] = exact (residual 0) /    1.000    ");
    }
}

// What the test leaves for the driver's progress line: the count, the number
// of wanted values and the largest estimate relative to max(EPS23, |value|),
// with a NaN estimate kept visible.
TEST(ArpackReport, SummaryOfTheLastTest) {
    const double eps23 = std::pow(arpack::la::lamch('E'), 0.6666666666666666);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The field largest is a ratio before division by the tolerance. In the first case the ratios
    // are 1e-3, 1e-2 / 5 = 2e-3 and 1e-8 / 2 = 5e-9: the second is the largest and only the third
    // is within 1e-6.
    const struct {
        const char* what;
        std::vector<double> rr, ri, bd;
        double tol;
        int nconv;
        double largest;
    } cases[] = {
        {"moduli 1, 5 and 2", {1.0, 3.0, -2.0}, {0.0, 4.0, 0.0}, {1e-3, 1e-2, 1e-8}, 1e-6, 1, 2e-3},
        {"all converged", {2.0, 0.5}, {0.0, 0.0}, {1e-10, 1e-10}, 1e-6, 2, 2e-10},
        {"a value below EPS23", {1e-14}, {0.0}, {1e-3 * eps23}, 1e-2, 1, 1e-3},
        {"a NaN estimate", {1.0, 2.0}, {0.0, 0.0}, {nan, 1e-9}, 1e-6, 1, nan},
    };
    for (const auto& c : cases) {
        // The counter keeps running across calls, so only its increase by one can be checked.
        const long before = arpack::LAST_CONVERGENCE_TEST.TESTS;
        const Report r = run_dnconv(c.rr, c.ri, c.bd, c.tol);
        const arpack::convergence_summary& s = arpack::LAST_CONVERGENCE_TEST;
        EXPECT_EQ(s.TESTS, before + 1) << c.what;
        EXPECT_EQ(s.NCONV, c.nconv) << c.what;
        EXPECT_EQ(r.nconv, c.nconv) << c.what;
        EXPECT_EQ(s.WANTED, static_cast<int>(c.rr.size())) << c.what;
        EXPECT_EQ(s.TOL, c.tol) << c.what;
        // NaN compares unequal even to itself, so EXPECT_NEAR could not accept it.
        if (std::isnan(c.largest))
            EXPECT_TRUE(std::isnan(s.LARGEST_RELATIVE_ESTIMATE)) << c.what;
        else
            EXPECT_NEAR(s.LARGEST_RELATIVE_ESTIMATE, c.largest, 1e-15 * c.largest) << c.what;
    }
}
