// Maps between the numberings, and the start-up numbering report.
#include <cstdint>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/bmaps_passes.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

namespace {

void renew(core::Array<int, 1>& map, int length) {
    map.deallocate();
    map.allocate(length > 0 ? length : 0);
}

} // namespace

void make_cross_maps() {
    core::Array<int, 1>* always[] = {&INDX_U_TO_X, &INDX_V_TO_X, &INDX_W_TO_X, &INDX_P_TO_X, &INDX_U_TO_P,
                                     &INDX_V_TO_P, &INDX_X_TO_U, &INDX_X_TO_V, &INDX_X_TO_W, &INDX_X_TO_P,
                                     &INDX_U_TO_EL, &INDX_V_TO_EL, &INDX_W_TO_EL, &INDX_P_TO_EL, &INDX_EL_TO_X};
    // All old tables go before the first new one is allocated, so a rebuild does not hold both
    // sets in memory. renew then releases each table a second time, which relies on deallocate
    // accepting an array that is already released.
    for (auto* map : always) map->deallocate();
    renew(INDX_U_TO_X, NUMBER_U);
    renew(INDX_V_TO_X, NUMBER_V);
    renew(INDX_W_TO_X, NUMBER_W);
    renew(INDX_P_TO_X, NUMBER_P);
    renew(INDX_U_TO_P, NUMBER_U);
    renew(INDX_V_TO_P, NUMBER_V);
    renew(INDX_X_TO_U, NUMBER_X);
    renew(INDX_X_TO_V, NUMBER_X);
    renew(INDX_X_TO_W, NUMBER_X);
    renew(INDX_X_TO_P, NUMBER_X);
    renew(INDX_U_TO_EL, NUMBER_U);
    renew(INDX_V_TO_EL, NUMBER_V);
    renew(INDX_W_TO_EL, NUMBER_W);
    renew(INDX_P_TO_EL, NUMBER_P);
    renew(INDX_EL_TO_X, NEL_NODES);

    for (int E = 1; E <= NELEM; ++E) {
        for (int I = 1; I <= NPEREL; ++I) {
            const int x = GLOBAL_NUMBER(I, E);
            const int u = GLOBAL_NUMBER_U(I, E);
            const int v = GLOBAL_NUMBER_V(I, E);
            const int w = GLOBAL_NUMBER_W(I, E);
            const int p = GLOBAL_NUMBER_P(I, E);
            // Element nodes are counted from 1, element after element: with NPEREL = 16, node 5 of
            // element 3 gets k = 2 * 16 + 5 = 37.
            const int k = (E - 1) * NPEREL + I;
            INDX_U_TO_X(u) = x;
            INDX_V_TO_X(v) = x;
            INDX_W_TO_X(w) = x;
            INDX_P_TO_X(p) = x;
            INDX_U_TO_P(u) = p;
            INDX_V_TO_P(v) = p;
            INDX_X_TO_U(x) = u;
            INDX_X_TO_V(x) = v;
            INDX_X_TO_W(x) = w;
            INDX_X_TO_P(x) = p;
            // A global number shared by several elements is met once in each of them, and the last
            // visit wins. As k only grows during the walk, the _TO_EL tables end up with the
            // highest element node of each number.
            INDX_U_TO_EL(u) = k;
            INDX_V_TO_EL(v) = k;
            INDX_W_TO_EL(w) = k;
            INDX_P_TO_EL(p) = k;
            // Each k occurs once in the walk, so this table is filled without overwriting.
            INDX_EL_TO_X(k) = x;
        }
    }

    // Without a scalar the tables below are neither released nor resized, and the scalar numbering
    // is not read.
    if (!parameters::SCALAR_ACTIVE) return;
    core::Array<int, 1>* scalar[] = {&INDX_U_TO_S, &INDX_S_TO_X, &INDX_S_TO_U, &INDX_S_TO_V,
                                     &INDX_S_TO_W, &INDX_X_TO_S, &INDX_S_TO_EL};
    for (auto* map : scalar) map->deallocate();
    renew(INDX_U_TO_S, NUMBER_U);
    renew(INDX_S_TO_X, NUMBER_S);
    renew(INDX_S_TO_U, NUMBER_S);
    renew(INDX_S_TO_V, NUMBER_S);
    renew(INDX_S_TO_W, NUMBER_S);
    renew(INDX_X_TO_S, NUMBER_X);
    renew(INDX_S_TO_EL, NUMBER_S);
    for (int E = 1; E <= NELEM; ++E) {
        for (int I = 1; I <= NPEREL; ++I) {
            const int x = GLOBAL_NUMBER(I, E);
            const int u = GLOBAL_NUMBER_U(I, E);
            const int v = GLOBAL_NUMBER_V(I, E);
            const int w = GLOBAL_NUMBER_W(I, E);
            const int s = GLOBAL_NUMBER_S(I, E);
            const int k = (E - 1) * NPEREL + I;
            INDX_U_TO_S(u) = s;
            INDX_S_TO_X(s) = x;
            INDX_S_TO_U(s) = u;
            INDX_S_TO_V(s) = v;
            INDX_S_TO_W(s) = w;
            INDX_X_TO_S(x) = s;
            INDX_S_TO_EL(s) = k;
        }
    }
}

// Right-aligns the number in exactly width characters; a minus sign takes one of them. In width 6,
// 42 becomes four spaces and "42", while 1234567 becomes six asterisks, so a large count cannot
// shift the columns after it. The width must not be negative.
std::string int_field(long value, int width) {
    std::string digits = std::to_string(value);
    // This test has to come before the subtraction below, which is unsigned and would wrap for a
    // number wider than the field.
    if (static_cast<int>(digits.size()) > width) return std::string(static_cast<size_t>(width), '*');
    return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

void print_numbering_report() {
    struct Row {
        // The labels are padded to 15 characters each, which keeps the number columns aligned
        // between rows.
        const char* label;
        int nbndry, nmh, nmd, steady, transient, offaxis, axis;
    };
    using namespace parameters;
    Row rows[5] = {
        {"     Vel (u):  ", NBNDRY_U, NMH_U, NMD_U, NUM_STATIC_DIRICHLET_U, NUM_TRANSIENT_DIRICHLET_U,
         NMH_OFFAXIS_U, NMD_AXIS_U},
        {"     Vel (v):  ", NBNDRY_V, NMH_V, NMD_V, NUM_STATIC_DIRICHLET_V, NUM_TRANSIENT_DIRICHLET_V,
         NMH_OFFAXIS_V, NMD_AXIS_V},
        {"     Vel (w):  ", NBNDRY_W, NMH_W, NMD_W, NUM_STATIC_DIRICHLET_W, NUM_TRANSIENT_DIRICHLET_W,
         NMH_OFFAXIS_W, NMD_AXIS_W},
        {"     Pressure: ", NBNDRY_P, NMH_P, NMD_P, NUM_STATIC_DIRICHLET_P, NUM_TRANSIENT_DIRICHLET_P,
         NMH_OFFAXIS_P, NMD_AXIS_P},
        {"     Scalar:   ", NBNDRY_S, NMH_S, NMD_S, NUM_STATIC_DIRICHLET_S, NUM_TRANSIENT_DIRICHLET_S,
         NMH_OFFAXIS_S, NMD_AXIS_S},
    };
    // The scalar must stay the last row, because a count of 4 is what leaves it out. The w row is
    // printed whatever NDIM is.
    const int nrows = SCALAR_ACTIVE ? 5 : 4;

    core::out_line("   Global boundary nodes:  Homogeneous:  Dirichlet: (steady/transient):");
    for (int r = 0; r < nrows; ++r) {
        const Row& row = rows[r];
        core::out_line(std::string(row.label) + int_field(row.nbndry, 10) + int_field(row.nmh, 14) +
                       int_field(row.nmd, 12) + " (" + int_field(row.steady, 6) + "/" +
                       int_field(row.transient, 9) + ")");
    }
    core::out_line("   Number of global boundary nodes for cylindrical modes requiring zero Dirichlet "
                   "boundaries on axis:");
    core::out_line("                 Homogeneous:    Dirichlet:");
    for (int r = 0; r < nrows; ++r)
        core::out_line(std::string(rows[r].label) + int_field(rows[r].offaxis, 14) + int_field(rows[r].axis, 14));

    // Summed as signed 32-bit integers.
    std::int64_t total = static_cast<std::int64_t>(NUMBER_U) + NUMBER_P + NUMBER_V;
    // The addition is done in 64 bits and then cut back to 32, so a sum above 2147483647 wraps:
    // 3000000000 becomes -1294967296. The same cut follows each later step.
    total = static_cast<std::int32_t>(total);
    if (NDIM == 3) total = static_cast<std::int32_t>(total + NUMBER_W);
    if (SCALAR_ACTIVE) total = static_cast<std::int32_t>(total + NUMBER_S);
    // A plane count below 1 counts as one plane, so the total is not multiplied away to zero.
    total = static_cast<std::int32_t>(total * (NPLANES > 1 ? NPLANES : 1));
    core::out_line("   Total degrees of freedom = " + std::to_string(total));
}

} // namespace mesh
