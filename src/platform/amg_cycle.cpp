// The multigrid V-cycle on the thread team (see amg_cycle.hpp).
//
// One parallel region per application.  Every pass works row by row: a row
// of a smoothing step, a residual, a restriction or a prolongation is
// summed by one thread in the order of its entries, so the bits do not
// depend on how rows are shared out.  A level of less work than a few
// threads' worth (its entries counted in rows of the seven-point matrix)
// runs on fewer threads (the smallest on thread 0 alone),
// and consecutive passes on thread 0 need no barrier between them.
#include "platform/amg_cycle.hpp"

#include "core/runtime.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace krylov::amg_detail {

namespace {

// R = P^T in compressed rows (each row's columns increasing).
RowMatrix transpose(const RowMatrix& p) {
  RowMatrix r;
  r.rows = p.cols;
  r.cols = p.rows;
  r.start.assign(static_cast<std::size_t>(r.rows) + 1, 0);
  const long nnz = p.start[static_cast<std::size_t>(p.rows)];
  for (long k = 0; k < nnz; ++k) ++r.start[static_cast<std::size_t>(p.column[k]) + 1];
  for (long i = 0; i < r.rows; ++i) r.start[i + 1] += r.start[i];
  r.column.resize(static_cast<std::size_t>(nnz));
  r.value.resize(static_cast<std::size_t>(nnz));
  std::vector<long> next(r.start.begin(), r.start.end() - 1);
  for (long i = 0; i < p.rows; ++i)
    for (long k = p.start[i]; k < p.start[i + 1]; ++k) {
      const long at = next[p.column[k]]++;
      r.column[at] = static_cast<int>(i);
      r.value[at] = p.value[k];
    }
  return r;
}

// y = A x for the eigenvalue estimate of the set-up.
class RowOperator final : public LinearOperator {
public:
  explicit RowOperator(const RowMatrix& a) : a_(a) {}
  long size() const override { return a_.rows; }
  void apply(const double* x, double* y) const override {
    const long n = a_.rows;
    const int team = n >= 65536 ? core::team_limit() : 1;
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
    for (long i = 0; i < n; ++i) {
      double s = 0.0;
      for (long k = a_.start[i]; k < a_.start[i + 1]; ++k) s += a_.value[k] * x[a_.column[k]];
      y[i] = s;
    }
  }
private:
  const RowMatrix& a_;
};

// Entries of a row of the seven-point matrix: a level's work in rows of
// the finest level (threads_of).
constexpr long ENTRIES_PER_ROW = 7;

struct Level {
  RowMatrix a, p, r;          // p: from the next level to this one; r: from this one to the next
  std::vector<double> inv;    // 1 / diagonal
  std::vector<double> c1, c2; // smoothing step k: d = c1[k] d + c2[k] D^-1 (b - A x), x += d
  // Work vectors: right-hand side, two iterates (one step reads one and
  // writes the other), the step and the residual.  The finest level takes
  // its right-hand side and one iterate from the caller.
  mutable std::vector<double> rhs, xa, xb, d, res;
};

// Barriers between passes: after a pass on several threads, and before one
// on several threads that follows a pass on thread 0.
struct Passes {
  int previous = 0;
  void next(int threads) {
    if (previous > 1 || (previous == 1 && threads > 1)) {
#pragma omp barrier
    }
    previous = threads;
  }
};

class TeamCycle final : public Preconditioner {
public:
  TeamCycle(std::vector<Level> levels, std::vector<double> factor, std::vector<double> pivot, int degree,
            long rows_per_thread)
      : levels_(std::move(levels)), factor_(std::move(factor)), pivot_(std::move(pivot)), degree_(degree),
        rows_per_thread_(std::max(1L, rows_per_thread)) {}

  void apply(const double* r, double* z) const override {
    const long n0 = levels_[0].a.rows;
    const int team = static_cast<int>(std::min<long>(core::team_limit(), std::max(1L, n0 / rows_per_thread_)));
#pragma omp parallel num_threads(team) if (team > 1)
    cycle(omp_get_thread_num(), omp_get_num_threads(), r, z);
  }

private:
  // The threads of a level's passes: by its work, the rows it would have
  // at the entries a row of the finest level's seven-point matrix holds,
  // so that the coarser levels, of fewer but fuller rows (on the 12^3 box
  // at N 6 the third of 21,000 rows holds half the entries of the first),
  // keep the team their work pays for.
  int threads_of(const Level& lv, int nt) const {
    const long work = std::max(lv.a.rows, lv.a.start[static_cast<std::size_t>(lv.a.rows)] / ENTRIES_PER_ROW);
    return static_cast<int>(std::clamp<long>(work / rows_per_thread_, 1, nt));
  }

  // x_new = x + d, d = c1 d + c2 D^-1 (b - A x) over thread t's rows of the
  // pass (`first`: d = c2 D^-1 (b - A x)).
  static void smooth_rows(const Level& lv, const double* b, const double* x, double* xn, bool first, double c1,
                          double c2, long lo, long hi) {
    const long* st = lv.a.start.data();
    const int* col = lv.a.column.data();
    const double* val = lv.a.value.data();
    const double* inv = lv.inv.data();
    double* d = lv.d.data();
    for (long i = lo; i < hi; ++i) {
      double s = 0.0;
      for (long k = st[i]; k < st[i + 1]; ++k) s += val[k] * x[col[k]];
      const double step = c2 * inv[i] * (b[i] - s);
      d[i] = first ? step : c1 * d[i] + step;
      xn[i] = x[i] + d[i];
    }
  }

  // The coarsest level: x = L^-T L^-1 b on the calling thread (directions
  // of pivots that vanished are left at zero).
  void coarse_solve(const double* b, double* x) const {
    const long n = static_cast<long>(pivot_.size());
    const double* f = factor_.data();
    for (long i = 0; i < n; ++i) {
      double s = b[i];
      for (long j = 0; j < i; ++j) s -= f[i * n + j] * x[j];
      x[i] = s * pivot_[i];
    }
    for (long i = n - 1; i >= 0; --i) {
      double s = x[i];
      for (long j = i + 1; j < n; ++j) s -= f[j * n + i] * x[j];
      x[i] = s * pivot_[i];
    }
  }

  void cycle(int t, int nt, const double* r, double* z) const {
    const int nl = static_cast<int>(levels_.size());
    Passes pass;
    long lo = 0, hi = 0;
    // Rows [lo, hi) of thread t in a pass of `threads` threads over n rows;
    // false when t has none.
    auto mine = [&](long n, int threads) {
      if (t >= threads) return false;
      lo = n * t / threads;
      hi = n * (t + 1) / threads;
      return true;
    };
    if (nl == 1) {
      pass.next(1);
      if (t == 0) coarse_solve(r, z);
      return;
    }
    // The current iterate of each level (and the other buffer).  The
    // finest level makes 2 degree - 1 steps that change buffers, so it
    // starts in its own and ends in z.
    std::array<double*, TEAM_CYCLE_MAX_LEVELS> x{}, other{};
    std::array<const double*, TEAM_CYCLE_MAX_LEVELS> b{};
    for (int l = 0; l < nl; ++l) {
      x[l] = levels_[l].xa.data();
      other[l] = l == 0 ? z : levels_[l].xb.data();
      b[l] = l == 0 ? r : levels_[l].rhs.data();
    }
    const int coarsest = nl - 1;
    // Down: the first step from zero, then the others; the residual, and
    // its restriction with the next level's first step.
    {
      const Level& lv = levels_[0];
      const int th = threads_of(lv, nt);
      pass.next(th);
      if (mine(lv.a.rows, th)) {
        const double c2 = lv.c2[0];
        for (long i = lo; i < hi; ++i) {
          lv.d[i] = c2 * lv.inv[i] * r[i];
          x[0][i] = lv.d[i];
        }
      }
    }
    for (int l = 0; l < coarsest; ++l) {
      const Level& lv = levels_[l];
      const long n = lv.a.rows;
      const int th = threads_of(lv, nt);
      for (int k = 1; k < degree_; ++k) {
        pass.next(th);
        if (mine(n, th)) smooth_rows(lv, b[l], x[l], other[l], false, lv.c1[k], lv.c2[k], lo, hi);
        std::swap(x[l], other[l]);
      }
      pass.next(th);
      if (mine(n, th)) {
        const long* st = lv.a.start.data();
        const int* col = lv.a.column.data();
        const double* val = lv.a.value.data();
        const double* xl = x[l];
        for (long i = lo; i < hi; ++i) {
          double s = 0.0;
          for (long k = st[i]; k < st[i + 1]; ++k) s += val[k] * xl[col[k]];
          lv.res[i] = b[l][i] - s;
        }
      }
      const Level& cv = levels_[l + 1];
      const long nc = cv.a.rows;
      const int thc = l + 1 == coarsest ? 1 : threads_of(cv, nt);
      pass.next(thc);
      if (mine(nc, thc)) {
        const long* st = lv.r.start.data();
        const int* col = lv.r.column.data();
        const double* val = lv.r.value.data();
        const bool smooth = l + 1 < coarsest;
        const double c2 = smooth ? cv.c2[0] : 0.0;
        for (long i = lo; i < hi; ++i) {
          double s = 0.0;
          for (long k = st[i]; k < st[i + 1]; ++k) s += val[k] * lv.res[col[k]];
          cv.rhs[i] = s;
          if (smooth) {
            cv.d[i] = c2 * cv.inv[i] * s;
            x[l + 1][i] = cv.d[i];
          }
        }
      }
    }
    pass.next(1);
    if (t == 0) coarse_solve(b[coarsest], x[coarsest]);
    // Up: the coarse correction, then the same steps as on the way down.
    for (int l = coarsest - 1; l >= 0; --l) {
      const Level& lv = levels_[l];
      const long n = lv.a.rows;
      const int th = threads_of(lv, nt);
      pass.next(th);
      if (mine(n, th)) {
        const long* st = lv.p.start.data();
        const int* col = lv.p.column.data();
        const double* val = lv.p.value.data();
        const double* xc = x[l + 1];
        double* xl = x[l];
        for (long i = lo; i < hi; ++i) {
          double s = 0.0;
          for (long k = st[i]; k < st[i + 1]; ++k) s += val[k] * xc[col[k]];
          xl[i] += s;
        }
      }
      for (int k = 0; k < degree_; ++k) {
        pass.next(th);
        if (mine(n, th)) smooth_rows(lv, b[l], x[l], other[l], k == 0, lv.c1[k], lv.c2[k], lo, hi);
        std::swap(x[l], other[l]);
      }
    }
  }

  std::vector<Level> levels_;
  std::vector<double> factor_;  // the coarsest level's Cholesky factor, row-major lower triangle
  std::vector<double> pivot_;   // 1 / its diagonal (0 where a pivot vanished)
  int degree_;
  long rows_per_thread_;
};

// Dense Cholesky of a (small) symmetric positive (semi)definite matrix: a
// pivot below a relative 1e-12 of its row's diagonal (a null direction of a
// singular system) takes the direction out of the solve.
void dense_cholesky(const RowMatrix& a, std::vector<double>& f, std::vector<double>& pivot) {
  const long n = a.rows;
  f.assign(static_cast<std::size_t>(n * n), 0.0);
  pivot.assign(static_cast<std::size_t>(n), 0.0);
  for (long i = 0; i < n; ++i)
    for (long k = a.start[i]; k < a.start[i + 1]; ++k) f[i * n + a.column[k]] = a.value[k];
  for (long j = 0; j < n; ++j) {
    const double diag = f[j * n + j];
    double s = diag;
    for (long k = 0; k < j; ++k) s -= f[j * n + k] * f[j * n + k];
    if (!(s > 1e-12 * std::abs(diag)) || !std::isfinite(s)) {
      for (long i = j; i < n; ++i) f[i * n + j] = 0.0;
      continue;
    }
    const double ljj = std::sqrt(s);
    f[j * n + j] = ljj;
    pivot[j] = 1.0 / ljj;
    for (long i = j + 1; i < n; ++i) {
      double v = f[i * n + j];
      for (long k = 0; k < j; ++k) v -= f[i * n + k] * f[j * n + k];
      f[i * n + j] = v / ljj;
    }
  }
}

}  // namespace

double team_cycle_extra_bytes(double entries, double rows, double coarsest) {
  // The restrictions (a value, a column an entry and a row start), five
  // vectors and the inverse diagonal a row, the coarsest factor.
  return entries * 12.0 + rows * (6.0 * 8.0 + 8.0) + coarsest * coarsest * 8.0;
}

std::unique_ptr<Preconditioner> make_team_cycle(std::vector<LevelMatrices> levels, const AmgOptions& options,
                                                std::string& error) {
  const int nl = static_cast<int>(levels.size());
  if (nl < 1 || nl > TEAM_CYCLE_MAX_LEVELS) {
    error = std::to_string(nl) + " levels";
    return nullptr;
  }
  if (levels.back().a.rows > TEAM_CYCLE_MAX_COARSEST) {
    error = "a coarsest level of " + std::to_string(levels.back().a.rows) + " rows";
    return nullptr;
  }
  if (options.smoother_degree < 1 || options.smoother_degree > 8 || !(options.smoother_ratio > 1.0)) {
    error = "smoother settings out of range";
    return nullptr;
  }
  const int degree = options.smoother_degree;
  std::vector<Level> out(static_cast<std::size_t>(nl));
  for (int l = 0; l < nl; ++l) {
    Level& lv = out[l];
    lv.a = std::move(levels[l].a);
    const long n = lv.a.rows;
    if (l + 1 < nl) {
      lv.p = std::move(levels[l].p);
      if (lv.p.rows != n || lv.p.cols != levels[l + 1].a.rows) {
        error = "interpolation of level " + std::to_string(l + 1) + " does not match its matrices";
        return nullptr;
      }
      lv.r = transpose(lv.p);
    }
    lv.inv.assign(static_cast<std::size_t>(n), 0.0);
    for (long i = 0; i < n; ++i) {
      double diag = 0.0;
      for (long k = lv.a.start[i]; k < lv.a.start[i + 1]; ++k)
        if (lv.a.column[k] == i) diag = lv.a.value[k];
      if (!(diag > 0.0) || !std::isfinite(diag)) {
        error = "a diagonal entry that is not positive on level " + std::to_string(l + 1);
        return nullptr;
      }
      lv.inv[i] = 1.0 / diag;
    }
    if (l + 1 == nl) {
      if (l > 0) {
        lv.rhs.assign(static_cast<std::size_t>(n), 0.0);
        lv.xa.assign(static_cast<std::size_t>(n), 0.0);
      }
      continue;
    }
    // Chebyshev over [lmax / ratio, lmax], lmax a dozen Lanczos steps
    // raised by a tenth.
    const double lmax = 1.1 * jacobi_largest_eigenvalue(RowOperator(lv.a), lv.inv, static_cast<int>(std::min(12L, n)));
    if (!(lmax > 0.0) || !std::isfinite(lmax)) {
      error = "no eigenvalue bound on level " + std::to_string(l + 1);
      return nullptr;
    }
    ChebyshevSteps steps = chebyshev_steps(lmax, options.smoother_ratio, degree);
    lv.c1 = std::move(steps.c1);
    lv.c2 = std::move(steps.c2);
    for (std::vector<double>* v : {&lv.xa, &lv.d, &lv.res}) v->assign(static_cast<std::size_t>(n), 0.0);
    if (l > 0)
      for (std::vector<double>* v : {&lv.rhs, &lv.xb}) v->assign(static_cast<std::size_t>(n), 0.0);
  }
  std::vector<double> factor, pivot;
  dense_cholesky(out.back().a, factor, pivot);
  if (nl == 1 && std::none_of(pivot.begin(), pivot.end(), [](double p) { return p != 0.0; })) {
    error = "a coarsest level without a positive pivot";
    return nullptr;
  }
  return std::make_unique<TeamCycle>(std::move(out), std::move(factor), std::move(pivot), degree,
                                     options.rows_per_thread);
}

}  // namespace krylov::amg_detail
