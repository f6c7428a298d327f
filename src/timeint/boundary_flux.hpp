// The boundary fluxes of the Helmholtz and pressure solves, one routine per
// kind for every variable and every kind of run:
//
//  - the prescribed normal gradient (a boundary expression of the
//    configuration) at the nodes of a prescribed-gradient set of u, v, w, p
//    or s;
//  - the pressure outlet term, the normal derivative of the pressure itself,
//    at the nodes of its outlet set;
//  - the velocity outlet's convective condition du/dt + du/dn = 0, whose
//    implicit part the Helmholtz operators carry (operators/element_outlet)
//    and whose history part is added here.
//
// A flux is computed per entry J of the set, FLUX[J] (1-based), as the
// boundary quadrature of the test function times the normal derivative:
// each part of a prescribed-gradient node adds its weight times its own
// boundary's gradient; a pressure outlet node takes its weighted normal
// times the gradient of the element recorded for it.  In axisymmetric runs
// the boundary integrals carry the radius y of the node, as the volume
// integrals do.  In spectral-element/Fourier runs each mode takes the flux of
// its own spanwise coefficient: the prescribed gradient sampled on the NADV
// planes and transformed as the modal fields are (an expression that does
// not read z gives the mean mode alone), the outlet terms those of the
// mode's own columns.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "core/array.hpp"
#include "timeint/neumann_sets.hpp"

namespace boundary_flux {

using cplx = std::complex<double>;
using ti_initialization::BC_NODE_SET;

// The prescribed gradients of a set, the expression of each tag being
// HANDLES(tag) (a tag out of range, or a handle naming no function, gives
// 0), evaluated at "t x y z p rkv sr" = (TIME, the node, P(INDX_P(J)) or
// 0 when P is empty, RKV, 0); FLUX[1 .. count].  TIME is the time of the
// level being solved: every step moves it there before its solves.  A part's value is kept
// from call to call and evaluated again only when the variables its
// expression reads have changed.
void prescribed_flux(const BC_NODE_SET& set, const core::Array<int, 1>& HANDLES, core::View1<const double> P,
                     double* FLUX);
// prescribed_flux on a team: prescribed_flux_ready on the calling thread
// before the team starts, then prescribed_flux_block by thread t of every nt
// of it, each its own block of the entries (each entry's parts and kept
// values are its own): the same FLUX, bit for bit, once every thread is done.
// Sets found at once on a team are of different kinds (values are kept per
// kind).
void prescribed_flux_ready(const BC_NODE_SET& set);
void prescribed_flux_block(const BC_NODE_SET& set, const core::Array<int, 1>& HANDLES, core::View1<const double> P,
                           double* FLUX, int t, int nt);

// The same for every stored mode of a spectral-element/Fourier run, p = 0:
// MODAL[(J - 1) * MODES + K - 1] the flux of mode K at entry J, MODES =
// NPLANES/2 + 1.  Needs the plane table and the single transform.
void prescribed_flux_modes(const BC_NODE_SET& set, const core::Array<int, 1>& HANDLES, std::vector<cplx>& MODAL);

// The outlet term of field F (over the numbering GLOBAL_NUMBER of the set's
// variable) at every entry of an outlet set: the derivatives of the elements
// ELEMS(1 .. NUM_ELEMS) at their nodes, a node reading those of its recorded
// element (zero when that element is not listed); FLUX[1 .. count].
void outlet_flux(const BC_NODE_SET& set, const core::Array<int, 1>& ELEMS, int NUM_ELEMS,
                 const core::Array<int, 2>& GLOBAL_NUMBER, core::View1<const double> F, double* FLUX);

// The outlet term of column F (complex, over the numbering) of one mode:
// the real and the imaginary parts apart; FLUX[1 .. count].
void outlet_flux_mode(const BC_NODE_SET& set, const core::Array<int, 1>& ELEMS, int NUM_ELEMS,
                      const core::Array<int, 2>& GLOBAL_NUMBER, core::View1<const cplx> F, cplx* FLUX);

// The history part of the convective outlet condition (element_outlet.cpp)
// of one velocity component, added into RHS (1-based over the component's
// numbering GLOBAL_NUMBER): at each node of an outlet side,
//   RKV / DT * OUTLET_COEFF * weight * (a_0 G2 + a_1 G1 + a_2 G0)
// with the weights of the operators' boundary mass (times r in axisymmetric
// runs) and a_0, a_1, a_2 the time scheme's weights of the history levels
// at time order ORDER; G2 is the newest level.
void convective_outlet_flux(const core::Array<int, 2>& GLOBAL_NUMBER, int ORDER, core::View1<const double> G2,
                            core::View1<const double> G1, core::View1<const double> G0, double* RHS);
void convective_outlet_flux(const core::Array<int, 2>& GLOBAL_NUMBER, int ORDER, core::View1<const cplx> G2,
                            core::View1<const cplx> G1, core::View1<const cplx> G0, cplx* RHS);

// The flux of the continuity condition at the outflow sides (Dirichlet
// pressure) of a velocity component's gradient or outlet set: the normal
// component's normal gradient that keeps the divergence of the extrapolated
// estimate (order ORDER) zero at the side, in place of the zero gradient
// that the component's function gives (a gradient set, at the nodes whose
// boundary gives this component the constant 0, whatever the other
// components are given; a gradient given other than 0 is taken as it
// stands) or that the convective condition relaxes to (an outlet set),
// added into RHS.  Nothing with gvar_outflow_gradient zero.
void outflow_continuity_flux(const BC_NODE_SET& set, int ORDER, double* RHS);
// The same for several sets at once, set SETS[s] into RHS[s] (the same bits
// as one call per set, in their order): each element the sets read is laid
// out once for all of them.
void outflow_continuity_fluxes(std::span<const BC_NODE_SET* const> SETS, std::span<double* const> RHS, int ORDER);
// The same from the given history levels (newest first) of u, v and w;
// W_FACTOR w adds to the divergence (a perturbation field's spanwise term),
// 0 where w has no part in it (planar and axisymmetric base flows).
struct ContinuityLevels {
    core::View1<const double> U[3], V[3], W[3];
    double W_FACTOR = 0.0;
    // The functions of the components' given gradients by tag (none: zero
    // gradients, as for perturbation fields and outlets).
    const core::Array<int, 1>* HANDLES[3] = {nullptr, nullptr, nullptr};
};
void outflow_continuity_flux(const BC_NODE_SET& set, const ContinuityLevels& LEVELS, int ORDER, double* RHS);
// Whether the set has outflow sides (a normal other than zero).
bool has_outflow_sides(const BC_NODE_SET& set);
// The same for one mode of a spectral-element/Fourier run of wavenumber
// BETA (the divergence's term i BETA w), from the mode's columns of the
// history levels LEVELS[c][q] of u, v and w (newest first), into RHS.
void outflow_continuity_flux_mode(const BC_NODE_SET& set, const core::View1<const cplx>* const* LEVELS,
                                  double BETA, int ORDER, cplx* RHS);

// RHS(own index of J) += FLUX[J] for every entry J of the set.
template <typename T>
void add_to(const BC_NODE_SET& set, const T* FLUX, T* RHS) {
    const core::Array<int, 1>& own = set.INDX_OWN();
    const int count = set.count();
    for (int J = 1; J <= count; ++J) {
        const int n = own(J);
        RHS[n] = RHS[n] + FLUX[J];
    }
}

} // namespace boundary_flux
