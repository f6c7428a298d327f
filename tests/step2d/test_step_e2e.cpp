// STEP through the program: the refusal before INIT, the step count, the
// timing report, the stopping criterion ending a LOOP, and the divergence
// stop with its exit status and monitor files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using e2e::integral_in;

using step2d_test::rect_mesh;
using Lines = std::vector<std::string>;

const std::string PROMPT = "   Enter command: > ";
const std::string REFUSAL =
    "     Error! \"STEP\" command cannot be executed until solution initialized (use \"INIT\" command).";
// A number in neat form: fixed, or in exponent form when very small.
const std::string NUM = "[0-9]+(\\.[0-9]+)?(E[+-][0-9]+)?";
const std::regex TOTAL_LINE("     Total time \\(incl\\. adv/press/diff\\): " + NUM + "s \\(" + NUM +
                            "s / " + NUM + "s / " + NUM + "s\\)\\.");
const std::regex SOLVES_LINE("     Sparse solves \\(press/diff\\): " + NUM + "s / " + NUM + "s\\)\\.");

// The output of each command: what follows its prompt up to the separator
// line before the next prompt.
std::vector<Lines> command_outputs(const e2e::RunResult& r) {
    std::vector<Lines> blocks;
    size_t pos = r.out.find(PROMPT);
    while (pos != std::string::npos) {
        const size_t start = pos + PROMPT.size();
        const size_t next = r.out.find(PROMPT, start);
        std::string chunk =
            r.out.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (next != std::string::npos && chunk.size() >= 2 && chunk.compare(chunk.size() - 2, 2, " \n") == 0)
            chunk.resize(chunk.size() - 2);
        blocks.push_back(step2d_test::lines_of(chunk));
        pos = next;
    }
    return blocks;
}

// The channel [0,2] x [-1,1] of 2 x 2 elements at N = 5: inflow 1 - y^2,
// walls, outlet with p = 0.
void write_channel(const e2e::CaseDir& dir, const std::string& extra = "") {
    dir.write("ch.msh", rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 1}));
    dir.write("tarno.cfg",
              "mesh_file ch.msh\ngvar_n 5\ngvar_rkv 10\ngvar_dt 0.01\n"
              "btag 1 vel 1 '1-y*y' 0.0\nbtag 2 vel 1 0.0 0.0\n"
              "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n" + extra);
}

TEST(StepCommand, BeforeInitOnlyTheRefusalIsPrinted) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run("step 5\nexit\n");
    EXPECT_EQ(r.status, 3);
    const auto blocks = command_outputs(r);
    ASSERT_GE(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], Lines{REFUSAL});
}

TEST(StepCommand, ZeroTakesNoStepANegativeCountIsRefusedAndEveryStepEndsWithTheTimingReport) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run("init\nstep\nstep 0\nstep -3\nstep 3\nexit\n");
    EXPECT_EQ(r.status, 3) << r.out;   // the refused count
    const auto blocks = command_outputs(r);
    ASSERT_GE(blocks.size(), 5u) << r.out;
    EXPECT_EQ(blocks[2], Lines{}) << r.out;
    EXPECT_EQ(blocks[3], Lines{"     Error! The number of steps cannot be negative: \"STEP -3\" ignored."}) << r.out;
    const char* times[] = {"0.0100000000", "0.0400000000"};
    const int steps[] = {1, 3};
    const size_t block_of[] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        const Lines& b = blocks[block_of[k]];
        ASSERT_EQ(b.size(), 4u) << r.out;
        EXPECT_EQ(b[0], "");
        EXPECT_EQ(b[1].rfind("+  " + std::to_string(steps[k]) + ": t = " + times[k] +
                                 " - max change (vel): ", 0), 0u) << b[1];
        EXPECT_TRUE(std::regex_match(b[2], TOTAL_LINE)) << b[2];
        EXPECT_TRUE(std::regex_match(b[3], SOLVES_LINE)) << b[3];
    }
}

TEST(StepCommand, StoppingCriterionEndsTheLoopOfSingleSteps) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run(
        "init\nstopcrit 1e-12\nloop 100000\nstep 1\nendl\nmonitor m.dat 1.0 0.5\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // The last STEP of the loop: its progress line, the stop message between
    // empty lines, and the timing report; then the loop has ended and the
    // next command runs.
    const auto at = r.out.find("   ***** Stopping criterion reached - time stepping stopped. *****");
    ASSERT_NE(at, std::string::npos) << r.out.substr(0, 3000);
    EXPECT_EQ(r.out.find("Stopping criterion reached", at + 10), std::string::npos);
    const auto tail = step2d_test::lines_of(r.out.substr(r.out.rfind("+  1: t = ", at)));
    ASSERT_GE(tail.size(), 6u);
    EXPECT_EQ(tail[1], "");
    EXPECT_EQ(tail[2], "   ***** Stopping criterion reached - time stepping stopped. *****");
    EXPECT_EQ(tail[3], "");
    EXPECT_TRUE(std::regex_match(tail[4], TOTAL_LINE)) << tail[4];
    EXPECT_NE(r.out.find("Setting up monitor file \"m.dat\"", at), std::string::npos);
}

TEST(StepCommand, DivergenceStopsWithStatusOneAfterTheProgressLineAndKeepsTheMonitorLines) {
    e2e::CaseDir dir;
    write_channel(dir, "gvar_init_field '1e300*(1-y*y)' 0.0 0.0 0.0\n");
    const auto r = dir.run("monitor m.dat 1.0 0.5\ninit\nstep 2\nstep 5\nexit\n");
    EXPECT_EQ(r.status, 1) << r.out;
    const auto lines = step2d_test::lines_of(r.out);
    ASSERT_LT(e2e::expect_divergence_banner(lines), lines.size()) << r.out;
    // The flow of the start of the STEP that broke it (the initial one) is saved.
    EXPECT_EQ(lines[lines.size() - 2], e2e::diverged_file_line("0.0"));
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(r.out.find("Total time"), std::string::npos);
    // Every step before the stop wrote its whole line; the step that broke
    // the flow stops at once.
    const auto m = file_lines(dir, "m.dat");
    ASSERT_GE(m.size(), 1u);
    for (size_t i = 1; i < m.size(); ++i) EXPECT_EQ(m[i].size(), 101u);
}

} // namespace

namespace {

TEST(Example, TheQuickstartChannelKeepsItsParabolicProfile) {
    namespace fs = std::filesystem;
    e2e::CaseDir dir;
    const fs::path src = fs::path(TARNO_SOURCE_DIR) / "examples" / "quickstart";
    for (const auto& entry : fs::directory_iterator(src))
        fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    std::ifstream f(src / "commands.txt");
    std::stringstream commands;
    commands << f.rdbuf();
    const auto r = dir.run(commands.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("+  200: t = 1.0000000000 - max change (vel): "), std::string::npos) << r.out;
    // The centre line at x = 1: u = umax = 1.5, v = 0, and p = 0.12 from the
    // gradient -8 umax / RKV towards the outlet pressure 0 at x = 2.
    const auto m = file_lines(dir, "centre.dat");
    ASSERT_EQ(m.size(), 201u);
    EXPECT_NEAR(std::stod(m.back().substr(0, 25)), 1.0, 1e-12);
    EXPECT_NEAR(std::stod(m.back().substr(25, 25)), 1.5, 1e-10);
    EXPECT_NEAR(std::stod(m.back().substr(50, 25)), 0.0, 1e-10);
    EXPECT_NEAR(std::stod(m.back().substr(75, 25)), 0.12, 1e-8);
}

// ---- a gradual blow-up ---------------------------------------------------------------------

// The channel [0,2] x [0,1] of 2 x 2 elements at N = 5, RKV 100, started from
// rest: inflow 6 y (1 - y), walls, outlet.  Its steady flow is Poiseuille's,
// u = 6 y (1 - y), v = 0, which the elements hold exactly.
void write_poiseuille_channel(const e2e::CaseDir& dir, const std::string& inflow = "'6*y*(1-y)'") {
    dir.write("ch.msh", rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {2, 3, 2, 1}));
    dir.write("tarno.cfg",
              "mesh_file ch.msh\ngvar_n 5\ngvar_rkv 100\ngvar_dt 0.02\n"
              "btag 1 vel 1 " + inflow + " 0.0\nbtag 2 vel 1 0.0 0.0\n"
              "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\ngvar_init_field 0.0 0.0\n");
}

// At five times the time step it can take, the channel's flow blows up over
// some twenty steps.  The blow-up is caught while every value is finite, the
// flow of the start of that STEP is saved, and that file, loaded and stepped
// on at a time step that suits it, reaches Poiseuille's flow.
TEST(Divergence, AGradualBlowUpIsCaughtWhileFiniteAndItsFileGoesOnToTheSteadyFlow) {
    e2e::CaseDir dir;
    write_poiseuille_channel(dir);
    auto r = dir.run("init\nstep 20\nint -f start.dat -u 'u*u+v*v'\nset dt 0.1\nstep 1000\nexit\n");
    ASSERT_EQ(r.status, 1) << r.out;
    const auto lines = step2d_test::lines_of(r.out);
    const size_t banner = e2e::expect_divergence_banner(lines);
    ASSERT_LT(banner, lines.size()) << r.out;
    const auto d = lines.begin() + static_cast<long>(banner);
    // The step that passed the limit: its change is large, yet finite.
    const std::string& report = *(d - 2);
    const double change = std::strtod(report.c_str() + report.find("(vel): ") + 7, nullptr);
    EXPECT_TRUE(std::isfinite(change) && change > 1e3) << report;
    EXPECT_EQ(*(d + 2), "   The largest velocity, " + (d + 2)->substr(25, (d + 2)->find(',', 25) - 25) +
                            ", has grown past 1000 times the larger of its value at INIT, LOAD or RECONLOAD (1.5),")
        << *(d + 2);
    EXPECT_EQ(*(d + 3), "   the boundary values at t = " + (d + 3)->substr(30, (d + 3)->find(' ', 30) - 30) +
                            " (1.5), the flow its forcing drives (0.0) and the mesh extent over the time step (20):");
    EXPECT_EQ(lines[lines.size() - 2], e2e::diverged_file_line("0.4000000000"));

    // The file holds the flow of t = 0.4 as it was (the same integral, to the
    // last digit), and a time step that suits the flow takes it on to the
    // steady flow.
    r = dir.run("load -f tarno_diverged.dat\ninit\nint -f loaded.dat -u 'u*u+v*v'\nset dt 0.02\nstep 3000\n"
                "int -f error.dat -u '(u-6*y*(1-y))^2+v^2'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(file_lines(dir, "loaded.dat"), file_lines(dir, "start.dat"));
    const double kept = integral_in(dir, "loaded.dat");
    EXPECT_GT(kept, 0.5);
    EXPECT_LT(kept, 2.4);  // below the steady flow's integral of u^2
    // The integral of the squared error over the domain: an L2 error below 1e-10.
    EXPECT_LT(integral_in(dir, "error.dat"), 1e-20) << r.out.substr(r.out.size() - 2000);
}

// A flow that starts from rest grows without bound relative to its start:
// the limit then rests on the mesh extent over the time step.
TEST(Divergence, AFlowStartedFromRestGrowsFreely) {
    e2e::CaseDir dir;
    write_poiseuille_channel(dir, "'6*y*(1-y)*t/(t+0.01)'");
    const auto r = dir.run("init\nstep 200\nint -f flow.dat -u 'u*u+v*v'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Divergence"), std::string::npos) << r.out;
    EXPECT_GT(integral_in(dir, "flow.dat"), 1.0);
}

} // namespace
