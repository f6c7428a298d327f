// Monitor point table: points whose velocity and pressure are written to a
// file of their own every time step.  MONITOR fills the table, INIT opens the
// files, the step loops append to them and the command loop closes them when
// the program ends.  The count of points is parameters::NUM_MONITORS.
#pragma once

#include <string>
#include <vector>

#include "core/array.hpp"

namespace time_int {

constexpr int MAX_MONITORS = 100;

extern std::vector<std::string> MONITOR_FILENAME;   // 1..MAX_MONITORS (entry 0 unused)
extern core::Array<int, 1> MONITOR_ELEM;            // 1..MAX_MONITORS
extern core::Array<int, 1> MONITOR_NODE;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_U;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_V;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_W;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_P;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_S;
extern core::Array<int, 1> MONITOR_FILE_UNIT;       // unit of the open file, 0 when none

} // namespace time_int
