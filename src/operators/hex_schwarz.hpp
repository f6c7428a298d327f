// The two-level overlapping Schwarz preconditioner of the Poisson (and
// Helmholtz) systems of hexahedral runs.
//
// Local solves: each element's box extended by one node layer (or L)
// across every face that has a neighbour, the extension being the
// neighbour's first node layers in from the shared face.  On the extended box the operator is taken
// in its separable form,
//   A_e ~ k1 (x) m2 (x) m3 + m1 (x) k2 (x) m3 + m1 (x) m2 (x) k3 + h m1 (x) m2 (x) m3,
// k_a and m_a the one-dimensional stiffness and (diagonal) mass of the
// box's nodes along direction a: the element's own interval of half-length
// s_a plus, at an extended end, the neighbour's last interval at the
// neighbour's own half-length (s_a from the element's means of its
// geometric factors, as the element blocks of hex_fdm.hpp take them), with
// zero values beyond the box.  A face the numbering holds has its nodes
// dropped, a face on a natural boundary keeps its end free.  Each box is
// inverted exactly by fast diagonalisation.  The box's edge and corner
// regions (nodes of diagonal neighbours) take no part unless asked for.
//
// Coarse level: the trilinear functions of the elements' corners, its
// matrix the Galerkin product P^T A P of the true operator (each element's
// 8 x 8 block from the element operator on the corner functions), solved
// exactly by the sparse direct layer's Cholesky factor.  A system without a
// fixed level (pure Neumann) has one diagonal entry of its coarse matrix
// doubled, so that the factor exists; conjugate gradients take the mean out.
//
// z = W sum_e R_e^T D_e A_e^-1 D_e R_e W r + c P A0^-1 P^T r on the free rows,
// z = r on the fixed ones: symmetric and positive definite.  D_e weights a
// box's nodes in its neighbours by the root of `share` (in each direction
// they lie outside in; folded into the box's factors), W each dof by the
// inverse root of its box nodes' squared weights, so that the squares sum
// to one at each dof: the element's own nodes count more than its
// neighbours' copies of theirs.  On the 8^3 box at N 8 a share of 1/2 took
// the pressure from 17.6 to 16.2 iterations a solve, 1/3 to 1/5 no fewer;
// two layers and the edge and corner regions took 1 to 3 fewer at N 8 to
// 10 but the boxes cost 1.6 to 2 times as much.  The coarse weight c of 3/4
// (against 1) took one iteration fewer on straight, bent and thin boxes at
// N 4 to 10 (1/2 to 3/4 alike, 3/2 and 2 more).  Each dof sums the boxes'
// results in a fixed order: the same bits on every team.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "operators/hex_operator.hpp"
#include "platform/krylov.hpp"

namespace hex_operator {

struct SchwarzOptions {
    bool coarse = true;   // the vertex level
    bool extend = true;   // the boxes extended into their neighbours (else each element's own nodes, no layers)
    // Given (the system's operator): the multiplicative form, coarse, boxes,
    // coarse, with the boxes scaled by omega_factor / lambda_max of the
    // boxes times the operator (power_steps steps estimate it).
    const krylov::LinearOperator* op = nullptr;
    double omega_factor = 1.0;
    int power_steps = 12;
    bool weighted = true;
    // The node layers each box takes from a neighbour across a face (1 to
    // N - 2; more widen the overlap at (N + 2 layers)^4 / (N + 2)^4 the
    // cost of a box).
    int layers = 1;
    // The boxes' edge and corner regions taken from the diagonal neighbours.
    bool diagonal = false;
    // The additive form's weights: each box node's share of its dof, the
    // element's own nodes counting 1, its neighbours' nodes `share` (1: the
    // inverse square root of the count of boxes a dof lies in).
    double share = 0.5;
    // The additive form's weight of the coarse level against the boxes.
    double coarse_weight = 0.75;
    // The Gauss-Lobatto points and weights of the elements' n nodes a side,
    // for factors of another order than the run's (null: mesh::XI, WI).
    const double* points = nullptr;
    const double* weights = nullptr;
    // The restriction to the coarse level summed row by row on the team
    // (else in one pass over the dofs on one thread): the same bits.
    bool restrict_by_rows = true;
};

// The preconditioner of the system of `num` at Helmholtz constant h >= 0.
// element_values is scratch the systems applied one at a time share
// (grown to NELEM (n+2)^3 entries).  Null, with the reason in `why`, where
// the elements have fewer than three nodes a side, a factor or constant is
// not positive and finite, the sizes overflow or a factorisation fails.
std::unique_ptr<krylov::Preconditioner> make_schwarz(const HexFactors& f, const HexNumbering& num, double h,
                                                     std::vector<double>* element_values, const SchwarzOptions& options,
                                                     std::string* why = nullptr);

// Bytes a Schwarz preconditioner of NELEM elements of n nodes a side holds
// (bound, for memory estimates), the shared element values excluded.
double schwarz_bytes_estimate(long nelem, int n, long number);

}  // namespace hex_operator
