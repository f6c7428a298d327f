// The passive scalar's starting state (module SCALAR).
#pragma once

namespace scalar {

// Fills S_G3, S_G2, S_G1 at TIME, TIME - DT and TIME - (DT + DT): from the
// initial scalar expression, or zero without one, unless the scalar was
// loaded (then its values stay); then writes the Dirichlet values of s (static
// ones equal on the three levels, transient ones at the three times).  S_G0
// is not touched.  Prints nothing.
void INIT_SCALAR_VECTORS();

// The Dirichlet values of s alone, as INIT_SCALAR_VECTORS writes them.
void IMPOSE_SCALAR_DIRICHLET_VALUES();

} // namespace scalar
