// Velocity history and stage velocities of the particle tracker, and the
// start-up that prepares the tracker before particles move.
//
// The history holds the flow velocity of the last four tracking updates,
// newest first: _FIELD, _FIELD_OLD, _FIELD_OLDER, _FIELD_OLDEST, real vectors
// over each component's global numbering in plain runs (w only on
// hexahedra), complex (degree of freedom, NPLANES/2 + 1) arrays in Fourier
// runs (u, v and w always).  Every level is a block of its own, so a
// tracking update rotates the levels by exchanging handles
// (ROTATE_VEL_HISTORY).  The stage velocities are the rates of xi1, xi2, xi3
// at every element node at the start (_N1), middle (_N2) and end (_N3) of a
// tracking interval.
#pragma once

#include <complex>

#include "core/array.hpp"

namespace ptcl_tracking_data {

using RealLevel = core::Array<double, 1>;
using ModalLevel = core::Array<std::complex<double>, 2>;

extern RealLevel U_FIELD, U_FIELD_OLD, U_FIELD_OLDER, U_FIELD_OLDEST;
extern RealLevel V_FIELD, V_FIELD_OLD, V_FIELD_OLDER, V_FIELD_OLDEST;
extern RealLevel W_FIELD, W_FIELD_OLD, W_FIELD_OLDER, W_FIELD_OLDEST;
extern ModalLevel UF_FIELD, UF_FIELD_OLD, UF_FIELD_OLDER, UF_FIELD_OLDEST;
extern ModalLevel VF_FIELD, VF_FIELD_OLD, VF_FIELD_OLDER, VF_FIELD_OLDEST;
extern ModalLevel WF_FIELD, WF_FIELD_OLD, WF_FIELD_OLDER, WF_FIELD_OLDEST;

extern RealLevel U_XI1_N1, U_XI2_N1, U_XI3_N1;
extern RealLevel U_XI1_N2, U_XI2_N2, U_XI3_N2;
extern RealLevel U_XI1_N3, U_XI2_N3, U_XI3_N3;
extern ModalLevel UF_XI1_N1, UF_XI2_N1, UF_XI3_N1;
extern ModalLevel UF_XI1_N2, UF_XI2_N2, UF_XI3_N2;
extern ModalLevel UF_XI1_N3, UF_XI2_N3, UF_XI3_N3;

} // namespace ptcl_tracking_data

namespace ptcl_tracking {

// Releases every history level that exists; the stage arrays stay.
void DEALLOCATE_VEL_FIELD_STORAGE();
// Creates the real history at zero (u and v over NUMBER_U, NUMBER_V; w over
// NUMBER_W when NDIM is 3) and the nine real stage arrays of NEL_NODES.
void ALLOCATE_VEL_FIELD_STORAGE_SE();
// Creates the complex history at zero (u, v, w, NPLANES/2 + 1 columns) and
// the nine complex stage arrays of NEL_NODES rows.
void ALLOCATE_VEL_FIELD_STORAGE_SEF();
// Replaces the history by new zero storage of the kind of run in force and
// writes one empty line.  A size that does not fit, or storage that cannot
// be obtained, stops the program (status 1) with an allocation error.
void ALLOCATE_VEL_FIELD_STORAGE();
// Prepares the tracker: velocity storage, side adjacency, time weights; arms
// the injection counter when injection is on; and restarts the count of
// stored velocity levels, since the history is zero again.
void TRACK_PARTICLES_INIT();

// Rotates the levels of every history that exists by exchanging handles:
// the oldest storage becomes the new _FIELD level, the others age by one.
void ROTATE_VEL_HISTORY();

} // namespace ptcl_tracking
