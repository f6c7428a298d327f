// The whole construction on small meshes: the channel of the start-up
// transcript with and without periodic ends, the scalar, and the invariants
// that every numbering must meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "bmaps/bmaps_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace {

using bmaps_test::Boundary;
using bmaps_test::column;

// Needs bmaps_test::set_up to have run, since the construction works on the global mesh state. The
// numberings stay in the mesh and parameters globals, and only the printed report is returned.
std::string run_maps() {
    testing::internal::CaptureStdout();
    mesh::MAKE_VAR_BMAPS();
    return testing::internal::GetCapturedStdout();
}

// Each entry is one line without its newline. Blank lines are kept and nothing is added after a
// final newline, so "a\n\nb\n" gives "a", "", "b" and an empty string gives an empty vector.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < s.size()) {
        const size_t end = s.find('\n', at);
        lines.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The units digit of a code belongs to p and the digits above it to the velocity; 1 is Dirichlet
// and 2 is Neumann. So 1110 fixes the velocity on walls and inlet and leaves p free, while 2221 at
// the outlet does the reverse. Only the inlet's u function contains t, which makes it the one
// transient condition.
bmaps_test::QuadMesh inlet_outlet_channel() {
    bmaps_test::QuadMesh m = bmaps_test::channel();
    m.boundaries = {{1, {1110, "0.0", "0.0", "0.0"}},
                    {2, {1110, "0.0", "0.0", "0.0"}},
                    {3, {1110, "sin(t)*y*(1-y)", "0.0", "0.0"}},
                    {4, {2221, "0.0", "0.0", "0.0", "0.0"}}};
    return m;
}

// Digit 4 in every place makes the ends periodic for u, v, w and p. They need no boundary
// functions, and with no outlet left p has no Dirichlet side at all.
bmaps_test::QuadMesh periodic_channel() {
    bmaps_test::QuadMesh m = bmaps_test::channel();
    m.boundaries = {{1, {1110, "0.0", "0.0", "0.0"}},
                    {2, {1110, "0.0", "0.0", "0.0"}},
                    {3, {4444}},
                    {4, {4444}}};
    return m;
}

// Checks that hold for every variable's numbering after the construction.
void check_numbering(const char* name, const core::Array<int, 1>& bmap, int nbndry, int nmh, int nmd,
                     int number, int nstatic, int ntransient, const core::Array<int, 1>& statics,
                     const core::Array<int, 1>& transients, const core::Array<int, 1>& types,
                     const core::Array<int, 2>& global_number, const core::Array<int, 1>& to_x,
                     const core::Array<int, 1>& x_to) {
    // Every variable goes through the same checks, so the trace is what tells which one failed.
    SCOPED_TRACE(name);
    using namespace mesh;
    // One block of NB entries per element, so a node shared by two elements appears twice. The
    // size is asserted first because the loops below index the map by element block.
    ASSERT_EQ(bmap.size(), static_cast<long>(NELEM) * NB);
    EXPECT_EQ(nmh + nmd, nbndry);
    // Each element adds NI interior nodes of its own. With 3 nodes per side the channel has 2 * 1
    // + 13 = 15.
    EXPECT_EQ(number, NELEM * NI + nbndry);
    // A set of nbndry distinct values with smallest 1 and largest nbndry can have no gaps. Numbers
    // {1, 2, 4} would have size 3 but largest 4, and fail.
    std::set<int> used(bmap.begin(), bmap.end());
    EXPECT_EQ(static_cast<int>(used.size()), nbndry);
    EXPECT_EQ(*used.begin(), 1);
    EXPECT_EQ(*used.rbegin(), nbndry);
    // Static and transient lists: ascending, disjoint, together NMH+1..NBNDRY.
    EXPECT_EQ(nstatic + ntransient, nmd);
    EXPECT_TRUE(std::is_sorted(statics.begin(), statics.end()));
    EXPECT_TRUE(std::is_sorted(transients.begin(), transients.end()));
    // Sorting the joined lists and comparing them with the full range catches a missing number as
    // well as one that is in both lists, because duplicates survive the sort.
    std::vector<int> all(statics.begin(), statics.end());
    all.insert(all.end(), transients.begin(), transients.end());
    std::sort(all.begin(), all.end());
    std::vector<int> dirichlet;
    for (int d = nmh + 1; d <= nbndry; ++d) dirichlet.push_back(d);
    EXPECT_EQ(all, dirichlet);
    // The types are indexed by the dof number itself, not from 1. With no Dirichlet dofs, as for p
    // in the periodic channel, the range is 11..10 and the loop below does not run.
    EXPECT_EQ(types.lbound(1), nmh + 1);
    EXPECT_EQ(types.ubound(1), nbndry);
    for (int d = nmh + 1; d <= nbndry; ++d) EXPECT_GE(types(d), 1);
    // Element numbering: boundary block from the map, interior after it.
    for (int e = 1; e <= NELEM; ++e) {
        for (int i = 1; i <= NB; ++i) EXPECT_EQ(global_number(i, e), bmap((e - 1) * NB + i));
        // Interior nodes are numbered element by element after all boundary nodes. In the channel
        // with 3 nodes per side, node 9 of element 2 gets 13 + 1 * 1 + 1 = 15.
        for (int i = NB + 1; i <= NPEREL; ++i) EXPECT_EQ(global_number(i, e), nbndry + (e - 1) * NI + (i - NB));
    }
    // Cross maps with the geometry.
    ASSERT_EQ(to_x.size(), number);
    // The two maps differ in length when there are periodic pairs: the geometry keeps both
    // partners, while the variable has one dof for them (15 nodes against 12 dofs in the small
    // channel).
    ASSERT_EQ(x_to.size(), NUMBER_X);
    // A shared node is visited from each of its elements, so this also requires those elements to
    // agree on its dof.
    for (int e = 1; e <= NELEM; ++e)
        for (int i = 1; i <= NPEREL; ++i) EXPECT_EQ(x_to(GLOBAL_NUMBER(i, e)), global_number(i, e));
    // Only this direction is an identity. Going from a node to its dof and back may end at the
    // periodic partner.
    for (int d = 1; d <= number; ++d) EXPECT_EQ(x_to(to_x(d)), d);
}

// Reads the globals left by the latest set_up and run_maps, so it has to run before the next mesh
// is set up.
void check_all() {
    using namespace mesh;
    using namespace parameters;
    check_numbering("u", BMAP_U, NBNDRY_U, NMH_U, NMD_U, NUMBER_U, NUM_STATIC_DIRICHLET_U,
                    NUM_TRANSIENT_DIRICHLET_U, STATIC_U_DIRICHLET_INDICES, TRANSIENT_U_DIRICHLET_INDICES,
                    GLOBAL_U_DIRICHLET_TYPES, GLOBAL_NUMBER_U, INDX_U_TO_X, INDX_X_TO_U);
    check_numbering("v", BMAP_V, NBNDRY_V, NMH_V, NMD_V, NUMBER_V, NUM_STATIC_DIRICHLET_V,
                    NUM_TRANSIENT_DIRICHLET_V, STATIC_V_DIRICHLET_INDICES, TRANSIENT_V_DIRICHLET_INDICES,
                    GLOBAL_V_DIRICHLET_TYPES, GLOBAL_NUMBER_V, INDX_V_TO_X, INDX_X_TO_V);
    check_numbering("w", BMAP_W, NBNDRY_W, NMH_W, NMD_W, NUMBER_W, NUM_STATIC_DIRICHLET_W,
                    NUM_TRANSIENT_DIRICHLET_W, STATIC_W_DIRICHLET_INDICES, TRANSIENT_W_DIRICHLET_INDICES,
                    GLOBAL_W_DIRICHLET_TYPES, GLOBAL_NUMBER_W, INDX_W_TO_X, INDX_X_TO_W);
    check_numbering("p", BMAP_P, NBNDRY_P, NMH_P, NMD_P, NUMBER_P, NUM_STATIC_DIRICHLET_P,
                    NUM_TRANSIENT_DIRICHLET_P, STATIC_P_DIRICHLET_INDICES, TRANSIENT_P_DIRICHLET_INDICES,
                    GLOBAL_P_DIRICHLET_TYPES, GLOBAL_NUMBER_P, INDX_P_TO_X, INDX_X_TO_P);
    // Without a scalar run these arrays need not be allocated, so they are not touched.
    if (SCALAR_ACTIVE)
        check_numbering("s", BMAP_S, NBNDRY_S, NMH_S, NMD_S, NUMBER_S, NUM_STATIC_DIRICHLET_S,
                        NUM_TRANSIENT_DIRICHLET_S, STATIC_S_DIRICHLET_INDICES, TRANSIENT_S_DIRICHLET_INDICES,
                        GLOBAL_S_DIRICHLET_TYPES, GLOBAL_NUMBER_S, INDX_S_TO_X, INDX_X_TO_S);
    // Every node on a side that is Dirichlet for a variable carries one of its
    // Dirichlet numbers.
    const core::Array<int, 1>* maps[5] = {&BMAP_U, &BMAP_V, &BMAP_W, &BMAP_P, &BMAP_S};
    // Homogeneous dofs come first in each numbering, so a number above this limit is a Dirichlet
    // one.
    const int nmh[5] = {NMH_U, NMH_V, NMH_W, NMH_P, NMH_S};
    // The fifth variable is the scalar and takes part only when it is active.
    for (int J = 1; J <= (SCALAR_ACTIVE ? 5 : 4); ++J)
        for (int e = 1; e <= NELEM; ++e)
            for (int i = 1; i <= NB; ++i) {
                // Local sides 1 to 4 are P = 1, Q = n, P = n and Q = 1, the same order as the tags
                // B(1..4). A corner lies on two of them: P = Q = 1 is on sides 1 and 4.
                const int P = LOCAL_SORT_P(i), Q = LOCAL_SORT_Q(i), n = parameters::N;
                const bool on[4] = {P == 1, Q == n, P == n, Q == 1};
                // One Dirichlet side is enough, so a corner between a Dirichlet wall and a Neumann
                // or periodic end counts as Dirichlet. Sides inside the mesh have tag 0, for which
                // set_up stores code 0.
                bool dirichlet = false;
                for (int k = 1; k <= 4; ++k)
                    dirichlet = dirichlet || (on[k - 1] && THIS_ID(VAR_STR(J), "dirichlet", BNDRY_ID(MSH_ELEMS(e).B(k))));
                // The converse is not checked, because a node on no Dirichlet side of this element
                // may still get its condition through another element that shares it.
                if (dirichlet) { EXPECT_GT((*maps[J - 1])((e - 1) * NB + i), nmh[J - 1]) << VAR_STR(J); }
            }
    // Element-node positions and the other cross maps.
    for (int e = 1; e <= NELEM; ++e)
        for (int i = 1; i <= NPEREL; ++i) {
            // Positions count from 1 through the elements in turn. With 9 nodes per element, node
            // 3 of element 2 is at 1 * 9 + 3 = 12.
            const int k = (e - 1) * NPEREL + i;
            EXPECT_EQ(INDX_EL_TO_X(k), GLOBAL_NUMBER(i, e));
        }
    for (int u = 1; u <= NUMBER_U; ++u) {
        // A shared dof has several positions and the map may give any of them; what counts is that
        // the position leads back to u.
        const int k = INDX_U_TO_EL(u);
        // Undoes the position formula. Position 12 gives 11 / 9 + 1 = 2 and 11 % 9 + 1 = 3.
        // Without the subtraction, position 9 would land in element 2 instead of on the last node
        // of element 1.
        const int e = (k - 1) / NPEREL + 1, i = (k - 1) % NPEREL + 1;
        EXPECT_EQ(GLOBAL_NUMBER_U(i, e), u);
        // Both numberings are read at the same element node, which ties the u dof to the p dof at
        // the same place.
        EXPECT_EQ(INDX_U_TO_P(u), GLOBAL_NUMBER_P(i, e));
    }
    // The same way back for p, whose dofs are ordered differently from those of u because its
    // Dirichlet sides differ.
    for (int p = 1; p <= NUMBER_P; ++p) {
        const int k = INDX_P_TO_EL(p);
        EXPECT_EQ(GLOBAL_NUMBER_P((k - 1) % NPEREL + 1, (k - 1) / NPEREL + 1), p);
    }
}

// For 3 nodes per side: two elements of 8 boundary nodes sharing 3 give 13. For u the walls hold 5
// + 5 nodes and the inlet adds 1, hence 11 Dirichlet. For p the outlet holds 3; on the axis the 4
// bottom nodes off the outlet join them, giving 7 and leaving 6. The total is 3 * (13 + 2) = 45.
// The scalar test reuses this list, so line order matters.
const std::vector<std::string> CHANNEL_REPORT = {
    "     Evaluating global node mapping for u-velocity field.",
    "     Evaluating global node mapping for v-velocity field.",
    "     Evaluating global node mapping for w-velocity field.",
    "     Evaluating global node mapping for pressure field.",
    "   Global boundary nodes:  Homogeneous:  Dirichlet: (steady/transient):",
    "     Vel (u):          13             2          11 (     8/        3)",
    "     Vel (v):          13             2          11 (    11/        0)",
    "     Vel (w):          13             2          11 (    11/        0)",
    "     Pressure:         13            10           3 (     3/        0)",
    "   Number of global boundary nodes for cylindrical modes requiring zero Dirichlet boundaries on axis:",
    "                 Homogeneous:    Dirichlet:",
    "     Vel (u):               2            11",
    "     Vel (v):               2            11",
    "     Vel (w):               2            11",
    "     Pressure:              6             7",
    "   Total degrees of freedom = 45",
};

// Pins exact numbers, so a change in numbering order fails here even if the general invariants
// still hold.
TEST(Channel, InletOutletNumbersAndReport) {
    bmaps_test::set_up(inlet_outlet_channel(), 3);
    const std::string out = run_maps();
    EXPECT_EQ(split(out), CHANNEL_REPORT);
    // The walls have 10 nodes but only 8 are static, since the two inlet corners go to the
    // transient inlet.
    EXPECT_EQ(column(mesh::STATIC_U_DIRICHLET_INDICES), (std::vector<int>{4, 5, 7, 8, 10, 11, 12, 13}));
    EXPECT_EQ(column(mesh::TRANSIENT_U_DIRICHLET_INDICES), (std::vector<int>{3, 6, 9}));
    // The inlet's three nodes are the transient ones and belong to tag 3.
    for (int d : {3, 6, 9}) {
        // The type of a Dirichlet dof is the tag of the boundary that supplies its value. Dofs 3
        // and 9 or 6 include the corners, where the inlet wins over the walls.
        EXPECT_EQ(mesh::GLOBAL_U_DIRICHLET_TYPES(d), 3);
        EXPECT_DOUBLE_EQ(bmaps_test::global_x()[static_cast<size_t>(mesh::INDX_U_TO_X(d))], 0.0);
    }
    // The pressure's Dirichlet dofs are the outlet side, tag 4; its axis block
    // (dofs 7..10) holds the four homogeneous bottom nodes.
    for (int d = 11; d <= 13; ++d) {
        EXPECT_EQ(mesh::GLOBAL_P_DIRICHLET_TYPES(d), 4);
        EXPECT_DOUBLE_EQ(bmaps_test::global_x()[static_cast<size_t>(mesh::INDX_P_TO_X(d))], 2.0);
    }
    // The exact comparison with zero holds because the interpolation weights of the upper vertices
    // are exactly 0 on the bottom side.
    for (int d = 1; d <= 10; ++d)
        EXPECT_EQ(mesh::GLOBAL_Y(mesh::INDX_P_TO_X(d)) == 0.0, d >= 7) << d;
    EXPECT_EQ(column(parameters::ELEMS_WITH_PBC), (std::vector<int>{1, 2}));
    EXPECT_FALSE(parameters::SYMMETRY_BC_ACTIVE);
    check_all();
}

// Each of the 3 pairs merges two nodes into one dof.
TEST(Channel, PeriodicEnds) {
    bmaps_test::set_up(periodic_channel(), 3);
    const std::string out = run_maps();
    const std::vector<std::string> lines = split(out);
    // Merging takes 13 boundary nodes to 10 and the 10 wall nodes to 8, as the corners pair up
    // too. The free ones are the middles of the shared side and of the joined ends. For p nothing
    // is Dirichlet, and 5 - 1 = 4 bottom dofs move to the axis count. The total is 3 * (10 + 2) =
    // 36.
    const std::vector<std::string> expected = {
        "     Evaluating global node mapping for u-velocity field.",
        "     Number of periodic \"u\" global node pairs = 3",
        "     Evaluating global node mapping for v-velocity field.",
        "     Number of periodic \"v\" global node pairs = 3",
        "     Evaluating global node mapping for w-velocity field.",
        "     Number of periodic \"w\" global node pairs = 3",
        "     Evaluating global node mapping for pressure field.",
        "     Number of periodic \"p\" global node pairs = 3",
        "   Global boundary nodes:  Homogeneous:  Dirichlet: (steady/transient):",
        "     Vel (u):          10             2           8 (     8/        0)",
        "     Vel (v):          10             2           8 (     8/        0)",
        "     Vel (w):          10             2           8 (     8/        0)",
        "     Pressure:         10            10           0 (     0/        0)",
        "   Number of global boundary nodes for cylindrical modes requiring zero Dirichlet boundaries on axis:",
        "                 Homogeneous:    Dirichlet:",
        "     Vel (u):               2             8",
        "     Vel (v):               2             8",
        "     Vel (w):               2             8",
        "     Pressure:              6             4",
        "   Total degrees of freedom = 36",
    };
    EXPECT_EQ(lines, expected);
    // Partners share one dof; both map to it, the dof back to one of them.
    for (auto [a, b] : {std::pair{1, 5}, std::pair{4, 6}, std::pair{10, 12}}) {
        EXPECT_EQ(mesh::INDX_X_TO_U(a), mesh::INDX_X_TO_U(b));
        EXPECT_EQ(mesh::INDX_X_TO_P(a), mesh::INDX_X_TO_P(b));
        // The way back can give only one of the two nodes, and either is accepted.
        const int x = mesh::INDX_U_TO_X(mesh::INDX_X_TO_U(a));
        EXPECT_TRUE(x == a || x == b);
        // The geometry numbering still separates the partners, one at each end of the channel.
        EXPECT_DOUBLE_EQ(bmaps_test::global_x()[static_cast<size_t>(a)], 0.0);
        EXPECT_DOUBLE_EQ(bmaps_test::global_x()[static_cast<size_t>(b)], 2.0);
    }
    check_all();
}

TEST(Channel, HigherOrder) {
    // N = 5: 5 pairs and 120 dofs periodic; inlet/outlet u 27/6/21 (16/5),
    // p 27/22/5, axis p 14/13, 135 dofs.
    bmaps_test::set_up(periodic_channel(), 5);
    // Two elements of 16 boundary nodes sharing 5 give 27, and 2 * 9 interior nodes make 45. Five
    // pairs leave 40 dofs per field, so 3 * 40 = 120.
    std::string out = run_maps();
    EXPECT_NE(out.find("     Number of periodic \"u\" global node pairs = 5\n"), std::string::npos);
    EXPECT_NE(out.find("   Total degrees of freedom = 120\n"), std::string::npos);
    check_all();

    // Replaces the periodic mesh in the same globals, which is why its checks are finished first.
    bmaps_test::set_up(inlet_outlet_channel(), 5);
    out = run_maps();
    // The walls have 9 + 9 nodes, of which the 2 inlet corners count as transient: 16 static and 5
    // transient, 21 in all.
    EXPECT_NE(out.find("     Vel (u):          27             6          21 (    16/        5)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("     Pressure:         27            22           5 (     5/        0)\n"), std::string::npos);
    EXPECT_NE(out.find("     Pressure:             14            13\n"), std::string::npos);
    EXPECT_NE(out.find("   Total degrees of freedom = 135\n"), std::string::npos);
    check_all();
}

TEST(Channel, ScalarAddsItsOwnNumbering) {
    bmaps_test::QuadMesh m = inlet_outlet_channel();
    // The scalar: Dirichlet 1 on the inlet (in t), Neumann elsewhere.
    for (auto& [tag, b] : m.boundaries) {
        // The ten-thousands digit is the scalar's and was 0, so adding sets it without disturbing
        // the others: 1110 becomes 11110 and 2221 becomes 22221.
        b.code += tag == 3 ? 10000 : 20000;
        // The value is constantly 1, yet the expression names t, and the report below expects its
        // 3 nodes to be counted as transient.
        b.s = tag == 3 ? "1+0*t" : "0.0";
    }
    bmaps_test::set_up(m, 3, true);
    const std::vector<std::string> lines = split(run_maps());
    // The scalar adds one line to each of the three groups: the evaluation, the boundary counts
    // and the axis counts. The assertion protects the indexing that follows.
    ASSERT_EQ(lines.size(), CHANNEL_REPORT.size() + 3);
    EXPECT_EQ(lines[4], "     Evaluating global node mapping for scalar field.");
    EXPECT_EQ(lines[10], "     Scalar:           13            10           3 (     0/        3)");
    // Of the 5 bottom nodes one is on the Dirichlet inlet, so 4 move over: 10 - 4 = 6 and 3 + 4 =
    // 7.
    EXPECT_EQ(lines[17], "     Scalar:                6             7");
    // The scalar brings 15 dofs of its own on top of the 45.
    EXPECT_EQ(lines.back(), "   Total degrees of freedom = 60");
    // u, v, w and p are the same as without the scalar.
    std::vector<std::string> rest;
    // The search text leaves out the first letter so that it matches both "scalar" and "Scalar".
    // The total is dropped as well because it rightly differs.
    for (const auto& l : lines)
        if (l.find("calar") == std::string::npos && l.find("Total") == std::string::npos) rest.push_back(l);
    std::vector<std::string> plain;
    for (const auto& l : CHANNEL_REPORT)
        if (l.find("Total") == std::string::npos) plain.push_back(l);
    EXPECT_EQ(rest, plain);
    EXPECT_EQ(column(mesh::TRANSIENT_S_DIRICHLET_INDICES), (std::vector<int>{11, 12, 13}));
    ASSERT_EQ(mesh::INDX_S_TO_X.size(), mesh::NUMBER_S);
    for (int s = 1; s <= mesh::NUMBER_S; ++s) {
        EXPECT_EQ(mesh::INDX_X_TO_S(mesh::INDX_S_TO_X(s)), s);
        const int k = mesh::INDX_S_TO_EL(s);
        EXPECT_EQ(mesh::GLOBAL_NUMBER_S((k - 1) % mesh::NPEREL + 1, (k - 1) / mesh::NPEREL + 1), s);
        // Without periodic ends both numberings cover the same 15 nodes one to one, so going to u
        // and back returns the same dof.
        EXPECT_EQ(mesh::INDX_U_TO_S(mesh::INDX_S_TO_U(s)), s);
    }
    check_all();
}

TEST(Channel, NoScalarNoScalarState) {
    using namespace mesh;
    // Earlier tests in the same process may have left scalar arrays in the globals. Clearing them
    // first means that whatever is found afterwards was made by this run.
    for (auto* a : {&BMAP_S, &STATIC_S_DIRICHLET_INDICES, &TRANSIENT_S_DIRICHLET_INDICES, &GLOBAL_S_DIRICHLET_TYPES,
                    &INDX_U_TO_S, &INDX_S_TO_X, &INDX_S_TO_U, &INDX_S_TO_V, &INDX_S_TO_W, &INDX_X_TO_S,
                    &INDX_S_TO_EL})
        a->deallocate();
    GLOBAL_NUMBER_S.deallocate();
    NBNDRY_S = NMD_S = NMH_S = NUMBER_S = NMH_OFFAXIS_S = NMD_AXIS_S = 0;
    parameters::NUM_STATIC_DIRICHLET_S = parameters::NUM_TRANSIENT_DIRICHLET_S = 0;
    bmaps_test::QuadMesh m = inlet_outlet_channel();
    // Shows that the scalar flag decides, not the codes: the boundaries do carry a Dirichlet digit
    // for s.
    for (auto& [tag, b] : m.boundaries) b.code += 10000;  // codes for s, but no scalar run
    bmaps_test::set_up(m, 3, false);
    run_maps();
    for (auto* a : {&BMAP_S, &STATIC_S_DIRICHLET_INDICES, &TRANSIENT_S_DIRICHLET_INDICES, &GLOBAL_S_DIRICHLET_TYPES,
                    &INDX_U_TO_S, &INDX_S_TO_X, &INDX_S_TO_U, &INDX_S_TO_V, &INDX_S_TO_W, &INDX_X_TO_S,
                    &INDX_S_TO_EL})
        EXPECT_FALSE(a->is_allocated());
    EXPECT_FALSE(GLOBAL_NUMBER_S.is_allocated());
    EXPECT_EQ(NBNDRY_S + NMD_S + NMH_S + NUMBER_S + NMH_OFFAXIS_S + NMD_AXIS_S, 0);
    EXPECT_EQ(parameters::NUM_STATIC_DIRICHLET_S + parameters::NUM_TRANSIENT_DIRICHLET_S, 0);
}

// One velocity digit of 5 is enough, as 500 shows, while the same digit in the place of p or s
// must leave the flag off.
TEST(Symmetry, SetByVelocityCodeFiveOnly) {
    struct Case {
        int code;
        bool active;
    };
    // Bottom boundary codes: symmetry for the velocity, for p only, for s only.
    for (const auto& c : {Case{5550, true}, Case{5, false}, Case{50000, false}, Case{500, true}}) {
        bmaps_test::QuadMesh m = inlet_outlet_channel();
        m.boundaries[1] = {c.code, "0.0", "0.0", "0.0", "0.0", "0.0"};
        // The scalar is active so that its digit in 50000 is really in play. set_up also resets
        // the symmetry flag, so a true result cannot carry over to the next case.
        bmaps_test::set_up(m, 3, true);
        run_maps();
        EXPECT_EQ(parameters::SYMMETRY_BC_ACTIVE, c.active) << c.code;
        check_all();
    }
}

TEST(Box, AxisAndPlanarMeshes) {
    // A 3 x 2 box with Neumann walls and Dirichlet ends: lying in y >= 1 nothing
    // moves off the homogeneous order, and on y >= 0 the bottom row goes last.
    for (double y0 : {1.0, 0.0, -0.5}) {
        // The three heights put the mesh above the axis, on it and across it.
        bmaps_test::QuadMesh m = bmaps_test::box(3, 2, y0);
        m.boundaries = {{1, {22222}}, {2, {11112, "1", "2", "3", "", "4"}}, {3, {22222}},
                        {4, {11112, "x", "y", "t", "", "5"}}};
        bmaps_test::set_up(m, 4, true);
        run_maps();
        check_all();
        // Homogeneous dofs on the axis (y < 1e-11) are exactly the block after NMH_OFFAXIS.
        int axis_nodes = 0;
        // No side is Dirichlet for p here, so this covers all its boundary dofs. The test is y
        // below the tolerance, not y near zero: at y0 = 0 it finds the 10 bottom nodes, and at y0
        // = -0.5 also the 4 nodes at y = -1/6 on the vertical element sides, 14 in all.
        for (int d = 1; d <= mesh::NMH_P; ++d) {
            const bool on_axis = mesh::GLOBAL_Y(mesh::INDX_P_TO_X(d)) < 1e-11;
            axis_nodes += on_axis;
            EXPECT_EQ(on_axis, d > mesh::NMH_OFFAXIS_P) << y0 << " " << d;
        }
        // For cylindrical modes the axis dofs count as Dirichlet in addition to the ordinary ones.
        EXPECT_EQ(mesh::NMD_AXIS_P, mesh::NMD_P + axis_nodes);
        if (y0 == 1.0) { EXPECT_EQ(mesh::NMH_OFFAXIS_P, mesh::NMH_P); }
        // Only the left end's w function contains t. Two elements of 4 nodes per side, sharing
        // one, give the 7 nodes; the right end's constant stays static.
        EXPECT_EQ(parameters::NUM_TRANSIENT_DIRICHLET_W, 2 * 3 + 1);  // left end, in t
    }
}

TEST(Box, PeriodicInXWithDirichletWalls) {
    // 4 x 3 box periodic left-right, walls Dirichlet: corners take the wall.
    bmaps_test::QuadMesh m = bmaps_test::box(4, 3, 0.5);
    // The walls are Dirichlet for all five variables, so each corner has a Dirichlet side and a
    // periodic one.
    m.boundaries = {{1, {11111, "0", "0", "0", "0", "0"}}, {2, {44444}}, {3, {11111, "1", "0", "0", "0", "0"}},
                    {4, {44444}}};
    bmaps_test::set_up(m, 3, true);
    const std::string out = run_maps();
    // 3 rows of 2 nodes plus 1: 7 pairs per variable.
    EXPECT_NE(out.find("     Number of periodic \"s\" global node pairs = 7\n"), std::string::npos);
    EXPECT_EQ(out.find("WARNING"), std::string::npos);
    // The geometry numbering keeps both partners, so each pair accounts for a difference of
    // exactly one.
    EXPECT_EQ(mesh::NBNDRY_U, mesh::NBNDRY_X - 7);
    check_all();
}

TEST(Refusals, EmptyMeshAndBadTags) {
    bmaps_test::QuadMesh m = inlet_outlet_channel();
    // Starts from a valid mesh, so that each refusal below comes from the single value changed
    // before it.
    bmaps_test::set_up(m, 3);
    // The valid tags are 0 to 4, and -1 and 5 are the nearest values outside them.
    mesh::MSH_ELEMS(2).B(3) = -1;
    EXPECT_EXIT(mesh::MAKE_VAR_BMAPS(), ::testing::ExitedWithCode(1), "");
    mesh::MSH_ELEMS(2).B(3) = 5;
    EXPECT_EXIT(mesh::MAKE_VAR_BMAPS(), ::testing::ExitedWithCode(1), "");
    // The exits happen in a child process, so the changed tag is still in place here and has to be
    // restored before the empty mesh is tried on its own.
    mesh::MSH_ELEMS(2).B(3) = 2;
    mesh::NELEM = 0;
    EXPECT_EXIT(mesh::MAKE_VAR_BMAPS(), ::testing::ExitedWithCode(1), "");
}

} // namespace
