// Evaluation of a nodal field inside one element: the tensor-product
// Lagrange interpolant on the element's grid, reduced one direction at a time.
#include <vector>

#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "core/parameters.hpp"
#include "mesh/interpolation.hpp"
#include "operators/domain_interp.hpp"
#include "operators/domain_interp_tensor.hpp"

namespace domain_interp {
namespace {

using core::View1;

// Grids up to this many nodes per side run on stack storage alone.
constexpr long STACK_NODES = 32;

// The reduction on a grid of n nodes per side with abscissae xa and weights
// wts, with scratch of 4n + n^2 doubles in w (three sets of Lagrange values,
// the edge and in 3D the face).
double reduce(long n, const core::Array<int, 3>& map, const double* xa, const double* wts,
              View1<const double> EL_COORD_IN, View1<const double> VALS_IN, double* w) {
    const View1<const double> EL_COORD(EL_COORD_IN.data(), EL_COORD_IN.size(), EL_COORD_IN.stride());
    const View1<const double> VALS(VALS_IN.data(), VALS_IN.size(), VALS_IN.stride());
    const int ndim = mesh::NDIM == 2 ? 2 : 3;
    double* l1 = w;
    double* l2 = l1 + n;
    double* l3 = l2 + n;
    double* edge = l3 + n;
    double* face = edge + n;  // (p, q), column by column
    interpolation::lagrange_values(xa, wts, n, EL_COORD(1), l1);
    interpolation::lagrange_values(xa, wts, n, EL_COORD(2), l2);
    if (ndim == 3) interpolation::lagrange_values(xa, wts, n, EL_COORD(3), l3);
    const long m1 = map.lbound(1) - 1;
    const long m2 = map.lbound(2) - 1;
    const long m3 = map.lbound(3) - 1;
    auto at = [&](long p, long q, long r) { return VALS(map(m1 + p, m2 + q, m3 + r)); };
    return detail::tensor_value(n, ndim, l1, l2, l3, at, face, edge);
}

double interp(long n, const core::Array<int, 3>& map, View1<const double> XI,
              View1<const double> EL_COORD, View1<const double> VALS) {
    if (n < 1) return 0.0;
    if (n <= STACK_NODES) {
        const detail::GridWeights& g = detail::grid_weights(XI, n);
        double w[4 * STACK_NODES + STACK_NODES * STACK_NODES];
        return reduce(n, map, g.xa, g.w, EL_COORD, VALS, w);
    }
    // Larger than any grid the configuration admits: heap storage.
    std::vector<double> xa(static_cast<size_t>(n)), wts(static_cast<size_t>(n)),
        w(static_cast<size_t>(4 * n + n * n));
    for (long k = 0; k < n; ++k) xa[k] = XI.data()[k * XI.stride()];
    interpolation::barycentric_weights(xa.data(), n, wts.data());
    return reduce(n, map, xa.data(), wts.data(), EL_COORD, VALS, w.data());
}

} // namespace

void ELEMENTAL_INTERP(View1<const double> EL_COORD, View1<const double> VALS, double& INTERP_VAL) {
    const View1<const double> XI(mesh::XI.data(), mesh::XI.extent(1));
    INTERP_VAL = interp(parameters::N, mesh::ELEM_NUM_MAP, XI, EL_COORD, VALS);
}

void GEN_ELEMENTAL_INTERP(int N_I, const core::Array<int, 3>& ELEM_NUM_MAP_I, View1<const double> XI_I,
                          View1<const double> EL_COORD, View1<const double> VALS,
                          double& INTERP_VAL) {
    INTERP_VAL = interp(N_I, ELEM_NUM_MAP_I, XI_I, EL_COORD, VALS);
}

} // namespace domain_interp
