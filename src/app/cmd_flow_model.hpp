// Flow-model option commands: AXI, WVEL, AXIROTATE, BOUSS, QUASI2D,
// FILT_S_ADV and PGRAD, and the settings they own.
#pragma once

#include <string>

namespace cmd_interface {

// ---- settings of the flow-model commands --------------------------------------
extern double BOUSS_SIGN;           // +1.0 or -1.0: direction of buoyancy
extern double BOUSS_FN_NUM;         // buoyancy coefficient, evaluated when BOUSS runs
extern std::string QUASI2D_FN;      // friction-coefficient text as compiled
extern int QUASI2D_FN_NUM;          // its handle, evaluated once per time step
extern std::string FILT_S_ADV_FN;   // scalar-advection filter kernel as compiled
extern int FILT_S_ADV_FN_NUM;       // its handle, evaluated at every scalar node

// ---- commands -------------------------------------------------------------------
void command_axi();
void command_wvel();
void command_axirotate();
void command_bouss();
void command_quasi2d();
void command_filt_s_adv();
void command_pgrad();

} // namespace cmd_interface
