#include "core/interrupts.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "core/console.hpp"
#include "core/program_end.hpp"

namespace core {
namespace {

// SIGINT ends the program (HARD), asks the stepping to end (SOFT), has
// asked it and the request is being handled (PENDING), or drops the line
// being typed at the console prompt (PROMPT; REPROMPT while the watcher
// writes the new prompt).
enum : int { HARD = 0, SOFT = 1, PENDING = 2, PROMPT = 3, REPROMPT = 4 };
std::atomic<int> state{HARD};
std::string prompt_text; // written by the main thread only while the state is not PROMPT
static_assert(std::atomic<int>::is_always_lock_free);

// Across processes a request counts once the ranks agreed on it.
std::atomic<bool> deferred{false};
std::atomic<bool> interrupt_agreed{false};
// SIGTERM during a step loop: a loop runs (TERM_SCOPE) and a SIGTERM asked
// it to end (TERM_REQUESTED); agreed across processes (TERM_AGREED).
enum : int { TERM_SCOPE = 1, TERM_REQUESTED = 2, TERM_AGREED = 4 };
std::atomic<int> term_state{0};
// A rank that took another rank's request lets its own signal of that kind
// pass once: a SIGINT until this time (steady clock, nanoseconds), a SIGTERM
// while the run ends.
std::atomic<long long> interrupt_pass_until{0};
std::atomic<bool> termination_pass{false};
constexpr double PASS_SECONDS = 10.0;
// The launcher that kills its ranks a while after its own SIGTERM (0: none
// known), and how long before that kill a rank whose steps have not ended
// ends at once.
std::atomic<long long> launcher_pid{0};
std::atomic<long long> launcher_grace_ns{0};

long long steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The signals that the watcher takes.  They are held back in every thread
// of the program (its threads are started after install_interrupt_handling
// and inherit the mask), and the watcher reads them from signal_fd: no
// handler runs in a thread that is busy, so no library's handler installed
// for the time of its call (the graph-ordering library of the sparse solver
// installs one for SIGTERM that jumps out of whatever it interrupts, a lock
// of the C library held for good) ever sees them.
int signal_fd = -1;
// A thread that takes the signals all the same (one a library started
// before the mask was set) runs on_signal, which writes the signal's number
// and whether the launcher sent it here (two bytes, written at once).
int signal_pipe[2] = {-1, -1};

sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void on_signal(int sig, siginfo_t* info, void*);

// Interrupted reads and writes resume: the watcher, not the interrupted
// thread, acts on the signal.
void set_handler(int sig) {
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(sig, &sa, nullptr);
}

bool sent_by_launcher(long long sender) {
    const long long launcher = launcher_pid.load(std::memory_order_relaxed);
    return launcher != 0 && sender == launcher;
}

void on_signal(int sig, siginfo_t* info, void*) {
    const int saved = errno;
    // A library that put its own handler in place for a while may have put
    // this one back as a one-shot handler: make it lasting again.
    set_handler(sig);
    const unsigned char b[2] = {static_cast<unsigned char>(sig),
                                static_cast<unsigned char>(info != nullptr && sent_by_launcher(info->si_pid) ? 1 : 0)};
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], b, 2);
    errno = saved;
}

// A signal the watcher read, and whether the launcher sent it.
struct Arrival {
    int sig = 0;  // 0: neither source can deliver one; -1: the wait ran out
    bool from_launcher = false;
};

// The next signal for the watcher, waiting at most wait_ms milliseconds
// (-1: for ever).
Arrival next_signal(int wait_ms) {
    for (;;) {
        pollfd sources[2] = {{signal_fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
        const int ready = ::poll(sources, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (ready == 0) return {-1, false};
        if ((sources[0].revents & POLLIN) != 0) {
            signalfd_siginfo info {};
            const ssize_t n = ::read(signal_fd, &info, sizeof info);
            if (n == static_cast<ssize_t>(sizeof info))
                return {static_cast<int>(info.ssi_signo), sent_by_launcher(static_cast<long long>(info.ssi_pid))};
        }
        if ((sources[1].revents & POLLIN) != 0) {
            unsigned char b[2] = {0, 0};
            if (::read(signal_pipe[0], b, 2) == 2) return {b[0], b[1] != 0};
        }
        if (((sources[0].revents | sources[1].revents) & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {};
    }
}

// The watcher's thread, once it runs.
std::atomic<std::thread::id> watcher_thread{};

const char* ending_line(int sig) { return signal_ending_line(sig); }

void watch_signals() {
    watcher_thread.store(std::this_thread::get_id());
    // A SIGTERM of the launcher during the steps: the time by which the
    // rank must have ended (steady clock, nanoseconds; 0: none).
    long long term_deadline = 0;
    for (;;) {
        int wait_ms = -1;
        if (term_deadline != 0) wait_ms = static_cast<int>(std::max(0LL, (term_deadline - steady_now()) / 1000000 + 1));
        const Arrival a = next_signal(wait_ms);
        const int b = a.sig;
        if (b == 0) return;
        if (b == -1) {
            // The ranks did not end their steps in the time the launcher
            // leaves (one of them has gone, or a step is long): this rank
            // ends now, its files whole, before the launcher kills it.
            if (term_deadline != 0 && steady_now() >= term_deadline) {
                term_deadline = 0;
                abort_end(128 + SIGTERM, ending_line(SIGTERM));
            }
            continue;
        }
        if (b == SIGINT) {
            // The own signal of a request another rank made (and all took).
            long long pass = interrupt_pass_until.load();
            if (pass != 0 && steady_now() < pass && interrupt_pass_until.compare_exchange_strong(pass, 0)) continue;
            int expected = SOFT;
            if (state.compare_exchange_strong(expected, PENDING)) continue;
            if (expected == PROMPT && state.compare_exchange_strong(expected, REPROMPT)) {
                // The terminal has dropped the typed line; the prompt is shown again.
                out_line();
                out_text(prompt_text);
                out_flush();
                state.store(PROMPT);
                continue;
            }
            abort_end(128 + SIGINT, ending_line(SIGINT));
        } else if (b == SIGTERM) {
            if (termination_pass.exchange(false)) continue;
            // A step loop runs: it ends after its step, with the flow saved.
            int expected = TERM_SCOPE;
            if (term_state.compare_exchange_strong(expected, TERM_SCOPE | TERM_REQUESTED)) {
                const long long grace = launcher_grace_ns.load();
                if (a.from_launcher && grace > 0 && deferred.load()) term_deadline = steady_now() + grace;
                continue;
            }
            abort_end(128 + b, ending_line(b));
        } else {
            abort_end(128 + b, ending_line(b));
        }
    }
}

} // namespace

// The last line of a run that a signal ends (SIGPIPE: standard output's
// reader has gone, a line on standard error).
const char* signal_ending_line(int sig) {
    switch (sig) {
    case SIGINT: return "   ***** Interrupted (SIGINT) - Tarno terminating. *****";
    case SIGHUP: return "   ***** Hang-up (SIGHUP): the terminal or session has gone - Tarno terminating. *****";
    case SIGPIPE:
        return "   ***** Standard output closed: its reader has gone - Tarno terminating. *****";
    default: return "   ***** Termination requested (SIGTERM) - Tarno terminating. *****";
    }
}

void hold_back_watched_signals() {
    const sigset_t watched = watched_signals();
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
}

void install_interrupt_handling() {
    if (signal_pipe[0] >= 0) return;
    if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
    const sigset_t watched = watched_signals();
    if (pthread_sigmask(SIG_BLOCK, &watched, nullptr) == 0) signal_fd = ::signalfd(-1, &watched, SFD_CLOEXEC);
    if (signal_fd < 0) {
        // Without the descriptor the handlers take the signals.
        pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    }
    set_handler(SIGINT);
    set_handler(SIGTERM);
    set_handler(SIGHUP);
    // A write beyond the file size limit fails (and its writer reports it)
    // instead of ending the program, and so does a write into a pipe whose
    // reader has gone (standard output's included: see end_for_lost_console).
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread(watch_signals).detach();
}

void end_for_lost_console() {
    const int status = 128 + SIGPIPE;
    if (signal_pipe[1] < 0 || std::this_thread::get_id() == watcher_thread.load()) {
        abort_end(status, ending_line(SIGPIPE));
        return;
    }
    const unsigned char b[2] = {SIGPIPE, 0};
    if (::write(signal_pipe[1], b, 2) != 2) {
        abort_end(status, ending_line(SIGPIPE));
        return;
    }
    // The watcher ends the program; this thread goes no further, so that no
    // file takes more after the end's flush.
    for (;;) ::pause();
}

void rearm_interrupt_handling() {
    if (signal_pipe[0] < 0) return;
    set_handler(SIGINT);
    set_handler(SIGTERM);
    set_handler(SIGHUP);
}

void set_soft_interrupts(bool soft) {
    int expected = soft ? HARD : SOFT;
    state.compare_exchange_strong(expected, soft ? SOFT : HARD);
}

SoftInterruptScope::SoftInterruptScope() {
    int expected = HARD;
    switched_ = state.compare_exchange_strong(expected, SOFT);
}

SoftInterruptScope::~SoftInterruptScope() {
    if (!switched_) return;
    int expected = SOFT;
    state.compare_exchange_strong(expected, HARD);
}

HardInterruptScope::HardInterruptScope() {
    int expected = SOFT;
    switched_ = state.compare_exchange_strong(expected, HARD);
}

HardInterruptScope::~HardInterruptScope() {
    if (!switched_) return;
    int expected = HARD;
    state.compare_exchange_strong(expected, SOFT);
}

PromptInterruptScope::PromptInterruptScope(std::string_view prompt) {
    if (state.load() != HARD) {
        switched_ = false;
        return;
    }
    prompt_text.assign(prompt);
    int expected = HARD;
    switched_ = state.compare_exchange_strong(expected, PROMPT);
}

PromptInterruptScope::~PromptInterruptScope() {
    if (!switched_) return;
    for (;;) {
        int expected = PROMPT;
        if (state.compare_exchange_strong(expected, HARD) || expected != REPROMPT) return;
        std::this_thread::yield();  // the watcher is writing the prompt
    }
}

bool interrupt_pending() {
    return state.load(std::memory_order_relaxed) == PENDING &&
           (!deferred.load(std::memory_order_relaxed) || interrupt_agreed.load(std::memory_order_relaxed));
}

void clear_interrupt() {
    interrupt_agreed.store(false);
    state.store(HARD);
}

void defer_requests_to_agreement(bool on) { deferred.store(on); }

void set_launcher_kill_wait(long long launcher, double seconds) {
    if (launcher <= 0 || !(seconds > 0.0)) {
        launcher_pid.store(0);
        launcher_grace_ns.store(0);
        return;
    }
    // The end itself (files flushed, the last line) takes a few hundredths
    // of a second; a launcher's kill may come a little early.
    const double grace = std::max(0.5 * seconds, seconds - LAUNCHER_END_MARGIN_SECONDS);
    launcher_grace_ns.store(static_cast<long long>(grace * 1e9));
    launcher_pid.store(launcher);
}

unsigned own_requests() {
    unsigned flags = 0;
    if (state.load() == PENDING) flags |= REQUEST_INTERRUPT;
    if ((term_state.load() & (TERM_REQUESTED | TERM_AGREED)) != 0) flags |= REQUEST_TERMINATION;
    return flags;
}

void agree_requests(unsigned joined) {
    if ((joined & REQUEST_INTERRUPT) != 0) {
        if (state.load() != PENDING) {
            // Another rank's request: this rank's own signal may still come.
            interrupt_pass_until.store(steady_now() + static_cast<long long>(PASS_SECONDS * 1e9));
            int s = state.load();
            while (s != PENDING && !state.compare_exchange_weak(s, PENDING)) {
            }
        }
        interrupt_agreed.store(true);
    }
    if ((joined & REQUEST_TERMINATION) != 0) {
        const int before = term_state.fetch_or(TERM_AGREED);
        if ((before & TERM_REQUESTED) == 0) termination_pass.store(true);
    }
}

TerminationRequestScope::TerminationRequestScope() { term_state.fetch_or(TERM_SCOPE); }

TerminationRequestScope::~TerminationRequestScope() {
    if (!closed_) term_state.fetch_and(~TERM_SCOPE);
}

bool TerminationRequestScope::close() {
    if (closed_) return false;
    closed_ = true;
    return (term_state.fetch_and(~TERM_SCOPE) & (TERM_REQUESTED | TERM_AGREED)) != 0;
}

bool termination_pending() {
    const int t = term_state.load(std::memory_order_relaxed);
    return (t & TERM_AGREED) != 0 || (!deferred.load(std::memory_order_relaxed) && (t & TERM_REQUESTED) != 0);
}

} // namespace core
