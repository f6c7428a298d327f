// Symmetry sides in the viscous solves (module SYMMETRY_ROWS).
//
// On a symmetry side the velocity has no normal component and the tangential
// component no normal derivative (zero shear).  The viscous substep imposes
// the first as a condition of its own solves, so the new level satisfies it
// as part of the implicit step rather than by a change made afterwards; the
// second is the natural condition of the Helmholtz solves and needs nothing.
//
// Nodes of symmetry sides (u digit of the boundary code 5) are classified
// once per operator build from the node coordinates:
//  - a side lying along x (all its nodes at one y) holds v at zero, a side
//    lying along y holds u at zero: these dofs become zero rows of the
//    factorised boundary systems of every field (the off-diagonal entries of
//    their rows and columns are removed) and the condensed solve's result is
//    finished by setting them to zero and recovering the interiors of their
//    elements with the zero value;
//  - where sides of different directions meet, both components are held;
//  - on any other side (oblique or curved) the node's normal component
//    n.u = 0 couples u and v: the two solves are corrected together by the
//    Lagrange multipliers of these constraints, from the constraint matrix
//    formed with the base-flow factorisations (field 0) at INIT.
// Dofs that are fixed otherwise (Dirichlet, or on the axis of an
// axisymmetric run where the field holds them) keep that condition.
//
// Built by the operator setup of INIT, read-only while stepping.
#pragma once

#include <span>

#include "core/array.hpp"
#include "operators/mat_ops.hpp"

namespace symmetry_rows {

// Held dofs of u and v (ascending) and every element boundary position
// (e-1)*NB + j whose dof is held, in position order.
extern core::Array<int, 1> HELD_U, HELD_V, HELD_POS_U, HELD_POS_V;
// Nodes with a normal-component constraint: their u and v dofs and the unit
// normal.
extern int NUM_OBLIQUE;
extern core::Array<int, 1> OBLIQUE_U, OBLIQUE_V;
extern core::Array<double, 1> OBLIQUE_NX, OBLIQUE_NY;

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
// u, 2 for v; other variables have no held rows.
void HOLD_SYMMETRY_ROWS(mat_ops::CSR_MATRIX& AHH, int VAR, int NMH);

// After a condensed solve of variable VAR (1 u, 2 v) for a field whose free
// dofs are 1..NMH: the held dofs among them are set to zero, and the
// interiors of their elements are recovered with that zero (INVHI_LCT the
// field's recovery products, NBNDRY the boundary dof count).
void FINISH_HELD_SOLVE(core::View1<double> X, int VAR, int NMH, int NBNDRY,
                       std::span<const double> INVHI_LCT);

// Removes the normal components at the nodes of symmetry sides from a pair
// of velocity vectors (u and v numberings): the held components become zero
// and at constrained nodes (u, v) loses its part along the normal.  Used on
// the intermediate velocity, whose explicit terms have no normal component
// on a plane of symmetry.
void REMOVE_NORMAL_COMPONENTS(core::View1<double> U, core::View1<double> V);

// The normal-component constraints of the base flow (field 0): the matrix
// of the constraints' responses, n_s (S^-1 e_t)(s) n_t summed over the u and
// v systems (one solve per constraint and component), factorised, and the
// responses themselves within RESPONSE_LIMIT.  Runs after the
// factorisations.
void MAKE_OBLIQUE_COUPLING();

// Imposes the normal-component constraints on a new base-flow level that the
// u and v solves of field 0 produced: the multipliers from the constraint
// matrix, then both solutions corrected by their responses (kept, or one
// boundary solve per component; interiors recovered element by element).  Nothing to
// do (and nothing done) without such constraints.  Keeps its work storage
// per thread.
void IMPOSE_OBLIQUE_SIDES(core::View1<double> U, core::View1<double> V);

} // namespace symmetry_rows
