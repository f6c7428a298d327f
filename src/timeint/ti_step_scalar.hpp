// The base-scalar task of the 2D step (module TI_STEP).
#pragma once

#include "core/array.hpp"

namespace ti_step {

// Advances the base scalar of a planar or axisymmetric run by one step, TIME
// being the time of the new level, the scalar history already rotated
// (S_G2 level n, S_G1 n-1, S_G0 n-2) and the Dirichlet blocks of S_G3 and
// of the estimate S_G3EST_LOC holding the new level's values (the time
// scheme's boundary values: S_G2's, the time-dependent ones from their
// expressions at TIME; an estimate with the previous level's values there
// makes the advection term lag by a step on those sides, first order in
// time).  With J the
// order of the step, ORDER (0: ORDER_SCALAR), whose operator solves:
//  - the advection term FS = -(u ds/dx + v ds/dy) of the estimates (always,
//    whatever DO_ADVECTION says), multiplied node by node by the FILT_S_ADV
//    kernel at (TIME, x, y, 0, 0, RKV, 0) when that filter is on;
//  - S_G3EST_LOC := the time scheme's history sum of S_G2, S_G1, S_G0
//    with the weights of order J, plus DT FS (HISTORY_SUMS: a zero weight
//    adds nothing and its level is not read), times RADIUS_S in
//    axisymmetric runs;
//  - the implicit diffusion solve of the free and interior values of S_G3
//    with S_G3EST_LOC as right-hand side; with SCALAR_DIFF 0 (pure
//    advection) the time scheme's new level without a viscous substep
//    instead (prescribed gradients then carry no flux).  The
//    prescribed-gradient expressions of the scalar read the pressure from
//    P_PREVIOUS when it is given (a copy taken before the task pass, so
//    that a base-velocity task solving the pressure at the same time is not
//    read), else from P_G.
// While RECON_SCALAR_ACTIVE and a reconstruction is connected, S_G3 takes the
// reconstruction at TIME instead and S_G3EST_LOC is left as it was.  The
// call's wall time is added to TIME_SCALAR.  Prints nothing; may run on one
// thread of the task pass while the other tasks run on others.
void DO_TIME_STEP_SCALAR_BASE_2D(core::View1<const double> U_G3EST_LOC,
                                 core::View1<const double> V_G3EST_LOC,
                                 core::View1<double> S_G3EST_LOC,
                                 core::View1<const double> P_PREVIOUS = {}, int ORDER = 0);

} // namespace ti_step
