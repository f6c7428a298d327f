// GETMINMAX and MASK: the turning points of a user function of the flow, and
// the multiplication of a velocity field by a user function.
#include <string>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "output/mask.hpp"
#include "output/minmax.hpp"

namespace cmd_interface {

// GETMINMAX [-f <file>] [-k <field>] [-p <function>] [-e] [-c <cutoff>]
// [-x <level> <tolerance>]
void command_getminmax() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Computation not initialized (use \"INIT\"). No minima/maxima identification attempted.");
        core::note_command_failure();
        return;
    }
    std::string file_name = "minmax.dat";
    std::string function = "dvdx-dudy";
    int field = 0;
    bool strain = false;
    double cutoff = 0.0, level = 0.0, tolerance = 0.0;
    const bool complete = scan_analysis_options("GETMINMAX", [&](char letter) {
        switch (letter) {
        case 'f':
            option_text(file_name, io::FILE_NAME_LENGTH, "file name");
            break;
        case 'k':
            option_int(field, "field number");
            break;
        case 'p':
            option_text(function, 1024, "function");
            break;
        case 'e':
            strain = true;
            break;
        case 'c':
            option_real(cutoff, "cutoff");
            break;
        case 'x':
            option_real(level, "level");
            option_real(tolerance, "tolerance");
            break;
        default:
            break;
        }
    });
    if (!complete || !field_exists(field, "GETMINMAX")) return;
    const std::string name = core::trim(file_name);
    if (name.empty()) {
        core::out_line("     Error! Error opening file \"\". Minima and maxima not written.");
        return;
    }
    l2norm::SCALAR_MIN_MAX(field, name, function, strain, cutoff, level, tolerance);
}

// MASK [-a <function>] [-k <field>]: the function is read lower-cased.
void command_mask() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error! Solution not initialized (use \"INIT\"): \"MASK\" command ignored.");
        return;
    }
    std::string function = "1.0";
    int field = 0;
    const bool complete = scan_analysis_options("MASK", [&](char letter) {
        if (letter == 'a') option_lower_text(function, 1024, "function");
        if (letter == 'k') option_int(field, "field number");
    });
    if (complete && field_exists(field, "MASK")) l2norm::APPLY_MASK(field, function);
}

} // namespace cmd_interface
