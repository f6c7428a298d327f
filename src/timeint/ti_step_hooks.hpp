// Connections of the steps (module TI_STEP) to the subsystems that advance
// or replace fields besides the base flow: the perturbation step of the 2D
// pass, the reconstruction of a stored periodic base flow (2D and 3D steps,
// RECONLOAD) with the one record of whether the base levels hold it, and the
// base fields' ramp rule.  A subsystem that provides one sets its entry;
// while an entry is empty the step does what it would do without that
// subsystem.
#pragma once

#include "core/array.hpp"
#include "operators/element_orders.hpp"

namespace ti_step {

// One step of perturbation field I (wavenumber K) about the base flow of the
// new level given by the task's estimate copies U, V, W (meaningful with
// WVEL_ACTIVE) and S (with SCALAR_ACTIVE), forward or with the adjoint
// equations, at the velocity and scalar orders ORDER_VEL and ORDER_S of the
// step (the time scheme's).  Writes the newest level of field I only.
// Called from several threads at once, one field each.  Empty: the
// perturbation tasks run DO_TIME_STEP_FLOQ (set it only to watch or replace
// the perturbation step in tests).
using PerturbationStep = void (*)(int I, double K, bool FORWARD, core::View1<const double> U,
                                  core::View1<const double> V, core::View1<const double> W,
                                  core::View1<const double> S, int ORDER_VEL, int ORDER_S);
extern PerturbationStep perturbation_step;

// Overwrites every entry of FIELD with the stored periodic base flow of
// variable VAR ('u', 'v', 'w', 'p' or 's') reconstructed for the given
// TIME (that is, at TIME less the time at which storing began) and returns
// true; returns false and writes nothing when VAR was not stored.  Used
// while RECON_VEL_ACTIVE (u, v, w, p) or RECON_SCALAR_ACTIVE (s).  Set to
// the reconstruction of the loaded snapshots (reconvel) from the start;
// empty: nothing is reconstructed.
using ReconstructField = bool (*)(char VAR, double TIME, core::View1<double> FIELD);
extern ReconstructField reconstruct_field;

// The reconstructed base velocity of the new level, in 2D and 3D steps
// alike: U_G3, V_G3, W_G3 and P_G each take the reconstruction at TIME where
// it is stored (W_G3 whatever WVEL_ACTIVE says); the others keep their
// values.
void reconstruct_base_velocity_2d();

// ---- the reconstructed base's history --------------------------------------------------
// Whether the base levels hold the reconstruction is known here alone: a
// writer of the base levels (INIT, LOAD, RECONLOAD, a change of reference
// frame) says so through base_levels_written, the step driver through
// base_levels_stepped.

// The base history of a start about the reconstructed base flow: with
// NEWEST the newest levels (U_G3, V_G3, W_G3; S_G3) at TIME, and the two
// before them (G2, G1) at one and two DT behind TIME in the stepping
// direction (before TIME when FORWARD, after it for the backward steps of an
// adjoint phase), for each velocity component stored while RECON_VEL_ACTIVE
// and the scalar while RECON_SCALAR_ACTIVE; the pressure is left.  The
// filled histories count as full (BASE_HISTORY_LEVELS, SCALAR_HISTORY_LEVELS
// 3, after CHECK_BASE_HISTORY_SPACING) and count as reconstructed; without
// NEWEST only when the newest levels held the reconstruction at TIME already.
void reconstruct_base_history(bool FORWARD, bool NEWEST);

// Whether the base levels hold the reconstruction at TIME and the steps of
// the given direction before it.
bool base_history_reconstructed(bool FORWARD);

// The base levels were written by something other than the reconstruction:
// the next start about a reconstructed base reconstructs them.
void base_levels_written();
// The step driver's steps ended at TIME: with RECONSTRUCTED their levels
// hold the reconstruction at the steps of the given direction, otherwise
// they were written as base_levels_written says.
void base_levels_stepped(bool RECONSTRUCTED, bool FORWARD);

// ---- which base fields ramp -------------------------------------------------------------
// The base fields that the next step advances at a lower time order than
// the full one, as a group of fields FIRST..LAST for
// element::PROVIDE_STEP_ORDER_OPERATORS: none for a frozen base; the
// velocity while its history is short and it is not reconstructed; the
// scalar while its history is short and it is not reconstructed (a scalar
// of its own ramps about a reconstructed velocity; SE/Fourier runs
// reconstruct nothing). The levels of a field
// that does not ramp count as full, so that no operator is built for it.
element::StepFields base_ramp_fields(int FIRST, int LAST);

// Pulsatile inflow: U_EST(NODES(k)) := PROFILE(RADII(k), TIME) for
// k = 1..COUNT, in this order, overriding whatever those dofs held.
using InflowProfile = double (*)(double R, double T);
void apply_womersley_inflow(core::View1<double> U_EST, int COUNT, const core::Array<int, 1>& NODES,
                            const core::Array<double, 1>& RADII, InflowProfile PROFILE);

} // namespace ti_step
