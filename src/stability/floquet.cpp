// The perturbation field set, its amplitude and its rescaling.
#include "stability/floquet.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"

namespace floquet {

// Each array has one row per global number of its variable and one column per perturbation K. The
// W velocity is split the other way round from U and V: WP_IMAG belongs to the set that is always
// created, while WP joins the complementary set that has rows only with WVEL_ACTIVE.
core::Array<double, 2> UP_G0, UP_G1, UP_G2, UP_G3;
core::Array<double, 2> VP_G0, VP_G1, VP_G2, VP_G3;
core::Array<double, 2> WP_IMAG_G0, WP_IMAG_G1, WP_IMAG_G2, WP_IMAG_G3;
core::Array<double, 2> PP_G;
core::Array<double, 2> UP_IMAG_G0, UP_IMAG_G1, UP_IMAG_G2, UP_IMAG_G3;
core::Array<double, 2> VP_IMAG_G0, VP_IMAG_G1, VP_IMAG_G2, VP_IMAG_G3;
core::Array<double, 2> WP_G0, WP_G1, WP_G2, WP_G3;
core::Array<double, 2> PP_IMAG_G;
core::Array<double, 2> SP_G0, SP_G1, SP_G2, SP_G3;
core::Array<double, 2> SP_IMAG_G0, SP_IMAG_G1, SP_IMAG_G2, SP_IMAG_G3;

// Row counts of the complementary set: equal to the mesh counts with WVEL_ACTIVE, otherwise zero,
// so that those arrays exist without rows.
int NUMBER_U_IMAG = 0, NUMBER_V_IMAG = 0, NUMBER_W_IMAG = 0, NUMBER_P_IMAG = 0, NUMBER_S_IMAG = 0;

namespace {

using Field = core::Array<double, 2>;

[[noreturn]] void out_of_memory() {
    core::out_line("     ***** ERROR! Not enough memory for the perturbation fields. *****");
    core::fatal_stop();
}

// One array of rows x fields doubles; a byte size beyond what an allocation
// can hold, or memory that cannot be had, ends the program.
void create(Field& a, long rows, long fields) {
    // Negative sizes count as empty. The limit is then tested by division, because rows * fields
    // could itself overflow before being compared.
    rows = rows > 0 ? rows : 0;
    fields = fields > 0 ? fields : 0;
    constexpr long max_doubles = std::numeric_limits<std::ptrdiff_t>::max() / static_cast<long>(sizeof(double));
    if (fields > 0 && rows > max_doubles / fields) out_of_memory();
    try {
        a.allocate(core::Dim(1L, rows), core::Dim(1L, fields));
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}

// Releasing first lets the routine run again on flags that already exist. After it every
// perturbation counts as not yet done.
void create_flags(core::Array<bool, 1>& flags, int n) {
    flags.deallocate();
    try {
        flags.allocate(n > 0 ? n : 0);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    flags.fill(false);
}

// Column K of an array as a plain run of doubles.
double* column(Field& a, int K) { return a.extent(1) > 0 ? &a(1, K) : nullptr; }

// An array without rows gives a null pointer, but the loop then makes no pass and never uses it.
void scale_column(Field& a, int K, double FACTOR, double DIVISOR) {
    double* v = column(a, K);
    const long n = a.extent(1);
    // Multiplies before dividing, so 6 with FACTOR 1 and DIVISOR 3 gives 2. Using a precomputed
    // quotient could change the last bits. DIVISOR must not be zero.
    for (long i = 0; i < n; ++i) v[i] = (v[i] * FACTOR) / DIVISOR;
}

} // namespace

// Sizes the whole field set for the current mesh, NPERT and WVEL_ACTIVE. The complementary row
// counts come first because the table of sets reads them. Earlier field contents are lost, which
// is why the loaded and finished flags are cleared at the end.
void REALLOC_FLOQ_VECTORS() {
    using namespace mesh;
    const bool wvel = parameters::WVEL_ACTIVE;
    NUMBER_U_IMAG = wvel ? NUMBER_U : 0;
    NUMBER_V_IMAG = wvel ? NUMBER_V : 0;
    NUMBER_W_IMAG = wvel ? NUMBER_W : 0;
    NUMBER_P_IMAG = wvel ? NUMBER_P : 0;
    NUMBER_S_IMAG = wvel ? NUMBER_S : 0;

    // Release everything before creating anything, so that an old and a new
    // set never occupy memory together.
    Field* const all[] = {&UP_G3, &UP_G2, &UP_G1, &UP_G0, &VP_G3, &VP_G2, &VP_G1, &VP_G0,
                          &WP_G3, &WP_G2, &WP_G1, &WP_G0, &PP_G,
                          &UP_IMAG_G3, &UP_IMAG_G2, &UP_IMAG_G1, &UP_IMAG_G0,
                          &VP_IMAG_G3, &VP_IMAG_G2, &VP_IMAG_G1, &VP_IMAG_G0,
                          &WP_IMAG_G3, &WP_IMAG_G2, &WP_IMAG_G1, &WP_IMAG_G0, &PP_IMAG_G,
                          &SP_IMAG_G3, &SP_IMAG_G2, &SP_IMAG_G1, &SP_IMAG_G0,
                          &SP_G3, &SP_G2, &SP_G1, &SP_G0};
    for (Field* a : all) a->deallocate();

    const long np = parameters::NPERT;
    // Pairs the time levels of a variable with their row count. The pressures have a single level,
    // and the null entries are skipped when creating.
    const struct { Field* levels[4]; long rows; } sets[] = {
        {{&UP_G3, &UP_G2, &UP_G1, &UP_G0}, NUMBER_U},
        {{&VP_G3, &VP_G2, &VP_G1, &VP_G0}, NUMBER_V},
        {{&WP_IMAG_G3, &WP_IMAG_G2, &WP_IMAG_G1, &WP_IMAG_G0}, NUMBER_W},
        {{&PP_G, nullptr, nullptr, nullptr}, NUMBER_P},
        {{&UP_IMAG_G3, &UP_IMAG_G2, &UP_IMAG_G1, &UP_IMAG_G0}, NUMBER_U_IMAG},
        {{&VP_IMAG_G3, &VP_IMAG_G2, &VP_IMAG_G1, &VP_IMAG_G0}, NUMBER_V_IMAG},
        {{&WP_G3, &WP_G2, &WP_G1, &WP_G0}, NUMBER_W_IMAG},
        {{&PP_IMAG_G, nullptr, nullptr, nullptr}, NUMBER_P_IMAG},
        {{&SP_G3, &SP_G2, &SP_G1, &SP_G0}, NUMBER_S},
        {{&SP_IMAG_G3, &SP_IMAG_G2, &SP_IMAG_G1, &SP_IMAG_G0}, NUMBER_S_IMAG},
    };
    for (const auto& s : sets)
        for (Field* a : s.levels)
            if (a) create(*a, s.rows, np);

    create_flags(parameters::ISFLOQLOADED, parameters::NPERT);
    if (parameters::SCALAR_ACTIVE) create_flags(parameters::ISFLOQSCALARLOADED, parameters::NPERT);
    create_flags(parameters::ISFLOQFIELDFINISHED, parameters::NPERT);
}

// Detects WVEL being switched on after the fields were created: UP_IMAG_G3 then has 0 rows while
// NUMBER_U is, say, 500. Checking one level is enough, since REALLOC_FLOQ_VECTORS gives all levels
// of a variable the same rows.
bool FIELD_SET_FITS_WVEL() {
    if (!parameters::WVEL_ACTIVE) return true;
    return UP_IMAG_G3.extent(1) == mesh::NUMBER_U && VP_IMAG_G3.extent(1) == mesh::NUMBER_V &&
           WP_G3.extent(1) == mesh::NUMBER_W && PP_IMAG_G.extent(1) == mesh::NUMBER_P &&
           SP_IMAG_G3.extent(1) == mesh::NUMBER_S;
}

// Integrates the magnitude of the U perturbation K over the mesh, element by element with the
// weights WE. The other variables do not enter, so a field with U zero everywhere has norm 0.
double CALC_FLOQ_NORM(int K) {
    using namespace mesh;
    constexpr double TWO_PI = 6.283185307179586;
    const bool axi = parameters::AXISYMMETRIC;
    // A complementary part without rows (WVEL switched on after PERT) adds nothing.
    const bool complex_u = parameters::WVEL_ACTIVE && UP_IMAG_G3.extent(1) == UP_G3.extent(1);
    const auto& WE = element::WE;
    double norm = 0.0;
    for (int e = 1; e <= NELEM; ++e) {
        double sum = 0.0;
        for (int j = 1; j <= NPEREL; ++j) {
            // WE is stored as one run over all elements: with NPEREL = 9, point 2 of element 3 is
            // entry 20.
            const long p = static_cast<long>(e - 1) * NPEREL + j;
            const int d = GLOBAL_NUMBER_U(j, e);
            const double re = UP_G3(d, K);
            // Real and imaginary parts combine to a modulus, so 3 and 4 count as 5.
            const double m = complex_u ? std::sqrt(re * re + UP_IMAG_G3(d, K) * UP_IMAG_G3(d, K))
                                       : std::fabs(re);
            // In the axisymmetric case each point stands for a ring of circumference 2*pi*y, so
            // points on the axis add nothing.
            if (axi)
                sum += WE(p) * TWO_PI * GLOBAL_Y(GLOBAL_NUMBER(j, e)) * m;
            else
                sum += WE(p) * m;
        }
        norm += sum;
    }
    return norm;
}

// Scales levels G1 to G3 of column K by the same ratio, which keeps the time history consistent
// with the newest field. Level G0 and the pressures keep their values.
void SCALE_FLOQ_VECTORS(int K, double FACTOR, double DIVISOR) {
    const bool wvel = parameters::WVEL_ACTIVE;
    const bool scalar = parameters::SCALAR_ACTIVE;
    for (Field* a : {&UP_G3, &VP_G3, &WP_IMAG_G3, &UP_G2, &VP_G2, &WP_IMAG_G2, &UP_G1, &VP_G1, &WP_IMAG_G1})
        scale_column(*a, K, FACTOR, DIVISOR);
    if (wvel)
        for (Field* a : {&UP_IMAG_G3, &VP_IMAG_G3, &WP_G3, &UP_IMAG_G2, &VP_IMAG_G2, &WP_G2, &UP_IMAG_G1,
                         &VP_IMAG_G1, &WP_G1})
            scale_column(*a, K, FACTOR, DIVISOR);
    if (scalar)
        for (Field* a : {&SP_G3, &SP_G2, &SP_G1}) scale_column(*a, K, FACTOR, DIVISOR);
    if (scalar && wvel)
        for (Field* a : {&SP_IMAG_G3, &SP_IMAG_G2, &SP_IMAG_G1}) scale_column(*a, K, FACTOR, DIVISOR);
}

} // namespace floquet
