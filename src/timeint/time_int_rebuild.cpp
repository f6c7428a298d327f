// Operators that follow the run settings after INIT: a new RKV or time step
// (from the settings commands or a loaded restart file) makes the Helmholtz
// operators stale; they are rebuilt before the next step, the fields and the
// time staying as they are.
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "input/io.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "operators/hex_solve.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/time_int.hpp"

namespace ti_initialization {

bool OPERATORS_MATCH_SETTINGS() {
    // The pressure Laplacian depends on neither value; the velocity
    // Helmholtz operators depend on RKV / DT, the scalar's on DT.  A constant
    // that is NaN never matches, so its operators are rebuilt (and fail
    // there as at INIT).
    return element::LAMBDA == element::full_order_velocity_lambda() &&
           element::LAMBDA_S == element::full_order_scalar_lambda();
}

bool REBUILD_CHANGED_OPERATORS() {
    using namespace parameters;
    if (OPERATORS_MATCH_SETTINGS()) return false;
    const double start = core::wall_time();
    core::out_line();
    const bool dt_reset = !(DT > 0.0);
    if (dt_reset) DT = 0.005;
    core::out_line("   Rebuilding solver operators for RKV = " + io::NEAT_REAL_NUMBER(RKV, 10, true) +
                   " and dt = " + io::NEAT_REAL_NUMBER(DT, 10, true) + ":");
    if (dt_reset) core::out_line("     Invalid time step reset to dt = 0.005");
    if (hex_solve::ACTIVE()) {
        // The matrix-free operators keep their factors: only the constants change.
        element::LAMBDA = element::full_order_velocity_lambda();
        element::LAMBDA_S = element::full_order_scalar_lambda();
        hex_solve::UPDATE_CONSTANTS();
        core::out_line("     Matrix-free operators take the new constants.");
    } else {
        const element::SolvedMatricesReleased releasing;
        element::MAKE_INV_MATRICES();
    }
    // The stored levels were taken at the earlier step or viscosity.
    ti_step::RAMP_UP_NEXT_CALL();
    core::out_line("   Operators rebuilt in " + io::NEAT_REAL_NUMBER(core::wall_time() - start, 3, true) +
                   " seconds.");
    return true;
}

} // namespace ti_initialization
