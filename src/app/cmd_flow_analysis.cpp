// FLOWRATE, FLUX, L2, ENERGYF, INT and INTF: flow rates and scalar fluxes
// through the boundaries, the squared L2 norm of the velocity, the energies
// of the Fourier modes and integrals of user expressions, appended to data
// files.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "output/flowrate.hpp"
#include "output/l2norm.hpp"

namespace cmd_interface {

namespace {

void not_initialised_ignored(const char* word) {
    core::out_line("     Error! Solution not initialized: \"" + std::string(word) + "\" command ignored.");
}

void velocity_flux_warning(const char* what) {
    core::out_line("     Warning: Output of velocity fluxes not yet implemented - " + std::string(what));
    core::out_line("              Please ask the developers if you need velocity fluxes.");
}

// The files of flow rates and fluxes have a column for every tag from 1 to
// the largest: a tag that no side (face) of the mesh carries gets a column
// of zeros, named once per file in a run, as FORCES names a tag it cannot
// find.
void warn_of_tags_not_on_mesh(const std::string& file_name, const char* one_tag, const char* tags) {
    static std::set<std::string> warned;
    const int nb = std::max(parameters::NUM_BNDRYS, 0);
    std::vector<char> carried(static_cast<size_t>(nb) + 1, 0);
    const int sides = mesh::NDIM == 2 ? 4 : 6;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= sides; ++k) {
            const int tag = mesh::MSH_ELEMS(e).B(k);
            if (tag >= 1 && tag <= nb) carried[static_cast<size_t>(tag)] = 1;
        }
    std::vector<int> missing;
    for (int b = 1; b <= nb; ++b)
        if (!carried[static_cast<size_t>(b)]) missing.push_back(b);
    if (missing.empty() || !warned.insert(core::trim(file_name)).second) return;
    std::string list;
    for (size_t i = 0; i < missing.size(); ++i)
        list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + std::to_string(missing[i]);
    const bool one = missing.size() == 1;
    core::out_line("     Warning: no boundary of the mesh carries tag" + std::string(one ? " " : "s ") + list + ". " +
                   (one ? one_tag : tags));
}

} // namespace

void command_flowrate() {
    if (!parameters::IS_INITIALISED) {
        not_initialised_ignored("FLOWRATE");
        return;
    }
    std::string file_name = "flowrate.dat";
    if (io::NUM_ITEMS >= 2) io::READA(file_name, io::FILE_NAME_LENGTH);
    warn_of_tags_not_on_mesh(file_name, "Its flow rate column is 0.", "Their flow rate columns are 0.");
    if (mesh::NDIM == 3)
        flowrate::WRITE_FLOW_RATES_3D(file_name);
    else
        flowrate::WRITE_FLOW_RATES_2D(file_name);
}

void command_flux() {
    if (!parameters::IS_INITIALISED) {
        not_initialised_ignored("FLUX");
        return;
    }
    std::string file_name = "flux_scalar.dat";
    bool scalar_flux = parameters::SCALAR_ACTIVE;
    bool velocity_asked = false;
    const bool complete = scan_analysis_options("FLUX", [&](char letter) {
        switch (letter) {
        case 'f':
            option_text(file_name, io::FILE_NAME_LENGTH, "file name");
            break;
        case 's':
            scalar_flux = true;
            velocity_asked = false;
            break;
        case 'v':
            scalar_flux = false;
            velocity_asked = true;
            velocity_flux_warning("this parameter will have no effect.");
            break;
        default:
            break;
        }
    });
    if (!complete) return;
    // Velocity fluxes are not available: a FLUX that asks for them is
    // refused, and so is one in a run without the scalar, with the line that
    // names what is missing.
    if (velocity_asked) {
        velocity_flux_warning("no flux data calculated or output.");
        core::note_command_failure();
        return;
    }
    if (!scalar_flux || !parameters::SCALAR_ACTIVE) {
        core::out_line("     Error! No scalar field in this computation: \"FLUX\" command ignored.");
        return;
    }
    warn_of_tags_not_on_mesh(file_name, "Its flux columns are 0.", "Their flux columns are 0.");
    if (mesh::NDIM == 2)
        flowrate::WRITE_SCALAR_FLUXES_2D(file_name);
    else
        flowrate::WRITE_SCALAR_FLUXES_3D(file_name);
}

void command_l2() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Computation not initialized (use \"INIT\"). L2 norm not computed.");
        core::note_command_failure();
        return;
    }
    std::string file_name = "l2norm.dat";
    int field = 0;
    const bool complete = scan_analysis_options("L2", [&](char letter) {
        if (letter == 'f') option_text(file_name, io::FILE_NAME_LENGTH, "file name");
        if (letter == 'k') option_int(field, "field number");
    });
    if (complete && field_exists(field, "L2")) l2norm::WRITE_L2NORM(file_name, field);
}

void command_energyf() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error: Computation not initialized (use \"INIT\"). Energy norms not computed.");
        return;
    }
    if (!parameters::FOURIER_ACTIVE) {
        core::out_line("     Error: Not an SE/Fourier computation (use \"FOURIER\"). Energy norms not computed.");
        return;
    }
    std::string file_name = "energyf.dat";
    const bool complete = scan_analysis_options("ENERGYF", [&](char letter) {
        if (letter == 'f') option_text(file_name, io::FILE_NAME_LENGTH, "file name");
    });
    if (complete) l2norm::SE_FOUR_MODE_ENERGIES(file_name);
}

namespace {

// Refuses a blank expression ("-u" as the last item) before anything is
// computed.
bool function_given(const std::string& function, const char* word) {
    if (!core::trim(function).empty()) return true;
    core::out_line("     Error! No function given: \"" + std::string(word) + "\" command ignored.");
    return false;
}

} // namespace

void command_int() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Computation not initialized (use \"INIT\"). Integral not computed.");
        core::note_command_failure();
        return;
    }
    std::string file_name = "integral.dat";
    std::string function = "0.0";
    int field = 0;
    const bool complete = scan_analysis_options("INT", [&](char letter) {
        if (letter == 'f') option_text(file_name, io::FILE_NAME_LENGTH, "file name");
        if (letter == 'k') option_int(field, "field number");
        if (letter == 'u') option_text(function, 1024, "function");
    });
    if (complete && field_exists(field, "INT") && function_given(function, "INT"))
        l2norm::EVALUATE_INTEGRAL(file_name, function, field);
}

void command_intf() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). \"INTF\" command not executed...");
        return;
    }
    if (!parameters::FOURIER_ACTIVE) {
        core::out_line("     Error: Not a spectral element-Fourier 3D computation. \"INTF\" command not executed...");
        return;
    }
    std::string file_name = "integralf.dat";
    std::string function = "0.0";
    const bool complete = scan_analysis_options("INTF", [&](char letter) {
        if (letter == 'f') option_text(file_name, io::FILE_NAME_LENGTH, "file name");
        if (letter == 'u') option_text(function, 1024, "function");
    });
    if (complete && function_given(function, "INTF")) l2norm::EVALUATE_INTEGRAL_EACH_FOURIER_MODE(file_name, function);
}

} // namespace cmd_interface
