#include "timeint/monitors.hpp"

namespace time_int {

std::vector<std::string> MONITOR_FILENAME(MAX_MONITORS + 1);
core::Array<int, 1> MONITOR_ELEM(MAX_MONITORS);
core::Array<int, 1> MONITOR_NODE(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_U(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_V(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_W(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_P(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_S(MAX_MONITORS);
core::Array<int, 1> MONITOR_FILE_UNIT(MAX_MONITORS);

} // namespace time_int
