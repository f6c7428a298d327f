// Settings of the flow-model commands (BOUSS, QUASI2D, FILT_S_ADV) that the
// step reads.  The commands own and write them; they live here, below the
// solver, so that the time integrator reads them without depending on the
// command layer.
#pragma once

#include <string>

namespace cmd_interface {

extern double BOUSS_SIGN;           // +1.0 or -1.0: direction of buoyancy
extern double BOUSS_FN_NUM;         // buoyancy coefficient, evaluated when BOUSS runs
extern std::string QUASI2D_FN;      // friction-coefficient text as compiled
extern int QUASI2D_FN_NUM;          // its handle, evaluated once per time step
extern std::string FILT_S_ADV_FN;   // scalar-advection filter kernel as compiled
extern int FILT_S_ADV_FN_NUM;       // its handle, evaluated at every scalar node

} // namespace cmd_interface
