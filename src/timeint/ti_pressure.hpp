// Pressure substep of 2D runs (module TI_PRESSURE).
#pragma once

#include <span>

#include "core/array.hpp"
#include "timeint/ti_advect.hpp"

namespace ti_pressure {

// Turns the velocity estimate of the new level (U_GLOBAL, V_GLOBAL over the
// u and v numberings; r*u and r*v in axisymmetric runs) into the new pressure
// and projects the estimate in place.  In this order:
//   1. right-hand side: the WE-weighted element values of -(du/dx + dv/dy)/DT
//      added node by node over the p numbering (element loop on NUM_THREADS
//      threads while PARALLEL_ELEMENT_LOOPS is set);
//   2. outlet term: at the nodes of the pressure outlet set, the weighted
//      outward normal times the gradient of the pressure on entry, taken in
//      the element that lists the node (times the node's radius in
//      axisymmetric runs);
//   3. with HIGH_ORDER_PBC, the high-order condition at the nodes of the
//      high-order set: the weighted normal times the advection term of the
//      step (ADV_U_RHS, ADV_V_RHS), minus the curl of the vorticity of the
//      extrapolated velocity over RKV, minus the extrapolated time derivative
//      of the stored levels (axisymmetric runs: radius-weighted, off-axis
//      nodes only);
//   4. prescribed normal gradients: at each node, over its parts (one per
//      boundary through it), the boundary's p expression at t = TIME
//      (with x, y of the node, rkv = RKV, z = p = sr = 0) times the part's
//      weight (times the node's radius in axisymmetric runs), added to the
//      free entries 1..NMH_P;
//   5. the condensed solve with the base-flow pressure operators into
//      P_GLOBAL, whose Dirichlet entries NMH_P+1..NBNDRY_P are kept;
//   6. projection: every velocity entry moves by -DT times the WE-weighted
//      mean of the new pressure gradient (times the radius in axisymmetric
//      runs).
// The sparse solve's time is added to TIME_SOLVE_PRESSURE.  All working data
// belongs to the call; prints nothing and has no status.  The three arrays
// must be distinct and hold at least NUMBER_U, NUMBER_V and NUMBER_P entries.
// ORDER: the time order of the step (0: ORDER_VELOCITY), which sets the
// weights of the time derivative and the extrapolation order of the curl
// term (here and in the substeps below).
// With HOLD, the high-order condition's element list and the entries it
// zeroes are found once from the mesh and the condition's boundary set and
// kept for every substep until the next call (made at the start of a call
// of planar or SE/Fourier steps, whose sets do not change between steps;
// HOLD false at its end), and so is the element list of the perturbation
// fields' and the modes' conditions (modes::HOLD_CONDITION_ELEMENTS).
// Without a held list each substep finds its own.
void HOLD_CONDITION_PLAN(bool HOLD);

void PRESSURE_FROM_POISSON_2D(core::View1<double> U_GLOBAL, core::View1<double> V_GLOBAL,
                              core::View1<double> P_GLOBAL, int ORDER = 0);

// The pressure substep of perturbation field IFIELD (wavenumber
// k = FLOQ_MODES(IFIELD)) on complex vectors: the right-hand side
// -WE (du/dx + dv/dy + i k w) / DT of the intermediate velocity (UP, VP, WP
// over the u, v and w numberings), the condensed complex solve with the
// field's pressure operator into PP (NUMBER_P entries, whose Dirichlet
// entries NMH_P+1..NBNDRY_P are kept as passed), and the gradient: PX and PY
// the WE-weighted means of the element derivatives of PP at the u and v
// dofs, PZ = i k PP at the w dofs.  The high-order boundary condition is
// always applied (whatever HIGH_ORDER_PBC says): at the nodes of the
// pressure-condition set the weighted normal component of ADV_U_RHS,
// ADV_V_RHS (the field's explicit terms), the curl term of
// PERT_PRESSURE_CURL_TERM and minus the time derivative of the field's levels
// G2, G1, G0 (radius-weighted in axisymmetric runs).  A right-hand side and
// Dirichlet entries without imaginary parts (fields without WVEL: u and v
// real, w imaginary) take one real solve, PP's imaginary part then zero.  A field that runs outside a team takes the team in
// its element loops and solves.  Working storage is per thread, so the
// fields' substeps may run at once; the solve time is added to
// TIME_SOLVE_PRESSURE.
void PRESSURE_FROM_POISSON_PERT(int IFIELD, core::View1<const core::cplx> UP, core::View1<const core::cplx> VP,
                                core::View1<const core::cplx> WP, core::View1<core::cplx> PP,
                                core::View1<core::cplx> PX, core::View1<core::cplx> PY, core::View1<core::cplx> PZ,
                                core::View1<const core::cplx> ADV_U_RHS, core::View1<const core::cplx> ADV_V_RHS,
                                int NUMBER_P, int NBNDRY_P, int NMD_P, int NMH_P, int NB, int NI, int NELEM,
                                int NPEREL, int ORDER = 0);

// The same substep for a field without WVEL (u, v and p real, w
// imaginary) on its parts where they lie: UP, VP the real u and v, WP_IMAG
// the imaginary w, ADV_U_RHS and ADV_V_RHS the real explicit terms; the
// real pressure goes into P (its Dirichlet entries given), and PX, PY get
// their real parts, PZ = i k P whole.  The results are those of
// PRESSURE_FROM_POISSON_PERT on the complex values of these parts.
void pressure_from_poisson_real_pert(int IFIELD, core::View1<const double> UP, core::View1<const double> VP,
                                     core::View1<const double> WP_IMAG, core::View1<double> P,
                                     core::View1<core::cplx> PX, core::View1<core::cplx> PY,
                                     core::View1<core::cplx> PZ, core::View1<const double> ADV_U_RHS,
                                     core::View1<const double> ADV_V_RHS, int NUMBER_P, int NBNDRY_P, int NMD_P,
                                     int NMH_P, int NB, int NI, int NELEM, int NPEREL, int ORDER = 0,
                                     ti_advection::EntryStep THEN = {});

// The viscous curl term of that condition for field IFIELD in element-node
// layout (NEL_NODES entries each, zero outside ELEMS_WITH_PBC): -(1/RKV)
// curl(curl u) of the velocity extrapolated from levels G2 and G1 with the
// pressure order, for a mode exp(i k z); in axisymmetric runs r times the
// axial and radial components of the cylindrical form (1/r as
// 1/(r + mesh::AXIS_RADIUS)).
void PERT_PRESSURE_CURL_TERM(int IFIELD, std::span<core::cplx> LSOL_X, std::span<core::cplx> LSOL_Y);

// The same substep on a hexahedral mesh, with w over the w numbering: the
// divergence and the gradient have a z part, the outlet and high-order terms
// use the z components of the normals, the high-order condition takes the
// full curl of the vorticity, and the prescribed gradients see z of the node.
// No radius terms.  The four arrays must be distinct and hold at least
// NUMBER_U, NUMBER_V, NUMBER_W and NUMBER_P entries.
void PRESSURE_FROM_POISSON_3D(core::View1<double> U_GLOBAL, core::View1<double> V_GLOBAL,
                              core::View1<double> W_GLOBAL, core::View1<double> P_GLOBAL, int ORDER = 0);

} // namespace ti_pressure
