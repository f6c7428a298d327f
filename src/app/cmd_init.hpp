// Commands that prepare the solution: INIT, the monitor points (MONITOR) and
// the change of reference velocity (CHREF).
#pragma once

namespace cmd_interface {

void command_init();
void command_monitor();
void command_chref();

} // namespace cmd_interface
