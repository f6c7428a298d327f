// Interior inverses of rectangular planar elements in tensor form (see
// interior_tensor.hpp).
#include "operators/interior_tensor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <mutex>

#include "core/parameters.hpp"
#include "core/simd_lanes.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/condense_kernels.hpp"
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

// y = H^-1 x in the tensor form, (S (x) S) D (S (x) S)^T x, as the tables
// are made and checked (NI = n^2 entries; w and t hold NI each).
void inverse_product(int n, const std::vector<double>& S, const std::vector<double>& ST,
                     const std::vector<double>& d, const double* x, double* y, double* w, double* t) {
    kron_apply(n, ST.data(), ST.data(), x, w, t);
    for (size_t i = 0; i < d.size(); ++i) w[i] *= d[i];
    kron_apply(n, S.data(), S.data(), w, y, t);
}
// Whether got gives want to TENSOR_AGREEMENT of want's largest entry.
bool agrees_with(const std::vector<double>& want, const std::vector<double>& got) {
    double largest = 0.0, worst = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        largest = std::max(largest, std::fabs(want[i]));
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    }
    return largest > 0.0 && worst <= TENSOR_AGREEMENT * largest;
}

// The coupling C = H B of an element in tensor form (D its diagonal d, B
// its stored NI x NB recovery block) at the ends of each interior node's row
// and column into the four planes c (4 n np); true where H^-1 (C x) and
// C^T (H^-1 f) give the products B x and B^T f of the stored block on three
// probes each.
bool couple(int n, int np, int NB, const double* B, const std::vector<double>& R, const std::vector<double>& RT,
            const std::vector<double>& S, const std::vector<double>& ST, const std::vector<double>& d,
            const std::vector<int>& row_ends, const std::vector<int>& column_ends, double* c) {
    const int NI = n * n;
    const size_t nn = static_cast<size_t>(NI), plane = static_cast<size_t>(n) * np;
    // The four boundary nodes of interior node i and where their entries go.
    auto end_of = [&](int i, int r) {
        const int u = i / n, v = i % n;
        return r < 2 ? row_ends[static_cast<size_t>(2 * u + r)] : column_ends[static_cast<size_t>(2 * v + r - 2)];
    };
    auto entry = [&](int i, int r) -> double& { return c[r * plane + static_cast<size_t>(i / n) * np + i % n]; };
    std::fill(c, c + 4 * plane, 0.0);
    std::vector<double> col(nn), hc(nn), t(nn), w(nn);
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
    std::vector<double> xb(static_cast<size_t>(NB)), wantb(static_cast<size_t>(NB)), gotb(static_cast<size_t>(NB));
    std::vector<double> f(nn), want(nn), got(nn), g(nn);
    for (int k = 0; k < 3; ++k) {
        // B x against H^-1 (C x)
        for (int j = 0; j < NB; ++j) xb[static_cast<size_t>(j)] = std::sin(0.4 + 1.13 * (k + 1) * (j + 1));
        std::fill(want.begin(), want.end(), 0.0);
        for (int j = 0; j < NB; ++j)
            for (size_t i = 0; i < nn; ++i) want[i] += B[static_cast<size_t>(j) * nn + i] * xb[static_cast<size_t>(j)];
        for (int i = 0; i < NI; ++i) {
            double s = 0.0;
            for (int r = 0; r < 4; ++r) s += entry(i, r) * xb[static_cast<size_t>(end_of(i, r))];
            f[static_cast<size_t>(i)] = s;
        }
        inverse_product(n, S, ST, d, f.data(), got.data(), w.data(), t.data());
        if (!agrees_with(want, got)) return false;
        // B^T f against C^T (H^-1 f)
        for (size_t i = 0; i < nn; ++i) f[i] = std::sin(0.9 + 1.41 * (k + 1) * static_cast<double>(i + 1));
        for (int j = 0; j < NB; ++j) {
            double s = 0.0;
            for (size_t i = 0; i < nn; ++i) s += B[static_cast<size_t>(j) * nn + i] * f[i];
            wantb[static_cast<size_t>(j)] = s;
        }
        inverse_product(n, S, ST, d, f.data(), g.data(), w.data(), t.data());
        std::fill(gotb.begin(), gotb.end(), 0.0);
        for (int i = 0; i < NI; ++i)
            for (int r = 0; r < 4; ++r) gotb[static_cast<size_t>(end_of(i, r))] += entry(i, r) * g[static_cast<size_t>(i)];
        if (!agrees_with(wantb, gotb)) return false;
    }
    return true;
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

// The table for these triangles (and recovery blocks, where lct is given),
// or null.
std::shared_ptr<const InteriorTensor> make_table(int NI, int NELEM, const double* stored, int NB, const double* lct) {
    if (mesh::NDIM != 2 || NELEM < 1) return nullptr;
    const int n = parameters::N - 2;
    if (n < 2 || n > MOST_POINTS || n * n != NI) return nullptr;
    if (!interior_grid(n)) return nullptr;
    std::vector<double> S, R, lambda;
    if (!interior_eigenvectors(n, S, R, lambda) || !(lambda[static_cast<size_t>(n - 1)] > lambda[0])) return nullptr;
    std::vector<double> ST(static_cast<size_t>(n) * n);
    for (int a = 0; a < n; ++a)
        for (int c = 0; c < n; ++c) ST[static_cast<size_t>(a) * n + c] = S[static_cast<size_t>(c) * n + a];

    auto table = std::make_shared<InteriorTensor>();
    table->n = n;
    table->np = padded(n);
    const int np = table->np;
    table->S.assign(static_cast<size_t>(np) * n, 0.0);
    table->ST.assign(static_cast<size_t>(np) * n, 0.0);
    for (int c = 0; c < n; ++c)
        for (int a = 0; a < n; ++a) {
            table->S[static_cast<size_t>(c) * np + a] = S[static_cast<size_t>(c) * n + a];
            table->ST[static_cast<size_t>(c) * np + a] = ST[static_cast<size_t>(c) * n + a];
        }
    table->D.assign(static_cast<size_t>(NELEM) * np * n, 0.0);
    table->in_form.assign(static_cast<size_t>(NELEM), 0);
    table->coupled.assign(static_cast<size_t>(NELEM), 0);
    const bool couplings = lct != nullptr && NB >= 4 && grid_ends(n, NB, table->row_ends, table->column_ends);
    if (couplings) {
        table->nb = NB;
        table->coupling.assign(static_cast<size_t>(NELEM) * 4 * n * np, 0.0);
    } else {
        table->row_ends.clear();
        table->column_ends.clear();
    }
    // R^T, for the operator itself: H = (R (x) R)^T D^-1 (R (x) R).
    std::vector<double> RT(static_cast<size_t>(n) * n);
    for (int a = 0; a < n; ++a)
        for (int c = 0; c < n; ++c) RT[static_cast<size_t>(c) * n + a] = R[static_cast<size_t>(a) * n + c];

    const size_t nn = static_cast<size_t>(NI);
    const long per_element = condense_kernels::triangle_size(NI);
    std::vector<double> H(nn * nn), probe(nn), want(nn), col(nn), got(nn), t(nn), d(nn);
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
    for (int e = 1; e <= NELEM; ++e) {
        // The element's inverse, both triangles.
        const double* tri = stored + (e - 1) * per_element;
        for (int j = 0; j < NI; ++j)
            for (int r = j; r < NI; ++r) {
                const double v = *tri++;
                H[static_cast<size_t>(j) * nn + r] = H[static_cast<size_t>(r) * nn + j] = v;
            }
        // A Kronecker sum a M(x)K + b K(x)M + c M(x)M has the diagonal
        // 1 / (a lambda_b + b lambda_a + c) at (a, b): its three
        // coefficients from three entries (the grid's sides may stand
        // either way round: the same S serves both).
        // The corners of the grid: the widest gap of eigenvalues, the least
        // cancellation.
        const int m = n - 1;
        const double d00 = 1.0 / diagonal_entry(0, 0), d0m = 1.0 / diagonal_entry(0, m), dm0 = 1.0 / diagonal_entry(m, 0);
        const double gap = lambda[static_cast<size_t>(m)] - lambda[0];
        const double ca = (d0m - d00) / gap, cb = (dm0 - d00) / gap, cc = d00 - (ca + cb) * lambda[0];
        bool positive = std::isfinite(ca) && std::isfinite(cb) && std::isfinite(cc);
        for (int a = 0; a < n && positive; ++a)
            for (int b = 0; b < n; ++b) {
                const double v = ca * lambda[static_cast<size_t>(b)] + cb * lambda[static_cast<size_t>(a)] + cc;
                positive = positive && v > 0.0;
                d[static_cast<size_t>(a) * n + b] = 1.0 / v;
            }
        if (!positive) continue;
        // The tensor form against the stored inverse on three probes.
        bool agrees = true;
        for (int k = 0; k < 3 && agrees; ++k) {
            for (size_t i = 0; i < nn; ++i) probe[i] = std::sin(0.7 + 1.37 * (k + 1) * static_cast<double>(i + 1));
            for (size_t i = 0; i < nn; ++i) {
                double hv = 0.0;
                for (size_t j = 0; j < nn; ++j) hv += H[j * nn + i] * probe[j];
                want[i] = hv;
            }
            inverse_product(n, S, ST, d, probe.data(), got.data(), col.data(), t.data());
            agrees = agrees_with(want, got);
        }
        if (!agrees) continue;
        double* De = table->D.data() + static_cast<size_t>(e - 1) * np * n;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) De[static_cast<size_t>(a) * np + b] = d[static_cast<size_t>(a) * n + b];
        table->in_form[static_cast<size_t>(e - 1)] = 1;
        ++table->elements;
        if (couplings && couple(n, np, NB, lct + static_cast<size_t>(e - 1) * NI * NB, R, RT, S, ST, d,
                                table->row_ends, table->column_ends,
                                table->coupling.data() + static_cast<size_t>(e - 1) * 4 * n * np)) {
            table->coupled[static_cast<size_t>(e - 1)] = 1;
            ++table->coupled_elements;
        }
    }
    if (table->elements == 0) return nullptr;
    table->next_read.assign(static_cast<size_t>(NELEM) + 2, NELEM + 1);
    table->last_read.assign(static_cast<size_t>(NELEM) + 2, 0);
    for (int e = NELEM - 1; e >= 0; --e)
        table->next_read[static_cast<size_t>(e)] = table->couples(e + 1) ? table->next_read[static_cast<size_t>(e) + 1] : e + 1;
    for (int e = 2; e <= NELEM + 1; ++e)
        table->last_read[static_cast<size_t>(e)] = table->couples(e - 1) ? table->last_read[static_cast<size_t>(e) - 1] : e - 1;
    return table;
}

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
    const double* De = t.D.data() + static_cast<size_t>(e - 1) * NP * t.n;
    const double* c =
        OP == Apply::interior ? nullptr : t.coupling.data() + static_cast<size_t>(e - 1) * 4 * t.n * NP;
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

// The kept tables, each with the storage it was made from and samples of
// that storage's entries (three per element) that must still be there.
struct Kept {
    const double* data;
    size_t size;
    int NI, NELEM;
    const double* lct;   // the recovery blocks the table was made with (null for none)
    int NB;
    std::vector<std::array<double, 3>> samples;
    std::shared_ptr<const InteriorTensor> table;
};
// Bytes of kept tables at most (a table holds about 5 n^2 entries of an
// element, against the n^4 / 2 of its triangle and the 4 n^3 of its
// recovery block; a run keeps one per operator and mode, and they go only
// when their storage is written again).  Past it an operator keeps its
// blocks: its entry then holds no table.
constexpr size_t KEPT_BYTES = size_t{256} << 20;
std::mutex kept_mutex;
std::vector<Kept> kept;
size_t kept_bytes = 0;
size_t bytes_of(const InteriorTensor* t) {
    return t == nullptr ? 0
                        : sizeof(double) * (t->D.size() + t->S.size() + t->ST.size() + t->coupling.size()) +
                              sizeof(int) * (t->row_ends.size() + t->column_ends.size() + t->next_read.size() +
                                             t->last_read.size()) +
                              t->in_form.size() + t->coupled.size();
}

// The three sampled entries of element e's triangle (e from 0): its first
// and last diagonal entries and the last entry of its first column.
std::array<double, 3> samples_at(const double* data, int NI, int e) {
    const double* t = data + e * condense_kernels::triangle_size(NI);
    return {t[0], t[static_cast<long>(NI) * (NI + 1) / 2 - 1], t[NI - 1]};
}
std::vector<std::array<double, 3>> samples_of(const double* data, int NI, int NELEM) {
    std::vector<std::array<double, 3>> s(static_cast<size_t>(NELEM));
    for (int e = 0; e < NELEM; ++e) s[static_cast<size_t>(e)] = samples_at(data, NI, e);
    return s;
}
// Whether data still holds the samples (compared where they lie: a lookup
// allocates nothing).
bool holds_samples(const double* data, int NI, int NELEM, const std::vector<std::array<double, 3>>& samples) {
    for (int e = 0; e < NELEM; ++e)
        if (samples_at(data, NI, e) != samples[static_cast<size_t>(e)]) return false;
    return true;
}
} // namespace

namespace {
// Drops the kept tables made from storage (triangles, or recovery blocks
// with `recovery`) that overlaps [stored, stored + entries).
void drop_overlapping(const double* stored, long entries, bool recovery) {
    const std::less<const double*> before;
    std::lock_guard<std::mutex> lock(kept_mutex);
    std::erase_if(kept, [&](const Kept& k) {
        const double* from = recovery ? k.lct : k.data;
        const long size = recovery ? static_cast<long>(k.NI) * k.NB * k.NELEM : static_cast<long>(k.size);
        const bool overlaps = from != nullptr && before(stored, from + size) && before(from, stored + entries);
        if (overlaps) kept_bytes -= bytes_of(k.table.get());
        return overlaps;
    });
}
} // namespace

void note_interior_block_stored(const double* stored, long entries) { drop_overlapping(stored, entries, false); }
void note_recovery_blocks_stored(const double* stored, long entries) { drop_overlapping(stored, entries, true); }

bool tensor_form_allowed = true;

std::shared_ptr<const InteriorTensor> interior_tensor(int NI, int NELEM, std::span<const double> INVLE_I, int NB,
                                                      std::span<const double> INVLI_LCT) {
    const long per_element = condense_kernels::triangle_size(NI);
    // Lower triangles only: whole inverses are NI * NI entries each.  The
    // form takes n^2 interior nodes: larger interiors keep their blocks.
    if (!tensor_form_allowed || NI > TENSOR_MOST_POINTS * TENSOR_MOST_POINTS || NI < 4 || NELEM < 1 || static_cast<long>(INVLE_I.size()) < per_element * NELEM ||
        static_cast<long>(INVLE_I.size()) >= static_cast<long>(NI) * NI * NELEM)
        return nullptr;
    const long per_block = static_cast<long>(NI) * NB;
    const double* lct = NB >= 1 && static_cast<long>(INVLI_LCT.size()) >= per_block * NELEM ? INVLI_LCT.data() : nullptr;
    if (lct == nullptr) NB = 0;
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (size_t i = 0; i < kept.size(); ++i) {
        const Kept& k = kept[i];
        if (k.data != INVLE_I.data() || k.size != INVLE_I.size() || k.NI != NI || k.NELEM != NELEM || k.lct != lct ||
            k.NB != NB)
            continue;
        if (holds_samples(INVLE_I.data(), NI, NELEM, k.samples)) return k.table;
        // The storage holds other entries than the table was made from.
        kept_bytes -= bytes_of(k.table.get());
        kept.erase(kept.begin() + static_cast<long>(i));
        break;
    }
    std::shared_ptr<const InteriorTensor> made = make_table(NI, NELEM, INVLE_I.data(), NB, lct);
    if (kept_bytes + bytes_of(made.get()) > KEPT_BYTES) made = nullptr;
    kept_bytes += bytes_of(made.get());
    kept.push_back({INVLE_I.data(), INVLE_I.size(), NI, NELEM, lct, NB, samples_of(INVLE_I.data(), NI, NELEM), made});
    return made;
}

void PREPARE_INTERIOR_TENSORS(std::span<const TensorSource> SOURCES) {
    // The most bytes each table can take: all of them are made where they
    // fit at once, so that the tables the solves find do not depend on the
    // order in which the operators are first solved with.
    size_t most = 0;
    for (const TensorSource& src : SOURCES) {
        const size_t n = static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(std::max(src.NI, 0)))));
        const size_t np = static_cast<size_t>(padded(static_cast<int>(n))), e = static_cast<size_t>(std::max(src.NELEM, 0));
        most += sizeof(double) * (e * 5 * np * n + 2 * np * n) + sizeof(int) * (4 * n + 2 * (e + 2)) + 2 * e;
    }
    {
        std::lock_guard<std::mutex> lock(kept_mutex);
        if (kept_bytes + most > KEPT_BYTES / 2) return;
    }
    for (const TensorSource& src : SOURCES) interior_tensor(src.NI, src.NELEM, src.INVLE_I, src.NB, src.INVLI_LCT);
}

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
