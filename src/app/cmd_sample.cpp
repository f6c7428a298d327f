// SAMPLE, SAMPLEF and AUTOCORRF: the flow quantities, the spanwise Fourier
// coefficients and the spanwise autocorrelations at one point, appended to
// data files.
#include <string>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "output/fourier_point_sample.hpp"
#include "output/point_sample.hpp"
#include "output/point_sample_sef.hpp"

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
    const bool complete = scan_analysis_options("SAMPLE", [&](char letter) {
        switch (letter) {
        case 'f':
            option_text(file_name, io::FILE_NAME_LENGTH, "file name");
            break;
        case 'k':
            option_int(field, "field number");
            break;
        case 'x':
            option_real(x, "x value");
            option_real(y, "y value");
            if (with_z) option_real(z, "z value");
            break;
        default:
            break;
        }
    });
    // Spectral-element/Fourier runs sample their flow whatever -k says.
    if (!complete || (!parameters::FOURIER_ACTIVE && !field_exists(field, "SAMPLE"))) return;
    const std::string name = core::trim(file_name);
    core::out_line("     SAMPLE: Interpolated flow quantities will be written to file \"" + name + "\".");
    if (parameters::FOURIER_ACTIVE)
        ptcl_tracking::GET_SAMPLED_POINT_SEF(name, x, y, z);
    else
        ptcl_tracking::GET_SAMPLED_POINT(field, name, x, y, z);
}

namespace {

// SAMPLEF and AUTOCORRF: refused before INIT and outside Fourier runs; the
// file and the point (x, y) from the options.
template <class Work>
void fourier_point_command(std::string_view word, std::string_view nothing_done, const char* default_file,
                           Work work) {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). " + std::string(nothing_done));
        return;
    }
    if (!parameters::FOURIER_ACTIVE) {
        core::out_line("     Error: " + std::string(word) +
                       " can only be called during SE/Fourier computations (see \"HELP FOURIER\" for more "
                       "information).");
        return;
    }
    std::string file_name = default_file;
    double x = 0.0, y = 0.0;
    const bool complete = scan_analysis_options(std::string(word).c_str(), [&](char letter) {
        if (letter == 'f') option_text(file_name, io::FILE_NAME_LENGTH, "file name");
        if (letter == 'x') {
            option_real(x, "x value");
            option_real(y, "y value");
        }
    });
    if (complete) work(core::trim(file_name), x, y);
}

} // namespace

void command_samplef() {
    fourier_point_command("SAMPLEF", "No interpolated Fourier coefficients calculated...", "samplef.dat",
                          ptcl_tracking::GET_SAMPLED_FOURIER_MODES);
}

void command_autocorrf() {
    fourier_point_command("AUTOCORRF", "No autocorrelation calculated...", "autocorrf.dat",
                          ptcl_tracking::GET_SAMPLED_AUTOCORRELATION_SE_FOURIER);
}

} // namespace cmd_interface
