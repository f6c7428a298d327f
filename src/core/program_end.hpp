// Ends of the program.  Both may be called from any thread, also inside a
// parallel region: every open unit and standard output are flushed and closed,
// then the process ends without running destructors.
//
// A build for in-process input fuzzing (TARNO_PROGRAM_END_THROWS defined)
// throws ProgramEnd from both instead, on the calling thread, so that a
// harness can run a reader's fatal stop many times in one process.  The
// ordinary program never throws from here.
#pragma once

#include <string_view>

namespace core {

// The end of the run (EXIT, end of input, a driver's end): exit status 0, or,
// when standard input is not a terminal and commands were refused or failed,
// FAILED_COMMANDS_STATUS after a line that says how many; when iterative
// solves stopped at their limits without converging (at a terminal too),
// UNCONVERGED_SOLVES_STATUS after a line that says how many, which takes
// precedence.
[[noreturn]] void normal_end();
constexpr int FAILED_COMMANDS_STATUS = 3;
constexpr int UNCONVERGED_SOLVES_STATUS = 4;
// Counts an iterative solve that ended without reaching its tolerance (its
// solver has warned of it); safe from any thread.
void note_unconverged_solve();
long unconverged_solve_count();
[[noreturn]] void fatal_stop();  // exit status 1 (the caller has printed why)
// A fatal stop of this rank alone, where the other ranks of a run across
// processes wait for it in a collective it has left (a shortage of memory
// of its own in the middle of INIT): the run ends on every rank at once,
// this rank's last lines on standard error.  In one process fatal_stop.
[[noreturn]] void fatal_stop_alone();
// The ordinary end of a run that a signal asked to end where it could (the
// steps of a SIGTERM): last_line ends the console output, and the files are
// closed as by normal_end; exit status `status` (on every rank alike).
[[noreturn]] void request_end(int status, std::string_view last_line);
// The end on a signal, from a thread other than the one running commands:
// files are flushed (not closed: the main thread may still hold them), files
// being written are removed, last_line (when given) ends the console output
// (on standard error when standard output's reader has gone or has stalled),
// standard output is flushed, and the process ends with the given status.
// A signal during the ordinary end (normal_end, fatal_stop) ends it once its
// files are closed, should standard output hold it up.  Returns only when
// the program is already ending.
void abort_end(int status, std::string_view last_line = {});
// Whether a signal is ending the program (abort_end has begun): a writer
// waiting for room in a pipe gives up at once.
bool program_aborting();

// What the fuzzing build throws in place of ending the process.
struct ProgramEnd {
    int status;
};

} // namespace core
