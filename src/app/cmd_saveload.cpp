// SAVE and LOAD: restart files of the base flow and the perturbation fields,
// and the Semtex ASCII field file of SAVE; MESHPTS: the mesh-point file;
// VISMAT: the disabled matrix images.
#include <algorithm>
#include <string>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "output/saveload.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/time_int.hpp"

namespace cmd_interface {
namespace {

// The option letter of an option word ('\0' for a word that is no option).
char option_letter(const std::string& word) {
    if (word.empty() || word[0] != '-') return '\0';
    return word.size() > 1 ? word[1] : ' ';
}

// The settings a restart file carries: a LOAD that changes any of them says
// which, so that a run continued at another resolution is not left on a time
// step it never asked for.
struct stored_settings {
    double t, dt, rkv;
};

stored_settings current_settings() { return {parameters::TIME, parameters::DT, parameters::RKV}; }

void report_replaced_settings(const stored_settings& before) {
    const stored_settings after = current_settings();
    const auto shown = [](double v) { return io::NEAT_REAL_NUMBER(v, 10, true); };
    std::string changed;
    const auto add = [&](const char* name, double was, double now) {
        if (was == now) return;
        changed += (changed.empty() ? " " : ", ") + std::string(name) + " = " + shown(now) + " (was " + shown(was) + ")";
    };
    add("dt", before.dt, after.dt);
    add("RKV", before.rkv, after.rkv);
    add("t", before.t, after.t);
    if (!changed.empty()) core::out_line("     Settings replaced by the file's:" + changed + ".");
}

} // namespace

void command_save() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("Error! \"SAVE\" command cannot be used before an \"INIT\" command.");
        return;
    }
    std::string name = "ff_out.dat";
    int field = 0;
    bool coords = false, legacy = false, semtex = false, numbered = false;
    begin_option_values();
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READA(PARAM_STR, 80);
        switch (option_letter(PARAM_STR)) {
        case 'f': option_text(name, io::FILE_NAME_LENGTH, "file name"); break;
        case 'k': option_int(field, "field number"); break;
        case 'm': coords = true; break;
        case 'o': legacy = true; break;
        case 'q': semtex = true; break;
        case 's': numbered = true; break;
        default: break;
        }
    }
    // A field the run does not have is refused whatever the layout asked.
    if (!option_values_complete("SAVE") || !field_exists(field, "SAVE")) return;
    // The text field file goes first, whatever the other options say.
    if (semtex) {
        saveload::SAVE_SEMTEX_ASCII(core::trim(name), field);
        return;
    }
    if (legacy)
        saveload::SAVE_FIELD(core::trim(name), numbered, field, coords);
    else
        saveload::SAVE_NEW(core::trim(name), numbered, field, coords);
}

void command_load() {
    std::string name = "ff_in.dat";
    double scale = 1.0;
    int field = 0;
    bool coords = false, legacy = false, replace = true;
    begin_option_values();
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        switch (option_letter(PARAM_STR)) {
        case 'a': option_real(scale, "scale factor"); break;
        case 'f': option_text(name, io::FILE_NAME_LENGTH, "file name"); break;
        case 'k': option_int(field, "field number"); break;
        case 'm': coords = true; break;
        case 'o': legacy = true; break;
        case 'r': replace = false; break;
        default: break;
        }
    }
    if (!option_values_complete("LOAD")) return;
    if (field < 0) {
        refuse_command("Invalid field number " + std::to_string(field) + " (field numbers start at 0).", "LOAD");
        return;
    }
    int ERRORCODE = 0;
    const stored_settings before = current_settings();
    saveload::LOADED_HISTORY_LEVELS = {};
    bool loaded = false, base_flow = field == 0;
    if (!legacy) loaded = saveload::LOAD_NEW(name, field, scale, replace, coords, ERRORCODE);
    // Only a file without the tagged magic may be of the legacy layout; a
    // tagged file the tagged reader refused has been refused with its reason
    // (and a file that cannot be opened is not tried again).
    if (legacy || ERRORCODE == saveload::STATUS_NOT_TAGGED) {
        loaded = saveload::LOAD_FIELD(name, field, coords, !legacy);
        // The legacy reader takes a field number above the perturbation
        // fields as the last one, and as the base flow when there are none.
        base_flow = std::min(field, parameters::NPERT) == 0;
    }
    if (loaded) report_replaced_settings(before);
    // Every load that takes nothing counts as failed, also one refused in
    // lines not worded as errors (a file without data fields).
    if (!loaded) core::note_command_failure();
    // Only a load that took base-flow data tells INIT to keep the base fields.
    if (loaded && base_flow) parameters::FIELDS_LOADED = true;
    // The file's real levels are the flow's history: the next steps take the
    // full order, or ramp up as the run that saved a short history would
    // have (added to the flow, the shorter of the two histories counts).
    if (loaded && base_flow) {
        using parameters::BASE_HISTORY_LEVELS, parameters::SCALAR_HISTORY_LEVELS;
        const saveload::HISTORY_LEVELS& file = saveload::LOADED_HISTORY_LEVELS;
        const bool adds = !replace && parameters::IS_INITIALISED;
        ti_step::SET_BASE_HISTORY(adds ? std::min(BASE_HISTORY_LEVELS, file.VELOCITY) : file.VELOCITY,
                                  adds ? std::min(SCALAR_HISTORY_LEVELS, file.SCALAR) : file.SCALAR);
        ti_step::base_levels_written();
    }
    // The divergence guard takes the loaded flow as its reference.
    if (loaded) ti_step::FLOW_SET_UP();
    // Into a running solution the loaded flow takes the configured boundary
    // values, as INIT gives them to a flow loaded before it; operators built
    // for another RKV or time step are rebuilt before the next step.
    if (loaded && base_flow && parameters::IS_INITIALISED) ti_initialization::IMPOSE_DIRICHLET_VALUES();
}

// MESHPTS [-f file]: the coordinates of every geometry node, before or
// after INIT.
void command_meshpts() {
    std::string name = "meshpts.dat";
    begin_option_values();
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        if (option_letter(PARAM_STR) == 'f') option_text(name, io::FILE_NAME_LENGTH, "file name");
    }
    if (option_values_complete("MESHPTS")) saveload::WRITE_MESH_POINTS(name);
}

void command_vismat() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). No matrix visualization images created...");
        return;
    }
    saveload::MATRIX_VISUALISATION();
    core::out_line("     ***** I cannot remember why, but this feature has been disabled - contact Dr Nolvane if you "
                   "need it *****");
}

} // namespace cmd_interface
