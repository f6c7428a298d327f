// Interior inverses of rectangular planar elements in tensor form (see
// interior_tensor.hpp).
#include "operators/interior_tensor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <mutex>

#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/condense_kernels.hpp"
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

// The table for these triangles, or null.
std::shared_ptr<const InteriorTensor> make_table(int NI, int NELEM, const double* stored) {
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
            double largest = 0.0;
            for (size_t i = 0; i < nn; ++i) {
                double hv = 0.0;
                for (size_t j = 0; j < nn; ++j) hv += H[j * nn + i] * probe[j];
                want[i] = hv;
                largest = std::max(largest, std::fabs(hv));
            }
            kron_apply(n, ST.data(), ST.data(), probe.data(), col.data(), t.data());
            for (size_t i = 0; i < nn; ++i) col[i] *= d[i];
            kron_apply(n, S.data(), S.data(), col.data(), got.data(), t.data());
            double worst = 0.0;
            for (size_t i = 0; i < nn; ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
            agrees = largest > 0.0 && worst <= TENSOR_AGREEMENT * largest;
        }
        if (!agrees) continue;
        double* De = table->D.data() + static_cast<size_t>(e - 1) * np * n;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) De[static_cast<size_t>(a) * np + b] = d[static_cast<size_t>(a) * n + b];
        table->in_form[static_cast<size_t>(e - 1)] = 1;
        ++table->elements;
    }
    if (table->elements == 0) return nullptr;
    return table;
}

// ---- the kernel ------------------------------------------------------------------
// out(:, j) = sum_p A(:, p) B(p, j) for j < n, A np x n (rows past n zero),
// B n x n with leading dimension ldb; then times D(:, j) when given.  Each
// entry sums over p in increasing order from the product at p = 0, the
// same on every width.
template <int NP>
[[gnu::always_inline]] inline void columns_of(int n, const double* __restrict A, const double* __restrict B, int ldb,
                                             double* __restrict out, const double* __restrict D) {
    for (int j = 0; j < n; ++j) {
        double acc[NP];
        const double b0 = B[static_cast<size_t>(j) * ldb];
#pragma GCC unroll 32
        for (int i = 0; i < NP; ++i) acc[i] = A[i] * b0;
        for (int p = 1; p < n; ++p) {
            const double b = B[static_cast<size_t>(j) * ldb + p];
            const double* a = A + static_cast<size_t>(p) * NP;
#pragma GCC unroll 32
            for (int i = 0; i < NP; ++i) acc[i] = acc[i] + a[i] * b;
        }
        if (D != nullptr) {
#pragma GCC unroll 32
            for (int i = 0; i < NP; ++i) out[static_cast<size_t>(j) * NP + i] = acc[i] * D[static_cast<size_t>(j) * NP + i];
        } else {
#pragma GCC unroll 32
            for (int i = 0; i < NP; ++i) out[static_cast<size_t>(j) * NP + i] = acc[i];
        }
    }
}
// out(:, j) = sum_q A(:, q) B(j, q): A np x n, B n x n given as its transpose
// BT (np x n, BT(q, j) = B(j, q)).
template <int NP>
[[gnu::always_inline]] inline void columns_of_t(int n, const double* __restrict A, const double* __restrict BT,
                                               double* __restrict out) {
    columns_of<NP>(n, A, BT, NP, out, nullptr);
}

template <int NP>
[[gnu::always_inline]] inline void one_vector(const InteriorTensor& t, const double* De, const double* x, double* y) {
    const int n = t.n;
    alignas(64) double T1[NP * MOST_POINTS];
    alignas(64) double T2[NP * MOST_POINTS];
    // T1 = S^T X (X(b, a) = x[a n + b]); T2 = (T1 S) .* D; T1 = S T2;
    // Y = T1 S^T.
    columns_of<NP>(n, t.ST.data(), x, n, T1, nullptr);
    columns_of<NP>(n, T1, t.S.data(), NP, T2, De);
    columns_of<NP>(n, t.S.data(), T2, NP, T1, nullptr);
    columns_of_t<NP>(n, T1, t.ST.data(), T2);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) y[static_cast<size_t>(a) * n + b] = T2[static_cast<size_t>(a) * NP + b];
}

template <int NP, int K>
[[gnu::always_inline]] inline void vectors_body(const InteriorTensor& t, int e, const double* x, int ldx, double* y,
                                                int ldy) {
    const double* De = t.D.data() + static_cast<size_t>(e - 1) * NP * t.n;
    for (int k = 0; k < K; ++k) one_vector<NP>(t, De, x + static_cast<long>(k) * ldx, y + static_cast<long>(k) * ldy);
}

template <int K>
[[gnu::always_inline]] inline void dispatch_np(const InteriorTensor& t, int e, const double* x, int ldx, double* y,
                                               int ldy) {
    switch (t.np) {
    case 4: vectors_body<4, K>(t, e, x, ldx, y, ldy); break;
    case 8: vectors_body<8, K>(t, e, x, ldx, y, ldy); break;
    case 12: vectors_body<12, K>(t, e, x, ldx, y, ldy); break;
    case 16: vectors_body<16, K>(t, e, x, ldx, y, ldy); break;
    case 20: vectors_body<20, K>(t, e, x, ldx, y, ldy); break;
    case 24: vectors_body<24, K>(t, e, x, ldx, y, ldy); break;
    case 28: vectors_body<28, K>(t, e, x, ldx, y, ldy); break;
    default: vectors_body<32, K>(t, e, x, ldx, y, ldy); break;
    }
}

template <int K>
__attribute__((target("avx2"))) void tensor_wide(const InteriorTensor& t, int e, const double* x, int ldx, double* y,
                                                 int ldy) {
    dispatch_np<K>(t, e, x, ldx, y, ldy);
}
template <int K>
void tensor_narrow(const InteriorTensor& t, int e, const double* x, int ldx, double* y, int ldy) {
    dispatch_np<K>(t, e, x, ldx, y, ldy);
}

bool wide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool WIDE = wide();

// The kept tables, each with the storage it was made from and samples of
// that storage's entries (three per element) that must still be there.
struct Kept {
    const double* data;
    size_t size;
    int NI, NELEM;
    std::vector<std::array<double, 3>> samples;
    std::shared_ptr<const InteriorTensor> table;
};
// Bytes of kept tables at most (a table holds about n^2 of an element's
// n^4 / 2 triangle entries; a run keeps one per operator and mode, and they
// go only when their storage is written again).  Past it an operator keeps
// its triangles: its entry then holds no table.
constexpr size_t KEPT_BYTES = size_t{256} << 20;
std::mutex kept_mutex;
std::vector<Kept> kept;
size_t kept_bytes = 0;
size_t bytes_of(const InteriorTensor* t) {
    return t == nullptr ? 0 : sizeof(double) * (t->D.size() + t->S.size() + t->ST.size()) + t->in_form.size();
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

void note_interior_block_stored(const double* stored, long entries) {
    const std::less<const double*> before;
    std::lock_guard<std::mutex> lock(kept_mutex);
    std::erase_if(kept, [&](const Kept& k) {
        const bool overlaps = before(stored, k.data + k.size) && before(k.data, stored + entries);
        if (overlaps) kept_bytes -= bytes_of(k.table.get());
        return overlaps;
    });
}

std::shared_ptr<const InteriorTensor> interior_tensor(int NI, int NELEM, std::span<const double> INVLE_I) {
    const long per_element = condense_kernels::triangle_size(NI);
    // Lower triangles only: whole inverses are NI * NI entries each.
    if (NI < 4 || NELEM < 1 || static_cast<long>(INVLE_I.size()) < per_element * NELEM ||
        static_cast<long>(INVLE_I.size()) >= static_cast<long>(NI) * NI * NELEM)
        return nullptr;
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (size_t i = 0; i < kept.size(); ++i) {
        const Kept& k = kept[i];
        if (k.data != INVLE_I.data() || k.size != INVLE_I.size() || k.NI != NI || k.NELEM != NELEM) continue;
        if (holds_samples(INVLE_I.data(), NI, NELEM, k.samples)) return k.table;
        // The storage holds other entries than the table was made from.
        kept_bytes -= bytes_of(k.table.get());
        kept.erase(kept.begin() + static_cast<long>(i));
        break;
    }
    std::shared_ptr<const InteriorTensor> made = make_table(NI, NELEM, INVLE_I.data());
    if (kept_bytes + bytes_of(made.get()) > KEPT_BYTES) made = nullptr;
    kept_bytes += bytes_of(made.get());
    kept.push_back({INVLE_I.data(), INVLE_I.size(), NI, NELEM, samples_of(INVLE_I.data(), NI, NELEM), made});
    return made;
}

template <int K>
void tensor_interior(const InteriorTensor& t, int e, const double* x, int ldx, double* y, int ldy) {
    (WIDE ? tensor_wide<K> : tensor_narrow<K>)(t, e, x, ldx, y, ldy);
}

template void tensor_interior<1>(const InteriorTensor&, int, const double*, int, double*, int);
template void tensor_interior<2>(const InteriorTensor&, int, const double*, int, double*, int);
template void tensor_interior<3>(const InteriorTensor&, int, const double*, int, double*, int);
template void tensor_interior<4>(const InteriorTensor&, int, const double*, int, double*, int);
template void tensor_interior<6>(const InteriorTensor&, int, const double*, int, double*, int);

} // namespace static_condensation
