// The program stepping runs with a scalar: progress line, timing report,
// monitor columns, and buoyancy driving a periodic channel.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "step2d_extras/extras_support.hpp"
#include "support/e2e.hpp"

namespace {

// [0,2] x [-1,1], periodic in x (tags 2 and 3), no-slip walls (tag 1), a
// scalar without boundary conditions of its own besides the periodic ends.
std::string channel_cfg(const std::string& extra) {
    return "mesh_file ch.msh\ngvar_n 6\ngvar_rkv 10.0\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\n"
           "btag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\nbtag 2 s 4\nbtag 3 s 4\n"
           "gvar_scalar_diff 0.5\ngvar_init_field '1-y*y' 0.0 0.0 0.0\n" + extra;
}

e2e::RunResult run_channel(const e2e::CaseDir& dir, const std::string& extra,
                           const std::string& input) {
    dir.write("ch.msh", extras_test::rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, 1, 2, 1, 3));
    dir.write("tarno.cfg", channel_cfg(extra));
    return dir.run(input);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
}

TEST(ScalarProgramTest, ProgressTimingAndMonitorCarryTheScalar) {
    e2e::CaseDir dir;
    const auto r = run_channel(dir, "gvar_init_scalar_field 0.5\n",
                               "monitor probe.dat 1.0 0.0\ninit\nstep 4\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::regex progress(
        "\\+  4: t = 0\\.0400000000 - max change \\(vel / scalar\\): [0-9.Ee+-]+ / [0-9.Ee+-]+"
        "( - [0-9.]+ steps/s)?     ");
    const std::regex total("     Total time \\(incl\\. adv/press/diff\\): .*s \\(.*s / .*s / .*s\\)\\.");
    const std::regex scalar("     Scalar:    [0-9.Ee+-]+s\\.");
    const auto out = lines_of(r.out);
    size_t at = out.size();
    for (size_t i = 0; i < out.size(); ++i)
        if (std::regex_match(out[i], progress)) at = i;
    ASSERT_LT(at + 3, out.size()) << r.out;
    // The timing report follows the steps; its third line is the scalar's.
    size_t t = at + 1;
    while (t < out.size() && !std::regex_match(out[t], total)) ++t;
    ASSERT_LT(t + 2, out.size()) << r.out;
    EXPECT_EQ(out[t + 1].rfind("     Sparse solves (press/diff): ", 0), 0u) << out[t + 1];
    EXPECT_TRUE(std::regex_match(out[t + 2], scalar)) << out[t + 2];

    // Monitor: a header and one line per step with t, u, v, p and s, each
    // 25 characters wide, then one blank.
    const auto mon = lines_of(dir.read("probe.dat"));
    ASSERT_EQ(mon.size(), 5u) << dir.read("probe.dat");
    for (size_t i = 1; i < mon.size(); ++i) {
        ASSERT_EQ(mon[i].size(), 126u) << mon[i];
        const double time = std::stod(mon[i].substr(0, 25));
        const double s = std::stod(mon[i].substr(100, 25));
        EXPECT_NEAR(time, 0.01 * static_cast<double>(i), 1e-15);
        // A uniform scalar stays as it is.
        EXPECT_NEAR(s, 0.5, 1e-13);
    }
}

TEST(ScalarProgramTest, BuoyancyOfAUniformScalarDrivesTheChannel) {
    // b s0 = 1 x 0.2 x 1 acts like PGRAD 0.2 (2 / RKV): u at the centre
    // stays 1; without BOUSS it decays.
    for (bool bouss : {true, false}) {
        e2e::CaseDir dir;
        const std::string input = std::string("monitor probe.dat 1.0 0.0\ninit\n") +
                                  (bouss ? "bouss 1 0.2\n" : "") + "step 50\nexit\n";
        const auto r = run_channel(dir, "gvar_init_scalar_field 1.0\n", input);
        ASSERT_EQ(r.status, 0) << r.out;
        const auto mon = lines_of(dir.read("probe.dat"));
        ASSERT_EQ(mon.size(), 51u);
        const double u = std::stod(mon.back().substr(25, 25));
        const double s = std::stod(mon.back().substr(100, 25));
        EXPECT_NEAR(s, 1.0, 1e-12);
        if (bouss)
            EXPECT_NEAR(u, 1.0, 1e-9);
        else
            EXPECT_LT(u, 1.0 - 1e-3);
    }
}

} // namespace
