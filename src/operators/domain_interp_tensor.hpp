// Tensor-product Lagrange interpolation inside one element, shared by the
// evaluation of nodal fields and the element mapping: the Lagrange values of
// the grid's abscissae at each parametric coordinate (barycentric form, the
// grid's weights kept per thread), then the reduction along the third, the
// second and the first tensor index.
#pragma once

#include <algorithm>

#include "core/array.hpp"
#include "mesh/interpolation.hpp"

namespace domain_interp::detail {

// Largest grid whose weights are kept.
inline constexpr long KEPT_NODES = 32;

// The abscissae of a grid, contiguous, and their barycentric weights.
struct GridWeights {
    long n = 0;
    double xa[KEPT_NODES];
    double w[KEPT_NODES];
};

// The weights of the first n abscissae of XI (n <= KEPT_NODES), from the
// calling thread's two most recent grids when XI is one of them.
inline const GridWeights& grid_weights(core::View1<const double> XI, long n) {
    thread_local GridWeights kept[2];
    thread_local int newest = 0;
    const double* x = XI.data();
    const long stride = XI.stride();
    auto same = [&](const GridWeights& g) {
        if (g.n != n) return false;
        for (long k = 0; k < n; ++k)
            if (g.xa[k] != x[k * stride]) return false;
        return true;
    };
    if (same(kept[newest])) return kept[newest];
    if (same(kept[1 - newest])) return kept[newest = 1 - newest];
    newest = 1 - newest;
    GridWeights& g = kept[newest];
    g.n = n;
    for (long k = 0; k < n; ++k) g.xa[k] = x[k * stride];
    interpolation::barycentric_weights(g.xa, n, g.w);
    return g;
}

// Value at the parametric point whose Lagrange values are l1, l2 (and l3
// when ndim is 3) of the field whose value at tensor node (p, q, r), 1-based,
// is at(p, q, r): reduced along r, then q, then p, each sum in index order.
// face holds n * n doubles of scratch (3D only), edge n.
template <typename At>
double tensor_value(long n, int ndim, const double* l1, const double* l2, const double* l3, At at,
                    double* face, double* edge) {
    if (ndim == 2) {
        for (long p = 1; p <= n; ++p) {
            double v = 0.0;
            for (long q = 1; q <= n; ++q) v += l2[q - 1] * at(p, q, 1);
            edge[p - 1] = v;
        }
    } else {
        for (long q = 1; q <= n; ++q)
            for (long p = 1; p <= n; ++p) {
                double v = 0.0;
                for (long r = 1; r <= n; ++r) v += l3[r - 1] * at(p, q, r);
                face[(p - 1) + (q - 1) * n] = v;
            }
        for (long p = 1; p <= n; ++p) {
            double v = 0.0;
            for (long q = 1; q <= n; ++q) v += l2[q - 1] * face[(p - 1) + (q - 1) * n];
            edge[p - 1] = v;
        }
    }
    double v = 0.0;
    for (long p = 1; p <= n; ++p) v += l1[p - 1] * edge[p - 1];
    return v;
}

} // namespace domain_interp::detail
