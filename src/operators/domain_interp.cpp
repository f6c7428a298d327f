/*
 * Evaluates an element's isoparametric map at one parametric point. The Lagrange values of each
 * direction are computed once, then shared by one tensor reduction per physical coordinate; these
 * reductions differ only in the coordinate array they read. All working arrays are carved out of a
 * single per-thread buffer, so concurrent calls on different threads do not share storage.
 */
#include "operators/domain_interp.hpp"

#include <vector>

#include "mesh/interpolation.hpp"
#include "operators/domain_interp_tensor.hpp"

namespace domain_interp {
namespace {

using core::View1;

// Per-thread scratch, grown to the largest grid met so far.
std::vector<double>& scratch(size_t n) {
    thread_local std::vector<double> s;
    // Growing may move the storage and old contents stay in place, so callers must write before
    // reading and drop their pointers before the next call on this thread.
    if (s.size() < n) s.resize(n);
    return s;
}

} // namespace

void GET_X_PHYS_FROM_PARA(int N, int NDIM, int ELEM, const core::Array<int, 3>& NUM_MAP,
                          View1<const double> XI_I_IN, View1<const double> LOC_X_IN,
                          View1<const double> LOC_Y_IN, double XI1, double XI2, double& X_PHYS,
                          double& Y_PHYS, View1<const double> LOC_Z_IN, double XI3,
                          double* Z_PHYS) {
    // Every array is read from its first element as index 1.
    const View1<const double> LOC_X(LOC_X_IN.data(), LOC_X_IN.size(), LOC_X_IN.stride());
    const View1<const double> LOC_Y(LOC_Y_IN.data(), LOC_Y_IN.size(), LOC_Y_IN.stride());
    const View1<const double> LOC_Z(LOC_Z_IN.data(), LOC_Z_IN.size(), LOC_Z_IN.stride());
    const long n = N;
    if (n < 1) {
        X_PHYS = Y_PHYS = 0.0;
        // Z_PHYS is dereferenced for every NDIM other than 2, even here, so it may be null only in
        // 2D.
        if (NDIM != 2) *Z_PHYS = 0.0;
        return;
    }
    const int ndim = NDIM == 2 ? 2 : 3;
    // These offsets let p, q, r run from 1 whatever the map's lower bounds: with lbound 0, m1 is
    // -1 and p = 1 reads index 0.
    const long m1 = NUM_MAP.lbound(1) - 1;
    const long m2 = NUM_MAP.lbound(2) - 1;
    const long m3 = NUM_MAP.lbound(3) - 1;
    const long NPEREL = ndim == 2 ? n * n : n * n * n;
    // Slots before this element: n = 3 in 3D with ELEM = 2 gives 27, so its nodes are entries 28
    // to 54.
    const long first = static_cast<long>(ELEM - 1) * NPEREL;

    // Lagrange values along each direction (weights, abscissae) and the
    // reduction's face and edge.
    std::vector<double>& s = scratch(static_cast<size_t>(5 * n + n * n + 2 * n));
    // Four runs of n doubles come first, then the n by n face: for n = 4, face starts at offset 16
    // and ends at 32, where own_xa would begin.
    double* l1 = s.data();
    double* l2 = l1 + n;
    double* l3 = l2 + n;
    double* edge = l3 + n;
    double* face = edge + n;
    const double* xa;
    const double* wts;
    if (n <= detail::KEPT_NODES) {
        const detail::GridWeights& g = detail::grid_weights(XI_I_IN, n);
        xa = g.xa;
        wts = g.w;
    } else {
        double* own_xa = face + n * n;
        double* own_w = own_xa + n;
        // The weights routine takes a plain pointer, so strided abscissae are packed first.
        for (long k = 0; k < n; ++k) own_xa[k] = XI_I_IN.data()[k * XI_I_IN.stride()];
        interpolation::barycentric_weights(own_xa, n, own_w);
        xa = own_xa;
        wts = own_w;
    }
    interpolation::lagrange_values(xa, wts, n, XI1, l1);
    interpolation::lagrange_values(xa, wts, n, XI2, l2);
    if (ndim == 3) interpolation::lagrange_values(xa, wts, n, XI3, l3);
    auto node = [&](long p, long q, long r) { return first + NUM_MAP(m1 + p, m2 + q, m3 + r); };
    // face and edge are overwritten by each reduction, so these calls must stay sequential.
    X_PHYS = detail::tensor_value(n, ndim, l1, l2, l3, [&](long p, long q, long r) { return LOC_X(node(p, q, r)); },
                                  face, edge);
    Y_PHYS = detail::tensor_value(n, ndim, l1, l2, l3, [&](long p, long q, long r) { return LOC_Y(node(p, q, r)); },
                                  face, edge);
    if (ndim == 3)
        *Z_PHYS = detail::tensor_value(n, ndim, l1, l2, l3,
                                       [&](long p, long q, long r) { return LOC_Z(node(p, q, r)); }, face, edge);
}

} // namespace domain_interp
