// CHREF: shifts the stored velocity into a frame moving at constant velocity.
#include "app/cmd_init.hpp"
#include "core/console.hpp"
#include "input/io.hpp"
#include "timeint/time_int.hpp"

namespace cmd_interface {

void command_chref() {
    if (io::NUM_ITEMS < 2) {
        core::out_line("     No velocity adjustment parameters provided - no adjustment made: type "
                       "\"help chref\" for assistance.");
    } else {
        double du = 0.0, dv = 0.0, dw = 0.0;
        io::READF(du);
        if (io::NUM_ITEMS >= 3) io::READF(dv);
        if (io::NUM_ITEMS >= 4) io::READF(dw);
        if (!ti_initialization::CHANGE_REFERENCE(du, dv, dw))
            core::out_line("     Error: No real velocity history to adjust (use \"INIT\"). No "
                           "adjustment made.");
    }
    core::out_line();
    core::out_line("    **** NOTE: This feature has been superceded by the more powerful "
                   "\"gvar_movref\" feature. ****");
    core::out_line();
}

} // namespace cmd_interface
