// The option scan shared by the analysis commands (SAMPLE, SAMPLEF,
// AUTOCORRF and the other measuring commands).
#pragma once

#include <functional>

namespace cmd_interface {

// Visits the items after the command word in order.  Each is read as a
// lower-case word of up to 80 characters into PARAM_STR; one whose first
// character is '-' is an option, selected by its second character alone,
// and on_option(letter) reads the option's values from the items that
// follow (with the item readers, so a missing value reads as blank or 0).
// Other items and letters that on_option does not know are passed over.
void scan_analysis_options(const std::function<void(char letter)>& on_option);

} // namespace cmd_interface
