// The temporal Fourier analysis of snapshots and the evaluation of the stored
// base flow in time by the three schemes, against exact functions of time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "timeint/reconvel.hpp"

namespace {

using core::Array;
using reconvel_data::cplx;
using reconvel_data::RECON;
constexpr double TWO_PI = 6.283185307179586;

Array<int, 1> identity_gather(int n) {
    Array<int, 1> g(n);
    for (int i = 1; i <= n; ++i) g(i) = i;
    return g;
}

// Snapshots (nodes x N) of f(node, t) at t_j = (j - 1) tau / N.
Array<double, 2> periodic_samples(int nodes, int N, double tau, const std::function<double(int, double)>& f) {
    Array<double, 2> s(nodes, N);
    for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= nodes; ++i) s(i, j) = f(i, (j - 1) * tau / N);
    return s;
}

// Puts a Fourier reconstruction of one field (rows = nodes) in force.
Array<cplx, 2> fourier_in_force(const Array<double, 2>& snaps, double tau) {
    const int nodes = static_cast<int>(snaps.extent(1)), N = static_cast<int>(snaps.extent(2));
    EXPECT_TRUE(reconvel::RECONVEL_INIT_DFT_DESCRIPTOR(N, nodes));
    Array<cplx, 2> modes = reconvel::TEMPORAL_FOURIER_MODES(snaps, identity_gather(nodes), nodes);
    RECON.RECON_METHOD = 0;
    RECON.NUM_SNAPSHOTS = N;
    RECON.RECONVEL_OMEGAS.allocate(N / 2 + 1);
    for (int k = 1; k <= N / 2 + 1; ++k) RECON.RECONVEL_OMEGAS(k) = ((k - 1) * TWO_PI) / tau;
    return modes;
}

// Puts polynomial (1) or Akima (2) interpolation of snapshots at equal
// spacing over [0, tau] in force.
void interpolation_in_force(int method, int N, double tau) {
    RECON.RECON_METHOD = method;
    RECON.NUM_SNAPSHOTS = N;
    RECON.RECONVEL_TIMES.allocate(N);
    for (int k = 1; k <= N; ++k)
        RECON.RECONVEL_TIMES(k) = N == 1 ? 0.0 : (static_cast<double>(k - 1) / (N - 1)) * tau;
}

Array<double, 1> evaluate(int ndof, double t, const Array<double, 2>& snaps, const Array<cplx, 2>& modes) {
    Array<double, 1> out(ndof);
    reconvel::RECON_INTERP(ndof, t, out.view(), snaps, modes);
    return out;
}

TEST(TemporalFourierTest, ColumnsDoublingAndPureHarmonics) {
    struct Case {
        int N;
        int columns;
    };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 3}, Case{5, 3}, Case{8, 5}}) {
        SCOPED_TRACE("N = " + std::to_string(c.N));
        // Node 1 constant, node 2 cos, node 3 sin of the first harmonic, node
        // 4 the highest harmonic the snapshots hold.
        const double tau = 1.0;
        const Array<double, 2> s = periodic_samples(4, c.N, tau, [&](int i, double t) {
            const double a = TWO_PI * t / tau;
            switch (i) {
            case 1: return 2.5;
            case 2: return std::cos(a);
            case 3: return std::sin(a);
            default: return std::cos((c.N / 2) * a);
            }
        });
        EXPECT_TRUE(reconvel::RECONVEL_INIT_DFT_DESCRIPTOR(c.N, 4));
        const Array<cplx, 2> F = reconvel::TEMPORAL_FOURIER_MODES(s, identity_gather(4), 4);
        ASSERT_EQ(F.extent(2), c.columns);
        ASSERT_EQ(F.extent(1), 4);
        for (int k = 1; k <= c.columns; ++k) {
            EXPECT_NEAR(std::abs(F(1, k) - cplx(k == 1 ? 2.5 : 0.0, 0.0)), 0.0, 1e-14);
            if (c.N >= 2) { EXPECT_NEAR(std::abs(F(2, k) - cplx(k == 2 ? 1.0 : 0.0, 0.0)), 0.0, 1e-14) << k; }
            if (c.N >= 3) { EXPECT_NEAR(std::abs(F(3, k) - cplx(0.0, k == 2 ? -1.0 : 0.0)), 0.0, 1e-14) << k; }
        }
        // The highest harmonic: for even N the Nyquist column holds it once,
        // undoubled (cos(pi (j-1)) = +-1 alternating).
        if (c.N % 2 == 0 && c.N >= 2) {
            EXPECT_NEAR(std::abs(F(4, c.columns) - cplx(1.0, 0.0)), 0.0, 1e-14);
        }
        if (c.N == 1) { EXPECT_EQ(F(2, 1), cplx(1.0, 0.0)); }
    }
}

TEST(TemporalFourierTest, GatherTakesTheNamedElementNodeRows) {
    // Three element-node rows, two degrees of freedom: dof 1 at row 3, dof 2
    // at row 1.
    Array<double, 2> s(3, 4);
    for (int j = 1; j <= 4; ++j) {
        s(1, j) = 10.0 + j;
        s(2, j) = -99.0;
        s(3, j) = 20.0 * j;
    }
    Array<int, 1> gather(2);
    gather(1) = 3;
    gather(2) = 1;
    ASSERT_TRUE(reconvel::RECONVEL_INIT_DFT_DESCRIPTOR(4, 3));
    const Array<cplx, 2> F = reconvel::TEMPORAL_FOURIER_MODES(s, gather, 2);
    ASSERT_EQ(F.extent(1), 2);
    EXPECT_NEAR(F(1, 1).real(), 50.0, 1e-13);
    EXPECT_NEAR(F(2, 1).real(), 12.5, 1e-13);
}

TEST(FourierReconstructionTest, ReproducesEverySnapshotAndRepeatsWithThePeriod) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    const double tau = 3.2;
    for (int N : {1, 2, 5, 6, 7, 8}) {
        SCOPED_TRACE("N = " + std::to_string(N));
        Array<double, 2> s(6, N);
        for (double& v : s) v = d(gen);
        const Array<cplx, 2> F = fourier_in_force(s, tau);
        const Array<double, 2> none;
        for (int j = 1; j <= N; ++j) {
            const double t = (j - 1) * tau / N;
            for (double shift : {0.0, tau, -tau, 3.0 * tau}) {
                const Array<double, 1> v = evaluate(6, t + shift, none, F);
                for (int i = 1; i <= 6; ++i) EXPECT_NEAR(v(i), s(i, j), 1e-12) << "t = " << t + shift;
            }
        }
    }
    // Two snapshots a, b: (a + b)/2 + ((a - b)/2) cos(2 pi t / tau).
    Array<double, 2> s(1, 2);
    s(1, 1) = 3.0;
    s(1, 2) = -1.0;
    const Array<cplx, 2> F = fourier_in_force(s, tau);
    for (double t : {0.3, 1.1, 2.9})
        EXPECT_NEAR(evaluate(1, t, {}, F)(1), 1.0 + 2.0 * std::cos(TWO_PI * t / tau), 1e-14);
}

TEST(FourierReconstructionTest, ErrorFallsAsSnapshotsPerPeriodGrow) {
    // A periodic function with every harmonic present: exp(sin(2 pi t/tau)).
    const double tau = 2.0;
    auto f = [&](int, double t) { return std::exp(std::sin(TWO_PI * t / tau)); };
    double previous = 1e3;
    for (int N : {4, 8, 16, 32}) {
        const Array<double, 2> s = periodic_samples(1, N, tau, f);
        const Array<cplx, 2> F = fourier_in_force(s, tau);
        double err = 0.0;
        for (int q = 0; q < 97; ++q) {
            const double t = -1.3 + 0.071 * q;
            err = std::max(err, std::abs(evaluate(1, t, {}, F)(1) - f(1, t)));
        }
        // Spectral convergence: at least a factor 20 per doubling until rounding.
        EXPECT_LT(err, std::max(previous / 20.0, 1e-13)) << "N = " << N;
        previous = err;
    }
    EXPECT_LT(previous, 1e-13);
}

TEST(PolynomialReconstructionTest, CubicsExactInsideAndBeyondTheSpan) {
    // Five snapshots of a cubic over [0, 2]: the degree-4 interpolant is the
    // cubic, also when extrapolating.
    auto cubic = [](int i, double t) { return (1.0 + i) - 0.5 * t + 0.75 * i * t * t - 0.2 * t * t * t; };
    interpolation_in_force(1, 5, 2.0);
    Array<double, 2> s(3, 5);
    for (int k = 1; k <= 5; ++k)
        for (int i = 1; i <= 3; ++i) s(i, k) = cubic(i, RECON.RECONVEL_TIMES(k));
    for (double t : {0.0, 0.5, 0.77, 1.5, 2.0, 2.3, 3.1, -0.4}) {
        const Array<double, 1> v = evaluate(3, t, s, {});
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(v(i), cubic(i, t), 1e-12 * 10.0) << t;
    }
    // A single snapshot is returned at every time.
    interpolation_in_force(1, 1, 2.0);
    Array<double, 2> one(2, 1);
    one(1, 1) = 4.0;
    one(2, 1) = -2.0;
    for (double t : {0.0, 1.0, -7.5}) {
        const Array<double, 1> v = evaluate(2, t, one, {});
        EXPECT_EQ(v(1), 4.0);
        EXPECT_EQ(v(2), -2.0);
    }
}

TEST(PolynomialReconstructionTest, ErrorFallsWithMoreSnapshots) {
    auto f = [](double t) { return std::sin(1.3 * t) + 0.5 * std::cos(0.4 * t); };
    double previous = 1.0;
    for (int N : {3, 5, 9, 13}) {
        interpolation_in_force(1, N, 2.0);
        Array<double, 2> s(1, N);
        for (int k = 1; k <= N; ++k) s(1, k) = f(RECON.RECONVEL_TIMES(k));
        double err = 0.0;
        for (int q = 0; q <= 40; ++q) {
            const double t = 0.05 * q;
            err = std::max(err, std::abs(evaluate(1, t, s, {})(1) - f(t)));
        }
        EXPECT_LT(err, previous / 10.0) << "N = " << N;
        previous = err;
    }
}

TEST(AkimaReconstructionTest, PublishedValuesLinesAndConvergence) {
    // Samples 0, 0, 0, 1, 2, 3 at equal spacing 1 (times 0..5): the corner
    // between two straight runs and the continued end cubics.
    interpolation_in_force(2, 6, 5.0);
    Array<double, 2> s(1, 6);
    const double corner[6] = {0, 0, 0, 1, 2, 3};
    for (int k = 1; k <= 6; ++k) s(1, k) = corner[k - 1];
    struct Point {
        double t, value;
    };
    for (const Point p : {Point{-0.5, 0.0}, Point{5.5, 3.5}, Point{1.5, 0.0}, Point{2.5, 0.375}})
        EXPECT_NEAR(evaluate(1, p.t, s, {})(1), p.value, 1e-14) << p.t;
    // Three samples 0, 1, 4 at 0, 1, 2.
    interpolation_in_force(2, 3, 2.0);
    Array<double, 2> three(1, 3);
    three(1, 1) = 0.0;
    three(1, 2) = 1.0;
    three(1, 3) = 4.0;
    for (const Point p : {Point{0.5, 0.25}, Point{1.5, 2.25}, Point{3.0, 9.0}})
        EXPECT_NEAR(evaluate(1, p.t, three, {})(1), p.value, 1e-14) << p.t;
    // Samples on a straight line in time give that line.
    interpolation_in_force(2, 7, 3.0);
    Array<double, 2> line(2, 7);
    for (int k = 1; k <= 7; ++k) {
        line(1, k) = 2.0 - 3.0 * RECON.RECONVEL_TIMES(k);
        line(2, k) = 0.5 * RECON.RECONVEL_TIMES(k);
    }
    for (double t : {0.1, 1.0, 2.2, 3.0, 3.7}) {
        const Array<double, 1> v = evaluate(2, t, line, {});
        EXPECT_NEAR(v(1), 2.0 - 3.0 * t, 1e-13);
        EXPECT_NEAR(v(2), 0.5 * t, 1e-13);
    }
    // A smooth function: the error falls with the spacing.
    auto f = [](double t) { return std::sin(2.0 * t); };
    double previous = 1.0;
    for (int N : {5, 9, 17, 33}) {
        interpolation_in_force(2, N, 2.0);
        Array<double, 2> smp(1, N);
        for (int k = 1; k <= N; ++k) smp(1, k) = f(RECON.RECONVEL_TIMES(k));
        double err = 0.0;
        for (int q = 0; q <= 40; ++q) err = std::max(err, std::abs(evaluate(1, 0.05 * q, smp, {})(1) - f(0.05 * q)));
        EXPECT_LT(err, previous / 3.0) << "N = " << N;
        previous = err;
    }
}

TEST(ReconstructionTest, UnknownMethodLeavesTheTargetAndConcurrentCallsAgree) {
    Array<double, 2> s(3, 4);
    for (double& v : s) v = 1.0;
    interpolation_in_force(1, 4, 1.0);
    RECON.RECON_METHOD = 3;
    Array<double, 1> out(3);
    out.fill(-7.0);
    reconvel::RECON_INTERP(3, 0.4, out.view(), s, {});
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(out(i), -7.0);

    // Two variables reconstructed on two threads at once give the bits of
    // the calls made one after the other.
    for (int method : {0, 1, 2}) {
        const int n = 4000, N = 9;
        Array<double, 2> a(n, N), b(n, N);
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        for (double& v : a) v = d(gen);
        for (double& v : b) v = d(gen);
        Array<cplx, 2> Fa, Fb;
        if (method == 0) {
            Fa = fourier_in_force(a, 2.0);
            Fb = fourier_in_force(b, 2.0);
        } else {
            interpolation_in_force(method, N, 2.0);
        }
        Array<double, 1> ra(n), rb(n), sa(n), sb(n);
        reconvel::RECON_INTERP(n, 0.37, sa.view(), a, Fa);
        reconvel::RECON_INTERP(n, 0.37, sb.view(), b, Fb);
        for (int rep = 0; rep < 20; ++rep) {
            std::thread t1([&] { reconvel::RECON_INTERP(n, 0.37, ra.view(), a, Fa); });
            std::thread t2([&] { reconvel::RECON_INTERP(n, 0.37, rb.view(), b, Fb); });
            t1.join();
            t2.join();
            for (int i = 1; i <= n; ++i) {
                ASSERT_EQ(ra(i), sa(i)) << method;
                ASSERT_EQ(rb(i), sb(i)) << method;
            }
        }
    }
}

} // namespace
