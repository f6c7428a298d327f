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
    scan_analysis_options([&](char letter) {
        switch (letter) {
        case 'f':
            io::READA(file_name, io::FILE_NAME_LENGTH);
            break;
        case 'k':
            io::READI(field);
            break;
        case 'p':
            io::READA(function, 1024);
            break;
        case 'e':
            strain = true;
            break;
        case 'c':
            io::READF(cutoff);
            break;
        case 'x':
            io::READF(level);
            io::READF(tolerance);
            break;
        default:
            break;
        }
    });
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
    scan_analysis_options([&](char letter) {
        if (letter == 'a') io::READL(function, 1024);
        if (letter == 'k') io::READI(field);
    });
    if (field > parameters::NPERT) field = parameters::NPERT;
    l2norm::APPLY_MASK(field, function);
}

} // namespace cmd_interface
