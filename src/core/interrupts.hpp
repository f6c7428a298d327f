// Ctrl-C (SIGINT), termination requests (SIGTERM) and hang-ups (SIGHUP: the
// terminal closed, the ssh session dropped).
//
// The three signals are held back in every thread but taken by a watcher
// thread (through a signal descriptor), which acts on them in ordinary
// thread context whatever the other threads are doing (a library call that
// has installed its own handlers for its duration, a lock of the C library
// held, a parallel region), within a fraction of a second:
//  - SIGTERM, SIGHUP, and SIGINT during a command typed at the prompt
//    (stepping aside), during INIT wherever it runs (HardInterruptScope),
//    or while an earlier SIGINT is still being handled (the
//    way out of a step that never ends), end the program: every open file is
//    flushed (text files end with a whole line), files being written are
//    removed, a line names the signal, standard output is flushed, and the
//    process ends with status 130 (SIGINT), 143 (SIGTERM) or 129 (SIGHUP);
//  - SIGINT while the console prompt waits for a line typed at a terminal
//    drops the line (the terminal discards it) and shows the prompt again;
//  - SIGINT while stepping or while a MACRO or LOOP runs is a request: the
//    step loop ends after its current step, reports the step and time, and
//    the command loop returns to the console prompt.
// The request is a lock-free atomic that the step loop polls once per step.
//  - SIGTERM while a step loop runs (a batch system's time limit) is a
//    request too: the loop finishes its step, writes the newest flow to a
//    restart file and ends the program with status 143.  A second SIGTERM
//    ends it at once.
// In a run across several processes a rank acts on a request only where all
// ranks agree on it (the step loop's flags, the command loop): a signal that
// reaches one rank, or the ranks at different moments, is taken by every
// rank at the same step.  A rank that takes a request of another rank lets
// its own signal of the same kind pass once when it follows soon after.
// SIGXFSZ is ignored: a write beyond the file size limit fails and its writer
// reports it, as on a full disk.  SIGPIPE is ignored too: a write into a pipe
// whose reader has gone fails; when that pipe is standard output the program
// ends as on SIGHUP (files flushed and whole, a line on standard error,
// exit status 141, the status of a program that SIGPIPE ends).
#pragma once

#include <string_view>

namespace core {

// Holds the signals back in the calling thread, which every later thread
// inherits, and starts the watcher (once, from main, before any other
// thread is started).  A thread that takes one of the signals all the same
// (started before, by a library) runs a handler that hands it to the watcher.
void install_interrupt_handling();
// Holds the signals the watcher takes back in the calling thread, so that
// every thread started from it (a library's, such as the message-passing
// library's own) inherits the mask: called before any library starts a
// thread, it leaves the watcher the only taker of those signals.
void hold_back_watched_signals();
// Puts those handlers back in place: the graph-ordering library of the
// sparse solver installs its own SIGTERM handler during an analysis and
// restores ours as a one-shot handler.  Called by the command loop before
// each command.
void rearm_interrupt_handling();

// Standard output's reader has gone (called by the console writer that
// found it so, once): the watcher ends the program as on SIGHUP, with
// status 141 and its last line on standard error.  Returns only when the
// program is already ending or on the watcher's own thread.
void end_for_lost_console();

// Whether a SIGINT now only asks the stepping to end (true) or ends the
// program (false).  A pending request is kept either way.
void set_soft_interrupts(bool soft);
// Makes SIGINT soft for the lifetime of the guard when it was hard.
class SoftInterruptScope {
public:
    SoftInterruptScope();
    ~SoftInterruptScope();
    SoftInterruptScope(const SoftInterruptScope&) = delete;
    SoftInterruptScope& operator=(const SoftInterruptScope&) = delete;

private:
    bool switched_;
};

// Makes SIGINT end the program for the lifetime of the guard when it only
// asked the stepping to end (a command run by a MACRO or LOOP that builds
// rather than steps: INIT, which checks no request on its way).  A request
// already pending is kept.
class HardInterruptScope {
public:
    HardInterruptScope();
    ~HardInterruptScope();
    HardInterruptScope(const HardInterruptScope&) = delete;
    HardInterruptScope& operator=(const HardInterruptScope&) = delete;

private:
    bool switched_;
};

// While it lives, SIGINT shows the given prompt again on a new line instead
// of ending the program (only when SIGINT is hard when it is made).
class PromptInterruptScope {
public:
    explicit PromptInterruptScope(std::string_view prompt);
    ~PromptInterruptScope();
    PromptInterruptScope(const PromptInterruptScope&) = delete;
    PromptInterruptScope& operator=(const PromptInterruptScope&) = delete;

private:
    bool switched_;
};

// A SIGINT has asked the stepping to end and the request is not yet cleared
// (across processes: once the ranks agreed on it, see agree_requests).
bool interrupt_pending();
// Clears a handled request: SIGINT is hard again.
void clear_interrupt();

// Runs across processes: requests wait for the ranks' agreement (set once at
// start-up; off in one process, where a request counts at once).
void defer_requests_to_agreement(bool deferred);
// The launcher of the ranks (its process id) kills them `seconds` after the
// SIGTERM it sends them itself (on its own TERM, INT or HUP, or when a rank
// has gone).  Such a SIGTERM during the steps is a request as any other, but
// a rank that has not ended LAUNCHER_END_MARGIN_SECONDS before the kill
// (the others did not agree in time: one has gone, or a step is longer)
// ends at once, as a SIGTERM outside the steps ends it: its files whole,
// exit status 143.  A launcher pid of 0 knows no such launcher.
void set_launcher_kill_wait(long long launcher, double seconds);
constexpr double LAUNCHER_END_MARGIN_SECONDS = 0.3;
// This rank's requests as flags (REQUEST_INTERRUPT, REQUEST_TERMINATION), to
// be joined with the other ranks' (a bitwise or); agree_requests takes the
// joined flags: every rank then holds the same requests.
enum : unsigned { REQUEST_INTERRUPT = 1u, REQUEST_TERMINATION = 2u };
unsigned own_requests();
void agree_requests(unsigned joined);

// While it lives (a step loop), SIGTERM asks the loop to end with the flow
// saved (termination_pending) instead of ending the program.
class TerminationRequestScope {
public:
    TerminationRequestScope();
    ~TerminationRequestScope();
    TerminationRequestScope(const TerminationRequestScope&) = delete;
    TerminationRequestScope& operator=(const TerminationRequestScope&) = delete;
    // Ends the scope before its end (a later SIGTERM ends the program at
    // once): whether a SIGTERM had asked the loop to end.
    bool close();

private:
    bool closed_ = false;
};
// A SIGTERM (of this rank or, agreed, of another) has asked the steps to end.
bool termination_pending();
// The line that ends a run on the signal (SIGINT, SIGTERM, SIGHUP).
const char* signal_ending_line(int sig);

} // namespace core
