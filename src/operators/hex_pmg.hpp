// The p-multigrid preconditioner of the pressure systems of hexahedral runs:
// three levels on the same elements, the elements' order (n nodes a side),
// a middle order of about half the degree (n / 2 + 1 nodes a side) and the
// vertex level of the trilinear corner functions.
//
// The middle level is the operator discretised afresh at its order: its
// nodes numbered across the elements (a node of a face, edge or vertex
// shared where the fine nodes around it are), its factors the fine ones
// interpolated to its points (the constants of a parallelepiped kept as
// they are), applied by hex_operator's kernels.  Between the orders the
// tensor product of the one-dimensional Lagrange interpolation from the
// middle points to the fine ones (each fine dof from its first element, so
// that the interpolant of a continuous field is taken once); the
// restriction is its transpose.
//
// Each level is smoothed by the overlapping Schwarz boxes of its own order
// (hex_schwarz.hpp), scaled by omega_factor / lambda_max of the boxes times
// the operator (power steps estimate it); the middle level with the vertex
// level's exact solve in Schwarz's multiplicative form (boxes, vertex,
// boxes).  The cycle
//   z = w S r;  z += P B R (r - A z);  z += w S^T (r - A z),
// B the middle level's cycle, is symmetric and positive on the free rows
// and passes the fixed rows through, so it serves conjugate gradients.  In
// the additive form the levels' corrections are added at once:
//   z = S r + P B R r, B the middle level's additive Schwarz with the
// vertex level.  Every sum over elements is made per dof in a fixed
// order: the same bits on every team.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "operators/hex_operator.hpp"
#include "platform/krylov.hpp"

namespace hex_operator {

// On 4^3 cubes at N 4 / 6 / 8 / 10 (conjugate gradients from zero to
// 1e-10 on a manufactured field) the cycle takes 6 / 7 / 9 / 10 iterations
// at a smoothing scale of 1 after 12 power steps, 6 / 6 / 7 / 9 at 1.3
// after 20, 13 / 10 / 7 / 9 at 1.6; middle levels of (n + 1) / 2 + 1 or
// n - 2 nodes a side no fewer.  The additive form takes 19 to 21; the
// middle level by Schwarz's additive form 8 / 9 / 10 / 12; the cycle in the
// other order (middle level, boxes, middle level: one smoothing a cycle)
// 10 / 9 / 11 / 12, in 0.9 of the work of a cycle: both dropped.
struct PmgOptions {
    int middle_nodes = 0;  // nodes a side of the middle level (0: n / 2 + 1)
    bool multiplicative = true;
    double omega_factor = 1.3;
    int power_steps = 20;
};

// The preconditioner of `op`, the system of `num` at Helmholtz constant h
// on factors f (the Laplacian of the pressure: h = 0).  element_values is
// the scratch the Schwarz boxes share.  Null, with the reason in `why`,
// where the middle level would have fewer than three nodes a side or no
// fewer than the elements, its factors are not positive at one of its
// points, or a level's Schwarz boxes cannot be had.
std::unique_ptr<krylov::Preconditioner> make_pmg(const HexFactors& f, const HexNumbering& num, double h,
                                                 const krylov::LinearOperator& op, std::vector<double>* element_values,
                                                 const PmgOptions& options, std::string* why = nullptr);

// The one-dimensional interpolation from the `from` Gauss-Lobatto points to
// the `to` ones: J(i, a) = l_a(x_i) at J[i + to a], l_a the Lagrange
// polynomial of point a of `from`.
std::vector<double> order_interpolation(int from, int to);

// Test seams: the middle level's numbering of a make_pmg preconditioner
// (null for another), and its transfers: out = P in (in on the middle
// dofs, out on the fine ones) or, restricting, out = P^T in.
const HexNumbering* pmg_middle_numbering(const krylov::Preconditioner& pre);
bool pmg_transfer(const krylov::Preconditioner& pre, const double* in, double* out, bool restricting);

// Bytes a p-multigrid preconditioner of NELEM elements of n nodes a side
// holds (bound, for memory estimates), the shared element values excluded.
double pmg_bytes_estimate(long nelem, int n, long number);

}  // namespace hex_operator
