// Interior inverses of rectangular planar elements in tensor form (see
// interior_tensor.hpp).
#include "operators/interior_tensor.hpp"

#include <algorithm>
#include <cmath>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "core/simd_lanes.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/static_condensation.hpp"
#include "platform/blas_lapack.hpp"

namespace static_condensation {

namespace {

// Interior points per side a table takes (the kernel's work columns live on
// its stack).
constexpr int MOST_POINTS = 32;

int padded(int n) { return (n + 3) / 4 * 4; }

// Whether the element's interior order is a grid with one side running
// fastest: interior node (a, b) (0-based points of the two sides) at
// a n + b, or at b n + a.
bool interior_grid(int n) {
    bool b_fast = true, a_fast = true;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const int k = mesh::ELEM_NUM_MAP(a + 2, b + 2, 1) - mesh::NB - 1;
            b_fast = b_fast && k == a * n + b;
            a_fast = a_fast && k == b * n + a;
        }
    return b_fast || a_fast;
}

// The one-dimensional interior eigenvectors: S (n x n, column c the vector of
// eigenvalue c) with S^T M S = I and S^T K S diagonal, M the interior
// quadrature weights and K the interior block of the stiffness matrix on
// the reference side; R = S^T M, the inverse of S; and the eigenvalues,
// smallest first.  False when the eigensolver fails.
bool interior_eigenvectors(int n, std::vector<double>& S, std::vector<double>& R, std::vector<double>& lambda) {
    const int N = parameters::N;
    std::vector<double> w(static_cast<size_t>(n)), C(static_cast<size_t>(n) * n);
    for (int a = 0; a < n; ++a) w[static_cast<size_t>(a)] = mesh::WI(a + 2);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            double k = 0.0;
            for (int m = 1; m <= N; ++m) k += mesh::WI(m) * mesh::DIJ(m, a + 2) * mesh::DIJ(m, b + 2);
            C[static_cast<size_t>(b) * n + a] = k / std::sqrt(w[static_cast<size_t>(a)] * w[static_cast<size_t>(b)]);
        }
    lambda.assign(static_cast<size_t>(n), 0.0);
    blas_int nn = n, lwork = -1, info = 0;
    double query = 0.0;
    dsyev_("V", "L", &nn, C.data(), &nn, lambda.data(), &query, &lwork, &info, 1, 1);
    if (info != 0) return false;
    lwork = std::max<blas_int>(static_cast<blas_int>(query), 3 * n);
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("V", "L", &nn, C.data(), &nn, lambda.data(), work.data(), &lwork, &info, 1, 1);
    if (info != 0) return false;
    S.assign(static_cast<size_t>(n) * n, 0.0);
    R.assign(static_cast<size_t>(n) * n, 0.0);
    for (int c = 0; c < n; ++c)
        for (int a = 0; a < n; ++a) {
            const double q = C[static_cast<size_t>(c) * n + a], wa = w[static_cast<size_t>(a)];
            S[static_cast<size_t>(c) * n + a] = q / std::sqrt(wa);  // S(a, c)
            R[static_cast<size_t>(a) * n + c] = q * std::sqrt(wa);  // R(c, a) = S(a, c) w(a)
        }
    return true;
}

// out = vec(A X B^T) for n x n matrices (column by column), X = vec^-1(in):
// the product (B (x) A) in, with in and out indexed a n + b (b fastest).
void kron_apply(int n, const double* A, const double* B, const double* in, double* out, double* t) {
    // t = A X
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int p = 0; p < n; ++p) s += A[static_cast<size_t>(p) * n + i] * in[static_cast<size_t>(j) * n + p];
            t[static_cast<size_t>(j) * n + i] = s;
        }
    // out = t B^T
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int q = 0; q < n; ++q) s += t[static_cast<size_t>(q) * n + i] * B[static_cast<size_t>(q) * n + j];
            out[static_cast<size_t>(j) * n + i] = s;
        }
}

// The coupling C = H B of an element in tensor form (D its diagonal d, B
// its stored NI x NB recovery block) at the ends of each interior node's row
// and column, into the four planes c (4 n np).
void couple(int n, int np, int NB, const double* B, const std::vector<double>& R, const std::vector<double>& RT,
            const std::vector<double>& d, const std::vector<int>& row_ends, const std::vector<int>& column_ends,
            double* c, TensorWork& work) {
    const int NI = n * n;
    const size_t nn = static_cast<size_t>(NI), plane = static_cast<size_t>(n) * np;
    // The four boundary nodes of interior node i and where their entries go.
    auto end_of = [&](int i, int r) {
        const int u = i / n, v = i % n;
        return r < 2 ? row_ends[static_cast<size_t>(2 * u + r)] : column_ends[static_cast<size_t>(2 * v + r - 2)];
    };
    auto entry = [&](int i, int r) -> double& { return c[r * plane + static_cast<size_t>(i / n) * np + i % n]; };
    std::fill(c, c + 4 * plane, 0.0);
    std::vector<double>&col = work.col, &hc = work.hc, &t = work.t, &w = work.w;
    // H x = (R (x) R)^T (D^-1 (R (x) R) x)
    auto apply_h = [&](const double* x, double* y) {
        kron_apply(n, R.data(), R.data(), x, w.data(), t.data());
        for (size_t i = 0; i < nn; ++i) w[i] /= d[i];
        kron_apply(n, RT.data(), RT.data(), w.data(), y, t.data());
    };
    for (int j = 0; j < NB; ++j) {
        std::copy(B + static_cast<size_t>(j) * nn, B + static_cast<size_t>(j + 1) * nn, col.begin());
        apply_h(col.data(), hc.data());
        for (int i = 0; i < NI; ++i)
            for (int r = 0; r < 4; ++r)
                if (end_of(i, r) == j) entry(i, r) = hc[static_cast<size_t>(i)];
    }
}

// The ends of the interior grid's rows and columns (interior node u n + v
// on row u and column v) among the first NB local nodes; false where the
// local numbering does not put them there.
bool grid_ends(int n, int NB, std::vector<int>& row_ends, std::vector<int>& column_ends) {
    const int N = n + 2;
    row_ends.assign(static_cast<size_t>(2) * n, -1);
    column_ends.assign(static_cast<size_t>(2) * n, -1);
    auto set = [&](std::vector<int>& ends, int at, int p0, int q0, int p1, int q1) {
        const int e0 = mesh::ELEM_NUM_MAP(p0, q0, 1) - 1, e1 = mesh::ELEM_NUM_MAP(p1, q1, 1) - 1;
        if (e0 < 0 || e0 >= NB || e1 < 0 || e1 >= NB) return false;
        int& a = ends[static_cast<size_t>(2 * at)];
        int& b = ends[static_cast<size_t>(2 * at + 1)];
        if ((a >= 0 && a != e0) || (b >= 0 && b != e1)) return false;
        a = e0;
        b = e1;
        return true;
    };
    for (int p = 2; p <= N - 1; ++p)
        for (int q = 2; q <= N - 1; ++q) {
            const int k = mesh::ELEM_NUM_MAP(p, q, 1) - NB - 1;
            if (k < 0 || k >= n * n) return false;
            const int u = k / n, v = k % n;
            // The line of fixed p ends at (p, 1) and (p, N), that of fixed q at (1, q) and (N, q).
            bool ok = false;
            if (u == p - 2 && v == q - 2)
                ok = set(row_ends, u, p, 1, p, N) && set(column_ends, v, 1, q, N, q);
            else if (u == q - 2 && v == p - 2)
                ok = set(row_ends, u, 1, q, N, q) && set(column_ends, v, p, 1, p, N);
            if (!ok) return false;
        }
    return true;
}

// How far the nodes of an element may lie from an axis-parallel affine
// grid, along x relative to its side along x and along y relative to that
// along y, for it to count as a rectangle: the rounding of nodes placed
// from rounded vertices (their metric terms, made by differentiating them,
// then agree with a rectangle's to about 1e-12).  Each direction against
// its own side: a long side's coordinates carry rounding of its length,
// more than 1e-12 of the short side on a rectangle 1e4 times as long.
constexpr double RECTANGLE_TOLERANCE = 1e-12;

// Whether the nodes (x, y)(p, q) of element e, p and q the two reference
// directions, lie on the affine grid x = x0 + (1 + XI(p)) ax / 2,
// y = y0 + (1 + XI(q)) ay / 2 (with `swapped`, p and q exchanged), with ax
// and ay the element's sides: the longer side over the shorter where they
// do, 0 where they do not.
double on_affine_grid(int e, bool swapped) {
    const int N = parameters::N;
    const long base = static_cast<long>(e - 1) * mesh::NPEREL;
    auto x = [&](int p, int q) { return mesh::LOCAL_X(base + mesh::ELEM_NUM_MAP(p, q, 1)); };
    auto y = [&](int p, int q) { return mesh::LOCAL_Y(base + mesh::ELEM_NUM_MAP(p, q, 1)); };
    const double x0 = x(1, 1), y0 = y(1, 1);
    const double ax = swapped ? x(1, N) - x0 : x(N, 1) - x0, ay = swapped ? y(N, 1) - y0 : y(1, N) - y0;
    const double h = std::min(std::fabs(ax), std::fabs(ay));
    if (!(h > 0.0) || !std::isfinite(ax) || !std::isfinite(ay)) return 0.0;
    const double tol_x = RECTANGLE_TOLERANCE * std::fabs(ax), tol_y = RECTANGLE_TOLERANCE * std::fabs(ay);
    for (int p = 1; p <= N; ++p)
        for (int q = 1; q <= N; ++q) {
            const double sx = (1.0 + mesh::XI(swapped ? q : p)) / 2.0, sy = (1.0 + mesh::XI(swapped ? p : q)) / 2.0;
            if (!(std::fabs(x(p, q) - (x0 + sx * ax)) <= tol_x) || !(std::fabs(y(p, q) - (y0 + sy * ay)) <= tol_y))
                return 0.0;
        }
    return std::max(std::fabs(ax), std::fabs(ay)) / h;
}

} // namespace

double rectangle_aspect(int e) {
    const long end = static_cast<long>(e) * mesh::NPEREL;
    if (mesh::NDIM != 2 || e < 1 || e > mesh::NELEM || mesh::LOCAL_X.size() < end || mesh::LOCAL_Y.size() < end ||
        !mesh::XI.is_allocated() || mesh::XI.size() < parameters::N)
        return 0.0;
    const double aspect = on_affine_grid(e, false);
    return aspect > 0.0 ? aspect : on_affine_grid(e, true);
}

bool rectangle_element(int e) { return rectangle_aspect(e) > 0.0; }

bool tensor_form_element(int e) {
    const double aspect = rectangle_aspect(e);
    return aspect > 0.0 && aspect <= tensor_most_aspect;
}

double tensor_most_aspect = TENSOR_MOST_ASPECT;

bool tensor_form_allowed = true;

InteriorTensorBuild::InteriorTensorBuild(int NI, int NELEM, int NB, long BLOCKS) {
    // Lower triangles only (the symmetric form), n^2 interior nodes of at
    // most TENSOR_MOST_POINTS a side.
    if (!tensor_form_allowed || mesh::NDIM != 2 || parameters::AXISYMMETRIC || NELEM < 1 || NI < 4 ||
        NI > TENSOR_MOST_POINTS * TENSOR_MOST_POINTS || interior_block_size(NI, BLOCKS) >= static_cast<long>(NI) * NI)
        return;
    const int n = parameters::N - 2;
    if (n < 2 || n > MOST_POINTS || n * n != NI || !interior_grid(n)) return;
    std::vector<double> S;
    if (!interior_eigenvectors(n, S, R_, lambda_) || !(lambda_[static_cast<size_t>(n - 1)] > lambda_[0])) return;
    auto table = std::make_unique<InteriorTensor>();
    table->n = n;
    table->np = padded(n);
    table->nelem = NELEM;
    const int np = table->np;
    table->S.assign(static_cast<size_t>(np) * n, 0.0);
    table->ST.assign(static_cast<size_t>(np) * n, 0.0);
    for (int c = 0; c < n; ++c)
        for (int a = 0; a < n; ++a) {
            table->S[static_cast<size_t>(c) * np + a] = S[static_cast<size_t>(c) * n + a];
            table->ST[static_cast<size_t>(c) * np + a] = S[static_cast<size_t>(a) * n + c];
        }
    // Places of D and coupling for the elements whose shape may take the
    // form, in element order; one that fails the form's checks keeps an
    // unused place (finish marks it -1).
    table->form_at.assign(static_cast<size_t>(NELEM), -1);
    int places = 0;
    for (int e = 1; e <= NELEM; ++e)
        if (tensor_form_element(e)) table->form_at[static_cast<size_t>(e - 1)] = places++;
    if (places == 0) return;
    table->D.assign(static_cast<size_t>(places) * np * n, 0.0);
    table->in_form.assign(static_cast<size_t>(NELEM), 0);
    table->coupled.assign(static_cast<size_t>(NELEM), 0);
    if (NB >= 4 && grid_ends(n, NB, table->row_ends, table->column_ends)) {
        table->nb = NB;
        table->coupling.assign(static_cast<size_t>(places) * 4 * n * np, 0.0);
    } else {
        table->row_ends.clear();
        table->column_ends.clear();
    }
    // R^T, for the operator itself: H = (R (x) R)^T D^-1 (R (x) R).
    RT_.assign(static_cast<size_t>(n) * n, 0.0);
    for (int a = 0; a < n; ++a)
        for (int c = 0; c < n; ++c) RT_[static_cast<size_t>(c) * n + a] = R_[static_cast<size_t>(a) * n + c];
    table_ = std::move(table);
}

void InteriorTensorBuild::element(int e, const double* triangle, const double* recovery, TensorWork& work) {
    if (!active() || e < 1 || e > table_->nelem || !tensor_form_element(e)) return;
    InteriorTensor& table = *table_;
    const int n = table.n, np = table.np, NI = n * n;
    const size_t nn = static_cast<size_t>(NI);
    for (std::vector<double>* v : {&work.probe, &work.col, &work.hc, &work.t, &work.w, &work.d})
        if (v->size() < nn) v->resize(nn);
    if (work.H.size() < nn * nn) work.H.resize(nn * nn);
    std::vector<double>&H = work.H, &probe = work.probe, &d = work.d;
    const std::vector<double>& R = R_;
    // The element's inverse, both triangles.
    const double* tri = triangle;
    for (int j = 0; j < NI; ++j)
        for (int r = j; r < NI; ++r) {
            const double v = *tri++;
            H[static_cast<size_t>(j) * nn + r] = H[static_cast<size_t>(r) * nn + j] = v;
        }
    // Entry i of (R (x) R) H^-1 (R (x) R)^T, i = a n + b.
    auto diagonal_entry = [&](int a, int b) {
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q)
                probe[static_cast<size_t>(p) * n + q] = R[static_cast<size_t>(p) * n + a] * R[static_cast<size_t>(q) * n + b];
        double s = 0.0;
        for (size_t i = 0; i < nn; ++i) {
            double hv = 0.0;
            for (size_t j = 0; j < nn; ++j) hv += H[j * nn + i] * probe[j];
            s += probe[i] * hv;
        }
        return s;
    };
    // A Kronecker sum a M(x)K + b K(x)M + c M(x)M has the diagonal
    // 1 / (a lambda_b + b lambda_a + c) at (a, b): its three coefficients
    // from three entries (the grid's sides may stand either way round: the
    // same S serves both).  The corners of the grid: the widest gap of
    // eigenvalues, the least cancellation.
    const std::vector<double>& lambda = lambda_;
    const int m = n - 1;
    const double d00 = 1.0 / diagonal_entry(0, 0), d0m = 1.0 / diagonal_entry(0, m), dm0 = 1.0 / diagonal_entry(m, 0);
    const double gap = lambda[static_cast<size_t>(m)] - lambda[0];
    const double ca = (d0m - d00) / gap, cb = (dm0 - d00) / gap, cc = d00 - (ca + cb) * lambda[0];
    bool positive = std::isfinite(ca) && std::isfinite(cb) && std::isfinite(cc);
    // The fourth corner is not one the coefficients were taken from: an
    // inverse that is not of the form (a variable coefficient, a term
    // outside the sum) misses it.
    const double dmm = 1.0 / diagonal_entry(m, m), predicted = (ca + cb) * lambda[static_cast<size_t>(m)] + cc;
    if (!(std::abs(dmm - predicted) <= TENSOR_FOURTH_ENTRY * std::abs(predicted))) return;
    for (int a = 0; a < n && positive; ++a)
        for (int b = 0; b < n; ++b) {
            const double v = ca * lambda[static_cast<size_t>(b)] + cb * lambda[static_cast<size_t>(a)] + cc;
            positive = positive && v > 0.0;
            d[static_cast<size_t>(a) * n + b] = 1.0 / v;
        }
    // (A definite operator has a positive diagonal: anything else is not
    // the operator this form is for.)
    if (!positive) return;
    const size_t place = table.form_place(e);
    double* De = table.D.data() + place * np * n;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) De[static_cast<size_t>(a) * np + b] = d[static_cast<size_t>(a) * n + b];
    table.in_form[static_cast<size_t>(e - 1)] = 1;
    if (table.coupling.empty() || recovery == nullptr) return;
    couple(n, np, table.nb, recovery, R, RT_, d, table.row_ends, table.column_ends,
           table.coupling.data() + place * 4 * n * np, work);
    table.coupled[static_cast<size_t>(e - 1)] = 1;
}

std::unique_ptr<InteriorTensor> InteriorTensorBuild::finish() {
    if (!active()) return nullptr;
    std::unique_ptr<InteriorTensor> table = std::move(table_);
    const int NELEM = table->nelem;
    table->elements = std::count(table->in_form.begin(), table->in_form.end(), 1);
    table->coupled_elements = std::count(table->coupled.begin(), table->coupled.end(), 1);
    if (table->elements == 0) return nullptr;
    // Elements the shape gave a place that did not take the form give it up.
    for (int e = 1; e <= NELEM; ++e)
        if (!table->holds(e)) table->form_at[static_cast<size_t>(e - 1)] = -1;
    table->next_read.assign(static_cast<size_t>(NELEM) + 2, NELEM + 1);
    table->last_read.assign(static_cast<size_t>(NELEM) + 2, 0);
    for (int e = NELEM - 1; e >= 0; --e)
        table->next_read[static_cast<size_t>(e)] = table->couples(e + 1) ? table->next_read[static_cast<size_t>(e) + 1] : e + 1;
    for (int e = 2; e <= NELEM + 1; ++e)
        table->last_read[static_cast<size_t>(e)] = table->couples(e - 1) ? table->last_read[static_cast<size_t>(e) - 1] : e - 1;
    return table;
}

std::unique_ptr<InteriorTensor> BUILD_INTERIOR_TENSOR(int NI, int NELEM, long BLOCKS, std::span<const double> INVLE_I,
                                                      int NB, std::span<const double> INVLI_LCT) {
    const long per_element = interior_block_size(NI, BLOCKS), per_block = static_cast<long>(NI) * NB;
    if (NELEM < 1 || static_cast<long>(INVLE_I.size()) < per_element * NELEM) return nullptr;
    const bool recovery = NB >= 1 && static_cast<long>(INVLI_LCT.size()) >= per_block * NELEM;
    InteriorTensorBuild build(NI, NELEM, recovery ? NB : 0, BLOCKS);
    TensorWork work;
    for (int e = 1; e <= NELEM && build.active(); ++e)
        build.element(e, INVLE_I.data() + (e - 1) * per_element,
                      recovery ? INVLI_LCT.data() + (e - 1) * per_block : nullptr, work);
    return build.finish();
}

void KEEP_READ_BLOCKS(InteriorTensor& t, bool triangles, bool recoveries) {
    auto places = [&](std::vector<int>& at, bool keep_some, auto dropped) {
        at.clear();
        if (!keep_some) return;
        at.assign(static_cast<size_t>(t.nelem), -1);
        int kept = 0;
        for (int e = 1; e <= t.nelem; ++e)
            if (!dropped(e)) at[static_cast<size_t>(e - 1)] = kept++;
    };
    places(t.triangle_at, triangles, [&](int e) { return t.holds(e); });
    places(t.recovery_at, recoveries, [&](int e) { return t.couples(e); });
}

namespace {

// ---- the kernel ------------------------------------------------------------------
// out(:, j) = sum_p A(:, p) B(p, j) for j < n, A np x n (rows past n zero),
// B n x n with leading dimension ldb; then times D(:, j) when given.  Each
// entry sums over p in increasing order from the product at p = 0, the
// same on every width.
// Four doubles as one value; the helpers are always inlined, so no quad
// crosses a call and the calling convention of vector arguments does not
// arise.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using quad = double __attribute__((vector_size(32)));
[[gnu::always_inline]] inline quad load_quad(const double* p) {
    quad v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store_quad(double* p, quad v) { __builtin_memcpy(p, &v, sizeof v); }

// Columns j0 .. j0 + J - 1 of columns_of, their sums side by side.
template <int NP, int J>
[[gnu::always_inline]] inline void column_group(int n, const double* __restrict A, const double* __restrict B,
                                                int ldb, double* __restrict out, const double* __restrict D, int j0) {
    constexpr int Q = NP / 4;
    quad acc[J][Q];
    const double* b = B + static_cast<size_t>(j0) * ldb;
#pragma GCC unroll 8
    for (int jj = 0; jj < J; ++jj) {
        const double b0 = b[static_cast<size_t>(jj) * ldb];
#pragma GCC unroll 8
        for (int q = 0; q < Q; ++q) acc[jj][q] = load_quad(A + 4 * q) * b0;
    }
    for (int p = 1; p < n; ++p) {
        const double* a = A + static_cast<size_t>(p) * NP;
        quad av[Q];
#pragma GCC unroll 8
        for (int q = 0; q < Q; ++q) av[q] = load_quad(a + 4 * q);
#pragma GCC unroll 8
        for (int jj = 0; jj < J; ++jj) {
            const double bp = b[static_cast<size_t>(jj) * ldb + p];
#pragma GCC unroll 8
            for (int q = 0; q < Q; ++q) acc[jj][q] = acc[jj][q] + av[q] * bp;
        }
    }
#pragma GCC unroll 8
    for (int jj = 0; jj < J; ++jj) {
        double* o = out + static_cast<size_t>(j0 + jj) * NP;
        if (D != nullptr) {
            const double* d = D + static_cast<size_t>(j0 + jj) * NP;
#pragma GCC unroll 8
            for (int q = 0; q < Q; ++q) store_quad(o + 4 * q, acc[jj][q] * load_quad(d + 4 * q));
        } else {
#pragma GCC unroll 8
            for (int q = 0; q < Q; ++q) store_quad(o + 4 * q, acc[jj][q]);
        }
    }
}
// out(:, j) = sum_p A(:, p) B(p, j) for j < n, A np x n (rows past n zero),
// B n x n with leading dimension ldb; then times D(:, j) when given.  Each
// entry sums over p in increasing order from the product at p = 0, the
// same on every width; columns go in groups whose sums are independent.
template <int NP>
[[gnu::always_inline]] inline void columns_of(int n, const double* __restrict A, const double* __restrict B, int ldb,
                                             double* __restrict out, const double* __restrict D) {
    constexpr int J = NP <= 8 ? 3 : NP <= 16 ? 2 : 1;
    int j = 0;
    for (; j + J <= n; j += J) column_group<NP, J>(n, A, B, ldb, out, D, j);
    for (; j < n; ++j) column_group<NP, 1>(n, A, B, ldb, out, D, j);
}
#pragma GCC diagnostic pop
// out(:, j) = sum_q A(:, q) B(j, q): A np x n, B n x n given as its transpose
// BT (np x n, BT(q, j) = B(j, q)).
template <int NP>
[[gnu::always_inline]] inline void columns_of_t(int n, const double* __restrict A, const double* __restrict BT,
                                               double* __restrict out) {
    columns_of<NP>(n, A, BT, NP, out, nullptr);
}

// Y := H^-1 X, or Y := Y - H^-1 X with SUB; X(b, a) at x[a ldx + b].
template <int NP, bool SUB>
[[gnu::always_inline]] inline void one_vector(const InteriorTensor& t, const double* De, const double* x, int ldx,
                                              double* y) {
    const int n = t.n;
    alignas(64) double T1[NP * MOST_POINTS];
    alignas(64) double T2[NP * MOST_POINTS];
    // T1 = S^T X; T2 = (T1 S) .* D; T1 = S T2; Y = T1 S^T.
    columns_of<NP>(n, t.ST.data(), x, ldx, T1, nullptr);
    columns_of<NP>(n, T1, t.S.data(), NP, T2, De);
    columns_of<NP>(n, t.S.data(), T2, NP, T1, nullptr);
    columns_of_t<NP>(n, T1, t.ST.data(), T2);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const double v = T2[static_cast<size_t>(a) * NP + b];
            double& out = y[static_cast<size_t>(a) * n + b];
            out = SUB ? out - v : v;
        }
}

// What a kernel call does: the interior inverse, the recovery's product or
// the condensation's.
enum class Apply { interior, recover, condense };

// C x_B on the padded grid (row u at u NP, columns past n zero): each node's
// four terms, its row's ends first, in that order.
template <int NP>
[[gnu::always_inline]] inline void coupled_values(const InteriorTensor& t, const double* c, const double* xb,
                                                  double* out) {
    const int n = t.n;
    const size_t plane = static_cast<size_t>(n) * NP;
    alignas(64) double c0[NP], c1[NP];
#pragma GCC unroll 32
    for (int v = 0; v < NP; ++v) {
        c0[v] = v < n ? xb[t.column_ends[static_cast<size_t>(2 * v)]] : 0.0;
        c1[v] = v < n ? xb[t.column_ends[static_cast<size_t>(2 * v + 1)]] : 0.0;
    }
    for (int u = 0; u < n; ++u) {
        const double r0 = xb[t.row_ends[static_cast<size_t>(2 * u)]], r1 = xb[t.row_ends[static_cast<size_t>(2 * u + 1)]];
        const double* p = c + static_cast<size_t>(u) * NP;
        double* o = out + static_cast<size_t>(u) * NP;
#pragma GCC unroll 32
        for (int v = 0; v < NP; ++v)
            o[v] = ((p[v] * r0 + p[plane + v] * r1) + p[2 * plane + v] * c0[v]) + p[3 * plane + v] * c1[v];
    }
}

// yb := C^T g: each boundary node is the end of one row or one column (the
// corners of none), so each entry is one sum over a line, in its order.
template <int NP>
[[gnu::always_inline]] inline void condensed_values(const InteriorTensor& t, const double* c, const double* g,
                                                    double* yb) {
    const int n = t.n;
    const size_t plane = static_cast<size_t>(n) * NP;
    std::fill(yb, yb + t.nb, 0.0);
    alignas(64) double s0[NP] = {}, s1[NP] = {};
    for (int u = 0; u < n; ++u) {
        const double* gu = g + static_cast<size_t>(u) * n;
        const double* p = c + static_cast<size_t>(u) * NP;
        double r0 = 0.0, r1 = 0.0;
        for (int v = 0; v < n; ++v) {
            r0 = r0 + p[v] * gu[v];
            r1 = r1 + p[plane + v] * gu[v];
        }
        yb[t.row_ends[static_cast<size_t>(2 * u)]] = r0;
        yb[t.row_ends[static_cast<size_t>(2 * u + 1)]] = r1;
        alignas(64) double gp[NP];
#pragma GCC unroll 32
        for (int v = 0; v < NP; ++v) gp[v] = v < n ? gu[v] : 0.0;
#pragma GCC unroll 32
        for (int v = 0; v < NP; ++v) {
            s0[v] = s0[v] + p[2 * plane + v] * gp[v];
            s1[v] = s1[v] + p[3 * plane + v] * gp[v];
        }
    }
    for (int v = 0; v < n; ++v) {
        yb[t.column_ends[static_cast<size_t>(2 * v)]] = s0[v];
        yb[t.column_ends[static_cast<size_t>(2 * v + 1)]] = s1[v];
    }
}

template <int NP, int K, Apply OP>
[[gnu::always_inline]] inline void vectors_body(const InteriorTensor& t, int e, const double* x, int ldx, double* y,
                                                int ldy) {
    const size_t place = t.form_place(e);
    const double* De = t.D.data() + place * NP * t.n;
    const double* c = OP == Apply::interior ? nullptr : t.coupling.data() + place * 4 * t.n * NP;
    for (int k = 0; k < K; ++k) {
        const double* xk = x + static_cast<long>(k) * ldx;
        double* yk = y + static_cast<long>(k) * ldy;
        if constexpr (OP == Apply::interior) {
            one_vector<NP, false>(t, De, xk, t.n, yk);
        } else if constexpr (OP == Apply::recover) {
            alignas(64) double cx[NP * MOST_POINTS];
            coupled_values<NP>(t, c, xk, cx);
            one_vector<NP, true>(t, De, cx, NP, yk);
        } else {
            condensed_values<NP>(t, c, xk, yk);
        }
    }
}

template <int K, Apply OP>
[[gnu::always_inline]] inline void dispatch_np(const InteriorTensor& t, int e, const double* x, int ldx, double* y,
                                               int ldy) {
    switch (t.np) {
    case 4: vectors_body<4, K, OP>(t, e, x, ldx, y, ldy); break;
    case 8: vectors_body<8, K, OP>(t, e, x, ldx, y, ldy); break;
    case 12: vectors_body<12, K, OP>(t, e, x, ldx, y, ldy); break;
    case 16: vectors_body<16, K, OP>(t, e, x, ldx, y, ldy); break;
    case 20: vectors_body<20, K, OP>(t, e, x, ldx, y, ldy); break;
    case 24: vectors_body<24, K, OP>(t, e, x, ldx, y, ldy); break;
    case 28: vectors_body<28, K, OP>(t, e, x, ldx, y, ldy); break;
    default: vectors_body<32, K, OP>(t, e, x, ldx, y, ldy); break;
    }
}

template <int K, Apply OP>
__attribute__((target("avx2"))) void tensor_wide(const InteriorTensor& t, int e, const double* x, int ldx, double* y,
                                                 int ldy) {
    dispatch_np<K, OP>(t, e, x, ldx, y, ldy);
}
template <int K, Apply OP>
void tensor_narrow(const InteriorTensor& t, int e, const double* x, int ldx, double* y, int ldy) {
    dispatch_np<K, OP>(t, e, x, ldx, y, ldy);
}

} // namespace

template <int K>
void tensor_interior(const InteriorTensor& t, int e, const double* x, int ldx, double* y, int ldy) {
    core::by_lanes(tensor_narrow<K, Apply::interior>, tensor_wide<K, Apply::interior>)(t, e, x, ldx, y, ldy);
}

template <int K>
void tensor_recover(const InteriorTensor& t, int e, const double* xb, int ldxb, double* y, int ldy) {
    core::by_lanes(tensor_narrow<K, Apply::recover>, tensor_wide<K, Apply::recover>)(t, e, xb, ldxb, y, ldy);
}

template <int K>
void tensor_condense(const InteriorTensor& t, int e, const double* g, int ldg, double* yb, int ldyb) {
    core::by_lanes(tensor_narrow<K, Apply::condense>, tensor_wide<K, Apply::condense>)(t, e, g, ldg, yb, ldyb);
}

#define TARNO_TENSOR_WIDTHS(K)                                                                       \
    template void tensor_interior<K>(const InteriorTensor&, int, const double*, int, double*, int);  \
    template void tensor_recover<K>(const InteriorTensor&, int, const double*, int, double*, int);   \
    template void tensor_condense<K>(const InteriorTensor&, int, const double*, int, double*, int);
TARNO_TENSOR_WIDTHS(1)
TARNO_TENSOR_WIDTHS(2)
TARNO_TENSOR_WIDTHS(3)
TARNO_TENSOR_WIDTHS(4)
TARNO_TENSOR_WIDTHS(6)
#undef TARNO_TENSOR_WIDTHS

} // namespace static_condensation
