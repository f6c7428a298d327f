// The flow histories that the restart files read and write: the storages of
// the rows of the table of fields, row k as WHICHVAR k.
#include "output/saveload.hpp"
#include "timeint/field_table.hpp"

namespace saveload {
namespace {

static_assert(field_table::ROW_COUNT == 5, "the restart layout names five variables (WHICHVAR 0..4)");

FLOW_ARRAY_SET make_run_arrays() {
    FLOW_ARRAY_SET s;
    const auto rows = field_table::ROWS();
    for (size_t v = 0; v < rows.size(); ++v)
        for (int l = 0; l < field_table::LEVELS; ++l) {
            s.BASE[v][l] = rows[v].REAL[l];
            s.PERT[v][l] = rows[v].PERT[l];
            s.PERT_IMAG[v][l] = rows[v].PERT_IMAG[l];
            s.FOURIER[v][l] = rows[v].MODAL[l];
        }
    return s;
}

} // namespace

FLOW_ARRAY_SET& FLOW_ARRAYS() {
    static FLOW_ARRAY_SET set = make_run_arrays();
    return set;
}

} // namespace saveload
