// Boundary normals (module NML_VECT): at every node of every element side
// (quadrilateral meshes) or face (hexahedral meshes) that carries a positive
// boundary tag, the outward normal scaled by the side or face Jacobian and
// that Jacobian; on faces also the two tangents whose cross product the
// normal is.  Nothing here is a unit vector.  Rebuilt at every INIT, read-only
// in between.
//
// Sides of a quadrilateral, node i = 1..N of side k at tensor position (p, q)
// of ELEM_NUM_MAP:
//   side 1: (1, i)  vertex 1 -> 2, along xi1, at xi2 = -1
//   side 2: (i, N)  vertex 2 -> 3, along xi2, at xi1 = +1
//   side 3: (N, i)  vertex 4 -> 3, along xi1, at xi2 = +1
//   side 4: (i, 1)  vertex 1 -> 4, along xi2, at xi1 = -1
// Faces of a hexahedron, face node (i, j) at tensor position (p, q, r):
//   face 1: (i, j, 1)   face 2: (1, i, j)   face 3: (i, N, j)
//   face 4: (N, i, j)   face 5: (i, 1, j)   face 6: (i, j, N)
// with the tangents T1, T2 (mapping derivatives along xi_a, xi_b):
//   face 1: dX/dxi2, dX/dxi1   face 2: dX/dxi1, dX/dxi3   face 3: dX/dxi2, dX/dxi3
//   face 4: dX/dxi3, dX/dxi1   face 5: dX/dxi3, dX/dxi2   face 6: dX/dxi1, dX/dxi2
// The vectors point out of every element whose mapping has a positive
// Jacobian determinant, into it where the determinant is negative.
#pragma once

#include "core/array.hpp"

namespace nml_vect {

// ---- quadrilateral meshes: (1:N, 1:4, 1:NELEM), entry (i, k, e) -------------
// (NX_2D, NY_2D): outward normal of side k of element e at its node i times
// ds/dxi along the side; N_MAG_2D its length.  Zero on sides whose tag is not
// positive.
extern core::Array<double, 3> NX_2D, NY_2D, N_MAG_2D;

// ---- hexahedral meshes: read as (1:N, 1:N, 1:6, 1:NELEM), entry (i, j, f, e) --
// Only the faces whose tag is positive hold storage: a mesh of n^3 elements
// has 6 n^2 of them among its 6 n^3 faces.  face_slot(f, e) is the place of
// face f of element e among the held faces (1..faces_held), 0 on the others,
// which read as zeros.  Rebuilt with the arrays.
extern core::Array<int, 2> face_slot;
extern int faces_held;

// One per-node quantity on the held faces.
class FaceArray {
public:
    // Entry (i, j) of face f of element e; 0.0 on a face that is not held.
    double operator()(int i, int j, int f, int e) const {
        const int s = face_slot(f, e);
        return s > 0 ? held_(i, j, s) : 0.0;
    }
    // Whether face f of element e holds storage.
    static bool held(int f, int e) { return face_slot(f, e) > 0; }
    // The N x N entries of face f of element e, i running fastest: the held
    // entries, or N x N zeros on a face that is not held.
    const double* face(int f, int e) const;
    // The writable entries of a held face f of element e.
    double* held_face(int f, int e);
    // The storage of the held faces, (1:N, 1:N, 1:faces_held).
    core::Array<double, 3>& values() { return held_; }
    const core::Array<double, 3>& values() const { return held_; }
    bool is_allocated() const { return held_.is_allocated(); }

private:
    core::Array<double, 3> held_;
};

// T1 and T2: the face's two tangents, copied from the mapping derivatives;
// (NX_3D, NY_3D, NZ_3D) = T1 x T2, N_MAG_3D its length (the surface Jacobian).
// Zero on faces whose tag is not positive.
extern FaceArray NX_3D, NY_3D, NZ_3D, N_MAG_3D;
extern FaceArray T1X_3D, T1Y_3D, T1Z_3D, T2X_3D, T2Y_3D, T2Z_3D;

// Rebuilds NX_2D, NY_2D and N_MAG_2D from the boundary tags and the mapping
// derivatives D1Z1, D2Z1, D1Z2, D2Z2 of the quadrilateral mesh (made from
// the element-node coordinates unless held; see CoordinateDerivatives).
void MAKE_NORMAL_VECTOR_2D();

// Rebuilds face_slot and the ten face arrays from the boundary tags and the
// nine mapping derivatives of the hexahedral mesh.
void MAKE_NORMAL_VECTOR_3D();

// ---- side and face node tables (the run's ELEM_NUM_MAP and N) ----------------
// Local node number of node i of side k (1..4) of a quadrilateral.
int side_node(int k, int i);
// Local node number of face node (i, j) of face f (1..6) of a hexahedron.
int face_node(int f, int i, int j);

} // namespace nml_vect
