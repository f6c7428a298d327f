// Spanwise Fourier coefficients and spanwise autocorrelations of the velocity
// at one point of the mesh plane of a spectral-element/Fourier run.
#pragma once

#include <string_view>

namespace ptcl_tracking {

// Appends to FILENAME (created with its header when missing) the time, the
// point and, for every stored mode, the real and imaginary parts of u, v and
// w interpolated at (X, Y).  A point outside the mesh prints a warning and
// touches no file; a file that cannot be opened or written is reported in
// one "Error!" line.  False when nothing was written.
bool GET_SAMPLED_FOURIER_MODES(std::string_view FILENAME, double X, double Y);

// Appends NADV + 1 lines to FILENAME: the spanwise autocorrelation of u, v
// and w at (X, Y) about the spanwise mean, each normalised by its value at
// zero separation when that exceeds 1e-11, at the separations 0,
// SEF_SPAN / NADV, ..., SEF_SPAN.  Failures as GET_SAMPLED_FOURIER_MODES.
bool GET_SAMPLED_AUTOCORRELATION_SE_FOURIER(std::string_view FILENAME, double X, double Y);

} // namespace ptcl_tracking
