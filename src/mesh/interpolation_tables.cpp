// Table interpolants: blended quadratic, rational function, periodic and
// ordinary cubic splines.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "mesh/interpolation.hpp"
#include "mesh/interpolation_detail.hpp"

namespace interpolation {

using core::View1;
using detail::from_one;

namespace {

// Evaluates a sampled function at one X by four methods, building the coefficients they need
// afresh on each call. Arguments are renumbered from 1 and the table length is taken before any
// sample is read. The blended quadratic and the ordinary spline locate X with the shared
// bisection, the periodic spline searches for itself after solving its system, and the rational
// function uses the whole table. POLINT_SCALAR supplies the blend's quadratics and the fallback at
// a pole, while INTERP only picks a spline. A table too short for its method yields 0.0, unless a
// checked build aborts first.
constexpr double PI = 3.141592653589793;

// The number of samples of a table: the shorter of its two arrays.
long table_size(View1<const double> XA, View1<const double> YA) {
    return std::min(XA.size(), YA.size());
}

// Bisection for the interval [XA(KLO), XA(KHI)] holding X; an abscissa equal
// to X moves KLO.
void bracket(View1<const double> XA, long N, double X, long& KLO, long& KHI) {
    // Needs ascending XA and N >= 2 for a real interval; N = 1 leaves KLO = KHI. An X outside the
    // table gets the nearest end interval, so callers extrapolate from there. With XA = 0, 1, 2, 3
    // and X = 1, K = 2 moves KLO to 2, then K = 3 moves KHI to 3.
    KLO = 1;
    KHI = N;
    while (KHI - KLO > 1) {
        const long K = (KLO + KHI) / 2;
        if (XA(K) > X) {
            KHI = K;
        } else {
            KLO = K;
        }
    }
}

} // namespace

double BLENDED_QUADRATIC_INTERP(View1<const double> XA_IN, View1<const double> YA_IN, double X) {
    View1<const double> XA = from_one(XA_IN);
    View1<const double> YA = from_one(YA_IN);
    double result = 0.0;
    const long N = table_size(XA, YA);
    INTERP_REQUIRE(N >= 1, "BLENDED_QUADRATIC_INTERP", "empty table");
    auto bad_input = []() {
        core::out_line(" Error: Bad \"xa\" input in \"blended_quadratic_interp\" function.");
    };
    if (N <= 1) {  // no interval at all
        bad_input();
        return result;
    }

    long KLO, KHI;
    bracket(XA, N, X, KLO, KHI);
    const double H = XA(KHI) - XA(KLO);
    if (H == 0.0) {
        bad_input();
        return result;
    }
    if (N == 2) return POLINT_SCALAR(XA.section(1, 2), YA.section(1, 2), X);  // the line

    // An end interval has a neighbour on one side only, so a single quadratic serves it. It is the
    // same quadratic the adjoining inner interval uses at their common abscissa, so the curve
    // joins there without a jump.
    if (KLO == 1) result = POLINT_SCALAR(XA.section(1, 3), YA.section(1, 3), X);
    if (KHI == N) result = POLINT_SCALAR(XA.section(N - 2, N), YA.section(N - 2, N), X);
    if (KLO >= 2 && KHI < N) {
        const double Y1 = POLINT_SCALAR(XA.section(KLO - 1, KHI), YA.section(KLO - 1, KHI), X);
        const double Y2 = POLINT_SCALAR(XA.section(KLO, KHI + 1), YA.section(KLO, KHI + 1), X);
        // The weight falls from 1 at XA(KLO) to 0 at XA(KHI) with zero slope at both ends, which
        // keeps the first derivative continuous across samples. A quarter of the way along it is
        // about 0.854, so Y1 still dominates.
        const double COS_VAL = 0.5 * std::cos((PI * (X - XA(KLO))) / H) + 0.5;
        result = Y1 * COS_VAL + Y2 * (1.0 - COS_VAL);
    }
    return result;
}

double RATINT(View1<const double> XA_IN, View1<const double> YA_IN, double X) {
    View1<const double> XA = from_one(XA_IN);
    View1<const double> YA = from_one(YA_IN);
    const long N = table_size(XA, YA);
    INTERP_REQUIRE(N >= 1, "RATINT", "empty table");
    if (N <= 0) return 0.0;

    long NS = 1;
    double HH = std::fabs(X - XA(1));
    std::vector<double> C(static_cast<size_t>(N) + 1), D(static_cast<size_t>(N) + 1);
    for (long I = 1; I <= N; ++I) {
        const double H = std::fabs(X - XA(I));
        // Returning on an exact hit also keeps the later divisions by XA(I + M) - X away from
        // zero.
        if (H == 0.0) return YA(I);
        if (H < HH) {
            NS = I;
            HH = H;
        }
        C[I] = YA(I);
        // The small offset keeps D apart from C. Without it, neighbouring zero samples would make
        // T and C[I + 1] both zero and trigger the pole branch below.
        D[I] = YA(I) + core::SP_1EM11;
    }
    double result = YA(NS);
    NS = NS - 1;
    for (long M = 1; M <= N - 1; ++M) {
        for (long I = 1; I <= N - M; ++I) {
            const double W = C[I + 1] - D[I];
            const double H = XA(I + M) - X;
            const double T = ((XA(I) - X) * D[I]) / H;
            double DD = T - C[I + 1];
            if (DD == 0.0) {
                // The rational function has a pole at X; the polynomial through
                // the same samples stands in for it.
                core::out_line(
                    " Failure in interpolation routine \"ratint\". Attempting to use alternative method");
                return POLINT_SCALAR(XA.section(1, N), YA.section(1, N), X);
            }
            DD = W / DD;
            D[I] = C[I + 1] * DD;
            C[I] = T * DD;
        }
        double DY;
        // Chooses the correction that keeps the path near the middle of the shrinking tableau. For
        // N = 4 with the second sample nearest, NS starts at 1 and the terms are C[2], D[1], C[1].
        // NS = 0 always takes the C branch, so D[0] is never read.
        if (2 * NS < N - M) {
            DY = C[NS + 1];
        } else {
            DY = D[NS];
            NS = NS - 1;
        }
        result = result + DY;
    }
    return result;
}

double PSPLINE(View1<const double> XA_IN, View1<const double> YA_IN, double X) {
    View1<const double> XA = from_one(XA_IN);
    View1<const double> YA = from_one(YA_IN);
    const long N = table_size(XA, YA);
    if (N < 3) return 0.0;
    const long N1 = N - 1;
    std::vector<double> Bv(static_cast<size_t>(N) + 1), Cv(static_cast<size_t>(N) + 1),
        Dv(static_cast<size_t>(N) + 1);
    // The arrays change meaning along the way: B is the diagonal and later the linear
    // coefficients, C the widths, then the last unknown's column, then the quadratic coefficients,
    // and D the right-hand side, then the cubic coefficients.
    double* B = Bv.data();  // 1-based
    double* C = Cv.data();
    double* D = Dv.data();

    for (long I = 1; I <= N - 1; ++I) {
        C[I] = XA(I + 1) - XA(I);
        if (C[I] <= 0.0) {
            core::out_line(
                " ERROR! Failure in periodic spline interpolation: x-values not in ascending order.");
            return 0.0;
        }
    }
    // The interval after the last sample is the first one again, which closes the cycle.
    C[N] = C[1];

    // Rows 2 .. N of the cyclic system for the quadratic coefficients.
    for (long I = 2; I <= N - 1; ++I) {
        const long I1 = I - 1;
        D[I] = 3.0 * ((YA(I + 1) - YA(I)) / C[I] - (YA(I) - YA(I1)) / C[I1]);
        B[I] = 2.0 * (C[I1] + C[I]);
    }
    D[N] = 3.0 * ((YA(2) - YA(1)) / C[1] - (YA(N) - YA(N1)) / C[N1]);
    B[N] = 2.0 * (C[N1] + C[N]);

    // Elimination: C(I) becomes row I's coefficient of the last unknown.
    double H = C[2];
    // With N = 3 the unknown after row 2 is already the last one, so both neighbours' widths fall
    // into the same column.
    C[2] = (N > 3) ? C[1] : C[1] + C[2];
    double F;
    for (long I = 3; I <= N - 1; ++I) {
        F = -(H / B[I - 1]);
        B[I] = B[I] + F * H;
        D[I] = D[I] + F * D[I - 1];
        // Saves the width before C[I] is overwritten, because the next row's elimination still
        // needs it.
        H = C[I];
        if (I < N - 1) {
            C[I] = F * C[I - 1];
        } else {
            // In row N - 1 the right-hand neighbour is itself the last unknown, so its width stays
            // in the column and the fill-in is added to it.
            C[I] = C[I] + F * C[I - 1];
        }
    }
    F = -(H / B[N1]);
    B[N] = B[N] + F * C[N1];
    D[N] = D[N] + F * D[N1];
    for (long I = N - 2; I >= 2; --I) {
        // Clears the coefficients above the diagonal. The width is recomputed from XA because C no
        // longer holds it.
        F = -((XA(I + 1) - XA(I)) / B[I + 1]);
        C[I] = C[I] + F * C[I + 1];
        D[I] = D[I] + F * D[I + 1];
    }
    // Row N also couples to unknown 2 through the first width. Removing that leaves one equation
    // in the last unknown alone.
    F = -(C[1] / B[2]);
    B[N] = B[N] + F * C[2];
    D[N] = D[N] + F * D[2];

    C[1] = D[N] / B[N];
    C[N] = D[N] / B[N];
    // Runs downwards because B[I] and D[I] need the finished C[I + 1]. B[I] must serve as divisor
    // before the slope replaces it.
    for (long I = N - 1; I >= 2; --I) {
        C[I] = (D[I] - C[I] * C[N]) / B[I];
        F = XA(I + 1) - XA(I);
        B[I] = (YA(I + 1) - YA(I)) / F - ((C[I + 1] + 2.0 * C[I]) * F) / 3.0;
        D[I] = (C[I + 1] - C[I]) / (3.0 * F);
    }
    F = XA(2) - XA(1);
    B[1] = (YA(2) - YA(1)) / F - ((C[2] + 2.0 * C[1]) * F) / 3.0;
    D[1] = (C[2] - C[1]) / (3.0 * F);
    B[N] = (YA(2) - YA(1)) / F - ((C[2] + 2.0 * C[1]) * F) / 3.0;
    D[N] = (C[2] - C[1]) / (3.0 * F);

    // Outside the table the curve continues as a straight line with the end slope; X is not
    // wrapped back into the period.
    if (X < XA(1)) return B[1] * (X - XA(1)) + YA(1);
    if (X < XA(N)) {
        long LOW = 1;
        long HIGH = N;
        while (HIGH > LOW + 1) {
            const long I = (HIGH + LOW) / 2;
            if (X >= XA(I)) {
                LOW = I;
            } else {
                HIGH = I;
            }
        }
        const double XX = X - XA(LOW);
        return ((D[LOW] * XX + C[LOW]) * XX + B[LOW]) * XX + YA(LOW);
    }
    return B[N] * (X - XA(N)) + YA(N);
}

double CSPLINE(View1<const double> XA_IN, View1<const double> YA_IN, double X, double SLOPE_1,
               double SLOPE_N) {
    View1<const double> XA = from_one(XA_IN);
    View1<const double> YA = from_one(YA_IN);
    const long N = table_size(XA, YA);
    INTERP_REQUIRE(N >= 1, "CSPLINE", "empty table");
    auto bad_input = []() { core::out_line(" Error: Bad \"xa\" input in \"spline\" function."); };
    if (N < 2) {  // no interval at all
        bad_input();
        return 0.0;
    }
    const double T = core::widened(0.99e30f);  // 9.900000073412052e29
    // Widths the set-up divides by.
    auto width = [&XA](long i, long j) {
        const double w = XA(i) - XA(j);
        INTERP_REQUIRE(w != 0.0, "CSPLINE", "two equal abscissae");
        return w;
    };

    std::vector<double> Y2A(static_cast<size_t>(N) + 1), U(static_cast<size_t>(N) + 1);
    if (SLOPE_1 > T) {
        Y2A[1] = 0.0;
        U[1] = 0.0;
    } else {
        // Y2A temporarily holds the factor linking each second derivative to the next one, and U
        // the constant part; the backward loop below turns them into the second derivatives
        // themselves.
        Y2A[1] = -0.5;
        U[1] = (3.0 / width(2, 1)) * ((YA(2) - YA(1)) / width(2, 1) - SLOPE_1);
    }
    for (long I = 2; I <= N - 1; ++I) {
        const double SIG = (XA(I) - XA(I - 1)) / width(I + 1, I - 1);
        // For ascending abscissae SIG lies between 0 and 1 and the previous factor stays above -1,
        // so P exceeds 1 and the divisions by it are well defined.
        const double P = SIG * Y2A[I - 1] + 2.0;
        Y2A[I] = (SIG - 1.0) / P;
        U[I] = ((6.0 * ((YA(I + 1) - YA(I)) / width(I + 1, I) - (YA(I) - YA(I - 1)) / width(I, I - 1))) /
                    (XA(I + 1) - XA(I - 1)) -
                SIG * U[I - 1]) /
               P;
    }
    double QN, UN;
    if (SLOPE_N > T) {
        QN = 0.0;
        UN = 0.0;
    } else {
        QN = 0.5;
        UN = (3.0 / width(N, N - 1)) * (SLOPE_N - (YA(N) - YA(N - 1)) / width(N, N - 1));
    }
    Y2A[N] = (UN - QN * U[N - 1]) / (QN * Y2A[N - 1] + 1.0);
    // Must run from the end, since each value needs the finished one after it. Two samples with
    // natural ends give zeros throughout, hence a straight line.
    for (long K = N - 1; K >= 1; --K) Y2A[K] = Y2A[K] * Y2A[K + 1] + U[K];

    long KLO, KHI;
    bracket(XA, N, X, KLO, KHI);
    const double H = XA(KHI) - XA(KLO);
    if (H == 0.0) {
        bad_input();
        return 0.0;
    }
    const double A = (XA(KHI) - X) / H;
    const double B = (X - XA(KLO)) / H;
    const double L = A * YA(KLO) + B * YA(KHI);
    // The correction vanishes at both samples, where A and B are 0 or 1. For values 0 and 1 at
    // abscissae 0 and 1 with second derivatives 2, X = 0.5 gives L = 0.5 and Q = -0.25, the 0.25
    // of a parabola.
    const double Q =
        (((A * (A * A - 1.0)) * Y2A[KLO] + (B * (B * B - 1.0)) * Y2A[KHI]) * (H * H)) / 6.0;
    return L + Q;
}

double INTERP(View1<const double> XA, View1<const double> YA, double X,
              std::optional<bool> IS_PERIODIC) {
    if (IS_PERIODIC.value_or(false)) return PSPLINE(XA, YA, X);
    // Both slopes exceed CSPLINE's threshold of about 9.9e29, which selects natural ends; lowering
    // them below it would impose them as real slopes.
    return CSPLINE(XA, YA, X, 2e30, 2e30);
}

} // namespace interpolation
