// Ctrl-C (SIGINT) and termination requests (SIGTERM).
//
// The signal handler only writes the signal number into a pipe; a watcher
// thread that waits on that pipe does the rest in ordinary thread context:
//  - SIGTERM, and SIGINT while no stepping is going on (at the prompt, during
//    a command typed at the prompt) or while an earlier SIGINT is still being
//    handled, end the program: every open file and standard output are
//    flushed, files being written are removed, and the process ends with
//    status 130 (SIGINT) or 143 (SIGTERM);
//  - SIGINT while stepping or while a MACRO or LOOP runs is a request: the
//    step loop ends after its current step, reports the step and time, and
//    the command loop returns to the console prompt.
// The request is a lock-free atomic that the step loop polls once per step.
#pragma once

namespace core {

// Installs the handlers and starts the watcher (once, from main).
void install_interrupt_handling();
// Puts the handlers back in place: the graph-ordering library of the sparse
// solver installs its own SIGTERM handler during an analysis and restores
// ours as a one-shot handler.  Called by the command loop before each command.
void rearm_interrupt_handling();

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

// A SIGINT has asked the stepping to end and the request is not yet cleared.
bool interrupt_pending();
// Clears a handled request: SIGINT is hard again.
void clear_interrupt();

} // namespace core
