// SAMPLEF and AUTOCORRF through the program on a spectral-element/Fourier
// run started from a flow with known spanwise modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using e2e::fields;

// Length of the spanwise period: cos(z) and sin(2*z) both repeat over it, and the separations in
// the autocorrelation file run from 0 to this value.
constexpr double TWO_PI = 6.283185307179586;

// The default channel [0, 2] x [0, 1], 2 x 2 elements, with
// u = 1 + cos z + 0.5 sin 2z, v = w = 0 on every boundary and at INIT:
// mode 0 of u is 1, mode 1 is 0.5 and mode 2 is -0.25 i.
void write_modal_case(const e2e::CaseDir& dir) {
    dir.write_default_case();
    // The string ends in a newline, so each btag entry built from it below closes its own line.
    // The boundaries and the initial field share one expression, so they agree from the start.
    const std::string u = "'1+cos(z)+0.5*sin(2*z)' 0.0 0.0\n";
    dir.write("tarno.cfg", "mesh_file channel.msh\nbtag 1 vel 1 " + u + "btag 2 vel 1 " + u + "btag 3 vel 1 " + u +
                               "btag 3 p 1 0.0\ngvar_init_field '1+cos(z)+0.5*sin(2*z)' '0' '0' '0'\n");
}

// Right-aligns a heading in a 25-character column: "t" becomes 24 blanks and the letter. The
// argument may have at most 25 characters, because the subtraction is unsigned and would wrap to a
// huge count.
std::string right(const std::string& s) { return std::string(25 - s.size(), ' ') + s; }

// Matches a whole line, not a fragment: it must end in a newline and follow either a newline or
// the "> " printed before it on the same line.
bool has_line(const e2e::RunResult& r, const std::string& line) {
    return r.out.find("\n" + line + "\n") != std::string::npos ||
           r.out.find("> " + line + "\n") != std::string::npos;
}

TEST(FourierSampleE2E, CoefficientsAndAutocorrelationInClosedForm) {
    e2e::CaseDir dir;
    write_modal_case(dir);
    // The repeated samplef must append to the file the first one created. Of the three autocorrf
    // commands the middle one is refused and adds no rows, which the split into two equal blocks
    // below relies on.
    const auto r = dir.run("fourier -k 3\ninit\nsamplef -x 0.3 0.7\nsamplef -x 0.3 0.7\n"
                           "autocorrf -x 0.3 0.7\nautocorrf -f -x 1.7 0.2 -f\nautocorrf -x 1.7 0.2\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Writing interpolated flow quantities to new file \"samplef.dat\".")) << r.out;
    EXPECT_TRUE(has_line(r, "     Writing interpolated flow quantities to existing file \"samplef.dat\"."));
    EXPECT_TRUE(has_line(r, "     Writing autocorrelations to new file \"autocorrf.dat\"."));
    EXPECT_TRUE(has_line(r, "     Writing autocorrelations to existing file \"autocorrf.dat\"."));
    // -f as the last item: no file name.
    EXPECT_TRUE(has_line(r, "     Error! No file name given after \"-f\": \"AUTOCORRF\" command ignored."));

    const auto s = file_lines(dir, "samplef.dat");
    ASSERT_EQ(s.size(), 3u);
    std::string header = right("t") + right("x") + right("y");
    for (const char* k : {"k001", "k002", "k003"})
        for (const char* part : {"_u_REz", "_u_IMz", "_v_REz", "_v_IMz", "_w_REz", "_w_IMz"})
            header += right(std::string(k) + part);
    EXPECT_EQ(s[0], header + " ");
    // 3 leading columns plus 3 modes of 6 values give 21 columns of 25 characters, and one
    // trailing blank makes 526.
    EXPECT_EQ(s[0].size(), 526u);
    EXPECT_EQ(s[1].size(), 526u);
    const auto v = fields(s[1]);
    ASSERT_EQ(v.size(), 21u);
    EXPECT_NEAR(v[1], 0.3, 1e-15);
    EXPECT_NEAR(v[2], 0.7, 1e-15);
    // Each coefficient is half of a conjugate pair: cos z gives 0.5 at k = 1, and 0.5 sin 2z gives
    // -0.25 i at k = 2.
    const double u_modes[3][2] = {{1.0, 0.0}, {0.5, 0.0}, {0.0, -0.25}};
    for (int k = 0; k < 3; ++k) {
        // Mode k starts at column 3 + 6k, so mode 2 has u in columns 15 and 16 and the zero v and
        // w parts in 17 to 20.
        EXPECT_NEAR(v[static_cast<size_t>(3 + 6 * k)], u_modes[k][0], 1e-14) << "mode " << k;
        EXPECT_NEAR(v[static_cast<size_t>(4 + 6 * k)], u_modes[k][1], 1e-14) << "mode " << k;
        for (int c = 2; c < 6; ++c) EXPECT_NEAR(v[static_cast<size_t>(3 + 6 * k + c)], 0.0, 1e-14);
    }

    // R(theta) = (0.25 cos theta + 0.0625 cos 2 theta) / 0.3125 over the
    // planes and the closing separation of one span.
    const auto a = file_lines(dir, "autocorrf.dat");
    ASSERT_GE(a.size(), 1u);
    EXPECT_EQ(a[0], right("t") + right("x") + right("y") + right("z") + right("autocorr_u") + right("autocorr_v") +
                        right("autocorr_w"));
    // Integer division drops a remainder, so the assertion that follows fails if the two calls
    // wrote different numbers of rows adding up to an odd total.
    const size_t per_call = (a.size() - 1) / 2;
    ASSERT_EQ(a.size(), 1 + 2 * per_call);
    // The closing row at a full period is not a new plane, hence one interval fewer than rows; the
    // lower bound also keeps the division for theta valid.
    const int nadv = static_cast<int>(per_call) - 1;
    ASSERT_GE(nadv, 4);
    for (size_t i = 1; i < a.size(); ++i) {
        // The separation index restarts at 0 with the second call's block: with 9 rows per call,
        // row 10 gives 0 again.
        const int j = static_cast<int>((i - 1) % per_call);
        const double theta = TWO_PI * j / nadv;
        const auto c = fields(a[i]);
        ASSERT_EQ(c.size(), 7u);
        EXPECT_EQ(a[i].size(), 175u);
        EXPECT_NEAR(c[1], i <= per_call ? 0.3 : 1.7, 1e-15);
        EXPECT_NEAR(c[3], theta, 1e-13) << "line " << i;
        // The weights are the squared mode magnitudes, 0.5² and 0.25², divided by their sum. The
        // mean mode does not enter, so the value is 1 at theta = 0 and -0.6 at half a period.
        EXPECT_NEAR(c[4], (0.25 * std::cos(theta) + 0.0625 * std::cos(2 * theta)) / 0.3125, 1e-14) << "line " << i;
        // v and w have no fluctuation to normalise by; an exact zero is expected, and a NaN from
        // 0/0 would fail the comparison.
        EXPECT_EQ(c[5], 0.0);
        EXPECT_EQ(c[6], 0.0);
    }
}

TEST(FourierSampleE2E, RefusalsAndPointsOutsideWriteNothing) {
    e2e::CaseDir dir;
    write_modal_case(dir);
    // The first two commands precede init, the next two use points outside [0, 2] x [0, 1], and
    // the last two use an interior point, so that only opening the file can fail.
    const auto r = dir.run("samplef\nautocorrf\nfourier -k 3\ninit\nsamplef -x 5 5\nautocorrf -x -1 0.5\n"
                           "samplef -f nowhere/a.dat -x 1 0.5\nautocorrf -f nowhere/b.dat -x 1 0.5\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Error: Solution not initialized (use \"INIT\"). No interpolated Fourier "
                            "coefficients calculated..."))
        << r.out;
    EXPECT_TRUE(has_line(r, "     Error: Solution not initialized (use \"INIT\"). No autocorrelation calculated..."));
    const std::string outside = "     ***** Warning: Point outside domain - no interpolation conducted *****";
    // First and last occurrence differ only if the warning appears at least twice, once per
    // command; with none, both searches return npos and the check fails.
    EXPECT_NE(r.out.find(outside), r.out.rfind(outside));
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nowhere/a.dat\". No data written."));
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nowhere/b.dat\". No data written."));
    EXPECT_FALSE(dir.exists("samplef.dat"));
    EXPECT_FALSE(dir.exists("autocorrf.dat"));
}

TEST(FourierSampleE2E, RefusedOutsideFourierRuns) {
    e2e::CaseDir dir;
    dir.write_default_case();
    // init comes first, so the refusal cannot be the one for an uninitialised solution.
    const auto r = dir.run("init\nsamplef\nautocorrf\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    for (const char* word : {"SAMPLEF", "AUTOCORRF"})
        EXPECT_TRUE(has_line(r, "     Error: " + std::string(word) +
                                    " can only be called during SE/Fourier computations (see \"HELP FOURIER\" for "
                                    "more information)."))
            << r.out;
    EXPECT_FALSE(dir.exists("samplef.dat"));
    EXPECT_FALSE(dir.exists("autocorrf.dat"));
}

} // namespace
