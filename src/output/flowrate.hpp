// Flow rates and scalar fluxes through the boundaries (module FLOWRATE):
// per-boundary integrals over the tagged element sides (quadrilateral meshes)
// or faces (hexahedral meshes), appended as one line per call to a data file.
#pragma once

#include <string>
#include <string_view>

namespace flowrate {

// A column title of the data files: prefix (23 characters) followed by the
// boundary number in two digits, "0" and the digit below 10, "**" from 100.
std::string boundary_title(std::string_view prefix, int bndry);

// FLOWRATE on quadrilateral meshes: for every boundary 1..NUM_BNDRYS the
// integral of u.n over its sides, per unit depth in planar runs, times 2 pi r
// in axisymmetric runs and times SEF_SPAN (and r when axisymmetric) for the
// spanwise mean (mode 0) of a Fourier run.  Prints which velocity it uses and
// appends TIME and the rates to the file (E25.17 fields, one trailing blank),
// creating it with its header.  False when the file could not be written
// (reported on the console).
bool WRITE_FLOW_RATES_2D(std::string_view FILENAME);
// The same on hexahedral meshes: the integral of u.n over the tagged faces,
// without a console line about the velocity.
bool WRITE_FLOW_RATES_3D(std::string_view FILENAME);

// FLUX on quadrilateral meshes: per boundary the integral of grad(s).n and of
// its absolute value (taken node by node), with the factors of the flow
// rates; the newest scalar, or the real part of its mode 0 in Fourier runs.
// Needs the scalar field.  The data lines have no trailing blank.
bool WRITE_SCALAR_FLUXES_2D(std::string_view FILENAME);
// The same on hexahedral meshes (the base scalar, no factor, no field line).
bool WRITE_SCALAR_FLUXES_3D(std::string_view FILENAME);

} // namespace flowrate
