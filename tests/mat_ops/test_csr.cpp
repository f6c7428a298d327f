// CSR storage, products, dense conversion and sums.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <omp.h>
#include <vector>

#include "fixtures.hpp"
#include "operators/mat_ops.hpp"
#include "platform/sparse_blas.hpp"

using namespace mat_ops;

namespace {

// Builds small compressed-row matrices and checks storage, growth, products, dense conversion,
// sums and in-order filling. Row starts and columns count from 1: ROWINDEX(r) is the position of
// row r's first entry, and the last row start is one past the final entry. The arrays may be
// longer than the entries they hold, so the helpers read the used length from the row starts and
// the capacity from the array sizes. A matrix goes through INIT_CSR before its rows are set, and
// an in-order filler needs finish() before its row starts are read. Output vectors often start as
// NaN, so a kernel that adds to old contents instead of assigning would show.
std::vector<int> rowindex_of(const CSR_MATRIX& A) { return {A.ROWINDEX.begin(), A.ROWINDEX.end()}; }
// The last row start is one past the final entry, hence the minus one: starts {1, 3, 4} mean 3
// entries. It works for zero rows too, where the single start 1 gives 0, but ROWINDEX must be
// allocated.
int used(const CSR_MATRIX& A) { return A.ROWINDEX(A.ROWINDEX.size()) - 1; }
// Allocated length, which can exceed used(). Values and columns are parallel arrays and have to
// grow together, so each capacity query also checks that their sizes agree.
long capacity(const CSR_MATRIX& A) {
    EXPECT_EQ(A.VAL.size(), A.COL.size());
    return A.VAL.size();
}
// Row r as (column, value) pairs.
std::vector<std::pair<int, double>> row_of(const CSR_MATRIX& A, int r) {
    // Entries come out in storage order, neither sorted nor merged, so comparisons against this
    // list also pin column order and repeated columns. Equal neighbouring row starts give an empty
    // list.
    std::vector<std::pair<int, double>> out;
    for (int k = A.ROWINDEX(r); k < A.ROWINDEX(r + 1); ++k) out.emplace_back(A.COL(k), A.VAL(k));
    return out;
}
// Without values, each entry gets 100 * r + c, which encodes where it belongs: row 3, column 2
// holds 302. An entry moved to the wrong place is then recognisable by its value. An empty column
// list sets an empty row.
void set_row(CSR_MATRIX& A, int r, std::vector<int> cols, std::vector<double> vals = {}) {
    if (vals.empty())
        for (int c : cols) vals.push_back(100.0 * r + c);
    SET_ROW_CSR(A, r, cols, vals);
}
// Columns 1 to n in order, one-based like the matrices; n = 0 gives an empty list.
std::vector<int> iota_cols(int n) {
    std::vector<int> c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) c[static_cast<size_t>(i)] = i + 1;
    return c;
}

// The 2-row example: rows (1: 1.0, 2: 2.0) and (2: 3.0).
CSR_MATRIX example_a() {
    CSR_MATRIX A;
    INIT_CSR(A, 2);
    set_row(A, 1, {1, 2}, {1.0, 2.0});
    set_row(A, 2, {2}, {3.0});
    // Trimming leaves the capacity at exactly the 3 entries. The growth test relies on this matrix
    // having no spare position.
    TRIM_CSR(A);
    return A;
}

} // namespace

// ---- storage -------------------------------------------------------------------

TEST(CsrStorage, InitGivesEmptyRowsAndMinimumCapacity) {
    struct Case { int n; std::optional<int> hint; long cap; };
    // 1023 is a floor for the capacity: hints of 10, 0 and -5 are raised to it, as is a missing
    // hint, while 5000 is taken as it is. The case with no rows still has one row start.
    for (const Case& c : {Case{0, std::nullopt, 1023}, Case{4, std::nullopt, 1023}, Case{4, 10, 1023},
                          Case{4, 0, 1023}, Case{4, -5, 1023}, Case{4, 5000, 5000}}) {
        CSR_MATRIX A;
        INIT_CSR(A, c.n, c.hint);
        // n + 1 starts, each 1, describe n empty rows, so a fresh matrix can be read before a row
        // is set.
        EXPECT_EQ(rowindex_of(A), std::vector<int>(static_cast<size_t>(c.n) + 1, 1));
        EXPECT_EQ(capacity(A), c.cap);
        EXPECT_EQ(used(A), 0);
    }
}

TEST(CsrStorage, SettingRowsMovesLaterRows) {
    CSR_MATRIX A;
    INIT_CSR(A, 3);
    set_row(A, 1, {1, 2});
    set_row(A, 2, {});
    set_row(A, 3, {1, 2, 3});
    // Row 1 takes positions 1 and 2, the empty row 2 starts and ends at 3, and row 3 takes 3 to 5,
    // which puts the end marker at 6.
    EXPECT_EQ(rowindex_of(A), (std::vector<int>{1, 3, 3, 6}));
    EXPECT_EQ(used(A), 5);

    set_row(A, 1, {1, 2, 3, 4});  // grows: row 3 moves to positions 5..7
    EXPECT_EQ(rowindex_of(A), (std::vector<int>{1, 5, 5, 8}));
    EXPECT_EQ(row_of(A, 3), (std::vector<std::pair<int, double>>{{1, 301.0}, {2, 302.0}, {3, 303.0}}));
    // Reads the array directly: row 3 now starts at 5, so its first entry, 301, must have been
    // moved there and not just be reachable through a changed row start.
    EXPECT_EQ(A.VAL(5), 301.0);

    set_row(A, 1, {});  // empties row 1: later rows move to the front
    EXPECT_EQ(rowindex_of(A), (std::vector<int>{1, 1, 1, 4}));
    EXPECT_EQ(row_of(A, 3).front(), (std::pair<int, double>{1, 301.0}));

    // Shrinking the last row from three entries to one moves nothing behind it, but the end marker
    // has to drop by two.
    set_row(A, 3, {2}, {7.0});  // set again: the last call wins
    set_row(A, 2, {3, 1}, {5.0, 6.0});  // any order, columns kept as given
    EXPECT_EQ(row_of(A, 2), (std::vector<std::pair<int, double>>{{3, 5.0}, {1, 6.0}}));
    EXPECT_EQ(row_of(A, 3), (std::vector<std::pair<int, double>>{{2, 7.0}}));
    set_row(A, 1, {2, 2}, {1.0, 2.0});  // repeats stored as given
    EXPECT_EQ(row_of(A, 1), (std::vector<std::pair<int, double>>{{2, 1.0}, {2, 2.0}}));
    // Lengths 2, 2 and 1 give the starts 1, 3, 5 and the end marker 6, even though the rows were
    // set in the order 3, 2, 1.
    EXPECT_EQ(rowindex_of(A), (std::vector<int>{1, 3, 5, 6}));
}

TEST(CsrStorage, GrowthSteps) {
    // Capacity 1023 with 1000 used: 23 more fill it exactly, which still grows.
    {
        CSR_MATRIX A;
        INIT_CSR(A, 2);
        // 1000 entries stay below 1023, so the first capacity is kept.
        set_row(A, 1, iota_cols(1000));
        EXPECT_EQ(capacity(A), 1023);
        set_row(A, 2, iota_cols(23));
        // 1000 + 23 reaches 1023 exactly and one step of 1023 is added, giving 2046. Capacity
        // therefore stays above the used length after a row is set.
        EXPECT_EQ(capacity(A), 2046);
        EXPECT_EQ(used(A), 1023);
        // Growth must carry the old entries over: the last one of row 1 is still 100 * 1 + 1000 =
        // 1100.
        EXPECT_EQ(row_of(A, 1).back(), (std::pair<int, double>{1000, 1100.0}));
    }
    // One row of 5000 entries grows by the amount needed.
    {
        CSR_MATRIX A;
        INIT_CSR(A, 1);
        set_row(A, 1, iota_cols(5000));
        // A single step of 1023 would give 2046, too little for this row, so the need decides:
        // 5000 entries plus one spare position.
        EXPECT_EQ(capacity(A), 5001);
        EXPECT_EQ(row_of(A, 1)[4999], (std::pair<int, double>{5000, 5100.0}));
    }
    // A trimmed matrix grows by 1023 on a same-length rewrite.
    {
        CSR_MATRIX A = example_a();
        EXPECT_EQ(capacity(A), 3);
        EXPECT_EQ(rowindex_of(A), (std::vector<int>{1, 3, 4}));
        // Row 2 keeps its single entry and the used length stays 3, but that equals the trimmed
        // capacity, which counts as full. The rewrite therefore grows the storage to 3 + 1023 =
        // 1026.
        set_row(A, 2, {1}, {9.0});
        EXPECT_EQ(capacity(A), 3 + 1023);
        EXPECT_EQ(row_of(A, 1), (std::vector<std::pair<int, double>>{{1, 1.0}, {2, 2.0}}));
    }
}

TEST(CsrStorage, ReallocateTrimAndFlush) {
    CSR_MATRIX A;
    INIT_CSR(A, 3);
    set_row(A, 2, {4, 5});
    REALLOCATE_CSR(A, 100);
    // The argument is an increment and not a new size: 1023 + 100 = 1123. Row starts and entries
    // stay as they were.
    EXPECT_EQ(capacity(A), 1123);
    EXPECT_EQ(rowindex_of(A), (std::vector<int>{1, 1, 3, 3}));
    EXPECT_EQ(row_of(A, 2), (std::vector<std::pair<int, double>>{{4, 204.0}, {5, 205.0}}));
    REALLOCATE_CSR(A, -5000);  // never below the used length
    // 1123 - 5000 would be negative; the result is held at the two entries in use, so a large
    // negative increment acts as a trim.
    EXPECT_EQ(capacity(A), 2);
    // Makes spare room first, so that the call without an increment has something to trim away.
    REALLOCATE_CSR(A, 10);
    REALLOCATE_CSR(A);  // without an increment: trim
    EXPECT_EQ(capacity(A), 2);
    EXPECT_EQ(row_of(A, 2), (std::vector<std::pair<int, double>>{{4, 204.0}, {5, 205.0}}));

    // The system's own arrays serve as row and vector arguments.
    core::Array<int, 1> cols(2);
    core::Array<double, 1> vals(2), x(5), y(3);
    cols(1) = 1;
    cols(2) = 5;
    vals(1) = 2.0;
    vals(2) = 3.0;
    // The matrix is full at 2 entries here, so this call also has to grow it before storing
    // columns 1 and 5 of row 3.
    SET_ROW_CSR(A, 3, cols, vals);
    x.fill(1.0);
    MATMUL_CSR_VECT(A, x, 3, y);
    // With x all ones, each result is a row sum: 2 + 3 = 5 for row 3 and 204 + 205 = 409 for row
    // 2, which shows that row 2 survived the growth.
    EXPECT_EQ(y(3), 5.0);
    EXPECT_EQ(y(2), 409.0);

    CSR_MATRIX E;
    INIT_CSR(E, 4);
    TRIM_CSR(E);
    // A trimmed empty matrix keeps allocated arrays of length zero. This separates it from a
    // flushed one, whose arrays are not allocated at all.
    EXPECT_TRUE(E.VAL.is_allocated());
    EXPECT_EQ(capacity(E), 0);
    EXPECT_EQ(rowindex_of(E), (std::vector<int>{1, 1, 1, 1, 1}));

    FLUSH_CSR(A);
    EXPECT_FALSE(A.VAL.is_allocated() || A.COL.is_allocated() || A.ROWINDEX.is_allocated());
    FLUSH_CSR(A);  // harmless twice
    // A flushed matrix can be set up again with another row count and hint; nothing of the earlier
    // shape remains.
    INIT_CSR(A, 7, 2000);
    EXPECT_EQ(A.ROWINDEX.size(), 8);
    EXPECT_EQ(capacity(A), 2000);
    INIT_CSR(A, 2);  // storage still held: replaced
    EXPECT_EQ(A.ROWINDEX.size(), 3);
}

// ---- products and dense conversion ----------------------------------------------

TEST(CsrProducts, MatrixVector) {
    const CSR_MATRIX A = example_a();
    // NaN survives any addition, so finite results prove that the product assigns y and does not
    // add to it.
    std::vector<double> y(2, std::numeric_limits<double>::quiet_NaN());
    MATMUL_CSR_VECT(A, std::vector<double>{1.0, 1.0}, 2, y);
    EXPECT_EQ(y, (std::vector<double>{3.0, 3.0}));
    MATMUL_CSR_VECT(A, std::vector<double>{1.0, 10.0}, 2, y);
    // Row 1 gives 1 * 1 + 2 * 10 = 21 and row 2 gives 3 * 10 = 30. Unequal x values reveal a
    // swapped column, which the product with ones cannot.
    EXPECT_EQ(y, (std::vector<double>{21.0, 30.0}));
    std::vector<double> y1(1);
    // The row count limits the product: y1 has room for row 1 alone, so row 2 must be neither
    // computed nor written.
    MATMUL_CSR_VECT(A, std::vector<double>{1.0, 10.0}, 1, y1);
    EXPECT_EQ(y1[0], 21.0);

    // Rectangular (columns up to 3), an empty row, a repeated column.
    CSR_MATRIX R;
    // Row 2 is never set and stays empty; its result must still be written, as 0.
    INIT_CSR(R, 3);
    set_row(R, 1, {3, 1}, {2.0, 1.0});
    set_row(R, 3, {2, 2}, {5.0, 7.0});
    std::vector<double> z(3, std::numeric_limits<double>::quiet_NaN());
    MATMUL_CSR_VECT(R, std::vector<double>{1.0, 10.0, 100.0}, 3, z);
    // Row 1 is 2 * 100 + 1 * 1 = 201, with its columns out of order. Row 3 uses column 2 twice,
    // and both entries count: (5 + 7) * 10 = 120.
    EXPECT_EQ(z, (std::vector<double>{201.0, 0.0, 120.0}));
}

TEST(CsrProducts, RowScalingHasExactSizeAndKeepsPattern) {
    const CSR_MATRIX A = example_a();
    // Each row is multiplied by its own diagonal entry: row 1 by 10 gives 10 and 20, row 2 by 100
    // gives 300.
    CSR_MATRIX R = MATMUL_DIAG_CSR(std::vector<double>{10.0, 100.0}, A, 2);
    EXPECT_EQ(rowindex_of(R), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ((std::vector<int>(R.COL.begin(), R.COL.end())), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ((std::vector<double>(R.VAL.begin(), R.VAL.end())), (std::vector<double>{10.0, 20.0, 300.0}));
    // The result is sized by its entries and not by the 1023 floor of INIT_CSR.
    EXPECT_EQ(R.VAL.size(), 3);
    EXPECT_EQ(R.COL.size(), 3);
    // The scaling works on a new matrix; the source values must be unchanged.
    EXPECT_EQ((std::vector<double>(A.VAL.begin(), A.VAL.end())), (std::vector<double>{1.0, 2.0, 3.0}));

    CSR_MATRIX Z = MATMUL_DIAG_CSR(std::vector<double>{0.0, 1.0}, A, 2);
    // A zero factor leaves stored zeros. The pattern depends on A alone, so code that matches
    // positions between A and its scaled form keeps working.
    EXPECT_EQ(row_of(Z, 1), (std::vector<std::pair<int, double>>{{1, 0.0}, {2, 0.0}}));
    FLUSH_CSR(Z);

    CSR_MATRIX Top = MATMUL_DIAG_CSR(std::vector<double>{2.0}, A, 1);  // first row only
    EXPECT_EQ(rowindex_of(Top), (std::vector<int>{1, 3}));
    EXPECT_EQ(Top.VAL.size(), 2);
}

TEST(CsrProducts, DenseConversionAssignsAndClears) {
    const CSR_MATRIX A = example_a();
    core::Array<double, 2> B(2, 2);
    // A filler that is no valid result: a position still holding -9 would show that the conversion
    // wrote only the stored entries.
    B.fill(-9.0);
    MAT_CONV_CSR_TO_REAL_MATRIX(A, B, 2);
    // The dense array is stored column by column, so the list reads (1,1), (2,1), (1,2), (2,2).
    // The 0 at (2,1) has no stored entry and comes from the clearing.
    EXPECT_EQ((std::vector<double>(B.begin(), B.end())), (std::vector<double>{1.0, 0.0, 2.0, 3.0}));

    core::Array<double, 2> B3(3, 3);
    B3.fill(-9.0);
    // The array is larger than the two rows converted. The whole array is cleared, so its third
    // row and column become 0 as well.
    MAT_CONV_CSR_TO_REAL_MATRIX(A, B3, 2);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(B3(3, k), 0.0);
        EXPECT_EQ(B3(k, 3), 0.0);
    }
    EXPECT_EQ(B3(2, 2), 3.0);

    CSR_MATRIX R;
    INIT_CSR(R, 2);
    set_row(R, 2, {2, 2}, {5.0, 7.0});
    MAT_CONV_CSR_TO_REAL_MATRIX(R, B, 2);
    // Repeated columns are assigned one after the other and the later value stays: 7, not 5 + 7 =
    // 12. The matrix-vector product differs here, since it adds both.
    EXPECT_EQ(B(2, 2), 7.0);
}

// The kernels standing in for the platform sparse BLAS.
TEST(SparseBlas, MatrixVectorWritesEveryRow) {
    // 3 x 3 with an empty middle row; y starts as NaN.
    const std::vector<double> val{1.0, 2.0, 3.0, 4.0};
    // One-based starts: row 1 holds 1 and 2 in columns 1 and 3, row 2 is empty (3 to 3), and row 3
    // holds 3 and 4 in columns 2 and 3.
    const std::vector<int> rowindex{1, 3, 3, 5}, col{1, 3, 2, 3};
    const std::vector<double> x{1.0, 10.0, 100.0};
    std::vector<double> y(3, std::numeric_limits<double>::quiet_NaN());
    sparse_blas::csr_gemv('N', 3, val.data(), rowindex.data(), col.data(), x.data(), y.data());
    // Row 1 gives 1 * 1 + 2 * 100 = 201, and row 3 gives 3 * 10 + 4 * 100 = 430.
    EXPECT_EQ(y, (std::vector<double>{201.0, 0.0, 430.0}));
    // The transposed product scatters each row over y, so it has to clear y first. Fresh NaN makes
    // a missing clear visible.
    std::fill(y.begin(), y.end(), std::numeric_limits<double>::quiet_NaN());
    sparse_blas::csr_gemv('T', 3, val.data(), rowindex.data(), col.data(), x.data(), y.data());
    // Column sums weighted by x: column 2 gets 3 * 100 = 300, and column 3 gets 2 * 1 + 4 * 100 =
    // 402.
    EXPECT_EQ(y, (std::vector<double>{1.0, 300.0, 402.0}));
}

TEST(SparseBlas, SparseTimesDenseMatchesDenseProduct) {
    // A: 4 x 4 element-like operator; B and C 4 x 3 dense.
    const fx::Dense d = fx::grid_laplacian(2, 0.5, 0.3);
    // Passing false stores the matrix in full, not as one triangle; the general products below
    // need the entries on both sides of the diagonal.
    const CSR_MATRIX A = fx::to_csr(d, false);
    const int m = 4, n = 3;
    std::vector<double> b(static_cast<size_t>(m * n));
    // Fixed, irregular values, so the run is repeatable and a mix-up of rows and columns of B
    // changes the result.
    for (int i = 0; i < m * n; ++i) b[static_cast<size_t>(i)] = std::cos(0.7 * i);
    auto dense_at_b = [&](int i, int j) {  // (A^T B)(i, j)
        double s = 0.0;
        for (int r = 1; r <= m; ++r) s += d(r, i) * b[static_cast<size_t>((r - 1) + (j - 1) * m)];
        return s;
    };
    // Reference for the untransposed product. It differs from the other lambda only in reading
    // d(i, r) instead of d(r, i).
    auto dense_a_b = [&](int i, int j) {  // (A B)(i, j)
        double s = 0.0;
        for (int r = 1; r <= m; ++r) s += d(i, r) * b[static_cast<size_t>((r - 1) + (j - 1) * m)];
        return s;
    };
    // The calls below pass row beginnings and row ends as two arrays. Both are ROWINDEX, the
    // second shifted by one, since a row ends where the next one starts.
    const char descr[] = "G     ";
    std::vector<double> c(static_cast<size_t>(m * n), std::numeric_limits<double>::quiet_NaN());
    // beta 0 assigns: the NaN never reaches the result.
    sparse_blas::csr_mm('T', m, n, m, 1.0, descr, A.VAL.data(), A.COL.data(), A.ROWINDEX.data(),
                        A.ROWINDEX.data() + 1, b.data(), m, 0.0, c.data(), m);
    // The kernel may add its terms in another order than the reference sum, hence a tolerance
    // instead of equality.
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) EXPECT_NEAR(c[static_cast<size_t>((i - 1) + (j - 1) * m)], dense_at_b(i, j), 1e-14);
    // beta 1 accumulates a second term.
    sparse_blas::csr_mm('T', m, n, m, 1.0, descr, A.VAL.data(), A.COL.data(), A.ROWINDEX.data(),
                        A.ROWINDEX.data() + 1, b.data(), m, 1.0, c.data(), m);
    // c already holds A^T B, so adding the same product with beta 1 must give exactly twice the
    // reference, up to rounding.
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i)
            EXPECT_NEAR(c[static_cast<size_t>((i - 1) + (j - 1) * m)], 2.0 * dense_at_b(i, j), 1e-14);
    // Untransposed, alpha 2 and beta 0.5.
    std::vector<double> c2(static_cast<size_t>(m * n), 4.0);
    sparse_blas::csr_mm('N', m, n, m, 2.0, descr, A.VAL.data(), A.COL.data(), A.ROWINDEX.data(),
                        A.ROWINDEX.data() + 1, b.data(), m, 0.5, c2.data(), m);
    // Each entry starts at 4: beta 0.5 turns that into 2, and alpha 2 doubles the product, hence 2
    // + 2 (A B).
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i)
            EXPECT_NEAR(c2[static_cast<size_t>((i - 1) + (j - 1) * m)], 2.0 + 2.0 * dense_a_b(i, j), 1e-14);
}

TEST(SparseBlas, ConcurrentProductsOnOneMatrixAgree) {
    const fx::Dense d = fx::grid_laplacian(12, 0.1, 0.2);
    const CSR_MATRIX A = fx::to_csr(d, false);
    const int n = d.n;
    const std::vector<double> x = fx::test_rhs(n);
    std::vector<double> serial(static_cast<size_t>(n));
    // A result computed before the threads start is the reference for all of them.
    MATMUL_CSR_VECT(A, x, n, serial);
    // Threads share the matrix and x for reading but have one output vector each, so a difference
    // can only come from state inside the product.
    std::vector<std::vector<double>> out(8, std::vector<double>(static_cast<size_t>(n)));
#pragma omp parallel for num_threads(8) schedule(static)
    // Eight iterations on eight threads give each thread one; the 50 repeats make it likelier that
    // the products overlap in time.
    for (int t = 0; t < 8; ++t)
        for (int rep = 0; rep < 50; ++rep) MATMUL_CSR_VECT(A, x, n, out[static_cast<size_t>(t)]);
    // Compared bit for bit: the order of summation within a row must not depend on what other
    // threads do.
    for (const auto& o : out) EXPECT_EQ(o, serial);
}

// ---- sums ------------------------------------------------------------------------

namespace {
// List element 0 becomes row 1, hence the + 1 below. Rows beyond the list stay empty as INIT_CSR
// left them, and columns are stored as given, repeats and order included.
CSR_MATRIX rows_matrix(int nrows, const std::vector<std::vector<std::pair<int, double>>>& rows) {
    CSR_MATRIX A;
    INIT_CSR(A, nrows);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<int> c;
        std::vector<double> v;
        for (auto [col, val] : rows[r]) { c.push_back(col); v.push_back(val); }
        SET_ROW_CSR(A, static_cast<int>(r) + 1, c, v);
    }
    return A;
}
using Row = std::vector<std::pair<int, double>>;
} // namespace

TEST(CsrSums, TwoTermRowCases) {
    // Each row of A and B is one case of the sum.
    const CSR_MATRIX A = rows_matrix(7, {{{2, 1.0}},           // disjoint
                                         {{3, 2.0}},           // cancellation
                                         {{4, 0.0}},           // stored zero
                                         {{7, 1.0}, {1, 2.0}}, // unsorted operand row
                                         {},                   // empty in both
                                         {{2, 1.0}, {2, 5.0}}, // repeat in A: later wins
                                         {{3, 1.0}}});         // repeat in B: sum with the later
    const CSR_MATRIX B = rows_matrix(7, {{{5, 3.0}},
                                         {{3, -2.0}},
                                         {},
                                         {{4, 1.0}},
                                         {},
                                         {},
                                         {{3, 10.0}, {3, 20.0}}});
    CSR_MATRIX C;
    // 7 is the number of rows summed and 8 the number of columns, which must cover the largest
    // column number in either operand, here 7.
    CSR_PLUS_CSR(A, B, C, 7, 8);
    EXPECT_EQ(row_of(C, 1), (Row{{2, 1.0}, {5, 3.0}}));
    // 2 + -2 cancels, yet the entry stays: the pattern of a sum is the union of the operands'
    // patterns, whatever the values.
    EXPECT_EQ(row_of(C, 2), (Row{{3, 0.0}}));
    EXPECT_EQ(row_of(C, 3), (Row{{4, 0.0}}));
    // Columns come out ascending although A gives 7 before 1, so an operand need not be sorted
    // while the result is.
    EXPECT_EQ(row_of(C, 4), (Row{{1, 2.0}, {4, 1.0}, {7, 1.0}}));
    EXPECT_EQ(row_of(C, 5), Row{});
    EXPECT_EQ(row_of(C, 6), (Row{{2, 5.0}}));
    // The repeat in B counts once, with its later value: 1 + 20 = 21 and not 1 + 10 + 20 = 31.
    EXPECT_EQ(row_of(C, 7), (Row{{3, 21.0}}));
    EXPECT_EQ(capacity(C), 1023);  // not trimmed

    // Fewer rows than the operands: extra rows ignored.
    CSR_MATRIX C2;
    CSR_PLUS_CSR(A, B, C2, 2, 8, 5000);
    // Two rows need three row starts; the operands' seven rows do not set the size of the result.
    EXPECT_EQ(C2.ROWINDEX.size(), 3);
    EXPECT_EQ(capacity(C2), 5000);
    CSR_MATRIX C0;
    CSR_PLUS_CSR(A, B, C0, 0, 8);
    // Zero rows still give a valid matrix with the single row start 1.
    EXPECT_EQ(rowindex_of(C0), std::vector<int>{1});
}

TEST(CsrSums, ThreeTermsAddInOrderAndGrow) {
    // (A + B) + C, rounded after each addition: (1 + 1e-16) + -1 = 0, not 1e-16.
    const CSR_MATRIX A = rows_matrix(1, {{{1, 1.0}, {2, 1e-16}}});
    const CSR_MATRIX B = rows_matrix(1, {{{1, 1e-16}, {2, 1.0}}});
    const CSR_MATRIX C = rows_matrix(1, {{{1, -1.0}, {3, 4.0}, {2, -1.0}}});
    CSR_MATRIX D;
    // The third operand lists its columns as 1, 3, 2, so this call also shows that the three-term
    // sum sorts its result.
    CSR_PLUS_CSR_PLUS_CSR(A, B, C, D, 1, 3);
    EXPECT_EQ(row_of(D, 1), (Row{{1, (1.0 + 1e-16) + -1.0}, {2, (1e-16 + 1.0) + -1.0}, {3, 4.0}}));
    // 1e-16 is less than half the spacing of doubles at 1, so 1 + 1e-16 rounds to 1 and -1 leaves
    // exactly 0. Adding B and C first would leave a tiny remainder.
    EXPECT_EQ(row_of(D, 1)[0].second, 0.0);

    // More entries than the hint and than 1023: the result grows, rows complete.
    const int n = 60;
    CSR_MATRIX dense1, dense2, dense3;
    INIT_CSR(dense1, n);
    INIT_CSR(dense2, n);
    INIT_CSR(dense3, n);
    for (int r = 1; r <= n; ++r) {
        std::vector<int> odd, even, all;
        // Odd columns go to the first matrix, even ones to the second and every column to the
        // third, so each row of the sum is full although no two-way overlap covers it.
        for (int c = 1; c <= n; ++c) (c % 2 ? odd : even).push_back(c), all.push_back(c);
        SET_ROW_CSR(dense1, r, odd, std::vector<double>(odd.size(), 1.0));
        SET_ROW_CSR(dense2, r, even, std::vector<double>(even.size(), 2.0));
        SET_ROW_CSR(dense3, r, all, std::vector<double>(all.size(), 0.5));
    }
    CSR_MATRIX S;
    CSR_PLUS_CSR_PLUS_CSR(dense1, dense2, dense3, S, n, n, 100);
    // 60 * 60 = 3600 entries, far beyond the hint of 100 and the floor of 1023, so the storage has
    // to grow while rows are being added.
    EXPECT_EQ(used(S), n * n);
    EXPECT_GE(capacity(S), n * n);
    for (int r = 1; r <= n; ++r) {
        const Row row = row_of(S, r);
        // Stops here on a wrong length, because the loop below indexes the row up to n - 1.
        ASSERT_EQ(row.size(), static_cast<size_t>(n));
        // Odd columns sum to 1 + 0.5 = 1.5 and even ones to 2 + 0.5 = 2.5. Column c must sit at
        // index c - 1, which also proves the order.
        for (int c = 1; c <= n; ++c) EXPECT_EQ(row[static_cast<size_t>(c - 1)], (std::pair<int, double>{c, c % 2 ? 1.5 : 2.5}));
    }
}

// ---- filling in row order ------------------------------------------------------

// Filling rows in increasing order leaves the rows, row starts and entries
// that SET_ROW_CSR calls leave, skipped rows included, whatever the growth.
TEST(CsrRowFiller, MatchesSetRowCallsInRowOrder) {
    struct Case {
        const char* name;
        int rows;
        std::optional<int> hint;
        std::vector<int> lengths;  // entries of each row given; -1: row skipped
    };
    // A length of 0 sets an empty row explicitly, while -1 makes no call at all; both must end
    // with equal row starts. The growing case holds 40 * 300 = 12000 entries, and the last one
    // needs 6000 where 5000 are allocated.
    const std::vector<Case> cases = {
        {"no rows set", 4, std::nullopt, {-1, -1, -1, -1}},
        {"first and last rows skipped", 5, std::nullopt, {-1, 3, 0, 2, -1}},
        {"within the first capacity", 3, 10, {1, 2, 3}},
        {"grows several times", 40, std::nullopt, std::vector<int>(40, 300)},
        {"one row beyond the capacity at once", 2, 5000, {6000, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSR_MATRIX by_set, filled;
        INIT_CSR(by_set, c.rows, c.hint);
        INIT_CSR(filled, c.rows, c.hint);
        // The filler works on a matrix that INIT_CSR has already set up, and rows must then be
        // given in increasing order.
        CSR_ROW_FILLER filler(filled);
        for (int r = 1; r <= c.rows; ++r) {
            const int len = c.lengths[static_cast<size_t>(r - 1)];
            if (len < 0) continue;
            std::vector<int> cols = iota_cols(len);
            std::vector<double> vals;
            // Values depend on row and column, such as 0.5 * 2 - 3 = -2 for row 2, column 3, so a
            // misplaced entry is noticed.
            for (int col : cols) vals.push_back(0.5 * r - col);
            SET_ROW_CSR(by_set, r, cols, vals);
            filler.set_row(r, cols, vals);
            // During filling only the end marker is compared; the starts of skipped and later rows
            // are compared after finish().
            EXPECT_EQ(filled.ROWINDEX(c.rows + 1), by_set.ROWINDEX(c.rows + 1)) << "end marker after row " << r;
            EXPECT_GE(capacity(filled), used(filled));
        }
        // Settles the row starts, including those of skipped rows at the end, and so has to come
        // before the matrix is read row by row.
        filler.finish();
        EXPECT_EQ(rowindex_of(filled), rowindex_of(by_set));
        // The two ways of filling may leave different spare capacity. Trimming both makes the
        // whole arrays comparable.
        TRIM_CSR(by_set);
        TRIM_CSR(filled);
        EXPECT_EQ(std::vector<int>(filled.COL.begin(), filled.COL.end()),
                  std::vector<int>(by_set.COL.begin(), by_set.COL.end()));
        EXPECT_EQ(std::vector<double>(filled.VAL.begin(), filled.VAL.end()),
                  std::vector<double>(by_set.VAL.begin(), by_set.VAL.end()));
    }
}

// Growth at least doubles the storage: filling n entries one small row at a
// time reallocates only logarithmically often.
TEST(CsrRowFiller, StorageGrowsAtLeastTwofold) {
    CSR_MATRIX A;
    // 200000 rows of 5 entries make a million entries, enough for a fixed growth step to show as a
    // large count of reallocations.
    const int nrows = 200000;
    INIT_CSR(A, nrows);
    CSR_ROW_FILLER filler(A);
    const std::vector<int> cols = {1, 2, 3, 4, 5};
    const std::vector<double> vals = {1.0, 2.0, 3.0, 4.0, 5.0};
    int growths = 0;
    long last_capacity = capacity(A);
    for (int r = 1; r <= nrows; ++r) {
        filler.set_row(r, cols, vals);
        if (capacity(A) != last_capacity) {
            // Measured from the capacity after the previous change, so every single growth has to
            // double and not just the average.
            EXPECT_GE(capacity(A), 2 * last_capacity);
            last_capacity = capacity(A);
            ++growths;
        }
    }
    filler.finish();
    EXPECT_EQ(used(A), 5 * nrows);
    // Starting at 1023, ten doublings give 1023 * 1024 = 1047552, which covers the million
    // entries. The limit of 11 leaves room for one more.
    EXPECT_LE(growths, 11);
    EXPECT_EQ(row_of(A, nrows).back(), (std::pair<int, double>{5, 5.0}));
}
