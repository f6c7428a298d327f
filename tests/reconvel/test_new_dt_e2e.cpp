// SET dt through the program: its lines, and a decaying channel flow that
// changes its step mid-run and keeps the accuracy of its multistep scheme.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reconvel/recon_support.hpp"
#include "step2d_extras/extras_support.hpp"

namespace {

TEST(SetStepTest, LinesOfAChangeAndOfNoChange) {
    e2e::CaseDir dir;
    dir.write("case.msh", recon_test::case_mesh());
    dir.write("tarno.cfg", "mesh_file case.msh\n" + recon_test::case_cfg(4));
    const auto r = dir.run("init\ndt 0.01\nset dt 0.005\nset dt = 0.005000000001\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("   Enter command: >      Old time step dt = 0.01\n"
                         "     New time step dt = 0.005\n"
                         "     The time step has changed: Now interpolating flow fields at previous time intervals to "
                         "new times.\n"
                         "     Note: A later \"load\" takes the time step stored in its file: call \"set dt\" after the last \"load\".\n"
                         "\n \n"
                         "   Enter command: >      Old time step dt = 0.005\n"
                         "     New time step dt = 0.005\n \n"
                         "   Enter command: > "),
              std::string::npos)
        << r.out;
}

// u = sin(pi y) exp(-pi^2 t / RKV) between walls y = 0, 1, periodic in x,
// at third order: the error at t = 1 of the centre value.
double channel_error(const std::string& before_init, const std::string& steps) {
    e2e::CaseDir dir;
    dir.write("ch.msh", extras_test::rect_mesh(1, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 1, 3));
    const double decay = 3.141592653589793 * 3.141592653589793 / 2.0;
    dir.write("tarno.cfg", "mesh_file ch.msh\ngvar_n 10\ngvar_rkv 2.0\ngvar_dt 0.02\nbtag 1 vel 1 0.0 0.0\n"
                           "btag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
                           "gvar_init_field 'sin(3.141592653589793*y)*exp(-4.934802200544679*t)' 0.0 0.0 0.0\n");
    const auto r = dir.run("order -vel 3\nmonitor m.dat 0.5 0.5\n" + before_init + "init\n" + steps + "exit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto rows = recon_test::monitor_rows(dir.read("m.dat"));
    if (rows.empty()) return 1.0;
    const auto& last = rows.back();
    EXPECT_NEAR(last[0], 1.0, 1e-9);
    return std::abs(last[1] - std::exp(-decay * last[0]));
}

TEST(SetStepTest, ChannelThatHalvesItsStepKeepsItsOrder) {
    // To t = 1 at step h throughout; at 2h for two steps and then at h after
    // SET dt (or DT).
    auto dt = [](double h) { return "dt " + std::to_string(h) + "\n"; };
    auto halved = [&](double h, const char* command) {
        const int rest = static_cast<int>(std::lround((1.0 - 4.0 * h) / h));
        return channel_error(dt(2.0 * h), "step 2\n" + std::string(command) + " " + std::to_string(h) +
                                              "\nstep " + std::to_string(rest) + "\n");
    };
    const double fine = channel_error(dt(0.01), "step 100\n");
    const double fine_coarse = channel_error(dt(0.02), "step 50\n");
    const double interrupted = halved(0.01, "set dt");
    const double interrupted_coarse = halved(0.02, "set dt");
    const double plain = halved(0.01, "dt");
    // Third order: a factor near 8 per halving, with and without the change.
    EXPECT_GT(fine_coarse / fine, 6.0) << fine_coarse << " " << fine;
    EXPECT_GT(interrupted_coarse / interrupted, 6.0) << interrupted_coarse << " " << interrupted;
    EXPECT_LT(interrupted, 2.0 * fine) << interrupted << " " << fine;
    // A plain DT leaves levels at the old spacing: the steps restart from
    // the newest level at first order, which costs more than the
    // interpolated history but no longer spoils the scheme (reading those
    // levels as if they were at the new spacing cost over ten times the error).
    EXPECT_GT(plain, interrupted) << plain << " " << interrupted;
    EXPECT_LT(plain, 10.0 * interrupted) << plain << " " << interrupted;
}

} // namespace
