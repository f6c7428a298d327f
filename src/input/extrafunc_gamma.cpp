// Gamma function and the logarithm of the gamma function.
#include "input/extrafunc.hpp"

#include <cmath>
#include <cstdint>

#include "input/extrafunc_detail.hpp"
#include "input/extrafunc_tables.hpp"

namespace extrafunc {

using namespace detail;

namespace {

// 1/Gamma(2 + w) on -0.5 <= w <= 0.5, w^13 first.
constexpr double GAMMA_P[14] = {
    -1.99542863674e-07,    1.337767384067e-06,   -2.591225267689e-06,   -1.7545539395205e-05,
    0.000145596568617526,  -0.000360837876648255, -0.000804329819255744, 0.008023273027855346,
    -0.017645244547851414, -0.02455249000564128, 0.1910911013876384,    -0.23309373642178288,
    -0.4227843350984668,   1.0};

// W P(W) stands for 1/Gamma(W): row 0 for W below 0.25, row 1 up to 0.5;
// W^11 first.
constexpr double LGAMMA_A[22] = {
    9.967270908702825e-05,  -0.00019831672170162227, -0.0011708531534962581, 0.007220128109483195,
    -0.00962213009367803,   -0.04219772092994235,    0.1665386106524361,     -0.04200263501129018,
    -0.6558780715206193,    0.5772156649015352,      1.0,
    4.67209725901142e-05,   -6.812300803992063e-05,  -0.0013253115907661008, 0.007335211781072028,
    -0.00968095666383936,   -0.042176428118735405,   0.16653313644244427,    -0.04200165481709275,
    -0.6558781879278274,    0.5772156731520919,      0.9999999997356523};

// Sign of Gamma(x) for x < 0 that is not a whole number.
double gamma_sign_negative(double x) {
    const double f = std::floor(x);
    return is_odd_whole(f) ? -1.0 : 1.0;
}

} // namespace

double F_GAMMA(double x) {
    if (std::isnan(x)) return NaN;
    if (x >= 2147483648.5) return INF;  // the numerator product overflows
    if (x <= -2147483645.5) {
        // Far below the range of the step count: a pole, or a result far
        // below the smallest double with the sign of Gamma(x).
        if (std::isinf(x) || x == std::trunc(x)) return NaN;
        return gamma_sign_negative(x) < 0.0 ? -0.0 : 0.0;
    }
    const std::int32_t N = static_cast<std::int32_t>(std::round(x - 2.0));
    double W = x - (static_cast<double>(N) + 2.0);
    double Y = horner(GAMMA_P, 14, W);
    if (N >= 1) {
        W = x - 1.0;
        for (std::int32_t K = 2; K <= N; ++K) {
            W = W * (x - K);
            if (W == INF) return INF;  // every further factor is positive
        }
    } else {
        W = 1.0;
        for (std::int32_t K = 0; K <= -N - 1; ++K) {
            Y = Y * (K + x);
            if (std::isinf(Y)) {
                // The product stays infinite; at a pole it meets its zero
                // factor (no value), elsewhere the result is a zero with the
                // sign of Gamma(x).
                if (x == std::trunc(x)) return NaN;
                return gamma_sign_negative(x) < 0.0 ? -0.0 : 0.0;
            }
        }
    }
    return W / Y;
}

double F_LGAMMA(double x) {
    if (std::isnan(x) || x < 0.0) return NaN;
    if (x == 0.0 || std::isinf(x)) return INF;
    const double W = x;
    double T, Y;
    int K;
    if (W < 0.5) {
        K = W >= 0.25 ? 11 : 0;
        Y = 0.0 - std::log(horner(LGAMMA_A + K, 11, W) * W);
    } else if (W < 3.5) {
        T = W - 4.5 / (W + 0.5);
        K = static_cast<int>(T + 4.0);
        T = T - (K - 3.5);
        K = 14 * K;
        Y = horner(tables::LGAMMA_B + K, 14, T);
    } else if (W < 8.0) {
        K = static_cast<int>(W) - 3;
        T = W - (K + 3.5);
        K = 13 * K;
        Y = horner(tables::LGAMMA_C + K, 13, T);
    } else {
        const double V = 1.0 / W;
        T = V * V;
        Y = -0.0016331235920050082;
        Y = Y * T + 0.0008364453370338596;
        Y = Y * T + -0.0005951894757572819;
        Y = Y * T + 0.0007936505750541542;
        Y = Y * T + -0.0027777777773546303;
        Y = Y * T + 0.08333333333333309;
        Y = Y * V + 0.9189385332046728;
        Y = Y + (((W - 0.5) * std::log(W)) - W);
    }
    return Y;
}

} // namespace extrafunc
