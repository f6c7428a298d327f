// The node-wise and point-wise pieces of the turning-point search: candidate
// flags, the Newton refinement, the acceptance tests and the data lines.
#include <cmath>
#include <string>

#include "core/console.hpp"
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
// Points of one scan closer than this in every coordinate are one point.
constexpr double SAME_POINT = 0.001;
// Added to the distance from the level so that a zero band keeps every point.
constexpr double BAND_SLACK = 1.0e-30;
// The longest function text the commands keep.
constexpr size_t FN_TEXT_CHARS = 1024;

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

bool accept_turning_point(ScanPoints& SCAN, int NDIM, const std::array<double, 3>& X, double curv_sqr,
                          double value, double CUTOFF, double LEVEL, double TOL) {
    if (!(curv_sqr > CUTOFF)) return false;
    if (!(std::fabs(value - LEVEL) + BAND_SLACK >= std::fabs(TOL))) return false;
    for (const auto& p : SCAN.points) {
        const bool same = std::fabs(p[0] - X[0]) < SAME_POINT && std::fabs(p[1] - X[1]) < SAME_POINT &&
                          (NDIM != 3 || std::fabs(p[2] - X[2]) < SAME_POINT);
        if (same) return false;
    }
    SCAN.points.push_back(X);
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

std::string expand_user_variables(std::string_view FN_STRING) {
    std::string text = core::trim(FN_STRING);
    for (int i = user_vars::NUM_USRVARS; i >= 1; --i) {
        text = core::trim(user_vars::INSERT_INTO_FUNCTION_STRING(core::trim(user_vars::USRVAR_NAMES(i)),
                                                                 core::trim(user_vars::USRVAR_FN(i)), text));
        if (text.size() > FN_TEXT_CHARS) text = core::trim(text.substr(0, FN_TEXT_CHARS));
    }
    return text;
}

} // namespace l2norm
