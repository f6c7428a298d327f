// Flow initialisation (module TI_INITIALIZATION): the INIT sequence that
// prepares a run for time stepping, the starting fields on their history
// levels, the right-hand-side vectors and the change of reference frame.
#pragma once

#include <string_view>

namespace ti_initialization {

// The body of the INIT command.  In this order: the operators of every field,
// the boundary normals and the Neumann boundary index sets with their count
// lines, the flow vector set, TIME (0 unless fields were loaded) and DT (a
// non-positive DT becomes 0.005, checked before any operator is built and
// announced after the field line), the radial factors, the starting fields
// and right-hand-side vectors (or the Fourier modal fields), the monitor
// files, and last PARALLEL_ELEMENT_LOOPS.  Neither reads nor writes
// IS_INITIALISED; may be called any number of times.
// First the memory that the operators need is estimated: when it exceeds the
// memory available (the smaller of the physical memory and what the
// address-space limit leaves), one "Error!" line names both and nothing is
// built or changed.  A shortage met on the way (std::bad_alloc) gets an
// "Error!" line of the same kind and releases the element blocks built so
// far.  A function of the configuration (initial field, boundary value)
// whose value is not a finite number stops the program
// (STOP_ON_NON_FINITE_FUNCTION).  Returns whether the sequence completed.
bool INIT_FOR_STEPPING();

// The starting state of the base flow.  Clears the oldest velocity levels;
// unless fields were loaded, fills u, v (w when the run carries it: NDIM 3 or
// WVEL_ACTIVE) at TIME, TIME - DT and TIME - (DT + DT) and p at TIME from the
// configuration's initial-field expressions, or zero without them; then
// writes the Dirichlet values (static ones equal on the three levels,
// transient ones at the three times, p at TIME only), and last sets up the
// perturbation fields and the scalar.  Prints nothing.
void INITIALIZE_FLOW_VECTORS();

// Creates ADV_U_RHS, ADV_V_RHS and (NDIM 3, WVEL_ACTIVE or PERT_ACTIVE)
// ADV_W_RHS where they have no storage.
void SET_RHS_VECTORS();

// Adds DU, DV and (hexahedral meshes only) DW to every velocity value that is
// not a Dirichlet value (free boundary dofs 1..NMH_x and interior dofs
// NBNDRY_x+1..NUMBER_x) on the four history levels, and, while particles
// exist, to the particle tracker's velocity histories.  Returns false and
// changes nothing when a history level it needs has no storage of the full
// length (after FOURIER released them, before the next INIT).  Prints nothing.
bool CHANGE_REFERENCE(const double& DU, const double& DV, const double& DW);

// Whether the factorised operators were built for the RKV and DT (and the
// scalar diffusivity) that stand now: their Helmholtz constants equal the
// ones the settings give.  Meaningful once an INIT has built them.
bool OPERATORS_MATCH_SETTINGS();

// Before a step after INIT: when RKV or DT changed since the operators were
// built (a settings command, a loaded restart file), rebuilds them (after an
// empty line and "   Rebuilding solver operators for RKV = <rkv> and dt =
// <dt>:", with INIT's set-up lines and a closing line with the seconds
// taken), resetting a non-positive DT to 0.005 as INIT does.  Fields, history
// levels and TIME stay; ORDER_RAMP_UP is set.  Returns whether it rebuilt.
bool REBUILD_CHANGED_OPERATORS();

// The configured Dirichlet values written into the base flow as INIT writes
// them: static values at TIME on the three newest levels, time-dependent ones
// at TIME, TIME - DT and TIME - 2 DT, the pressure's at TIME, and the same for
// the scalar's levels when it is active.  Interior and free values stay.
// Spectral-element/Fourier runs take them in their modal fields.  A value
// that is not a finite number stops the program (STOP_ON_NON_FINITE_FUNCTION
// with "LOAD", the command that calls it).
void IMPOSE_DIRICHLET_VALUES();

// After the configuration's functions have set up fields (the parser's note
// of values that are not finite cleared before): when one of them gave a
// value that is not a finite number (a division by zero), prints the error
// block that names WHO ("INIT", "LOAD"), the function and the point, and
// stops the program with status 1, as a configuration error does.
void STOP_ON_NON_FINITE_FUNCTION(std::string_view WHO);

} // namespace ti_initialization
