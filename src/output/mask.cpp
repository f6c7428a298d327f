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
#include "stability/floquet.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"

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

void multiply_perturbation(int k, const Vec& mu, const Vec& mv, const Vec& mw) {
    using namespace floquet;
    for (auto* a : {&UP_G0, &UP_G1, &UP_G2, &UP_G3}) scale_column(*a, k, mu);
    for (auto* a : {&VP_G0, &VP_G1, &VP_G2, &VP_G3}) scale_column(*a, k, mv);
    for (auto* a : {&WP_IMAG_G0, &WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3}) scale_column(*a, k, mw);
    if (!parameters::WVEL_ACTIVE) return;
    for (auto* a : {&UP_IMAG_G0, &UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3}) scale_column(*a, k, mu);
    for (auto* a : {&VP_IMAG_G0, &VP_IMAG_G1, &VP_IMAG_G2, &VP_IMAG_G3}) scale_column(*a, k, mv);
    for (auto* a : {&WP_G0, &WP_G1, &WP_G2, &WP_G3}) scale_column(*a, k, mw);
}

void multiply_modes(const Vec& mu, const Vec& mv, const Vec& mw) {
    using namespace se_fourier_data;
    for (auto* a : {&UF_G0, &UF_G1, &UF_G2, &UF_G3}) scale_modes(*a, mu);
    for (auto* a : {&VF_G0, &VF_G1, &VF_G2, &VF_G3}) scale_modes(*a, mv);
    for (auto* a : {&WF_G0, &WF_G1, &WF_G2, &WF_G3}) scale_modes(*a, mw);
}

void multiply_base(const Vec& mu, const Vec& mv, const Vec& mw) {
    using namespace ti_vect;
    for (auto* a : {&U_G0, &U_G1, &U_G2, &U_G3}) scale(*a, mu);
    for (auto* a : {&V_G0, &V_G1, &V_G2, &V_G3}) scale(*a, mv);
    if (mesh::NDIM == 3 || parameters::WVEL_ACTIVE)
        for (auto* a : {&W_G0, &W_G1, &W_G2, &W_G3}) scale(*a, mw);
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
    const Vec mu = mask_values(fn, mesh::INDX_U_TO_X, mesh::NUMBER_U);
    const Vec mv = mask_values(fn, mesh::INDX_V_TO_X, mesh::NUMBER_V);
    const Vec mw = mask_values(fn, mesh::INDX_W_TO_X, mesh::NUMBER_W);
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
        multiply_perturbation(K, mu, mv, mw);
    else if (parameters::NPLANES >= 2)
        multiply_modes(mu, mv, mw);
    else
        multiply_base(mu, mv, mw);
    core::out_line("done!");
    return true;
}

} // namespace l2norm
