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

} // namespace cmd_interface
