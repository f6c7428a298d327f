// One particle step of the tracker in plain (non-Fourier) runs: the history
// shift, the wait for a full history, injection, the parametric stage
// velocities, the optional random walk, the parallel Runge-Kutta advance and
// the removal of the particles that left the domain.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ptcl_tracking {

// One particle step of the run in force, closed by one empty line.  The
// stepping commands call it after every TRACK_STEPS flow steps while
// tracking is on.
void TRACK_STEP();
// The particle step of planar, axisymmetric and hexahedral runs.
void TRACK_STEP_SE();

// Stage-one rates (U_XI*_N1) from the newest history level at every element
// node, and the mid- and end-interval rates (U_XI*_N2, U_XI*_N3) from the
// four levels weighted by PTCL_TIME_WEIGHTS_HALF and _FULL.
void STAGE_ONE_FIELDS();
void STAGE_TWO_THREE_FIELDS();

// The Runge-Kutta advance of particles 1..NUM_PTCLS over DT x TRACK_STEPS
// in one statically scheduled parallel region; the entry of a particle that
// left the domain is cleared in KEEP (NUM_PTCLS entries, all set on entry).
void TRACK_ADVANCE_SE(std::vector<unsigned char>& KEEP);
// The gate of a particle step after the velocity history has moved on:
// counts the stored velocity fields up to three and the flow steps between
// injections (injecting when they are due), prints why the particles stay
// where they are when they do, and says whether they are advanced now.
bool particles_may_advance();
// Appends one particle per injector behind the particles held, with the
// identifiers that follow the largest one in use (1, 2, .. when none is).
void INJECT_PARTICLES();
// Drops the particles whose KEEP entry is clear, keeping the order of the
// others; with no survivor the particle arrays are left as they are.
void REMOVE_LOST_PARTICLES(const std::vector<unsigned char>& KEEP);

// Inverse of the standard normal distribution function for 0 < p < 1
// (Wichura's algorithm AS 241, about 1e-16 relative).
double INV_NORMAL(double p);
// Gaussian variates from a 32-bit engine: one engine output k per variate,
// mean + sigma x INV_NORMAL((k + 0.5) / 2^32).
void GAUSSIAN_DRAWS(std::mt19937& stream, double* out, long n, double mean, double sigma);

// The random stream of the particle walk: created, seeded with 777, at the
// first diffusing particle step and kept for the rest of the run.  Null
// before that.
std::mt19937* DIFFUSION_STREAM();
// Forgets the stream, so that the next diffusing step starts it afresh.
void DISCARD_DIFFUSION_STREAM();
// Replaces the stream by a copy of STATE (a particle restart), or forgets it
// when STATE is null.
void SET_DIFFUSION_STREAM(const std::mt19937* STATE);

// The random displacement of every particle (only while PTCL_DIFFUSION is
// on): sigma = sqrt(2 DT TRACK_STEPS / (RKV SCHMIDT_NUMBER)) per physical
// direction; particles that leave their element are located anew, those
// that leave the domain are dropped at once.
void TRACK_DIFFUSE_SE();

} // namespace ptcl_tracking
