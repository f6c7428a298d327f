// Floquet multipliers: one step of the power iteration on every field.
#include "stability/floquet.hpp"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"

namespace floquet {

namespace {

std::string neat(double value) { return core::trim(io::NEAT_REAL_NUMBER(value, 17, true)); }

std::string header_line(int npert) {
    std::string line(24, ' ');
    line += 't';
    for (int k = 1; k <= npert; ++k) {
        std::string title = "k" + std::string(k < 10 ? "0" : "") + std::to_string(k);
        line += std::string(25 - title.size(), ' ') + title;
    }
    return line + ' ';
}

} // namespace

void GET_FLOQ_MULTIPLIERS(const std::string& FILENAME) {
    const int npert = parameters::NPERT;
    core::Array<double, 1> FLOQ_MULT(npert > 0 ? npert : 0);
    for (int K = 1; K <= npert; ++K) {
        const double NEW_NORM = CALC_FLOQ_NORM(K);
        FLOQ_MULT(K) = NEW_NORM / REFERENCE_AMPLITUDE;
        if (FLOQ_MULT(K) > 0.0 && std::isfinite(FLOQ_MULT(K)))
            SCALE_FLOQ_VECTORS(K, 1.0, FLOQ_MULT(K));
        else
            core::out_line("     Warning: Perturbation field " + std::to_string(K) +
                           " has zero amplitude - not rescaled.");
    }

    const std::string name = core::trim(FILENAME);
    int FILE_UNIT = 0;
    io::FIND_IO(FILE_UNIT);
    std::error_code ec;
    const bool exists = std::filesystem::exists(name, ec);
    bool opened = false;
    if (exists) {
        opened = core::unit_open_append(FILE_UNIT, name);
        if (opened) core::out_line("     Writing Floquet multipliers to existing file \"" + name + "\":");
    } else {
        opened = core::unit_open_write(FILE_UNIT, name);
        if (opened) {
            core::unit_write_line(FILE_UNIT, header_line(npert));
            core::out_line("     Writing Floquet multipliers to new file \"" + name + "\":");
        }
    }
    if (!opened)
        core::out_line("     Error! Error opening file \"" + name + "\". Floquet multipliers not written.");

    std::string line = core::e_field(parameters::TIME);
    for (int K = 1; K <= npert; ++K) {
        line += core::e_field(FLOQ_MULT(K));
        core::out_line("       Mode m = " + neat(parameters::FLOQ_MODES(K)) + " has |mu| = " + neat(FLOQ_MULT(K)));
    }
    if (!opened) return;
    core::unit_write_line(FILE_UNIT, line + ' ');
    if (!core::unit_close(FILE_UNIT))
        core::out_line("     Error! Error writing file \"" + name + "\". Floquet multipliers not written.");
}

} // namespace floquet
