// The command words and their handlers.  A word is matched whole after
// lower-casing; a word that is not in this list is answered as unknown.
#include "app/cmd_interface.hpp"
#include "app/cmd_arnoldi.hpp"
#include "app/cmd_flow_model.hpp"
#include "app/cmd_init.hpp"
#include "app/cmd_pert.hpp"
#include "app/cmd_settings.hpp"
#include "app/cmd_step.hpp"
#include "app/cmd_stepping.hpp"

namespace cmd_interface {

void command_tecp();  // cmd_tecp.cpp
void command_tec_floq();
void command_track();  // cmd_track.cpp
void command_sample();  // cmd_sample.cpp
void command_samplef();
void command_autocorrf();
void command_forces();  // cmd_forces.cpp
void command_moments();
void command_flowrate();  // cmd_flow_analysis.cpp
void command_flux();
void command_l2();
void command_energyf();
void command_int();
void command_intf();
void command_getminmax();  // cmd_minmax.cpp
void command_mask();
void command_save();  // cmd_saveload.cpp
void command_load();
void command_meshpts();
void command_vismat();
void command_fourier();  // cmd_fourier.cpp
void command_rand();
void command_reconstore();  // cmd_recon.cpp
void command_fourierstore();
void command_reconload();
void command_fourierload();

namespace {

const CommandWord COMMAND_WORDS[] = {
    // command loop and input stack
    {"debug", command_debug},
    {"exit", command_exit},
    {"help", command_help},
    {"loop", command_loop},
    {"macro", command_macro},
    {"quit", command_exit},
    {"stop", command_exit},
    // initialisation and stepping behaviour
    {"freeze", command_freeze},
    {"init", command_init},
    {"iterate", command_iterate},
    {"step", command_step},
    {"stopcrit", command_stopcrit},
    // numerical settings
    {"advect", command_advect},
    {"diff", command_diff},
    {"dt", command_dt},
    {"order", command_order},
    {"pbc", command_pbc},
    {"pres", command_pres},
    {"re", command_re},
    {"rkv", command_rkv},
    {"scalar", command_scalar},
    {"set", command_set},
    {"t", command_t},
    // flow-model options
    {"axi", command_axi},
    {"axirotate", command_axirotate},
    {"bouss", command_bouss},
    {"chref", command_chref},
    {"filt_s_adv", command_filt_s_adv},
    {"pgrad", command_pgrad},
    {"quasi2d", command_quasi2d},
    {"womersley", command_womersley},
    {"wvel", command_wvel},
    // spectral-element/Fourier runs
    {"fourier", command_fourier},
    {"rand", command_rand},
    // perturbation fields and their Floquet multipliers
    {"floq", command_floq},
    {"pert", command_pert},
    {"rotate", command_rotate},
    {"stab", command_stab},
    // visualisation and monitor points
    {"monitor", command_monitor},
    {"tec_floq", command_tec_floq},
    {"tecp", command_tecp},
    // tracer particles
    {"track", command_track},
    // analysis of the current flow
    {"sample", command_sample},
    {"samplef", command_samplef},
    {"autocorrf", command_autocorrf},
    {"forces", command_forces},
    {"moments", command_moments},
    {"flowrate", command_flowrate},
    {"flux", command_flux},
    {"l2", command_l2},
    {"energyf", command_energyf},
    {"int", command_int},
    {"intf", command_intf},
    {"getminmax", command_getminmax},
    {"mask", command_mask},
    // eigenvalue analysis
    {"arnoldi", command_arnoldi},
    {"lsa", command_lsa},
    {"svd", command_svd},
    {"tg", command_tg},
    {"transgrowth", command_transgrowth},
    // restart files
    {"load", command_load},
    {"meshpts", command_meshpts},
    {"save", command_save},
    {"vismat", command_vismat},
    // periodic base flow from stored snapshots
    {"fourierload", command_fourierload},
    {"fourierstore", command_fourierstore},
    {"reconload", command_reconload},
    {"reconstore", command_reconstore},
};

} // namespace

std::span<const CommandWord> command_words() { return COMMAND_WORDS; }

CommandHandler find_command(std::string_view word) {
    for (const CommandWord& c : COMMAND_WORDS)
        if (c.word == word) return c.handler;
    return nullptr;
}

} // namespace cmd_interface
