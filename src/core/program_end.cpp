#include "core/program_end.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/array.hpp"
#include "core/console.hpp"
#include "core/units.hpp"
#include "platform/mpi_processes.hpp"

namespace core {
namespace {
std::atomic<bool> ending{false};
std::atomic<bool> aborting{false};
std::atomic<bool> units_closed{false};  // the ordinary end has closed every unit
std::atomic<long> unconverged_solves{0};

[[noreturn]] void end_with(int status, bool alone = false) {
#ifdef TARNO_PROGRAM_END_THROWS
    std::fflush(stdout);
    throw ProgramEnd{status};
#endif
    bool expected = false;
    if (!ending.compare_exchange_strong(expected, true)) {
        // Another thread is already ending the program; it will take us down.
        for (;;) pause();
    }
    close_all_units();
    units_closed.store(true);
    std::fflush(stdout);
    std::fflush(stderr);
    processes::finish(kept_lines(), alone);
    _exit(status);
}

// A signal during the ordinary end: once its files are closed (two seconds
// at most), only standard output can still hold it up (a reader that has
// stopped reading), and the signal ends it there.
void abort_ordinary_end(int status, std::string_view last_line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!units_closed.load() && std::chrono::steady_clock::now() < deadline) ::usleep(10000);
    if (aborting.exchange(true)) return;
    out_close_for_abort(last_line);
    _exit(status);
}
} // namespace

void abort_end(int status, std::string_view last_line) {
    bool expected = false;
    if (!ending.compare_exchange_strong(expected, true)) {
        abort_ordinary_end(status, last_line);
        return;
    }
    aborting.store(true);
    flush_all_units_for_abort();
    // Standard output may lead to a pipe whose reader has gone (a dropped
    // session): its last writes fail rather than end the process early.
    std::signal(SIGPIPE, SIG_IGN);
    out_close_for_abort(last_line);
    std::fflush(stderr);
    _exit(status);
}

bool program_aborting() { return aborting.load(std::memory_order_relaxed); }

void note_unconverged_solve() { unconverged_solves.fetch_add(1, std::memory_order_relaxed); }

long unconverged_solve_count() { return unconverged_solves.load(std::memory_order_relaxed); }

void normal_end() {
    // A run fed from a file or pipe cannot be watched: that commands failed
    // on the way shows in the exit status, so that a script can tell.
    // Every rank ends with rank 0's status, whose console saw the failures.
    const int failed = processes::share_value(failed_command_count());
    // Fields of solves that stopped short of their tolerance are not the
    // run's answer, wherever the run was watched from.
    const std::uint64_t unconverged =
        processes::share_value(static_cast<std::uint64_t>(std::max(unconverged_solve_count(), 0L)));
    const bool failures_count = failed > 0 && !processes::console_is_terminal();
    if (failures_count || unconverged > 0) out_line();
    if (failures_count) {
        out_line("     " + std::to_string(failed) +
                 (failed == 1 ? " command was" : " commands were") +
                 " refused or failed in this run" +
                 (unconverged > 0 ? "." : ": exit status " + std::to_string(FAILED_COMMANDS_STATUS) + "."));
    }
    if (unconverged > 0) {
        out_line("     " + std::to_string(unconverged) +
                 (unconverged == 1 ? " iterative solve" : " iterative solves") +
                 " did not converge in this run: exit status " +
                 std::to_string(UNCONVERGED_SOLVES_STATUS) + ".");
        end_with(UNCONVERGED_SOLVES_STATUS);
    }
    if (failures_count) end_with(FAILED_COMMANDS_STATUS);
    end_with(0);
}
void fatal_stop() { end_with(1); }
void fatal_stop_alone() { end_with(1, true); }
void request_end(int status, std::string_view last_line) {
    out_line(std::string(last_line));
    end_with(status);
}

void array_bounds_failure(int dim, long index, long lo, long hi) {
    std::fflush(stdout);
    std::fprintf(stderr, "array index %ld out of bounds in dimension %d (bounds %ld:%ld)\n",
                 index, dim, lo, hi);
    std::fflush(stderr);
    std::abort();
}

} // namespace core
