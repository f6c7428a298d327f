// Change of reference frame: constant velocity increments on the stored flow.
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "timeint/field_table.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/time_int.hpp"

namespace ti_initialization {
namespace {

using Vec = core::Array<double, 1>;

bool has_storage(const Vec& a, int number) {
    return a.is_allocated() && a.lbound(1) == 1 && a.ubound(1) >= number;
}

// One component: the free boundary block and the interior block of each
// level; the Dirichlet block NMH+1..NBNDRY keeps its values.
void shift(Vec* const (&levels)[4], double d, int nmh, int nbndry, int number) {
    for (Vec* a : levels) {
        for (int i = 1; i <= nmh; ++i) (*a)(i) += d;
        for (int i = nbndry + 1; i <= number; ++i) (*a)(i) += d;
    }
}

} // namespace

bool CHANGE_REFERENCE(const double& DU, const double& DV, const double& DW) {
    using namespace mesh;
    const bool three_d = NDIM == 3;
    // The velocity components of the table of fields with their increments
    // (w only on hexahedral meshes).
    struct Component {
        const field_table::FieldRow* row;
        double d;
    };
    Component comps[3] = {};
    int n = 0;
    const double increments[3] = {DU, DV, DW};
    for (const field_table::FieldRow& row : field_table::ROWS()) {
        if (row.KIND != field_table::Kind::VELOCITY || (row.COMPONENT == 3 && !three_d)) continue;
        if (n == 3) return false;
        comps[n++] = {&row, increments[row.COMPONENT - 1]};
    }
    for (int c = 0; c < n; ++c)
        for (Vec* a : comps[c].row->REAL)
            if (!has_storage(*a, *comps[c].row->NUMBER)) return false;
    // While particles exist the tracker's real velocity history moves with
    // the flow levels, and must exist as well.
    using namespace ptcl_tracking_data;
    Vec* const pu[4] = {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST};
    Vec* const pv[4] = {&V_FIELD, &V_FIELD_OLD, &V_FIELD_OLDER, &V_FIELD_OLDEST};
    Vec* const pw[4] = {&W_FIELD, &W_FIELD_OLD, &W_FIELD_OLDER, &W_FIELD_OLDEST};
    const bool with_particles = parameters::NUM_PTCLS > 0;
    if (with_particles) {
        for (Vec* a : pu)
            if (!has_storage(*a, NUMBER_U)) return false;
        for (Vec* a : pv)
            if (!has_storage(*a, NUMBER_V)) return false;
        if (three_d)
            for (Vec* a : pw)
                if (!has_storage(*a, NUMBER_W)) return false;
    }

    for (int c = 0; c < n; ++c) {
        const field_table::FieldRow& row = *comps[c].row;
        shift(row.REAL, comps[c].d, *row.NMH, *row.NBNDRY, *row.NUMBER);
    }
    if (with_particles) {
        shift(pu, DU, NMH_U, NBNDRY_U, NUMBER_U);
        shift(pv, DV, NMH_V, NBNDRY_V, NUMBER_V);
        if (three_d) shift(pw, DW, NMH_W, NBNDRY_W, NUMBER_W);
    }
    // Shifted levels no longer hold a reconstructed base flow.
    ti_step::base_levels_written();
    return true;
}

} // namespace ti_initialization
