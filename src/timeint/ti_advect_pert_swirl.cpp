// Advection term of a perturbation field linearised about a base flow with a
// third velocity component (swirl in axisymmetric runs, spanwise velocity in
// planar runs), forward or adjoint.  Every perturbation component carries a
// real and an imaginary part; the out-of-plane derivative is i k (i k / r).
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

namespace {

// The element's perturbation derivatives and radial factor.
struct SwirlDerivs {
    // Declaration order matters: the struct is filled by position from consecutive slots, the x
    // derivative before the y derivative for each component.
    const double *DUPDX, *DUPDY, *DVPDX, *DVPDY, *DWPDX, *DWPDY;
    // The imaginary parts follow in the same component order, so they take slots 6 to 11.
    const double *DUPDX_IMAG, *DUPDY_IMAG, *DVPDX_IMAG, *DVPDY_IMAG, *DWPDX_IMAG, *DWPDY_IMAG;
    // Filled for axisymmetric runs only. In planar runs it points at storage with no meaningful
    // content, and the planar kernels do not read it.
    const double* ONE_ON_R;
};

// Output rows, real parts first. The kernels finish one row over all nodes before starting the
// next, and later rows read the same inputs again, so no output may overlap an input.
struct Rows {
    double *NX, *NY, *NZ, *NXI, *NYI, *NZI;
};

// Non-owning pointers to the base flow, then the real and the imaginary parts of the perturbation.
// They are set by position, so a swap here would compile and exchange components.
struct Inputs {
    const double *U, *V, *W, *UP, *VP, *WP, *UPI, *VPI, *WPI;
};

using namespace ti_vect;

// Real and imaginary rows couple through the out-of-plane transport -(i k W / r) q'. Multiplying
// by i turns an imaginary part into a real one with its sign reversed, so real rows gain +k W
// q_imag / r and imaginary rows lose k W q_real / r. With k = 2, W = 3, 1/r = 0.5 and q' = 1 + 4i
// this gives 12 - 3i.
void axi_forward(int n, long base, double k, const Inputs& in, const SwirlDerivs& d, const Rows& o) {
    const double *U = in.U, *V = in.V, *W = in.W, *R = d.ONE_ON_R;
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        // S gathers the in-plane part, the base gradient carried by the perturbation plus the
        // perturbation carried by the base flow; G below collects what is divided by r.
        const double S = in.UP[j] * DUDX_EL3(I) + in.VP[j] * DUDY_EL3(I) + U[j] * d.DUPDX[j] + V[j] * d.DUPDY[j];
        const double G = (k * W[j]) * in.UPI[j];
        o.NX[j] = (0.0 - S) + G * R[j];
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double S = in.UP[j] * DVDX_EL3(I) + in.VP[j] * DVDY_EL3(I) + U[j] * d.DVPDX[j] + V[j] * d.DVPDY[j];
        // 2 W w' is the linearised form of W squared, the centripetal term of the radial equation.
        // It enters with a plus sign because it stands on the right-hand side.
        const double G = (k * W[j]) * in.VPI[j] + (2.0 * W[j]) * in.WP[j];
        o.NY[j] = (0.0 - S) + G * R[j];
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double S = in.UP[j] * DWDX_EL3(I) + in.VP[j] * DWDY_EL3(I) + U[j] * d.DWPDX[j] + V[j] * d.DWPDY[j];
        // The azimuthal curvature term V W / r linearises to (W v' + V w') / r. It is subtracted
        // inside G because G is added to the row.
        const double G = (k * W[j]) * in.WPI[j] - (W[j] * in.VP[j] + V[j] * in.WP[j]);
        o.NZ[j] = (0.0 - S) + G * R[j];
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double S = in.UPI[j] * DUDX_EL3(I) + in.VPI[j] * DUDY_EL3(I) + U[j] * d.DUPDX_IMAG[j] +
                         V[j] * d.DUPDY_IMAG[j];
        const double G = (k * W[j]) * in.UP[j];
        // G is subtracted in the imaginary rows, so the terms inside it that are not multiplied by
        // k carry the opposite sign to those in the real rows.
        o.NXI[j] = (0.0 - S) - G * R[j];
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double S = in.UPI[j] * DVDX_EL3(I) + in.VPI[j] * DVDY_EL3(I) + U[j] * d.DVPDX_IMAG[j] +
                         V[j] * d.DVPDY_IMAG[j];
        // Subtracting 2 W w' here and then subtracting G leaves the same +2 W w'/r as in the real
        // row.
        const double G = (k * W[j]) * in.VP[j] - (2.0 * W[j]) * in.WPI[j];
        o.NYI[j] = (0.0 - S) - G * R[j];
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double S = in.UPI[j] * DWDX_EL3(I) + in.VPI[j] * DWDY_EL3(I) + U[j] * d.DWPDX_IMAG[j] +
                         V[j] * d.DWPDY_IMAG[j];
        // The plus sign before the curvature bracket becomes a minus once G is subtracted, which
        // matches the real azimuthal row.
        const double G = (k * W[j]) * in.WP[j] + (W[j] * in.VPI[j] + V[j] * in.WPI[j]);
        o.NZI[j] = (0.0 - S) - G * R[j];
    }
}

// The adjoint of the operator above in the r-weighted inner product: the
// transport with a plus sign, the transposed base gradient (w' meets the
// gradient of W in the axial and radial rows) and the transposed curvature
// block (-W w'/r in the radial row, 2 W v'/r - V w'/r in the azimuthal row).
void axi_adjoint(int n, long base, double k, const Inputs& in, const SwirlDerivs& d, const Rows& o) {
    const double *U = in.U, *V = in.V, *W = in.W, *R = d.ONE_ON_R;
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double A = U[j] * d.DUPDX[j] + V[j] * d.DUPDY[j];
        // The adjoint of -(i k W / r) is its negative conjugate transpose partner, +(i k W / r)
        // under the plus-sign transport. A real row therefore loses k W q_imag / r and an
        // imaginary row gains k W q_real / r.
        const double Q = (k * W[j]) * in.UPI[j];
        // One column of the base gradient: the x derivatives of U, V and W weighted by u', v' and
        // w'. The forward row uses the x and y derivatives of U alone.
        const double P = in.UP[j] * DUDX_EL3(I) + in.VP[j] * DVDX_EL3(I) + in.WP[j] * DWDX_EL3(I);
        o.NX[j] = (A - Q * R[j]) - P;
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double A = U[j] * d.DVPDX[j] + V[j] * d.DVPDY[j];
        // W w' arrives here from the azimuthal forward row, where v' was multiplied by W. It has
        // factor 1, not 2, since the factor 2 belongs to the radial forward row and moves to the
        // azimuthal one.
        const double Q = (k * W[j]) * in.VPI[j] + W[j] * in.WP[j];
        const double P = in.UP[j] * DUDY_EL3(I) + in.VP[j] * DVDY_EL3(I) + in.WP[j] * DWDY_EL3(I);
        o.NY[j] = (A - Q * R[j]) - P;
    }
    for (int j = 0; j < n; ++j) {
        const double A = U[j] * d.DWPDX[j] + V[j] * d.DWPDY[j];
        // With W = 3, v' = 1, V = 2, w' = 0.5, no imaginary part and 1/r = 0.5, Q = -(6 - 1) = -5,
        // and -Q/r adds 2.5 to the row: 3 from 2 W v'/r less 0.5 from V w'/r.
        const double Q = (k * W[j]) * in.WPI[j] - ((2.0 * W[j]) * in.VP[j] - V[j] * in.WP[j]);
        o.NZ[j] = A - Q * R[j];
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double A = U[j] * d.DUPDX_IMAG[j] + V[j] * d.DUPDY_IMAG[j];
        const double Q = (k * W[j]) * in.UP[j];
        const double P = in.UPI[j] * DUDX_EL3(I) + in.VPI[j] * DVDX_EL3(I) + in.WPI[j] * DWDX_EL3(I);
        // Q is added in the imaginary rows while P is still subtracted, since the base gradient
        // term keeps its sign in the adjoint.
        o.NXI[j] = (A + Q * R[j]) - P;
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double A = U[j] * d.DVPDX_IMAG[j] + V[j] * d.DVPDY_IMAG[j];
        // The sign of W w' is opposite to that in the real row's Q, because this Q is added; both
        // rows end with -W w'/r.
        const double Q = (k * W[j]) * in.VP[j] - W[j] * in.WPI[j];
        const double P = in.UPI[j] * DUDY_EL3(I) + in.VPI[j] * DVDY_EL3(I) + in.WPI[j] * DWDY_EL3(I);
        o.NYI[j] = (A + Q * R[j]) - P;
    }
    for (int j = 0; j < n; ++j) {
        const double A = U[j] * d.DWPDX_IMAG[j] + V[j] * d.DWPDY_IMAG[j];
        // Added as it stands, the bracket gives +2 W v'/r - V w'/r, as in the real row.
        const double Q = (k * W[j]) * in.WP[j] + ((2.0 * W[j]) * in.VPI[j] - V[j] * in.WPI[j]);
        o.NZI[j] = A + Q * R[j];
    }
}

// Planar counterpart of axi_forward: k multiplies W without 1/r and there are no curvature terms,
// so v' and w' do not couple through them.
void planar_forward(int n, long base, double k, const Inputs& in, const SwirlDerivs& d, const Rows& o) {
    const double *U = in.U, *V = in.V, *W = in.W;
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double P = in.UP[j] * DUDX_EL3(I) + in.VP[j] * DUDY_EL3(I);
        const double A = U[j] * d.DUPDX[j] + V[j] * d.DUPDY[j];
        // Expands to -P - A + k W u_imag. With P = 1, A = 2, k W = 3 and u_imag = 4 the row is -1
        // - (2 - 12) = 9.
        o.NX[j] = -P - (A - (k * W[j]) * in.UPI[j]);
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double P = in.UP[j] * DVDX_EL3(I) + in.VP[j] * DVDY_EL3(I);
        const double A = U[j] * d.DVPDX[j] + V[j] * d.DVPDY[j];
        o.NY[j] = -P - (A - (k * W[j]) * in.VPI[j]);
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double P = in.UP[j] * DWDX_EL3(I) + in.VP[j] * DWDY_EL3(I);
        const double A = U[j] * d.DWPDX[j] + V[j] * d.DWPDY[j];
        o.NZ[j] = -P - (A - (k * W[j]) * in.WPI[j]);
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double P = in.UPI[j] * DUDX_EL3(I) + in.VPI[j] * DUDY_EL3(I);
        const double A = U[j] * d.DUPDX_IMAG[j] + V[j] * d.DUPDY_IMAG[j];
        // The sign of the k term is reversed against the real row: with u_real = 4 and the same
        // other numbers the result is -1 - (2 + 12) = -15.
        o.NXI[j] = -P - (A + (k * W[j]) * in.UP[j]);
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double P = in.UPI[j] * DVDX_EL3(I) + in.VPI[j] * DVDY_EL3(I);
        const double A = U[j] * d.DVPDX_IMAG[j] + V[j] * d.DVPDY_IMAG[j];
        o.NYI[j] = -P - (A + (k * W[j]) * in.VP[j]);
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double P = in.UPI[j] * DWDX_EL3(I) + in.VPI[j] * DWDY_EL3(I);
        const double A = U[j] * d.DWPDX_IMAG[j] + V[j] * d.DWPDY_IMAG[j];
        o.NZI[j] = -P - (A + (k * W[j]) * in.WP[j]);
    }
}

// The adjoint of the planar operator: transport with a plus sign, and the
// transposed base gradient, so that w' meets the gradient of W in the
// in-plane rows and the spanwise rows carry the transport alone.
void planar_adjoint(int n, long base, double k, const Inputs& in, const SwirlDerivs& d, const Rows& o) {
    const double *U = in.U, *V = in.V, *W = in.W;
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double A = U[j] * d.DUPDX[j] + V[j] * d.DUPDY[j];
        // The weights are the three components u', v', w' on x derivatives; the next row does the
        // same with y derivatives.
        const double P = in.UP[j] * DUDX_EL3(I) + in.VP[j] * DVDX_EL3(I) + in.WP[j] * DWDX_EL3(I);
        // With A = 2, k W = 3, u_imag = 4 and P = 1 this is (2 - 12) - 1 = -11: against the
        // forward row the transport and k terms change sign, P does not.
        o.NX[j] = (A - (k * W[j]) * in.UPI[j]) - P;
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double A = U[j] * d.DVPDX[j] + V[j] * d.DVPDY[j];
        const double P = in.UP[j] * DUDY_EL3(I) + in.VP[j] * DVDY_EL3(I) + in.WP[j] * DWDY_EL3(I);
        o.NY[j] = (A - (k * W[j]) * in.VPI[j]) - P;
    }
    for (int j = 0; j < n; ++j) {
        const double A = U[j] * d.DWPDX[j] + V[j] * d.DWPDY[j];
        o.NZ[j] = A - (k * W[j]) * in.WPI[j];
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double A = U[j] * d.DUPDX_IMAG[j] + V[j] * d.DUPDY_IMAG[j];
        const double P = in.UPI[j] * DUDX_EL3(I) + in.VPI[j] * DVDX_EL3(I) + in.WPI[j] * DWDX_EL3(I);
        // The k term is added here and subtracted in the real row, which together form +i k W u'.
        o.NXI[j] = (A + (k * W[j]) * in.UP[j]) - P;
    }
    for (int j = 0; j < n; ++j) {
        const long I = base + j + 1;
        const double A = U[j] * d.DVPDX_IMAG[j] + V[j] * d.DVPDY_IMAG[j];
        const double P = in.UPI[j] * DUDY_EL3(I) + in.VPI[j] * DVDY_EL3(I) + in.WPI[j] * DWDY_EL3(I);
        o.NYI[j] = (A + (k * W[j]) * in.VP[j]) - P;
    }
    for (int j = 0; j < n; ++j) {
        const double A = U[j] * d.DWPDX_IMAG[j] + V[j] * d.DWPDY_IMAG[j];
        o.NZI[j] = A + (k * W[j]) * in.WP[j];
    }
}

} // namespace

// Evaluates one element: differentiates the six perturbation parts, bundles the raw pointers and
// hands them to one of the four kernels. E is 1-based, and the base gradients of that element must
// already stand in the ti_vect arrays.
void MAKE_LOC_ACCEL_VECT_2D_PERT_W(int E, double FLOQ_MODE, std::span<const double> U_LOCAL,
                                   std::span<const double> V_LOCAL, std::span<const double> W_LOCAL,
                                   std::span<const double> UP_LOCAL, std::span<const double> VP_LOCAL,
                                   std::span<const double> WP_LOCAL, std::span<const double> UP_IMAG_LOCAL,
                                   std::span<const double> VP_IMAG_LOCAL, std::span<const double> WP_IMAG_LOCAL,
                                   std::span<double> NX_LOCAL, std::span<double> NY_LOCAL,
                                   std::span<double> NZ_LOCAL, std::span<double> NX_IMAG_LOCAL,
                                   std::span<double> NY_IMAG_LOCAL, std::span<double> NZ_IMAG_LOCAL, bool FORWARD) {
    const int n = mesh::NPEREL;
    const std::size_t sn = static_cast<std::size_t>(n);
    // Twelve derivative arrays and the radial factor per thread, grown only
    // for a larger element.
    thread_local std::vector<double> store;
    // Must run before slot is used, since growth may move the storage and leave earlier pointers
    // dangling. For 81 nodes the size is 1053 doubles.
    if (store.size() < 13 * sn) store.resize(13 * sn);
    auto slot = [&](std::size_t i) { return std::span<double>(store.data() + i * sn, sn); };
    const std::span<const double> parts[6] = {UP_LOCAL,      VP_LOCAL,      WP_LOCAL,
                                              UP_IMAG_LOCAL, VP_IMAG_LOCAL, WP_IMAG_LOCAL};
    // Part p fills slots 2p and 2p + 1, x then y. The imaginary part of u' is p = 3 and lands in
    // slots 6 and 7, where SwirlDerivs expects it. The order of parts, this rule and the struct
    // must change together.
    for (std::size_t p = 0; p < 6; ++p) spatial_derivs::gradient_real(E, parts[p], slot(2 * p), slot(2 * p + 1));
    const SwirlDerivs d{slot(0).data(),  slot(1).data(),  slot(2).data(), slot(3).data(), slot(4).data(),
                        slot(5).data(),  slot(6).data(),  slot(7).data(), slot(8).data(), slot(9).data(),
                        slot(10).data(), slot(11).data(), slot(12).data()};
    const Inputs in{U_LOCAL.data(),  V_LOCAL.data(),       W_LOCAL.data(),       UP_LOCAL.data(),
                    VP_LOCAL.data(), WP_LOCAL.data(),      UP_IMAG_LOCAL.data(), VP_IMAG_LOCAL.data(),
                    WP_IMAG_LOCAL.data()};
    const Rows o{NX_LOCAL.data(),      NY_LOCAL.data(),      NZ_LOCAL.data(),
                 NX_IMAG_LOCAL.data(), NY_IMAG_LOCAL.data(), NZ_IMAG_LOCAL.data()};
    // Zero-based offset of the element in the base gradient arrays; the kernels add j + 1 to it.
    const long base = static_cast<long>(E - 1) * n;
    if (parameters::AXISYMMETRIC) {
        double* R = slot(12).data();
        // Writes through slot 12, the memory that d.ONE_ON_R already points to, so it has to come
        // before the kernel call. One factor per node, looked up by the u numbering, serves the
        // rows of all three components.
        for (int j = 0; j < n; ++j) R[j] = element::ONE_ON_R_AND_ZERO_AXIS_U(mesh::GLOBAL_NUMBER_U(j + 1, E));
        if (FORWARD)
            axi_forward(n, base, FLOQ_MODE, in, d, o);
        else
            axi_adjoint(n, base, FLOQ_MODE, in, d, o);
    } else if (FORWARD) {
        planar_forward(n, base, FLOQ_MODE, in, d, o);
    } else {
        planar_adjoint(n, base, FLOQ_MODE, in, d, o);
    }
}

// Evaluates both parts of all three components in one element pass, because each real row needs
// imaginary values and the reverse.
void ADVECTION_RHS_2D_PERT_W(int FIELD_NUM, core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                             core::View1<const double> W_GLOBAL, core::View1<const double> UP_GLOBAL,
                             core::View1<const double> VP_GLOBAL, core::View1<const double> WP_GLOBAL,
                             core::View1<const double> UP_IMAG_GLOBAL, core::View1<const double> VP_IMAG_GLOBAL,
                             core::View1<const double> WP_IMAG_GLOBAL, core::View1<double> DU_GLOBAL,
                             core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL,
                             core::View1<double> DU_IMAG_GLOBAL, core::View1<double> DV_IMAG_GLOBAL,
                             core::View1<double> DW_IMAG_GLOBAL, bool FORWARD) {
    using assembly::Gather;
    using assembly::Scatter;
    using mesh::GLOBAL_NUMBER_U, mesh::GLOBAL_NUMBER_V, mesh::GLOBAL_NUMBER_W;
    using mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W;
    // FIELD_NUM only selects the wavenumber. It is read once and captured by value, so the element
    // loop does not look it up again.
    const double k = parameters::FLOQ_MODES(FIELD_NUM);
    assembly::assemble<9, 6>(
        {Gather{&GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&GLOBAL_NUMBER_V, V_GLOBAL}, Gather{&GLOBAL_NUMBER_W, W_GLOBAL},
         Gather{&GLOBAL_NUMBER_U, UP_GLOBAL}, Gather{&GLOBAL_NUMBER_V, VP_GLOBAL},
         Gather{&GLOBAL_NUMBER_W, WP_GLOBAL}, Gather{&GLOBAL_NUMBER_U, UP_IMAG_GLOBAL},
         Gather{&GLOBAL_NUMBER_V, VP_IMAG_GLOBAL}, Gather{&GLOBAL_NUMBER_W, WP_IMAG_GLOBAL}},
        {Scatter{&GLOBAL_NUMBER_U, DU_GLOBAL.section(1, NUMBER_U), &element::INV_MG_U, mesh::NBNDRY_U},
         Scatter{&GLOBAL_NUMBER_V, DV_GLOBAL.section(1, NUMBER_V), &element::INV_MG_V, mesh::NBNDRY_V},
         Scatter{&GLOBAL_NUMBER_W, DW_GLOBAL.section(1, NUMBER_W), &element::INV_MG_W, mesh::NBNDRY_W},
         Scatter{&GLOBAL_NUMBER_U, DU_IMAG_GLOBAL.section(1, NUMBER_U), &element::INV_MG_U, mesh::NBNDRY_U},
         Scatter{&GLOBAL_NUMBER_V, DV_IMAG_GLOBAL.section(1, NUMBER_V), &element::INV_MG_V, mesh::NBNDRY_V},
         Scatter{&GLOBAL_NUMBER_W, DW_IMAG_GLOBAL.section(1, NUMBER_W), &element::INV_MG_W, mesh::NBNDRY_W}},
        parameters::PARALLEL_ELEMENT_LOOPS, [k, FORWARD](int e, const auto& in, const auto& out) {
            // Gathered order is base flow, three real parts, three imaginary parts, and the
            // outputs follow the same real-then-imaginary order. The scalar routine further down
            // interleaves the parts instead.
            MAKE_LOC_ACCEL_VECT_2D_PERT_W(e, k, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8],
                                          out[0], out[1], out[2], out[3], out[4], out[5], FORWARD);
        });
}

} // namespace ti_advection

namespace ti_advection {

namespace {

// The element's values and derivatives that the complex scalar term reads.
struct ScalarInputs {
    // Real and imaginary parts alternate here, unlike in Inputs. The base scalar has no value
    // member because only its gradient enters the equations.
    const double *U, *V, *W, *UR, *UI, *VR, *VI, *SR, *SI;
    // x and y derivatives of the base scalar, then of the real and of the imaginary part of s'.
    const double *SX, *SY, *SRX, *SRY, *SIX, *SIY;
    const double* G;  // 1/r (axisymmetric variants only)
};

// The four variants, each bracket summed left to right and the out-of-plane
// product formed as (k W) s' (times g).
void scalar_axi_forward(std::size_t n, double k, const ScalarInputs& a, double* FS, double* FS_IMAG) {
    // As in the velocity rows, -(i k W / r) s' puts +k W s_imag / r into the real part and -k W
    // s_real / r into the imaginary part.
    for (std::size_t j = 0; j < n; ++j)
        FS[j] = -(a.UR[j] * a.SX[j] + a.VR[j] * a.SY[j] + a.U[j] * a.SRX[j] + a.V[j] * a.SRY[j]) +
                (k * a.W[j]) * a.SI[j] * a.G[j];
    for (std::size_t j = 0; j < n; ++j)
        FS_IMAG[j] = -(a.UI[j] * a.SX[j] + a.VI[j] * a.SY[j] + a.U[j] * a.SIX[j] + a.V[j] * a.SIY[j]) -
                     (k * a.W[j]) * a.SR[j] * a.G[j];
}

void scalar_axi_adjoint(std::size_t n, double k, const ScalarInputs& a, double* FS, double* FS_IMAG) {
    // The perturbation velocity is not read: the transpose of its transport of S acts on the
    // velocity equations, not on this one.
    for (std::size_t j = 0; j < n; ++j)
        FS[j] = a.U[j] * a.SRX[j] + a.V[j] * a.SRY[j] - (k * a.W[j]) * a.SI[j] * a.G[j];
    for (std::size_t j = 0; j < n; ++j)
        FS_IMAG[j] = a.U[j] * a.SIX[j] + a.V[j] * a.SIY[j] + (k * a.W[j]) * a.SR[j] * a.G[j];
}

// sign -1: forward, +1: adjoint (the transport changes sign; the transport
// of the base scalar by u' is in the forward equations alone).
void scalar_planar(std::size_t n, double k, const ScalarInputs& a, double sign, double* FS, double* FS_IMAG) {
    // Comparing the sign once yields a factor 1 or 0, so both forms share the loops without a
    // branch per node.
    const double c = sign < 0.0 ? 1.0 : 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double T = a.U[j] * a.SRX[j] + a.V[j] * a.SRY[j] - (k * a.W[j]) * a.SI[j];
        // With u' = 1, dS/dx = 5, U = 2, ds'/dx = 3, k W = 2, s_imag = 1 and the rest zero, T = 6
        // - 2 = 4: the forward form gives -5 - 4 = -9, the adjoint form 4.
        FS[j] = -(c * (a.UR[j] * a.SX[j] + a.VR[j] * a.SY[j])) + sign * T;
    }
    for (std::size_t j = 0; j < n; ++j) {
        // The k term is added in this T and subtracted in the real one; multiplying by sign then
        // reverses both for the forward form.
        const double T = a.U[j] * a.SIX[j] + a.V[j] * a.SIY[j] + (k * a.W[j]) * a.SR[j];
        FS_IMAG[j] = -(c * (a.UI[j] * a.SX[j] + a.VI[j] * a.SY[j])) + sign * T;
    }
}

} // namespace

// Takes the wavenumber itself, whereas ADVECTION_RHS_2D_PERT_W takes a field number and looks it
// up.
void ADVECTION_RHS_2D_PERT_W_SCALAR(double WAVENUMBER, core::View1<const double> U_GLOBAL,
                                    core::View1<const double> V_GLOBAL, core::View1<const double> W_GLOBAL,
                                    core::View1<const double> S_GLOBAL, core::View1<const double> UP_GLOBAL,
                                    core::View1<const double> UP_IMAG_GLOBAL, core::View1<const double> VP_GLOBAL,
                                    core::View1<const double> VP_IMAG_GLOBAL, core::View1<const double> SP_GLOBAL,
                                    core::View1<const double> SP_IMAG_GLOBAL, core::View1<double> DS_GLOBAL,
                                    core::View1<double> DS_IMAG_GLOBAL, bool FORWARD) {
    using assembly::Gather;
    using assembly::Scatter;
    using mesh::GLOBAL_NUMBER_U, mesh::GLOBAL_NUMBER_V, mesh::GLOBAL_NUMBER_W, mesh::GLOBAL_NUMBER_S;
    const double k = WAVENUMBER;
    assembly::assemble<10, 2>(
        {Gather{&GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&GLOBAL_NUMBER_V, V_GLOBAL}, Gather{&GLOBAL_NUMBER_W, W_GLOBAL},
         Gather{&GLOBAL_NUMBER_S, S_GLOBAL}, Gather{&GLOBAL_NUMBER_U, UP_GLOBAL},
         Gather{&GLOBAL_NUMBER_U, UP_IMAG_GLOBAL}, Gather{&GLOBAL_NUMBER_V, VP_GLOBAL},
         Gather{&GLOBAL_NUMBER_V, VP_IMAG_GLOBAL}, Gather{&GLOBAL_NUMBER_S, SP_GLOBAL},
         Gather{&GLOBAL_NUMBER_S, SP_IMAG_GLOBAL}},
        {Scatter{&GLOBAL_NUMBER_S, DS_GLOBAL.section(1, mesh::NUMBER_S), &element::INV_MG_S, mesh::NBNDRY_S},
         Scatter{&GLOBAL_NUMBER_S, DS_IMAG_GLOBAL.section(1, mesh::NUMBER_S), &element::INV_MG_S, mesh::NBNDRY_S}},
        parameters::PARALLEL_ELEMENT_LOOPS, [k, FORWARD](int e, const auto& in, const auto& out) {
            const std::size_t n = static_cast<std::size_t>(mesh::NPEREL);
            // Six derivative arrays and the radial factor per thread, grown
            // only for a larger element.
            thread_local std::vector<double> store;
            if (store.size() < 7 * n) store.resize(7 * n);
            auto slot = [&](std::size_t i) { return std::span<double>(store.data() + i * n, n); };
            // in[3] is the base scalar, in[8] and in[9] the real and imaginary parts of s'. The
            // slot pairs follow the order of the derivative members of ScalarInputs.
            spatial_derivs::gradient_real(e, in[3], slot(0), slot(1));
            spatial_derivs::gradient_real(e, in[8], slot(2), slot(3));
            spatial_derivs::gradient_real(e, in[9], slot(4), slot(5));
            // Filled by position: in[3] is left out on purpose of the layout, so in[4] follows
            // in[2]. A change to the Gather list has to be carried over here by hand.
            const ScalarInputs a{in[0].data(),   in[1].data(),   in[2].data(),   in[4].data(),   in[5].data(),
                                 in[6].data(),   in[7].data(),   in[8].data(),   in[9].data(),   slot(0).data(),
                                 slot(1).data(), slot(2).data(), slot(3).data(), slot(4).data(), slot(5).data(),
                                 slot(6).data()};
            double *FS = out[0].data(), *FS_IMAG = out[1].data();
            if (parameters::AXISYMMETRIC) {
                double* G = slot(6).data();
                // Needed before either axisymmetric kernel runs, as a.G points at this slot. The
                // factor is read through the u numbering even though the row belongs to the
                // scalar.
                for (std::size_t j = 0; j < n; ++j)
                    G[j] = element::ONE_ON_R_AND_ZERO_AXIS_U(mesh::GLOBAL_NUMBER_U(static_cast<int>(j) + 1, e));
                if (FORWARD)
                    scalar_axi_forward(n, k, a, FS, FS_IMAG);
                else
                    scalar_axi_adjoint(n, k, a, FS, FS_IMAG);
            } else {
                // The planar forms differ by sign alone, so one function serves both; slot 6 stays
                // unfilled and unread on this path.
                scalar_planar(n, k, a, FORWARD ? -1.0 : 1.0, FS, FS_IMAG);
            }
        });
}

} // namespace ti_advection
