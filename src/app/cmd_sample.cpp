// SAMPLE: the flow quantities at one physical point, appended to a data file.
#include <string>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "output/point_sample.hpp"

namespace cmd_interface {

void command_sample() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). No interpolated flow quantities "
                       "calculated...");
        return;
    }
    std::string file_name = "sample.dat";
    int field = 0;
    double x = 0.0, y = 0.0, z = 0.0;
    const bool with_z = mesh::NDIM == 3 || parameters::FOURIER_ACTIVE;
    scan_analysis_options([&](char letter) {
        switch (letter) {
        case 'f':
            io::READA(file_name, 80);
            break;
        case 'k':
            io::READI(field);
            break;
        case 'x':
            io::READF(x);
            io::READF(y);
            if (with_z) io::READF(z);
            break;
        default:
            break;
        }
    });
    const std::string name = core::trim(file_name);
    if (parameters::FOURIER_ACTIVE) {
        core::out_line("     Error: SAMPLE is not available in SE/Fourier computations yet. No interpolated flow "
                       "quantities calculated...");
        return;
    }
    core::out_line("     SAMPLE: Interpolated flow quantities will be written to file \"" + name + "\".");
    ptcl_tracking::GET_SAMPLED_POINT(field, name, x, y, z);
}

} // namespace cmd_interface
