// The boundary-map construction driver and its module state.
#include <algorithm>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/program_end.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/bmaps_passes.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

// Read only when NDIM is not 2; planar meshes pass an empty view in its place.
core::Array<double, 1> GLOBAL_Z;

// These counts and the NMH ones below are set through count_variable_dofs, and the OFFAXIS and
// AXIS counts through order_axis_dofs, which takes NMH as input. They therefore hold values for
// the current mesh only once MAKE_VAR_BMAPS has run.
int NMD_U = 0, NMD_V = 0, NMD_W = 0, NMD_P = 0, NMD_S = 0;
int NMH_U = 0, NMH_V = 0, NMH_W = 0, NMH_P = 0, NMH_S = 0;
int NMH_OFFAXIS_U = 0, NMH_OFFAXIS_V = 0, NMH_OFFAXIS_W = 0, NMH_OFFAXIS_P = 0, NMH_OFFAXIS_S = 0;
int NMD_AXIS_U = 0, NMD_AXIS_V = 0, NMD_AXIS_W = 0, NMD_AXIS_P = 0, NMD_AXIS_S = 0;

// The static and transient lists and the types are handed to BUILD_BOUNDARY_INDEXING_VECTORS, one
// set per variable, at the end of the numbering.
core::Array<int, 1> STATIC_U_DIRICHLET_INDICES, STATIC_V_DIRICHLET_INDICES, STATIC_W_DIRICHLET_INDICES,
    STATIC_P_DIRICHLET_INDICES, STATIC_S_DIRICHLET_INDICES;
core::Array<int, 1> TRANSIENT_U_DIRICHLET_INDICES, TRANSIENT_V_DIRICHLET_INDICES,
    TRANSIENT_W_DIRICHLET_INDICES, TRANSIENT_P_DIRICHLET_INDICES, TRANSIENT_S_DIRICHLET_INDICES;
core::Array<int, 1> GLOBAL_U_DIRICHLET_TYPES, GLOBAL_V_DIRICHLET_TYPES, GLOBAL_W_DIRICHLET_TYPES,
    GLOBAL_P_DIRICHLET_TYPES, GLOBAL_S_DIRICHLET_TYPES;

core::Array<int, 1> INDX_U_TO_X, INDX_V_TO_X, INDX_W_TO_X, INDX_P_TO_X;
core::Array<int, 1> INDX_U_TO_P, INDX_V_TO_P;
core::Array<int, 1> INDX_X_TO_U, INDX_X_TO_V, INDX_X_TO_W, INDX_X_TO_P;
core::Array<int, 1> INDX_U_TO_EL, INDX_V_TO_EL, INDX_W_TO_EL, INDX_P_TO_EL;
core::Array<int, 1> INDX_EL_TO_X;
core::Array<int, 1> INDX_U_TO_S, INDX_S_TO_X, INDX_S_TO_U, INDX_S_TO_V, INDX_S_TO_W, INDX_X_TO_S,
    INDX_S_TO_EL;

namespace {

// Callers rely on this not returning: they have no return of their own after it, and code that
// follows takes the refused condition as excluded.
[[noreturn]] void refuse(const std::string& text) {
    core::out_line();
    core::out_line("     ***** ERROR! " + text + " *****");
    core::out_line("     *****        Tarno terminating. *****");
    core::fatal_stop();
}

// The mesh must have elements, and every side or face tag must name an entry
// of BNDRY_ID, before anything is sized or looked up from them.
void check_mesh_for_maps() {
    if (NELEM < 1 || NB < 1)
        refuse("The mesh has no elements: no boundary maps can be built.");
    const int nsides = NDIM == 2 ? 4 : 6;
    // Tag 0 is accepted as well as 1 to NUM_BNDRYS. With NUM_BNDRYS = 3, a tag 4 on side 2 of
    // element 7 stops here, and the message names that element and side.
    for (int E = 1; E <= NELEM; ++E)
        for (int k = 1; k <= nsides; ++k) {
            const int tag = MSH_ELEMS(E).B(k);
            if (tag < 0 || tag > parameters::NUM_BNDRYS)
                refuse("Element " + std::to_string(E) + " side " + std::to_string(k) + " has boundary tag " +
                       std::to_string(tag) + ", outside 0 to " + std::to_string(parameters::NUM_BNDRYS) + ".");
        }
}

// Periodic nodes are paired by their y (and z), across x: a periodic side
// (face) parallel to x, or one that no other periodic side is an x-translate
// of, would be paired with nodes of its own side or of another at random, so
// such boundaries stop start-up, named: the tags that fail to pair (all of
// them when sides of two or more boundaries find no partner).
void refuse_unpaired_periodic_sides(core::View1<const double> X, core::View1<const double> Y,
                                    core::View1<const double> Z) {
    const PeriodicSideFaults faults = periodic_side_faults(X, Y, Z);
    std::vector<int> tags = faults.parallel;
    tags.insert(tags.end(), faults.unmatched.begin(), faults.unmatched.end());
    // Sorting has to come first because std::unique drops only neighbouring duplicates. Parallel
    // tags {4, 2} and unmatched tags {2, 3} give {2, 3, 4}, which listed turns into "2, 3 and 4".
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    if (tags.empty()) return;
    auto listed = [](const std::vector<int>& list) {
        std::string text;
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) text += i + 1 == list.size() ? " and " : ", ";
            text += std::to_string(list[i]);
        }
        return text;
    };
    const bool planar = NDIM == 2;
    const char* what = planar ? "sides" : "faces";
    const std::string rule = std::string(": every periodic ") + (planar ? "side" : "face") +
                             " needs a periodic partner at another x with the same " + (planar ? "y" : "y and z") +
                             " at every node.";
    // Takes precedence over the parallel message as soon as one tag is unmatched and two or more
    // are involved. Parallel {4} with unmatched {2} is reported here, as boundaries 2 and 4.
    if (!faults.unmatched.empty() && tags.size() >= 2)
        refuse("Periodic boundaries " + listed(tags) + " are not x-translates of each other" + rule);
    // Reached with parallel faults alone, or when the same single tag is both parallel and
    // unmatched.
    if (!faults.parallel.empty())
        refuse(std::string(faults.parallel.size() == 1 ? "Periodic boundary " : "Periodic boundaries ") +
               listed(faults.parallel) + (faults.parallel.size() == 1 ? " has " : " have ") + what +
               " parallel to x: periodic " + what + " must face each other across x.");
    // Only one case is left: no parallel fault and exactly one unmatched tag, so the singular
    // wording holds for the list.
    refuse("Periodic boundary " + listed(tags) + " has " + what + " with no partner" + rule);
}

// The per-variable state that the driver hands on, by variable.
struct VariableState {
    // The members are references, so a VariableState returned or copied by value still reads and
    // writes the module variables themselves. Assigning to v.NMD changes NMD_U when v came from
    // variable(1).
    core::Array<int, 1>& BMAP;
    int& NBNDRY;
    int& NMD;
    int& NMH;
    int& NUMBER;
    int& NMH_OFFAXIS;
    int& NMD_AXIS;
    core::Array<int, 2>& GLOBAL_NUMBER_X;
    int& NUM_STATIC;
    int& NUM_TRANSIENT;
    core::Array<int, 1>& TYPES;
    core::Array<int, 1>& STATIC_LIST;
    core::Array<int, 1>& TRANSIENT_LIST;
};

// Maps J = 1, 2, 3, 4 to U, V, W, P and any other value to S. The initializers are matched to the
// members by position, and many share a type, so two swapped counts would still compile; a new
// member must go into the same place in all five lists.
VariableState variable(int J) {
    using namespace parameters;
    switch (J) {
        case 1:
            return {BMAP_U, NBNDRY_U, NMD_U, NMH_U, NUMBER_U, NMH_OFFAXIS_U, NMD_AXIS_U, GLOBAL_NUMBER_U,
                    NUM_STATIC_DIRICHLET_U, NUM_TRANSIENT_DIRICHLET_U, GLOBAL_U_DIRICHLET_TYPES,
                    STATIC_U_DIRICHLET_INDICES, TRANSIENT_U_DIRICHLET_INDICES};
        case 2:
            return {BMAP_V, NBNDRY_V, NMD_V, NMH_V, NUMBER_V, NMH_OFFAXIS_V, NMD_AXIS_V, GLOBAL_NUMBER_V,
                    NUM_STATIC_DIRICHLET_V, NUM_TRANSIENT_DIRICHLET_V, GLOBAL_V_DIRICHLET_TYPES,
                    STATIC_V_DIRICHLET_INDICES, TRANSIENT_V_DIRICHLET_INDICES};
        case 3:
            return {BMAP_W, NBNDRY_W, NMD_W, NMH_W, NUMBER_W, NMH_OFFAXIS_W, NMD_AXIS_W, GLOBAL_NUMBER_W,
                    NUM_STATIC_DIRICHLET_W, NUM_TRANSIENT_DIRICHLET_W, GLOBAL_W_DIRICHLET_TYPES,
                    STATIC_W_DIRICHLET_INDICES, TRANSIENT_W_DIRICHLET_INDICES};
        case 4:
            return {BMAP_P, NBNDRY_P, NMD_P, NMH_P, NUMBER_P, NMH_OFFAXIS_P, NMD_AXIS_P, GLOBAL_NUMBER_P,
                    NUM_STATIC_DIRICHLET_P, NUM_TRANSIENT_DIRICHLET_P, GLOBAL_P_DIRICHLET_TYPES,
                    STATIC_P_DIRICHLET_INDICES, TRANSIENT_P_DIRICHLET_INDICES};
        default:
            return {BMAP_S, NBNDRY_S, NMD_S, NMH_S, NUMBER_S, NMH_OFFAXIS_S, NMD_AXIS_S, GLOBAL_NUMBER_S,
                    NUM_STATIC_DIRICHLET_S, NUM_TRANSIENT_DIRICHLET_S, GLOBAL_S_DIRICHLET_TYPES,
                    STATIC_S_DIRICHLET_INDICES, TRANSIENT_S_DIRICHLET_INDICES};
    }
}

// Indexed by J - 1, so the order must follow the cases of variable().
const char* const PROGRESS[5] = {
    "     Evaluating global node mapping for u-velocity field.",
    "     Evaluating global node mapping for v-velocity field.",
    "     Evaluating global node mapping for w-velocity field.",
    "     Evaluating global node mapping for pressure field.",
    "     Evaluating global node mapping for scalar field.",
};

} // namespace

// Works in two stages: first the numbering of each variable is built in its own column of the work
// arrays, then counts, stored maps and index sets are derived from those columns and written to
// the module state. The later steps feed on each other, so their order matters.
void MAKE_VAR_BMAPS() {
    // Comes before the work arrays, whose sizes depend on NELEM and NB.
    check_mesh_for_maps();

    // Work storage of one call, sized once from the sizes at entry.
    const int nx = NBNDRY_X > 0 ? NBNDRY_X : 0;
    // The cast precedes the multiplication, so the product is formed in long: 50000 * 50000 =
    // 2500000000 would not fit a 32-bit int.
    const long positions = static_cast<long>(NELEM) * NB;
    // Column J of each work array belongs to variable J, in the numbering of variable(); column 5
    // is filled further only with an active scalar.
    core::Array<int, 2> GLOBAL_BNDRY_NODE(nx, 5);
    core::Array<int, 2> GLOBAL_BNDRY_ELEM(nx, 5);
    core::Array<int, 2> GLOBAL_BNDRY_NUMS(nx, 5);
    core::Array<bool, 2> ISDIRICHLET(nx, 5);
    core::Array<int, 1> PERIODIC_NODES(nx);
    core::Array<int, 2> PERIODIC_PAIRS;
    core::Array<int, 2> BMAP_I(positions, 5);

    make_element_lists();

    const int NVARS = parameters::SCALAR_ACTIVE ? 5 : 4;
    ISDIRICHLET.fill(false);
    GLOBAL_BNDRY_NUMS.fill(0);
    GLOBAL_BNDRY_ELEM.fill(0);
    GLOBAL_BNDRY_NODE.fill(0);

    const core::View1<const double> Y = GLOBAL_Y.view();
    const core::View1<const double> Z = NDIM == 2 ? core::View1<const double>() : GLOBAL_Z.view();
    // Must precede the loop, because pair_periodic_nodes matches nodes by Y and Z and needs a
    // partner side for each periodic one.
    refuse_unpaired_periodic_sides(GLOBAL_X.view(), Y, Z);
    for (int J = 1; J <= NVARS; ++J) {
        core::out_line(PROGRESS[J - 1]);
        const int NPERIODIC_NODES = collect_periodic_nodes(J, PERIODIC_NODES.view());
        pair_periodic_nodes(J, PERIODIC_NODES.view(), NPERIODIC_NODES, Y, Z, PERIODIC_PAIRS, BMAP_I.col(J));
        // The flags are set from the paired map and then steer the renumbering. Owners are
        // recorded last, from the renumbered column, since records made earlier would belong to
        // numbers that have changed.
        mark_dirichlet_nodes(J, BMAP_I.col(J), ISDIRICHLET.col(J));
        RENUMBER_BMAP_FOR_DIRICHLET(BMAP_I.col(J), ISDIRICHLET.col(J));
        record_boundary_owners(J, BMAP_I.col(J), GLOBAL_BNDRY_NUMS.col(J), GLOBAL_BNDRY_ELEM.col(J),
                               GLOBAL_BNDRY_NODE.col(J));
    }

    // Counts, then the stored maps, of u, v, w and p.
    for (int J = 1; J <= 4; ++J) {
        VariableState v = variable(J);
        // The counts arrive in the module variables through the references in v, and the calls
        // below read them from there.
        count_variable_dofs(BMAP_I.col(J), ISDIRICHLET.col(J), v.NBNDRY, v.NMD, v.NMH, v.NUMBER);
    }
    for (int J = 1; J <= 4; ++J) variable(J).BMAP.deallocate();
    for (int J = 1; J <= 4; ++J) store_variable_map(BMAP_I.col(J), variable(J).BMAP);

    for (int J = 1; J <= 4; ++J) {
        VariableState v = variable(J);
        // Needs both the counts and the stored map, hence its place after the two loops above.
        order_axis_dofs(BMAP_I.col(J), Y, v.NMH, v.NBNDRY, v.BMAP, v.NMH_OFFAXIS, v.NMD_AXIS);
    }

    // Owner records of variable J, rows 1..NBNDRY of its columns.
    auto hand_off_index_sets = [&](int J) {
        VariableState v = variable(J);
        // Keeps the section length from going negative. The work columns have nx rows, so NBNDRY
        // must not exceed nx; with nx = 20 and NBNDRY = 12, rows 1 to 12 are passed on.
        const int rows = v.NBNDRY > 0 ? v.NBNDRY : 0;
        BUILD_BOUNDARY_INDEXING_VECTORS(VAR_STR(J), v.NBNDRY, v.NMH, v.BMAP.view(), v.NUM_STATIC,
                                        v.NUM_TRANSIENT, GLOBAL_BNDRY_ELEM.col(J).section(1, rows),
                                        GLOBAL_BNDRY_NODE.col(J).section(1, rows),
                                        GLOBAL_BNDRY_NUMS.col(J).section(1, rows), v.TYPES, v.STATIC_LIST,
                                        v.TRANSIENT_LIST);
    };
    for (int J = 1; J <= 4; ++J) {
        VariableState v = variable(J);
        // Takes the stored map, not the work column, and so has to follow order_axis_dofs, which
        // is given that map to work on.
        MAKE_VAR_GLOBAL_NUMBER(v.GLOBAL_NUMBER_X, v.NBNDRY, v.BMAP.view());
    }
    for (int J = 1; J <= 4; ++J) hand_off_index_sets(J);

    // The same flag set NVARS to 5, so column 5 has been through the loop above whenever this
    // block runs.
    if (parameters::SCALAR_ACTIVE) {
        VariableState s = variable(5);
        store_variable_map(BMAP_I.col(5), s.BMAP);
        // The count takes the work column rather than s.BMAP; order_axis_dofs then uses the
        // results of both this call and the one before.
        count_variable_dofs(BMAP_I.col(5), ISDIRICHLET.col(5), s.NBNDRY, s.NMD, s.NMH, s.NUMBER);
        order_axis_dofs(BMAP_I.col(5), Y, s.NMH, s.NBNDRY, s.BMAP, s.NMH_OFFAXIS, s.NMD_AXIS);
        MAKE_VAR_GLOBAL_NUMBER(s.GLOBAL_NUMBER_X, s.NBNDRY, s.BMAP.view());
        hand_off_index_sets(5);
    }

    // Placed after the scalar block so that the numbering of each active variable, S included, is
    // complete; the report follows for the same reason.
    make_cross_maps();
    print_numbering_report();
}

} // namespace mesh
