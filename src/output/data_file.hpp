// The appended text data files of the analysis commands: one routine opens
// or creates the file, writes the header of a new file and the lines of one
// call, names the file on the console and reports a file that cannot be
// written.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace data_file {

// The column titles, each right-aligned in a field of 25 characters.
std::string header_line(std::span<const std::string_view> titles);

// What the console says about one data file.
struct Messages {
    // "flow rates": the line "     Writing flow rates to new file "<name>"",
    // or "... to existing file ...", followed by tail.  Empty: no such line.
    std::string_view what;
    std::string_view tail = ".";
    // "Flow rates not written.": the line
    // "     Error! Error opening file "<name>". Flow rates not written." when
    // the file cannot be created or opened (an all-blank name included), and
    // the same with "Error writing file" when a write or the close fails.
    // Empty: failures are not reported on the console.
    std::string_view not_written;
};

// Appends lines to the file named FILENAME (leading and trailing blanks are
// not part of the name).  A file that exists is opened at its end and its
// header is never read; a missing one is created and gets header as its first
// line.  The console line follows the open (and the header), before the
// lines are written.  Each text is written as one line.  True when every
// line reached the file and it was closed without error.
// A call that fails on a file that an earlier call of the same writer (told
// by messages.not_written) appended to in this run leaves its lines missing
// there: later calls of that writer on that file are refused with an error
// line, so that the file (or what a pipe's reader receives) never has a gap.
// Another file, or a new file made at the name, takes them.
bool append(std::string_view FILENAME, const std::string& header, std::span<const std::string> lines,
            const Messages& messages);

} // namespace data_file
