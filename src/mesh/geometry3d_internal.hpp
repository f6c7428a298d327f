// The phases of the hexahedral geometry, one routine each, in the order in
// which MAKE_JACOBIANS_3D runs them.  They share the working data below,
// which lives for one MAKE_JACOBIANS_3D call.
//
// Element-local naming used throughout.  Vertex k = 1..8 sits at the tensor
// position (1,1,1), (1,N,1), (N,N,1), (N,1,1), (1,1,N), (1,N,N), (N,N,N),
// (N,1,N).  Edge k = 1..12 holds nodes j = 1..N in ascending tensor index:
// 1 (1,j,1), 2 (j,N,1), 3 (N,j,1), 4 (j,1,1), 5 (1,j,N), 6 (j,N,N),
// 7 (N,j,N), 8 (j,1,N), 9 (1,1,j), 10 (1,N,j), 11 (N,N,j), 12 (N,1,j).
// Face f = 1..6 holds nodes (a, b), a the lower and b the higher of its two
// varying tensor indices: 1 (a,b,1), 2 (1,a,b), 3 (a,N,b), 4 (N,a,b),
// 5 (a,1,b), 6 (a,b,N); face f carries side tag B(f) of the element record.
#pragma once

#include <array>

#include "core/array.hpp"
#include "mesh/geometry2d_internal.hpp"

namespace mesh::geom3d {

// Tensor position (p, q, r) of vertex k, of node j of edge k and of node
// (a, b) of face f, for n nodes per side.
std::array<int, 3> vertex_position(int k, int n);
std::array<int, 3> edge_position(int k, int j, int n);
std::array<int, 3> face_position(int f, int a, int b, int n);

// The vertices at which edge k starts (node 1) and ends (node N).
int edge_from_vertex(int k);
int edge_to_vertex(int k);

// Geometry node numbers of every element: GVERT(e, k) its vertex k,
// GEDGE(e, k, j) node j of edge k, GFACE(e, f, a, b) node (a, b) of face f.
struct NODE_TABLES {
    core::Array<int, 2> GVERT;
    core::Array<int, 3> GEDGE;
    core::Array<int, 4> GFACE;
};

// The element faces on the boundaries listed for curvature, in list order:
// element, face and the listed tag it matched.  The lists are NCRV_FACES
// long once collect_curved_faces returns.
struct CURVED_FACES {
    core::Array<int, 1> CRVELEM, CRVFACE, CRVID;
    int NCRV_FACES = 0;
};

// The node tables from ELEM_NUM_MAP and GLOBAL_NUMBER.
void make_node_tables(NODE_TABLES& T);

// Creates GLOBAL_X/Y/Z (all 0), places the mesh vertices and the nodes of
// every edge on its straight line.
void place_straight_edges(const NODE_TABLES& T);

// Appends one entry; when the lists are full they grow to hold the new count
// plus 100.
void add_curved_face(CURVED_FACES& C, int e, int f, int tag);

// Every element face whose tag is listed for curvature, once per listing:
// by element, then by listing, then by face; the lists end exactly
// NCRV_FACES long.
void collect_curved_faces(CURVED_FACES& C);

// Moves the edges of the curved faces onto blended arcs: the coordinates of
// their interior nodes become sums of weighted placements and
// EDGE_MULTIPLICITY (NUMBER_X entries, all 0 on entry) counts the passes
// summed at each node.
void place_curved_edges(const NODE_TABLES& T, const CURVED_FACES& C, const geom2d::EDGE_WEIGHTS& W,
                        core::Array<int, 1>& EDGE_MULTIPLICITY);

// Divides the summed edge nodes by their multiplicity (0 read as 1).
void average_edges(const NODE_TABLES& T, core::Array<int, 1>& EDGE_MULTIPLICITY);

// The interior nodes of every face from its four sides.
void blend_faces(const NODE_TABLES& T);

// The interior nodes of every element from its vertices, edges and faces.
void blend_volumes(const NODE_TABLES& T);

// LOCAL_X/Y/Z from the geometry nodes, then the mapping derivatives,
// Jacobians and inverse derivatives.
void make_element_mappings();

} // namespace mesh::geom3d
