// Flow quantities at one point (x, y, z) of a spectral-element/Fourier run,
// reconstructed from the stored spanwise modes of the newest level.
#pragma once

#include <array>
#include <complex>
#include <string>
#include <string_view>
#include <vector>

#include "output/data_file.hpp"

namespace ptcl_tracking {

// Position, velocity, pressure (the total pressure, parameters::
// total_pressure), the nine gradient components (z derivatives taken along
// the Fourier direction: with respect to the angle in axisymmetric runs), the
// strain-rate magnitude and, with the scalar, s and its gradient at one
// point.
struct SefSample {
    double X_VAL = 0.0, Y_VAL = 0.0, Z_VAL = 0.0;
    double U = 0.0, V = 0.0, W = 0.0;
    double DUDX = 0.0, DUDY = 0.0, DUDZ = 0.0;
    double DVDX = 0.0, DVDY = 0.0, DVDZ = 0.0;
    double DWDX = 0.0, DWDY = 0.0, DWDZ = 0.0;
    double SR = 0.0, P = 0.0;
    double S = 0.0, DSDX = 0.0, DSDY = 0.0, DSDZ = 0.0;   // with the scalar only
};

// Modal arrays of one evaluation: u, v, w, p, the nine velocity gradients,
// s and its three gradients.
constexpr int SEF_SAMPLE_ARRAYS = 17;

// Work storage of one evaluation: the element's modal coefficients of u, v,
// w, p, the nine derivatives and (with the scalar) s and its three
// derivatives, NPEREL x (NPLANES/2 + 1) each.  Sized once
// (per thread in the particle loop) and reused for any number of points.
struct SefPointScratch {
    std::vector<std::complex<double>> work;
    // Sizes the storage for the run's NPEREL and stored mode count.
    void size_for_run();
};

// Evaluates the flow at the parametric point (xi1, xi2) of element ELEM and
// the physical z PARA_COORDS[2].  The gradients are the modal sums of the
// element derivatives of each mode (i omega_k for z); the strain rate is the
// largest eigenvalue of the rate-of-strain tensor, in cylindrical form on
// axisymmetric runs (without the 1/r terms on the axis).  Re-entrant for
// callers with scratch of their own (sized by size_for_run); allocates
// nothing.
void CALC_SAMPLED_POINT_INFO_SEF(int ELEM, const std::array<double, 3>& PARA_COORDS, SefSample& OUT,
                                 SefPointScratch& SCRATCH);

// The 18 column titles of a Fourier-run sample file (22 with the scalar: s
// and its gradient after p), each right-aligned in 25 characters
// (cylindrical ones on axisymmetric runs), with "ID" last when with_id.
std::string SEF_SAMPLE_HEADER(bool with_id);
// The 18 (22) values of one sample line at the current time, each in the general
// 25-character field.
std::string SEF_SAMPLE_LINE(const SefSample& S);

// SAMPLE on a Fourier run: locates (X, Y) in the mesh, evaluates at z = Z and
// appends one line of 18 values (22 with the scalar) to FILENAME (created with its header when
// missing).  A point outside the mesh prints the warning line and touches no
// file; a file that cannot be opened or written prints its "Error!" line.
void GET_SAMPLED_POINT_SEF(std::string_view FILENAME, double X, double Y, double Z);

// The particle samples of a Fourier run: the flow at every particle (its
// element, xi1, xi2 and its spanwise position PTCL_XI3), evaluated in one
// parallel loop with scratch per thread, then appended to FILENAME on the
// calling thread in particle order, one line of 18 (22) values and the
// identifier (I25) per particle; a missing file is created with its header
// first, also when there are no particles.  The file does not depend on
// the number of threads.  False when the file could not be created or
// written (or the result storage could not be had); the console hears of it
// only when messages.not_written is given (see data_file::append; storage
// that could not be had is reported as a file that could not be opened).
bool SAVE_PTCL_SAMPLE_DATA_SEF(std::string_view FILENAME, const data_file::Messages& messages = {});

} // namespace ptcl_tracking
