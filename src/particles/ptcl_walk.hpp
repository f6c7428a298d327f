// Point evaluation of Fourier fields at particles, and the walks that carry a
// particle across element sides when its Runge-Kutta step leaves its
// element.  Every routine here runs on the threads of the parallel particle
// loops: it reads shared data that nothing changes while those loops run,
// writes only its arguments, keeps nothing between calls and allocates
// nothing on the heap (apart from the rare 3D traverse-failure report).
#pragma once

#include <complex>

#include "core/array.hpp"

namespace ptcl_tracking {

// Largest number of legs of one walk.  A walk that reaches it ends where it
// stands, in its current element.
constexpr int MAX_WALK_LEGS = 1000;

// Value at POINT = (xi1, xi2, z) of the real field whose Fourier
// coefficients at the nodes of one quadrilateral element are VALS: entry
// (l, K) at VALS[(K - 1) * LD + (l - 1)] for local node l = 1..NPEREL and
// stored mode K = 1..NPLANES/2 + 1 (LD >= NPEREL; LD = NPEREL for a compact
// block).  Re c_1 + 2 sum over K >= 2 of (Re c_K cos(w_K z) - Im c_K
// sin(w_K z)), c_K the in-element interpolant of column K and w_K =
// SEF_Z_OMEGAS(K); the phase is formed as w_K (SEF_SPAN - z).  z is taken as
// given (not reduced to the span); with one stored mode z plays no part.
void ELEMENTAL_INTERP_SEF(core::View1<const double> POINT, const std::complex<double>* VALS, long LD,
                          double& RESULT);

// Walk of particle PTCL_NUM over one tracking interval DT x TRACK_STEPS in a
// plain run, from its stored element and coordinates, with the first-stage
// parametric velocity (U_XI1_N1 ..) interpolated at the start of every leg
// and held along the leg.  A leg ends on the first side the path meets
// (exit times only for rates beyond 9.999999974752427e-07; ties to the
// lower side number) or where the time runs out.  Crossing a side: on
// quadrilaterals the exit point is carried over by the side's CONV; on
// hexahedra it is located afresh in physical space, in the neighbour across
// the face first (so that a path through an edge or a vertex goes on into
// the element it enters, crossing one face after the other), and only when
// that element does not hold it in the whole mesh without the element left;
// a located point that misses the exit point by more than
// 9.999999960041972e-12 in a coordinate is reported on standard output
// (the walk goes on).  NEXT_EL = 0: the particle left through a domain side
// (or, on hexahedra, was not found); the coordinates then hold the entry
// point of the last element reached, or the caller's values.  A walk that
// returns across the side it has just crossed without using time (a flow
// converging onto a shared side), or that reaches MAX_WALK_LEGS legs, ends
// with the particle where it stands.  NEXT_XI3 is read and written only on
// hexahedra.
void GUIDED_SEARCH(int PTCL_NUM, int& NEXT_EL, double& NEXT_XI1, double& NEXT_XI2,
                   double* NEXT_XI3 = nullptr);

// The same walk in a Fourier run on a quadrilateral mesh: the velocity of a
// leg is evaluated from UF_XI1_N1, UF_XI2_N1 and UF_XI3_N1 at (xi1, xi2, z);
// z moves with the third rate (divided by the radius interpolated from
// LOCAL_Y at the leg's start in axisymmetric runs, no motion where that
// radius is at most 9.999999960041972e-12) and never ends a leg; crossings
// map xi1 and xi2 by CONV and keep z.  In an axisymmetric run whose span is
// a full turn, a particle that reaches a domain side lying on the axis (both
// ends below y = 9.999999960041972e-12) passes through the axis: it is put
// back just inside its element, z turned by pi, and walks on.  Prints
// nothing.
void GUIDED_SEARCH_SEF(int PTCL_NUM, int& NEXT_EL, double& NEXT_XI1, double& NEXT_XI2,
                       double& NEXT_XI3);

} // namespace ptcl_tracking
