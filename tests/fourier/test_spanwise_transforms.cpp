// The spanwise transforms of the Fourier advection term, the routines that
// take the stored modes of a field to its values on the planes and back,
// against the discrete Fourier sums written out here.  A row (one dof) of
// L = NADV planes with stored modes c_0 .. c_{K-1} (K = NPLANES/2 + 1, c_0
// real as in every real flow) and c_{-k} = conj(c_k) has the plane values
//   x_p = sum_{|k| < K} c_k exp(+2 pi i k p / L),   p = 0 .. L - 1,
// and the planes x_p have the coefficients
//   c_k = (1/L) sum_p x_p exp(-2 pi i k p / L),
// of which the stored k = 0 .. K - 1 are kept (the others, the Nyquist
// index of even L among them, are dropped).  Since 2(K - 1) < L, the stored
// modes come back from their own planes.  The table runs the plane counts
// of both dealiasing rules of the FOURIER command, even and odd, through the
// direct sums (up to SUMS_MOST_MODES modes), the library's real-data plans
// of row blocks (long rows) and the complex plans of the full column layout
// with its mirrors and zero band, over row counts that fill no block, one
// block and several blocks with a short last one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/simd_lanes.hpp"
#include "timeint/se_fourier_advect_internal.hpp"

namespace {

namespace adv = se_fourier::advection;
using cplx = std::complex<double>;
using real = long double;

// A plane count of the FOURIER command: NPLANES and the dealiasing rule.
struct Planes {
    int nplanes;
    bool two_thirds;
    int length() const { return two_thirds ? 3 * (nplanes / 2) : nplanes + 2; }   // NADV
    int modes() const { return nplanes / 2 + 1; }
};
void PrintTo(const Planes& c, std::ostream* os) {
    *os << "NPLANES" << c.nplanes << (c.two_thirds ? "_two_thirds" : "") << "_L" << c.length() << "_K" << c.modes();
}

std::vector<Planes> plane_table() {
    std::vector<Planes> t;
    // L = 4, 7, 8, 10, 16, 18, 32, 34, 64, 80 (the most modes of the direct
    // sums), 92, 122.
    for (int n : {2, 5, 6, 8, 14, 16, 30, 32, 62, 78, 90, 120}) t.push_back({n, false});
    // L = 3, 6, 9, 12, 24, 33, 117, 135, 180.
    for (int n : {2, 5, 6, 8, 16, 22, 78, 90, 120}) t.push_back({n, true});
    return t;
}

// Rows of a vector: fewer than a block, one block and a bit, several blocks.
constexpr long ROW_COUNTS[] = {1, 70, 200};

// Tables of `rows` rows and `columns` columns, column k at k*rows.
struct Modes {
    long rows;
    int columns;
    std::vector<cplx> c;
    cplx& at(long g, int k) { return c[static_cast<size_t>(k * rows + g)]; }
    cplx at(long g, int k) const { return c[static_cast<size_t>(k * rows + g)]; }
};

// Stored modes of size about 1, the mean mode real.
Modes random_modes(long rows, int K, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Modes m{rows, K, std::vector<cplx>(static_cast<size_t>(rows * K))};
    for (int k = 0; k < K; ++k)
        for (long g = 0; g < rows; ++g) {
            const double re = d(gen), im = d(gen);
            m.at(g, k) = cplx(re, k == 0 ? 0.0 : im);
        }
    return m;
}

// exp(+2 pi i q / L) for q = 0 .. L - 1.
std::vector<std::complex<real>> roots(int L) {
    std::vector<std::complex<real>> w(static_cast<size_t>(L));
    for (int q = 0; q < L; ++q) {
        const real angle = 2 * std::numbers::pi_v<real> * q / L;
        w[static_cast<size_t>(q)] = {std::cos(angle), std::sin(angle)};
    }
    return w;
}

// The plane values of the Hermitian rows whose stored modes are m (plane p
// of row g at p*rows + g), the sum over k = -(K - 1) .. K - 1.
std::vector<double> planes_of(const Modes& m, int L) {
    std::vector<double> x(static_cast<size_t>(L * m.rows));
    const int K = m.columns;
    const std::vector<std::complex<real>> w = roots(L);
    for (long g = 0; g < m.rows; ++g)
        for (int p = 0; p < L; ++p) {
            std::complex<real> sum = 0;
            for (int k = -(K - 1); k <= K - 1; ++k) {
                const cplx c = k >= 0 ? m.at(g, k) : std::conj(m.at(g, -k));
                const long q = (static_cast<long>(k) * p % L + L) % L;
                sum += std::complex<real>(c.real(), c.imag()) * w[static_cast<size_t>(q)];
            }
            x[static_cast<size_t>(p * m.rows + g)] = static_cast<double>(sum.real());
        }
    return x;
}

// The stored coefficients k = 0 .. K - 1 of real planes x.
Modes modes_of(const std::vector<double>& x, long rows, int L, int K) {
    Modes m{rows, K, std::vector<cplx>(static_cast<size_t>(rows * K))};
    const std::vector<std::complex<real>> w = roots(L);
    for (long g = 0; g < rows; ++g)
        for (int k = 0; k < K; ++k) {
            std::complex<real> sum = 0;
            for (int p = 0; p < L; ++p)
                sum += static_cast<real>(x[static_cast<size_t>(p * rows + g)]) *
                       std::conj(w[static_cast<size_t>(static_cast<long>(k) * p % L)]);
            sum /= static_cast<real>(L);
            m.at(g, k) = cplx(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
        }
    return m;
}

std::vector<double> random_planes(long rows, int L, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(rows * L));
    for (double& v : x) v = d(gen);
    return x;
}

// Largest |a - b| over the largest |b|.
template <class T>
double relative_error(std::span<const T> a, std::span<const T> b) {
    double err = 0.0, size = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        err = std::max(err, static_cast<double>(std::abs(a[i] - b[i])));
        size = std::max(size, static_cast<double>(std::abs(b[i])));
    }
    return size > 0.0 ? err / size : err;
}
double relative_error(const std::vector<double>& a, const std::vector<double>& b) {
    return relative_error<double>(a, b);
}
double relative_error(const Modes& a, const Modes& b) { return relative_error<cplx>(a.c, b.c); }

constexpr double TOL = 1e-13;

// The modes with each coefficient formed as the sums form it from their
// input: times (0, omega_k) for a spanwise derivative, times the row's
// factor for a derivative sum still to be divided by the masses.
Modes spanwise_derivative(Modes m, const std::vector<double>& omegas) {
    for (int k = 0; k < m.columns; ++k)
        for (long g = 0; g < m.rows; ++g) m.at(g, k) = cplx(0.0, omegas[static_cast<size_t>(k)]) * m.at(g, k);
    return m;
}
Modes row_scaled(Modes m, const std::vector<double>& factor) {
    for (int k = 0; k < m.columns; ++k)
        for (long g = 0; g < m.rows; ++g) m.at(g, k) *= factor[static_cast<size_t>(g)];
    return m;
}

class SpanwiseTransforms : public ::testing::TestWithParam<Planes> {};
class DirectSpanwiseSums : public ::testing::TestWithParam<Planes> {};

// The direct sums as the advection term runs them: over the row blocks of
// each vector on one team, backward from the modes (as they are, as a
// spanwise derivative and as a derivative sum scaled by row), forward with
// the scale 1/L into the stored columns.
TEST_P(DirectSpanwiseSums, MatchTheDiscreteFourierSums) {
    const int L = GetParam().length(), K = GetParam().modes();
    ASSERT_LE(K, adv::SUMS_MOST_MODES);
    adv::SpanwiseSums sums;
    sums.make(L, K);
    ASSERT_EQ(sums.length, L);
    ASSERT_EQ(sums.modes, K);
    std::vector<double> omegas(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k) omegas[static_cast<size_t>(k)] = 1.3 * k;   // span 2 pi / 1.3
    auto backward = [&](const adv::SumsInput& in, long rows) {
        std::vector<double> x(static_cast<size_t>(L * rows));
        const long blocks[] = {rows};
        adv::over_row_blocks(blocks, adv::SUMS_BLOCK, L, [&](int, long first, long last) {
            adv::sums_backward(sums, in, rows, x.data(), first / adv::SUMS_BLOCK,
                               (last + adv::SUMS_BLOCK - 1) / adv::SUMS_BLOCK);
        });
        return x;
    };
    auto forward = [&](const std::vector<double>& x, long rows) {
        Modes c{rows, K, std::vector<cplx>(static_cast<size_t>(rows * K), cplx(NAN, NAN))};
        const long blocks[] = {rows};
        adv::over_row_blocks(blocks, adv::SUMS_BLOCK, L, [&](int, long first, long last) {
            adv::sums_forward(sums, x.data(), rows, c.c.data(), 1.0 / L, first / adv::SUMS_BLOCK,
                              (last + adv::SUMS_BLOCK - 1) / adv::SUMS_BLOCK);
        });
        return c;
    };
    for (long rows : ROW_COUNTS) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        const Modes m = random_modes(rows, K, 7 + rows);
        std::vector<double> factor(static_cast<size_t>(rows));
        for (long g = 0; g < rows; ++g) factor[static_cast<size_t>(g)] = 0.5 + 0.01 * g;

        const std::vector<double> x = backward({m.c.data(), nullptr, nullptr}, rows);
        EXPECT_LT(relative_error(x, planes_of(m, L)), TOL) << "backward";
        EXPECT_LT(relative_error(backward({m.c.data(), nullptr, omegas.data()}, rows),
                                 planes_of(spanwise_derivative(m, omegas), L)),
                  TOL)
            << "backward of the spanwise derivative";
        EXPECT_LT(relative_error(backward({m.c.data(), factor.data(), nullptr}, rows),
                                 planes_of(row_scaled(m, factor), L)),
                  TOL)
            << "backward of rows scaled";

        const std::vector<double> planes = random_planes(rows, L, 11 + rows);
        EXPECT_LT(relative_error(forward(planes, rows), modes_of(planes, rows, L, K)), TOL) << "forward";
        EXPECT_LT(relative_error(forward(x, rows), m), TOL) << "round trip";

        // The sums promise the same bits on every vector width: the two-lane
        // kernels, which a processor with wider vectors never runs unless
        // forced, against each wider one the processor has.
        std::vector<double> narrow_x, narrow_dz;
        Modes narrow_c{};
        {
            const core::ForcedLanes two(2);
            ASSERT_TRUE(two.held);
            narrow_x = backward({m.c.data(), factor.data(), nullptr}, rows);
            narrow_dz = backward({m.c.data(), nullptr, omegas.data()}, rows);
            narrow_c = forward(planes, rows);
        }
        for (int w : {4, 8}) {
            if (!core::has_lanes(w)) continue;
            const core::ForcedLanes wide(w);
            SCOPED_TRACE(std::to_string(w) + " lanes");
            EXPECT_EQ(backward({m.c.data(), factor.data(), nullptr}, rows), narrow_x);
            EXPECT_EQ(backward({m.c.data(), nullptr, omegas.data()}, rows), narrow_dz);
            EXPECT_EQ(forward(planes, rows).c, narrow_c.c);
        }
    }
}

// The library's real-data plans of row blocks as the advection term runs
// them for long rows not numbered alike: backward from a vector of NADV
// columns whose columns above the stored modes hold whatever an earlier
// transform left (they must not count), forward unscaled, times 1/L as the
// kept columns are returned.
TEST_P(SpanwiseTransforms, LibraryRowBlocksMatchTheDiscreteFourierSums) {
    const int L = GetParam().length(), K = GetParam().modes();
    for (long rows : ROW_COUNTS) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        adv::RowBlockPlans<fft::RealDftPlan> plans;
        ASSERT_TRUE(plans.make(L, rows));
        const Modes m = random_modes(rows, K, 3 + rows);
        std::vector<cplx> vec(static_cast<size_t>(L * rows), cplx(1e3, -2e3));
        std::copy(m.c.begin(), m.c.end(), vec.begin());
        std::vector<double> x(static_cast<size_t>(L * rows));
        const long blocks[] = {rows};
        adv::over_row_blocks(blocks, adv::TRANSFORM_ROWS, L, [&](int, long first, long last) {
            adv::stored_modes_backward(plans, K, vec.data(), x.data(), first, last);
        });
        EXPECT_LT(relative_error(x, planes_of(m, L)), TOL) << "backward";

        auto forward = [&](const std::vector<double>& planes) {
            std::vector<cplx> out(static_cast<size_t>(L * rows), cplx(NAN, NAN));
            adv::over_row_blocks(blocks, adv::TRANSFORM_ROWS, L, [&](int, long first, long last) {
                plans.of(first, last).forward_unscaled(planes.data() + first, out.data() + first);
            });
            Modes c{rows, K, std::vector<cplx>(out.begin(), out.begin() + rows * K)};
            for (cplx& v : c.c) v = adv::scale(v, 1.0 / L);
            return c;
        };
        const std::vector<double> planes = random_planes(rows, L, 5 + rows);
        EXPECT_LT(relative_error(forward(planes), modes_of(planes, rows, L, K)), TOL) << "forward";
        EXPECT_LT(relative_error(forward(x), m), TOL) << "round trip";
    }
}

// The complex plans of row blocks on the full layout of the transform
// vectors (se_fourier_advect.hpp): column k + 1 mode k, column L - k + 1 its
// conjugate, zero between; the planes come out real, and the forward
// transform (scaled by 1/L) gives the stored modes back in columns 1..K
// with the mirrors again above and nothing in the band.
TEST_P(SpanwiseTransforms, ComplexRowBlocksOfTheFullLayoutMatchTheDiscreteFourierSums) {
    const int L = GetParam().length(), K = GetParam().modes();
    for (long rows : ROW_COUNTS) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        adv::RowBlockPlans<fft::DftPlan> plans;
        ASSERT_TRUE(plans.make(L, rows));
        const Modes m = random_modes(rows, K, 13 + rows);
        Modes full{rows, L, std::vector<cplx>(static_cast<size_t>(L * rows), cplx(0.0, 0.0))};
        for (long g = 0; g < rows; ++g)
            for (int k = 0; k < K; ++k) {
                full.at(g, k) = m.at(g, k);
                if (k > 0) full.at(g, L - k) = std::conj(m.at(g, k));
            }
        std::vector<cplx> vec = full.c;
        const long blocks[] = {rows};
        adv::over_row_blocks(blocks, adv::TRANSFORM_ROWS, L, [&](int, long first, long last) {
            plans.of(first, last).backward(vec.data() + first);
        });
        const std::vector<double> want = planes_of(m, L);
        std::vector<cplx> want_c(want.begin(), want.end());
        EXPECT_LT(relative_error<cplx>(vec, want_c), TOL) << "backward";

        adv::over_row_blocks(blocks, adv::TRANSFORM_ROWS, L, [&](int, long first, long last) {
            plans.of(first, last).forward(vec.data() + first);
        });
        EXPECT_LT(relative_error<cplx>(vec, full.c), TOL) << "round trip";
    }
}

std::string case_name(const ::testing::TestParamInfo<Planes>& info) {
    return "L" + std::to_string(info.param.length()) + "_K" + std::to_string(info.param.modes());
}
// The direct sums serve rows of up to SUMS_MOST_MODES stored modes.
std::vector<Planes> direct_sums_table() {
    std::vector<Planes> t = plane_table();
    std::erase_if(t, [](const Planes& c) { return c.modes() > adv::SUMS_MOST_MODES; });
    return t;
}

INSTANTIATE_TEST_SUITE_P(PlaneCounts, SpanwiseTransforms, ::testing::ValuesIn(plane_table()), case_name);
INSTANTIATE_TEST_SUITE_P(PlaneCounts, DirectSpanwiseSums, ::testing::ValuesIn(direct_sums_table()), case_name);

} // namespace
