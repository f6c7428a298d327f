// The rows of the run's variables.
#include "timeint/field_table.hpp"

#include <stdexcept>
#include <string>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "stability/floquet.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_vect.hpp"

namespace field_table {

namespace {

using Vec = core::Array<double, 1>;
using Modal = core::Array<cplx, 2>;
using Columns = core::Array<double, 2>;
using IntVec = core::Array<int, 1>;
using ti_initialization::BC_NODE_SET;
using ti_initialization::BC_SET_KIND;

// The scalar's outlet set has its count alone: no outlet term.
const int NO_OUTLET_ELEMS = 0;

// What differs from row to row, in the order the rows are written below.
struct RowSource {
    // The letter is the search key of ROW_INDEX. It also drives two derived choices: row_of sets
    // INFLOW from it, and pert_part swaps the real and imaginary columns for 'w'.
    char letter;
    Kind kind;
    int component;
    // The pointers run from the oldest level to the newest and are null where a variable keeps no
    // such level; for 'p' only the fourth of each group is set.
    Vec *g0, *g1, *g2, *g3;
    Modal *f0, *f1, *f2, *f3;
    Columns *p0, *p1, *p2, *p3;
    Columns *i0, *i1, *i2, *i3;
    // These are pointers to the counts, not copies, so a reader such as BUILD_BC_NODE_SETS gets
    // the values current at the time it dereferences them, even if the table was made earlier.
    const int *nmh, *nbndry, *number;
    const core::Array<int, 2>* global_number;
    const IntVec *to_x, *x_to;
    const int* num_static;
    const IntVec* static_list;
    const int* num_transient;
    const IntVec *transient_list, *types, *handles;
    // row_of_kind in neumann_sets.cpp finds a set's variable by comparing these two kinds and
    // takes the first match, so a kind may stand in one row only.
    BC_SET_KIND gradient_kind, outlet_kind;
    const BC_NODE_SET *gradient, *outlet;
    const IntVec* outlet_elems;
    const int* num_outlet_elems;
    const core::Array<bool, 1>* radial_mask;
    const core::Array<double, 1>*one_on_r, *radius;
    const IntVec* nmh_fields;
};

// Copies the pointers without following them and derives the rest (LEVEL_COUNT, INFLOW and the
// watch rules) from kind, letter and component, so those are not repeated in each source entry.
FieldRow row_of(const RowSource& s) {
    FieldRow r;
    r.LETTER = s.letter;
    r.KIND = s.kind;
    r.COMPONENT = s.component;
    // A count, not an index bound: the pressure's single level sits at index 3, so a loop from 0
    // to LEVEL_COUNT - 1 would meet the null pointer at index 0.
    r.LEVEL_COUNT = s.kind == Kind::PRESSURE ? 1 : LEVELS;
    // The separate members are gathered here in level order so that one loop can fill all four
    // storages; position l must stay level G_l.
    Vec* const real[LEVELS] = {s.g0, s.g1, s.g2, s.g3};
    Modal* const modal[LEVELS] = {s.f0, s.f1, s.f2, s.f3};
    Columns* const pert[LEVELS] = {s.p0, s.p1, s.p2, s.p3};
    Columns* const imag[LEVELS] = {s.i0, s.i1, s.i2, s.i3};
    for (int l = 0; l < LEVELS; ++l) {
        r.REAL[l] = real[l];
        r.MODAL[l] = modal[l];
        r.PERT[l] = pert[l];
        r.PERT_IMAG[l] = imag[l];
    }
    r.NMH = s.nmh;
    r.NBNDRY = s.nbndry;
    r.NUMBER = s.number;
    r.GLOBAL_NUMBER = s.global_number;
    r.TO_X = s.to_x;
    r.X_TO = s.x_to;
    r.NUM_STATIC = s.num_static;
    r.STATIC = s.static_list;
    r.NUM_TRANSIENT = s.num_transient;
    r.TRANSIENT = s.transient_list;
    r.TYPES = s.types;
    r.HANDLES = s.handles;
    r.INFLOW = s.letter == 'u';
    r.GRADIENT_KIND = s.gradient_kind;
    r.OUTLET_KIND = s.outlet_kind;
    r.GRADIENT = s.gradient;
    r.OUTLET = s.outlet;
    r.OUTLET_ELEMS = s.outlet_elems;
    r.NUM_OUTLET_ELEMS = s.num_outlet_elems;
    r.RADIAL_MASK = s.radial_mask;
    r.ONE_ON_R = s.one_on_r;
    r.RADIUS = s.radius;
    r.NMH_FIELDS = s.nmh_fields;
    // The guard: the pressure never; the scalar with the scalar, its
    // imaginary perturbation part never; w with the third component, but
    // always as a modal field (SE/Fourier runs carry all three) and in the
    // first perturbation part (whose w is the imaginary part that a planar
    // perturbation carries too); the second perturbation part of the
    // velocity with the third component.
    switch (s.kind) {
    case Kind::PRESSURE:
        // All four rules are set in every case, since the defaults in FieldRow are ALWAYS and a
        // rule left out would make the guard watch the field.
        r.WATCH = r.MODAL_WATCH = r.PERT_WATCH[0] = r.PERT_WATCH[1] = Watch::NEVER;
        break;
    case Kind::SCALAR:
        r.WATCH = r.MODAL_WATCH = r.PERT_WATCH[0] = Watch::WITH_SCALAR;
        r.PERT_WATCH[1] = Watch::NEVER;
        break;
    case Kind::VELOCITY:
        // Component 3 is w; u and v (1 and 2) are watched unconditionally.
        r.WATCH = s.component == 3 ? Watch::WITH_THIRD_COMPONENT : Watch::ALWAYS;
        r.MODAL_WATCH = Watch::ALWAYS;
        r.PERT_WATCH[0] = Watch::ALWAYS;
        // Part 1 is the imaginary columns for u and v but the real ones for w, as pert_part
        // selects them.
        r.PERT_WATCH[1] = Watch::WITH_THIRD_COMPONENT;
        break;
    }
    return r;
}

// Holds the finished rows by value; the spans and references handed out below point into this
// array.
struct Table {
    FieldRow rows[ROW_COUNT];

    Table() {
        using namespace ti_vect;
        using namespace se_fourier_data;
        using namespace floquet;
        using namespace mesh;
        using namespace parameters;
        using namespace element;
        namespace ti = ti_initialization;
        using K = BC_SET_KIND;
        // The entries are positional and must follow the member order of RowSource. Many
        // neighbours share a type, so two swapped addresses would still compile. Row order matters
        // too: BC_NODE_SET::VAR is the row index plus 1 and picks the index list, so 'u' gives 1
        // and 's' gives 5. If ROW_COUNT grew without a new entry here, the last row would be
        // zero-filled.
        const RowSource sources[ROW_COUNT] = {
            {'u', Kind::VELOCITY, 1, &U_G0, &U_G1, &U_G2, &U_G3, &UF_G0, &UF_G1, &UF_G2, &UF_G3, &UP_G0, &UP_G1,
             &UP_G2, &UP_G3, &UP_IMAG_G0, &UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3, &NMH_U, &NBNDRY_U, &NUMBER_U,
             &GLOBAL_NUMBER_U, &INDX_U_TO_X, &INDX_X_TO_U, &NUM_STATIC_DIRICHLET_U, &STATIC_U_DIRICHLET_INDICES,
             &NUM_TRANSIENT_DIRICHLET_U, &TRANSIENT_U_DIRICHLET_INDICES, &GLOBAL_U_DIRICHLET_TYPES, &USR_DEF_NUM_U,
             K::GRADIENT_U, K::OUTLET_U, &ti::UNBC, &ti::UOUTLETBC, &ELEMS_WITH_OUTLETBC_VEL,
             &NUM_ELEMS_WITH_OUTLETBC_VEL, &RADIAL_MASK_U, &ONE_ON_R_AND_ZERO_AXIS_U, &RADIUS_U, &NMH_FIELDS_U},
            {'v', Kind::VELOCITY, 2, &V_G0, &V_G1, &V_G2, &V_G3, &VF_G0, &VF_G1, &VF_G2, &VF_G3, &VP_G0, &VP_G1,
             &VP_G2, &VP_G3, &VP_IMAG_G0, &VP_IMAG_G1, &VP_IMAG_G2, &VP_IMAG_G3, &NMH_V, &NBNDRY_V, &NUMBER_V,
             &GLOBAL_NUMBER_V, &INDX_V_TO_X, &INDX_X_TO_V, &NUM_STATIC_DIRICHLET_V, &STATIC_V_DIRICHLET_INDICES,
             &NUM_TRANSIENT_DIRICHLET_V, &TRANSIENT_V_DIRICHLET_INDICES, &GLOBAL_V_DIRICHLET_TYPES, &USR_DEF_NUM_V,
             K::GRADIENT_V, K::OUTLET_V, &ti::VNBC, &ti::VOUTLETBC, &ELEMS_WITH_OUTLETBC_VEL,
             &NUM_ELEMS_WITH_OUTLETBC_VEL, &RADIAL_MASK_V, &ONE_ON_R_AND_ZERO_AXIS_V, &RADIUS_V, &NMH_FIELDS_V},
            {'w', Kind::VELOCITY, 3, &W_G0, &W_G1, &W_G2, &W_G3, &WF_G0, &WF_G1, &WF_G2, &WF_G3, &WP_G0, &WP_G1,
             &WP_G2, &WP_G3, &WP_IMAG_G0, &WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3, &NMH_W, &NBNDRY_W, &NUMBER_W,
             &GLOBAL_NUMBER_W, &INDX_W_TO_X, &INDX_X_TO_W, &NUM_STATIC_DIRICHLET_W, &STATIC_W_DIRICHLET_INDICES,
             &NUM_TRANSIENT_DIRICHLET_W, &TRANSIENT_W_DIRICHLET_INDICES, &GLOBAL_W_DIRICHLET_TYPES, &USR_DEF_NUM_W,
             K::GRADIENT_W, K::OUTLET_W, &ti::WNBC, &ti::WOUTLETBC, &ELEMS_WITH_OUTLETBC_VEL,
             &NUM_ELEMS_WITH_OUTLETBC_VEL, &RADIAL_MASK_W, &ONE_ON_R_AND_ZERO_AXIS_W, &RADIUS_W, &NMH_FIELDS_W},
            {'p', Kind::PRESSURE, 0, nullptr, nullptr, nullptr, &P_G, nullptr, nullptr, nullptr, &PF_G, nullptr,
             nullptr, nullptr, &PP_G, nullptr, nullptr, nullptr, &PP_IMAG_G, &NMH_P, &NBNDRY_P, &NUMBER_P,
             &GLOBAL_NUMBER_P, &INDX_P_TO_X, &INDX_X_TO_P, &NUM_STATIC_DIRICHLET_P, &STATIC_P_DIRICHLET_INDICES,
             &NUM_TRANSIENT_DIRICHLET_P, &TRANSIENT_P_DIRICHLET_INDICES, &GLOBAL_P_DIRICHLET_TYPES, &USR_DEF_NUM_P,
             K::GRADIENT_P, K::OUTLET_P, &ti::PNBC, &ti::POUTLETBC, &ELEMS_WITH_OUTLETBC_P,
             &NUM_ELEMS_WITH_OUTLETBC_P, nullptr, nullptr, nullptr, &NMH_FIELDS_P},
            {'s', Kind::SCALAR, 0, &S_G0, &S_G1, &S_G2, &S_G3, &SF_G0, &SF_G1, &SF_G2, &SF_G3, &SP_G0, &SP_G1,
             &SP_G2, &SP_G3, &SP_IMAG_G0, &SP_IMAG_G1, &SP_IMAG_G2, &SP_IMAG_G3, &NMH_S, &NBNDRY_S, &NUMBER_S,
             &GLOBAL_NUMBER_S, &INDX_S_TO_X, &INDX_X_TO_S, &NUM_STATIC_DIRICHLET_S, &STATIC_S_DIRICHLET_INDICES,
             &NUM_TRANSIENT_DIRICHLET_S, &TRANSIENT_S_DIRICHLET_INDICES, &GLOBAL_S_DIRICHLET_TYPES, &USR_DEF_NUM_S,
             K::GRADIENT_S, K::OUTLET_S, &ti::SNBC, &ti::SOUTLETBC, &ELEMS_WITH_OUTLETBC_S, &NO_OUTLET_ELEMS,
             &RADIAL_MASK_S, &ONE_ON_R_AND_ZERO_AXIS_S, &RADIUS_S, &NMH_FIELDS_S},
        };
        // The sources are local and vanish after this loop; the rows stay valid because they keep
        // addresses of the module objects, not of the sources.
        for (int k = 0; k < ROW_COUNT; ++k) rows[k] = row_of(sources[k]);
    }
};

// The table is built on the first call and the same object is returned afterwards, so row
// addresses stay fixed for the run.
const Table& table() {
    static const Table t;
    return t;
}

} // namespace

std::span<const FieldRow> ROWS() { return {table().rows, static_cast<size_t>(ROW_COUNT)}; }

// Compares letters exactly, so 'p' gives 3 and 'P' gives -1. The result counts from 0, unlike VAR,
// which adds 1.
int ROW_INDEX(char LETTER) {
    const std::span<const FieldRow> rows = ROWS();
    for (size_t k = 0; k < rows.size(); ++k)
        if (rows[k].LETTER == LETTER) return static_cast<int>(k);
    return -1;
}

const FieldRow& ROW(char LETTER) {
    const int k = ROW_INDEX(LETTER);
    // The test must come before the cast below, where -1 would turn into a huge unsigned index.
    if (k < 0) throw std::invalid_argument(std::string("no variable '") + LETTER + "' in the table of fields");
    return ROWS()[static_cast<size_t>(k)];
}

} // namespace field_table
