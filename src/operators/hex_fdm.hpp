// The element-block preconditioner of the Helmholtz systems of hexahedral
// runs: each element's operator approximated by its tensor-product form on
// the element's box,
//   A_e ~ c1 K (x) M (x) M + c2 M (x) K (x) M + c3 M (x) M (x) K + h cm M (x) M (x) M,
// K and M the one-dimensional stiffness and (diagonal) mass of the nodes of
// a side, the constants the element's own means of its geometric factors,
// and inverted exactly by fast diagonalisation: K S = M S diag(lambda),
// S^T M S = I, so that A_e^-1 = (S (x) S (x) S) diag(1 / (c1 lambda_i +
// c2 lambda_j + c3 lambda_k + h cm)) (S (x) S (x) S)^T.  The elements'
// inverses are added over the numbering, each weighted by the inverse
// multiplicity of the dof on both sides (so that a dof the mass alone holds
// gets its own inverse): z = sum_e R_e^T W A_e^-1 W R_e r on the free
// rows, z = r on the fixed ones.  The stiffness of a direction is the
// element's own, however thin the element: iterations do not run away with
// the aspect ratio as point Jacobi's do.
#pragma once

#include <memory>
#include <vector>

#include "operators/hex_operator.hpp"
#include "platform/krylov.hpp"

namespace hex_operator {

// The preconditioner of the system of `num` at Helmholtz constant h > 0.
// Null where the eigensolver fails or a constant is not positive and
// finite.  Same bits on every team: each element is solved and scattered
// in one pass (assemble), each dof summing its element nodes in a fixed
// order.  `element_values` is not needed any more and is ignored.
std::unique_ptr<krylov::Preconditioner> make_fdm_blocks(const HexFactors& f, const HexNumbering& num, double h,
                                                        std::vector<double>* element_values = nullptr);

// The one-dimensional eigenvectors of the nodes of a side: S (n x n, column
// c at S[c n .. c n + n - 1]) with S^T M S = I and S^T K S = diag(lambda),
// lambda ascending (the first 0: the constant).  False when the eigensolver
// fails.
bool side_eigenvectors(const HexFactors& f, std::vector<double>& S, std::vector<double>& lambda);

}  // namespace hex_operator
