// Pieces of the complex Arnoldi loop that are reachable on their own for
// testing.
#pragma once

#include "stability/zarpack.hpp"

namespace arpack::detail {

// The convergence test of one restart pass over the NEV wanted values
// RITZ(0..NEV-1), BOUNDS(0..NEV-1): counts those whose bound is at most
// TOL * max(EPS23, |value|) and prints the four-line report of the pass.
int complex_convergence_report(int NEV, const cplx* RITZ, const cplx* BOUNDS, double TOL, double EPS23);

} // namespace arpack::detail
