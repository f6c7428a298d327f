#include "app/cmd_stepping.hpp"

#include <string>

#include "app/cmd_interface.hpp"
#include "core/parameters.hpp"
#include "core/console.hpp"
#include "input/io.hpp"

namespace cmd_interface {
namespace {
std::string neat(double value, int decimals) { return io::NEAT_REAL_NUMBER(value, decimals, true); }
} // namespace

void command_stopcrit() {
    using parameters::STOPCRIT;
    if (io::NUM_ITEMS < 2)
        STOPCRIT = 1e-12;
    else
        io::READF(STOPCRIT);
    if (STOPCRIT >= 0.0)
        core::out_line("     Time steps will cease if \"max_du\" falls below " + neat(STOPCRIT, 7));
    else
        core::out_line("     A negative stopping criterion has been specified - time stepping will not be stopped.");
}

void command_iterate() {
    using namespace parameters;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        if (PARAM_STR.empty() || PARAM_STR[0] != '-') continue;
        const char option = PARAM_STR.size() > 1 ? PARAM_STR[1] : ' ';
        if (option == 't') {
            double tolerance = 0.0;
            io::READF(tolerance);
            if (tolerance < 0.0)
                core::out_line("     A negative convergence threshold has been entered. Specify a positive or zero value to avoid permanent iteration to <max_its>.");
            ITERATE_TOL = tolerance;
            core::out_line("     The convergence threshold has been changed to " + neat(ITERATE_TOL, 5));
        } else if (option == 'n') {
            int num = 0;
            io::READI(num);
            if (num >= 1) {
                ITERATE_MAX = num;
                core::out_line("     The maximum number of iterations is being changed to " + std::to_string(num));
            } else {
                core::out_line("     An invalid (i.e. < 1) number of iterations specified - there must be at least 1 cycle throught the time integration");
                core::out_line("     per time step: The maximum number of iterations is therefore being adjusted to 1.");
                ITERATE_MAX = 1;
            }
        }
    }
    core::out_line("     Iteration of time step calculations activated:");
    core::out_line("       The maximum number of iterations per time step = " + std::to_string(ITERATE_MAX));
    core::out_line("       The convergence threshold = " + neat(ITERATE_TOL, 5));
}

void command_freeze() {
    parameters::FREEZE_BASE = !parameters::FREEZE_BASE;
    core::out_line(parameters::FREEZE_BASE
                       ? "     Base flow now frozen - only perturbation fields / simulated particles will evolve."
                       : "     Base flow unfrozen - time integration on base flow will resume.");
}

} // namespace cmd_interface
