// HELP <topic>: the header, then the detailed text of the topic, or the line
// for a topic that has no text.
#include "app/help.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "app/help_texts.hpp"
#include "core/console.hpp"

namespace cmd_interface {
namespace {

namespace ht = help_texts;

// Up to three keys that select one text; they are tested together, in the
// order of the table.
struct HelpEntry {
    // Slots without a key are value-initialised to empty views, which find_text skips: {"pert",
    // "floq"} leaves one empty, {"exit", "quit", "stop"} leaves none. A fourth alias would need a
    // larger array.
    std::array<std::string_view, 3> keys;
    // Points at a text defined elsewhere and does not own it. Aliases share one entry, so their
    // text cannot drift apart.
    const ht::Text* text;
};

// Searched from top to bottom, so the order matters only if a key occurs twice, when the earlier
// entry wins. The list that HELP prints without a topic is a separate set of tables; a new topic
// needs an entry in both to be listed and explained.
constexpr HelpEntry HELP_TABLE[] = {
    {{"advect"}, &ht::ADVECT},
    {{"arnoldi"}, &ht::ARNOLDI},
    {{"autocorrf"}, &ht::AUTOCORRF},
    {{"axi"}, &ht::AXI},
    {{"axirotate"}, &ht::AXIROTATE},
    {{"bouss"}, &ht::BOUSS},
    {{"chref"}, &ht::CHREF},
    {{"config"}, &ht::CONFIG},
    {{"debug"}, &ht::DEBUG},
    {{"diff"}, &ht::DIFF},
    {{"energyf"}, &ht::ENERGYF},
    {{"exit", "quit", "stop"}, &ht::EXIT},
    {{"filt_s_adv"}, &ht::FILT_S_ADV},
    {{"flowrate"}, &ht::FLOWRATE},
    {{"flux"}, &ht::FLUX},
    {{"forces"}, &ht::FORCES},
    {{"fourier"}, &ht::FOURIER},
    {{"freeze"}, &ht::FREEZE},
    {{"getminmax"}, &ht::GETMINMAX},
    {{"gvar_curve"}, &ht::GVAR_CURVE},
    {{"gvar_dt"}, &ht::GVAR_DT},
    {{"gvar_init_field"}, &ht::GVAR_INIT_FIELD},
    {{"gvar_init_scalar_field"}, &ht::GVAR_INIT_SCALAR_FIELD},
    {{"gvar_lorenz"}, &ht::GVAR_LORENZ},
    {{"gvar_kink"}, &ht::GVAR_KINK},
    {{"gvar_movref"}, &ht::GVAR_MOVREF},
    {{"gvar_monitor"}, &ht::GVAR_MONITOR},
    {{"gvar_n"}, &ht::GVAR_N},
    {{"gvar_outflow_gradient"}, &ht::GVAR_OUTFLOW_GRADIENT},
    {{"gvar_ptol"}, &ht::GVAR_PTOL},
    {{"gvar_re"}, &ht::GVAR_RE},
    {{"gvar_rkv"}, &ht::GVAR_RKV},
    {{"gvar_scalar_diff"}, &ht::GVAR_SCALAR_DIFF},
    {{"gvar_solve3d"}, &ht::GVAR_SOLVE3D},
    {{"gvar_usrvar"}, &ht::GVAR_USRVAR},
    {{"gvar_vtol"}, &ht::GVAR_VTOL},
    {{"help"}, &ht::HELP},
    {{"immerse"}, &ht::IMMERSE},
    {{"init"}, &ht::INIT},
    {{"int"}, &ht::INT},
    {{"intf"}, &ht::INTF},
    {{"iterate"}, &ht::ITERATE},
    {{"l2"}, &ht::L2},
    {{"load"}, &ht::LOAD},
    {{"loop"}, &ht::LOOP},
    {{"lsa"}, &ht::LSA},
    {{"macro"}, &ht::MACRO},
    {{"mask"}, &ht::MASK},
    {{"meshes"}, &ht::MESHES},
    {{"meshpts"}, &ht::MESHPTS},
    {{"moments"}, &ht::MOMENTS},
    {{"monitor"}, &ht::MONITOR},
    {{"order"}, &ht::ORDER},
    {{"pbc"}, &ht::PBC},
    {{"pert", "floq"}, &ht::PERT},
    {{"pgrad"}, &ht::PGRAD},
    {{"pres"}, &ht::PRES},
    {{"processes", "mpi"}, &ht::PROCESSES},
    {{"quasi2d"}, &ht::QUASI2D},
    {{"rand"}, &ht::RAND},
    {{"reconload"}, &ht::RECONLOAD},
    {{"reconstore"}, &ht::RECONSTORE},
    {{"rotate"}, &ht::ROTATE},
    {{"sample"}, &ht::SAMPLE},
    {{"samplef"}, &ht::SAMPLEF},
    {{"save"}, &ht::SAVE},
    {{"scalar"}, &ht::SCALAR},
    {{"set"}, &ht::SET},
    {{"stab"}, &ht::STAB},
    {{"step"}, &ht::STEP},
    {{"stopcrit"}, &ht::STOPCRIT},
    {{"svd"}, &ht::SVD},
    {{"tec_floq"}, &ht::TEC_FLOQ},
    {{"tecp"}, &ht::TECP},
    {{"tg"}, &ht::TG},
    {{"track"}, &ht::TRACK},
    {{"transgrowth"}, &ht::TRANSGROWTH},
    {{"vismat"}, &ht::VISMAT},
    {{"womersley"}, &ht::WOMERSLEY},
    {{"wvel"}, &ht::WVEL},
};

// Equality after extending the shorter text with blanks: trailing blanks do
// not count, leading blanks and letter case do.
bool blank_extended_equal(std::string_view a, std::string_view b) {
    // After the swap a is the longer text, which makes the result independent of the argument
    // order and keeps the tail test on one side.
    if (a.size() < b.size()) std::swap(a, b);
    // The shorter text must be a prefix of the longer one; " track" fails here against "track"
    // because of its leading blank.
    if (a.compare(0, b.size(), b) != 0) return false;
    // Whatever a has beyond b must be blank. "track  " against "track" leaves two blanks and
    // matches, "tracks" leaves an "s" and does not. With equal lengths the search starts at the
    // end, finds nothing and the texts match.
    return a.find_first_not_of(' ', b.size()) == std::string_view::npos;
}

// Empty keys have to be skipped before the comparison: blanks compare equal to an empty text, so a
// blank topic would otherwise select the first entry through its unused slots. Returns null when
// no key matches.
const ht::Text* find_text(std::string_view topic) {
    for (const auto& entry : HELP_TABLE)
        for (std::string_view key : entry.keys)
            if (!key.empty() && blank_extended_equal(topic, key)) return entry.text;
    return nullptr;
}

} // namespace

void HELP_INFO(const std::string& topic) {
    // The header is written before the lookup, so it also precedes the line for an unknown topic.
    core::out_line("");
    core::out_line("  HELP UTILITY - Detailed command description:");
    core::out_line("");
    // A null result selects the fallback line; the pointer is dereferenced only inside this
    // branch.
    if (const ht::Text* text = find_text(topic)) {
        for (std::string_view line : *text) core::out_line(line);
    } else {
        core::out_line("  Command not recognised or description not found.");
    }
}

} // namespace cmd_interface
