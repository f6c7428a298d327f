// Bessel functions of the second kind Y0, Y1 and Yn of integer order.
#include "input/extrafunc.hpp"

#include <cmath>
#include <cstdint>

#include "input/extrafunc_detail.hpp"
#include "input/extrafunc_tables.hpp"

namespace extrafunc {

using namespace detail;

namespace {

// Below 0.85: Y0 = Q(x^2) + P(x^2) ln x, T^7 first.
constexpr double Y0_P[8] = {-1.51249795e-12,      2.9979612902e-10,     -4.317352912436e-08,
                            4.31735413787068e-06, -0.0002763106650893309, 0.00994718394324339,
                            -0.15915494309189535, 0.6366197723675814};
constexpr double Y0_Q[8] = {4.09490035e-12,         -7.6925095943e-10,     1.0358472550303e-07,
                            -9.49500519343105e-06,  0.0005386026668594873, -0.016073968025938228,
                            0.17760601686906713,    -0.07380429510868723};
// Below 0.85: Y1 = Q(x^2)/x + x P(x^2) ln x, T^7 first.
constexpr double Y1_P[8] = {-9.46499e-14,          2.141432796e-11,      -3.5977944347e-09,
                            4.3173541397185e-07,   -3.453883313621946e-05, 0.0016578639905405726,
                            -0.039788735772973836, 0.3183098861837907};
constexpr double Y1_Q[8] = {-5.571931463e-11,      8.93098810365e-09,    -9.9267351748541e-07,
                            7.164268731546281e-05, -0.0029553053360459576, 0.05434868816050718,
                            -0.19605709064623883,  -0.6366197723675814};

} // namespace

double F_BESY0(double x) {
    if (std::isnan(x) || x < 0.0) return NaN;
    if (x < SMALLEST_NORMAL) return -INF;  // zero and the subnormals
    double T, Y;
    int K;
    if (x < 0.85) {
        T = x * x;
        Y = horner(Y0_P, 8, T);
        Y = horner(Y0_Q, 8, T) + Y * std::log(x);
    } else if (x < 4.5) {
        T = x - 4.0 / x;
        K = static_cast<int>(T + 4.0);
        T = T - (K - 3.5);
        K = 14 * K;
        Y = horner(tables::BESY0_B + K, 14, T);
    } else if (x < 12.5) {
        K = static_cast<int>(x);
        T = x - (K + 0.5);
        K = 14 * (K - 4);
        Y = horner(tables::BESY0_C + K, 14, T);
    } else {
        if (std::isinf(x)) return 0.0;
        const double V = 24.0 / x;
        T = V * V;
        K = 13 * static_cast<int>(T);
        // Amplitude and phase are those of J0.
        Y = horner(tables::BESJ0_D + K, 7, T) * std::sqrt(V);
        const double THETA = horner(tables::BESJ0_D + K + 7, 6, T) * V - PI_4;
        Y = Y * std::sin(x + THETA);
    }
    return Y;
}

double F_BESY1(double x) {
    if (std::isnan(x) || x < 0.0) return NaN;
    if (x < SMALLEST_NORMAL) return -INF;  // zero and the subnormals
    double T, V, Y;
    int K;
    if (x < 0.85) {
        T = x * x;
        Y = horner(Y1_P, 8, T) * x;
        Y = horner(Y1_Q, 8, T) / x + Y * std::log(x);
    } else if (x < 4.15) {
        V = 4.0 / x;
        T = x - V;
        K = static_cast<int>(T + 4.0);
        T = T - (K - 3.5);
        K = 14 * K;
        Y = V * horner(tables::BESY1_B + K, 14, T);
    } else if (x < 12.5) {
        K = static_cast<int>(x);
        T = x - (K + 0.5);
        K = 14 * (K - 4);
        Y = horner(tables::BESY1_C + K, 14, T);
    } else {
        if (std::isinf(x)) return 0.0;
        V = 24.0 / x;
        T = V * V;
        K = 13 * static_cast<int>(T);
        // Amplitude and phase are those of J1.
        Y = horner(tables::BESJ1_D + K, 7, T) * std::sqrt(V);
        const double THETA = horner(tables::BESJ1_D + K + 7, 6, T) * V - PI_4;
        Y = Y * (0.0 - std::cos(x + THETA));
    }
    return Y;
}

double F_BESYN(double n, double x) {
    if (std::isnan(n) || std::isnan(x) || x < 0.0) return NaN;
    std::int32_t NN;
    if (!order_of(n, NN)) {
        // An order beyond 32 bits: Yn(x) is -infinity times (-1)^n for every
        // finite x > 0; no sign exists for an infinite order.
        if (std::isinf(x)) return 0.0;
        if (std::isinf(n)) return NaN;
        const double r = std::trunc(n > 0.0 ? n + 0.5 : n - 0.5);
        return (r < 0.0 && is_odd_whole(r)) ? INF : -INF;
    }
    // Y of order -k is (-1)^k times Y of order k.
    const bool negate = NN < 0 && (NN % 2 != 0);
    if (NN < 0) NN = -NN;
    double F;
    if (NN == 0) {
        F = F_BESY0(x);
    } else if (NN == 1) {
        F = F_BESY1(x);
    } else if (std::isinf(x)) {
        F = 0.0;
    } else if (x < SMALLEST_NORMAL) {
        F = -INF;
    } else {
        const double TOX = 2.0 / x;
        double BY = F_BESY1(x);
        double BYM = F_BESY0(x);
        // Once a value is -infinity every higher order is too: stop there.
        for (std::int32_t J = 1; J <= NN - 1 && BY != -INF; ++J) {
            const double BYP = (J * TOX) * BY - BYM;
            BYM = BY;
            BY = BYP;
        }
        F = BY;
    }
    if (negate) F = 0.0 - F;
    return F;
}

} // namespace extrafunc
