// Viscous substeps (module TI_DIFFUSION): the implicit Helmholtz solves that
// end a time step, one per velocity component and one for the scalar, with
// the boundary fluxes of outlet and prescribed-gradient sides.
//
// ORDER, where given, is the time order of the step: 1 or 2 below the full
// order solve with the operators of that order's Helmholtz constant (built
// before the step by element::PROVIDE_STEP_ORDER_OPERATORS), 0 or the full
// order with INIT's.  Where LOWER_ORDERS_ITERATE holds, the velocity and
// scalar solves of a lower order (of the base flow and of the perturbation
// fields) are made with INIT's operators instead, by conjugate gradients
// preconditioned by INIT's factorisation, to the rounding of a direct solve
// of their own operator (which is then never built); they start from the
// estimate that the solution vector holds on entry (ti_diffusion_ramp.cpp).
//
// Each solve works on the numbering of its variable: free boundary dofs
// first, Dirichlet dofs after them, interior dofs element by element.  The
// matrices (condensed, assembled and factorised at INIT with the Helmholtz
// constant of the time scheme) are the per-field operator sets of module
// ELEMENT; the right-hand side is formed here with the current RKV, DT and
// SCALAR_DIFF.
//
// The routines keep no state; their work storage belongs to the calling
// thread, so the base-velocity, scalar and perturbation tasks of a step may
// solve at the same time, each on its own arrays and operator set.  They
// print nothing, return no status and examine neither the solver's error
// code nor an expression's error text.
#pragma once

#include <atomic>
#include <cstddef>

#include "core/array.hpp"

namespace boundary_flux {
struct ContinuityLevels;
}

namespace ti_diffusion {

// Whether the viscous substeps of a start below the full order solve with
// INIT's operators by conjugate gradients (element::LOWER_ORDERS_BY_ITERATION
// says where the operators allow it): then a step loop builds no operators
// for those orders.  The one place that decides it, for the substeps here
// and the step loops alike.
bool LOWER_ORDERS_ITERATE();
// The same for the Fourier modes of SE/Fourier runs, which iterate only in
// planar runs (the cylindrical stages of axisymmetric ones solve every order
// with operators of its own); their step loop and their substeps ask it.
bool MODES_ITERATE_LOWER_ORDERS();

// The most conjugate-gradient iterations of the velocity and scalar solves
// of a lower order made with INIT's operators (see above) since it was last
// set, for tests and benchmarks.
extern std::atomic<int> LAST_RAMP_ITERATIONS;

// Gives back the work vectors that the solves of the lower orders keep on
// every thread that made one (a start's or a DT change's first steps): the
// steps at the full orders never read them, and the next solve of a lower
// order takes them anew.  Called between steps, outside the solves.
void GIVE_BACK_RAMP_VECTORS();
// The bytes those vectors hold now, over every thread.
size_t RAMP_VECTOR_BYTES();

// Velocity component u of field FIELD_INDEX (k; the base flow is 0) solves
//   (K + lambda M) u_new = (RKV/DT) M u_hat + b,
// with lambda the velocity's Helmholtz constant of the full order (the
// weight of the new level times RKV/DT), u_hat = VEL_GLOBAL (NUMBER_U
// entries, read only) and M the assembled diagonal mass 1/INV_MG_U.  b holds, at the free dofs 1..NMH_FIELDS_U(k):
//  - at the nodes of the u outlet set, the weighted outward normal times the
//    gradient of the field that VEL_NEXT_GLOBAL holds on entry, taken in the
//    element that lists the node (derivatives are formed only on the
//    elements of ELEMS_WITH_OUTLETBC_VEL, whose list tests the u digit of
//    the code; a node listed by another element gets no outlet flux);
//  - at the nodes of the u prescribed-gradient set, the sum over the node's
//    parts (one per boundary through it) of the part's weight times that
//    boundary's u expression evaluated at (t, x, y, z, p, rkv, sr) =
//    (TIME, node, 0 in 2D, P_G at the node, RKV, 0), so that where two
//    boundaries meet each brings its own gradient; both fluxes add where a
//    node carries both.
// In axisymmetric runs both fluxes carry the node's radius, as the
// operators' volume terms do.
// VEL_NEXT_GLOBAL (NUMBER_U entries): on entry its Dirichlet block holds the
// values of the new level; on return the dofs NMH_FIELDS_U(k)+1..NMH_U (the
// axis dofs that field k holds at zero) are 0, the solved free boundary and
// interior values are in place, and the Dirichlet block is unchanged.  The
// sparse solve's wall time is added to TIME_SOLVE_DIFFUSION.
void DIFFUSION_STAT_COND_U(core::View1<const double> VEL_GLOBAL,
                           core::View1<double> VEL_NEXT_GLOBAL, int FIELD_INDEX);
// The same for v and w, each with its own numbering, sets, expressions,
// inverse mass and operator set.
void DIFFUSION_STAT_COND_V(core::View1<const double> VEL_GLOBAL,
                           core::View1<double> VEL_NEXT_GLOBAL, int FIELD_INDEX);
void DIFFUSION_STAT_COND_W(core::View1<const double> VEL_GLOBAL,
                           core::View1<double> VEL_NEXT_GLOBAL, int FIELD_INDEX);

// The three calls above for field 0 in one: u, then v, then w when WITH_W
// (the W views are not read otherwise).  The components whose operator INIT
// found equal to u's (element::V_JOINS_U, W_JOINS_U) solve together with u
// through the element blocks, which are then read once for all of them; the
// results are those of the separate calls, bit for bit.
void DIFFUSION_STAT_COND_VELOCITY(core::View1<const double> U_GLOBAL, core::View1<double> U_NEXT_GLOBAL,
                                  core::View1<const double> V_GLOBAL, core::View1<double> V_NEXT_GLOBAL,
                                  core::View1<const double> W_GLOBAL, core::View1<double> W_NEXT_GLOBAL,
                                  bool WITH_W, int ORDER = 0);

// The scalar of the base flow solves
//   (K + lambda_s M) s_new = M s_hat / (DT SCALAR_DIFF) + b,
// with lambda_s the scalar's Helmholtz constant of the full order (the
// weight of the new level over DT SCALAR_DIFF), s_hat = S_GLOBAL (NUMBER_S entries, read only), M the sum of WE over
// the element nodes of each dof (formed here in element order) and b, at the
// nodes of the scalar prescribed-gradient set, the sum over the node's parts
// of the part's weight times its boundary's s expression at (TIME,
// node, 0 in 2D, p, RKV, 0), times the radius in axisymmetric runs.  p is read from
// P_GLOBAL at the node's pressure dof; without P_GLOBAL, from P_G.  (A
// caller that runs while the pressure is being solved passes a copy of the
// previous pressure.)  On entry the Dirichlet block of S_NEXT_GLOBAL holds
// the new level's values; on return the free boundary and interior values
// are in place and the Dirichlet block is unchanged.  The solve is not
// timed.  Runs on the calling thread alone.
void DIFFUSION_STAT_COND_S(core::View1<const double> S_GLOBAL, core::View1<double> S_NEXT_GLOBAL,
                           core::View1<const double> P_GLOBAL = {}, int ORDER = 0);

// Perturbation field FIELD_INDEX (1..NPERT), one real array (a real or an
// imaginary part) of u, v, w or the scalar: the Helmholtz solve of the
// field's operator set with the right-hand side (RKV/DT) M x_hat (scalar:
// M s_hat / (SCALAR_DIFF DT)) and no boundary flux, so prescribed-gradient
// and outlet sides act as homogeneous natural boundaries.  The Dirichlet
// block of the result (which the caller has set, to zero) comes back
// unchanged; u and v dofs held on symmetry sides come back zero.  The solve
// time is added to TIME_SOLVE_DIFFUSION.  Different fields may be solved on
// different threads at once.
void DIFFUSION_STAT_COND_PERT_U(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL);
void DIFFUSION_STAT_COND_PERT_V(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL);
void DIFFUSION_STAT_COND_PERT_W(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL);
void DIFFUSION_STAT_COND_PERT_S(int FIELD_INDEX, core::View1<const double> S_GLOBAL,
                                core::View1<double> S_NEXT_GLOBAL);
// DIFFUSION_STAT_COND_PERT_U, _V and (WITH_W) _W of one set of parts in one
// call: the components whose operators share u's element blocks at
// FIELD_INDEX go through the condensed solve together (each block read once
// for all), the others alone; every result is bit for bit that of its own
// call.  ORDER: the time order of the solves (0: the full order).
// OUTFLOW, when given, holds the field's history levels for the
// continuity condition of its outflow sides (boundary_flux.hpp).
// With RHS_FORMED the caller has formed the right-hand sides in the storage
// that PERT_VELOCITY_RHS names (the velocities are then not read).
void DIFFUSION_STAT_COND_PERT_VELOCITY(int FIELD_INDEX, core::View1<const double> U_GLOBAL,
                                       core::View1<double> U_NEXT_GLOBAL, core::View1<const double> V_GLOBAL,
                                       core::View1<double> V_NEXT_GLOBAL, core::View1<const double> W_GLOBAL,
                                       core::View1<double> W_NEXT_GLOBAL, bool WITH_W, int ORDER = 0,
                                       bool RHS_FORMED = false,
                                       const boundary_flux::ContinuityLevels* OUTFLOW = nullptr);
// The right-hand sides of those solves at ORDER, in the calling thread's
// storage: entry j (1-based) of part i (u, v, w) is R[i][j] =
// (RKV_DT / INV_MG[i][j]) * the velocity's entry j, for j = 1..NUMBER[i].
struct PertVelocityRhs {
    double RKV_DT = 0.0;
    double* R[3] = {nullptr, nullptr, nullptr};
    const double* INV_MG[3] = {nullptr, nullptr, nullptr};
    long NUMBER[3] = {0, 0, 0};
};
PertVelocityRhs PERT_VELOCITY_RHS(int ORDER);
// The same solve of variable VAR (1 u, 2 v, 3 w, 4 the scalar) at time order
// ORDER (0: the full order).
void DIFFUSION_STAT_COND_PERT(int VAR, int FIELD_INDEX, core::View1<const double> X_GLOBAL,
                              core::View1<double> X_NEXT_GLOBAL, int ORDER);

} // namespace ti_diffusion
