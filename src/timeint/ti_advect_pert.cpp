// Advection term of a perturbation field linearised about a base flow
// without a third velocity component, forward or adjoint.
#include "timeint/ti_advect.hpp"

#include <cstddef>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/ti_advect_assembly.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_advection {

// Computes the linearised advection term element by element: each entry point hands its global
// fields to assembly::assemble, whose callback gets local input and output arrays in the order of
// the Gather and Scatter lists. The callback differentiates the perturbation (and, for a scalar,
// the base scalar) and combines the result node by node. The momentum kernel instead reads the
// base velocity gradients from the ti_vect arrays, so these must match the base flow before any
// call. FORWARD switches between the linear operator and its adjoint; the adjoint scalar equation
// is complete only together with the separate coupling term in the velocity equations.
void MAKE_LOC_ACCEL_VECT_2D_PERT(int E, std::span<const double> U_LOCAL, std::span<const double> V_LOCAL,
                                 std::span<const double> UP_LOCAL, std::span<const double> VP_LOCAL,
                                 std::span<const double> WP_IMAG_LOCAL, std::span<double> NX_LOCAL,
                                 std::span<double> NY_LOCAL, std::span<double> NZ_IMAG_LOCAL, bool FORWARD) {
    const int n = mesh::NPEREL;
    const std::size_t sn = static_cast<std::size_t>(n);
    // Six derivative arrays per thread, grown only for a larger element.
    thread_local std::vector<double> store;
    // The spans below are cut after this line because a resize may move the storage. With 81 nodes
    // per element the vector holds 486 doubles, and a later, smaller element uses just the front
    // of it. Being thread_local, it needs no lock in a threaded element loop.
    if (store.size() < 6 * sn) store.resize(6 * sn);
    const std::span<double> DUPDX(store.data(), sn), DVPDX(store.data() + sn, sn),
        DWPDX_IMAG(store.data() + 2 * sn, sn), DUPDY(store.data() + 3 * sn, sn), DVPDY(store.data() + 4 * sn, sn),
        DWPDY_IMAG(store.data() + 5 * sn, sn);
    // These calls overwrite whatever the previous element left in the slots, so they must precede
    // the loops that read the derivatives.
    spatial_derivs::gradient_real(E, UP_LOCAL, DUPDX, DUPDY);
    spatial_derivs::gradient_real(E, VP_LOCAL, DVPDX, DVPDY);
    spatial_derivs::gradient_real(E, WP_IMAG_LOCAL, DWPDX_IMAG, DWPDY_IMAG);

    using namespace ti_vect;
    // The base gradients are stored for all elements in one 1-based array, node after node. With n
    // = 81, element 3 has base 162 and covers entries 163 to 243. The cast comes before the
    // product so that it is formed in long, not int.
    const long base = static_cast<long>(E - 1) * n;
    if (FORWARD) {
        for (int i = 0; i < n; ++i) {
            const long I = base + i + 1;
            // Product rule on the advection term, quadratic terms dropped: u' carries the base
            // gradient and the base flow carries u'. With u' = 1, dU/dx = 0.5, U = 2, du'/dx = 3
            // and the rest zero, the row is -(0.5 + 6) = -6.5.
            NX_LOCAL[i] = -(UP_LOCAL[i] * DUDX_EL3(I) + VP_LOCAL[i] * DUDY_EL3(I) + U_LOCAL[i] * DUPDX[i] +
                            V_LOCAL[i] * DUPDY[i]);
        }
        for (int i = 0; i < n; ++i) {
            const long I = base + i + 1;
            NY_LOCAL[i] = -(UP_LOCAL[i] * DVDX_EL3(I) + VP_LOCAL[i] * DVDY_EL3(I) + U_LOCAL[i] * DVPDX[i] +
                            V_LOCAL[i] * DVPDY[i]);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const long I = base + i + 1;
            // The gradient is transposed: v' now meets dV/dx where the forward row has dU/dy.
            // Transport changes sign because integration by parts moves the derivative. The
            // numbers of the forward example give -(0.5 - 6) = 5.5.
            NX_LOCAL[i] = -((UP_LOCAL[i] * DUDX_EL3(I) + VP_LOCAL[i] * DVDX_EL3(I)) -
                            (U_LOCAL[i] * DUPDX[i] + V_LOCAL[i] * DUPDY[i]));
        }
        for (int i = 0; i < n; ++i) {
            const long I = base + i + 1;
            NY_LOCAL[i] = -((UP_LOCAL[i] * DUDY_EL3(I) + VP_LOCAL[i] * DVDY_EL3(I)) -
                            (U_LOCAL[i] * DVPDX[i] + V_LOCAL[i] * DVPDY[i]));
        }
    }
    const bool axi = parameters::AXISYMMETRIC;
    for (int i = 0; i < n; ++i) {
        const double A = U_LOCAL[i] * DWPDX_IMAG[i] + V_LOCAL[i] * DWPDY_IMAG[i];
        // Curvature term V w'/r, present in axisymmetric runs only; a planar run skips the radius
        // lookup. The factor is indexed by the w numbering, with a 1-based local node.
        const double g =
            axi ? (V_LOCAL[i] * WP_IMAG_LOCAL[i]) * element::ONE_ON_R_AND_ZERO_AXIS_W(mesh::GLOBAL_NUMBER_W(i + 1, E))
                : 0.0;
        // Transport A flips sign between the two forms, but g does not: it is a plain factor on w'
        // without a derivative, hence its own transpose. No base gradient enters, as the base flow
        // has no third component.
        NZ_IMAG_LOCAL[i] = FORWARD ? -(A + g) : A - g;
    }
}

// WP_GLOBAL and DW_GLOBAL hold the imaginary part of the third component, as the kernel's argument
// names show. THEN is passed on to assemble unchanged.
void ADVECTION_RHS_2D_PERT(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                           core::View1<const double> UP_GLOBAL, core::View1<const double> VP_GLOBAL,
                           core::View1<const double> WP_GLOBAL, core::View1<double> DU_GLOBAL,
                           core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL, bool FORWARD,
                           EntryStep THEN) {
    using assembly::Gather;
    using assembly::Scatter;
    using mesh::GLOBAL_NUMBER_U, mesh::GLOBAL_NUMBER_V, mesh::GLOBAL_NUMBER_W;
    // The element loop runs on the team when the field has the team to itself
    // (inside a task team of one field per thread it stays on that thread).
    assembly::assemble<5, 3>(
        {Gather{&GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&GLOBAL_NUMBER_V, V_GLOBAL}, Gather{&GLOBAL_NUMBER_U, UP_GLOBAL},
         Gather{&GLOBAL_NUMBER_V, VP_GLOBAL}, Gather{&GLOBAL_NUMBER_W, WP_GLOBAL}},
        {Scatter{&GLOBAL_NUMBER_U, DU_GLOBAL.section(1, mesh::NUMBER_U), &element::INV_MG_U, mesh::NBNDRY_U},
         Scatter{&GLOBAL_NUMBER_V, DV_GLOBAL.section(1, mesh::NUMBER_V), &element::INV_MG_V, mesh::NBNDRY_V},
         Scatter{&GLOBAL_NUMBER_W, DW_GLOBAL.section(1, mesh::NUMBER_W), &element::INV_MG_W, mesh::NBNDRY_W}},
        parameters::PARALLEL_ELEMENT_LOOPS, [FORWARD](int e, const auto& in, const auto& out) {
            // The positions in[0] to in[4] and out[0] to out[2] follow the Gather and Scatter
            // lists above; reordering a list without this call would mix up components without a
            // compile error.
            MAKE_LOC_ACCEL_VECT_2D_PERT(e, in[0], in[1], in[2], in[3], in[4], out[0], out[1], out[2], FORWARD);
        },
        THEN);
}

} // namespace ti_advection

namespace ti_advection {

void ADVECTION_RHS_2D_PERT_SCALAR(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                                  core::View1<const double> S_GLOBAL, core::View1<const double> UP_GLOBAL,
                                  core::View1<const double> VP_GLOBAL, core::View1<const double> SP_GLOBAL,
                                  core::View1<double> DS_GLOBAL, bool FORWARD) {
    using assembly::Gather;
    using assembly::Scatter;
    using mesh::GLOBAL_NUMBER_U, mesh::GLOBAL_NUMBER_V, mesh::GLOBAL_NUMBER_S;
    assembly::assemble<6, 1>(
        {Gather{&GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&GLOBAL_NUMBER_V, V_GLOBAL}, Gather{&GLOBAL_NUMBER_S, S_GLOBAL},
         Gather{&GLOBAL_NUMBER_U, UP_GLOBAL}, Gather{&GLOBAL_NUMBER_V, VP_GLOBAL},
         Gather{&GLOBAL_NUMBER_S, SP_GLOBAL}},
        {Scatter{&GLOBAL_NUMBER_S, DS_GLOBAL.section(1, mesh::NUMBER_S), &element::INV_MG_S, mesh::NBNDRY_S}},
        parameters::PARALLEL_ELEMENT_LOOPS,
        [FORWARD](int e, const auto& in, const auto& out) {
            const std::size_t n = static_cast<std::size_t>(mesh::NPEREL);
            thread_local std::vector<double> store;
            // This buffer belongs to this callback alone and is separate from the momentum
            // kernel's, although both are named store.
            if (store.size() < 4 * n) store.resize(4 * n);
            const std::span<double> DSDX(store.data(), n), DSDY(store.data() + n, n),
                DSPDX(store.data() + 2 * n, n), DSPDY(store.data() + 3 * n, n);
            spatial_derivs::gradient_real(e, in[2], DSDX, DSDY);
            spatial_derivs::gradient_real(e, in[5], DSPDX, DSPDY);
            const auto& U = in[0];
            const auto& V = in[1];
            const auto& UR = in[3];
            const auto& VR = in[4];
            auto& FS = out[0];
            for (std::size_t j = 0; j < n; ++j) {
                // The adjoint row has no term with the base scalar gradient. That term couples s'
                // to the velocity, so its transpose belongs in the velocity equations, where
                // ADJOINT_SCALAR_COUPLING_2D_PERT forms it.
                if (FORWARD)
                    FS[j] = -(UR[j] * DSDX[j] + VR[j] * DSDY[j] + U[j] * DSPDX[j] + V[j] * DSPDY[j]);
                else
                    FS[j] = U[j] * DSPDX[j] + V[j] * DSPDY[j];
            }
        });
}

// Supplies the transpose of the forward scalar term -(u' dS/dx + v' dS/dy): s' times the base
// scalar gradient, acting on u and v. Inputs use the scalar numbering while outputs use those of u
// and v, which works because the local arrays are matched node by node.
void ADJOINT_SCALAR_COUPLING_2D_PERT(core::View1<const double> S_GLOBAL, core::View1<const double> SP_GLOBAL,
                                     core::View1<double> DU_GLOBAL, core::View1<double> DV_GLOBAL) {
    using assembly::Gather;
    using assembly::Scatter;
    using mesh::GLOBAL_NUMBER_S, mesh::GLOBAL_NUMBER_U, mesh::GLOBAL_NUMBER_V;
    assembly::assemble<2, 2>(
        {Gather{&GLOBAL_NUMBER_S, S_GLOBAL}, Gather{&GLOBAL_NUMBER_S, SP_GLOBAL}},
        {Scatter{&GLOBAL_NUMBER_U, DU_GLOBAL.section(1, mesh::NUMBER_U), &element::INV_MG_U, mesh::NBNDRY_U},
         Scatter{&GLOBAL_NUMBER_V, DV_GLOBAL.section(1, mesh::NUMBER_V), &element::INV_MG_V, mesh::NBNDRY_V}},
        parameters::PARALLEL_ELEMENT_LOOPS, [](int e, const auto& in, const auto& out) {
            const std::size_t n = static_cast<std::size_t>(mesh::NPEREL);
            thread_local std::vector<double> store;
            if (store.size() < 2 * n) store.resize(2 * n);
            const std::span<double> DSDX(store.data(), n), DSDY(store.data() + n, n);
            spatial_derivs::gradient_real(e, in[0], DSDX, DSDY);
            const auto& SP = in[1];
            // With s' = 2 and dS/dx = 3 this node contributes -6 to the u equation.
            for (std::size_t j = 0; j < n; ++j) out[0][j] = -(SP[j] * DSDX[j]);
            for (std::size_t j = 0; j < n; ++j) out[1][j] = -(SP[j] * DSDY[j]);
        });
}

} // namespace ti_advection
