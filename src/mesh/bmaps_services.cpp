// Dirichlet-last renumbering, the owner rule of boundary dofs and the
// Dirichlet index sets of one variable.
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

// Orders the boundary numbers of one variable so that Dirichlet dofs come last, settles which
// boundary owns a node that several share, and sorts the Dirichlet dofs into steady and transient
// index sets. The condition of a boundary comes from its BNDRY_ID code, tested with THIS_ID, so
// the btag statements must have been processed first. BUILD_BOUNDARY_INDEXING_VECTORS depends on
// the Dirichlet-last order that RENUMBER_BMAP_FOR_DIRICHLET gives the map, since it stores
// boundary types only for the numbers NMH + 1 to NBNDRY.
void RENUMBER_BMAP_FOR_DIRICHLET(core::View1<int> BMAP_I, core::View1<const bool> ISDIRICHLET) {
    const long total = static_cast<long>(NELEM > 0 ? NELEM : 0) * (NB > 0 ? NB : 0);
    int M = 0;
    for (long k = 1; k <= total; ++k)
        if (BMAP_I(k) > M) M = BMAP_I(k);
    // H is the last homogeneous number, and Dirichlet numbers start at H + 1. It counts every
    // non-Dirichlet number from 1 to M, so each of them should occur in the map; an unused one
    // would leave a gap.
    int H = 0;
    for (int i = 1; i <= M; ++i)
        if (!ISDIRICHLET(i)) ++H;

    // New number of each old number, 0 until its first appearance.
    std::vector<int> new_number(static_cast<size_t>(M) + 1, 0);
    int HOMOGENEOUS_NODE = 0;
    int DIRICHLET_NODE = H;
    // New numbers follow the order of first appearance within each group. For the map 3, 1, 2, 3
    // with only 1 Dirichlet, H is 2 and the result is 1, 3, 2, 1. Each entry is read before it is
    // overwritten, so the work can be done in place.
    for (long k = 1; k <= total; ++k) {
        const int g = BMAP_I(k);
        int& to = new_number[static_cast<size_t>(g)];
        if (to == 0) to = ISDIRICHLET(g) ? ++DIRICHLET_NODE : ++HOMOGENEOUS_NODE;
        BMAP_I(k) = to;
    }
}

// Ranks a boundary's claim to a shared node: 3 Dirichlet, 2 symmetry, 1 any other condition, 0 no
// boundary at all. Tag 0 is answered before BNDRY_ID is consulted.
int owner_kind(std::string_view VAR_STR, int tag) {
    if (tag == 0) return 0;
    const int code = BNDRY_ID(tag);
    if (THIS_ID(VAR_STR, "dirichlet", code)) return 3;
    if (THIS_ID(VAR_STR, "symmetry", code)) return 2;
    return 1;
}

// Keeps the stronger kind and, between equal kinds, the larger tag, so the outcome does not depend
// on the order in which boundaries are offered. Dirichlet tag 2 holds against symmetry tag 5 but
// gives way to Dirichlet tag 5. BNDRY_NUM holds the owner so far, 0 for none.
void GET_BOUNDARY_NUMBER(std::string_view VAR_STR, int& BNDRY_NUM, int NEW_BNDRY) {
    const int PREV_BNDRY = BNDRY_NUM;
    const int new_kind = owner_kind(VAR_STR, NEW_BNDRY);
    const int prev_kind = owner_kind(VAR_STR, PREV_BNDRY);
    if (new_kind > prev_kind || (new_kind == prev_kind && NEW_BNDRY > PREV_BNDRY)) BNDRY_NUM = NEW_BNDRY;
}

namespace {

// The boundary function texts of the variable, or none for another letter.
const core::Array<std::string, 1>* functions_of(const std::string& letter) {
    if (letter == "u") return &USR_DEF_FN_U;
    if (letter == "v") return &USR_DEF_FN_V;
    if (letter == "w") return &USR_DEF_FN_W;
    if (letter == "p") return &USR_DEF_FN_P;
    if (letter == "s") return &USR_DEF_FN_S;
    return nullptr;
}

} // namespace

void BUILD_BOUNDARY_INDEXING_VECTORS(std::string_view VAR_STR, int NBNDRY, int NMH,
                                     core::View1<const int> BMAP_I, int& NUM_STATIC_DIRICHLET,
                                     int& NUM_TRANSIENT_DIRICHLET,
                                     core::View1<const int> GLOBAL_BNDRY_ELEM,
                                     core::View1<const int> GLOBAL_BNDRY_NODE,
                                     core::View1<const int> GLOBAL_BNDRY_NUMS,
                                     core::Array<int, 1>& GLOBAL_DIRICHLET_BOUNDARY_TYPES,
                                     core::Array<int, 1>& STATIC_DIRICHLET_INDICES,
                                     core::Array<int, 1>& TRANSIENT_DIRICHLET_INDICES) {
    const std::string letter = core::trim(VAR_STR);
    const bool velocity = letter == "u" || letter == "v" || letter == "w";
    const auto* functions = functions_of(letter);
    const int nb = NBNDRY > 0 ? NBNDRY : 0;

    // Time dependence of each boundary's function, asked once per boundary:
    // -1 not yet asked, 0 steady, 1 transient.
    std::vector<int> temporal(static_cast<size_t>(parameters::NUM_BNDRYS > 0 ? parameters::NUM_BNDRYS : 0) + 1,
                              -1);

    // Element and local node of each static and transient Dirichlet dof.
    std::vector<int> STATIC_DIRICHLET_ELEM_LIST, STATIC_DIRICHLET_NODE_LIST;
    std::vector<int> TRANSIENT_DIRICHLET_ELEM_LIST, TRANSIENT_DIRICHLET_NODE_LIST;

    NUM_STATIC_DIRICHLET = 0;
    NUM_TRANSIENT_DIRICHLET = 0;
    bool ISTEMPORAL = false;
    for (int I = 1; I <= nb; ++I) {
        const int T = GLOBAL_BNDRY_NUMS(I);
        // Entries without a boundary tag belong to no index set.
        if (T < 1) continue;
        const bool dirichlet = THIS_ID(letter, "dirichlet", BNDRY_ID(T));
        if (dirichlet && functions != nullptr) {
            int& known = temporal[static_cast<size_t>(T)];
            // The answer is cached because many dofs share one boundary, and the function text
            // need not be examined for each of them. T must not exceed NUM_BNDRYS, the last index
            // of the cache.
            if (known < 0) known = math_parser::ISFUNCTEMPORAL(core::trim((*functions)(T))) ? 1 : 0;
            ISTEMPORAL = known == 1;
        }
        // This stands before the Dirichlet test below, which would otherwise skip every symmetry
        // boundary. The flag is only ever raised here, so one velocity component is enough to set
        // it.
        if (velocity && THIS_ID(letter, "symmetry", BNDRY_ID(T))) parameters::SYMMETRY_BC_ACTIVE = true;
        if (!dirichlet) continue;
        // For a variable without function texts ISTEMPORAL keeps its initial false, and its
        // Dirichlet dofs all count as steady.
        if (ISTEMPORAL) {
            ++NUM_TRANSIENT_DIRICHLET;
            TRANSIENT_DIRICHLET_ELEM_LIST.push_back(GLOBAL_BNDRY_ELEM(I));
            TRANSIENT_DIRICHLET_NODE_LIST.push_back(GLOBAL_BNDRY_NODE(I));
        } else {
            ++NUM_STATIC_DIRICHLET;
            STATIC_DIRICHLET_ELEM_LIST.push_back(GLOBAL_BNDRY_ELEM(I));
            STATIC_DIRICHLET_NODE_LIST.push_back(GLOBAL_BNDRY_NODE(I));
        }
    }

    // The map holds NB entries per element: with NB = 12, node 4 of element 3 is entry 2 * 12 + 4
    // = 28.
    auto map_at = [&](int elem, int node) { return BMAP_I(static_cast<long>(elem - 1) * NB + node); };

    GLOBAL_DIRICHLET_BOUNDARY_TYPES.deallocate();
    GLOBAL_DIRICHLET_BOUNDARY_TYPES.allocate(core::Dim(NMH + 1, NBNDRY));
    // The boundary lists must hold their Dirichlet entries in these last places, and the map must
    // send them into the same range. With NMH = 40 and NBNDRY = 52 the table covers 41 to 52; with
    // both equal it is empty.
    for (int I = NMH + 1; I <= NBNDRY; ++I)
        GLOBAL_DIRICHLET_BOUNDARY_TYPES(map_at(GLOBAL_BNDRY_ELEM(I), GLOBAL_BNDRY_NODE(I))) =
            GLOBAL_BNDRY_NUMS(I);

    STATIC_DIRICHLET_INDICES.deallocate();
    STATIC_DIRICHLET_INDICES.allocate(NUM_STATIC_DIRICHLET);
    // The index sets keep the order of the boundary list. The arrays count from 1 and the vectors
    // from 0, hence k - 1.
    for (int k = 1; k <= NUM_STATIC_DIRICHLET; ++k)
        STATIC_DIRICHLET_INDICES(k) = map_at(STATIC_DIRICHLET_ELEM_LIST[static_cast<size_t>(k - 1)],
                                             STATIC_DIRICHLET_NODE_LIST[static_cast<size_t>(k - 1)]);

    TRANSIENT_DIRICHLET_INDICES.deallocate();
    TRANSIENT_DIRICHLET_INDICES.allocate(NUM_TRANSIENT_DIRICHLET);
    for (int k = 1; k <= NUM_TRANSIENT_DIRICHLET; ++k)
        TRANSIENT_DIRICHLET_INDICES(k) =
            map_at(TRANSIENT_DIRICHLET_ELEM_LIST[static_cast<size_t>(k - 1)],
                   TRANSIENT_DIRICHLET_NODE_LIST[static_cast<size_t>(k - 1)]);
}

} // namespace mesh
