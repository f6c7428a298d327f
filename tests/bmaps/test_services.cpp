// Dirichlet-last renumbering, the owner rule and the Dirichlet index sets, on
// hand-made maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "bmaps/bmaps_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/mesh.hpp"

namespace {

using bmaps_test::column;

// A map of nelem elements with nb boundary positions each.
std::vector<int> renumber(int nelem, int nb, std::vector<int> map, const std::vector<int>& dirichlet) {
    mesh::NELEM = nelem;
    mesh::NB = nb;
    int m = 0;
    for (int g : map) m = std::max(m, g);
    core::Array<bool, 1> marks(m);
    marks.fill(false);
    for (int g : dirichlet) marks(g) = true;
    core::View1<int> v(map.data(), static_cast<long>(map.size()));
    mesh::RENUMBER_BMAP_FOR_DIRICHLET(v, marks.view());
    for (int g : dirichlet) EXPECT_TRUE(marks(g)) << "marks stay";
    return map;
}

TEST(Renumber, FirstAppearanceWithinEachClass) {
    // The worked example: 1 and 5 Dirichlet.
    EXPECT_EQ(renumber(2, 4, {1, 2, 3, 4, 2, 5, 6, 3}, {1, 5}), (std::vector<int>{5, 1, 2, 3, 1, 6, 4, 2}));
    // No Dirichlet number: order of first appearance; a map already in that order is unchanged.
    EXPECT_EQ(renumber(2, 3, {4, 1, 4, 2, 3, 1}, {}), (std::vector<int>{1, 2, 1, 3, 4, 2}));
    EXPECT_EQ(renumber(2, 3, {1, 2, 1, 3, 4, 2}, {}), (std::vector<int>{1, 2, 1, 3, 4, 2}));
    // Every number Dirichlet: 1..M in order of first appearance.
    EXPECT_EQ(renumber(1, 4, {3, 1, 2, 3}, {1, 2, 3}), (std::vector<int>{1, 2, 3, 1}));
    // Dirichlet B met before A: B gets H+1 whatever the old numbers.
    EXPECT_EQ(renumber(1, 4, {4, 2, 3, 1}, {4, 1}), (std::vector<int>{3, 1, 2, 4}));
    // One element holding the same number twice (periodic across it).
    EXPECT_EQ(renumber(1, 5, {2, 1, 2, 3, 1}, {3}), (std::vector<int>{1, 2, 1, 3, 2}));
}

class Codes : public ::testing::Test {
protected:
    void SetUp() override {
        // Tags: 1 u Dirichlet, 2 u Neumann, 3 p Dirichlet only, 4 u outlet,
        // 5 u periodic, 6 u symmetry, 7 u Dirichlet too.
        parameters::NUM_BNDRYS = 7;
        mesh::BNDRY_ID.deallocate();
        mesh::BNDRY_ID.allocate(core::Dim(0, 7));
        const int codes[8] = {0, 10, 20, 1, 30, 40, 50, 10};
        for (int t = 0; t <= 7; ++t) mesh::BNDRY_ID(t) = codes[t];
    }
};

TEST_F(Codes, OwnerRule) {
    struct Case {
        int owner, candidate, expected;
    };
    const Case cases[] = {
        {0, 2, 2},  // none, Neumann: the boundary
        {2, 0, 2},  // Neumann, interior side: the boundary stays
        {0, 1, 1},  // none, Dirichlet
        {2, 1, 1},  // Neumann, Dirichlet
        {1, 0, 1},  // Dirichlet stays against an interior side,
        {1, 2, 1},  // Neumann,
        {1, 4, 1},  // outlet,
        {1, 5, 1},  // periodic,
        {1, 6, 1},  // symmetry
        {1, 7, 7},  // two Dirichlet boundaries: the higher tag, either way round
        {7, 1, 7},
        {2, 6, 6},  // symmetry before Neumann, outlet and periodic
        {6, 2, 6},
        {6, 4, 6},
        {5, 6, 6},
        {2, 4, 4},  // two boundaries of other kinds: the higher tag
        {4, 2, 4},
        {3, 2, 3},  // p Dirichlet is nothing for u
    };
    for (const auto& c : cases) {
        int owner = c.owner;
        mesh::GET_BOUNDARY_NUMBER("u", owner, c.candidate);
        EXPECT_EQ(owner, c.expected) << "owner " << c.owner << " candidate " << c.candidate;
    }
    // A corner of A (Dirichlet for u only) and B (Dirichlet for p only): for u
    // it belongs to A and for p to B, in either order.
    for (const auto& order : {std::vector<int>{1, 3}, std::vector<int>{3, 1}}) {
        int u = 0, p = 0;
        for (int t : order) {
            mesh::GET_BOUNDARY_NUMBER("u", u, t);
            mesh::GET_BOUNDARY_NUMBER("p", p, t);
        }
        EXPECT_EQ(u, 1);
        EXPECT_EQ(p, 3);
    }
}

TEST_F(Codes, OwnerOfANodeDoesNotDependOnTheOrderOfItsSides) {
    // The sides through a node, interior ones included, offered in every
    // order: the owner is the same for each variable.
    struct Case {
        std::vector<int> tags;
        int u, p;
    };
    const Case cases[] = {
        {{0, 1, 7, 2}, 7, 7},  // p: no Dirichlet among them, the highest tag
        {{0, 2, 6, 4}, 6, 6},
        {{3, 0, 5, 2}, 5, 3},
        {{1, 0, 0, 6}, 1, 6},
    };
    for (const auto& c : cases) {
        std::vector<int> tags = c.tags;
        std::sort(tags.begin(), tags.end());
        do {
            int u = 0, p = 0;
            for (int t : tags) {
                mesh::GET_BOUNDARY_NUMBER("u", u, t);
                mesh::GET_BOUNDARY_NUMBER("p", p, t);
            }
            EXPECT_EQ(u, c.u) << "first tag " << tags[0];
            EXPECT_EQ(p, c.p) << "first tag " << tags[0];
        } while (std::next_permutation(tags.begin(), tags.end()));
    }
}

// Index sets over a synthetic map: element d holds dof d at its one position.
struct IndexSets {
    int nstatic = -1, ntransient = -1;
    core::Array<int, 1> types, statics, transients;
};

IndexSets build(const std::string& letter, int nbndry, int nmh, const std::vector<int>& owners) {
    mesh::NELEM = nbndry;
    mesh::NB = 1;
    std::vector<int> map(static_cast<size_t>(nbndry)), elem(map.size()), node(map.size(), 1);
    for (int d = 1; d <= nbndry; ++d) map[d - 1] = elem[d - 1] = d;
    IndexSets r;
    mesh::BUILD_BOUNDARY_INDEXING_VECTORS(
        letter, nbndry, nmh, core::View1<const int>(map.data(), nbndry), r.nstatic, r.ntransient,
        core::View1<const int>(elem.data(), nbndry), core::View1<const int>(node.data(), nbndry),
        core::View1<const int>(owners.data(), nbndry), r.types, r.statics, r.transients);
    return r;
}

TEST(IndexSets, StaticAndTransientByOwnerFunction) {
    // Tag 1 constant, 2 in t, 3 in sr, 4 in rand, 5 in x only; all Dirichlet for every variable.
    parameters::NUM_BNDRYS = 5;
    mesh::BNDRY_ID.deallocate();
    mesh::BNDRY_ID.allocate(core::Dim(0, 5));
    mesh::BNDRY_ID.fill(11111);
    mesh::BNDRY_ID(0) = 0;
    const char* fns[6] = {"", "  0.0  ", "sin(t)*y", "2*sr", "rand(1)", "x*(1-x)"};
    for (auto* a : {&mesh::USR_DEF_FN_U, &mesh::USR_DEF_FN_V, &mesh::USR_DEF_FN_W, &mesh::USR_DEF_FN_P,
                    &mesh::USR_DEF_FN_S}) {
        a->deallocate();
        a->allocate(5);
        for (int t = 1; t <= 5; ++t) (*a)(t) = fns[t];
    }
    // Dofs 1..40 homogeneous (owner 0 or a non-Dirichlet... here 0), 41..50 Dirichlet.
    std::vector<int> owners(50, 0);
    for (int d = 41; d <= 50; ++d) owners[d - 1] = 1;
    owners[43 - 1] = 2;
    owners[45 - 1] = 5;
    owners[47 - 1] = 3;
    owners[49 - 1] = 4;
    for (const char* letter : {"u", "v", "w", "p", "s"}) {
        const IndexSets r = build(letter, 50, 40, owners);
        EXPECT_EQ(r.ntransient, 3) << letter;
        EXPECT_EQ(column(r.transients), (std::vector<int>{43, 47, 49})) << letter;
        EXPECT_EQ(r.nstatic, 7) << letter;
        EXPECT_EQ(column(r.statics), (std::vector<int>{41, 42, 44, 45, 46, 48, 50})) << letter;
        ASSERT_EQ(r.types.lbound(1), 41);
        ASSERT_EQ(r.types.ubound(1), 50);
        for (int d = 41; d <= 50; ++d) EXPECT_EQ(r.types(d), owners[d - 1]);
    }
    // No Dirichlet dof: empty lists and the empty type range NMH+1..NBNDRY.
    const IndexSets none = build("u", 6, 6, std::vector<int>(6, 0));
    EXPECT_EQ(none.nstatic, 0);
    EXPECT_EQ(none.ntransient, 0);
    EXPECT_EQ(none.statics.size(), 0);
    EXPECT_EQ(none.transients.size(), 0);
    EXPECT_TRUE(none.types.is_allocated());
    EXPECT_EQ(none.types.size(), 0);
    EXPECT_FALSE(parameters::SYMMETRY_BC_ACTIVE);
}

TEST(IndexSets, SymmetryOnlyFromVelocityComponents) {
    // Tag 1: symmetry (5) in the digit of the variable under test, nothing else.
    parameters::NUM_BNDRYS = 1;
    mesh::BNDRY_ID.deallocate();
    mesh::BNDRY_ID.allocate(core::Dim(0, 1));
    for (auto* a : {&mesh::USR_DEF_FN_U, &mesh::USR_DEF_FN_V, &mesh::USR_DEF_FN_W, &mesh::USR_DEF_FN_P,
                    &mesh::USR_DEF_FN_S}) {
        a->deallocate();
        a->allocate(1);
    }
    struct Case {
        const char* letter;
        int code;
        bool sets;
    };
    const Case cases[] = {{"u", 50, true},   {"v", 500, true},  {"w", 5000, true},
                          {"p", 5, false},   {"s", 50000, false}, {"u", 5, false}};
    for (const auto& c : cases) {
        parameters::SYMMETRY_BC_ACTIVE = false;
        mesh::BNDRY_ID(0) = 0;
        mesh::BNDRY_ID(1) = c.code;
        const IndexSets r = build(c.letter, 3, 3, {1, 0, 1});
        EXPECT_EQ(parameters::SYMMETRY_BC_ACTIVE, c.sets) << c.letter << " " << c.code;
        EXPECT_EQ(r.nstatic + r.ntransient, 0);
    }
    parameters::SYMMETRY_BC_ACTIVE = false;
}

} // namespace
