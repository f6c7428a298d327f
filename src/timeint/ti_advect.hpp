// Base-flow advection (module TI_ADVECTION): the explicit advection term
// -(u.grad)u of the base velocity and -(u.grad)S of the scalar.
//
// Element terms return plain nodal values of one element, sign included, not
// weighted.  The velocity forms follow ADVECTION_FORM: 1 convective, 2
// rotational (convective in axisymmetric runs), every other value
// skew-symmetric.  In axisymmetric runs (x axial, y = r radial) a 1/r term is
// added only at nodes whose LOCAL_Y exceeds mesh::AXIS_RADIUS (strictly;
// the single-precision 1e-11 of the mesh's largest radius); nodes on the
// axis get none and no limit value.  The velocity gradients come from the element gradient arrays
// DUDX_EL3 .. DWDY_EL3 of the flow vector set, which the caller fills;
// derivatives of products are taken here with the element derivatives.
//
// Assemblies return, at every degree of freedom of the result's numbering,
// the WE-weighted mean of the element values over the element nodes that
// carry it; the previous content of the results is irrelevant, and inputs and
// results must not overlap.  The velocity assemblies run their element loop
// on NUM_THREADS threads while PARALLEL_ELEMENT_LOOPS is set (the merge order
// of the threads may change the last bits; one thread gives the serial sum),
// and so do the perturbation assemblies (the velocity and the scalar ones);
// the base scalar assemblies always run on the calling thread.  Inside a
// team (one perturbation field per thread) every loop stays on its thread.
//
// Every routine keeps its working data per call (per thread), so different
// threads may call them at once, and allocates nothing per element.
#pragma once

#include <cstddef>
#include <span>

#include "core/array.hpp"

namespace ti_advection {

// ---- element terms (NPEREL values per array, element-local order) -----------
void MAKE_LOCAL_ACCEL_VECT_2D(int e, std::span<const double> U_LOCAL,
                              std::span<const double> V_LOCAL, std::span<double> NX_LOCAL,
                              std::span<double> NY_LOCAL);
// With the third velocity component w (out-of-plane, or swirl in
// axisymmetric runs).
void MAKE_LOCAL_ACCEL_VECT_2D_W(int e, std::span<const double> U_LOCAL,
                                std::span<const double> V_LOCAL, std::span<const double> W_LOCAL,
                                std::span<double> NX_LOCAL, std::span<double> NY_LOCAL,
                                std::span<double> NZ_LOCAL);
// Hexahedral element: every velocity derivative is taken here from the
// nodal values with the element derivatives (no gradient arrays are read).
void MAKE_LOCAL_ACCEL_VECT_3D(int e, std::span<const double> U_LOCAL,
                              std::span<const double> V_LOCAL, std::span<const double> W_LOCAL,
                              std::span<double> NX_LOCAL, std::span<double> NY_LOCAL,
                              std::span<double> NZ_LOCAL);
// Scalar: convective form only, no axisymmetric terms; differentiates S
// itself and reads no gradient arrays.
void MAKE_LOC_ACCEL_VECT_2D_S(int e, std::span<const double> U_LOCAL,
                              std::span<const double> V_LOCAL, std::span<const double> S_LOCAL,
                              std::span<double> FS_LOCAL);
void MAKE_LOC_ACCEL_VECT_3D_S(int e, std::span<const double> U_LOCAL,
                              std::span<const double> V_LOCAL, std::span<const double> W_LOCAL,
                              std::span<const double> S_LOCAL, std::span<double> FS_LOCAL);

// Linearised advection of one perturbation field (real u', v' and imaginary
// w') about a base flow (U, V) without a third component, with the base
// gradients of DUDX_EL3 .. DVDY_EL3.  FORWARD: -[(U.grad)u' + (u'.grad)U];
// otherwise the adjoint (U.grad)u' - (grad U)^T u'.  The out-of-plane row is
// -/+(U.grad)w', less V w'/r in axisymmetric runs in both forms (1/r from
// ONE_ON_R_AND_ZERO_AXIS_W).
void MAKE_LOC_ACCEL_VECT_2D_PERT(int E, std::span<const double> U_LOCAL, std::span<const double> V_LOCAL,
                                 std::span<const double> UP_LOCAL, std::span<const double> VP_LOCAL,
                                 std::span<const double> WP_IMAG_LOCAL, std::span<double> NX_LOCAL,
                                 std::span<double> NY_LOCAL, std::span<double> NZ_IMAG_LOCAL, bool FORWARD);

// Linearised advection of one perturbation field about a base flow (U, V, W)
// with a third component: every perturbation component has a real and an
// imaginary part, the mode varies as exp(i k z) (exp(i k theta) in
// axisymmetric runs, with 1/r from ONE_ON_R_AND_ZERO_AXIS_U for all rows).
// FORWARD: -[(U.grad)u' + (u'.grad)U], curvature terms included; otherwise
// the adjoint in the (r-weighted) inner product: (U.grad)u' - (grad U)^T u'
// with the transposed curvature terms.
void MAKE_LOC_ACCEL_VECT_2D_PERT_W(int E, double FLOQ_MODE, std::span<const double> U_LOCAL,
                                   std::span<const double> V_LOCAL, std::span<const double> W_LOCAL,
                                   std::span<const double> UP_LOCAL, std::span<const double> VP_LOCAL,
                                   std::span<const double> WP_LOCAL, std::span<const double> UP_IMAG_LOCAL,
                                   std::span<const double> VP_IMAG_LOCAL, std::span<const double> WP_IMAG_LOCAL,
                                   std::span<double> NX_LOCAL, std::span<double> NY_LOCAL,
                                   std::span<double> NZ_LOCAL, std::span<double> NX_IMAG_LOCAL,
                                   std::span<double> NY_IMAG_LOCAL, std::span<double> NZ_IMAG_LOCAL, bool FORWARD);

// ---- assemblies over the numberings (entries 1..NUMBER_x are used) ------------
// A step on entries FIRST..LAST (1-based, inclusive) of result K (0: DU,
// 1: DV) once the assembly has made them final, run by the thread of the
// assembly's team that made them (see assembly::assemble): an entry-by-entry
// step after the assembly then needs no team of its own.
struct EntryStep {
    void (*run)(const void* context, std::size_t K, long FIRST, long LAST) = nullptr;
    const void* context = nullptr;
    void operator()(std::size_t K, long FIRST, long LAST) const {
        if (run != nullptr) run(context, K, FIRST, LAST);
    }
};
// With WITH_GRADIENTS each element first stores the gradients of its u and v
// (as gathered) in DUDX_EL3 .. DVDY_EL3, which its term then reads: the
// gradients of the step's estimate without an element loop of their own.
void ADVECTION_RHS_2D(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                      core::View1<double> DU_GLOBAL, core::View1<double> DV_GLOBAL, EntryStep THEN = {},
                      bool WITH_GRADIENTS = false);
// The same with w: THEN also for K = 2 (DW), WITH_GRADIENTS also of w
// (DWDX_EL3, DWDY_EL3).
void ADVECTION_RHS_2D_W(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                        core::View1<const double> W_GLOBAL, core::View1<double> DU_GLOBAL,
                        core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL, EntryStep THEN = {},
                        bool WITH_GRADIENTS = false);
// Hexahedral runs; across processes each process forms the terms of its own
// elements, and with OWN_ROWS only the entries of the dofs its elements hold
// are final (else every entry, on every process).
void ADVECTION_RHS_3D(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                      core::View1<const double> W_GLOBAL, core::View1<double> DU_GLOBAL,
                      core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL, bool OWN_ROWS = false);
// The perturbation term above assembled over the u, v and w numberings.
void ADVECTION_RHS_2D_PERT(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                           core::View1<const double> UP_GLOBAL, core::View1<const double> VP_GLOBAL,
                           core::View1<const double> WP_GLOBAL, core::View1<double> DU_GLOBAL,
                           core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL, bool FORWARD,
                           EntryStep THEN = {});
// The swirl term above assembled over the u, v and w numberings (the
// wavenumber is FLOQ_MODES(FIELD_NUM)).
void ADVECTION_RHS_2D_PERT_W(int FIELD_NUM, core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                             core::View1<const double> W_GLOBAL, core::View1<const double> UP_GLOBAL,
                             core::View1<const double> VP_GLOBAL, core::View1<const double> WP_GLOBAL,
                             core::View1<const double> UP_IMAG_GLOBAL, core::View1<const double> VP_IMAG_GLOBAL,
                             core::View1<const double> WP_IMAG_GLOBAL, core::View1<double> DU_GLOBAL,
                             core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL,
                             core::View1<double> DU_IMAG_GLOBAL, core::View1<double> DV_IMAG_GLOBAL,
                             core::View1<double> DW_IMAG_GLOBAL, bool FORWARD);
// The scalar perturbation s' about a base flow (U, V) and scalar S without a
// third component: forward -(u'.grad S) - (U.grad s'), adjoint (U.grad s')
// (the adjoint equations carry the transpose of the coupling, below); no
// radius terms.
void ADVECTION_RHS_2D_PERT_SCALAR(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                                  core::View1<const double> S_GLOBAL, core::View1<const double> UP_GLOBAL,
                                  core::View1<const double> VP_GLOBAL, core::View1<const double> SP_GLOBAL,
                                  core::View1<double> DS_GLOBAL, bool FORWARD);
// The complex scalar perturbation s' of wavenumber k about a base flow
// (U, V, W) and scalar S: forward -(u'.grad S) - (U.grad s' + i k W g s'),
// adjoint (U.grad s' + i k W g s'), with g = 1/r from
// ONE_ON_R_AND_ZERO_AXIS_U in axisymmetric runs and 1 otherwise.  Real and
// imaginary parts over the s numbering.
void ADVECTION_RHS_2D_PERT_W_SCALAR(double WAVENUMBER, core::View1<const double> U_GLOBAL,
                                    core::View1<const double> V_GLOBAL, core::View1<const double> W_GLOBAL,
                                    core::View1<const double> S_GLOBAL, core::View1<const double> UP_GLOBAL,
                                    core::View1<const double> UP_IMAG_GLOBAL, core::View1<const double> VP_GLOBAL,
                                    core::View1<const double> VP_IMAG_GLOBAL, core::View1<const double> SP_GLOBAL,
                                    core::View1<const double> SP_IMAG_GLOBAL, core::View1<double> DS_GLOBAL,
                                    core::View1<double> DS_IMAG_GLOBAL, bool FORWARD);
// The adjoint of the coupling -(u'.grad S) of the scalar equation: -s' dS/dx
// and -s' dS/dy (one real part of s') assembled over the u and v numberings
// as WE-weighted means of the element values.
void ADJOINT_SCALAR_COUPLING_2D_PERT(core::View1<const double> S_GLOBAL, core::View1<const double> SP_GLOBAL,
                                     core::View1<double> DU_GLOBAL, core::View1<double> DV_GLOBAL);
void ADVECTION_RHS_2D_S(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                        core::View1<const double> S_GLOBAL, core::View1<double> DS_GLOBAL);
void ADVECTION_RHS_3D_S(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                        core::View1<const double> W_GLOBAL, core::View1<const double> S_GLOBAL,
                        core::View1<double> DS_GLOBAL, bool OWN_ROWS = false);

} // namespace ti_advection
