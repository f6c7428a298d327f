#include "output/mask.hpp"

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/minmax.hpp"
#include "timeint/field_table.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_step_hooks.hpp"

namespace l2norm {

namespace {

constexpr const char* MASK_VARIABLES = "t x y z p rkv sr";

using Vec = std::vector<double>;

// The mask at every degree of freedom of one numbering.
Vec mask_values(int fn, const core::Array<int, 1>& to_x, int count) {
    using namespace mesh;
    Vec m(static_cast<size_t>(count > 0 ? count : 0), 0.0);
    std::array<double, 7> values = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
    for (int n = 1; n <= count; ++n) {
        const int g = to_x(n);
        values[1] = GLOBAL_X(g);
        values[2] = GLOBAL_Y(g);
        values[3] = NDIM == 3 ? GLOBAL_Z(g) : 0.0;
        math_parser::S_EVALUATEFN_REAL(fn, values, m[static_cast<size_t>(n - 1)]);
    }
    return m;
}

// Rows 1..min(rows, mask) of a vector or of one column times the mask.
void scale(core::Array<double, 1>& a, const Vec& m) {
    if (!a.is_allocated()) return;
    const long rows = std::min<long>(a.size(), static_cast<long>(m.size()));
    for (long n = 1; n <= rows; ++n) a(n) *= m[static_cast<size_t>(n - 1)];
}
void scale_column(core::Array<double, 2>& a, int k, const Vec& m) {
    if (!a.is_allocated() || k > a.ubound(2)) return;
    const long rows = std::min<long>(a.extent(1), static_cast<long>(m.size()));
    for (long n = 1; n <= rows; ++n) a(n, k) *= m[static_cast<size_t>(n - 1)];
}
void scale_modes(se_fourier_data::ModalArray& a, const Vec& m) {
    if (!a.is_allocated()) return;
    const long rows = std::min<long>(a.extent(1), static_cast<long>(m.size()));
    const long modes = std::min<long>(a.ubound(2), parameters::NPLANES / 2 + 1);
    for (long k = 1; k <= modes; ++k)
        for (long n = 1; n <= rows; ++n) a(n, k) *= std::complex<double>(m[static_cast<size_t>(n - 1)], 0.0);
}

// The mask of each velocity component, by its row of the table of fields.
struct VelocityMask {
    const field_table::FieldRow* row;
    Vec m;
};
using VelocityMasks = std::vector<VelocityMask>;

// Column k of every level of both perturbation parts (the second only with
// WVEL).
void multiply_perturbation(int k, const VelocityMasks& masks) {
    for (int part = 0; part < field_table::PERT_PARTS; ++part) {
        if (part == 1 && !parameters::WVEL_ACTIVE) return;
        for (const VelocityMask& c : masks)
            for (int l = 0; l < field_table::LEVELS; ++l) scale_column(*c.row->pert_part(part)[l], k, c.m);
    }
}

void multiply_modes(const VelocityMasks& masks) {
    for (const VelocityMask& c : masks)
        for (core::Array<std::complex<double>, 2>* a : c.row->MODAL) scale_modes(*a, c.m);
}

void multiply_base(const VelocityMasks& masks) {
    for (const VelocityMask& c : masks) {
        if (c.row->COMPONENT == 3 && mesh::NDIM != 3 && !parameters::WVEL_ACTIVE) continue;
        for (core::Array<double, 1>* a : c.row->REAL) scale(*a, c.m);
    }
    // The levels no longer hold a reconstructed base: the next step about
    // one reconstructs them.
    ti_step::base_levels_written();
}

} // namespace

bool APPLY_MASK(int K, std::string_view FN_STRING) {
    if (K < 0 || K > parameters::NPERT) {
        core::out_line("     Error! Invalid field number: \"MASK\" command ignored.");
        return false;
    }
    std::string expanded;
    if (!expand_user_variables(FN_STRING, "MASK", expanded)) return false;
    int fn = 0;
    std::string status;
    math_parser::S_CREATEFN(expanded, MASK_VARIABLES, fn, &status, 255);
    core::out_line("     Parsed function \"" + core::trim(FN_STRING) + "\" for mask evaluation...");
    if (core::trim(status) != "OK") {
        core::out_line("     Error! Mask function could not be parsed: \"MASK\" command ignored.");
        math_parser::S_DESTROYFN(fn);
        return false;
    }
    // The mask is evaluated on the 2D nodes with z = 0: in an SE/Fourier run
    // every Fourier mode is multiplied by the same factor, whatever z does.
    std::uint64_t read = 0;
    math_parser::F_READS_ONLY_VARIABLES(fn, read);
    if (mesh::NDIM == 2 && parameters::NPLANES >= 2 && (read >> 3) & 1U)
        core::out_line("     Warning: The mask function names z, which is 0 here: in an SE/Fourier computation "
                       "every Fourier mode is multiplied by the mask at z = 0.");
    core::out_text("     Evaluating mask vector...");
    math_parser::CLEAR_NON_FINITE();
    VelocityMasks masks;
    for (const field_table::FieldRow& row : field_table::ROWS())
        if (row.KIND == field_table::Kind::VELOCITY) masks.push_back({&row, mask_values(fn, *row.TO_X, *row.NUMBER)});
    // A mask that is not a finite number somewhere (a division by zero)
    // would wreck the field: nothing is multiplied.
    if (math_parser::NON_FINITE_SEEN()) {
        core::out_line();
        core::out_line("     Error! The mask function " + math_parser::NON_FINITE_REPORT() +
                       ": \"MASK\" command ignored.");
        math_parser::S_DESTROYFN(fn);
        return false;
    }
    math_parser::S_DESTROYFN(fn);
    if (K > 0)
        multiply_perturbation(K, masks);
    else if (parameters::NPLANES >= 2)
        multiply_modes(masks);
    else
        multiply_base(masks);
    core::out_line("done!");
    return true;
}

} // namespace l2norm
