// Symmetry boundaries (module TI_SYMMETRY): the velocity on boundary sides
// whose u digit of the boundary code is 5 is made tangential with zero
// vorticity after the viscous substep.  Where the viscous solves impose the
// symmetry condition themselves (module SYMMETRY_ROWS: planar and
// axisymmetric base flows, hexahedral runs, axisymmetric Fourier runs) the
// step loops call these corrections only when the run skips that substep.
#pragma once

#include "core/array.hpp"

namespace ti_symmetry {

// Corrects one pair of 2D velocity arrays in place: U_GLBL over the u
// numbering (NUMBER_U entries), V_GLBL over the v numbering (NUMBER_V).
//
// Every element is gathered into element copies.  In an element with
// symmetry sides, sides 1..4 are taken in turn: the u and v values of the
// side's N nodes are replaced by the solution of a dense system of order 2N
// that asks, at each side node, for n . u = 0 (with the node's outward
// normal) and dv/dx - du/dy = 0 (the element's own derivative operators, all
// other nodes of the element held at their current copies, so a later side
// sees an earlier side's new values).  A side whose system has a zero pivot
// is left uncorrected.  In axisymmetric runs a side lying wholly on the axis
// (radius <= mesh::AXIS_RADIUS at every node) is skipped.  Then the
// copies at the corner of two adjacent symmetry sides of the element are set
// to 0 (also when one of the sides was skipped).  Last every boundary dof of
// u and v gets the WE-weighted mean of its element copies; a dof that no
// correction touched keeps its value up to rounding.  Interior dofs are not
// written.
//
// Keeps no state; all work storage belongs to the calling thread, so
// different threads may correct different arrays at once.  Prints nothing.
void SYMMETRY_BNDRY_CORRECTION_2D(core::View1<double> U_GLBL, core::View1<double> V_GLBL);

// Corrects the three velocity arrays of a hexahedral run in place: U_GLBL,
// V_GLBL, W_GLBL over the u, v and w numberings.
//
// Every element is gathered into element copies.  In an element with
// symmetry faces (u digit of the face's boundary code 5), faces 1..6 are
// taken in turn: the u, v and w values of the face's N*N nodes are replaced
// by the solution of a dense system of order 3N*N that asks, at each face
// node, for n . u = 0 and for zero vorticity along the face's two tangents
// (the element's own derivative operators, every other node of the element
// held at its current copy, so a later face sees an earlier face's new
// values: a node on two symmetry faces takes the later face's value).  A
// face whose system has a zero pivot is left uncorrected.  Last every
// boundary dof of u, v and w gets the WE-weighted mean of its element
// copies; a dof that no correction touched keeps its value up to rounding,
// a Dirichlet dof on the rim of a symmetry face included.  Interior dofs are
// not written.
//
// A face's system depends on the geometry alone: its LU factors are kept
// from call to call (up to 64 MB) and reused while the system is unchanged
// entry for entry, which gives the same bits as factorising it anew.  Other
// work storage belongs to the calling thread.  Prints nothing.
void SYMMETRY_BNDRY_CORRECTION_3D(core::View1<double> U_GLBL, core::View1<double> V_GLBL,
                                  core::View1<double> W_GLBL);

// The face correction of one element on its element copies (NPEREL values
// of u, v and w in local node order): the systems of the faces whose FLAGS
// entry (faces 1..6) is set, in face order.  The part of the correction
// above that the benchmarks and tests time or probe alone.
void CORRECT_SYMMETRY_FACES(int E, const bool (&FLAGS)[6], double* U_LOCAL, double* V_LOCAL, double* W_LOCAL);

} // namespace ti_symmetry
