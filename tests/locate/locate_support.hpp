// Shared set-up of the point location tests: the run's grid, polynomial
// fields on it, the inverse mapping arrays of the run's mesh and a short way
// to locate a point.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"

namespace locate_test {

// Gauss-Lobatto-Legendre points of an n-point rule.
inline core::Array<double, 1> gll_points(int n) {
    core::Array<double, 1> xi(n), wi(n);
    core::Array<double, 2> dij(n, n);
    gll::GET_GLL_PTS(xi, wi, dij);
    return xi;
}

// The run's grid of n nodes per side in ndim dimensions (no mesh).
inline void set_grid(int ndim, int n) {
    mesh::NDIM = ndim;
    parameters::N = n;
    mesh::N_R = ndim == 2 ? 1 : n;
    mesh::NPEREL = ndim == 2 ? n * n : n * n * n;
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
}

// A polynomial of degree deg in each of ndim coordinates with random
// coefficients in [-1, 1]; c[a + (deg+1) (b + (deg+1) c)] multiplies
// x1^a x2^b x3^c.
struct Poly {
    int ndim, deg;
    std::vector<double> c;

    Poly(int ndim_, int deg_, std::mt19937_64& rng) : ndim(ndim_), deg(deg_) {
        const int m = deg + 1;
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        c.resize(static_cast<size_t>(ndim == 2 ? m * m : m * m * m));
        for (double& v : c) v = u(rng);
    }
    // Value at x, and in scale the sum of the magnitudes of its terms.
    double operator()(const double* x, double* scale = nullptr) const {
        const int m = deg + 1;
        double s = 0.0, mag = 0.0;
        for (int k = 0; k < (ndim == 2 ? 1 : m); ++k)
            for (int b = 0; b < m; ++b)
                for (int a = 0; a < m; ++a) {
                    double t = c[static_cast<size_t>(a + m * (b + m * k))];
                    t *= std::pow(x[0], a) * std::pow(x[1], b);
                    if (ndim != 2) t *= std::pow(x[2], k);
                    s += t;
                    mag += std::fabs(t);
                }
        if (scale) *scale = mag;
        return s;
    }
    // Nodal values on the grid (n points xi, node map map), local node order.
    std::vector<double> nodal(const core::Array<int, 3>& map, const core::Array<double, 1>& xi) const {
        const long n = xi.extent(1);
        std::vector<double> v(static_cast<size_t>(ndim == 2 ? n * n : n * n * n));
        for (long p = 1; p <= n; ++p)
            for (long q = 1; q <= n; ++q)
                for (long r = 1; r <= (ndim == 2 ? 1 : n); ++r) {
                    const double x[3] = {xi(p), xi(q), ndim == 2 ? 0.0 : xi(r)};
                    v[static_cast<size_t>(map(p, q, r) - 1)] = (*this)(x);
                }
        return v;
    }
};

inline core::View1<const double> view(const std::vector<double>& v) {
    return {v.data(), static_cast<long>(v.size())};
}
inline core::View1<const double> view(const core::Array<double, 1>& a) {
    return {a.data(), a.extent(1)};
}

// Result of locating one point.
struct Found {
    int e = -1;
    std::array<double, 3> xi{};
    std::string out;  // what the call printed
};

// Locates p in the run's mesh with its own inverse mapping arrays; the
// coordinates come from the geometry nodes unless given.
inline Found locate(std::vector<double> p, std::optional<int> excluded = std::nullopt,
                    const std::vector<const core::Array<double, 1>*>& loc = {},
                    bool capture = true) {
    using domain_interp::FIND_PARA_COORDS;
    Found f;
    f.xi = {-7.0, -7.0, -7.0};
    const bool hex = mesh::NDIM != 2;
    auto v = [](const core::Array<double, 1>& a) { return core::View1<const double>(a.data(), a.extent(1)); };
    const core::View1<const double> none;
    core::View1<const double> lx, ly, lz;
    if (!loc.empty()) {
        lx = v(*loc[0]);
        ly = v(*loc[1]);
        if (hex) lz = v(*loc[2]);
    }
    if (capture) testing::internal::CaptureStdout();
    FIND_PARA_COORDS(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, view(mesh::XI),
                     core::View1<const double>(p.data(), static_cast<long>(p.size())),
                     core::View1<double>(f.xi.data(), hex ? 3 : 2), f.e, v(mesh::Z1D1),
                     v(mesh::Z1D2), hex ? v(mesh::Z1D3) : none, v(mesh::Z2D1), v(mesh::Z2D2),
                     hex ? v(mesh::Z2D3) : none, hex ? v(mesh::Z3D1) : none,
                     hex ? v(mesh::Z3D2) : none, hex ? v(mesh::Z3D3) : none, lx, ly, lz, excluded);
    if (capture) {
        core::out_flush();
        f.out = testing::internal::GetCapturedStdout();
    }
    return f;
}

// Physical image of parametric point xi in element e of the run's mesh.
inline std::array<double, 3> image(int e, const std::array<double, 3>& xi) {
    std::array<double, 3> x{};
    if (mesh::NDIM == 2) {
        domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, e, mesh::ELEM_NUM_MAP, view(mesh::XI),
                                            view(mesh::LOCAL_X), view(mesh::LOCAL_Y), xi[0], xi[1],
                                            x[0], x[1]);
    } else {
        domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 3, e, mesh::ELEM_NUM_MAP, view(mesh::XI),
                                            view(mesh::LOCAL_X), view(mesh::LOCAL_Y), xi[0], xi[1],
                                            x[0], x[1], view(mesh::LOCAL_Z), xi[2], &x[2]);
    }
    return x;
}

inline size_t count_lines(const std::string& out, const std::string& line) {
    size_t n = 0;
    for (size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at + 1)) ++n;
    return n;
}

inline const std::string DIVERGENCE_LINE =
    "     Warning: Divergence detected in physical to parametric coordinate conversion routine.";

} // namespace locate_test
