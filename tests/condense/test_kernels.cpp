// The element products of the condensed solves against plain products and
// against the order of terms that their header states, for every vector
// count the solves use and for block shapes that leave partial vectors and
// octets (odd sizes, sizes just past a multiple of 8), on every vector width
// the processor has.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/simd_lanes.hpp"
#include "operators/condense_kernels.hpp"

namespace {

namespace ck = condense_kernels;

std::vector<double> values(long n, double seed) {
    std::vector<double> v(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::sin(seed + 0.7 * static_cast<double>(i)) + 0.1;
    return v;
}

// The order of a dot product in octets: term i into lane i mod 8, lanes
// combined as ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)).
double octet_dot(const double* a, const double* x, int m) {
    double l[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < m; ++i) l[i % 8] = l[i % 8] + a[i] * x[i];
    return ((l[0] + l[4]) + (l[2] + l[6])) + ((l[1] + l[5]) + (l[3] + l[7]));
}

const int LANES[] = {2, 4, 8};

struct Shape {
    int m, n;
};
const Shape GENERAL[] = {{1, 1}, {3, 5}, {7, 1}, {9, 4}, {13, 17}, {25, 24}, {36, 28}, {49, 32}, {51, 33}, {121, 48}};
const Shape TALL[] = {{8, 1}, {8, 3}, {9, 5}, {15, 4}, {17, 9}, {49, 32}, {57, 31}, {121, 48}};
const int SYMMETRIC[] = {8, 9, 15, 16, 17, 25, 49, 63, 64, 65, 121};

template <int K>
void check_gemv(bool sub) {
    for (const Shape s : GENERAL) {
        const auto A = values(static_cast<long>(s.m) * s.n, 0.3);
        const int ldx = s.n + 3, ldy = s.m + 5;  // vectors apart, with a gap
        const auto x = values(static_cast<long>(K) * ldx, 1.1);
        const auto y0 = values(static_cast<long>(K) * ldy, 2.3);
        // The stated order, row by row; the gaps between the vectors keep
        // their values.
        std::vector<double> expect = y0;
        for (int k = 0; k < K; ++k)
            for (int i = 0; i < s.m; ++i) {
                double t = A[static_cast<size_t>(i)] * x[static_cast<size_t>(k * ldx)];
                for (int j = 1; j < s.n; ++j)
                    t += A[static_cast<size_t>(j) * s.m + i] * x[static_cast<size_t>(k * ldx + j)];
                double& e = expect[static_cast<size_t>(k * ldy + i)];
                e = sub ? e - t : t;
            }
        for (const int lanes : LANES) {
            const core::ForcedLanes forced(lanes);
            if (!forced.held) continue;
            std::vector<double> y = y0;
            if (sub) ck::gemv_sub<K>(s.m, s.n, A.data(), x.data(), ldx, y.data(), ldy, nullptr, 0);
            else ck::gemv<K>(s.m, s.n, A.data(), x.data(), ldx, y.data(), ldy, A.data(), 16);
            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_EQ(y[i], expect[i]) << (sub ? "gemv_sub<" : "gemv<") << K << "> " << s.m << "x" << s.n
                                           << " lanes " << lanes << " entry " << i;
        }
    }
}

// A plain product for the tolerance check: the kernels' sums must be the
// product itself, not merely some fixed order of some terms.
template <int K>
void check_gemtv() {
    for (const Shape s : TALL) {
        const auto B = values(static_cast<long>(s.m) * s.n, 0.9);
        const int ldx = s.m + 1, ldy = s.n + 2;
        const auto x = values(static_cast<long>(K) * ldx, 0.2);
        std::vector<double> expect(static_cast<size_t>(K) * ldy, -7.0), plain = expect;
        for (int k = 0; k < K; ++k)
            for (int j = 0; j < s.n; ++j) {
                const double* col = B.data() + static_cast<long>(j) * s.m;
                expect[static_cast<size_t>(k * ldy + j)] = octet_dot(col, x.data() + k * ldx, s.m);
                long double p = 0;
                for (int i = 0; i < s.m; ++i) p += static_cast<long double>(col[i]) * x[static_cast<size_t>(k * ldx + i)];
                plain[static_cast<size_t>(k * ldy + j)] = static_cast<double>(p);
            }
        std::vector<double> work(static_cast<size_t>(ck::work_size(K, s.m)));
        for (const int lanes : LANES) {
            const core::ForcedLanes forced(lanes);
            if (!forced.held) continue;
            std::vector<double> y(expect.size(), -7.0);
            ck::gemtv<K>(s.m, s.n, B.data(), x.data(), ldx, y.data(), ldy, work.data(), B.data(), 100);
            for (size_t i = 0; i < y.size(); ++i) {
                ASSERT_EQ(y[i], expect[i]) << "gemtv<" << K << "> " << s.m << "x" << s.n << " lanes " << lanes
                                           << " entry " << i;
                EXPECT_NEAR(y[i], plain[i], 1e-13 * s.m);
            }
        }
    }
}

template <int K>
void check_symv() {
    for (const int n : SYMMETRIC) {
        // A symmetric block and its stored lower triangle (then 8 zeros).
        std::vector<double> full(static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i)
                full[static_cast<size_t>(j) * n + i] = full[static_cast<size_t>(i) * n + j] =
                    std::cos(0.3 * i + 0.11 * j * j) + (i == j ? 2.0 : 0.0);
        std::vector<double> tri;
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) tri.push_back(full[static_cast<size_t>(j) * n + i]);
        tri.resize(static_cast<size_t>(ck::triangle_size(n)), 0.0);
        ASSERT_EQ(static_cast<long>(tri.size()), ck::triangle_size(n));
        const int ld = n + 1;
        const auto x = values(static_cast<long>(K) * ld, 0.5);
        std::vector<double> expect(static_cast<size_t>(K) * ld, 3.0), plain = expect;
        for (int k = 0; k < K; ++k) {
            const double* xk = x.data() + k * ld;
            for (int r = 0; r < n; ++r) {
                double s = 0.0;
                for (int j = 0; j <= r; ++j) s = s + full[static_cast<size_t>(j) * n + r] * xk[j];
                // The entries of column r below the diagonal, by their rows.
                double l[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                for (int i = r + 1; i < n; ++i) l[i % 8] = l[i % 8] + full[static_cast<size_t>(r) * n + i] * xk[i];
                expect[static_cast<size_t>(k * ld + r)] =
                    s + (((l[0] + l[4]) + (l[2] + l[6])) + ((l[1] + l[5]) + (l[3] + l[7])));
                long double p = 0;
                for (int j = 0; j < n; ++j) p += static_cast<long double>(full[static_cast<size_t>(j) * n + r]) * xk[j];
                plain[static_cast<size_t>(k * ld + r)] = static_cast<double>(p);
            }
        }
        std::vector<double> work(static_cast<size_t>(ck::work_size(K, n)));
        for (const int lanes : LANES) {
            const core::ForcedLanes forced(lanes);
            if (!forced.held) continue;
            std::vector<double> y(expect.size(), 3.0);
            ck::symv<K>(n, tri.data(), x.data(), ld, y.data(), ld, work.data(), tri.data(), 40);
            for (size_t i = 0; i < y.size(); ++i) {
                ASSERT_EQ(y[i], expect[i]) << "symv<" << K << "> n " << n << " lanes " << lanes << " entry " << i;
                EXPECT_NEAR(y[i], plain[i], 1e-13 * n * 3);
            }
        }
    }
}

TEST(CondensationKernels, GeneralProductsSumEachRowInColumnOrder) {
    for (const bool sub : {false, true}) {
        check_gemv<1>(sub);
        check_gemv<2>(sub);
        check_gemv<3>(sub);
        check_gemv<4>(sub);
        check_gemv<6>(sub);
    }
}

TEST(CondensationKernels, TransposedProductsAreOctetDotProducts) {
    check_gemtv<1>();
    check_gemtv<2>();
    check_gemtv<3>();
    check_gemtv<4>();
    check_gemtv<6>();
}

TEST(CondensationKernels, SymmetricProductsFromTheLowerTriangle) {
    check_symv<1>();
    check_symv<2>();
    check_symv<3>();
    check_symv<4>();
    check_symv<6>();
}

} // namespace
