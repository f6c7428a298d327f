// The time scheme of every kind of run: the records of the fields, and per
// step the time, the orders, the rotation, the estimates and the boundary
// values of the new time.
#include "timeint/ti_step_scheme.hpp"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/symmetry_rows.hpp"
#include "timeint/field_table.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_fourier.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/womersley.hpp"

namespace ti_step {

namespace {

using Vec = core::Array<double, 1>;
using Modal = core::Array<std::complex<double>, 2>;
using Columns = core::Array<double, 2>;

// The scheme's record of one row of the table of fields: its numbering,
// Dirichlet lists and boundary sets, its group and watch rule.
SchemeField record(const field_table::FieldRow& row) {
    SchemeField f;
    f.NAME = row.LETTER;
    f.ROW = &row;
    f.NMH = row.NMH;
    f.NBNDRY = row.NBNDRY;
    f.NUMBER = row.NUMBER;
    f.NUM_TRANSIENT = row.NUM_TRANSIENT;
    f.TRANSIENT = row.TRANSIENT;
    f.TYPES = row.TYPES;
    f.HANDLES = row.HANDLES;
    f.TO_X = row.TO_X;
    f.GLOBAL_NUMBER = row.GLOBAL_NUMBER;
    f.GRADIENT = row.GRADIENT;
    f.OUTLET = row.OUTLET;
    f.OUTLET_ELEMS = row.OUTLET_ELEMS;
    f.NUM_OUTLET_ELEMS = row.NUM_OUTLET_ELEMS;
    f.INFLOW = row.INFLOW;
    f.LEVELS = row.LEVEL_COUNT;
    f.GROUP = row.KIND == field_table::Kind::SCALAR ? BASE_SCALAR : BASE_VELOCITY;
    f.WATCH = row.WATCH;
    return f;
}

// The records' levels stand newest first: level j of a record is the
// table's level G(3-j).
template <typename A>
void newest_first(A* (&to)[4], A* const* levels) {
    for (int j = 0; j < field_table::LEVELS; ++j) to[j] = levels[field_table::NEWEST - j];
}

struct Records {
    SchemeField base[field_table::ROW_COUNT], modal[field_table::ROW_COUNT], pert[PERT_FIELDS];

    Records() {
        using field_table::Kind;
        const std::span<const field_table::FieldRow> rows = field_table::ROWS();
        for (size_t k = 0; k < rows.size(); ++k) {
            base[k] = modal[k] = record(rows[k]);
            newest_first(base[k].REAL, rows[k].REAL);
            newest_first(modal[k].MODAL, rows[k].MODAL);
            modal[k].WATCH = rows[k].MODAL_WATCH;
        }
        // The perturbation fields: each part of the velocity components,
        // then each part of the scalar.
        int n = 0;
        auto add = [&](const field_table::FieldRow& row, int part) {
            if (n == PERT_FIELDS) throw std::logic_error("more perturbation fields than the scheme has records for");
            SchemeField& f = pert[n++];
            f = record(row);
            f.INFLOW = false;
            f.PART = part;
            f.GROUP = row.KIND == Kind::SCALAR ? PERT_SCALAR : PERT_VELOCITY;
            f.WATCH = row.PERT_WATCH[part];
            newest_first(f.COLUMNS, row.pert_part(part));
        };
        for (int part = 0; part < field_table::PERT_PARTS; ++part)
            for (const field_table::FieldRow& row : rows)
                if (row.KIND == Kind::VELOCITY) add(row, part);
        for (const field_table::FieldRow& row : rows)
            if (row.KIND == Kind::SCALAR)
                for (int part = 0; part < field_table::PERT_PARTS; ++part) add(row, part);
        if (n != PERT_FIELDS) throw std::logic_error("fewer perturbation fields than the scheme has records for");
    }
};

const Records& records() {
    static const Records r;
    return r;
}

// The index of the row of NAME; a name no row has is an error.
size_t index_of(char name) {
    const int k = field_table::ROW_INDEX(name);
    if (k < 0) throw std::invalid_argument(std::string("the time scheme has no field '") + name + "'");
    return static_cast<size_t>(k);
}

// ---- rotation -------------------------------------------------------------------------

void rotate(const SchemeField& f) {
    if (f.LEVELS < 4) return;
    if (f.REAL[0]) SHIFT_PTRS_BACK_VECT(*f.REAL[0], *f.REAL[1], *f.REAL[2], *f.REAL[3]);
    if (f.COLUMNS[0]) SHIFT_PTRS_BACK_ARRAY(*f.COLUMNS[0], *f.COLUMNS[1], *f.COLUMNS[2], *f.COLUMNS[3]);
    if (f.MODAL[0]) {
        f.MODAL[3]->swap(*f.MODAL[2]);
        f.MODAL[2]->swap(*f.MODAL[1]);
        f.MODAL[1]->swap(*f.MODAL[0]);
    }
}

// ---- estimates ---------------------------------------------------------------------------

// The perturbation fields step at their own orders (their history may be
// shorter than the base flow's).
int order_of(const SchemeField& f, const SchemeOrders& orders) {
    if (f.COLUMNS[0]) return f.NAME == 's' ? orders.PERT_SCALAR : orders.PERT_VELOCITY;
    return f.NAME == 's' ? orders.SCALAR : orders.VELOCITY;
}

// One perturbation field: G3(:,k) := b0 G2(:,k) + b1 G1(:,k) + b2 G0(:,k)
// (the estimate weights of order J) over every entry of every column k whose field still
// steps (a zero weight adds nothing and its level is not read).  The fixed
// block of a perturbation field is homogeneous in every level, so it is
// extrapolated with the rest.
struct ColumnEstimate {
    const SchemeField* f;
    int J;
};

// Whether column k of the perturbation arrays is stepped this step.
bool column_steps(int k) {
    const auto& finished = parameters::ISFLOQFIELDFINISHED;
    return k > finished.size() || !finished(k);
}

// Thread t of nt forms its block of every stepped column.
void column_entries(const ColumnEstimate& c, int t, int nt) {
    const SchemeField& f = *c.f;
    const double b0 = estimate_weight(c.J, 0), b1 = estimate_weight(c.J, 1), b2 = estimate_weight(c.J, 2);
    const long rows = f.COLUMNS[0]->extent(1), columns = f.COLUMNS[0]->extent(2);
    long first = 0, last = 0;
    core::block_of(rows, t, nt, first, last);
    for (long k = 1; k <= columns; ++k) {
        if (!column_steps(static_cast<int>(k))) continue;
        const long offset = (k - 1) * rows;
        weighted_levels(first, last, f.COLUMNS[0]->data() + offset, f.COLUMNS[1]->data() + offset,
                        f.COLUMNS[2]->data() + offset, f.COLUMNS[3]->data() + offset, b0, b1, b2);
    }
}

// One modal field: G3 := b0 G2 + b1 G1 + b2 G0 (the estimate weights of
// order J) over
// every entry (a zero weight adds nothing and its level is not read), then
// the Dirichlet rows NMH+1..NBNDRY of every column from G2.
struct ModalEstimate {
    const SchemeField* f;
    int J;
    long from, to;  // the entries [from, to) formed
};

// Entries [first, last) of one field, counted through the columns in order.
void modal_entries(const ModalEstimate& m, long first, long last) {
    const SchemeField& f = *m.f;
    const double b0 = estimate_weight(m.J, 0), b1 = estimate_weight(m.J, 1), b2 = estimate_weight(m.J, 2);
    const long rows = f.MODAL[0]->extent(1);
    std::complex<double>* g3 = f.MODAL[0]->data();
    const std::complex<double>* g2c = f.MODAL[1]->data();
    double* est = reinterpret_cast<double*>(g3);
    const double* g2 = reinterpret_cast<const double*>(g2c);
    const double* g1 = reinterpret_cast<const double*>(f.MODAL[2]->data());
    const double* g0 = reinterpret_cast<const double*>(f.MODAL[3]->data());
    // Every entry is the sum 0 + b0 g2 + b1 g1 + b2 g0 of the weights that
    // are not zero, in that order, real and imaginary parts alike.
    weighted_levels(2 * first, 2 * last, est, g2, g1, g0, b0, b1, b2);
    // The Dirichlet rows of the columns that the range meets.
    const long nmh = *f.NMH, nbndry = *f.NBNDRY;
    if (rows < 1 || nbndry <= nmh) return;
    for (long col = first / rows; col * rows < last; ++col) {
        const long lo = std::max(first, col * rows + nmh), hi = std::min(last, col * rows + nbndry);
        for (long i = lo; i < hi; ++i) g3[i] = g2c[i];
    }
}

// The copies of a frozen base's levels (FREEZE_BASE_LEVELS): the newest
// level of every watched base field of FIELDS into the one before, each
// field cut into blocks of whole values, thread t of nt its block of each.
struct FrozenCopies {
    struct Copy {
        const double* from;
        double* to;
        long n;
        bool velocity, modal;
    };
    Copy copies[field_table::ROW_COUNT];
    int count = 0;
    long total = 0;

    explicit FrozenCopies(std::span<const SchemeField* const> FIELDS) {
        for (const SchemeField* f : FIELDS) {
            if (f->LEVELS < 4 || f->COLUMNS[0] || !WATCHED(*f)) continue;
            if (count == field_table::ROW_COUNT) throw std::logic_error("a frozen base of more fields than rows");
            const bool velocity = f->GROUP == BASE_VELOCITY;
            if (f->REAL[0]) {
                copies[count++] = {f->REAL[0]->data(), f->REAL[1]->data(),
                                   std::min(f->REAL[0]->size(), f->REAL[1]->size()), velocity, false};
            } else if (f->MODAL[0]) {
                // A complex value is two doubles.
                copies[count++] = {reinterpret_cast<const double*>(f->MODAL[0]->data()),
                                   reinterpret_cast<double*>(f->MODAL[1]->data()),
                                   2 * std::min(f->MODAL[0]->size(), f->MODAL[1]->size()), velocity, true};
            } else {
                continue;
            }
            total += copies[count - 1].n;
        }
    }

    // With SCAN, whether a velocity value of the block is broken.
    bool team_part(int t, int nt, bool SCAN) const {
        bool broken = false;
        for (int i = 0; i < count; ++i) {
            const Copy& c = copies[i];
            const long width = c.modal ? 2 : 1;
            long first = 0, last = 0;
            core::block_of(c.n / width, t, nt, first, last);
            std::copy(c.from + first * width, c.from + last * width, c.to + first * width);
            if (!SCAN || !c.velocity) continue;
            if (c.modal)
                broken = broken || has_broken_value(std::span<const std::complex<double>>(
                                       reinterpret_cast<const std::complex<double>*>(c.from) + first,
                                       static_cast<size_t>(last - first)));
            else
                broken = broken ||
                         HAS_NON_FINITE(std::span<const double>(c.from + first, static_cast<size_t>(last - first)));
        }
        return broken;
    }
};

// FROZEN (none: null): a frozen base's copies, made in the region of the
// perturbation fields' estimates where there is one: returns whether they
// were.
bool estimates(std::span<const SchemeEntry> entries, const SchemeOrders& orders,
               const FrozenCopies* frozen = nullptr) {
    // Every field of a kind at most once: each row's base or modal field and
    // every perturbation field.
    constexpr int MOST = field_table::ROW_COUNT + PERT_FIELDS;
    Extrapolation real[MOST];
    ModalEstimate modal[MOST];
    ColumnEstimate column[MOST];
    int n_real = 0, n_modal = 0, n_column = 0;
    long modal_total = 0, column_total = 0;
    for (const SchemeEntry& e : entries) {
        if (!e.ESTIMATE) continue;
        const SchemeField& f = *e.FIELD;
        const int J = order_of(f, orders);
        if (n_real == MOST || n_modal == MOST || n_column == MOST)
            throw std::logic_error("more estimates in one step than the scheme has fields");
        if (f.REAL[0]) {
            Extrapolation& p = real[n_real++];
            p = {e.INTO.data() ? e.INTO : f.REAL[0]->view(), f.REAL[1], f.REAL[2], f.REAL[3], *f.NMH, *f.NBNDRY};
            p.COPIES[0] = e.COPY;
            p.COPIES[1] = e.COPY_INTO_NEW_LEVEL ? f.REAL[0]->data() : nullptr;
            p.J = J;
        } else if (f.MODAL[0]) {
            const long rows = f.MODAL[0]->extent(1), columns = f.MODAL[0]->extent(2);
            long from = 0, to = f.MODAL[0]->size();
            if (e.MODE_FIRST > 0 && e.MODE_LAST > 0) {
                from = std::clamp<long>(e.MODE_FIRST - 1, 0, columns) * rows;
                to = std::max(from, std::min<long>(e.MODE_LAST, columns) * rows);
            }
            modal[n_modal++] = {&f, J, from, to};
            modal_total += to - from;
        } else if (f.COLUMNS[0]) {
            column[n_column++] = {&f, J};
            column_total += f.COLUMNS[0]->size();
        }
    }
    if (n_real > 0) EXTRAPOLATE_ESTIMATES(std::span<const Extrapolation>(real, static_cast<size_t>(n_real)), 0);
    if (n_column > 0) {
        // Every perturbation field in one region, a block of rows of each
        // per thread; each entry is computed alone, so any team gives the
        // same bits.  A frozen base's copies come along.
        const long total = column_total + (frozen != nullptr ? frozen->total : 0);
        core::on_team(core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT), [&](int t, int nt) {
            for (int i = 0; i < n_column; ++i) column_entries(column[i], t, nt);
            if (frozen != nullptr) frozen->team_part(t, nt, false);
        });
    }
    const bool copied = n_column > 0;
    if (n_modal == 0) return copied;
    // Every modal field in one region, each cut into equal blocks of
    // entries, one block per thread.  Each entry is computed alone, so any
    // team gives the same bits.
    core::on_team(core::team_for(modal_total / core::VECTOR_ENTRIES_PER_UNIT), [&](int t, int nt) {
        for (int i = 0; i < n_modal; ++i) {
            long first = 0, last = 0;
            core::block_of(modal[i].to - modal[i].from, t, nt, first, last);
            modal_entries(modal[i], modal[i].from + first, modal[i].from + last);
        }
    });
    return copied;
}

// ---- boundary values ------------------------------------------------------------------------

void boundary_values(const SchemeEntry& e, std::span<std::complex<double>> work) {
    const SchemeField& f = *e.FIELD;
    const double T = parameters::TIME;
    if (f.MODAL[0]) {
        Modal& target = *f.MODAL[0];
        se_fourier::SEF_SAMPLE_DIRICHLET_MODES(target, T, *f.NUM_TRANSIENT, *f.TRANSIENT, *f.TYPES, *f.HANDLES,
                                               *f.TO_X, work);
        if (f.INFLOW && e.INFLOW) {
            // The mean mode takes the profile value at each inflow node and
            // every other mode there is 0: the inflow is uniform along z.
            using namespace womersley_data;
            const long modes = target.extent(2);
            for (int i = 1; i <= NUM_WOMERSLEY_BNDRY_NODES; ++i) {
                const int j = WOMERSLEY_BNDRY_NODES(i);
                target(j, 1) = std::complex<double>(womersley::CALC_WOMERSLEY(WOMERSLEY_BNDRY_RS(i), T), 0.0);
                for (long k = 2; k <= modes; ++k) target(j, k) = std::complex<double>(0.0, 0.0);
            }
        }
        return;
    }
    if (!f.REAL[0]) return;
    const bool new_level = e.BOUNDARY_IN_NEW_LEVEL || e.INTO.data() == nullptr;
    const core::View1<double> target = new_level ? f.REAL[0]->view() : e.INTO;
    if (e.BOUNDARY_IN_NEW_LEVEL && f.LEVELS == 4) {
        const Vec& g2 = *f.REAL[1];
        for (int k = *f.NMH + 1; k <= *f.NBNDRY; ++k) target(k) = g2(k);
    }
    SET_TRANSIENT_DIRICHLET(target, *f.NUM_TRANSIENT, *f.TRANSIENT, *f.TYPES, *f.HANDLES, *f.TO_X);
    // The pulsatile inflow profile overrides the u values of its nodes.
    if (f.INFLOW && e.INFLOW && womersley_data::NUM_WOMERSLEY_BNDRY_NODES > 0)
        apply_womersley_inflow(target, womersley_data::NUM_WOMERSLEY_BNDRY_NODES,
                               womersley_data::WOMERSLEY_BNDRY_NODES, womersley_data::WOMERSLEY_BNDRY_RS,
                               womersley::CALC_WOMERSLEY);
    // An estimate kept beside the new level carries the same boundary
    // values: the explicit terms formed from it see the new time there.
    if (e.BOUNDARY_IN_NEW_LEVEL && e.INTO.data() && e.INTO.data() != target.data()) {
        const int last = std::min(*f.NBNDRY, static_cast<int>(std::min(e.INTO.size(), target.size())));
        for (int k = *f.NMH + 1; k <= last; ++k) e.INTO(k) = target(k);
    }
}

// ---- the explicit history sum ---------------------------------------------------------------

// The terms of one sum: the three levels (newest first), DT ADV, and whether
// the first term starts the sum (every term present) rather than 0.
constexpr int LEVEL_0 = 1, LEVEL_1 = 2, LEVEL_2 = 4, EXPLICIT_TERM = 8, FROM_FIRST = 16;

struct Weights {
    double a0, a1, a2, dt;
};

Weights weights_of(int order) {
    return {history_weight(order, 0), history_weight(order, 1), history_weight(order, 2), parameters::DT};
}

// The arithmetic of every history sum, for the double k of the levels: the
// terms that TERMS names, added in their order.  A level whose term is left
// out is not read.
inline double history_entry(int terms, const Weights& w, const double* g2, const double* g1, const double* g0,
                            const double* adv, long k) {
    if ((terms & FROM_FIRST) != 0) return ((w.a0 * g2[k] + w.a1 * g1[k]) + w.a2 * g0[k]) + w.dt * adv[k];
    double s = 0.0;
    if ((terms & LEVEL_0) != 0) s = s + w.a0 * g2[k];
    if ((terms & LEVEL_1) != 0) s = s + w.a1 * g1[k];
    if ((terms & LEVEL_2) != 0) s = s + w.a2 * g0[k];
    if ((terms & EXPLICIT_TERM) != 0) s = s + w.dt * adv[k];
    return s;
}

int terms_of(SumGrouping grouping, const Weights& w) {
    if (grouping == SumGrouping::EVERY_TERM) return FROM_FIRST | LEVEL_0 | LEVEL_1 | LEVEL_2 | EXPLICIT_TERM;
    int terms = (w.a0 != 0.0 ? LEVEL_0 : 0) | (w.a1 != 0.0 ? LEVEL_1 : 0) | (w.a2 != 0.0 ? LEVEL_2 : 0);
    if (grouping == SumGrouping::FROM_ZERO_WITH_DT || w.dt != 0.0) terms |= EXPLICIT_TERM;
    return terms;
}

// history_entry over the doubles [first, last), one loop without branches
// per pattern of terms.
template <int TERMS>
void history_doubles(long first, long last, double* __restrict gi, const double* __restrict g2,
                     const double* __restrict g1, const double* __restrict g0, const double* __restrict adv,
                     const Weights& weights) {
    const Weights w = weights;  // in registers through the loop
    for (long k = first; k < last; ++k) gi[k] = history_entry(TERMS, w, g2, g1, g0, adv, k);
}

using HistoryDoubles = void (*)(long, long, double*, const double*, const double*, const double*, const double*,
                                const Weights&);

template <int... T>
HistoryDoubles history_doubles_of(int terms, std::integer_sequence<int, T...>) {
    static constexpr HistoryDoubles table[] = {history_doubles<T>...};
    return table[terms];
}

HistoryDoubles history_kernel(int terms) {
    return history_doubles_of(terms, std::make_integer_sequence<int, 32>());
}

// Entries [first, last) (0-based) of one part, then their radius weight.
void history_entries(const HistoryTerms& p, const Weights& w, long first, long last) {
    if (last <= first) return;
    const long width = p.WIDTH;
    history_kernel(terms_of(p.GROUPING, w))(first * width, last * width, p.GI, p.G2, p.G1, p.G0, p.ADV, w);
    if (!p.RADIUS) return;
    const long end = std::min(last, p.R_N);
    for (long i = first; i < end; ++i)
        for (long c = 0; c < width; ++c) p.GI[i * width + c] *= p.RADIUS[i];
}

// ---- the new level without a viscous substep ------------------------------------------------------

// How GI meets the factor r off the axis.
enum class OffAxis { AS_IS, TIMES_ONE_ON_R, OVER_R };

// One field's new level: N entries of WIDTH doubles, 0-based.
struct WithoutViscous {
    double* x;
    const double* gi;
    long n;
    int width;
    long nmh, nbndry;
    bool zero_fixed;                      // the Dirichlet rows set to 0
    const core::Array<bool, 1>* on_axis;  // the axis rule (null: none)
    OffAxis off;
    const double* r;                      // 1/r or r of each entry
    HistoryTerms sum;                     // the unweighted history sum of an axis dof
    const double* grad;                   // the projected pressure gradient (null: none)
    long axis_held;                       // axis rows beyond it are 0
};

double new_level_value(const WithoutViscous& f, double gamma, int terms, const Weights& w, long i, long k) {
    if (!f.on_axis || !(*f.on_axis)(i + 1)) {
        if (f.off == OffAxis::TIMES_ONE_ON_R) return (f.gi[k] * f.r[i]) / gamma;
        if (f.off == OffAxis::OVER_R) return (f.gi[k] / f.r[i]) / gamma;
        return f.gi[k] / gamma;
    }
    if (i + 1 > f.axis_held) return 0.0;
    if (f.off == OffAxis::AS_IS && !f.grad) return f.gi[k] / gamma;
    double p = history_entry(terms, w, f.sum.G2, f.sum.G1, f.sum.G0, f.sum.ADV, k);
    if (f.grad) p = p - w.dt * f.grad[k];
    return p / gamma;
}

void without_viscous(const WithoutViscous& f, int order) {
    const double gamma = new_level_weight(order);
    const Weights w = weights_of(order);
    const int terms = terms_of(f.sum.GROUPING, w);
    const long width = f.width;
    auto rows = [&](long first, long last) {
        for (long i = first; i < last; ++i)
            for (long c = 0; c < width; ++c) f.x[i * width + c] = new_level_value(f, gamma, terms, w, i, i * width + c);
    };
    const long nmh = std::clamp(f.nmh, 0L, f.n), nbndry = std::clamp(f.nbndry, nmh, f.n);
    rows(0, nmh);
    rows(nbndry, f.n);
    if (f.zero_fixed)
        for (long k = nmh * width; k < nbndry * width; ++k) f.x[k] = 0.0;
}

// The axis arrays of a field's variable (none for the pressure).
struct AxisArrays {
    const core::Array<bool, 1>* mask;
    const core::Array<double, 1>* one_on_r;
    const core::Array<double, 1>* radius;
    const core::Array<int, 1>* nmh_fields;
};

AxisArrays axis_arrays(const SchemeField& f) {
    const field_table::FieldRow& row = *f.ROW;
    return {row.RADIAL_MASK, row.ONE_ON_R, row.RADIUS, row.NMH_FIELDS};
}

// Whether the new level of F follows the axis rule: axisymmetric runs (2D
// meshes), a variable with axis arrays.
bool axis_rule(const SchemeField& f) {
    return parameters::AXISYMMETRIC && mesh::NDIM == 2 && f.ROW && f.ROW->RADIAL_MASK;
}

} // namespace

const SchemeField& BASE_FIELD(char NAME) { return records().base[index_of(NAME)]; }

bool WATCHED(const SchemeField& F) {
    switch (F.WATCH) {
    case Watch::ALWAYS: return true;
    case Watch::WITH_THIRD_COMPONENT: return parameters::WVEL_ACTIVE || mesh::NDIM == 3;
    case Watch::WITH_SCALAR: return parameters::SCALAR_ACTIVE;
    default: return false;
    }
}

std::span<const SchemeField* const> STEP_FIELDS(bool MODAL, bool PERTURBATIONS) {
    constexpr int ROWS = field_table::ROW_COUNT;
    struct Lists {
        const SchemeField* base[ROWS + PERT_FIELDS];
        const SchemeField* modal[ROWS];
        Lists() {
            const Records& r = records();
            for (int k = 0; k < ROWS; ++k) base[k] = &r.base[k], modal[k] = &r.modal[k];
            for (int k = 0; k < PERT_FIELDS; ++k) base[ROWS + k] = &r.pert[k];
        }
    };
    static const Lists lists;
    if (MODAL) return {lists.modal, static_cast<size_t>(ROWS)};
    return {lists.base, static_cast<size_t>(PERTURBATIONS ? ROWS + PERT_FIELDS : ROWS)};
}
const SchemeField& MODAL_FIELD(char NAME) { return records().modal[index_of(NAME)]; }
const SchemeField& PERT_FIELD(int INDEX) {
    if (INDEX < 0 || INDEX >= PERT_FIELDS)
        throw std::out_of_range("no perturbation field " + std::to_string(INDEX) + " in the time scheme");
    return records().pert[INDEX];
}
const SchemeField& PERT_FIELD(char NAME, int PART) {
    const size_t row = index_of(NAME);
    for (const SchemeField& f : records().pert)
        if (f.ROW == &field_table::ROWS()[row] && f.PART == PART) return f;
    throw std::invalid_argument(std::string("the time scheme has no perturbation field '") + NAME + "' of part " +
                                std::to_string(PART));
}

void SCHEME_ESTIMATES(std::span<const SchemeEntry> ENTRIES, const SchemeOrders& ORDERS) {
    estimates(ENTRIES, ORDERS);
}

void SET_BOUNDARY_VALUES(std::span<const SchemeEntry> ENTRIES, std::span<std::complex<double>> WORK) {
    for (const SchemeEntry& e : ENTRIES)
        if (e.BOUNDARY) boundary_values(e, WORK);
}

// ---- the explicit history sum ----

HistoryTerms BASE_SUM(core::Array<double, 1>& GI, const core::Array<double, 1>& G2, const core::Array<double, 1>& G1,
                      const core::Array<double, 1>& G0, const core::Array<double, 1>& ADV) {
    HistoryTerms t;
    t.GI = GI.data();
    t.G2 = G2.data(), t.G1 = G1.data(), t.G0 = G0.data(), t.ADV = ADV.data();
    t.N = GI.size();
    return t;
}

HistoryTerms COLUMN_SUM(core::View1<double> GI, const core::Array<double, 2>& G2, const core::Array<double, 2>& G1,
                        const core::Array<double, 2>& G0, int K, core::View1<const double> ADV) {
    HistoryTerms t;
    t.GI = GI.data();
    t.G2 = G2.col(K).data(), t.G1 = G1.col(K).data(), t.G0 = G0.col(K).data(), t.ADV = ADV.data();
    t.N = GI.size();
    t.GROUPING = SumGrouping::FROM_ZERO_WITH_DT;
    return t;
}

HistoryTerms MODAL_SUM(core::View1<std::complex<double>> GI, const Modal& G2, const Modal& G1, const Modal& G0, int K,
                       core::View1<const std::complex<double>> ADV) {
    auto doubles = [](const std::complex<double>* z) { return reinterpret_cast<const double*>(z); };
    HistoryTerms t;
    t.GI = reinterpret_cast<double*>(GI.data());
    t.G2 = doubles(&G2(1, K)), t.G1 = doubles(&G1(1, K)), t.G0 = doubles(&G0(1, K)), t.ADV = doubles(ADV.data());
    t.N = GI.size();
    t.WIDTH = 2;
    t.GROUPING = SumGrouping::EVERY_TERM;
    return t;
}

HistoryTerms WITH_RADIUS(HistoryTerms T, const core::Array<double, 1>& RADIUS) {
    T.RADIUS = RADIUS.data();
    T.R_N = RADIUS.size();
    return T;
}

void HISTORY_SUM_RANGE(const HistoryTerms& PART, int ORDER, long FIRST, long LAST) {
    const long first = std::clamp(FIRST, 1L, PART.N + 1), last = std::clamp(LAST, first - 1, PART.N);
    history_entries(PART, weights_of(ORDER), first - 1, last);
}

void HISTORY_SUM_BLOCK(const HistoryTerms& PART, int ORDER, int T, int NT) {
    long first = 0, last = 0;
    core::block_of(PART.N, T, NT, first, last);
    history_entries(PART, weights_of(ORDER), first, last);
}

void HISTORY_SUMS(std::initializer_list<HistoryTerms> PARTS, int ORDER) {
    HISTORY_SUMS(std::span<const HistoryTerms>(PARTS.begin(), PARTS.size()), ORDER);
}

void HISTORY_SUMS(std::span<const HistoryTerms> PARTS, int ORDER) {
    long total = 0;
    for (const HistoryTerms& p : PARTS) total += p.N * p.WIDTH;
    const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel num_threads(team) if (team > 1)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        for (const HistoryTerms& p : PARTS) HISTORY_SUM_BLOCK(p, ORDER, t, nt);
    }
}

// ---- the new level without a viscous substep ----

void NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(const SchemeField& F, const core::Array<double, 1>& GI,
                                       const core::Array<double, 1>& ADV, int ORDER) {
    NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(F, GI.data(), ADV.data(), ORDER);
}

void NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(const SchemeField& F, const double* GI, const double* ADV, int ORDER) {
    Vec& x = *F.REAL[0];
    const bool axis = axis_rule(F);
    const AxisArrays a = axis_arrays(F);
    HistoryTerms sum;
    if (F.LEVELS == 4) {
        sum.G2 = F.REAL[1]->data(), sum.G1 = F.REAL[2]->data(), sum.G0 = F.REAL[3]->data();
        sum.GROUPING = SumGrouping::FROM_ZERO_WITH_DT;
    }
    sum.ADV = ADV;
    without_viscous({x.data(), GI, std::min<long>(*F.NUMBER, x.size()), 1, *F.NMH, *F.NBNDRY, false,
                     axis ? a.mask : nullptr, axis ? OffAxis::TIMES_ONE_ON_R : OffAxis::AS_IS,
                     axis ? a.one_on_r->data() : nullptr, sum, nullptr, x.size()},
                    ORDER);
}

void NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(const SchemeField& F, int K, core::View1<const double> GI,
                                       core::View1<const double> ADV, int ORDER) {
    const core::View1<double> x = F.COLUMNS[0]->col(K);
    const bool axis = axis_rule(F);
    const AxisArrays a = axis_arrays(F);
    HistoryTerms sum;
    sum.G2 = F.COLUMNS[1]->col(K).data(), sum.G1 = F.COLUMNS[2]->col(K).data(), sum.G0 = F.COLUMNS[3]->col(K).data();
    sum.ADV = ADV.data();
    sum.GROUPING = SumGrouping::FROM_ZERO_WITH_DT;
    without_viscous({x.data(), GI.data(), x.size(), 1, *F.NMH, *F.NBNDRY, true, axis ? a.mask : nullptr,
                     axis ? OffAxis::TIMES_ONE_ON_R : OffAxis::AS_IS, axis ? a.one_on_r->data() : nullptr, sum,
                     nullptr, x.size()},
                    ORDER);
}

void NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(const SchemeField& F, int K, core::View1<const std::complex<double>> GI,
                                       core::View1<const std::complex<double>> ADV,
                                       const std::complex<double>* GRAD, bool WEIGHTED, int ORDER) {
    Modal& level = *F.MODAL[0];
    const long n = level.extent(1);
    const bool axis = axis_rule(F);
    const AxisArrays a = axis_arrays(F);
    const HistoryTerms sum = MODAL_SUM(core::View1<std::complex<double>>(nullptr, 0), *F.MODAL[1], *F.MODAL[2],
                                       *F.MODAL[3], K, ADV);
    without_viscous({reinterpret_cast<double*>(&level(1, K)), reinterpret_cast<const double*>(GI.data()), n, 2,
                     *F.NMH, *F.NBNDRY, false, axis ? a.mask : nullptr,
                     axis && WEIGHTED ? OffAxis::OVER_R : OffAxis::AS_IS, axis ? a.radius->data() : nullptr, sum,
                     axis ? reinterpret_cast<const double*>(GRAD) : nullptr, axis ? (*a.nmh_fields)(K) : n},
                    ORDER);
}

// ---- a frozen base ----

bool FREEZE_BASE_LEVELS(std::span<const SchemeField* const> FIELDS, bool SCAN) {
    const FrozenCopies copies(FIELDS);
    bool broken = false;
    const int team = core::team_for(copies.total / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel num_threads(team) if (team > 1) reduction(|| : broken)
    broken = copies.team_part(omp_get_thread_num(), omp_get_num_threads(), SCAN) || broken;
    return broken;
}

// ---- the order ramp ----

element::StepFields RAMP_FIELDS(int FIRST, int LAST, int LEVELS_V, int LEVELS_S, bool VELOCITY, bool SCALAR) {
    using namespace parameters;
    const bool velocity = VELOCITY && LEVELS_V < ORDER_VELOCITY;
    const bool scalar = SCALAR_ACTIVE && SCALAR && LEVELS_S < ORDER_SCALAR;
    if (!velocity && !scalar) return {};
    return {FIRST, LAST, velocity ? VELOCITY_ORDER_WITH(LEVELS_V) : ORDER_VELOCITY,
            scalar ? SCALAR_ORDER_WITH(LEVELS_S) : ORDER_SCALAR};
}

element::StepFields PERT_RAMP_FIELDS() {
    using namespace parameters;
    if (!PERT_ACTIVE || NPERT < 1) return {};
    return RAMP_FIELDS(1, NPERT, PERT_HISTORY_LEVELS, PERT_HISTORY_LEVELS);
}

namespace {

// The time of the steps: the time T0 the steps started from and their count
// K since then at one step STEP, so that the time after them is T0 + K STEP,
// not the sum of K additions.  Any other change of the time (LOAD, INIT, T,
// a divergence's step back) or of the step starts a new count there.
struct StepClock {
    double origin = 0.0, step = 0.0, last = 0.0;
    long count = 0;
    bool running = false;
};
StepClock clock;

double next_step_time(double now, double step) {
    if (!clock.running || now != clock.last || step != clock.step || clock.count == LONG_MAX) {
        clock.origin = now;
        clock.step = step;
        clock.count = 0;
        clock.running = true;
    }
    ++clock.count;
    clock.last = clock.origin + static_cast<double>(clock.count) * step;
    return clock.last;
}

} // namespace

// ---- the history counts ----

namespace {
int held(int LEVELS) { return std::clamp(LEVELS, 1, FULL_HISTORY); }
} // namespace

void CHECK_BASE_HISTORY_SPACING() {
    using namespace parameters;
    if (BASE_HISTORY_DT != DT) {
        RESTART_BASE_HISTORY();
        BASE_HISTORY_DT = DT;
    }
    // The symmetry constraints of the swirl solves are formed with the
    // operators of the full order only: such runs keep the full velocity
    // order from the first step.
    if (SYMMETRY_BC_ACTIVE && symmetry_rows::SWIRL_SOLVES()) BASE_HISTORY_LEVELS = FULL_HISTORY;
}

void ADVANCE_BASE_HISTORY(bool FROZEN) {
    using namespace parameters;
    BASE_HISTORY_LEVELS = FROZEN ? 1 : LEVELS_AFTER_STEP(BASE_HISTORY_LEVELS);
    SCALAR_HISTORY_LEVELS = FROZEN ? 1 : LEVELS_AFTER_STEP(SCALAR_HISTORY_LEVELS);
    BASE_HISTORY_DT = DT;
}

void SET_BASE_HISTORY(int VELOCITY, int SCALAR) {
    SET_VELOCITY_HISTORY(VELOCITY);
    SET_SCALAR_HISTORY(SCALAR);
    parameters::BASE_HISTORY_DT = parameters::DT;
}

void SET_VELOCITY_HISTORY(int LEVELS) { parameters::BASE_HISTORY_LEVELS = held(LEVELS); }
void SET_SCALAR_HISTORY(int LEVELS) { parameters::SCALAR_HISTORY_LEVELS = held(LEVELS); }
void RESTART_BASE_HISTORY() { parameters::BASE_HISTORY_LEVELS = parameters::SCALAR_HISTORY_LEVELS = 1; }
void RESTART_PERT_HISTORY() { parameters::PERT_HISTORY_LEVELS = 1; }
void ADVANCE_PERT_HISTORY() {
    parameters::PERT_HISTORY_LEVELS = parameters::LEVELS_AFTER_STEP(parameters::PERT_HISTORY_LEVELS);
}

void RAMP_UP_NEXT_CALL() { parameters::ORDER_RAMP_UP = true; }
void RAMP_UP_AT_CALL_START() {
    if (parameters::ORDER_RAMP_UP) RESTART_PERT_HISTORY();
}
void RAMP_UP_TAKEN() { parameters::ORDER_RAMP_UP = false; }

SchemeOrders STEP_ORDERS() {
    using namespace parameters;
    SchemeOrders orders;
    orders.VELOCITY = VELOCITY_ORDER_WITH(BASE_HISTORY_LEVELS);
    orders.SCALAR = SCALAR_ORDER_WITH(SCALAR_HISTORY_LEVELS);
    if (PERT_ACTIVE) {
        orders.PERT_VELOCITY = VELOCITY_ORDER_WITH(PERT_HISTORY_LEVELS);
        if (SCALAR_ACTIVE) orders.PERT_SCALAR = SCALAR_ORDER_WITH(PERT_HISTORY_LEVELS);
    }
    return orders;
}

SchemeOrders SCHEME_STEP(bool FORWARD, std::initializer_list<element::StepFields> RAMP,
                         std::span<const SchemeEntry> ENTRIES, std::span<std::complex<double>> WORK,
                         std::span<const SchemeField* const> FROZEN) {
    using namespace parameters;
    element::PROVIDE_STEP_ORDER_OPERATORS(RAMP);
    TIME = next_step_time(TIME, FORWARD ? DT : -DT);
    const SchemeOrders orders = STEP_ORDERS();
    // At the full orders the work of the lower orders' solves is done with.
    const bool full = orders.VELOCITY >= ORDER_VELOCITY && orders.SCALAR >= ORDER_SCALAR &&
                      orders.PERT_VELOCITY >= ORDER_VELOCITY && orders.PERT_SCALAR >= ORDER_SCALAR;
    if (full && !omp_in_parallel()) ti_diffusion::GIVE_BACK_RAMP_VECTORS();
    for (const SchemeEntry& e : ENTRIES)
        if (e.ROTATE) rotate(*e.FIELD);
    bool frozen_copied = false;
    if (FROZEN.empty()) {
        estimates(ENTRIES, orders);
    } else {
        const FrozenCopies frozen(FROZEN);
        frozen_copied = estimates(ENTRIES, orders, &frozen);
    }
    SET_BOUNDARY_VALUES(ENTRIES, WORK);
    if (!FROZEN.empty() && !frozen_copied) FREEZE_BASE_LEVELS(FROZEN);
    return orders;
}

} // namespace ti_step
