// The step loop in-process: progress lines paced by the wall clock, the
// stopping test, monitor lines, inner passes with their debug lines, time
// running backward, the first pass's start of the viscous substep, and
// results that do not depend on the thread count.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

// A channel [0,2] x [-1,1] in 2 x 2 elements started from rest: inflow
// 1 - y^2 (tag 1), walls (2), outlet with p = 0 (3).
std::string small_channel_mesh() { return rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 1}); }
const std::string SMALL_CHANNEL =
    "gvar_n 5\ngvar_rkv 10\ngvar_dt 0.01\n"
    "btag 1 vel 1 '1-y*y' 0.0\nbtag 2 vel 1 0.0 0.0\n"
    "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n";

// Injected clocks.
double frozen_clock() { return 100.0; }
int clock_calls = 0;
// Entry and steps 1 to 5 read 0; from step 6 on the clock has jumped.
double jump_at_step_six() { return ++clock_calls <= 6 ? 0.0 : 10.0; }
double ticking_clock() { return static_cast<double>(++clock_calls); }

std::vector<std::string> progress_lines(const std::string& out) {
    std::vector<std::string> p;
    for (const auto& l : lines_of(out))
        if (!l.empty() && l[0] == '+') p.push_back(l);
    return p;
}

TEST(ProgressLine, StepsWithinOneSecondReportOnlyTheLastStep) {
    Case c(small_channel_mesh(), SMALL_CHANNEL);
    c.init();
    ti_step::WALL_CLOCK = frozen_clock;
    const auto out = c.step(7);
    const auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    EXPECT_EQ(lines[0].rfind("+  7: t = 0.0700000000 - max change (vel): ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "     ");
}

TEST(ProgressLine, AClockThatMovesASecondPerReadingReportsEveryStep) {
    Case c(small_channel_mesh(), SMALL_CHANNEL);
    c.init();
    clock_calls = 0;
    ti_step::WALL_CLOCK = ticking_clock;
    const auto p = progress_lines(c.step(4));
    ASSERT_EQ(p.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p[static_cast<size_t>(i)].rfind("+  " + std::to_string(i + 1) + ": t = ", 0), 0u);
}

// The criterion is tested on every step, not only on the steps that report:
// met by the first step, it ends the call there, though the clock would
// have the first report at step six; the stopping step writes its monitor
// line.
TEST(StoppingCriterion, EveryStepIsTestedAndTheStoppingStepWritesItsMonitorLine) {
    Case c(small_channel_mesh(), SMALL_CHANNEL);
    parameters::NUM_MONITORS = 2;
    time_int::MONITOR_FILENAME[1] = "m1.dat";
    time_int::MONITOR_FILENAME[2] = "m2.dat";
    time_int::MONITOR_ELEM(1) = 1;
    time_int::MONITOR_NODE(1) = 7;
    time_int::MONITOR_ELEM(2) = 4;
    time_int::MONITOR_NODE(2) = 3;
    c.init();
    parameters::STOPCRIT = 1e30;
    clock_calls = 0;
    ti_step::WALL_CLOCK = jump_at_step_six;
    const auto out = c.step(10);
    EXPECT_FALSE(parameters::KEEP_STEPPING);
    EXPECT_NEAR(parameters::TIME, 0.01, 1e-12);
    const auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0].rfind("+  1: t = 0.0100000000", 0), 0u);
    EXPECT_EQ(lines[2], "   ***** Stopping criterion reached - time stepping stopped. *****");
    time_int::CLOSE_MONITOR_FILES();
    for (const char* name : {"m1.dat", "m2.dat"}) {
        std::ifstream f(name);
        std::vector<std::string> file;
        for (std::string l; std::getline(f, l);) file.push_back(l);
        ASSERT_EQ(file.size(), 2u) << name;  // the header and the line of step 1
        for (size_t i = 1; i < file.size(); ++i) {
            EXPECT_EQ(file[i].size(), 101u) << file[i];
            EXPECT_EQ(file[i].back(), ' ');
            EXPECT_NEAR(std::stod(file[i].substr(0, 25)), 0.01 * static_cast<double>(i), 1e-15);
        }
    }
}

TEST(MonitorLines, HoldTheNewestValuesAtThePointsNode) {
    Case c(small_channel_mesh(), SMALL_CHANNEL);
    parameters::NUM_MONITORS = 1;
    time_int::MONITOR_FILENAME[1] = "m.dat";
    time_int::MONITOR_ELEM(1) = 3;
    time_int::MONITOR_NODE(1) = 20;
    c.init();
    c.step(3);
    const int du = time_int::MONITOR_GLOBAL_NODE_U(1), dv = time_int::MONITOR_GLOBAL_NODE_V(1),
              dp = time_int::MONITOR_GLOBAL_NODE_P(1);
    time_int::CLOSE_MONITOR_FILES();
    std::ifstream f("m.dat");
    std::string last;
    for (std::string l; std::getline(f, l);) last = l;
    ASSERT_EQ(last.size(), 101u);
    EXPECT_EQ(std::stod(last.substr(25, 25)), ti_vect::U_G3(du));
    EXPECT_EQ(std::stod(last.substr(50, 25)), ti_vect::V_G3(dv));
    EXPECT_EQ(std::stod(last.substr(75, 25)), ti_vect::P_G(dp));
}

TEST(InnerPasses, DebugModeWritesOneLinePerPassAndAnEmptyLineAfterTheLast) {
    Case c(small_channel_mesh(), SMALL_CHANNEL);
    c.init();
    ti_step::WALL_CLOCK = frozen_clock;
    parameters::ITERATE_MAX = 3;
    parameters::DEBUG_MODE = true;
    const auto lines = lines_of(c.step(2));
    ASSERT_EQ(lines.size(), 9u);
    for (int s = 0; s < 2; ++s) {
        for (int p = 1; p <= 3; ++p) {
            const auto& l = lines[static_cast<size_t>(4 * s + p - 1)];
            const std::string head = " Convergence iteration " + std::to_string(p) + " of 3: Avg difference = ";
            ASSERT_EQ(l.rfind(head, 0), 0u) << l;
            EXPECT_GT(std::stod(l.substr(head.size())), 0.0);
        }
        EXPECT_EQ(lines[static_cast<size_t>(4 * s + 3)], "");
    }
    EXPECT_EQ(lines[8].rfind("+  2: ", 0), 0u);
}

TEST(InnerPasses, PassesEndWhenTheMeanChangeReachesTheTolerance) {
    // The exact Poiseuille flow reproduces its estimate to rounding: the
    // first pass already meets a tolerance of 1e-12.
    Case c(small_channel_mesh(), SMALL_CHANNEL + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n");
    c.init();
    ti_step::WALL_CLOCK = frozen_clock;
    parameters::ITERATE_MAX = 5;
    parameters::ITERATE_TOL = 1e-12;
    parameters::DEBUG_MODE = true;
    const auto lines = lines_of(c.step(1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind(" Convergence iteration 1 of 5: Avg difference = ", 0), 0u);
    EXPECT_EQ(lines[1], "");
}

TEST(InnerPasses, ANaNMeasureRunsEveryPass) {
    Case c(small_channel_mesh(), SMALL_CHANNEL);
    c.init();
    ti_step::WALL_CLOCK = frozen_clock;
    ti_vect::U_G2(ti_vect::U_G2.size()) = NAN;  // an interior value of the level that becomes G1
    parameters::ITERATE_MAX = 4;
    parameters::ITERATE_TOL = 1e30;
    parameters::DEBUG_MODE = true;
    // The run has started threads: the child is a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string out_file = testing::TempDir() + "step2d_nan_passes.txt";
    EXPECT_EXIT(
        {
            if (!std::freopen(out_file.c_str(), "w", stdout)) std::abort();
            // The child ends without unwinding: its own case folder (the
            // working folder, everything already read) goes first.
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::current_path(), ec);
            ti_step::TIME_STEP_2D(1, true);
        },
        testing::ExitedWithCode(1), "");
    std::vector<std::string> lines;
    {
        std::ifstream f(out_file);
        for (std::string l; std::getline(f, l);) lines.push_back(l);
    }
    std::filesystem::remove(out_file);
    // Four passes, the empty line, the progress line and the divergence
    // stop; the restart file of the sound flow the call kept at its start
    // cannot be written (the folder is gone): its error line and the note
    // that nothing was saved.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[9], "     Error! Error opening file tarno_diverged.dat. \"SAVE\" routine terminating.");
    EXPECT_EQ(lines[11], "   The sound flow kept by the run could not be saved.");
    for (int p = 1; p <= 4; ++p)
        EXPECT_EQ(lines[static_cast<size_t>(p - 1)],
                  " Convergence iteration " + std::to_string(p) + " of 4: Avg difference = NaN");
    EXPECT_EQ(lines[4], "");
    // Only the Dirichlet values are still numbers and did not change: the
    // measure passes over the NaN differences, the line shows them.
    EXPECT_EQ(lines[5], "+  1: t = 0.0100000000 - max change (vel): NaN     ");
    EXPECT_EQ(lines[7], "   ***** Divergence detected - Tarno terminating (try a smaller time step). *****");
}

TEST(TimeDirection, TenStepsBackwardFromOneLeaveNinetyHundredths) {
    Case c(small_channel_mesh(), SMALL_CHANNEL + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n");
    c.init();
    parameters::TIME = 1.0;
    parameters::ORDER_RAMP_UP = true;
    c.step(10, false);
    EXPECT_NEAR(parameters::TIME, 0.9, 1e-14);
    EXPECT_FALSE(parameters::ORDER_RAMP_UP);
    c.step(0);
    EXPECT_NEAR(parameters::TIME, 0.9, 1e-14);
}

int probe_calls = 0;
bool probe_failed = false;
void check_first_pass_start(int pass, const core::Array<double, 1>& est) {
    ++probe_calls;
    if (pass != 1) return;
    for (long k = 1; k <= est.size(); ++k)
        if (ti_vect::U_G3(k) != est(k)) probe_failed = true;
}

TEST(ViscousSubstep, TheFirstPassStartsFromTheEstimateNotFromTheRotatedStorage) {
    Case c(small_channel_mesh(), SMALL_CHANNEL);
    c.init();
    ti_step::BEFORE_VISCOUS_SUBSTEP = check_first_pass_start;
    parameters::ITERATE_MAX = 2;
    probe_calls = 0;
    c.step(3);
    ti_step::BEFORE_VISCOUS_SUBSTEP = nullptr;
    EXPECT_EQ(probe_calls, 6);
    EXPECT_FALSE(probe_failed);
}

// The channel from rest after 20 steps on the given number of threads.
std::vector<double> channel_after_twenty_steps(int threads) {
    Case c(rect_mesh(4, 4, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 1}), SMALL_CHANNEL);
    c.init();
    parameters::NUM_THREADS = threads;
    parameters::DERIV_METHOD = 3;  // not the timed choice (see below)
    c.step(20);
    std::vector<double> v(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
    v.insert(v.end(), ti_vect::V_G3.begin(), ti_vect::V_G3.end());
    v.insert(v.end(), ti_vect::P_G.begin(), ti_vect::P_G.end());
    return v;
}

// A file of the timing case bench/cases/cylinder without its mesh file and
// nodes-per-side lines.
std::string cylinder_text(const std::string& name) {
    std::ifstream f(std::string(TARNO_SOURCE_DIR) + "/bench/cases/cylinder/" + name);
    std::string text, line;
    while (std::getline(f, line))
        if (line.rfind("mesh_file", 0) != 0 && line.rfind("gvar_n", 0) != 0) text += line + "\n";
    return text;
}

// The wake of the timing case bench/cases/cylinder (152 elements, curved
// wall, inflow, free-stream far field, outflow) at 7 nodes per side after
// 20 steps on the given number of threads, set before INIT so that the
// boundary solves run on the team too: u, v and p.
std::vector<std::vector<double>> cylinder_after_twenty_steps(int threads) {
    Case c(cylinder_text("cylinder.msh"), "gvar_n 7\n" + cylinder_text("tarno.cfg"));
    parameters::NUM_THREADS = threads;
    c.init();
    // INIT picks the derivative method by timing it, and on a busy machine
    // two runs may pick differently (and so round differently): every run
    // steps with the tensor-product kernels.
    parameters::DERIV_METHOD = 3;
    c.step(20);
    return {std::vector<double>(ti_vect::U_G3.begin(), ti_vect::U_G3.end()),
            std::vector<double>(ti_vect::V_G3.begin(), ti_vect::V_G3.end()),
            std::vector<double>(ti_vect::P_G.begin(), ti_vect::P_G.end())};
}

// Results do not depend on the team: 2, 4 and 8 threads against one.
TEST(Threads, TheCylinderWakeAgreesOnEveryTeamSize) {
    const auto one = cylinder_after_twenty_steps(1);
    // The sums of several threads round differently; the pressure solve
    // turns rounding in its right-hand side into a smooth difference that
    // grows with the distance from the outflow (28 units of domain).
    const double tolerance[3] = {1e-12, 1e-12, 1e-11};
    for (const int threads : {2, 4, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const auto team = cylinder_after_twenty_steps(threads);
        for (int f = 0; f < 3; ++f) {
            ASSERT_EQ(one[f].size(), team[f].size());
            ASSERT_GT(one[f].size(), 5000u);
            double largest = 0.0, scale = 0.0;
            for (size_t i = 0; i < one[f].size(); ++i) {
                largest = std::max(largest, std::fabs(one[f][i] - team[f][i]));
                scale = std::max(scale, std::fabs(one[f][i]));
            }
            EXPECT_GT(scale, 0.1) << f;  // the flow has moved
            EXPECT_LE(largest, tolerance[f]) << f;
        }
    }
}

// The ids of the process's threads now.
std::vector<std::string> thread_ids() {
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.push_back(entry.path().filename().string());
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(Threads, StepsKeepTheirThreadsInsteadOfEndingAndStartingNewOnes) {
    // The program's own work per thread: the element loops, the condensed
    // and the boundary solves of the cylinder at 7 nodes per side all hold
    // enough for a team, some more than others.
    const long min_work = core::MIN_WORK_PER_THREAD;
    core::MIN_WORK_PER_THREAD = 2000;
    Case c(cylinder_text("cylinder.msh"), "gvar_n 7\n" + cylinder_text("tarno.cfg"));
    parameters::NUM_THREADS = 4;
    c.init();
    c.step(1);
    const std::vector<std::string> before = thread_ids();
    c.step(3);
    const std::vector<std::string> after = thread_ids();
    core::MIN_WORK_PER_THREAD = min_work;
    EXPECT_GE(before.size(), 4u);
    EXPECT_EQ(after, before);
}

TEST(Threads, OneTwoFourAndEightThreadsAgree) {
    const auto one = channel_after_twenty_steps(1);
    for (const int threads : {2, 4, 8}) {
        const auto team = channel_after_twenty_steps(threads);
        ASSERT_EQ(one.size(), team.size());
        double largest = 0.0;
        for (size_t i = 0; i < one.size(); ++i) largest = std::max(largest, std::fabs(one[i] - team[i]));
        EXPECT_LE(largest, 1e-12) << threads << " threads";
    }
}

} // namespace

namespace {

TEST(FrozenBase, StepsLeaveTheBaseFlowAndOnlyMoveTheTime) {
    Case c(small_channel_mesh(), SMALL_CHANNEL);
    c.init();
    c.step(2);
    parameters::FREEZE_BASE = true;
    const std::vector<double> u(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
    const std::vector<double> p(ti_vect::P_G.begin(), ti_vect::P_G.end());
    const double t0 = parameters::TIME;
    const std::string out = c.step(3);
    EXPECT_NEAR(parameters::TIME, t0 + 0.03, 1e-14);
    EXPECT_EQ(std::vector<double>(ti_vect::U_G3.begin(), ti_vect::U_G3.end()), u);
    EXPECT_EQ(std::vector<double>(ti_vect::U_G2.begin(), ti_vect::U_G2.end()), u);
    EXPECT_EQ(std::vector<double>(ti_vect::P_G.begin(), ti_vect::P_G.end()), p);
    // The base velocity's change is exactly 0, so the fields were scanned.
    EXPECT_NE(out.find("max change (vel): 0.0 "), std::string::npos) << out;
    parameters::FREEZE_BASE = false;
}

TEST(ViscousSubstepOff, AxisymmetricValuesStayFiniteOnTheAxis) {
    Case c(rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}),
           "gvar_n 6\ngvar_rkv 10\ngvar_dt 0.001\n"
           "btag 2 vel 1 0.0 0.0\n"
           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
           "gvar_init_field '1-y*y' 0.0 0.0\n");
    parameters::AXISYMMETRIC = true;
    c.init();
    parameters::DO_DIFFUSION = false;
    c.step(3);
    for (long k = 1; k <= ti_vect::U_G3.size(); ++k) ASSERT_TRUE(std::isfinite(ti_vect::U_G3(k))) << k;
    for (long k = 1; k <= ti_vect::V_G3.size(); ++k) ASSERT_TRUE(std::isfinite(ti_vect::V_G3(k))) << k;
    // Without viscosity or a pressure gradient the axis keeps its velocity
    // to first order in the step.
    for (int d = 1; d <= mesh::NUMBER_U; ++d)
        if (mesh::GLOBAL_Y(mesh::INDX_U_TO_X(d)) < 1e-11) { EXPECT_NEAR(ti_vect::U_G3(d), 1.0, 1e-2) << d; }
}

} // namespace
