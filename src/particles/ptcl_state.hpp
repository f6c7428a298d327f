// The particle list of the particle tracker (module PTCL_TRACKING_DATA): the
// tracked particles, each held as its element, its parametric coordinates
// there and its identifier.  Seeding, injection, removal and the particle
// restart loader fill and resize the list; the writers only read it.
#pragma once

#include "core/parameters.hpp"
#include "core/array.hpp"

namespace ptcl_tracking_data {

// Number of particles in the domain (0 when the program starts): entries
// 1..NUM_PTCLS of the arrays below are valid.  One variable with the run
// state of the same name.
using parameters::NUM_PTCLS;

// Element (1..NELEM) of each particle; a particle that leaves the domain is
// removed and the arrays compacted.
extern core::Array<int, 1> PTCL_ELEM;
// Parametric coordinates in [-1, 1] inside PTCL_ELEM, named by the tensor
// index of ELEM_NUM_MAP (xi1 along the first index).  In a Fourier run on a
// quadrilateral mesh PTCL_XI3 holds the physical position along the Fourier
// direction (the azimuthal angle in radians when axisymmetric).
extern core::Array<double, 1> PTCL_XI1, PTCL_XI2, PTCL_XI3;
// Identifier of each particle, kept for its whole life.
extern core::Array<int, 1> PTCL_ID;

} // namespace ptcl_tracking_data
