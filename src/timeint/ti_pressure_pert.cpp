// Pressure substep of one complex mode (a perturbation field, or a mode of a
// spectral-element/Fourier run): the Poisson right-hand side of the
// divergence of the intermediate velocity (with the out-of-plane term
// i k w), the high-order boundary condition, and the mass-lumped pressure
// gradient; and the perturbation fields' substep built from them with the
// condensed solve of the field's pressure operator.
#include "timeint/ti_pressure.hpp"
#include "timeint/ti_pressure_modes.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/spatial_derivs.hpp"
#include "operators/static_condensation.hpp"
#include "core/constants.hpp"
#include "mesh/geometry.hpp"
#include "stability/floquet.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/se_fourier_advect.hpp"
#include "timeint/ti_advect_assembly.hpp"
#include "timeint/ti_step_scheme.hpp"

namespace ti_pressure {

namespace {

// The first n entries of v, grown to them when it is shorter.
template <typename T>
std::span<T> grown(std::vector<T>& v, long n) {
    if (v.size() < static_cast<size_t>(n)) v.resize(static_cast<size_t>(n));
    return {v.data(), static_cast<size_t>(n)};
}

} // namespace

namespace modes {

namespace {

// Work storage of one thread for the mode kernels, grown when a larger mesh
// comes by.
struct KernelScratch {
    std::vector<cplx> uo, vo, wo, vort, d1, d2, da, db;        // NPEREL
    std::vector<cplx> q;                                       // NUM_PBC_NODES
    std::vector<double> u_re, v_re, dudx_re, dvdy_re;          // NPEREL
};

KernelScratch& kernel_scratch() {
    thread_local KernelScratch s;
    return s;
}

cplx times_ik(double k, cplx f) { return cplx(-k * f.imag(), k * f.real()); }

// The real (part 0) or imaginary (part 1) parts of complex values, seen as
// a strided view of doubles.
core::View1<const double> part_of(core::View1<const cplx> z, int part) {
    return {reinterpret_cast<const double*>(z.data()) + part, z.size(), 2 * z.stride()};
}
core::View1<double> part_of(core::View1<cplx> z, int part) {
    return {reinterpret_cast<double*>(z.data()) + part, z.size(), 2 * z.stride()};
}
core::View1<double> part_of(std::span<cplx> z, int part) {
    return {reinterpret_cast<double*>(z.data()) + part, static_cast<long>(z.size()), 2};
}

// Team size of an element loop over `elements` elements: one thread unless
// the run's element loops may take a team (and the caller is in none).
int element_team(long elements) {
    return parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(elements * mesh::NPEREL) : 1;
}

// The x and y derivatives of the complex values A of element E: those of
// DDX_CMPLX and DDY_CMPLX, bit for bit, from one pass over each part.
void complex_gradient(int E, std::span<const cplx> A, std::span<cplx> dx, std::span<cplx> dy) {
    const size_t n = A.size();
    thread_local std::vector<double> keep;
    if (keep.size() < 6 * n) keep.resize(6 * n);
    const std::span<double> re(keep.data(), n), im(keep.data() + n, n), dxr(keep.data() + 2 * n, n),
        dyr(keep.data() + 3 * n, n), dxi(keep.data() + 4 * n, n), dyi(keep.data() + 5 * n, n);
    for (size_t a = 0; a < n; ++a) {
        re[a] = A[a].real();
        im[a] = A[a].imag();
    }
    spatial_derivs::gradient_real(E, re, dxr, dyr);
    spatial_derivs::gradient_real(E, im, dxi, dyi);
    for (size_t a = 0; a < n; ++a) {
        dx[a] = cplx(dxr[a], dxi[a]);
        dy[a] = cplx(dyr[a], dyi[a]);
    }
}

// The element kernels of four vectors (se_fourier::SEF_ELEMENT_GRADIENTS_4,
// each lane with the bits of its own derivative) for the routines below,
// where they run on the caller's thread.
using CView = core::View1<cplx>;
using CConst = core::View1<const cplx>;

// The values of an element in four lanes and their x and y derivatives, in
// the calling thread's storage (grown once to the element's nodes).
struct LaneBlock {
    double (*A)[4];
    double (*DX)[4];
    double (*DY)[4];
};
LaneBlock lane_block() {
    thread_local std::vector<double> keep;
    const size_t n = static_cast<size_t>(mesh::NPEREL);
    if (keep.size() < 12 * n) keep.resize(12 * n);
    double* at = keep.data();
    return {reinterpret_cast<double (*)[4]>(at), reinterpret_cast<double (*)[4]>(at + 4 * n),
            reinterpret_cast<double (*)[4]>(at + 8 * n)};
}

// RHS := the right-hand side of poisson_rhs, bit for bit, with the real
// and imaginary parts of u and v of an element through the derivative
// kernels together (its two calls of poisson_rhs_real each
// take the derivatives of two of them); the sums over the elements in the
// same order.
void lane_poisson_rhs(double k, CConst U, CConst V, CConst W, CView RHS) {
    using namespace mesh;
    const double dt = parameters::DT;
    const auto [A, DX, DY] = lane_block();
    const double* we_all = element::WE.data();
    const int* num_u = GLOBAL_NUMBER_U.data();
    const int* num_v = GLOBAL_NUMBER_V.data();
    const int* num_w = GLOBAL_NUMBER_W.data();
    const int* num_p = GLOBAL_NUMBER_P.data();
    for (int i = 1; i <= static_cast<int>(RHS.size()); ++i) RHS(i) = cplx(0.0, 0.0);
    for (int E = 1; E <= NELEM; ++E) {
        const long base = static_cast<long>(E - 1) * NPEREL;
        for (int j = 0; j < NPEREL; ++j) {
            const cplx u = U(num_u[base + j]), v = V(num_v[base + j]);
            A[j][0] = u.real();
            A[j][1] = u.imag();
            A[j][2] = v.real();
            A[j][3] = v.imag();
        }
        se_fourier::SEF_ELEMENT_GRADIENTS_4(E, A, DX, DY);
        const double* we = we_all + base;
        for (int j = 0; j < NPEREL; ++j) {
            const cplx w = W(num_w[base + j]);
            const double re = (DX[j][0] + DY[j][2]) - k * w.imag();
            const double im = (DX[j][1] + DY[j][3]) - (0.0 - k) * w.real();
            cplx& r = RHS(num_p[base + j]);
            r = cplx(r.real() - (we[j] * re) / dt, r.imag() - (we[j] * im) / dt);
        }
    }
}

// PX, PY, PZ := the gradient of pressure_gradient, bit for bit, with the
// real and imaginary parts of P of an element through the derivative
// kernels together (gradient_real of each part there), the WE-weighted sums
// added element after element, then PZ = i k P node by node in element
// order, then the sums times the inverse masses.
void lane_pressure_gradient(double k, CConst P, CView PX, CView PY, CView PZ) {
    using namespace mesh;
    const auto [A, DX, DY] = lane_block();
    const double* we_all = element::WE.data();
    const int* num_u = GLOBAL_NUMBER_U.data();
    const int* num_v = GLOBAL_NUMBER_V.data();
    const int* num_w = GLOBAL_NUMBER_W.data();
    const int* num_p = GLOBAL_NUMBER_P.data();
    for (int i = 1; i <= NUMBER_U; ++i) PX(i) = cplx(0.0, 0.0);
    for (int i = 1; i <= NUMBER_V; ++i) PY(i) = cplx(0.0, 0.0);
    for (int E = 1; E <= NELEM; ++E) {
        const long base = static_cast<long>(E - 1) * NPEREL;
        for (int j = 0; j < NPEREL; ++j) {
            const cplx p = P(num_p[base + j]);
            A[j][0] = p.real();
            A[j][1] = p.imag();
            A[j][2] = 0.0;
            A[j][3] = 0.0;
        }
        se_fourier::SEF_ELEMENT_GRADIENTS_4(E, A, DX, DY);
        const double* we = we_all + base;
        for (int j = 0; j < NPEREL; ++j) {
            cplx& x = PX(num_u[base + j]);
            x = cplx(x.real() + we[j] * DX[j][0], x.imag() + we[j] * DX[j][1]);
            cplx& y = PY(num_v[base + j]);
            y = cplx(y.real() + we[j] * DY[j][0], y.imag() + we[j] * DY[j][1]);
        }
    }
    const long nodes = static_cast<long>(NELEM) * NPEREL;
    for (long j = 0; j < nodes; ++j) {
        const cplx pv = P(num_p[j]);
        PZ(num_w[j]) = cplx(-k * pv.imag(), k * pv.real());
    }
    const auto& inv_u = element::INV_MG_U;
    const auto& inv_v = element::INV_MG_V;
    for (int i = 1; i <= NUMBER_U; ++i) PX(i) = cplx(inv_u(i) * PX(i).real(), inv_u(i) * PX(i).imag());
    for (int i = 1; i <= NUMBER_V; ++i) PY(i) = cplx(inv_v(i) * PY(i).real(), inv_v(i) * PY(i).imag());
}

// The extrapolated velocities b0 g2 + b1 g1 at element E's nodes.
void curl_velocities(int E, const ModeLevels& h, const ti_step::PressureEstimate& w, cplx* U, cplx* V, cplx* W) {
    using namespace mesh;
    ti_step::PRESSURE_ESTIMATE_AT_NODES(w, NPEREL, &GLOBAL_NUMBER_U(1, E), h.u2, h.u1, U);
    ti_step::PRESSURE_ESTIMATE_AT_NODES(w, NPEREL, &GLOBAL_NUMBER_V(1, E), h.v2, h.v1, V);
    ti_step::PRESSURE_ESTIMATE_AT_NODES(w, NPEREL, &GLOBAL_NUMBER_W(1, E), h.w2, h.w1, W);
}

// The curl term at element E's nodes from its velocities and vorticity and
// the node accessors d1, d3 (the vorticity's y and x derivatives) and d2, d4
// (w's x and y derivatives).
template <class D1, class D2, class D3, class D4>
void curl_nodes(int E, double k, const cplx* U, const cplx* V, const cplx* W, const cplx* VORT, D1 d1, D2 d2,
                D3 d3, D4 d4, std::span<cplx> LSOL_X, std::span<cplx> LSOL_Y) {
    using namespace mesh;
    const int n = NPEREL;
    const double k2 = k * k;
    const double rkv = parameters::RKV;
    auto scaled = [rkv](cplx bracket) { return cplx(-(bracket.real() / rkv), -(bracket.imag() / rkv)); };
    const long base = static_cast<long>(E - 1) * n;
    if (parameters::AXISYMMETRIC) {
        for (int j = 1; j <= n; ++j) {
            const size_t a = static_cast<size_t>(j - 1);
            const double r = LOCAL_Y(base + j);
            const double rho = r + mesh::AXIS_RADIUS;
            LSOL_X[static_cast<size_t>(base + j - 1)] =
                scaled(VORT[a] + r * d1(a) + times_ik(k, d2(a)) + (k2 / rho) * U[a]);
        }
        for (int j = 1; j <= n; ++j) {
            const size_t a = static_cast<size_t>(j - 1);
            const double r = LOCAL_Y(base + j);
            const double rho = r + mesh::AXIS_RADIUS;
            LSOL_Y[static_cast<size_t>(base + j - 1)] =
                scaled(-(r * d3(a)) + times_ik(k, d4(a) + W[a] / rho) + (k2 / rho) * V[a]);
        }
    } else {
        for (int j = 1; j <= n; ++j) {
            const size_t a = static_cast<size_t>(j - 1);
            LSOL_X[static_cast<size_t>(base + j - 1)] = scaled(d1(a) + times_ik(k, d2(a)) + k2 * U[a]);
        }
        for (int j = 1; j <= n; ++j) {
            const size_t a = static_cast<size_t>(j - 1);
            LSOL_Y[static_cast<size_t>(base + j - 1)] = scaled(k2 * V[a] + times_ik(k, d4(a)) - d3(a));
        }
    }
}

// LSOL_X, LSOL_Y := curl_term on the elements ELEMENTS, bit for bit: the
// x derivative of v and the y derivative of u of an element through the
// derivative kernels together, then both derivatives of the vorticity and
// of w together.
void lane_curl_term(double k, const ModeLevels& h, std::span<cplx> LSOL_X,
                    std::span<cplx> LSOL_Y, std::span<const int> ELEMENTS) {
    using namespace mesh;
    const int n = NPEREL;
    const ti_step::PressureEstimate estimate = ti_step::PRESSURE_ESTIMATE_WEIGHTS(h.ORDER);
    // Plain names, not a structured binding: the lambdas below capture them.
    const LaneBlock block = lane_block();
    double(*const A)[4] = block.A;
    double(*const DX)[4] = block.DX;
    double(*const DY)[4] = block.DY;
    thread_local std::vector<cplx> keep_c;
    const size_t m = static_cast<size_t>(n);
    if (keep_c.size() < 4 * m) keep_c.resize(4 * m);
    cplx* U = keep_c.data();
    cplx* V = U + m;
    cplx* W = V + m;
    cplx* VORT = W + m;
    std::fill(LSOL_X.begin(), LSOL_X.end(), cplx(0.0, 0.0));
    std::fill(LSOL_Y.begin(), LSOL_Y.end(), cplx(0.0, 0.0));
    for (const int E : ELEMENTS) {
        curl_velocities(E, h, estimate, U, V, W);
        for (size_t a = 0; a < m; ++a) {
            A[a][0] = V[a].real();
            A[a][1] = V[a].imag();
            A[a][2] = U[a].real();
            A[a][3] = U[a].imag();
        }
        se_fourier::SEF_ELEMENT_GRADIENTS_4(E, A, DX, DY);
        // The vorticity dv/dx - du/dy.
        for (size_t a = 0; a < m; ++a) {
            VORT[a] = cplx(DX[a][0], DX[a][1]) - cplx(DY[a][2], DY[a][3]);
            A[a][0] = VORT[a].real();
            A[a][1] = VORT[a].imag();
            A[a][2] = W[a].real();
            A[a][3] = W[a].imag();
        }
        se_fourier::SEF_ELEMENT_GRADIENTS_4(E, A, DX, DY);
        curl_nodes(
            E, k, U, V, W, VORT, [&](size_t a) { return cplx(DY[a][0], DY[a][1]); },
            [&](size_t a) { return cplx(DX[a][2], DX[a][3]); }, [&](size_t a) { return cplx(DX[a][0], DX[a][1]); },
            [&](size_t a) { return cplx(DY[a][2], DY[a][3]); }, LSOL_X, LSOL_Y);
    }
}

} // namespace

void curl_term(double k, const ModeLevels& h, std::span<cplx> LSOL_X, std::span<cplx> LSOL_Y) {
    const int count = std::max(parameters::NUM_ELEMS_WITH_PBC, 0);
    curl_term(k, h, LSOL_X, LSOL_Y,
              std::span<const int>(count > 0 ? &parameters::ELEMS_WITH_PBC(1) : nullptr, static_cast<size_t>(count)));
}

namespace {
// The lists held while a call of steps runs (HOLD_CONDITION_ELEMENTS).
std::vector<int> held_elements, held_nodes;
bool elements_held = false;

// Whether node I of the condition's set has a normal (a node inside the
// mesh has none: its sides' normals cancel).
bool has_normal(int I) {
    return ti_initialization::PBC.NML_X(I) != 0.0 || ti_initialization::PBC.NML_Y(I) != 0.0;
}
} // namespace

std::span<const int> nodes_read_by_condition() {
    if (elements_held) return {held_nodes.data(), held_nodes.size()};
    thread_local std::vector<int> list;
    list.clear();
    for (int i = 1; i <= parameters::NUM_PBC_NODES; ++i)
        if (has_normal(i)) list.push_back(i);
    return {list.data(), list.size()};
}

std::span<const int> elements_read_by_condition() {
    if (elements_held) return {held_elements.data(), held_elements.size()};
    thread_local std::vector<unsigned char> holds;
    thread_local std::vector<int> list;
    const int nelem = std::max(mesh::NELEM, 0), n = mesh::NPEREL;
    holds.assign(static_cast<size_t>(nelem) + 1, 0);
    for (int i = 1; i <= parameters::NUM_PBC_NODES; ++i) {
        // A node without a normal adds nothing of the curl term.
        if (!has_normal(i)) continue;
        // Every element that holds the node: the term takes their weighted
        // mean.
        for (int c = ti_initialization::PBC.SHARE_START(i); c < ti_initialization::PBC.SHARE_START(i + 1); ++c) {
            const long m = ti_initialization::PBC.SHARE_EL(c);
            const long E = n > 0 ? (m - 1) / n + 1 : 0;
            if (E >= 1 && E <= nelem) holds[static_cast<size_t>(E)] = 1;
        }
    }
    list.clear();
    for (int I = 1; I <= parameters::NUM_ELEMS_WITH_PBC; ++I) {
        const int E = parameters::ELEMS_WITH_PBC(I);
        if (E >= 1 && E <= nelem && holds[static_cast<size_t>(E)]) list.push_back(E);
    }
    return {list.data(), list.size()};
}

void HOLD_CONDITION_ELEMENTS(bool HOLD) {
    elements_held = false;
    if (!HOLD) return;
    const std::span<const int> found = elements_read_by_condition();
    held_elements.assign(found.begin(), found.end());
    const std::span<const int> nodes = nodes_read_by_condition();
    held_nodes.assign(nodes.begin(), nodes.end());
    elements_held = true;
}

namespace {

// The team of curl_term's element loop.
int curl_team(std::span<const int> ELEMENTS) { return element_team(2 * static_cast<long>(ELEMENTS.size())); }

// The curl term at element E's nodes from its velocities (U, V and W at
// its nodes) when u and v are real and w imaginary (a field without WVEL):
// the derivatives of the parts that are not zero alone, with the bits of
// their parts of the complex derivatives, so every real part of LSOL_X and
// LSOL_Y is that of the complex kernels' (their imaginary parts, which a
// real right-hand side does not read, may differ in the sign of a zero).
// VORT: storage of the element's vorticity.
void real_parts_curl(int E, double k, const cplx* U, const cplx* V, const cplx* W, cplx* VORT,
                     std::span<cplx> LSOL_X, std::span<cplx> LSOL_Y) {
    const size_t n = static_cast<size_t>(mesh::NPEREL);
    thread_local std::vector<double> keep;
    if (keep.size() < 10 * n) keep.resize(10 * n);
    double* at = keep.data();
    const auto next = [&] {
        const std::span<double> part(at, n);
        at += n;
        return part;
    };
    const std::span<double> vr = next(), ur = next(), wi = next(), dvdx = next(), dudy = next(), vort = next(),
                            vort_x = next(), vort_y = next(), w_x = next(), w_y = next();
    for (size_t a = 0; a < n; ++a) {
        vr[a] = V[a].real();
        ur[a] = U[a].real();
        wi[a] = W[a].imag();
    }
    spatial_derivs::DDX_REAL(E, vr, dvdx);
    spatial_derivs::DDY_REAL(E, ur, dudy);
    for (size_t a = 0; a < n; ++a) {
        vort[a] = dvdx[a] - dudy[a];
        VORT[a] = cplx(vort[a], 0.0);
    }
    spatial_derivs::gradient_real(E, vort, vort_x, vort_y);
    spatial_derivs::gradient_real(E, wi, w_x, w_y);
    curl_nodes(
        E, k, U, V, W, VORT, [&](size_t a) { return cplx(vort_y[a], 0.0); },
        [&](size_t a) { return cplx(0.0, w_x[a]); }, [&](size_t a) { return cplx(vort_x[a], 0.0); },
        [&](size_t a) { return cplx(0.0, w_y[a]); }, LSOL_X, LSOL_Y);
}

// curl_term by the calling thread as a member of the innermost enclosing
// region, which the caller opens (of one thread, if need be: the element
// loop's worksharing binds to it): the elements are dealt out as threads
// come free, and the call returns once every element is done.  With
// REAL_PARTS (u and v real, w imaginary) through real_parts_curl.
void curl_in_team(double k, const ModeLevels& h, std::span<cplx> LSOL_X, std::span<cplx> LSOL_Y,
                  std::span<const int> ELEMENTS, bool OUTSIDE_ZERO, bool REAL_PARTS = false) {
    const int n = mesh::NPEREL;
    const ti_step::PressureEstimate estimate = ti_step::PRESSURE_ESTIMATE_WEIGHTS(h.ORDER);
    // Every element writes only its own entries.
    const long count = static_cast<long>(ELEMENTS.size());
    {
        KernelScratch& s = kernel_scratch();
        const auto U = grown(s.uo, n), V = grown(s.vo, n), W = grown(s.wo, n), VORT = grown(s.vort, n),
                   d1 = grown(s.d1, n), d2 = grown(s.d2, n), d3 = grown(s.da, n), d4 = grown(s.db, n);
        if (!OUTSIDE_ZERO) {
            const int t = omp_get_thread_num(), nt = omp_get_num_threads();
            long first = 0, last = 0;
            core::block_of(static_cast<long>(LSOL_X.size()), t, nt, first, last);
            std::fill(LSOL_X.begin() + first, LSOL_X.begin() + last, cplx(0.0, 0.0));
            core::block_of(static_cast<long>(LSOL_Y.size()), t, nt, first, last);
            std::fill(LSOL_Y.begin() + first, LSOL_Y.begin() + last, cplx(0.0, 0.0));
#pragma omp barrier
        }
        // Elements in turn as threads come free: curved ones cost more, and each
        // writes only its own entries (the same bits in any order).
#pragma omp for schedule(dynamic)
        for (long q = 0; q < count; ++q) {
            const int E = ELEMENTS[static_cast<size_t>(q)];
            curl_velocities(E, h, estimate, U.data(), V.data(), W.data());
            if (REAL_PARTS) {
                real_parts_curl(E, k, U.data(), V.data(), W.data(), VORT.data(), LSOL_X, LSOL_Y);
                continue;
            }
            spatial_derivs::DDX_CMPLX(E, V, d1);
            spatial_derivs::DDY_CMPLX(E, U, d2);
            for (size_t a = 0; a < static_cast<size_t>(n); ++a) VORT[a] = d1[a] - d2[a];
            // d1, d3: dVORT/dy and dVORT/dx; d2, d4: dW/dx and dW/dy.
            complex_gradient(E, VORT, d3, d1);
            complex_gradient(E, W, d2, d4);
            curl_nodes(
                E, k, U.data(), V.data(), W.data(), VORT.data(), [&](size_t a) { return d1[a]; },
                [&](size_t a) { return d2[a]; }, [&](size_t a) { return d3[a]; }, [&](size_t a) { return d4[a]; },
                LSOL_X, LSOL_Y);
        }
    }
}

} // namespace

void curl_term(double k, const ModeLevels& h, std::span<cplx> LSOL_X, std::span<cplx> LSOL_Y,
               std::span<const int> ELEMENTS, bool OUTSIDE_ZERO, bool LANES) {
    if (LANES) {
        lane_curl_term(k, h, LSOL_X, LSOL_Y, ELEMENTS);
        return;
    }
    const int team = curl_team(ELEMENTS);
    // A region even for one thread: the element loop's worksharing binds to
    // it, not to a team of tasks the caller may run in.
#pragma omp parallel num_threads(team) if (team > 1)
    curl_in_team(k, h, LSOL_X, LSOL_Y, ELEMENTS, OUTSIDE_ZERO);
}

namespace {

// The value stored at a p dof: the whole complex value, or (a right-hand
// side known to be real) its real part.
inline void store_value(cplx& to, cplx v) { to = v; }
inline void store_value(double& to, cplx v) { to = v.real(); }

// Each node's new value of its own, into the calling thread's storage q
// (nodes(t, nt): thread t's block of nodes of nt), then store() puts them
// in node order; nodes_at does both for the nodes of a range of p dofs.
// Only the nodes with a normal are visited: at the others the normal part
// is zero and the right-hand side keeps its value.
template <class Adv, class Rhs>
struct ConditionNodes {
    const ModeLevels& h;
    std::span<const cplx> LSOL_X, LSOL_Y;
    core::View1<const Adv> ADV_U_RHS, ADV_V_RHS;
    std::span<Rhs> rhs;
    bool SKIP_AXIS_NODES;
    int npbc = parameters::NUM_PBC_NODES;
    std::span<const int> listed = nodes_read_by_condition();
    std::span<cplx> q = grown(kernel_scratch().q, std::max(parameters::NUM_PBC_NODES, 0));
    const ti_step::PressureRate rate = ti_step::PRESSURE_RATE_WEIGHTS(h.ORDER);
    double d0 = rate.D0, d1 = rate.D1, d2 = rate.D2;
    double dt = parameters::DT;
    bool axi = parameters::AXISYMMETRIC;
    int last_p = SKIP_AXIS_NODES ? mesh::NMH_OFFAXIS_P : mesh::NUMBER_P;

    // A node weighs about as much as a few element nodes of a loop.
    static constexpr long UNITS_PER_NODE = 4;
    int team() const {
        const long count = static_cast<long>(listed.size());
        return parameters::PARALLEL_ELEMENT_LOOPS && count > 0 ? core::team_for(UNITS_PER_NODE * count) : 1;
    }
    void node(int i) const;
    void nodes(int t, int nt) const {
        if (npbc <= 0 || listed.empty()) return;
        long first = 0, last = 0;
        core::block_of(static_cast<long>(listed.size()), t, nt, first, last);
        for (long j = first; j < last; ++j) node(listed[static_cast<size_t>(j)]);
    }
    void store() const {
        using ti_initialization::PBC;
        for (const int i : listed)
            store_value(rhs[static_cast<size_t>(PBC.INDX_P(i) - 1)], q[static_cast<size_t>(i - 1)]);
    }
    // The nodes whose p dof lies in FIRST..LAST: every value formed, then
    // stored in node order (the values at other dofs are not read).
    void nodes_at(long FIRST, long LAST) const {
        using ti_initialization::PBC;
        if (LAST < FIRST) return;
        for (const int i : listed)
            if (PBC.INDX_P(i) >= FIRST && PBC.INDX_P(i) <= LAST) node(i);
        for (const int i : listed)
            if (PBC.INDX_P(i) >= FIRST && PBC.INDX_P(i) <= LAST)
                store_value(rhs[static_cast<size_t>(PBC.INDX_P(i) - 1)], q[static_cast<size_t>(i - 1)]);
    }
};

template <class Adv, class Rhs>
void ConditionNodes<Adv, Rhs>::node(int i) const {
    using namespace ti_initialization;
    if (PBC.INDX_P(i) > last_p) {
        q[static_cast<size_t>(i - 1)] = rhs[static_cast<size_t>(PBC.INDX_P(i) - 1)];
        return;
    }
    const size_t U = static_cast<size_t>(PBC.INDX_U(i) - 1), V = static_cast<size_t>(PBC.INDX_V(i) - 1);
    const long m = PBC.INDX_EL(i);
    const cplx Du = d0 * h.u2[U] + d1 * h.u1[U] + d2 * h.u0[U];
    const cplx Dv = d0 * h.v2[V] + d1 * h.v1[V] + d2 * h.v0[V];
    // The curl term's mean over the elements that hold the node, each by
    // its own boundary sides' share of the node's weight (not formed where
    // the normal's component is zero).
    const cplx lx = PBC.NML_X(i) != 0.0 ? ti_initialization::pbc_node_mean(LSOL_X, i, 1) : cplx(0.0, 0.0);
    const cplx ly = PBC.NML_Y(i) != 0.0 ? ti_initialization::pbc_node_mean(LSOL_Y, i, 2) : cplx(0.0, 0.0);
    cplx ax, ay;
    if (axi) {
        const double r = mesh::LOCAL_Y(m);
        ax = r * ADV_U_RHS(PBC.INDX_U(i)) + lx - (r * Du) / dt;
        ay = r * ADV_V_RHS(PBC.INDX_V(i)) + ly - (r * Dv) / dt;
    } else {
        ax = ADV_U_RHS(PBC.INDX_U(i)) + lx - Du / dt;
        ay = ADV_V_RHS(PBC.INDX_V(i)) + ly - Dv / dt;
    }
    q[static_cast<size_t>(i - 1)] =
        (rhs[static_cast<size_t>(PBC.INDX_P(i) - 1)] + PBC.NML_X(i) * ax) + PBC.NML_Y(i) * ay;
}

// add_high_order_condition for explicit terms and a right-hand side of
// either kind: real ones are complex values of zero imaginary part, so the
// real parts come out as in the complex condition.
template <class Adv, class Rhs>
void high_order_condition(const ModeLevels& h, std::span<const cplx> LSOL_X, std::span<const cplx> LSOL_Y,
                          core::View1<const Adv> ADV_U_RHS, core::View1<const Adv> ADV_V_RHS, std::span<Rhs> rhs,
                          bool SKIP_AXIS_NODES) {
    if (parameters::NUM_PBC_NODES <= 0) return;
    const ConditionNodes<Adv, Rhs> c{h, LSOL_X, LSOL_Y, ADV_U_RHS, ADV_V_RHS, rhs, SKIP_AXIS_NODES};
    core::on_team(c.team(), [&](int t, int nt) { c.nodes(t, nt); });
    c.store();
}

} // namespace

void add_high_order_condition(const ModeLevels& h, std::span<const cplx> LSOL_X, std::span<const cplx> LSOL_Y,
                              core::View1<const cplx> ADV_U_RHS, core::View1<const cplx> ADV_V_RHS,
                              std::span<cplx> rhs, bool SKIP_AXIS_NODES) {
    high_order_condition(h, LSOL_X, LSOL_Y, ADV_U_RHS, ADV_V_RHS, rhs, SKIP_AXIS_NODES);
}

void add_high_order_condition(const ModeLevels& h, std::span<const cplx> LSOL_X, std::span<const cplx> LSOL_Y,
                              core::View1<const double> ADV_U_RHS, core::View1<const double> ADV_V_RHS,
                              std::span<double> rhs, bool SKIP_AXIS_NODES) {
    high_order_condition(h, LSOL_X, LSOL_Y, ADV_U_RHS, ADV_V_RHS, rhs, SKIP_AXIS_NODES);
}


void poisson_rhs(double k, core::View1<const cplx> UP, core::View1<const cplx> VP, core::View1<const cplx> WP,
                 std::span<cplx> rhs, bool LANES) {
    if (LANES) {
        lane_poisson_rhs(k, UP, VP, WP, CView(rhs.data(), static_cast<long>(rhs.size())));
        return;
    }
    // Real part from the real u, v and the imaginary w; imaginary part from
    // the imaginary u, v and the real w, whose term i k w enters with +k.
    poisson_rhs_real(k, part_of(UP, 0), part_of(VP, 0), part_of(WP, 1), part_of(rhs, 0));
    poisson_rhs_real(-k, part_of(UP, 1), part_of(VP, 1), part_of(WP, 0), part_of(rhs, 1));
}

namespace {

// poisson_rhs_real's element assembly on the team (the weight applied after
// the division by DT, so the last bits may differ from the loop on one
// thread), with the assembly's finish (ti_advection::assembly::assemble).
template <class Finish>
void poisson_rhs_assembly(double k, core::View1<const double> U, core::View1<const double> V,
                          core::View1<const double> W_IMAG, core::View1<double> RHS, Finish&& finish) {
    using namespace mesh;
    using ti_advection::assembly::Gather;
    using ti_advection::assembly::Scatter;
    const double dt = parameters::DT;
    ti_advection::assembly::assemble<3, 1>(
        {Gather{&GLOBAL_NUMBER_U, U}, Gather{&GLOBAL_NUMBER_V, V}, Gather{&GLOBAL_NUMBER_W, W_IMAG}},
        {Scatter{&GLOBAL_NUMBER_P, RHS, nullptr, NBNDRY_P}}, true,
        [k, dt](int e, const auto& in, const auto& out) {
            const size_t n = in[0].size();
            thread_local std::vector<double> g;
            if (g.size() < n) g.resize(n);
            const std::span<double> vy(g.data(), n);
            // The x derivatives of u go straight into the element results.
            spatial_derivs::DDX_REAL(e, in[0], out[0]);
            spatial_derivs::DDY_REAL(e, in[1], vy);
            for (size_t j = 0; j < n; ++j) {
                const double re = (out[0][j] + vy[j]) - k * in[2][j];
                out[0][j] = 0.0 - re / dt;
            }
        },
        std::forward<Finish>(finish));
}

} // namespace

void poisson_rhs_real(double k, core::View1<const double> U, core::View1<const double> V,
                      core::View1<const double> W_IMAG, core::View1<double> RHS) {
    using namespace mesh;
    const double dt = parameters::DT;
    if (element_team(NELEM) > 1) {
        poisson_rhs_assembly(k, U, V, W_IMAG, RHS, ti_advection::assembly::NoFinish{});
        return;
    }
    KernelScratch& s = kernel_scratch();
    const auto u = grown(s.u_re, NPEREL), v = grown(s.v_re, NPEREL), dudx = grown(s.dudx_re, NPEREL),
               dvdy = grown(s.dvdy_re, NPEREL);
    const int n = NPEREL;
    const double* we_all = element::WE.data();
    const int* num_u = GLOBAL_NUMBER_U.data();
    const int* num_v = GLOBAL_NUMBER_V.data();
    const int* num_w = GLOBAL_NUMBER_W.data();
    const int* num_p = GLOBAL_NUMBER_P.data();
    for (long i = 1; i <= RHS.size(); ++i) RHS(i) = 0.0;
    for (int E = 1; E <= NELEM; ++E) {
        const long base = static_cast<long>(E - 1) * n;
        for (int j = 0; j < n; ++j) u[j] = U(num_u[base + j]);
        spatial_derivs::DDX_REAL(E, u, dudx);
        for (int j = 0; j < n; ++j) v[j] = V(num_v[base + j]);
        spatial_derivs::DDY_REAL(E, v, dvdy);
        // The node terms first (the divisions run packed), then their sums.
        const double* we = we_all + base;
        for (int j = 0; j < n; ++j) {
            const double re = (dudx[j] + dvdy[j]) - k * W_IMAG(num_w[base + j]);
            dudx[j] = (we[j] * re) / dt;
        }
        for (int j = 0; j < n; ++j) {
            double& r = RHS(num_p[base + j]);
            r = r - dudx[j];
        }
    }
}

namespace {

inline cplx as_complex(cplx z) { return z; }
inline cplx as_complex(double x) { return cplx(x, 0.0); }

// What the threads of one call of AxialPart share: the copies of the w
// numbering's shared dofs over the team's blocks of elements (null: every
// thread scans every node), each thread's list of the last of its nodes
// that carries each entry of its copy, and whether a node was found that
// the copies do not place (a numbering changed since they were made).
struct AxialTeam {
    const core::TeamCopies* copies = nullptr;
    int** last_node = nullptr;
    std::atomic<bool>* stale = nullptr;
};

// PZ = i k P, element node by element node in element order (a dof that
// several nodes carry takes the last one's value), on the assembly's team.
// With the copies, each thread takes the nodes of its own elements: a dof
// that no other element carries is set there, and each shared dof's last
// node among them is noted; once every thread is done, each thread sets
// its block of the shared dofs from the last thread that holds a node of
// each (the blocks of elements follow each other in order).
// Without them, or when a numbering has changed, every thread visits all
// nodes and sets the dofs of its own block.  P complex, or real (its
// imaginary part +0).
// THEN follows every final entry: those of the x and y derivatives as the
// assembly passes them on, those of PZ as each thread's block is done.
template <class Value>
struct AxialPart {
    double k;
    core::View1<const Value> P;
    core::View1<cplx> PZ;
    ti_advection::EntryStep THEN{};
    AxialTeam team{};
    void operator()(std::size_t K, long FIRST, long LAST) const { THEN(K, FIRST, LAST); }

    cplx at_node(long node) const {
        const cplx pv = as_complex(P(mesh::GLOBAL_NUMBER_P.data()[node]));
        return cplx(-k * pv.imag(), k * pv.real());
    }
    bool laid_out(int nt) const { return nt > 1 && team.copies != nullptr && team.copies->nt == nt; }

    // Every node visited; thread t of nt sets the dofs of its block.
    void scan(int t, int nt) const {
        using namespace mesh;
        long first = 0, last = 0;
        core::block_of(PZ.size(), t, nt, first, last);
        if (last <= first) return;
        const int nelem = NELEM, nperel = NPEREL;
        for (int E = 1; E <= nelem; ++E)
            for (int j = 1; j <= nperel; ++j) {
                const long g = GLOBAL_NUMBER_W(j, E);
                if (g <= first || g > last) continue;
                const cplx pv = as_complex(P(GLOBAL_NUMBER_P(j, E)));
                PZ(g) = cplx(-k * pv.imag(), k * pv.real());
            }
        THEN(2, first + 1, last);
    }

    void team_part(int t, int nt) const {
        if (!laid_out(nt)) {
            scan(t, nt);
            return;
        }
        const core::TeamCopies& c = *team.copies;
        const std::size_t me = static_cast<std::size_t>(t);
        const std::size_t size = static_cast<std::size_t>(c.size[me]);
        thread_local std::vector<int> last_node;
        if (last_node.size() < size) last_node.resize(size);
        std::fill_n(last_node.begin(), size, -1);
        team.last_node[me] = last_node.data();
        const int* held = c.entries.data() + c.first[me] - 1;
        const int* num_w = mesh::GLOBAL_NUMBER_W.data();
        const long lim = c.lim;
        bool stale = false;
        const long end = static_cast<long>(c.block_start[me + 1] - 1) * c.per_element;
        for (long node = static_cast<long>(c.block_start[me] - 1) * c.per_element; node < end; ++node) {
            const int g = num_w[node];
            const int p = c.place[static_cast<std::size_t>(node)];
            if (g <= lim) {
                if (p < 1 || held[p] != g) stale = true;
                else last_node[static_cast<std::size_t>(p - 1)] = static_cast<int>(node);
            } else if (p != 0) {
                stale = true;
            } else {
                PZ(g) = at_node(node);
            }
        }
        if (stale) team.stale->store(true, std::memory_order_relaxed);
    }

    void after_team_part(int t, int nt) const {
        if (!laid_out(nt)) return;
        if (team.stale->load(std::memory_order_relaxed)) {
            scan(t, nt);
            return;
        }
        // A block of the shared dofs and one of the others per thread.
        const core::TeamCopies& c = *team.copies;
        const long lim = std::min(c.lim, PZ.size());
        long first = 0, last = 0;
        core::block_of(lim, t, nt, first, last);
        for (long i = first + 1; i <= last; ++i)
            for (int q = c.start[static_cast<std::size_t>(i)] - 1; q >= c.start[static_cast<std::size_t>(i - 1)]; --q) {
                const int node = team.last_node[c.thread[static_cast<std::size_t>(q)]][c.at[static_cast<std::size_t>(q)] - 1];
                if (node >= 0) {
                    PZ(i) = at_node(node);
                    break;
                }
            }
        if (last > first) THEN(2, first + 1, last);
        core::block_of(PZ.size() - lim, t, nt, first, last);
        if (last > first) THEN(2, lim + first + 1, lim + last);
    }
};

// The copies of the w numbering's shared dofs for the team of this module's
// assemblies (none for one thread), and the storage of their threads' lists.
struct AxialCopies {
    std::shared_ptr<const core::TeamCopies> copies;
    std::atomic<bool> stale{false};
    AxialTeam team() {
        thread_local std::vector<int*> lists;
        if (copies == nullptr) return {};
        if (lists.size() < static_cast<std::size_t>(copies->nt)) lists.resize(static_cast<std::size_t>(copies->nt));
        return {copies.get(), lists.data(), &stale};
    }
    AxialCopies() {
        using namespace mesh;
        if (!parameters::PARALLEL_ELEMENT_LOOPS) return;
        const int nt = core::team_for(static_cast<long>(NELEM) * NPEREL);
        const std::shared_ptr<const std::vector<int>> blocks = ti_advection::assembly::element_blocks(nt);
        if (blocks != nullptr) copies = ti_advection::assembly::team_copies(GLOBAL_NUMBER_W, NBNDRY_W, nt, *blocks);
    }
    // A layout found stale is made again at the next call.
    ~AxialCopies() {
        if (stale.load()) ti_advection::assembly::forget_team_copies(copies.get());
    }
    AxialCopies(const AxialCopies&) = delete;
    AxialCopies& operator=(const AxialCopies&) = delete;
};

} // namespace

void pressure_gradient(double k, core::View1<const cplx> PP, core::View1<cplx> PX, core::View1<cplx> PY,
                       core::View1<cplx> PZ, bool LANES) {
    if (LANES) {
        lane_pressure_gradient(k, PP, PX, PY, PZ);
        return;
    }
    using ti_advection::assembly::Gather;
    using ti_advection::assembly::Scatter;
    using namespace mesh;
    // The real and imaginary parts of each derivative: WE-weighted sums
    // scaled by the inverse masses, on the team when the run's element loops
    // take one.
    AxialCopies axial;
    ti_advection::assembly::assemble<2, 4>(
        {Gather{&GLOBAL_NUMBER_P, part_of(PP, 0)}, Gather{&GLOBAL_NUMBER_P, part_of(PP, 1)}},
        {Scatter{&GLOBAL_NUMBER_U, part_of(PX.section(1, NUMBER_U), 0), &element::INV_MG_U, NBNDRY_U},
         Scatter{&GLOBAL_NUMBER_U, part_of(PX.section(1, NUMBER_U), 1), &element::INV_MG_U, NBNDRY_U},
         Scatter{&GLOBAL_NUMBER_V, part_of(PY.section(1, NUMBER_V), 0), &element::INV_MG_V, NBNDRY_V},
         Scatter{&GLOBAL_NUMBER_V, part_of(PY.section(1, NUMBER_V), 1), &element::INV_MG_V, NBNDRY_V}},
        parameters::PARALLEL_ELEMENT_LOOPS,
        [](int e, const auto& in, const auto& out) {
            spatial_derivs::gradient_real(e, in[0], out[0], out[2]);
            spatial_derivs::gradient_real(e, in[1], out[1], out[3]);
        },
        AxialPart<cplx>{k, PP, PZ, {}, axial.team()});
}

void pressure_gradient_real(double k, core::View1<const double> P, core::View1<cplx> PX, core::View1<cplx> PY,
                            core::View1<cplx> PZ, ti_advection::EntryStep THEN) {
    using ti_advection::assembly::Gather;
    using ti_advection::assembly::Scatter;
    using namespace mesh;
    // The real parts of pressure_gradient's sums, and PZ = i k P as there.
    AxialCopies axial;
    ti_advection::assembly::assemble<1, 2>(
        {Gather{&GLOBAL_NUMBER_P, P}},
        {Scatter{&GLOBAL_NUMBER_U, part_of(PX.section(1, NUMBER_U), 0), &element::INV_MG_U, NBNDRY_U},
         Scatter{&GLOBAL_NUMBER_V, part_of(PY.section(1, NUMBER_V), 0), &element::INV_MG_V, NBNDRY_V}},
        parameters::PARALLEL_ELEMENT_LOOPS,
        [](int e, const auto& in, const auto& out) { spatial_derivs::gradient_real(e, in[0], out[0], out[1]); },
        AxialPart<double>{k, P, PZ, THEN, axial.team()});
}

} // namespace modes

namespace {

using core::cplx;

// Work storage of one thread, grown when a larger mesh comes by.
struct PertScratch {
    std::vector<cplx> rhs;                 // NUMBER_P
    std::vector<cplx> lsol_x, lsol_y;      // NEL_NODES
    // The elements whose entries of lsol_x, lsol_y may be other than zero
    // (all others are), over the length lsol_len: the curl term rewrites
    // those alone while the list and the length stay.
    std::vector<int> lsol_elements;
    long lsol_len = -1;
    std::vector<double> rhs_re, p_re;      // NUMBER_P: the real parts of a real system
    std::vector<char> imag_seen;           // per thread of the team: an imaginary part met
};

PertScratch& pert_scratch() {
    thread_local PertScratch s;
    return s;
}

using modes::ModeLevels;

// Levels G2, G1 and G0 of u and v and G2, G1 of w of field IFIELD, read in
// place.  With WVEL_ACTIVE every part is carried (a set built without it
// has no complementary rows, which INIT refuses); otherwise u and v are
// real and w imaginary.
ModeLevels history_of(int IFIELD) {
    using namespace floquet;
    using modes::LevelView;
    const bool wvel = parameters::WVEL_ACTIVE && FIELD_SET_FITS_WVEL();
    auto level = [IFIELD](const core::Array<double, 2>* re, const core::Array<double, 2>* im) {
        return LevelView(re ? re->col(IFIELD).data() : nullptr, im ? im->col(IFIELD).data() : nullptr);
    };
    return {level(&UP_G0, wvel ? &UP_IMAG_G0 : nullptr), level(&UP_G1, wvel ? &UP_IMAG_G1 : nullptr),
            level(&UP_G2, wvel ? &UP_IMAG_G2 : nullptr), level(&VP_G0, wvel ? &VP_IMAG_G0 : nullptr),
            level(&VP_G1, wvel ? &VP_IMAG_G1 : nullptr), level(&VP_G2, wvel ? &VP_IMAG_G2 : nullptr),
            level(wvel ? &WP_G1 : nullptr, &WP_IMAG_G1), level(wvel ? &WP_G2 : nullptr, &WP_IMAG_G2)};
}

// The high-order boundary condition of field IFIELD added into rhs, with
// explicit terms and a right-hand side complex or (a field without WVEL)
// real.
// The storage of the curl term (element-node layout), zero outside the
// elements the condition reads, and those elements.
struct CurlStorage {
    std::span<cplx> x, y;
    std::span<const int> elements;
};

CurlStorage curl_storage(PertScratch& s) {
    const long n = static_cast<long>(mesh::NELEM) * mesh::NPEREL;
    const auto lsol_x = grown(s.lsol_x, n), lsol_y = grown(s.lsol_y, n);
    const std::span<const int> elements = modes::elements_read_by_condition();
    if (s.lsol_len != n || !std::equal(elements.begin(), elements.end(), s.lsol_elements.begin(),
                                       s.lsol_elements.end())) {
        std::fill(lsol_x.begin(), lsol_x.end(), cplx(0.0, 0.0));
        std::fill(lsol_y.begin(), lsol_y.end(), cplx(0.0, 0.0));
        s.lsol_elements.assign(elements.begin(), elements.end());
        s.lsol_len = n;
    }
    return {lsol_x, lsol_y, elements};
}

template <class Adv, class Rhs>
void add_field_condition(PertScratch& s, int IFIELD, double k, int ORDER, core::View1<const Adv> ADV_U_RHS,
                         core::View1<const Adv> ADV_V_RHS, std::span<Rhs> rhs) {
    ModeLevels h = history_of(IFIELD);
    h.ORDER = ORDER;
    const CurlStorage cs = curl_storage(s);
    const auto lsol_x = cs.x, lsol_y = cs.y;
    const std::span<const int> elements = cs.elements;
    // The curl term and then the condition's nodes in one team.
    if (parameters::NUM_PBC_NODES <= 0) {
        modes::curl_term(k, h, lsol_x, lsol_y, elements, true);
        return;
    }
    const modes::ConditionNodes<Adv, Rhs> c{h, lsol_x, lsol_y, ADV_U_RHS, ADV_V_RHS, rhs, false};
    const int team = std::max(modes::curl_team(elements), c.team());
    // A region even for one thread (see curl_term).
#pragma omp parallel num_threads(team) if (team > 1)
    {
        // A real right-hand side: u and v real, w imaginary.
        modes::curl_in_team(k, h, lsol_x, lsol_y, elements, true, std::is_same_v<Rhs, double>);
        c.nodes(omp_get_thread_num(), omp_get_num_threads());
    }
    c.store();
}

// What the Poisson assembly of the real parts does besides its sums: after
// each thread's elements, its share of the curl term; at each p dof it has
// made final, the condition of the nodes there.
struct CurlThenCondition {
    double k;
    const ModeLevels& h;
    const CurlStorage& cs;
    const modes::ConditionNodes<double, double>& c;

    void operator()(std::size_t K, long FIRST, long LAST) const {
        if (K == 0) c.nodes_at(FIRST, LAST);
    }
    void team_part(int, int nt) const {
        if (nt > 1) {
            // Every thread of the assembly's team is here: the curl term's
            // element loop is shared out among them.
            modes::curl_in_team(k, h, cs.x, cs.y, cs.elements, true, true);
            return;
        }
        // An assembly on one thread: the element loop's worksharing binds to
        // a region of its own.
#pragma omp parallel num_threads(1)
        modes::curl_in_team(k, h, cs.x, cs.y, cs.elements, true, true);
    }
};

// The Poisson right-hand side of the real parts and field IFIELD's
// condition added into it, in the one region of the Poisson assembly on the
// team (the sums of modes::poisson_rhs_real and add_field_condition, bit for
// bit).
void real_rhs_with_condition(PertScratch& s, int IFIELD, double k, int ORDER, core::View1<const double> UP,
                             core::View1<const double> VP, core::View1<const double> WP_IMAG,
                             core::View1<const double> ADV_U_RHS, core::View1<const double> ADV_V_RHS,
                             std::span<double> rhs) {
    ModeLevels h = history_of(IFIELD);
    h.ORDER = ORDER;
    const CurlStorage cs = curl_storage(s);
    const modes::ConditionNodes<double, double> c{h, cs.x, cs.y, ADV_U_RHS, ADV_V_RHS, rhs, false};
    modes::poisson_rhs_assembly(k, UP, VP, WP_IMAG, core::View1<double>(rhs.data(), static_cast<long>(rhs.size())),
                                CurlThenCondition{k, h, cs, c});
}

// X := the solution of field IFIELD's condensed pressure system with
// right-hand side RHS (X's Dirichlet rows given).
void solve_real_pressure(int IFIELD, core::View1<const double> RHS, core::View1<double> X, int NUMBER_P,
                         int NBNDRY_P, int NMD_P, int NMH_P, int NB, int NI, int NELEM) {
    const long nbmap = static_cast<long>(NELEM) * NB;
    static_condensation::STAT_COND_REAL(
        RHS, X, NUMBER_P, NBNDRY_P, NMD_P, NMH_P, NB, NI, NELEM, element::HANDLE_LHH_FIELDS_P(IFIELD),
        element::LHH_FIELDS_P(IFIELD), element::LHD_FIELDS_P(IFIELD),
        element::field_slice(element::INVLE_I_FIELDS_P, IFIELD),
        element::field_slice(element::LC_INVLI_FIELDS_P, IFIELD),
        element::field_slice(element::INVLI_LCT_FIELDS_P, IFIELD),
        std::span<const int>(mesh::BMAP_P.data(), static_cast<size_t>(nbmap)), parameters::TIME_SOLVE_PRESSURE);
}

} // namespace

void PERT_PRESSURE_CURL_TERM(int IFIELD, std::span<core::cplx> LSOL_X, std::span<core::cplx> LSOL_Y) {
    const ModeLevels h = history_of(IFIELD);
    modes::curl_term(parameters::FLOQ_MODES(IFIELD), h, LSOL_X, LSOL_Y);
}

void PRESSURE_FROM_POISSON_PERT(int IFIELD, core::View1<const cplx> UP, core::View1<const cplx> VP,
                                core::View1<const cplx> WP, core::View1<cplx> PP, core::View1<cplx> PX,
                                core::View1<cplx> PY, core::View1<cplx> PZ, core::View1<const cplx> ADV_U_RHS,
                                core::View1<const cplx> ADV_V_RHS, int NUMBER_P, int NBNDRY_P, int NMD_P,
                                int NMH_P, int NB, int NI, int NELEM, [[maybe_unused]] int NPEREL, int ORDER) {
    using namespace mesh;
    PertScratch& s = pert_scratch();
    const auto rhs = grown(s.rhs, NUMBER_P);
    const double k = parameters::FLOQ_MODES(IFIELD);

    // Divergence right-hand side: -WE (du/dx + dv/dy + i k w) / DT.
    modes::poisson_rhs(k, UP, VP, WP, rhs);

    // The high-order boundary condition, applied to every perturbation field.
    add_field_condition(s, IFIELD, k, ORDER, ADV_U_RHS, ADV_V_RHS, rhs);

    const long nbmap = static_cast<long>(NELEM) * NB;
    // A right-hand side and Dirichlet values without imaginary parts (the
    // fields without WVEL: u and v real, w imaginary) give a real pressure:
    // one real solve with the field's condensed pressure operator.
    const long n = NUMBER_P;
    // The team of the element loops before and after (the same size, so no
    // thread starts or ends): the right-hand side it just assembled is in its
    // cores' caches, and one thread alone would fetch all of it from theirs.
    const int team = modes::element_team(NELEM);
    const auto re = grown(s.rhs_re, n), x = grown(s.p_re, n);
    const auto seen = grown(s.imag_seen, team);
    std::fill(seen.begin(), seen.end(), 0);
    core::on_team(team, [&](int t, int nt) {
        long first = 0, last = 0;
        core::block_of(n, t, nt, first, last);
        bool imag = false;
        for (long j = first; j < last; ++j) {
            const cplx r = rhs[static_cast<size_t>(j)], p = PP(j + 1);
            re[static_cast<size_t>(j)] = r.real();
            x[static_cast<size_t>(j)] = p.real();
            imag = imag || r.imag() != 0.0 || (j >= NMH_P && j < NBNDRY_P && p.imag() != 0.0);
        }
        seen[static_cast<size_t>(t)] = imag ? 1 : 0;
    });
    if (std::find(seen.begin(), seen.end(), 1) == seen.end()) {
        solve_real_pressure(IFIELD, core::View1<const double>(re.data(), NUMBER_P),
                            core::View1<double>(x.data(), NUMBER_P), NUMBER_P, NBNDRY_P, NMD_P, NMH_P, NB, NI, NELEM);
        core::on_team(team, [&](int t, int nt) {
            long first = 0, last = 0;
            core::block_of(n, t, nt, first, last);
            for (long j = first; j < last; ++j) PP(j + 1) = cplx(x[static_cast<size_t>(j)], 0.0);
        });
        modes::pressure_gradient(k, PP, PX, PY, PZ);
        return;
    }
    // Solve with the field's condensed pressure operator, the real and
    // imaginary parts as the two columns of one boundary solve.
    static_condensation::STAT_COND_COMPLEX(
        core::View1<const cplx>(rhs.data(), NUMBER_P), PP, NUMBER_P, NBNDRY_P, NMD_P, NMH_P, NB, NI, NELEM,
        element::HANDLE_LHH_FIELDS_P(IFIELD), element::LHH_FIELDS_P(IFIELD), element::LHD_FIELDS_P(IFIELD),
        element::field_slice(element::INVLE_I_FIELDS_P, IFIELD),
        element::field_slice(element::LC_INVLI_FIELDS_P, IFIELD),
        element::field_slice(element::INVLI_LCT_FIELDS_P, IFIELD),
        std::span<const int>(BMAP_P.data(), static_cast<size_t>(nbmap)), parameters::TIME_SOLVE_PRESSURE, true);

    // Mass-lumped gradient at the u and v dofs; i k p at the w dofs.
    modes::pressure_gradient(k, PP, PX, PY, PZ);
}

void pressure_from_poisson_real_pert(int IFIELD, core::View1<const double> UP, core::View1<const double> VP,
                                     core::View1<const double> WP_IMAG, core::View1<double> P,
                                     core::View1<cplx> PX, core::View1<cplx> PY, core::View1<cplx> PZ,
                                     core::View1<const double> ADV_U_RHS, core::View1<const double> ADV_V_RHS,
                                     int NUMBER_P, int NBNDRY_P, int NMD_P, int NMH_P, int NB, int NI, int NELEM,
                                     [[maybe_unused]] int NPEREL, int ORDER, ti_advection::EntryStep THEN) {
    PertScratch& s = pert_scratch();
    const auto rhs = grown(s.rhs_re, NUMBER_P);
    const double k = parameters::FLOQ_MODES(IFIELD);
    if (modes::element_team(NELEM) > 1 && parameters::NUM_PBC_NODES > 0) {
        // The right-hand side, the curl term and the condition in one region.
        real_rhs_with_condition(s, IFIELD, k, ORDER, UP, VP, WP_IMAG, ADV_U_RHS, ADV_V_RHS, rhs);
    } else {
        modes::poisson_rhs_real(k, UP, VP, WP_IMAG, core::View1<double>(rhs.data(), NUMBER_P));
        add_field_condition(s, IFIELD, k, ORDER, ADV_U_RHS, ADV_V_RHS, rhs);
    }
    solve_real_pressure(IFIELD, core::View1<const double>(rhs.data(), NUMBER_P), P, NUMBER_P, NBNDRY_P, NMD_P,
                        NMH_P, NB, NI, NELEM);
    modes::pressure_gradient_real(k, P, PX, PY, PZ, THEN);
}

} // namespace ti_pressure
