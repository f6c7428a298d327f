// Element geometry of quadrilateral meshes (module MESH): the coordinates of
// every node, the mapping derivatives and the Jacobians of every element node.
#pragma once

#include "core/array.hpp"

namespace mesh {

// x and y of every geometry node, 1..NUMBER_X (the numbering of GLOBAL_NUMBER).
extern core::Array<double, 1> GLOBAL_X, GLOBAL_Y;

// The radius at or below which a node of an axisymmetric run lies on the
// axis: the single-precision 1e-11 times the largest |y| of the geometry
// nodes (the largest radius of the mesh), so that which nodes lie on the
// axis, and the guard of 1/r there, do not depend on the unit of length.
// The single-precision 1e-11 itself before a mesh is placed and when every
// y is 0.  MAKE_JACOBIANS and MAKE_JACOBIANS_3D set it from GLOBAL_Y.
extern double AXIS_RADIUS;
void SET_AXIS_RADIUS();

// Element-node vectors, entry (e-1)*NPEREL + j for local node j of element e:
// the node coordinates, the derivatives Dk_Zm = d x_k / d xi_m (x_1 = x,
// x_2 = y; xi1 runs along the second tensor index of ELEM_NUM_MAP, xi2 along
// the first), the Jacobian determinant and the inverse derivatives
// Zm_Dk = d xi_m / d x_k.
extern core::Array<double, 1> LOCAL_X, LOCAL_Y;
extern core::Array<double, 1> D1Z1, D1Z2, D2Z1, D2Z2;
extern core::Array<double, 1> JACOBIANS;
extern core::Array<double, 1> Z1D1, Z1D2, Z2D1, Z2D2;

// Places every node of the quadrilateral mesh and computes the mapping terms.
// Element sides are straight between their mesh vertices, except the sides on
// the boundaries listed for automatic curvature: these are chained into
// curves (split at the kink vertices; one line per curve is printed) and
// their nodes moved onto blended circular arcs through neighbouring curve
// vertices.  Interior nodes follow from the four sides of their element by
// transfinite blending.  Needs the mesh records, XI/DIJ, ELEM_NUM_MAP and
// GLOBAL_NUMBER.  A kink outside the mesh, and an element whose Jacobian is
// zero or not finite at a node or changes sign within it, stop the program.
void MAKE_JACOBIANS();

// D1Z1 .. D2Z2 (and in 3D D1Z3 .. D3Z3) are read only where the boundary
// normals are made: MAKE_JACOBIANS and MAKE_JACOBIANS_3D release them once
// the Jacobians are made.  While a CoordinateDerivatives lives they are
// held, made again from the element-node coordinates of the run's NDIM
// unless they are held already (then they stay as they are); what it made
// goes when it ends.
class CoordinateDerivatives {
public:
    CoordinateDerivatives();
    ~CoordinateDerivatives();
    CoordinateDerivatives(const CoordinateDerivatives&) = delete;
    CoordinateDerivatives& operator=(const CoordinateDerivatives&) = delete;

private:
    bool made_ = false;
};

// Releases D1Z1 .. D3Z3.
void release_coordinate_derivatives();

// Stops the program at the first element whose Jacobian is zero or not
// finite at a node, or takes both signs within the element (JACOBIANS and
// the element-node coordinates of the run's NDIM).  An element negative
// throughout passes.
void check_element_jacobians();

} // namespace mesh
