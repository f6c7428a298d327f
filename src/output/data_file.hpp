// Text data files that analysis commands append one record per call to: a
// missing file is created with its line of column titles, an existing one
// is appended to whatever it holds.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace data_file {

// The column titles, each right-aligned in a field of 25 characters.
std::string header_line(std::span<const std::string_view> titles);

// Appends LINES to the file NAME.  A missing file is created and gets HEADER
// first; an existing one gets no header.  Once the file is open the console
// line "     Writing <WHAT> to new file "<NAME>"." (or "to existing file")
// is printed, after the header and before the lines.  A file that cannot be
// opened or written, an empty name included, prints
// "     Error! Error opening file "<NAME>". <FAILURE>" and returns false; the
// run goes on.
bool append_lines(std::string_view NAME, std::string_view HEADER, std::span<const std::string> LINES,
                  std::string_view WHAT, std::string_view FAILURE);

} // namespace data_file
