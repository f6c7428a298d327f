// The two-level overlapping Schwarz preconditioner of the Poisson (and
// Helmholtz) systems of hexahedral runs.
//
// Local solves: each element's box extended by one node layer across every
// face that has a neighbour, the extension being the neighbour's first node
// layer in from the shared face.  On the extended box the operator is taken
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
// regions (nodes of diagonal neighbours) take no part.
//
// Coarse level: the trilinear functions of the elements' corners, its
// matrix the Galerkin product P^T A P of the true operator (each element's
// 8 x 8 block from the element operator on the corner functions), solved
// exactly by the sparse direct layer's Cholesky factor.  A system without a
// fixed level (pure Neumann) has one diagonal entry of its coarse matrix
// doubled, so that the factor exists; conjugate gradients take the mean out.
//
// z = sum_e R_e^T A_e^-1 R_e r + P A0^-1 P^T r on the free rows, z = r on the
// fixed ones: symmetric and positive definite.  Each dof sums the boxes'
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
    bool extend = true;   // the boxes extended into their neighbours (else each element's own nodes)
    // Given (the system's operator): the multiplicative form, coarse, boxes,
    // coarse, with the boxes scaled by omega_factor / lambda_max of the
    // boxes times the operator (power_steps steps estimate it).
    const krylov::LinearOperator* op = nullptr;
    double omega_factor = 1.0;
    int power_steps = 12;
    bool weighted = true;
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
