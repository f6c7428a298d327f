// Spanwise spectra of the plotted quantities on the geometry nodes: the
// gathered velocity and pressure modes, the nine velocity gradients, the
// modal vorticity, and strain rate, lambda2 and the user function formed on
// the transform planes.
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "input/math_parser.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/tec_fourier_internal.hpp"
#include "output/tec_out.hpp"
#include "platform/fft.hpp"
#include "timeint/se_fourier.hpp"

namespace tec_out::fourier {
namespace {


void zeroed(CVec& a, long n) {
    a.deallocate();
    a.allocate(n);   // value-initialised: 0 + 0i
}

// Column c's conjugate into its partner column NADV - c + 2 (c >= 2).
void mirror(CVec& a, const Spectra& w, int c) {
    const long from = static_cast<long>(c - 1) * w.NX;
    const long to = static_cast<long>(w.NADV - c + 1) * w.NX;
    cplx* d = a.data();
    for (long i = 0; i < w.NX; ++i) d[to + i] = std::conj(d[from + i]);
}

// Column K of a from the modal field F through the map of geometry node to
// degree of freedom, and the conjugate partner for K >= 2.
void gather(CVec& a, const Spectra& w, const core::Array<cplx, 2>& F, const core::Array<int, 1>& x_to_dof) {
    for (int K = 1; K <= w.MODES; ++K) {
        cplx* col = a.data() + static_cast<long>(K - 1) * w.NX;
        for (int I = 1; I <= w.NX; ++I) col[I - 1] = F(x_to_dof(I), K);
        if (K > 1) mirror(a, w, K);
    }
}

// The batched transform over the geometry nodes: the run's plan when it fits
// the arrays, else one made for this call.
class NodeTransform {
public:
    NodeTransform(int NADV, int NX) {
        const fft::DftPlan& run = se_fourier_data::DFT_DESC_X;
        if (run.is_ready() && run.length() == NADV && run.count() == NX) {
            plan_ = &run;
        } else {
            own_.create(NADV, NX);
            plan_ = &own_;
        }
    }
    void backward(CVec& a) const { plan_->backward(a.data()); }
    void forward(CVec& a) const { plan_->forward(a.data()); }

private:
    fft::DftPlan own_;
    const fft::DftPlan* plan_ = nullptr;
};

} // namespace

void gather_modes(const Selection& s, Spectra& w) {
    using namespace se_fourier_data;
    const long total = static_cast<long>(w.NX) * w.NADV;
    if (s.velocity()) {
        zeroed(w.U_G, total);
        zeroed(w.V_G, total);
        zeroed(w.W_G, total);
        gather(w.U_G, w, UF_G3, mesh::INDX_X_TO_U);
        gather(w.V_G, w, VF_G3, mesh::INDX_X_TO_V);
        gather(w.W_G, w, WF_G3, mesh::INDX_X_TO_W);
    }
    if (s.V(7)) {
        zeroed(w.PR_G, total);
        gather(w.PR_G, w, PF_G, mesh::INDX_X_TO_P);
    }
    if (s.V(3)) {
        zeroed(w.VORT_X_G, total);
        zeroed(w.VORT_Y_G, total);
        zeroed(w.VORT_Z_G, total);
    }
    if (s.gradients())
        for (CVec& g : w.GRAD) zeroed(g, total);
}

void inplane_derivatives(Spectra& w, int I) {
    using mesh::GLOBAL_NUMBER;
    const int NP = mesh::NPEREL;
    const auto np = static_cast<size_t>(NP);
    const long m = static_cast<long>(I - 1) * w.NX;
    std::vector<int> INDICES_GLOBAL(np);
    std::vector<double> WE_VALS(np);
    std::vector<cplx> VEL_VALS(np), d(np), sums(np);
    const std::array<CVec*, 3> velocity = {&w.U_G, &w.V_G, &w.W_G};
    const std::array<Grad, 3> ddx = {DUDX, DVDX, DWDX};
    const std::array<Grad, 3> ddy = {DUDY, DVDY, DWDY};

    // Each element's derivative times its mass weights, added node by node:
    // the sums of one element are formed before any is stored.
    auto add = [&](CVec& T) {
        cplx* t = T.data();
        for (size_t i = 0; i < np; ++i) sums[i] = t[INDICES_GLOBAL[i] - 1] + d[i] * WE_VALS[i];
        for (size_t i = 0; i < np; ++i) t[INDICES_GLOBAL[i] - 1] = sums[i];
    };
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long j0 = static_cast<long>(e - 1) * NP;
        for (int i = 1; i <= NP; ++i) {
            INDICES_GLOBAL[i - 1] = static_cast<int>(GLOBAL_NUMBER(i, e) + m);
            WE_VALS[i - 1] = element::WE(j0 + i);
        }
        for (int c = 0; c < 3; ++c) {
            const cplx* v = velocity[c]->data();
            for (size_t i = 0; i < np; ++i) VEL_VALS[i] = v[INDICES_GLOBAL[i] - 1];
            spatial_derivs::DDX_CMPLX(e, VEL_VALS, d);
            add(w.GRAD[ddx[c]]);
            spatial_derivs::DDY_CMPLX(e, VEL_VALS, d);
            add(w.GRAD[ddy[c]]);
        }
    }
    // The mass-weighted mean: the sums times the inverse assembled mass.
    for (Grad g : {DUDX, DUDY, DVDX, DVDY, DWDX, DWDY}) {
        cplx* t = w.GRAD[g].data() + m;
        for (int j = 1; j <= w.NX; ++j) t[j - 1] *= element::INV_MG_X(j);
    }
}

void mode_loop(const Selection& s, Spectra& w) {
    const bool axi = parameters::AXISYMMETRIC;
    for (int I = 1; I <= w.MODES; ++I) {
        const long m = static_cast<long>(I - 1) * w.NX;
        const double omega = element::SEF_Z_OMEGAS(I);
        const cplx iw(0.0, omega);
        // z-derivatives: i omega times the mode.
        const std::array<std::pair<CVec*, Grad>, 3> dz = {
            std::pair{&w.U_G, DUDZ}, std::pair{&w.V_G, DVDZ}, std::pair{&w.W_G, DWDZ}};
        for (const auto& [vel, g] : dz) {
            const cplx* v = vel->data() + m;
            cplx* t = w.GRAD[g].data() + m;
            for (int j = 0; j < w.NX; ++j) t[j] = cplx(-omega * v[j].imag(), omega * v[j].real());
        }
        inplane_derivatives(w, I);
        if (I >= 2)
            for (CVec& g : w.GRAD) mirror(g, w, I);
        if (!s.V(3)) continue;

        const cplx* W = w.W_G.data() + m;
        auto G = [&](Grad g) { return w.GRAD[g].data() + m; };
        const cplx *dudy = G(DUDY), *dudz = G(DUDZ), *dvdx = G(DVDX), *dvdy = G(DVDY), *dvdz = G(DVDZ),
                   *dwdx = G(DWDX), *dwdy = G(DWDY);
        cplx* vx = w.VORT_X_G.data() + m;
        cplx* vy = w.VORT_Y_G.data() + m;
        cplx* vz = w.VORT_Z_G.data() + m;
        for (int j = 0; j < w.NX; ++j) {
            if (!axi) {
                vx[j] = dwdy[j] - dvdz[j];
                vy[j] = dudz[j] - dwdx[j];
            } else if (element::RADIAL_MASK_X(j + 1)) {
                // Limits on the axis: w/r -> dw/dr, (1/r) d/dtheta -> i beta d/dr.
                vx[j] = 2.0 * dwdy[j] - iw * dvdy[j];
                vy[j] = iw * dudy[j] - dwdx[j];
            } else {
                const double rho = element::ONE_ON_R_AND_ZERO_AXIS_X(j + 1);
                vx[j] = (W[j] - dvdz[j]) * rho + dwdy[j];
                vy[j] = dudz[j] * rho - dwdx[j];
            }
            vz[j] = dvdx[j] - dudy[j];
        }
        if (I >= 2)
            for (CVec* v : {&w.VORT_X_G, &w.VORT_Y_G, &w.VORT_Z_G}) mirror(*v, w, I);
    }
}

bool physical_plane_quantities(const Selection& s, Spectra& w, int USRFN_HANDLE) {
    if (!s.physical()) return true;
    const bool axi = parameters::AXISYMMETRIC;
    const bool user = s.V(7);
    const long total = static_cast<long>(w.NX) * w.NADV;
    if (s.V(5) || user) zeroed(w.SR_G, total);
    if (s.V(6)) zeroed(w.LAMBDA2_G, total);
    if (user) zeroed(w.USRFN_G, total);

    const NodeTransform dft(w.NADV, w.NX);
    for (CVec& g : w.GRAD) dft.backward(g);
    if (user || axi) {
        dft.backward(w.V_G);
        dft.backward(w.W_G);
    }
    if (user) {
        dft.backward(w.U_G);
        dft.backward(w.PR_G);
    }

    std::array<double, 19> args{};
    std::string error_text;
    math_parser::CLEAR_NON_FINITE();
    for (long I = 1; I <= total; ++I) {
        const long k = I - 1;
        const int node = static_cast<int>(k % w.NX) + 1;
        auto re = [k](const CVec& a) { return a.data()[k].real(); };
        std::array<double, 9> g{};
        for (int q = 0; q < 9; ++q) g[static_cast<size_t>(q)] = re(w.GRAD[static_cast<size_t>(q)]);
        // A(i, j) = d u_i / d x_j, with the 1/r terms of the azimuthal frame.
        std::array<double, 9> A = g;
        if (axi) {
            const double r = element::RADIUS_X(node);
            // Below the axis radius a node counts as on the axis: the guarded 1/r.
            const double one_on_r = r < mesh::AXIS_RADIUS ? 1.0 / (r + mesh::AXIS_RADIUS) : 1.0 / r;
            A[DUDZ] = g[DUDZ] * one_on_r;
            A[DVDZ] = (g[DVDZ] - re(w.W_G)) * one_on_r;
            A[DWDZ] = (g[DWDZ] + re(w.V_G)) * one_on_r;
        }
        if (s.V(6))
            w.LAMBDA2_G.data()[k] = cplx(GET_LAMBDA2(A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7], A[8]), 0.0);
        double sr = 0.0;
        if (s.V(5) || user) {
            // The symmetric part, stored column by column.
            std::array<double, 9> S{};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    S[static_cast<size_t>(i + 3 * j)] =
                        0.5 * (A[static_cast<size_t>(3 * i + j)] + A[static_cast<size_t>(3 * j + i)]);
            mat_ops::GET_STRAIN_RATE('N', 3, S, sr);
            w.SR_G.data()[k] = cplx(sr, 0.0);
        }
        if (user) {
            const double z = static_cast<double>(k / w.NX) / w.NADV * parameters::SEF_SPAN;
            args = {parameters::TIME, mesh::GLOBAL_X(node), mesh::GLOBAL_Y(node), z,
                    parameters::total_pressure(re(w.PR_G), mesh::GLOBAL_X(node), mesh::GLOBAL_Y(node)),
                    parameters::RKV, sr, re(w.U_G), re(w.V_G), re(w.W_G),
                    g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8]};
            double value = 0.0;
            math_parser::S_EVALUATEFN_REAL(USRFN_HANDLE, args, value, &error_text);
            w.USRFN_G.data()[k] = cplx(value, 0.0);
        }
    }
    if (user) {
        const bool finite = user_function_finite();
        math_parser::S_DESTROYFN(USRFN_HANDLE);
        if (!finite) return false;
    }

    if (s.V(5)) dft.forward(w.SR_G);
    if (s.V(6)) dft.forward(w.LAMBDA2_G);
    if (user) dft.forward(w.USRFN_G);
    if (s.V(4))
        for (CVec& g : w.GRAD) dft.forward(g);
    if ((user || axi) && s.V(1)) {
        dft.forward(w.V_G);
        dft.forward(w.W_G);
    }
    if (user && s.V(1)) dft.forward(w.U_G);
    return true;
}

} // namespace tec_out::fourier
