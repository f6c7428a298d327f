#include "core/console.hpp"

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
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    close_progress_locked();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void out_text(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    close_progress_locked();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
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
    }
}

void out_flush() {
    std::lock_guard<std::recursive_mutex> lock(console_mutex());
    std::fflush(stdout);
}

} // namespace core
