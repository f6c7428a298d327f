// The spanwise transform layer against a direct evaluation of the sums, over
// the lengths and batch counts that Fourier runs use.
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "platform/fft.hpp"

namespace {

using cplx = std::complex<double>;
constexpr double PI = std::numbers::pi;

struct Shape {
    int L;
    int M;
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << "L" << s.L << "_M" << s.M; }

// Seven lengths times three row counts give 21 cases. Odd and even L are both present because real
// transforms treat them differently: only even L has a middle coefficient that is its own
// conjugate partner.
std::vector<Shape> shapes() {
    std::vector<Shape> s;
    for (int L : {3, 4, 6, 7, 10, 12, 24})
        for (int M : {1, 5, 17}) s.push_back({L, M});
    return s;
}

// Deterministic values of size about 1 with no structure.
std::vector<cplx> sample(int L, int M) {
    // The cast comes first so that the product is formed in size_t rather than in int.
    std::vector<cplx> v(static_cast<size_t>(L) * M);
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = cplx(std::sin(1.3 * k + 0.2) + 0.1 * k / v.size(), std::cos(0.7 * k * k + 1.1));
    return v;
}

// Row i, column p of the (M x L) table.
cplx& at(std::vector<cplx>& v, int M, int i, int p) { return v[static_cast<size_t>(p - 1) * M + (i - 1)]; }

// Stricter than ==: memcmp tells +0.0 from -0.0 and accepts equal NaN patterns. The size check
// comes first, so memcmp never reads past the shorter vector.
bool same_bits(const std::vector<cplx>& a, const std::vector<cplx>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cplx)) == 0;
}

class DftTable : public ::testing::TestWithParam<Shape> {};

TEST_P(DftTable, MatchesDirectSumsAndInverts) {
    const auto [L, M] = GetParam();
    fft::DftPlan plan;
    ASSERT_TRUE(plan.create(L, M));
    // Exact comparison is fair here, since 1.0 / L is a single correctly rounded division.
    EXPECT_EQ(plan.forward_scale(), 1.0 / L);

    std::vector<cplx> f = sample(L, M);
    const std::vector<cplx> input = f;
    // The transform works in place, so the sums below need the untouched copy of the input.
    plan.forward(f.data());
    std::vector<cplx> in_copy = input;
    double err = 0.0;
    for (int i = 1; i <= M; ++i)
        for (int k = 0; k < L; ++k) {
            // Wavenumber k counts from 0 but is stored in column k + 1, and plane p sits at angle
            // 2 pi (p - 1) / L. For L = 4, k = 1, p = 2 the factor is exp(-i pi / 2) = -i.
            // Dividing the sum by L matches the scale that forward applies.
            cplx sum = 0.0;
            for (int p = 1; p <= L; ++p)
                sum += at(in_copy, M, i, p) * std::polar(1.0, -2.0 * PI * k * (p - 1) / L);
            err = std::max(err, std::abs(sum / static_cast<double>(L) - at(f, M, i, k + 1)));
        }
    EXPECT_LT(err, 1e-13) << "L = " << L << ", M = " << M;

    // All of the 1/L sits in the forward direction, so forward followed by backward gives the
    // input itself. A second factor in backward would return input / L.
    plan.backward(f.data());
    double back = 0.0;
    for (size_t k = 0; k < f.size(); ++k) back = std::max(back, std::abs(f[k] - input[k]));
    EXPECT_LT(back, 1e-14) << "L = " << L << ", M = " << M;
}

TEST_P(DftTable, BatchEqualsSingleTransformsBitForBit) {
    const auto [L, M] = GetParam();
    fft::DftPlan batch, single;
    ASSERT_TRUE(batch.create(L, M));
    ASSERT_TRUE(single.create(L, 1));
    for (bool forward : {true, false}) {
        std::vector<cplx> all = sample(L, M);
        std::vector<cplx> rows = all;
        // The two directions start from the same sample, not from each other's result, so a
        // difference in one cannot hide in the other.
        forward ? batch.forward(all.data()) : batch.backward(all.data());
        for (int i = 1; i <= M; ++i) {
            // A row is not contiguous in the table: its planes lie M entries apart, for M = 5 and
            // i = 2 at indices 1, 6, 11 and so on. It is gathered into a dense array for the
            // one-row plan, then scattered back into the same places.
            std::vector<cplx> one(L);
            for (int p = 1; p <= L; ++p) one[p - 1] = at(rows, M, i, p);
            forward ? single.forward(one.data()) : single.backward(one.data());
            for (int p = 1; p <= L; ++p) at(rows, M, i, p) = one[p - 1];
        }
        EXPECT_TRUE(same_bits(all, rows)) << "L = " << L << ", M = " << M << (forward ? " forward" : " backward");
    }
}

TEST_P(DftTable, PlaneProfilesLandInTheirSlots) {
    const auto [L, M] = GetParam();
    fft::DftPlan plan;
    ASSERT_TRUE(plan.create(L, M));
    // Row i holds a constant, a cosine or a sine over the planes.
    std::vector<cplx> f(static_cast<size_t>(L) * M);
    for (int i = 1; i <= M; ++i)
        for (int p = 1; p <= L; ++p) {
            const double z = 2.0 * PI * (p - 1) / L;
            // Rows cycle through three profiles: i = 1, 4, 7 hold the constant 1.5 + i, i = 2, 5,
            // 8 the cosine, and i = 3, 6, 9 the sine. Differing constants would also show rows
            // that had been swapped.
            at(f, M, i, p) = i % 3 == 1 ? cplx(1.5 + i, 0.0) : i % 3 == 2 ? cplx(std::cos(z), 0.0) : cplx(std::sin(z), 0.0);
        }
    plan.forward(f.data());
    for (int i = 1; i <= M; ++i)
        for (int s = 1; s <= L; ++s) {
            cplx expect = 0.0;
            if (i % 3 == 1 && s == 1) expect = 1.5 + i;
            // cos z is half of exp(iz) plus half of exp(-iz). The first is wavenumber 1 in slot 2,
            // the second wavenumber -1, which wraps to L - 1 in slot L. The two slots differ
            // because L is at least 3.
            if (i % 3 == 2 && (s == 2 || s == L)) expect = 0.5;
            // sin z is (exp(iz) - exp(-iz)) / 2i, and 1 / 2i is -0.5i. Slot 2 therefore gets -0.5i
            // and slot L the opposite sign, which also pins down the sign of the exponent in
            // forward.
            if (i % 3 == 0 && s == 2) expect = cplx(0.0, -0.5);
            if (i % 3 == 0 && s == L) expect = cplx(0.0, 0.5);
            // The bound grows with the row's own constant: row 17 holds 18.5 and is allowed
            // 1.95e-14.
            EXPECT_NEAR(at(f, M, i, s).real(), expect.real(), 1e-15 * (2.5 + i)) << L << " " << i << " " << s;
            EXPECT_NEAR(at(f, M, i, s).imag(), expect.imag(), 1e-15 * (2.5 + i)) << L << " " << i << " " << s;
        }
}

TEST_P(DftTable, RepeatedPlansAndRunsGiveIdenticalBits) {
    const auto [L, M] = GetParam();
    std::vector<cplx> a = sample(L, M), b = a;
    {
        // The inner scope destroys the first plan before the second is created, so equal bits
        // cannot come from both runs sharing one live plan.
        fft::DftPlan p;
        ASSERT_TRUE(p.create(L, M));
        p.forward(a.data());
        p.backward(a.data());
    }
    fft::DftPlan q;
    ASSERT_TRUE(q.create(L, M));
    q.forward(b.data());
    q.backward(b.data());
    EXPECT_TRUE(same_bits(a, b));
}

// The suite's TEST_P cases further down run over these shapes too, since GoogleTest expands
// instantiations only after all tests are registered. The generator builds names such as L12_M5,
// because a test name may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, DftTable, ::testing::ValuesIn(shapes()),
                         [](const auto& info) {
                             return "L" + std::to_string(info.param.L) + "_M" + std::to_string(info.param.M);
                         });

// Plans of a block of rows (the table's column distance as stride): each
// block transforms its rows exactly as the whole-table plan does (complex),
// or to rounding (real rows), and leaves the other rows alone.
TEST_P(DftTable, RowBlocksTransformTheirRowsOnly) {
    const auto [L, M] = GetParam();
    if (M < 3) GTEST_SKIP() << "one row";
    // M = 5 gives first = 1 and rows = 3, so rows 2 to 4 are transformed. M = 17 gives first = 5
    // and rows = 11, so rows 6 to 16. At least one row stays outside on each side, while M = 1
    // would give rows = 0 and is skipped above.
    const int first = M / 3, rows = M - M / 3 - 1;   // rows first+1 .. first+rows of 1..M
    fft::DftPlan whole, block;
    ASSERT_TRUE(whole.create(L, M));
    ASSERT_TRUE(block.create(L, rows, M));
    EXPECT_EQ(block.stride(), M);
    EXPECT_EQ(whole.stride(), M);
    for (bool forward : {true, false}) {
        std::vector<cplx> all = sample(L, M), part = all, input = all;
        forward ? whole.forward(all.data()) : whole.backward(all.data());
        // Shifting the pointer by first makes row first + 1 of the table the block's row 1. The
        // stride M then steps from plane to plane of the full table.
        forward ? block.forward(part.data() + first) : block.backward(part.data() + first);
        for (int i = 1; i <= M; ++i)
            for (int p = 1; p <= L; ++p) {
                const bool inside = i > first && i <= first + rows;
                // Rows inside must match the whole-table result bit for bit, and rows outside must
                // still hold their input.
                const cplx want = inside ? at(all, M, i, p) : at(input, M, i, p);
                EXPECT_EQ(std::memcmp(&at(part, M, i, p), &want, sizeof(cplx)), 0) << i << " " << p;
            }
    }
    fft::RealDftPlan real_whole, real_block;
    ASSERT_TRUE(real_whole.create(L, M));
    ASSERT_TRUE(real_block.create(L, rows, M));
    std::vector<double> values(static_cast<size_t>(L) * M);
    for (size_t k = 0; k < values.size(); ++k) values[k] = std::sin(0.9 * k + 0.3);
    // Both outputs start with the marker (5, 5), so a write to a row outside the block can be
    // seen.
    std::vector<cplx> all(values.size(), cplx(5.0, 5.0)), part = all;
    real_whole.forward_unscaled(values.data(), all.data());
    real_block.forward_unscaled(values.data() + first, part.data() + first);
    for (int i = 1; i <= M; ++i)
        for (int k = 1; k <= L / 2 + 1; ++k) {
            const bool inside = i > first && i <= first + rows;
            if (inside)
                EXPECT_NEAR(std::abs(at(part, M, i, k) - at(all, M, i, k)), 0.0, 1e-13 * L);
            else
                EXPECT_EQ(at(part, M, i, k), cplx(5.0, 5.0));
        }
}

TEST(DftPlan, RefusesAStrideBelowTheCount) {
    fft::DftPlan p;
    // With a stride of 4 and 5 rows, row 5 of one plane would fall on row 1 of the next.
    EXPECT_FALSE(p.create(6, 5, 4));
    // The count is only 2 here, but 2^30 planes at a stride of 2^40 span 2^70 entries, beyond
    // 64-bit indices. The stride has to enter the size check, not just the count.
    EXPECT_FALSE(p.create(1 << 30, 2, std::int64_t{1} << 40));
    EXPECT_TRUE(p.create(6, 5, 5));
    fft::RealDftPlan r;
    EXPECT_FALSE(r.create(6, 5, 4));
    // A stride larger than the count is accepted and leaves a gap of 7 entries between planes.
    EXPECT_TRUE(r.create(6, 2, 9));
    EXPECT_EQ(r.stride(), 9);
}

TEST(DftPlan, RefusesSizesOutOfRangeAndReleases) {
    fft::DftPlan p;
    EXPECT_FALSE(p.create(0, 5));
    EXPECT_FALSE(p.create(6, 0));
    EXPECT_FALSE(p.create(1 << 30, std::int64_t{1} << 40));
    EXPECT_FALSE(p.is_ready());
    ASSERT_TRUE(p.create(6, 5));
    ASSERT_TRUE(p.create(10, 3));   // replaces the first pair
    EXPECT_EQ(p.length(), 10);
    EXPECT_EQ(p.count(), 3);
    // Moving hands the plan over, and the source reports itself as not ready instead of still
    // claiming it.
    fft::DftPlan moved = std::move(p);
    EXPECT_FALSE(p.is_ready());
    EXPECT_TRUE(moved.is_ready());
    moved.release();
    EXPECT_FALSE(moved.is_ready());
}

TEST(DftPlan, ConcurrentExecutionOnDistinctArraysMatchesSerial) {
    fft::DftPlan p;
    ASSERT_TRUE(p.create(24, 17));
    // The copy is taken before any transform, so both sets start from the same data.
    std::vector<std::vector<cplx>> serial(4, sample(24, 17)), threaded = serial;
    for (auto& v : serial) p.forward(v.data());
    std::vector<std::thread> team;
    // The threads share one plan and differ only in the array they transform. They hold references
    // to p and v, so they must be joined before either goes out of scope or is compared.
    for (auto& v : threaded) team.emplace_back([&p, &v] { p.forward(v.data()); });
    for (auto& t : team) t.join();
    for (size_t k = 0; k < serial.size(); ++k) EXPECT_TRUE(same_bits(serial[k], threaded[k]));
}

// Real rows: the backward transform of Hermitian coefficients (only the
// first L/2 + 1 columns given, the imaginary parts of c_0 and of c_{L/2}
// for even L set to garbage, which must not be read) equals the complex
// transform of the full Hermitian table; the unscaled forward transform
// gives those coefficients back times L; columns beyond L/2 + 1 are left
// alone.
TEST_P(DftTable, RealRowsMatchTheComplexTransformOfHermitianTables) {
    const auto [L, M] = GetParam();
    fft::RealDftPlan real;
    fft::DftPlan full;
    ASSERT_TRUE(real.create(L, M));
    ASSERT_TRUE(full.create(L, M));
    EXPECT_EQ(real.forward_scale(), 1.0 / L);
    const int half = L / 2 + 1;
    std::vector<cplx> table = sample(L, M);
    for (int i = 1; i <= M; ++i) {
        // Real plane values need c_k and c_{L-k} to be conjugates. Wavenumber 0 is its own partner
        // and must be real, as must L/2 for even L.
        at(table, M, i, 1) = cplx(at(table, M, i, 1).real(), 0.0);
        if (L % 2 == 0) at(table, M, i, L / 2 + 1) = cplx(at(table, M, i, L / 2 + 1).real(), 0.0);
        // Slot k holds wavenumber k - 1, whose partner L - k + 1 sits in slot L - k + 2. L = 6
        // pairs slots 2 and 6, then 3 and 5, leaving 4 as the middle; L = 7 pairs 2 with 7, 3 with
        // 6 and 4 with 5.
        for (int k = 2; k <= (L + 1) / 2; ++k) at(table, M, i, L - k + 2) = std::conj(at(table, M, i, k));
    }
    std::vector<cplx> planes = table;
    full.backward(planes.data());

    std::vector<cplx> given = table;
    for (int i = 1; i <= M; ++i) {
        at(given, M, i, 1) += cplx(0.0, 3.5);
        if (L % 2 == 0) at(given, M, i, L / 2 + 1) += cplx(0.0, -2.5);
        for (int p = half + 1; p <= L; ++p) at(given, M, i, p) = cplx(NAN, NAN);
    }
    std::vector<double> values(static_cast<size_t>(L) * M, NAN);
    real.backward(given.data(), values.data());
    double err = 0.0;
    for (size_t k = 0; k < values.size(); ++k) {
        err = std::max(err, std::abs(values[k] - planes[k].real()));
        // The full transform of a Hermitian table is real up to rounding, which is why comparing
        // real parts alone is enough.
        EXPECT_LT(std::abs(planes[k].imag()), 1e-13);
    }
    EXPECT_LT(err, 1e-13) << "L = " << L << ", M = " << M;

    // The forward transform must leave its real input untouched, and the copy lets that be checked
    // bit for bit.
    const std::vector<double> kept = values;
    std::vector<cplx> back(static_cast<size_t>(L) * M, cplx(7.0, 7.0));
    real.forward_unscaled(values.data(), back.data());
    EXPECT_EQ(std::memcmp(values.data(), kept.data(), values.size() * sizeof(double)), 0);
    double coef = 0.0;
    for (int i = 1; i <= M; ++i) {
        // The result is compared with table, not given: the garbage imaginary parts of given
        // cannot come back from real values. Multiplying by forward_scale removes the factor L.
        for (int k = 1; k <= half; ++k)
            coef = std::max(coef, std::abs(at(back, M, i, k) * real.forward_scale() - at(table, M, i, k)));
        for (int p = half + 1; p <= L; ++p) EXPECT_EQ(at(back, M, i, p), cplx(7.0, 7.0));
    }
    EXPECT_LT(coef, 1e-14) << "L = " << L << ", M = " << M;
}

TEST(RealDftPlan, RefusesSizesOutOfRangeAndReleases) {
    fft::RealDftPlan p;
    EXPECT_FALSE(p.create(0, 5));
    EXPECT_FALSE(p.create(6, 0));
    EXPECT_FALSE(p.create(1 << 30, std::int64_t{1} << 40));
    EXPECT_FALSE(p.is_ready());
    ASSERT_TRUE(p.create(6, 5));
    ASSERT_TRUE(p.create(10, 3));
    EXPECT_EQ(p.length(), 10);
    EXPECT_EQ(p.count(), 3);
    p.release();
    EXPECT_FALSE(p.is_ready());
}

} // namespace
