// Grey-map pictures of dense matrices: one pixel per entry, the grey level
// rising with the logarithm of the entry's magnitude, written as plain "P2"
// portable grey maps.
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "output/saveload.hpp"

namespace saveload {

namespace {

// The floor added to every magnitude: the single-precision value of 1e-11.
constexpr double FLOOR = static_cast<double>(1e-11f);

double magnitude(double a) { return std::fabs(a); }
double magnitude(const cplx& a) { return std::hypot(a.real(), a.imag()); }

template <class T>
void write_image(const std::string& NAME, const T* A, long NROWS, long NCOLS, long LDA) {
    auto entry = [&](long i, long j) -> const T& { return A[(j - 1) * LDA + (i - 1)]; };
    // Largest ln|a| (the floor left out) and smallest ln(|a| + floor), in
    // column order; a value that is not a number changes neither.
    double max_abs_value = -std::numeric_limits<double>::infinity();
    double min_abs_value = std::numeric_limits<double>::infinity();
    if (NROWS < 1 || NCOLS < 1) {
        max_abs_value = std::numeric_limits<double>::lowest();
        min_abs_value = std::numeric_limits<double>::max();
    }
    for (long j = 1; j <= NCOLS; ++j)
        for (long i = 1; i <= NROWS; ++i) {
            const double m = magnitude(entry(i, j));
            const double hi = std::log(m), lo = std::log(m + FLOOR);
            if (hi > max_abs_value) max_abs_value = hi;
            if (lo < min_abs_value) min_abs_value = lo;
        }
    const double abs_value_range = max_abs_value - min_abs_value;

    const std::string file = core::trim(NAME) + ".pgm";
    int unit = 0;
    io::FIND_IO(unit);
    if (!core::unit_open_write(unit, file)) {
        core::out_line("     Error! Error opening file \"" + file + "\". Matrix image not written.");
        return;
    }
    bool ok = core::unit_write_line(unit, "P2");
    ok = core::unit_write_line(unit, std::to_string(NCOLS) + "  " + std::to_string(NROWS)) && ok;
    ok = core::unit_write_line(unit, "255") && ok;
    std::vector<int> colours(static_cast<std::size_t>(NCOLS > 0 ? NCOLS : 0));
    std::string line;
    for (long row = 1; row <= NROWS; ++row) {
        for (long j = 1; j <= NCOLS; ++j) {
            int level = 0;
            if (abs_value_range > 0.0) {
                const double t = std::log(magnitude(entry(row, j)) + FLOOR);
                const double q = (200.0 * (t - min_abs_value)) / abs_value_range;
                // Entries of the largest magnitude may reach past 200 when
                // that magnitude is not large against the floor: white.
                if (q >= 201.0)
                    level = 255;
                else if (q >= 0.0)
                    level = static_cast<int>(q) + 55;
                if (level <= 55) level = 0;
                if (level > 255) level = 255;
            }
            colours[static_cast<std::size_t>(j - 1)] = level;
        }
        // Six fields of 12 characters to a line; every row on a line of its own.
        for (long j = 1; j <= NCOLS; ++j) {
            const std::string v = std::to_string(colours[static_cast<std::size_t>(j - 1)]);
            line += std::string(12 - v.size(), ' ') + v;
            if (j % 6 == 0 || j == NCOLS) {
                ok = core::unit_write_line(unit, line) && ok;
                line.clear();
            }
        }
    }
    if (!core::unit_close(unit) || !ok)
        core::out_line("     Error! Error writing file \"" + file + "\". Matrix image not written.");
}

} // namespace

void MATRIX_VISUALISATION_FULL_C(const std::string& NAME, const cplx* A, long NROWS, long NCOLS, long LDA) {
    write_image(NAME, A, NROWS, NCOLS, LDA);
}

void MATRIX_VISUALISATION_FULL_C(const std::string& NAME, const core::Array<cplx, 2>& A) {
    write_image(NAME, A.data(), A.extent(1), A.extent(2), A.extent(1));
}

void MATRIX_VISUALISATION_FULL_R(const std::string& NAME, const core::Array<double, 2>& A) {
    write_image(NAME, A.data(), A.extent(1), A.extent(2), A.extent(1));
}

} // namespace saveload
