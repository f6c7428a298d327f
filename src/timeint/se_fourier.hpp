// Spectral-element/Fourier runs (modules SE_FOURIER_DATA and SE_FOURIER): the
// modal fields, the spanwise plane positions and transform plans that the
// FOURIER command creates, the INIT fill of the modal fields, the noise of
// RAND, and the pseudo-spectral advection term (its loops in
// se_fourier_advect.hpp).
//
// Modal fields are complex arrays of (degree of freedom, NPLANES/2 + 1):
// column k holds spanwise mode k - 1 as the forward transform (scale 1/NADV)
// of the values on the NADV planes gives it.  _G3 is the newest history
// level, _G0 the oldest; the pressure has the one level PF_G.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "core/array.hpp"
#include "platform/fft.hpp"

namespace se_fourier_data {

using cplx = std::complex<double>;
using ModalArray = core::Array<cplx, 2>;

extern ModalArray UF_G0, UF_G1, UF_G2, UF_G3;
extern ModalArray VF_G0, VF_G1, VF_G2, VF_G3;
extern ModalArray WF_G0, WF_G1, WF_G2, WF_G3;
extern ModalArray SF_G0, SF_G1, SF_G2, SF_G3;   // only with the scalar
extern ModalArray PF_G;

// z of plane j = SEF_SPAN*(j - 1)/NADV for j = 0..NADV; planes 1..NADV are
// the physical planes (element 0, -SEF_SPAN/NADV, is never read).
extern core::Array<double, 1> SEF_Z_COORDS;

// Transforms of length NADV, batched over the rows of the u, v, w, s and
// geometry numberings, and over one contiguous vector (DFT_DESC_SINGLE).
extern fft::DftPlan DFT_DESC_U, DFT_DESC_V, DFT_DESC_W, DFT_DESC_S, DFT_DESC_X, DFT_DESC_SINGLE;

} // namespace se_fourier_data

namespace se_fourier {

using se_fourier_data::ModalArray;

// Stored modes and transform length of a Fourier run with the given plane
// count and dealiasing: NPLANES/2 + 1 and 3*(NPLANES/2) or NPLANES + 2.
// False when a count, or the byte size of a modal array or of a batched
// transform array of the largest numbering, does not fit in a signed 32-bit
// integer.
bool fourier_counts_fit(std::int64_t nplanes, bool two_thirds, std::int64_t largest_rows);

// Makes the transform plans from NADV and the node counts, replacing (and
// releasing) the plans of an earlier call; no s plan without the scalar.  A
// plan that cannot be made ends the program with status 1.  Prints nothing
// otherwise.
void SEF_INIT_DFT_DESCRIPTOR();

// Creates the modal storage for NPLANES, NADV and SEF_SPAN: fresh _G0 levels;
// the G3, G2, G1 levels and PF_G kept with their values when they exist
// (re-created with columns 1..min(old, new) copied and the rest zero when
// their column count differs from NPLANES/2 + 1), else created zero with the
// 2D level (when it exists) in the real part of column 1, which is then
// released; the plane table rebuilt.  An allocation that fails ends the
// program with status 1.  Prints nothing otherwise.
void SEF_INIT_FOURIER_COMPUTATION();

// The INIT fill: the initial modal fields (left as they are after a LOAD, the
// configuration's initial-field expressions sampled on the planes, or zero),
// the oldest levels cleared, then the static Dirichlet values (equal on the
// three levels) and the transient ones at TIME, TIME - DT and
// (TIME - DT) - DT, pressure at TIME only.  Prints nothing: an initial field
// with spanwise content beyond the stored modes (sampled midway between the
// planes too) leaves its warning for SEF_REPORT_DROPPED_CONTENT.
void INITIALIZE_FLOW_VECTORS_FOURIER3D();
// Prints, once, the warnings of the last fill.
void SEF_REPORT_DROPPED_CONTENT();

// The Dirichlet values of one variable at time T in modal form: for each dof
// d = INDICES(1..COUNT), in order, the expression HANDLES(TYPES(d)) is
// evaluated on planes 1..NADV at (T, x, y of node TO_X(d), z of the plane,
// p = 0, RKV, sr = 0) into WORK (NADV entries), transformed forward in place
// with DFT_DESC_SINGLE, and its columns 1..NPLANES/2 + 1 stored in row d of
// TARGET.  A failed evaluation counts as 0.0.  Used by the INIT fill and by
// the step loop for the values of each new time.
void SEF_SAMPLE_DIRICHLET_MODES(ModalArray& TARGET, double T, int COUNT, const core::Array<int, 1>& INDICES,
                                const core::Array<int, 1>& TYPES, const core::Array<int, 1>& HANDLES,
                                const core::Array<int, 1>& TO_X, std::span<std::complex<double>> WORK);

// The configured Dirichlet values written into the modal fields as the
// initialisation writes them (static values on the three newest levels,
// time-dependent ones at TIME, TIME - DT, TIME - 2 DT, the pressure's at
// TIME, the scalar's when active): a flow loaded into a running
// spectral-element/Fourier computation takes them.  Nothing before the
// modal fields and the transform exist.
void SEF_IMPOSE_DIRICHLET_MODES();

// Adds uniform noise to the newest modal velocity (and scalar) level: to
// column MODE + 1 with amplitude LEVEL, or for MODE < 0 to every column k with
// amplitude LEVEL*(H - k + 1)/H, H = NPLANES/2; the mean mode's imaginary
// parts and the Dirichlet rows keep their values.  Re-seeds the program's
// generator from the clock first.  Needs initialised modal fields and
// NPLANES >= 2.
void SEF_RAND(double LEVEL, int MODE);

// The advection term -(u.grad)u, and -(u.grad)s with the scalar, of every
// stored mode, always in convective form: the modes and their gradients laid
// out over NADV coefficient columns with conjugate mirror columns,
// transformed to the NADV planes (one batched call per vector), multiplied
// node by node (with the 1/r factors and curvature terms of the cylindrical
// form when AXISYMMETRIC), transformed back and truncated to columns
// 1..NPLANES/2 + 1, which overwrite the results FU_G_IN, FV_G_IN, FW_G_IN
// (and FS_G_IN).  The scalar is handled when SCALAR_ACTIVE is set and both
// of its arrays are given; otherwise FS_G_IN is not touched.  The arrays
// have the shape of the modal fields; in one process the inputs are only
// read (across processes, where each rank holds its own modes of the
// inputs, the other ranks' columns of the inputs are written where the
// products read them: the inputs must be modifiable arrays).  Adds the
// wall time of the transforms to TIME_DFT.  Needs the transform plans of
// the current NADV and counts, and the mass weights, inverse masses,
// derivative operators, radial factors and SEF_Z_OMEGAS of INIT.  Called
// from outside any parallel region.  When the mean mode of every transformed
// vector is real (every real flow) the planes hold real values: real-data
// transforms (direct sums over the stored modes for short rows) and real
// products then serve, with the same results to rounding; where u, v and w
// (and the scalar) share one numbering, blocks of dofs go from modes to
// modes through the sums and products on the team, and TIME_DFT gains the
// calling thread's time in the sums.
void ADVECTION_RHS_SE_FOURIER(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                              ModalArray& FU_G_IN, ModalArray& FV_G_IN, ModalArray& FW_G_IN,
                              const ModalArray* S_G_IN = nullptr, ModalArray* FS_G_IN = nullptr);

} // namespace se_fourier
