// Body terms of the base-velocity step (module TI_STEP): the acceleration of
// a moving frame of reference and the terms that the explicit right-hand
// side of a 2D step adds after the advection term and the imposed pressure
// gradient (frame acceleration, Boussinesq buoyancy, quasi-2D friction,
// Lorenz force, Coriolis terms of a frame rotating about the axis).
//
// Every expression here was compiled with the variable list
// "t x y z p rkv sr" and is evaluated with seven values in that order; an
// expression handle that names no compiled function contributes 0.0, and no
// error text is examined.  The routines print nothing, keep their working
// data per call and write only their arguments and the base velocity's
// right-hand sides, so they may run in one task while other tasks evaluate
// expressions of their own.
#pragma once

#include "core/array.hpp"

namespace ti_step {

// Acceleration of the moving frame (gvar_movref) at the level being
// computed: with F_k the frame velocity at TIME - k DT (k = 0..3, the times
// formed by repeated subtraction of DT), g the time scheme's weight of the
// new level and a_0, a_1, a_2 those of the history levels, newest first, at
// the order ORDER_VELOCITY,
//   DUDT(i) = (g F_0 - ((a_0 F_1 + a_1 F_2) + a_2 F_3)) / DT.
// The frame velocity is sampled at the origin (x = y = z = p = sr = 0,
// rkv = RKV).  The w component is formed (and its function evaluated) only
// when NDIM is 3, WVEL_ACTIVE or ALL_COMPONENTS; otherwise DUDT(3) is left as
// it was.
void CALCULATE_MOVREF_DUDT(double (&DUDT)[3], bool ALL_COMPONENTS = false);

// The body terms of the base velocity, added to ADV_U_RHS, ADV_V_RHS (and
// ADV_W_RHS with WVEL_ACTIVE) in this order, each seeing what the previous
// left; the arrays must already hold the advection term plus the imposed
// pressure gradient.  The estimates are the running task's copies of the
// new level (S_EST only read under BOUSS_ACTIVE, W_EST only with the
// Coriolis terms).
//  1. frame acceleration: -MOVREF_DUDT(1) on u, -(2) on v, with WVEL_ACTIVE
//     -(3) on w, at every dof;
//  2. BOUSS_ACTIVE: u += BOUSS_SIGN BOUSS_FN_NUM s, boundary dofs through
//     INDX_U_TO_S, interior dofs by position (NBNDRY_U + m <-> NBNDRY_S + m);
//  3. QUASI2D_ACTIVE: QUASI2D_COEFF := the friction coefficient at
//     (TIME, 0, 0, 0, 0, RKV, 0), then u -= QUASI2D_COEFF u_est and
//     v -= QUASI2D_COEFF v_est; the coefficient is the caller's own (one
//     per task), left unchanged without the term;
//  4. LORENZ_ACTIVE: the x force at (TIME, x, y, z, p, RKV, 0) of every u
//     dof's node is added to u, the y force to v, with p the value of P_G at
//     the node (the pressure of the previous pass or step);
//  5. AXISYMMETRIC, AXIROTATE_ACTIVE and WVEL_ACTIVE: over every geometry
//     node n, v(INDX_X_TO_V(n)) += 2 OMEGA w_est(INDX_X_TO_W(n)), then
//     w(INDX_X_TO_W(n)) -= 2 OMEGA v_est(INDX_X_TO_V(n)); each statement forms
//     all its new values from the array as it stood before the statement, so
//     a dof shared by periodic partners receives its term once.
void add_body_terms_2d(const double (&MOVREF_DUDT)[3], core::View1<const double> U_EST,
                       core::View1<const double> V_EST, core::View1<const double> W_EST,
                       core::View1<const double> S_EST, double& QUASI2D_COEFF);

// The body terms of a 3D step, added to ADV_U_RHS, ADV_V_RHS and ADV_W_RHS
// (which hold the advection term plus the imposed pressure gradient): the
// frame acceleration -MOVREF_DUDT on all three components at every dof,
// then, with BOUSS_ACTIVE, the buoyancy of item 2 above on u only, from the
// new scalar level S_NEW, and with LORENZ_ACTIVE the Lorenz force of item 4
// (z the node's own; the statement gives no z component).
void add_body_terms_3d(const double (&MOVREF_DUDT)[3], core::View1<const double> S_NEW);

// The quasi-2D friction coefficient of the step: the QUASI2D function at
// (TIME, 0, 0, 0, 0, RKV, 0).  The 2D step takes it in item 3 above; a
// spectral-element/Fourier step takes it once and applies -c u_est, -c v_est
// to every mode alike (the term is linear).
double QUASI2D_FRICTION_COEFF();

} // namespace ti_step
