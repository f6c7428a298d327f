// Perturbation fields (module FLOQUET): one linear perturbation field per
// wavenumber of FLOQ_MODES, column K of every array holding field K.  The
// newest level is declared here; PERT allocates the fields and INIT fills
// them.
#pragma once

#include "core/array.hpp"

namespace floquet {

// Real parts at the newest level, (degree of freedom, field): u, v, w, s
// over their numberings; WP_G3 has no entries unless WVEL_ACTIVE.
extern core::Array<double, 2> UP_G3, VP_G3, WP_G3, SP_G3;
// Real part of the perturbation pressure, (NUMBER_P, NPERT).
extern core::Array<double, 2> PP_G;
// Imaginary parts at the newest level; those of u and v have no entries
// unless WVEL_ACTIVE, w is always carried as an imaginary part.
extern core::Array<double, 2> UP_IMAG_G3, VP_IMAG_G3, WP_IMAG_G3;

} // namespace floquet
