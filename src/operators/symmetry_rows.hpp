// Symmetry sides and faces in the viscous solves (module SYMMETRY_ROWS).
//
// On a symmetry side (2D) or face (3D) the velocity has no normal component
// and its tangential components no normal derivative (zero shear).  The
// viscous substep imposes the first as a condition of its own solves, so the
// new level satisfies it as part of the implicit step rather than by a
// change made afterwards; the second is the natural condition of the
// Helmholtz solves and needs nothing.
//
// Nodes of symmetry sides and faces (u digit of the boundary code 5) are
// classified once per operator build from the node coordinates:
//  - a side or face that lies in a coordinate plane (all its nodes at one x,
//    one y or, in 3D, one z) holds the velocity component along its normal
//    at zero: these dofs become zero rows of the factorised boundary systems
//    of every field (the off-diagonal entries of their rows and columns are
//    removed) and the condensed solve's result is finished by setting them
//    to zero and recovering the interiors of their elements with the zero
//    value;
//  - any other side or face (oblique or curved) gives the node the
//    constraint n.u = 0 along its unit normal, which couples the components:
//    the solves are corrected together by the Lagrange multipliers of these
//    constraints, from the constraint matrix formed with the base-flow
//    factorisations (field 0) at INIT;
//  - where sides or faces of different directions meet, a node keeps the
//    held components and the constraints that its normals span together; a
//    node whose normals span every direction holds all components.
// Dofs that are fixed otherwise (Dirichlet, or on the axis of an
// axisymmetric run where the field holds them) keep that condition; a node
// with a Dirichlet component takes no constraint.
//
// Axisymmetric spectral-element/Fourier runs solve v and w of every mode as
// the swirl variables v + i w (with the v systems) and v - i w (with the w
// systems), in which a held v is no row of either system: there v = 0
// becomes the constraint (v + i w) + (v - i w) = 0 of the two solves, and a
// normal n = (nx, nr) couples u with both, nx u + nr ((v + i w) + (v - i w))/2
// = 0.  Each mode has its own constraint matrix.  On a side along the axis
// (a surface of revolution r = R) the azimuthal component also gets its
// zero shear, r d(w/r)/dr = 0: the natural condition of the w equation
// becomes dw/dr = w/r, a boundary term on the diagonals of the v and w
// systems at those nodes, where v = 0 makes it the same term in both swirl
// variables.  Other axisymmetric runs with w take the same term in the w
// system of the base flow (perturbation fields keep dw/dr = 0).
//
// Built by the operator setup of INIT, read-only while stepping.
#pragma once

#include <complex>

#include <span>

#include "core/array.hpp"
#include "operators/mat_ops.hpp"

namespace symmetry_rows {

// Held dofs of u, v and w (ascending) and every element boundary position
// (e-1)*NB + j whose dof is held, in position order.
extern core::Array<int, 1> HELD_U, HELD_V, HELD_W, HELD_POS_U, HELD_POS_V, HELD_POS_W;
// The normal-component constraints: the u, v and w dofs of each one's node
// (w 0 in 2D) and its unit normal (NZ 0 in 2D).  A node may carry two.
extern int NUM_OBLIQUE;
extern core::Array<int, 1> OBLIQUE_U, OBLIQUE_V, OBLIQUE_W;
extern core::Array<double, 1> OBLIQUE_NX, OBLIQUE_NY, OBLIQUE_NZ;

// Most normal-component constraints of the base flow for which INIT forms
// the dense constraint matrix (one boundary solve per constraint and
// component, and m^2 doubles): 2000.  Past it, or when that matrix is
// singular, no constraint is imposed by the solves and CORRECT_AFTER_SOLVES
// is set: the step loops then correct the symmetry sides and faces after
// the viscous substep as runs without it do.
extern int OBLIQUE_LIMIT;
extern bool CORRECT_AFTER_SOLVES;

// Largest number of doubles (constraints times free dofs) up to which the
// boundary responses of the u and of the v system to the constraints are
// kept after INIT, so that each step corrects by one dense product per
// component instead of one boundary solve.  4M (32 MB per component).
extern long RESPONSE_LIMIT;

// Classifies the nodes of the symmetry sides (start of the operator build;
// needs the mesh, the numberings and the node coordinates).
void MAKE_SYMMETRY_ROWS();

// Removes the off-diagonal entries of the held rows and columns from a
// free-free boundary matrix of NMH rows (upper triangle or full), VAR 1 for
// u, 2 for v, 3 for w; other variables have no held rows.  In axisymmetric
// runs with w the w matrix of the base flow (FIELD 0) takes the zero-shear
// term of the azimuthal component on the diagonal of the nodes of sides
// along the axis; in swirl runs the v and w matrices of every mode take it
// (and the v matrices hold no rows).
void HOLD_SYMMETRY_ROWS(mat_ops::CSR_MATRIX& AHH, int VAR, int NMH, int FIELD = 0);

// After a condensed solve of variable VAR (1 u, 2 v, 3 w) for a field whose free
// dofs are 1..NMH: the held dofs among them are set to zero, and the
// interiors of their elements are recovered with that zero (INVHI_LCT the
// field's recovery products, NBNDRY the boundary dof count).
void FINISH_HELD_SOLVE(core::View1<double> X, int VAR, int NMH, int NBNDRY,
                       std::span<const double> INVHI_LCT);

// Removes the normal components at the nodes of symmetry sides from the
// velocity vectors (u, v and, in 3D, w numberings; W may be empty in 2D):
// the held components become zero and at constrained nodes the velocity
// loses its part along the normal.  Used on the intermediate velocity, whose
// explicit terms have no normal component on a plane of symmetry.  In
// axisymmetric runs only the held u (sides across the axis, the planes of
// symmetry there) are removed.
void REMOVE_NORMAL_COMPONENTS(core::View1<double> U, core::View1<double> V, core::View1<double> W = {});

// The normal-component constraints of the base flow (field 0): the matrix
// of the constraints' responses, n_s (S^-1 e_t)(s) n_t summed over the u, v
// and w systems (one solve per constraint and component with a nonzero
// normal part), factorised, and the responses themselves within
// RESPONSE_LIMIT.  Runs after the factorisations.
void MAKE_OBLIQUE_COUPLING();

// Imposes the normal-component constraints on a new base-flow level that the
// u, v (and w) solves of field 0 produced: the multipliers from the
// constraint matrix, then the solutions corrected by their responses (kept,
// or one boundary solve per component; interiors recovered element by
// element).  Nothing to do (and nothing done) without such constraints.
// Keeps its work storage per thread.
// ORDER: the time order of the step (0: the full order), whose operators
// the constraints then follow.
void IMPOSE_OBLIQUE_SIDES(core::View1<double> U, core::View1<double> V, core::View1<double> W = {}, int ORDER = 0);
// The constraint matrix and kept responses of the base flow's operators of
// time order ORDER (1 or 2 below ORDER_VELOCITY), once those are built.
void MAKE_OBLIQUE_COUPLING_AT_ORDER(int ORDER);

// Whether the run solves v and w through the swirl variables (an
// axisymmetric spectral-element/Fourier run), so that its symmetry nodes
// are constraints of mode K's u, v + i w and v - i w solves.
bool SWIRL_SOLVES();

// Imposes the symmetry constraints of mode K on the new u (column K over the
// u numbering) and the swirl variables PLUS (v numbering) and MINUS (w
// numbering) that its solves produced: the complex multipliers from the
// mode's constraint matrix, then the three solutions corrected by their
// responses, interiors included.  Nothing done without constraints.  Keeps
// its work storage per thread: the modes may run on different threads.
void IMPOSE_SWIRL_CONSTRAINTS(int K, core::View1<std::complex<double>> U, core::View1<std::complex<double>> PLUS,
                              core::View1<std::complex<double>> MINUS);

} // namespace symmetry_rows
