// The one output path of the program.  Every subsystem writes its messages
// through these routines so that lines written from several threads never mix
// and standard output is flushed before standard input is read.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Writes text followed by a line end, as one atomic piece.
void out_line(std::string_view text = {});
// Writes text and leaves the line open (the prompt, "...done!" pieces).
void out_text(std::string_view text);
// A progress line whose text, as specified, begins with "+".  On a terminal it
// overwrites the previous progress line and the "+" is not shown; to a file or
// pipe it is a line of its own, "+" included.
void out_progress(std::string_view text);
// Flushes standard output (done automatically before console input is read).
void out_flush();
// True when standard output is a terminal.
bool out_is_terminal();

} // namespace core
