// The phases of the quadrilateral geometry, one routine each, in the order in
// which MAKE_JACOBIANS runs them.  They share the working data below, which
// lives for one MAKE_JACOBIANS call.
#pragma once

#include <vector>

#include "core/array.hpp"

namespace mesh::geom2d {

// One element side on a curved boundary, from (X1, Y1), local vertex SIDE of
// element ELEM, to (X2, Y2), its local vertex END_VERTEX = SIDE mod 4 + 1.
struct CURVED_EDGE {
    double X1 = 0.0;
    double Y1 = 0.0;
    double X2 = 0.0;
    double Y2 = 0.0;
    int ELEM = 0;
    int SIDE = 0;
    int END_VERTEX = 0;
    int BNDRY = 0;
};

// A chain of curved edges: CURVE[0..NEDGE-1] in chain order, the end point of
// each edge the start point of the next.
struct CURVED_CURVE {
    std::vector<CURVED_EDGE> CURVE;
    int NEDGE = 0;
    bool ISCLOSED = false;
    // Edge j = 1..NEDGE.
    const CURVED_EDGE& edge(int j) const { return CURVE[static_cast<size_t>(j - 1)]; }
};

// Position weights (entries 1..N along an edge, in curve direction) with which
// the arcs of neighbouring circle fits are blended.
struct EDGE_WEIGHTS {
    core::Array<double, 1> LEFT_EDGE_WT, RIGHT_EDGE_WT, MIDDLEL_EDGE_WT, MIDDLER_EDGE_WT,
        LEFT_BNDRY_WT, RIGHT_BNDRY_WT;
};

// Geometry node numbers of every element: GVERT(e, k) its vertex k;
// GEDGE(e, s, j) position j along side s (sides 1 and 2 run from vertex s to
// vertex s+1, sides 3 and 4 the other way); GFACE(e, p, q) tensor node (p, q);
// FACE_EDGES(k) the GEDGE side index of the side that starts at vertex k.
struct NODE_TABLES {
    core::Array<int, 2> GVERT;
    core::Array<int, 3> GEDGE;
    core::Array<int, 3> GFACE;
    core::Array<int, 1> FACE_EDGES;
};

// Stops the program when a kink names an element or vertex outside the mesh.
void check_kinks();

// Chains the sides of the boundaries listed for curvature into curves, open
// curves first, and prints one line per curve.
std::vector<CURVED_CURVE> collect_curves();

// The six weight arrays for the points XI (N entries).
void make_edge_weights(EDGE_WEIGHTS& W);

// The node tables from ELEM_NUM_MAP and GLOBAL_NUMBER.
void make_node_tables(NODE_TABLES& T);

// Creates GLOBAL_X/GLOBAL_Y: mesh vertices, straight side nodes, interior 0.
void place_straight_sides(const NODE_TABLES& T);

// Moves the side nodes of every curve onto blended arcs: GLOBAL_X/GLOBAL_Y of
// those nodes become sums of placements, EDGE_MULTIPLICITY (NUMBER_X entries,
// all 0 on entry) the number of curve passes summed there.
void place_curved_edges(const std::vector<CURVED_CURVE>& CURVED_BNDRYS, const NODE_TABLES& T,
                        const EDGE_WEIGHTS& W, core::Array<int, 1>& EDGE_MULTIPLICITY);

// Divides the summed side nodes by their multiplicity and blends every
// element's interior nodes from its four sides.
void average_and_blend(const NODE_TABLES& T, core::Array<int, 1>& EDGE_MULTIPLICITY);

// LOCAL_X/LOCAL_Y from the geometry nodes, then the mapping derivatives,
// Jacobians and inverse derivatives.
void make_element_mappings();

} // namespace mesh::geom2d
