// Element-side adjacency: the neighbour and direction map of every side of
// quadrilateral and hexahedral meshes, checked against hand-worked pairs and,
// on varied small meshes, against the plain ordered scan over all sides.
#include <random>

#include "particles_support.hpp"

namespace {

using ptcl_tracking_data::ADJACENT_BNDRYS;

// Writes only the element records (vertex numbers) of a mesh.
void set_elements(int ndim, const std::vector<std::vector<int>>& elems) {
    mesh::NDIM = ndim;
    mesh::NELEM = static_cast<int>(elems.size());
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (size_t k = 0; k < elems[static_cast<size_t>(e - 1)].size(); ++k)
            mesh::MSH_ELEMS(e).N(static_cast<int>(k) + 1) = elems[static_cast<size_t>(e - 1)][k];
}

struct Entry {
    int elem, c1, c2;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> table() {
    std::vector<Entry> t;
    const int nb = mesh::NDIM == 2 ? 4 : 6;
    for (int s = 1; s <= nb; ++s)
        for (int e = 1; e <= mesh::NELEM; ++e) {
            const auto& a = ADJACENT_BNDRYS(e, s);
            t.push_back({a.ADJ_ELEM, a.CONV(1), a.CONV(2)});
        }
    return t;
}

// The plain scan: every side compared with every side of the other
// elements, lower elements first, first match taken.
std::vector<Entry> plain_scan() {
    static const int Q[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    static const int H[6][4] = {{1, 2, 3, 4}, {1, 5, 6, 2}, {2, 3, 7, 6}, {4, 8, 7, 3}, {1, 5, 8, 4}, {5, 6, 7, 8}};
    static const int X1[4] = {-1, 2, 1, -2}, X2[4] = {2, 1, -2, -1};
    const bool quad = mesh::NDIM == 2;
    const int nb = quad ? 4 : 6, nv = quad ? 2 : 4;
    auto vtx = [&](int e, int s, int k) {
        return mesh::MSH_ELEMS(e).N(quad ? Q[s - 1][k] : H[s - 1][k]);
    };
    auto matches = [&](int e, int s, int ei, int si) {
        for (int k = 0; k < nv; ++k) {
            bool any = false;
            for (int j = 0; j < nv; ++j) any = any || vtx(ei, si, k) == vtx(e, s, j);
            if (!any) return false;
        }
        return true;
    };
    std::vector<Entry> t(static_cast<size_t>(nb * mesh::NELEM), Entry{0, 0, 0});
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int s = 1; s <= nb; ++s) {
            int fe = 0, fs = 0;
            for (int pass = 0; pass < 2 && fe == 0; ++pass)
                for (int ei = pass == 0 ? 1 : e + 1; ei <= (pass == 0 ? e - 1 : mesh::NELEM) && fe == 0; ++ei)
                    for (int si = 1; si <= nb && fe == 0; ++si)
                        if (matches(e, s, ei, si)) fe = ei, fs = si;
            Entry& x = t[static_cast<size_t>((s - 1) * mesh::NELEM + e - 1)];
            if (fe) x = {fe, quad ? X1[(s + fs) % 4] : 0, quad ? X2[(s + fs) % 4] : 0};
        }
    return t;
}

void build() { ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO(); }

} // namespace

TEST(Adjacency, QuadrilateralPairs) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> elems;
        std::vector<std::pair<std::pair<int, int>, Entry>> linked;  // (elem, side) -> entry
    };
    const std::vector<Case> cases = {
        {"same orientation", {{1, 2, 3, 4}, {4, 3, 5, 6}}, {{{1, 3}, {2, -1, 2}}, {{2, 1}, {1, -1, 2}}}},
        {"quarter turn", {{1, 2, 3, 4}, {3, 5, 6, 4}}, {{{1, 3}, {2, -2, -1}}, {{2, 4}, {1, -2, -1}}}},
        {"one element", {{1, 2, 3, 4}}, {}},
        // The edge 3-4 of element 1 faces the short edges 4-9 and 9-3 of
        // elements 2 and 3 (9 a hanging vertex): none of the three is linked.
        {"non-conforming", {{1, 2, 3, 4}, {4, 9, 10, 11}, {9, 3, 12, 10}},
         {{{2, 2}, {3, 1, -2}}, {{3, 4}, {2, 1, -2}}}},
        // A chain whose ends would meet periodically: other vertex numbers.
        {"periodic pair", {{1, 2, 3, 4}, {4, 3, 5, 6}, {6, 5, 7, 8}}, {{{1, 3}, {2, -1, 2}}, {{2, 1}, {1, -1, 2}},
                                                                      {{2, 3}, {3, -1, 2}}, {{3, 1}, {2, -1, 2}}}},
    };
    for (const Case& c : cases) {
        set_elements(2, c.elems);
        build();
        const auto first = table();
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int s = 1; s <= 4; ++s) {
                Entry expect{0, 0, 0};
                for (const auto& l : c.linked)
                    if (l.first == std::pair{e, s}) expect = l.second;
                const auto& a = ADJACENT_BNDRYS(e, s);
                EXPECT_EQ((Entry{a.ADJ_ELEM, a.CONV(1), a.CONV(2)}), expect) << c.what << " (" << e << "," << s << ")";
                EXPECT_EQ(a.CONV(3), 0);
            }
        build();
        EXPECT_EQ(table(), first) << c.what << ": a second build differs";
        EXPECT_EQ(table(), plain_scan()) << c.what;
    }
}

TEST(Adjacency, LowerElementWinsOverHigherOneWithTheSameEdge) {
    // Edge 2-3 of element 2 occurs in elements 1 and 3 (an overlapping fan).
    set_elements(2, {{2, 3, 9, 8}, {1, 2, 3, 4}, {3, 2, 5, 6}});
    build();
    EXPECT_EQ(ADJACENT_BNDRYS(2, 2).ADJ_ELEM, 1);
    EXPECT_EQ(ADJACENT_BNDRYS(1, 1).ADJ_ELEM, 2);
    EXPECT_EQ(table(), plain_scan());
}

TEST(Adjacency, HexahedraStackedAlongXi3) {
    set_elements(3, {{1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 9, 10, 11, 12}});
    build();
    for (int e = 1; e <= 2; ++e)
        for (int s = 1; s <= 6; ++s) {
            const int expect = (e == 1 && s == 6) ? 2 : (e == 2 && s == 1) ? 1 : 0;
            EXPECT_EQ(ADJACENT_BNDRYS(e, s).ADJ_ELEM, expect) << e << "," << s;
            for (int k = 1; k <= 3; ++k) EXPECT_EQ(ADJACENT_BNDRYS(e, s).CONV(k), 0);
        }
    set_elements(3, {{1, 2, 3, 4, 5, 6, 7, 8}});
    build();
    for (int s = 1; s <= 6; ++s) EXPECT_EQ(ADJACENT_BNDRYS(1, s).ADJ_ELEM, 0);
}

// Boxes of hexahedra and quadrilateral grids with shuffled element order,
// rotated vertex lists, duplicated vertices (periodic seams) and collapsed
// elements: the indexed search gives the plain scan's table, and every
// interior side is linked both ways.
TEST(Adjacency, IndexedSearchEqualsPlainScanAndIsSymmetric) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 12; ++trial) {
        const bool quad = trial % 2 == 0;
        const int nx = 2 + trial % 3, ny = 2 + (trial / 3) % 2, nz = quad ? 1 : 2;
        auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
        std::vector<std::vector<int>> elems;
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    if (quad) {
                        std::vector<int> v = {id(i, j, 0), id(i, j + 1, 0), id(i + 1, j + 1, 0), id(i + 1, j, 0)};
                        std::rotate(v.begin(), v.begin() + static_cast<long>(rng() % 4), v.end());
                        elems.push_back(v);
                    } else {
                        elems.push_back({id(i, j, k), id(i, j + 1, k), id(i + 1, j + 1, k), id(i + 1, j, k),
                                         id(i, j, k + 1), id(i, j + 1, k + 1), id(i + 1, j + 1, k + 1),
                                         id(i + 1, j, k + 1)});
                    }
                }
        std::shuffle(elems.begin(), elems.end(), rng);
        // A periodic seam: one element gets fresh numbers for two vertices.
        if (trial % 3 == 1) elems[0][0] += 1000, elems[0][1] += 1000;
        // A collapsed element: two vertex numbers repeated.
        if (trial % 4 == 3) elems.back()[1] = elems.back()[0];
        set_elements(quad ? 2 : 3, elems);
        build();
        ASSERT_EQ(table(), plain_scan()) << "trial " << trial;
        if (trial % 3 == 1 || trial % 4 == 3) continue;
        const int nb = quad ? 4 : 6;
        int linked = 0;
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int s = 1; s <= nb; ++s) {
                const int f = ADJACENT_BNDRYS(e, s).ADJ_ELEM;
                if (f == 0) continue;
                ++linked;
                int back = 0;
                for (int t = 1; t <= nb; ++t) back += ADJACENT_BNDRYS(f, t).ADJ_ELEM == e;
                EXPECT_EQ(back, 1) << "trial " << trial << " (" << e << "," << s << ")";
            }
        // Interior sides of the grid, counted from both elements.
        const int interior = quad ? 2 * ((nx - 1) * ny + nx * (ny - 1))
                                  : 2 * ((nx - 1) * ny * nz + nx * (ny - 1) * nz + nx * ny * (nz - 1));
        EXPECT_EQ(linked, interior) << "trial " << trial;
    }
}

TEST(Adjacency, EmptyMesh) {
    set_elements(2, {});
    build();
    EXPECT_TRUE(ADJACENT_BNDRYS.is_allocated());
    EXPECT_EQ(ADJACENT_BNDRYS.size(), 0);
}
