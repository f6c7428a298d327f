// Modified Bessel functions of the second kind K0, K1 and Kn of integer order.
#include "input/extrafunc.hpp"

#include <cmath>
#include <cstdint>

#include "input/extrafunc_detail.hpp"
#include "input/extrafunc_tables.hpp"

namespace extrafunc {

using namespace detail;

namespace {

// Below 0.86: K0 = Q(x^2) - P(x^2) ln x, T^7 first.
constexpr double K0_P[8] = {2.4307270476772195e-12, 4.70916663637853e-10,   6.781686133434426e-08,
                            6.7816840204737505e-06, 0.00043402777777915334, 0.015624999999999873,
                            0.25,                   1.0};
constexpr double K0_Q[8] = {6.587832743222499e-12,  1.2083308769932887e-09, 1.6271062073716412e-07,
                            1.4914719278555277e-05, 0.0008460350907121225,  0.025248929932162333,
                            0.2789828789146031,     0.11593151565841245};
// Below 0.8: K1 = Q(x^2)/x + x P(x^2) ln x, T^7 first.
constexpr double K1_P[8] = {1.5151605362537936e-13, 3.363790951353651e-11,   5.6514041131016825e-09,
                            6.781684025506954e-07,  5.4253472222259224e-05,  0.002604166666666664,
                            0.0625,                 0.5};
constexpr double K1_Q[8] = {-8.97903033847487e-11,  -1.4029047449249185e-08, -1.5592893752540999e-06,
                            -0.00011253607018469018, -0.004642182766501158, -0.0853707197286484,
                            -0.3079657578292063,    1.0};

} // namespace

double F_BESK0(double x) {
    if (std::isnan(x) || x < 0.0) return NaN;
    if (x < SMALLEST_NORMAL) return INF;  // zero and the subnormals
    double T, Y;
    int K;
    if (x < 0.86) {
        T = x * x;
        Y = horner(K0_P, 8, T);
        Y = horner(K0_Q, 8, T) - Y * std::log(x);
    } else if (x < 4.15) {
        T = x - 5.0 / x;
        K = static_cast<int>(T + 5.0);
        T = (K - 4) - T;
        K = 14 * K;
        Y = horner(tables::BESK0_B + K, 14, T);
    } else if (x < 12.5) {
        K = static_cast<int>(x);
        T = (K + 1) - x;
        K = 15 * K - 60;
        Y = horner(tables::BESK0_C + K, 15, T);
    } else {
        T = 60.0 / x;
        K = 8 * static_cast<int>(T);
        Y = horner(tables::BESK0_D + K, 8, T) * std::sqrt(T) * std::exp(0.0 - x);
    }
    return Y;
}

double F_BESK1(double x) {
    if (std::isnan(x) || x < 0.0) return NaN;
    if (x == 0.0) return INF;
    double T, V, Y;
    int K;
    if (x < 0.8) {
        T = x * x;
        Y = horner(K1_P, 8, T) * x;
        Y = horner(K1_Q, 8, T) / x + Y * std::log(x);
    } else if (x < 5.5) {
        V = 3.0 / x;
        T = x - V;
        K = static_cast<int>(T + 3.0);
        T = (K - 2) - T;
        K = 15 * K;
        Y = horner(tables::BESK1_B + K, 15, T) * V;
    } else if (x < 12.5) {
        K = static_cast<int>(x);
        T = (K + 1) - x;
        K = 15 * (K - 5);
        Y = horner(tables::BESK1_C + K, 15, T);
    } else {
        T = 60.0 / x;
        K = 8 * static_cast<int>(T);
        Y = horner(tables::BESK1_D + K, 8, T) * std::sqrt(T) * std::exp(0.0 - x);
    }
    return Y;
}

double F_BESKN(double n, double x) {
    if (std::isnan(n) || std::isnan(x) || x < 0.0) return NaN;
    std::int32_t NN;
    if (!order_of(n, NN)) {
        // An order beyond 32 bits: Kn(x) overflows for every finite x.
        return std::isinf(x) ? 0.0 : INF;
    }
    if (NN < 0) NN = -NN;  // K of order -n is K of order n
    if (NN == 0) return F_BESK0(x);
    if (NN == 1) return F_BESK1(x);
    if (x == 0.0) return INF;
    if (std::isinf(x)) return 0.0;
    const double TOX = 2.0 / x;
    double BKM = F_BESK0(x);
    double BK = F_BESK1(x);
    // Every term is positive: once a value is +infinity it stays there.
    for (std::int32_t J = 1; J <= NN - 1 && BK != INF; ++J) {
        const double BKP = BKM + (J * TOX) * BK;
        BKM = BK;
        BK = BKP;
    }
    return BK;
}

} // namespace extrafunc
