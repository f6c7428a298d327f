// Element geometry of hexahedral meshes (module MESH): the arrays that a
// hexahedral mesh carries beyond those of a quadrilateral one (declared with
// the quadrilateral geometry), laid out the same way: element-node vectors
// hold entry (e-1)*NPEREL + j for local node j of element e.
#pragma once

#include "core/array.hpp"

namespace mesh {

// z of every element node.
extern core::Array<double, 1> LOCAL_Z;
// Mapping derivatives Dk_Zm = d x_k / d xi_m that involve x_3 = z or xi3
// (xi3 runs along the third tensor index of ELEM_NUM_MAP).
extern core::Array<double, 1> D1Z3, D2Z3, D3Z1, D3Z2, D3Z3;
// Inverse derivatives Zm_Dk = d xi_m / d x_k that involve z or xi3.
extern core::Array<double, 1> Z1D3, Z2D3, Z3D1, Z3D2, Z3D3;

// Places every node of the hexahedral mesh in GLOBAL_X, GLOBAL_Y, GLOBAL_Z
// and computes LOCAL_X/Y/Z, the nine mapping derivatives, the Jacobians and
// the inverse derivatives.  Element edges are straight between their mesh
// vertices, except the edges of faces on the boundaries listed for automatic
// curvature: these follow blended circular arcs through consecutive vertices
// of the same grid line of the boundary surface.  Face interiors and element
// interiors follow from their sides by transfinite blending.  Needs the mesh
// records, XI/DIJ, ELEM_NUM_MAP, the sort lists and GLOBAL_NUMBER.  An
// element whose Jacobian is zero or not finite at a node, or changes sign
// within it, stops the program.
void MAKE_JACOBIANS_3D();

} // namespace mesh
