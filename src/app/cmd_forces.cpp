// FORCES and MOMENTS: the force of the fluid on one tagged boundary and its
// moment about a point, appended to data files.
#include <string>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "output/forces.hpp"

namespace cmd_interface {

// FORCES <boundary> [<file>]: positional items; a fourth and later items
// are not read.
void command_forces() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error! Solution not initialized: \"FORCES\" command ignored.");
        return;
    }
    if (io::NUM_ITEMS < 2) {
        core::out_line("     Error! Boundary number not provided: \"FORCES\" command ignored.");
        return;
    }
    io::READI(parameters::FORCES_BNDRY_ID);
    std::string file_name = "forces.dat";
    if (io::NUM_ITEMS >= 3) io::READA(file_name, io::FILE_NAME_LENGTH);
    const std::string name = core::trim(file_name);
    if (mesh::NDIM == 2) forces::FORCES_OUTPUT_2D(name);
    if (mesh::NDIM == 3) forces::FORCES_OUTPUT_3D(name);
}

// MOMENTS [-f <file>] [-x <x> <y>] [-b <boundary>]: quadrilateral meshes
// without Fourier modes only.
void command_moments() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). Body moment not calculated.");
        return;
    }
    if (mesh::NDIM != 2) {
        core::out_line("     Error: \"MOMENTS\" command currently only works in 2D. Body moment not calculated.");
        return;
    }
    if (parameters::FOURIER_ACTIVE) {
        core::out_line("     Error: \"MOMENTS\" command does not currently work for SE-Fourier 3D simulations. "
                       "Body moment not calculated.");
        return;
    }
    std::string file_name = "moments.dat";
    double x = 0.0, y = 0.0;
    int boundary = 1;
    const bool complete = scan_analysis_options("MOMENTS", [&](char letter) {
        switch (letter) {
        case 'f':
            option_text(file_name, io::FILE_NAME_LENGTH, "file name");
            break;
        case 'x':
            option_real(x, "x value");
            option_real(y, "y value");
            break;
        case 'b':
            option_int(boundary, "boundary number");
            break;
        default:
            break;
        }
    });
    if (complete) forces::MOMENT_OUTPUT_2D(core::trim(file_name), boundary, x, y);
}

} // namespace cmd_interface
