// STEP on hexahedral meshes through the program: the 3D channel example runs
// to the parabolic profile, and a run driven to non-finite values stops with
// the divergence message and status 1, its monitor lines complete.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "step3d_support.hpp"
#include "support/e2e.hpp"

namespace {

using namespace step3d_test;
namespace fs = std::filesystem;

TEST(Example3D, TheChannelWithSymmetryPlanesReachesThePoiseuilleProfile) {
    e2e::CaseDir dir;
    const fs::path src = fs::path(TARNO_SOURCE_DIR) / "examples" / "channel3d";
    for (const auto& entry : fs::directory_iterator(src))
        fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    std::ifstream f(src / "commands.txt");
    std::stringstream commands;
    commands << f.rdbuf();
    const auto r = dir.run(commands.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\n   ***** Stopping criterion reached - time stepping stopped. *****\n\n"),
              std::string::npos)
        << r.out;
    // The last monitor line: t, u, v, w, p at (2, 0.5, 0.5), where the
    // profile has u = 1 - y^2 = 0.75 and the outlet at x = 4 with p = 0 and
    // dp/dx = -2 give p = 4.
    const auto m = file_lines(dir, "m.dat");
    ASSERT_GE(m.size(), 2u);
    std::istringstream last(m.back());
    double t = 0, u = 0, v = 0, w = 0, p = 0;
    last >> t >> u >> v >> w >> p;
    EXPECT_NEAR(u, 0.75, 1e-7);
    EXPECT_NEAR(v, 0.0, 1e-7);
    EXPECT_NEAR(w, 0.0, 1e-7);
    EXPECT_NEAR(p, 4.0, 1e-6);
}

TEST(StepCommand3D, DivergenceStopsWithStatusOneAndNeverReportsConvergence) {
    e2e::CaseDir dir;
    dir.write("box.msh", box(2, 2, 1, {0, -1, 0}, {4, 1, 1}, {1, 3, 2, 2, 4, 4}).text());
    // A positive stopping criterion: a field of NaNs must not pass for a
    // converged one.
    dir.write("tarno.cfg",
              "mesh_file box.msh\ngvar_n 5\ngvar_rkv 1\ngvar_dt 0.01\n"
              "btag 1 vel 1 '1-y*y' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
              "btag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\nbtag 4 vel 5\n"
              "gvar_init_field '1e300*(1-y*y)' '1e300' 0.0 0.0\n");
    const auto r = dir.run("monitor m.dat 2.0 0.5 0.5\ninit\nstopcrit 1e-3\nstep 2\nstep 5\nexit\n");
    EXPECT_EQ(r.status, 1) << r.out;
    const auto lines = lines_of(r.out);
    ASSERT_LT(e2e::expect_divergence_banner(lines), lines.size()) << r.out;
    EXPECT_EQ(lines[lines.size() - 2], e2e::diverged_file_line("0.0"));
    EXPECT_EQ(r.out.find("Stopping criterion"), std::string::npos);
    // Header, then a whole line for every step before the stop (the step
    // that broke the flow stops at once).
    const auto m = file_lines(dir, "m.dat");
    ASSERT_GE(m.size(), 1u);
    for (size_t i = 1; i < m.size(); ++i) EXPECT_EQ(m[i].size(), 5u * 25u + 1u) << m[i];
}

// Channel (a) from rest, 20 steps on the given number of threads (set
// before INIT, so that the boundary solves run on the team too).
// With `tensor` the steps take the tensor-product derivatives whatever INIT
// timed fastest (the methods agree only to rounding).
std::vector<double> periodic_box_after_twenty_steps(int threads, bool tensor = false) {
    Case c(box(2, 2, 2, {0, -1, 0}, {4, 1, 1}, {1, 3, 2, 2, 4, 4}).text(),
           "gvar_n 5\ngvar_rkv 1.0\ngvar_dt 0.01\nbtag 2 vel 1 0.0 0.0 0.0\n"
           "btag 1 vel 4\nbtag 1 p 4\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 1 '1-y*y' 0.0 0.0\n");
    parameters::NUM_THREADS = threads;
    parameters::PGRAD_X = 2.0;
    c.init();
    if (tensor) parameters::DERIV_METHOD = 3;
    step3(20);
    std::vector<double> v(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
    v.insert(v.end(), ti_vect::V_G3.begin(), ti_vect::V_G3.end());
    v.insert(v.end(), ti_vect::W_G3.begin(), ti_vect::W_G3.end());
    v.insert(v.end(), ti_vect::P_G.begin(), ti_vect::P_G.end());
    return v;
}

// Teams of 2, 4 and 8 threads give the fields of one thread to 1e-12.
TEST(Threads3D, TeamsOfAnySizeAgreeWithOneThread) {
    const auto one = periodic_box_after_twenty_steps(1);
    double scale = 0.0;
    for (const double x : one) scale = std::max(scale, std::fabs(x));
    EXPECT_GT(scale, 0.1);  // the flow has moved
    for (const int threads : {2, 4, 8}) {
        const auto team = periodic_box_after_twenty_steps(threads);
        ASSERT_EQ(one.size(), team.size());
        double largest = 0.0;
        for (size_t i = 0; i < one.size(); ++i) largest = std::max(largest, std::fabs(one[i] - team[i]));
        EXPECT_LE(largest, 1e-12) << threads << " threads";
    }
}

// A run repeated in the same process on the same team gives the same bits
// (set-up, ordering and factor of the boundary systems included); each
// repeat follows a run on another team.
TEST(Threads3D, ARepeatedRunGivesTheSameBits) {
    const std::vector<int> teams = {1, 4};
    std::vector<std::vector<double>> first;
    for (int threads : teams) first.push_back(periodic_box_after_twenty_steps(threads, true));
    for (size_t k = 0; k < teams.size(); ++k) {
        const auto again = periodic_box_after_twenty_steps(teams[k], true);
        ASSERT_EQ(again.size(), first[k].size());
        long differing = 0;
        for (size_t i = 0; i < again.size(); ++i)
            differing += std::memcmp(&again[i], &first[k][i], sizeof(double)) != 0;
        EXPECT_EQ(differing, 0) << teams[k] << " threads";
    }
}

// The 3D channel at RKV 20 and eight times the time step that suits it blows
// up over some steps: the run stops while its values are finite and saves the
// flow of the start of that STEP, from which a suitable time step reaches the
// plane Poiseuille profile.
TEST(StepCommand3D, AGradualBlowUpSavesTheFlowOfTheStartOfItsStep) {
    e2e::CaseDir dir;
    const fs::path src = fs::path(TARNO_SOURCE_DIR) / "examples" / "channel3d";
    fs::copy_file(src / "box.msh", dir.path() / "box.msh");
    std::ifstream f(src / "tarno.cfg");
    std::stringstream cfg;
    cfg << f.rdbuf();
    std::string text = cfg.str();
    text.replace(text.find("gvar_rkv 1\n"), 11, "gvar_rkv 20\n");
    text.replace(text.find("gvar_dt 0.02\n"), 13, "gvar_dt 0.1\n");
    dir.write("tarno.cfg", text);
    auto r = dir.run("init\nstep 20\nint -f start.dat -u 'u*u+v*v+w*w'\nset dt 0.8\nstep 500\nexit\n");
    ASSERT_EQ(r.status, 1) << r.out;
    const auto lines = lines_of(r.out);
    const size_t d = e2e::expect_divergence_banner(lines);
    ASSERT_LT(d, lines.size()) << r.out;
    EXPECT_EQ(lines[d + 2].rfind("   The largest velocity, ", 0), 0u) << lines[d + 2];
    EXPECT_EQ(lines[lines.size() - 2], e2e::diverged_file_line("2.0000000000"));
    r = dir.run("load -f tarno_diverged.dat\ninit\nint -f loaded.dat -u 'u*u+v*v+w*w'\nset dt 0.1\nstep 1000\n"
                "int -f error.dat -u '(u-1+y*y)^2+v^2+w^2'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(file_lines(dir, "loaded.dat"), file_lines(dir, "start.dat"));
    const auto e = file_lines(dir, "error.dat");
    ASSERT_EQ(e.size(), 2u);
    std::istringstream last(e.back());
    double t = 0, error = 1;
    last >> t >> error;
    // The integral of the squared error over the box: an L2 error below 1e-10.
    EXPECT_LT(error, 1e-20) << e.back();
}

} // namespace
