#include "particles/ptcl_state.hpp"

namespace ptcl_tracking_data {

core::Array<int, 1> PTCL_ELEM;
core::Array<double, 1> PTCL_XI1, PTCL_XI2, PTCL_XI3;
core::Array<int, 1> PTCL_ID;

} // namespace ptcl_tracking_data
