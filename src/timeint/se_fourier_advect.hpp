// The pseudo-spectral advection term of spectral-element/Fourier runs, loop by
// loop (module SE_FOURIER).  ADVECTION_RHS_SE_FOURIER (se_fourier.hpp) runs
// them in this order: SEF_MODAL_GRADIENTS, the backward transforms, one
// velocity and (with the scalar) one scalar product loop, the forward
// transforms, SEF_RETURN_VELOCITY_MODES and SEF_RETURN_SCALAR_MODES (with a
// real mean mode it takes the real-data form of the same steps instead, see
// se_fourier.hpp).  The code is split by concern over se_fourier_advect.cpp
// (the driver), se_fourier_advect_gradients.cpp, se_fourier_advect_products.cpp,
// se_fourier_spanwise_sums.cpp and se_fourier_library_blocks.cpp;
// se_fourier_advect_internal.hpp says what each holds.
//
// Transform vectors.  Each holds NADV x count complex values, count being the
// dof count of the variable it follows (its name says which: U_G and DUDX_G
// follow u, DSDZ_G the scalar, ...): value (n, p) of dof n in column p sits
// at [(p - 1)*count + n - 1].  Before the backward transforms column p holds
// the coefficient of spanwise wavenumber index p - 1, read as p - 1 - NADV in
// the upper half; after them it holds the values on plane p.  With
// M = NPLANES/2, columns 1..M + 1 carry the stored modes, column NADV - k + 2
// the conjugate of column k (k = 2..M + 1), and the columns between them are
// zero.
//
// Every loop runs in a parallel region of its own with a static schedule on a
// team of core::team_for threads, from a caller outside any parallel region;
// every value is computed by one thread in an order that does not depend on
// the team, so any team size gives the same bits.
#pragma once

#include <complex>
#include <span>

#include "timeint/se_fourier.hpp"

namespace se_fourier {

using cplx = std::complex<double>;

// The transform vectors of one evaluation.  The scalar's four are empty
// without the scalar.  The modes of the scalar are read from its modal array
// directly (they are not transformed), so no vector stages them.
struct AdvectionVectors {
    std::span<cplx> U_G, V_G, W_G;
    std::span<cplx> DUDX_G, DUDY_G, DUDZ_G, DVDX_G, DVDY_G, DVDZ_G, DWDX_G, DWDY_G, DWDZ_G;
    std::span<cplx> DSDX_G, DSDY_G, DSDZ_G;
    std::span<cplx> FU_G, FV_G, FW_G, FS_G;
};

// The pool of transform vectors, sized for NADV and the dof counts as they
// stand (with the scalar's four when `scalar`).  The storage is kept from
// call to call and grows (or is made anew) only when a size changes; its
// content is whatever the last evaluation left.  Not enough memory ends the
// program with status 1 after an error line.
AdvectionVectors advection_vectors(bool scalar);

// Fills every entry that the backward transforms read: for each stored mode k
// (column k) the modal values of u, v and w, the spanwise derivatives
// (0, beta_k)*value with beta_k = SEF_Z_OMEGAS(k), and the x and y
// derivatives as mass-weighted means over the elements at each dof (the
// element derivatives of DDX_CMPLX and DDY_CMPLX, bit for bit, times WE,
// added node after node in element order, then times INV_MG_U .. INV_MG_W);
// the same derivatives of the scalar when S_G_IN is given; then the mirror
// columns of modes 2..M + 1 and the zero band.  The product vectors are not
// touched.  One mode of one field per iteration of the loop.
void SEF_MODAL_GRADIENTS(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                         const ModalArray* S_G_IN, const AdvectionVectors& vectors);

// -(u.grad)u on the planes, one iteration per geometry node and plane:
// FU_G = -[(u DUDX_G + v DUDY_G) + w DUDZ_G], likewise FV_G and FW_G, each at
// the dof of its own numbering; the axisymmetric variant multiplies the
// spanwise terms by R = ONE_ON_R_AND_ZERO_AXIS_X (1 on the axis) and adds the
// curvature terms: FV_G = -[(u DVDX_G + v DVDY_G) + (w (DVDZ_G - w)) R],
// FW_G = -[(u DWDX_G + v DWDY_G) + (w (DWDZ_G + v)) R].  Complex products in
// full.  Each dof is written from one geometry node only, the node
// INDX_U_TO_X (INDX_V_TO_X, INDX_W_TO_X) gives for it, so periodic partner
// nodes never store to one dof twice and every dof is written.
void SEF_VELOCITY_PRODUCTS_AXI(std::span<cplx> FU_G, std::span<const cplx> U_G, std::span<const cplx> DUDX_G,
                               std::span<const cplx> V_G, std::span<const cplx> DUDY_G,
                               std::span<const cplx> W_G, std::span<const cplx> DUDZ_G, std::span<cplx> FV_G,
                               std::span<const cplx> DVDX_G, std::span<const cplx> DVDY_G,
                               std::span<const cplx> DVDZ_G, std::span<cplx> FW_G,
                               std::span<const cplx> DWDX_G, std::span<const cplx> DWDY_G,
                               std::span<const cplx> DWDZ_G, int NUMBER_U, int NADV, int NUMBER_V,
                               int NUMBER_W);
void SEF_VELOCITY_PRODUCTS(std::span<cplx> FU_G, std::span<const cplx> U_G, std::span<const cplx> DUDX_G,
                           std::span<const cplx> V_G, std::span<const cplx> DUDY_G, std::span<const cplx> W_G,
                           std::span<const cplx> DUDZ_G, std::span<cplx> FV_G, std::span<const cplx> DVDX_G,
                           std::span<const cplx> DVDY_G, std::span<const cplx> DVDZ_G, std::span<cplx> FW_G,
                           std::span<const cplx> DWDX_G, std::span<const cplx> DWDY_G,
                           std::span<const cplx> DWDZ_G, int NUMBER_U, int NADV, int NUMBER_V, int NUMBER_W);

// -(u.grad)s on the planes, one iteration per scalar dof and plane, with u,
// v and w at the dofs INDX_S_TO_U .. INDX_S_TO_W give:
// FS_G = -[(u DSDX_G + v DSDY_G) + w DSDZ_G], the spanwise term times
// R = ONE_ON_R_AND_ZERO_AXIS_S in the axisymmetric variant.
void SEF_SCALAR_PRODUCTS_AXI(std::span<cplx> FS_G, std::span<const cplx> U_G, std::span<const cplx> DSDX_G,
                             std::span<const cplx> V_G, std::span<const cplx> DSDY_G, std::span<const cplx> W_G,
                             std::span<const cplx> DSDZ_G, int NUMBER_S, int NADV, int NUMBER_U, int NUMBER_V,
                             int NUMBER_W);
void SEF_SCALAR_PRODUCTS(std::span<cplx> FS_G, std::span<const cplx> U_G, std::span<const cplx> DSDX_G,
                         std::span<const cplx> V_G, std::span<const cplx> DSDY_G, std::span<const cplx> W_G,
                         std::span<const cplx> DSDZ_G, int NUMBER_S, int NADV, int NUMBER_U, int NUMBER_V,
                         int NUMBER_W);

// Columns 1..NPLANES/2 + 1 of the forward-transformed products copied,
// unchanged, into the columns of the modal results; the other columns are
// dropped (the truncation of the two-thirds rule).
void SEF_RETURN_VELOCITY_MODES(std::span<const cplx> FU_G, std::span<const cplx> FV_G,
                               std::span<const cplx> FW_G, ModalArray& FU_G_IN, ModalArray& FV_G_IN,
                               ModalArray& FW_G_IN);
void SEF_RETURN_SCALAR_MODES(std::span<const cplx> FS_G, ModalArray& FS_G_IN);

// Element derivatives of several vectors at once.  The planar kernels of
// spatial_derivs run the same small matrix products for every vector; these
// take four real vectors of one element together, a lane each, and give
// every lane the bits of gradient_real on that vector alone.
// SEF_PREPARE_LANE_KERNELS makes the elements' metric verdicts for the mesh
// as it stands and says whether the kernels serve the run (quadrilaterals,
// the tensor-product derivatives, N from 2 to 16, finite metric terms).
// Called from outside any parallel region.
bool SEF_PREPARE_LANE_KERNELS();
// The x and y derivatives DX and DY of the four vectors A (lane l of local
// node j at A[j][l]) of element E; only after a preparation that served.
void SEF_ELEMENT_GRADIENTS_4(int E, const double (*A)[4], double (*DX)[4], double (*DY)[4]);

// Batched transform calls that ADVECTION_RHS_SE_FOURIER has made since the
// program started.
struct TransformCalls {
    long backward = 0;
    long forward = 0;
};
extern TransformCalls SEF_TRANSFORM_CALLS;

// Whether runs whose rows are too long for the direct sums, with u, v and w
// on one numbering, take the library's transforms a block of dofs at a time
// from modes to modes (true, the default) or as whole plane vectors (false;
// kept for comparisons in the benchmarks).
extern bool SEF_LIBRARY_BLOCK_PASS;

} // namespace se_fourier
