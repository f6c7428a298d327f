// Derivatives along an element's own parametric coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "derivs_fixture.hpp"

using namespace derivs_test;
using namespace spatial_derivs;

namespace {

// Values of f(xi1, xi2, xi3) at the local nodes.
std::vector<double> reference_field(double (*f)(double, double, double)) {
    std::vector<double> v(static_cast<std::size_t>(mesh::NPEREL));
    for (int j = 1; j <= mesh::NPEREL; ++j) {
        const Point xi = reference_point(j);
        v[static_cast<std::size_t>(j - 1)] = f(xi[0], xi[1], xi[2]);
    }
    return v;
}

std::vector<double> derive(void (*f)(std::span<const double>, std::span<double>), const std::vector<double>& in) {
    std::vector<double> out(in.size(), NAN);
    f(in, out);
    return out;
}

} // namespace

// Polynomials of degree N - 1 in each parametric coordinate give their exact
// partial derivatives; the coordinates themselves give 1 and 0.
TEST(ParametricDerivatives, ExactOnTensorPolynomials) {
    struct Case { int ndim, n; };
    for (const auto& c : {Case{2, 2}, Case{2, 5}, Case{2, 8}, Case{2, 13}, Case{3, 3}, Case{3, 5}}) {
        SCOPED_TRACE(std::to_string(c.ndim) + "D N=" + std::to_string(c.n));
        set_sizes(c.ndim, c.n, 1);
        const double tol = 1e-13 * c.n * c.n;
        const auto xi1 = reference_field([](double a, double, double) { return a; });
        for (double v : derive(DDXI, xi1)) ASSERT_NEAR(v, 1.0, tol);
        for (double v : derive(DDYI, xi1)) ASSERT_NEAR(v, 0.0, tol);
        for (double v : derive(DDZI, xi1)) ASSERT_NEAR(v, 0.0, tol);
        if (c.ndim == 3) {
            const auto xi3 = reference_field([](double, double, double z) { return z; });
            for (double v : derive(DDZI, xi3)) ASSERT_NEAR(v, 1.0, tol);
            for (double v : derive(DDXI, xi3)) ASSERT_NEAR(v, 0.0, tol);
        }
        // u = xi1^(N-1) xi2^(N-2) (xi3 + 2) and its three partial derivatives.
        const int n = c.n;
        std::vector<double> u, want[3];
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const Point x = reference_point(j);
            const double a = std::pow(x[0], n - 1), b = std::pow(x[1], n - 2), z = c.ndim == 3 ? x[2] + 2.0 : 1.0;
            u.push_back(a * b * z);
            want[0].push_back((n - 1) * std::pow(x[0], n - 2) * b * z);
            want[1].push_back(n > 2 ? a * (n - 2) * std::pow(x[1], n - 3) * z : 0.0);
            want[2].push_back(c.ndim == 3 ? a * b : 0.0);
        }
        const auto u_copy = u;
        const decltype(&DDXI) f[3] = {DDXI, DDYI, DDZI};
        for (int d = 0; d < 3; ++d) {
            const auto got = derive(f[d], u);
            for (std::size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], want[d][k], tol) << "direction " << d + 1;
        }
        EXPECT_EQ(u, u_copy);
    }
}

// Mixed second derivatives agree in either order; a field varying along one
// tensor index only has no derivative along the others.
TEST(ParametricDerivatives, MixedDerivativesCommute) {
    for (int ndim : {2, 3}) {
        set_sizes(ndim, 6, 1);
        const auto u = reference_field([](double a, double b, double c) { return std::exp(a + 0.5 * b) * std::sin(b - c); });
        const decltype(&DDXI) f[3] = {DDXI, DDYI, DDZI};
        for (int i = 0; i < ndim; ++i)
            for (int k = i + 1; k < ndim; ++k) {
                const auto ik = derive(f[k], derive(f[i], u));
                const auto ki = derive(f[i], derive(f[k], u));
                for (std::size_t j = 0; j < u.size(); ++j)
                    ASSERT_NEAR(ik[j], ki[j], 1e-12 * (1.0 + std::fabs(ik[j]))) << ndim << "D " << i << k;
            }
        // Varies along the first index (xi2) only: no xi1 or xi3 derivative.
        const auto along_p = reference_field([](double, double b, double) { return std::cos(3.0 * b); });
        for (double v : derive(DDXI, along_p)) ASSERT_NEAR(v, 0.0, 1e-13);
        for (double v : derive(DDZI, along_p)) ASSERT_NEAR(v, 0.0, 1e-13);
    }
}

// With two nodes per line both nodes receive half the difference of the
// line's values; on a quadrilateral mesh DDZI gives zeros.
TEST(ParametricDerivatives, TwoNodeLinesAndQuadrilateralZeros) {
    set_sizes(2, 2, 1);
    std::vector<double> u(4);
    // Node values by tensor position (p, q).
    const double value[2][2] = {{1.0, 4.0}, {2.5, -3.0}};
    for (int p = 1; p <= 2; ++p)
        for (int q = 1; q <= 2; ++q)
            u[static_cast<std::size_t>(mesh::ELEM_NUM_MAP(p, q, 1) - 1)] = value[p - 1][q - 1];
    const std::vector<double> dx = derive(DDXI, u);
    const std::vector<double> dy = derive(DDYI, u);
    for (int p = 1; p <= 2; ++p)
        for (int q = 1; q <= 2; ++q) {
            const auto k = static_cast<std::size_t>(mesh::ELEM_NUM_MAP(p, q, 1) - 1);
            EXPECT_EQ(dx[k], 0.5 * (value[p - 1][1] - value[p - 1][0]));
            EXPECT_EQ(dy[k], 0.5 * (value[1][q - 1] - value[0][q - 1]));
        }
    for (double v : derive(DDZI, u)) EXPECT_EQ(v, 0.0);
}
