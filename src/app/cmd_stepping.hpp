// Commands that set how the step loops behave: stopping criterion, inner
// iterations of a step and freezing of the base flow.
#pragma once

namespace cmd_interface {

void command_stopcrit();
void command_iterate();
void command_freeze();

} // namespace cmd_interface
