// Module MAT_OPS: compressed-row (CSR) sparse matrices with their storage,
// product, sum and dense-conversion operations; preparation of the sparse
// direct solver for the condensed boundary systems; in-place inversion of
// small dense blocks; and the principal strain rate of a small tensor.
//
// CSR matrices use 1-based numbering throughout: rows, columns and storage
// positions count from 1, so the arrays go to the sparse solver and the
// sparse BLAS kernels without conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <span>
#include <string_view>

#include "core/array.hpp"

namespace mat_ops {

// A compressed-row matrix.  ROWINDEX has one entry per row plus one:
// ROWINDEX(r) is the position in VAL and COL of the first entry of row r and
// ROWINDEX(rows + 1) is one past the last used position, so the number of
// rows is the length of ROWINDEX minus 1 and the used length is
// ROWINDEX(rows + 1) - 1.  VAL and COL always have the same length, the
// capacity; positions past the used length are unused.  The number of
// columns is not recorded.  Within a row entries stand in the order the
// builder gave them (increasing columns throughout the system).  A matrix
// handed to the solver as symmetric holds its upper triangle.  A record
// that was never initialised or was flushed holds no storage.
struct CSR_MATRIX {
    core::Array<double, 1> VAL;
    core::Array<int, 1> ROWINDEX;
    core::Array<int, 1> COL;
};

// Smallest capacity of a new matrix and smallest growth step.
constexpr int CSR_MIN_CAPACITY = 1023;

// ---- storage -----------------------------------------------------------------
// Builders call INIT_CSR, then SET_ROW_CSR once per row, then TRIM_CSR.

// An empty matrix of n rows with capacity max(hint, 1023) (1023 without a
// hint).  A record still holding storage is released first.
void INIT_CSR(CSR_MATRIX& A, int n, std::optional<int> hint = std::nullopt);
// Replaces row `row` (1..rows) by the entries COLS / VALS (as many values as
// columns), moving later rows and growing the storage when needed.
void SET_ROW_CSR(CSR_MATRIX& A, int row, std::span<const int> COLS, std::span<const double> VALS);
// New capacity max(capacity + increment, used length); without an increment
// the used length.  Entries kept.
void REALLOCATE_CSR(CSR_MATRIX& A, std::optional<int> increment = std::nullopt);
// Capacity becomes the used length.
void TRIM_CSR(CSR_MATRIX& A);

// Fills a matrix that INIT_CSR has just made, row by row in increasing row
// order, at a cost of the rows' own entries only: SET_ROW_CSR moves every
// later row start on each call, which makes filling n rows cost n^2, and
// grows the storage by a fixed step.  The rows, row starts and entries end
// exactly as SET_ROW_CSR calls in increasing row order would leave them; the
// storage grows at least twofold when it is full, so the capacity may differ
// until TRIM_CSR.  Rows that are skipped stay empty.  Until finish() the row starts after the last row set
// are not yet in place (the end marker ROWINDEX(rows + 1) is); nothing else
// may touch the matrix in between.
class CSR_ROW_FILLER {
public:
    explicit CSR_ROW_FILLER(CSR_MATRIX& A);
    // Row `row` (above every row set before, at most rows) gets the entries
    // COLS / VALS (as many values as columns).
    void set_row(int row, std::span<const int> COLS, std::span<const double> VALS);
    // Puts the row starts of the rows after the last row set in place.
    void finish();

private:
    CSR_MATRIX& A_;
    int nrows_;
    int last_row_ = 0; // last row set; row starts up to last_row_ + 1 are in place
};
// Releases all storage; harmless on a record without storage.
void FLUSH_CSR(CSR_MATRIX& A);

// ---- products and dense conversion (read the first n rows of A) ---------------

// result(1..n) = A B over rows 1..n (rows without entries give 0).  B must be
// at least as long as the largest column number of those rows.  Allocates
// nothing; several threads may apply one matrix at once.
void MATMUL_CSR_VECT(const CSR_MATRIX& A, std::span<const double> B, int n, std::span<double> result);
// A new matrix diag(D) A of rows 1..n of A, with exactly A's pattern and
// storage of exactly the used length.
CSR_MATRIX MATMUL_DIAG_CSR(std::span<const double> D, const CSR_MATRIX& A, int n);
// B (rows x cols, column by column, leading dimension rows) becomes the dense
// form of rows 1..n of A: all of B is cleared first, then each stored entry
// assigned in storage order (a repeated column: the later one wins).
void MAT_CONV_CSR_TO_REAL_MATRIX(const CSR_MATRIX& A, double* B, int rows, int cols, int n);
void MAT_CONV_CSR_TO_REAL_MATRIX(const CSR_MATRIX& A, core::Array<double, 2>& B, int n);

// ---- sums ------------------------------------------------------------------------

// C = A + B over rows 1..NROWS, every row in ascending column order with the
// union of the operands' columns (stored zeros and cancellations kept).
// Columns lie in 1..NCOLS.  C is rebuilt from scratch (it must be a record
// distinct from the operands) with capacity hint NZMAX and is not trimmed.
void CSR_PLUS_CSR(const CSR_MATRIX& A, const CSR_MATRIX& B, CSR_MATRIX& C, int NROWS, int NCOLS,
                  std::optional<int> NZMAX = std::nullopt);
// D = A + B + C, each entry (A + B) + C.
void CSR_PLUS_CSR_PLUS_CSR(const CSR_MATRIX& A, const CSR_MATRIX& B, const CSR_MATRIX& C,
                           CSR_MATRIX& D, int NROWS, int NCOLS,
                           std::optional<int> NZMAX = std::nullopt);

// ---- sparse direct solver ----------------------------------------------------

// Everything a solve needs besides the matrix.  PT (64 words, the solver's
// state for this matrix) and IPARM (64 settings, entry k at IPARM(k)) exist
// only once the handle has been prepared.  Solves (phase 33) pass PT, MAXFCT,
// MNUM, MTYPE, N, IPARM and MSGLVL with the matrix the handle was prepared
// from, which must stay unchanged while the handle is used.
// The parts of a pressure system's mesh (elements sharing a node) whose level
// the factorised matrix does not fix by itself: parts without a Dirichlet row
// other than the one a bordered system's extra row holds.  PART(r - 1) is 0
// for a free row r (1..NMH) whose level is fixed, k for a row of loose part
// k (1..PIN.size()); PIN(k - 1) is the last free row of part k, whose diagonal
// the factorised matrix holds doubled, and ROWS(k - 1) its free rows.  With
// BORDERED set, part 0 is the one the extra row holds: the other parts'
// right-hand sides take its mean in place of their own.
// ELEMENT(e - 1) is the part of element e (0 or k, as PART).
struct LEVEL_PARTS {
    std::vector<int> PART;
    std::vector<int> ELEMENT;
    std::vector<int> PIN;
    std::vector<long> ROWS;
    bool BORDERED = false;
};

struct SOLVER_HANDLE {
    core::Array<std::int64_t, 1> PT;
    core::Array<int, 1> IPARM;
    int MAXFCT = 0;
    int MNUM = 0;
    int MTYPE = 0;
    int N = 0;
    int NRHS = 0;
    int MSGLVL = 0;
    // Set for a pressure system of loose parts (null otherwise): the
    // condensed solves then give each part its own level.
    std::shared_ptr<const LEVEL_PARTS> LEVELS;
};

// Whether the factorisations and the boundary-matrix assemblies write their
// set-up lines (the factorisation kind, the fill); true unless a set-up that
// runs between steps turns them off.  Error messages are always written.
extern bool REPORT_SETUP;

// Analyses and factorises a square matrix into the handle and reports the
// factorisation made and its fill.  With POS_DEF true the matrix is the upper
// triangle of a symmetric matrix and a positive-definite factorisation is
// tried first, falling back to an indefinite one; otherwise the matrix holds
// all entries of a structurally symmetric matrix.  A handle prepared before
// is released first.  A matrix no option can factorise stops the program.
void PREP_LUD_CSR(SOLVER_HANDLE& handle, const CSR_MATRIX& matrix,
                  std::optional<bool> POS_DEF = std::nullopt);
// PREP_LUD_CSR(handle, matrix, true) of a matrix whose values and columns
// have no reader once it is factorised: the solver layer's own
// positive-definite factorisation takes them, so that the matrix is not
// held twice beside the factor being made, and they are gone afterwards
// (the row starts stay).  Only for the fallbacks after a failed attempt do
// they come back.
void prep_lud_csr_releasing(SOLVER_HANDLE& handle, CSR_MATRIX& matrix);
// Whether two matrices are equal entry for entry: rows, columns and values.
bool SAME_CSR(const CSR_MATRIX& matrix, const CSR_MATRIX& twin_matrix);
// For a MATRIX equal to the one TWIN holds a positive-definite
// factorisation of (SAME_CSR): prepares HANDLE for MATRIX by sharing that
// factorisation, reports it as PREP_LUD_CSR would and returns true;
// otherwise returns false and changes nothing.  Of MATRIX only the row
// starts are read, so its entries may already be gone.  The two handles may
// solve at the same time.
bool SHARE_EQUAL_LUD_CSR(SOLVER_HANDLE& handle, const CSR_MATRIX& matrix, const SOLVER_HANDLE& twin);
// Reports a solver error code (nothing for 0), then EXTRA_MSG as a line of
// its own preceded by one blank, then stops the program if DO_STOP.
void PARDISO_ERR_MSG(int ERROR, std::optional<bool> DO_STOP = std::nullopt,
                     std::optional<std::string_view> EXTRA_MSG = std::nullopt);

// ---- dense blocks --------------------------------------------------------------

// MATRIX (MATRIX_SIZE x MATRIX_SIZE, column by column) becomes its inverse.
// A failure prints MESSAGE with the diagnosis and stops the program.
void LAPACK_MATRIX_INVERT(int MATRIX_SIZE, std::span<double> MATRIX, std::string_view MESSAGE);
[[noreturn]] void ERROR_DGETRF(int INFO, std::string_view MESSAGE);
[[noreturn]] void ERROR_DGETRI(int INFO, std::string_view MESSAGE);

// Largest eigenvalue of the symmetric N x N tensor STRAIN_MATRIX (column by
// column, upper triangle read) into magnitude; with JOBZ 'V' also its unit
// eigenvector into STRAIN_DIR (N entries).  A failed eigen-decomposition
// prints one line and gives 0.0 and, when STRAIN_DIR is given, a zero
// direction.
void GET_STRAIN_RATE(char JOBZ, int N, std::span<const double> STRAIN_MATRIX, double& magnitude,
                     double* STRAIN_DIR = nullptr);

} // namespace mat_ops
