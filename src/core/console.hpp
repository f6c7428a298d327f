// The one output path of the program.  Every subsystem writes its messages
// through these routines so that lines written from several threads never mix
// and standard output is flushed before standard input is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// Writes text followed by a line end, as one atomic piece.
void out_line(std::string_view text = {});
// While one lives, the lines the calling thread writes with out_line go
// into the list instead of standard output (a failed command is still
// noted); captures do not nest.
class LineCapture {
public:
    explicit LineCapture(std::vector<std::string>& lines);
    ~LineCapture();
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;
};
// A refusal that each rank decides for itself (its own memory, say), agreed
// by all: `line` is this rank's message (empty: it does not refuse).  Where
// any rank refuses, every rank writes the lowest refusing rank's message
// (rank 0's console shows it) with, across processes, a line naming that
// rank, and true comes back on every rank; false everywhere otherwise.
bool refused_on_some_rank(const std::string& line);
// Writes text and leaves the line open (the prompt, "...done!" pieces).
void out_text(std::string_view text);
// A progress line whose text, as specified, begins with "+".  On a terminal it
// overwrites the previous progress line and the "+" is not shown; to a file or
// pipe it is a line of its own, "+" included, flushed at once so that a log
// read through a pipe shows the progress as it happens.
void out_progress(std::string_view text);
// The progress line of one stage of a long operation (the percentages of INIT,
// SAVE, LOAD, TECP).  On a terminal every call shows its line; to a file or
// pipe a line is written only when a second has passed since the last paced
// line was written, and always when it is the stage's last one.
void out_progress_paced(std::string_view text, bool last);
// The least time between two paced lines to a file or pipe, 1 second unless
// set (0: every line is written, as on a terminal).
void set_progress_interval(double seconds);
// Before a writer waits for room in a pipe: the paced progress line held
// back last (if any) is written and standard output is flushed, so that a
// log shows how far the operation has come while it waits.
void out_before_wait();
// Ends the program's console output from a thread other than the writer's:
// ends the open line (always on a terminal), writes last_line when given,
// flushes standard output and keeps it locked, so that nothing more is
// written before the process ends.  A writer that a stalled reader of
// standard output holds up (with the console locked) is waited for
// ABORT_OUTPUT_WAIT_SECONDS at most; then, and when the reader has gone,
// last_line goes to standard error instead (unless that is the same file).
// Whether standard output took the end.
bool out_close_for_abort(std::string_view last_line = {});
constexpr double ABORT_OUTPUT_WAIT_SECONDS = 1.0;
// A rank other than rank 0 of a run across processes, whose standard
// output is dropped: from now on the console keeps its last few lines, and
// the last line of an end on a signal goes to standard error, each line
// after `prefix` ("Rank 1 of 2: "), so that the reason a rank ends on its
// own reaches the launcher's standard error.
void keep_lines_of_quiet_rank(std::string prefix);
// The last lines kept (see above), each after its prefix and a line end;
// empty where none are kept.
std::string kept_lines();
constexpr int KEPT_LINES = 3;
// Flushes standard output (done automatically before console input is read).
void out_flush();
// True when standard output is a terminal.
bool out_is_terminal();
// Whether standard output's reader has gone (a pipe closed at its other
// end).  The first write that finds it so ends the program as a hang-up
// does (see end_for_lost_console).
bool out_reader_gone();

// ---- failed commands ---------------------------------------------------------
// A command fails when it writes a message line of the error kind (the first
// word after the indentation is "Error:", "Error!" or, framed, "***** ERROR!")
// or when it calls note_command_failure() for a refusal worded otherwise.
// The command loop starts each command with begin_command(); the count of
// failed commands decides the exit status of a run whose input is not a
// terminal.
void begin_command();
void note_command_failure();
bool command_failed();
// Commands that failed so far, the one running included.
int failed_command_count();
// Clears the count: errors met at start-up (a file name asked for again) are
// no failed commands.
void forget_failed_commands();

} // namespace core
