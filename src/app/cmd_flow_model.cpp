// Flow-model option commands: the axisymmetric formulation, the third
// velocity component, the rotating frame, Boussinesq buoyancy, quasi-2D
// friction, the scalar-advection filter, the imposed pressure gradient and
// the pulsatile Womersley inflow.
#include "app/cmd_flow_model.hpp"
#include "app/cmd_interface.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "mesh/mesh.hpp"
#include "timeint/womersley.hpp"

namespace cmd_interface {

namespace {

constexpr int TEXT_LENGTH = math_parser::FN_TEXT_LENGTH;

// A user function typed with a command: user variables substituted,
// simplified, compiled and reported.  False (nothing compiled) when the text
// no longer fits after substitution, and when it does not compile (after
// the parser's report, an "Error!" line refuses the command named by word).
bool compile_user_function(std::string& text, int& handle, std::string_view closing, std::string_view word) {
    if (!mesh::prepare_expression(text)) {
        mesh::warn_expression_too_long();
        return false;
    }
    mesh::compile_expression(text, handle);
    core::out_line("     Parsed function \"" + core::trim(text) + "\"" + std::string(closing));
    if (core::trim(mesh::CFG_ERROR_TEXT) != "OK") {
        math_parser::S_DESTROYFN(handle);
        handle = 0;
        core::out_line("     Error! The function \"" + core::trim(text) + "\" does not compile: \"" +
                       std::string(word) + "\" command ignored.");
        return false;
    }
    return true;
}

// One double as the run time writes it in free layout: 17 significant
// digits, fixed notation from 0.1 up to 1e17, exponent notation otherwise.
std::string free_format_real(double value) {
    char buf[64];
    const double a = std::fabs(value);
    if (value == 0.0) {
        std::snprintf(buf, sizeof buf, "%.16f", 0.0);
    } else if (a >= 0.1 && a < 1e17) {
        const int int_digits = a < 1.0 ? 0 : static_cast<int>(std::floor(std::log10(a))) + 1;
        std::snprintf(buf, sizeof buf, "%.*f", 17 - int_digits, value);
    } else {
        std::snprintf(buf, sizeof buf, "%.16E", value);
    }
    std::string s = buf;
    // Three-digit exponent, as in E+003.
    if (const size_t e = s.find('E'); e != std::string::npos) {
        std::string mant = s.substr(0, e);
        const char sign = s[e + 1];
        std::string digits = s.substr(e + 2);
        while (digits.size() < 3) digits = "0" + digits;
        s = mant + "E" + sign + digits;
    }
    if (s.size() < 25) s = std::string(25 - s.size(), ' ') + s;
    return s;
}

} // namespace

void command_axi() {
    if (mesh::NDIM != 2) {
        core::out_line("     Warning: Axisymmetry cannot be invoked for three-dimensional computations.");
        return;
    }
    parameters::AXISYMMETRIC = !parameters::AXISYMMETRIC;
    if (parameters::AXISYMMETRIC) {
        core::out_line("     Axisymmetry ON:");
        core::out_line("       Computations and postprocessing commands use cylindrical (z,r) coordinate system.");
    } else {
        core::out_line("     Axisymmetry OFF:");
        core::out_line("       Computations and postprocessing commands use Cartesian (x,y) coordinate system.");
    }
    parameters::IS_INITIALISED = false;
}

void command_wvel() {
    if (parameters::AXIROTATE_ACTIVE) {
        core::out_line("     Warning: AXIROTATE is active - WVEL is required and will remain active.");
        parameters::WVEL_ACTIVE = true;
        return;
    }
    if (mesh::NDIM != 2) {
        core::out_line("     Warning: WVEL can only be invoked for 2D computations.");
        return;
    }
    parameters::WVEL_ACTIVE = !parameters::WVEL_ACTIVE;
    if (parameters::WVEL_ACTIVE)
        core::out_line("     \"w\"-velocity field activated.");
    else
        core::out_line("     \"w\"-velocity field de-activated.");
    parameters::IS_INITIALISED = false;
}

void command_axirotate() {
    if (mesh::NDIM != 2) {
        core::out_line("     Error: \"AXIROTATE\" only works for two-dimensional computations. No action taken.");
        return;
    }
    if (io::NUM_ITEMS < 2) {
        core::out_line("     Error: Insufficient parameters for \"AXIROTATE\" - type \"HELP AXIROTATE\" for "
                       "correct usage.");
        return;
    }
    const KeepOnInputError keep(parameters::AXIROTATE_ACTIVE);
    parameters::AXIROTATE_ACTIVE = true;
    io::READF(parameters::AXIROTATE_OMEGA);
    core::out_line("     Computations in cylindrical coordinates will now be computed in a rotating "
                   "reference frame.");
    core::out_line("       Angular velocity of rotating frame = " +
                   io::NEAT_REAL_NUMBER(parameters::AXIROTATE_OMEGA, 5, true));
    if (!parameters::WVEL_ACTIVE) {
        // The third velocity component needs INIT to build its fields and operators.
        parameters::WVEL_ACTIVE = true;
        parameters::IS_INITIALISED = false;
        core::out_line("     \"w\"-velocity field activated (no need to now call \"WVEL\").");
    }
}

void command_bouss() {
    const KeepOnInputError keep(parameters::BOUSS_ACTIVE);
    parameters::BOUSS_ACTIVE = false;
    if (io::NUM_ITEMS < 3) {
        core::out_line("     Insufficient parameters for \"BOUSS\" command - type \"HELP BOUSS\" for "
                       "correct usage.");
        core::note_command_failure();
        return;
    }
    if (!(parameters::IS_INITIALISED && parameters::SCALAR_ACTIVE)) {
        core::out_line("     Computation not initialized or scalar field not active. Boussinesq "
                       "approximation not active.");
        core::note_command_failure();
        return;
    }
    double direction = 0.0;
    io::READF(direction);
    std::string text;
    io::READL(text, TEXT_LENGTH);
    int handle = 0;
    if (!compile_user_function(text, handle, " for the Boussinesq buoyancy coefficient.", "BOUSS")) return;
    const std::array<double, 7> values = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
    double coefficient = 0.0;
    math_parser::CLEAR_NON_FINITE();
    math_parser::S_EVALUATEFN_REAL(handle, values, coefficient);
    if (math_parser::NON_FINITE_SEEN()) {
        core::out_line("     Error! The function " + math_parser::NON_FINITE_REPORT() +
                       ": \"BOUSS\" command ignored.");
        math_parser::S_DESTROYFN(handle);
        return;
    }
    math_parser::S_DESTROYFN(handle);
    parameters::BOUSS_ACTIVE = true;
    BOUSS_SIGN = direction < 0.0 ? -1.0 : 1.0;
    BOUSS_FN_NUM = coefficient;
    core::out_line("     Boussinesq approximation implemented for density-driven convection:");
    core::out_line("       Buoyancy coefficient magnitude = " + io::NEAT_REAL_NUMBER(BOUSS_FN_NUM, 5, true));
    core::out_line("       Buoyancy (-ve for hot fluid rising leftward) = " +
                   io::NEAT_REAL_NUMBER(BOUSS_SIGN, 5, true));
    core::out_line("       Scalar diffusion (e.g. thermal diffusivity) coefficient = " +
                   io::NEAT_REAL_NUMBER(parameters::SCALAR_DIFF, 5, true));
}

void command_quasi2d() {
    if (io::NUM_ITEMS < 2) {
        core::out_line("     Warning: No function supplied to QUASI2D command - no friction coefficient applied.");
        return;
    }
    // The friction is linear: a spectral-element/Fourier run applies it to
    // every spanwise mode alike.
    if (mesh::NDIM == 3 || parameters::AXISYMMETRIC) {
        core::out_line("     Error: QUASI2D can only be used in a 2D Cartesian computation (it is "
                       "meaningless otherwise).");
        return;
    }
    std::string text;
    io::READL(text, TEXT_LENGTH);
    int handle = 0;
    if (!compile_user_function(text, handle, " for the quasi-2D friction coefficient.", "QUASI2D")) return;
    QUASI2D_FN = text;
    QUASI2D_FN_NUM = handle;
    parameters::QUASI2D_ACTIVE = true;
    core::out_line("       Note that this function will be evaluated at each time step.");
}

void command_filt_s_adv() {
    // The filter scales the scalar's advection term: without a scalar it
    // would act on nothing.
    if (!parameters::SCALAR_ACTIVE) {
        core::out_line("     Error! No scalar field in this computation: \"FILT_S_ADV\" command ignored.");
        return;
    }
    std::string text = "1.0";
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        std::string item;
        io::READA(item, TEXT_LENGTH);
        if (item.empty() || item[0] != '-') continue;
        item = core::lower(item);
        if (item.size() >= 2 && item[1] == 'u') io::READA(text, TEXT_LENGTH);
    }
    int handle = 0;
    if (!compile_user_function(text, handle, " for the scalar advection filter kernel.", "FILT_S_ADV")) return;
    FILT_S_ADV_FN = text;
    FILT_S_ADV_FN_NUM = handle;
    parameters::FILT_S_ADV_ACTIVE = true;
    core::out_line("       Note that this function will be evaluated at each time step.");
}

void ZERO_AXISYMMETRIC_PGRAD() {
    if (!parameters::AXISYMMETRIC) return;
    if (std::fabs(parameters::PGRAD_Y) > core::SP_1EM11) {
        core::out_line("     Warning: Radial pressure gradient component set to zero.");
        parameters::PGRAD_Y = 0.0;
    }
    // An azimuthal gradient of a pressure that must be periodic around the
    // axis does not exist either.
    if (std::fabs(parameters::PGRAD_Z) > core::SP_1EM11) {
        core::out_line("     Warning: Azimuthal pressure gradient component set to zero.");
        parameters::PGRAD_Z = 0.0;
    }
}

void command_pgrad() {
    if (io::NUM_ITEMS < mesh::NDIM + 1) {
        core::out_line("     Error: Insufficient parameters input for PGRAD routine. See \"HELP PGRAD\" for "
                       "assistance.");
        return;
    }
    io::READF(parameters::PGRAD_X);
    io::READF(parameters::PGRAD_Y);
    // The third component drives w: on a 2D mesh it is optional (0 when left
    // out) and acts where the run carries a w, the spanwise mean of a
    // spectral-element/Fourier run (given before or after FOURIER) and the
    // w of a WVEL run.
    bool has_z = mesh::NDIM == 3;
    if (mesh::NDIM == 3) {
        io::READF(parameters::PGRAD_Z);
    } else {
        parameters::PGRAD_Z = 0.0;
        if (io::CURRENT_ITEM < io::NUM_ITEMS) {
            io::READF(parameters::PGRAD_Z);
            has_z = true;
        }
    }
    ZERO_AXISYMMETRIC_PGRAD();
    std::string line = "      Uniform pressure gradient components = " +
                       free_format_real(parameters::PGRAD_X) + free_format_real(parameters::PGRAD_Y);
    if (has_z) line += free_format_real(parameters::PGRAD_Z);
    core::out_line(line);
}

} // namespace cmd_interface

namespace cmd_interface {

// WOMERSLEY [-f file] [-d diameter] [-w omega] [-u]: options by the letter
// after the dash, defaults restored each time; any other item is skipped.
void command_womersley() {
    std::string file = "womersley_pgrad_coeffs.dat";
    double diameter = 1.0, omega = 1.0;
    bool velocity_form = false;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        std::string item;
        io::READL(item);
        if (item.size() < 2 || item[0] != '-') continue;
        switch (item[1]) {
        case 'f':
            io::READA(file, io::FILE_NAME_LENGTH);
            break;
        case 'd':
            io::READF(diameter);
            break;
        case 'w':
            io::READF(omega);
            break;
        case 'u':
            velocity_form = true;
            break;
        default:
            break;
        }
    }
    womersley::INIT_WOMERSLEY(file, diameter, omega, velocity_form);
    core::out_line("     Womersley velocity profile:");
    core::out_line(std::string("       * Fourier coefficients represent the imposed ") +
                   (velocity_form ? "area-averaged velocity" : "pressure gradient"));
    core::out_line("       * File containing Fourier coefficient data: \"" + core::trim(file) + "\"");
    core::out_line("       * Diameter = " + io::NEAT_REAL_NUMBER(diameter, 7, true));
    core::out_line("       * Angular frequency = " + io::NEAT_REAL_NUMBER(omega, 7, true));
}

} // namespace cmd_interface
