// The pressure substep of one complex mode exp(i k z) on the 2D mesh, step
// by step: shared by the perturbation fields and the modes of
// spectral-element/Fourier runs, which differ only in where their levels
// live and in which operator set solves them.
#pragma once

#include <span>
#include <vector>

#include "core/array.hpp"
#include "timeint/ti_advect.hpp"

namespace ti_pressure::modes {

using core::cplx;

// A level is read where it lies: complex values (a Fourier mode's column),
// or the real and imaginary parts in arrays of their own (a perturbation
// field's levels; a part without an array is zero).
struct LevelView {
    const cplx* z = nullptr;
    const double* re = nullptr;
    const double* im = nullptr;
    LevelView() = default;
    LevelView(const cplx* values, size_t) : z(values) {}
    LevelView(const std::vector<cplx>& values) : z(values.data()) {}
    LevelView(const double* real, const double* imag) : re(real), im(imag) {}
    cplx operator[](size_t i) const { return z ? z[i] : cplx(re ? re[i] : 0.0, im ? im[i] : 0.0); }
};

// The three newest completed levels of one mode's velocity (G2 the newest),
// over the u, v and w numberings; the oldest w level is not needed.
// ORDER is the time order of the step (0: ORDER_VELOCITY): the time
// derivative takes its weights, the extrapolation of the curl term the
// pressure order that goes with it.
struct ModeLevels {
    LevelView u0, u1, u2, v0, v1, v2, w1, w2;
    int ORDER = 0;
};

// RHS(1..NUMBER_P) := -(1/DT) times the sum over the element nodes of
// WE (du/dx + dv/dy + i k w) of U, V, W, added node by node into the p
// numbering (the element derivatives of DDX_CMPLX and DDY_CMPLX, not
// averaged between elements).
// With LANES (the caller's own thread, after se_fourier::SEF_PREPARE_LANE_KERNELS
// said yes) the derivatives of the real and imaginary parts of u and v of an
// element are taken together by the element kernels of four vectors, with
// the same bits.
void poisson_rhs(double k, core::View1<const cplx> U, core::View1<const cplx> V, core::View1<const cplx> W,
                 std::span<cplx> RHS, bool LANES = false);

// The viscous part of the high-order pressure condition in element-node
// layout (NEL_NODES entries each, zero outside ELEMS_WITH_PBC): -(1/RKV)
// times the x and y components of the curl of the vorticity of the velocity
// extrapolated from levels G2 and G1 with the pressure order; in
// axisymmetric runs r times the axial and radial components of the
// cylindrical form (1/r as 1/(r + mesh::AXIS_RADIUS)).
void curl_term(double k, const ModeLevels& L, std::span<cplx> LSOL_X, std::span<cplx> LSOL_Y);
// The same on the elements ELEMENTS (numbers from 1) in place of
// ELEMS_WITH_PBC, zero elsewhere (with OUTSIDE_ZERO the caller's storage
// holds zero there already, and only the entries of ELEMENTS are written).
// LANES as for poisson_rhs (all of LSOL_X and LSOL_Y is cleared then).
void curl_term(double k, const ModeLevels& L, std::span<cplx> LSOL_X, std::span<cplx> LSOL_Y,
               std::span<const int> ELEMENTS, bool OUTSIDE_ZERO = false, bool LANES = false);
// The elements of ELEMS_WITH_PBC, in its order, that hold a node of the
// pressure-condition set with a non-zero normal: the only ones whose curl
// terms add_high_order_condition weights by anything but zero (the other
// nodes of the set lie inside the mesh).  Kept per thread until the next
// call, or the held list while one is held.
std::span<const int> elements_read_by_condition();
// The nodes of the pressure-condition set (numbers from 1, ascending) with a
// non-zero normal: the only ones add_high_order_condition changes.  Kept
// per thread until the next call, or the held list while one is held.
std::span<const int> nodes_read_by_condition();
// With HOLD, the lists are found once from the mesh and the condition's set
// and every later call returns them (the substeps of a call of steps, on any
// thread of its teams), until the next call; HOLD false drops them.  Made and
// dropped outside every team.
void HOLD_CONDITION_ELEMENTS(bool HOLD);

// At every node of the pressure-condition set, RHS at its p dof gains the
// weighted normal component of (ADV + LSOL - du/dt), du/dt the backward
// difference of the levels at the step's order (radius-weighted in
// axisymmetric runs); all new values are formed before any is stored.  With
// SKIP_AXIS_NODES (the modes of axisymmetric Fourier runs) a node whose p dof
// lies on the axis (beyond NMH_OFFAXIS_P) receives nothing.
void add_high_order_condition(const ModeLevels& L, std::span<const cplx> LSOL_X, std::span<const cplx> LSOL_Y,
                              core::View1<const cplx> ADV_U_RHS, core::View1<const cplx> ADV_V_RHS,
                              std::span<cplx> RHS, bool SKIP_AXIS_NODES = false);

// The same for explicit terms and a right-hand side known to be real.
void add_high_order_condition(const ModeLevels& L, std::span<const cplx> LSOL_X, std::span<const cplx> LSOL_Y,
                              core::View1<const double> ADV_U_RHS, core::View1<const double> ADV_V_RHS,
                              std::span<double> RHS, bool SKIP_AXIS_NODES = false);

// The gradient of the pressure P: PX and PY the WE-weighted means of the
// element derivatives at the u and v dofs, PZ = i k P at the w dofs.
// LANES as for poisson_rhs.
void pressure_gradient(double k, core::View1<const cplx> P, core::View1<cplx> PX, core::View1<cplx> PY,
                       core::View1<cplx> PZ, bool LANES = false);

// One part of poisson_rhs: RHS(1..NUMBER_P) := -(1/DT) times the sum over
// the element nodes of WE (dU/dx + dV/dy - k W_IMAG).  The real part of a
// mode's right-hand side takes the real U, V and the imaginary part of w;
// the imaginary part the imaginary U, V, the real part of w and -k.
void poisson_rhs_real(double k, core::View1<const double> U, core::View1<const double> V,
                      core::View1<const double> W_IMAG, core::View1<double> RHS);
// pressure_gradient of a real pressure P: the real parts of PX and PY (their
// imaginary parts are left as they are) and PZ = i k P.
// THEN is called for the entries of PX (K 0), PY (1) and PZ (2) as the
// assembly's team makes them final (ti_advection::EntryStep).
void pressure_gradient_real(double k, core::View1<const double> P, core::View1<cplx> PX, core::View1<cplx> PY,
                            core::View1<cplx> PZ, ti_advection::EntryStep THEN = {});

} // namespace ti_pressure::modes
