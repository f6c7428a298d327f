// Help texts of the command interpreter.
#pragma once

#include <string>

namespace cmd_interface {

// The list of commands, configuration statements and topics (HELP alone).
void HELP_LIST();
// The detailed help on one topic (lower case; trailing blanks do not count).
void HELP_INFO(const std::string& topic);

} // namespace cmd_interface
