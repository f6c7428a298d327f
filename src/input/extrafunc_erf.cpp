// Error function, inverse complementary error function and inverse error
// function.
#include "input/extrafunc.hpp"

#include <cmath>

#include "input/extrafunc_detail.hpp"
#include "input/extrafunc_tables.hpp"

namespace extrafunc {

using namespace detail;

namespace {

// Correction polynomial of the inverse: T Q(T - 1/2) with T = m/(y + m)
// stands for (sqrt(pi)/2) exp(y^2) erfc(y); power 22 first.
constexpr double IERFC_Q[23] = {
    0.0011264809618897792, 0.00010573929962342305, -0.003512871461291,
    -0.000771708358954121, 0.006856494260745586,   0.0033972191036777586,
    -0.011274916933250487, -0.01185981170477711,   0.014296198869789802,
    0.03464942077890999,   0.002209959270121791,   -0.07434243572417848,
    -0.1058721779415955,   0.014729793833148512,   0.3168476385201359,
    0.7136576358687303,    1.0537502497084714,     1.2144873077999523,
    1.1637458193156083,    0.956464974744799,      0.6862659482740978,
    0.4343974923314301,    0.24404451059319093};

} // namespace

// Works on |x| and restores the sign at the end, as the error function is odd.
double F_ERF(double x) {
    if (std::isnan(x)) return NaN;
    const double W = std::fabs(x);
    double T, Y;
    int K;
    if (W < 2.2) {
        T = W * W;
        K = static_cast<int>(T);
        // Only the fraction goes into the polynomial: W = 1.5 gives T = 2.25, so row 2 at 0.25
        // with K = 26.
        T = T - K;
        K = 13 * K;
        Y = horner(tables::ERF_A + K, 13, T);
        Y = Y * W;
    } else if (W < 6.9) {
        K = static_cast<int>(W);
        T = W - K;
        K = 13 * K - 26;
        Y = horner(tables::ERF_B + K, 13, T);
        // Three squarings and the product in the last line raise the fit to the 16th power, so the
        // table holds the 16th root of 1 - erf(W). Rows start at W = 2, hence the offset of 26.
        Y = Y * Y;
        Y = Y * Y;
        Y = Y * Y;
        Y = 1.0 - Y * Y;
    } else {
        // From 6.9 on, the distance to 1 is far below double precision.
        Y = 1.0;
    }
    return x < 0.0 ? -std::fabs(Y) : std::fabs(Y);
}

double F_IERFC(double x) {
    // The ends of the range return the largest finite double, not infinity.
    if (x == 0.0) return HUGE_DBL;
    if (x == 1.0) return 0.0;
    if (x == 2.0) return -HUGE_DBL;
    if (!(x > 0.0 && x < 2.0)) return NaN;  // outside the range, NaN included
    double Z = x;
    // Uses the symmetry about 1: the value at 2 - x is the negative of the value at x. Z therefore
    // lies in (0, 1], which keeps W positive for the square root and logarithm.
    if (x > 1.0) Z = 2.0 - x;
    const double W = 0.916461398268964 - std::log(Z);
    double U = std::sqrt(W);
    double S = (std::log(U) + 0.488826640273108) / W;
    double T = 1.0 / (U + 0.231729200323405);
    double Y = U * (1.0 - S * (S * 0.124610454613712 + 0.5)) -
               T * ((((-0.0728846765585675 * T + 0.269999308670029) * T + 0.150689047360223) * T +
                     0.116065025341614) * T + 0.499999303439796);
    // One third-order correction step.
    T = 3.97886080735226 / (Y + 3.97886080735226);
    U = T - 0.5;
    // S is the residual erfc(Y) - Z times (sqrt(pi)/2) exp(Y^2), which is the Newton step; it
    // vanishes at the exact root. The Y * S term on the next line adds the curvature.
    S = T * horner(IERFC_Q, 23, U) - Z * std::exp(Y * Y - 0.12078223763524522);
    Y = Y + S * (Y * S + 1.0);
    return x > 1.0 ? 0.0 - Y : Y;
}

double F_IERF(double x) {
    if (x == 0.0) return 0.0;
    // Handled before the call, because F_IERFC would give a finite value at these ends.
    if (x == 1.0) return INF;
    if (x == -1.0) return -INF;
    if (!(std::fabs(x) < 1.0)) return NaN;
    // Both signs pass through here: x = -0.5 gives d = 1.5, which F_IERFC folds back to 0.5 and
    // negates.
    const double d = 1.0 - x;
    // Just above -1 the difference rounds to 2: use the odd symmetry there.
    if (d >= 2.0) {
        // Near -1 this sum is exact and not zero, whereas passing d = 2 would yield the end value
        // of F_IERFC.
        const double e = 1.0 + x;
        return 0.0 - F_IERFC(e);
    }
    return F_IERFC(d);
}

} // namespace extrafunc
