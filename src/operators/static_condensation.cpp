// Condensed real and complex solves.
#include "operators/static_condensation.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "operators/condense_kernels.hpp"
#include "operators/interior_eigen.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/level_parts.hpp"
#include "core/team_copies.hpp"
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
    std::vector<double> parts;           // 4 NUMBER: a complex system's parts apart (team solves)
    // element loops
    std::vector<double> partial;         // NBNDRY: this thread's share of the condensed sum
    std::vector<double> nbxc;            // NB (complex: 2*NB, the real parts first)
    std::vector<double> invlei;          // NI (complex: 2*NI, the real parts first)
    std::vector<double> octets;          // work of the octet products
    std::vector<double> level_means;     // per vector, per loose part (level_parts.hpp)
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Below 49 interior nodes (N = 9 in 2D), or below 64 on a mesh of few
// elements, the blocks stay in cache from one solve to the next, and the
// general products, one pass over each block, are faster; beyond, a solve
// streams its blocks, and reading half of them pays.
constexpr int OCTET_MIN_ROWS = 49;
constexpr int OCTET_ALWAYS_ROWS = 64;
constexpr long OCTET_MIN_BLOCKS = 32;
// Entries after a stored triangle: the octet reads of its last columns
// pass its end by at most seven.
constexpr long TRIANGLE_PAD = 8;

bool symmetric_form(int NI, long BLOCKS) {
    return NI >= OCTET_ALWAYS_ROWS || (NI >= OCTET_MIN_ROWS && BLOCKS >= OCTET_MIN_BLOCKS);
}
long stored_size(int NI, bool symmetric) {
    return symmetric ? static_cast<long>(NI) * (NI + 1) / 2 + TRIANGLE_PAD : static_cast<long>(NI) * NI;
}
// The form of the inverses a solve was given: lower triangles take fewer
// than NI*NI entries per element.
bool given_symmetric(int NI, int NELEM, std::span<const double> INVLE_I) {
    return NI >= OCTET_MIN_ROWS && static_cast<long>(INVLE_I.size()) < static_cast<long>(NI) * NI * NELEM;
}

// The tensor form handed with the inverses, where the solve reads the
// symmetric form and the form was built for blocks of this shape.
const InteriorTensor* tensor_of(const InverseBlocks& INVLE_I, bool symmetric, int NI, int NELEM, int NB) {
    const InteriorTensor* t = INVLE_I.TENSOR;
    return symmetric && NI >= 1 && t != nullptr && t->fits(NI, NELEM, NB) ? t : nullptr;
}

// The eigenbasis handed with the inverses, where it was made for blocks of
// this shape and the operator's diagonal covers every element.
const InteriorEigenbasis* eigen_of(const InverseBlocks& INVLE_I, int NI, int NELEM, int NB) {
    const InteriorEigenbasis* b = INVLE_I.EIGEN;
    return b != nullptr && b->ni == NI && b->nb == NB && b->nelem == NELEM &&
                   static_cast<long>(INVLE_I.DIAGONAL.size()) >= static_cast<long>(NI) * NELEM
               ? b
               : nullptr;
}

// Whether the n Dirichlet values from d are all zero (as on walls, and in
// every Fourier mode but the mean): their coupling is then zero in every
// row (each row's sum of products with zeros is +0), and the boundary
// right-hand side less it is the condensed one itself, bit for bit, so the
// product need not be formed.
inline bool all_zero(const double* d, long n) {
    for (long j = 0; j < n; ++j)
        if (d[j] != 0.0) return false;
    return true;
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
                     [[maybe_unused]] const InverseBlocks& INVLE_I,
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
    const bool symmetric = given_symmetric(NI, NELEM, INVLE_I.STORED);
    // Blocks handed with a form that the solve cannot take would be read
    // at the wrong places where the operator kept only some of them.
    const InteriorTensor* tensor = tensor_of(INVLE_I, symmetric, NI, NELEM, NB);
    const InteriorTensor* given = INVLE_I.TENSOR;
    if (tensor == nullptr && given != nullptr && (!given->triangle_at.empty() || !given->recovery_at.empty()))
        argument_failure("blocks kept in part, with a tensor form the solve cannot take");
    // Elements in the eigenbasis read none of their blocks.
    const bool eigen = eigen_of(INVLE_I, NI, NELEM, NB) != nullptr;
    const long triangles = eigen ? 0 : tensor != nullptr ? tensor->triangles_kept() : NELEM;
    const long recoveries = tensor != nullptr ? tensor->recoveries_kept() : eigen ? 0 : NELEM;
    if (static_cast<long>(INVLE_I.size()) < stored_size(NI, symmetric) * triangles ||
        (!symmetric && !eigen && static_cast<long>(LC_INVLI.size()) < static_cast<long>(NB) * NI * NELEM) ||
        static_cast<long>(INVLI_LCT.size()) < static_cast<long>(NI) * NB * recoveries)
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

} // namespace

bool reads_lc_invli(int NI, long BLOCKS) { return !symmetric_form(NI, BLOCKS); }

long interior_block_size(int NI, long BLOCKS) {
    if (NI < 1) return 0;
    return stored_size(NI, symmetric_form(NI, BLOCKS));
}

void store_interior_block(int NI, long BLOCKS, const double* full, double* stored) {
    if (NI < 1) return;
    if (!symmetric_form(NI, BLOCKS)) {
        std::copy(full, full + static_cast<long>(NI) * NI, stored);
        return;
    }
    double* at = stored;
    for (int j = 0; j < NI; ++j)
        for (int r = j; r < NI; ++r) *at++ = full[static_cast<long>(j) * NI + r];
    std::fill(at, at + TRIANGLE_PAD, 0.0);
}

namespace {

// ---- the condensed sums of a team ----
// On a team each thread sums the condensed terms of its block of elements
// (consecutive elements of about equal cost, condense_cost) into a copy of
// its own that holds only the boundary rows its elements reach, and each
// row adds the copies that hold it in thread order (see core::TeamCopies):
// the bits of full-length copies, without every thread zeroing and adding
// the whole boundary in every solve.  A given team size always gives the
// same blocks, and so the same bits.  The recovery, after the boundary
// solve, takes blocks of its own, cut by recover_cost: an element's
// recovery adds into no sum, so its bits do not depend on the thread, and
// the two passes weigh the element forms differently (the tensor form
// saves most in the condensation), so one cut cannot balance both.

// The costs of element e's condensation and of its recovery for K vectors,
// in units of ten nanoseconds.  Timed on a team of eight (planar cylinder,
// N 8), per element with one and with two vectors: an element that reads
// its interior triangle and its blocks whole takes 634 + 826 K ns to
// condense and 273 + 299 K to recover; one whose interior inverse and
// recovery block both have the tensor form 109 + 465 K and 54 + 529 K (its
// tensor products grow with the vectors, the block reads do not).  The
// interior form alone saves the triangle, about a quarter of the
// condensation, and recovers through the block.
struct ElementCost {
    int condense, recover;
};
ElementCost element_cost(const InteriorTensor* tensor, int e, int K) {
    if (tensor == nullptr || !tensor->holds(e)) return {(634 + 826 * K) / 10, (273 + 299 * K) / 10};
    if (!tensor->couples(e)) return {(634 + 826 * K) * 3 / 40, (273 + 299 * K) / 10};
    return {(109 + 465 * K) / 10, (54 + 529 * K) / 10};
}

// A team's blocks of elements: the condensation's copies (blocks cut by
// condensation cost) and the recovery's blocks, thread t's elements from
// recovery_start[t] to recovery_start[t + 1] - 1.
struct TeamLayout {
    std::shared_ptr<const core::TeamCopies> sums;
    std::vector<int> recovery_start;
};

// The costs of the elements' condensation (the first NELEM) and recovery
// (the next NELEM) for K vectors, in `cost`.
void element_costs(const InteriorTensor* tensor, int NELEM, int K, std::vector<int>& cost) {
    cost.resize(2 * static_cast<size_t>(NELEM));
    for (int e = 1; e <= NELEM; ++e) {
        const ElementCost c = element_cost(tensor, e, K);
        cost[static_cast<size_t>(e - 1)] = c.condense;
        cost[static_cast<size_t>(NELEM + e - 1)] = c.recover;
    }
}

// The layout of a team of nt threads over this element-to-boundary map and
// these costs (element_costs); none for a map with rows outside 1..NBNDRY.
std::shared_ptr<const TeamLayout> make_team_layout(std::span<const int> LOC_BMAP, int NELEM, int NB, int NBNDRY,
                                                   int nt, const std::vector<int>& cost) {
    const long nodes = static_cast<long>(NELEM) * NB;
    for (long i = 0; i < nodes; ++i)
        if (LOC_BMAP[static_cast<size_t>(i)] < 1 || LOC_BMAP[static_cast<size_t>(i)] > NBNDRY) return nullptr;
    const std::span<const int> condense(cost.data(), static_cast<size_t>(NELEM));
    const std::span<const int> recover(cost.data() + NELEM, static_cast<size_t>(NELEM));
    auto made = std::make_shared<TeamLayout>();
    made->sums = core::make_team_copies(LOC_BMAP.data(), NB, NELEM, NBNDRY, nt,
                                        core::weighted_element_blocks(condense, NELEM, nt));
    made->recovery_start = core::weighted_element_blocks(recover, NELEM, nt);
    return made;
}

// The layout of a team of nt threads over this element-to-boundary map for
// a solve whose blocks come without held layouts (InverseBlocks::LAYOUTS):
// made on first use and kept for the few maps and team sizes such solves
// take (the map's entries are compared, so a new mesh or numbering makes a
// new layout, and so do other costs of its elements for K vectors).  None
// for one thread or a map with rows outside 1..NBNDRY.
std::shared_ptr<const TeamLayout> team_sums(std::span<const int> LOC_BMAP, int NELEM, int NB, int NBNDRY, int nt,
                                            const InteriorTensor* tensor, int K) {
    struct Kept {
        std::vector<int> bmap;  // the map the layout was made for
        std::vector<int> cost;  // and its elements' costs, condensation then recovery
        std::shared_ptr<const TeamLayout> layout;
        unsigned long used;     // when last found or made
    };
    constexpr size_t KEPT = 8;
    static std::mutex kept_mutex;
    static std::vector<Kept> kept;
    static unsigned long clock = 0;
    const long nodes = static_cast<long>(NELEM) * NB;
    if (nt < 2 || nodes < 1 || static_cast<long>(LOC_BMAP.size()) < nodes) return nullptr;
    // The costs of this call, in storage of the thread's own from call to call.
    thread_local std::vector<int> cost;
    element_costs(tensor, NELEM, K, cost);
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (Kept& k : kept) {
        if (k.layout == nullptr) continue;
        const core::TeamCopies& c = *k.layout->sums;
        if (c.nt == nt && c.nelem == NELEM && c.per_element == NB && c.lim == NBNDRY && k.cost == cost &&
            std::equal(k.bmap.begin(), k.bmap.end(), LOC_BMAP.begin())) {
            k.used = ++clock;
            return k.layout;
        }
    }
    auto made = make_team_layout(LOC_BMAP, NELEM, NB, NBNDRY, nt, cost);
    if (made == nullptr) return nullptr;
    // The layout found or made longest ago makes room.
    if (kept.size() >= KEPT)
        kept.erase(std::min_element(kept.begin(), kept.end(),
                                    [](const Kept& a, const Kept& b) { return a.used < b.used; }));
    kept.push_back({std::vector<int>(LOC_BMAP.begin(), LOC_BMAP.begin() + nodes), cost, made, ++clock});
    return made;
}

} // namespace

// A held layout and what it was made for: the map (by its storage: the
// operator's layouts go with its blocks, made anew at each set-up, which
// is where the maps change), the sizes, the team, the vectors and the form.
struct TeamLayoutEntry {
    const int* bmap;
    int nelem, nb, nbndry, nt, K;
    const InteriorTensor* tensor;
    std::shared_ptr<const TeamLayout> layout;  // null: the map has rows outside 1..NBNDRY
    TeamLayoutEntry* before = nullptr;
    bool fits(const int* map, int NELEM, int NB, int NBNDRY, int team, int k, const InteriorTensor* t) const {
        return bmap == map && nelem == NELEM && nb == NB && nbndry == NBNDRY && nt == team && K == k && tensor == t;
    }
};

TeamLayouts::~TeamLayouts() {
    for (TeamLayoutEntry* e = newest.load(); e != nullptr;) {
        TeamLayoutEntry* before = e->before;
        delete e;
        e = before;
    }
}

namespace {

// The layout of a team of nt threads for a solve of K vectors through an
// operator's blocks with these held layouts: found among them by the map's
// storage and the sizes, or made and added (a thread that adds one while
// another adds the same keeps the other's); through team_sums without
// held layouts or past their most.  None for one thread.
std::shared_ptr<const TeamLayout> held_team_sums(TeamLayouts* held, std::span<const int> LOC_BMAP, int NELEM, int NB,
                                                 int NBNDRY, int nt, const InteriorTensor* tensor, int K) {
    if (held == nullptr) return team_sums(LOC_BMAP, NELEM, NB, NBNDRY, nt, tensor, K);
    const long nodes = static_cast<long>(NELEM) * NB;
    if (nt < 2 || nodes < 1 || static_cast<long>(LOC_BMAP.size()) < nodes) return nullptr;
    const int* map = LOC_BMAP.data();
    auto find = [&](TeamLayoutEntry* from, const TeamLayoutEntry* to) -> const TeamLayoutEntry* {
        for (const TeamLayoutEntry* e = from; e != to; e = e->before)
            if (e->fits(map, NELEM, NB, NBNDRY, nt, K, tensor)) return e;
        return nullptr;
    };
    TeamLayoutEntry* newest = held->newest.load(std::memory_order_acquire);
    if (const TeamLayoutEntry* e = find(newest, nullptr)) return e->layout;
    if (held->held.load(std::memory_order_relaxed) >= TeamLayouts::MOST)
        return team_sums(LOC_BMAP, NELEM, NB, NBNDRY, nt, tensor, K);
    thread_local std::vector<int> cost;
    element_costs(tensor, NELEM, K, cost);
    auto* made = new TeamLayoutEntry{map, NELEM, NB, NBNDRY, nt, K, tensor,
                                     make_team_layout(LOC_BMAP, NELEM, NB, NBNDRY, nt, cost), newest};
    while (!held->newest.compare_exchange_weak(made->before, made, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
        // Others added layouts meanwhile: one of them may be this one.
        if (const TeamLayoutEntry* e = find(made->before, newest)) {
            delete made;
            return e->layout;
        }
        newest = made->before;
    }
    held->held.fetch_add(1, std::memory_order_relaxed);
    return made->layout;
}

// y_k := LC_INVLI x_k (NB x NI block lc, or the transpose of the NI x NB
// block inv_lct), k = 0..K-1; x_k at x + k*NI, y_k at y + k*NB.  `next`
// (next_len doubles) is the block read after this one.
template <int K>
inline void condense_block(bool symmetric, int NB, int NI, const double* lc, const double* inv_lct, const double* x,
                           double* y, double* work, const double* next, long next_len, int ldx = 0) {
    if (ldx == 0) ldx = NI;
    if (!symmetric) return condense_kernels::gemv<K>(NB, NI, lc, x, ldx, y, NB, next, next_len);
    condense_kernels::gemtv<K>(NI, NB, inv_lct, x, ldx, y, NB, work, next, next_len);
}
// y_k := INVLE_I x_k for the NI x NI interior inverse in its stored form;
// x_k at x + k*ldx, y_k at y + k*ldy (both NI unless given).
template <int K>
inline void interior_block(bool symmetric, int NI, const double* inv, const double* x, double* y, double* work,
                           const double* next, long next_len, int ldx = 0, int ldy = 0) {
    if (ldx == 0) ldx = NI;
    if (ldy == 0) ldy = NI;
    if (!symmetric) return condense_kernels::gemv<K>(NI, NI, inv, x, ldx, y, ldy, next, next_len);
    condense_kernels::symv<K>(NI, inv, x, ldx, y, ldy, work, next, next_len);
}

// The distance of K vectors of `length` entries that lie evenly apart, one
// after the other (vector k at base + k d, length <= d, d an int), else 0;
// any distance for one vector (then 1).
template <int K, class T>
int even_distance(T* const* at, long length) {
    if (K == 1) return 1;
    const std::ptrdiff_t d = at[1] - at[0];
    if (d < length || d > std::numeric_limits<int>::max()) return 0;
    for (int k = 2; k < K; ++k)
        if (at[k] - at[k - 1] != d) return 0;
    return static_cast<int>(d);
}
// Where element e's blocks lie, as the passes read them, so that each
// product can fetch the one read after it.  With a tensor form the
// triangles and recovery blocks lie where the form places them (the
// operator may keep only those its solves read).
struct ElementBlocks {
    bool symmetric;
    int NELEM;
    long nb_ni, ni_ni;
    const double* inv;  // INVLE_I
    const double* lc;   // LC_INVLI
    const double* lct;  // INVLI_LCT
    const InteriorTensor* tensor;
    // The block the condensation reads (none past the last element).
    const double* condensing(int e) const {
        if (e < 1 || e > NELEM) return nullptr;
        return symmetric ? recovery(e) : lc + (e - 1) * nb_ni;
    }
    // Element e's triangle and recovery block: null where the operator does
    // not keep it or past the elements.
    const double* interior(int e) const {
        if (e < 1 || e > NELEM) return nullptr;
        const long at = tensor != nullptr ? tensor->triangle_block(e) : e - 1;
        return at >= 0 ? inv + at * ni_ni : nullptr;
    }
    const double* recovery(int e) const {
        if (e < 1 || e > NELEM) return nullptr;
        const long at = tensor != nullptr ? tensor->recovery_block(e) : e - 1;
        return at >= 0 ? lct + at * nb_ni : nullptr;
    }
};
// The element past e (before e) that reads its blocks next (last): the
// elements whose blocks all have the tensor form read none.
inline int next_reading(const InteriorTensor* t, int e) {
    return t != nullptr ? t->next_read[static_cast<size_t>(e)] : e + 1;
}
inline int last_reading(const InteriorTensor* t, int e) {
    return t != nullptr ? t->last_read[static_cast<size_t>(e)] : e - 1;
}
// Element products work storage for K vectors.
inline long octet_work_size(int K, int NI, int NB) {
    return std::max(condense_kernels::work_size(K, NI), NI >= 1 && NB >= 1 ? eigen_work_size(K, NI, NB) : 0L);
}

// Asks for the cache lines of the `bytes` bytes from p, to be written soon.
// The recoveries take the elements from the last down, and going down a
// vector a piece at a time is an order the processor does not fetch ahead
// by itself: each piece of the solution would wait for its lines.
inline void fetch_for_writing(const void* p, long bytes) {
    if (bytes <= 0) return;
    const char* c = static_cast<const char*>(p);
    for (long b = 0; b < bytes; b += 64) __builtin_prefetch(c + b, 1, 3);
    __builtin_prefetch(c + bytes - 1, 1, 3);
}

// K right-hand sides through one operator's element blocks: each element
// block is read once for all of them.  Vector k's arithmetic is that of a
// solve of its own (the kernels combine the same terms in the same order for
// every vector), so a joint solve equals K separate ones bit for bit.  The
// element loops, the boundary solves and the vector steps between them run
// in one team when the mesh is large enough to pay for one.
template <int K>
void stat_cond_real_k(const JointVector* vecs, int NBNDRY, int NMD, int NMH, int NB, int NI, int NELEM,
                      InverseBlocks INVLE_I, std::span<const double> LC_INVLI,
                      std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP, double& SOLVE_TIME,
                      TeamPrologue prologue = {}) {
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
    const bool symmetric = given_symmetric(NI, NELEM, INVLE_I.STORED);
    // Pressure systems of loose parts (level_parts.hpp).
    long most_parts = 0;
    for (int k = 0; k < K; ++k)
        if (vecs[k].HANDLE->LEVELS) most_parts = std::max(most_parts, static_cast<long>(vecs[k].HANDLE->LEVELS->PIN.size()));
    const bool loose_parts = most_parts > 0;
    double* const level_means = loose_parts ? sized(w.level_means, K * most_parts) : nullptr;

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
    // The boundary solves' plans, made by one thread ahead of their
    // right-hand sides; a barrier of the passes before the solves makes
    // them everyone's.
    sparse_direct::JointPlan joint_plan;

    // The interior inverse is applied to f_I,e in the condensation pass, with
    // the element's recovery block, and INVLE_I_e f_I,e takes the place of
    // f_I,e: each element's inverse is read once per solve, next to the
    // recovery block, and the recovery pass reads the recovery block alone
    // (still in cache from the condensation where the blocks are large).
    const long ni_ni = stored_size(NI, symmetric);
    // Elements whose interior inverse has the tensor form apply it so and
    // never read their triangle; where their recovery block has it too they
    // read no block at all.
    const InteriorTensor* const tensor = tensor_of(INVLE_I, symmetric, NI, NELEM, NB);
    const ElementBlocks blocks{symmetric, NELEM, nb_ni, ni_ni, INVLE_I.data(), LC_INVLI.data(), INVLI_LCT.data(),
                               tensor};
    // The layout of the team's condensed sums (none for one thread).
    const std::shared_ptr<const TeamLayout> layout =
        team > 1 && NI >= 1 ? held_team_sums(INVLE_I.LAYOUTS, LOC_BMAP, NELEM, NB, NBNDRY, team, tensor, K) : nullptr;
    auto tensor_at = [&](int e) { return tensor != nullptr && tensor->holds(e); };
    // Elements outside the tensor form solve through the eigenbasis where
    // the operator has one.
    const InteriorEigenbasis* const eigen = eigen_of(INVLE_I, NI, NELEM, NB);
    const double* const diagonal = eigen != nullptr ? INVLE_I.DIAGONAL.data() : nullptr;
    auto eigen_at = [&](int e) { return eigen != nullptr && !tensor_at(e); };
    auto couples_at = [&](int e) { return tensor != nullptr && tensor->couples(e); };
    auto interior = [&](int e, const double* xx, double* yy, double* OCTETS, int ldx = 0, int ldy = 0) {
        if (tensor_at(e))
            tensor_interior<K>(*tensor, e, xx, ldx != 0 ? ldx : NI, yy, ldy != 0 ? ldy : NI);
        else
            interior_block<K>(symmetric, NI, blocks.interior(e), xx, yy, OCTETS,
                              blocks.condensing(next_reading(tensor, e)), nb_ni, ldx, ldy);
    };
    // The vectors' entries from one base pointer each where every vector is
    // contiguous and holds every entry the passes read (the step's do), else
    // through the views.
    const long last_entry = NBNDRY + static_cast<long>(NELEM) * NI;
    auto covers = [&](const auto& v) { return v.contiguous() && v.lbound() <= 1 && v.ubound() >= last_entry; };
    bool unit = true;
    for (int k = 0; k < K; ++k) unit = unit && covers(vecs[k].rhs) && covers(vecs[k].soln);
    const double* rhs_at[K];
    double* soln_at[K];
    for (int k = 0; k < K; ++k) {
        rhs_at[k] = vecs[k].rhs.data() - vecs[k].rhs.lbound();
        soln_at[k] = vecs[k].soln.data() - vecs[k].soln.lbound();
    }
    // The products read the interior right-hand sides where they lie when the
    // vectors lie evenly apart (rhs_step), and the interior solution
    // INVLE_I f_I,e goes straight to the solution vectors, where the
    // recovery finishes it in place, when those do (soln_step) and overlap no
    // right-hand side; otherwise through the element's piece of RHS_INNER.
    const int rhs_step = unit ? even_distance<K>(rhs_at, last_entry) : 0;
    int soln_step = unit ? even_distance<K>(soln_at, last_entry) : 0;
    if (soln_step != 0) {
        const std::less<const double*> before;
        for (int i = 0; i < K && soln_step != 0; ++i)
            for (int k = 0; k < K; ++k) {
                const double* r0 = rhs_at[i] + 1;
                const double* s0 = soln_at[k] + 1;
                if (before(s0, r0 + last_entry) && before(r0, s0 + last_entry)) soln_step = 0;
            }
    }
    // On one thread the layer's solves write the free boundary values
    // straight into the solutions where a system has exactly those rows:
    // step 6 then has nothing to copy for it.
    bool in_place[K] = {};
    bool all_in_place = team == 1 && layer && unit && !loose_parts;
    for (int k = 0, s = 0; k < K && all_in_place; ++k) {
        const int n = vecs[k].HANDLE->N;
        if (n == NMH && n > 0) {
            systems[s].x = soln_at[k] + 1;
            in_place[k] = true;
        }
        all_in_place = in_place[k];
        if (n > 0) ++s;
    }
    // Element e's condensed terms added into target (1-based rows of
    // stride `stride`, vector k's at k * stride) at the rows that maps[]
    // gives for its nodes.
    auto condense_element = [&](int e, double* DUMMY, double* target, long stride, const int* maps, double* OCTETS,
                                double* INVLEI) {
        double* f = RHS_INNER + static_cast<long>(e - 1) * K * NI;
        const long at = NBNDRY + static_cast<long>(e - 1) * NI;
        const double* x = f;
        if (rhs_step != 0) {
            x = rhs_at[0] + at + 1;
        } else if (unit) {
            for (int k = 0; k < K; ++k) std::copy(rhs_at[k] + at + 1, rhs_at[k] + at + 1 + NI, f + k * NI);
        } else {
            for (int k = 0; k < K; ++k)
                for (int i = 1; i <= NI; ++i) f[k * NI + i - 1] = vecs[k].rhs(at + i);
        }
        const int ldx = rhs_step != 0 ? rhs_step : NI;
        const int* map = maps + static_cast<long>(e - 1) * NB;
        if (eigen_at(e)) {
            // The coefficients y = D Q^T M^-1/2 f_I,e where INVLE_I f_I,e
            // would be left, for the recovery.
            double* y = soln_step != 0 ? soln_at[0] + at + 1 : f;
            eigen_condense<K>(*eigen, e, diagonal, 0, x, ldx, y, soln_step != 0 ? soln_step : NI, DUMMY, NB, OCTETS);
            for (int k = 0; k < K; ++k)
                for (int j = 0; j < NB; ++j) target[k * stride + map[j]] += DUMMY[k * NB + j];
            return;
        }
        // The block read next: the element's triangle, or with the tensor
        // form the condensation block of the next element that reads one;
        // none where the recovery block has the form too.
        const bool coupled = couples_at(e);
        if (!coupled)
            condense_block<K>(symmetric, NB, NI, symmetric ? nullptr : LC_INVLI.data() + (e - 1) * nb_ni,
                              blocks.recovery(e), x, DUMMY, OCTETS,
                              tensor_at(e) ? blocks.condensing(next_reading(tensor, e)) : blocks.interior(e),
                              tensor_at(e) ? nb_ni : ni_ni, ldx);
        // g = INVLE_I f_I,e, where it is left
        const double* g = f;
        int ldg = NI;
        if (soln_step != 0) {
            interior(e, x, soln_at[0] + at + 1, OCTETS, ldx, soln_step);
            g = soln_at[0] + at + 1;
            ldg = soln_step;
        } else if (rhs_step != 0) {
            interior(e, x, f, OCTETS, ldx);
        } else {
            interior(e, f, INVLEI, OCTETS);
            std::copy(INVLEI, INVLEI + static_cast<long>(K) * NI, f);
        }
        if (coupled) tensor_condense<K>(*tensor, e, g, ldg, DUMMY, NB);
        for (int k = 0; k < K; ++k)
            for (int j = 0; j < NB; ++j) target[k * stride + map[j]] += DUMMY[k * NB + j];
    };
    // With `written` the free boundary values already stand in the
    // solutions (step 6 done by this thread alone): each node's value is
    // read from there, the same number as from the solves' results.
    auto recover_element = [&](int e, double* DUMMY, double* OCTETS, bool written) {
        const long at = NBNDRY + static_cast<long>(e - 1) * NI;
        // INVLE_I_e f_I,e
        double* u = soln_step != 0 ? soln_at[0] + at + 1 : RHS_INNER + static_cast<long>(e - 1) * K * NI;
        const int* map = LOC_BMAP.data() + static_cast<long>(e - 1) * NB;
        if (unit && written) {
            for (int k = 0; k < K; ++k) {
                const double* given = soln_at[k];
                for (int j = 0; j < NB; ++j) DUMMY[k * NB + j] = given[map[j]];
            }
        } else if (unit) {
            for (int k = 0; k < K; ++k) {
                const double* held = SOLN_BNDRY + k * stride_h;
                const double* given = soln_at[k];
                for (int j = 0; j < NB; ++j) DUMMY[k * NB + j] = map[j] <= NMH ? held[map[j]] : given[map[j]];
            }
        } else {
            for (int k = 0; k < K; ++k)
                for (int j = 0; j < NB; ++j)
                    DUMMY[k * NB + j] = map[j] <= NMH ? SOLN_BNDRY[k * stride_h + map[j]] : vecs[k].soln(map[j]);
        }
        if (eigen_at(e))
            eigen_recover<K>(*eigen, e, diagonal, 0, u, soln_step != 0 ? soln_step : NI, DUMMY, NB, u,
                             soln_step != 0 ? soln_step : NI, OCTETS);
        else if (couples_at(e))
            tensor_recover<K>(*tensor, e, DUMMY, NB, u, soln_step != 0 ? soln_step : NI);
        else
            condense_kernels::gemv_sub<K>(NI, NB, blocks.recovery(e), DUMMY, NB, u, soln_step != 0 ? soln_step : NI,
                                          blocks.recovery(symmetric ? last_reading(tensor, e) : e + 1), nb_ni);
        if (soln_step != 0) {
        } else if (unit) {
            for (int k = 0; k < K; ++k) std::copy(u + k * NI, u + (k + 1) * NI, soln_at[k] + at + 1);
        } else {
            for (int k = 0; k < K; ++k)
                for (int i = 1; i <= NI; ++i) vecs[k].soln(at + i) = u[k * NI + i - 1];
        }
    };

    // Thread me's elements: the block of `start` where the team has a
    // layout (null: a static schedule's).
    auto team_block = [&](const std::vector<int>* start, int me, int nt, int& first, int& mine) {
        if (start != nullptr) {
            first = (*start)[static_cast<size_t>(me)];
            mine = (*start)[static_cast<size_t>(me) + 1] - first;
        } else {
            core::element_block(NELEM, nt, me, first, mine);
        }
    };
    // Run by every thread of the team (or by the caller alone).
    auto body = [&]() {
        const int me = omp_get_thread_num(), nt = omp_get_num_threads();
        // The layout, where the team is the one it was made for.
        const bool laid_out = layout != nullptr && layout->sums->nt == nt;
        const core::TeamCopies* sums = laid_out ? layout->sums.get() : nullptr;
        const std::vector<int>* condensing = laid_out ? &layout->sums->block_start : nullptr;
        const std::vector<int>* recovering = laid_out ? &layout->recovery_start : nullptr;
        if (prologue.run != nullptr) {
            prologue.run(prologue.context, me, nt);
            if (nt > 1) {
#pragma omp barrier
            }
        }
        Scratch& t = scratch();
        double* DUMMY = sized(t.nbxc, static_cast<long>(K) * NB);
        double* OCTETS = sized(t.octets, octet_work_size(K, NI, NB));
        double* INVLEI = sized(t.invlei, static_cast<long>(K) * NI);
        const long len = K * stride_b;
        // 1-3. Condensation: LC_INVLI_e f_I,e added at the element's boundary
        // dofs, from zero; then the condensed boundary right-hand sides.  On
        // a team each thread sums its block of elements into its own copy;
        // the copies are then added in thread order, so a given team size
        // always gives the same bits.
        // The boundary right-hand sides of rows first..last (1-based) from
        // the condensed ones: the Dirichlet values' coupling moved over.
        // Vector k's coupling of nonzero Dirichlet values, rows r0+1..r1.
        auto moved_rows = [&](int k, int r0, int r1) {
            const mat_ops::CSR_MATRIX& ahd = *vecs[k].AHD;
            double* t = COUPLING + k * NMH;
            const double* prdct = GLBL_RHS_PRDCT + k * stride_b;
            double* rhs_h = RHS_BNDRY_H + k * stride_h;
            if (r1 > r0)
                sparse_blas::csr_gemv('N', r1 - r0, ahd.VAL.data(), ahd.ROWINDEX.data() + r0, ahd.COL.data(),
                                      SOLUTION_BNDRY_D + k * NMD, t + r0);
            for (int i = r0 + 1; i <= r1; ++i) rhs_h[i] = prdct[i] - t[i - 1];
        };
        auto boundary_rows = [&](int r0, int r1) {
            for (int k = 0; k < K; ++k) {
                if (all_zero(SOLUTION_BNDRY_D + k * NMD, NMD)) {
                    const double* prdct = GLBL_RHS_PRDCT + k * stride_b;
                    double* rhs_h = RHS_BNDRY_H + k * stride_h;
                    for (int i = r0 + 1; i <= r1; ++i) rhs_h[i] = prdct[i];
                    continue;
                }
                moved_rows(k, r0, r1);
            }
        };
        auto dirichlet_values = [&](int j) {
            for (int k = 0; k < K; ++k) SOLUTION_BNDRY_D[k * NMD + j - 1] = vecs[k].soln(NMH + j);
        };
        auto plan_solves = [&] {
            if (layer && count > 0 && me == 0) sparse_direct::plan_joint_solve(systems, count, joint_plan);
        };
        if (nt == 1 || NI < 1) {
            plan_solves();
#pragma omp single
            {
                for (long m = 1; m <= len; ++m) GLBL_RHS_PRDCT[m] = 0.0;
                if (NI >= 1)
                    for (int e = 1; e <= NELEM; ++e)
                        condense_element(e, DUMMY, GLBL_RHS_PRDCT, stride_b, LOC_BMAP.data(), OCTETS, INVLEI);
            }
            if (nt == 1 && unit) {
                // One pass per vector from the condensed sums to the boundary
                // right-hand side where no Dirichlet value moves over (the
                // same differences; the Dirichlet rows' sums are read by
                // nothing).
                if (NMD != 0)
                    for (int j = 1; j <= NMD; ++j) dirichlet_values(j);
                for (int k = 0; k < K; ++k) {
                    const double* r = rhs_at[k];
                    double* prdct = GLBL_RHS_PRDCT + k * stride_b;
                    double* rhs_h = RHS_BNDRY_H + k * stride_h;
                    if (NMD == 0 || all_zero(SOLUTION_BNDRY_D + k * NMD, NMD)) {
                        for (int m = 1; m <= NMH; ++m) rhs_h[m] = r[m] - prdct[m];
                        if (NMD == 0) rhs_h[NMH + 1] = 0.0;
                        continue;
                    }
                    for (int m = 1; m <= NMH; ++m) prdct[m] = r[m] - prdct[m];
                    moved_rows(k, 0, NMH);
                }
            } else {
#pragma omp for schedule(static)
                for (int m = 1; m <= NBNDRY; ++m)
                    for (int k = 0; k < K; ++k)
                        GLBL_RHS_PRDCT[k * stride_b + m] = vecs[k].rhs(m) - GLBL_RHS_PRDCT[k * stride_b + m];
                // 4. The Dirichlet values move to the right-hand side, a block of
                // rows per thread.
                if (NMD != 0) {
#pragma omp for schedule(static)
                    for (int j = 1; j <= NMD; ++j) dirichlet_values(j);
                    const int blocks = std::min(nt, std::max(NMH, 1));
#pragma omp for schedule(static)
                    for (int q = 0; q < blocks; ++q)
                        boundary_rows(static_cast<int>(static_cast<long>(NMH) * q / blocks),
                                      static_cast<int>(static_cast<long>(NMH) * (q + 1) / blocks));
                } else {
#pragma omp for schedule(static)
                    for (int i = 1; i <= NMH + 1; ++i)
                        for (int k = 0; k < K; ++k)
                            RHS_BNDRY_H[k * stride_h + i] = i <= NMH ? GLBL_RHS_PRDCT[k * stride_b + i] : 0.0;
                }
            }
        } else {
            // This thread's copy: the rows its elements reach (see
            // team_sums), or every row where the team is not the one the
            // layout was made for.
            const long rows = sums != nullptr ? sums->size[static_cast<size_t>(me)] : stride_b;
            double* partial = sized(t.partial, K * rows) - 1;
            all[me] = partial;
            for (long m = 1; m <= K * rows; ++m) partial[m] = 0.0;
            // The Dirichlet values beside the condensation (the barrier
            // after it makes them everyone's).
            if (NMD != 0) {
#pragma omp for schedule(static) nowait
                for (int j = 1; j <= NMD; ++j) dirichlet_values(j);
            }
            {
                int first = 0, mine = 0;
                team_block(condensing, me, nt, first, mine);
                const int* maps = sums != nullptr ? sums->place.data() : LOC_BMAP.data();
                for (int e = first; e < first + mine; ++e)
                    condense_element(e, DUMMY, partial, rows, maps, OCTETS, INVLEI);
            }
#pragma omp barrier
            // The merge below ends at a barrier, which makes the plans
            // everyone's.
            plan_solves();
            // 3-4. Each thread sums the copies of its block of free rows in
            // thread order (so a given team size always gives the same
            // bits) and moves the Dirichlet values' coupling of those rows
            // over: one pass, no wait between.  The Dirichlet rows' sums are
            // read by nothing.
            auto merged_rows = [&](int r0, int r1) {
                for (int m = r0 + 1; m <= std::min(r1, NBNDRY); ++m)
                    for (int k = 0; k < K; ++k) {
                        const long at = k * stride_b + m;
                        double sum = 0.0;
                        if (sums != nullptr) {
                            const int* thread = sums->thread.data();
                            const int* place = sums->at.data();
                            for (int c = sums->start[static_cast<size_t>(m - 1)];
                                 c < sums->start[static_cast<size_t>(m)]; ++c)
                                sum += all[thread[c]][k * sums->size[static_cast<size_t>(thread[c])] + place[c]];
                        } else {
                            for (int q = 0; q < nt; ++q) sum += all[q][at];
                        }
                        GLBL_RHS_PRDCT[at] = vecs[k].rhs(m) - sum;
                    }
            };
            if (NMD != 0) {
                const int blocks = std::min(nt, std::max(NMH, 1));
#pragma omp for schedule(static)
                for (int q = 0; q < blocks; ++q) {
                    const int r0 = static_cast<int>(static_cast<long>(NMH) * q / blocks);
                    const int r1 = static_cast<int>(static_cast<long>(NMH) * (q + 1) / blocks);
                    merged_rows(r0, r1);
                    boundary_rows(r0, r1);
                }
            } else {
#pragma omp for schedule(static)
                for (int i = 1; i <= NMH + 1; ++i) {
                    if (i <= NMH) merged_rows(i - 1, i);
                    for (int k = 0; k < K; ++k)
                        RHS_BNDRY_H[k * stride_h + i] = i <= NMH ? GLBL_RHS_PRDCT[k * stride_b + i] : 0.0;
                }
            }
        }

        // A system of loose parts: each part's right-hand side made
        // consistent with its own level.
        if (loose_parts) {
#pragma omp single
            for (int k = 0; k < K; ++k)
                if (const mat_ops::LEVEL_PARTS* l = vecs[k].HANDLE->LEVELS.get())
                    level_parts::LEVEL_RIGHT_HAND_SIDE(RHS_BNDRY_H + k * stride_h, NMH, *l, level_means + k * most_parts);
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
            sparse_direct::solve_planned_in_team(systems, count, joint_plan);
#pragma omp master
            add_solve_time(SOLVE_TIME, solve_start, omp_get_wtime());
        }

        if (loose_parts) {
#pragma omp barrier
#pragma omp single
            for (int k = 0; k < K; ++k)
                if (const mat_ops::LEVEL_PARTS* l = vecs[k].HANDLE->LEVELS.get())
                    level_parts::LEVEL_SOLUTION(SOLN_BNDRY + k * stride_h, NMH, *l, level_means + k * most_parts);
        }

        // 6. Free boundary values; the unknown of a border row is dropped.
        // The interior step reads them from the solutions, not from here.
        if (!all_in_place) {
#pragma omp for schedule(static) nowait
            for (int i = 1; i <= NMH; ++i)
                for (int k = 0; k < K; ++k)
                    if (!in_place[k]) vecs[k].soln(i) = SOLN_BNDRY[k * stride_h + i];
        }

        // 7. Interior values element by element: each thread takes its
        // block of the recovery (which mostly overlaps the one it condensed
        // in step 2; the barrier after step 2 makes every element's interior
        // values everyone's).  When
        // the condensation read the recovery blocks, the last element comes
        // first, so that the blocks read last are still in cache; otherwise
        // the elements go in storage order, the order the processor fetches
        // ahead.
        if (NI >= 1) {
            int first = 0, mine = 0;
            team_block(recovering, me, nt, first, mine);
            if (symmetric)
                for (int e = first + mine - 1; e >= first; --e) {
                    // The interior values of the element recovered next.
                    if (e > first)
                        for (int k = 0; k < K; ++k) {
                            const long next = NBNDRY + static_cast<long>(e - 2) * NI + 1;
                            const double* at = soln_step != 0 ? soln_at[0] + next + k * soln_step
                                               : unit         ? soln_at[k] + next
                                               : vecs[k].soln.contiguous() ? &vecs[k].soln(next)
                                                                           : nullptr;
                            if (at != nullptr) fetch_for_writing(at, static_cast<long>(NI) * sizeof(double));
                        }
                    recover_element(e, DUMMY, OCTETS, nt == 1);
                }
            else
                for (int e = first; e < first + mine; ++e) recover_element(e, DUMMY, OCTETS, nt == 1);
        }
    };
    // Outside every team, one thread runs the body as it stands: its
    // work-sharing then binds to no team, and its barriers cost nothing (a
    // region of one thread would still signal every barrier to the system).
    if (team == 1 && !omp_in_parallel()) return body();
    // Otherwise always a region of its own, of one thread when no team pays:
    // the body's work-sharing must bind to this solve, not to a team that
    // its caller runs on (several solves at once on the threads of a task
    // team).
#pragma omp parallel num_threads(team)
    body();
}
} // namespace

void STAT_COND_REAL(core::View1<const double> VECT_GLBL_RHS, core::View1<double> VECT_GLBL_SOLN,
                    int NUMBER, int NBNDRY, int NMD, int NMH, int NB, int NI, int NELEM,
                    mat_ops::SOLVER_HANDLE& HANDLE, const mat_ops::CSR_MATRIX& AHH,
                    const mat_ops::CSR_MATRIX& AHD, InverseBlocks INVLE_I,
                    std::span<const double> LC_INVLI, std::span<const double> INVLI_LCT,
                    std::span<const int> LOC_BMAP, double& SOLVE_TIME) {
    check_arguments(VECT_GLBL_RHS, VECT_GLBL_SOLN, NUMBER, NBNDRY, NMD, NMH, NB, NI, NELEM, HANDLE, INVLE_I,
                    LC_INVLI, INVLI_LCT, LOC_BMAP);
    const JointVector v{VECT_GLBL_RHS, VECT_GLBL_SOLN, &HANDLE, &AHH, &AHD};
    stat_cond_real_k<1>(&v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME);
}

void STAT_COND_REAL_JOINT(std::span<const JointVector> VECTORS, int NUMBER, int NBNDRY, int NMD, int NMH, int NB,
                          int NI, int NELEM, InverseBlocks INVLE_I, std::span<const double> LC_INVLI,
                          std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP, double& SOLVE_TIME,
                          TeamPrologue PROLOGUE) {
    for (const JointVector& v : VECTORS)
        check_arguments(v.rhs, v.soln, NUMBER, NBNDRY, NMD, NMH, NB, NI, NELEM, *v.HANDLE, INVLE_I, LC_INVLI,
                        INVLI_LCT, LOC_BMAP);
    const JointVector* v = VECTORS.data();
    switch (VECTORS.size()) {
    case 0:
        if (PROLOGUE.run != nullptr) PROLOGUE.run(PROLOGUE.context, 0, 1);
        break;
    case 1: stat_cond_real_k<1>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME, PROLOGUE); break;
    case 2: stat_cond_real_k<2>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME, PROLOGUE); break;
    case 3: stat_cond_real_k<3>(v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME, PROLOGUE); break;
    default:
        for (size_t k = 0; k < VECTORS.size(); k += 3)
            STAT_COND_REAL_JOINT(VECTORS.subspan(k, std::min<size_t>(3, VECTORS.size() - k)), NUMBER, NBNDRY, NMD,
                                 NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME,
                                 k == 0 ? PROLOGUE : TeamPrologue{});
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
                         InverseBlocks INVLE_I, std::span<const double> LC_INVLI,
                         std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP, double& SOLVE_TIME,
                         BoundarySolves solves) {
    constexpr int C = 2 * K;
    Scratch& w = scratch();
    const long n_inner = static_cast<long>(NI) * NELEM;
    const long stride_b = NBNDRY;
    // The boundary columns lie NMH apart where every handle solves NMH rows,
    // so that a solve of several columns reads and writes them where they
    // are; NMH + 1 apart otherwise (the row of the bordered form).
    bool rows_nmh = NMD != 0;
    for (int k = 0; k < K; ++k) rows_nmh = rows_nmh && vecs[k].HANDLE->N == NMH;
    const long stride_h = rows_nmh ? NMH : NMH + 1L;
    // Column c of each work vector at c*stride; per element the C interior
    // (and boundary) pieces lie next to each other.
    double* GLBL_RHS_PRDCT = sized(w.glbl_rhs_prdct, C * stride_b);
    double* RHS_INNER = sized(w.rhs_inner, C * n_inner);
    double* RHS_BNDRY_H = sized(w.rhs_h, C * stride_h);
    double* SOLN_BNDRY = sized(w.soln_h, C * stride_h);
    double* DUMMY = sized(w.nbxc, static_cast<long>(C) * NB);
    double* OCTETS = sized(w.octets, octet_work_size(C, NI, NB));
    const long nb_ni = static_cast<long>(NB) * NI;
    const bool symmetric = given_symmetric(NI, NELEM, INVLE_I.STORED);

    // 1.
    for (long m = 0; m < C * stride_b; ++m) GLBL_RHS_PRDCT[m] = 0.0;

    // 2. Condensation of every column.
    const long ni_ni = stored_size(NI, symmetric);
    double* INVLEI = sized(w.invlei, static_cast<long>(C) * NI);
    // Rectangles apply their interior inverse in tensor form (see the real solve).
    const InteriorTensor* const tensor = tensor_of(INVLE_I, symmetric, NI, NELEM, NB);
    const ElementBlocks blocks{symmetric, NELEM, nb_ni, ni_ni, INVLE_I.data(), LC_INVLI.data(), INVLI_LCT.data(),
                               tensor};
    // And the other elements through the eigenbasis where the operator has one.
    const InteriorEigenbasis* const eigen = eigen_of(INVLE_I, NI, NELEM, NB);
    const double* const diagonal = eigen != nullptr ? INVLE_I.DIAGONAL.data() : nullptr;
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
            const bool in_tensor_form = tensor != nullptr && tensor->holds(e);
            const bool coupled = tensor != nullptr && tensor->couples(e);
            const bool in_eigenbasis = eigen != nullptr && !in_tensor_form;
            if (in_eigenbasis)
                eigen_condense<C>(*eigen, e, diagonal, 0, f, NI, f, NI, DUMMY, NB, OCTETS);
            else if (!coupled)
                condense_block<C>(symmetric, NB, NI, symmetric ? nullptr : LC_INVLI.data() + (e - 1) * nb_ni,
                                  blocks.recovery(e), f, DUMMY, OCTETS,
                                  in_tensor_form ? blocks.condensing(next_reading(tensor, e)) : blocks.interior(e),
                                  in_tensor_form ? nb_ni : ni_ni);
            // INVLE_I_e f_I,e in place of f_I,e (see the real solve).
            if (in_eigenbasis) {
            } else if (in_tensor_form) {
                tensor_interior<C>(*tensor, e, f, NI, INVLEI, NI);
                std::copy(INVLEI, INVLEI + static_cast<long>(C) * NI, f);
            } else {
                interior_block<C>(symmetric, NI, blocks.interior(e), f, INVLEI, OCTETS,
                                  blocks.condensing(next_reading(tensor, e)), nb_ni);
                std::copy(INVLEI, INVLEI + static_cast<long>(C) * NI, f);
            }
            if (coupled) tensor_condense<C>(*tensor, e, f, NI, DUMMY, NB);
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
            if (all_zero(d, NMD)) {
                for (int i = 0; i < NMH; ++i) rhs_h[i] = prdct[i];
                continue;
            }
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
        if (count == 1 || n == stride_h) {
            solve_boundary(h, *vecs[k].AHH, RHS_BNDRY_H + first * stride_h, SOLN_BNDRY + first * stride_h, count);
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
        // Last element first where step 2 read the recovery blocks (the
        // last of them are still in cache), else in storage order.
        const bool backward = symmetric;
        for (int i = 1; i <= NELEM; ++i) {
            const int e = backward ? NELEM + 1 - i : i;
            // The interior values of the element recovered next.
            if (backward && e > 1)
                for (int k = 0; k < K; ++k)
                    if (vecs[k].soln.contiguous())
                        fetch_for_writing(&vecs[k].soln(NBNDRY + static_cast<long>(e - 2) * NI + 1),
                                          static_cast<long>(NI) * sizeof(core::cplx));
            double* u = RHS_INNER + static_cast<long>(e - 1) * C * NI;  // INVLE_I_e f_I,e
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
            if (eigen != nullptr && !(tensor != nullptr && tensor->holds(e)))
                eigen_recover<C>(*eigen, e, diagonal, 0, u, NI, DUMMY, NB, u, NI, OCTETS);
            else if (tensor != nullptr && tensor->couples(e))
                tensor_recover<C>(*tensor, e, DUMMY, NB, u, NI);
            else
                condense_kernels::gemv_sub<C>(NI, NB, blocks.recovery(e), DUMMY, NB, u, NI,
                                              blocks.recovery(backward ? last_reading(tensor, e) : e + 1), nb_ni);
            const long at = NBNDRY + static_cast<long>(e - 1) * NI;
            for (int k = 0; k < K; ++k) {
                const double* re = u + 2L * k * NI;
                const double* im = re + NI;
                for (int i = 1; i <= NI; ++i) vecs[k].soln(at + i) = core::cplx(re[i - 1], im[i - 1]);
            }
        }
    }
}

} // namespace

namespace {

// A complex system on the team: its real and imaginary parts, taken apart,
// are the two vectors of one joint real solve (element loops and boundary
// solves split across the threads), and are put together again.  The
// copies run on the team too, a block of entries per thread.
void complex_on_team(int team, core::View1<const core::cplx> RHS, core::View1<core::cplx> SOLN, int NUMBER,
                     int NBNDRY, int NMD, int NMH, int NB, int NI, int NELEM, mat_ops::SOLVER_HANDLE& HANDLE,
                     const mat_ops::CSR_MATRIX& AHH, const mat_ops::CSR_MATRIX& AHD,
                     InverseBlocks INVLE_I, std::span<const double> LC_INVLI,
                     std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP, double& SOLVE_TIME) {
    const long n = NUMBER;
    double* parts = sized(scratch().parts, 4 * n);
    double *rhs_re = parts, *rhs_im = parts + n, *soln_re = parts + 2 * n, *soln_im = parts + 3 * n;
#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        core::block_of(n, omp_get_thread_num(), omp_get_num_threads(), first, last);
        for (long i = first; i < last; ++i) {
            const core::cplx r = RHS(i + 1), x = SOLN(i + 1);
            rhs_re[i] = r.real();
            rhs_im[i] = r.imag();
            soln_re[i] = x.real();
            soln_im[i] = x.imag();
        }
    }
    const JointVector vecs[2] = {{core::View1<const double>(rhs_re, n), core::View1<double>(soln_re, n), &HANDLE, &AHH, &AHD},
                                 {core::View1<const double>(rhs_im, n), core::View1<double>(soln_im, n), &HANDLE, &AHH, &AHD}};
    stat_cond_real_k<2>(vecs, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME);
#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        core::block_of(n, omp_get_thread_num(), omp_get_num_threads(), first, last);
        for (long i = first; i < last; ++i) SOLN(i + 1) = core::cplx(soln_re[i], soln_im[i]);
    }
}

} // namespace

void STAT_COND_COMPLEX(core::View1<const core::cplx> VECT_GLBL_RHS,
                       core::View1<core::cplx> VECT_GLBL_SOLN, int NUMBER, int NBNDRY, int NMD,
                       int NMH, int NB, int NI, int NELEM, mat_ops::SOLVER_HANDLE& HANDLE,
                       const mat_ops::CSR_MATRIX& AHH, const mat_ops::CSR_MATRIX& AHD,
                       InverseBlocks INVLE_I, std::span<const double> LC_INVLI,
                       std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP,
                       double& SOLVE_TIME, bool JOINT_PARTS) {
    check_arguments(VECT_GLBL_RHS, VECT_GLBL_SOLN, NUMBER, NBNDRY, NMD, NMH, NB, NI, NELEM, HANDLE, INVLE_I,
                    LC_INVLI, INVLI_LCT, LOC_BMAP);
    const int team =
        parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(2L * NELEM * (NB + NI)) : 1;
    if (team > 1)
        return complex_on_team(team, VECT_GLBL_RHS, VECT_GLBL_SOLN, NUMBER, NBNDRY, NMD, NMH, NB, NI, NELEM, HANDLE,
                               AHH, AHD, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME);
    const ComplexJointVector v{VECT_GLBL_RHS, VECT_GLBL_SOLN, &HANDLE, &AHH, &AHD};
    stat_cond_complex_k<1>(&v, NBNDRY, NMD, NMH, NB, NI, NELEM, INVLE_I, LC_INVLI, INVLI_LCT, LOC_BMAP, SOLVE_TIME,
                           JOINT_PARTS ? BoundarySolves::pairs : BoundarySolves::columns);
}

void STAT_COND_COMPLEX_JOINT(std::span<const ComplexJointVector> VECTORS, int NUMBER, int NBNDRY, int NMD,
                             int NMH, int NB, int NI, int NELEM, InverseBlocks INVLE_I,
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
