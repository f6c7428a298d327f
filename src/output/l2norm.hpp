// Norms and energies of the velocity over the domain (module L2NORM): the L2
// command's integral of u^2 + v^2 + w^2 and the ENERGYF command's integral of
// the squared moduli of every stored Fourier mode.
#pragma once

#include <complex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"
#include "timeint/se_fourier.hpp"

namespace l2norm {

using cplx = std::complex<double>;

// The title of the column of Fourier mode k (0-based): 19 blanks, "E_" and
// "k" with the mode in three digits (E_k000, E_k042); "k***" from 1000 on.
std::string mode_title(int mode);

// The full spanwise spectrum of a modal field at the NUMBER_X geometry nodes,
// laid out slot by slot for one batched backward transform of length NADV:
// entry (j - 1)*NUMBER_X + n (from 0) of OUT is slot j of node n.  Slot m + 1
// holds mode m of row INDX(n) of F, slot NADV - m + 1 its conjugate (m >= 1),
// for the modes 0..NPLANES/2 that F stores; every other slot is zero.  OUT
// holds NUMBER_X * NADV values.
void FILL_SPECTRUM(const se_fourier_data::ModalArray& F, const core::Array<int, 1>& INDX, std::span<cplx> OUT);

// The squared velocity magnitude of a Fourier run integrated across the span
// at every geometry node: SEF_SPAN times the mean over the NADV planes of
// u^2 + v^2 + w^2 (the real parts of the plane values), times the radius in
// axisymmetric runs.  VEL_MAG_SQR holds NUMBER_X values.
void SEF_VEL_MAG_SQR(std::span<double> VEL_MAG_SQR);

// L2: the integral of u^2 + v^2 + w^2 over the domain (no root, no half) of
// the base flow, or of perturbation field FIELD (1..NPERT) on 2D meshes, with
// 2 pi r in axisymmetric runs, across the span in Fourier runs.  Appends TIME
// and the value to the file (G25.17), prints the file line with the value,
// and returns the value.  A file that cannot be written is reported.
double WRITE_L2NORM(std::string_view FILENAME, int FIELD);

// The L2 integral alone, as WRITE_L2NORM forms it.
double L2_INTEGRAL(int FIELD);

// ENERGYF: for every stored mode of a Fourier run the integral over the mesh
// of |u_k|^2 + |v_k|^2 + |w_k|^2, appended with TIME to the file.  False when
// the file could not be written (reported on the console).
bool SE_FOUR_MODE_ENERGIES(std::string_view FILENAME);

// ---- integrals of user expressions (INT and INTF) ------------------------------

// The names an integrand may use, in the order of its 20 values.
inline constexpr const char* INTEGRAND_VARIABLES =
    "t x y z p rkv sr u v w dudx dudy dudz dvdx dvdy dvdz dwdx dwdy dwdz s";

// The x and y derivatives of one Fourier mode of a field over the numbering
// G (n degrees of freedom; F, DX and DY hold the mode's n values): in every
// element the element derivatives of F's nodal values, weighted with WE and
// added node by node at their degree of freedom (an element that holds one
// degree of freedom at two nodes adds both), then every degree of freedom
// multiplied by INV_MG, the inverse of WE assembled the same way.  DX and DY
// are overwritten.  VALS, D1 and D2 are scratch of NPEREL values.
void MODE_GRADIENT(std::span<const cplx> F, const core::Array<int, 2>& G, const core::Array<double, 1>& INV_MG,
                   std::span<cplx> DX, std::span<cplx> DY, std::span<cplx> VALS, std::span<cplx> D1,
                   std::span<cplx> D2);

// INT: the integral over the domain of the expression FN_STR of the 20
// integrand variables (user variables substituted, last defined first), for
// the base flow or perturbation field FIELD (1..NPERT, else the base flow);
// in Fourier runs over the NADV physical planes and one span.  Prints the
// parsed-function line, appends TIME and the integral to the file and prints
// the file line with the value.  A blank file name, or a file that cannot be
// written, is reported in one line; with a blank name nothing is computed.
// An expression that does not compile, or whose value is not a finite number
// at some node (a division by zero), is refused with an "Error!" line that
// names it, and nothing is written.  Returns the integral (0 when nothing
// was computed or written).
double EVALUATE_INTEGRAL(std::string_view FILE_NAME, std::string_view FN_STR, int FIELD);

// INTF: for every stored mode of a Fourier run SEF_SPAN times the integral
// over the mesh (times r when axisymmetric) of the expression evaluated with
// the moduli of the mode's u, v, w and their nine derivatives, z the plane of
// the mode's number, p, sr and s zero; one line of TIME and the integrals
// appended to the file.  Failures as EVALUATE_INTEGRAL.  Returns the
// integrals (empty when nothing was computed).
std::vector<double> EVALUATE_INTEGRAL_EACH_FOURIER_MODE(std::string_view FILE_NAME, std::string_view FN_STR);

} // namespace l2norm
