// Conjugate gradients, point and Chebyshev-Jacobi preconditioners and the
// projection onto earlier solutions (see krylov.hpp).
#include "platform/krylov.hpp"

#include "core/runtime.hpp"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

namespace krylov {

namespace {

// Entries per block of the vector sums: partial sums of fixed blocks added
// in block order give the same bits on any team.
constexpr long sum_block = 2048;
// A vector pass runs on the team from this many work units of
// core::MIN_WORK_PER_THREAD (VECTOR_ENTRIES_PER_UNIT entries each) on: a
// pass reads and writes a few entries per work unit of an element loop, so
// it takes eight threads' worth of work to pay for its region (64,000
// entries at the program's work share).
constexpr long team_min_shares = 8;

long block_count(long n) { return (n + sum_block - 1) / sum_block; }

// The spread of the vectors while a SpreadScope lives (null: one process).
const Spread* active_spread = nullptr;
// The entries a vector sum runs over here, and its sum over the processes.
long summed_entries(long n) { return active_spread ? std::min(n, active_spread->owned) : n; }
double over_processes(double s) { return active_spread ? active_spread->sum(s) : s; }
// The entries a mean is taken over (all processes' owned ones).
double mean_count(long n) { return static_cast<double>(active_spread ? active_spread->total : n); }

// The team of a vector pass of n entries: the program's team (the run
// time's own default is held at one thread for the BLAS), one thread for
// short vectors and inside a team.  The sums take fixed blocks whatever the
// team, so the threshold moves no bits.
int vector_team(long n) {
  const long shares = n / core::VECTOR_ENTRIES_PER_UNIT / std::max(core::MIN_WORK_PER_THREAD, 1L);
  return shares >= team_min_shares ? core::team_limit() : 1;
}

double block_dot(const double* x, const double* y, long lo, long hi) {
  // Four running sums in a fixed pattern: the same bits wherever the block runs.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  long i = lo;
  for (; i + 3 < hi; i += 4) {
    s0 += x[i] * y[i];
    s1 += x[i + 1] * y[i + 1];
    s2 += x[i + 2] * y[i + 2];
    s3 += x[i + 3] * y[i + 3];
  }
  for (; i < hi; ++i) s0 += x[i] * y[i];
  return (s0 + s1) + (s2 + s3);
}

// x . y through partial (block_count(n) entries).
double dot(const double* x, const double* y, long n, double* partial) {
  n = summed_entries(n);
  const long nb = block_count(n);
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long k = 0; k < nb; ++k)
    partial[k] = block_dot(x, y, k * sum_block, std::min(n, (k + 1) * sum_block));
  double s = 0.0;
  for (long k = 0; k < nb; ++k) s += partial[k];
  return over_processes(s);
}

double vector_sum(const double* x, long n, double* partial) {
  n = summed_entries(n);
  const long nb = block_count(n);
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long k = 0; k < nb; ++k) {
    double s = 0.0;
    const long hi = std::min(n, (k + 1) * sum_block);
    for (long i = k * sum_block; i < hi; ++i) s += x[i];
    partial[k] = s;
  }
  double s = 0.0;
  for (long k = 0; k < nb; ++k) s += partial[k];
  return over_processes(s);
}

void remove_mean(double* x, long n, double* partial) {
  if (n == 0) return;
  const double mean = vector_sum(x, n, partial) / static_cast<double>(active_spread ? active_spread->total : n);
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long i = 0; i < n; ++i) x[i] -= mean;
}

// y += a x
void axpy(double a, const double* x, double* y, long n) {
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long i = 0; i < n; ++i) y[i] += a * x[i];
}

// y = x + a y
void xpay(const double* x, double a, double* y, long n) {
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long i = 0; i < n; ++i) y[i] = x[i] + a * y[i];
}

// y = x
void copy(const double* x, double* y, long n) {
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long i = 0; i < n; ++i) y[i] = x[i];
}

// r = b - r
void b_minus(const double* b, double* r, long n) {
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long i = 0; i < n; ++i) r[i] = b[i] - r[i];
}

// x += a p, r -= a q and then r . r, in one pass over the blocks of the
// sums (the bits of the two axpy passes and the dot product apart).
double update_and_square(double a, const double* p, const double* q, double* x, double* r, long n,
                         double* partial) {
  // Across processes the sums take the owned entries only: the passes apart.
  if (active_spread) {
    axpy(a, p, x, n);
    axpy(-a, q, r, n);
    return dot(r, r, n, partial);
  }
  const long nb = block_count(n);
  const double minus_a = -a;
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long k = 0; k < nb; ++k) {
    const long lo = k * sum_block, hi = std::min(n, (k + 1) * sum_block);
    for (long i = lo; i < hi; ++i) {
      x[i] += a * p[i];
      r[i] += minus_a * q[i];
    }
    partial[k] = block_dot(r, r, lo, hi);
  }
  double s = 0.0;
  for (long k = 0; k < nb; ++k) s += partial[k];
  return s;
}

// x += a p and r -= a q, and the sum of r, in one pass over the blocks of
// the sums (the bits of the two axpy passes and vector_sum apart).
double update_and_sum(double a, const double* p, const double* q, double* x, double* r, long n,
                      double* partial) {
  if (active_spread) {
    axpy(a, p, x, n);
    axpy(-a, q, r, n);
    return vector_sum(r, n, partial);
  }
  const long nb = block_count(n);
  const double minus_a = -a;
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long k = 0; k < nb; ++k) {
    const long lo = k * sum_block, hi = std::min(n, (k + 1) * sum_block);
    double s = 0.0;
    for (long i = lo; i < hi; ++i) {
      x[i] += a * p[i];
      r[i] += minus_a * q[i];
      s += r[i];
    }
    partial[k] = s;
  }
  double s = 0.0;
  for (long k = 0; k < nb; ++k) s += partial[k];
  return s;
}

// x -= mean, then x . y, in one pass (remove_mean's subtraction and dot's
// sums apart).
double centre_and_dot(double* x, const double* y, double mean, long n, double* partial) {
  if (active_spread) {
    for (long i = 0; i < n; ++i) x[i] -= mean;
    return dot(x, y, n, partial);
  }
  const long nb = block_count(n);
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long k = 0; k < nb; ++k) {
    const long lo = k * sum_block, hi = std::min(n, (k + 1) * sum_block);
    for (long i = lo; i < hi; ++i) x[i] -= mean;
    partial[k] = block_dot(x, y, lo, hi);
  }
  double s = 0.0;
  for (long k = 0; k < nb; ++k) s += partial[k];
  return s;
}

bool finite(double v) { return std::isfinite(v); }

// sum (s_i x_i)^2 through partial.
double scaled_square(const double* s, const double* x, long n, double* partial) {
  n = summed_entries(n);
  const long nb = block_count(n);
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long k = 0; k < nb; ++k) {
    double s0 = 0.0;
    const long hi = std::min(n, (k + 1) * sum_block);
    for (long i = k * sum_block; i < hi; ++i) {
      const double v = s[i] * x[i];
      s0 += v * v;
    }
    partial[k] = s0;
  }
  double t = 0.0;
  for (long k = 0; k < nb; ++k) t += partial[k];
  return over_processes(t);
}

}  // namespace

SpreadScope::SpreadScope(const Spread* spread) : previous_(active_spread) { active_spread = spread; }
SpreadScope::~SpreadScope() { active_spread = previous_; }

std::string check_csr(const CsrMatrix& a) {
  if (a.n < 0) return "negative order";
  if (a.row_start.size() != static_cast<std::size_t>(a.n) + 1) return "row starts do not match the order";
  if (a.row_start[0] != 0) return "first row start is not 0";
  for (long i = 0; i < a.n; ++i)
    if (a.row_start[i + 1] < a.row_start[i]) return "row starts decrease";
  const long nnz = a.row_start[a.n];
  if (a.column.size() != static_cast<std::size_t>(nnz) || a.value.size() != static_cast<std::size_t>(nnz))
    return "entry counts do not match the row starts";
  std::vector<long> seen(static_cast<std::size_t>(a.n), -1);
  for (long i = 0; i < a.n; ++i)
    for (long k = a.row_start[i]; k < a.row_start[i + 1]; ++k) {
      const long j = a.column[k];
      if (j < 0 || j >= a.n) return "column out of range";
      if (seen[j] == i) return "column repeated in a row";
      seen[j] = i;
    }
  return {};
}

void CsrOperator::apply(const double* x, double* y) const {
  const long n = a_.n;
  const long* rs = a_.row_start.data();
  const long* col = a_.column.data();
  const double* val = a_.value.data();
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long i = 0; i < n; ++i) {
    double s = 0.0;
    for (long k = rs[i]; k < rs[i + 1]; ++k) s += val[k] * x[col[k]];
    y[i] = s;
  }
}

std::vector<double> csr_diagonal(const CsrMatrix& a) {
  std::vector<double> d(static_cast<std::size_t>(a.n), 0.0);
  for (long i = 0; i < a.n; ++i)
    for (long k = a.row_start[i]; k < a.row_start[i + 1]; ++k)
      if (a.column[k] == i) d[i] = a.value[k];
  return d;
}

namespace {

class Jacobi final : public Preconditioner {
public:
  explicit Jacobi(std::vector<double> inv) : inv_(std::move(inv)) {}
  void apply(const double* r, double* z) const override {
    const long n = static_cast<long>(inv_.size());
    const double* d = inv_.data();
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
    for (long i = 0; i < n; ++i) z[i] = d[i] * r[i];
  }
private:
  std::vector<double> inv_;
};

bool inverse_diagonal(const double* diag, long n, std::vector<double>& inv) {
  if (n < 0 || (n > 0 && diag == nullptr)) return false;
  inv.assign(static_cast<std::size_t>(n), 0.0);
  for (long i = 0; i < n; ++i) {
    if (!(diag[i] > 0.0) || !finite(diag[i])) return false;
    inv[i] = 1.0 / diag[i];
  }
  return true;
}

}  // namespace

double jacobi_largest_eigenvalue(const LinearOperator& op, const std::vector<double>& inv, int steps) {
  const long n = op.size();
  std::vector<double> v(n), w(n), v_old(n, 0.0), u(n), partial(block_count(n) + 1);
  // Start: a fixed, non-smooth vector with weight in every mode.
  for (long i = 0; i < n; ++i) v[i] = 1.0 + 0.5 * std::sin(1.7 * static_cast<double>(i) + 0.3);
  // D-normalise: ||v||_D^2 = v' D v.
  for (long i = 0; i < n; ++i) u[i] = v[i] / inv[i];
  double norm = std::sqrt(dot(v.data(), u.data(), n, partial.data()));
  if (!(norm > 0.0)) return 0.0;
  for (long i = 0; i < n; ++i) v[i] /= norm;
  std::vector<double> alpha, beta;
  double beta_prev = 0.0;
  for (int k = 0; k < steps; ++k) {
    op.apply(v.data(), u.data());                          // u = A v
    const double a = dot(v.data(), u.data(), n, partial.data());
    for (long i = 0; i < n; ++i) w[i] = inv[i] * u[i] - a * v[i] - beta_prev * v_old[i];
    alpha.push_back(a);
    for (long i = 0; i < n; ++i) u[i] = w[i] / inv[i];
    const double b = std::sqrt(std::max(0.0, dot(w.data(), u.data(), n, partial.data())));
    if (!(b > 1e-14 * std::abs(a)) || !finite(b)) break;
    beta.push_back(b);
    v_old.swap(v);
    for (long i = 0; i < n; ++i) v[i] = w[i] / b;
    beta_prev = b;
  }
  // Largest eigenvalue of the tridiagonal matrix by bisection.
  const int m = static_cast<int>(alpha.size());
  if (m == 0) return 0.0;
  double lo = alpha[0], hi = alpha[0];
  for (int i = 0; i < m; ++i) {
    const double off = (i > 0 ? beta[i - 1] : 0.0) + (i + 1 < m ? beta[i] : 0.0);
    lo = std::min(lo, alpha[i] - off);
    hi = std::max(hi, alpha[i] + off);
  }
  auto count_below = [&](double x) {  // eigenvalues below x (Sturm count)
    int c = 0;
    double q = 1.0;
    for (int i = 0; i < m; ++i) {
      const double b2 = i > 0 ? beta[i - 1] * beta[i - 1] : 0.0;
      q = alpha[i] - x - (i > 0 ? b2 / q : 0.0);
      if (q == 0.0) q = 1e-300;
      if (q < 0.0) ++c;
    }
    return c;
  };
  for (int it = 0; it < 100 && hi - lo > 1e-12 * std::abs(hi); ++it) {
    const double mid = 0.5 * (lo + hi);
    if (count_below(mid) == m) hi = mid; else lo = mid;
  }
  return hi;
}

namespace {

class ChebyshevJacobi final : public Preconditioner {
public:
  ChebyshevJacobi(const LinearOperator& op, std::vector<double> inv, ChebyshevSteps steps)
      : op_(op), inv_(std::move(inv)), steps_(std::move(steps)), d_(inv_.size()), res_(inv_.size()) {}
  void apply(const double* r, double* z) const override {
    const long n = static_cast<long>(inv_.size());
    const double* inv = inv_.data();
    double* d = d_.data();
    double* res = res_.data();
    const double c0 = steps_.c2[0];
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
    for (long i = 0; i < n; ++i) {
      d[i] = c0 * inv[i] * r[i];
      z[i] = d[i];
    }
    for (std::size_t k = 1; k < steps_.c1.size(); ++k) {
      op_.apply(z, res);
      const double c1 = steps_.c1[k], c2 = steps_.c2[k];
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
      for (long i = 0; i < n; ++i) {
        d[i] = c1 * d[i] + c2 * inv[i] * (r[i] - res[i]);
        z[i] += d[i];
      }
    }
  }
private:
  const LinearOperator& op_;
  std::vector<double> inv_;
  ChebyshevSteps steps_;
  mutable std::vector<double> d_, res_;
};

}  // namespace

std::unique_ptr<Preconditioner> make_jacobi(const double* diag, long n) {
  std::vector<double> inv;
  if (!inverse_diagonal(diag, n, inv)) return nullptr;
  return std::make_unique<Jacobi>(std::move(inv));
}

std::unique_ptr<Preconditioner> make_chebyshev_jacobi(const LinearOperator& op, const double* diag,
                                                     int degree, double ratio) {
  const long n = op.size();
  std::vector<double> inv;
  if (degree < 1 || !(ratio > 1.0) || !inverse_diagonal(diag, n, inv)) return nullptr;
  const double lmax = 1.1 * jacobi_largest_eigenvalue(op, inv, std::min<long>(12, std::max<long>(1, n)));
  if (!(lmax > 0.0) || !finite(lmax)) return nullptr;
  return std::make_unique<ChebyshevJacobi>(op, std::move(inv), chebyshev_steps(lmax, ratio, degree));
}

ChebyshevSteps chebyshev_steps(double lmax, double ratio, int degree) {
  const double lmin = lmax / ratio;
  const double theta = 0.5 * (lmax + lmin), delta = 0.5 * (lmax - lmin), sigma = theta / delta;
  ChebyshevSteps s;
  s.c1.assign(static_cast<std::size_t>(std::max(degree, 1)), 0.0);
  s.c2.assign(s.c1.size(), 0.0);
  s.c2[0] = 1.0 / theta;
  double rho = 1.0 / sigma;
  for (int k = 1; k < degree; ++k) {
    const double rho_new = 1.0 / (2.0 * sigma - rho);
    s.c1[static_cast<std::size_t>(k)] = rho_new * rho;
    s.c2[static_cast<std::size_t>(k)] = 2.0 * rho_new / delta;
    rho = rho_new;
  }
  return s;
}

Projection::Projection(long n, int max_vectors)
    : n_(std::max(0L, n)), max_(std::clamp(max_vectors, 0, PROJECTION_MAX_VECTORS)) {
  if (max_ > 0 && n_ > std::numeric_limits<long>::max() / 2 / max_) throw std::bad_alloc();
  q_.resize(static_cast<std::size_t>(n_) * max_);
  aq_.resize(static_cast<std::size_t>(n_) * max_);
  scratch_.resize(2 * static_cast<std::size_t>(n_));
  partial_.resize(static_cast<std::size_t>(block_count(n_)) + 1);
  coef_.resize(static_cast<std::size_t>(max_));
  held_.resize(static_cast<std::size_t>(max_) * max_);
  mix_.resize(static_cast<std::size_t>(max_) * max_);
  small_.resize(2 * static_cast<std::size_t>(max_));
}

int Projection::start(const double* b, double* x0) const {
  const long n = n_;
  double* partial = partial_.data();
  double* coef = coef_.data();
  for (int j = 0; j < count_; ++j) coef[j] = dot(b, q_.data() + j * n, n, partial);
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < count_; ++j) s += coef[j] * q_[j * n + i];
    x0[i] = s;
  }
  return count_;
}

// Takes the oldest held solution out of a full set: the others, given by
// their coefficients in the basis (held_), are orthonormalised anew in that
// small space (the basis is A-orthonormal, so the A inner product of two
// solutions is the plain one of their coefficients), and the basis and its
// products become the matching combinations of the old ones.  coef (the
// coefficients of the new solution's part in the old basis) is turned into
// its coefficients in the new basis, and w, aw take back the part of the
// old span that the new one lacks.  False, with nothing changed, when the
// kept solutions are not independent enough to give a sound basis.
bool Projection::drop_oldest(double* coef, double* w, double* aw) {
  const int m = max_;
  const int k = m - 1;  // solutions kept
  const long n = n_;
  double* t = mix_.data();      // column j (m entries) = new basis vector j in the old basis
  double* held = held_.data();  // row r (m entries) = solution r in the basis
  for (int j = 0; j < k; ++j) {
    double* tj = t + j * m;
    for (int l = 0; l < m; ++l) tj[l] = held[(j + 1) * m + l];
    double norm0 = 0.0;
    for (int l = 0; l < m; ++l) norm0 += tj[l] * tj[l];
    for (int pass = 0; pass < 2; ++pass)
      for (int p = 0; p < j; ++p) {
        double c = 0.0;
        for (int l = 0; l < m; ++l) c += tj[l] * t[p * m + l];
        for (int l = 0; l < m; ++l) tj[l] -= c * t[p * m + l];
      }
    double norm = 0.0;
    for (int l = 0; l < m; ++l) norm += tj[l] * tj[l];
    if (!(norm > 1e-20 * norm0) || !finite(norm)) return false;
    const double s = 1.0 / std::sqrt(norm);
    for (int l = 0; l < m; ++l) tj[l] *= s;
  }
  // The new solution's coefficients: new = T' coef; what leaves the span,
  // d = coef - T new, goes back into w and aw.
  double* fresh = small_.data();
  double* d = small_.data() + m;
  for (int j = 0; j < k; ++j) {
    double c = 0.0;
    for (int l = 0; l < m; ++l) c += t[j * m + l] * coef[l];
    fresh[j] = c;
  }
  for (int l = 0; l < m; ++l) {
    double c = coef[l];
    for (int j = 0; j < k; ++j) c -= t[j * m + l] * fresh[j];
    d[l] = c;
  }
  for (int l = 0; l < m; ++l) {
    axpy(d[l], q_.data() + l * n, w, n);
    axpy(d[l], aq_.data() + l * n, aw, n);
  }
  // The kept solutions in the new basis (lower triangular, as built).
  for (int r = 0; r < k; ++r)
    for (int j = 0; j < m; ++j) {
      double c = 0.0;
      if (j <= r)
        for (int l = 0; l < m; ++l) c += held[(r + 1) * m + l] * t[j * m + l];
      held[r * m + j] = c;
    }
  for (int j = 0; j < m; ++j) held[k * m + j] = 0.0;
  for (int j = 0; j < k; ++j) coef[j] = fresh[j];
  coef[k] = 0.0;
  // Basis and products: row by row, the new combinations of the old vectors.
  for (double* v : {q_.data(), aq_.data()}) {
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
    for (long i = 0; i < n; ++i) {
      double row[PROJECTION_MAX_VECTORS];
      for (int j = 0; j < k; ++j) {
        double c = 0.0;
        for (int l = 0; l < m; ++l) c += v[l * n + i] * t[j * m + l];
        row[j] = c;
      }
      for (int j = 0; j < k; ++j) v[j * n + i] = row[j];
    }
  }
  count_ = k;
  return true;
}

void Projection::add(const LinearOperator& op, const double* x) {
  const long n = n_;
  if (max_ == 0 || n == 0 || op.size() != n) return;
  double* w = scratch_.data();
  double* aw = scratch_.data() + n;
  double* partial = partial_.data();
  double* coef = coef_.data();
  copy(x, w, n);
  op.apply(w, aw);
  const double norm0 = dot(w, aw, n, partial);
  if (!(norm0 > 0.0) || !finite(norm0)) return;
  // Gram-Schmidt in the A inner product, twice for orthogonality to
  // rounding; coef gathers x's coefficients in the basis.
  std::fill(coef, coef + max_, 0.0);
  const auto orthogonalise = [&] {
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 0; j < count_; ++j) {
        const double c = dot(w, aq_.data() + j * n, n, partial);
        axpy(-c, q_.data() + j * n, w, n);
        axpy(-c, aq_.data() + j * n, aw, n);
        coef[j] += c;
      }
  };
  orthogonalise();
  double norm = dot(w, aw, n, partial);
  // Already in the span (to rounding), or A not positive on it: leave the set.
  if (!(norm > 1e-20 * norm0) || !finite(norm)) return;
  if (count_ == max_) {
    // Full: the oldest solution leaves and the newest comes in, so that the
    // set always holds the last few.  Where that fails, start again from the
    // newest solution alone.
    if (max_ > 1 && drop_oldest(coef, w, aw)) {
      orthogonalise();
      norm = dot(w, aw, n, partial);
      // In the span of the solutions kept: they are the set.
      if (!(norm > 1e-20 * norm0) || !finite(norm)) return;
    } else {
      count_ = 0;
      std::fill(coef, coef + max_, 0.0);
      std::copy(x, x + n, w);
      op.apply(w, aw);
      norm = norm0;
    }
  }
  const double root = std::sqrt(norm);
  const double s = 1.0 / root;
  double* q = q_.data() + count_ * n;
  double* aq = aq_.data() + count_ * n;
#pragma omp parallel for schedule(static) num_threads(vector_team(n)) if (vector_team(n) > 1)
  for (long i = 0; i < n; ++i) {
    q[i] = s * w[i];
    aq[i] = s * aw[i];
  }
  double* held = held_.data() + count_ * max_;
  for (int j = 0; j < max_; ++j) held[j] = j < count_ ? coef[j] : 0.0;
  held[count_] = root;
  ++count_;
}

void PcgWorkspace::resize(long n) {
  n_ = std::max(0L, n);
  const std::size_t m = static_cast<std::size_t>(n_);
  r.assign(m, 0.0);
  z.assign(m, 0.0);
  p.assign(m, 0.0);
  q.assign(m, 0.0);
  b.assign(m, 0.0);
  partial.assign(static_cast<std::size_t>(block_count(n_)) + 1, 0.0);
}

const char* status_text(SolveStatus s) {
  switch (s) {
    case SolveStatus::converged: return "converged";
    case SolveStatus::iteration_limit: return "iteration limit";
    case SolveStatus::not_finite: return "not finite";
    case SolveStatus::not_positive_definite: return "operator not positive definite";
    case SolveStatus::bad_preconditioner: return "preconditioner not positive definite";
    case SolveStatus::bad_input: return "bad input";
  }
  return "bad input";
}

SolveReport pcg(const LinearOperator& op, const Preconditioner* precond, const double* b, double* x,
                double rel_tol, int max_iter, Projection* projection, const PcgOptions& options) {
  SolveReport rep;
  const long n = op.size();
  if (n < 0 || (n > 0 && (b == nullptr || x == nullptr)) || !(rel_tol >= 0.0) || !finite(rel_tol) ||
      max_iter < 0 || (projection != nullptr && projection->size() != n)) {
    rep.status = SolveStatus::bad_input;
    rep.relative_residual = std::numeric_limits<double>::quiet_NaN();
    return rep;
  }
  std::unique_ptr<PcgWorkspace> local;  // only when the caller gave none large enough
  PcgWorkspace* ws = options.workspace;
  if (ws == nullptr || ws->size() < n) {
    local = std::make_unique<PcgWorkspace>(n);
    ws = local.get();
  }
  double* r = ws->r.data();
  double* z = ws->z.data();
  double* p = ws->p.data();
  double* q = ws->q.data();
  double* partial = ws->partial.data();
  const bool mean = options.remove_mean;

  // The right-hand side the iteration sees (its mean out when asked).
  const double* rhs = b;
  if (mean) {
    std::copy(b, b + n, ws->b.data());
    remove_mean(ws->b.data(), n, partial);
    rhs = ws->b.data();
  }
  const double bnorm = std::sqrt(dot(rhs, rhs, n, partial));
  if (!finite(bnorm)) {
    rep.status = SolveStatus::not_finite;
    rep.relative_residual = std::numeric_limits<double>::quiet_NaN();
    return rep;
  }
  if (bnorm == 0.0) {
    std::fill(x, x + n, 0.0);
    rep.status = SolveStatus::converged;
    rep.converged = true;
    return rep;
  }
  if (projection != nullptr && projection->count() > 0) projection->start(rhs, x);
  const double tolerance_target = rel_tol * bnorm;
  // The residual the solve stops at: the tolerance's, or the larger of two
  // rounding bounds where that is larger: the right-hand side's own (found
  // once: below it a residual says nothing more of the solution) and the
  // current iterate's (taken anew at every true residual).
  double rhs_floor = 0.0;
  if (options.rhs_scale != nullptr) {
    rhs_floor = options.rhs_factor * std::numeric_limits<double>::epsilon() *
                std::sqrt(dot(options.rhs_scale, options.rhs_scale, n, partial));
    if (!finite(rhs_floor) || rhs_floor < 0.0) rhs_floor = 0.0;
  }
  double rounding_floor = rhs_floor;
  double target = std::max(tolerance_target, rounding_floor);
  const double rounding = options.rounding_scale != nullptr
                              ? options.rounding_factor * std::numeric_limits<double>::epsilon()
                              : 0.0;

  using clock = std::chrono::steady_clock;
  auto seconds_since = [](clock::time_point t0) {
    return std::chrono::duration<double>(clock::now() - t0).count();
  };
  auto apply_op = [&](const double* in, double* out) {
    const clock::time_point t0 = clock::now();
    op.apply(in, out);
    rep.operator_seconds += seconds_since(t0);
  };
  auto true_residual = [&]() {  // r = rhs - A x, returns ||r||
    if (rounding > 0.0) {
      const double iterate_floor = rounding * std::sqrt(scaled_square(options.rounding_scale, x, n, partial));
      rounding_floor = std::max(rhs_floor, iterate_floor);
      target = std::max(tolerance_target, rounding_floor);
    }
    apply_op(x, r);
    b_minus(rhs, r, n);
    if (!mean) return std::sqrt(dot(r, r, n, partial));
    return std::sqrt(centre_and_dot(r, r, vector_sum(r, n, partial) / mean_count(n), n, partial));
  };
  const double count = mean_count(n);
  auto precondition = [&]() {  // z = M^-1 r, returns r . z
    const clock::time_point t0 = clock::now();
    if (precond != nullptr) precond->apply(r, z); else std::copy(r, r + n, z);
    rep.preconditioner_seconds += seconds_since(t0);
    if (!mean) return dot(r, z, n, partial);
    return centre_and_dot(z, r, vector_sum(z, n, partial) / count, n, partial);
  };
  auto finish = [&](SolveStatus s, double rnorm) {
    rep.status = s;
    rep.converged = s == SolveStatus::converged;
    rep.relative_residual = rnorm / bnorm;
    rep.relative_floor = rounding_floor / bnorm;
    rep.at_rounding = rep.converged && rnorm > tolerance_target;
    if (rep.converged && mean) remove_mean(x, n, partial);
    if (rep.converged && projection != nullptr) projection->add(op, x);
    return rep;
  };

  double rnorm = true_residual();
  for (;;) {  // each pass starts the recurrence from the true residual
    if (!finite(rnorm)) return finish(SolveStatus::not_finite, rnorm);
    if (rnorm <= target) return finish(SolveStatus::converged, rnorm);
    if (rep.iterations >= max_iter) return finish(SolveStatus::iteration_limit, rnorm);
    double rz = precondition();
    if (!finite(rz)) return finish(SolveStatus::not_finite, rnorm);
    if (!(rz > 0.0)) return finish(SolveStatus::bad_preconditioner, rnorm);
    copy(z, p, n);
    while (rep.iterations < max_iter) {
      apply_op(p, q);
      const double pq = dot(p, q, n, partial);
      if (!finite(pq)) return finish(SolveStatus::not_finite, rnorm);
      if (!(pq > 0.0)) return finish(SolveStatus::not_positive_definite, rnorm);
      const double alpha = rz / pq;
      double rr = 0.0;
      if (mean) {
        const double sum = update_and_sum(alpha, p, q, x, r, n, partial);
        rr = centre_and_dot(r, r, sum / count, n, partial);
      } else {
        rr = update_and_square(alpha, p, q, x, r, n, partial);
      }
      ++rep.iterations;
      const double rn = std::sqrt(rr);
      if (!finite(rn)) return finish(SolveStatus::not_finite, rn);
      if (rn <= target) break;
      const double rz_new = precondition();
      if (!finite(rz_new)) return finish(SolveStatus::not_finite, rn);
      if (!(rz_new > 0.0)) return finish(SolveStatus::bad_preconditioner, rn);
      xpay(z, rz_new / rz, p, n);
      rz = rz_new;
    }
    rnorm = true_residual();
  }
}

}  // namespace krylov
