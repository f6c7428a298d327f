// The element partition of hexahedral runs across processes.
#include "mesh/partition.hpp"

#include <metis.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <numeric>

namespace partition {

std::vector<int> ELEMENT_RANK;

// Two elements become neighbours when they hold at least face_nodes distinct boundary nodes in
// common. Node numbers are 1-based, and those outside 1..boundary_nodes are ignored. In the
// result, the neighbours of element e are adjacency[start[e]] up to but not including
// adjacency[start[e + 1]], ascending, and each link is stored from both sides.
DualGraph element_dual_graph(const int* number, int elements, int nodes_per_element, int boundary_nodes,
                             int face_nodes) {
    DualGraph g;
    g.start.assign(static_cast<std::size_t>(std::max(elements, 0)) + 1, 0);
    if (elements <= 0) return g;
    // The elements of every boundary node, in ascending element order.
    std::vector<long> first(static_cast<std::size_t>(boundary_nodes) + 1, 0);
    const std::size_t m = static_cast<std::size_t>(nodes_per_element);
    auto node_of = [&](int e, std::size_t j) { return number[static_cast<std::size_t>(e) * m + j]; };
    for (int e = 0; e < elements; ++e)
        for (std::size_t j = 0; j < m; ++j) {
            const int d = node_of(e, j);
            if (d >= 1 && d <= boundary_nodes) ++first[static_cast<std::size_t>(d)];
        }
    // Running sums turn the counts into offsets: node d's holders occupy first[d - 1] up to
    // first[d] - 1. Nodes with 2, 1 and 3 holders give first = 0, 2, 3, 6. The filling pass
    // advances a copy, because the offsets are needed again below.
    for (int d = 1; d <= boundary_nodes; ++d) first[static_cast<std::size_t>(d)] += first[static_cast<std::size_t>(d) - 1];
    std::vector<int> holders(static_cast<std::size_t>(first.back()));
    std::vector<long> fill(first.begin(), first.end() - 1);
    for (int e = 0; e < elements; ++e)
        for (std::size_t j = 0; j < m; ++j) {
            const int d = node_of(e, j);
            if (d >= 1 && d <= boundary_nodes) holders[static_cast<std::size_t>(fill[static_cast<std::size_t>(d) - 1]++)] = e;
        }
    // Per element the nodes it holds with each other element (a node an
    // element holds twice, across a periodic pair of its own, counts once).
    std::vector<int> common(static_cast<std::size_t>(elements), 0), touched;
    // Holds the last element that visited each node, so a repeated node is recognised without
    // clearing the table between elements.
    std::vector<int> seen_at(static_cast<std::size_t>(boundary_nodes) + 1, -1);
    std::vector<std::vector<int>> next(static_cast<std::size_t>(elements));
    for (int e = 0; e < elements; ++e) {
        touched.clear();
        for (std::size_t j = 0; j < m; ++j) {
            const int d = node_of(e, j);
            if (d < 1 || d > boundary_nodes || seen_at[static_cast<std::size_t>(d)] == e) continue;
            seen_at[static_cast<std::size_t>(d)] = e;
            int last = -1;
            for (long k = first[static_cast<std::size_t>(d) - 1]; k < first[static_cast<std::size_t>(d)]; ++k) {
                const int o = holders[static_cast<std::size_t>(k)];
                // Holders are in ascending element order, so an element listed twice for this node
                // has its entries side by side, and comparing with the previous one is enough to
                // count it once.
                if (o == e || o == last) continue;
                last = o;
                if (common[static_cast<std::size_t>(o)]++ == 0) touched.push_back(o);
            }
        }
        std::sort(touched.begin(), touched.end());
        for (const int o : touched) {
            if (common[static_cast<std::size_t>(o)] >= face_nodes) next[static_cast<std::size_t>(e)].push_back(o);
            // Only the touched counters are reset, which leaves common all zero for the next
            // element without a sweep over the whole mesh.
            common[static_cast<std::size_t>(o)] = 0;
        }
    }
    // Neighbour counts of 1, 2 and 1 give start = 0, 1, 3, 4; the lists are then appended in the
    // same element order, so the offsets match.
    for (int e = 0; e < elements; ++e)
        g.start[static_cast<std::size_t>(e) + 1] = g.start[static_cast<std::size_t>(e)] + static_cast<int>(next[static_cast<std::size_t>(e)].size());
    g.adjacency.reserve(static_cast<std::size_t>(g.start.back()));
    for (const auto& n : next) g.adjacency.insert(g.adjacency.end(), n.begin(), n.end());
    return g;
}

namespace {

// METIS's k-way cut (contiguous parts where `contiguous`); empty where it
// failed.
std::vector<int> metis_cut(const DualGraph& graph, int parts, int element_weight, bool contiguous) {
    idx_t n = static_cast<idx_t>(graph.start.size()) - 1, constraints = 1, nparts = parts, cut = 0;
    // Copied because METIS takes non-const arrays of idx_t, whose width depends on how the library
    // was built and may differ from int.
    std::vector<idx_t> xadj(graph.start.begin(), graph.start.end()), adjncy(graph.adjacency.begin(), graph.adjacency.end());
    std::vector<idx_t> weight(static_cast<std::size_t>(n), static_cast<idx_t>(element_weight)), part(static_cast<std::size_t>(n), 0);
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    // A fixed seed keeps the cut repeatable for the same graph and number of parts.
    options[METIS_OPTION_SEED] = 1;
    options[METIS_OPTION_NUMBERING] = 0;
    options[METIS_OPTION_CONTIG] = contiguous ? 1 : 0;
    // An empty adjacency (elements that share no face) is one METIS reads
    // as a null array.
    idx_t none = 0;
    const int status = METIS_PartGraphKway(&n, &constraints, xadj.data(), adjncy.empty() ? &none : adjncy.data(),
                                           weight.data(), nullptr, nullptr, &nparts, nullptr, nullptr, options, &cut,
                                           part.data());
    if (status != METIS_OK) return {};
    return {part.begin(), part.end()};
}

// Whether every element reaches every other through shared faces.
bool connected(const DualGraph& graph) {
    // Needs at least one element, since the search starts by marking element 0; split_elements
    // turns an empty graph away before calling this. The explicit stack keeps a large mesh from
    // causing deep recursion.
    const std::size_t n = graph.start.size() - 1;
    std::vector<char> seen(n, 0);
    std::vector<int> stack{0};
    seen[0] = 1;
    std::size_t reached = 1;
    while (!stack.empty()) {
        const int e = stack.back();
        stack.pop_back();
        for (int k = graph.start[static_cast<std::size_t>(e)]; k < graph.start[static_cast<std::size_t>(e) + 1]; ++k) {
            const int o = graph.adjacency[static_cast<std::size_t>(k)];
            if (!seen[static_cast<std::size_t>(o)]) {
                seen[static_cast<std::size_t>(o)] = 1;
                ++reached;
                stack.push_back(o);
            }
        }
    }
    return reached == n;
}

}  // namespace

// Assigns each element a part from 0 to parts - 1, then counts the elements per part and the nodes
// that parts have in common. On failure it returns early with error set and possibly some fields
// already filled, so error has to be checked before the rest is used.
Split split_elements(const DualGraph& graph, int parts, int element_weight, const int* number, int nodes_per_element,
                     long nodes) {
    Split s;
    const int elements = static_cast<int>(graph.start.size()) - 1;
    s.nodes = nodes;
    if (elements <= 0) {
        s.error = "the mesh has no elements";
        return s;
    }
    if (parts < 1 || parts > elements) {
        s.error = "more processes than elements";
        return s;
    }
    if (parts == 1) {
        s.part.assign(static_cast<std::size_t>(elements), 0);
    } else {
        // Contiguous parts where the mesh is connected; a mesh of pieces
        // that share no face is cut without that demand.
        const bool whole = connected(graph);
        s.part = metis_cut(graph, parts, std::max(element_weight, 1), whole);
        // A contiguous cut can fail even on a connected mesh, so it is tried again without that
        // demand. A mesh in pieces has already had its unconstrained attempt.
        if (s.part.empty() && whole) s.part = metis_cut(graph, parts, std::max(element_weight, 1), false);
        if (s.part.empty()) {
            s.error = "METIS could not cut the element graph";
            return s;
        }
    }
    s.elements.assign(static_cast<std::size_t>(parts), 0);
    for (const int p : s.part) {
        // Checked before the part is used as an index into the element counts.
        if (p < 0 || p >= parts) {
            s.error = "METIS gave a part out of range";
            return s;
        }
        ++s.elements[static_cast<std::size_t>(p)];
    }
    // The earlier test on the number of parts makes a filled part possible for each process, but
    // the cut itself may still leave one empty, and such a split is refused.
    if (std::find(s.elements.begin(), s.elements.end(), 0) != s.elements.end()) {
        s.error = "a part without elements";
        return s;
    }
    // A node is shared where elements of two parts hold it.
    std::vector<int> owner(static_cast<std::size_t>(std::max(nodes, 0L)), -1);
    std::vector<unsigned char> shared(owner.size(), 0);
    const std::size_t m = static_cast<std::size_t>(nodes_per_element);
    for (int e = 0; e < elements; ++e)
        for (std::size_t j = 0; j < m; ++j) {
            // Node numbers start at 1 and the tables at 0; numbers outside 1..nodes are skipped.
            const long d = number[static_cast<std::size_t>(e) * m + j] - 1;
            if (d < 0 || d >= nodes) continue;
            int& o = owner[static_cast<std::size_t>(d)];
            // The first element to hold a node records its part, and a later element from another
            // part marks the node as shared. Being a flag and not a counter, it counts a node held
            // by parts 0, 2 and 3 once.
            if (o < 0) o = s.part[static_cast<std::size_t>(e)];
            else if (o != s.part[static_cast<std::size_t>(e)]) shared[static_cast<std::size_t>(d)] = 1;
        }
    s.shared_nodes = std::count(shared.begin(), shared.end(), 1);
    return s;
}

// Element counts of 12, 13 and 12 with 50 of 1000 nodes shared give "Elements over 3 processes:
// 37, 12-13 each, 5.0 % of nodes shared". Equal counts print as one number, and a split without
// element counts gives an empty string.
std::string split_line(const Split& s) {
    const int parts = static_cast<int>(s.elements.size());
    if (parts == 0) return {};
    const int lo = *std::min_element(s.elements.begin(), s.elements.end());
    const int hi = *std::max_element(s.elements.begin(), s.elements.end());
    const long total = std::accumulate(s.elements.begin(), s.elements.end(), 0L);
    // A split without nodes reports 0.0 instead of dividing by zero.
    const double percent = s.nodes > 0 ? 100.0 * static_cast<double>(s.shared_nodes) / static_cast<double>(s.nodes) : 0.0;
    const std::string each = lo == hi ? std::to_string(lo) : std::to_string(lo) + "-" + std::to_string(hi);
    char pct[32];
    std::snprintf(pct, sizeof pct, "%.1f", percent);
    return "Elements over " + std::to_string(parts) + " processes: " + std::to_string(total) + ", " + each +
           " each, " + pct + " % of nodes shared";
}

}  // namespace partition
