// The cylindrical stages of a mode of an axisymmetric spectral-element/
// Fourier run.
#include "timeint/ti_step_fourier_axi.hpp"

#include <algorithm>

#include "core/parameters.hpp"

namespace ti_step::axi {

namespace {

cplx scaled(double f, cplx z) { return cplx(f * z.real(), f * z.imag()); }
// i(a + ib) = -b + ia, so the parts swap and the new real part changes sign.
cplx times_i(cplx z) { return cplx(-z.imag(), z.real()); }
// The dof maps count from 1 and spans from 0; a dof of 0 would wrap to a huge index.
size_t at(int one_based) { return static_cast<size_t>(one_based - 1); }

} // namespace

void NEAR_AXIS_DAMPING(int K, std::span<cplx> ADV, std::span<const double> RADIUS) {
    // K counts from 1 with the mean mode first, so damping starts at the second harmonic.
    if (!parameters::AXISYMMETRIC || K < 3) return;
    const double filter = parameters::FILTER_DIST;
    // Written negated so that a NaN distance also returns, before anything is divided by it.
    if (!(filter > 0.0)) return;
    const size_t n = std::min(ADV.size(), RADIUS.size());
    // With a filter of 0.2, an entry at radius 0.05 keeps a quarter of its value and one on the
    // axis becomes 0.
    for (size_t i = 0; i < n; ++i)
        if (RADIUS[i] < filter) ADV[i] = scaled(RADIUS[i] / filter, ADV[i]);
}

void ADD_AXIS_CORIOLIS(double OMEGA, std::span<cplx> ADV_V, std::span<cplx> ADV_W, std::span<const cplx> V_EST,
                       std::span<const cplx> W_EST, std::span<const int> X_TO_V, std::span<const int> X_TO_W,
                       std::span<cplx> NEXT) {
    const double f = OMEGA + OMEGA;
    const size_t nodes = X_TO_V.size();
    for (size_t x = 0; x < nodes; ++x) NEXT[x] = ADV_V[at(X_TO_V[x])] + scaled(f, W_EST[at(X_TO_W[x])]);
    for (size_t x = 0; x < nodes; ++x) ADV_V[at(X_TO_V[x])] = NEXT[x];
    // Reads the estimate V_EST, not the ADV_V just updated, so the v update does not feed into w.
    for (size_t x = 0; x < nodes; ++x) NEXT[x] = ADV_W[at(X_TO_W[x])] - scaled(f, V_EST[at(X_TO_V[x])]);
    for (size_t x = 0; x < nodes; ++x) ADV_W[at(X_TO_W[x])] = NEXT[x];
}

void WEIGHT_BY_RADIUS(std::span<cplx> G, std::span<const double> RADIUS) {
    const size_t n = std::min(G.size(), RADIUS.size());
    // Entries on the axis become 0, so dividing by the radius cannot recover them.
    for (size_t i = 0; i < n; ++i) G[i] = scaled(RADIUS[i], G[i]);
}

void TO_SWIRL_VARIABLES(std::span<const cplx> V, std::span<const cplx> W, std::span<const int> X_TO_V,
                        std::span<const int> X_TO_W, std::span<cplx> PLUS, std::span<cplx> MINUS) {
    const size_t nodes = X_TO_V.size();
    // PLUS is stored in v's numbering and MINUS in w's. Neither may overlap V or W, which the
    // second loop reads again.
    for (size_t x = 0; x < nodes; ++x) PLUS[at(X_TO_V[x])] = V[at(X_TO_V[x])] + times_i(W[at(X_TO_W[x])]);
    for (size_t x = 0; x < nodes; ++x) MINUS[at(X_TO_W[x])] = V[at(X_TO_V[x])] - times_i(W[at(X_TO_W[x])]);
}

void FROM_SWIRL_VARIABLES(std::span<const cplx> PLUS, std::span<const cplx> MINUS, std::span<const int> X_TO_V,
                          std::span<const int> X_TO_W, std::span<cplx> V, std::span<cplx> W) {
    const size_t nodes = X_TO_V.size();
    for (size_t x = 0; x < nodes; ++x) {
        const cplx p = PLUS[at(X_TO_V[x])], m = MINUS[at(X_TO_W[x])];
        V[at(X_TO_V[x])] = scaled(0.5, p + m);
        const cplx d = m - p;
        // This is (i/2)d written out: V = 1, W = 2 gives p = 1 + 2i, m = 1 - 2i, d = -4i and W = 2
        // again.
        W[at(X_TO_W[x])] = cplx(-0.5 * d.imag(), 0.5 * d.real());
    }
}

} // namespace ti_step::axi
