// L2 and ENERGYF through the program: domain integrals of u^2 + v^2 + w^2 of
// exact fields (planar, axisymmetric, spectral-element/Fourier), the energies
// of the Fourier modes and their agreement with L2, and the file layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_analysis_support.hpp"

namespace {

using namespace flow_analysis_test;

const std::string L2_HEADER = "                        t                       L2";
const std::string MODES_HEADER =
    "                        t                   E_k000                   E_k001                   E_k002 ";

// u = y (3 - y) on [0, 3]^2: the integral of u^2 is 24.3, exact once the
// quartic is integrated exactly (N >= 4); N = 3 on one element gives the
// GLL value 30.375.  At rest the file line shows zero in fixed form.
TEST(L2Norm, ChannelProfileAndQuadratureOrder) {
    struct Case {
        int n;
        std::vector<double> xs, ys;
        double want;
    };
    const Case cases[] = {
        {3, {0, 3}, {0, 3}, 30.375},
        {4, {0, 3}, {0, 3}, 24.3},
        {7, {0, 3}, {0, 3}, 24.3},
        {4, {0, 1, 2.2, 3}, {0, 0.7, 3}, 24.3},
        {6, {0, 1, 2.2, 3}, {0, 0.7, 3}, 24.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("N = " + std::to_string(c.n) + ", " + std::to_string(c.xs.size() - 1) + " x " +
                     std::to_string(c.ys.size() - 1) + " elements");
        e2e::CaseDir dir;
        write_case(dir, quad_mesh(c.xs, c.ys), flow_cfg(c.n, 4, "y*(3-y)", "0", "0"));
        const auto r = dir.run("init\nl2\nl2 -k 0 -f a.dat\nl2 -k -3 -f a.dat\nl2 -K 1 -file a.dat\n"
                               "l2 -K 0 -file a.dat\nexit\n");
        // Field numbers outside 0..NPERT are refused.
        ASSERT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(has_line(r, "     2 commands were refused or failed in this run: exit status 3."));
        const auto lines = file_lines(dir, "l2norm.dat");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], L2_HEADER);
        ASSERT_EQ(lines[1].size(), 50u);
        EXPECT_EQ(lines[1].substr(0, 25), "   0.0000000000000000    ");
        const double l2 = fields(lines[1])[1];
        EXPECT_LT(rel_err(l2, c.want), 1e-14);
        EXPECT_TRUE(has_line(r, "     Writing L2 norm to new file \"l2norm.dat\", L2 = " + lines[1].substr(25)));
        const auto a = file_lines(dir, "a.dat");
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(a[2], a[1]);
        EXPECT_EQ(a[1], lines[1]);
    }
}

// At rest: zero in fixed form on the console and in the file.
TEST(L2Norm, FlowAtRest) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "0", "0", "0"));
    const auto r = dir.run("init\nl2\nl2\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "     Writing L2 norm to new file \"l2norm.dat\", L2 =    0.0000000000000000    "));
    EXPECT_TRUE(has_line(r, "     Writing L2 norm to existing file \"l2norm.dat\", L2 =    0.0000000000000000    "));
    const auto lines = file_lines(dir, "l2norm.dat");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "   0.0000000000000000       0.0000000000000000    ");
}

// The pipe x in [0, 1.5], r in [0, 2] (two rows split at r = 1) with
// u = 4 - r^2: 2 pi times the integral of u^2 r, 32 pi, exact for N >= 4;
// 32.25 pi at N = 3, the three-point rule on each row.
TEST(L2Norm, AxisymmetricPipe) {
    for (const auto& [n, want] : {std::pair{3, 32.25 * PI}, std::pair{4, 32 * PI}, std::pair{6, 32 * PI}}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        e2e::CaseDir dir;
        write_case(dir, quad_mesh({0, 1.5}, {0, 1, 2}), flow_cfg(n, 2, "4-y*y", "0", "0", "btag 4 vel 1 0 0 0\n"));
        const auto r = dir.run("axi\ninit\nl2\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(rel_err(last_fields(dir, "l2norm.dat")[1], want), 1e-14);
    }
}

// A Fourier case on [0, 3] x [0, 2] (area 6) whose fields are the initial
// fields and the Dirichlet data of every side.
void write_fourier_case(const e2e::CaseDir& dir, const std::string& u, const std::string& v, const std::string& w) {
    write_case(dir, quad_mesh({0, 1, 3}, {0, 2}), flow_cfg(5, 4, u, v, w));
}

// u = 2 cos z is mode 1 alone with coefficient 1 (and its conjugate): the
// span-integrated square is 2 pi x 6 x 2 = 24 pi and ENERGYF gives 0, 6, 0;
// adding 1 puts 6 into mode 0 and gives L2 = 36 pi.
TEST(ModeEnergies, SingleModesAgainstClosedForms) {
    struct Case {
        const char* u;
        double l2;
        double e[3];
    };
    for (const Case& c : {Case{"2*cos(z)", 24 * PI, {0, 6, 0}}, Case{"1+2*cos(z)", 36 * PI, {6, 6, 0}}}) {
        SCOPED_TRACE(c.u);
        e2e::CaseDir dir;
        write_fourier_case(dir, c.u, "0", "0");
        const auto r = dir.run("fourier -n 4\ninit\nl2\nenergyf\nenergyf\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(rel_err(last_fields(dir, "l2norm.dat")[1], c.l2), 1e-14);
        EXPECT_TRUE(has_line(r, "     Writing SE/Fourier mode energies to new file \"energyf.dat\"."));
        EXPECT_TRUE(has_line(r, "     Writing SE/Fourier mode energies to existing file \"energyf.dat\"."));
        const auto lines = file_lines(dir, "energyf.dat");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], MODES_HEADER);
        EXPECT_EQ(lines[0].size(), 101u);
        ASSERT_EQ(lines[1].size(), 101u);
        EXPECT_EQ(lines[1].back(), ' ');
        const auto f = fields(lines[1]);
        for (size_t k = 0; k < 3; ++k) {
            if (c.e[k] == 0.0)
                EXPECT_LT(std::fabs(f[k + 1]), 1e-28) << "mode " << k;
            else
                EXPECT_LT(rel_err(f[k + 1], c.e[k]), 1e-14) << "mode " << k;
        }
    }
}

// For a real field the span-integrated square is SEF_SPAN times (mode 0 +
// twice every other mode), whatever the plane count and dealiasing.
TEST(ModeEnergies, L2IsTheSpanTimesTheMirroredModeSum) {
    for (const char* fourier : {"fourier -n 2", "fourier -n 2 -alias", "fourier -n 4", "fourier -n 4 -alias",
                                "fourier -n 5", "fourier -n 8", "fourier -n 8 -alias"}) {
        SCOPED_TRACE(fourier);
        e2e::CaseDir dir;
        write_fourier_case(dir, "cos(z)+0.3*x*sin(2*z)", "y*cos(z)", "0.5");
        const auto r = dir.run(std::string(fourier) + "\ninit\nl2\nenergyf\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const double l2 = last_fields(dir, "l2norm.dat")[1];
        const auto e = last_fields(dir, "energyf.dat");
        ASSERT_GE(e.size(), 3u);
        double sum = e[1];
        for (size_t k = 2; k < e.size(); ++k) sum += 2 * e[k];
        EXPECT_LT(rel_err(l2, 2 * PI * sum), 1e-14);
    }
}

} // namespace
