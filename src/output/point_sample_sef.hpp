// Flow quantities at one point (x, y, z) of a spectral-element/Fourier run,
// reconstructed from the stored spanwise modes of the newest level.
#pragma once

#include <array>
#include <string_view>

namespace ptcl_tracking {

// Position, velocity, pressure, the nine gradient components (z derivatives
// taken along the Fourier direction: with respect to the angle in
// axisymmetric runs) and the strain-rate magnitude at one point.
struct SefSample {
    double X_VAL = 0.0, Y_VAL = 0.0, Z_VAL = 0.0;
    double U = 0.0, V = 0.0, W = 0.0;
    double DUDX = 0.0, DUDY = 0.0, DUDZ = 0.0;
    double DVDX = 0.0, DVDY = 0.0, DVDZ = 0.0;
    double DWDX = 0.0, DWDY = 0.0, DWDZ = 0.0;
    double SR = 0.0, P = 0.0;
};

// Evaluates the flow at the parametric point (xi1, xi2) of element ELEM and
// the physical z PARA_COORDS[2].  The gradients are the modal sums of the
// element derivatives of each mode (i omega_k for z); the strain rate is the
// largest eigenvalue of the rate-of-strain tensor, in cylindrical form on
// axisymmetric runs (without the 1/r terms on the axis).  Re-entrant.
void CALC_SAMPLED_POINT_INFO_SEF(int ELEM, const std::array<double, 3>& PARA_COORDS, SefSample& OUT);

// SAMPLE on a Fourier run: locates (X, Y) in the mesh, evaluates at z = Z and
// appends one line of 18 values to FILENAME (created with its header when
// missing).  A point outside the mesh prints the warning line and touches no
// file; a file that cannot be opened or written prints its "Error!" line.
void GET_SAMPLED_POINT_SEF(std::string_view FILENAME, double X, double Y, double Z);

} // namespace ptcl_tracking
