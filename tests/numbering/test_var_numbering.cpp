/*
 * Checks the step from a boundary map to numbered variables, and the step from that numbering back
 * to occurrence lists. MAKE_VAR_GLOBAL_NUMBER builds a table indexed by (local node, element), and
 * MAKE_GLOBAL_INDICES inverts such tables into lists that lead from a degree of freedom to its
 * (element, node) pairs. The state lives in globals of the mesh namespace, so the list tests must
 * call set_mesh, then number the variables, then build the lists. Arrays, elements, nodes and
 * degrees of freedom count from 1.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "numbering_support.hpp"

using numbering_test::set_mesh;

namespace {

// Replaces the array whatever it held before; values[0] lands in a(1) because the arrays count
// from 1 and the vector from 0.
void fill_list(core::Array<int, 1>& a, const std::vector<int>& values) {
    a.deallocate();
    a.allocate(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) a(static_cast<long>(i) + 1) = values[i];
}

std::vector<int> as_vector(const core::Array<int, 1>& a) { return {a.begin(), a.end()}; }

// Every variable numbered from one boundary map.
void number_all_variables(const core::Array<int, 1>& bmap, int nbndry) {
    // Must equal the highest number MAKE_VAR_GLOBAL_NUMBER can hand out: nbndry, plus NI more for
    // each element. MAKE_GLOBAL_INDICES needs these globals set as well as the tables.
    const int total = mesh::NELEM * mesh::NI + nbndry;
    mesh::NBNDRY_U = mesh::NBNDRY_V = mesh::NBNDRY_W = mesh::NBNDRY_P = mesh::NBNDRY_S = nbndry;
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = mesh::NUMBER_P = mesh::NUMBER_S = total;
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W,
                    &mesh::GLOBAL_NUMBER_P, &mesh::GLOBAL_NUMBER_S})
        mesh::MAKE_VAR_GLOBAL_NUMBER(*g, nbndry, bmap.view());
}

// The lists of one variable invert its numbering: runs in ascending degree
// of freedom without gaps, each (element, node) once, ascending inside a run.
void expect_inverse(const core::Array<int, 2>& numbering, int count, const core::Array<int, 1>& nentries,
                    const core::Array<int, 1>& indices, const core::Array<int, 1>& elem,
                    const core::Array<int, 1>& node) {
    // A failed ASSERT leaves this helper before the loops index arrays of the wrong size; the
    // calling test carries on.
    ASSERT_EQ(nentries.size(), count);
    ASSERT_EQ(elem.size(), mesh::NEL_NODES);
    long sum = 0;
    for (int g = 1; g <= count; ++g) {
        // Each run must start right after the previous one. An empty run adds nothing to sum, so
        // it shares its start with the run that follows.
        EXPECT_EQ(indices(g), sum + 1);
        for (int k = 0; k < nentries(g); ++k) {
            const int at = indices(g) + k;
            EXPECT_EQ(numbering(node(at), elem(at)), g);
            if (k > 0) {
                // The comparison is strict, so a pair listed twice in one run fails. Two different
                // runs cannot share a pair, because the numbering gives a pair one value.
                const bool ascending = elem(at - 1) < elem(at) || (elem(at - 1) == elem(at) && node(at - 1) < node(at));
                EXPECT_TRUE(ascending) << "run of " << g;
            }
        }
        sum += nentries(g);
    }
    // With distinct pairs, a total of NEL_NODES entries means that no node of the mesh was left
    // out.
    EXPECT_EQ(sum, mesh::NEL_NODES);
}

} // namespace

TEST(VariableNumbering, InteriorNumbersFollowTheBoundaryBlock) {
    struct Case { int ndim, n, nelem, nbndry; };
    for (const Case& c : {Case{2, 3, 3, 20}, Case{3, 4, 3, 100}, Case{2, 2, 2, 6}}) {
        // The connectivity is all zeros here: the expected numbers follow from bmap, nbndry and
        // the element count alone.
        set_mesh(c.ndim, c.n, std::vector<std::array<int, 8>>(c.nelem));
        core::Array<int, 1> bmap(c.nelem * mesh::NB);
        // The remainder plus 1 keeps the values within 1..nbndry, with repeats: for nbndry = 20, i
        // = 3 gives 21 % 20 + 1 = 2.
        for (long i = 1; i <= bmap.size(); ++i) bmap(i) = static_cast<int>((i * 7) % c.nbndry) + 1;
        core::Array<int, 2> numbering(1, 1);  // replaced
        mesh::MAKE_VAR_GLOBAL_NUMBER(numbering, c.nbndry, bmap.view());
        ASSERT_EQ(numbering.extent(1), mesh::NPEREL);
        ASSERT_EQ(numbering.extent(2), c.nelem);
        for (int e = 1; e <= c.nelem; ++e) {
            // Boundary nodes copy their entry of the map, which stores the elements one after
            // another in blocks of NB.
            for (int j = 1; j <= mesh::NB; ++j) EXPECT_EQ(numbering(j, e), bmap((e - 1) * mesh::NB + j));
            for (int k = 1; k <= mesh::NI; ++k)
                EXPECT_EQ(numbering(mesh::NB + k, e), c.nbndry + (e - 1) * mesh::NI + k);
        }
    }
    // The worked case: local node 9 of three N = 3 quadrilaterals.
    set_mesh(2, 3, std::vector<std::array<int, 8>>(3));
    core::Array<int, 1> bmap(24);
    bmap.fill(1);
    // Starts without an allocation, whereas the loop above passed in a 1 x 1 array; both must end
    // up with the right shape.
    core::Array<int, 2> numbering;
    mesh::MAKE_VAR_GLOBAL_NUMBER(numbering, 20, bmap.view());
    // By the rule tested above: 20 + (1 - 1) * NI + 1 = 21. Each further element adds one, so NI
    // is 1 in this mesh.
    EXPECT_EQ(numbering(9, 1), 21);
    EXPECT_EQ(numbering(9, 2), 22);
    EXPECT_EQ(numbering(9, 3), 23);
}

TEST(OccurrenceLists, WorkedExampleForEveryVariable) {
    for (bool scalar : {false, true}) {
        set_mesh(2, 2, {{1, 2, 3, 4}, {2, 5, 6, 3}});
        core::Array<int, 1> bmap;
        fill_list(bmap, {1, 2, 3, 4, 2, 5, 6, 3});
        parameters::SCALAR_ACTIVE = scalar;
        // The S lists may be left from an earlier pass or test; without this the check that an
        // inactive scalar allocates nothing could fail.
        for (auto* a : {&mesh::GLBL_S_SORT_NENTRIES, &mesh::GLBL_S_SORT_INDICES, &mesh::GLBL_S_SORT_ELEM,
                        &mesh::GLBL_S_SORT_NODE})
            a->deallocate();
        number_all_variables(bmap, 6);
        mesh::MAKE_GLOBAL_INDICES();
        // Number 2 sits at node 2 of element 1 and node 1 of element 2, so its run has 2 entries
        // from position 2: elements 1, 2 and nodes 2, 1.
        const std::vector<int> nentries{1, 2, 2, 1, 1, 1}, indices{1, 2, 4, 6, 7, 8},
            elem{1, 1, 2, 1, 2, 1, 2, 2}, node{1, 2, 1, 3, 4, 4, 2, 3};
        struct Lists { core::Array<int, 1> *n, *i, *e, *j; };
        std::vector<Lists> vars = {
            {&mesh::GLBL_U_SORT_NENTRIES, &mesh::GLBL_U_SORT_INDICES, &mesh::GLBL_U_SORT_ELEM, &mesh::GLBL_U_SORT_NODE},
            {&mesh::GLBL_V_SORT_NENTRIES, &mesh::GLBL_V_SORT_INDICES, &mesh::GLBL_V_SORT_ELEM, &mesh::GLBL_V_SORT_NODE},
            {&mesh::GLBL_W_SORT_NENTRIES, &mesh::GLBL_W_SORT_INDICES, &mesh::GLBL_W_SORT_ELEM, &mesh::GLBL_W_SORT_NODE},
            {&mesh::GLBL_P_SORT_NENTRIES, &mesh::GLBL_P_SORT_INDICES, &mesh::GLBL_P_SORT_ELEM, &mesh::GLBL_P_SORT_NODE}};
        if (scalar)
            vars.push_back({&mesh::GLBL_S_SORT_NENTRIES, &mesh::GLBL_S_SORT_INDICES, &mesh::GLBL_S_SORT_ELEM,
                            &mesh::GLBL_S_SORT_NODE});
        else
            EXPECT_FALSE(mesh::GLBL_S_SORT_ELEM.is_allocated());
        for (const Lists& l : vars) {
            EXPECT_EQ(as_vector(*l.n), nentries);
            EXPECT_EQ(as_vector(*l.i), indices);
            EXPECT_EQ(as_vector(*l.e), elem);
            EXPECT_EQ(as_vector(*l.j), node);
        }
    }
    // The flag is global and would otherwise stay set for the tests that follow.
    parameters::SCALAR_ACTIVE = false;
}

// Periodic partners on opposite sides of one element and a number that no
// node carries: listed twice for that element, and an empty run.
TEST(OccurrenceLists, RepeatedAndUnusedNumbers) {
    set_mesh(2, 2, {{1, 2, 3, 4}, {2, 5, 6, 3}});
    core::Array<int, 1> bmap;
    fill_list(bmap, {1, 2, 2, 1, 2, 5, 5, 2});
    number_all_variables(bmap, 6);
    mesh::MAKE_GLOBAL_INDICES();
    EXPECT_EQ(as_vector(mesh::GLBL_U_SORT_NENTRIES), (std::vector<int>{2, 4, 0, 0, 2, 0}));
    // Numbers 3 and 4 have no entries, so they share start 7 with number 5. Number 6 is empty too
    // and starts at 9, one past the last of the 8 entries.
    EXPECT_EQ(as_vector(mesh::GLBL_U_SORT_INDICES), (std::vector<int>{1, 3, 7, 7, 7, 9}));
    EXPECT_EQ(as_vector(mesh::GLBL_U_SORT_ELEM), (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(as_vector(mesh::GLBL_U_SORT_NODE), (std::vector<int>{1, 4, 2, 3, 1, 4, 2, 3}));
}

// The whole chain on meshes: geometry numbering, per-variable numbering,
// occurrence lists.
TEST(OccurrenceLists, InvertTheNumberingOfWholeMeshes) {
    // A 3 x 3 grid of quadrilaterals whose cells around mesh vertex 6 (the
    // corner (1, 1)) are elements 7, 2, 9 and 4.
    const int element_of_cell[9] = {7, 2, 1, 9, 4, 3, 5, 6, 8};
    std::vector<std::array<int, 8>> quads(9);
    // Vertices are counted row by row on a 4 x 4 grid: the corner (1, 1) is 1 + 1 + 4 = 6.
    auto id2 = [](int a, int b) { return 1 + a + 4 * b; };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            quads[element_of_cell[i + 3 * j] - 1] = {id2(i, j), id2(i + 1, j), id2(i + 1, j + 1), id2(i, j + 1)};
    // Two hexahedra side by side.
    const std::vector<std::array<int, 8>> hexes = {{1, 2, 5, 4, 7, 8, 11, 10}, {2, 3, 6, 5, 8, 9, 12, 11}};

    struct Case { int ndim, n; const std::vector<std::array<int, 8>>* cells; };
    for (const Case& c : {Case{2, 2, &quads}, Case{2, 4, &quads}, Case{3, 3, &hexes}, Case{3, 4, &hexes}}) {
        SCOPED_TRACE("NDIM " + std::to_string(c.ndim) + ", N " + std::to_string(c.n));
        set_mesh(c.ndim, c.n, *c.cells);
        // MAKE_BMAP has to come first, as it supplies the BMAP_X and NBNDRY_X that the next call
        // numbers from.
        mesh::MAKE_BMAP();
        number_all_variables(mesh::BMAP_X, mesh::NBNDRY_X);
        mesh::MAKE_GLOBAL_INDICES();
        expect_inverse(mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U, mesh::GLBL_U_SORT_NENTRIES,
                       mesh::GLBL_U_SORT_INDICES, mesh::GLBL_U_SORT_ELEM, mesh::GLBL_U_SORT_NODE);
        expect_inverse(mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V, mesh::GLBL_V_SORT_NENTRIES,
                       mesh::GLBL_V_SORT_INDICES, mesh::GLBL_V_SORT_ELEM, mesh::GLBL_V_SORT_NODE);
        expect_inverse(mesh::GLOBAL_NUMBER_W, mesh::NUMBER_W, mesh::GLBL_W_SORT_NENTRIES,
                       mesh::GLBL_W_SORT_INDICES, mesh::GLBL_W_SORT_ELEM, mesh::GLBL_W_SORT_NODE);
        expect_inverse(mesh::GLOBAL_NUMBER_P, mesh::NUMBER_P, mesh::GLBL_P_SORT_NENTRIES,
                       mesh::GLBL_P_SORT_INDICES, mesh::GLBL_P_SORT_ELEM, mesh::GLBL_P_SORT_NODE);
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int k = 1; k <= mesh::NI; ++k) {
                // A node numbered after the boundary block belongs to one element, so its run has
                // a single entry that leads straight back to (e, NB + k).
                const int g = mesh::GLOBAL_NUMBER_U(mesh::NB + k, e);
                EXPECT_EQ(mesh::GLBL_U_SORT_NENTRIES(g), 1);
                EXPECT_EQ(mesh::GLBL_U_SORT_ELEM(mesh::GLBL_U_SORT_INDICES(g)), e);
                EXPECT_EQ(mesh::GLBL_U_SORT_NODE(mesh::GLBL_U_SORT_INDICES(g)), mesh::NB + k);
            }
        if (c.ndim == 2) {
            const int g = mesh::GLOBAL_NUMBER_U(3, 7);  // mesh vertex 6 in element 7
            ASSERT_EQ(mesh::GLBL_U_SORT_NENTRIES(g), 4);
            std::vector<int> elems;
            for (int k = 0; k < 4; ++k) elems.push_back(mesh::GLBL_U_SORT_ELEM(mesh::GLBL_U_SORT_INDICES(g) + k));
            // The four cells were given the numbers 7, 2, 9, 4 in grid order, so the ascending
            // result shows sorting by element and not by position.
            EXPECT_EQ(elems, (std::vector<int>{2, 4, 7, 9}));
        }
    }
}
