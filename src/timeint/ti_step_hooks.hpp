// Connections of the 2D step (module TI_STEP) to the subsystems that advance
// or replace fields besides the base flow: the perturbation step, the
// reconstruction of a stored periodic base flow and the pulsatile inflow
// profile.  A subsystem that provides one sets its entry; while an entry is
// empty the step does what it would do without that subsystem.
#pragma once

#include "core/array.hpp"

namespace ti_step {

// One step of perturbation field I (wavenumber K) about the base flow of the
// new level given by the task's estimate copies U, V, W (meaningful with
// WVEL_ACTIVE) and S (with SCALAR_ACTIVE), forward or with the adjoint
// equations, at the orders ORDER_VEL_NOW and ORDER_S_NOW of the step.  Writes the newest level of field I only.
// Called from several threads at once, one field each.  Empty: the
// perturbation tasks run DO_TIME_STEP_FLOQ (set it only to watch or replace
// the perturbation step in tests).
using PerturbationStep = void (*)(int I, double K, bool FORWARD, core::View1<const double> U,
                                  core::View1<const double> V, core::View1<const double> W,
                                  core::View1<const double> S);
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

// The reconstructed base velocity of the new level: U_G3, V_G3, W_G3 and
// P_G each take the reconstruction at TIME where it is stored (W_G3 whatever
// WVEL_ACTIVE says); the others keep their values.
void reconstruct_base_velocity_2d();

// Pulsatile inflow: U_EST(NODES(k)) := PROFILE(RADII(k), TIME) for
// k = 1..COUNT, in this order, overriding whatever those dofs held.
using InflowProfile = double (*)(double R, double T);
void apply_womersley_inflow(core::View1<double> U_EST, int COUNT, const core::Array<int, 1>& NODES,
                            const core::Array<double, 1>& RADII, InflowProfile PROFILE);

} // namespace ti_step
