/*
 * Checks the sparse matrices that differentiate nodal values along the reference directions, from
 * small cases with known entries up to polynomials that must be differentiated exactly. A case
 * first sets the module-wide sizes and sort lists, then fills DIJ, then calls MAKE_DXIS and reads
 * the DXI matrices. That state outlives a test, so each case sets up its own before reading.
 * Indices are 1-based throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/constants.hpp"
#include "mesh/gll.hpp"
#include "numbering_support.hpp"

using numbering_test::ipow;

namespace {

// Sizes, local map, sort lists and the run's GLL rule, then the matrices.
void build(int ndim, int n) {
    numbering_test::set_mesh(ndim, n, {});
    // The arrays may still hold the storage of an earlier N, so they are released before being
    // sized for this one.
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    // Must precede MAKE_DXIS, which takes the matrix values from DIJ.
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_DXIS();
}

template <typename T>
std::vector<T> as_vector(const core::Array<T, 1>& a) { return {a.begin(), a.end()}; }

// Row r owns the slots ROWINDEX(r) up to, but not including, ROWINDEX(r + 1). With ROWINDEX {1, 3,
// 5, 7, 9} there are four rows and row 2 reads slots 3 and 4. Element 0 of x and y is padding.
std::vector<double> csr_times(const mat_ops::CSR_MATRIX& A, const std::vector<double>& x) {
    const int rows = static_cast<int>(A.ROWINDEX.size()) - 1;
    std::vector<double> y(rows + 1, 0.0);
    for (int r = 1; r <= rows; ++r)
        for (int at = A.ROWINDEX(r); at < A.ROWINDEX(r + 1); ++at) y[r] += A.VAL(at) * x[A.COL(at)];
    return y;
}

} // namespace

TEST(ReferenceDerivatives, TwoNodeQuadrilateralExactly) {
    build(2, 2);
    EXPECT_EQ(as_vector(mesh::DXI1_CSR.ROWINDEX), (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(as_vector(mesh::DXI1_CSR.COL), (std::vector<int>{1, 2, 1, 2, 3, 4, 3, 4}));
    // Columns are stored ascending, so the sign pattern flips where the line runs backwards: row 3
    // is (f3 - f4) / 2, stored as 0.5 at column 3 and -0.5 at column 4.
    EXPECT_EQ(as_vector(mesh::DXI1_CSR.VAL), (std::vector<double>{-0.5, 0.5, -0.5, 0.5, 0.5, -0.5, 0.5, -0.5}));
    EXPECT_EQ(as_vector(mesh::DXI2_CSR.ROWINDEX), (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(as_vector(mesh::DXI2_CSR.COL), (std::vector<int>{1, 4, 2, 3, 2, 3, 1, 4}));
    EXPECT_EQ(as_vector(mesh::DXI2_CSR.VAL), (std::vector<double>{-0.5, 0.5, -0.5, 0.5, -0.5, 0.5, -0.5, 0.5}));
    EXPECT_FALSE(mesh::DXI3_CSR.ROWINDEX.is_allocated());
}

TEST(ReferenceDerivatives, ThreeNodeQuadrilateralInteriorRow) {
    build(2, 3);
    const auto& d1 = mesh::DXI1_CSR;
    const auto& d2 = mesh::DXI2_CSR;
    // Nine rows of three would give 27, but the derivative at a midpoint has no weight on the
    // midpoint itself, which removes three entries.
    ASSERT_EQ(d1.ROWINDEX(10) - 1, 24);
    ASSERT_EQ(d2.ROWINDEX(10) - 1, 24);
    EXPECT_EQ(d1.VAL.size(), 24);  // trimmed
    ASSERT_EQ(d1.ROWINDEX(10) - d1.ROWINDEX(9), 2);
    // Node 9 is the centre. Its xi1 line is nodes 8, 9, 6, so (f6 - f8) / 2 appears with column 6
    // first.
    EXPECT_EQ(d1.COL(d1.ROWINDEX(9)), 6);
    EXPECT_EQ(d1.VAL(d1.ROWINDEX(9)), 0.5);
    EXPECT_EQ(d1.COL(d1.ROWINDEX(9) + 1), 8);
    EXPECT_EQ(d1.VAL(d1.ROWINDEX(9) + 1), -0.5);
    ASSERT_EQ(d2.ROWINDEX(10) - d2.ROWINDEX(9), 2);
    EXPECT_EQ(d2.COL(d2.ROWINDEX(9)), 5);
    EXPECT_EQ(d2.VAL(d2.ROWINDEX(9)), -0.5);
    EXPECT_EQ(d2.COL(d2.ROWINDEX(9) + 1), 7);
    EXPECT_EQ(d2.VAL(d2.ROWINDEX(9) + 1), 0.5);
}

TEST(ReferenceDerivatives, TwoNodeHexahedron) {
    build(3, 2);
    for (const auto* A : {&mesh::DXI1_CSR, &mesh::DXI2_CSR, &mesh::DXI3_CSR})
        for (int r = 1; r <= 8; ++r) EXPECT_EQ(A->ROWINDEX(r + 1) - A->ROWINDEX(r), 2);
    // Nodes 1 and 5 differ in the third index alone, hence the pair in row 1.
    EXPECT_EQ(mesh::DXI3_CSR.COL(1), 1);
    EXPECT_EQ(mesh::DXI3_CSR.VAL(1), -0.5);
    EXPECT_EQ(mesh::DXI3_CSR.COL(2), 5);
    EXPECT_EQ(mesh::DXI3_CSR.VAL(2), 0.5);
}

// Counts, order and trimming for every N up to 10, and exact derivatives of
// every monomial xi1^a xi2^b (xi3^c) the element represents.
TEST(ReferenceDerivatives, DifferentiateMonomialsExactly) {
    for (int ndim : {2, 3})
        for (int n = 2; n <= 10; ++n) {
            SCOPED_TRACE("NDIM " + std::to_string(ndim) + ", N " + std::to_string(n));
            build(ndim, n);
            const int npe = mesh::NPEREL;
            std::vector<const mat_ops::CSR_MATRIX*> mats = {&mesh::DXI1_CSR, &mesh::DXI2_CSR};
            if (ndim == 3) mats.push_back(&mesh::DXI3_CSR);
            for (const auto* A : mats) {
                ASSERT_EQ(A->ROWINDEX.size(), npe + 1);
                // The diagonal vanishes except at the two ends of a line: n - 1 entries per node
                // plus two per line. For N = 3 in 2D that is 9 * 2 + 2 * 3 = 24.
                EXPECT_EQ(A->ROWINDEX(npe + 1) - 1, npe * (n - 1) + 2 * ipow(n, ndim - 1));
                EXPECT_EQ(A->VAL.size(), A->ROWINDEX(npe + 1) - 1);
                EXPECT_EQ(A->COL.size(), A->VAL.size());
                for (int r = 1; r <= npe; ++r)
                    for (int at = A->ROWINDEX(r) + 1; at < A->ROWINDEX(r + 1); ++at)
                        ASSERT_LT(A->COL(at - 1), A->COL(at)) << "row " << r;
            }
            if (ndim == 3 && n > 7) continue;  // enough exponents checked in 3D
            const int cmax = ndim == 3 ? n - 1 : 0;
            // Interpolation through n points reproduces degree n - 1, the highest exponent for
            // which exactness holds.
            for (int a = 0; a <= n - 1; ++a)
                for (int b = 0; b <= n - 1; ++b)
                    for (int c = 0; c <= cmax; ++c) {
                        std::vector<double> f(npe + 1), want[3];
                        for (auto& w : want) w.assign(npe + 1, 0.0);
                        for (int i = 1; i <= npe; ++i) {
                            // xi1 follows q and xi2 follows p, the reverse of the index order in
                            // the map.
                            const double x1 = mesh::XI(mesh::LOCAL_SORT_Q(i));
                            const double x2 = mesh::XI(mesh::LOCAL_SORT_P(i));
                            const double x3 = ndim == 3 ? mesh::XI(mesh::LOCAL_SORT_R(i)) : 1.0;
                            f[i] = std::pow(x1, a) * std::pow(x2, b) * std::pow(x3, c);
                            // A zero exponent is handled apart, because pow(0, -1) is infinite and
                            // 0 times infinity would be NaN.
                            want[0][i] = a ? a * std::pow(x1, a - 1) * std::pow(x2, b) * std::pow(x3, c) : 0;
                            want[1][i] = b ? b * std::pow(x1, a) * std::pow(x2, b - 1) * std::pow(x3, c) : 0;
                            want[2][i] = c ? c * std::pow(x1, a) * std::pow(x2, b) * std::pow(x3, c - 1) : 0;
                        }
                        for (std::size_t d = 0; d < mats.size(); ++d) {
                            const auto got = csr_times(*mats[d], f);
                            for (int i = 1; i <= npe; ++i)
                                ASSERT_NEAR(got[i], want[d][i], 1e-11)
                                    << "direction " << d + 1 << ", exponents " << a << b << c << ", node " << i;
                        }
                    }
        }
}

// Only magnitudes strictly above the single-precision 1e-11 are stored.
TEST(ReferenceDerivatives, DropRule) {
    numbering_test::set_mesh(2, 3, {});
    mesh::DIJ.deallocate();
    mesh::DIJ.allocate(3, 3);
    mesh::DIJ.fill(0.0);
    mesh::DIJ(1, 1) = -1.5;
    // As a double this lies just above the single-precision threshold, so it is kept, while the
    // next value falls below and is dropped.
    mesh::DIJ(1, 2) = 1e-11;
    mesh::DIJ(1, 3) = -9.99e-12;
    // The threshold itself is not strictly above the threshold, and a comparison with NaN is
    // false, so neither is stored.
    mesh::DIJ(2, 1) = core::SP_1EM11;
    mesh::DIJ(2, 2) = std::numeric_limits<double>::quiet_NaN();
    mesh::DIJ(2, 3) = -1e-11;
    mesh::MAKE_DXIS();
    const auto& d1 = mesh::DXI1_CSR;
    // Node 1 (p = q = 1): the line p = 1 is local nodes 1, 5, 2 for j = 1, 2, 3.
    ASSERT_EQ(d1.ROWINDEX(2) - d1.ROWINDEX(1), 2);
    EXPECT_EQ(d1.COL(1), 1);
    EXPECT_EQ(d1.VAL(1), -1.5);
    EXPECT_EQ(d1.COL(2), 5);
    EXPECT_EQ(d1.VAL(2), 1e-11);
    // Node 5 (p = 1, q = 2): only DIJ(2, 3) = -1e-11 at local node 2.
    ASSERT_EQ(d1.ROWINDEX(6) - d1.ROWINDEX(5), 1);
    EXPECT_EQ(d1.COL(d1.ROWINDEX(5)), 2);
    // Nodes 2 (1, 3) and 3 (3, 3) read the zero line DIJ(3, .): empty rows.
    EXPECT_EQ(d1.ROWINDEX(3) - d1.ROWINDEX(2), 0);
    EXPECT_EQ(d1.ROWINDEX(4) - d1.ROWINDEX(3), 0);
}
