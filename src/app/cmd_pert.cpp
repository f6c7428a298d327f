// PERT, FLOQ, ROTATE and STAB.
#include "app/cmd_pert.hpp"
#include "app/cmd_interface.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "stability/floquet.hpp"

namespace cmd_interface {

namespace {

std::string neat(double value, int digits) { return core::trim(io::NEAT_REAL_NUMBER(value, digits, true)); }

// A refused value as typed: the shortest text that reads back as it.
std::string as_read(double value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string right(const std::string& text, size_t width) {
    const std::string t = text.substr(0, std::min(text.size(), width));
    return std::string(width - t.size(), ' ') + t;
}

void print_field_table() {
    constexpr double TWO_PI = 6.283185307179586;
    core::out_line("     Perturbation field:              Wavenumber:              Wavelength:");
    for (int k = 1; k <= parameters::NPERT; ++k) {
        const double m = parameters::FLOQ_MODES(k);
        core::out_line(right(std::to_string(k), 24) + right(neat(m, 17), 25) + right(neat(TWO_PI / m, 17), 25));
    }
}

} // namespace

void command_pert() {
    if (mesh::NDIM != 2) {
        core::out_line("     Error: Perturbation fields cannot be established in three-dimensional computations.");
        return;
    }
    if (parameters::FOURIER_ACTIVE) {
        core::out_line("     Error: Cannot call PERT if an SE/Fourier computation is initialized (do not call "
                       "FOURIER if using PERT).");
        return;
    }
    if (io::NUM_ITEMS < 2) {
        core::out_line("     Error: No spanwise/azimuthal perturbation field wavenumbers specified. No fields "
                       "established (see \"HELP PERT\").");
        return;
    }
    // Every wavenumber is read before anything changes: a malformed item then
    // leaves the earlier fields as they were.
    std::vector<double> modes(static_cast<size_t>(io::NUM_ITEMS - 1));
    for (double& m : modes) io::READF(m);
    for (size_t k = 0; k < modes.size(); ++k)
        if (!floquet::WAVENUMBER_IS_USABLE(modes[k])) {
            core::out_line("     Error! Wavenumber " + as_read(modes[k]) + " of perturbation field " +
                           std::to_string(k + 1) +
                           " would make its operators overflow on this mesh. No fields established.");
            return;
        }

    if (parameters::IS_INITIALISED) {
        core::out_line("     Warning: Solution must be re-initialized (use \"INIT\") prior to time stepping.");
        parameters::IS_INITIALISED = false;
    }
    parameters::NPERT = static_cast<int>(modes.size());
    parameters::PERT_ACTIVE = true;
    parameters::FLOQ_MODES.deallocate();
    parameters::FLOQ_MODES.allocate(parameters::NPERT);
    for (int k = 1; k <= parameters::NPERT; ++k) parameters::FLOQ_MODES(k) = modes[static_cast<size_t>(k - 1)];
    print_field_table();
    floquet::REALLOC_FLOQ_VECTORS();
    parameters::ISFIRSTCALL = true;
}

void command_floq() {
    core::out_line("     #");
    core::out_line("     ##### Note: The command \"FLOQ\" has been renamed \"PERT\" (for PERTurbation field) #####");
    core::out_line("     #");
    command_pert();
}

void command_rotate() {
    if (io::NUM_ITEMS < 4) {
        core::out_line("     Error: Insufficient parameters input for ROTATE routine. See HELP ROTATE.");
        return;
    }
    // Values that would overflow leave the frame in force as it was.
    double x0 = 0.0, y0 = 0.0, omega = 0.0;
    io::READF(x0);
    io::READF(y0);
    io::READF(omega);
    if (!floquet::ROTATION_IS_USABLE(x0, y0, omega)) {
        core::out_line("     Error! Angular velocity " + as_read(omega) + " about (" + as_read(x0) + ", " +
                       as_read(y0) +
                       ") would make the rotating-frame terms overflow on this mesh. Rotating reference frame not "
                       "established.");
        return;
    }
    parameters::ROTATE_X0 = x0;
    parameters::ROTATE_Y0 = y0;
    parameters::ROTATE_OMEGA = omega;
    if (!(std::fabs(omega) > core::SP_1EM11)) {
        core::out_line("     Error: Angular velocity too small. Rotating reference frame not established.");
        return;
    }
    parameters::ROTATE_ACTIVE = true;
    core::out_line("     Coordinates of rotating reference frame      = (" + neat(parameters::ROTATE_X0, 7) + ", " +
                   neat(parameters::ROTATE_Y0, 7) + ").");
    core::out_line("     Angular velocity of rotating reference frame = " + neat(parameters::ROTATE_OMEGA, 7) +
                   " radian per unit time (+ve ACW).");
    core::out_line("     Note: Rotating reference frame will only affect a 2D Cartesian perturbation field");
    core::out_line("           for stability analysis when FREEZE is active.");
    if (parameters::IS_INITIALISED) floquet::CALC_ROTATION_VECTORS();
}

void command_stab() {
    if (!parameters::PERT_ACTIVE) {
        core::out_line("     Warning: No active perturbation fields - no multipliers calculated. See \"HELP PERT\" "
                       "for assistance.");
        return;
    }
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). No Floquet multipliers calculated...");
        return;
    }
    std::string name = "floq_mult.dat";
    if (io::NUM_ITEMS >= 2) io::READA(name, io::FILE_NAME_LENGTH);
    floquet::GET_FLOQ_MULTIPLIERS(name);
}

} // namespace cmd_interface
