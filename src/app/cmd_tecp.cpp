// TECP: the Tecplot file of the mesh (before INIT) or of the flow field.
#include <algorithm>
#include <array>
#include <string>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "output/tec_out.hpp"

namespace cmd_interface {

void command_tecp() {
    std::string file_name = parameters::IS_INITIALISED ? "tec_out.plt" : "tec_mesh.plt";
    int field = 0;
    int resolution = -1;
    int fourier_mode = -1;
    bool numbered = false;
    bool text_output = false;
    bool cylindrical = true;
    bool keep_mode_zero = true;
    std::string user_function;
    std::array<bool, 8> TECP_VARS = {true, true, true, false, false, false, false, false};
    // The first word after "-vars" that names no variable.
    std::string unknown_variable;

    begin_option_values();
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        if (PARAM_STR.empty() || PARAM_STR[0] != '-') continue;
        const char second = PARAM_STR.size() > 1 ? PARAM_STR[1] : ' ';
        const char third = PARAM_STR.size() > 2 ? PARAM_STR[2] : ' ';
        switch (second) {
        case 'f':
            option_text(file_name, io::FILE_NAME_LENGTH, "file name");
            break;
        case 'k':
            option_int(field, "field number");
            break;
        case 'n':
            if (third == 'o')
                keep_mode_zero = false;
            else
                option_int(resolution, "point count");
            break;
        case 'm':
            option_int(fourier_mode, "mode number");
            break;
        case 's':
            numbered = true;
            break;
        case 't':
            text_output = true;
            break;
        case 'c':
            if (parameters::AXISYMMETRIC) {
                if (third == 'a') cylindrical = false;
                if (third == 'y') cylindrical = true;
            }
            break;
        case 'u':
            option_lower_text(user_function, 1024, "function");
            TECP_VARS[6] = true;
            break;
        case 'v': {
            TECP_VARS.fill(false);
            std::string word;
            while (io::CURRENT_ITEM < io::NUM_ITEMS) {
                io::READL(word, 80);
                if (!word.empty() && word[0] == '-') {
                    io::REREAD(0);
                    break;
                }
                const auto starts = [&word](std::string_view s) { return word.compare(0, s.size(), s) == 0; };
                const std::array<bool, 8> named = {
                    starts("vel"), !word.empty() && word[0] == 'p' && !starts("ps"), starts("vort"), starts("ddx"),
                    starts("sr"), starts("lambda2"), false, starts("psi")};
                for (std::size_t k = 0; k < named.size(); ++k)
                    if (named[k]) TECP_VARS[k] = true;
                // A word that names none of the variables refuses the command.
                if (std::find(named.begin(), named.end(), true) == named.end() && !word.empty() &&
                    unknown_variable.empty())
                    unknown_variable = word;
            }
            break;
        }
        default:
            break;
        }
    }
    if (!option_values_complete("TECP")) return;
    if (!unknown_variable.empty()) {
        refuse_command("Unknown variable \"" + unknown_variable +
                           "\" after \"-vars\" (vel, p, vort, ddx, sr, lambda2 or psi):",
                       "TECP");
        return;
    }
    if (!parameters::IS_INITIALISED) {
        tec_out::TEC_MESH(core::trim(file_name), text_output);
        return;
    }
    if (mesh::NDIM == 2 && parameters::FOURIER_ACTIVE) {
        if (resolution < 0) resolution = parameters::NPLANES;
        if (fourier_mode >= 1) fourier_mode = std::min(fourier_mode, parameters::NPLANES / 2 + 1);
        tec_out::TEC_FOURIER(core::trim(file_name), resolution, numbered, text_output, cylindrical, fourier_mode,
                             keep_mode_zero, user_function, TECP_VARS);
        return;
    }
    if (!field_exists(field, "TECP")) return;
    tec_out::TEC_BIN(field, core::trim(file_name), resolution, numbered, text_output,
                     user_function, TECP_VARS);
}

} // namespace cmd_interface

namespace cmd_interface {

void command_tec_floq() {
    if (parameters::NPERT < 1 || !parameters::IS_INITIALISED) {
        core::out_line("     Error! \"TEC_FLOQ\" requires an initialized Floquet mode:");
        core::out_line("            Call \"PERT\" and \"INIT\" prior to calling \"TEC_FLOQ\".");
        return;
    }
    std::string file_name = "tec_floq3d.plt";
    int field = 1;
    int planes = 16;
    double scale = 1.0;
    bool numbered = false;
    bool text_output = false;
    bool cylindrical = true;
    begin_option_values();
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        if (PARAM_STR.empty() || PARAM_STR[0] != '-') continue;
        const char second = PARAM_STR.size() > 1 ? PARAM_STR[1] : ' ';
        const char third = PARAM_STR.size() > 2 ? PARAM_STR[2] : ' ';
        switch (second) {
        case 'f':
            option_text(file_name, io::FILE_NAME_LENGTH, "file name");
            break;
        case 'k':
            option_int(field, "field number");
            break;
        case 'n':
            option_int(planes, "plane count");
            planes = std::max(planes, 1);
            break;
        case 'a':
            option_real(scale, "factor");
            break;
        case 's':
            numbered = true;
            break;
        case 't':
            text_output = true;
            break;
        case 'c':
            if (parameters::AXISYMMETRIC) {
                if (third == 'a') cylindrical = false;
                if (third == 'y') cylindrical = true;
            }
            break;
        default:
            break;
        }
    }
    if (!option_values_complete("TEC_FLOQ") || !field_exists(field, "TEC_FLOQ", 1)) return;
    tec_out::TEC_FLOQ(field, file_name, planes, scale, numbered, text_output, cylindrical);
}

} // namespace cmd_interface
