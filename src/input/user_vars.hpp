// User variables (module USER_VARS): the table of names and definitions that
// the configuration defines, and their substitution into expression texts
// before simplification and compilation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/array.hpp"
#include "core/parameters.hpp"

namespace user_vars {

// Entries 1..NUM_USRVARS are valid, in order of definition.  Written by the
// configuration reader, read by every caller of INSERT_INTO_FUNCTION_STRING.
using parameters::NUM_USRVARS;  // one count, kept with the run state
extern core::Array<std::string, 1> USRVAR_NAMES;
extern core::Array<std::string, 1> USRVAR_FN;

// OLD_FN_STR with every whole-word occurrence of NAME replaced by "(",
// DEFINITION and ")"; words are bounded by the start or end of the text or by
// one of the characters ", ^*/!=+-<>()[]{}".  The result is cut to 10023
// characters; a blank name leaves the text unchanged.
std::string INSERT_INTO_FUNCTION_STRING(std::string_view NAME, std::string_view DEFINITION,
                                        std::string_view OLD_FN_STR);

// TEXT (trimmed) with user variables UPTO down to 1 substituted, as calls of
// INSERT_INTO_FUNCTION_STRING for each of them in turn (trimmed name and
// definition, the last defined first) would give, in one pass over the text:
// each word that names a variable becomes its definition in round brackets,
// the latest definition up to UPTO counting, and the words of an inserted
// definition are looked up among the variables defined before it.  The work
// grows with the length of the result, not with the number of variables.
// False, with TEXT unchanged, when the result would reach LIMIT characters.
// The table's entries are taken to be written once, in order (entries
// 1..NUM_USRVARS; a table that shrank or moved is indexed anew).
bool SUBSTITUTE_USER_VARIABLES(std::string& TEXT, int UPTO, size_t LIMIT);

} // namespace user_vars
