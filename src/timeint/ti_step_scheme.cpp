// The time scheme of every kind of run: the records of the fields, and per
// step the time, the orders, the rotation, the estimates and the boundary
// values of the new time.
#include "timeint/ti_step_scheme.hpp"

#include <algorithm>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "stability/floquet.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/womersley.hpp"

namespace ti_step {

namespace {

using Vec = core::Array<double, 1>;
using Modal = core::Array<std::complex<double>, 2>;
using Columns = core::Array<double, 2>;

// The numbering, Dirichlet list and boundary sets of one variable.
struct Numbering {
    const int *nmh, *nbndry, *number, *transient_count;
    const core::Array<int, 1>*transient, *types, *handles, *to_x;
    const core::Array<int, 2>* global_number;
    const ti_initialization::BC_NODE_SET *gradient, *outlet;
    const core::Array<int, 1>* outlet_elems;
    const int* num_outlet_elems;
};

// The scalar's outlet set has its count alone: no outlet term.
const int NO_OUTLET_ELEMS = 0;

Numbering numbering_of(char name) {
    using namespace mesh;
    using namespace parameters;
    namespace ti = ti_initialization;
    switch (name) {
    case 'u':
        return {&NMH_U, &NBNDRY_U, &NUMBER_U, &NUM_TRANSIENT_DIRICHLET_U, &TRANSIENT_U_DIRICHLET_INDICES,
                &GLOBAL_U_DIRICHLET_TYPES, &USR_DEF_NUM_U, &INDX_U_TO_X, &GLOBAL_NUMBER_U, &ti::UNBC,
                &ti::UOUTLETBC, &ELEMS_WITH_OUTLETBC_VEL, &NUM_ELEMS_WITH_OUTLETBC_VEL};
    case 'v':
        return {&NMH_V, &NBNDRY_V, &NUMBER_V, &NUM_TRANSIENT_DIRICHLET_V, &TRANSIENT_V_DIRICHLET_INDICES,
                &GLOBAL_V_DIRICHLET_TYPES, &USR_DEF_NUM_V, &INDX_V_TO_X, &GLOBAL_NUMBER_V, &ti::VNBC,
                &ti::VOUTLETBC, &ELEMS_WITH_OUTLETBC_VEL, &NUM_ELEMS_WITH_OUTLETBC_VEL};
    case 'w':
        return {&NMH_W, &NBNDRY_W, &NUMBER_W, &NUM_TRANSIENT_DIRICHLET_W, &TRANSIENT_W_DIRICHLET_INDICES,
                &GLOBAL_W_DIRICHLET_TYPES, &USR_DEF_NUM_W, &INDX_W_TO_X, &GLOBAL_NUMBER_W, &ti::WNBC,
                &ti::WOUTLETBC, &ELEMS_WITH_OUTLETBC_VEL, &NUM_ELEMS_WITH_OUTLETBC_VEL};
    case 'p':
        return {&NMH_P, &NBNDRY_P, &NUMBER_P, &NUM_TRANSIENT_DIRICHLET_P, &TRANSIENT_P_DIRICHLET_INDICES,
                &GLOBAL_P_DIRICHLET_TYPES, &USR_DEF_NUM_P, &INDX_P_TO_X, &GLOBAL_NUMBER_P, &ti::PNBC,
                &ti::POUTLETBC, &ELEMS_WITH_OUTLETBC_P, &NUM_ELEMS_WITH_OUTLETBC_P};
    default:
        return {&NMH_S, &NBNDRY_S, &NUMBER_S, &NUM_TRANSIENT_DIRICHLET_S, &TRANSIENT_S_DIRICHLET_INDICES,
                &GLOBAL_S_DIRICHLET_TYPES, &USR_DEF_NUM_S, &INDX_S_TO_X, &GLOBAL_NUMBER_S, &ti::SNBC,
                &ti::SOUTLETBC, &ELEMS_WITH_OUTLETBC_S, &NO_OUTLET_ELEMS};
    }
}

SchemeField record(char name) {
    SchemeField f;
    const Numbering n = numbering_of(name);
    f.NAME = name;
    f.NMH = n.nmh;
    f.NBNDRY = n.nbndry;
    f.NUMBER = n.number;
    f.NUM_TRANSIENT = n.transient_count;
    f.TRANSIENT = n.transient;
    f.TYPES = n.types;
    f.HANDLES = n.handles;
    f.TO_X = n.to_x;
    f.GLOBAL_NUMBER = n.global_number;
    f.GRADIENT = n.gradient;
    f.OUTLET = n.outlet;
    f.OUTLET_ELEMS = n.outlet_elems;
    f.NUM_OUTLET_ELEMS = n.num_outlet_elems;
    f.INFLOW = name == 'u';
    if (name == 'p') f.LEVELS = 1;
    return f;
}

constexpr char NAMES[5] = {'u', 'v', 'w', 'p', 's'};

int index_of(char name) {
    for (int k = 0; k < 5; ++k)
        if (NAMES[k] == name) return k;
    return 4;
}

struct Records {
    SchemeField base[5], modal[5], pert[PERT_FIELDS];

    Records() {
        using namespace ti_vect;
        using namespace se_fourier_data;
        using namespace floquet;
        for (int k = 0; k < 5; ++k) base[k] = modal[k] = record(NAMES[k]);
        auto real = [](SchemeField& f, Vec& g3, Vec& g2, Vec& g1, Vec& g0) { f.REAL[0] = &g3, f.REAL[1] = &g2,
                                                                                 f.REAL[2] = &g1, f.REAL[3] = &g0; };
        auto modes = [](SchemeField& f, Modal& g3, Modal& g2, Modal& g1, Modal& g0) {
            f.MODAL[0] = &g3, f.MODAL[1] = &g2, f.MODAL[2] = &g1, f.MODAL[3] = &g0;
        };
        real(base[0], U_G3, U_G2, U_G1, U_G0);
        real(base[1], V_G3, V_G2, V_G1, V_G0);
        real(base[2], W_G3, W_G2, W_G1, W_G0);
        base[3].REAL[0] = &P_G;
        real(base[4], S_G3, S_G2, S_G1, S_G0);
        modes(modal[0], UF_G3, UF_G2, UF_G1, UF_G0);
        modes(modal[1], VF_G3, VF_G2, VF_G1, VF_G0);
        modes(modal[2], WF_G3, WF_G2, WF_G1, WF_G0);
        modal[3].MODAL[0] = &PF_G;
        modes(modal[4], SF_G3, SF_G2, SF_G1, SF_G0);
        struct Pert {
            char name;
            Columns *g3, *g2, *g1, *g0;
        };
        const Pert perts[PERT_FIELDS] = {{'u', &UP_G3, &UP_G2, &UP_G1, &UP_G0},
                                         {'v', &VP_G3, &VP_G2, &VP_G1, &VP_G0},
                                         {'w', &WP_IMAG_G3, &WP_IMAG_G2, &WP_IMAG_G1, &WP_IMAG_G0},
                                         {'u', &UP_IMAG_G3, &UP_IMAG_G2, &UP_IMAG_G1, &UP_IMAG_G0},
                                         {'v', &VP_IMAG_G3, &VP_IMAG_G2, &VP_IMAG_G1, &VP_IMAG_G0},
                                         {'w', &WP_G3, &WP_G2, &WP_G1, &WP_G0},
                                         {'s', &SP_G3, &SP_G2, &SP_G1, &SP_G0},
                                         {'s', &SP_IMAG_G3, &SP_IMAG_G2, &SP_IMAG_G1, &SP_IMAG_G0}};
        for (int k = 0; k < PERT_FIELDS; ++k) {
            pert[k] = record(perts[k].name);
            pert[k].INFLOW = false;
            pert[k].COLUMNS[0] = perts[k].g3, pert[k].COLUMNS[1] = perts[k].g2;
            pert[k].COLUMNS[2] = perts[k].g1, pert[k].COLUMNS[3] = perts[k].g0;
        }
    }
};

const Records& records() {
    static const Records r;
    return r;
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
    if (f.COLUMNS[0]) return f.NAME == 's' ? ORDER_S_NOW : ORDER_VEL_NOW;
    return f.NAME == 's' ? orders.SCALAR : orders.VELOCITY;
}

// One perturbation field: G3(:,k) := TIBETA0(J) G2(:,k) + TIBETA1(J) G1(:,k)
// + TIBETA2(J) G0(:,k) over every entry of every column k whose field still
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
    const double b0 = parameters::TIBETA0(c.J), b1 = parameters::TIBETA1(c.J), b2 = parameters::TIBETA2(c.J);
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

// One modal field: G3 := TIBETA0(J) G2 + TIBETA1(J) G1 + TIBETA2(J) G0 over
// every entry (a zero weight adds nothing and its level is not read), then
// the Dirichlet rows NMH+1..NBNDRY of every column from G2.
struct ModalEstimate {
    const SchemeField* f;
    int J;
};

// Entries [first, last) of one field, counted through the columns in order.
void modal_entries(const ModalEstimate& m, long first, long last) {
    const SchemeField& f = *m.f;
    const double b0 = parameters::TIBETA0(m.J), b1 = parameters::TIBETA1(m.J), b2 = parameters::TIBETA2(m.J);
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

void estimates(std::span<const SchemeEntry> entries, const SchemeOrders& orders) {
    constexpr int MOST = 16;
    Extrapolation real[MOST];
    ModalEstimate modal[MOST];
    ColumnEstimate column[MOST];
    int n_real = 0, n_modal = 0, n_column = 0;
    long modal_total = 0, column_total = 0;
    for (const SchemeEntry& e : entries) {
        if (!e.ESTIMATE) continue;
        const SchemeField& f = *e.FIELD;
        const int J = order_of(f, orders);
        if (f.REAL[0] && n_real < MOST) {
            Extrapolation& p = real[n_real++];
            p = {e.INTO.data() ? e.INTO : f.REAL[0]->view(), f.REAL[1], f.REAL[2], f.REAL[3], *f.NMH, *f.NBNDRY};
            p.COPIES[0] = e.COPY;
            p.COPIES[1] = e.COPY_INTO_NEW_LEVEL ? f.REAL[0]->data() : nullptr;
            p.J = J;
        } else if (f.MODAL[0] && n_modal < MOST) {
            modal[n_modal++] = {&f, J};
            modal_total += f.MODAL[0]->size();
        } else if (f.COLUMNS[0] && n_column < MOST) {
            column[n_column++] = {&f, J};
            column_total += f.COLUMNS[0]->size();
        }
    }
    if (n_real > 0) EXTRAPOLATE_ESTIMATES(std::span<const Extrapolation>(real, static_cast<size_t>(n_real)), 0);
    if (n_column > 0) {
        // Every perturbation field in one region, a block of rows of each
        // per thread; each entry is computed alone, so any team gives the
        // same bits.
        core::on_team(core::team_for(column_total / core::VECTOR_ENTRIES_PER_UNIT), [&](int t, int nt) {
            for (int i = 0; i < n_column; ++i) column_entries(column[i], t, nt);
        });
    }
    if (n_modal == 0) return;
    // Every modal field in one region, each cut into equal blocks of
    // entries, one block per thread.  Each entry is computed alone, so any
    // team gives the same bits.
    core::on_team(core::team_for(modal_total / core::VECTOR_ENTRIES_PER_UNIT), [&](int t, int nt) {
        for (int i = 0; i < n_modal; ++i) {
            long first = 0, last = 0;
            core::block_of(modal[i].f->MODAL[0]->size(), t, nt, first, last);
            modal_entries(modal[i], first, last);
        }
    });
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

} // namespace

const SchemeField& BASE_FIELD(char NAME) { return records().base[index_of(NAME)]; }
const SchemeField& MODAL_FIELD(char NAME) { return records().modal[index_of(NAME)]; }
const SchemeField& PERT_FIELD(int INDEX) { return records().pert[std::clamp(INDEX, 0, PERT_FIELDS - 1)]; }

void SCHEME_ESTIMATES(std::span<const SchemeEntry> ENTRIES, const SchemeOrders& ORDERS) {
    estimates(ENTRIES, ORDERS);
}

void SET_BOUNDARY_VALUES(std::span<const SchemeEntry> ENTRIES, std::span<std::complex<double>> WORK) {
    for (const SchemeEntry& e : ENTRIES)
        if (e.BOUNDARY) boundary_values(e, WORK);
}

SchemeOrders SCHEME_STEP(bool FORWARD, std::initializer_list<element::StepFields> RAMP,
                         std::span<const SchemeEntry> ENTRIES, std::span<std::complex<double>> WORK) {
    using namespace parameters;
    element::PROVIDE_STEP_ORDER_OPERATORS(RAMP);
    TIME = FORWARD ? TIME + DT : TIME - DT;
    SchemeOrders orders;
    orders.VELOCITY = VELOCITY_ORDER_WITH(BASE_HISTORY_LEVELS);
    orders.SCALAR = SCALAR_ORDER_WITH(SCALAR_HISTORY_LEVELS);
    if (PERT_ACTIVE) {
        ORDER_VEL_NOW = VELOCITY_ORDER_WITH(PERT_HISTORY_LEVELS);
        if (SCALAR_ACTIVE) ORDER_S_NOW = SCALAR_ORDER_WITH(PERT_HISTORY_LEVELS);
    }
    for (const SchemeEntry& e : ENTRIES)
        if (e.ROTATE) rotate(*e.FIELD);
    estimates(ENTRIES, orders);
    SET_BOUNDARY_VALUES(ENTRIES, WORK);
    return orders;
}

} // namespace ti_step
