/*
 * Holds the single definitions of the tracker's shared state; no array is sized here except the
 * two weight sets, so the others must be allocated before they are indexed.
 */
#include "particles/ptcl_state.hpp"

namespace ptcl_tracking_data {

core::Array<int, 1> PTCL_ELEM;
core::Array<double, 1> PTCL_XI1, PTCL_XI2, PTCL_XI3;
core::Array<int, 1> PTCL_ID;

int NUM_INJECTORS = 0;
core::Array<int, 1> INJECT_ELEM;
core::Array<double, 1> INJECT_XI1, INJECT_XI2, INJECT_XI3;
int INJECT_STEPS = 5;

int NUM_STORED_VEL_FIELDS = 0;
int PTCL_RESTART_SEQ_NUM = 1;

bool PTCL_DIFFUSION = false;
double SCHMIDT_NUMBER = 0.0;

core::Array<double, 1> PTCL_TIME_WEIGHTS_HALF(4), PTCL_TIME_WEIGHTS_FULL(4);

core::Array<ADJ_ENTRY, 2> ADJACENT_BNDRYS;

} // namespace ptcl_tracking_data
