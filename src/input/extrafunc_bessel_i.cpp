// Modified Bessel functions of the first kind I0, I1 and In of integer order.
#include "input/extrafunc.hpp"

#include <cmath>
#include <cstdint>

#include "input/extrafunc_detail.hpp"
#include "input/extrafunc_tables.hpp"

namespace extrafunc {

using namespace detail;

// Picks one of three fits by |x|, which is enough because I0 is even. Each table is a run of
// equal-length coefficient rows, and K is the offset of the first coefficient of the chosen row.
double F_BESI0(double x) {
    if (std::isnan(x)) return NaN;
    const double W = std::fabs(x);
    if (std::isinf(W)) return INF;
    double T, Y;
    int K;
    if (W < 8.5) {
        T = (W * W) * 0.0625;
        // T keeps its whole part here, unlike in F_BESJ0: W = 6 gives T = 2.25, row 2 and K = 26,
        // and the row is evaluated at 2.25 itself.
        K = 13 * static_cast<int>(T);
        Y = horner(tables::BESI0_A + K, 13, T);
    } else if (W < 12.5) {
        const int n = static_cast<int>(W);
        T = W - n;
        K = 14 * (n - 8);
        Y = horner(tables::BESI0_B + K, 14, T);
    } else {
        T = 60.0 / W;
        K = 9 * static_cast<int>(T);
        Y = horner(tables::BESI0_C + K, 9, T);
        // The fit covers I0 without its exponential growth. Once exp(W) overflows, near W = 709.8,
        // the result is infinity.
        Y = (Y * std::sqrt(T)) * std::exp(W);
    }
    return Y;
}

double F_BESI1(double x) {
    if (std::isnan(x)) return NaN;
    const double W = std::fabs(x);
    if (std::isinf(W)) return x;
    double T, Y;
    int K;
    if (W < 8.5) {
        T = (W * W) * 0.0625;
        K = 12 * static_cast<int>(T);
        Y = horner(tables::BESI1_A + K, 12, T) * W;
    } else if (W < 12.5) {
        K = static_cast<int>(W);
        T = W - K;
        K = 14 * (K - 8);
        Y = horner(tables::BESI1_B + K, 14, T);
    } else {
        T = 60.0 / W;
        K = 9 * static_cast<int>(T);
        Y = horner(tables::BESI1_C + K, 9, T);
        Y = (Y * std::sqrt(T)) * std::exp(W);
    }
    // I1 is odd and the fits use |x|, so the sign goes back on here. The infinite case returned x
    // earlier and already has its sign.
    if (x < 0.0) Y = 0.0 - Y;
    return Y;
}

double F_BESIN(double n, double x) {
    if (std::isnan(n) || std::isnan(x)) return NaN;
    const double AX = std::fabs(x);
    std::int32_t NN;
    const bool fits = order_of(n, NN);
    // Orders whose start index cannot be formed in 32 bits (|n| above
    // (2^31 - 1)/40, and orders beyond 32 bits): In(x) then underflows to
    // zero below about 0.66 |n| and overflows above it.
    const double big = fits ? std::fabs(static_cast<double>(NN)) : std::fabs(n);
    if (!fits || big > 53687091.0) {
        const bool odd = std::isinf(n) ? false : is_odd_whole(std::trunc(n > 0.0 ? n + 0.5 : n - 0.5));
        if (AX <= 0.6 * big) return 0.0;
        if (AX >= 0.7 * big) return (x < 0.0 && odd) ? -INF : INF;
        return NaN;
    }
    if (NN < 0) NN = -NN;
    if (NN == 0) return F_BESI0(x);
    if (NN == 1) return F_BESI1(x);
    double F = 0.0;
    // Catches x = 0 as well, so the division 2 / AX below never sees a zero.
    if (x * x <= 1.7800590868057611e-307) return F;
    const bool negate = x < 0.0 && NN % 2 == 1;
    const double I0 = F_BESI0(x);
    if (std::isinf(I0)) return negate ? -INF : INF;
    const double TOX = 2.0 / AX;
    double BIP = 0.0, BI = 1.0;
    // Far above the order the start index follows |x|.
    const std::int32_t K = AX > NN + 10.0 ? static_cast<std::int32_t>(AX) : NN;
    // I0 is finite here, which keeps AX below about 710, so the cast and 40 * K fit in 32 bits.
    // Order 5 at x = 2 gives M = 2 * (5 + 14) = 38.
    const std::int32_t M =
        2 * (K + static_cast<std::int32_t>(std::sqrt(static_cast<double>(40 * K))));
    // Runs I(J-1) = I(J+1) + (2J/x) I(J) downward, the stable direction, from arbitrary start
    // values 0 and 1. The results are right only up to a common factor.
    for (std::int32_t J = M; J >= 1; --J) {
        const double BIM = BIP + (J * TOX) * BI;
        BIP = BI;
        BI = BIM;
        // All three values shrink by the same factor, so the ratio F / BI that the result depends
        // on is unchanged.
        if (std::isfinite(BI) && std::fabs(BI) >= 0x1p512) {
            F *= 0x1p-512;
            BI *= 0x1p-512;
            BIP *= 0x1p-512;
        }
        // After the shift BIP holds order J and BI order J - 1, so the loop ends with BI at order
        // 0.
        if (J == NN) F = BIP;
    }
    // The unscaled values overflowed: In(x) lies below the smallest double.
    if (!std::isfinite(BI)) return 0.0;
    // BI stands for I0 in the arbitrary scale, so F * I0 / BI is the true value. If the product
    // overflows, dividing first keeps the intermediate in range.
    const double P = F * I0;
    if (std::isinf(P)) {
        F = (F / BI) * I0;
    } else {
        F = P / BI;
    }
    if (negate) F = 0.0 - F;
    return F;
}

} // namespace extrafunc
