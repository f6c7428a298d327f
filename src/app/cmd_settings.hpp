// Commands that change how the time integration works: integration orders,
// substep switches, advection form, scalar diffusivity, viscosity, time step
// and time.
#pragma once

namespace cmd_interface {

void command_order();
void command_pbc();
void command_pres();
void command_diff();
void command_advect();
void command_scalar();
void command_set();
void command_rkv();   // RKV
void command_re();    // RE: RKV under its old name
void command_dt();
void command_t();

// Whether ADVECT named a form of the advection term (FOURIER then notes that
// an SE/Fourier run does not use it).
extern bool ADVECTION_FORM_CHOSEN;
// The note that the advection term of an SE/Fourier run is always
// convective; nothing outside such a run.
void note_fourier_advection_form();

} // namespace cmd_interface
