#include "session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace console_test {
namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

Session::Session(const e2e::CaseDir& dir, const SessionOptions& options) : terminal_(options.terminal) {
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    int master = -1;
    std::string slave_name;
    if (terminal_) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
        slave_name = ptsname(master);
    } else if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        std::abort();
    }
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        if (terminal_) {
            setsid();
            const int slave = open(slave_name.c_str(), O_RDWR);
            if (slave < 0) _exit(127);
            // Lines as typed, without echo; output bytes as written.
            termios t{};
            tcgetattr(slave, &t);
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
            t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(slave, TCSANOW, &t);
            dup2(slave, 0);
            dup2(slave, 1);
            close(master);
        } else {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            close(in_pipe[1]);
            close(out_pipe[0]);
        }
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (options.file_size_limit > 0) {
            // SIGXFSZ as a shell leaves it: the program itself must keep a
            // write beyond the limit from ending it.
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit r{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        setenv("OMP_NUM_THREADS", std::to_string(options.threads).c_str(), 1);
        execl(TARNO_BINARY, "tarno", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (terminal_) {
        in_fd_ = master;
        out_fd_ = master;
    } else {
        close(in_pipe[0]);
        close(out_pipe[1]);
        in_fd_ = in_pipe[1];
        out_fd_ = out_pipe[0];
    }
}

Session::~Session() {
    if (!ended_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (in_fd_ >= 0) close(in_fd_);
    if (out_fd_ >= 0 && out_fd_ != in_fd_) close(out_fd_);
}

bool Session::reap(bool block) {
    if (ended_) return true;
    int st = 0;
    if (waitpid(pid_, &st, block ? 0 : WNOHANG) != pid_) return false;
    ended_ = true;
    if (WIFEXITED(st))
        status_ = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        status_ = -WTERMSIG(st);
    return true;
}

void Session::send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void Session::close_input() {
    if (terminal_) {
        send("\x04");  // end of input at the start of a line
        return;
    }
    close(in_fd_);
    in_fd_ = -1;
}

Session::Read Session::read_some(double timeout_s) {
    if (out_fd_ < 0) return Read::ENDED;
    pollfd p{out_fd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(timeout_s * 1000));
    if (r == 0) return Read::NOTHING;
    if (r < 0) return Read::ENDED;
    char buf[65536];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return Read::ENDED;  // EIO on a terminal whose other side closed
    out_.append(buf, static_cast<size_t>(n));
    return Read::DATA;
}

bool Session::wait_for(const std::string& text, size_t from, double timeout_s) {
    const auto t0 = std::chrono::steady_clock::now();
    auto found = [&] { return out_.size() > from && out_.find(text, from) != std::string::npos; };
    while (!found()) {
        const double left = timeout_s - seconds_since(t0);
        if (left <= 0) return false;
        const Read r = read_some(std::min(left, 0.2));
        if (r == Read::ENDED || (r == Read::NOTHING && reap(false))) {
            while (read_some(0.05) == Read::DATA) {
            }
            return found();
        }
    }
    return true;
}

size_t Session::count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = out_.find(text); at != std::string::npos; at = out_.find(text, at + text.size())) ++n;
    return n;
}

void Session::signal(int sig) const {
    if (!ended_) kill(pid_, sig);
}

int Session::wait_exit(double timeout_s) {
    const auto t0 = std::chrono::steady_clock::now();
    while (!reap(false)) {
        if (read_some(0.02) == Read::ENDED) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (seconds_since(t0) > timeout_s) {
            kill(pid_, SIGKILL);
            reap(true);
            return TIMED_OUT;
        }
    }
    while (read_some(0.05) == Read::DATA) {
    }
    return status_;
}

} // namespace console_test
