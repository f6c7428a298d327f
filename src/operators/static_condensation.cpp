// Condensed real and complex solves.
#include "operators/static_condensation.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "platform/sparse_blas.hpp"
#include "platform/sparse_direct.hpp"

namespace static_condensation {

namespace {

// Work storage of one thread.  The first group serves the thread as the
// caller of a solve, the second as a member of a parallel element loop, so a
// caller that joins its own loop never mixes the two.
struct Scratch {
    // caller
    std::vector<double> glbl_rhs_prdct;  // NBNDRY (the real part, or both parts interleaved)
    std::vector<double> rhs_inner;       // NI*NELEM (complex: 2*NI*NELEM, per element the real parts first)
    std::vector<double> solution_d;      // NMD (real: K*NMD)
    std::vector<double> coupling;        // NMH (AHD u_D; real: K*NMH)
    std::vector<double> rhs_h;           // NMH + 1
    std::vector<double> soln_h;          // NMH + 1
    std::vector<double> soln_h_im;       // NMH + 1 (complex)
    std::vector<double> rhs_h_im;        // NMH + 1 (complex)
    std::vector<double> pair_rhs;        // 2 N: both parts as two columns (complex)
    std::vector<double> pair_soln;       // 2 N
    // element loops
    std::vector<double> partial;         // NBNDRY: this thread's share of the condensed sum
    std::vector<double> nbxc;            // NB (complex: 2*NB, the real parts first)
    std::vector<double> invlei;          // NI (complex: 2*NI, the real parts first)
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Makes v hold at least n entries (never shrinks, so repeated solves of one
// size allocate nothing).
inline double* sized(std::vector<double>& v, long n) {
    if (n < 1) n = 1;
    if (static_cast<long>(v.size()) < n) v.resize(static_cast<size_t>(n));
    return v.data();
}

#ifdef TARNO_BOUNDS_CHECK
[[noreturn]] void argument_failure(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "condensed solve: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
#endif

// The checked build verifies that the arguments cover what a solve reads.
template <typename R, typename S>
void check_arguments([[maybe_unused]] const R& rhs, [[maybe_unused]] const S& soln,
                     [[maybe_unused]] int NUMBER, [[maybe_unused]] int NBNDRY, [[maybe_unused]] int NMD,
                     [[maybe_unused]] int NMH, [[maybe_unused]] int NB, [[maybe_unused]] int NI,
                     [[maybe_unused]] int NELEM, [[maybe_unused]] const mat_ops::SOLVER_HANDLE& HANDLE,
                     [[maybe_unused]] std::span<const double> INVLE_I,
                     [[maybe_unused]] std::span<const double> LC_INVLI,
                     [[maybe_unused]] std::span<const double> INVLI_LCT,
                     [[maybe_unused]] std::span<const int> LOC_BMAP) {
#ifdef TARNO_BOUNDS_CHECK
    const long inner = static_cast<long>(NI) * NELEM;
    if (NBNDRY != NMH + NMD) argument_failure("NBNDRY differs from NMH + NMD");
    if (NUMBER < NBNDRY + inner || rhs.size() < NUMBER || soln.size() < NUMBER)
        argument_failure("vectors shorter than the numbering");
    if (HANDLE.N > NMH + 1 || (NMD != 0 && HANDLE.N > NMH)) argument_failure("system size beyond NMH");
    if (HANDLE.N > 0 && !HANDLE.IPARM.is_allocated()) argument_failure("handle holds no factorisation");
    if (static_cast<long>(LOC_BMAP.size()) < static_cast<long>(NB) * NELEM)
        argument_failure("boundary map shorter than NB*NELEM");
    if (static_cast<long>(INVLE_I.size()) < static_cast<long>(NI) * NI * NELEM ||
        static_cast<long>(LC_INVLI.size()) < static_cast<long>(NB) * NI * NELEM ||
        static_cast<long>(INVLI_LCT.size()) < static_cast<long>(NI) * NB * NELEM)
        argument_failure("element blocks shorter than their shape");
    for (long k = 0; k < static_cast<long>(NB) * NELEM; ++k)
        if (LOC_BMAP[static_cast<size_t>(k)] < 1 || LOC_BMAP[static_cast<size_t>(k)] > NBNDRY)
            argument_failure("boundary map entry outside 1..NBNDRY");
#endif
}

// Adds the wall time t2 - t1 as (SOLVE_TIME + t2) - t1, atomically.
void add_solve_time(double& SOLVE_TIME, double t1, double t2) {
    std::atomic_ref<double> timer(SOLVE_TIME);
    double old = timer.load(std::memory_order_relaxed);
    while (!timer.compare_exchange_weak(old, (old + t2) - t1, std::memory_order_relaxed)) {
    }
}

// One solve (phase 33, `nrhs` right-hand sides N apart) on the handle's
// factorisation.  The error output is not examined: failures were dealt
// with when the factorisation was made.
void solve_boundary(mat_ops::SOLVER_HANDLE& HANDLE, const mat_ops::CSR_MATRIX& AHH, double* b,
                    double* x, int nrhs = 1) {
    int perm = 0;
    int error = 0;
    const int phase = sparse_direct::PHASE_SOLVE;
    sparse_direct::solver_entry(HANDLE.PT.data(), HANDLE.MAXFCT, HANDLE.MNUM, HANDLE.MTYPE, phase,
                                HANDLE.N, AHH.VAL.data(), AHH.ROWINDEX.data(), AHH.COL.data(), &perm,
                                nrhs, HANDLE.IPARM.data(), HANDLE.MSGLVL, b, x, error);
}

// ---- element products ----------------------------------------------------------------
// The per-element products are small (tens of rows and columns), so they
// run in a kernel of their own rather than through BLAS calls: columns
// combined in vector registers, sixteen rows at a time.  The interior
// inverse is applied whole, both triangles, as a general block: the
// symmetric product that reads one triangle only takes twice the work per
// entry read.

typedef double vec2 __attribute__((vector_size(16), aligned(8)));
typedef double vec4 __attribute__((vector_size(32), aligned(8)));
typedef double vec8 __attribute__((vector_size(64), aligned(8)));

template <int W>
struct Lanes;
template <>
struct Lanes<2> {
    using type = vec2;
};
template <>
struct Lanes<4> {
    using type = vec4;
};
template <>
struct Lanes<8> {
    using type = vec8;
};

// The vector helpers are always inlined: no vector crosses a call, so the
// calling convention of vector arguments does not arise.
#pragma GCC diagnostic ignored "-Wpsabi"
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::type load(const double* p) {
    return *reinterpret_cast<const typename Lanes<W>::type*>(p);
}
template <int W>
[[gnu::always_inline]] inline void store(double* p, typename Lanes<W>::type v) {
    *reinterpret_cast<typename Lanes<W>::type*>(p) = v;
}

// Rows r0..r0+R*W-1 of y_k = A x_k (SUB: y_k - A x_k) for an m x n block A
// and K vectors, x_k at x + k*ldx and y_k at y + k*ldy.
template <int W, int K, int R, bool SUB>
[[gnu::always_inline]] inline void gemv_rows(int m, int n, const double* __restrict A, const double* __restrict x,
                                             int ldx, double* __restrict y, int ldy, int r0) {
    using V = typename Lanes<W>::type;
    V acc[K][R];
#pragma GCC unroll 12
    for (int v = 0; v < R; ++v) {
        const V a = load<W>(A + r0 + W * v);
        for (int k = 0; k < K; ++k) acc[k][v] = a * x[k * ldx];
    }
    for (int j = 1; j < n; ++j) {
        const double* col = A + static_cast<long>(j) * m + r0;
#pragma GCC unroll 12
        for (int v = 0; v < R; ++v) {
            const V a = load<W>(col + W * v);
            for (int k = 0; k < K; ++k) acc[k][v] = acc[k][v] + a * x[k * ldx + j];
        }
    }
    for (int k = 0; k < K; ++k)
#pragma GCC unroll 12
        for (int v = 0; v < R; ++v) {
            double* yv = y + k * ldy + r0 + W * v;
            if constexpr (SUB) store<W>(yv, load<W>(yv) - acc[k][v]);
            else store<W>(yv, acc[k][v]);
        }
}

template <int W, int K, bool SUB>
[[gnu::always_inline]] inline void gemv_body(int m, int n, const double* __restrict A, const double* __restrict x,
                                             int ldx, double* __restrict y, int ldy) {
    if (n < 1) {
        if constexpr (!SUB)
            for (int k = 0; k < K; ++k)
                for (int i = 0; i < m; ++i) y[k * ldy + i] = 0.0;
        return;
    }
    int r = 0;
    // Up to twelve vectors of rows in one sweep (fewer with several right-hand
    // sides, so the sums stay in registers): the block is read once, in
    // storage order; taller blocks go four vectors of rows at a time.
    constexpr int MAX_SWEEP = K == 1 ? 12 : K == 2 ? 6 : K <= 4 ? 4 : 2;
    if (m / W <= MAX_SWEEP) {
        switch (m / W) {
        case 12: if constexpr (MAX_SWEEP >= 12) gemv_rows<W, K, 12, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 11: if constexpr (MAX_SWEEP >= 11) gemv_rows<W, K, 11, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 10: if constexpr (MAX_SWEEP >= 10) gemv_rows<W, K, 10, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 9: if constexpr (MAX_SWEEP >= 9) gemv_rows<W, K, 9, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 8: if constexpr (MAX_SWEEP >= 8) gemv_rows<W, K, 8, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 7: if constexpr (MAX_SWEEP >= 7) gemv_rows<W, K, 7, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 6: gemv_rows<W, K, 6, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 5: gemv_rows<W, K, 5, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 4: gemv_rows<W, K, 4, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 3: gemv_rows<W, K, 3, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 2: gemv_rows<W, K, 2, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        case 1: gemv_rows<W, K, 1, SUB>(m, n, A, x, ldx, y, ldy, 0); break;
        default: break;
        }
        r = m / W * W;
    }
    constexpr int ROWS = K <= 4 ? 4 : 2;
    constexpr int BLOCK = ROWS * W;
    for (; r + BLOCK <= m; r += BLOCK) gemv_rows<W, K, ROWS, SUB>(m, n, A, x, ldx, y, ldy, r);
    for (; r + W <= m; r += W) gemv_rows<W, K, 1, SUB>(m, n, A, x, ldx, y, ldy, r);
    for (; r < m; ++r)
        for (int k = 0; k < K; ++k) {
            const double* xk = x + k * ldx;
            double s = A[r] * xk[0];
            for (int j = 1; j < n; ++j) s += A[static_cast<long>(j) * m + r] * xk[j];
            double& yr = y[k * ldy + r];
            yr = SUB ? yr - s : s;
        }
}

template <int K>
__attribute__((target("avx2"))) void gemv_wide(int m, int n, const double* A, const double* x, int ldx, double* y,
                                               int ldy) {
    gemv_body<4, K, false>(m, n, A, x, ldx, y, ldy);
}
template <int K>
__attribute__((target("avx2"))) void gemv_sub_wide(int m, int n, const double* A, const double* x, int ldx,
                                                   double* y, int ldy) {
    gemv_body<4, K, true>(m, n, A, x, ldx, y, ldy);
}
// Eight lanes where the processor has them: every row's sum is formed in
// the same order whatever the lane count, so the results do not change.
template <int K>
__attribute__((target("avx512f"))) void gemv_widest(int m, int n, const double* A, const double* x, int ldx,
                                                    double* y, int ldy) {
    gemv_body<8, K, false>(m, n, A, x, ldx, y, ldy);
}
template <int K>
__attribute__((target("avx512f"))) void gemv_sub_widest(int m, int n, const double* A, const double* x, int ldx,
                                                        double* y, int ldy) {
    gemv_body<8, K, true>(m, n, A, x, ldx, y, ldy);
}
template <int K>
void gemv_narrow(int m, int n, const double* A, const double* x, int ldx, double* y, int ldy) {
    gemv_body<2, K, false>(m, n, A, x, ldx, y, ldy);
}
template <int K>
void gemv_sub_narrow(int m, int n, const double* A, const double* x, int ldx, double* y, int ldy) {
    gemv_body<2, K, true>(m, n, A, x, ldx, y, ldy);
}
bool wide_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool WIDE = wide_available();
bool widest_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
const bool WIDEST = widest_available();

// y_k := A x_k for an m x n block (leading dimension m), k = 0..K-1.
template <int K = 1>
inline void gemv(int m, int n, const double* A, const double* x, double* y, int ldx = 0, int ldy = 0) {
    (WIDEST ? gemv_widest<K> : WIDE ? gemv_wide<K> : gemv_narrow<K>)(m, n, A, x, ldx, y, ldy);
}
// y_k := y_k - A x_k.
template <int K = 1>
inline void gemv_sub(int m, int n, const double* A, const double* x, double* y, int ldx = 0, int ldy = 0) {
    (WIDEST ? gemv_sub_widest<K> : WIDE ? gemv_sub_wide<K> : gemv_sub_narrow<K>)(m, n, A, x, ldx, y, ldy);
}


// K right-hand sides through one operator's element blocks: each element
// block is read once for all of them.  Vector k's arithmetic is that of a
// solve of its own (the kernels combine the same terms in the same order for
// every vector), so a joint solve equals K separate ones bit for bit.  The
// element loops, the boundary solves and the vector steps between them run
// in one team when the mesh is large enough to pay for one.
template <int K>
void stat_cond_real_k(const JointVector* vecs, int NBNDRY, int NMD, int NMH, int NB, int NI, int NELEM,
                      std::span<const double> INVLE_I, std::span<const double> LC_INVLI,
                      std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP, double& SOLVE_TIME) {
    Scratch& w = scratch();
    const long n_inner = static_cast<long>(NI) * NELEM;
    const long stride_b = NBNDRY;
    const long stride_h = NMH + 1L;
    // Vector k's part of each work vector at k*stride; per element the K
    // interior (and boundary) pieces lie next to each other.
    double* GLBL_RHS_PRDCT = sized(w.glbl_rhs_prdct, K * stride_b) - 1;  // 1-based
    double* RHS_INNER = sized(w.rhs_inner, K * n_inner);
    double* RHS_BNDRY_H = sized(w.rhs_h, K * stride_h) - 1;
    double* SOLN_BNDRY = sized(w.soln_h, K * stride_h) - 1;
    double* SOLUTION_BNDRY_D = sized(w.solution_d, static_cast<long>(K) * NMD);
    double* COUPLING = sized(w.coupling, static_cast<long>(K) * NMH);
    const long nb_ni = static_cast<long>(NB) * NI;

    // The boundary systems go to the solver layer together when it is the
    // layer's own (not a stand-in), which then solves them on the team.
    const bool layer = sparse_direct::solver_entry == &sparse_direct::run_phase;
    sparse_direct::JointSolve systems[K];
    int count = 0;
    for (int k = 0; k < K; ++k) {
        mat_ops::SOLVER_HANDLE& h = *vecs[k].HANDLE;
        if (h.N > 0)
            systems[count++] = {h.PT.data(), h.MTYPE, h.N, h.IPARM.data(), RHS_BNDRY_H + k * stride_h + 1,
                                SOLN_BNDRY + k * stride_h + 1};
    }
    int team = parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(static_cast<long>(K) * NELEM * (NB + NI)) : 1;
    if (layer && count > 0) team = std::max(team, sparse_direct::joint_team(systems, count));
    thread_local std::vector<double*> partials;
    if (partials.size() < static_cast<size_t>(team)) partials.resize(static_cast<size_t>(team));
    double** all = partials.data();
    double solve_start = 0.0;

    auto condense_element = [&](int e, double* DUMMY, double* target) {
        double* f = RHS_INNER + static_cast<long>(e - 1) * K * NI;
        const long at = NBNDRY + static_cast<long>(e - 1) * NI;
        for (int k = 0; k < K; ++k)
            for (int i = 1; i <= NI; ++i) f[k * NI + i - 1] = vecs[k].rhs(at + i);
        gemv<K>(NB, NI, LC_INVLI.data() + (e - 1) * nb_ni, f, DUMMY, NI, NB);
        const int* map = LOC_BMAP.data() + static_cast<long>(e - 1) * NB;
        for (int k = 0; k < K; ++k)
            for (int j = 0; j < NB; ++j) target[k * stride_b + map[j]] += DUMMY[k * NB + j];
    };
    const long ni_ni = static_cast<long>(NI) * NI;
    auto recover_element = [&](int e, double* DUMMY, double* INVLEI) {
        const double* f = RHS_INNER + static_cast<long>(e - 1) * K * NI;
        gemv<K>(NI, NI, INVLE_I.data() + (e - 1) * ni_ni, f, INVLEI, NI, NI);
        const int* map = LOC_BMAP.data() + static_cast<long>(e - 1) * NB;
        for (int k = 0; k < K; ++k)
            for (int j = 0; j < NB; ++j)
                DUMMY[k * NB + j] = map[j] <= NMH ? SOLN_BNDRY[k * stride_h + map[j]] : vecs[k].soln(map[j]);
        gemv_sub<K>(NI, NB, INVLI_LCT.data() + (e - 1) * nb_ni, DUMMY, INVLEI, NB, NI);
        const long at = NBNDRY + static_cast<long>(e - 1) * NI;
        for (int k = 0; k < K; ++k)
            for (int i = 1; i <= NI; ++i) vecs[k].soln(at + i) = INVLEI[k * NI + i - 1];
    };

    // Run by every thread of the team (or by the caller alone).
    auto body = [&]() {
        const int me = omp_get_thread_num(), nt = omp_get_num_threads();
        Scratch& t = scratch();
        double* DUMMY = sized(t.nbxc, static_cast<long>(K) * NB);
        const long len = K * stride_b;
        // 1-3. Condensation: LC_INVLI_e f_I,e added at the element's boundary
        // dofs, from zero; then the condensed boundary right-hand sides.  On
        // a team each thread sums its block of elements into its own copy;
        // the copies are then added in thread order, so a given team size
        // always gives the same bits.
        if (nt == 1 || NI < 1) {
#pragma omp single
            {
                for (long m = 1; m <= len; ++m) GLBL_RHS_PRDCT[m] = 0.0;
                if (NI >= 1)
                    for (int e = 1; e <= NELEM; ++e) condense_element(e, DUMMY, GLBL_RHS_PRDCT);
            }
#pragma omp for schedule(static)
            for (int m = 1; m <= NBNDRY; ++m)
                for (int k = 0; k < K; ++k)
                    GLBL_RHS_PRDCT[k * stride_b + m] = vecs[k].rhs(m) - GLBL_RHS_PRDCT[k * stride_b + m];
        } else {
            double* partial = sized(t.partial, len) - 1;
            all[me] = partial;
            for (long m = 1; m <= len; ++m) partial[m] = 0.0;
#pragma omp for schedule(static)
            for (int e = 1; e <= NELEM; ++e) condense_element(e, DUMMY, partial);
#pragma omp for schedule(static)
            for (int m = 1; m <= NBNDRY; ++m)
                for (int k = 0; k < K; ++k) {
                    const long at = k * stride_b + m;
                    double sum = 0.0;
                    for (int q = 0; q < nt; ++q) sum += all[q][at];
                    GLBL_RHS_PRDCT[at] = vecs[k].rhs(m) - sum;
                }
        }

        // 4. The Dirichlet values move to the right-hand side, a block of
        // rows per thread.
        if (NMD != 0) {
#pragma omp for schedule(static)
            for (int j = 1; j <= NMD; ++j)
                for (int k = 0; k < K; ++k) SOLUTION_BNDRY_D[k * NMD + j - 1] = vecs[k].soln(NMH + j);
            const int blocks = std::min(nt, std::max(NMH, 1));
#pragma omp for schedule(static)
            for (int q = 0; q < blocks; ++q) {
                const int r0 = static_cast<int>(static_cast<long>(NMH) * q / blocks);
                const int r1 = static_cast<int>(static_cast<long>(NMH) * (q + 1) / blocks);
                for (int k = 0; k < K; ++k) {
                    const mat_ops::CSR_MATRIX& ahd = *vecs[k].AHD;
                    double* t = COUPLING + k * NMH;
                    if (r1 > r0)
                        sparse_blas::csr_gemv('N', r1 - r0, ahd.VAL.data(), ahd.ROWINDEX.data() + r0, ahd.COL.data(),
                                              SOLUTION_BNDRY_D + k * NMD, t + r0);
                    const double* prdct = GLBL_RHS_PRDCT + k * stride_b;
                    double* rhs_h = RHS_BNDRY_H + k * stride_h;
                    for (int i = r0 + 1; i <= r1; ++i) rhs_h[i] = prdct[i] - t[i - 1];
                }
            }
        } else {
#pragma omp for schedule(static)
            for (int i = 1; i <= NMH + 1; ++i)
                for (int k = 0; k < K; ++k) RHS_BNDRY_H[k * stride_h + i] = i <= NMH ? GLBL_RHS_PRDCT[k * stride_b + i] : 0.0;
        }

        // 5. Boundary solves through a stand-in layer, one at a time; only
        // the solver calls are timed.
        if (!layer) {
#pragma omp single
            for (int k = 0; k < K; ++k) {
                if (vecs[k].HANDLE->N < 1) continue;
                const double t1 = omp_get_wtime();
                solve_boundary(*vecs[k].HANDLE, *vecs[k].AHH, RHS_BNDRY_H + k * stride_h + 1,
                               SOLN_BNDRY + k * stride_h + 1);
                const double t2 = omp_get_wtime();
                add_solve_time(SOLVE_TIME, t1, t2);
            }
        }
        // 5. The layer's boundary solves, together on the team.
        if (layer && count > 0) {
#pragma omp master
            solve_start = omp_get_wtime();
            sparse_direct::solve_jointly_in_team(systems, count);
#pragma omp master
            add_solve_time(SOLVE_TIME, solve_start, omp_get_wtime());
        }

        // 6. Free boundary values; the unknown of a border row is dropped.
        // The interior step reads them from the solutions, not from here.
#pragma omp for schedule(static) nowait
        for (int i = 1; i <= NMH; ++i)
            for (int k = 0; k < K; ++k) vecs[k].soln(i) = SOLN_BNDRY[k * stride_h + i];

        // 7. Interior values element by element.
        if (NI >= 1) {
            double* INVLEI = sized(t.invlei, static_cast<long>(K) * NI);
#pragma omp for schedule(static)
            for (int e = 1; e <= NELEM; ++e) recover_element(e, DUMMY, INVLEI);
        }
    };
    // Always a region of its own, of one thread when no team pays: the body's
    // work-sharing must bind to this solve, not to a team that its caller
    // runs on (several solves at once on the threads of a task team).
#pragma omp parallel num_threads(team)
    body();
}
} // namespace

void STAT_COND_REAL(core::View1<const double> VECT_GLBL_RHS, core::View1<double> VECT_GLBL_SOLN,
                    int NUMBER, int NBNDRY, int NMD, int NMH, int NB, int NI, int NELEM,
                    mat_ops::SOLVER_HANDLE& HANDLE, const mat_ops::CSR_MATRIX& AHH,
                    const mat_ops::CSR_MATRIX& AHD, std::span<const double> INVLE_I,
                    std::span<const double> LC_INVLI, std::span<const double> INVLI_LCT,
                    std::span<const int> LOC_BMAP, double& SOLVE_TIME) {
    check_arguments(VECT_GLBL_RHS, VECT_GLBL_SOLN, NUMBER, NBNDRY, NMD, NMH, NB, NI, NELEM, HANDLE, INVLE_I,
                    LC_INVLI, INVLI_LCT, LOC_BMAP);
    const JointVector v{VECT_GLBL_RHS, VECT_GLBL_SOLN, &HANDLE, &AHH, &AHD};
    stat_cond_real_k<1>(&v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME);
}

void STAT_COND_REAL_JOINT(std::span<const JointVector> VECTORS, int NUMBER, int NBNDRY, int NMD, int NMH, int NB,
                          int NI, int NELEM, std::span<const double> INVLE_I, std::span<const double> LC_INVLI,
                          std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP, double& SOLVE_TIME) {
    for (const JointVector& v : VECTORS)
        check_arguments(v.rhs, v.soln, NUMBER, NBNDRY, NMD, NMH, NB, NI, NELEM, *v.HANDLE, INVLE_I, LC_INVLI,
                        INVLI_LCT, LOC_BMAP);
    const JointVector* v = VECTORS.data();
    switch (VECTORS.size()) {
    case 0: break;
    case 1: stat_cond_real_k<1>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME); break;
    case 2: stat_cond_real_k<2>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME); break;
    case 3: stat_cond_real_k<3>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME); break;
    default:
        for (size_t k = 0; k < VECTORS.size(); k += 3)
            STAT_COND_REAL_JOINT(VECTORS.subspan(k, std::min<size_t>(3, VECTORS.size() - k)), NUMBER, NBNDRY, NMD,
                                 NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME);
        break;
    }
}

namespace {

// K complex systems of one numbering through one set of element blocks,
// the real and imaginary parts of vector k as columns 2k and 2k + 1 of the
// element products (each block read once for all 2K columns; every column
// gets the arithmetic of a column of its own).  The boundary systems are
// solved, as `solves` says, one column at a time (real part first), as the
// two columns of each vector, or all 2K columns at once (the handles then
// share one factorisation).  Runs on the calling thread.
enum class BoundarySolves { columns, pairs, together };

template <int K>
void stat_cond_complex_k(const ComplexJointVector* vecs, int NBNDRY, int NMD, int NMH, int NB, int NI, int NELEM,
                         std::span<const double> INVLE_I, std::span<const double> LC_INVLI,
                         std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP, double& SOLVE_TIME,
                         BoundarySolves solves) {
    constexpr int C = 2 * K;
    Scratch& w = scratch();
    const long n_inner = static_cast<long>(NI) * NELEM;
    const long stride_b = NBNDRY;
    const long stride_h = NMH + 1L;
    // Column c of each work vector at c*stride; per element the C interior
    // (and boundary) pieces lie next to each other.
    double* GLBL_RHS_PRDCT = sized(w.glbl_rhs_prdct, C * stride_b);
    double* RHS_INNER = sized(w.rhs_inner, C * n_inner);
    double* RHS_BNDRY_H = sized(w.rhs_h, C * stride_h);
    double* SOLN_BNDRY = sized(w.soln_h, C * stride_h);
    double* DUMMY = sized(w.nbxc, static_cast<long>(C) * NB);
    const long nb_ni = static_cast<long>(NB) * NI;

    // 1.
    for (long m = 0; m < C * stride_b; ++m) GLBL_RHS_PRDCT[m] = 0.0;

    // 2. Condensation of every column.
    if (NI >= 1) {
        for (int e = 1; e <= NELEM; ++e) {
            double* f = RHS_INNER + static_cast<long>(e - 1) * C * NI;
            const long at = NBNDRY + static_cast<long>(e - 1) * NI;
            for (int k = 0; k < K; ++k) {
                double* re = f + 2L * k * NI;
                double* im = re + NI;
                for (int i = 1; i <= NI; ++i) {
                    const core::cplx v = vecs[k].rhs(at + i);
                    re[i - 1] = v.real();
                    im[i - 1] = v.imag();
                }
            }
            gemv<C>(NB, NI, LC_INVLI.data() + (e - 1) * nb_ni, f, DUMMY, NI, NB);
            const int* map = LOC_BMAP.data() + static_cast<long>(e - 1) * NB;
            for (int c = 0; c < C; ++c) {
                double* target = GLBL_RHS_PRDCT + c * stride_b - 1;
                const double* from = DUMMY + c * NB;
                for (int j = 0; j < NB; ++j) target[map[j]] += from[j];
            }
        }
    }

    // 3.
    for (int k = 0; k < K; ++k) {
        double* re = GLBL_RHS_PRDCT + 2L * k * stride_b - 1;
        double* im = re + stride_b;
        for (int m = 1; m <= NBNDRY; ++m) {
            const core::cplx v = vecs[k].rhs(m);
            re[m] = v.real() - re[m];
            im[m] = v.imag() - im[m];
        }
    }

    // 4. Dirichlet coupling of each column.
    for (int c = 0; c < C; ++c) {
        const ComplexJointVector& v = vecs[c / 2];
        const bool imag = c % 2 == 1;
        const double* prdct = GLBL_RHS_PRDCT + c * stride_b;
        double* rhs_h = RHS_BNDRY_H + c * stride_h;
        if (NMD != 0) {
            double* d = sized(w.solution_d, NMD);
            double* t = sized(w.coupling, NMH);
            for (int j = 1; j <= NMD; ++j) d[j - 1] = imag ? v.soln(NMH + j).imag() : v.soln(NMH + j).real();
            mat_ops::MATMUL_CSR_VECT(*v.AHD, std::span<const double>(d, static_cast<size_t>(NMD)), NMH,
                                     std::span<double>(t, static_cast<size_t>(NMH)));
            for (int i = 0; i < NMH; ++i) rhs_h[i] = prdct[i] - t[i];
        } else {
            for (int i = 0; i < NMH; ++i) rhs_h[i] = prdct[i];
            rhs_h[NMH] = 0.0;
        }
    }

    // 5-9. The boundary solves.
    const bool layer = sparse_direct::solver_entry == &sparse_direct::run_phase;
    if (!layer) solves = BoundarySolves::columns;
    const double t1 = omp_get_wtime();
    bool timed = false;
    // Columns first .. first + count - 1 through vecs[k]'s handle as one
    // solve, its columns N apart.
    auto solve_columns = [&](int k, int first, int count) {
        mat_ops::SOLVER_HANDLE& h = *vecs[k].HANDLE;
        const long n = h.N;
        if (n < 1) return;
        timed = true;
        if (count == 1) {
            solve_boundary(h, *vecs[k].AHH, RHS_BNDRY_H + first * stride_h, SOLN_BNDRY + first * stride_h);
            return;
        }
        double* rhs = sized(w.pair_rhs, count * n);
        double* soln = sized(w.pair_soln, count * n);
        for (int c = 0; c < count; ++c)
            std::copy(RHS_BNDRY_H + (first + c) * stride_h, RHS_BNDRY_H + (first + c) * stride_h + n, rhs + c * n);
        solve_boundary(h, *vecs[k].AHH, rhs, soln, count);
        for (int c = 0; c < count; ++c)
            std::copy(soln + c * n, soln + (c + 1) * n, SOLN_BNDRY + (first + c) * stride_h);
    };
    switch (solves) {
    case BoundarySolves::together: solve_columns(0, 0, C); break;
    case BoundarySolves::pairs:
        for (int k = 0; k < K; ++k) solve_columns(k, 2 * k, 2);
        break;
    case BoundarySolves::columns:
        for (int c = 0; c < C; ++c) solve_columns(c / 2, c, 1);
        break;
    }
    if (timed) add_solve_time(SOLVE_TIME, t1, omp_get_wtime());

    // 10.
    for (int k = 0; k < K; ++k) {
        const double* re = SOLN_BNDRY + 2L * k * stride_h;
        const double* im = re + stride_h;
        for (int i = 1; i <= NMH; ++i) vecs[k].soln(i) = core::cplx(re[i - 1], im[i - 1]);
    }

    // 11. Interior values of every column.
    if (NI >= 1) {
        const long ni_ni = static_cast<long>(NI) * NI;
        double* INVLEI = sized(w.invlei, static_cast<long>(C) * NI);
        for (int e = 1; e <= NELEM; ++e) {
            const double* f = RHS_INNER + static_cast<long>(e - 1) * C * NI;
            gemv<C>(NI, NI, INVLE_I.data() + (e - 1) * ni_ni, f, INVLEI, NI, NI);
            const int* map = LOC_BMAP.data() + static_cast<long>(e - 1) * NB;
            for (int k = 0; k < K; ++k) {
                double* re = DUMMY + 2L * k * NB;
                double* im = re + NB;
                for (int j = 0; j < NB; ++j) {
                    const core::cplx v = vecs[k].soln(map[j]);
                    re[j] = v.real();
                    im[j] = v.imag();
                }
            }
            gemv_sub<C>(NI, NB, INVLI_LCT.data() + (e - 1) * nb_ni, DUMMY, INVLEI, NB, NI);
            const long at = NBNDRY + static_cast<long>(e - 1) * NI;
            for (int k = 0; k < K; ++k) {
                const double* re = INVLEI + 2L * k * NI;
                const double* im = re + NI;
                for (int i = 1; i <= NI; ++i) vecs[k].soln(at + i) = core::cplx(re[i - 1], im[i - 1]);
            }
        }
    }
}

} // namespace

void STAT_COND_COMPLEX(core::View1<const core::cplx> VECT_GLBL_RHS,
                       core::View1<core::cplx> VECT_GLBL_SOLN, int NUMBER, int NBNDRY, int NMD,
                       int NMH, int NB, int NI, int NELEM, mat_ops::SOLVER_HANDLE& HANDLE,
                       const mat_ops::CSR_MATRIX& AHH, const mat_ops::CSR_MATRIX& AHD,
                       std::span<const double> INVLE_I, std::span<const double> LC_INVLI,
                       std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP,
                       double& SOLVE_TIME, bool JOINT_PARTS) {
    check_arguments(VECT_GLBL_RHS, VECT_GLBL_SOLN, NUMBER, NBNDRY, NMD, NMH, NB, NI, NELEM, HANDLE, INVLE_I,
                    LC_INVLI, INVLI_LCT, LOC_BMAP);
    const ComplexJointVector v{VECT_GLBL_RHS, VECT_GLBL_SOLN, &HANDLE, &AHH, &AHD};
    stat_cond_complex_k<1>(&v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME,
                           JOINT_PARTS ? BoundarySolves::pairs : BoundarySolves::columns);
}

void STAT_COND_COMPLEX_JOINT(std::span<const ComplexJointVector> VECTORS, int NUMBER, int NBNDRY, int NMD,
                             int NMH, int NB, int NI, int NELEM, std::span<const double> INVLE_I,
                             std::span<const double> LC_INVLI, std::span<const double> INVLI_LCT,
                             std::span<const int> LOC_BMAP, double& SOLVE_TIME) {
    for (const ComplexJointVector& v : VECTORS)
        check_arguments(v.rhs, v.soln, NUMBER, NBNDRY, NMD, NMH, NB, NI, NELEM, *v.HANDLE, INVLE_I, LC_INVLI,
                        INVLI_LCT, LOC_BMAP);
    if (VECTORS.size() > 3) {
        for (size_t k = 0; k < VECTORS.size(); k += 3)
            STAT_COND_COMPLEX_JOINT(VECTORS.subspan(k, std::min<size_t>(3, VECTORS.size() - k)), NUMBER, NBNDRY,
                                    NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME);
        return;
    }
    const ComplexJointVector* v = VECTORS.data();
    // One solve of all columns when every handle holds the first one's
    // factorisation.
    bool shared = true;
    for (const ComplexJointVector& x : VECTORS)
        shared = shared && x.HANDLE->N == v[0].HANDLE->N &&
                 (x.HANDLE->N < 1 ||
                  sparse_direct::same_factorisation(x.HANDLE->PT.data(), v[0].HANDLE->PT.data()));
    const BoundarySolves solves = shared ? BoundarySolves::together : BoundarySolves::pairs;
    switch (VECTORS.size()) {
    case 0: break;
    case 1: stat_cond_complex_k<1>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME, solves); break;
    case 2: stat_cond_complex_k<2>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME, solves); break;
    default: stat_cond_complex_k<3>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME, solves); break;
    }
}

} // namespace static_condensation
