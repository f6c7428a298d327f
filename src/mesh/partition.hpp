// The elements of a hexahedral run spread over the processes of a run: the
// element dual graph (elements that share a face are neighbours, the
// x-periodic pairs among them), cut by METIS into one part a process, each
// element weighted by its nodes, and what the cut shares.
#pragma once

#include <string>
#include <vector>

namespace partition {

// Compressed adjacency of the elements, 0-based: the neighbours of element
// e + 1 are adjacency[start[e] .. start[e + 1] - 1], ascending.
struct DualGraph {
    std::vector<int> start;      // elements + 1 entries
    std::vector<int> adjacency;  // both directions of every shared face
};

// From the node numbering of the elements (nodes_per_element numbers of
// element e at number[(e - 1) nodes_per_element ..], 1-based, boundary
// nodes 1..boundary_nodes): two elements that hold at least face_nodes
// boundary nodes in common share a face.
DualGraph element_dual_graph(const int* number, int elements, int nodes_per_element, int boundary_nodes,
                             int face_nodes);

// A cut of the elements into parts 0..parts-1.
struct Split {
    std::vector<int> part;       // per element (0-based)
    std::vector<int> elements;   // per part
    long shared_nodes = 0;       // nodes that elements of two or more parts hold
    long nodes = 0;              // nodes of the numbering
    std::string error;           // empty: the cut is sound (every part holds elements)
};

// Cuts the graph into `parts` parts (METIS k-way, its seed fixed: the same
// cut on every process and every run; contiguous parts where the graph is
// connected), each element weighted by
// `element_weight`; counts the shared nodes of the numbering.  One part
// gives every element to part 0.
Split split_elements(const DualGraph& graph, int parts, int element_weight, const int* number, int nodes_per_element,
                     long nodes);

// "Elements over 8 processes: 4096, 512 each, 5.9 % of nodes shared"
// (the sizes "512-513 each" where the parts differ).
std::string split_line(const Split& s);

// The cut of the last INIT of a hexahedral run across processes (empty
// part: one process, every element here).
extern std::vector<int> ELEMENT_RANK;

}  // namespace partition
