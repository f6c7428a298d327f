#include "app/cmd_step.hpp"
#include "app/cmd_interface.hpp"

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/runtime.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_step.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/se_fourier_processes.hpp"
#include "timeint/ti_step_fourier.hpp"
#include "timeint/time_int.hpp"

namespace cmd_interface {
namespace {

// One particle step, closed by its empty line (the particles read the whole
// flow).
void track_step() {
    se_fourier_processes::ENSURE_WHOLE_LEVELS();
    ptcl_tracking::TRACK_STEP();
}

// Across processes STEP leaves the levels spread for the command loop to
// gather before the next command that is not a STEP.
struct LevelsLeftSpread {
    LevelsLeftSpread() { se_fourier_processes::leave_levels_spread(true); }
    ~LevelsLeftSpread() { se_fourier_processes::leave_levels_spread(false); }
    LevelsLeftSpread(const LevelsLeftSpread&) = delete;
    LevelsLeftSpread& operator=(const LevelsLeftSpread&) = delete;
};

} // namespace

void command_step() {
    using namespace parameters;
    if (!IS_INITIALISED) {
        core::out_line("     Error! \"STEP\" command cannot be executed until solution initialized "
                       "(use \"INIT\" command).");
        return;
    }
    const KeepOnInputError keep(KEEP_STEPPING);
    KEEP_STEPPING = true;
    int NUM = 1;
    if (io::NUM_ITEMS >= 2) {
        io::READI(NUM);
        if (NUM < 0) {
            core::out_line("     Error! The number of steps cannot be negative: \"STEP " + std::to_string(NUM) +
                           "\" ignored.");
            return;
        }
        if (NUM == 0) return;
    }
    // Operators made stale by a new RKV or time step are rebuilt outside the
    // timed steps.
    ti_initialization::REBUILD_CHANGED_OPERATORS();
    ZERO_TIMING_STATS();
    const double START_TIME = core::wall_time();
    core::out_line();
    {
        const LevelsLeftSpread spread;
        STEP_AND_TRACK(NUM);
    }
    // A Ctrl-C ended the stepping: its one line has been written.
    if (core::interrupt_pending()) return;
    const double END_TIME = core::wall_time();
    WRITE_TIMING_STATS(START_TIME, END_TIME);
}

void DO_STEPS(int NSTEPS, bool FORWARD) {
    if (!parameters::KEEP_STEPPING || core::interrupt_pending()) return;
    // Every stepping command steps with operators of the current RKV and DT.
    if (parameters::IS_INITIALISED) ti_initialization::REBUILD_CHANGED_OPERATORS();
    // Ctrl-C now ends the stepping after the current step.
    const core::SoftInterruptScope soft;
    if (mesh::NDIM != 2) {
        // Hexahedral meshes: the 3D step loop (it steps forward only).
        ti_step::TIME_STEP_3D(NSTEPS);
    } else if (parameters::FOURIER_ACTIVE) {
        // Spectral-element/Fourier runs: the Fourier step loop (forward only).
        ti_step::TIME_STEP_FOURIER3D(NSTEPS);
    } else {
        ti_step::TIME_STEP_2D(NSTEPS, FORWARD);
    }
}

void STEP_AND_TRACK(int NUM) { STEP_AND_TRACK(NUM, DO_STEPS, track_step); }

} // namespace cmd_interface
