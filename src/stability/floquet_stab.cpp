// Floquet multipliers: one step of the power iteration on every field.
#include "stability/floquet.hpp"

#include <cmath>
#include <string>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "output/data_file.hpp"

namespace floquet {

StabGuard STAB_GUARD;

namespace {

std::string neat(double value) { return core::trim(io::NEAT_REAL_NUMBER(value, 17, true)); }

// Title columns are 25 characters wide and right-aligned: the time column is 24 blanks and "t",
// and field 3 becomes 22 blanks and "k03". A single-digit number gets a leading zero.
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
    // No multiplier of steps that have diverged.
    if (STAB_GUARD.STOP_UNLESS_SOUND) STAB_GUARD.STOP_UNLESS_SOUND("Floquet multiplier");
    core::Array<double, 1> FLOQ_MULT(npert > 0 ? npert : 0);
    // The divergence guard's reference follows the rescaling.
    if (STAB_GUARD.RESCALING) STAB_GUARD.RESCALING();
    for (int K = 1; K <= npert; ++K) {
        const double NEW_NORM = CALC_FLOQ_NORM(K);
        // Each successful pass leaves the field at the reference amplitude, so the next ratio is
        // the growth since then. An amplitude of 0.02 against 0.01 gives 2, and dividing the field
        // by 2 restores 0.01.
        FLOQ_MULT(K) = NEW_NORM / REFERENCE_AMPLITUDE;
        // A zero, infinite or NaN ratio fails this test, because dividing by it would destroy the
        // field. The field then keeps its values, while the ratio still goes to the file and the
        // console.
        if (FLOQ_MULT(K) > 0.0 && std::isfinite(FLOQ_MULT(K)))
            SCALE_FLOQ_VECTORS(K, 1.0, FLOQ_MULT(K));
        else
            core::out_line("     Warning: Perturbation field " + std::to_string(K) +
                           " has zero amplitude - not rescaled.");
    }
    if (STAB_GUARD.RESCALED) STAB_GUARD.RESCALED();

    // Time comes first and the multipliers follow in field order, matching the titles of
    // header_line.
    std::string line = core::e_field(parameters::TIME);
    for (int K = 1; K <= npert; ++K) line += core::e_field(FLOQ_MULT(K));
    const std::string lines[] = {line + ' '};
    data_file::append(FILENAME, header_line(npert), lines,
                      {.what = "Floquet multipliers", .tail = ":", .not_written = "Floquet multipliers not written."});
    for (int K = 1; K <= npert; ++K)
        core::out_line("       Mode m = " + neat(parameters::FLOQ_MODES(K)) + " has |mu| = " + neat(FLOQ_MULT(K)));
}

} // namespace floquet
