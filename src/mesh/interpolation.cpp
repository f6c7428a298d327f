#include "mesh/interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/constants.hpp"
#include "mesh/interpolation_detail.hpp"

namespace interpolation {

using core::Array;
using core::View1;
using detail::from_one;

namespace {

constexpr double PI = 3.141592653589793;

// |u| with the components summed in index order.
double length(const Vec3& u) { return std::sqrt((u[0] * u[0] + u[1] * u[1]) + u[2] * u[2]); }

// u . w summed from 0 in index order.
double dot(const Vec3& u, const Vec3& w) {
    return ((0.0 + u[0] * w[0]) + u[1] * w[1]) + u[2] * w[2];
}

// Arc cosine with the argument clamped to [-1, 1].
double clamped_acos(double c) {
    if (c >= 1.0) return 0.0;
    if (c <= -1.0) return PI;
    return std::acos(c);
}

// Number of samples a one-abscissa member uses: those of XA, and never more
// than YA holds.
long sample_count(View1<const double> XA, long held, [[maybe_unused]] long value_size,
                  [[maybe_unused]] const char* routine) {
    INTERP_REQUIRE(value_size == 0 || XA.size() >= 1, routine, "no samples");
    INTERP_REQUIRE(value_size == 0 || held >= XA.size(), routine, "fewer samples than abscissae");
    return std::min(XA.size(), held);
}

// Lagrange values of the first n abscissae of XA at x into l, the weights
// into w (n doubles each).
void lagrange_of(View1<const double> XA, long n, double x, double* w, double* l) {
    double xa_small[32] = {};
    std::vector<double> xa_large;
    double* xa = xa_small;
    if (n > 32) {
        xa_large.resize(static_cast<size_t>(n));
        xa = xa_large.data();
    }
    for (long I = 1; I <= n; ++I) xa[I - 1] = XA(I);
    barycentric_weights(xa, n, w);
    lagrange_values(xa, w, n, x, l);
}

// The value-shape members: samples of m contiguous values, sample i starting
// at ya + (i - 1) * sample_stride.
void lagrange_blocks(View1<const double> XA_IN, const double* ya, long sample_stride, long held,
                     long m, double X, double* out, const char* routine, std::vector<double>& c) {
    View1<const double> XA = from_one(XA_IN);
    const long n = sample_count(XA, held, m, routine);
    if (m == 0) return;
    if (n <= 0) {
        std::fill(out, out + m, 0.0);
        return;
    }
    if (c.size() < static_cast<size_t>(2 * n)) c.resize(static_cast<size_t>(2 * n));
    lagrange_of(XA, n, X, c.data(), c.data() + n);
    const double* l = c.data() + n;
    std::fill(out, out + m, 0.0);
    for (long I = 1; I <= n; ++I) {
        const double li = l[I - 1];
        const double* row = ya + (I - 1) * sample_stride;
        for (long k = 0; k < m; ++k) out[k] += li * row[k];
    }
}

// One set of scalar samples at the abscissae of X (m positions).
void lagrange_positions(View1<const double> XA_IN, View1<const double> YA_IN,
                        View1<const double> X, double* out, const char* routine) {
    View1<const double> XA = from_one(XA_IN);
    const long m = X.size();
    const long n = sample_count(XA, YA_IN.size(), m, routine);
    if (m == 0) return;
    if (n <= 0) {
        std::fill(out, out + m, 0.0);
        return;
    }
    for (long k = 0; k < m; ++k) out[k] = POLINT_SCALAR(XA_IN, YA_IN, X(X.lbound() + k));
}

} // namespace

// ---- barycentric Lagrange interpolation ----------------------------------------

namespace {

// The factor that maps the span of the abscissae onto an interval of length
// 4, where the products of differences stay near 1.
double interval_scale(const double* xa, long n) {
    double lo = xa[0], hi = xa[0];
    for (long k = 1; k < n; ++k) {
        lo = std::min(lo, xa[k]);
        hi = std::max(hi, xa[k]);
    }
    return hi > lo ? 4.0 / (hi - lo) : 1.0;
}

} // namespace

void barycentric_weights(const double* xa, long n, double* w) {
    if (n <= 0) return;
    const double scale = interval_scale(xa, n);
    for (long k = 0; k < n; ++k) {
        double prod = 1.0;
        for (long j = 0; j < n; ++j) {
            if (j == k) continue;
            const double d = xa[k] - xa[j];
            INTERP_REQUIRE(d != 0.0, "Lagrange interpolation", "two equal abscissae");
            prod *= scale * d;
        }
        w[k] = 1.0 / prod;
    }
}

void lagrange_values(const double* xa, const double* w, long n, double x, double* l) {
    if (n <= 0) return;
    const double scale = interval_scale(xa, n);
    // The node polynomial prod_k c (x - xa(k)), then l(k) = it times w(k) /
    // (c (x - xa(k))).
    double node_poly = 1.0;
    for (long k = 0; k < n; ++k) {
        const double d = x - xa[k];
        if (d == 0.0) {
            std::fill(l, l + n, 0.0);
            l[k] = 1.0;
            return;
        }
        node_poly *= scale * d;
    }
    for (long k = 0; k < n; ++k) l[k] = (node_poly * w[k]) / (scale * (x - xa[k]));
}

// ---- geometry ------------------------------------------------------------------

double DET_3BY3(View1<const double> A_IN) {
    INTERP_REQUIRE(A_IN.size() >= 9, "DET_3BY3", "fewer than nine entries");
    View1<const double> e = from_one(A_IN);
    auto A = [&e](int i, int j) { return e(i + 3 * (j - 1)); };
    return A(1, 1) * (A(2, 2) * A(3, 3) - A(2, 3) * A(3, 2)) -
           A(1, 2) * (A(2, 1) * A(3, 3) - A(2, 3) * A(3, 1)) +
           A(1, 3) * (A(2, 1) * A(3, 2) - A(2, 2) * A(3, 1));
}

Vec3 CROSS_PRODUCT(View1<const double> A_IN, View1<const double> B_IN) {
    INTERP_REQUIRE(A_IN.size() >= 3 && B_IN.size() >= 3, "CROSS_PRODUCT", "fewer than three entries");
    View1<const double> A = from_one(A_IN);
    View1<const double> B = from_one(B_IN);
    return {A(2) * B(3) - A(3) * B(2), A(3) * B(1) - A(1) * B(3), A(1) * B(2) - A(2) * B(1)};
}

Vec3 ROTATE_ABOUT_VECT(View1<const double> VEC_IN, View1<const double> AXIS_IN, double THETA) {
    INTERP_REQUIRE(VEC_IN.size() >= 3 && AXIS_IN.size() >= 3, "ROTATE_ABOUT_VECT",
                   "fewer than three entries");
    View1<const double> VEC = from_one(VEC_IN);
    View1<const double> k = from_one(AXIS_IN);
    const double COSTHETA = std::cos(THETA);
    const double SINTHETA = std::sin(THETA);
    const double ONE_SUB_COSTHETA = 1.0 - COSTHETA;
    double R[3][3];
    R[0][0] = COSTHETA + ONE_SUB_COSTHETA * (k(1) * k(1));
    R[1][0] = ONE_SUB_COSTHETA * k(2) * k(1) + SINTHETA * k(3);
    R[2][0] = ONE_SUB_COSTHETA * k(3) * k(1) - SINTHETA * k(2);
    R[0][1] = ONE_SUB_COSTHETA * k(2) * k(1) - SINTHETA * k(3);
    R[1][1] = COSTHETA + ONE_SUB_COSTHETA * (k(2) * k(2));
    R[2][1] = ONE_SUB_COSTHETA * k(3) * k(2) + SINTHETA * k(1);
    R[0][2] = ONE_SUB_COSTHETA * k(1) * k(3) + SINTHETA * k(2);
    R[1][2] = ONE_SUB_COSTHETA * k(2) * k(3) - SINTHETA * k(1);
    R[2][2] = COSTHETA + ONE_SUB_COSTHETA * (k(3) * k(3));
    Vec3 out;
    for (int i = 0; i < 3; ++i)
        out[i] = ((0.0 + R[i][0] * VEC(1)) + R[i][1] * VEC(2)) + R[i][2] * VEC(3);
    return out;
}

void FIND_CIRCLE(View1<const double> XPTS_IN, View1<const double> YPTS_IN,
                 View1<const double> ZPTS_IN, View1<double> CENTRE_IN, double& RADSQR,
                 View1<double> AXIS_IN, double& THETA1, double& THETA2) {
    INTERP_REQUIRE(XPTS_IN.size() >= 3 && YPTS_IN.size() >= 3 && ZPTS_IN.size() >= 3 &&
                       CENTRE_IN.size() >= 3 && AXIS_IN.size() >= 3,
                   "FIND_CIRCLE", "fewer than three entries");
    View1<const double> XPTS = from_one(XPTS_IN);
    View1<const double> YPTS = from_one(YPTS_IN);
    View1<const double> ZPTS = from_one(ZPTS_IN);
    View1<double> CENTRE = from_one(CENTRE_IN);
    View1<double> AXIS = from_one(AXIS_IN);
    const double TOL = core::SP_1EM11;

    const Vec3 P[3] = {{XPTS(1), YPTS(1), ZPTS(1)},
                       {XPTS(2), YPTS(2), ZPTS(2)},
                       {XPTS(3), YPTS(3), ZPTS(3)}};
    auto no_circle = [&]() {
        RADSQR = NO_CIRCLE_RADSQR;
        THETA1 = 0.0;
        THETA2 = 0.0;
        for (int i = 1; i <= 3; ++i) {
            AXIS(i) = 0.0;
            CENTRE(i) = 0.0;
        }
    };

    // Normal of the points' plane.
    const Vec3 a = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
    const Vec3 b = {P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
    const Vec3 n = CROSS_PRODUCT(a, b);
    if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) {
        no_circle();
        return;
    }

    // Turn the points about an axis through the origin until the plane is
    // horizontal.
    // The tests are on angles (the tilt of the plane, the turn between the
    // two chords), not on lengths, so that they do not depend on the unit of
    // length: a plane tilted by less than TOL counts as horizontal, three
    // points whose chords turn by less than TOL admit no circle.
    Vec3 k = CROSS_PRODUCT(n, Vec3{0.0, 0.0, 1.0});
    const double MAG_A = length(k);
    if (MAG_A < TOL * length(n)) {
        k = {1.0, 0.0, 0.0};
    } else {
        for (double& c : k) c = c / MAG_A;
    }
    double DUMMY_ARG = n[2] / length(n);
    const double THETA_A = clamped_acos(DUMMY_ARG);
    Vec3 Q[3];
    for (int i = 0; i < 3; ++i) Q[i] = ROTATE_ABOUT_VECT(P[i], k, THETA_A);

    // Circle through the turned points: D1 (x^2 + y^2) + D2 x + D3 y + D4 = 0.
    auto det_cols = [](const Vec3& c1, const Vec3& c2, const Vec3& c3) {
        const std::array<double, 9> m = {c1[0], c1[1], c1[2], c2[0], c2[1], c2[2],
                                         c3[0], c3[1], c3[2]};
        return DET_3BY3(View1<const double>(m.data(), 9));
    };
    const double D1 = det_cols({Q[0][0], Q[0][1], 1.0}, {Q[1][0], Q[1][1], 1.0},
                               {Q[2][0], Q[2][1], 1.0});
    if (std::fabs(D1) < TOL * (length(a) * length(b))) {
        no_circle();
        return;
    }
    double S[3];
    for (int j = 0; j < 3; ++j) S[j] = Q[j][0] * Q[j][0] + Q[j][1] * Q[j][1];
    const double D2 = -det_cols({S[0], Q[0][1], 1.0}, {S[1], Q[1][1], 1.0}, {S[2], Q[2][1], 1.0});
    const double D3 = det_cols({S[0], Q[0][0], 1.0}, {S[1], Q[1][0], 1.0}, {S[2], Q[2][0], 1.0});
    const double D4 =
        -det_cols({S[0], Q[0][0], Q[0][1]}, {S[1], Q[1][0], Q[1][1]}, {S[2], Q[2][0], Q[2][1]});

    double R1 = 1.0 / D1;
    const Vec3 c_turned = {-((0.5 * D2) * R1), -((0.5 * D3) * R1), Q[0][2]};
    const double radsqr = (0.25 * (R1 * R1)) * (D2 * D2 + D3 * D3) - R1 * D4;
    const Vec3 centre = ROTATE_ABOUT_VECT(c_turned, k, -THETA_A);

    // Angles measured on the input points.
    Vec3 V[3];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) V[i][c] = P[i][c] - centre[c];
    R1 = 1.0 / radsqr;
    DUMMY_ARG = R1 * dot(V[0], V[1]);
    const double theta1 = clamped_acos(DUMMY_ARG);
    DUMMY_ARG = R1 * dot(V[1], V[2]);
    const double theta2 = clamped_acos(DUMMY_ARG);

    // Axis of the arc from P1 to P2.  When P1 and P2 lie at the two ends of a
    // diameter their cross product has no direction; the normal of the points'
    // plane then sweeps the half circle from P1 that continues towards P3.
    Vec3 axis = CROSS_PRODUCT(V[0], V[1]);
    double len = length(axis);
    if (len == 0.0 || theta1 == PI) {
        axis = n;
        len = length(n);
    }
    R1 = 1.0 / len;
    for (double& c : axis) c = R1 * c;

    for (int i = 1; i <= 3; ++i) {
        CENTRE(i) = centre[i - 1];
        AXIS(i) = axis[i - 1];
    }
    RADSQR = radsqr;
    THETA1 = theta1;
    THETA2 = theta2;
}

// ---- interpolation at one abscissa -------------------------------------

double POLINT_SCALAR(View1<const double> XA_IN, View1<const double> YA_IN, double X) {
    View1<const double> XA = from_one(XA_IN);
    View1<const double> YA = from_one(YA_IN);
    const long n = sample_count(XA, YA.size(), 1, "POLINT_SCALAR");
    if (n <= 0) return 0.0;
    double small[64];
    std::vector<double> large;
    double* c = small;
    if (n > 32) {
        large.resize(static_cast<size_t>(2 * n));
        c = large.data();
    }
    lagrange_of(XA, n, X, c, c + n);
    const double* l = c + n;
    double value = 0.0;
    for (long I = 1; I <= n; ++I) value += l[I - 1] * YA(I);
    return value;
}

Array<double, 1> POLINT_MAT_VALS_SCAL_X(View1<const double> XA, const Array<double, 2>& YA,
                                        double X) {
    return POLINT_MULTIPLE_DATA_SETS(XA, YA, X);
}

Array<double, 1> POLINT_MULTIPLE_DATA_SETS(View1<const double> XA, const Array<double, 2>& YA,
                                           double X) {
    const long m = YA.extent(1);
    Array<double, 1> out(m);
    std::vector<double> work;
    lagrange_blocks(XA, YA.data(), m, YA.extent(2), m, X, out.data(), "POLINT_MULTIPLE_DATA_SETS", work);
    return out;
}

void POLINT_MULTIPLE_DATA_SETS(View1<const double> XA, const Array<double, 2>& YA, double X,
                               View1<double> RESULT, std::vector<double>& WORK) {
    const long m = YA.extent(1);
    INTERP_REQUIRE(RESULT.size() >= m && RESULT.contiguous(), "POLINT_MULTIPLE_DATA_SETS",
                   "result shorter than the data sets or strided");
    lagrange_blocks(XA, YA.data(), m, YA.extent(2), m, X, RESULT.data(), "POLINT_MULTIPLE_DATA_SETS", WORK);
}

Array<double, 2> POLINT_CUBE_VALS_SCAL_X(View1<const double> XA, const Array<double, 3>& YA,
                                         double X) {
    const long m1 = YA.extent(1);
    const long m2 = YA.extent(2);
    Array<double, 2> out(m1, m2);
    std::vector<double> work;
    lagrange_blocks(XA, YA.data(), m1 * m2, YA.extent(3), m1 * m2, X, out.data(),
                   "POLINT_CUBE_VALS_SCAL_X", work);
    return out;
}

// ---- interpolation at arrays of abscissae ------------------------------

Array<double, 1> POLINT_VECTOR(View1<const double> XA, View1<const double> YA,
                               View1<const double> X) {
    Array<double, 1> out(X.size());
    lagrange_positions(XA, YA, X, out.data(), "POLINT_VECTOR");
    return out;
}

Array<double, 2> POLINT_MATRIX(View1<const double> XA, View1<const double> YA,
                               const Array<double, 2>& X) {
    Array<double, 2> out(X.extent(1), X.extent(2));
    lagrange_positions(XA, YA, X.view(), out.data(), "POLINT_MATRIX");
    return out;
}

// ---- Akima interpolation of data sets ------------------------------------------

Array<double, 1> AKIMA_MULTIPLE_DATA_SETS(int NPTS, int NSETS, View1<const double> X_IN,
                                          const Array<double, 2>& Y_IN, double X_INTERP) {
    Array<double, 1> result(std::max(NSETS, 0));
    AKIMA_MULTIPLE_DATA_SETS(NPTS, NSETS, X_IN, Y_IN, X_INTERP, result.view());
    return result;
}

void AKIMA_MULTIPLE_DATA_SETS(int NPTS, int NSETS, View1<const double> X_IN, const Array<double, 2>& Y_IN,
                              double X_INTERP, View1<double> RESULT) {
    const int nsets = static_cast<int>(std::min<long>(std::max(NSETS, 0), RESULT.size()));
    View1<double> result = from_one(RESULT);
    INTERP_REQUIRE(RESULT.size() >= std::max(NSETS, 0), "AKIMA_MULTIPLE_DATA_SETS", "result shorter than NSETS");
    INTERP_REQUIRE(NPTS >= 1 || nsets == 0, "AKIMA_MULTIPLE_DATA_SETS", "no samples");
    INTERP_REQUIRE(X_IN.size() >= NPTS && Y_IN.extent(2) >= NPTS && Y_IN.extent(1) >= nsets,
                   "AKIMA_MULTIPLE_DATA_SETS", "arrays smaller than NPTS and NSETS");
    if (nsets == 0) return;
    if (NPTS <= 0 || X_IN.size() < NPTS || Y_IN.extent(2) < NPTS || Y_IN.extent(1) < nsets) {
        result.fill(0.0);
        return;
    }

    View1<const double> X = from_one(X_IN);
    const long ld = Y_IN.extent(1);
    const double* ydata = Y_IN.data();
    auto Y = [ydata, ld](long k, long j) { return ydata[(k - 1) + (j - 1) * ld]; };

    if (NPTS == 1) {
        for (int k = 1; k <= nsets; ++k) result(k) = Y(k, 1);
        return;
    }
    if (NPTS == 2) {  // the straight line through both samples
        const double h = X(2) - X(1);
        INTERP_REQUIRE(h != 0.0, "AKIMA_MULTIPLE_DATA_SETS", "two equal abscissae");
        const double WJ = X_INTERP - X(1);
        for (int k = 1; k <= nsets; ++k) result(k) = ((Y(k, 2) - Y(k, 1)) / h) * WJ + Y(k, 1);
        return;
    }

    // Interval [X(BB), X(BB+1)] by a linear scan; a node value belongs to the
    // interval on its left.
    int BB = 1;
    for (;;) {
        if (X(BB) >= X_INTERP) break;
        BB = BB + 1;
        if (BB == NPTS) break;
    }
    if (BB > 1) BB = BB - 1;
    const double WJ = X_INTERP - X(BB);

    // Slope positions p = segment + 2; column p - BB + 1 of the five slopes.
    const int M1_MIN = std::max(BB, 3);
    const int M1_MAX = (BB > NPTS - 3) ? NPTS + 1 : BB + 4;
    double DX[5];
    for (int p = M1_MIN; p <= M1_MAX; ++p) {
        const int j = p - 2;
        DX[p - BB] = X(j + 1) - X(j);
        INTERP_REQUIRE(DX[p - BB] != 0.0, "AKIMA_MULTIPLE_DATA_SETS", "two equal abscissae");
    }
    const double h = X(BB + 1) - X(BB);  // the interval's own width, DX(BB)
    const double threshold = core::SP_1EM8;

    for (int k = 1; k <= nsets; ++k) {
        double M1[6];  // 1-based columns 1..5
        for (int p = M1_MIN; p <= M1_MAX; ++p) {
            const int j = p - 2;
            const double DY = Y(k, j + 1) - Y(k, j);
            M1[p - BB + 1] = DY / DX[p - BB];
        }
        // Akima's extrapolated slopes of the virtual segments.
        if (BB == 2) M1[1] = 2.0 * M1[2] - M1[3];
        if (BB == 1) {
            M1[2] = 2.0 * M1[3] - M1[4];
            M1[1] = 2.0 * M1[2] - M1[3];
        }
        if (BB == NPTS - 2) M1[5] = 2.0 * M1[4] - M1[3];
        if (BB == NPTS - 1) {
            M1[4] = 2.0 * M1[3] - M1[2];
            M1[5] = 2.0 * M1[4] - M1[3];
        }
        double DM[5];
        for (int i = 1; i <= 4; ++i) DM[i] = std::fabs(M1[i + 1] - M1[i]);
        const double F1[3] = {0.0, DM[3], DM[4]};
        const double F2[3] = {0.0, DM[1], DM[2]};
        const double F12[3] = {0.0, F1[1] + F2[1], F1[2] + F2[2]};

        double B[3] = {0.0, M1[2], M1[3]};
        const double larger = std::max(F12[1], F12[2]);
        for (int j = 1; j <= 2; ++j)
            if (F12[j] > threshold * larger)
                B[j] = (F1[j] * M1[j + 1] + F2[j] * M1[j + 2]) / F12[j];

        const double m = M1[3];
        const double t1 = B[1];
        const double t2 = B[2];
        result(k) = (((WJ * ((t1 + t2) - 2.0 * m)) / (h * h) + ((3.0 * m - 2.0 * t1) - t2) / h) * WJ +
                     t1) * WJ + Y(k, BB);
    }
}

} // namespace interpolation
