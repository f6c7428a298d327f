// The element cut of hexahedral runs across processes: the dual graph of a
// box of trilinear elements (faces shared, x-periodic faces among them,
// edges and corners not), METIS's parts (every part holding elements, sizes
// within METIS's balance, each part connected, the same cut every time),
// the shared nodes it counts and the line INIT writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "mesh/partition.hpp"

namespace {

// A box of nx x ny x nz elements with two nodes a side (the vertices are the
// nodes, every one on an element boundary), x-periodic where asked: the
// nodes at i = nx are those at i = 0.
struct BoxNumbering {
    int nx, ny, nz;
    bool periodic;
    std::vector<int> number;  // 8 nodes per element
    long nodes = 0;
};

BoxNumbering box(int nx, int ny, int nz, bool periodic) {
    BoxNumbering b{nx, ny, nz, periodic, {}, 0};
    const int px = periodic ? nx : nx + 1;
    auto id = [&](int i, int j, int k) { return 1 + (i % px) + px * (j + (ny + 1) * k); };
    b.nodes = static_cast<long>(px) * (ny + 1) * (nz + 1);
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                for (int c = 0; c < 8; ++c) b.number.push_back(id(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1)));
    return b;
}

partition::DualGraph graph_of(const BoxNumbering& b) {
    return partition::element_dual_graph(b.number.data(), b.nx * b.ny * b.nz, 8, static_cast<int>(b.nodes), 4);
}

// Whether the elements of part p are connected through shared faces.
bool connected(const partition::DualGraph& g, const std::vector<int>& part, int p) {
    std::vector<int> stack;
    std::vector<char> seen(part.size(), 0);
    for (std::size_t e = 0; e < part.size() && stack.empty(); ++e)
        if (part[e] == p) { stack.push_back(static_cast<int>(e)); seen[e] = 1; }
    while (!stack.empty()) {
        const int e = stack.back();
        stack.pop_back();
        for (int k = g.start[static_cast<std::size_t>(e)]; k < g.start[static_cast<std::size_t>(e) + 1]; ++k) {
            const int o = g.adjacency[static_cast<std::size_t>(k)];
            if (part[static_cast<std::size_t>(o)] == p && !seen[static_cast<std::size_t>(o)]) {
                seen[static_cast<std::size_t>(o)] = 1;
                stack.push_back(o);
            }
        }
    }
    for (std::size_t e = 0; e < part.size(); ++e)
        if (part[e] == p && !seen[e]) return false;
    return true;
}

TEST(ElementDualGraph, NeighboursAreTheElementsThatShareAFace) {
    struct Case {
        int nx, ny, nz;
        bool periodic;
        long faces;  // element pairs that share a face
    };
    const Case cases[] = {
        {1, 1, 1, false, 0},
        {2, 1, 1, false, 1},
        {3, 2, 2, false, 2 * 2 * 2 + 3 * 1 * 2 + 3 * 2 * 1},
        {4, 4, 4, false, 3 * 48},
        // The periodic pairs add the faces of x = 0 with x = 1.
        {4, 2, 2, true, 3 * 2 * 2 + 4 * 1 * 2 + 4 * 2 * 1 + 2 * 2},
        // Two elements across the period share both their x faces: one neighbour.
        {2, 1, 1, true, 1},
        {3, 2, 1, true, 3 * 2 + 3 * 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz) +
                     (c.periodic ? " periodic" : ""));
        const BoxNumbering b = box(c.nx, c.ny, c.nz, c.periodic);
        const partition::DualGraph g = graph_of(b);
        const int n = c.nx * c.ny * c.nz;
        ASSERT_EQ(g.start.size(), static_cast<std::size_t>(n) + 1);
        EXPECT_EQ(static_cast<long>(g.adjacency.size()), 2 * c.faces);
        // Symmetric, ascending, no element its own neighbour.
        for (int e = 0; e < n; ++e) {
            const auto first = g.adjacency.begin() + g.start[static_cast<std::size_t>(e)];
            const auto last = g.adjacency.begin() + g.start[static_cast<std::size_t>(e) + 1];
            EXPECT_TRUE(std::is_sorted(first, last));
            EXPECT_TRUE(std::adjacent_find(first, last) == last);
            for (auto it = first; it != last; ++it) {
                EXPECT_NE(*it, e);
                const auto ob = g.adjacency.begin() + g.start[static_cast<std::size_t>(*it)];
                const auto oe = g.adjacency.begin() + g.start[static_cast<std::size_t>(*it) + 1];
                EXPECT_TRUE(std::binary_search(ob, oe, e)) << e << " and " << *it;
            }
        }
    }
    // An interior element of the 4^3 box has six neighbours, a corner three.
    const partition::DualGraph g = graph_of(box(4, 4, 4, false));
    const int interior = 1 + 4 * (1 + 4 * 1);
    EXPECT_EQ(g.start[interior + 1] - g.start[interior], 6);
    EXPECT_EQ(g.start[1] - g.start[0], 3);
}

TEST(ElementSplit, EveryPartHoldsAConnectedBalancedShareTheSameEveryTime) {
    struct Case {
        int nx, ny, nz;
        bool periodic;
        int parts;
    };
    const Case cases[] = {{2, 2, 2, false, 2}, {2, 2, 2, true, 3}, {4, 2, 2, true, 3},
                          {4, 4, 4, false, 8}, {8, 8, 8, true, 7}, {3, 1, 1, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz) + " in " +
                     std::to_string(c.parts));
        const BoxNumbering b = box(c.nx, c.ny, c.nz, c.periodic);
        const partition::DualGraph g = graph_of(b);
        const partition::Split s = partition::split_elements(g, c.parts, 8, b.number.data(), 8, b.nodes);
        ASSERT_EQ(s.error, "");
        const int n = c.nx * c.ny * c.nz;
        ASSERT_EQ(s.part.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(s.elements.size(), static_cast<std::size_t>(c.parts));
        EXPECT_EQ(std::accumulate(s.elements.begin(), s.elements.end(), 0), n);
        for (int p = 0; p < c.parts; ++p) {
            EXPECT_EQ(std::count(s.part.begin(), s.part.end(), p), s.elements[static_cast<std::size_t>(p)]);
            EXPECT_GE(s.elements[static_cast<std::size_t>(p)], 1);
            // METIS balances to within 3 %, and a part holds whole elements.
            EXPECT_LE(s.elements[static_cast<std::size_t>(p)], static_cast<int>(1.03 * n / c.parts) + 1);
            EXPECT_TRUE(connected(g, s.part, p)) << "part " << p;
        }
        const partition::Split again = partition::split_elements(g, c.parts, 8, b.number.data(), 8, b.nodes);
        EXPECT_EQ(again.part, s.part);
        // The shared nodes are counted from the numbering: those that
        // elements of two parts hold.
        std::vector<std::set<int>> parts_of(static_cast<std::size_t>(b.nodes));
        for (int e = 0; e < n; ++e)
            for (int j = 0; j < 8; ++j)
                parts_of[static_cast<std::size_t>(b.number[static_cast<std::size_t>(8 * e + j)] - 1)].insert(s.part[static_cast<std::size_t>(e)]);
        long shared = 0;
        for (const auto& ps : parts_of) shared += ps.size() > 1 ? 1 : 0;
        EXPECT_EQ(s.shared_nodes, shared);
        EXPECT_GT(shared, 0);
        EXPECT_EQ(s.nodes, b.nodes);
    }
}

TEST(ElementSplit, CutsThatCannotBeMadeSayWhy) {
    const BoxNumbering b = box(2, 1, 1, false);
    const partition::DualGraph g = graph_of(b);
    EXPECT_EQ(partition::split_elements(g, 3, 8, b.number.data(), 8, b.nodes).error, "more processes than elements");
    const partition::DualGraph empty = partition::element_dual_graph(nullptr, 0, 8, 0, 4);
    EXPECT_EQ(partition::split_elements(empty, 2, 8, nullptr, 8, 0).error, "the mesh has no elements");
    // Elements that share no face (two pieces) are cut all the same.
    std::vector<int> apart(b.number);
    for (int j = 0; j < 8; ++j) apart[static_cast<std::size_t>(8 + j)] = 100 + j;
    const partition::DualGraph pieces = partition::element_dual_graph(apart.data(), 2, 8, 107, 4);
    EXPECT_TRUE(pieces.adjacency.empty());
    const partition::Split s = partition::split_elements(pieces, 2, 8, apart.data(), 8, 107);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.elements, (std::vector<int>{1, 1}));
    EXPECT_EQ(s.shared_nodes, 0);
}

TEST(ElementSplit, LineGivesTheCountsAndTheSharedShare) {
    partition::Split even;
    even.elements = {512, 512, 512, 512, 512, 512, 512, 512};
    even.nodes = 1000;
    even.shared_nodes = 59;
    EXPECT_EQ(partition::split_line(even), "Elements over 8 processes: 4096, 512 each, 5.9 % of nodes shared");
    partition::Split uneven;
    uneven.elements = {6, 5, 5};
    uneven.nodes = 3;
    uneven.shared_nodes = 1;
    EXPECT_EQ(partition::split_line(uneven), "Elements over 3 processes: 16, 5-6 each, 33.3 % of nodes shared");
}

}  // namespace
