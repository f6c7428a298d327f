// The option scan shared by the analysis commands (SAMPLE, SAMPLEF,
// AUTOCORRF and the other measuring commands), the readers of option values
// that every command with options uses, and the check of a field number.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cmd_interface {

// Visits the items after the command word in order.  Each is read as a
// lower-case word of up to 80 characters into PARAM_STR; one whose first
// character is '-' is an option, selected by its second character alone,
// and on_option(letter) reads the option's values from the items that
// follow with the option readers below.  Other items and letters that
// on_option does not know are passed over.  Returns false, after the
// command's refusal line, when an option's value was missing (the line
// ended before it): the command then does nothing.
[[nodiscard]] bool scan_analysis_options(const char* command, const std::function<void(char letter)>& on_option);

// ---- option values ----------------------------------------------------------
// Each reads the next item of the line as io::READF, READI, READA or READL
// does.  When the line holds no item more, the value is left as it is and
// recorded as missing under the name `what` ("y value", "file name"),
// together with the option word in PARAM_STR; the first one missing is the
// one the refusal names.
void option_real(double& value, std::string_view what);
void option_int(int& value, std::string_view what);
void option_text(std::string& value, int length, std::string_view what);
void option_lower_text(std::string& value, int length, std::string_view what);

// For commands that run an option loop of their own: begin_option_values()
// forgets what an earlier command left missing; option_values_complete()
// then tells whether every value was given, and when one was not prints
//     Error! No <what> given after "<option>": "<COMMAND>" command ignored.
// and counts the command as failed.
void begin_option_values();
[[nodiscard]] bool option_values_complete(const char* command);

// ---- field numbers ----------------------------------------------------------
// Whether `field` names a field of this run (0 the base flow, 1 to NPERT
// the perturbation fields; `first` raises the lowest number taken, 1 for the
// commands that need a perturbation field); otherwise prints the refusal
// naming the fields the run has and returns false.
[[nodiscard]] bool field_exists(int field, const char* command, int first = 0);

// The refusal line of a command: "     Error! <what> "<COMMAND>" command
// ignored.", `what` ending in its own punctuation.
void refuse_command(std::string_view what, const char* command);

} // namespace cmd_interface
