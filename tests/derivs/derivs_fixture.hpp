// Small meshes for the derivative tests: the run's sizes, the reference
// data and element geometries given by a map from the reference element, with
// mapping derivatives from the system's own mapping routines.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "core/array.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/spatial_derivs.hpp"

namespace derivs_test {

using Point = std::array<double, 3>;
// Position of the point (xi1, xi2, xi3) of element e (xi3 0 in 2D).
using ElementMap = std::function<Point(int e, double xi1, double xi2, double xi3)>;

inline int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

// Sizes, GLL rule, local map, sort lists and reference derivative matrices
// for nelem elements of dimension ndim with n nodes per side.
inline void set_sizes(int ndim, int n, int nelem) {
    mesh::NDIM = ndim;
    parameters::N = n;
    mesh::NELEM = nelem;
    mesh::NPEREL = ipow(n, ndim);
    mesh::NB = mesh::NPEREL - ipow(n - 2, ndim);
    mesh::NI = mesh::NPEREL - mesh::NB;
    mesh::N_R = ipow(n, ndim - 2);
    mesh::NEL_NODES = nelem * mesh::NPEREL;
    mesh::HAS_INNER_NODES = mesh::NI > 0;
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_DXIS();
}

// Reference coordinates (xi1, xi2, xi3) of local node j.
inline Point reference_point(int j) {
    const int p = mesh::LOCAL_SORT_P(j), q = mesh::LOCAL_SORT_Q(j);
    const int r = mesh::NDIM == 3 ? mesh::LOCAL_SORT_R(j) : 1;
    return {mesh::XI(q), mesh::XI(p), mesh::NDIM == 3 ? mesh::XI(r) : 0.0};
}

inline void remake(core::Array<double, 1>& a) {
    a.deallocate();
    a.allocate(mesh::NEL_NODES);
}

// Node coordinates of every element from the map, then the mapping
// derivatives, Jacobians and inverse mapping derivatives, into the arrays
// as they are allocated.
inline void remap(const ElementMap& at) {
    using namespace mesh;
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) {
            const Point xi = reference_point(j);
            const Point x = at(e, xi[0], xi[1], xi[2]);
            const long i = static_cast<long>(e - 1) * NPEREL + j;
            LOCAL_X(i) = x[0];
            LOCAL_Y(i) = x[1];
            if (NDIM == 3) LOCAL_Z(i) = x[2];
        }
    if (NDIM == 2) {
        MAKE_PHYS_PARA_MAPPINGS_2D(NELEM, parameters::N, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(),
                                   D1Z1.view(), D1Z2.view(), D2Z1.view(), D2Z2.view());
        MAKE_JAC_PARA_PHYS_2D(D1Z1.view(), D1Z2.view(), D2Z1.view(), D2Z2.view(), JACOBIANS.view(),
                              Z1D1.view(), Z1D2.view(), Z2D1.view(), Z2D2.view());
    } else {
        MAKE_PHYS_PARA_MAPPINGS_3D(NELEM, parameters::N, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(),
                                   LOCAL_Z.view(), D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(),
                                   D2Z2.view(), D2Z3.view(), D3Z1.view(), D3Z2.view(), D3Z3.view());
        MAKE_JAC_PARA_PHYS_3D(D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(), D2Z2.view(), D2Z3.view(),
                              D3Z1.view(), D3Z2.view(), D3Z3.view(), JACOBIANS.view(), Z1D1.view(),
                              Z1D2.view(), Z1D3.view(), Z2D1.view(), Z2D2.view(), Z2D3.view(), Z3D1.view(),
                              Z3D2.view(), Z3D3.view());
    }
}

// remap into newly allocated arrays.
inline void set_geometry(const ElementMap& at) {
    using namespace mesh;
    for (auto* a : {&LOCAL_X, &LOCAL_Y, &D1Z1, &D1Z2, &D2Z1, &D2Z2, &JACOBIANS, &Z1D1, &Z1D2, &Z2D1, &Z2D2})
        remake(*a);
    if (NDIM == 3)
        for (auto* a : {&LOCAL_Z, &D1Z3, &D2Z3, &D3Z1, &D3Z2, &D3Z3, &Z1D3, &Z2D3, &Z3D1, &Z3D2, &Z3D3})
            remake(*a);
    remap(at);
}

// ---- element maps ---------------------------------------------------------------------

// Affine elements: a row of sheared parallelograms (parallelepipeds in 3D),
// element e shifted along x.
inline Point affine(int e, double a, double b, double c) {
    return {0.9 * a + 0.3 * b - 0.1 * c + 2.0 * e, -0.2 * a + 0.7 * b + 0.15 * c + 0.5,
            0.1 * a - 0.05 * b + 0.6 * c - 0.3};
}

// Curved elements: a smooth nonlinear distortion of the affine ones that keeps
// every Jacobian positive.
inline Point curved(int e, double a, double b, double c) {
    Point x = affine(e, a, b, c);
    x[0] += 0.08 * std::sin(1.3 * b + 0.4 * c) + 0.05 * a * b;
    x[1] += 0.07 * std::cos(1.1 * a) * (1.0 + 0.2 * c) - 0.04 * a * a;
    x[2] += 0.06 * std::sin(0.9 * a + 0.7 * b);
    return x;
}

// An axis-aligned rectangle (box in 3D) whose first reference direction runs
// along x.
inline Point box(int e, double a, double b, double c) {
    return {1.5 * (a + 1.0) + 3.0 * (e - 1), 0.5 * (b + 1.0), 0.75 * (c + 1.0)};
}

// ---- element vectors -------------------------------------------------------------------

// Values of f at the nodes of element e.
inline std::vector<double> nodal(int e, const std::function<double(const Point&)>& f) {
    std::vector<double> v(static_cast<std::size_t>(mesh::NPEREL));
    for (int j = 1; j <= mesh::NPEREL; ++j) {
        const long i = static_cast<long>(e - 1) * mesh::NPEREL + j;
        const Point x{mesh::LOCAL_X(i), mesh::LOCAL_Y(i), mesh::NDIM == 3 ? mesh::LOCAL_Z(i) : 0.0};
        v[static_cast<std::size_t>(j - 1)] = f(x);
    }
    return v;
}

// Element e's slice of an element-node vector.
inline std::vector<double> element_slice(const core::Array<double, 1>& v, int e) {
    const long b = static_cast<long>(e - 1) * mesh::NPEREL;
    return std::vector<double>(v.data() + b, v.data() + b + mesh::NPEREL);
}

inline double max_abs(std::span<const double> v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// The sparse operators and dense copies of the mesh, DERIV_METHOD left at 1.
inline void build_operators() {
    parameters::DERIV_METHOD = 1;
    spatial_derivs::build_sparse_operators();
    spatial_derivs::build_dense_copies();
}

using Deriv = void (*)(int, std::span<const double>, std::span<double>);

} // namespace derivs_test
