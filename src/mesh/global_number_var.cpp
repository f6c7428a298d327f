// Per-variable element-node numbering and the occurrence lists of every
// degree of freedom.
#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

// Turns boundary maps into full element-node tables, then inverts such a table into lists that
// name the element nodes of each degree of freedom. The boundary map and count of a variable must
// be filled before MAKE_VAR_GLOBAL_NUMBER runs, and its table and total count before the lists are
// built. Both list builders go through one counting sort, build; they differ in whether the result
// lands in the module arrays or in a caller's struct.
core::Array<int, 1> BMAP_U, BMAP_V, BMAP_W, BMAP_P, BMAP_S;
int NBNDRY_U = 0, NBNDRY_V = 0, NBNDRY_W = 0, NBNDRY_P = 0, NBNDRY_S = 0;
int NUMBER_U = 0, NUMBER_V = 0, NUMBER_W = 0, NUMBER_P = 0, NUMBER_S = 0;

core::Array<int, 2> GLOBAL_NUMBER_U, GLOBAL_NUMBER_V, GLOBAL_NUMBER_W, GLOBAL_NUMBER_P,
    GLOBAL_NUMBER_S;

core::Array<int, 1> GLBL_U_SORT_NENTRIES, GLBL_U_SORT_INDICES, GLBL_U_SORT_ELEM, GLBL_U_SORT_NODE;
core::Array<int, 1> GLBL_V_SORT_NENTRIES, GLBL_V_SORT_INDICES, GLBL_V_SORT_ELEM, GLBL_V_SORT_NODE;
core::Array<int, 1> GLBL_W_SORT_NENTRIES, GLBL_W_SORT_INDICES, GLBL_W_SORT_ELEM, GLBL_W_SORT_NODE;
core::Array<int, 1> GLBL_P_SORT_NENTRIES, GLBL_P_SORT_INDICES, GLBL_P_SORT_ELEM, GLBL_P_SORT_NODE;
core::Array<int, 1> GLBL_S_SORT_NENTRIES, GLBL_S_SORT_INDICES, GLBL_S_SORT_ELEM, GLBL_S_SORT_NODE;

void MAKE_VAR_GLOBAL_NUMBER(core::Array<int, 2>& GLOBAL_NUMBER_I, int NBNDRY_I,
                            core::View1<const int> BMAP_I) {
    GLOBAL_NUMBER_I.deallocate();
    GLOBAL_NUMBER_I.allocate(NPEREL > 0 ? NPEREL : 0, NELEM > 0 ? NELEM : 0);
    for (int e = 1; e <= NELEM; ++e) {
        // Widened to long before the multiplication, so the offset into the boundary map is not
        // formed in int.
        const long base = static_cast<long>(e - 1) * NB;
        for (int j = 1; j <= NB; ++j) GLOBAL_NUMBER_I(j, e) = BMAP_I(base + j);
        // Interior nodes belong to one element, so a formula replaces the map. With NB = 8, NI = 1
        // and NBNDRY_I = 20, node 9 of element 3 gets 20 + 2 * 1 + 1 = 23.
        for (int j = NB + 1; j <= NPEREL; ++j)
            GLOBAL_NUMBER_I(j, e) = NBNDRY_I + (e - 1) * NI + (j - NB);
    }
}

namespace {

// One variable's numbering and the four lists built from it.
struct Occurrences {
    // Holds references only, so the table and lists must outlive the call to build.
    const core::Array<int, 2>& numbering;
    int count;
    core::Array<int, 1>& nentries;
    core::Array<int, 1>& indices;
    core::Array<int, 1>& elem;
    core::Array<int, 1>& node;
};

// A counting sort of the element nodes by degree of freedom.  Runs fill from
// their start in element, then local node order, so each run ascends by
// element and then by local node.
void build(const Occurrences& v) {
    // Every number in the table must lie in 1..count, since it indexes the lists directly.
    const int count = v.count > 0 ? v.count : 0;
    const int total = NEL_NODES > 0 ? NEL_NODES : 0;
    // Allocation clears every entry.
    v.nentries.allocate(count);
    v.indices.allocate(count);
    v.elem.allocate(total);
    v.node.allocate(total);
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) ++v.nentries(v.numbering(j, e));
    if (count > 0) v.indices(1) = 1;
    // Running sum of the run lengths: lengths 2, 1, 3 give starts 1, 3, 4. An unused number gets
    // an empty run.
    for (int g = 2; g <= count; ++g) v.indices(g) = v.indices(g - 1) + v.nentries(g - 1);
    // Next free position of each run.
    core::Array<int, 1> filled(count);
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) {
            const int g = v.numbering(j, e);
            // With start 4 and two entries already placed, the next one goes to 6.
            const int at = v.indices(g) + filled(g)++;
            v.elem(at) = e;
            v.node(at) = j;
        }
}

} // namespace

void make_occurrence_lists(const core::Array<int, 2>& numbering, int count, OccurrenceLists& lists) {
    // build only allocates, so earlier contents are released first.
    for (auto* a : {&lists.nentries, &lists.indices, &lists.elem, &lists.node}) a->deallocate();
    build({numbering, count, lists.nentries, lists.indices, lists.elem, lists.node});
}

void MAKE_GLOBAL_INDICES() {
    build({GLOBAL_NUMBER_U, NUMBER_U, GLBL_U_SORT_NENTRIES, GLBL_U_SORT_INDICES, GLBL_U_SORT_ELEM,
           GLBL_U_SORT_NODE});
    build({GLOBAL_NUMBER_V, NUMBER_V, GLBL_V_SORT_NENTRIES, GLBL_V_SORT_INDICES, GLBL_V_SORT_ELEM,
           GLBL_V_SORT_NODE});
    build({GLOBAL_NUMBER_W, NUMBER_W, GLBL_W_SORT_NENTRIES, GLBL_W_SORT_INDICES, GLBL_W_SORT_ELEM,
           GLBL_W_SORT_NODE});
    build({GLOBAL_NUMBER_P, NUMBER_P, GLBL_P_SORT_NENTRIES, GLBL_P_SORT_INDICES, GLBL_P_SORT_ELEM,
           GLBL_P_SORT_NODE});
    if (parameters::SCALAR_ACTIVE)
        build({GLOBAL_NUMBER_S, NUMBER_S, GLBL_S_SORT_NENTRIES, GLBL_S_SORT_INDICES, GLBL_S_SORT_ELEM,
               GLBL_S_SORT_NODE});
}

} // namespace mesh
