// Matrices and operators of the iterative-solve tests and benchmarks: 3D
// Poisson and Helmholtz matrices on brick grids (seven-point finite
// differences, trilinear finite elements on any node lists), the
// spectral-element Laplacian of a box of hexahedra applied by tensor
// products, and manufactured solutions.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "mesh/gll.hpp"
#include "platform/krylov.hpp"

namespace krylov_cases {

using krylov::CsrMatrix;

// A 1D tridiagonal matrix (sub, diagonal, super) of order m.
struct Tri {
  std::vector<double> lo, d, up;
};

// Linear-element stiffness and mass matrices on the nodes x[0..m+1]; with
// dirichlet the end nodes are left out (order m), else all m + 2 nodes.
inline void linear_fe_1d(const std::vector<double>& x, bool dirichlet, Tri& k, Tri& mass) {
  const int nodes = static_cast<int>(x.size());
  const int first = dirichlet ? 1 : 0, last = dirichlet ? nodes - 2 : nodes - 1;
  const int m = last - first + 1;
  for (Tri* t : {&k, &mass}) {
    t->lo.assign(m, 0.0);
    t->d.assign(m, 0.0);
    t->up.assign(m, 0.0);
  }
  for (int e = 0; e + 1 < nodes; ++e) {  // element [x_e, x_e+1]
    const double h = x[e + 1] - x[e];
    const int a = e - first, b = e + 1 - first;
    const bool ia = a >= 0 && a < m, ib = b >= 0 && b < m;
    if (ia) { k.d[a] += 1.0 / h; mass.d[a] += h / 3.0; }
    if (ib) { k.d[b] += 1.0 / h; mass.d[b] += h / 3.0; }
    if (ia && ib) {
      k.up[a] -= 1.0 / h; k.lo[b] -= 1.0 / h;
      mass.up[a] += h / 6.0; mass.lo[b] += h / 6.0;
    }
  }
}

inline double tri_entry(const Tri& t, int i, int j) {
  if (i == j) return t.d[i];
  if (j == i + 1) return t.up[i];
  if (j == i - 1) return t.lo[i];
  return 0.0;
}

// sum over terms of A_t (x) B_t (x) C_t, index i + m1 (j + m2 k), in compressed rows.
inline CsrMatrix kron3(const std::vector<std::array<const Tri*, 3>>& terms) {
  const int m1 = static_cast<int>(terms[0][0]->d.size());
  const int m2 = static_cast<int>(terms[0][1]->d.size());
  const int m3 = static_cast<int>(terms[0][2]->d.size());
  CsrMatrix a;
  a.n = static_cast<long>(m1) * m2 * m3;
  a.row_start.push_back(0);
  for (int k = 0; k < m3; ++k)
    for (int j = 0; j < m2; ++j)
      for (int i = 0; i < m1; ++i) {
        for (int dk = -1; dk <= 1; ++dk)
          for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di) {
              const int ii = i + di, jj = j + dj, kk = k + dk;
              if (ii < 0 || ii >= m1 || jj < 0 || jj >= m2 || kk < 0 || kk >= m3) continue;
              double v = 0.0;
              for (const auto& t : terms)
                v += tri_entry(*t[0], i, ii) * tri_entry(*t[1], j, jj) * tri_entry(*t[2], k, kk);
              if (v == 0.0 && !(di == 0 && dj == 0 && dk == 0)) continue;
              a.column.push_back(ii + static_cast<long>(m1) * (jj + static_cast<long>(m2) * kk));
              a.value.push_back(v);
            }
        a.row_start.push_back(static_cast<long>(a.column.size()));
      }
  return a;
}

inline std::vector<double> uniform_nodes(int cells, double length) {
  std::vector<double> x(cells + 1);
  for (int i = 0; i <= cells; ++i) x[i] = length * i / cells;
  return x;
}

// Nodes graded geometrically by ratio r from one cell to the next.
inline std::vector<double> graded_nodes(int cells, double length, double r) {
  std::vector<double> x(cells + 1, 0.0);
  double h = 1.0, total = 0.0;
  for (int i = 0; i < cells; ++i, h *= r) total += h;
  h = length / total;
  for (int i = 0; i < cells; ++i, h *= r) x[i + 1] = x[i] + h;
  x[cells] = length;
  return x;
}

// Trilinear finite elements on the brick grid of the three node lists:
// K + c M, with the boundary nodes left out (Dirichlet) or kept (Neumann).
inline CsrMatrix trilinear_matrix(const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<double>& z, double c, bool dirichlet) {
  Tri kx, mx, ky, my, kz, mz;
  linear_fe_1d(x, dirichlet, kx, mx);
  linear_fe_1d(y, dirichlet, ky, my);
  linear_fe_1d(z, dirichlet, kz, mz);
  std::vector<std::array<const Tri*, 3>> terms = {{&kx, &my, &mz}, {&mx, &ky, &mz}, {&mx, &my, &kz}};
  Tri cmx = mx;
  for (auto* vec : {&cmx.lo, &cmx.d, &cmx.up})
    for (double& v : *vec) v *= c;
  if (c != 0.0) terms.push_back({&cmx, &my, &mz});
  return kron3(terms);
}

// The seven-point finite-difference -Laplacian + c on m^3 interior points
// of the unit cube with Dirichlet boundaries.
inline CsrMatrix seven_point(int m, double c) {
  const double h = 1.0 / (m + 1), s = 1.0 / (h * h);
  Tri d2, id;
  d2.lo.assign(m, -s); d2.d.assign(m, 2.0 * s); d2.up.assign(m, -s);
  id.lo.assign(m, 0.0); id.d.assign(m, 1.0); id.up.assign(m, 0.0);
  Tri cid = id;
  for (double& v : cid.d) v = c;
  std::vector<std::array<const Tri*, 3>> terms = {{&d2, &id, &id}, {&id, &d2, &id}, {&id, &id, &d2}};
  if (c != 0.0) terms.push_back({&cid, &id, &id});
  return kron3(terms);
}

// F(x, y, z) at the m^3 interior points of seven_point's grid, in its
// order (x fastest).
template <class F>
std::vector<double> grid_values(int m, F&& f) {
  const double h = 1.0 / (m + 1);
  std::vector<double> v(static_cast<std::size_t>(m) * m * m);
  for (int k = 0; k < m; ++k)
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) v[i + m * (j + m * k)] = f((i + 1) * h, (j + 1) * h, (k + 1) * h);
  return v;
}

// y = A x, written here apart from the layer under test.
inline std::vector<double> multiply(const CsrMatrix& a, const std::vector<double>& x) {
  std::vector<double> y(a.n, 0.0);
  for (long i = 0; i < a.n; ++i)
    for (long k = a.row_start[i]; k < a.row_start[i + 1]; ++k) y[i] += a.value[k] * x[a.column[k]];
  return y;
}

// A manufactured solution with smooth and rough parts (fixed pseudo-random).
inline std::vector<double> manufactured(long n, bool zero_mean) {
  std::vector<double> x(n);
  std::uint64_t s = 88172645463325252ull;
  for (long i = 0; i < n; ++i) {
    s ^= s << 13; s ^= s >> 7; s ^= s << 17;
    x[i] = std::sin(0.01 * static_cast<double>(i)) + 0.5 * (static_cast<double>(s % 20001) / 10000.0 - 1.0);
  }
  if (zero_mean) {
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(n);
    for (double& v : x) v -= mean;
  }
  return x;
}

inline double relative_error(const std::vector<double>& x, const std::vector<double>& exact) {
  double e = 0.0, s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    e = std::max(e, std::abs(x[i] - exact[i]));
    s = std::max(s, std::abs(exact[i]));
  }
  return e / s;
}

inline double true_relative_residual(const CsrMatrix& a, const std::vector<double>& b, const std::vector<double>& x) {
  const std::vector<double> ax = multiply(a, x);
  double r = 0.0, bb = 0.0;
  for (long i = 0; i < a.n; ++i) {
    r += (b[i] - ax[i]) * (b[i] - ax[i]);
    bb += b[i] * b[i];
  }
  return std::sqrt(r / bb);
}


// The 1D spectral-element rule of a box side: E elements of N GLL points
// each on [0, length]; nodes (E (N - 1) + 1 of them), the assembled
// stiffness matrix (dense, banded) and the diagonal GLL mass.
struct Sem1D {
  std::vector<double> nodes, mass;
  std::vector<double> stiff;  // G x G, row-major
  int g = 0;
};

inline Sem1D sem_1d(int elements, int n, double length) {
  core::Array<double, 1> xi(n), wi(n);
  core::Array<double, 2> d(n, n);
  gll::GET_GLL_PTS(xi, wi, d);
  Sem1D s;
  s.g = elements * (n - 1) + 1;
  s.nodes.assign(s.g, 0.0);
  s.mass.assign(s.g, 0.0);
  s.stiff.assign(static_cast<std::size_t>(s.g) * s.g, 0.0);
  const double h = length / elements;
  for (int e = 0; e < elements; ++e) {
    const int base = e * (n - 1);
    for (int i = 1; i <= n; ++i) {
      s.nodes[base + i - 1] = h * e + 0.5 * h * (xi(i) + 1.0);
      s.mass[base + i - 1] += 0.5 * h * wi(i);
      for (int j = 1; j <= n; ++j) {
        double k = 0.0;
        for (int q = 1; q <= n; ++q) k += wi(q) * d(q, i) * d(q, j);
        s.stiff[static_cast<std::size_t>(base + i - 1) * s.g + base + j - 1] += 2.0 / h * k;
      }
    }
  }
  s.nodes[0] = 0.0;
  s.nodes[s.g - 1] = length;
  return s;
}

// -Laplacian (weak form, GLL quadrature) on the spectral elements of the box
// [0, length]^3 with E^3 hexahedra of N^3 points, Dirichlet on every face:
// K (x) B (x) B + B (x) K (x) B + B (x) B (x) K on the interior nodes.
class SemLaplacian final : public krylov::LinearOperator {
public:
  SemLaplacian(int elements, int n, double length = 1.0)
      : s_(sem_1d(elements, n, length)), m_(s_.g - 2), band_(n - 1) {}
  long size() const override { return static_cast<long>(m_) * m_ * m_; }
  // The 1D node list (boundary included), for the low-order matrix.
  const std::vector<double>& nodes() const { return s_.nodes; }
  void apply(const double* x, double* y) const override {
    const int m = m_;
    auto k = [&](int i, int j) { return s_.stiff[static_cast<std::size_t>(i + 1) * s_.g + j + 1]; };
    auto b = [&](int i) { return s_.mass[i + 1]; };
    auto at = [m](int i, int j, int l) { return i + static_cast<long>(m) * (j + static_cast<long>(m) * l); };
    for (int l = 0; l < m; ++l)
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
          double sx = 0.0, sy = 0.0, sz = 0.0;
          for (int q = std::max(0, i - band_); q <= std::min(m - 1, i + band_); ++q) sx += k(i, q) * x[at(q, j, l)];
          for (int q = std::max(0, j - band_); q <= std::min(m - 1, j + band_); ++q) sy += k(j, q) * x[at(i, q, l)];
          for (int q = std::max(0, l - band_); q <= std::min(m - 1, l + band_); ++q) sz += k(l, q) * x[at(i, j, q)];
          y[at(i, j, l)] = sx * b(j) * b(l) + b(i) * sy * b(l) + b(i) * b(j) * sz;
        }
  }
private:
  Sem1D s_;
  int m_, band_;
};

// The low-order-refined matrix of a SemLaplacian: trilinear elements on
// the GLL sub-grid, interior nodes (the same numbering).  With lumped, the
// 1D mass matrices of the trilinear elements are lumped to their row sums
// (a seven-point stencil).
inline CsrMatrix lor_matrix(const SemLaplacian& sem, bool lumped = false) {
  if (!lumped) return trilinear_matrix(sem.nodes(), sem.nodes(), sem.nodes(), 0.0, true);
  // Lumped over all nodes, then the boundary nodes left out.
  Tri k, m;
  linear_fe_1d(sem.nodes(), false, k, m);
  for (std::size_t i = 0; i < m.d.size(); ++i) {
    m.d[i] += m.lo[i] + m.up[i];
    m.lo[i] = m.up[i] = 0.0;
  }
  for (Tri* t : {&k, &m}) {
    for (auto* v : {&t->lo, &t->d, &t->up}) {
      v->pop_back();
      v->erase(v->begin());
    }
    t->lo.front() = 0.0;
    t->up.back() = 0.0;
  }
  return kron3({{&k, &m, &m}, {&m, &k, &m}, {&m, &m, &k}});
}

}  // namespace krylov_cases
