// Optimal transient growth from eigenmodes (module ARNOLDI_STAB): from the
// converged Floquet multipliers mu of a perturbation field over the operator
// time SVD_T and their eigenvectors, the largest energy gain G(tau) that any
// combination of these modes reaches over each horizon tau, with the optimal
// initial condition and its response.
//
// The energy norm weighs every entry of the Arnoldi vector by the assembled
// mass of its node, for the components SVD_FIELD_U .. SVD_FIELD_S select.
// With the eigenvectors V scaled to unit energy, their Gram matrix
// M = V^H W V = F^H F (F upper triangular), a combination V y has energy
// |F y|^2, and the propagator over tau in these coordinates is
// B = F diag(exp(sigma tau)) F^-1, sigma = log(mu) / SVD_T; G(tau) is the
// square of its largest singular value.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "core/array.hpp"

namespace arnoldi_stab {

using cplx = std::complex<double>;

// The whole analysis of field K: NUM_RITZ Ritz values D_Z and their vectors
// V_Z (N x NUM_RITZ, real parts as the extraction step stores them, a
// conjugate pair as real and imaginary part in two columns).  Writes
// FIELD_PREFIX + "eigenvalues.dat" and "sqr_singular_values.dat", per
// horizon the optimal fields (SVD_SAVE, SVD_TECP) and the matrix images
// (SVD_VIZMAT).  Rewrites V_Z and D_Z in place; a failure of the dense
// algebra ends the program (status 1).
void COMPUTE_SVD(int K, int NUM_RITZ, int N, const std::string& FIELD_PREFIX, core::Array<cplx, 2>& V_Z,
                 core::Array<cplx, 1>& D_Z);

// ---- stages, for their own tests ------------------------------------------------------
// Square root of the energy weight of every Arnoldi-vector entry: sqrt(1 / INV_MG)
// of its node for the selected components, 0 for the others.
std::vector<double> ENERGY_WEIGHTS(int N);
// Horizon I (1..SVD_NUM_TAU) of the SVD settings: SVD_NUM_TAU values from
// SVD_TAU_START to SVD_TAU_END, spread linearly (SVD_TAU_LINEAR) or evenly in
// log(tau); one horizon is SVD_TAU_START.  Formed when needed, never stored.
double HORIZON(int I);
// The pair scan: a value with non-zero imaginary part followed by one of the
// same modulus and opposite imaginary part (both within 1e-11) becomes a
// pair, columns v and conj(v) built from the two real columns, the second
// value the exact conjugate of the first; every value is kept in its place.
// Prints the warnings, the dash line and the count line; returns the number
// of pairs.
int PAIR_SCAN(int NUM_RITZ, int N, core::Array<cplx, 2>& V_Z, core::Array<cplx, 1>& D_Z);

// The optimal field of the singular vector GAMMA (NCONV coefficients in the
// coordinates F y): Q0 = Re(V_Z INVF GAMMA) scaled to unit energy with the
// weights W.  False, Q0 untouched, when that energy is zero or not finite.
bool OPTIMAL_FIELD(int NCONV, int N, const core::Array<cplx, 2>& V_Z, const core::Array<cplx, 2>& INVF,
                   const cplx* GAMMA, const std::vector<double>& W, std::vector<double>& Q0);

// ---- dense kernels (each ends the program with its message on failure) --------------
// Upper Cholesky factor of the Hermitian positive definite M, lower part 0.
core::Array<cplx, 2> FACTOR_F_FROM_M(int NN, const core::Array<cplx, 2>& M);
// Inverse of a general matrix.
core::Array<cplx, 2> INV(int NN, const core::Array<cplx, 2>& F);
// F diag(LAMBDA) INVF.
core::Array<cplx, 2> MAKE_B_FROM_INVF(int NN, const core::Array<cplx, 2>& F, const core::Array<cplx, 2>& INVF,
                                      const core::Array<cplx, 1>& LAMBDA);
// Estimate of the reciprocal condition number of A in the one-norm (WHICH
// starting with "O" or "1") or the infinity-norm.
double GET_RECIPROCAL_CONDITION_NUMBER(const std::string& WHICH, int NN, const core::Array<cplx, 2>& A);

} // namespace arnoldi_stab
