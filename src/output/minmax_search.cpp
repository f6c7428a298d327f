// The node-wise and point-wise pieces of the turning-point search: candidate
// flags, the Newton refinement, the acceptance tests and the data lines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/console.hpp"
#include "core/hash.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "input/user_vars.hpp"
#include "output/minmax.hpp"
#include "platform/blas_lapack.hpp"

namespace l2norm {

namespace {

// Newton stops once a squared step is this small (a step of 1e-4 in
// parametric units) ...
constexpr double CONVERGED_STEP_SQR = 1.0e-8;
// ... and gives up after this many steps or once a coordinate leaves the
// element by more than rounding.
constexpr int MAX_NEWTON_STEPS = 10000;
constexpr double ELEMENT_EDGE = 1.00000000001;
// Points of one kind closer than this in every coordinate are one point.
constexpr double SAME_POINT = 0.001;
// An eigenvalue of the Hessian below this fraction of the largest one in
// size is taken as zero when a saddle is told from an extremum.
constexpr double SADDLE_ROUNDING = 1.0e-6;
// Added to the distance from the level so that a zero band keeps every point.
constexpr double BAND_SLACK = 1.0e-30;

} // namespace

double curvature_sqr(int NDIM, double d2x, double d2y, double d2z) {
    const double planar = d2x * d2x + d2y * d2y;
    return NDIM == 3 ? planar + d2z * d2z : planar;
}

CandidateFlags candidate_flags(int NDIM, double d2x, double d2y, double d2z, double curv_sqr, double CUTOFF) {
    CandidateFlags f;
    const bool curved = curv_sqr > CUTOFF;
    const bool z3 = NDIM == 3;
    f.min = curved && d2x >= 0.0 && d2y >= 0.0 && (!z3 || d2z >= 0.0);
    f.max = curved && d2x <= 0.0 && d2y <= 0.0 && (!z3 || d2z <= 0.0);
    return f;
}

Refinement refine_turning_point(int NDIM, const std::array<double, 3>& XI0, const GradientAt& gradient_at) {
    Refinement r;
    std::array<double, 3> xi = XI0;
    r.xi = XI0;
    std::array<double, 3> grad{};
    std::array<double, 9> jac{};
    const blas_int n = NDIM, nrhs = 1;
    blas_int ipiv[3] = {0, 0, 0};
    int step = 1;
    while (r.mag_dxi > CONVERGED_STEP_SQR) {
        gradient_at(xi, grad, jac);
        std::array<double, 3> delta = {-grad[0], -grad[1], -grad[2]};
        blas_int info = 0;
        dgesv_(&n, &nrhs, jac.data(), &n, ipiv, delta.data(), &n, &info);
        if (info > 0) {
            core::out_line("     LAPACK \"DGESV\" FOR GETMINMAX DISPLACEMENT: Singularity at (" +
                           std::to_string(info) + "," + std::to_string(info) + ").");
            break;
        }
        if (info < 0) {
            core::out_line("     LAPACK \"DGESV\" FOR GETMINMAX DISPLACEMENT: Parameter " + std::to_string(-info) +
                           " has an illegal value.");
            break;
        }
        double mag = 0.0;
        bool outside = false;
        for (int i = 0; i < NDIM; ++i) {
            xi[static_cast<size_t>(i)] += delta[static_cast<size_t>(i)];
            mag += delta[static_cast<size_t>(i)] * delta[static_cast<size_t>(i)];
            outside = outside || std::fabs(xi[static_cast<size_t>(i)]) > ELEMENT_EDGE;
        }
        r.mag_dxi = mag;
        r.xi = xi;
        r.steps = step;
        if (outside) break;
        if (++step > MAX_NEWTON_STEPS) break;
    }
    r.converged = r.mag_dxi <= CONVERGED_STEP_SQR;
    return r;
}

bool is_extremum_of_kind(int NDIM, const std::array<double, 9>& JAC, bool MAXIMA) {
    const int n = NDIM == 3 ? 3 : 2;
    // The symmetric part, column by column, and its eigenvalues (ascending).
    std::array<double, 9> h{};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            h[static_cast<size_t>(i + n * j)] = 0.5 * (JAC[static_cast<size_t>(i + n * j)] + JAC[static_cast<size_t>(j + n * i)]);
    std::array<double, 3> lambda{};
    if (n == 2) {
        const double mean = 0.5 * (h[0] + h[3]), half = 0.5 * (h[0] - h[3]);
        const double radius = std::hypot(half, h[1]);
        lambda = {mean - radius, mean + radius, 0.0};
    } else {
        const char jobz = 'N', uplo = 'U';
        const blas_int order = 3, lwork = 16;
        double work[16];
        blas_int info = 0;
        dsyev_(&jobz, &uplo, &order, h.data(), &order, lambda.data(), work, &lwork, &info, 1, 1);
        if (info != 0) return true;   // no verdict: the other tests decide
    }
    const double lowest = lambda[0], highest = lambda[static_cast<size_t>(n - 1)];
    const double scale = std::max(std::fabs(lowest), std::fabs(highest));
    if (!(scale > 0.0)) return true;
    return MAXIMA ? highest <= SADDLE_ROUNDING * scale : lowest >= -SADDLE_ROUNDING * scale;
}

namespace {

// The grid cell of a coordinate; none for one that is not finite or too
// large for a cell number (such a point never repeats another).
bool cell_of(double x, std::int64_t& k) {
    const double c = std::floor(x / SAME_POINT);
    if (!(std::fabs(c) < 4.0e18)) return false;
    k = static_cast<std::int64_t>(c);
    return true;
}

std::uint64_t cell_key(const std::int64_t* k, int n) {
    return core::fnv1a_64(k, static_cast<std::size_t>(n) * sizeof *k);
}

bool cells_of(const std::array<double, 3>& X, int n, std::int64_t* k) {
    for (int d = 0; d < n; ++d)
        if (!cell_of(X[static_cast<size_t>(d)], k[d])) return false;
    return true;
}

} // namespace

bool accept_turning_point(ScanPoints& SCAN, int NDIM, const std::array<double, 3>& X, double curv_sqr,
                          double value, double CUTOFF, double LEVEL, double TOL) {
    if (!(curv_sqr > CUTOFF)) return false;
    if (!(std::fabs(value - LEVEL) + BAND_SLACK >= std::fabs(TOL))) return false;
    const int n = NDIM == 3 ? 3 : 2;
    std::int64_t k[3] = {0, 0, 0};
    // Points added since the last test join the grid.
    for (; SCAN.indexed < SCAN.points.size(); ++SCAN.indexed)
        if (cells_of(SCAN.points[SCAN.indexed], n, k)) SCAN.cells[cell_key(k, n)].push_back(SCAN.indexed);
    const auto same = [&](const std::array<double, 3>& p) {
        return std::fabs(p[0] - X[0]) < SAME_POINT && std::fabs(p[1] - X[1]) < SAME_POINT &&
               (NDIM != 3 || std::fabs(p[2] - X[2]) < SAME_POINT);
    };
    // A repeat lies in the point's cell or a neighbouring one.
    if (cells_of(X, n, k)) {
        std::int64_t c[3] = {0, 0, 0};
        const int reach[3] = {1, 1, n == 3 ? 1 : 0};
        for (std::int64_t a = -1; a <= 1; ++a)
            for (std::int64_t b = -1; b <= 1; ++b)
                for (std::int64_t z = -reach[2]; z <= reach[2]; ++z) {
                    c[0] = k[0] + a;
                    c[1] = k[1] + b;
                    c[2] = k[2] + z;
                    const auto it = SCAN.cells.find(cell_key(c, n));
                    if (it == SCAN.cells.end()) continue;
                    for (size_t i : it->second)
                        if (same(SCAN.points[i])) return false;
                }
        SCAN.cells[cell_key(k, n)].push_back(SCAN.points.size());
    }
    SCAN.points.push_back(X);
    SCAN.indexed = SCAN.points.size();
    return true;
}

std::string minmax_header(int NDIM, bool DO_STRAIN) {
    std::string h = "                        t                        x                        y";
    if (NDIM == 3) h += "                        z";
    h += "                    value";
    if (DO_STRAIN) h += "              strain_rate";
    return h + " ";
}

std::string minmax_line(std::span<const double> values) {
    std::string line;
    for (double v : values) line += core::e_field(v);
    return line + " ";
}

bool expand_user_variables(std::string_view FN_STRING, std::string_view word, std::string& text) {
    text = core::lower(core::trim(FN_STRING));
    if (user_vars::SUBSTITUTE_USER_VARIABLES(text, user_vars::NUM_USRVARS, FN_TEXT_CHARS + 1)) return true;
    core::out_line("     Error! The function \"" + core::trim(FN_STRING) + "\" is longer than " +
                   std::to_string(FN_TEXT_CHARS) + " characters after insertion of user-defined variables: \"" +
                   std::string(word) + "\" command ignored.");
    return false;
}

} // namespace l2norm
