// Complete and incomplete elliptic integrals of the first and second kind,
// as functions of the modulus.
#include "input/extrafunc.hpp"

#include <cmath>

#include "input/extrafunc_detail.hpp"

namespace extrafunc {

using namespace detail;

// Fits E as A(p) - B(p) ln p with p = 1 - k^2.
double F_ELLE(double k) {
    if (k == 0.0) return 1.5707963267948966;
    if (std::isnan(k) || std::fabs(k) > 1.0) return NaN;
    // Needed as a special case: at p = 0 the factor BE is zero and the logarithm infinite, and
    // their product would be NaN.
    if (std::fabs(k) == 1.0) return 1.0;
    const double PK = 1.0 - k * k;
    const double AE = (((0.01736506451 * PK + 0.04757383546) * PK + 0.0626060122) * PK +
                       0.44325141463) * PK + 1.0;
    const double BE = (((0.00526449639 * PK + 0.04069697526) * PK + 0.09200180037) * PK +
                       0.2499836831) * PK;
    return AE - BE * std::log(PK);
}

// Same form as F_ELLE, but B tends to 0.5 as p goes to 0, so K grows without bound towards |k| =
// 1. The arguments 0 and 0.5 return stored constants instead of the fit.
double F_ELLK(double k) {
    if (k == 0.0) return 1.5707963267948966;
    if (k == 0.5) return 1.685750354812596;
    if (std::isnan(k) || std::fabs(k) > 1.0) return NaN;
    if (std::fabs(k) == 1.0) return INF;
    const double PK = 1.0 - k * k;
    const double AK = (((0.01451196212 * PK + 0.03742563713) * PK + 0.03590092383) * PK +
                       0.09666344259) * PK + 1.38629436112;
    const double BK = (((0.00441787012 * PK + 0.03328355346) * PK + 0.06880248576) * PK +
                       0.12498593597) * PK + 0.5;
    return AK - BK * std::log(PK);
}

namespace {

// Arithmetic-geometric mean of 1 and sqrt(1 - x^2) with the descending
// Landen transformation of the amplitude: F(phi, x) when second is false,
// E(phi, x) when it is true.
double incomplete(double x, double phi, bool second) {
    if (std::isnan(x) || std::isnan(phi)) return NaN;
    // A zero amplitude gives 0 before the modulus is checked, so it does so for any modulus that
    // is not NaN.
    if (phi == 0.0) return 0.0;
    // With modulus 0 both integrands are 1, so both integrals equal the amplitude.
    if (x == 0.0) return phi;
    if (!(std::fabs(x) < 1.0) || std::isinf(phi)) return NaN;
    double A0 = 1.0, B0 = std::sqrt(1.0 - x * x), D0 = phi, FAC = 1.0;
    double R = x * x, G = 0.0;
    double A = A0, D = D0;
    for (int N = 1; N <= 40; ++N) {
        A = (A0 + B0) * 0.5;
        const double B = std::sqrt(A0 * B0);
        const double C = (A0 - B0) * 0.5;
        FAC = FAC + FAC;
        // FAC is 2^N here, and R gathers the sum of 2^N C^2 that started with x^2. It is used only
        // for the second kind.
        if (second) R = FAC * C * C + R;
        D = D0 + std::atan((B0 / A0) * std::tan(D0));
        if (second) G = C * std::sin(D) + G;
        // The arctangent drops whole multiples of pi, so they are added back for the next step.
        // With D = 2, D0 becomes 2 + pi; if B0 / A0 is 1, the next D is 4, the expected doubling.
        D0 = D + PI * std::floor(D / PI + 0.5);
        A0 = A;
        B0 = B;
        // Tested after the updates, so the last step still counts. C shrinks quadratically, so few
        // passes are needed.
        if (C < 1.0e-7) break;
    }
    if (!second) return D / (FAC * A);
    // CE and CK are the complete integrals E and K. The result is F(phi) * E / K plus the sine
    // terms gathered in G.
    const double CE = PI * (2.0 - R) / (4.0 * A);
    const double CK = PI / (A + A);
    return (((D / FAC) / A) * CE) / CK + G;
}

} // namespace

double F_IELLE(double k, double phi) { return incomplete(k, phi, true); }

double F_IELLF(double k, double phi) { return incomplete(k, phi, false); }

} // namespace extrafunc
