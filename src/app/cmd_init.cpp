// INIT: prepares the solver for stepping and marks the solution initialised.
#include "app/cmd_init.hpp"

#include <cstdlib>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "stability/floquet.hpp"
#include "timeint/time_int.hpp"

namespace cmd_interface {
namespace {

// A boundary text that is a plain number zero (as the configuration's
// simplification leaves "0", "0.0" or "-0.").
bool is_zero_text(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin) return false;
    while (*end == ' ') ++end;
    return *end == '\0' && value == 0.0;
}

// Whether a Dirichlet side of the configuration moves fluid round the axis.
bool configuration_gives_swirl() {
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b)
        if (mesh::THIS_ID("w", "dirichlet", mesh::BNDRY_ID(b)) && !is_zero_text(core::trim(mesh::USR_DEF_FN_W(b)))) return true;
    return false;
}

} // namespace

void command_init() {
    // WVEL switched on after PERT leaves the perturbation fields without the
    // parts that the run now carries.
    if (parameters::PERT_ACTIVE && !floquet::FIELD_SET_FITS_WVEL()) {
        core::out_line("     Error: WVEL was changed after PERT - repeat PERT before INIT.");
        parameters::IS_INITIALISED = false;
        return;
    }
    // Without WVEL an axisymmetric run drops the swirl the configuration gives,
    // and its perturbation fields are those of a flow without it.
    if (parameters::PERT_ACTIVE && parameters::AXISYMMETRIC && !parameters::WVEL_ACTIVE && configuration_gives_swirl()) {
        core::out_line("     Warning: The boundary conditions give a swirl (w) velocity, but WVEL is off: the base flow");
        core::out_line("              and the perturbation fields are computed without swirl. For a swirling base");
        core::out_line("              flow type WVEL, then PERT again, before INIT.");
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
