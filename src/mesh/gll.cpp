/*
 * Builds the Gauss-Lobatto-Legendre points on [-1, 1], their quadrature weights and the matrix
 * that differentiates nodal values at those points. GET_GLL_PTS takes the point count Q from the
 * length of the point array, finds the points, evaluates the Legendre polynomial of degree Q-1
 * there, and derives weights and matrix from those values. The point search is a Newton iteration
 * that rests on the Jacobi polynomial recurrences and their derivative formulas.
 */
#include "mesh/gll.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.hpp"

namespace mesh {

core::Array<double, 1> XI;
core::Array<double, 1> WI;
core::Array<double, 2> DIJ;

} // namespace mesh

namespace gll {
namespace {

constexpr double PI = 3.141592653589793;

// Caller errors that no input of the program can cause; checked in the
// checked build only.
#ifdef TARNO_BOUNDS_CHECK
[[noreturn]] void precondition_failure(const char* routine, const char* what) {
    // Pending normal output goes out first, since abort does not flush it.
    std::fflush(stdout);
    std::fprintf(stderr, "precondition failed in %s: %s\n", routine, what);
    std::fflush(stderr);
    std::abort();
}
#define GLL_REQUIRE(cond, routine, what) \
    do { if (!(cond)) precondition_failure(routine, what); } while (0)
#else
// Here the condition is not even evaluated, so the routines repeat their size tests as plain early
// returns that leave the output arrays untouched.
#define GLL_REQUIRE(cond, routine, what) do { } while (0)
#endif

// Element (i, j) of a matrix argument, both indices counted from 1.
inline double& at(core::Array<double, 2>& a, long i, long j) {
    // Adding the lower bounds lets callers pass matrices with any index origin.
    return a(a.lbound(1) + i - 1, a.lbound(2) + j - 1);
}

// The same view renumbered from 1.
template <typename T>
core::View1<T> from_one(core::View1<T> v) {
    // Storage and stride are kept, so writes through the new view land in the caller's array.
    return core::View1<T>(v.data(), v.size(), v.stride(), 1);
}

} // namespace

// The three-term recurrence in the degree.  Only the two latest values are
// kept; each new one is formed exactly as the full table would form it.

double P(int N, double X, double ALPHA, double BETA) {
    if (N < 0) return 0.0;
    if (N == 0) return 1.0;
    double p1 = 0.5 * ((ALPHA - BETA) + ((ALPHA + BETA) + 2.0) * X);
    if (N == 1) return p1;
    double p0 = 1.0;
    for (int I = 2; I <= N; ++I) {
        const int M_SUB_1 = I - 1;
        const double M2 = static_cast<double>(2 * M_SUB_1) + ALPHA + BETA;
        const double M2P1 = M2 + 1.0;
        const double M2P2 = M2 + 2.0;
        const double A1 = (static_cast<double>(I + I) * ((I + ALPHA) + BETA)) * M2;
        const double A2 = M2P1 * (ALPHA * ALPHA - BETA * BETA);
        const double A3 = (M2 * M2P1) * M2P2;
        const double A4 = ((2.0 * (M_SUB_1 + ALPHA)) * (M_SUB_1 + BETA)) * M2P2;
        // With ALPHA = BETA = 0 and I = 2 the factors are A1 = 16, A2 = 0, A3 = 24 and A4 = 8,
        // giving (24 X*X - 8) / 16 = 1.5 X*X - 0.5.
        const double p2 = ((A3 * X + A2) * p1 - A4 * p0) / A1;
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

// P with ALPHA = BETA = 0, the Legendre polynomials. Equal parameters make the A2 term vanish, so
// it is dropped here and in the two variants below.
double P_00(int N, double X) {
    if (N < 0) return 0.0;
    if (N == 0) return 1.0;
    double p1 = X;
    if (N == 1) return p1;
    double p0 = 1.0;
    for (int I = 2; I <= N; ++I) {
        const int M_SUB_1 = I - 1;
        const double M2 = static_cast<double>(2 * M_SUB_1);
        const double M2P1 = M2 + 1.0;
        const double M2P2 = M2 + 2.0;
        const double A1 = static_cast<double>((I + I) * I) * M2;
        const double A3 = (M2 * M2P1) * M2P2;
        const double A4 = static_cast<double>((M_SUB_1 + M_SUB_1) * M_SUB_1) * M2P2;
        const double p2 = ((A3 * X) * p1 - A4 * p0) / A1;
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

// P with ALPHA = BETA = 1; its roots at degree N-2 are the interior points that CALC_GLL_PTS looks
// for.
double P_11(int N, double X) {
    if (N < 0) return 0.0;
    if (N == 0) return 1.0;
    double p1 = 2.0 * X;
    if (N == 1) return p1;
    double p0 = 1.0;
    for (int I = 2; I <= N; ++I) {
        const int M_SUB_1 = I - 1;
        const double M2 = static_cast<double>(M_SUB_1 + M_SUB_1) + 2.0;
        const double M2P1 = M2 + 1.0;
        const double M2P2 = M2 + 2.0;
        const double A1 = (static_cast<double>(I + I) * (I + 2.0)) * M2;
        const double A3 = (M2 * M2P1) * M2P2;
        const double A4 = ((2.0 * (M_SUB_1 + 1)) * (M_SUB_1 + 1)) * M2P2;
        const double p2 = ((A3 * X) * p1 - A4 * p0) / A1;
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

// P with ALPHA = BETA = 2, needed for the derivative of P_11.
double P_22(int N, double X) {
    if (N < 0) return 0.0;
    if (N == 0) return 1.0;
    double p1 = 3.0 * X;
    if (N == 1) return p1;
    double p0 = 1.0;
    for (int I = 2; I <= N; ++I) {
        const int M_SUB_1 = I - 1;
        const double M2 = static_cast<double>(2 * M_SUB_1) + 4.0;
        const double M2P1 = M2 + 1.0;
        const double M2P2 = M2 + 2.0;
        const double A1 = (static_cast<double>(I + I) * (I + 4.0)) * M2;
        const double A3 = (M2 * M2P1) * M2P2;
        const double A4 = ((2.0 * (M_SUB_1 + 2.0)) * (M_SUB_1 + 2.0)) * M2P2;
        const double p2 = ((A3 * X) * p1 - A4 * p0) / A1;
        p0 = p1;
        p1 = p2;
    }
    return p1;
}

double DPDX(int N, double X, double ALPHA, double BETA) {
    if (N == 0) return 0.0;
    return (0.5 * (((ALPHA + BETA) + N) + 1.0)) * P(N - 1, X, ALPHA + 1.0, BETA + 1.0);
}

double DPDX_00(int N, double X) {
    if (N == 0) return 0.0;
    return (0.5 * (N + 1.0)) * P_11(N - 1, X);
}

double DPDX_11(int N, double X) {
    if (N == 0) return 0.0;
    return (0.5 * (N + 3.0)) * P_22(N - 1, X);
}

void CALC_GLL_PTS(int N, core::View1<double> XI_PTS_IN) {
    GLL_REQUIRE(XI_PTS_IN.size() >= N, "CALC_GLL_PTS", "point array shorter than N");
    if (N <= 0 || XI_PTS_IN.size() < N) return;
    core::View1<double> XI_PTS = from_one(XI_PTS_IN);

    if (N == 1) {  // the one-point rule
        XI_PTS(1) = 0.0;
        return;
    }
    if (N == 2) {
        XI_PTS(1) = -1.0;
        XI_PTS(2) = 1.0;
        return;
    }
    if (N == 3) {
        XI_PTS(1) = -1.0;
        XI_PTS(2) = 0.0;
        XI_PTS(3) = 1.0;
        return;
    }
    if (N == 4) {
        XI_PTS(1) = -1.0;
        XI_PTS(2) = -0.447213595499958;
        XI_PTS(3) = 0.447213595499958;
        XI_PTS(4) = 1.0;
        return;
    }

    // Newton's method on the roots of P_(N-2)^(1,1), deflated by the end point
    // -1 and the roots already found, so that each search converges to the
    // next root to the right.  The right half is the mirror image.
    XI_PTS(1) = -1.0;
    // Only the left half is searched: N = 6 gives 2 searches, N = 5 gives 1 and leaves the middle
    // point for the end.
    const int half = (N - 2) / 2;
    for (int K = 1; K <= half; ++K) {
        // The first guess is a Chebyshev root, about -0.924 for N = 6 and K = 1. Later searches
        // start halfway between it and the previous root.
        double R = 0.0 - std::cos(((K - 0.5) * PI) / static_cast<double>(N - 2));
        if (K >= 2) R = 0.5 * (R + XI_PTS(K - 1));
        double DEL = 0.0;
        int J = 1;
        for (;;) {
            double S = 0.0;
            for (int m = 1; m <= K; ++m) S = S + 1.0 / (R - XI_PTS(m));
            // Practically on a root: accept R, because the step below divides by this value. A
            // zero DEL also keeps the warning silent.
            if (std::fabs(P_11(N - 2, R)) < 1e-20) {
                DEL = 0.0;
                break;
            }
            // Newton step for P_11 divided by the product of (R - known point); S is the part of
            // the logarithmic derivative that the division removes.
            DEL = 1.0 / (S - DPDX_11(N - 2, R) / P_11(N - 2, R));
            R = R + DEL;
            if (std::fabs(DEL) < 1e-16) break;
            J = J + 1;
            // After 200 steps the search gives up. The last R is still stored, with a warning if
            // DEL remained too large.
            if (J > 200) break;
        }
        if (std::fabs(DEL) > 1e-16) {
            char num[32];
            std::snprintf(num, sizeof num, "%12d", K);
            core::out_line(
                std::string(" ") +
                "  WARNING: Quadrature point evaluation failed to achieve desired accuracy for point " +
                num);
        }
        // Must be stored before the next K, whose sum S and starting guess both read it.
        XI_PTS(K + 1) = R;
        XI_PTS(N - K) = 0.0 - R;
    }
    XI_PTS(N) = 1.0;
    // For odd N the middle point is set to exactly 0, with no rounding from a search.
    if (N % 2 == 1) XI_PTS((N + 1) / 2) = 0.0;
}

void CALC_1D_DERIV_MATRIX(core::Array<double, 2>& DIJ, core::View1<const double> XI_PTS_IN,
                          core::View1<const double> P_VALUES_IN, int N) {
    GLL_REQUIRE(N >= 0 && XI_PTS_IN.size() >= N && P_VALUES_IN.size() >= N &&
                    DIJ.extent(1) >= N && DIJ.extent(2) >= N,
                "CALC_1D_DERIV_MATRIX", "array smaller than N");
    if (N <= 0 || XI_PTS_IN.size() < N || P_VALUES_IN.size() < N || DIJ.extent(1) < N ||
        DIJ.extent(2) < N)
        return;
    core::View1<const double> XI_PTS = from_one(XI_PTS_IN);
    core::View1<const double> P_VALUES = from_one(P_VALUES_IN);

    // The closed form for the corner: N = 4 gives 0.25 * 4 * (1 - 4) = -3, and +3 at the opposite
    // corner.
    at(DIJ, 1, 1) = (0.25 * N) * static_cast<double>(1 - N);
    at(DIJ, N, N) = 0.0 - at(DIJ, 1, 1);
    for (int I = 2; I <= N - 1; ++I) at(DIJ, I, I) = 0.0;
    // Entry (i, j) is the slope at point i of the Lagrange polynomial that is 1 at point j.
    // P_VALUES must hold the Legendre values of degree N-1 at these same points. For N = 2 the
    // first row is -0.5, 0.5, so a constant differentiates to 0.
    for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i)
            if (i != j) at(DIJ, i, j) = P_VALUES(i) / (P_VALUES(j) * (XI_PTS(i) - XI_PTS(j)));
}

void GET_GLL_PTS(core::View1<double> XI_IN, core::View1<double> WI_IN,
                 core::Array<double, 2>& DIJ) {
    const int Q = static_cast<int>(XI_IN.size());
    GLL_REQUIRE(WI_IN.size() >= Q && DIJ.extent(1) >= Q && DIJ.extent(2) >= Q, "GET_GLL_PTS",
                "weight or matrix array smaller than the point array");
    if (Q <= 0 || WI_IN.size() < Q || DIJ.extent(1) < Q || DIJ.extent(2) < Q) return;
    core::View1<double> XI = from_one(XI_IN);
    core::View1<double> WI = from_one(WI_IN);

    CALC_GLL_PTS(Q, XI);
    // Handled apart because the general weight formula would divide by (Q-1)*Q = 0.
    if (Q == 1) {  // the one-point rule integrates constants exactly
        WI(1) = 2.0;
        at(DIJ, 1, 1) = 0.0;
        return;
    }
    core::Array<double, 1> P_VALS(Q);
    for (int I = 1; I <= Q; ++I) {
        P_VALS(I) = P_00(Q - 1, XI(I));
        // For Q = 3 the middle point has P = -0.5 and weight 2 / (6 * 0.25) = 4/3; the ends get
        // 1/3 each, and the sum is 2, the interval length.
        WI(I) = 2.0 / ((static_cast<double>((Q - 1) * Q) * P_VALS(I)) * P_VALS(I));
    }
    CALC_1D_DERIV_MATRIX(DIJ, XI, P_VALS.view(), Q);
}

// Convenience form for whole arrays: XI must already be allocated, since its length sets Q.
void GET_GLL_PTS(core::Array<double, 1>& XI, core::Array<double, 1>& WI,
                 core::Array<double, 2>& DIJ) {
    GET_GLL_PTS(XI.view(), WI.view(), DIJ);
}

} // namespace gll
