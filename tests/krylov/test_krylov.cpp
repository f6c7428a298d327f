// Conjugate gradients with point-Jacobi, Chebyshev-Jacobi and algebraic
// multigrid preconditioners on 3D Poisson and Helmholtz matrices (seven-point
// finite differences and trilinear finite elements on brick grids) with
// manufactured discrete solutions; projection onto earlier solutions; and
// the faults a solve must report rather than hide.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

#include "core/parameters.hpp"
#include "platform/amg.hpp"
#include "platform/krylov.hpp"
#include "core/memory.hpp"
#include "krylov/matrices.hpp"

namespace {

using krylov::CsrMatrix;
using krylov::SolveStatus;
using namespace krylov_cases;

struct Outcome {
  krylov::SolveReport report;
  double error = 0.0;  // max-norm error against the manufactured solution, relative
};

enum class Precond { none, jacobi, chebyshev, amg };

Outcome solve_manufactured(const CsrMatrix& a, Precond kind, double tol, int max_iter,
                           const krylov::AmgOptions& amg = {}) {
  const std::vector<double> exact = manufactured(a.n, false);
  const std::vector<double> b = multiply(a, exact);
  krylov::CsrOperator op(a);
  const std::vector<double> diag = krylov::csr_diagonal(a);
  std::unique_ptr<krylov::Preconditioner> m;
  if (kind == Precond::jacobi) m = krylov::make_jacobi(diag.data(), a.n);
  if (kind == Precond::chebyshev) m = krylov::make_chebyshev_jacobi(op, diag.data(), 4);
  if (kind == Precond::amg) {
    krylov::AmgBuild built = krylov::make_boomeramg(a, amg);
    EXPECT_TRUE(built.error.empty()) << built.error;
    m = std::move(built.preconditioner);
  }
  if (kind != Precond::none) {
    EXPECT_NE(m, nullptr);
  }
  std::vector<double> x(a.n, 0.0);
  Outcome o;
  o.report = krylov::pcg(op, m.get(), b.data(), x.data(), tol, max_iter);
  o.error = relative_error(x, exact);
  EXPECT_NEAR(o.report.relative_residual, true_relative_residual(a, b, x), 1e-3 * tol + 1e-15);
  return o;
}

// ---------------------------------------------------------------------------

// Multigrid-preconditioned iterations do not grow with the grid: Poisson and
// Helmholtz by finite differences and by trilinear elements, uniform and
// graded, on grids from 8^3 to 32^3 points.
TEST(PcgAmg, IterationsBoundedAsGridsGrow) {
  struct Case {
    const char* name;
    std::function<CsrMatrix(int)> build;
  };
  const std::vector<Case> cases = {
      {"seven-point Poisson", [](int m) { return seven_point(m, 0.0); }},
      {"seven-point Helmholtz", [](int m) { return seven_point(m, 50.0); }},
      {"trilinear Poisson", [](int m) {
         const auto x = uniform_nodes(m + 1, 1.0);
         return trilinear_matrix(x, x, x, 0.0, true);
       }},
      {"trilinear Poisson, graded 20:1, box 1x2x3", [](int m) {
         const double r = std::pow(20.0, 1.0 / m);  // the same largest/smallest cell at every size
         return trilinear_matrix(graded_nodes(m + 1, 1.0, r), graded_nodes(m + 1, 2.0, 1.0 / r),
                                 uniform_nodes(m + 1, 3.0), 0.0, true);
       }},
  };
  const double tol = 1e-10;
  for (const Case& c : cases) {
    std::vector<int> its;
    for (int m : {8, 16, 32}) {
      const CsrMatrix a = c.build(m);
      const Outcome o = solve_manufactured(a, Precond::amg, tol, 200);
      EXPECT_TRUE(o.report.converged) << c.name << " m " << m;
      EXPECT_LE(o.report.relative_residual, tol);
      EXPECT_LT(o.error, 1e-7) << c.name << " m " << m;
      EXPECT_LE(o.report.iterations, 25) << c.name << " m " << m;
      its.push_back(o.report.iterations);
    }
    const int lo = *std::min_element(its.begin(), its.end());
    const int hi = *std::max_element(its.begin(), its.end());
    EXPECT_LE(hi, 1.5 * lo + 2) << c.name << ": iterations " << its[0] << " " << its[1] << " " << its[2];
  }
}

// The coarsening, interpolation and smoother choices all give a working
// cycle on a Poisson matrix, with a hierarchy of several levels and a
// bounded operator complexity.
TEST(PcgAmg, OptionChoicesAllConverge) {
  struct Case {
    const char* name;
    int coarsening, interpolation, down, up;
    double strong;
    double max_complexity;  // classical Falgout coarsening is known to be dense in 3D
  };
  const std::vector<Case> cases = {
      {"HMIS, ext+i, l1-GS forward/backward, 0.25", 10, 6, 13, 14, 0.25, 4.0},
      {"HMIS, ext+i, l1-GS forward/backward, 0.5", 10, 6, 13, 14, 0.5, 4.0},
      {"PMIS, ext+i, l1-GS symmetric", 8, 6, 8, 8, 0.25, 4.0},
      {"HMIS, ext+i, Chebyshev", 10, 6, 16, 16, 0.25, 4.0},
      {"PMIS, ext+i, l1-Jacobi", 8, 6, 18, 18, 0.25, 4.0},
      {"Falgout, classical, l1-GS forward/backward", 6, 0, 13, 14, 0.25, 8.0},
  };
  const auto x = uniform_nodes(25, 1.0);
  const CsrMatrix a = trilinear_matrix(x, x, x, 0.0, true);
  for (const Case& c : cases) {
    krylov::AmgOptions o;
    o.coarsening = c.coarsening;
    o.interpolation = c.interpolation;
    o.relaxation_down = c.down;
    o.relaxation_up = c.up;
    o.strong_threshold = c.strong;
    const krylov::AmgBuild built = krylov::make_boomeramg(a, o);
    ASSERT_TRUE(built.error.empty()) << c.name << ": " << built.error;
    EXPECT_GE(built.levels, 3) << c.name;
    EXPECT_GT(built.operator_complexity, 1.0) << c.name;
    EXPECT_LT(built.operator_complexity, c.max_complexity) << c.name;
    EXPECT_GT(built.grid_complexity, 1.0) << c.name;
    EXPECT_LT(built.grid_complexity, 0.5 * c.max_complexity) << c.name;
    const Outcome out = solve_manufactured(a, Precond::amg, 1e-10, 100, o);
    EXPECT_TRUE(out.report.converged) << c.name;
    EXPECT_LT(out.error, 1e-7) << c.name;
    EXPECT_LE(out.report.iterations, 40) << c.name;
  }
}

// Unpreconditioned and Jacobi-preconditioned CG on the seven-point
// Laplacian (constant diagonal, so Jacobi is a scaling) never take more
// iterations than the classical bound 1/2 sqrt(kappa) ln(2/tol) with the
// exact condition number kappa = (1 + cos pi h)/(1 - cos pi h); a Helmholtz
// matrix dominated by its mass term converges in a handful.
TEST(PcgJacobi, IterationsWithinConditionBound) {
  const double tol = 1e-10;
  for (Precond kind : {Precond::none, Precond::jacobi}) {
    for (int m : {8, 16, 32}) {
      const double h = 1.0 / (m + 1);
      const double kappa = (1.0 + std::cos(std::numbers::pi * h)) / (1.0 - std::cos(std::numbers::pi * h));
      const int bound = static_cast<int>(std::ceil(0.5 * std::sqrt(kappa) * std::log(2.0 / tol)));
      const Outcome o = solve_manufactured(seven_point(m, 0.0), kind, tol, 10 * bound);
      EXPECT_TRUE(o.report.converged) << "m " << m;
      EXPECT_LE(o.report.iterations, bound) << "m " << m;
      EXPECT_GE(o.report.iterations, bound / 8) << "m " << m << ": too few to be a real solve";
      EXPECT_LT(o.error, 1e-6) << "m " << m;
    }
  }
  // Mass-dominated: -Laplacian + c with c = 1e6 (a small time step).
  for (int m : {8, 32}) {
    const Outcome o = solve_manufactured(seven_point(m, 1e6), Precond::jacobi, tol, 100);
    EXPECT_TRUE(o.report.converged);
    EXPECT_LE(o.report.iterations, 15) << "m " << m;
    EXPECT_LT(o.error, 1e-9);
  }
}

// Chebyshev-Jacobi of degree 4 converges and cuts the iterations of Jacobi
// by at least half on trilinear Poisson matrices, graded grids included.
TEST(PcgChebyshev, FewerIterationsThanJacobi) {
  for (double grade : {1.0, 1.15}) {
    const auto x = graded_nodes(21, 1.0, grade);
    const CsrMatrix a = trilinear_matrix(x, x, x, 0.0, true);
    const Outcome jac = solve_manufactured(a, Precond::jacobi, 1e-10, 1000);
    const Outcome che = solve_manufactured(a, Precond::chebyshev, 1e-10, 1000);
    EXPECT_TRUE(jac.report.converged);
    EXPECT_TRUE(che.report.converged);
    EXPECT_LT(che.error, 1e-7);
    EXPECT_LE(2 * che.report.iterations, jac.report.iterations) << "grade " << grade;
  }
}

// Elements stretched 1000:1 (thin in z) and graded to 1000:1 in one
// direction: the multigrid iteration still converges to the manufactured
// solution within its limit.
TEST(PcgAmg, StretchedElementsConverge) {
  const auto x = uniform_nodes(20, 1.0);
  const auto thin = uniform_nodes(20, 1e-3);
  const auto graded = graded_nodes(20, 1.0, std::pow(1000.0, 1.0 / 19.0));
  for (const auto* z : {&thin, &graded}) {
    const CsrMatrix a = trilinear_matrix(x, x, *z, 0.0, true);
    const Outcome o = solve_manufactured(a, Precond::amg, 1e-10, 200);
    EXPECT_TRUE(o.report.converged);
    EXPECT_LE(o.report.iterations, 60);
    EXPECT_LT(o.error, 1e-6);
  }
}

// Pure Neumann Poisson (singular, constants in the null space) with the
// mean taken out: converges to the zero-mean manufactured solution with
// every preconditioner, also when the right-hand side carries a constant
// (inconsistent) part.  Without the option the inconsistent system cannot
// be solved and the solve says so.
TEST(PcgSingular, PureNeumannWithMeanRemoved) {
  const auto x = uniform_nodes(16, 1.0);
  const CsrMatrix a = trilinear_matrix(x, x, x, 0.0, false);
  const std::vector<double> exact = manufactured(a.n, true);
  std::vector<double> b = multiply(a, exact);
  for (double& v : b) v += 0.25;  // a constant the range does not hold
  krylov::CsrOperator op(a);
  const std::vector<double> diag = krylov::csr_diagonal(a);
  krylov::AmgBuild amg = krylov::make_boomeramg(a);
  ASSERT_NE(amg.preconditioner, nullptr) << amg.error;
  const auto jacobi = krylov::make_jacobi(diag.data(), a.n);
  krylov::PcgOptions mean;
  mean.remove_mean = true;
  for (const krylov::Preconditioner* m : std::vector<const krylov::Preconditioner*>{nullptr, jacobi.get(), amg.preconditioner.get()}) {
    std::vector<double> sol(a.n, 1.0);
    const auto rep = krylov::pcg(op, m, b.data(), sol.data(), 1e-10, 500, nullptr, mean);
    EXPECT_TRUE(rep.converged);
    EXPECT_LT(relative_error(sol, exact), 1e-7);
  }
  std::vector<double> sol(a.n, 0.0);
  const auto rep = krylov::pcg(op, jacobi.get(), b.data(), sol.data(), 1e-10, 300);
  EXPECT_FALSE(rep.converged);
  EXPECT_GT(rep.relative_residual, 1e-10);
}

// A sequence of right-hand sides that change smoothly (a time series):
// started from the projection onto the last solutions, each solve takes
// far fewer iterations than from zero and stays as accurate.
TEST(Projection, NearbyRightHandSidesTakeFewerIterations) {
  const auto x = uniform_nodes(17, 1.0);
  const CsrMatrix a = trilinear_matrix(x, x, x, 20.0, true);
  krylov::CsrOperator op(a);
  const std::vector<double> diag = krylov::csr_diagonal(a);
  krylov::AmgBuild amg = krylov::make_boomeramg(a);
  ASSERT_NE(amg.preconditioner, nullptr) << amg.error;
  const auto jacobi = krylov::make_jacobi(diag.data(), a.n);
  const std::vector<double> rough = manufactured(a.n, false);
  for (const krylov::Preconditioner* m : std::vector<const krylov::Preconditioner*>{jacobi.get(), amg.preconditioner.get()}) {
    krylov::Projection proj(a.n, 6);
    krylov::PcgWorkspace ws(a.n);
    krylov::PcgOptions opts;
    opts.workspace = &ws;
    int plain_total = 0, projected_total = 0;
    for (int step = 0; step < 12; ++step) {
      const double t = 0.05 * step;
      std::vector<double> exact(a.n);
      for (long i = 0; i < a.n; ++i)
        exact[i] = std::cos(t) * std::sin(0.003 * i) + std::sin(2.0 * t) * rough[i] + t * t * rough[(i * 7) % a.n];
      const std::vector<double> b = multiply(a, exact);
      std::vector<double> x0(a.n, 0.0), x1(a.n, 0.0);
      const auto plain = krylov::pcg(op, m, b.data(), x0.data(), 1e-10, 500, nullptr, opts);
      const auto projected = krylov::pcg(op, m, b.data(), x1.data(), 1e-10, 500, &proj, opts);
      ASSERT_TRUE(plain.converged);
      ASSERT_TRUE(projected.converged);
      EXPECT_LT(relative_error(x1, exact), 1e-7);
      if (step >= 4) {
        plain_total += plain.iterations;
        projected_total += projected.iterations;
      }
    }
    EXPECT_LE(2 * projected_total, plain_total) << "projected " << projected_total << ", from zero " << plain_total;
  }
}

// The projection's own promises: a right-hand side in the span of earlier
// ones gives their solution (the solve then takes no iteration), a solution
// already held is not added twice, and a full set keeps the newest
// solutions.
TEST(Projection, SpanDuplicatesAndRestart) {
  const CsrMatrix a = seven_point(10, 3.0);
  krylov::CsrOperator op(a);
  krylov::Projection proj(a.n, 3);
  std::vector<std::vector<double>> sols;
  for (int k = 0; k < 3; ++k) {
    std::vector<double> s(a.n);
    for (long i = 0; i < a.n; ++i) s[i] = std::sin((k + 1) * 0.01 * i) + (k == 2 ? 0.3 * std::cos(0.2 * i) : 0.0);
    sols.push_back(s);
    proj.add(op, s.data());
  }
  EXPECT_EQ(proj.count(), 3);
  proj.add(op, sols[1].data());  // already in the span
  EXPECT_EQ(proj.count(), 3);
  // b = A (0.5 s0 - 2 s2) has the solution 0.5 s0 - 2 s2 in the span.
  std::vector<double> comb(a.n);
  for (long i = 0; i < a.n; ++i) comb[i] = 0.5 * sols[0][i] - 2.0 * sols[2][i];
  const std::vector<double> b = multiply(a, comb);
  std::vector<double> x0(a.n);
  EXPECT_EQ(proj.start(b.data(), x0.data()), 3);
  EXPECT_LT(relative_error(x0, comb), 1e-12);
  std::vector<double> x(a.n, 0.0);
  krylov::Projection copy = proj;
  const auto rep = krylov::pcg(op, nullptr, b.data(), x.data(), 1e-10, 50, &copy);
  EXPECT_TRUE(rep.converged);
  EXPECT_EQ(rep.iterations, 0);
  // Full: the next new solution takes the place of the oldest, and so on
  // for as long as solutions come in: the set then spans the last three,
  // and no longer the ones before.
  for (int k = 3; k < 12; ++k) {
    std::vector<double> s(a.n);
    for (long i = 0; i < a.n; ++i) s[i] = std::cos((0.02 + 0.003 * k) * i) + 0.1 * k * std::sin(0.3 * i);
    sols.push_back(s);
    proj.add(op, s.data());
    EXPECT_EQ(proj.count(), 3);
    // b = A (s_k - 2 s_{k-1} + 0.7 s_{k-2}) is solved by the start alone.
    std::vector<double> last(a.n);
    for (long i = 0; i < a.n; ++i) last[i] = sols[k][i] - 2.0 * sols[k - 1][i] + 0.7 * sols[k - 2][i];
    const std::vector<double> bl = multiply(a, last);
    EXPECT_EQ(proj.start(bl.data(), x0.data()), 3);
    EXPECT_LT(relative_error(x0, last), 1e-10) << "after solution " << k;
    const std::vector<double> bo = multiply(a, sols[k - 3]);
    proj.start(bo.data(), x0.data());
    EXPECT_GT(relative_error(x0, sols[k - 3]), 1e-4) << "after solution " << k;
  }
}

// An operator that turns its output into NaN from a given application on.
struct PoisonedOperator final : krylov::LinearOperator {
  const krylov::CsrOperator& base;
  int from;
  mutable int calls = 0;
  PoisonedOperator(const krylov::CsrOperator& b, int f) : base(b), from(f) {}
  long size() const override { return base.size(); }
  void apply(const double* x, double* y) const override {
    base.apply(x, y);
    if (++calls >= from) y[size() / 2] = std::numeric_limits<double>::quiet_NaN();
  }
};

struct NegatedPreconditioner final : krylov::Preconditioner {
  long n;
  explicit NegatedPreconditioner(long m) : n(m) {}
  void apply(const double* r, double* z) const override {
    for (long i = 0; i < n; ++i) z[i] = -r[i];
  }
};

// Faults end the solve at once with the status that names them, never as
// converged: an indefinite operator, a preconditioner that is not positive,
// the iteration limit, NaN in the right-hand side or from the operator,
// inconsistent sizes or tolerances.  A zero right-hand side is solved by zero.
TEST(PcgFaults, ReportedNeverHidden) {
  const CsrMatrix a = seven_point(12, 0.0);
  const double h = 1.0 / 13.0;
  const double lambda_min = 3.0 * 2.0 * (1.0 - std::cos(std::numbers::pi * h)) / (h * h);
  const CsrMatrix indefinite = seven_point(12, -3.0 * lambda_min);
  krylov::CsrOperator op(a), op_indef(indefinite);
  const std::vector<double> b = multiply(a, manufactured(a.n, false));
  std::vector<double> b_nan = b;
  b_nan[7] = std::numeric_limits<double>::quiet_NaN();
  const NegatedPreconditioner negated(a.n);
  const PoisonedOperator poisoned(op, 5);
  struct Case {
    const char* name;
    const krylov::LinearOperator* op;
    const krylov::Preconditioner* m;
    const double* b;
    double tol;
    int max_iter;
    SolveStatus status;
    int max_iterations;  // at most this many iterations before it stops
  };
  const std::vector<Case> cases = {
      {"indefinite operator", &op_indef, nullptr, b.data(), 1e-10, 500, SolveStatus::not_positive_definite, 500},
      {"negative preconditioner", &op, &negated, b.data(), 1e-10, 500, SolveStatus::bad_preconditioner, 0},
      {"iteration limit", &op, nullptr, b.data(), 1e-10, 3, SolveStatus::iteration_limit, 3},
      {"no iterations allowed", &op, nullptr, b.data(), 1e-10, 0, SolveStatus::iteration_limit, 0},
      {"NaN in the right-hand side", &op, nullptr, b_nan.data(), 1e-10, 500, SolveStatus::not_finite, 0},
      {"NaN from the operator", &poisoned, nullptr, b.data(), 1e-10, 500, SolveStatus::not_finite, 4},
      {"negative tolerance", &op, nullptr, b.data(), -1.0, 500, SolveStatus::bad_input, 0},
      {"NaN tolerance", &op, nullptr, b.data(), std::numeric_limits<double>::quiet_NaN(), 500, SolveStatus::bad_input, 0},
      {"negative limit", &op, nullptr, b.data(), 1e-10, -1, SolveStatus::bad_input, 0},
  };
  for (const Case& c : cases) {
    poisoned.calls = 0;
    std::vector<double> x(a.n, 0.0);
    const auto rep = krylov::pcg(*c.op, c.m, c.b, x.data(), c.tol, c.max_iter);
    EXPECT_FALSE(rep.converged) << c.name;
    EXPECT_EQ(rep.status, c.status) << c.name << ": " << krylov::status_text(rep.status);
    EXPECT_LE(rep.iterations, c.max_iterations) << c.name;
    if (c.status == SolveStatus::iteration_limit) {
      EXPECT_EQ(rep.iterations, c.max_iter);
      EXPECT_GT(rep.relative_residual, 1e-10);
      EXPECT_NEAR(rep.relative_residual, true_relative_residual(a, b, x), 1e-12);
    }
  }
  // A projection of another order is refused as bad input.
  krylov::Projection other(a.n + 1, 2);
  std::vector<double> x(a.n, 0.0);
  EXPECT_EQ(krylov::pcg(op, nullptr, b.data(), x.data(), 1e-10, 10, &other).status, SolveStatus::bad_input);
  // Zero right-hand side: zero solution, converged without iterating.
  std::vector<double> zero(a.n, 0.0);
  std::fill(x.begin(), x.end(), 3.0);
  const auto rep = krylov::pcg(op, nullptr, zero.data(), x.data(), 1e-10, 10);
  EXPECT_TRUE(rep.converged);
  EXPECT_EQ(rep.iterations, 0);
  EXPECT_EQ(*std::max_element(x.begin(), x.end()), 0.0);
}

// A tolerance below what rounding allows: a smooth solution of the
// Poisson matrix of 40^3 points, whose rows are some 300 times larger than
// its right-hand side.  Without a rounding bound the solve iterates to its
// limit; with the diagonal as the rows' scale it ends converged at the
// bound, in few more iterations than a solve to 1e-12 takes, as accurate as
// that solve and with its true residual at most the bound.  Above the
// bound the scale changes nothing: the same iterations and bits.
TEST(PcgRounding, AToleranceBelowRoundingEndsAtTheBound) {
  const int m = 40;
  const CsrMatrix a = seven_point(m, 0.0);
  krylov::CsrOperator op(a);
  const std::vector<double> diag = krylov::csr_diagonal(a);
  const std::vector<double> exact = grid_values(m, [](double x, double y, double z) {
    return x * (1 - x) * (1 + x) * y * (1 - y) * std::exp(y) * z * (1 - z) * (2 - z);
  });
  const std::vector<double> b = multiply(a, exact);
  const std::unique_ptr<krylov::Preconditioner> jacobi = krylov::make_jacobi(diag.data(), a.n);
  krylov::PcgOptions bounded;
  bounded.rounding_scale = diag.data();
  bounded.rounding_factor = 1.75;  // a quarter of the seven terms of a row
  auto solve = [&](double tol, const krylov::PcgOptions& options, std::vector<double>& x) {
    std::fill(x.begin(), x.end(), 0.0);
    return krylov::pcg(op, jacobi.get(), b.data(), x.data(), tol, 600, nullptr, options);
  };
  std::vector<double> x12(a.n), x_plain(a.n), x_bound(a.n), x_same(a.n);
  const krylov::SolveReport r12 = solve(1e-12, {}, x12);
  ASSERT_TRUE(r12.converged);
  const krylov::SolveReport plain = solve(1e-19, {}, x_plain);
  EXPECT_EQ(plain.status, SolveStatus::iteration_limit);
  const krylov::SolveReport bound = solve(1e-19, bounded, x_bound);
  EXPECT_TRUE(bound.converged);
  EXPECT_TRUE(bound.at_rounding);
  EXPECT_GT(bound.relative_floor, 1e-16);
  EXPECT_LE(bound.relative_residual, bound.relative_floor);
  EXPECT_LE(bound.iterations, 2 * r12.iterations) << bound.iterations << " against " << r12.iterations;
  EXPECT_LE(relative_error(x_bound, exact), 2.0 * relative_error(x12, exact) + 1e-14);
  // Above the bound.
  const krylov::SolveReport same = solve(1e-8, bounded, x_same);
  std::vector<double> x8(a.n);
  const krylov::SolveReport r8 = solve(1e-8, {}, x8);
  EXPECT_FALSE(same.at_rounding);
  EXPECT_EQ(same.iterations, r8.iterations);
  EXPECT_EQ(x_same, x8);
}

// A right-hand side formed as the small difference of large terms carries
// their rounding, eps times the sum of their magnitudes, which no solve
// removes.  Told those magnitudes (at the thirty-second of eps ||m|| the
// hexahedral pressure takes), a solve to a tolerance below that level ends
// converged at the right-hand side's bound (some four decades above the
// tolerance), with a fifth fewer iterations or more (110 against 147), with
// its solution as close to the exact one (of the exact right-hand side) as
// the solve that went on to the tolerance, whose error the rounding of b
// decides; told magnitudes below the tolerance's level, it takes the same
// iterations and gives the same bits as without them.
TEST(PcgRounding, ARightHandSideOfItsOwnRoundingEndsAtItsBound) {
  const int m = 30;
  const CsrMatrix a = seven_point(m, 0.0);
  krylov::CsrOperator op(a);
  const std::vector<double> diag = krylov::csr_diagonal(a);
  const std::vector<double> exact = grid_values(m, [](double x, double y, double z) {
    return std::sin(3.0 * x) * y * (1 - y) * z * (1 - z) * (1 + z);
  });
  const std::vector<double> b_exact = multiply(a, exact);
  // b = (T + b_exact) - T with large terms T: the rounding of the first sum
  // stays in b.
  std::vector<double> b(a.n), terms(a.n), small(a.n);
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = 1e8 * (1.5 + std::sin(0.37 * static_cast<double>(i)));
    b[i] = (t + b_exact[i]) - t;
    terms[i] = std::fabs(t + b_exact[i]) + std::fabs(t);
    small[i] = std::fabs(b_exact[i]);
  }
  const std::unique_ptr<krylov::Preconditioner> jacobi = krylov::make_jacobi(diag.data(), a.n);
  std::vector<double> rhs = b;
  auto solve = [&](double tol, const double* scale, std::vector<double>& x) {
    krylov::PcgOptions options;
    options.rhs_scale = scale;
    options.rhs_factor = 1.0 / 32.0;
    std::fill(x.begin(), x.end(), 0.0);
    return krylov::pcg(op, jacobi.get(), rhs.data(), x.data(), tol, 1000, nullptr, options);
  };
  std::vector<double> x_exact_rhs(a.n), x_tight(a.n), x_bound(a.n);
  rhs = b_exact;
  ASSERT_TRUE(solve(1e-13, nullptr, x_exact_rhs).converged);
  rhs = b;
  const krylov::SolveReport tight = solve(1e-13, nullptr, x_tight);
  ASSERT_TRUE(tight.converged);
  const krylov::SolveReport bound = solve(1e-13, terms.data(), x_bound);
  EXPECT_TRUE(bound.converged);
  EXPECT_TRUE(bound.at_rounding);
  EXPECT_GT(bound.relative_floor, 1e-11);  // far above the tolerance
  EXPECT_LE(bound.relative_residual, bound.relative_floor);
  EXPECT_LE(bound.iterations, 0.8 * tight.iterations) << bound.iterations << " against " << tight.iterations;
  const double rounding_error = relative_error(x_tight, exact);
  EXPECT_GT(rounding_error, 10.0 * relative_error(x_exact_rhs, exact));  // the rounding of b decides it
  EXPECT_LE(relative_error(x_bound, exact), 2.0 * rounding_error) << rounding_error;
  // Magnitudes of the size of b itself: their bound lies below the
  // tolerance's, and nothing changes.
  for (double tol : {1e-6, 1e-10}) {
    std::vector<double> x_plain(a.n), x_small(a.n);
    const krylov::SolveReport plain = solve(tol, nullptr, x_plain);
    const krylov::SolveReport same = solve(tol, small.data(), x_small);
    EXPECT_TRUE(same.converged) << tol;
    EXPECT_FALSE(same.at_rounding) << tol;
    EXPECT_EQ(same.iterations, plain.iterations) << tol;
    EXPECT_EQ(x_small, x_plain) << tol;
  }
}

// Preconditioners refuse what they cannot work with: diagonals that are not
// positive and finite, matrices of bad shape or order 0.
TEST(PreconditionerFaults, RefusedAtSetUp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::vector<double>& d : std::vector<std::vector<double>>{{1.0, 0.0, 2.0}, {1.0, -1.0, 2.0}, {1.0, nan, 2.0},
                                                                        {1.0, std::numeric_limits<double>::infinity(), 1.0}})
    EXPECT_EQ(krylov::make_jacobi(d.data(), 3), nullptr);
  EXPECT_NE(krylov::make_jacobi(std::vector<double>{1.0, 2.0, 3.0}.data(), 3), nullptr);

  const CsrMatrix good = seven_point(3, 0.0);
  std::map<std::string, CsrMatrix> bad;
  bad["row starts short"] = good;
  bad["row starts short"].row_start.pop_back();
  bad["column out of range"] = good;
  bad["column out of range"].column[5] = good.n;
  bad["negative column"] = good;
  bad["negative column"].column[2] = -1;
  bad["column repeated"] = good;
  bad["column repeated"].column[1] = bad["column repeated"].column[0];
  bad["values short"] = good;
  bad["values short"].value.pop_back();
  bad["row starts decrease"] = good;
  std::swap(bad["row starts decrease"].row_start[3], bad["row starts decrease"].row_start[4]);
  bad["order 0"] = CsrMatrix{};
  bad["order 0"].row_start = {0};
  for (const auto& [name, m] : bad) {
    const krylov::AmgBuild built = krylov::make_boomeramg(m);
    EXPECT_EQ(built.preconditioner, nullptr) << name;
    EXPECT_FALSE(built.error.empty()) << name;
  }
  EXPECT_TRUE(krylov::check_csr(good).empty());
}

// The solve gives the same bits on teams of 1, 2, 3 and 4 threads (vector
// sums over fixed blocks), with Jacobi, the multigrid cycle on the team (a
// few rows a thread, so that its coarse levels run on the team too) and the
// library's cycle, on a system large enough for the vector passes to run in
// the team.
TEST(PcgTeams, SameBitsOnEveryTeam) {
  const CsrMatrix a = seven_point(44, 1e3);
  krylov::CsrOperator op(a);
  const std::vector<double> b = multiply(a, manufactured(a.n, false));
  const std::vector<double> diag = krylov::csr_diagonal(a);
  const auto jacobi = krylov::make_jacobi(diag.data(), a.n);
  krylov::AmgOptions small_rows;
  small_rows.rows_per_thread = 2048;
  krylov::AmgBuild amg = krylov::make_boomeramg(a, small_rows);
  ASSERT_NE(amg.preconditioner, nullptr) << amg.error;
  ASSERT_TRUE(amg.team_cycle) << amg.cycle_note;
  krylov::AmgOptions library;
  library.cycle = krylov::AmgCycle::library;
  krylov::AmgBuild lib = krylov::make_boomeramg(a, library);
  ASSERT_NE(lib.preconditioner, nullptr) << lib.error;
  EXPECT_FALSE(lib.team_cycle);
  const int saved = parameters::NUM_THREADS;
  for (const krylov::Preconditioner* m :
       std::vector<const krylov::Preconditioner*>{jacobi.get(), amg.preconditioner.get(), lib.preconditioner.get()}) {
    std::vector<double> first;
    int first_its = -1;
    for (int threads : {1, 2, 3, 4}) {
      parameters::NUM_THREADS = threads;
      std::vector<double> x(a.n, 0.0);
      const auto rep = krylov::pcg(op, m, b.data(), x.data(), 1e-10, 1000);
      ASSERT_TRUE(rep.converged);
      if (first.empty()) {
        first = x;
        first_its = rep.iterations;
      } else {
        EXPECT_EQ(rep.iterations, first_its);
        EXPECT_TRUE(x == first) << threads << " threads";
      }
    }
  }
  parameters::NUM_THREADS = saved;
}

// The library runs its set-up and its own cycle on the calling thread's
// OpenMP default team (the program holds it at one thread, a user's
// OMP_NUM_THREADS aside): their sums do not follow that team, the hierarchy
// made and applied under a default of 1 and of 4 threads gives the same
// bits, on the team's cycle and the library's.
TEST(PcgTeams, MultigridSetUpIgnoresTheOpenMPDefault) {
  const CsrMatrix a = seven_point(32, 1e2);
  const std::vector<double> r = manufactured(a.n, false);
  const int saved = omp_get_max_threads();
  for (krylov::AmgCycle cycle : {krylov::AmgCycle::team, krylov::AmgCycle::library}) {
    std::vector<double> first;
    for (int threads : {1, 4}) {
      omp_set_num_threads(threads);
      krylov::AmgOptions o;
      o.cycle = cycle;
      const krylov::AmgBuild built = krylov::make_boomeramg(a, o);
      ASSERT_NE(built.preconditioner, nullptr) << built.error;
      std::vector<double> z(a.n, 0.0);
      built.preconditioner->apply(r.data(), z.data());
      EXPECT_EQ(omp_get_max_threads(), threads);
      if (first.empty()) first = z;
      else EXPECT_TRUE(z == first) << (cycle == krylov::AmgCycle::team ? "team" : "library") << " cycle";
    }
  }
  omp_set_num_threads(saved);
}

// The cycle on the team is a symmetric positive-definite operator, as
// conjugate gradients need: u' M v = v' M u to rounding and u' M u > 0 for
// vectors of every smoothness, on a Poisson and a graded Helmholtz matrix,
// at every smoothing degree, on one thread and on a team whose threads all
// take part on every level.
TEST(AmgTeamCycle, SymmetricAndPositive) {
  const auto x = uniform_nodes(24, 1.0);
  const std::vector<CsrMatrix> matrices = {
      trilinear_matrix(x, x, x, 0.0, true),
      trilinear_matrix(graded_nodes(20, 1.0, 1.15), uniform_nodes(20, 2.0), x, 30.0, true)};
  const int saved = parameters::NUM_THREADS;
  for (const CsrMatrix& a : matrices)
    for (int degree : {1, 2, 3}) {
      krylov::AmgOptions o;
      o.smoother_degree = degree;
      o.rows_per_thread = 256;
      const krylov::AmgBuild built = krylov::make_boomeramg(a, o);
      ASSERT_TRUE(built.team_cycle) << built.error << built.cycle_note;
      ASSERT_GE(built.levels, 3);
      for (int threads : {1, 4}) {
        parameters::NUM_THREADS = threads;
        for (int pair = 0; pair < 3; ++pair) {
          std::vector<double> u(a.n), v(a.n), mu(a.n), mv(a.n);
          for (long i = 0; i < a.n; ++i) {
            const double t = static_cast<double>(i);
            u[i] = std::sin(0.001 * (pair + 1) * t) + (pair == 2 ? std::cos(2.9 * t) : 0.0);
            v[i] = std::cos(0.37 * (pair + 1) * t + 0.2) + 0.1;
          }
          built.preconditioner->apply(u.data(), mu.data());
          built.preconditioner->apply(v.data(), mv.data());
          double umv = 0.0, vmu = 0.0, umu = 0.0, scale = 0.0;
          for (long i = 0; i < a.n; ++i) {
            umv += u[i] * mv[i];
            vmu += v[i] * mu[i];
            umu += u[i] * mu[i];
            scale += std::abs(u[i] * mv[i]) + std::abs(v[i] * mu[i]);
          }
          EXPECT_NEAR(umv, vmu, 1e-12 * scale) << "degree " << degree << " threads " << threads;
          EXPECT_GT(umu, 0.0) << "degree " << degree << " threads " << threads;
        }
      }
    }
  parameters::NUM_THREADS = saved;
}

// The team's cycle against the library's on the same hierarchy: as few
// iterations to 1e-10 (within two) on Poisson matrices of growing size; a
// matrix the set-up does not coarsen (one level) is solved exactly by the
// coarsest level's factor, in one iteration.
TEST(AmgTeamCycle, AsGoodAsTheLibrarysCycle) {
  for (int m : {12, 24, 36}) {
    const auto x = uniform_nodes(m, 1.0);
    const CsrMatrix a = trilinear_matrix(x, x, x, 0.0, true);
    krylov::AmgOptions library;
    library.cycle = krylov::AmgCycle::library;
    const Outcome team = solve_manufactured(a, Precond::amg, 1e-10, 100);
    const Outcome lib = solve_manufactured(a, Precond::amg, 1e-10, 100, library);
    EXPECT_TRUE(team.report.converged) << m;
    EXPECT_LT(team.error, 1e-7) << m;
    EXPECT_LE(team.report.iterations, lib.report.iterations + 2) << m;
  }
  const CsrMatrix tiny = seven_point(3, 1.0);
  krylov::AmgOptions one_level;
  one_level.max_levels = 1;
  const krylov::AmgBuild built = krylov::make_boomeramg(tiny, one_level);
  ASSERT_TRUE(built.team_cycle) << built.error << built.cycle_note;
  EXPECT_EQ(built.levels, 1);
  const Outcome o = solve_manufactured(tiny, Precond::amg, 1e-12, 10, one_level);
  EXPECT_TRUE(o.report.converged);
  EXPECT_EQ(o.report.iterations, 1);
  EXPECT_LT(o.error, 1e-12);
}

// The memory estimate for a hierarchy bounds what the set-up reports it
// built (entries of all levels at 12 bytes an entry).
TEST(PcgAmg, MemoryEstimateBoundsTheHierarchy) {
  for (int m : {10, 20, 30}) {
    const auto x = uniform_nodes(m + 1, 1.0);
    const CsrMatrix a = trilinear_matrix(x, x, x, 0.0, true);
    const krylov::AmgBuild built = krylov::make_boomeramg(a);
    ASSERT_NE(built.preconditioner, nullptr) << built.error;
    const double nnz = static_cast<double>(a.row_start[a.n]);
    EXPECT_GE(static_cast<double>(krylov::boomeramg_bytes_estimate(a.n, a.row_start[a.n])),
              built.operator_complexity * nnz * 12.0 + built.grid_complexity * a.n * 8.0 * 4.0);
  }
  EXPECT_EQ(krylov::boomeramg_bytes_estimate(0, 0), 0u);
  EXPECT_EQ(krylov::boomeramg_bytes_estimate(std::numeric_limits<long>::max(), std::numeric_limits<long>::max()),
            std::numeric_limits<std::size_t>::max());
}

}  // namespace

namespace {

// The spectral-element Laplacian of a box of hexahedra, preconditioned by
// one multigrid cycle on its low-order-refined matrix (linear elements on
// the GLL sub-grid with lumped mass, a seven-point stencil): the iteration
// counts stay within 30 and do not grow (within 1.5x) with the order or the
// element count, and the solve meets the manufactured solution.
TEST(PcgLor, SpectralPoissonIterationsIndependentOfOrderAndElements) {
  struct Case {
    int elements, n;
  };
  const std::vector<Case> cases = {{2, 4}, {4, 4}, {8, 4}, {2, 7}, {4, 7}, {2, 10}, {4, 10}};
  const double tol = 1e-10;
  std::string table = "elements^3  N  unknowns  iterations\n";
  int lo = 1 << 30, hi = 0;
  for (const Case& c : cases) {
    const SemLaplacian sem(c.elements, c.n);
    const CsrMatrix lor = lor_matrix(sem, true);
    ASSERT_EQ(lor.n, sem.size());
    krylov::AmgBuild amg = krylov::make_boomeramg(lor);
    ASSERT_NE(amg.preconditioner, nullptr) << amg.error;
    const std::vector<double> exact = manufactured(sem.size(), false);
    std::vector<double> b(sem.size()), x(sem.size(), 0.0);
    sem.apply(exact.data(), b.data());
    const auto t0 = std::chrono::steady_clock::now();
    const auto rep = krylov::pcg(sem, amg.preconditioner.get(), b.data(), x.data(), tol, 200);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(rep.converged) << c.elements << " " << c.n;
    // The shares of the preconditioner and the operator are parts of the solve.
    EXPECT_GT(rep.preconditioner_seconds, 0.0);
    EXPECT_GT(rep.operator_seconds, 0.0);
    EXPECT_LE(rep.preconditioner_seconds + rep.operator_seconds, wall);
    EXPECT_LT(relative_error(x, exact), 1e-7) << c.elements << " " << c.n;
    table += std::to_string(c.elements) + "  " + std::to_string(c.n) + "  " + std::to_string(sem.size()) + "  " +
             std::to_string(rep.iterations) + "\n";
    lo = std::min(lo, rep.iterations);
    hi = std::max(hi, rep.iterations);
  }
  EXPECT_LE(hi, 30) << table;
  EXPECT_LE(hi, 1.5 * lo) << table;
}

}  // namespace

namespace {

// The hard cases of hexahedral runs, each with the multigrid: linear
// elements (N 2, where the low-order matrix is the operator itself), a
// Helmholtz constant near zero with Neumann faces (a huge time step: nearly
// singular), and an indefinite matrix (as inverted hexahedra give), whose
// solve must end unconverged with the status that says why.
TEST(PcgAmg, HardCasesConvergeOrSayWhy) {
  {
    const SemLaplacian sem(16, 2);
    const CsrMatrix lor = lor_matrix(sem, true);
    krylov::AmgBuild amg = krylov::make_boomeramg(lor);
    ASSERT_NE(amg.preconditioner, nullptr) << amg.error;
    const std::vector<double> exact = manufactured(sem.size(), false);
    std::vector<double> b(sem.size()), x(sem.size(), 0.0);
    sem.apply(exact.data(), b.data());
    EXPECT_LT(relative_error(b, multiply(lor, exact)), 1e-13) << "N 2: the low-order matrix is the operator";
    const auto rep = krylov::pcg(sem, amg.preconditioner.get(), b.data(), x.data(), 1e-10, 100);
    EXPECT_TRUE(rep.converged);
    EXPECT_LE(rep.iterations, 20);
    EXPECT_LT(relative_error(x, exact), 1e-8);
  }
  for (double c : {1e-4, 1e-8}) {
    const auto nodes = uniform_nodes(20, 1.0);
    const CsrMatrix a = trilinear_matrix(nodes, nodes, nodes, c, false);
    const Outcome o = solve_manufactured(a, Precond::amg, 1e-10, 200);
    EXPECT_TRUE(o.report.converged) << "c " << c;
    EXPECT_LE(o.report.iterations, 30) << "c " << c;
    EXPECT_LT(o.error, 1e-6) << "c " << c;
  }
  {
    const auto nodes = uniform_nodes(14, 1.0);
    CsrMatrix a = trilinear_matrix(nodes, nodes, nodes, 0.0, true);
    // Elements turned inside out in one corner: their rows enter negated.
    for (long i = 0; i < a.n / 8; ++i)
      for (long k = a.row_start[i]; k < a.row_start[i + 1]; ++k)
        if (a.column[k] < a.n / 8) a.value[k] = -a.value[k];
    krylov::AmgBuild amg = krylov::make_boomeramg(a);
    std::vector<double> b(a.n, 1.0), x(a.n, 0.0);
    krylov::CsrOperator op(a);
    const auto rep = krylov::pcg(op, amg.preconditioner.get(), b.data(), x.data(), 1e-10, 300);
    EXPECT_FALSE(rep.converged);
    EXPECT_NE(rep.status, SolveStatus::converged);
    EXPECT_NE(rep.status, SolveStatus::iteration_limit) << "an indefinite system is named, not run to the limit";
  }
}

}  // namespace

namespace {

// A hierarchy that does not fit the memory the process may still take (an
// address-space limit just above what it holds) is refused before the
// library allocates anything, with the estimate in the message; with the
// limit lifted the same matrix sets up.
TEST(PcgAmg, HierarchyBeyondMemoryIsRefused) {
  const SemLaplacian sem(12, 6);
  const CsrMatrix lor = lor_matrix(sem, true);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  const double in_use = core::memory_limits().address_in_use;
  tight.rlim_cur = static_cast<rlim_t>(in_use) + (16u << 20);
  if (old.rlim_max != RLIM_INFINITY && tight.rlim_cur > old.rlim_max) GTEST_SKIP() << "hard limit too low";
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  krylov::AmgBuild refused = krylov::make_boomeramg(lor);
  ::setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(refused.preconditioner, nullptr);
  EXPECT_NE(refused.error.find("needs some"), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("available"), std::string::npos) << refused.error;
  const krylov::AmgBuild built = krylov::make_boomeramg(lor);
  EXPECT_NE(built.preconditioner, nullptr) << built.error;
}

}  // namespace
