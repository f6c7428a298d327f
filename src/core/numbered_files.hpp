// Numbered output files (SAVE -s, TECP -s) never replace a file that is
// already there, from this run or an earlier one.
#pragma once

#include <functional>
#include <string>

namespace core {

// The number the next numbered file takes.  name_of(n) is the file's name for
// number n: the name with "_" and n written with at least four digits
// inserted.  The result is at least next, above the highest number that a
// file of that pattern already has in its folder, and names no existing file.
int next_free_number(const std::function<std::string(int)>& name_of, int next);

} // namespace core
