// The flow vector set (module TI_VECT): the base-flow fields that the
// substeps, step loops, restart files and writers share.
//
// Every member is reached through its module handle at each use: the step
// loops rotate the four history levels of a variable by exchanging their
// storage (core::Array::swap), so a reference or view kept across a rotation
// would name another level.  A member is created once, zero-filled, the first
// time the run needs it and is never re-created, cleared or freed here;
// other subsystems (the restart readers) may give it new storage.
#pragma once

#include "core/array.hpp"

namespace ti_vect {

// ---- history levels: _G3 newest (time t), _G2 t - dt, _G1 t - 2 dt, _G0 oldest
// Indexed by the variable's degree of freedom 1..NUMBER_U (V, W, S alike).
extern core::Array<double, 1> U_G3, U_G2, U_G1, U_G0;
extern core::Array<double, 1> V_G3, V_G2, V_G1, V_G0;
// Only when the mesh is hexahedral, or a third velocity component or
// perturbation fields have been switched on.
extern core::Array<double, 1> W_G3, W_G2, W_G1, W_G0;
// Only with the scalar.
extern core::Array<double, 1> S_G3, S_G2, S_G1, S_G0;
// The pressure, one level, 1..NUMBER_P.
extern core::Array<double, 1> P_G;

// ---- velocity gradients of the newest level at every element node ------------
// Quadrilateral meshes without Fourier planes; element-node index
// (e-1)*NPEREL + j.  The w pair only with the third velocity component.
extern core::Array<double, 1> DUDX_EL3, DUDY_EL3, DVDX_EL3, DVDY_EL3;
extern core::Array<double, 1> DWDX_EL3, DWDY_EL3;

// ---- explicit terms of the step being taken, per degree of freedom -----------
// Created at INIT (not in Fourier runs); ADV_W_RHS under the w levels' rule.
extern core::Array<double, 1> ADV_U_RHS, ADV_V_RHS, ADV_W_RHS;

// Gives VECT_PTR storage for max(length, 0) zeros when it has none; a vector
// that has storage (also of length 0, or of another length) is left alone.
void CHECK_ASSOC_AND_ZERO_PTR(core::Array<double, 1>& VECT_PTR, int length);

// Creates every member of the set that the current sizes and switches call
// for and that has no storage yet: the u and v levels and P_G always, the w
// levels (NDIM 3, WVEL_ACTIVE or PERT_ACTIVE), the s levels (SCALAR_ACTIVE),
// the u and v gradients (NDIM 2 without FOURIER_ACTIVE) and the w gradients
// (the same with WVEL_ACTIVE).  Called once at start-up and at every INIT.
void ALLOC_FLOW_VECTORS();

} // namespace ti_vect
