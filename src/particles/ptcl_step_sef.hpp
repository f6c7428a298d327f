// One particle step of a spectral-element/Fourier run: the history shift and
// refill from the newest modal velocity, the warm-up, injection, the stage
// rates of every element node and Fourier mode, the parallel Runge-Kutta
// advance in (xi1, xi2, z) and the removal of the particles that left.
#pragma once

#include <vector>

namespace ptcl_tracking {

// The particle step of Fourier runs (TRACK_STEP calls it while
// FOURIER_ACTIVE holds).
void TRACK_STEP_SEF();

// The nine complex stage arrays UF_XI*_N1 .. UF_XI*_N3 for every element
// node and stored mode: xi1 rates from Z2D1, Z2D2, xi2 rates from Z1D1,
// Z1D2 (real metric factors times the complex coefficients), z rates the w
// coefficients unchanged; N1 from the newest level, N2 and N3 from the four
// levels weighted by PTCL_TIME_WEIGHTS_HALF and _FULL.
void STAGE_FIELDS_SEF();

// The Runge-Kutta advance of particles 1..NUM_PTCLS over DT x TRACK_STEPS in
// one statically scheduled parallel region.  Every stage is evaluated in the
// particle's start element (the element's rows of each stage array read in
// place, weighted by the Lagrange basis of the stage point, the modes summed
// as ELEMENTAL_INTERP_SEF sums them); a stage point or end point outside it in the
// plane hands the particle to GUIDED_SEARCH_SEF.  In axisymmetric runs z is
// the angle and each stage's spanwise rate is divided by the radius of its
// own stage point (no turn in a stage whose radius is at most
// 9.999999960041972e-12).  z is then brought once into [0, SEF_SPAN].  The
// KEEP entry of a particle that left the domain is cleared.
void TRACK_ADVANCE_SEF(std::vector<unsigned char>& KEEP);

// Brings z into [0, span] by at most one correction each way: below 0 the
// span is added, then above the span it is subtracted.
inline double wrap_span(double z, double span) {
    if (z < 0.0) z = z + span;
    if (z > span) z = z - span;
    return z;
}

} // namespace ptcl_tracking
