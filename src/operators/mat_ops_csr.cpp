// CSR matrices: storage, products, dense conversion and sums.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "operators/mat_ops.hpp"
#include "platform/sparse_blas.hpp"

namespace mat_ops {

namespace {

// The operations check no argument in the normal build; the bounds-checked
// build aborts on a broken precondition, naming it.
#ifdef TARNO_BOUNDS_CHECK
[[noreturn]] void precondition_failure(const char* routine, const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: precondition violated: %s\n", routine, what);
    std::fflush(stderr);
    std::abort();
}
#define REQUIRE(cond, what)                                          \
    do {                                                             \
        if (!(cond)) precondition_failure(__func__, what);           \
    } while (0)
#else
#define REQUIRE(cond, what) ((void)0)
#endif

int rows_of(const CSR_MATRIX& A) { return static_cast<int>(A.ROWINDEX.size()) - 1; }

// Largest column number stored in rows 1..n (0 when there is none).
[[maybe_unused]] int max_column(const CSR_MATRIX& A, int n) {
    int m = 0;
    for (int k = A.ROWINDEX(1); k < A.ROWINDEX(n + 1); ++k) m = std::max(m, A.COL(k));
    return m;
}

// Replaces VAL and COL by arrays of nzmax entries holding the used entries.
void resize_entries(CSR_MATRIX& A, int nzmax) {
    const int nnz = A.ROWINDEX(rows_of(A) + 1) - 1;
    core::Array<double, 1> new_vals(nzmax);
    core::Array<int, 1> new_cols(nzmax);
    if (nnz > 0) {
        std::memcpy(new_vals.data(), A.VAL.data(), static_cast<size_t>(nnz) * sizeof(double));
        std::memcpy(new_cols.data(), A.COL.data(), static_cast<size_t>(nnz) * sizeof(int));
    }
    A.COL = std::move(new_cols);
    A.VAL = std::move(new_vals);
}

} // namespace

// ---- storage -----------------------------------------------------------------

void INIT_CSR(CSR_MATRIX& A, int n, std::optional<int> hint) {
    FLUSH_CSR(A);
    if (n + 1 > 0) {
        A.ROWINDEX.allocate(n + 1);
        A.ROWINDEX.fill(1);
    }
    const int capacity = hint ? std::max(*hint, CSR_MIN_CAPACITY) : CSR_MIN_CAPACITY;
    A.COL.allocate(capacity);
    A.VAL.allocate(capacity);
}

void SET_ROW_CSR(CSR_MATRIX& A, int row, std::span<const int> COLS, std::span<const double> VALS) {
    const int NEW_LEN = static_cast<int>(COLS.size());
    REQUIRE(VALS.size() >= COLS.size(), "fewer values than columns");
    const int NROWS = rows_of(A);
    REQUIRE(row >= 1 && row <= NROWS, "row number outside 1..rows");
    const int OLD_LEN = A.ROWINDEX(row + 1) - A.ROWINDEX(row);
    const int DIFF_LEN = NEW_LEN - OLD_LEN;

    // Grow when the end marker after the change would pass the capacity.
    const int end_marker = A.ROWINDEX(NROWS + 1) + DIFF_LEN;
    const int capacity = static_cast<int>(A.VAL.size());
    if (end_marker > capacity) REALLOCATE_CSR(A, std::max(CSR_MIN_CAPACITY, end_marker - capacity));

    // Move the later rows as one block.
    const int tail_first = A.ROWINDEX(row + 1);
    const int tail_len = A.ROWINDEX(NROWS + 1) - tail_first;
    if (DIFF_LEN != 0 && tail_len > 0) {
        double* v = A.VAL.data() - 1;
        int* c = A.COL.data() - 1;
        std::memmove(v + tail_first + DIFF_LEN, v + tail_first, static_cast<size_t>(tail_len) * sizeof(double));
        std::memmove(c + tail_first + DIFF_LEN, c + tail_first, static_cast<size_t>(tail_len) * sizeof(int));
    }
    if (DIFF_LEN != 0)
        for (int r = row + 1; r <= NROWS + 1; ++r) A.ROWINDEX(r) += DIFF_LEN;

    const int first = A.ROWINDEX(row);
    for (int k = 0; k < NEW_LEN; ++k) {
        A.VAL(first + k) = VALS[static_cast<size_t>(k)];
        A.COL(first + k) = COLS[static_cast<size_t>(k)];
    }
}

CSR_ROW_FILLER::CSR_ROW_FILLER(CSR_MATRIX& A) : A_(A), nrows_(rows_of(A)) {
    REQUIRE(nrows_ >= 0 && A.ROWINDEX(nrows_ + 1) == 1, "matrix not empty");
}

void CSR_ROW_FILLER::set_row(int row, std::span<const int> COLS, std::span<const double> VALS) {
    const int NEW_LEN = static_cast<int>(COLS.size());
    REQUIRE(VALS.size() >= COLS.size(), "fewer values than columns");
    REQUIRE(row > last_row_ && row <= nrows_, "row not after the last row set, or beyond the matrix");
    const int first = A_.ROWINDEX(nrows_ + 1); // current end marker
    // Skipped rows are empty: they start where this one does.
    for (int r = last_row_ + 2; r <= row; ++r) A_.ROWINDEX(r) = first;

    // Grow when the entries after the change would pass the capacity (the
    // end marker is one past the last entry), by at least the present
    // capacity, so that the copies made while growing add up to a few times
    // the final size (REALLOCATE_CSR reads the end marker, which is current).
    // Storage made for the exact count is filled without a copy.
    const int end_marker = first + NEW_LEN;
    const int capacity = static_cast<int>(A_.VAL.size());
    if (end_marker - 1 > capacity) {
        const long wanted = std::max({static_cast<long>(CSR_MIN_CAPACITY), static_cast<long>(end_marker) - capacity,
                                      static_cast<long>(capacity)});
        REALLOCATE_CSR(A_, static_cast<int>(std::min(wanted, static_cast<long>(INT_MAX) - capacity)));
    }

    for (int k = 0; k < NEW_LEN; ++k) {
        A_.VAL(first + k) = VALS[static_cast<size_t>(k)];
        A_.COL(first + k) = COLS[static_cast<size_t>(k)];
    }
    A_.ROWINDEX(row + 1) = end_marker;
    A_.ROWINDEX(nrows_ + 1) = end_marker;
    last_row_ = row;
}

void CSR_ROW_FILLER::finish() {
    const int end = A_.ROWINDEX(nrows_ + 1);
    for (int r = last_row_ + 2; r <= nrows_; ++r) A_.ROWINDEX(r) = end;
    last_row_ = nrows_;
}

void REALLOCATE_CSR(CSR_MATRIX& A, std::optional<int> increment) {
    const int NNONZEROS = A.ROWINDEX(rows_of(A) + 1) - 1;
    int NZMAX = NNONZEROS;
    if (increment) {
        const long grown = static_cast<long>(A.COL.size()) + *increment;
        if (grown >= NNONZEROS) NZMAX = static_cast<int>(grown);
    }
    // (Storage of that size already is kept: no copy.)
    if (A.VAL.size() == NZMAX && A.COL.size() == NZMAX) return;
    resize_entries(A, NZMAX);
}

void TRIM_CSR(CSR_MATRIX& A) { REALLOCATE_CSR(A); }

void FLUSH_CSR(CSR_MATRIX& A) {
    if (A.ROWINDEX.is_allocated()) A.ROWINDEX.deallocate();
    if (A.COL.is_allocated()) A.COL.deallocate();
    if (A.VAL.is_allocated()) A.VAL.deallocate();
}

// ---- products and dense conversion -------------------------------------------

void MATMUL_CSR_VECT(const CSR_MATRIX& A, std::span<const double> B, int n, std::span<double> result) {
    REQUIRE(n >= 0 && n <= rows_of(A), "row count beyond the matrix");
    REQUIRE(static_cast<long>(result.size()) >= n, "result shorter than the row count");
    REQUIRE(n == 0 || static_cast<long>(B.size()) >= max_column(A, n), "vector shorter than the largest column");
    if (n <= 0) return;
    sparse_blas::csr_gemv('N', n, A.VAL.data(), A.ROWINDEX.data(), A.COL.data(), B.data(), result.data());
}

CSR_MATRIX MATMUL_DIAG_CSR(std::span<const double> D, const CSR_MATRIX& A, int n) {
    REQUIRE(n >= 0 && n <= rows_of(A), "row count beyond the matrix");
    REQUIRE(static_cast<long>(D.size()) >= n, "scaling vector shorter than the row count");
    CSR_MATRIX R;
    R.ROWINDEX.allocate(n + 1);
    const int NNZ = A.ROWINDEX(n + 1) - 1;
    R.COL.allocate(NNZ);
    R.VAL.allocate(NNZ);
    for (int r = 1; r <= n + 1; ++r) R.ROWINDEX(r) = A.ROWINDEX(r);
    for (int k = 1; k <= NNZ; ++k) R.COL(k) = A.COL(k);
    for (int ROW = 1; ROW <= n; ++ROW) {
        const double d = D[static_cast<size_t>(ROW - 1)];
        for (int k = A.ROWINDEX(ROW); k < A.ROWINDEX(ROW + 1); ++k) R.VAL(k) = A.VAL(k) * d;
    }
    return R;
}

void MAT_CONV_CSR_TO_REAL_MATRIX(const CSR_MATRIX& A, double* B, int rows, int cols, int n) {
    REQUIRE(n >= 0 && n <= rows_of(A) && n <= rows, "row count beyond the matrix or the dense array");
    const long total = static_cast<long>(rows) * cols;
    for (long k = 0; k < total; ++k) B[k] = 0.0;
    for (int ROW = 1; ROW <= n; ++ROW)
        for (int k = A.ROWINDEX(ROW); k < A.ROWINDEX(ROW + 1); ++k) {
            const int c = A.COL(k);
            REQUIRE(c >= 1 && c <= cols, "column outside the dense array");
            B[(ROW - 1) + static_cast<long>(c - 1) * rows] = A.VAL(k);
        }
}

void MAT_CONV_CSR_TO_REAL_MATRIX(const CSR_MATRIX& A, core::Array<double, 2>& B, int n) {
    MAT_CONV_CSR_TO_REAL_MATRIX(A, B.data(), static_cast<int>(B.extent(1)), static_cast<int>(B.extent(2)), n);
}

// ---- sums ----------------------------------------------------------------------

namespace {

// Dense row workspaces of one call (columns 1..NCOLS).
struct RowWork {
    core::Array<bool, 1> MASK;
    core::Array<double, 1> VALS;     // the row as a dense vector
    core::Array<double, 1> SUMS;     // sums of the operand being added
    core::Array<double, 1> VALS_OUT; // packed values
    core::Array<int, 1> COLS_OUT;    // packed columns
    explicit RowWork(int ncols) : MASK(ncols), VALS(ncols), SUMS(ncols), VALS_OUT(ncols), COLS_OUT(ncols) {}

    void clear() {
        MASK.fill(false);
        VALS.fill(0.0);
    }
    // The first operand's row is assigned (a repeated column: the later wins).
    void scatter(const CSR_MATRIX& X, int row) {
        for (int p = X.ROWINDEX(row); p < X.ROWINDEX(row + 1); ++p) VALS(X.COL(p)) = X.VAL(p);
        for (int p = X.ROWINDEX(row); p < X.ROWINDEX(row + 1); ++p) MASK(X.COL(p)) = true;
    }
    // A further operand's row is added: every sum is formed from the row as it
    // stood before this operand, then stored (a repeated column: the sum with
    // the later entry wins).
    void add(const CSR_MATRIX& X, int row) {
        for (int p = X.ROWINDEX(row); p < X.ROWINDEX(row + 1); ++p) SUMS(X.COL(p)) = VALS(X.COL(p)) + X.VAL(p);
        for (int p = X.ROWINDEX(row); p < X.ROWINDEX(row + 1); ++p) VALS(X.COL(p)) = SUMS(X.COL(p));
        for (int p = X.ROWINDEX(row); p < X.ROWINDEX(row + 1); ++p) MASK(X.COL(p)) = true;
    }
    // Packs the marked columns in ascending order into row `row` of R.
    void store(CSR_MATRIX& R, int row, int ncols) {
        int k = 0;
        for (int j = 1; j <= ncols; ++j)
            if (MASK(j)) {
                ++k;
                VALS_OUT(k) = VALS(j);
                COLS_OUT(k) = j;
            }
        SET_ROW_CSR(R, row, std::span<const int>(COLS_OUT.data(), static_cast<size_t>(k)),
                    std::span<const double>(VALS_OUT.data(), static_cast<size_t>(k)));
    }
};

} // namespace

void CSR_PLUS_CSR(const CSR_MATRIX& A, const CSR_MATRIX& B, CSR_MATRIX& C, int NROWS, int NCOLS,
                  std::optional<int> NZMAX) {
    REQUIRE(&C != &A && &C != &B, "result is one of the operands");
    RowWork work(NCOLS);
    INIT_CSR(C, NROWS, NZMAX);
    for (int ROW = 1; ROW <= NROWS; ++ROW) {
        work.clear();
        work.scatter(A, ROW);
        work.add(B, ROW);
        work.store(C, ROW, NCOLS);
    }
}

void CSR_PLUS_CSR_PLUS_CSR(const CSR_MATRIX& A, const CSR_MATRIX& B, const CSR_MATRIX& C,
                           CSR_MATRIX& D, int NROWS, int NCOLS, std::optional<int> NZMAX) {
    REQUIRE(&D != &A && &D != &B && &D != &C, "result is one of the operands");
    RowWork work(NCOLS);
    INIT_CSR(D, NROWS, NZMAX);
    for (int ROW = 1; ROW <= NROWS; ++ROW) {
        work.clear();
        work.scatter(A, ROW);
        work.add(B, ROW);
        work.add(C, ROW);
        work.store(D, ROW, NCOLS);
    }
}

} // namespace mat_ops
