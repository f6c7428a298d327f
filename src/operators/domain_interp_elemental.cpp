// Evaluation of a nodal field inside one element: the tensor-product
// Lagrange interpolant on the element's grid, reduced one direction at a time.
#include <vector>

#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "core/parameters.hpp"
#include "operators/domain_interp.hpp"

namespace domain_interp {
namespace {

using core::View1;

// Grids up to this many nodes per side run on stack storage alone.
constexpr long STACK_NODES = 32;

// Value at X of the polynomial through (xa[k], c[k]), k = 0..n-1, by
// Neville's tableau kept one column at a time in c (overwritten): after
// column j, c[i] holds the tableau entry (i, j) for i >= j.  The same
// operations in the same order as the toolkit's one-abscissa interpolation,
// so the results agree to the last bit.
double neville(const double* xa, double* c, long n, double X) {
    for (long J = 0; J < n - 1; ++J) {
        const double X_SUB_XAJ = X - xa[J];
        for (long I = J + 1; I < n; ++I)
            c[I] = (c[I] * X_SUB_XAJ - c[J] * (X - xa[I])) / (xa[I] - xa[J]);
    }
    return c[n - 1];
}

// The reduction on a grid of n nodes per side, with scratch of 3n + n^2
// doubles in w (abscissae, one line of samples, the edge and in 3D the face).
double reduce(long n, const core::Array<int, 3>& map, View1<const double> XI_IN,
              View1<const double> EL_COORD_IN, View1<const double> VALS_IN, double* w) {
    const View1<const double> EL_COORD(EL_COORD_IN.data(), EL_COORD_IN.size(), EL_COORD_IN.stride());
    const View1<const double> VALS(VALS_IN.data(), VALS_IN.size(), VALS_IN.stride());
    double* xa = w;
    double* line = xa + n;
    double* EDGE_VALS = line + n;
    double* FACE_VALS = EDGE_VALS + n;  // (p, q), column by column
    for (long k = 0; k < n; ++k) xa[k] = XI_IN.data()[k * XI_IN.stride()];
    const long m1 = map.lbound(1) - 1;
    const long m2 = map.lbound(2) - 1;
    const long m3 = map.lbound(3) - 1;

    if (mesh::NDIM == 2) {
        // Along xi2 for every p, then along xi1.
        for (long p = 1; p <= n; ++p) {
            for (long q = 1; q <= n; ++q) line[q - 1] = VALS(map(m1 + p, m2 + q, m3 + 1));
            EDGE_VALS[p - 1] = neville(xa, line, n, EL_COORD(2));
        }
        return neville(xa, EDGE_VALS, n, EL_COORD(1));
    }
    // Along xi3 for every (p, q), then along xi2 for every p, then along xi1.
    const double xi3 = EL_COORD(3);
    for (long q = 1; q <= n; ++q)
        for (long p = 1; p <= n; ++p) {
            for (long r = 1; r <= n; ++r) line[r - 1] = VALS(map(m1 + p, m2 + q, m3 + r));
            FACE_VALS[(p - 1) + (q - 1) * n] = neville(xa, line, n, xi3);
        }
    const double xi2 = EL_COORD(2);
    for (long p = 1; p <= n; ++p) {
        for (long q = 1; q <= n; ++q) line[q - 1] = FACE_VALS[(p - 1) + (q - 1) * n];
        EDGE_VALS[p - 1] = neville(xa, line, n, xi2);
    }
    return neville(xa, EDGE_VALS, n, EL_COORD(1));
}

double interp(long n, const core::Array<int, 3>& map, View1<const double> XI,
              View1<const double> EL_COORD, View1<const double> VALS) {
    if (n < 1) return 0.0;
    if (n <= STACK_NODES) {
        double w[3 * STACK_NODES + STACK_NODES * STACK_NODES];
        return reduce(n, map, XI, EL_COORD, VALS, w);
    }
    // Larger than any grid the configuration admits: heap scratch.
    std::vector<double> w(static_cast<size_t>(3 * n + n * n));
    return reduce(n, map, XI, EL_COORD, VALS, w.data());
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
