// Interior solves of the condensed systems through one eigenbasis per
// element (module STATIC_CONDENSATION).
//
// With GLL quadrature an element's interior mass M is diagonal, so every
// operator the element carries has an interior block A = K + sigma M with
// one stiffness block K: the pressure (sigma 0, or the wavenumber's square
// of a Fourier mode), the velocity and scalar Helmholtz operators (the mass
// term of the time step added).  One symmetric eigenproblem,
// M^-1/2 K M^-1/2 = Q diag(l) Q^T, Q orthogonal, diagonalises all of them:
//   A^-1 = S D S^T,   S = M^-1/2 Q,   D = diag(1 / (l + sigma)),
// and since the boundary coupling K_BI carries no mass term, P = K_BI S
// serves every sigma too.  The condensation and the recovery of one
// element then read
//   y   = D S^T f_I             the interior right-hand side in the basis
//   g_B = g_B - P y             the condensed term K_BI A^-1 f_I
//   u_I = S (y - D P^T u_B)     the interior solution A^-1 (f_I - K_IB u_B)
// S and P are made once per element for every operator and mode; an
// operator adds only its NI diagonal entries per element, so a set of
// operators reads one NI x NI and one NB x NI block per element where
// stored inverses read an interior triangle and a recovery block each.
// The products take twice the interior work of a stored inverse: the
// basis pays where it replaces many operators' blocks (a Fourier run's
// modes), whose reads it saves.

// Each product keeps the fixed order of its terms of condense_kernels.hpp,
// so a vector's result is the same bits whichever vectors go with it; the
// vectors (right-hand sides of one operator, or of several, each with its
// own diagonal) lie in the products' lanes.
//
// Rounding: a double eigensolver's vectors carry its backward error, about
// the rounding of l's largest entry, and a definite interior's solve
// multiplies that by its condition (ten to fifty times the stored
// inverse's error for the pressure at N 9 to 13).  The build therefore
// takes the vectors to the rounding of their own entries by Jacobi sweeps
// in extended precision from the double solver's; the products then keep
// the stored inverse's accuracy on square, thin (1000:1), stretched and
// curved elements against a solve in extended precision, within 1e-15 to
// 5e-15 of the largest entry (tests/condense/test_interior_eigen.cpp).
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace static_condensation {

struct InteriorEigenbasis {
    int ni = 0;                  // interior nodes per element
    int nb = 0;                  // boundary nodes per element
    int nelem = 0;
    std::vector<double> S;       // per element ni x ni: M^-1/2 Q, column c for l_c; element e at (e-1) ni ni
    std::vector<double> P;       // per element nb x ni: K_BI S; element e at (e-1) nb ni
    std::vector<double> lambda;  // per element ni eigenvalues, smallest first; element e at (e-1) ni
    const double* basis(int e) const { return S.data() + static_cast<size_t>(e - 1) * ni * ni; }
    const double* coupling(int e) const { return P.data() + static_cast<size_t>(e - 1) * nb * ni; }
    const double* eigenvalues(int e) const { return lambda.data() + static_cast<size_t>(e - 1) * ni; }
};

// The most interior nodes per element the basis takes (its products use
// the kernels' octet sums, and the build its own dense eigensolver work).
constexpr int EIGEN_MOST_INTERIOR = 1024;

// Whether the set-ups build the basis for runs of many operator blocks
// (element_condense.cpp); while false every element reads its stored
// blocks.  False by default: the steps solve each operator's vectors in an
// element pass of their own, and there the basis's products cost more than
// the block reads they save (the cylinder's SE/Fourier run, 16 modes at
// N 9 and 8 at N 13, one core: 1.0 to 1.2 times the time per step of the
// stored blocks, peak memory 1 % lower at N 9 and 5 % higher at N 13).
// The basis pays where one element pass takes the vectors of several
// operators in its lanes (bench/bench_condense_kernels.cpp, BM_ElementSolve:
// sixteen operators at half the time of their stored blocks).
extern bool eigen_form_allowed;

// Element e's basis (1 <= e <= b.nelem) from its interior stiffness block
// KII (ni x ni, column by column, symmetric: the lower triangle is read),
// its interior mass weights m (ni) and its boundary coupling KBI (nb x ni).
// False, leaving the element's entries zero, where a weight is not positive
// and finite, the eigensolver fails or an eigenvalue is not finite.
bool BUILD_ELEMENT_EIGENBASIS(InteriorEigenbasis& b, int e, const double* KII, const double* m, const double* KBI);

// A basis for NELEM elements of NI interior and NB boundary nodes (entries
// zero until BUILD_ELEMENT_EIGENBASIS fills them); null for NI or NB below
// 8, NI above EIGEN_MOST_INTERIOR or NELEM below 1.
std::unique_ptr<InteriorEigenbasis> MAKE_INTERIOR_EIGENBASIS(int NI, int NB, int NELEM);

// The diagonal of one operator, 1 / (l + sigma) for every element
// (nelem x ni entries into d, element e at (e-1) ni); false (d unchanged)
// where some l + sigma is not positive, the operator then not definite.
bool EIGEN_DIAGONAL(const InteriorEigenbasis& b, double sigma, std::span<double> d);

// Work entries of the products for K vectors.
long eigen_work_size(int K, int ni, int nb);

// Condensation of element e for K vectors: y_k := D_k S^T f_k (ni entries
// at y + k ldy) and yb_k := P y_k (nb entries at yb + k ldyb), f_k at
// f + k ldf; D_k the element's piece of vector k's diagonal (the ni entries
// at d + k ldd, ldd 0: one diagonal for all; d is the operator's whole
// diagonal, EIGEN_DIAGONAL's, element e's piece read at (e-1) ni).  y may
// be f itself.
template <int K>
void eigen_condense(const InteriorEigenbasis& b, int e, const double* d, long ldd, const double* f, int ldf,
                    double* y, int ldy, double* yb, int ldyb, double* work);

// Recovery of element e for K vectors: u_k := S (y_k - D_k P^T ub_k), y_k
// the condensation's (ni at y + k ldy), ub_k the element's boundary values
// (nb at ub + k ldub); u_k (ni at u + k ldu) may be y_k itself.
template <int K>
void eigen_recover(const InteriorEigenbasis& b, int e, const double* d, long ldd, const double* y, int ldy,
                   const double* ub, int ldub, double* u, int ldu, double* work);

// The interior solve alone, u_k := A_k^-1 f_k.
template <int K>
void eigen_interior(const InteriorEigenbasis& b, int e, const double* d, long ldd, const double* f, int ldf,
                    double* u, int ldu, double* work);

} // namespace static_condensation
