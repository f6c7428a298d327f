// Loads of the flow on one boundary (module FORCES): the pressure and
// viscous force on the sides of a quadrilateral mesh or the faces of a
// hexahedral mesh that carry a boundary tag, and the moment of that force
// on a quadrilateral mesh about a point, each appended as one line to a
// text data file.
//
// The force of the fluid on the boundary is the integral of p n - tau.n,
// n the unit normal pointing out of the fluid, p the total kinematic
// pressure (the stored pressure minus PGRAD_X x + PGRAD_Y y (+ PGRAD_Z z))
// and tau = (1/RKV)(grad u + grad u^T) formed from the element's own nodal
// derivatives.  The sums run over the Gauss-Lobatto-Legendre nodes of every
// tagged side or face with the Jacobian-scaled normals of NML_VECT, so they
// need no further Jacobian; a node shared by two tagged sides or faces of an
// element counts once for each.  Only elements with a tagged side or face
// are differentiated, once per call.  A tag that no side carries, and a tag
// below 1 (whose sides have zero normals), gives zeros.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace forces {

// Pressure and viscous parts of the force, components x, y, z (z only on
// hexahedral meshes).
struct BoundaryForce {
    std::array<double, 3> pressure = {0.0, 0.0, 0.0};
    std::array<double, 3> viscous = {0.0, 0.0, 0.0};
};

// The force on the sides of a quadrilateral mesh tagged TAG: per unit depth
// on planar runs; on axisymmetric runs (x the axis, y the radius) over the
// whole surface of revolution, every node weighted by 2 pi r; on
// spectral-element/Fourier runs from the spanwise mean (mode 0) of u, v and
// p, multiplied by SEF_SPAN, every node of an axisymmetric one weighted by
// r (so that a whole turn gives the force of the same flow in a plain
// axisymmetric run and a wedge its share).  On axisymmetric runs the force
// lies along the axis: the y components are 0, since the radial tractions
// of the (mean) flow cancel around the circumference.
BoundaryForce boundary_force_2d(int TAG);

// The force on the faces of a hexahedral mesh tagged TAG, from u, v, w, p.
BoundaryForce boundary_force_3d(int TAG);

// The moment M_z of the force on the sides of a quadrilateral mesh tagged
// TAG.  Planar runs: about (X_CENTRE, Y_CENTRE), counter-clockwise positive,
// per unit depth, from u, v and p.  Axisymmetric runs: about the symmetry
// axis (the z of the cylindrical coordinates, x of the mesh), over the whole
// circumference, positive in the direction of positive swirl w; the
// azimuthal traction times r, from w (0 without WVEL); the centre is not
// read.
double boundary_moment_2d(int TAG, double X_CENTRE, double Y_CENTRE);

// The forces file's column titles and data line: t and the pressure,
// viscous and total force for x and y (and z when NDIM is 3), each in 25
// characters.
std::string forces_header(int NDIM);
std::string forces_line(double T, const BoundaryForce& F, int NDIM);

// The moments file's column titles ("t", "M_z").
std::string moments_header();

// FORCES on a quadrilateral (hexahedral) mesh: the force on the boundary
// tagged parameters::FORCES_BNDRY_ID at TIME appended to FILENAME, created
// with its header when missing, with the console line naming it as new or
// existing.  A file that cannot be opened or written prints its "Error!"
// line and returns false; nothing else changes.
bool FORCES_OUTPUT_2D(std::string_view FILENAME);
bool FORCES_OUTPUT_3D(std::string_view FILENAME);

// MOMENTS: the moment about (X_CENTRE, Y_CENTRE) of the force on the
// boundary tagged BNDRY_NUM at TIME appended to FILENAME, as FORCES does.
bool MOMENT_OUTPUT_2D(std::string_view FILENAME, int BNDRY_NUM, double X_CENTRE, double Y_CENTRE);

} // namespace forces
