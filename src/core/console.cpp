#include "core/console.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unistd.h>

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
} // namespace

bool out_is_terminal() {
    static const bool tty = isatty(fileno(stdout)) != 0;
    return tty;
}

void out_line(std::string_view text) {
    if (is_error_line(text)) current_failed.store(true, std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    close_progress_locked();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    line_open = false;
}

void out_text(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    close_progress_locked();
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        line_open = text.back() != '\n';
    }
}

void out_progress(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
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

void out_progress_paced(std::string_view text, bool last) {
    if (!out_is_terminal()) {
        std::lock_guard<std::recursive_mutex> lock(console_mutex());
        const auto now = std::chrono::steady_clock::now();
        if (!last && any_paced && now - last_paced < paced_interval) return;
        last_paced = now;
        any_paced = true;
    }
    out_progress(text);
}

void set_progress_interval(double seconds) {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    paced_interval = std::chrono::duration<double>(seconds);
}

void out_close_for_abort(std::string_view last_line) {
    // Locked for good: nothing more reaches standard output before the end.
    console_mutex().lock();
    // On a terminal the shell's prompt then starts on a line of its own.
    if (out_is_terminal() || line_open) std::fputc('\n', stdout);
    if (!last_line.empty()) {
        std::fwrite(last_line.data(), 1, last_line.size(), stdout);
        std::fputc('\n', stdout);
    }
    progress_open = false;
    line_open = false;
    std::fflush(stdout);
}

void out_flush() {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    std::fflush(stdout);
}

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

} // namespace core
