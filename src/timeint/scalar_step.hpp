// One complete time step of the passive scalar (module SCALAR).
#pragma once

#include "core/array.hpp"

namespace scalar {

// Advances the scalar by one step of the stiffly stable scheme of order
// J = ORDER_SCALAR, TIME being the time of the newest level on entry (and
// unchanged on return):
//   1. the four levels S_G0..S_G3 move back by one (handles only);
//   2. the estimate s* = TIBETA0 s(n) + TIBETA1 s(n-1) + TIBETA2 s(n-2),
//      carrying the newest level's Dirichlet values;
//   3. A(s*) = -(u . grad) s* with the given velocity (ADVECTION_RHS_2D_S on
//      quadrilateral meshes, ADVECTION_RHS_3D_S with W_VEL on hexahedral
//      ones; W_VEL may be left out in 2D and is then not read);
//   4. the right-hand side TIALPHA0 s(n) + TIALPHA1 s(n-1) + TIALPHA2 s(n-2)
//      + DT A(s*);
//   5. the new level's Dirichlet values: the newest level's, the
//      time-dependent ones from their expressions at TIME + DT (x, y, z of
//      the node, p = 0, rkv = RKV, sr = 0);
//   6. the implicit diffusion solve into S_G3, its prescribed gradients at
//      TIME + DT, the time of the new level.
// MAX_CHANGE becomes the largest |S_G3 - S_G2| over every dof, NaN
// differences passed over, starting from the lowest finite double (also the
// result when NUMBER_S is 0).  The call's wall time is added to TIME_SCALAR.
// The velocity arrays are read only.  Runs on the calling thread; prints
// nothing.
void DO_SCALAR_STEP(double& MAX_CHANGE, core::View1<const double> U_VEL,
                    core::View1<const double> V_VEL, core::View1<const double> W_VEL = {});

} // namespace scalar
