/*
 * Reads the option values of a command line and turns the first value missing from it into one
 * refusal after the line has been read. The option readers share a file-wide record of that value,
 * which must be cleared before a command's first option and checked after its last. The scan does
 * both itself; a command with its own loop has to do so around its readers. Field numbers are
 * checked here too, and their refusals take the same printed form.
 */
#include "app/analysis_options.hpp"

#include <algorithm>

#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "input/io.hpp"

namespace cmd_interface {
namespace {

// The first value a command's options left missing: its name and the
// option word it belongs to (empty: none missing).
std::string missing_what;
std::string missing_option;

// Whether the line holds an item for the next value; when it does not, the
// value is recorded as missing.
bool value_present(std::string_view what) {
    if (io::CURRENT_ITEM < io::NUM_ITEMS) return true;
    // Later gaps do not overwrite the first one. PARAM_STR still holds the option word here,
    // because the readers run before the scan reads its next item.
    if (missing_what.empty()) {
        missing_what = what;
        missing_option = PARAM_STR;
    }
    return false;
}

} // namespace

void begin_option_values() {
    missing_what.clear();
    missing_option.clear();
}

bool option_values_complete(const char* command) {
    if (missing_what.empty()) return true;
    refuse_command("No " + missing_what + " given after \"" + missing_option + "\":", command);
    core::note_command_failure();
    // The record is cleared once reported, so it cannot refuse a later command.
    begin_option_values();
    return false;
}

void option_real(double& value, std::string_view what) {
    if (value_present(what)) io::READF(value);
}

void option_int(int& value, std::string_view what) {
    if (value_present(what)) io::READI(value);
}

void option_text(std::string& value, int length, std::string_view what) {
    if (value_present(what)) io::READA(value, length);
}

void option_lower_text(std::string& value, int length, std::string_view what) {
    if (value_present(what)) io::READL(value, length);
}

bool scan_analysis_options(const char* command, const std::function<void(char letter)>& on_option) {
    begin_option_values();
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        // Values that on_option left unread arrive here as words of their own. A leftover "-5"
        // would therefore be taken as option '5'.
        if (PARAM_STR.empty() || PARAM_STR[0] != '-') continue;
        // A lone "-" is passed on as a blank letter.
        on_option(PARAM_STR.size() > 1 ? PARAM_STR[1] : ' ');
    }
    return option_values_complete(command);
}

void refuse_command(std::string_view what, const char* command) {
    core::out_line("     Error! " + std::string(what) + " \"" + command + "\" command ignored.");
    core::note_command_failure();
}

bool field_exists(int field, const char* command, int first) {
    // A negative NPERT counts as no perturbation fields. With NPERT = 3 and first = 0 the numbers
    // 0 to 3 are accepted, and 4 is refused with a line naming fields 1 to 3.
    const int last = std::max(parameters::NPERT, 0);
    if (field >= first && field <= last) return true;
    const std::string n = std::to_string(field);
    if (field < first) {
        refuse_command(first == 0 ? "Invalid field number " + n + " (field numbers start at 0)."
                                  : "Invalid field number " + n + " (perturbation fields are numbered from 1).",
                       command);
        return false;
    }
    const std::string fields = last == 1 ? "perturbation field 1" : "perturbation fields 1 to " + std::to_string(last);
    if (first >= 1)
        refuse_command("No perturbation field " + n + ": this run has " + fields + ".", command);
    else if (last < 1)
        refuse_command("No field " + n + ": this run has the base flow (field 0) alone.", command);
    else
        refuse_command("No field " + n + ": this run has the base flow (field 0) and " + fields + ".", command);
    return false;
}

} // namespace cmd_interface
