#include "app/cmd_step.hpp"

#include <algorithm>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/memory.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "operators/hex_solve.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/se_fourier_processes.hpp"

namespace cmd_interface {
namespace {

// A number of a message: neat form with trailing zeros trimmed.
std::string neat(double value, int decimals) {
    return core::rtrim(io::NEAT_REAL_NUMBER(value, decimals, true));
}

} // namespace

void ZERO_TIMING_STATS() {
    using namespace parameters;
    TIME_ADVECTION = 0.0;
    TIME_PRESSURE = 0.0;
    TIME_DIFFUSION = 0.0;
    TIME_SOLVE_PRESSURE = 0.0;
    TIME_SOLVE_DIFFUSION = 0.0;
    TIME_DFT = 0.0;
    TIME_SCALAR = 0.0;
    hex_solve::reset_counts();
}

void STEP_AND_TRACK(int NUM, StepAction do_steps, TrackAction track_step) {
    using parameters::TRACK_STEP_COUNTER;
    if (!parameters::TRACKING_ACTIVE) {
        do_steps(NUM, true);
        return;
    }
    // A chunk of fewer than one step would never end: a tracking step then
    // follows every flow step.
    const int chunk = std::max(parameters::TRACK_STEPS, 1);
    if (NUM + TRACK_STEP_COUNTER <= chunk) {
        do_steps(NUM, true);
        TRACK_STEP_COUNTER += NUM;
        return;
    }
    do_steps(std::max(chunk - TRACK_STEP_COUNTER, 0), true);
    track_step();
    const int R = NUM + TRACK_STEP_COUNTER - chunk;
    for (int c = 1; c <= R / chunk; ++c) {
        do_steps(chunk, true);
        track_step();
    }
    const int NUM2 = R - (R / chunk) * chunk;
    do_steps(NUM2, true);
    TRACK_STEP_COUNTER = NUM2;
}

void WRITE_TIMING_STATS(double START_TIME, double END_TIME) {
    using namespace parameters;
    // Each sparse solve adds its own wall time.  Those of SE/Fourier modes
    // and perturbation fields run side by side on a team's threads, so a
    // division by the team asked for (not the one that ran, nor the number
    // of solves at once) says nothing: the line gives the sum of the solves'
    // own times in every kind of run.
    core::out_line("     Total time (incl. adv/press/diff): " + neat(END_TIME - START_TIME, 5) +
                   "s (" + neat(TIME_ADVECTION, 5) + "s / " + neat(TIME_PRESSURE, 5) + "s / " +
                   neat(TIME_DIFFUSION, 5) + "s).");
    std::string line = "     ";
    if (FOURIER_ACTIVE) line += "DFT: " + neat(TIME_DFT, 5) + "s; ";
    line += "Sparse solves (press/diff): " + neat(TIME_SOLVE_PRESSURE, 5) + "s / " +
            neat(TIME_SOLVE_DIFFUSION, 5) + "s).";
    core::out_line(line);
    if (SCALAR_ACTIVE) core::out_line("     Scalar:    " + neat(TIME_SCALAR, 5) + "s.");
    for (const std::string& l : hex_solve::timing_lines()) core::out_line(l);
    // Across processes each rank holds its own modes of the history levels
    // between the steps: the most any rank holds, against the whole levels.
    if (FOURIER_ACTIVE && processes::several()) {
        const se_fourier_processes::LevelBytes b = se_fourier_processes::HELD_LEVEL_BYTES();
        core::out_line("     Flow levels held per process: " + core::bytes_text(processes::largest_of_ranks(b.held)) +
                       " at most, of " + core::bytes_text(b.whole) + " whole.");
    }
}

} // namespace cmd_interface
