// The history levels of every evolving field moved onto a new time step: the
// quadratic in time through G1, G2, G3 (at -2 dt, -dt, 0) evaluated at the
// new past times -2 dt', -dt'.  A history of fewer real levels (the first
// steps of a start that ramps its order up) takes the polynomial through its
// real levels alone: the line through G2 and G3 after one step, nothing at
// all before the first (every level is then a copy of G3).
#include <array>
#include <complex>
#include <type_traits>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/interpolation.hpp"
#include "mesh/mesh.hpp"
#include "stability/floquet.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_vect.hpp"

namespace reconvel {

using core::Array;

namespace {

using Real1 = Array<double, 1>;
using Real2 = Array<double, 2>;
using Modal = se_fourier_data::ModalArray;

// The three levels G1, G2, G3 of one family, with its name and row count.
template <typename A>
struct Family {
    std::string name;  // lower case, without the level suffix
    std::array<A*, 3> level;
    int rows;
};

void report_missing(const std::string& level_name) {
    core::out_line("     ERROR: Field \"" + level_name + "\" is not associated...");
}

// Reports the levels without storage, in order; true when all three exist.
template <typename A>
bool check_levels(const Family<A>& f) {
    bool all = true;
    for (int j = 0; j < 3; ++j)
        if (!f.level[j]->is_allocated()) {
            report_missing(f.name + "_g" + std::to_string(j + 1));
            all = false;
        }
    return all;
}

// Whether every level holds the family's rows (and, for tables, the columns
// up to column).
bool fits(const Family<Real1>& f) {
    for (const Real1* a : f.level)
        if (!a->is_allocated() || a->size() != f.rows) return false;
    return true;
}
template <typename A>
bool fits(const Family<A>& f, int columns) {
    for (const A* a : f.level)
        if (!a->is_allocated() || a->extent(1) != f.rows || a->extent(2) < columns) return false;
    return true;
}

// The real levels of a base family's history (the scalar's own count).
int real_levels(const std::string& name) {
    return name[0] == 's' ? parameters::SCALAR_HISTORY_LEVELS : parameters::BASE_HISTORY_LEVELS;
}

struct Times {
    double OLD_TIMES[3];
    double NEW_TIMES[2];
};

// Rows 1..n of the three work columns interpolated at the two new times into
// g1 and g2 (accessed through the setter).
template <typename Set>
void interpolate_columns(const Times& t, const Real2& OLD_FIELDS, Set set) {
    const core::View1<const double> xa(t.OLD_TIMES, 3);
    const Real1 new_g1 = interpolation::POLINT_MULTIPLE_DATA_SETS(xa, OLD_FIELDS, t.NEW_TIMES[0]);
    const Real1 new_g2 = interpolation::POLINT_MULTIPLE_DATA_SETS(xa, OLD_FIELDS, t.NEW_TIMES[1]);
    set(new_g1, new_g2);
}

// The line through G2 (at -dt) and G3 (at 0) of a history of two real
// levels, at the past time tau.
inline double line_at(double g2, double g3, double dt_old, double tau) { return g3 + (tau / dt_old) * (g3 - g2); }

// The real procedure on column I of a family of tables (I = 0: a family of
// vectors), over the family's LEVELS real levels.
template <typename A>
void real_family(const Times& t, A** level, int n, int I, Real2& OLD_FIELDS, int levels = 3) {
    if (n < 1 || levels <= 1) return;
    if (OLD_FIELDS.extent(1) != n) OLD_FIELDS.allocate(n, 3);
    auto at = [I](A* a, int k) -> double& {
        if constexpr (std::is_same_v<A, Real1>) return (*a)(k);
        else return (*a)(k, I);
    };
    if (levels == 2) {
        const double h = -t.OLD_TIMES[1];
        for (int k = 1; k <= n; ++k) {
            const double g2 = at(level[1], k), g3 = at(level[2], k);
            at(level[0], k) = line_at(g2, g3, h, t.NEW_TIMES[0]);
            at(level[1], k) = line_at(g2, g3, h, t.NEW_TIMES[1]);
        }
        return;
    }
    for (int j = 0; j < 3; ++j)
        for (int k = 1; k <= n; ++k) OLD_FIELDS(k, j + 1) = at(level[j], k);
    interpolate_columns(t, OLD_FIELDS, [&](const Real1& g1, const Real1& g2) {
        for (int k = 1; k <= n; ++k) at(level[0], k) = g1(k);
        for (int k = 1; k <= n; ++k) at(level[1], k) = g2(k);
    });
}

// The complex procedure on mode I of a modal family: real and imaginary
// parts interpolated apart, over the family's LEVELS real levels.
void modal_family(const Times& t, Modal** level, int n, int I, Real2& OLD_FIELDS, int levels = 3) {
    if (n < 1 || levels <= 1) return;
    if (levels == 2) {
        const double h = -t.OLD_TIMES[1];
        for (int k = 1; k <= n; ++k) {
            const auto g2 = (*level[1])(k, I), g3 = (*level[2])(k, I);
            const auto line = [&](double tau) {
                return std::complex<double>(line_at(g2.real(), g3.real(), h, tau),
                                            line_at(g2.imag(), g3.imag(), h, tau));
            };
            (*level[0])(k, I) = line(t.NEW_TIMES[0]);
            (*level[1])(k, I) = line(t.NEW_TIMES[1]);
        }
        return;
    }
    if (OLD_FIELDS.extent(1) != n) OLD_FIELDS.allocate(n, 3);
    std::vector<double> re1(static_cast<size_t>(n)), re2(static_cast<size_t>(n));
    for (int part = 0; part < 2; ++part) {
        for (int j = 0; j < 3; ++j)
            for (int k = 1; k <= n; ++k) {
                const auto z = (*level[j])(k, I);
                OLD_FIELDS(k, j + 1) = part == 0 ? z.real() : z.imag();
            }
        interpolate_columns(t, OLD_FIELDS, [&](const Real1& g1, const Real1& g2) {
            for (int k = 1; k <= n; ++k) {
                if (part == 0) {
                    re1[static_cast<size_t>(k - 1)] = g1(k);
                    re2[static_cast<size_t>(k - 1)] = g2(k);
                } else {
                    (*level[0])(k, I) = {re1[static_cast<size_t>(k - 1)], g1(k)};
                    (*level[1])(k, I) = {re2[static_cast<size_t>(k - 1)], g2(k)};
                }
            }
        });
    }
}

} // namespace

void INTERP_FIELDS_TO_NEW_DT(double DT_OLD, double DT_NEW) {
    using namespace parameters;
    using namespace mesh;
    if (DT_OLD == 0.0) {
        core::out_line("     Warning: The previous time step is 0: the flow fields at previous time intervals are "
                       "left as they were.");
        core::out_line();
        return;
    }
    Times t{{-2.0 * DT_OLD, -DT_OLD, 0.0}, {-2.0 * DT_NEW, -DT_NEW}};
    Real2 OLD_FIELDS;

    if (FOURIER_ACTIVE) {
        using namespace se_fourier_data;
        std::vector<Family<Modal>> families = {{"uf", {&UF_G1, &UF_G2, &UF_G3}, NUMBER_U},
                                               {"vf", {&VF_G1, &VF_G2, &VF_G3}, NUMBER_V},
                                               {"wf", {&WF_G1, &WF_G2, &WF_G3}, NUMBER_W}};
        if (SCALAR_ACTIVE) families.push_back({"sf", {&SF_G1, &SF_G2, &SF_G3}, NUMBER_S});
        const int modes = NPLANES / 2 + 1;
        for (int I = 1; I <= modes; ++I)
            for (const auto& f : families) check_levels(f);
        core::out_line();
        for (int I = 1; I <= modes; ++I)
            for (auto& f : families)
                if (fits(f, modes)) modal_family(t, f.level.data(), f.rows, I, OLD_FIELDS, real_levels(f.name));
        // The levels now stand at the new spacing.
        BASE_HISTORY_DT = DT_NEW;
        return;
    }

    using namespace ti_vect;
    std::vector<Family<Real1>> base = {{"u", {&U_G1, &U_G2, &U_G3}, NUMBER_U},
                                       {"v", {&V_G1, &V_G2, &V_G3}, NUMBER_V}};
    if (NDIM == 3 || WVEL_ACTIVE) base.push_back({"w", {&W_G1, &W_G2, &W_G3}, NUMBER_W});
    if (SCALAR_ACTIVE) base.push_back({"s", {&S_G1, &S_G2, &S_G3}, NUMBER_S});

    using namespace floquet;
    std::vector<Family<Real2>> pert = {{"up", {&UP_G1, &UP_G2, &UP_G3}, NUMBER_U},
                                       {"vp", {&VP_G1, &VP_G2, &VP_G3}, NUMBER_V},
                                       {"wp_imag", {&WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3}, NUMBER_W}};
    if (WVEL_ACTIVE) {
        pert.push_back({"up_imag", {&UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3}, NUMBER_U});
        pert.push_back({"vp_imag", {&VP_IMAG_G1, &VP_IMAG_G2, &VP_IMAG_G3}, NUMBER_V});
        pert.push_back({"wp", {&WP_G1, &WP_G2, &WP_G3}, NUMBER_W});
    }
    if (SCALAR_ACTIVE) {
        pert.push_back({"sp", {&SP_G1, &SP_G2, &SP_G3}, NUMBER_S});
        if (WVEL_ACTIVE) pert.push_back({"sp_imag", {&SP_IMAG_G1, &SP_IMAG_G2, &SP_IMAG_G3}, NUMBER_S});
    }

    for (const auto& f : base) check_levels(f);
    for (int I = 1; I <= NPERT; ++I)
        for (const auto& f : pert) check_levels(f);
    core::out_line();

    // A family is moved only when every level holds its rows: a missing level
    // was reported above, and the complementary perturbation parts made while
    // the third component was off have no rows at all.
    for (auto& f : base)
        if (fits(f)) real_family(t, f.level.data(), f.rows, 0, OLD_FIELDS, real_levels(f.name));
    for (int I = 1; I <= NPERT; ++I)
        for (auto& f : pert)
            if (fits(f, NPERT)) real_family(t, f.level.data(), f.rows, I, OLD_FIELDS);
    // The base levels now stand at the new spacing.
    BASE_HISTORY_DT = DT_NEW;
}

} // namespace reconvel
