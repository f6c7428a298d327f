// Flow-model option commands: AXI, WVEL, AXIROTATE, BOUSS, QUASI2D,
// FILT_S_ADV, PGRAD and WOMERSLEY, and the settings they own.
#pragma once

#include "core/flow_model_state.hpp"

namespace cmd_interface {

// Their settings live in core/flow_model_state.hpp.

// ---- commands -------------------------------------------------------------------
void command_axi();
void command_wvel();
void command_axirotate();
void command_bouss();
void command_quasi2d();
void command_filt_s_adv();
void command_pgrad();
void command_womersley();

// An axisymmetric run has no radial or azimuthal pressure gradient: the
// components PGRAD gave (before AXI as well as after it) are set to zero,
// each with its warning.
void ZERO_AXISYMMETRIC_PGRAD();

} // namespace cmd_interface
