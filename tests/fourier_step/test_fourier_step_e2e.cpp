// STEP in spectral-element/Fourier runs through the program: the progress
// line, the stopping message, the monitor lines, the timing report, the
// divergence stop, and a z-independent run against the 2D solver.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using e2e::numbers;

using Lines = std::vector<std::string>;
using step2d_test::rect_mesh;

const std::string STOP_LINE = "   ***** Stopping criterion reached - time stepping stopped. *****";

// Periodic in x, walls at y = 0 and 1; u = 1 everywhere at the start.
void write_box(const e2e::CaseDir& dir, const std::string& extra) {
    dir.write("box.msh", rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}));
    dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 5\ngvar_dt 0.01\n"
                           "btag 1 vel 1 1.0 0.0 0.0\nbtag 2 vel 1 1.0 0.0 0.0\n"
                           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                           "gvar_init_field 1.0 0.0 0.0 0.0\n" + extra);
}

const std::string SCALAR = "gvar_scalar_diff 0.1\nbtag 1 s 1 0.0\nbtag 2 s 1 0.0\nbtag 3 s 4\nbtag 4 s 4\n";

// The lines of a run, each progress line without its rate (" - 812 steps/s"),
// which depends on the machine.
Lines without_rates(const e2e::RunResult& r) {
    Lines l = r.lines();
    for (std::string& line : l) {
        const size_t end = line.rfind(" steps/s     ");
        if (line.rfind("+  ", 0) != 0 || end == std::string::npos) continue;
        const size_t dash = line.rfind(" - ", end);
        if (dash != std::string::npos) line.erase(dash, end + 8 - dash);
    }
    return l;
}

bool has_line(const e2e::RunResult& r, const std::string& line) {
    const Lines l = without_rates(r);
    return std::find(l.begin(), l.end(), line) != l.end();
}

// The lines from `first` on.
Lines from(const e2e::RunResult& r, const std::string& first, size_t count) {
    const Lines l = without_rates(r);
    auto it = std::find(l.begin(), l.end(), first);
    if (it == l.end()) return {};
    const size_t n = std::min(count, static_cast<size_t>(l.end() - it));
    return Lines(it, it + static_cast<long>(n));
}

class FrozenStep : public testing::TestWithParam<bool> {};

TEST_P(FrozenStep, ReportsNoChangeWritesTheMonitorLineAndTimesTheTransforms) {
    const bool scalar = GetParam();
    e2e::CaseDir dir;
    write_box(dir, scalar ? SCALAR : "");
    const e2e::RunResult r = dir.run("fourier -k 2\nmonitor mon.dat 0.5 0.5\ninit\nfreeze\nstep 1\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string progress = scalar ? "+  1: t = 0.0100000000 - max change (vel / scalar): 0.0 / 0.0     "
                                        : "+  1: t = 0.0100000000 - max change (vel): 0.0     ";
    EXPECT_TRUE(has_line(r, progress)) << r.out;
    EXPECT_NE(r.out.find("DFT: "), std::string::npos);
    const Lines mon = file_lines(dir, "mon.dat");
    ASSERT_EQ(mon.size(), 2u);
    const size_t fields = scalar ? 6 : 5;
    EXPECT_EQ(mon[1].size(), fields * 25 + 1);
    EXPECT_EQ(mon[1].substr(0, 25), "  0.10000000000000000E-01");   // t
    EXPECT_EQ(mon[1].substr(25, 25), "  0.10000000000000000E+01");  // u: the mean mode alone
    EXPECT_EQ(mon[1].back(), ' ');
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutScalar, FrozenStep, testing::Bool());

TEST(FourierStopping, CriterionEndsTheCommandAfterTheMonitorLineOfThatStep) {
    e2e::CaseDir dir;
    write_box(dir, "");
    const e2e::RunResult r =
        dir.run("fourier -k 2\nmonitor mon.dat 0.5 0.5\ninit\nfreeze\nstopcrit 1e-12\nstep 1\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(from(r, "+  1: t = 0.0100000000 - max change (vel): 0.0     ", 4),
              (Lines{"+  1: t = 0.0100000000 - max change (vel): 0.0     ", "", STOP_LINE, ""}));
    const auto mon = file_lines(dir, "mon.dat");
    ASSERT_EQ(mon.size(), 2u);
    EXPECT_EQ(mon[1].substr(0, 25), "  0.10000000000000000E-01");
}

// Values beyond the range of doubles: the change is not a number, the
// divergence check stops the program and the stopping criterion never sees
// a converged run.
TEST(FourierDivergence, NonFiniteFieldsEndTheProgramWithStatusOne) {
    e2e::CaseDir dir;
    dir.write("box.msh", rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}));
    dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 5\ngvar_dt 0.01\n"
                           "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                           "gvar_init_field '1e200*sin(3*x)*cos(z)' '1e200*y*(1-y)*sin(z)' '1e200*cos(z)' 0.0\n");
    const e2e::RunResult r = dir.run("fourier -k 3\ninit\nstopcrit 1\nstep 3\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(has_line(r, STOP_LINE));
    const Lines l = r.lines();
    EXPECT_LT(e2e::expect_divergence_banner(l), l.size()) << r.out;
}

// A Fourier run that blows up is told of dealiasing across the span as well
// as of a smaller time step (where transition blows up a run, a smaller step
// diverges again and the dealiased term carries it on); with -a it is told
// of the time step alone.
TEST(FourierDivergence, AdviceNamesDealiasingAcrossTheSpan) {
    for (const bool dealiased : {false, true}) {
        SCOPED_TRACE(dealiased ? "-a" : "no -a");
        e2e::CaseDir dir;
        dir.write("box.msh", rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}));
        dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 5\ngvar_rkv 1000\ngvar_dt 2\n"
                               "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                               "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                               "gvar_init_field '5*sin(3*x)*cos(z)' 'y*(1-y)*sin(z)' 'cos(z)' 0.0\n");
        const e2e::RunResult r = dir.run(std::string("fourier -k 3") + (dealiased ? " -a" : "") +
                                         "\ninit\nstep 200\nexit\n");
        EXPECT_EQ(r.status, 1);
        const Lines l = r.lines();
        const size_t d = e2e::expect_divergence_banner(l);
        ASSERT_LT(d, l.size()) << r.out;
        EXPECT_EQ(l[d], dealiased ? e2e::DIVERGENCE_LINE : e2e::FOURIER_DIVERGENCE_LINE);
        const std::string advice = dealiased ? ": LOAD it, set a smaller time step and STEP on."
                                             : ": LOAD it after FOURIER ... -a (dealiasing across the span) or set "
                                               "a smaller time step, and STEP on.";
        EXPECT_NE(r.out.find(advice), std::string::npos) << r.out;
    }
}

// ---- the initial field across the span ---------------------------------------------------

// Streaks in modes 1 and 2 of a span of 2 pi: the stored modes hold them,
// and INIT says nothing.  Across a span of 4 pi the second streak is mode 4,
// beyond the four stored modes; on the eight planes of the advection
// transforms it is at their own resolution and vanishes on every plane, and
// INIT still names it.  A span of 4 (the "pi" of "-s 4 pi" is no value:
// named too) makes the streaks non-periodic, with content in every mode.
TEST(FourierInitialField, SpanwiseContentBeyondTheStoredModesIsNamed) {
    const std::string first = "     Warning: The initial velocity field varies along the span (";
    const std::string second = " stored Fourier modes:";
    struct Case {
        const char* fourier;
        const char* span;  // nullptr: no warning
        bool stray_item;
    };
    const Case cases[] = {
        {"fourier -k 4", nullptr, false},
        {"fourier -k 8 -s 12.566370614359172", nullptr, false},
        {"fourier -k 4 -s 12.566370614359172", "12.5663706) beyond the 4", false},
        {"fourier -k 4 -a -s 12.566370614359172", "12.5663706) beyond the 4", false},
        {"fourier -k 4 -s 4 pi", "4) beyond the 4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourier);
        e2e::CaseDir dir;
        dir.write("box.msh", rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}));
        dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 5\ngvar_dt 0.01\n"
                               "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                               "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                               "gvar_init_field 'y*(1-y)+0.1*sin(z)+0.05*sin(2*z)' 0.0 0.0 0.0\n");
        const e2e::RunResult r = dir.run(std::string(c.fourier) + "\ninit\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const size_t at = r.out.find(first);
        if (!c.span) {
            EXPECT_EQ(at, std::string::npos) << r.out;
        } else {
            ASSERT_NE(at, std::string::npos) << r.out;
            EXPECT_EQ(r.out.compare(at + first.size(), std::string(c.span).size() + second.size(),
                                    std::string(c.span) + second),
                      0)
                << r.out.substr(at, 200);
            // After the fill's own line, which it does not break.
            EXPECT_NE(r.out.find("initializing 3D flow vectors...done!\n" + first), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("> " "     Warning: \"pi\" is not an option of FOURIER nor a value an option takes: "
                             "item ignored.\n") != std::string::npos,
                  c.stray_item);
    }
}

// ---- the 2D limit ----------------------------------------------------------------------------

// A lid-driven cavity without the advection term at first order: the mean
// mode of a Fourier run follows the 2D run.
TEST(FourierTwoDimensionalLimit, CavityMonitorValuesEqualThoseOfThePlanarRun) {
    const std::string cfg = "mesh_file cav.msh\ngvar_n 6\ngvar_rkv 100\ngvar_dt 0.01\n"
                            "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 1.0 0.0 0.0\n";
    const std::string steps = "monitor mon.dat 0.3 0.7\ninit\nadvect off\norder -vel 1\nstep 20\nexit\n";
    std::vector<std::vector<double>> last;
    for (const std::string& fourier : {std::string(), std::string("fourier -k 3\n")}) {
        e2e::CaseDir dir;
        dir.write("cav.msh", rect_mesh(3, 3, 0.0, 1.0, 0.0, 1.0, {1, 1, 2, 1}));
        dir.write("tarno.cfg", cfg);
        const e2e::RunResult r = dir.run(fourier + steps);
        ASSERT_EQ(r.status, 3) << r.err;
        const Lines mon = file_lines(dir, "mon.dat");
        ASSERT_EQ(mon.size(), 21u);
        last.push_back(numbers(mon.back()));
    }
    // t, u, v, p in the planar file; t, u, v, w, p in the Fourier one.
    ASSERT_EQ(last[0].size(), 4u);
    ASSERT_EQ(last[1].size(), 5u);
    const double planar[] = {last[0][1], last[0][2], last[0][3]};
    const double fourier[] = {last[1][1], last[1][2], last[1][4]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(fourier[i], planar[i], 1e-9 * std::fabs(planar[i])) << i;
    EXPECT_EQ(last[1][3], 0.0);
}

// A spectral-element/Fourier run gives the same bits on any team: the modes
// shared out over teams of two to eight threads (the last mode's velocity
// once went to three component tasks on teams of three and more, whose
// solves rounded otherwise than the components' joint solve).
TEST(FourierTeams, EveryTeamSizeSavesTheSameBytes) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const std::string commands = "fourier -k 4\ninit\nstep 3\nsave -f flow.dat\nexit\n";
    ASSERT_EQ(dir.run(commands, 1).status, 0);
    const std::string one = dir.read("flow.dat");
    ASSERT_FALSE(one.empty());
    for (const int threads : {2, 3, 4, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ASSERT_EQ(dir.run(commands, threads).status, 0);
        EXPECT_TRUE(dir.read("flow.dat") == one);
    }
}

} // namespace
