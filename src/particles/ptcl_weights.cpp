/*
 * Turns the tracking interval into two sets of four extrapolation weights, by interpolating unit
 * data through four past time levels or, for degenerate intervals, from constants.
 */
#include "particles/ptcl_weights.hpp"

#include <cmath>

#include "core/parameters.hpp"
#include "mesh/interpolation.hpp"
#include "particles/ptcl_state.hpp"

namespace ptcl_tracking {

void BUILD_TEMPORAL_INTERP_COEFFS() {
    using namespace ptcl_tracking_data;
    const double DT = parameters::DT;
    const double S = static_cast<double>(parameters::TRACK_STEPS);
    const double h = DT * S;
    // The last test catches a finite h whose triple, the oldest level's time, overflows.
    if (h == 0.0 || !std::isfinite(h) || !std::isfinite(3.0 * DT * S)) {
        const double half[4] = {-0.3125, 1.3125, -2.1875, 2.1875};
        const double full[4] = {-1.0, 4.0, -6.0, 4.0};
        for (int k = 1; k <= 4; ++k) {
            PTCL_TIME_WEIGHTS_HALF(k) = half[k - 1];
            PTCL_TIME_WEIGHTS_FULL(k) = full[k - 1];
        }
        return;
    }
    core::Array<double, 1> XA(4);
    // Index 1 is the oldest level and 4 the newest, the order of the constants above.
    XA(1) = -((3.0 * DT) * S);
    XA(2) = -((DT + DT) * S);
    XA(3) = -(DT * S);
    XA(4) = 0.0;
    core::Array<double, 2> YA(4, 4);
    // With identity data, result k is the k-th Lagrange basis value; at h, k = 4 gives
    // (4·3·2)/(3·2·1) = 4.
    for (int i = 1; i <= 4; ++i) YA(i, i) = 1.0;
    const core::Array<double, 1> half = interpolation::POLINT_MAT_VALS_SCAL_X(XA.view(), YA, (0.5 * DT) * S);
    const core::Array<double, 1> full = interpolation::POLINT_MAT_VALS_SCAL_X(XA.view(), YA, DT * S);
    for (int k = 1; k <= 4; ++k) {
        PTCL_TIME_WEIGHTS_HALF(k) = half(k);
        PTCL_TIME_WEIGHTS_FULL(k) = full(k);
    }
}

} // namespace ptcl_tracking
