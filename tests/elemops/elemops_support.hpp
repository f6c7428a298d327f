// Fixtures of the element-operator tests: small quadrilateral meshes (and one
// hexahedral box) with their sizes, local map, GLL rule, geometry numbering,
// node coordinates, mapping terms, variable numberings and per-element
// derivative operators, all built in-process; the run switches back to a
// plain run; dense reference operators and the full element matrices put
// back together from their blocks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/array.hpp"
#include "core/constants.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"
#include "operators/spatial_derivs.hpp"

namespace elemops_test {

using Lines = std::vector<std::string>;

inline Lines split_lines(const std::string& out) {
    Lines v;
    std::string cur;
    for (char c : out) {
        if (c == '\n') { v.push_back(cur); cur.clear(); }
        else cur.push_back(c);
    }
    if (!cur.empty()) v.push_back(cur);
    return v;
}

inline int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

// Point (x, y) of element e at reference coordinates (xi1, xi2).
using Map2D = std::function<std::array<double, 2>(int e, double xi1, double xi2)>;

struct Mesh2D {
    std::vector<std::array<double, 2>> verts;  // vertex k at verts[k-1]
    std::vector<std::array<int, 4>> elems;     // vertex numbers, counter-clockwise
    Map2D map;                                 // empty: bilinear through the vertices
};

// Dense element operators of the fixture (column-major NPEREL x NPEREL per
// element), formed from DIJ and the mapping terms by the chain rule.
struct DenseOps {
    std::vector<std::vector<double>> dx, dy, dz;
};
inline DenseOps& dense_ops() {
    static DenseOps d;
    return d;
}

// Run switches and settings back to a plain run; the element module's
// storage released, as before a first INIT.
inline void reset_run() {
    using namespace parameters;
    AXISYMMETRIC = false;
    WVEL_ACTIVE = false;
    PERT_ACTIVE = false;
    FOURIER_ACTIVE = false;
    SCALAR_ACTIVE = false;
    NPERT = 0;
    NPLANES = 1;
    SEF_SPAN = 6.283185307179586;
    FLOQ_MODES.deallocate();
    ORDER_VELOCITY = 3;
    ORDER_SCALAR = 3;
    RKV = 100.0;
    DT = 0.005;
    SCALAR_DIFF = 1.0;
    using namespace element;
    for (auto* a : {&LE_B_FIELDS_P, &LE_I_FIELDS_P, &LE_C_FIELDS, &LE_CT_FIELDS, &HE_B_FIELDS_U,
                    &HE_I_FIELDS_U, &HE_B_FIELDS_V, &HE_I_FIELDS_V, &HE_B_FIELDS_W, &HE_I_FIELDS_W,
                    &HE_B_FIELDS_S, &HE_I_FIELDS_S})
        a->deallocate();
    for (auto* a : {&INVLE_I_FIELDS_P, &INVHE_I_FIELDS_U, &INVHE_I_FIELDS_V, &INVHE_I_FIELDS_W, &INVHE_I_FIELDS_S})
        a->deallocate();
    for (auto* a : {&NMH_FIELDS_P, &NMD_FIELDS_P, &NMH_FIELDS_U, &NMD_FIELDS_U, &NMH_FIELDS_V,
                    &NMD_FIELDS_V, &NMH_FIELDS_W, &NMD_FIELDS_W, &NMH_FIELDS_S, &NMD_FIELDS_S})
        a->deallocate();
    for (auto* a : {&WE, &INV_MG_X, &INV_MG_U, &INV_MG_V, &INV_MG_W, &INV_MG_S, &MODE_FREQS,
                    &SEF_Z_OMEGAS, &RADIUS_X, &RADIUS_U, &RADIUS_V, &RADIUS_W, &RADIUS_S,
                    &ONE_ON_R_AND_ZERO_AXIS_X, &ONE_ON_R_AND_ZERO_AXIS_U, &ONE_ON_R_AND_ZERO_AXIS_V,
                    &ONE_ON_R_AND_ZERO_AXIS_W, &ONE_ON_R_AND_ZERO_AXIS_S})
        a->deallocate();
    for (auto* a : {&RADIAL_MASK_X, &RADIAL_MASK_U, &RADIAL_MASK_V, &RADIAL_MASK_W, &RADIAL_MASK_S})
        a->deallocate();
}

inline void set_sizes(int ndim, int n, int nelem) {
    mesh::NDIM = ndim;
    parameters::N = n;
    mesh::NELEM = nelem;
    mesh::NPEREL = ipow(n, ndim);
    mesh::NB = mesh::NPEREL - ipow(n - 2, ndim);
    mesh::NI = mesh::NPEREL - mesh::NB;
    mesh::N_R = ipow(n, ndim - 2);
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::HAS_INNER_NODES = mesh::NI > 0;
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
}

// Every variable numbered like the geometry (no periodic or Dirichlet
// boundaries); the count pairs all plain-free.
inline void number_variables_like_geometry() {
    const int nb_total = mesh::NELEM * mesh::NB;
    for (auto* b : {&mesh::BMAP_U, &mesh::BMAP_V, &mesh::BMAP_W, &mesh::BMAP_P, &mesh::BMAP_S}) {
        b->deallocate();
        b->allocate(nb_total);
        for (int k = 1; k <= nb_total; ++k) (*b)(k) = mesh::BMAP_X(k);
    }
    const int nbx = mesh::NBNDRY_X;
    mesh::NBNDRY_U = mesh::NBNDRY_V = mesh::NBNDRY_W = mesh::NBNDRY_P = mesh::NBNDRY_S = nbx;
    const int num = mesh::NELEM * mesh::NI + nbx;
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = mesh::NUMBER_P = mesh::NUMBER_S = num;
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_U, nbx, mesh::BMAP_U.view());
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_V, nbx, mesh::BMAP_V.view());
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_W, nbx, mesh::BMAP_W.view());
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_P, nbx, mesh::BMAP_P.view());
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_S, nbx, mesh::BMAP_S.view());
    for (int* c : {&mesh::NMH_U, &mesh::NMH_V, &mesh::NMH_W, &mesh::NMH_P, &mesh::NMH_S,
                   &mesh::NMH_OFFAXIS_U, &mesh::NMH_OFFAXIS_V, &mesh::NMH_OFFAXIS_W,
                   &mesh::NMH_OFFAXIS_P, &mesh::NMH_OFFAXIS_S})
        *c = nbx;
    for (int* c : {&mesh::NMD_U, &mesh::NMD_V, &mesh::NMD_W, &mesh::NMD_P, &mesh::NMD_S,
                   &mesh::NMD_AXIS_U, &mesh::NMD_AXIS_V, &mesh::NMD_AXIS_W, &mesh::NMD_AXIS_P,
                   &mesh::NMD_AXIS_S})
        *c = 0;
}

// Reference derivative along xi1 (dir 1: the q index), xi2 (2: p) or xi3
// (3: r) between local nodes i and j.
inline double dxi(int dir, int i, int j) {
    const int pi = mesh::LOCAL_SORT_P(i), qi = mesh::LOCAL_SORT_Q(i), ri = mesh::LOCAL_SORT_R(i);
    const int pj = mesh::LOCAL_SORT_P(j), qj = mesh::LOCAL_SORT_Q(j), rj = mesh::LOCAL_SORT_R(j);
    if (dir == 1) return (pi == pj && ri == rj) ? mesh::DIJ(qi, qj) : 0.0;
    if (dir == 2) return (qi == qj && ri == rj) ? mesh::DIJ(pi, pj) : 0.0;
    return (pi == pj && qi == qj) ? mesh::DIJ(ri, rj) : 0.0;
}

// The per-element derivative operators: the sparse ones as the system builds
// them from the reference matrices and the mapping terms, and dense ones
// (dense_ops()) formed here from DIJ by the chain rule.  In 3D the box
// elements have constant axis-aligned terms (cx, cy, cz) = 2 / (side lengths).
inline void build_derivative_operators(std::array<double, 3> box_scale = {0, 0, 0}) {
    const int n = mesh::NPEREL;
    const long len = mesh::NEL_NODES;
    if (mesh::NDIM == 3) {
        for (auto* a : {&mesh::Z1D1, &mesh::Z1D2, &mesh::Z2D1, &mesh::Z2D2, &mesh::Z1D3,
                        &mesh::Z2D3, &mesh::Z3D1, &mesh::Z3D2, &mesh::Z3D3}) {
            a->deallocate();
            a->allocate(len);
        }
        mesh::Z1D1.fill(box_scale[0]);
        mesh::Z2D2.fill(box_scale[1]);
        mesh::Z3D3.fill(box_scale[2]);
    }
    mesh::MAKE_DXIS();
    spatial_derivs::build_sparse_operators();

    auto& d = dense_ops();
    d.dx.assign(mesh::NELEM, std::vector<double>(static_cast<size_t>(n) * n, 0.0));
    d.dy = d.dx;
    d.dz = mesh::NDIM == 3 ? d.dx : std::vector<std::vector<double>>{};
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int i = 1; i <= n; ++i) {
            const long g = static_cast<long>(e - 1) * n + i;
            for (int j = 1; j <= n; ++j) {
                const size_t at = static_cast<size_t>(j - 1) * n + (i - 1);
                if (mesh::NDIM == 2) {
                    d.dx[e - 1][at] = mesh::Z1D1(g) * dxi(1, i, j) + mesh::Z2D1(g) * dxi(2, i, j);
                    d.dy[e - 1][at] = mesh::Z1D2(g) * dxi(1, i, j) + mesh::Z2D2(g) * dxi(2, i, j);
                } else {
                    d.dx[e - 1][at] = box_scale[0] * dxi(1, i, j);
                    d.dy[e - 1][at] = box_scale[1] * dxi(2, i, j);
                    d.dz[e - 1][at] = box_scale[2] * dxi(3, i, j);
                }
            }
        }
}

// A quadrilateral mesh with everything the element operators read.
inline void build_mesh_2d(const Mesh2D& m, int n) {
    const int nelem = static_cast<int>(m.elems.size());
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate(static_cast<int>(m.verts.size()));
    for (size_t k = 0; k < m.verts.size(); ++k) {
        mesh::MSH_NODES(static_cast<int>(k + 1)).X = m.verts[k][0];
        mesh::MSH_NODES(static_cast<int>(k + 1)).Y = m.verts[k][1];
    }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(nelem);
    for (int e = 1; e <= nelem; ++e)
        for (int k = 1; k <= 4; ++k) mesh::MSH_ELEMS(e).N(k) = m.elems[e - 1][k - 1];
    set_sizes(2, n, nelem);
    mesh::MAKE_BMAP();

    Map2D map = m.map;
    if (!map) {
        map = [&m](int e, double x1, double x2) {
            const auto& el = m.elems[e - 1];
            const double w[4] = {(1 - x1) * (1 - x2) / 4, (1 + x1) * (1 - x2) / 4,
                                 (1 + x1) * (1 + x2) / 4, (1 - x1) * (1 + x2) / 4};
            std::array<double, 2> p{0.0, 0.0};
            for (int k = 0; k < 4; ++k) {
                p[0] += w[k] * m.verts[el[k] - 1][0];
                p[1] += w[k] * m.verts[el[k] - 1][1];
            }
            return p;
        };
    }
    const long len = mesh::NEL_NODES;
    for (auto* a : {&mesh::LOCAL_X, &mesh::LOCAL_Y, &mesh::D1Z1, &mesh::D1Z2, &mesh::D2Z1,
                    &mesh::D2Z2, &mesh::JACOBIANS, &mesh::Z1D1, &mesh::Z1D2, &mesh::Z2D1,
                    &mesh::Z2D2}) {
        a->deallocate();
        a->allocate(len);
    }
    for (int e = 1; e <= nelem; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const auto p = map(e, mesh::XI(mesh::LOCAL_SORT_Q(j)), mesh::XI(mesh::LOCAL_SORT_P(j)));
            const long g = static_cast<long>(e - 1) * mesh::NPEREL + j;
            mesh::LOCAL_X(g) = p[0];
            mesh::LOCAL_Y(g) = p[1];
        }
    mesh::MAKE_PHYS_PARA_MAPPINGS_2D(nelem, n, mesh::DIJ, mesh::ELEM_NUM_MAP, mesh::LOCAL_X.view(),
                                     mesh::LOCAL_Y.view(), mesh::D1Z1.view(), mesh::D1Z2.view(),
                                     mesh::D2Z1.view(), mesh::D2Z2.view());
    mesh::MAKE_JAC_PARA_PHYS_2D(mesh::D1Z1.view(), mesh::D1Z2.view(), mesh::D2Z1.view(),
                                mesh::D2Z2.view(), mesh::JACOBIANS.view(), mesh::Z1D1.view(),
                                mesh::Z1D2.view(), mesh::Z2D1.view(), mesh::Z2D2.view());
    mesh::GLOBAL_X.deallocate();
    mesh::GLOBAL_Y.deallocate();
    mesh::GLOBAL_X.allocate(mesh::NUMBER_X);
    mesh::GLOBAL_Y.allocate(mesh::NUMBER_X);
    for (int e = 1; e <= nelem; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long g = static_cast<long>(e - 1) * mesh::NPEREL + j;
            mesh::GLOBAL_X(mesh::GLOBAL_NUMBER(j, e)) = mesh::LOCAL_X(g);
            mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(j, e)) = mesh::LOCAL_Y(g);
        }
    number_variables_like_geometry();
    build_derivative_operators();
}

// A tensor mesh of rectangles on the breakpoints xs x ys (element e runs
// along x first).
inline Mesh2D rect_mesh(const std::vector<double>& xs, const std::vector<double>& ys) {
    Mesh2D m;
    const int nx = static_cast<int>(xs.size()), ny = static_cast<int>(ys.size());
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) m.verts.push_back({xs[i], ys[j]});
    auto id = [nx](int i, int j) { return j * nx + i + 1; };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i)
            m.elems.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
    return m;
}

// The unit disc as a centre square (half-width 0.4) and four elements
// between its sides and the circle, blended linearly from arc to side.
inline Mesh2D disc_mesh() {
    Mesh2D m;
    const double a = 0.4;
    const double c = std::sqrt(0.5);
    m.verts = {{-a, -a}, {a, -a}, {a, a}, {-a, a}, {-c, -c}, {c, -c}, {c, c}, {-c, c}};
    m.elems = {{1, 2, 3, 4}, {5, 6, 2, 1}, {6, 7, 3, 2}, {7, 8, 4, 3}, {8, 5, 1, 4}};
    m.map = [m](int e, double x1, double x2) {
        const auto& el = m.elems[e - 1];
        auto v = [&](int k) { return m.verts[el[k] - 1]; };
        if (e == 1) {
            const double w[4] = {(1 - x1) * (1 - x2) / 4, (1 + x1) * (1 - x2) / 4,
                                 (1 + x1) * (1 + x2) / 4, (1 - x1) * (1 + x2) / 4};
            std::array<double, 2> p{0.0, 0.0};
            for (int k = 0; k < 4; ++k) {
                p[0] += w[k] * v(k)[0];
                p[1] += w[k] * v(k)[1];
            }
            return p;
        }
        const double t = (x1 + 1) / 2, s = (x2 + 1) / 2;
        const double th0 = 1.25 * core::PI + (e - 2) * 0.5 * core::PI;
        const double th = th0 + t * 0.5 * core::PI;
        const std::array<double, 2> arc{std::cos(th), std::sin(th)};
        const std::array<double, 2> side{(1 - t) * v(3)[0] + t * v(2)[0],
                                         (1 - t) * v(3)[1] + t * v(2)[1]};
        return std::array<double, 2>{(1 - s) * arc[0] + s * side[0], (1 - s) * arc[1] + s * side[1]};
    };
    return m;
}

// z of every element node of the box fixture.
inline std::vector<double>& local_z() {
    static std::vector<double> z;
    return z;
}

// A box [0,hx] x [0,hy] x [0,hz] as one hexahedron (or nx of them along x).
inline void build_box_3d(int n, double hx, double hy, double hz, int nx = 1) {
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate(4 * (nx + 1));
    // Vertex (i, c) for i = 0..nx along x and corner c of the y-z square.
    auto vid = [](int i, int c) { return 4 * i + c + 1; };
    const double yz[4][2] = {{0, 0}, {hy, 0}, {hy, hz}, {0, hz}};
    for (int i = 0; i <= nx; ++i)
        for (int c = 0; c < 4; ++c) {
            mesh::MSH_NODES(vid(i, c)).X = i * hx;
            mesh::MSH_NODES(vid(i, c)).Y = yz[c][0];
            mesh::MSH_NODES(vid(i, c)).Z = yz[c][1];
        }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(nx);
    for (int e = 1; e <= nx; ++e) {
        // Bottom face (z = 0): (x0,0), (x1,0), (x1,hy), (x0,hy); top face likewise.
        const int i0 = e - 1, i1 = e;
        const int v[8] = {vid(i0, 0), vid(i1, 0), vid(i1, 1), vid(i0, 1),
                          vid(i0, 3), vid(i1, 3), vid(i1, 2), vid(i0, 2)};
        for (int k = 1; k <= 8; ++k) mesh::MSH_ELEMS(e).N(k) = v[k - 1];
    }
    set_sizes(3, n, nx);
    mesh::MAKE_BMAP();
    const long len = mesh::NEL_NODES;
    mesh::JACOBIANS.deallocate();
    mesh::JACOBIANS.allocate(len);
    mesh::JACOBIANS.fill(hx * hy * hz / 8.0);
    mesh::LOCAL_Y.deallocate();
    mesh::LOCAL_Y.allocate(len);
    mesh::LOCAL_X.deallocate();
    mesh::LOCAL_X.allocate(len);
    local_z().assign(len, 0.0);
    for (int e = 1; e <= nx; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long g = static_cast<long>(e - 1) * mesh::NPEREL + j;
            mesh::LOCAL_X(g) = (e - 1) * hx + hx * (mesh::XI(mesh::LOCAL_SORT_Q(j)) + 1) / 2;
            mesh::LOCAL_Y(g) = hy * (mesh::XI(mesh::LOCAL_SORT_P(j)) + 1) / 2;
            local_z()[g - 1] = hz * (mesh::XI(mesh::LOCAL_SORT_R(j)) + 1) / 2;
        }
    mesh::GLOBAL_Y.deallocate();
    mesh::GLOBAL_Y.allocate(mesh::NUMBER_X);
    for (int e = 1; e <= nx; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(j, e)) =
                mesh::LOCAL_Y(static_cast<long>(e - 1) * mesh::NPEREL + j);
    number_variables_like_geometry();
    build_derivative_operators({2.0 / hx, 2.0 / hy, 2.0 / hz});
}

// Full element matrix of element e and field K from the four pressure blocks
// (or, with the Helmholtz blocks given, from those and the coupling blocks).
inline std::vector<double> full_matrix(int e, int K, const core::Array<double, 4>& B,
                                       const core::Array<double, 4>* I) {
    const int n = mesh::NPEREL, nb = mesh::NB, ni = mesh::NI;
    std::vector<double> M(static_cast<size_t>(n) * n, 0.0);
    auto at = [n](int a, int b) { return static_cast<size_t>(b - 1) * n + (a - 1); };
    for (int b = 1; b <= nb; ++b)
        for (int a = 1; a <= nb; ++a) M[at(a, b)] = B(a, b, e, K);
    if (ni > 0) {
        for (int b = 1; b <= ni; ++b)
            for (int a = 1; a <= ni; ++a) M[at(nb + a, nb + b)] = (*I)(a, b, e, K);
        for (int b = 1; b <= ni; ++b)
            for (int a = 1; a <= nb; ++a) M[at(a, nb + b)] = element::LE_C_FIELDS(a, b, e, K);
        for (int b = 1; b <= nb; ++b)
            for (int a = 1; a <= ni; ++a) M[at(nb + a, b)] = element::LE_CT_FIELDS(a, b, e, K);
    }
    return M;
}
inline std::vector<double> laplacian(int e, int K) {
    return full_matrix(e, K, element::LE_B_FIELDS_P,
                       mesh::HAS_INNER_NODES ? &element::LE_I_FIELDS_P : nullptr);
}

// f^T M g over one element, the fields sampled at its nodes.
inline double bilinear(const std::vector<double>& M, const std::vector<double>& f,
                       const std::vector<double>& g) {
    const int n = mesh::NPEREL;
    double s = 0.0;
    for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a) s += f[a] * M[static_cast<size_t>(b) * n + a] * g[b];
    return s;
}

// The monomial x^a y^b z^c.
struct Mono {
    int a, b, c;
    double operator()(double x, double y, double z) const {
        return std::pow(x, a) * std::pow(y, b) * std::pow(z, c);
    }
};

// A pair of fields of a bilinear form.
struct FormCase {
    Mono f, g;
};

// Integral of x^m y^n z^l over [0,X] x [0,Y] x [0,Z] (z left out when Z = 0),
// times the radius y when axi.
inline double box_integral(int m, int n, int l, double X, double Y, double Z, bool axi) {
    if (axi) ++n;
    double v = std::pow(X, m + 1) / (m + 1) * std::pow(Y, n + 1) / (n + 1);
    if (Z > 0) v *= std::pow(Z, l + 1) / (l + 1);
    return v;
}

// Integral of grad f . grad g (+ lambda f g) over the box, radius-weighted
// when axi.
inline double exact_form(const Mono& f, const Mono& g, double X, double Y, double Z, bool axi,
                         double lambda = 0.0) {
    double s = 0.0;
    if (f.a * g.a != 0) s += f.a * g.a * box_integral(f.a + g.a - 2, f.b + g.b, f.c + g.c, X, Y, Z, axi);
    if (f.b * g.b != 0) s += f.b * g.b * box_integral(f.a + g.a, f.b + g.b - 2, f.c + g.c, X, Y, Z, axi);
    if (Z > 0 && f.c * g.c != 0)
        s += f.c * g.c * box_integral(f.a + g.a, f.b + g.b, f.c + g.c - 2, X, Y, Z, axi);
    if (lambda != 0.0) s += lambda * box_integral(f.a + g.a, f.b + g.b, f.c + g.c, X, Y, Z, axi);
    return s;
}

// f at the nodes of element e, in local node order.
inline std::vector<double> nodal(const Mono& f, int e) {
    std::vector<double> v(mesh::NPEREL);
    for (int j = 1; j <= mesh::NPEREL; ++j) {
        const long g = static_cast<long>(e - 1) * mesh::NPEREL + j;
        const double z = mesh::NDIM == 3 ? local_z()[g - 1] : 0.0;
        v[j - 1] = f(mesh::LOCAL_X(g), mesh::LOCAL_Y(g), z);
    }
    return v;
}

// Sum over the elements of f^T M_e g.
template <typename MatrixOf>
inline double discrete_form(const Mono& f, const Mono& g, MatrixOf matrix_of) {
    double s = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e) s += bilinear(matrix_of(e), nodal(f, e), nodal(g, e));
    return s;
}

// Runs fn with standard output captured; returns the output.
template <typename F>
std::string captured(F&& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

} // namespace elemops_test
