// Fresnel integrals, exponential and logarithmic integrals, sine and cosine
// integrals.
#include "input/extrafunc.hpp"

#include <cmath>

#include "input/extrafunc_detail.hpp"

namespace extrafunc {

using namespace detail;

namespace {

// Fresnel integrals: C(x) when cosine is true, else S(x).
double fresnel(double x, bool cosine) {
    if (std::isnan(x)) return NaN;
    const double XA = std::fabs(x);
    const double PX = PI * XA;
    const double T = (0.5 * PX) * XA;
    const double T2 = T * T;
    double F;
    if (XA == 0.0) {
        F = 0.0;
    } else if (std::isinf(T)) {
        // The oscillating part is far below the rounding of 1/2.
        F = 0.5;
    } else if (2.5 > XA) {
        // Power series about zero.
        double R;
        if (cosine) {
            R = XA;
            F = R;
            for (int K = 1; K <= 50; ++K) {
                R = 0.0 - (0.5 * R * (4.0 * K - 3.0) / K / (K + K - 1.0) / (4.0 * K + 1.0) * T2);
                F = F + R;
                if (std::fabs(R) < std::fabs(F) * 1e-16) break;
            }
        } else {
            F = XA * T / 3.0;
            R = F;
            for (int K = 1; K <= 50; ++K) {
                R = 0.0 - (0.5 * R * (4.0 * K - 1.0) / K / (K + K + 1.0) / (4.0 * K + 3.0) * T2);
                F = F + R;
                if (std::fabs(R) < std::fabs(F) * 1e-16) break;
            }
        }
    } else if (4.5 > XA) {
        // Backward recurrence of the spherical Bessel functions j_K(T),
        // normalised by sum (2K + 1) j_K^2 = 1.
        const int M = static_cast<int>(1.75 * T + 42.0);
        double SU = 0.0, A1 = 0.0, A0 = 1e-100;
        F = 0.0;
        for (int K = M; K >= 0; --K) {
            const double A = (K + K + 3.0) * A0 / T - A1;
            if ((K % 2 == 0) == cosine) F = F + A;
            SU = SU + (K + K + 1.0) * A * A;
            A1 = A0;
            A0 = A;
        }
        const double Q = std::sqrt(SU);
        F = F * XA / Q;
    } else {
        // Asymptotic expansion with a fixed number of terms.
        double R = 1.0, A = 1.0;
        for (int K = 1; K <= 20; ++K) {
            R = 0.0 - (0.25 * R * (4.0 * K - 1.0) * (4.0 * K - 3.0) / T2);
            A = A + R;
        }
        R = 1.0 / (PX * XA);
        double G = R;
        for (int K = 1; K <= 12; ++K) {
            R = 0.0 - (0.25 * R * (4.0 * K + 1.0) * (4.0 * K - 1.0) / T2);
            G = G + R;
        }
        // Whole periods, counted in double so that no integer range limits T.
        const double n = std::trunc(T / 6.283185307179586);
        const double T0 = T - ((n * 2.0) * PI);
        if (cosine) {
            F = (A * std::sin(T0) - G * std::cos(T0)) / PX + 0.5;
        } else {
            F = 0.5 - (A * std::cos(T0) + G * std::sin(T0)) / PX;
        }
    }
    if (x < 0.0) F = 0.0 - F;
    return F;
}

constexpr double EULER_EI = 0.5772156649015328;
constexpr double EULER_SICI = 0.5772156649015329;

// Sine and cosine integrals of x > 0: Si(x) when sine is true, else Ci(x).
double sici_positive(double x, bool sine) {
    const double x2 = x * x;
    double F;
    if (x <= 16.0) {
        double XR;
        if (sine) {
            F = x;
            XR = x;
            for (int K = 1; K <= 40; ++K) {
                const double d = static_cast<double>((2 * K + 1) * (2 * K + 1));
                XR = 0.0 - (0.5 * XR * (2.0 * K - 1.0) / K / d * x2);
                F = F + XR;
                if (std::fabs(XR) < std::fabs(F) * 1e-16) break;
            }
        } else {
            XR = 0.0 - (0.25 * x2);
            F = std::log(x) + EULER_SICI + XR;
            for (int K = 2; K <= 40; ++K) {
                const double d = static_cast<double>(K * K * (2 * K - 1));
                XR = 0.0 - (0.5 * XR * (K - 1.0) / d * x2);
                F = F + XR;
                if (std::fabs(XR) < std::fabs(F) * 1e-16) break;
            }
        }
    } else if (x <= 32.0) {
        // Series in Bessel functions of the first kind at x/2, from a
        // normalised backward recurrence.
        double BJ[102] = {};
        const int M = static_cast<int>(0.8199999928474426 * x + 47.20000076293945);
        double XA1 = 0.0, XA0 = 1e-100;
        for (int K = M; K >= 1; --K) {
            const double XA = 4.0 * K * XA0 / x - XA1;
            BJ[K] = XA;
            XA1 = XA0;
            XA0 = XA;
        }
        double XS = BJ[1];
        for (int K = 3; K <= M; K += 2) XS = XS + 2.0 * BJ[K];
        for (int K = 1; K <= M; ++K) BJ[K] = BJ[K] / XS;
        double XR = 1.0, XG1 = BJ[1];
        for (int K = 2; K <= M; ++K) {
            const double num = static_cast<double>((2 * K - 3) * (2 * K - 3));
            const double den = static_cast<double>((K - 1) * (2 * K - 1) * (2 * K - 1));
            XR = 0.25 * XR * num / den * x;
            XG1 = XG1 + BJ[K] * XR;
        }
        XR = 1.0;
        double XG2 = BJ[1];
        for (int K = 2; K <= M; ++K) {
            const double num = static_cast<double>((2 * K - 5) * (2 * K - 5));
            const double den = static_cast<double>((K - 1) * (2 * K - 3) * (2 * K - 3));
            XR = 0.25 * XR * num / den * x;
            XG2 = XG2 + BJ[K] * XR;
        }
        const double XCS = std::cos(x / 2.0);
        const double XSS = std::sin(x / 2.0);
        if (sine) {
            F = x * XCS * XG1 + 2.0 * XSS * XG2 - std::sin(x);
        } else {
            F = std::log(x) + EULER_SICI - x * XSS * XG1 + 2.0 * XCS * XG2 - 2.0 * XCS * XCS;
        }
    } else {
        // Asymptotic expansion with a fixed number of terms.
        double XR = 1.0, XF = 1.0;
        for (int K = 1; K <= 9; ++K) {
            XR = 0.0 - (2.0 * XR * K * (2.0 * K - 1.0) / x2);
            XF = XF + XR;
        }
        XR = 1.0 / x;
        double XG = XR;
        for (int K = 1; K <= 8; ++K) {
            XR = 0.0 - (2.0 * XR * (2.0 * K + 1.0) * K / x2);
            XG = XG + XR;
        }
        if (sine) {
            F = 1.5707963267948966 - XF * std::cos(x) / x - XG * std::sin(x) / x;
        } else {
            F = XF * std::sin(x) / x - XG * std::cos(x) / x;
        }
    }
    return F;
}

} // namespace

double F_FRESC(double x) { return fresnel(x, true); }

double F_FRESS(double x) { return fresnel(x, false); }

double F_EXPI(double x) {
    if (std::isnan(x)) return NaN;
    if (x < -1.0) {
        // Continued fraction of E1(-x).
        const int M = 20 - static_cast<int>(80.0 / x);
        double R = 0.0;
        for (int K = M; K >= 1; --K) R = K / (K / (R - x) + 1.0);
        return 0.0 - std::exp(x) / (R - x);
    }
    if (x < 0.0) {
        double F = 1.0, R = 1.0;
        for (int K = 1; K <= 25; ++K) {
            R = ((R * K) * x) / static_cast<double>((K + 1) * (K + 1));
            F = F + R;
            if (std::fabs(R) <= 1e-16 * std::fabs(F)) break;
        }
        return (std::log(0.0 - x) + EULER_EI) + x * F;
    }
    if (x == 0.0) return -HUGE_DBL;
    if (x <= 40.0) {
        double F = 1.0, R = 1.0;
        for (int K = 1; K <= 100; ++K) {
            R = ((R * K) * x) / static_cast<double>((K + 1) * (K + 1));
            F = F + R;
            if (std::fabs(R / F) <= 1e-16) break;
        }
        return (std::log(x) + EULER_EI) + x * F;
    }
    if (std::isinf(x)) return INF;
    double F = 1.0, R = 1.0;
    for (int K = 1; K <= 20; ++K) {
        R = (R * K) / x;
        F = F + R;
    }
    return (std::exp(x) / x) * F;
}

double F_LOGI(double x) {
    if (x == 0.0) return 0.0;
    if (x == 1.0) return -HUGE_DBL;
    if (x == 1.451369234883381) return 0.0;
    if (x == 2.0) return 1.045163780117493;
    if (!(x > 0.0)) return NaN;  // negative and NaN arguments
    const double lx = std::log(x);
    return F_EXPI(lx);
}

double F_SINI(double x) {
    if (std::isnan(x)) return NaN;
    if (x == 0.0) return 0.0;
    if (std::isinf(x)) return x > 0.0 ? 1.5707963267948966 : -1.5707963267948966;
    if (x < 0.0) return 0.0 - sici_positive(0.0 - x, true);
    return sici_positive(x, true);
}

double F_COSI(double x) {
    if (std::isnan(x)) return NaN;
    if (x == 0.0) return -HUGE_DBL;
    if (x < 0.0) return NaN;  // Ci is not real there
    if (std::isinf(x)) return 0.0;
    return sici_positive(x, false);
}

} // namespace extrafunc
