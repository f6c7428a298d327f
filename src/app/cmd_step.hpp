// Stepping: the STEP command and the routines that every stepping command
// shares (DO_STEPS, STEP_AND_TRACK, WRITE_TIMING_STATS).
#pragma once

namespace cmd_interface {

// STEP [num_steps]: refused before INIT; otherwise rebuilds the operators a
// new RKV or time step made stale, zeroes the timing accumulators, takes num_steps steps (1 when absent or below 1) through
// STEP_AND_TRACK after an empty line and prints the timing report.
void command_step();

// Hands NSTEPS steps to the step loop of the run (3D, spectral-element/
// Fourier or 2D; only the 2D loop runs backward when FORWARD is false).
// Does nothing while KEEP_STEPPING is false.  After INIT, operators that a
// new RKV or time step made stale are rebuilt first.
void DO_STEPS(int NSTEPS, bool FORWARD);

// NUM forward steps through DO_STEPS; with particle tracking on, cut at
// multiples of TRACK_STEPS counted over every stepping command
// (TRACK_STEP_COUNTER), with a tracking step after each completed chunk.
void STEP_AND_TRACK(int NUM);
// The same with the two actions given (the schedule of the chunks).
using StepAction = void (*)(int NSTEPS, bool FORWARD);
using TrackAction = void (*)();
void STEP_AND_TRACK(int NUM, StepAction do_steps, TrackAction track_step);

// Prints the timing report of the steps taken between the two wall-clock
// readings: total and substep times, the sparse-solve times (divided by
// NUM_THREADS when scalar, perturbation or Fourier fields run their tasks on
// several threads), the transforms in Fourier runs and the scalar's time.
void WRITE_TIMING_STATS(double START_TIME, double END_TIME);

// Sets every timing accumulator to 0.
void ZERO_TIMING_STATS();

} // namespace cmd_interface
