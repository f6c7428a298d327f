// The step loop of spectral-element/Fourier runs (module TI_STEP): a 2D mesh
// whose fields are complex Fourier modes along z.  Each step extrapolates
// the levels, forms the advection term of every mode pseudo-spectrally and
// then solves pressure and diffusion of all modes in one parallel region.
#pragma once

#include <complex>
#include <span>
#include <string>

#include "timeint/se_fourier.hpp"
#include "timeint/ti_step.hpp"

namespace ti_step {

using se_fourier_data::ModalArray;

// Takes NSTEPS steps (none, and nothing printed, when NSTEPS < 1), always
// forward in time, at the orders the time scheme gives each step (lower
// while the history levels are short: after an INIT whose initial field
// gives no history, or a change of DT).  Per step: TIME += DT; under FREEZE_BASE the newest levels
// are copied into the ones before and the step goes on to its report;
// otherwise the levels rotate, the new level is extrapolated with the
// previous level's Dirichlet rows, the frame acceleration is formed, the
// Dirichlet values of the new time are sampled on the planes (p with
// DO_PRESSURE, u, v, w with DO_DIFFUSION, s with the scalar), the advection
// term of the estimate is formed (timed into TIME_ADVECTION) and
// SEF_MODE_SOLVES completes every mode.  The step driver (DRIVE_STEPS) does
// the rest: checks, progress line, stopping test and monitor lines.
// Divergence stops the program (status 1).  In axisymmetric
// runs x is the axis, y the radius and the Fourier direction the azimuth.
void TIME_STEP_FOURIER3D(int NSTEPS);

// The inputs of one step's mode region: the advection terms of the step
// (read only when DO_ADVECTION; FS only with the scalar) and the frame
// acceleration (zero unless MOVREF_ACTIVE).
struct FourierStepTerms {
    // The advection terms: column K - FIRST_MODE + 1 holds mode K (across
    // processes they hold the rank's own modes alone).
    const ModalArray* FU;
    const ModalArray* FV;
    const ModalArray* FW;
    const ModalArray* FS;
    double MOVREF_DUDT[3];
    // The quasi-2D friction coefficient of the step (QUASI2D_ACTIVE).
    double QUASI2D_COEFF = 0.0;
    // The velocity and scalar orders of the step (the time scheme's, as
    // SCHEME_STEP returns them), lower while the history levels are short.
    int ORDER_VEL = 3, ORDER_S = 3;
    int FIRST_MODE = 1;
};

// The wall clock of the phase times of a mode (seconds); tests may replace
// it.  Called from every thread of the mode region.
using ModeClock = double (*)();
extern ModeClock MODE_CLOCK;

// The per-mode solve region of a step: modes 1..NPLANES/2 + 1 on a team of
// the threads the run may use (the calling thread alone for a single mode).
// On one thread, and without the viscous substep, each mode is done by
// DO_TIME_STEP_FOURIER_MODE, in contiguous blocks of modes.  Otherwise each
// mode is two tasks, its explicit stage and pressure and then its Helmholtz
// solves, and the 2M tasks go to the threads as they come free (the
// intermediate values of every mode kept in storage of the run), so that a
// team of any size gets even shares.  The phase times of a mode are added to
// TIME_ADVECTION, TIME_PRESSURE and TIME_DIFFUSION (atomically) times 1 over
// the team size inside a team, 1 otherwise.  Work storage is kept per thread
// from step to step.  Returns whether a value of the new level of u, v or w
// is broken (has_broken_value) and the largest part of a value, each column
// scanned by the thread that finished it while it is fresh.
NewestLevel SEF_MODE_SOLVES(const FourierStepTerms& TERMS);

// Whether a value is NaN in a part or has a modulus beyond the largest
// finite double (the test of the divergence check).
bool has_broken_value(std::span<const std::complex<double>> X);
// The largest |real part| or |imaginary part| of X, with broken set as by
// has_broken_value.
double largest_part(std::span<const std::complex<double>> X, bool& broken);

// The rest of the step of mode K (column K) on the calling thread: explicit
// forcing and predictor from the completed levels G2, G1, G0, the scalar's
// explicit stage, the pressure (right-hand side with the high-order
// condition when HIGH_ORDER_PBC, solve into PF_G(:, K), projection; or
// PF_G(:, K) = 0 without DO_PRESSURE), the Helmholtz solves into column K of
// the newest levels, v and w of axisymmetric runs through the swirl
// variables v + i w and v - i w (or, without DO_DIFFUSION, the time
// scheme's new level without a viscous substep: the intermediate values over
// the weight of the new level on the free and interior rows; in
// axisymmetric runs divided by the radius off the axis and set by the
// mode's axis rule on it), and with SYMMETRY_BC_ACTIVE the symmetry sides: in axisymmetric
// runs with the viscous substep as constraints of the u and swirl solves,
// otherwise by the symmetry correction of the real and the imaginary parts
// of u and v (mode 0: the imaginary parts become 0).  Writes only column K of the newest
// levels and of PF_G, and the time totals.
void DO_TIME_STEP_FOURIER_MODE(int K, const FourierStepTerms& TERMS);

} // namespace ti_step
