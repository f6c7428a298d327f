// HELP with a topic: the detailed help texts.  Until the texts are written,
// every topic gets the not-found answer.
#include "app/help.hpp"
#include "core/console.hpp"

namespace cmd_interface {

void HELP_INFO(const std::string& /*topic*/) {
    core::out_line();
    core::out_line("  HELP UTILITY - Detailed command description:");
    core::out_line();
    core::out_line("  Command not recognised or description not found.");
}

} // namespace cmd_interface
