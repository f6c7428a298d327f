#include "operators/domain_interp.hpp"

#include <vector>

#include "mesh/interpolation.hpp"

namespace domain_interp {
namespace {

using core::View1;

// Per-thread scratch, grown to the largest grid met so far.
std::vector<double>& scratch(size_t n) {
    thread_local std::vector<double> s;
    if (s.size() < n) s.resize(n);
    return s;
}

// Value at X of the polynomial through (XA(k), v(k)), k = 1..N, where v is
// the run of N values starting at p with the given stride.
double line_value(View1<const double> XA, const double* p, long N, long stride, double X) {
    return interpolation::POLINT_SCALAR(XA, View1<const double>(p, N, stride), X);
}

} // namespace

void GET_X_PHYS_FROM_PARA(int N, int NDIM, int ELEM, const core::Array<int, 3>& NUM_MAP,
                          View1<const double> XI_I_IN, View1<const double> LOC_X_IN,
                          View1<const double> LOC_Y_IN, double XI1, double XI2, double& X_PHYS,
                          double& Y_PHYS, View1<const double> LOC_Z_IN, double XI3,
                          double* Z_PHYS) {
    // Every array is read from its first element as index 1.
    const View1<const double> XI_I(XI_I_IN.data(), N, XI_I_IN.stride());
    const View1<const double> LOC_X(LOC_X_IN.data(), LOC_X_IN.size(), LOC_X_IN.stride());
    const View1<const double> LOC_Y(LOC_Y_IN.data(), LOC_Y_IN.size(), LOC_Y_IN.stride());
    const long n = N;
    const int m1 = static_cast<int>(NUM_MAP.lbound(1));
    const int m2 = static_cast<int>(NUM_MAP.lbound(2));
    const int m3 = static_cast<int>(NUM_MAP.lbound(3));

    if (NDIM == 2) {
        const long NPEREL = n * n;
        const long first = static_cast<long>(ELEM - 1) * NPEREL;
        std::vector<double>& s = scratch(static_cast<size_t>(2 * n * n + 2 * n));
        double* FACE_X = s.data();          // (I, J), column by column
        double* FACE_Y = FACE_X + n * n;
        double* EDGE_X = FACE_Y + n * n;
        double* EDGE_Y = EDGE_X + n;
        for (long I = 1; I <= n; ++I)
            for (long J = 1; J <= n; ++J) {
                const long node = first + NUM_MAP(m1 + I - 1, m2 + J - 1, m3);
                FACE_X[(I - 1) + (J - 1) * n] = LOC_X(node);
                FACE_Y[(I - 1) + (J - 1) * n] = LOC_Y(node);
            }
        for (long I = 1; I <= n; ++I) EDGE_X[I - 1] = line_value(XI_I, FACE_X + (I - 1), n, n, XI2);
        for (long I = 1; I <= n; ++I) EDGE_Y[I - 1] = line_value(XI_I, FACE_Y + (I - 1), n, n, XI2);
        X_PHYS = line_value(XI_I, EDGE_X, n, 1, XI1);
        Y_PHYS = line_value(XI_I, EDGE_Y, n, 1, XI1);
        return;
    }

    const View1<const double> LOC_Z(LOC_Z_IN.data(), LOC_Z_IN.size(), LOC_Z_IN.stride());
    const long NPEREL = n * n * n;
    const long first = static_cast<long>(ELEM - 1) * NPEREL;
    std::vector<double>& s = scratch(static_cast<size_t>(3 * (NPEREL + n * n + n)));
    double* CUBE[3] = {s.data(), s.data() + NPEREL, s.data() + 2 * NPEREL};
    double* FACE[3] = {CUBE[2] + NPEREL, CUBE[2] + NPEREL + n * n, CUBE[2] + NPEREL + 2 * n * n};
    double* EDGE[3] = {FACE[2] + n * n, FACE[2] + n * n + n, FACE[2] + n * n + 2 * n};
    const View1<const double>* LOC[3] = {&LOC_X, &LOC_Y, &LOC_Z};
    for (long I = 1; I <= n; ++I)
        for (long J = 1; J <= n; ++J)
            for (long K = 1; K <= n; ++K) {
                const long node = first + NUM_MAP(m1 + I - 1, m2 + J - 1, m3 + K - 1);
                const long at = (I - 1) + (J - 1) * n + (K - 1) * n * n;
                for (int c = 0; c < 3; ++c) CUBE[c][at] = (*LOC[c])(node);
            }
    // Cube to face along K, face to edge along J, edge to point along I.
    for (int c = 0; c < 3; ++c)
        for (long J = 1; J <= n; ++J)
            for (long I = 1; I <= n; ++I)
                FACE[c][(I - 1) + (J - 1) * n] =
                    line_value(XI_I, CUBE[c] + (I - 1) + (J - 1) * n, n, n * n, XI3);
    for (int c = 0; c < 3; ++c)
        for (long I = 1; I <= n; ++I)
            EDGE[c][I - 1] = line_value(XI_I, FACE[c] + (I - 1), n, n, XI2);
    X_PHYS = line_value(XI_I, EDGE[0], n, 1, XI1);
    Y_PHYS = line_value(XI_I, EDGE[1], n, 1, XI1);
    *Z_PHYS = line_value(XI_I, EDGE[2], n, 1, XI1);
}

} // namespace domain_interp
