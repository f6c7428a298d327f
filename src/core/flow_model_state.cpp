/*
 * Defines the settings shared by commands and solver, initially zero or empty.
 */
#include "core/flow_model_state.hpp"

namespace cmd_interface {

double BOUSS_SIGN = 0.0;
double BOUSS_FN_NUM = 0.0;
std::string QUASI2D_FN;
int QUASI2D_FN_NUM = 0;
std::string FILT_S_ADV_FN;
int FILT_S_ADV_FN_NUM = 0;

} // namespace cmd_interface
