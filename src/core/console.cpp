#include "core/console.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/interrupts.hpp"
#include "platform/mpi_processes.hpp"

namespace core {
namespace {
std::recursive_mutex& console_mutex() {
    static std::recursive_mutex m;
    return m;
}
bool progress_open = false; // a terminal progress line is showing
bool line_open = false;     // text without its line end was written (the prompt)
// When the last paced progress line was written to a file or pipe.
std::chrono::steady_clock::time_point last_paced{};
bool any_paced = false;
std::chrono::duration<double> paced_interval{1.0};
// A paced line that was held back by the pacing, shown before a writer
// waits on a pipe (empty: none).
std::string held_paced;

// Standard output's reader has gone (a pipe closed at its other end).
std::atomic<bool> reader_gone{false};

std::atomic<bool> current_failed{false};
std::atomic<int> earlier_failures{0};

// Whether a message line is of the error kind.
bool is_error_line(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    // The reconstruction commands print their block behind a "#" column.
    if (text[first] == '#') {
        first = text.find_first_not_of(' ', first + 1);
        if (first == std::string_view::npos) return false;
    }
    const std::string_view t = text.substr(first);
    if (t.starts_with("Error:") || t.starts_with("Error!")) return true;
    if (!t.starts_with("*****")) return false;
    const size_t word = t.find_first_not_of(' ', 5);
    return word != std::string_view::npos && t.substr(word).starts_with("ERROR");
}

void close_progress_locked() {
    if (progress_open) {
        std::fputc('\n', stdout);
        progress_open = false;
    }
}

// After writes to standard output: whether they failed because its reader
// has gone (the first time only).  Other failures (a full disk under a log
// file) leave the output as it was.
bool lost_reader_locked() {
    if (!std::ferror(stdout)) return false;
    const int cause = errno;
    std::clearerr(stdout);
    if (reader_gone.load()) return false;
    bool gone = cause == EPIPE;
    if (!gone) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        gone = ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
    }
    if (gone) reader_gone.store(true);
    return gone;
}

// Outside the console lock: the program ends as on a hang-up.
void after_write(bool lost) {
    if (lost) end_for_lost_console();
}

// Runs work on a thread of its own and waits for it at most the given
// time: whether it finished.  Work that does not finish (a write that a
// stalled reader holds up) is left behind, for the process is ending.
bool finishes_within(std::function<void()> work, double seconds) {
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    try {
        std::thread([state, work = std::move(work)] {
            work();
            std::lock_guard<std::mutex> lock(state->m);
            state->done = true;
            state->cv.notify_all();
        }).detach();
    } catch (...) {
        return false;
    }
    std::unique_lock<std::mutex> lock(state->m);
    return state->cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state->done; });
}

// Whether standard error is another file than standard output.
bool error_output_apart() {
    struct stat out {}, err {};
    if (::fstat(STDERR_FILENO, &err) != 0) return false;
    if (::fstat(STDOUT_FILENO, &out) != 0) return true;
    return out.st_dev != err.st_dev || out.st_ino != err.st_ino;
}

void write_error_line(std::string_view line, double seconds) {
    std::string text(line);
    text += '\n';
    (void)finishes_within(
        [text] {
            size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                done += static_cast<size_t>(n);
            }
        },
        seconds);
}
} // namespace

bool out_is_terminal() {
    // A launcher (mpirun) hands rank 0's output on through a terminal of its
    // own, whatever the user's end is: such a run writes as to a pipe.
    static const bool tty = !processes::launched() && isatty(fileno(stdout)) != 0;
    return tty;
}

namespace {
thread_local std::vector<std::string>* captured_lines = nullptr;
} // namespace

LineCapture::LineCapture(std::vector<std::string>& lines) { captured_lines = &lines; }
LineCapture::~LineCapture() { captured_lines = nullptr; }

namespace {
// The quiet rank's prefix (empty: this process's output is not dropped) and
// its last lines, oldest first (written under the console lock).
std::string quiet_prefix;
std::vector<std::string> quiet_lines;

void keep_quiet_line_locked(std::string_view text) {
    if (quiet_prefix.empty()) return;
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return;
    if (quiet_lines.size() >= static_cast<size_t>(KEPT_LINES)) quiet_lines.erase(quiet_lines.begin());
    quiet_lines.emplace_back(text.substr(first));
}
} // namespace

void keep_lines_of_quiet_rank(std::string prefix) {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    quiet_prefix = std::move(prefix);
    quiet_lines.clear();
}

std::string kept_lines() {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    std::string all;
    for (const std::string& l : quiet_lines) all += quiet_prefix + l + "\n";
    return all;
}

void out_line(std::string_view text) {
    if (is_error_line(text)) current_failed.store(true, std::memory_order_relaxed);
    if (captured_lines != nullptr) {
        captured_lines->emplace_back(text);
        return;
    }
    bool lost = false;
    {
        std::lock_guard<std::recursive_mutex> lock(console_mutex());
        keep_quiet_line_locked(text);
        close_progress_locked();
        held_paced.clear();
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        line_open = false;
        lost = lost_reader_locked();
    }
    after_write(lost);
}

void out_text(std::string_view text) {
    bool lost = false;
    {
        std::lock_guard<std::recursive_mutex> lock(console_mutex());
        close_progress_locked();
        held_paced.clear();
        if (!text.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            line_open = text.back() != '\n';
        }
        lost = lost_reader_locked();
    }
    after_write(lost);
}

namespace {
void out_progress_locked(std::string_view text) {
    if (out_is_terminal()) {
        std::string_view shown = text;
        if (!shown.empty() && shown.front() == '+') shown.remove_prefix(1);
        std::fputs("\r\033[K", stdout);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        std::fflush(stdout);
        progress_open = true;
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        line_open = false;
    }
}
} // namespace

void out_progress(std::string_view text) {
    bool lost = false;
    {
        std::lock_guard<std::recursive_mutex> lock(console_mutex());
        out_progress_locked(text);
        lost = lost_reader_locked();
    }
    after_write(lost);
}

void out_progress_paced(std::string_view text, bool last) {
    bool lost = false;
    {
        std::lock_guard<std::recursive_mutex> lock(console_mutex());
        if (!out_is_terminal()) {
            const auto now = std::chrono::steady_clock::now();
            if (!last && any_paced && now - last_paced < paced_interval) {
                held_paced.assign(text);
                return;
            }
            last_paced = now;
            any_paced = true;
        }
        held_paced.clear();
        out_progress_locked(text);
        lost = lost_reader_locked();
    }
    after_write(lost);
}

void out_before_wait() {
    bool lost = false;
    {
        std::lock_guard<std::recursive_mutex> lock(console_mutex());
        if (!held_paced.empty()) {
            last_paced = std::chrono::steady_clock::now();
            out_progress_locked(held_paced);
            held_paced.clear();
        }
        std::fflush(stdout);
        lost = lost_reader_locked();
    }
    after_write(lost);
}

void set_progress_interval(double seconds) {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    paced_interval = std::chrono::duration<double>(seconds);
}

bool out_close_for_abort(std::string_view last_line) {
    if (!quiet_prefix.empty() && !last_line.empty()) {
        // A quiet rank: its end shows on standard error.
        const size_t first = last_line.find_first_not_of(' ');
        if (first != std::string_view::npos)
            write_error_line(quiet_prefix + std::string(last_line.substr(first)), ABORT_OUTPUT_WAIT_SECONDS);
        return false;
    }
    if (reader_gone.load()) {
        // Nothing reaches standard output: the line goes to standard error.
        if (!last_line.empty()) write_error_line(last_line, ABORT_OUTPUT_WAIT_SECONDS);
        return false;
    }
    const std::string line(last_line);
    // The lock is taken for good: nothing more reaches standard output
    // before the end.  A thread that a stalled reader holds up in a write
    // keeps it; the end then goes on without it.
    const bool closed = finishes_within(
        [line] {
            console_mutex().lock();
            // On a terminal the shell's prompt then starts on a line of its own.
            if (out_is_terminal() || line_open) std::fputc('\n', stdout);
            if (!line.empty()) {
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fputc('\n', stdout);
            }
            progress_open = false;
            line_open = false;
            std::fflush(stdout);
        },
        ABORT_OUTPUT_WAIT_SECONDS);
    if (!closed && !line.empty() && error_output_apart()) write_error_line(line, ABORT_OUTPUT_WAIT_SECONDS);
    return closed;
}

void out_flush() {
    bool lost = false;
    {
        std::lock_guard<std::recursive_mutex> lock(console_mutex());
        std::fflush(stdout);
        lost = lost_reader_locked();
    }
    after_write(lost);
}

bool out_reader_gone() { return reader_gone.load(); }

void begin_command() {
    if (current_failed.exchange(false)) earlier_failures.fetch_add(1);
}

void note_command_failure() { current_failed.store(true, std::memory_order_relaxed); }

void forget_failed_commands() {
    current_failed.store(false);
    earlier_failures.store(0);
}

bool command_failed() { return current_failed.load(std::memory_order_relaxed); }

int failed_command_count() {
    return earlier_failures.load() + (current_failed.load() ? 1 : 0);
}

bool refused_on_some_rank(const std::string& line) {
    const int first = processes::first_rank_with(!line.empty());
    if (first >= processes::count()) return false;
    out_line(processes::text_of_rank(first, line));
    if (processes::several())
        out_line("     (Decided on rank " + std::to_string(first) + " of " + std::to_string(processes::count()) +
                 "; every rank refuses alike.)");
    return true;
}

} // namespace core
