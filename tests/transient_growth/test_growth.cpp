// The optimal gain G(tau) of the transient-growth solver against closed-form
// answers of small non-normal systems: two real modes at an angle, a
// rotation with stretched axes (a conjugate pair), one mode, tau = 0, and
// unequal node masses in the energy norm.
#include "svd_fixture.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace {

using svd_test::cplx;
using svd_test::SolverCase;

// Largest squared singular value of the real 2x2 matrix (a b; c d), in
// closed form: (|A|_F^2 + sqrt(|A|_F^4 - 4 det^2)) / 2, the root's argument
// factored so that nearly equal singular values lose no digits.
double largest_sqr_singular_value(double a, double b, double c, double d) {
    const double f = a * a + b * b + c * c + d * d;
    const double root = std::hypot(a - d, b + c) * std::hypot(a + d, b - c);
    return 0.5 * (f + root);
}

struct AngleCase {
    double theta, tau, mass2;
};

// Modes (1, 0) and (cos theta, sin theta) with multipliers 0.9 and 0.5 over
// T = 1: the propagator over tau is V diag(0.9^tau, 0.5^tau) V^-1 =
// (a, (b - a) cot theta; 0, b); in the energy norm with masses 1 and m2 its
// gain is that of diag(1, sqrt m2) A diag(1, 1 / sqrt m2).
TEST_F(SolverCase, TwoModesAtAnAngleReachTheClosedFormGain) {
    const AngleCase cases[] = {{0.1, 1.0, 1.0},  {0.1, 0.5, 1.0},  {0.1, 3.0, 1.0}, {0.5, 1.0, 1.0},
                               {1.2, 2.0, 1.0},  {M_PI / 2, 1.0, 1.0}, {0.1, 1.0, 4.0}, {0.3, 2.5, 0.1},
                               {0.05, 7.0, 1.0}};
    for (const AngleCase& c : cases) {
        set_masses({1.0, c.mass2});
        set_horizons(1, true, c.tau, c.tau);
        run({{1.0, 0.0}, {std::cos(c.theta), std::sin(c.theta)}}, {0.9, 0.5});
        const double a = std::pow(0.9, c.tau), b = std::pow(0.5, c.tau);
        const double r = std::sqrt(c.mass2);
        const double want = largest_sqr_singular_value(a, (b - a) / std::tan(c.theta) / r, 0.0, b);
        const auto g = column("t_sqr_singular_values.dat", 2);
        ASSERT_EQ(g.size(), 1u);
        EXPECT_NEAR(g[0], want, 1e-12 * want) << "theta " << c.theta << " tau " << c.tau << " m2 " << c.mass2;
        EXPECT_EQ(column("t_sqr_singular_values.dat", 1)[0], c.tau);
        if (c.theta == 0.1 && c.tau == 1.0 && c.mass2 == 1.0) { EXPECT_NEAR(g[0], 16.95, 0.01); }
    }
}

// A real map (p, -q k; q / k, p) with multipliers p +- i q: the pair comes
// as the real and imaginary part of the eigenvector (1, -i / k), and over an
// integer horizon G is the squared norm of the map's power.
TEST_F(SolverCase, ConjugatePairGivesTheGainOfTheRealMap) {
    const double p = 0.6, q = 0.7;
    for (const double k : {1.0, 3.0, 0.2})
        for (const int steps : {1, 2, 5}) {
            set_masses({1.0, 1.0});
            set_horizons(1, true, steps, steps);
            const std::string out = run({{1.0, 0.0}, {0.0, -1.0 / k}}, {cplx(p, q), cplx(p, -q)});
            EXPECT_NE(out.find("     Number of conjugate pairs found: 1\n"), std::string::npos) << out;
            double a = 1, b = 0, c = 0, d = 1;
            for (int s = 0; s < steps; ++s) {
                const double na = p * a - q * k * c, nb = p * b - q * k * d;
                const double nc = q / k * a + p * c, nd = q / k * b + p * d;
                a = na, b = nb, c = nc, d = nd;
            }
            const double want = largest_sqr_singular_value(a, b, c, d);
            EXPECT_NEAR(column("t_sqr_singular_values.dat", 2)[0], want, 1e-12 * want) << k << " " << steps;
        }
}

TEST_F(SolverCase, ZeroHorizonGivesOneAndOneModeItsOwnDecay) {
    set_masses({1.0, 2.0});
    set_horizons(3, true, 0.0, 2.0);
    run({{1.0, 0.0}, {0.8, 0.6}}, {0.9, 0.3});
    EXPECT_NEAR(column("t_sqr_singular_values.dat", 2)[0], 1.0, 1e-13);

    // One mode, T = 0.5, multiplier -0.7: G = exp(2 tau ln 0.7 / T).
    parameters::SVD_T = 0.5;
    set_horizons(3, true, 0.0, 2.0);
    run({{0.3, -0.4}}, {cplx(-0.7, 0.0)});
    const auto tau = column("t_sqr_singular_values.dat", 1);
    const auto g = column("t_sqr_singular_values.dat", 2);
    ASSERT_EQ(g.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const double want = std::exp(2.0 * tau[i] * std::log(0.7) / 0.5);
        EXPECT_NEAR(g[i], want, 1e-13 * want) << tau[i];
    }
}

} // namespace
