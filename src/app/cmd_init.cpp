// INIT: prepares the solver for stepping and marks the solution initialised.
#include "app/cmd_init.hpp"
#include "app/cmd_flow_model.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/flow_model_state.hpp"
#include "core/program_end.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "mesh/partition.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "platform/memory_pages.hpp"
#include "platform/mpi_processes.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/time_int.hpp"

namespace cmd_interface {
namespace {

// A boundary text that is a plain number zero (as the configuration's
// simplification leaves "0", "0.0" or "-0.").
bool is_zero_text(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin) return false;
    while (*end == ' ') ++end;
    return *end == '\0' && value == 0.0;
}

// Whether a Dirichlet side of the configuration moves fluid round the axis.
bool configuration_gives_swirl() {
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b)
        if (mesh::THIS_ID("w", "dirichlet", mesh::BNDRY_ID(b)) && !is_zero_text(core::trim(mesh::USR_DEF_FN_W(b)))) return true;
    return false;
}

// The variables other than t and rkv that a function text names (as
// variables, not as part of a number or a function's name), in the order
// x, y, z, p, sr.
std::vector<std::string> named_positional_variables(const std::string& text) {
    std::vector<std::string> names;
    const char* const candidates[] = {"x", "y", "z", "p", "sr"};
    std::vector<std::string> words;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c) || c == '.') {
            // A number, with its exponent.
            while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
                size_t j = i + 1;
                if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
                if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
                    i = j;
                    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
                }
            }
        } else if (std::isalpha(c) || c == '_') {
            size_t j = i;
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
            size_t k = j;
            while (k < text.size() && text[k] == ' ') ++k;
            if (k >= text.size() || text[k] != '(') words.push_back(core::lower(text.substr(i, j - i)));
            i = j;
        } else {
            ++i;
        }
    }
    for (const char* name : candidates)
        if (std::find(words.begin(), words.end(), name) != words.end()) names.emplace_back(name);
    return names;
}

// The time order in force, and how the first steps reach it.
// Several processes share the Fourier modes of a spectral-element/Fourier
// run: any other run, and one with fewer modes than processes, stops here
// on every rank before anything is allocated.
// A hexahedral run across processes: its elements cut into one part a
// process at every INIT (the cut is the same on every rank), or the run
// stops with one line on every rank.
void split_hexahedral_elements() {
    const std::string p = std::to_string(processes::count());
    if (parameters::SOLVE3D == 1) {
        core::out_line("     Error: gvar_solve3d direct needs one process: start this run as one process, or set "
                       "gvar_solve3d iterative (or auto) for " + p + " processes.");
        core::fatal_stop();
    }
    if (mesh::NELEM < 1) {
        core::out_line("     Error: The mesh has no elements to share among " + p + " processes.");
        core::fatal_stop();
    }
    if (mesh::NELEM < processes::count()) {
        core::out_line("     Error: " + p + " processes share " + std::to_string(mesh::NELEM) +
                       " elements: start this run on at most " + std::to_string(mesh::NELEM) + " processes.");
        core::fatal_stop();
    }
    const int* number = mesh::GLOBAL_NUMBER_U.data();
    const partition::DualGraph graph = partition::element_dual_graph(number, mesh::NELEM, mesh::NPEREL,
                                                                     mesh::NBNDRY_U, parameters::N * parameters::N);
    partition::Split split = partition::split_elements(graph, processes::count(), mesh::NPEREL, number, mesh::NPEREL,
                                                       mesh::NUMBER_U);
    if (!split.error.empty()) {
        core::out_line("     Error: The elements cannot be cut into " + p + " parts (" + split.error +
                       "): start this run on fewer processes.");
        core::fatal_stop();
    }
    core::out_line("     " + partition::split_line(split));
    partition::ELEMENT_RANK = std::move(split.part);
}

void check_process_count() {
    std::vector<int>().swap(partition::ELEMENT_RANK);
    if (!processes::several()) return;
    const std::string p = std::to_string(processes::count());
    if (!parameters::FOURIER_ACTIVE && mesh::NDIM == 3) {
        split_hexahedral_elements();
        return;
    }
    if (!parameters::FOURIER_ACTIVE) {
        const char* kind = parameters::AXISYMMETRIC ? "axisymmetric" : "planar";
        core::out_line(std::string("     Error: Several processes serve spectral-element/Fourier and hexahedral runs only: start this ") +
                       kind + " run as one process (not " + p + ").");
        core::fatal_stop();
    }
    const int modes = parameters::NPLANES / 2 + 1;
    if (modes < processes::count()) {
        core::out_line("     Error: " + p + " processes share " + std::to_string(modes) +
                       " Fourier modes: start this run on at most " + std::to_string(modes) + " processes.");
        core::fatal_stop();
    }
}

void report_time_order() {
    using namespace parameters;
    std::string line = "     Time integration order " + std::to_string(ORDER_VELOCITY) + " for the velocity";
    if (SCALAR_ACTIVE) line += ", " + std::to_string(ORDER_SCALAR) + " for the scalar";
    core::out_line(line + " (ORDER).");
    const ti_step::SchemeOrders orders = ti_step::STEP_ORDERS();
    const bool base_ramps =
        orders.VELOCITY < ORDER_VELOCITY || (SCALAR_ACTIVE && orders.SCALAR < ORDER_SCALAR);
    if (base_ramps)
        core::out_line("       The first steps ramp up from order 1: the initial field gives no history "
                       "(fields in t or a loaded flow do).");
    else if (PERT_ACTIVE && ORDER_VELOCITY > 1)
        core::out_line("       The perturbation fields ramp up from order 1 in their first steps.");
    if (!HIGH_ORDER_PBC)
        core::out_line("       The high-order pressure boundary condition is off (PBC): the run may be first "
                       "order in time.");
}

} // namespace

void command_init() {
    // Ctrl-C during INIT ends the program at once, also when a MACRO or LOOP
    // runs it: its phases (the multigrid set-up, the factorisations) take
    // seconds to minutes and no request of the stepping is looked at in them.
    const core::HardInterruptScope hard_interrupts;
    check_process_count();
    // WVEL switched on after PERT leaves the perturbation fields without the
    // parts that the run now carries.
    if (parameters::PERT_ACTIVE && !floquet::FIELD_SET_FITS_WVEL()) {
        core::out_line("     Error: WVEL was changed after PERT - repeat PERT before INIT.");
        parameters::IS_INITIALISED = false;
        return;
    }
    // Without WVEL an axisymmetric run drops the swirl the configuration gives,
    // and its perturbation fields are those of a flow without it.
    // A 2D run without WVEL (planar or axisymmetric) has no third velocity
    // component: the w of the boundary conditions is dropped.
    const bool drops_w = mesh::NDIM == 2 && !parameters::FOURIER_ACTIVE && !parameters::WVEL_ACTIVE;
    if (drops_w && configuration_gives_swirl()) {
        const std::string what = parameters::AXISYMMETRIC ? "a swirl (w) velocity" : "a third velocity component (w)";
        if (parameters::PERT_ACTIVE) {
            core::out_line("     Warning: The boundary conditions give " + what + ", but WVEL is off: the base flow");
            core::out_line("              and the perturbation fields are computed without it. For a base flow");
            core::out_line("              with it type WVEL, then PERT again, before INIT.");
        } else {
            core::out_line("     Warning: The boundary conditions give " + what + ", but WVEL is off: the flow");
            core::out_line("              is computed without it. For a flow with it type WVEL before INIT.");
        }
    }
    // The Lorenz force is a term of the 2D and 3D steps; a Fourier run would
    // need it transformed mode by mode.
    if (parameters::LORENZ_ACTIVE && parameters::FOURIER_ACTIVE)
        core::out_line("     Warning: The Lorenz force (gvar_lorenz) is applied in 2D and hexahedral runs only; this "
                       "SE/Fourier run goes on without it.");
    // The friction coefficient is one value per step, a function of t and
    // rkv: a position, p or sr that it names is taken as 0 throughout.
    if (parameters::QUASI2D_ACTIVE) {
        const std::vector<std::string> named = named_positional_variables(cmd_interface::QUASI2D_FN);
        if (!named.empty()) {
            std::string list;
            for (size_t i = 0; i < named.size(); ++i) list += (i == 0 ? "" : ", ") + named[i];
            core::out_line("     Warning: The QUASI2D coefficient \"" + core::trim(cmd_interface::QUASI2D_FN) +
                           "\" names " + list + ": it is one value per");
            core::out_line("              time step, a function of t and rkv, evaluated with x = y = z = 0 and "
                           "p = sr = 0.");
        }
    }
    // PGRAD given before AXI kept the components an axisymmetric run lacks.
    ZERO_AXISYMMETRIC_PGRAD();
    const double START_TIME = core::wall_time();
    // The set-up's teams leave the cores that other processes keep busy.
    core::follow_machine_load();
    core::team_work_starts();
    // An INIT that cannot complete (not enough memory) leaves the run
    // uninitialised: stepping waits for an INIT that completes.
    if (!ti_initialization::INIT_FOR_STEPPING()) {
        parameters::IS_INITIALISED = false;
        return;
    }
    // Threads of the set-up's teams that waited for cores cut the team.
    core::team_work_ends();
    report_time_order();
    if (parameters::INJECTION_ACTIVE || parameters::NUM_PTCLS >= 1) ptcl_tracking::TRACK_PARTICLES_INIT();
    // What INIT's transients held goes back before the steps, and so do the
    // pages of the program's and libraries' text that only the set-up read.
    core::release_free_memory();
    memory_pages::release_file_pages();
    parameters::IS_INITIALISED = true;
    const double END_TIME = core::wall_time();
    core::out_line("   Initialization completed in " +
                   io::NEAT_REAL_NUMBER(END_TIME - START_TIME, 3, true) + " seconds.");
}

} // namespace cmd_interface
