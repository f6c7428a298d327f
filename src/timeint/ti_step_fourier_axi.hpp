// The cylindrical stages of a mode of an axisymmetric spectral-element/
// Fourier run (x axial, y = r radial, the Fourier direction the azimuth):
// the damping of the advection term near the axis, the Coriolis terms of a
// frame rotating about the axis, the radius weighting of the intermediate
// fields, and the change to the swirl variables v + i w and v - i w, whose
// Helmholtz operators decouple, and back.
//
// Every routine writes only its arguments and keeps no state, so the threads
// of the mode region may run them at the same time on their own vectors.
#pragma once

#include <complex>
#include <span>

namespace ti_step::axi {

using cplx = std::complex<double>;

// Near-axis damping of the advection part of mode K's forcing: only when
// AXISYMMETRIC, K >= 3 and FILTER_DIST > 0 (modes 1 and 2 are never damped),
// every entry whose RADIUS is strictly below FILTER_DIST is multiplied by
// RADIUS / FILTER_DIST (both parts); the others are left alone.
void NEAR_AXIS_DAMPING(int K, std::span<cplx> ADV, std::span<const double> RADIUS);

// The Coriolis terms of a frame rotating about the axis at OMEGA, with
// f = OMEGA + OMEGA: over every geometry node x (X_TO_V, X_TO_W hold the
// 1-based v and w dofs of node x), ADV_V(v) += f W_EST(w), then
// ADV_W(w) -= f V_EST(v).  Each statement forms its new values from the
// array as it stood before it, so a dof shared by periodic partners gets its
// term once.  NEXT is scratch of at least X_TO_V.size() entries.
void ADD_AXIS_CORIOLIS(double OMEGA, std::span<cplx> ADV_V, std::span<cplx> ADV_W, std::span<const cplx> V_EST,
                       std::span<const cplx> W_EST, std::span<const int> X_TO_V, std::span<const int> X_TO_W,
                       std::span<cplx> NEXT);

// G(i) := G(i) RADIUS(i), a real factor on both parts.
void WEIGHT_BY_RADIUS(std::span<cplx> G, std::span<const double> RADIUS);

// PLUS(v) := V(v) + i W(w) and MINUS(w) := V(v) - i W(w) at every geometry
// node, v and w its 1-based dofs in the two numberings.
void TO_SWIRL_VARIABLES(std::span<const cplx> V, std::span<const cplx> W, std::span<const int> X_TO_V,
                        std::span<const int> X_TO_W, std::span<cplx> PLUS, std::span<cplx> MINUS);

// The inverse: V(v) := (PLUS(v) + MINUS(w)) / 2 and
// W(w) := (i / 2) (MINUS(w) - PLUS(v)) at every geometry node.
void FROM_SWIRL_VARIABLES(std::span<const cplx> PLUS, std::span<const cplx> MINUS, std::span<const int> X_TO_V,
                          std::span<const int> X_TO_W, std::span<cplx> V, std::span<cplx> W);

} // namespace ti_step::axi
