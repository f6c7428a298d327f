// The loose parts of a pressure system: a mesh made of parts that share no
// node, some of them closed (no Dirichlet pressure row), leaves one free
// constant per closed part.  A bordered system's extra row fixes the level
// of one part only; every other closed part has its own constant pinned on
// its last free row (the factorised matrix holds that diagonal doubled) and
// its right-hand side made consistent before each solve, its mean taken out
// as the border takes out the mean of a mesh of one part.  A mesh of one
// part has no loose part, and its systems and solves are left as they are.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "core/array.hpp"
#include "operators/mat_ops.hpp"

namespace level_parts {

// The loose parts of a numbering of NBNDRY boundary dofs (1..NMH free, the
// rest Dirichlet) whose element e holds the dofs BMAP((e-1)*NB + 1 ..
// e*NB); BORDERED when the system has an extra row fixing the level of the
// part of row NMH.  Null when no part is loose.  Elements meet where they
// share a dof (periodic pairs share theirs).
std::shared_ptr<const mat_ops::LEVEL_PARTS> FIND_LEVEL_PARTS(std::span<const int> BMAP, int NELEM, int NB,
                                                             int NMH, int NBNDRY, bool BORDERED);

// Doubles the diagonal of each loose part's pin row in AHH (either the
// upper triangle or full rows; the diagonal is always stored).
void PIN_LEVEL_PARTS(mat_ops::CSR_MATRIX& AHH, const mat_ops::LEVEL_PARTS& LEVELS);

// Before a solve: the right-hand side H(1..NMH) (H[r] for row r) of each
// loose part loses its mean and, in a bordered system, takes the mean of
// part 0 instead.  MEANS gets each loose part's mean (PIN.size() entries).
void LEVEL_RIGHT_HAND_SIDE(double* H, int NMH, const mat_ops::LEVEL_PARTS& LEVELS, double* MEANS);

// After it: each loose part of X(1..NMH) (X[r]) is shifted so that its pin
// row holds minus its mean, the level the border gives a part of its own.
// MEANS (those LEVEL_RIGHT_HAND_SIDE gave) is overwritten.
void LEVEL_SOLUTION(double* X, int NMH, const mat_ops::LEVEL_PARTS& LEVELS, double* MEANS);

} // namespace level_parts
