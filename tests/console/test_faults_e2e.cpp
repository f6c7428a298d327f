// Faults that reach a run from outside: a signal that ends it (a closed
// terminal, a termination request, Ctrl-C during a write), a file size limit
// under SAVE, monitor and data files that meet a full disk, and outputs
// named as a pipe that no one reads.  Every test
// runs the real program in its own folder; signals go to the program's pid,
// the size limit is set in the child before the program starts.
#include <cctype>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "session.hpp"
#include "support/e2e.hpp"

namespace {

using console_test::Session;
using console_test::SessionOptions;

const std::string HANG_UP = "   ***** Hang-up (SIGHUP): the terminal or session has gone - Tarno terminating. *****";
const std::string TERMINATED = "   ***** Termination requested (SIGTERM) - Tarno terminating. *****";
const std::string INTERRUPTED = "   ***** Interrupted (SIGINT) - Tarno terminating. *****";
const std::string SAVE_FAILED = "     Error! Error writing file flow.dat. \"SAVE\" routine terminating.";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The temporary files of writers (".<name>.tarno-XXXXXX") in the folder.
std::vector<std::string> hidden_files(const e2e::CaseDir& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.front() == '.' && name.find(".tarno-") != std::string::npos) v.push_back(name);
    }
    return v;
}

// A planar monitor file of whole lines: the header, then data lines of four
// 25-character fields and a blank; the file ends with a line end.  Returns
// the number of data lines.
size_t whole_monitor_lines(const e2e::CaseDir& dir, const std::string& name) {
    const std::string text = dir.read(name);
    EXPECT_FALSE(text.empty()) << name;
    if (text.empty()) return 0;
    EXPECT_EQ(text.back(), '\n') << name;
    const auto l = lines_of(text);
    for (size_t i = 1; i < l.size(); ++i) EXPECT_EQ(l[i].size(), 101u) << name << " line " << i + 1;
    return l.size() - 1;
}

// The step number of the last progress line in the output.
int last_reported_step(const std::string& out) {
    // A step's line ("+  N: t = ..."), not a SAVE's progress line after the
    // steps (a SIGTERM saves the flow).
    for (size_t at = out.rfind("\n+  "); at != std::string::npos && at > 0; at = out.rfind("\n+  ", at - 1))
        if (std::isdigit(static_cast<unsigned char>(out[at + 4]))) return std::atoi(out.c_str() + at + 4);
    return -1;
}

// The default case at a higher order: restart files of some 60 kilobytes.
void write_larger_case(const e2e::CaseDir& dir) {
    dir.write_default_case();
    dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_n 12\n");
}

// ---- signals that end the program --------------------------------------------------------

// A closed terminal or a dropped session ends a run as SIGTERM does: every
// line of every monitor file reaches the disk, whole, and the output says why.
TEST(EndingSignals, AHangUpOrTerminationWhileSteppingKeepsEveryLineAndSaysWhy) {
    struct Case {
        int sig;
        int status;
        const std::string& last_line;
    };
    const Case cases[] = {{SIGHUP, 129, HANG_UP}, {SIGTERM, 143, TERMINATED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        e2e::CaseDir dir;
        dir.write_default_case();
        Session s(dir);
        s.send("monitor mon.dat 1.0 0.5\nmonitor low.dat 1.0 0.25\ninit\nstep 100000000\n");
        ASSERT_TRUE(s.wait_for(": t = ")) << s.output();
        // A few progress lines: thousands of steps are in the files' buffers.
        ASSERT_TRUE(s.wait_for("\n+  ", s.output().rfind(": t = ") + 1)) << s.output();
        s.signal(c.sig);
        EXPECT_EQ(s.wait_exit(), c.status) << s.output();
        const std::string& out = s.output();
        ASSERT_GE(out.size(), c.last_line.size() + 1);
        EXPECT_EQ(out.substr(out.size() - c.last_line.size() - 1), c.last_line + "\n") << out.substr(out.size() - 300);
        // Every step before the last one reported is in both files (the
        // reported step may have ended with the program before its lines).
        const int reported = last_reported_step(out);
        ASSERT_GT(reported, 1000) << out;
        EXPECT_GE(whole_monitor_lines(dir, "mon.dat"), static_cast<size_t>(reported - 1));
        EXPECT_GE(whole_monitor_lines(dir, "low.dat"), static_cast<size_t>(reported - 1));
        EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
        // A SIGTERM lets the step finish and saves the flow; a hang-up does not wait.
        EXPECT_EQ(dir.exists("tarno_terminated.dat"), c.sig == SIGTERM);
    }
}

// A signal that lands while SAVE or TECP writes: the temporary file goes, a
// file of the name is either the one written before or complete, and the
// output says why the program ended.
TEST(EndingSignals, ASignalDuringSaveOrTecpRemovesTheTemporaryFileAndSaysWhy) {
    struct Case {
        int sig;
        int status;
        const std::string& last_line;
    };
    const Case cases[] = {{SIGINT, 130, INTERRUPTED}, {SIGTERM, 143, TERMINATED}, {SIGHUP, 129, HANG_UP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        e2e::CaseDir dir;
        write_larger_case(dir);
        Session s(dir);
        // Commands from a pipe: Ctrl-C ends the program during any of them.
        std::string commands = "init\nsave -f ref.dat\ntecp -f ref.plt\n";
        for (int k = 0; k < 400; ++k) commands += "save -f flow.dat\ntecp -f flow.plt\n";
        s.send(commands);
        // Once the second TECP of flow.plt has begun, both names hold a
        // complete file.
        const std::string tecp = "Writing Tecplot flow field data to file \"flow.plt\"";
        ASSERT_TRUE(s.wait_for(tecp)) << s.output();
        ASSERT_TRUE(s.wait_for(tecp, s.output().find(tecp) + 1)) << s.output();
        s.signal(c.sig);
        EXPECT_EQ(s.wait_exit(), c.status) << s.output();
        const std::string& out = s.output();
        ASSERT_GE(out.size(), c.last_line.size() + 1);
        EXPECT_EQ(out.substr(out.size() - c.last_line.size() - 1), c.last_line + "\n") << out.substr(out.size() - 300);
        EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
        EXPECT_EQ(dir.read("flow.dat"), dir.read("ref.dat"));
        EXPECT_EQ(dir.read("flow.plt"), dir.read("ref.plt"));
    }
}

// TECP tries the name before it writes (a temporary file made and removed at
// once): a signal that lands among those checks leaves no file behind.
// Small writes make the checks a large share of the time; the signal comes
// at another moment in each round.
TEST(EndingSignals, ASignalAmongTheChecksOfTecpLeavesNoTemporaryFile) {
    std::string commands = "init\n";
    for (int k = 0; k < 3000; ++k) commands += "tecp -f flow.plt\n";
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        e2e::CaseDir dir;
        dir.write_default_case();
        Session s(dir, SessionOptions{.threads = 1});
        s.send(commands);
        const std::string tecp = "Writing Tecplot flow field data to file \"flow.plt\"";
        ASSERT_TRUE(s.wait_for(tecp)) << s.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 9 * round));
        s.signal(SIGTERM);
        EXPECT_EQ(s.wait_exit(), 143) << s.output();
        EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
    }
}

// ---- a file size limit ----------------------------------------------------------------------

// Under a file size limit (ulimit -f) a restart file that does not fit makes
// SAVE fail with its error line; the run goes on and a SAVE that fits works.
TEST(FileSizeLimit, ASaveBeyondTheLimitFailsIntoItsErrorLineAndTheRunGoesOn) {
    e2e::CaseDir dir;
    dir.write_default_case();
    ASSERT_EQ(dir.run("init\nsave -f ref.dat\nsave -m -f ref_m.dat\nexit\n").status, 0);
    const std::string ref = dir.read("ref.dat");
    const long limit = static_cast<long>(ref.size()) + 256;
    ASSERT_GT(dir.read("ref_m.dat").size(), static_cast<size_t>(limit));

    // With the node coordinates the file is above the limit, without them below.
    Session s(dir, SessionOptions{.file_size_limit = limit});
    s.send("init\nsave -m -f flow.dat\nsave -f flow.dat\nstep 3\nexit\n");
    ASSERT_EQ(s.wait_exit(), 3) << s.output();
    const std::string& out = s.output();
    EXPECT_EQ(s.count(SAVE_FAILED), 1u) << out;
    EXPECT_EQ(s.count("Error!"), 1u) << out;
    EXPECT_NE(out.find("+  3: t = "), std::string::npos) << out;
    EXPECT_EQ(dir.read("flow.dat"), ref);
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
}

// ---- text files on a full disk (the size limit stands in for it) --------------------------

// A monitor file that meets a full disk ends with its last whole line, so
// that it still reads as a table; the run goes on without it.
TEST(FullDisk, AMonitorFileEndsWithItsLastWholeLine) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Session s(dir, SessionOptions{.file_size_limit = 4096});
    s.send("monitor mon.dat 1.0 0.5\ninit\nstep 100\nexit\n");
    ASSERT_EQ(s.wait_exit(), 3) << s.output();
    EXPECT_EQ(s.count("     Error! Error writing monitor file \"mon.dat\". No further lines are written to it."), 1u)
        << s.output();
    EXPECT_NE(s.output().find("+  100: t = "), std::string::npos) << s.output();
    // The header and 39 data lines of 102 bytes fit in 4096 bytes.
    EXPECT_EQ(whole_monitor_lines(dir, "mon.dat"), 39u);
}

// An appended data file whose new line does not fit keeps the lines it had.
TEST(FullDisk, AnAppendedDataFileKeepsItsWholeLines) {
    e2e::CaseDir dir;
    dir.write_default_case();
    std::string earlier;
    for (int k = 0; k < 81; ++k) earlier += std::string(49, k % 2 == 0 ? 'a' : 'b') + "\n";
    dir.write("l2norm.dat", earlier);
    Session s(dir, SessionOptions{.file_size_limit = 4096});
    s.send("init\nl2\nexit\n");
    ASSERT_EQ(s.wait_exit(), 3) << s.output();
    EXPECT_EQ(s.count("     Error! Error writing file \"l2norm.dat\". L2 norm not written."), 1u) << s.output();
    EXPECT_EQ(dir.read("l2norm.dat"), earlier);
}

// ---- a pipe at the name of an output ------------------------------------------------------

// A named pipe in the case folder, still a pipe when the test looks again.
bool is_pipe(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// An output named as a pipe that no one reads: the command prints its one
// error line at once, the pipe stays a pipe and the run goes on.  (The
// opening must not wait for a reader that may never come.)
TEST(PipeOutputs, APipeWithoutAReaderIsOneErrorLineAndTheRunGoesOn) {
    const char* commands[] = {"save -f pipe.dat", "save -o -f pipe.dat", "tecp -f pipe.dat",
                              "monitor pipe.dat 1.0 0.5", "flowrate pipe.dat", "meshpts -f pipe.dat"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        e2e::CaseDir dir;
        dir.write_default_case();
        ASSERT_EQ(::mkfifo((dir.path() / "pipe.dat").c_str(), 0600), 0);
        const e2e::RunResult r = dir.run(std::string("init\n") + command + "\nstep 2\nsave -f ok.dat\nexit\n", 2, 30);
        EXPECT_EQ(r.status, 3) << r.out;
        size_t errors = 0;
        for (const std::string& line : lines_of(r.out))
            if (line.find("Error!") != std::string::npos) {
                ++errors;
                EXPECT_NE(line.find("pipe.dat"), std::string::npos) << line;
            }
        EXPECT_EQ(errors, 1u) << r.out;
        EXPECT_TRUE(dir.exists("ok.dat"));
        EXPECT_TRUE(is_pipe(dir.path() / "pipe.dat"));
        EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
    }
}

// A reader that opens the pipe and never reads: a restart file larger than
// the pipe holds waits for room at most ten seconds, then fails into its
// error line and the run goes on; SIGTERM or SIGHUP during that wait ends
// the program at once, with its last line.
TEST(PipeOutputs, AReaderThatNeverReadsHoldsAWriteBrieflyAndASignalEndsTheWait) {
    struct Case {
        int sig;  // 0: none
        int status;
        const std::string* last_line;
    };
    const Case cases[] = {{0, 3, nullptr}, {SIGTERM, 143, &TERMINATED}, {SIGHUP, 129, &HANG_UP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig == 0 ? "no signal" : strsignal(c.sig));
        e2e::CaseDir dir;
        dir.write_default_case();
        // Some 240 kilobytes of restart file, well over a pipe's 64.
        dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_n 24\n");
        const std::filesystem::path fifo = dir.path() / "pipe.dat";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        Session s(dir);
        s.send("init\n");
        ASSERT_TRUE(s.wait_for("Initialization completed")) << s.output();
        ASSERT_TRUE(s.wait_for("Enter command: >", s.output().find("Initialization completed"))) << s.output();
        s.send("save -f pipe.dat\nsave -f ok.dat\nexit\n");
        const auto t0 = std::chrono::steady_clock::now();
        if (c.sig != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            s.signal(c.sig);
        }
        EXPECT_EQ(s.wait_exit(30), c.status) << s.output();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ::close(reader);
        const std::string& out = s.output();
        if (c.last_line) {
            EXPECT_LT(took, 5.0);
            ASSERT_GE(out.size(), c.last_line->size() + 1);
            EXPECT_EQ(out.substr(out.size() - c.last_line->size() - 1), *c.last_line + "\n") << out;
        } else {
            EXPECT_GT(took, 9.0);
            EXPECT_LT(took, 25.0);
            EXPECT_EQ(s.count("     Error! Error writing file pipe.dat. \"SAVE\" routine terminating."), 1u) << out;
            EXPECT_TRUE(dir.exists("ok.dat"));
        }
        EXPECT_TRUE(is_pipe(fifo));
        EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
    }
}

} // namespace
