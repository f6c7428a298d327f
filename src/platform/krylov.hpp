// Iterative solves of symmetric positive-definite systems: preconditioned
// conjugate gradients on an operator given only by its product, the
// preconditioners it takes (point Jacobi, Chebyshev-Jacobi, algebraic
// multigrid in amg.hpp) and the projection of a new right-hand side onto
// the solutions of earlier ones, which gives each solve of a sequence its
// start.
//
// Vectors are plain 0-based arrays of size() doubles.  The vector sums of
// the iteration (dot products, norms) are taken over fixed blocks of
// entries and added in block order, so a solve gives the same bits on any
// thread team and on every repetition.  A solve given a PcgWorkspace of at
// least its order allocates nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace krylov {

// y = A x for a symmetric positive-(semi)definite A of order size().
// x and y never overlap.
struct LinearOperator {
  virtual ~LinearOperator() = default;
  virtual long size() const = 0;
  virtual void apply(const double* x, double* y) const = 0;
};

// z = M^-1 r for a symmetric positive-definite M.  r and z never overlap.
struct Preconditioner {
  virtual ~Preconditioner() = default;
  virtual void apply(const double* r, double* z) const = 0;
};

// A sparse symmetric matrix in compressed rows, 0-based: row i holds the
// entries row_start[i] .. row_start[i+1]-1 of column and value.  Every row
// holds its full pattern (both triangles), columns in any order within a
// row, no column twice.
struct CsrMatrix {
  long n = 0;
  std::vector<long> row_start;   // n + 1 entries, row_start[0] = 0
  std::vector<long> column;      // row_start[n] entries
  std::vector<double> value;     // row_start[n] entries
};

// Checks the shape of a CsrMatrix (counts, row starts increasing, columns in
// range and not repeated in a row).  Empty string when it is sound, else
// what is wrong, in a few words.
std::string check_csr(const CsrMatrix& a);

// y = A x for a CsrMatrix (the matrix is referred to, not copied).
class CsrOperator final : public LinearOperator {
public:
  explicit CsrOperator(const CsrMatrix& a) : a_(a) {}
  long size() const override { return a_.n; }
  void apply(const double* x, double* y) const override;
private:
  const CsrMatrix& a_;
};

// Point Jacobi, z_i = r_i / d_i.  Every d_i must be positive and finite:
// make_jacobi returns null otherwise.
std::unique_ptr<Preconditioner> make_jacobi(const double* diag, long n);

// The diagonal of a CsrMatrix (0 where a row has no diagonal entry).
std::vector<double> csr_diagonal(const CsrMatrix& a);

// The largest eigenvalue of D^-1 A (inv holds 1/d_i) by `steps` Lanczos
// steps in the D inner product from a fixed start vector: a lower bound
// that is close after a dozen steps, the same bits on every team.
double jacobi_largest_eigenvalue(const LinearOperator& op, const std::vector<double>& inv, int steps);

// The steps of a Chebyshev smoother of the given degree in D^-1 A over
// [lmax / ratio, lmax]: step k takes d = c1[k] d + c2[k] D^-1 (b - A x)
// (c1[0] = 0) and x += d.
struct ChebyshevSteps {
  std::vector<double> c1, c2;
};
ChebyshevSteps chebyshev_steps(double lmax, double ratio, int degree);

// Chebyshev polynomial of the given degree in D^-1 A over the interval
// [lambda_max / ratio, lambda_max], lambda_max estimated by a few Lanczos
// steps of D^-1 A (raised by a margin of 10%).  Null on a diagonal that is
// not positive and finite.  The operator is referred to, not copied.
std::unique_ptr<Preconditioner> make_chebyshev_jacobi(const LinearOperator& op, const double* diag,
                                                     int degree, double ratio = 30.0);

// The most vectors a Projection holds.
constexpr int PROJECTION_MAX_VECTORS = 32;

// The last few solutions of one system, A-orthonormalised (q_i' A q_j =
// delta_ij), with their products A q_i.  start() gives the A-norm best
// approximation of the solution of A x = b in their span,
// x0 = sum (b . q_i) q_i; add() takes a new solution in.  When the set is
// full a new solution (one not in the span) takes the place of the oldest:
// the set then spans the last max_vectors() solutions taken in, so that
// every solve of a smooth sequence starts from as good a guess.  Memory:
// 2 max_vectors + 2 vectors of n (max_vectors at most
// PROJECTION_MAX_VECTORS).  A Projection belongs to one operator: after the
// operator changes, clear() it.
class Projection {
public:
  Projection(long n, int max_vectors);
  long size() const { return n_; }
  int count() const { return count_; }
  int max_vectors() const { return max_; }
  void clear() { count_ = 0; }
  // x0 as above (all zero while the set is empty).  Returns count().
  int start(const double* b, double* x0) const;
  // Takes the solution x of A x = b in (one product with A).  A vector
  // already in the span (to rounding) leaves the set as it was.
  void add(const LinearOperator& op, const double* x);
  // The bytes of its vectors.
  std::size_t bytes() const {
    return (q_.capacity() + aq_.capacity() + scratch_.capacity() + partial_.capacity() + coef_.capacity() +
            held_.capacity() + mix_.capacity() + small_.capacity()) * sizeof(double);
  }
private:
  bool drop_oldest(double* coef, double* w, double* aw);
  long n_;
  int max_;
  int count_ = 0;
  std::vector<double> q_;    // max_ vectors of n_, one after the other
  std::vector<double> aq_;   // their products with A
  std::vector<double> scratch_;          // 2 n_ entries
  mutable std::vector<double> partial_;  // block sums
  mutable std::vector<double> coef_;     // max_ entries
  // The held solutions in the basis: row r (max_ entries) for the r-th
  // oldest, lower triangular.
  std::vector<double> held_;
  std::vector<double> mix_;    // max_ x max_: a new basis in the old one
  std::vector<double> small_;  // 2 max_ entries
};

// Vectors spread over several processes: each holds its own entries first
// (owned), then copies of entries that other processes own, which the
// operator and the preconditioner keep equal to the owners'.  While a
// SpreadScope lives, the vector sums of the solves and projections on this
// process (dot products, norms, means) run over the owned entries only and
// are then added over the processes by `sum` (one reduction each); the mean
// of a vector is taken over `total` entries.
struct Spread {
  long owned = 0;
  long total = 0;
  double (*sum)(double) = nullptr;
};
class SpreadScope {
public:
  explicit SpreadScope(const Spread* spread);
  ~SpreadScope();
  SpreadScope(const SpreadScope&) = delete;
  SpreadScope& operator=(const SpreadScope&) = delete;
private:
  const Spread* previous_;
};

// Why a solve ended.
enum class SolveStatus {
  converged,            // the true residual met the tolerance
  iteration_limit,      // max_iter iterations without meeting it
  not_finite,           // a NaN or infinity in the residual or an inner product
  not_positive_definite,// p' A p <= 0: the operator is not positive definite
  bad_preconditioner,   // r' z <= 0: the preconditioner is not positive definite
  bad_input             // a size that does not match, a negative tolerance
};

struct SolveReport {
  int iterations = 0;
  double relative_residual = 0.0;  // ||b - A x|| / ||b|| on exit (2-norms)
  bool converged = false;
  SolveStatus status = SolveStatus::bad_input;
  // Converged at a rounding bound of PcgOptions (rounding_scale's for the
  // iterate, rhs_scale's for the right-hand side), above the tolerance;
  // relative_floor is the larger bound over ||b|| at the last check.
  bool at_rounding = false;
  double relative_floor = 0.0;
  // Wall-clock seconds in the preconditioner's and the operator's
  // applications (for the preconditioner's share of a solve).
  double preconditioner_seconds = 0.0;
  double operator_seconds = 0.0;
};

// Words for a status, for messages ("converged", "iteration limit", ...).
const char* status_text(SolveStatus s);

// The work vectors of pcg for systems of at most one order (five vectors
// and the block sums), made once and handed to every solve.
struct PcgWorkspace {
  explicit PcgWorkspace(long n = 0) { resize(n); }
  void resize(long n);
  long size() const { return n_; }
  long n_ = 0;
  std::vector<double> r, z, p, q, b, partial;
};

struct PcgOptions {
  // Work vectors; pcg makes its own for the call when null or too small.
  PcgWorkspace* workspace = nullptr;
  // Singular system whose null space is the constant vector (pure Neumann):
  // the mean is taken out of b, of every residual and of every
  // preconditioned residual, and of the solution at the end.
  bool remove_mean = false;
  // Per entry the size s_i of the operator's row (its diagonal, say): the
  // residual of an iterate x is computed with a rounding error of about
  // eps ||s .* x|| (times the terms a row sums) that no iteration removes.
  // Given, the solve also ends, converged, once its true residual is at
  // most rounding_factor eps ||s .* x||: a tolerance below what rounding
  // allows (on thin elements, whose rows are large against the solution)
  // does not iterate to the limit.  Null: the tolerance alone.
  const double* rounding_scale = nullptr;
  double rounding_factor = 1.0;
  // Per entry the sum m_i of the magnitudes of the terms that formed the
  // right-hand side's entry (before any mean or level came out): b carries
  // a rounding error of about eps ||m|| of its own, which no solve can
  // remove.  Given, the solve also ends, converged, once its true residual
  // is at most rhs_factor eps ||m||: a right-hand side that is all rounding
  // (a flow whose exact pressure is zero) is not chased down to tol times
  // its own size.  Null: no such bound.
  const double* rhs_scale = nullptr;
  double rhs_factor = 1.0;
};

// Preconditioned conjugate gradients for A x = b, A = op.  x holds the start
// on entry (ignored when a non-empty projection gives one) and the solution
// on exit.  The solve ends when ||b - A x|| <= rel_tol ||b||, checked on the
// true residual (the recurrence is restarted from it when the two part), or
// after max_iter iterations (or at the rounding bounds of the options: the
// residual then lies below max(rel_tol ||b||, the iterate's bound, the
// right-hand side's bound)).
// b = 0 gives x = 0.  A projection, when given,
// supplies the start and takes the solution when the solve converged.
// precond may be null (no preconditioner).  Never loops for ever; never
// reports converged on a solve that did not meet the tolerance.
SolveReport pcg(const LinearOperator& op, const Preconditioner* precond, const double* b, double* x,
                double rel_tol, int max_iter, Projection* projection = nullptr,
                const PcgOptions& options = {});

}  // namespace krylov
