// Interior solves through one eigenbasis per element (see interior_eigen.hpp).
#include "operators/interior_eigen.hpp"

#include <algorithm>
#include <cmath>

#include "operators/condense_kernels.hpp"
#include "platform/blas_lapack.hpp"

namespace static_condensation {

// Each element's interior stiffness K, paired with its positive diagonal mass m, is brought to an
// eigenbasis S with S^T K S = Lambda and S^T M S = I. Any shifted system K + sigma M is then
// solved as S (Lambda + sigma)^-1 S^T, so a change of sigma costs new reciprocals and no
// factorisation. Storage is allocated first, filled element by element, then EIGEN_DIAGONAL turns
// eigenvalues and a shift into d. The condense, recover and interior kernels apply S, P = K_BI S
// and d to K right-hand sides at once.
bool eigen_form_allowed = false;

// Null for sizes outside the accepted range, so the caller needs another path ready. The arrays
// hold one column-major block per element: NI 8 and NB 8 take 64 + 64 + 8 doubles each. The
// products start from the size_t count, which keeps them out of int arithmetic.
std::unique_ptr<InteriorEigenbasis> MAKE_INTERIOR_EIGENBASIS(int NI, int NB, int NELEM) {
    if (NI < 8 || NB < 8 || NI > EIGEN_MOST_INTERIOR || NELEM < 1) return nullptr;
    auto b = std::make_unique<InteriorEigenbasis>();
    b->ni = NI;
    b->nb = NB;
    b->nelem = NELEM;
    const size_t ne = static_cast<size_t>(NELEM);
    b->S.assign(ne * NI * NI, 0.0);
    b->P.assign(ne * NB * NI, 0.0);
    b->lambda.assign(ne * NI, 0.0);
    return b;
}

namespace {

using ext = long double;

// Cyclic Jacobi sweeps in extended precision on B = V^T C V, V from the
// double eigensolver: B is diagonal to the double's rounding of C's norm
// at the start, and a few sweeps take its off-diagonal entries to the
// extended rounding, so that V's columns rounded to doubles are the
// eigenvectors to the rounding of their entries (the double eigensolver's
// own are only as good as its backward error, which a solve of a definite
// interior multiplies by its condition).  False where the sweeps do not
// settle.
bool refine_eigenvectors(int n, std::vector<ext>& B, std::vector<ext>& V) {
    const size_t N = static_cast<size_t>(n);
    auto b = [&](size_t i, size_t j) -> ext& { return B[j * N + i]; };
    constexpr int MOST_SWEEPS = 12;
    // Relative to the two diagonal entries, not to the norm of B, so small eigenvalues are
    // resolved as well as large ones.
    constexpr ext SETTLED = 1e-21L;
    for (int sweep = 0; sweep < MOST_SWEEPS; ++sweep) {
        bool rotated = false;
        for (size_t p = 0; p + 1 < N; ++p)
            for (size_t q = p + 1; q < N; ++q) {
                const ext bpq = b(p, q);
                // Written as a negated comparison so that a NaN entry lands in this branch and
                // ends the refinement. A zero entry also lands here, which keeps the division by
                // bpq below away from zero.
                if (!(std::fabs(bpq) > SETTLED * std::sqrt(std::fabs(b(p, p)) * std::fabs(b(q, q))))) {
                    if (!std::isfinite(static_cast<double>(bpq))) return false;
                    b(p, q) = b(q, p) = 0.0L;
                    continue;
                }
                rotated = true;
                const ext theta = (b(q, q) - b(p, p)) / (2.0L * bpq);
                // The smaller root of t^2 + 2 theta t - 1 = 0, hence |t| <= 1 and a turn of at
                // most 45 degrees. For diagonal entries 2, 2 and bpq 1, theta is 0 and t is 1, and
                // the diagonal becomes 1 and 3.
                const ext t = (theta >= 0.0L ? 1.0L : -1.0L) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0L));
                const ext c = 1.0L / std::sqrt(t * t + 1.0L), s = t * c;
                for (size_t k = 0; k < N; ++k) {
                    const ext bkp = b(k, p), bkq = b(k, q);
                    b(k, p) = c * bkp - s * bkq;
                    b(k, q) = s * bkp + c * bkq;
                }
                // The rows are turned after the columns and read their results; the two passes
                // together form J^T B J.
                for (size_t k = 0; k < N; ++k) {
                    const ext bpk = b(p, k), bqk = b(q, k);
                    b(p, k) = c * bpk - s * bqk;
                    b(q, k) = s * bpk + c * bqk;
                }
                // Zero in exact arithmetic; storing it drops the rounding left by the two passes.
                b(p, q) = b(q, p) = 0.0L;
                // V takes the same column rotation as B, which keeps B = V^T C V.
                for (size_t k = 0; k < N; ++k) {
                    ext& vp = V[p * N + k];
                    ext& vq = V[q * N + k];
                    const ext a = vp, bb = vq;
                    vp = c * a - s * bb;
                    vq = s * a + c * bb;
                }
            }
        // Only a whole sweep without a rotation counts as settled, so the last of the twelve can
        // confirm but not finish the work.
        if (!rotated) return true;
    }
    return false;
}

} // namespace

// Elements count from 1; KII is ni by ni and KBI nb by ni, both by columns. After false the
// element's slices of b must not be used: the last check runs while they are being filled.
bool BUILD_ELEMENT_EIGENBASIS(InteriorEigenbasis& b, int e, const double* KII, const double* m, const double* KBI) {
    const int ni = b.ni, nb = b.nb;
    if (e < 1 || e > b.nelem || ni < 1) return false;
    const size_t n = static_cast<size_t>(ni);
    std::vector<ext> root(n);
    for (size_t i = 0; i < n; ++i) {
        if (!(m[i] > 0.0) || !std::isfinite(m[i])) return false;
        root[i] = std::sqrt(static_cast<ext>(m[i]));
    }
    // C = M^-1/2 K M^-1/2 (from K's lower triangle), in extended precision
    // and rounded for the double eigensolver.
    std::vector<ext> Cx(n * n);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = j; i < n; ++i)
            Cx[j * n + i] = Cx[i * n + j] = static_cast<ext>(KII[j * n + i]) / (root[i] * root[j]);
    std::vector<double> C(n * n), l(n, 0.0);
    for (size_t i = 0; i < n * n; ++i) C[i] = static_cast<double>(Cx[i]);
    blas_int nn = ni, lwork = -1, info = 0;
    double query = 0.0;
    // Workspace query: with lwork -1 LAPACK only reports the size it wants.
    dsyev_("V", "L", &nn, C.data(), &nn, l.data(), &query, &lwork, &info, 1, 1);
    if (info != 0) return false;
    lwork = std::max<blas_int>(static_cast<blas_int>(query), 3 * ni);
    std::vector<double> work(static_cast<size_t>(lwork));
    // Overwrites C with the eigenvectors, which is why the products below take the matrix from Cx,
    // also free of the rounding to double.
    dsyev_("V", "L", &nn, C.data(), &nn, l.data(), work.data(), &lwork, &info, 1, 1);
    if (info != 0) return false;
    // B = V^T C V in extended precision, then its sweeps.
    std::vector<ext> V(C.begin(), C.end()), CV(n * n, 0.0L), B(n * n, 0.0L);
    for (size_t j = 0; j < n; ++j)
        for (size_t k = 0; k < n; ++k) {
            const ext v = V[j * n + k];
            for (size_t i = 0; i < n; ++i) CV[j * n + i] += Cx[k * n + i] * v;
        }
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) {
            ext s = 0.0L;
            for (size_t k = 0; k < n; ++k) s += V[i * n + k] * CV[j * n + k];
            B[j * n + i] = s;
        }
    if (!refine_eigenvectors(ni, B, V)) return false;
    // The eigenvalues smallest first, their vectors with them.
    std::vector<size_t> order(n);
    for (size_t c = 0; c < n; ++c) order[c] = c;
    // The sweeps need not keep dsyev's ascending order. S, P and lambda all go through this
    // permutation, so column c means the same mode in each.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t c) { return B[a * n + a] < B[c * n + c]; });
    double* S = b.S.data() + static_cast<size_t>(e - 1) * n * n;
    double* P = b.P.data() + static_cast<size_t>(e - 1) * nb * n;
    double* lambda = b.lambda.data() + static_cast<size_t>(e - 1) * n;
    for (size_t c = 0; c < n; ++c) {
        const size_t from = order[c];
        lambda[c] = static_cast<double>(B[from * n + from]);
        if (!std::isfinite(lambda[c])) return false;
        // Dividing by root gives S^T M S = I. With K 8 and m 4, lambda is 2 and S is 1/2; at sigma
        // 3 the solve gives 1/2 * 1/5 * 1/2 = 1/20, which is 1 / (8 + 3 * 4).
        for (size_t i = 0; i < n; ++i) S[c * n + i] = static_cast<double>(V[from * n + i] / root[i]);
    }
    // S = M^-1/2 Q and P = K_BI S, from the extended vectors.
    for (size_t c = 0; c < n; ++c) {
        const size_t from = order[c];
        for (int r = 0; r < nb; ++r) {
            ext s = 0.0L;
            for (size_t i = 0; i < n; ++i) s += static_cast<ext>(KBI[i * nb + r]) * (V[from * n + i] / root[i]);
            P[c * nb + r] = static_cast<double>(s);
        }
    }
    return true;
}

// A sum that is not positive, or is NaN, is refused before anything is written, so d is unchanged
// on false. A negative sigma passes while it stays above minus the smallest eigenvalue.
bool EIGEN_DIAGONAL(const InteriorEigenbasis& b, double sigma, std::span<double> d) {
    const size_t count = static_cast<size_t>(b.nelem) * b.ni;
    if (d.size() < count || b.lambda.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!(b.lambda[i] + sigma > 0.0)) return false;
    for (size_t i = 0; i < count; ++i) d[i] = 1.0 / (b.lambda[i] + sigma);
    return true;
}

// The larger of ni and nb, because the transposed products run over columns of S (ni long) and of
// P (nb long).
long eigen_work_size(int K, int ni, int nb) {
    return condense_kernels::work_size(K, std::max(ni, nb)) + static_cast<long>(K) * ni;
}

namespace {

// y_k := D_k t_k (with r: y_k := r_k - D_k t_k), t_k at t + k ni.
template <int K>
inline void scale(int ni, const double* d, long ldd, const double* t, const double* r, int ldr, double* y, int ldy) {
    // Each entry is read before its own place is written, so y may be t itself when ldy is ni, as
    // the recover and interior solves use it.
    for (int k = 0; k < K; ++k) {
        const double* dk = d + k * ldd;
        const double* tk = t + static_cast<long>(k) * ni;
        double* yk = y + static_cast<long>(k) * ldy;
        if (r == nullptr) {
            for (int i = 0; i < ni; ++i) yk[i] = dk[i] * tk[i];
        } else {
            const double* rk = r + static_cast<long>(k) * ldr;
            for (int i = 0; i < ni; ++i) yk[i] = rk[i] - dk[i] * tk[i];
        }
    }
}

// The products' work: the octet sums, then K vectors of ni.
inline double* vectors(double* work, int K, int ni, int nb) {
    // The offset has to match the first term of eigen_work_size.
    return work + condense_kernels::work_size(K, std::max(ni, nb));
}

} // namespace

// y = D S^T f stays in eigen coordinates and must be kept for eigen_recover, which needs the same
// d. P y then equals K_BI (K + sigma M)^-1 f without going back to nodal values.
template <int K>
void eigen_condense(const InteriorEigenbasis& b, int e, const double* d, long ldd, const double* f, int ldf,
                    double* y, int ldy, double* yb, int ldyb, double* work) {
    const int ni = b.ni, nb = b.nb;
    double* t = vectors(work, K, ni, nb);
    condense_kernels::gemtv<K>(ni, ni, b.basis(e), f, ldf, t, ni, work, b.coupling(e), static_cast<long>(nb) * ni);
    scale<K>(ni, d + static_cast<long>(e - 1) * ni, ldd, t, nullptr, 0, y, ldy);
    condense_kernels::gemv<K>(nb, ni, b.coupling(e), y, ldy, yb, ldyb);
}

// u = S (y - D P^T ub), the interior solution for f - K_IB ub once the boundary values are known.
template <int K>
void eigen_recover(const InteriorEigenbasis& b, int e, const double* d, long ldd, const double* y, int ldy,
                   const double* ub, int ldub, double* u, int ldu, double* work) {
    const int ni = b.ni, nb = b.nb;
    double* t = vectors(work, K, ni, nb);
    condense_kernels::gemtv<K>(nb, ni, b.coupling(e), ub, ldub, t, ni, work, b.basis(e), static_cast<long>(ni) * ni);
    scale<K>(ni, d + static_cast<long>(e - 1) * ni, ldd, t, y, ldy, t, ni);
    condense_kernels::gemv<K>(ni, ni, b.basis(e), t, ni, u, ldu);
}

// The same as condensing and recovering with zero boundary values, without touching P.
template <int K>
void eigen_interior(const InteriorEigenbasis& b, int e, const double* d, long ldd, const double* f, int ldf,
                    double* u, int ldu, double* work) {
    const int ni = b.ni, nb = b.nb;
    double* t = vectors(work, K, ni, nb);
    condense_kernels::gemtv<K>(ni, ni, b.basis(e), f, ldf, t, ni, work);
    scale<K>(ni, d + static_cast<long>(e - 1) * ni, ldd, t, nullptr, 0, t, ni);
    condense_kernels::gemv<K>(ni, ni, b.basis(e), t, ni, u, ldu);
}

// The template bodies are in this source file, so callers elsewhere can link only the batch sizes
// instantiated below; another K needs its own line here.
#define TARNO_EIGEN_K(K)                                                                                              \
    template void eigen_condense<K>(const InteriorEigenbasis&, int, const double*, long, const double*, int, double*, \
                                    int, double*, int, double*);                                                      \
    template void eigen_recover<K>(const InteriorEigenbasis&, int, const double*, long, const double*, int,          \
                                   const double*, int, double*, int, double*);                                        \
    template void eigen_interior<K>(const InteriorEigenbasis&, int, const double*, long, const double*, int, double*, \
                                    int, double*);
TARNO_EIGEN_K(1)
TARNO_EIGEN_K(2)
TARNO_EIGEN_K(3)
TARNO_EIGEN_K(4)
TARNO_EIGEN_K(6)
#undef TARNO_EIGEN_K

} // namespace static_condensation
