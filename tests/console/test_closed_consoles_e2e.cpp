// Consoles that stall, close or are never open, and appended outputs that
// lose lines: a signal ends a run whose standard output no one reads, a
// closed standard input is the end of input, a reader of standard output
// that goes ends the run as a hang-up does, a writer that waits on a pipe
// shows its progress first, and an appended data file into a pipe never has
// a gap.  Every test runs the real program in its own folder, each within
// seconds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "session.hpp"
#include "support/e2e.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// How a standard file of the program is given to it.
enum class Stream { FILE, PIPE, CLOSED };

struct Launch {
    Stream in = Stream::FILE;   // FILE: the case folder's ".stdin" holding input
    Stream out = Stream::PIPE;  // PIPE: read by the test (or not); FILE: ".stdout"
    std::string input;
};

// The program started in the case folder with its standard files as asked;
// standard error goes to ".stderr".  Killed (and reaped) when the test ends
// before it.
class Program {
public:
    Program(const e2e::CaseDir& dir, const Launch& l) : dir_(dir) {
        dir.write(".stdin", l.input);
        int out_pipe[2] = {-1, -1};
        if (l.out == Stream::PIPE && ::pipe(out_pipe) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.path().c_str()) != 0) _exit(127);
            const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::close(err);
            if (l.in == Stream::FILE) {
                const int in = ::open(".stdin", O_RDONLY);
                ::dup2(in, 0);
                ::close(in);
            } else {
                ::close(0);
            }
            if (l.out == Stream::PIPE) {
                ::dup2(out_pipe[1], 1);
                ::close(out_pipe[0]);
                ::close(out_pipe[1]);
            } else if (l.out == Stream::FILE) {
                const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(out, 1);
                ::close(out);
            } else {
                ::close(1);
            }
            // SIGPIPE as a shell leaves it: the program itself must not die of it.
            ::signal(SIGPIPE, SIG_DFL);
            ::setenv("OMP_NUM_THREADS", "2", 1);
            ::execl(TARNO_BINARY, "tarno", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (l.out == Stream::PIPE) {
            ::close(out_pipe[1]);
            out_fd_ = out_pipe[0];
        }
    }
    ~Program() {
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
        close_output();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The read end of standard output's pipe.
    int output_fd() const { return out_fd_; }
    // The reader of standard output goes.
    void close_output() {
        if (out_fd_ >= 0) ::close(out_fd_);
        out_fd_ = -1;
    }
    void signal(int sig) const {
        if (!ended_) ::kill(pid_, sig);
    }
    // The exit status; -signal for a process a signal ended; TIMED_OUT when
    // it still runs after timeout_s (it is then killed).
    static constexpr int TIMED_OUT = -1000;
    int wait_exit(double timeout_s) {
        const auto t0 = clock_type::now();
        while (!reap(false)) {
            if (seconds_since(t0) > timeout_s) {
                ::kill(pid_, SIGKILL);
                reap(true);
                return TIMED_OUT;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }
    std::string error_output() const { return e2e::file_text((dir_.path() / ".stderr").string()); }

private:
    bool reap(bool block) {
        if (ended_) return true;
        int st = 0;
        if (::waitpid(pid_, &st, block ? 0 : WNOHANG) != pid_) return false;
        ended_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1;
        return true;
    }
    const e2e::CaseDir& dir_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// Waits until the pipe read on fd has filled (more than half its capacity
// held, unchanged for half a second: its writer waits for room); whether it
// did within timeout_s.
bool wait_until_full(int fd, double timeout_s) {
    const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
    const auto t0 = clock_type::now();
    int last = -1;
    auto since = clock_type::now();
    while (seconds_since(t0) < timeout_s) {
        int now = 0;
        if (::ioctl(fd, FIONREAD, &now) != 0) return false;
        if (now != last) {
            last = now;
            since = clock_type::now();
        } else if (now > capacity / 2 && seconds_since(since) > 0.5) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whether the text ends with a whole line (an empty text counts as whole).
bool whole_lines(const std::string& text) { return text.empty() || text.back() == '\n'; }

// A signal (SIGINT twice: the first asks the LOOP to end, the second ends the
// program) ends a run whose standard output goes into a pipe that its reader
// has stopped reading while the main thread waits to write to it: at once,
// with the signal's status, its line on standard error, and the appended
// file ending with a whole line.
TEST(ClosedConsoles, ASignalEndsARunWhoseOutputPipeHasStalled) {
    struct Case {
        const char* what;
        std::vector<int> signals;
        int status;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"SIGTERM", {SIGTERM}, 143, "   ***** Termination requested (SIGTERM) - Tarno terminating. *****\n"},
        {"SIGHUP", {SIGHUP}, 129,
         "   ***** Hang-up (SIGHUP): the terminal or session has gone - Tarno terminating. *****\n"},
        {"SIGINT twice", {SIGINT, SIGINT}, 130, "   ***** Interrupted (SIGINT) - Tarno terminating. *****\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::CaseDir dir;
        dir.write_default_case();
        Program p(dir, {.input = "init\nloop 20000\nint -f i.dat -u 1\nendl\nexit\n"});
        ASSERT_TRUE(wait_until_full(p.output_fd(), 60)) << "standard output never filled its pipe";
        const auto t0 = clock_type::now();
        for (int sig : c.signals) {
            p.signal(sig);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        const int status = p.wait_exit(8);
        const double took = seconds_since(t0);
        ASSERT_EQ(status, c.status) << "the run did not end on its own (" << status << ")";
        EXPECT_LT(took, 5.0);
        EXPECT_EQ(p.error_output(), c.line);
        const std::string integrals = dir.read("i.dat");
        EXPECT_GT(count_of(integrals, "\n"), 1u);
        EXPECT_TRUE(whole_lines(integrals)) << "i.dat ends inside a line";
    }
}

// Standard input closed is the end of input (the program neither reads its
// own files nor waits); standard output closed takes the console and the
// run's files are written as ever.
TEST(ClosedConsoles, ClosedStandardFilesAreTakenAsEmpty) {
    {
        SCOPED_TRACE("standard input closed");
        e2e::CaseDir dir;
        dir.write_default_case();
        Program p(dir, {.in = Stream::CLOSED, .out = Stream::FILE, .input = ""});
        ASSERT_EQ(p.wait_exit(10), 0) << "the program waited at the prompt";
        const std::string out = dir.read(".stdout");
        EXPECT_EQ(count_of(out, "Enter command:"), 1u) << out;
        EXPECT_EQ(p.error_output(), "");
    }
    {
        SCOPED_TRACE("standard output closed");
        e2e::CaseDir dir;
        dir.write_default_case();
        Program p(dir, {.out = Stream::CLOSED, .input = "init\nstep 5\nsave -f s.dat\nexit\n"});
        ASSERT_EQ(p.wait_exit(60), 0);
        EXPECT_EQ(dir.read("s.dat").rfind("#!TARNO", 0), 0u) << "no restart file";
        EXPECT_EQ(p.error_output(), "");
    }
}

// The reader of standard output goes while the run steps: the run ends as on
// a hang-up, with status 141 and one line on standard error that says why; the
// monitor file ends with a whole line; the SAVE after the STEP is not made.
TEST(ClosedConsoles, AReaderOfStandardOutputThatGoesEndsTheRunAsAHangUp) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Program p(dir, {.input = "monitor m.dat 1.0 0.5\ninit\nstep 10000000\nsave -f s.dat\nexit\n"});
    // The stepping has begun once the monitor file has lines.
    const auto t0 = clock_type::now();
    while (count_of(e2e::file_text((dir.path() / "m.dat").string()), "\n") < 100 && seconds_since(t0) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.close_output();
    ASSERT_EQ(p.wait_exit(10), 141);
    EXPECT_EQ(p.error_output(), "   ***** Standard output closed: its reader has gone - Tarno terminating. *****\n");
    const std::string monitor = dir.read("m.dat");
    EXPECT_GT(count_of(monitor, "\n"), 100u);
    EXPECT_TRUE(whole_lines(monitor)) << "m.dat ends inside a line";
    EXPECT_FALSE(dir.exists("s.dat"));
}

// SAVE into a pipe whose reader holds it open and reads nothing: the console
// shows the lines and the progress so far while the write waits for room,
// not only once it gives up ten seconds later.
TEST(ClosedConsoles, AWriterHeldUpByAStalledPipeShowsItsProgressFirst) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_n 30\n");
    const fs::path fifo = dir.path() / "f.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    console_test::Session s(dir);
    s.send("init\nsave -f f.dat\n");
    ASSERT_TRUE(s.wait_for("Restart file will contain ", 0, 60)) << s.output();
    const size_t at = s.output().find("Restart file will contain ");
    EXPECT_TRUE(s.wait_for("\n+    Writing data fields: ", at, 5)) << s.output();
    EXPECT_EQ(s.count("Error"), 0u) << "the write gave up first\n" << s.output();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(10), 143) << s.output();
    ::close(reader);
}

// Reads what the pipe opened on fd holds now, waiting up to timeout_s for
// at least `lines` line ends in got.
void take_lines(int fd, std::string& got, size_t lines, double timeout_s) {
    const auto t0 = clock_type::now();
    for (;;) {
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (count_of(got, "\n") >= lines || seconds_since(t0) > timeout_s) return;
        pollfd pf{fd, POLLIN, 0};
        ::poll(&pf, 1, 20);
    }
}

// An appended data file named as a pipe: its reader takes three calls' lines
// and goes, and a call finds no reader; once a new reader has opened the
// pipe, later calls of that command on it are refused, so that what the
// readers received has no gap.  Another file takes the lines.
TEST(ClosedConsoles, AnAppendedOutputThatLostLinesTakesNoMore) {
    struct Writer {
        const char* what;
        std::string command;  // " <file>" follows
        std::string refused;
    };
    const std::vector<Writer> writers = {
        {"SAMPLE", "sample -x 1.0 0.5 -f", "Point data not written."},
        {"FLOWRATE", "flowrate", "Flow rates not written."},
        {"INT", "int -u u -f", "Integral not written."},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        e2e::CaseDir dir;
        dir.write_default_case();
        const fs::path fifo = dir.path() / "p.dat";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        console_test::Session s(dir);
        const std::string call = "step 1\n" + w.command + " p.dat\n";
        s.send("init\n" + call + call + call);
        std::string first;
        take_lines(reader, first, 3, 60);
        ASSERT_EQ(count_of(first, "\n"), 3u) << s.output();
        ::close(reader);
        s.send(call);
        ASSERT_TRUE(s.wait_for("Error! Error opening file \"p.dat\". " + w.refused, 0, 60)) << s.output();
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        s.send(call + call + "step 1\n" + w.command + " q.dat\nexit\n");
        EXPECT_EQ(s.wait_exit(60), 3) << s.output();
        std::string second;
        take_lines(reader, second, 0, 0);
        ::close(reader);
        EXPECT_EQ(second, "") << "the new reader received lines after a gap";
        EXPECT_EQ(s.count("     Error! Lines of this output were lost on file \"p.dat\" before: no more are appended "
                          "to it in this run (name a new file). " +
                          w.refused + "\n"),
                  2u)
            << s.output();
        EXPECT_EQ(s.count("Error!"), 3u) << s.output();
        EXPECT_EQ(e2e::file_lines(dir, "q.dat").size(), 2u) << "the other file did not take the lines";
    }
}

} // namespace
