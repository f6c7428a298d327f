// Perturbation set-up commands: the perturbation fields (PERT, formerly
// FLOQ), the rotating reference frame (ROTATE) and the Floquet multipliers
// (STAB).
#pragma once

namespace cmd_interface {

void command_pert();
void command_floq();
void command_rotate();
void command_stab();

} // namespace cmd_interface
