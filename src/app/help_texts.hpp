// The detailed help texts of HELP <topic>.  Every text is a list of lines held
// exactly as printed: leading and trailing blanks are part of a line, and an
// empty line is an empty string.  Internal to the help lookup.
#pragma once

#include <span>
#include <string_view>

namespace cmd_interface::help_texts {

using Text = std::span<const std::string_view>;

// Command input and time-integration control.
extern const Text ADVECT, DEBUG, DIFF, EXIT, FREEZE, HELP, IMMERSE, INIT, ITERATE, LOOP, MACRO,
    ORDER, PBC, PRES, PROCESSES, SET, STEP, STOPCRIT;
// Configuration file, configuration statements and mesh format.
extern const Text CONFIG, GVAR_CURVE, GVAR_DT, GVAR_INIT_FIELD, GVAR_INIT_SCALAR_FIELD,
    GVAR_LORENZ, GVAR_KINK, GVAR_MOVREF, GVAR_MONITOR, GVAR_N, GVAR_OUTFLOW_GRADIENT, GVAR_PTOL, GVAR_RE, GVAR_RKV,
    GVAR_SCALAR_DIFF, GVAR_SOLVE3D, GVAR_USRVAR, GVAR_VTOL, MESHES;
// Flow models and optional terms.
extern const Text AXI, AXIROTATE, BOUSS, CHREF, FILT_S_ADV, MASK, PGRAD, QUASI2D, SCALAR,
    WOMERSLEY, WVEL;
// Spectral-element/Fourier runs, norms and integrals.
extern const Text AUTOCORRF, ENERGYF, FOURIER, INT, INTF, L2, RAND, SAMPLEF;
// Eigenmode and transient-growth drivers.
extern const Text ARNOLDI, LSA, SVD, TG, TRANSGROWTH;
// Perturbation fields and reconstructed base flows.
extern const Text PERT, RECONLOAD, RECONSTORE, ROTATE, STAB, TEC_FLOQ;
// Restart, Tecplot and auxiliary output.
extern const Text LOAD, MESHPTS, SAVE, TECP, VISMAT;
// Point sampling, boundary quantities, extrema and particles.
extern const Text FLOWRATE, FLUX, FORCES, GETMINMAX, MOMENTS, MONITOR, SAMPLE, TRACK;

} // namespace cmd_interface::help_texts
