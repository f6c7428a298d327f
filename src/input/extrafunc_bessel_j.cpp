// Bessel functions of the first kind J0, J1 and Jn of integer order.
#include "input/extrafunc.hpp"

#include <cmath>
#include <cstdint>

#include "input/extrafunc_detail.hpp"
#include "input/extrafunc_tables.hpp"

namespace extrafunc {

using namespace detail;

namespace {

// J0(sqrt(T)) for T = x^2 below 1, T^7 first.
constexpr double J0_SMALL[8] = {-2.3655394e-12,         4.70889868e-10,      -6.78167892231e-8,
                                6.7816840038636e-6,     -0.0004340277777716935, 0.01562499999999924,
                                -0.24999999999999997,   1.0};
// J1(x)/x as a polynomial in T = x^2 below 1, T^7 first.
constexpr double J1_SMALL[8] = {-1.4810349e-13,        3.363594618e-11,       -5.65140051697e-9,
                                6.7816840144764e-7,    -5.425347222188379e-5, 0.0026041666666666245,
                                -0.0625,               0.5};

} // namespace

// J0 is even, so only |x| matters. Up to 12.5 the value comes from a polynomial, and beyond that
// from an amplitude times a cosine with a corrected phase.
double F_BESJ0(double x) {
    if (std::isnan(x)) return NaN;
    const double W = std::fabs(x);
    double T, Y;
    int K;
    if (W < 1.0) {
        T = W * W;
        Y = horner(J0_SMALL, 8, T);
    } else if (W < 8.5) {
        T = (W * W) * 0.0625;
        K = static_cast<int>(T);
        // T becomes the offset from the middle of its unit interval, within -0.5 to 0.5. W = 6
        // gives 2.25, so row 2, T = -0.25 and K = 26.
        T = T - (K + 0.5);
        K = 13 * K;
        Y = horner(tables::BESJ0_B + K, 13, T);
    } else if (W < 12.5) {
        K = static_cast<int>(W);
        T = W - (K + 0.5);
        K = 14 * K - 112;
        Y = horner(tables::BESJ0_C + K, 14, T);
    } else {
        // An infinite argument must leave here, since the cosine of infinity is NaN.
        if (std::isinf(W)) return 0.0;
        const double V = 24.0 / W;
        T = V * V;
        // Each row holds 13 numbers, 7 for the amplitude and then 6 for the phase. W = 16 gives V
        // = 1.5, T = 2.25 and K = 26. F_BESY0 reads the same table, so a change here affects it
        // too.
        K = 13 * static_cast<int>(T);
        Y = horner(tables::BESJ0_D + K, 7, T) * std::sqrt(V);
        const double THETA = horner(tables::BESJ0_D + K + 7, 6, T) * V - PI_4;
        Y = Y * std::cos(W + THETA);
    }
    return Y;
}

double F_BESJ1(double x) {
    if (std::isnan(x)) return NaN;
    const double W = std::fabs(x);
    double T, Y;
    int K;
    if (W < 1.0) {
        T = W * W;
        Y = horner(J1_SMALL, 8, T);
        Y = Y * W;
    } else if (W < 8.5) {
        T = (W * W) * 0.0625;
        K = static_cast<int>(T);
        T = T - (K + 0.5);
        K = 13 * K;
        Y = horner(tables::BESJ1_B + K, 13, T);
        Y = Y * W;
    } else if (W < 12.5) {
        K = static_cast<int>(W);
        T = W - (K + 0.5);
        K = 14 * (K - 8);
        Y = horner(tables::BESJ1_C + K, 14, T);
    } else {
        if (std::isinf(W)) return 0.0;
        const double V = 24.0 / W;
        T = V * V;
        K = 13 * static_cast<int>(T);
        Y = horner(tables::BESJ1_D + K, 7, T) * std::sqrt(V);
        const double THETA = horner(tables::BESJ1_D + K + 7, 6, T) * V - PI_4;
        // J1 lags J0 by a quarter turn, so the sine takes the place of the cosine while the offset
        // stays at PI_4. F_BESY1 shares this table.
        Y = Y * std::sin(W + THETA);
    }
    if (x < 0.0) Y = 0.0 - Y;
    return Y;
}

double F_BESJN(double n, double x) {
    if (std::isnan(n) || std::isnan(x)) return NaN;
    std::int32_t NN;
    if (!order_of(n, NN)) {
        // An order beyond 32 bits: J_n(x) underflows for every |x| below it.
        if (std::isinf(x) || std::fabs(x) <= 2147483647.0) return 0.0;
        return NaN;
    }
    // J of order -k is (-1)^k times J of order k.
    const bool reflect_sign = NN < 0 && (NN % 2 != 0);
    // order_of admits magnitudes up to 2147483647 only, so this negation cannot overflow.
    if (NN < 0) NN = -NN;
    double F;
    if (NN == 0) {
        F = F_BESJ0(x);
    } else if (NN == 1) {
        F = F_BESJ1(x);
    } else {
        const double AX = std::fabs(x);
        if (AX * AX <= 1.7800590868057611e-307 || std::isinf(AX)) {
            F = 0.0;
        } else if (AX > NN) {
            // Upward recurrence from J0 and J1.
            const double TOX = 2.0 / AX;
            // Above the order the upward recurrence J(j+1) = (2j/x) J(j) - J(j-1) is stable. It
            // works on |x|, and the sign for odd orders follows after the branches.
            double BJM = F_BESJ0(AX);
            double BJ = F_BESJ1(AX);
            for (std::int32_t J = 1; J <= NN - 1; ++J) {
                const double BJP = (J * TOX) * BJ - BJM;
                BJM = BJ;
                BJ = BJP;
            }
            F = BJ;
        } else {
            // Downward recurrence from an even index M far above NN,
            // normalised by J0 + 2 (J2 + J4 + ...) = 1.
            const double TOX = 2.0 / AX;
            // The product is formed in double and the index kept in 64 bits, so orders near the
            // 32-bit limit do not overflow. Order 5 gives s = 15 and M = 20.
            const std::int64_t s = static_cast<std::int64_t>(std::sqrt(50.0 * NN));
            const std::int64_t M = 2 * ((NN + s) / 2);
            F = 0.0;
            int JSUM = 0;
            double SUMM = 0.0, BJP = 0.0, BJ = 1.0;
            for (std::int64_t J = M; J >= 1; --J) {
                const double BJM = (static_cast<double>(J) * TOX) * BJ - BJP;
                BJP = BJ;
                BJ = BJM;
                // F and SUMM must shrink together with the two running terms, or the final
                // quotient would mix two scales.
                if (std::fabs(BJ) >= 0x1p512) {
                    BJ *= 0x1p-512;
                    BJP *= 0x1p-512;
                    F *= 0x1p-512;
                    SUMM *= 0x1p-512;
                }
                // M is even, so the first step yields an odd order and is skipped. The toggle then
                // adds only even orders, ending with order 0.
                if (JSUM != 0) SUMM = SUMM + BJ;
                JSUM = 1 - JSUM;
                // BJP holds order J at this point, already in the current scale.
                if (J == NN) F = BJP;
            }
            // Order 0 was added once and counts only once in the normalising sum, so one copy is
            // taken off after doubling.
            SUMM = 2.0 * SUMM - BJ;
            F = F / SUMM;
        }
        // Orders 0 and 1 got their sign from their own routines, so only this branch handles
        // negative x. For n = -3 and x = -2 this negation and the one for the negative order
        // cancel.
        if (x < 0.0 && NN % 2 == 1) F = 0.0 - F;
    }
    if (reflect_sign) F = 0.0 - F;
    return F;
}

} // namespace extrafunc
