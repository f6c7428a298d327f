#include "app/cmd_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/cmd_interface.hpp"
#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "timeint/reconvel.hpp"

namespace cmd_interface {
namespace {

std::string neat(double value, int decimals) { return io::NEAT_REAL_NUMBER(value, decimals, true); }

// An order option's value, clamped into 1..3, with a line when the value
// given is not the order taken.  No value left on the line reads as 0 (the
// item readers' rule), which becomes order 1.
int read_order() {
    const bool given = io::CURRENT_ITEM < io::NUM_ITEMS;
    int value = 0;
    io::READI(value);
    const int order = std::clamp(value, 1, 3);
    if (!given) {
        core::out_line("     Warning: No order given after \"" + PARAM_STR + "\": order 1 is used.");
        core::note_command_failure();
    } else if (order != value)
        core::out_line("     Warning: Order " + std::to_string(value) + " is outside 1 to 3: order " +
                       std::to_string(order) + " is used.");
    return order;
}

// Items left on the line after a command's one value: each is ignored with
// a warning, and the command counts as failed (a second number is no part
// of the value).
void ignore_items_after_value(const char* command) {
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        std::string item;
        io::READA(item, 80);
        core::out_line("     Warning: \"" + item + "\" after the value of \"" + command +
                       "\" is not used: item ignored.");
        core::note_command_failure();
    }
}

// Reads the next item; unless it is "=", it is the value itself and is read
// again.
void skip_equals_sign() {
    io::READA(DUMMY_STR, 80);
    if (DUMMY_STR.empty() || DUMMY_STR[0] != '=') io::REREAD(0);
}

// The values are read into a local first: a malformed number that ends
// only the command (at a terminal) leaves the setting as it was.
// RKV, the time step and the scalar diffusivity divide or scale every
// operator: zero, negative or non-finite values would wreck the run.
// A diffusivity of zero is pure advection, and allowed.
bool refuse_unless_positive(double value, const char* what, bool zero_allowed = false) {
    if (std::isfinite(value) && (value > 0.0 || (zero_allowed && value == 0.0))) return false;
    const std::string shown = std::isnan(value) ? "NaN" : std::isinf(value) ? "infinity" : neat(value, 10);
    core::out_line(std::string("     Error! ") + what + (zero_allowed ? " must be zero or positive: " : " must be a positive number: ") +
                   shown + " refused, value unchanged.");
    return true;
}

void set_rkv(bool old_name) {
    core::out_line("     Old reciprocal kinematic viscosity RKV = " + neat(parameters::RKV, 10));
    double value = parameters::RKV;
    io::READF(value);
    ignore_items_after_value(old_name ? "Re" : "RKV");
    if (refuse_unless_positive(value, "RKV")) return;
    parameters::RKV = value;
    core::out_line("     New reciprocal kinematic viscosity RKV = " + neat(parameters::RKV, 10));
    if (old_name) {
        core::out_line();
        core::out_line("     ***** NOTE: \"set Re\" is obsolete - use \"set RKV\" instead. *****");
        core::out_line();
    }
}

// Returns the time step in force before the new value was read.
double set_dt() {
    const double previous = parameters::DT;
    core::out_line("     Old time step dt = " + neat(previous, 10));
    double value = parameters::DT;
    io::READF(value);
    ignore_items_after_value("dt");
    if (refuse_unless_positive(value, "The time step dt")) return previous;
    parameters::DT = value;
    core::out_line("     New time step dt = " + neat(parameters::DT, 10));
    return previous;
}

void set_time() {
    core::out_line("     Old time t = " + neat(parameters::TIME, 10));
    double value = parameters::TIME;
    io::READF(value);
    ignore_items_after_value("t");
    if (!std::isfinite(value)) {
        core::out_line("     Error! The time t must be a finite number: value unchanged.");
        return;
    }
    parameters::TIME = value;
    core::out_line("     New time t = " + neat(parameters::TIME, 10));
}

} // namespace

bool ADVECTION_FORM_CHOSEN = false;

// The advection term of a spectral-element/Fourier run is formed as
// -(u . grad) u from the velocity on the z planes whatever ADVECTION_FORM
// holds: the form chosen is kept for the setting but does not reach that term.
void note_fourier_advection_form() {
    if (parameters::FOURIER_ACTIVE)
        core::out_line("     Note: the advection term of an SE/Fourier run is always in the CONVECTIVE form, "
                       "whichever form ADVECT selects.");
}

void command_order() {
    using namespace parameters;
    if (IS_INITIALISED) {
        core::out_line("     Error! Order cannot be changed after initialization: \"ORDER\" command ignored.");
        return;
    }
    const KeepOnInputError keep_v(ORDER_VELOCITY), keep_p(ORDER_PRESSURE), keep_s(ORDER_SCALAR);
    ORDER_VELOCITY = 3;
    ORDER_PRESSURE = 2;
    ORDER_SCALAR = 3;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        const char option = PARAM_STR.size() > 1 && PARAM_STR[0] == '-' ? PARAM_STR[1] : ' ';
        if (option == 'v') {
            ORDER_VELOCITY = read_order();
            ORDER_PRESSURE = ORDER_VELOCITY - 1;
            core::out_line("     The velocity field will be computed to order " +
                           std::to_string(ORDER_VELOCITY) + ".");
        } else if (option == 's') {
            ORDER_SCALAR = read_order();
            core::out_line("     The scalar field will be computed to order " +
                           std::to_string(ORDER_SCALAR) + ".");
        } else {
            // A bare number ("ORDER 1") or an unknown option would otherwise
            // leave the defaults in force without a word.
            core::out_line("     Warning: \"" + PARAM_STR +
                           "\" is not an option of ORDER (-vel <n>, -s <n>): item ignored.");
            core::note_command_failure();
        }
    }
}

void command_pbc() {
    parameters::HIGH_ORDER_PBC = !parameters::HIGH_ORDER_PBC;
    if (parameters::HIGH_ORDER_PBC) {
        core::out_line("     High-order pressure boundary condition ON:");
        core::out_line("       Computations should be 3rd-order accurate in time.");
    } else {
        core::out_line("     High-order pressure boundary condition OFF.");
        core::out_line();
        core::out_line("       ***** Warning: Computations may reduce to 1st-order accuracy in time. *****");
        core::out_line();
    }
}

void command_pres() {
    parameters::DO_PRESSURE = !parameters::DO_PRESSURE;
    core::out_line(parameters::DO_PRESSURE ? "     Pressure substep switched ON."
                                           : "     Pressure substep switched OFF.");
}

void command_diff() {
    parameters::DO_DIFFUSION = !parameters::DO_DIFFUSION;
    core::out_line(parameters::DO_DIFFUSION ? "     Diffusion substep switched ON."
                                            : "     Diffusion substep switched OFF.");
}

void command_advect() {
    using namespace parameters;
    if (io::NUM_ITEMS == 1) {
        ADVECTION_FORM = 3;
        ADVECTION_FORM_CHOSEN = false;
        return;
    }
    io::READL(NEW_WORD);
    NEW_WORD = core::trim(NEW_WORD);
    const std::string form = NEW_WORD.substr(0, 2);
    // A word that names no form nor the switch changes nothing.
    if (form != "co" && form != "ro" && form != "sk" && form != "on" && form != "of") {
        core::out_line("     Error! Advection form \"" + NEW_WORD +
                       "\" not recognised (convective, rotational, skew, on or off): \"ADVECT\" command ignored.");
        return;
    }
    if (form != "on" && form != "of") ADVECTION_FORM_CHOSEN = true;
    if (form == "co") {
        ADVECTION_FORM = 1;
        core::out_line("     Using the CONVECTIVE form of the acceleration terms (non-conservative).");
        note_fourier_advection_form();
    } else if (form == "ro") {
        ADVECTION_FORM = 2;
        core::out_line("     Using the ROTATIONAL form of the acceleration terms (conservative).");
        note_fourier_advection_form();
    } else if (form == "on") {
        if (DO_ADVECTION) {
            core::out_line("     Advection term alread switched on. No change made...");
        } else {
            core::out_line("     Switching advection term back on...");
            DO_ADVECTION = true;
        }
    } else if (form == "of") {
        if (DO_ADVECTION) {
            core::out_line("     Switching advection term off...");
            DO_ADVECTION = false;
        } else {
            core::out_line("     Advection term alread switched off. No change made...");
        }
    } else {
        ADVECTION_FORM = 3;
        core::out_line("     Defaulting to the SKEW-SYMMETRIC form of the acceleration terms (conservative).");
        note_fourier_advection_form();
    }
}

void command_scalar() {
    using namespace parameters;
    if (io::NUM_ITEMS < 3) {
        core::out_line("     Insufficient parameters for \"SCALAR\" command - type \"HELP SCALAR\" for correct usage.");
        core::note_command_failure();
        return;
    }
    std::string operation;
    io::READL(operation, 80);
    if (operation == "diff") {
        const KeepOnInputError keep(IS_INITIALISED);
        const bool was_initialised = IS_INITIALISED;
        IS_INITIALISED = false;
        core::out_line("     Old scalar diffusion coefficient = " + neat(SCALAR_DIFF, 5));
        double value = SCALAR_DIFF;
        io::READF(value);
        if (refuse_unless_positive(value, "The scalar diffusion coefficient", true)) {
            IS_INITIALISED = was_initialised;
        } else {
            SCALAR_DIFF = value;
            core::out_line("     New scalar diffusion coefficient = " + neat(SCALAR_DIFF, 5));
        }
    } else {
        core::out_line("     Option not recognised - for correct usage type \"HELP SCALAR\".");
        core::note_command_failure();
    }
    if (!SCALAR_ACTIVE && (operation == "diff" || operation == "steps")) {
        core::out_line("     Warning: Scalar field not active - this parameter change will have no effect.");
        core::out_line("              To activate a scalar field, define scalar boundaries in \"TARNO.CFG\".");
    }
}

void command_set() {
    if (io::NUM_ITEMS == 1) {
        core::out_line("     No variables and values entered after \"set\" command. Please try again.");
        core::note_command_failure();
        core::out_line("       - Currently accepted variables are: RKV, dt, and t.");
        return;
    }
    if (io::NUM_ITEMS == 2) {
        core::out_line("     No value supplied. Please try again.");
        core::note_command_failure();
        core::out_line("       - Note that if an equals sign was used between the variable and value,");
        core::out_line("         it must be separated by spaces: e.g. \"set RKV = 100\", not \"set RKV=100\".");
        return;
    }
    io::READL(PARAM_STR, 80);
    if (io::NUM_ITEMS >= 4) skip_equals_sign();
    if (PARAM_STR == "re") {
        set_rkv(true);
    } else if (PARAM_STR == "rkv") {
        set_rkv(false);
    } else if (PARAM_STR == "dt") {
        const double previous = set_dt();
        if (std::abs(parameters::DT - previous) > core::SP_1EM11) {
            core::out_line("     The time step has changed: Now interpolating flow fields at previous time intervals to new times.");
            core::out_line("     Note: A later \"load\" takes the time step stored in its file: call \"set dt\" after the last \"load\".");
            reconvel::INTERP_FIELDS_TO_NEW_DT(previous, parameters::DT);
        }
    } else if (PARAM_STR == "t") {
        set_time();
    } else {
        core::out_line("     Variable \"" + core::trim(PARAM_STR) + "\" not recognised. Please try again.");
        core::note_command_failure();
    }
}

void command_rkv() {
    if (io::NUM_ITEMS == 1) {
        core::out_line("     No value supplied for \"RKV\" parameter. Correct usage is \"RKV = 100\" or \"RKV 100\".");
        core::note_command_failure();
        return;
    }
    skip_equals_sign();
    set_rkv(false);
}

void command_re() {
    if (io::NUM_ITEMS == 1) {
        core::out_line("     No value supplied for \"RKV\" parameter. Correct usage is \"RKV = 100\" or \"RKV 100\".");
        core::note_command_failure();
        return;
    }
    skip_equals_sign();
    set_rkv(true);
}

void command_dt() {
    if (io::NUM_ITEMS == 1) {
        core::out_line("     No value supplied for \"dt\" parameter. Correct usage is \"dt = 0.001\" or \"dt 0.001\".");
        core::note_command_failure();
        return;
    }
    skip_equals_sign();
    set_dt();
}

void command_t() {
    if (io::NUM_ITEMS == 1) {
        core::out_line("     No value supplied for \"t\" parameter. Correct usage is \"t = 5.4\" or \"t 5.4\".");
        core::note_command_failure();
        return;
    }
    skip_equals_sign();
    set_time();
}

} // namespace cmd_interface
