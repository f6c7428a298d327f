// The program at work for a user: typos at a terminal and through a pipe,
// Ctrl-C and termination, progress lines through a pipe, numbered files that
// never replace earlier ones, and write errors on a full disk.  Every test
// runs the real program.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session.hpp"
#include "support/e2e.hpp"

namespace {

using console_test::Session;
using console_test::SessionOptions;

const std::string PROMPT = "Enter command: > ";

// Sends command lines and waits until they have run: the help line of EXIT
// asked for after them is written once they are done.
void command(Session& s, const std::string& lines) {
    const size_t from = s.output().size();
    s.send(lines + "\nhelp exit\n");
    ASSERT_TRUE(s.wait_for("STOP, QUIT, EXIT: Exit TARNO.", from)) << "after \"" << lines << "\":\n" << s.output();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The time of a monitor file's last line.
double last_monitor_time(const std::string& monitor) {
    const auto l = lines_of(monitor);
    return l.size() < 2 ? -1.0 : std::strtod(l.back().c_str(), nullptr);
}

// Every data line of a planar monitor file is whole: four 25-character
// fields and a blank; the file ends with a line end.
void expect_whole_monitor_lines(const std::string& monitor) {
    ASSERT_FALSE(monitor.empty());
    EXPECT_EQ(monitor.back(), '\n');
    const auto l = lines_of(monitor);
    for (size_t i = 1; i < l.size(); ++i) EXPECT_EQ(l[i].size(), 101u) << "line " << i + 1;
}

// "     Stepping interrupted at step N, t = T." once in the output: N and T.
struct Interruption {
    int step = -1;
    double time = -1.0;
};
Interruption interruption(const std::string& out) {
    static const std::regex line("     Stepping interrupted at step ([0-9]+), t = ([0-9.Ee+-]+)\\.");
    std::smatch m;
    Interruption r;
    if (std::regex_search(out, m, line)) {
        r.step = std::stoi(m[1]);
        r.time = std::stod(m[2]);
    }
    return r;
}

// ---- typos ------------------------------------------------------------------------------

TEST(TerminalInput, ATypoCostsOneCommandAndLeavesTheRunAsItWas) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("steps.mac", "step 1\nstep xyz\nstep 1\n");
    Session s(dir, SessionOptions{.terminal = true});
    ASSERT_TRUE(s.wait_for(PROMPT)) << s.output();
    command(s, "monitor mon.dat 1.0 0.5");
    command(s, "init");
    command(s, "step 3");

    struct Typo {
        const char* line;
        const char* report;
    };
    // Settings read straight into the run state keep their values: a time,
    // time step or initialised state lost here would show in the steps below.
    for (const Typo t : {Typo{"step abc", "   ***** Error reading integer *****"},
                         Typo{"t abc", "   ***** Error reading real number *****"},
                         Typo{"dt 1e", "   ***** Error reading real number *****"},
                         Typo{"scalar diff x", "   ***** Error reading real number *****"},
                         Typo{"save -f 'ff.dat", "   ***** Closing quote missing *****"},
                         Typo{"#nonsense", "   ***** Unrecognized directive #NONSENSEin input *****"},
                         Typo{"#include missing.mac", "   ***** missing.mac could not be opened *****"},
                         // The MACRO ends at its typo: its third line never runs.
                         Typo{"macro steps.mac", "   ***** Error reading integer *****"}}) {
        const size_t from = s.output().size();
        command(s, t.line);
        EXPECT_NE(s.output().find(t.report, from), std::string::npos) << t.line << ":\n" << s.output().substr(from);
    }
    // A LOOP ends at its typo in the first pass.
    command(s, "loop 3\nstep 1\nstep q\nendl");
    command(s, "step 2");
    s.send("exit\n");
    ASSERT_EQ(s.wait_exit(), 0) << s.output();

    // 3 steps, 1 of the macro, 1 of the loop's first pass, 2: the monitor
    // file, still open after every typo, has a line for each.
    const std::string monitor = dir.read("mon.dat");
    EXPECT_EQ(lines_of(monitor).size(), 1u + 3 + 1 + 1 + 2);
    expect_whole_monitor_lines(monitor);
    EXPECT_NEAR(last_monitor_time(monitor), 7 * 0.009999999776482582, 1e-12);
}

TEST(PipedInput, ATypoStopsTheProgramWithStatusOne) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("monitor mon.dat 1.0 0.5\ninit\nstep abc\nstep 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("   ***** Error reading integer *****"), std::string::npos) << r.out;
    // The step after the typo never ran.
    EXPECT_EQ(lines_of(dir.read("mon.dat")).size(), 1u);
}

// ---- Ctrl-C and termination ----------------------------------------------------------------

TEST(Interrupt, CtrlCDuringStepEndsTheStepsAndTheRunGoesOn) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Session s(dir);
    s.send("monitor mon.dat 1.0 0.5\ninit\nstep 100000000\n");
    // Progress lines through the pipe arrive while the steps run.
    ASSERT_TRUE(s.wait_for(": t = ")) << s.output();
    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_for("     Stepping interrupted at step ")) << s.output();
    ASSERT_TRUE(s.wait_for(PROMPT, s.output().find("Stepping interrupted")));
    s.send("save\nexit\n");
    ASSERT_EQ(s.wait_exit(), 0) << s.output();

    const Interruption i = interruption(s.output());
    ASSERT_GT(i.step, 0) << s.output();
    const std::string after = s.output().substr(s.output().find("Stepping interrupted"));
    EXPECT_EQ(after.find("Total time"), std::string::npos) << after;
    EXPECT_TRUE(dir.exists("ff_out.dat"));
    // Every completed step is in the monitor file, the last at the time reported.
    const std::string monitor = dir.read("mon.dat");
    EXPECT_EQ(lines_of(monitor).size(), static_cast<size_t>(i.step) + 1);
    expect_whole_monitor_lines(monitor);
    EXPECT_NEAR(last_monitor_time(monitor), i.time, 1e-9 * i.time);
}

TEST(Interrupt, CtrlCInALoopEndsTheLoopAndTheConsoleGoesOn) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Session s(dir);
    s.send("init\nloop 100000\nstep 5\nendl\n");
    ASSERT_TRUE(s.wait_for("# Input stream level 2, loop iterations remaining: 99998")) << s.output();
    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_for("     Stepping interrupted at step ")) << s.output();
    const size_t at = s.output().find("Stepping interrupted");
    command(s, "stopcrit 0.5");
    s.send("exit\n");
    ASSERT_EQ(s.wait_exit(), 0) << s.output();
    const std::string after = s.output().substr(at);
    EXPECT_EQ(after.find("# Input stream level"), std::string::npos) << after;
    EXPECT_NE(after.find("Time steps will cease if \"max_du\" falls below 0.5"), std::string::npos) << after;
}

TEST(Interrupt, CtrlCAtThePromptEndsWithStatus130AndWholeFiles) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Session s(dir);
    s.send("monitor mon.dat 1.0 0.5\ninit\nstep 20\n");
    ASSERT_TRUE(s.wait_for("Total time")) << s.output();
    ASSERT_TRUE(s.wait_for(PROMPT, s.output().find("Total time")));
    s.signal(SIGINT);
    EXPECT_EQ(s.wait_exit(), 130) << s.output();
    const std::string monitor = dir.read("mon.dat");
    EXPECT_EQ(lines_of(monitor).size(), 21u);
    expect_whole_monitor_lines(monitor);
}

TEST(Interrupt, TerminationWhileSteppingEndsWith143AndWholeMonitorLines) {
    e2e::CaseDir dir;
    dir.write_default_case();
    for (int trial = 0; trial < 3; ++trial) {
        Session s(dir);
        s.send("monitor mon.dat 1.0 0.5\ninit\nstep 100000000\n");
        ASSERT_TRUE(s.wait_for(": t = ")) << s.output();
        // Twice, as a supervisor may: the sparse solver's analysis at INIT
        // leaves a one-shot handler behind, which must not let the second
        // signal end the process before the files are flushed.
        s.signal(SIGTERM);
        ::usleep(2000);
        s.signal(SIGTERM);
        EXPECT_EQ(s.wait_exit(), 143) << s.output();
        EXPECT_EQ(s.output().find("Stepping interrupted"), std::string::npos);
        const std::string monitor = dir.read("mon.dat");
        EXPECT_GT(lines_of(monitor).size(), 1u);
        expect_whole_monitor_lines(monitor);
    }
}

TEST(Interrupt, ASecondCtrlCWhileTheFirstWaitsForItsStepEndsWithStatus130) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Session s(dir);
    // Endless inner passes: the step never ends, so the first Ctrl-C waits.
    s.send("iterate -n 2000000000 -t -1\ninit\nstep 1\n");
    ASSERT_TRUE(s.wait_for("Initialization completed")) << s.output();
    ASSERT_TRUE(s.wait_for(PROMPT, s.output().find("Initialization completed")));
    s.signal(SIGINT);
    ::usleep(300000);
    EXPECT_TRUE(s.output().find("Stepping interrupted") == std::string::npos);
    s.signal(SIGINT);
    EXPECT_EQ(s.wait_exit(10), 130) << s.output();
}

// ---- progress lines through a pipe ------------------------------------------------------------

// A channel [0,nx] x [0,ny] of nx x ny unit squares: inflow (1), walls (2),
// outflow (3).
std::string channel_mesh(int nx, int ny) {
    std::ostringstream m;
    m << (nx + 1) * (ny + 1) << "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) m << i << ".0 " << j << ".0 " << j * (nx + 1) + i + 1 << "\n";
    m << nx * ny << "\n";
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int v = j * (nx + 1) + i + 1;
            m << j * nx + i + 1 << " " << v << " " << v + 1 << " " << v + nx + 2 << " " << v + nx + 1 << " "
              << (j == 0 ? 2 : 0) << " " << (i == nx - 1 ? 3 : 0) << " " << (j == ny - 1 ? 2 : 0) << " "
              << (i == 0 ? 1 : 0) << " 1\n";
        }
    return m.str();
}

TEST(PipedProgress, InitAndSaveWriteAtMostALineASecondAndTheLast) {
    e2e::CaseDir dir;
    dir.write("big.msh", channel_mesh(30, 10));
    dir.write("tarno.cfg",
              "mesh_file big.msh\ngvar_n 4\nbtag 1 vel 1 'y*(10-y)/25' 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 p 1 0.0\n");
    const auto r = dir.run("init\nsave\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> init_lines, save_lines;
    for (const auto& l : lines_of(r.out)) {
        if (l.find("% complete") == std::string::npos) continue;
        (l.find("Writing data fields") != std::string::npos ? save_lines : init_lines).push_back(l);
    }
    // 300 elements, 13 records: a line at the start, one a second, the last.
    ASSERT_FALSE(init_lines.empty());
    EXPECT_LE(init_lines.size(), 5u);
    EXPECT_EQ(init_lines.back(), "+        100.00% complete     ");
    ASSERT_FALSE(save_lines.empty());
    EXPECT_LE(save_lines.size(), 3u);
    EXPECT_EQ(save_lines.back(), "+    Writing data fields: 100% complete    ");
}

// ---- numbered files ---------------------------------------------------------------------------

TEST(NumberedFiles, SaveAndTecpCountOnFromTheHighestNumberInTheFolder) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("ff_out_0007.dat", "earlier run");
    dir.write("ff_out_0003.dat", "earlier run");
    dir.write("tec_out_0002.plt", "earlier run");
    const auto r = dir.run("init\nsave -s\nsave -s\ntecp -s\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(dir.exists("ff_out_0008.dat"));
    EXPECT_TRUE(dir.exists("ff_out_0009.dat"));
    EXPECT_TRUE(dir.exists("tec_out_0003.plt"));
    for (const char* kept : {"ff_out_0007.dat", "ff_out_0003.dat", "tec_out_0002.plt"})
        EXPECT_EQ(dir.read(kept), "earlier run") << kept;
    EXPECT_FALSE(dir.exists("ff_out_0001.dat"));
}

// ---- write errors -------------------------------------------------------------------------------

TEST(WriteErrors, AFullDiskIsReportedByNameAndLeavesNoBrokenFile) {
    e2e::CaseDir dir;
    dir.write_default_case();
    ASSERT_EQ(dir.run("init\nsave\nexit\n").status, 0);
    const std::string saved = dir.read("ff_out.dat");
    ASSERT_GT(saved.size(), 4096u);

    // Files may grow to 4096 bytes: the restart and Tecplot files do not fit,
    // the monitor file takes about 40 lines.
    Session s(dir, SessionOptions{.file_size_limit = 4096});
    s.send("monitor mon.dat 1.0 0.5\ninit\nsave\ntecp -n 20\nstep 100\nexit\n");
    ASSERT_EQ(s.wait_exit(), 3) << s.output();
    const std::string& out = s.output();
    EXPECT_NE(out.find("     Error! Error writing file ff_out.dat. \"SAVE\" routine terminating."),
              std::string::npos) << out;
    EXPECT_EQ(dir.read("ff_out.dat"), saved);
    EXPECT_NE(out.find("     Error! Error writing file \"tec_out.plt\". No Tecplot data file written."),
              std::string::npos) << out;
    EXPECT_FALSE(dir.exists("tec_out.plt"));
    EXPECT_EQ(s.count("     Error! Error writing monitor file \"mon.dat\". No further lines are written to it."),
              1u) << out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A failed write removes the partial file it made, never what the name stands
// for when that is a device or a link: here a link to a device that is always
// full.
TEST(WriteErrors, AFailedTecplotWriteKeepsTheDeviceAndTheLinkItWentThrough) {
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    e2e::CaseDir dir;
    dir.write_default_case();
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.plt");
    const auto r = dir.run("init\ntecp -f full.plt\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("     Error! Error writing file \"full.plt\". No Tecplot data file written."),
              std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "full.plt"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

} // namespace
