// INIT: prepares the solver for stepping and marks the solution initialised.
#include "app/cmd_init.hpp"

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "input/io.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "stability/floquet.hpp"
#include "timeint/time_int.hpp"

namespace cmd_interface {

void command_init() {
    // WVEL switched on after PERT leaves the perturbation fields without the
    // parts that the run now carries.
    if (parameters::PERT_ACTIVE && !floquet::FIELD_SET_FITS_WVEL()) {
        core::out_line("     Error: WVEL was changed after PERT - repeat PERT before INIT.");
        parameters::IS_INITIALISED = false;
        return;
    }
    const double START_TIME = core::wall_time();
    // The set-up's teams leave the cores that other processes keep busy.
    core::follow_machine_load();
    // An INIT that cannot complete (not enough memory) leaves the run
    // uninitialised: stepping waits for an INIT that completes.
    if (!ti_initialization::INIT_FOR_STEPPING()) {
        parameters::IS_INITIALISED = false;
        return;
    }
    if (parameters::INJECTION_ACTIVE || parameters::NUM_PTCLS >= 1) ptcl_tracking::TRACK_PARTICLES_INIT();
    // What INIT's transients held goes back before the steps.
    core::release_free_memory();
    parameters::IS_INITIALISED = true;
    const double END_TIME = core::wall_time();
    core::out_line("   Initialization completed in " +
                   io::NEAT_REAL_NUMBER(END_TIME - START_TIME, 3, true) + " seconds.");
}

} // namespace cmd_interface
