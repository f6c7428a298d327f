// Helpers shared by the special-function sources (not part of the module's
// interface).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace extrafunc::detail {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double INF = std::numeric_limits<double>::infinity();
inline constexpr double HUGE_DBL = 1.7976931348623157e308;
inline constexpr double SMALLEST_NORMAL = 2.2250738585072014e-308;
inline constexpr double PI = 3.141592653589793;
inline constexpr double PI_4 = 0.7853981633974483;

// Horner's rule over n coefficients, highest power first:
// start with c[0], then n - 1 times multiply by t and add the next one.
inline double horner(const double* c, int n, double t) {
    double y = c[0];
    for (int i = 1; i < n; ++i) y = y * t + c[i];
    return y;
}

// Order argument of the integer-order routines: rounded to the nearest whole
// number, halves away from zero (0.5 added to a positive n, subtracted from
// any other, then truncated).  Returns false when the rounded order has no
// 32-bit value (NaN, infinities, |order| > 2147483647); nn is then unset.
inline bool order_of(double n, std::int32_t& nn) {
    if (std::isnan(n)) return false;
    const double r = std::trunc(n > 0.0 ? n + 0.5 : n - 0.5);
    if (!(std::fabs(r) <= 2147483647.0)) return false;
    nn = static_cast<std::int32_t>(r);
    return true;
}

// Parity of a whole-numbered double of any size (orders beyond 32 bits).
inline bool is_odd_whole(double r) { return std::fmod(std::fabs(r), 2.0) == 1.0; }

} // namespace extrafunc::detail
