// Outputs named as a pipe whose reader stops taking data for longer than a
// write waits (ten seconds): the writer gives up, reports it in its error
// line and writes nothing more into the pipe, so that what the reader
// receives is the beginning of the output, without a gap and ending with a
// whole line; a Ctrl-C while a step waits on such a reader ends the stepping
// at once; and the step at which STOPCRIT ends the stepping has its monitor
// line.  Every test runs the real program in its own folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "session.hpp"
#include "support/e2e.hpp"

namespace {

namespace fs = std::filesystem;
using console_test::Session;

// Longer than a write into a pipe waits for room.
constexpr double PAUSE_SECONDS = 12.0;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The bytes in the pipe open for reading on fd.
int bytes_waiting(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Waits until the pipe open for reading on fd has filled (more than half its
// capacity held, unchanged for half a second: its writer waits for room; text
// goes in pieces of whole lines, each taking a page of the pipe, so that a
// full pipe of text holds less than its capacity), or done is set, or the
// time runs out; whether it filled.
bool wait_until_full(int fd, const std::atomic<bool>& done, double timeout_s) {
    const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    int last = -1;
    auto since = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() < end) {
        const int now = bytes_waiting(fd);
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (now > capacity / 2 && std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500)) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

// A reader of a pipe in the test folder that opens it at once (so that the
// program's open finds a reader), reads nothing until the pipe has filled,
// then pauses for PAUSE_SECONDS before it takes everything written until finish().
class StalledReader {
public:
    explicit StalledReader(const fs::path& fifo) {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
        thread_ = std::thread([this] {
            if (!wait_until_full(fd_, done_, 600)) return;
            stalled_ = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(PAUSE_SECONDS);
            while (!done_ && std::chrono::steady_clock::now() < until) ::usleep(10000);
            while (!done_) {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, 20);
                if (!take()) ::usleep(1000);
            }
        });
    }
    ~StalledReader() {
        if (thread_.joinable()) finish();
    }
    // Everything the reader received, once the program has ended; whether
    // the pipe filled (and the reader paused) in stalled.
    std::string finish(bool* stalled = nullptr) {
        done_ = true;
        thread_.join();
        while (take()) {
        }
        ::close(fd_);
        if (stalled) *stalled = stalled_;
        return got_;
    }

private:
    bool take() {
        char buf[65536];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        got_.append(buf, static_cast<size_t>(n));
        return true;
    }
    int fd_ = -1;
    std::atomic<bool> done_{false};
    bool stalled_ = false;
    std::string got_;
    std::thread thread_;
};

void write_case(const e2e::CaseDir& dir, int order) {
    dir.write_default_case();
    if (order > 0) dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_n " + std::to_string(order) + "\n");
}

void copy_stability_example(const e2e::CaseDir& dir) {
    for (const char* f : {"tarno.cfg", "channel.msh"}) {
        std::ifstream in(std::string(TARNO_SOURCE_DIR) + "/examples/stability/" + f);
        dir.write(f, std::string(std::istreambuf_iterator<char>(in), {}));
    }
}

struct Writer {
    const char* what;
    bool stability_case;   // the stability example, else the channel of the given order
    int order;
    std::string pipe;      // the pipe's name
    std::string whole;     // the same output to a regular file in the same run ("": none)
    std::string commands;
    std::vector<std::string> errors;  // the error lines, each once
    bool text;             // the output is lines of text
    bool appended = false; // an appended data file: a pipe (a file that exists) gets no header line
};

struct Outcome {
    e2e::RunResult run;
    std::string got;
    std::string whole;
    bool stalled = false;
};

Outcome run_writer(const Writer& w) {
    e2e::CaseDir dir;
    if (w.stability_case)
        copy_stability_example(dir);
    else
        write_case(dir, w.order);
    Outcome o;
    StalledReader reader(dir.path() / w.pipe);
    o.run = dir.run(w.commands, 2, 180);
    o.got = reader.finish(&o.stalled);
    if (!w.whole.empty()) o.whole = dir.read(w.whole);
    if (w.appended) o.whole.erase(0, o.whole.find('\n') + 1);
    return o;
}

// Each writer whose pipe's reader pauses: an error line in the words of the
// command, the failure counted in the exit status, and what the reader
// received the beginning of the whole output (of one checkpoint), cut
// where the writer gave up and at a line's end for a text output.  The
// writers run side by side.
TEST(StalledReaders, AWriterThatGivesUpWritesNothingMoreAndSaysSo) {
    const std::string ck = "ck_field01_arnoldi_restart.dat";
    const std::vector<Writer> writers = {
        {"TECP binary", false, 24, "p.plt", "whole.plt", "init\ntecp -f p.plt -n 40\ntecp -f whole.plt -n 40\nexit\n",
         {"     Error! Error writing file \"p.plt\". No Tecplot data file written."}, false},
        {"TECP text", false, 24, "p.dat", "whole.dat", "init\ntecp -t -f p.dat -n 20\ntecp -t -f whole.dat -n 20\nexit\n",
         {"     Error! Error writing file \"p.dat\". No Tecplot data file written."}, true},
        {"TRACK tecp -a", false, 0, "p.dat", "whole.dat",
         "init\ntrack seed 0.01\ntrack tecp -a -f p.dat\ntrack tecp -a -f whole.dat\nexit\n",
         {"     Error! Error writing file \"p.dat\". No Tecplot data file written."}, true},
        {"TRACK sample", false, 0, "p.dat", "whole.dat",
         "init\ntrack seed 0.02\ntrack sample p.dat\ntrack sample whole.dat\nexit\n",
         {"     Error! Error writing file \"p.dat\". Particle samples not written."}, true, true},
        {"MONITOR", false, 0, "p.dat", "whole.dat", "monitor p.dat 1.0 0.5\nmonitor whole.dat 1.0 0.5\ninit\nstep 40000\nexit\n",
         {"     Error! Error writing monitor file \"p.dat\". No further lines are written to it."}, true},
        // The second ARNOLDI finds the pipe still holding the cut checkpoint:
        // no whole one follows it.
        {"Arnoldi checkpoint", true, 0, ck, "", "freeze\npert 0\ninit\narnoldi 2 8 ck_\narnoldi 2 8 ck_\nexit\n",
         {"     Error! Error writing file " + ck + ".", "     Error! Error opening file " + ck + "."}, false},
    };
    std::vector<std::future<Outcome>> runs;
    for (const Writer& w : writers) runs.push_back(std::async(std::launch::async, run_writer, std::cref(w)));
    for (size_t i = 0; i < writers.size(); ++i) {
        const Writer& w = writers[i];
        SCOPED_TRACE(w.what);
        const Outcome o = runs[i].get();
        const std::string& out = o.run.out;
        ASSERT_TRUE(o.stalled) << "the output never filled the pipe";
        EXPECT_EQ(o.run.status, 3) << out;
        for (const std::string& e : w.errors) EXPECT_EQ(count_of(out, e + "\n"), 1u) << e << "\n" << out;
        EXPECT_EQ(count_of(out, "Error!"), w.errors.size()) << out;
        ASSERT_FALSE(o.got.empty());
        if (w.whole.empty()) {
            // One checkpoint, cut: its identification at the start only.
            EXPECT_EQ(o.got.rfind("#!TARNA", 0), 0u);
            EXPECT_EQ(o.got.find("#!TARNA", 1), std::string::npos) << "a second checkpoint follows a cut one";
            EXPECT_EQ(count_of(out, "            Unable to save state of Arnoldi computation.\n"), 2u) << out;
            continue;
        }
        ASSERT_LT(o.got.size(), o.whole.size());
        EXPECT_TRUE(o.whole.compare(0, o.got.size(), o.got) == 0)
            << "the reader's " << o.got.size() << " bytes are not the beginning of the " << o.whole.size()
            << " bytes of the whole output (first difference at byte "
            << std::mismatch(o.got.begin(), o.got.end(), o.whole.begin()).first - o.got.begin() << ")";
        if (w.text) { EXPECT_EQ(o.got.back(), '\n') << "the last line is cut"; }
    }
}

// Ctrl-C during a STEP whose monitor file is a pipe that its reader has
// stopped reading: the stepping ends after the step in progress, within a
// second or two, not when the wait for the reader would give up.
TEST(StalledReaders, CtrlCEndsASteppingHeldUpByAStalledMonitorReader) {
    e2e::CaseDir dir;
    write_case(dir, 0);
    const fs::path fifo = dir.path() / "p.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Session s(dir);
    s.send("monitor p.dat 1.0 0.5\ninit\nstep 1000000\n");
    const std::atomic<bool> never{false};
    // The step waits for room in the pipe.
    ASSERT_TRUE(wait_until_full(reader, never, 60)) << s.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto t0 = std::chrono::steady_clock::now();
    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_for("     Stepping interrupted at step ", 0, 30)) << s.output();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 4.0) << s.output();
    s.send("exit\n");
    EXPECT_EQ(s.wait_exit(30), 3) << s.output();
    EXPECT_EQ(s.count("     Error! Error writing monitor file \"p.dat\". No further lines are written to it."), 1u)
        << s.output();
    ::close(reader);
}

// STOPCRIT ends the stepping at a step: that step's line is in the monitor
// file, the last one, at the time the progress line reports.
TEST(StalledReaders, TheStepThatMeetsTheStoppingCriterionHasItsMonitorLine) {
    e2e::CaseDir dir;
    write_case(dir, 0);
    const auto r = dir.run("monitor m.dat 1.0 0.5\nstopcrit 1e-4\ninit\nstep 20000\nexit\n", 2, 120);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("   ***** Stopping criterion reached - time stepping stopped. *****"), std::string::npos)
        << r.out;
    const size_t at = r.out.rfind("\n+  ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const int last_step = std::atoi(r.out.c_str() + at + 4);
    const double last_time = e2e::number_in(r.out.substr(at), "t = ([0-9.]+)");
    const std::vector<std::string> lines = e2e::file_lines(dir, "m.dat");
    ASSERT_EQ(static_cast<int>(lines.size()), last_step + 1) << r.out;
    EXPECT_NEAR(e2e::numbers(lines.back()).at(0), last_time, 1e-8);
}

} // namespace
