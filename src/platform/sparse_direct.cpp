#include "platform/sparse_direct.hpp"
#include "platform/supernodal_solve.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include <cholmod.h>
#include <dlfcn.h>
#include <omp.h>
#include <umfpack.h>

#include "core/hash.hpp"
#include "core/runtime.hpp"

namespace sparse_direct {

entry_fn solver_entry = &run_phase;

namespace {

std::atomic<long> live_count{0};

// The nested-dissection ordering library keeps its random-number state in
// globals, so two orderings at the same time would disturb each other and
// give orderings that depend on timing.  Orderings therefore run one at a
// time; the factorisations and solves, which hold no shared state, do not.
std::mutex ordering_mutex;

void set_up_common(cholmod_common& cc, int ordering) {
    cholmod_start(&cc);
    cc.print = 0;
    cc.error_handler = nullptr;
    if (ordering == 2 || ordering == 0) {
        cc.nmethods = 1;
        cc.method[0].ordering = ordering == 2 ? CHOLMOD_METIS : CHOLMOD_AMD;
        cc.postorder = 1;
    }
    // A true L L': with the defaults an indefinite matrix would quietly get
    // an L D L' factorisation and the positive-definite attempt could not fail.
    cc.final_asis = 0;
    cc.final_ll = 1;
    cc.final_super = 1;
    cc.quick_return_if_not_posdef = 1;
    // Supernodal always: its solves reuse the handle's workspace, where
    // the simplicial ones would allocate on every call.
    cc.supernodal = CHOLMOD_SUPERNODAL;
}

// A Cholesky factor with the settings it was made with; handles whose
// matrices are equal share one (share_factorisation).
struct Factor {
    cholmod_common cc{};
    cholmod_factor* L = nullptr;
    // The dense top of the factor's solves (see supernodal_solve.hpp), tried
    // by the first solve after a factorisation that takes it
    // (takes_dense_top); the factor's handles share it.
    std::mutex top_mutex;
    bool top_tried = false;
    std::shared_ptr<const TopInverse> top_inverse;
    explicit Factor(int ordering) { set_up_common(cc, ordering); }
    // The factor's values changed: the dense top is made again.
    void values_changed() {
        std::lock_guard<std::mutex> lock(top_mutex);
        top_tried = false;
        top_inverse.reset();
    }
    ~Factor() {
        if (L) cholmod_free_factor(&L, &cc);
        cholmod_finish(&cc);
    }
    Factor(const Factor&) = delete;
    Factor& operator=(const Factor&) = delete;
};

// Everything the layer keeps for one matrix; pt[0] refers to it.
struct Factorisation {
    int mtype = 0;
    int n = 0;
    bool analysed = false;
    bool factorised = false;
    bool copies_released = false;  // release_matrix_copies: no factorisation again
    int factor_entries = 0;

    // The analysed pattern, 0-based: row starts and columns of the compressed
    // rows (for the symmetric types the lower triangle in compressed columns).
    std::vector<int> p0, i0;

    // Positive-definite type: the factor (perhaps shared with other handles)
    // and this handle's own solve settings and workspace.
    int ordering = 2;
    std::shared_ptr<Factor> fac;
    cholmod_common scc{};
    bool scc_started = false;
    cholmod_dense* X = nullptr;
    cholmod_dense* Y = nullptr;
    cholmod_dense* E = nullptr;
    // Solve plans of the supernodal factor (each made on first use): the
    // top's sweeps, and the cut of a dense top for the solves that take it
    // (takes_dense_top) when the factor has one.
    SolvePlan plan, team_plan;

    // Indefinite and structurally symmetric types.
    double control[UMFPACK_CONTROL]{};
    double info[UMFPACK_INFO]{};
    void* symbolic = nullptr;
    void* numeric = nullptr;
    // Symmetric indefinite: the full matrix, with the source position of every
    // entry so that new values are gathered without another expansion.
    std::vector<int> fp, fi, src;
    std::vector<double> fx;
    // Solve workspace.
    std::vector<int> wi;
    std::vector<double> w;

    // A structurally symmetric matrix of the bordered form (see
    // bordered_pattern) is solved through the Cholesky factor L of its
    // leading block B = rows and columns 0..m-1, m = n - 2, by block
    // elimination; the LU factorisation serves only when B is not positive
    // definite or the border's values differ.
    bool bordered = false;
    std::vector<int> bp, bi, bsrc;  // B's upper triangle as a lower view, source positions
    std::vector<double> bx;
    std::vector<int> col_src;       // position of entry (i, m) of row i < m, -1 if none
    std::vector<int> row_src;       // positions of row m's entries in columns < m
    std::vector<int> row_col;       //   and their columns
    int diag_src = -1;              // position of (m, m), -1 if none
    std::vector<int> border_src;    // position of (i, n - 1) of rows i < n - 1
    // Values of the factorisation: entries (i, m), row m, (m, m), the border
    // column, w = B^-1 (column m - border), and the pivot of the last step.
    std::vector<double> col_m, row_m, border, wb;
    double a_mm = 0.0, pivot = 0.0;
    std::vector<double> rhs;        // solve workspace of length m
    std::vector<double> rhs_cols, x_cols;   // the same for solves of several columns

    Factorisation() { ++live_count; }
    ~Factorisation() {
        if (numeric) umfpack_di_free_numeric(&numeric);
        if (symbolic) umfpack_di_free_symbolic(&symbolic);
        if (scc_started) {
            if (X) cholmod_free_dense(&X, &scc);
            if (Y) cholmod_free_dense(&Y, &scc);
            if (E) cholmod_free_dense(&E, &scc);
            cholmod_finish(&scc);
        }
        --live_count;
    }
    Factorisation(const Factorisation&) = delete;
    Factorisation& operator=(const Factorisation&) = delete;
};

// A new factor of the given ordering, and the handle's solve settings.
void new_factor(Factorisation& f, int ordering) {
    f.ordering = ordering;
    f.fac = std::make_shared<Factor>(ordering);
    if (!f.scc_started) {
        cholmod_start(&f.scc);
        f.scc.print = 0;
        f.scc.error_handler = nullptr;
        f.scc_started = true;
    }
}

Factorisation* object_of(const std::int64_t* pt) {
    return reinterpret_cast<Factorisation*>(static_cast<std::intptr_t>(pt[0]));
}

void release(std::int64_t* pt) {
    delete object_of(pt);
    pt[0] = 0;
}

bool symmetric_type(int mtype) { return mtype == TYPE_SPD || mtype == TYPE_SYMMETRIC_INDEFINITE; }

// Row starts from 1 and never decreasing, columns in 1..n and strictly
// increasing within each row, and for the symmetric types none below the
// diagonal.
bool valid_pattern(int n, const int* ia, const int* ja, bool upper_only) {
    if (ia[0] != 1) return false;
    for (int r = 0; r < n; ++r) {
        if (ia[r + 1] < ia[r]) return false;
        int previous = upper_only ? r : 0; // smallest column allowed minus one
        for (int p = ia[r] - 1; p < ia[r + 1] - 1; ++p) {
            const int c = ja[p];
            if (c <= previous || c > n) return false;
            previous = c;
        }
    }
    return true;
}

bool same_pattern(const Factorisation& f, const int* ia, const int* ja) {
    for (int r = 0; r <= f.n; ++r)
        if (ia[r] - 1 != f.p0[r]) return false;
    const int nnz = f.p0[f.n];
    for (int p = 0; p < nnz; ++p)
        if (ja[p] - 1 != f.i0[p]) return false;
    return true;
}

// A CHOLMOD view of the stored pattern with the caller's values: the upper
// triangle in compressed rows is the lower triangle in compressed columns.
// An n x n lower triangle in compressed columns (0-based, sorted, packed)
// as the library's sparse matrix, without copying.
cholmod_sparse lower_triangle(int n, int* colp, int* rows, double* values) {
    cholmod_sparse s{};
    s.nrow = static_cast<size_t>(n);
    s.ncol = static_cast<size_t>(n);
    s.nzmax = static_cast<size_t>(colp[n]);
    s.p = colp;
    s.i = rows;
    s.x = values;
    s.stype = -1;
    s.itype = CHOLMOD_INT;
    s.xtype = CHOLMOD_REAL;
    s.dtype = CHOLMOD_DOUBLE;
    s.sorted = 1;
    s.packed = 1;
    return s;
}

cholmod_sparse lower_view(Factorisation& f, const double* a) {
    return lower_triangle(f.n, f.p0.data(), f.i0.data(), const_cast<double*>(a));
}

// The leading m x m block of the bordered form, as gathered into f.bx.
cholmod_sparse leading_block_view(Factorisation& f) {
    return lower_triangle(f.n - 2, f.bp.data(), f.bi.data(), f.bx.data());
}

// ---- nested-dissection ordering ---------------------------------------------------
// The nested-dissection library CHOLMOD orders with is called directly, so
// that it tries several separators at every level of the dissection and
// keeps the smallest (CHOLMOD calls it with one separator per level): on the
// condensed systems of 3D meshes the factor then has some 12 % fewer
// entries, which every solve reads, and its factorisation about 30 % fewer
// operations.  Its routines are looked up in the running process (the
// library comes with CHOLMOD); without them, or with an index width or
// option layout this layer does not know, CHOLMOD orders as before.
// Orderings are kept per pattern, so the systems of one pattern (the
// velocity components, the operators of the lower orders) order once.

constexpr int ND_OPTIONS = 40;       // option count of the library's 5.1 layout
constexpr int ND_OPTION_NSEPS = 15;  // separators tried per level
constexpr int ND_SEPARATORS = 8;
constexpr int ND_SMALLEST = 64;      // smaller systems: CHOLMOD's own ordering

struct NestedDissection {
    int (*set_defaults)(void*) = nullptr;
    int (*node_nd)(void*, void*, void*, void*, void*, void*, void*) = nullptr;
    int width = 0;  // bytes of the library's index type; 0: not usable
};

const NestedDissection& nested_dissection() {
    static const NestedDissection lib = [] {
        NestedDissection l;
        l.set_defaults = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "METIS_SetDefaultOptions"));
        l.node_nd = reinterpret_cast<int (*)(void*, void*, void*, void*, void*, void*, void*)>(
            dlsym(RTLD_DEFAULT, "METIS_NodeND"));
        if (l.set_defaults == nullptr || l.node_nd == nullptr) return l;
        // The defaults are -1 in every option: how many words they fill
        // tells the index width and the option count.
        std::int64_t probe[2 * ND_OPTIONS] = {};
        l.set_defaults(probe);
        if (probe[ND_OPTIONS - 1] == -1 && probe[ND_OPTIONS] == 0)
            l.width = 8;
        else if (probe[ND_OPTIONS / 2 - 1] == -1 && probe[ND_OPTIONS / 2] == 0)
            l.width = 4;
        return l;
    }();
    return lib;
}

// perm[k] := the row of A that is row k of the ordered matrix, for the
// matrix whose lower triangle (compressed columns, diagonal included) is s;
// false when the library is not usable or fails.
template <typename Index>
bool order_with(const NestedDissection& lib, const cholmod_sparse& s, std::vector<int>& perm) {
    const int n = static_cast<int>(s.ncol);
    const int* p = static_cast<const int*>(s.p);
    const int* rows = static_cast<const int*>(s.i);
    std::vector<Index> start(static_cast<size_t>(n) + 1, 0);
    for (int c = 0; c < n; ++c)
        for (int q = p[c]; q < p[c + 1]; ++q)
            if (rows[q] != c) {
                ++start[static_cast<size_t>(c) + 1];
                ++start[static_cast<size_t>(rows[q]) + 1];
            }
    for (int c = 0; c < n; ++c) start[static_cast<size_t>(c) + 1] += start[static_cast<size_t>(c)];
    if (start[static_cast<size_t>(n)] == 0) return false;
    std::vector<Index> adjacent(static_cast<size_t>(start[static_cast<size_t>(n)]));
    std::vector<Index> fill(start.begin(), start.end() - 1);
    for (int c = 0; c < n; ++c)
        for (int q = p[c]; q < p[c + 1]; ++q) {
            const int r = rows[q];
            if (r == c) continue;
            adjacent[static_cast<size_t>(fill[static_cast<size_t>(c)]++)] = r;
            adjacent[static_cast<size_t>(fill[static_cast<size_t>(r)]++)] = c;
        }
    Index options[ND_OPTIONS];
    lib.set_defaults(options);
    options[ND_OPTION_NSEPS] = ND_SEPARATORS;
    Index count = n;
    std::vector<Index> order(static_cast<size_t>(n)), inverse(static_cast<size_t>(n));
    constexpr int OK = 1;
    if (lib.node_nd(&count, start.data(), adjacent.data(), nullptr, options, order.data(), inverse.data()) != OK)
        return false;
    // A permutation, or nothing.
    std::vector<char> seen(static_cast<size_t>(n), 0);
    perm.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const Index r = order[static_cast<size_t>(k)];
        if (r < 0 || r >= n || seen[static_cast<size_t>(r)]) return false;
        seen[static_cast<size_t>(r)] = 1;
        perm[static_cast<size_t>(k)] = static_cast<int>(r);
    }
    return true;
}

// ---- orderings by groups of rows ----------------------------------------------------
// The rows of a condensed system of a 3D mesh belong to the mesh's faces,
// edges and vertices: the nodes inside one face (one edge) have nearly the
// same neighbours, those of the elements around it.  Dissected as one vertex
// (weighted by its row count), a group keeps its rows together, and the
// graph of the groups is some ten times smaller than that of the rows, with
// far fewer edges: its orderings take a hundredth of the time.  One such
// ordering is as good as one of the rows tried with a single separator per
// level; several of them (separators tried and random seeds) are made and
// the one whose factor has the fewest entries is kept, which on the condensed
// systems of hexahedral meshes gives factors no larger than those of the
// rows' ordering with several separators per level.  The factor's entries
// of an ordering are counted on the graph of the groups, each group taken
// as dense and joined densely to every group its elimination reaches (so
// the count is an upper bound, a few tenths of a percent above the factor's).

constexpr int GROUP_OPTION_SEED = 8;  // option index of the random seed
constexpr int GROUP_SEEDS = 8;
constexpr int GROUP_SEPARATORS[] = {3, 4, 6};

// The groups of the rows of the analyses on this thread (ordering_groups).
thread_local const int* row_groups = nullptr;
thread_local int row_group_count = 0;

std::uint64_t groups_hash(int n) {
    if (row_groups == nullptr || row_group_count < n) return 0;
    core::Fnv1a h;
    h.bytes(row_groups, static_cast<std::size_t>(n) * sizeof(int));
    return h.get() | 1;  // never 0, the mark of orderings by rows
}

// The factor's entries when the groups are eliminated in the order
// `position` (group -> step), counted on the graph of the groups (adjacency
// start/adjacent, weights weight): for each group, its own triangle and its
// rows times the rows of the later groups its elimination reaches.
template <typename Index>
double group_factor_entries(int m, const std::vector<Index>& start, const std::vector<Index>& adjacent,
                            const std::vector<Index>& weight, const std::vector<int>& position) {
    std::vector<int> at(static_cast<size_t>(m));
    for (int g = 0; g < m; ++g) at[static_cast<size_t>(position[static_cast<size_t>(g)])] = g;
    std::vector<std::vector<int>> reach(static_cast<size_t>(m));      // by step: the later steps reached
    std::vector<std::vector<int>> children(static_cast<size_t>(m));   // by step: elimination tree
    std::vector<char> mark(static_cast<size_t>(m), 0);
    double entries = 0.0;
    for (int k = 0; k < m; ++k) {
        const int g = at[static_cast<size_t>(k)];
        std::vector<int> r;
        auto add = [&](int step) {
            if (step > k && !mark[static_cast<size_t>(step)]) {
                mark[static_cast<size_t>(step)] = 1;
                r.push_back(step);
            }
        };
        for (Index q = start[static_cast<size_t>(g)]; q < start[static_cast<size_t>(g) + 1]; ++q)
            add(position[static_cast<size_t>(adjacent[static_cast<size_t>(q)])]);
        for (int c : children[static_cast<size_t>(k)]) {
            for (int step : reach[static_cast<size_t>(c)]) add(step);
            std::vector<int>().swap(reach[static_cast<size_t>(c)]);
        }
        double later = 0.0;
        int parent = m;
        for (int step : r) {
            mark[static_cast<size_t>(step)] = 0;
            later += static_cast<double>(weight[static_cast<size_t>(at[static_cast<size_t>(step)])]);
            parent = std::min(parent, step);
        }
        const double w = static_cast<double>(weight[static_cast<size_t>(g)]);
        entries += 0.5 * w * (w + 1.0) + w * later;
        if (parent < m) children[static_cast<size_t>(parent)].push_back(k);
        reach[static_cast<size_t>(k)] = std::move(r);
    }
    return entries;
}

// perm as order_with gives it, for the matrix whose lower triangle is s, by
// the orderings of its groups (row_groups): false when the groups do not
// make the graph smaller by half or the library fails.
template <typename Index>
bool order_by_groups(const NestedDissection& lib, const cholmod_sparse& s, std::vector<int>& perm) {
    const int n = static_cast<int>(s.ncol);
    const int* p = static_cast<const int*>(s.p);
    const int* rows = static_cast<const int*>(s.i);
    // The groups present, numbered in the order of their first row.
    std::vector<int> id(static_cast<size_t>(n));
    int m = 0;
    {
        std::vector<int> seen;
        for (int r = 0; r < n; ++r) {
            const int g = row_groups[r];
            if (g < 0) return false;
            if (static_cast<size_t>(g) >= seen.size()) seen.resize(static_cast<size_t>(g) + 1, -1);
            if (seen[static_cast<size_t>(g)] < 0) seen[static_cast<size_t>(g)] = m++;
            id[static_cast<size_t>(r)] = seen[static_cast<size_t>(g)];
        }
        if (m < 2 || m > n / 2) return false;
    }
    // The graph of the groups: an edge where any of their rows are joined.
    std::vector<std::vector<int>> links(static_cast<size_t>(m));
    std::vector<Index> weight(static_cast<size_t>(m), 0);
    for (int c = 0; c < n; ++c) {
        const int a = id[static_cast<size_t>(c)];
        ++weight[static_cast<size_t>(a)];
        for (int q = p[c]; q < p[c + 1]; ++q) {
            const int b = id[static_cast<size_t>(rows[q])];
            if (a == b) continue;
            links[static_cast<size_t>(a)].push_back(b);
            links[static_cast<size_t>(b)].push_back(a);
        }
    }
    std::vector<Index> start(static_cast<size_t>(m) + 1, 0), adjacent;
    for (int a = 0; a < m; ++a) {
        std::vector<int>& l = links[static_cast<size_t>(a)];
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
        start[static_cast<size_t>(a) + 1] = start[static_cast<size_t>(a)] + static_cast<Index>(l.size());
        adjacent.insert(adjacent.end(), l.begin(), l.end());
        std::vector<int>().swap(l);
    }
    if (adjacent.empty()) return false;
    // The candidates, the best kept (the first of equal counts).
    std::vector<int> best_position, position(static_cast<size_t>(m));
    double best = 0.0;
    std::vector<Index> order(static_cast<size_t>(m)), inverse(static_cast<size_t>(m));
    constexpr int OK = 1;
    for (const int separators : GROUP_SEPARATORS)
        for (int seed = 1; seed <= GROUP_SEEDS; ++seed) {
            Index options[ND_OPTIONS];
            lib.set_defaults(options);
            options[ND_OPTION_NSEPS] = separators;
            options[GROUP_OPTION_SEED] = seed;
            Index count = m;
            if (lib.node_nd(&count, start.data(), adjacent.data(), weight.data(), options, order.data(),
                            inverse.data()) != OK)
                continue;
            std::vector<char> seen(static_cast<size_t>(m), 0);
            bool valid = true;
            for (int k = 0; k < m && valid; ++k) {
                const Index g = order[static_cast<size_t>(k)];
                valid = g >= 0 && g < m && !seen[static_cast<size_t>(g)];
                if (valid) {
                    seen[static_cast<size_t>(g)] = 1;
                    position[static_cast<size_t>(g)] = k;
                }
            }
            if (!valid) continue;
            const double entries = group_factor_entries(m, start, adjacent, weight, position);
            if (best_position.empty() || entries < best) {
                best = entries;
                best_position = position;
            }
        }
    if (best_position.empty()) return false;
    // The rows group by group in the order found, each group's rows in their own order.
    perm.resize(static_cast<size_t>(n));
    std::vector<int> first(static_cast<size_t>(m) + 1, 0);
    for (int r = 0; r < n; ++r) ++first[static_cast<size_t>(best_position[static_cast<size_t>(id[static_cast<size_t>(r)])]) + 1];
    for (int k = 0; k < m; ++k) first[static_cast<size_t>(k) + 1] += first[static_cast<size_t>(k)];
    for (int r = 0; r < n; ++r)
        perm[static_cast<size_t>(first[static_cast<size_t>(best_position[static_cast<size_t>(id[static_cast<size_t>(r)])])]++)] = r;
    return true;
}

// Orderings of the patterns analysed last, by the pattern's size and hash,
// with the factor entries each gave its own pattern; `side_by_side` marks
// those made while systems were analysed side by side (see
// side_by_side_analyses).
struct KeptOrdering {
    int n = 0;
    long entries = 0;
    std::uint64_t hash = 0;
    std::uint64_t groups = 0;  // hash of the rows' groups; 0: ordered by rows
    double factor_entries = 0.0;
    std::vector<int> perm;
    bool side_by_side = false;
};
constexpr size_t KEPT_ORDERINGS = 4;  // of each kind
std::vector<KeptOrdering> kept_orderings;  // guarded by ordering_mutex, newest last
int side_by_side_count = 0;                // guarded by ordering_mutex

// Keeps `made`, dropping the oldest ordering of its kind when that kind is full.
void keep_ordering(KeptOrdering made) {
    const auto of_kind = [&](const KeptOrdering& k) { return k.side_by_side == made.side_by_side; };
    if (static_cast<size_t>(std::count_if(kept_orderings.begin(), kept_orderings.end(), of_kind)) >= KEPT_ORDERINGS)
        kept_orderings.erase(std::find_if(kept_orderings.begin(), kept_orderings.end(), of_kind));
    kept_orderings.push_back(std::move(made));
}

std::uint64_t pattern_hash(const cholmod_sparse& s) {
    const int n = static_cast<int>(s.ncol);
    const int* p = static_cast<const int*>(s.p);
    const int* rows = static_cast<const int*>(s.i);
    core::Fnv1a h;
    h.bytes(p, (static_cast<std::size_t>(n) + 1) * sizeof(int));
    h.bytes(rows, static_cast<std::size_t>(p[n]) * sizeof(int));
    return h.get();
}

// The symbolic analysis of s with the ordering perm given.
cholmod_factor* analyse_given(cholmod_sparse& s, cholmod_common& cc, const std::vector<int>& perm) {
    cc.method[0].ordering = CHOLMOD_GIVEN;
    cholmod_factor* L = cholmod_analyze_p(&s, const_cast<int*>(perm.data()), nullptr, 0, &cc);
    cc.method[0].ordering = CHOLMOD_METIS;
    return L;
}

// The symbolic analysis of the matrix whose lower triangle is s with the
// settings of cc (the caller holds ordering_mutex): through the library's
// ordering with several separators when cc asks for nested dissection and
// the library is usable (by the rows' groups where the caller gave them, see
// ordering_groups), CHOLMOD's own choice otherwise.  A kept ordering
// serves its own pattern, and one of the same order and nearly as many
// entries (the operators of the lower orders, whose condensed matrices
// differ in a few entries) when it gives that pattern a factor of at most
// 5 % more entries than its own.  Only orderings made one system at a time
// serve other patterns so: which of the systems analysed side by side comes
// first depends on the threads' timing, and the ordering (and the bits of
// every solve) would with it; the ordering of a pattern's own is the same
// whoever made it.
cholmod_factor* analyse_with(cholmod_sparse& s, cholmod_common& cc) {
    const NestedDissection& lib = nested_dissection();
    const int n = static_cast<int>(s.ncol);
    if (lib.width == 0 || n < ND_SMALLEST || cc.nmethods != 1 || cc.method[0].ordering != CHOLMOD_METIS)
        return cholmod_analyze(&s, &cc);
    const long entries = static_cast<const int*>(s.p)[n];
    const std::uint64_t hash = pattern_hash(s);
    const std::uint64_t groups = groups_hash(n);
    for (const KeptOrdering& k : kept_orderings)
        if (k.n == n && k.entries == entries && k.hash == hash && k.groups == groups) {
            cholmod_factor* L = analyse_given(s, cc, k.perm);
            return L != nullptr ? L : cholmod_analyze(&s, &cc);
        }
    KeptOrdering made{n, entries, hash, groups, 0.0, {}, side_by_side_count > 0};
    for (auto k = kept_orderings.rbegin(); k != kept_orderings.rend() && made.perm.empty(); ++k) {
        if (k->side_by_side || k->n != n || k->groups != groups || std::labs(k->entries - entries) > entries / 32)
            continue;
        cholmod_factor* L = analyse_given(s, cc, k->perm);
        if (L == nullptr) continue;
        if (cc.lnz <= 1.05 * k->factor_entries) {
            made.perm = k->perm;
            made.factor_entries = cc.lnz;
            keep_ordering(std::move(made));
            return L;
        }
        cholmod_free_factor(&L, &cc);
    }
    bool ok = groups != 0 && (lib.width == 8 ? order_by_groups<std::int64_t>(lib, s, made.perm)
                                             : order_by_groups<std::int32_t>(lib, s, made.perm));
    if (!ok)
        ok = lib.width == 8 ? order_with<std::int64_t>(lib, s, made.perm) : order_with<std::int32_t>(lib, s, made.perm);
    if (!ok) return cholmod_analyze(&s, &cc);
    cholmod_factor* L = analyse_given(s, cc, made.perm);
    if (L == nullptr) return cholmod_analyze(&s, &cc);
    made.factor_entries = cc.lnz;
    keep_ordering(std::move(made));
    return L;
}

// Full storage of a symmetric matrix given by its upper triangle (0-based
// pattern in f.p0, f.i0).  Column j of the result lists rows in increasing
// order: first the entries above the diagonal (mirrored from the rows before
// j), then row j's own entries from the diagonal on.
void expand_symmetric(Factorisation& f) {
    const int n = f.n;
    std::vector<int> count(static_cast<size_t>(n), 0);
    for (int r = 0; r < n; ++r)
        for (int p = f.p0[r]; p < f.p0[r + 1]; ++p) {
            ++count[static_cast<size_t>(r)];
            if (f.i0[p] != r) ++count[static_cast<size_t>(f.i0[p])];
        }
    f.fp.assign(static_cast<size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j) f.fp[j + 1] = f.fp[j] + count[j];
    const size_t full = static_cast<size_t>(f.fp[n]);
    f.fi.assign(full, 0);
    f.src.assign(full, 0);
    f.fx.assign(full, 0.0);
    std::vector<int> next(f.fp.begin(), f.fp.end() - 1);
    // First the mirrored entries: column c receives row r for every r < c
    // holding c, in increasing r.
    for (int r = 0; r < n; ++r)
        for (int p = f.p0[r]; p < f.p0[r + 1]; ++p) {
            const int c = f.i0[p];
            if (c == r) continue;
            const int q = next[c]++;
            f.fi[q] = r;
            f.src[q] = p;
        }
    // Then column r's rows r..n-1, which are row r of the upper triangle.
    for (int r = 0; r < n; ++r)
        for (int p = f.p0[r]; p < f.p0[r + 1]; ++p) {
            const int q = next[r]++;
            f.fi[q] = f.i0[p];
            f.src[q] = p;
        }
}

int cholmod_code(int status, int fallback) {
    if (status == CHOLMOD_OUT_OF_MEMORY) return ERR_MEMORY;
    if (status == CHOLMOD_NOT_POSDEF) return ERR_ZERO_PIVOT;
    return fallback;
}

int umfpack_code(int status, int fallback) {
    if (status == UMFPACK_ERROR_out_of_memory) return ERR_MEMORY;
    if (status == UMFPACK_WARNING_singular_matrix) return ERR_ZERO_PIVOT;
    if (status == UMFPACK_ERROR_invalid_matrix) return ERR_INPUT;
    return fallback;
}

// Runs every OpenMP region that the libraries open on the calling thread
// while it lives, restoring the caller's settings afterwards.  The libraries
// name their own team sizes (CHOLMOD asks for a fixed team on every large
// supernode whatever the caller's default), so lowering the default alone
// would not do: the number of active levels the calling thread may open is
// capped at the level it already stands on, which leaves every region the
// libraries open with the calling thread alone and creates no thread.  Both
// settings belong to the calling thread, so concurrent calls on other
// threads are not disturbed.
class single_threaded_libraries {
public:
    single_threaded_libraries()
        : saved_threads_(omp_get_max_threads()), saved_levels_(omp_get_max_active_levels()) {
        if (saved_threads_ != 1) omp_set_num_threads(1);
        omp_set_max_active_levels(omp_get_active_level());
    }
    ~single_threaded_libraries() {
        omp_set_max_active_levels(saved_levels_);
        if (saved_threads_ != 1) omp_set_num_threads(saved_threads_);
    }
    single_threaded_libraries(const single_threaded_libraries&) = delete;
    single_threaded_libraries& operator=(const single_threaded_libraries&) = delete;

private:
    int saved_threads_;
    int saved_levels_;
};

// The structurally symmetric form of a pressure system without given
// values, bordered by one row and column (n >= 3): the last row holds every
// column and every other row ends with the last column.  Its values are
// checked at the factorisation: last row 0 except 1 in its last two columns.
bool bordered_pattern(const Factorisation& f) {
    const int n = f.n;
    if (n < 3) return false;
    if (f.p0[n] - f.p0[n - 1] != n) return false;
    for (int r = 0; r < n - 1; ++r)
        if (f.p0[r + 1] == f.p0[r] || f.i0[f.p0[r + 1] - 1] != n - 1) return false;
    return true;
}


// The pattern pieces of the bordered form and the analysis of B; false when
// the analysis fails (the LU path then takes the matrix).
bool analyse_bordered(Factorisation& f) {
    const int n = f.n, m = n - 2;
    f.bp.assign(static_cast<size_t>(m) + 1, 0);
    f.bi.clear();
    f.bsrc.clear();
    f.col_src.assign(static_cast<size_t>(m), -1);
    f.border_src.assign(static_cast<size_t>(n) - 1, -1);
    f.row_src.clear();
    f.row_col.clear();
    f.diag_src = -1;
    for (int r = 0; r < n - 1; ++r) {
        for (int p = f.p0[r]; p < f.p0[r + 1]; ++p) {
            const int c = f.i0[p];
            if (c == n - 1) {
                f.border_src[static_cast<size_t>(r)] = p;
            } else if (r < m && c < m) {
                if (c >= r) {
                    f.bi.push_back(c);
                    f.bsrc.push_back(p);
                }
            } else if (r < m) {
                f.col_src[static_cast<size_t>(r)] = p;  // c == m
            } else if (c < m) {
                f.row_src.push_back(p);  // r == m
                f.row_col.push_back(c);
            } else {
                f.diag_src = p;  // r == c == m
            }
        }
        if (r < m) f.bp[static_cast<size_t>(r) + 1] = static_cast<int>(f.bi.size());
    }
    f.bx.assign(f.bi.size(), 0.0);
    cholmod_sparse s = leading_block_view(f);
    {
        std::lock_guard<std::mutex> lock(ordering_mutex);
        f.fac->L = analyse_with(s, f.fac->cc);
    }
    return f.fac->L != nullptr && f.fac->cc.status >= 0;
}

// The work units of a solve with the supernodal factor L (team_for's).
long solve_work(const cholmod_factor* L) { return static_cast<long>(L->xsize / 16); }

// Team of a solve with the supernodal factor L: the handle's thread count
// bounds it; the factor's size and the machine's free cores bound it further.
int solve_team(const cholmod_factor* L, const int* iparm) {
    const int most = std::max(iparm[2], 1);
    return std::min(most, core::team_for(solve_work(L)));
}

// The team of the handles that ask for one thread (set_turn_team).
std::atomic<int> turn_team{1};

// Whether the solves of a handle with the supernodal factor L and settings
// iparm take the factor's dense top: when the settings ask for two or more
// threads, or ask for one and take their turns on a team of two or more
// (set_turn_team), and the factor is worth a team.  The settings alone decide, not
// the team a solve runs on nor where it is called (the load may cut a team
// down to one thread, a task solves alone): the dense top's bits are those
// of every team, one thread included, so a handle's solves get the same
// bits wherever they run.  Handles that ask for one thread (those of every
// one-thread run, and of the fields whose solves run as tasks side by
// side) keep the sweeps.
bool takes_dense_top(const cholmod_factor* L, const int* iparm) {
    const int asked = iparm[2] >= 2 ? iparm[2] : turn_team.load(std::memory_order_relaxed);
    return asked >= 2 && core::worth_a_team(solve_work(L));
}

// The handle's solve plan of its supernodal factor, made on first use: with
// `dense` the factor's dense top when the rule of make_top_inverse allows
// one (the first such solve after a factorisation makes the inverse under
// the factor's lock, and every handle of the factor takes it from there),
// else the sweeps.  A plan cut short by a failed allocation is made again
// by the next solve.
SolvePlan& plan_for(Factorisation& f, bool dense) {
    Factor& fac = *f.fac;
    try {
        if (dense && f.team_plan.top_inverse) return f.team_plan;
        if (dense) {
            std::lock_guard<std::mutex> lock(fac.top_mutex);
            if (!fac.top_tried || fac.top_inverse) {
                plan_supernodal(fac.L, f.team_plan, CROWN_ENTRIES, DENSE_TOP_PARTS);
                if (!fac.top_tried) fac.top_inverse = make_top_inverse(fac.L, f.team_plan);
                fac.top_tried = true;
                use_top_inverse(f.team_plan, fac.top_inverse);
                if (f.team_plan.top_inverse) return f.team_plan;
                f.team_plan = SolvePlan{};
            }
        }
        if (!f.plan.made) plan_supernodal(fac.L, f.plan);
        return f.plan;
    } catch (const std::bad_alloc&) {
        f.plan = SolvePlan{};
        f.team_plan = SolvePlan{};
        throw;
    }
}

// x = B^-1 b through the factor of B, b and x of length m, with the
// handle's solve workspace, on a team of `team` threads when the factor
// allows it, with the dense top when `dense` (takes_dense_top).
bool solve_leading(Factorisation& f, double* b, double* x, int team, bool dense) {
    const int m = f.n - 2;
    if (supernodal_usable(f.fac->L)) {
        solve_supernodal(f.fac->L, plan_for(f, dense), b, x, team);
        return true;
    }
    const single_threaded_libraries guard;
    cholmod_dense rhs{};
    rhs.nrow = static_cast<size_t>(m);
    rhs.ncol = 1;
    rhs.nzmax = static_cast<size_t>(m);
    rhs.d = static_cast<size_t>(m);
    rhs.x = b;
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    if (!cholmod_solve2(CHOLMOD_A, f.fac->L, &rhs, nullptr, &f.X, nullptr, &f.Y, &f.E, &f.scc)) return false;
    std::memcpy(x, f.X->x, static_cast<size_t>(m) * sizeof(double));
    return true;
}

// Factorisation of the bordered form.  With B = L L', column c of rows < m
// in column m, row r of row m in columns < m, d = (m, m) and the border
// column g (rows < n - 1), the unknowns y (0..m-1), z (m) and t (n - 1) of
//   B y + c z + g_B t = b_B,   r.y + d z + g_m t = b_m,   z + t = b_last
// follow from t: z = b_last - t and y = B^-1 (b_B - c b_last) + t w with
// w = B^-1 (c - g_B), and row m gives t = (b_m - d b_last - r.y0) / pivot,
// pivot = r.w - d + g_m.  False when B is not positive definite, the
// values are not of the bordered form or the pivot vanishes: the LU path
// then takes the matrix.
bool factorise_bordered(Factorisation& f, const double* a) {
    const int n = f.n, m = n - 2;
    for (int p = f.p0[n - 1]; p < f.p0[n]; ++p) {
        const double want = f.i0[p] >= m ? 1.0 : 0.0;
        if (a[p] != want) return false;
    }
    for (size_t q = 0; q < f.bx.size(); ++q) f.bx[q] = a[f.bsrc[q]];
    cholmod_sparse s = leading_block_view(f);
    Factor& fac = *f.fac;
    const int ok = cholmod_factorize(&s, fac.L, &fac.cc);
    cholmod_free_work(&fac.cc);
    fac.values_changed();
    if (!ok || fac.cc.status != CHOLMOD_OK || fac.L->minor < fac.L->n) return false;

    f.col_m.assign(static_cast<size_t>(m), 0.0);
    for (int i = 0; i < m; ++i)
        if (f.col_src[static_cast<size_t>(i)] >= 0) f.col_m[static_cast<size_t>(i)] = a[f.col_src[static_cast<size_t>(i)]];
    f.row_m.resize(f.row_src.size());
    for (size_t q = 0; q < f.row_src.size(); ++q) f.row_m[q] = a[f.row_src[q]];
    f.a_mm = f.diag_src >= 0 ? a[f.diag_src] : 0.0;
    f.border.resize(static_cast<size_t>(n) - 1);
    for (int i = 0; i < n - 1; ++i) f.border[static_cast<size_t>(i)] = a[f.border_src[static_cast<size_t>(i)]];

    f.rhs.resize(static_cast<size_t>(m));
    f.wb.resize(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
        f.rhs[static_cast<size_t>(i)] = f.col_m[static_cast<size_t>(i)] - f.border[static_cast<size_t>(i)];
    f.plan = SolvePlan{};
    f.team_plan = SolvePlan{};
    if (!solve_leading(f, f.rhs.data(), f.wb.data(), 1, false)) return false;
    double rw = 0.0, size = std::fabs(f.a_mm) + std::fabs(f.border[static_cast<size_t>(m)]);
    for (size_t q = 0; q < f.row_col.size(); ++q) {
        const double term = f.row_m[q] * f.wb[static_cast<size_t>(f.row_col[q])];
        rw += term;
        size += std::fabs(term);
    }
    f.pivot = rw - f.a_mm + f.border[static_cast<size_t>(m)];
    if (!std::isfinite(f.pivot) || !(std::fabs(f.pivot) > 1e-12 * size)) return false;
    f.factor_entries = static_cast<int>(std::min<double>(fac.cc.lnz + m, INT_MAX));
    return true;
}

// The parts of a bordered solve before and after the solve with the
// leading block's factor (from f.rhs into x).
void bordered_before(Factorisation& f, const double* b) {
    const int n = f.n, m = n - 2;
    const double last = b[n - 1];
    for (int i = 0; i < m; ++i) f.rhs[static_cast<size_t>(i)] = b[i] - f.col_m[static_cast<size_t>(i)] * last;
}

void bordered_after(const Factorisation& f, const double* b, double* x) {
    const int n = f.n, m = n - 2;
    const double last = b[n - 1];
    double ry = 0.0;
    for (size_t q = 0; q < f.row_col.size(); ++q) ry += f.row_m[q] * x[f.row_col[q]];
    const double t = (b[m] - f.a_mm * last - ry) / f.pivot;
    for (int i = 0; i < m; ++i) x[i] += t * f.wb[static_cast<size_t>(i)];
    x[m] = last - t;
    x[n - 1] = t;
}

void solve_bordered(Factorisation& f, const double* b, double* x, int team, bool dense) {
    bordered_before(f, b);
    solve_leading(f, f.rhs.data(), x, team, dense);
    bordered_after(f, b, x);
}

// The LU analysis of a structurally symmetric matrix.
int analyse_lu(Factorisation& f, const double* a) {
    std::lock_guard<std::mutex> lock(ordering_mutex);
    const int status = umfpack_di_symbolic(f.n, f.n, f.p0.data(), f.i0.data(), a, &f.symbolic, f.control, f.info);
    if (status != UMFPACK_OK) {
        if (f.symbolic) umfpack_di_free_symbolic(&f.symbolic);
        return umfpack_code(status, ERR_ORDERING);
    }
    return 0;
}

// Leaves the bordered path for the LU one.
void drop_bordered(Factorisation& f) {
    f.bordered = false;
    f.fac.reset();
    if (f.scc_started) {
        if (f.X) cholmod_free_dense(&f.X, &f.scc);
        if (f.Y) cholmod_free_dense(&f.Y, &f.scc);
        if (f.E) cholmod_free_dense(&f.E, &f.scc);
    }
    f.bp = {};
    f.bi = {};
    f.bsrc = {};
    f.bx = {};
    f.wb = {};
    f.rhs = {};
}

// The symbolic analysis of a positive-definite matrix into the handle's factor.
int analyse_spd(Factorisation& f, const double* a) {
    cholmod_sparse s = lower_view(f, a);
    Factor& fac = *f.fac;
    {
        std::lock_guard<std::mutex> lock(ordering_mutex);
        fac.L = analyse_with(s, fac.cc);
    }
    cholmod_free_work(&fac.cc);
    if (fac.L == nullptr || fac.cc.status < 0) return cholmod_code(fac.cc.status, ERR_ORDERING);
    f.factor_entries = static_cast<int>(fac.cc.lnz);
    return 0;
}

int analyse(std::int64_t* pt, int mtype, int n, const double* a, const int* ia, const int* ja,
            const int* iparm) {
    if (!valid_pattern(n, ia, ja, symmetric_type(mtype))) return ERR_INPUT;
    release(pt);
    auto* f = new Factorisation;
    pt[0] = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(f));
    f->mtype = mtype;
    f->n = n;
    const int nnz = ia[n] - 1;
    f->p0.resize(static_cast<size_t>(n) + 1);
    f->i0.resize(static_cast<size_t>(nnz));
    for (int r = 0; r <= n; ++r) f->p0[r] = ia[r] - 1;
    for (int p = 0; p < nnz; ++p) f->i0[p] = ja[p] - 1;
    const int ordering = iparm[1];

    if (mtype == TYPE_SPD) {
        new_factor(*f, ordering);
        const int status = analyse_spd(*f, a);
        if (status != 0) return status;
    } else {
        umfpack_di_defaults(f->control);
        f->control[UMFPACK_PRL] = 0;
        if (ordering == 2) f->control[UMFPACK_ORDERING] = UMFPACK_ORDERING_METIS;
        if (ordering == 0) f->control[UMFPACK_ORDERING] = UMFPACK_ORDERING_AMD;
        if (mtype == TYPE_SYMMETRIC_INDEFINITE) {
            std::lock_guard<std::mutex> lock(ordering_mutex);
            expand_symmetric(*f);
            for (size_t q = 0; q < f->fx.size(); ++q) f->fx[q] = a[f->src[q]];
            f->control[UMFPACK_STRATEGY] = UMFPACK_STRATEGY_SYMMETRIC;
            const int status = umfpack_di_symbolic(n, n, f->fp.data(), f->fi.data(), f->fx.data(),
                                                   &f->symbolic, f->control, f->info);
            if (status != UMFPACK_OK) {
                if (f->symbolic) umfpack_di_free_symbolic(&f->symbolic);
                return umfpack_code(status, ERR_ORDERING);
            }
        } else {
            // Partial pivoting alone: the solves of every time step skip the
            // refinement passes, which would cost two extra solves each.
            f->control[UMFPACK_IRSTEP] = 0;
            if (bordered_pattern(*f)) {
                new_factor(*f, ordering);
                f->bordered = analyse_bordered(*f);
                if (!f->bordered) drop_bordered(*f);
            }
            if (!f->bordered) {
                const int status = analyse_lu(*f, a);
                if (status != 0) return status;
            }
        }
    }
    f->analysed = true;
    return 0;
}

// The error of a numeric Cholesky factorisation that returned `ok`, 0 when
// it holds.
int cholesky_error(const Factor& fac, int ok) {
    if (fac.L->minor < fac.L->n || fac.cc.status == CHOLMOD_NOT_POSDEF) return ERR_ZERO_PIVOT;
    if (!ok || fac.cc.status < 0) return cholmod_code(fac.cc.status, ERR_INTERNAL);
    return 0;
}

int factorise(std::int64_t* pt, int mtype, int n, const double* a, const int* ia, const int* ja,
              int* iparm) {
    Factorisation* f = object_of(pt);
    if (f == nullptr || !f->analysed || f->mtype != mtype || f->n != n || f->copies_released) return ERR_INPUT;
    if (!same_pattern(*f, ia, ja)) return ERR_INPUT;
    f->factorised = false;

    if (mtype == TYPE_SPD) {
        f->plan = SolvePlan{};
        f->team_plan = SolvePlan{};
        if (f->fac.use_count() > 1) {
            // The factor is shared with another handle, which keeps it: this
            // handle makes a factor of its own.
            new_factor(*f, f->ordering);
            const int status = analyse_spd(*f, a);
            if (status != 0) return status;
        }
        cholmod_sparse s = lower_view(*f, a);
        Factor& fac = *f->fac;
        const int ok = cholmod_factorize(&s, fac.L, &fac.cc);
        // The solves keep workspace of their own: the factorisation's goes.
        cholmod_free_work(&fac.cc);
        fac.values_changed();
        if (const int error = cholesky_error(fac, ok); error != 0) return error;
    } else if (f->bordered && factorise_bordered(*f, a)) {
        // Solved through the Cholesky factor of the leading block.
    } else {
        if (f->bordered) {
            // B not positive definite or other border values: LU after all.
            drop_bordered(*f);
            const int analysis = analyse_lu(*f, a);
            if (analysis != 0) return analysis;
        }
        if (f->numeric) umfpack_di_free_numeric(&f->numeric);
        int status;
        if (mtype == TYPE_SYMMETRIC_INDEFINITE) {
            for (size_t q = 0; q < f->fx.size(); ++q) f->fx[q] = a[f->src[q]];
            status = umfpack_di_numeric(f->fp.data(), f->fi.data(), f->fx.data(), f->symbolic,
                                        &f->numeric, f->control, f->info);
        } else {
            status = umfpack_di_numeric(f->p0.data(), f->i0.data(), a, f->symbolic, &f->numeric,
                                        f->control, f->info);
        }
        if (status != UMFPACK_OK) {
            if (f->numeric) umfpack_di_free_numeric(&f->numeric);
            return umfpack_code(status, ERR_INTERNAL);
        }
        int lnz = 0, unz = 0, rows = 0, cols = 0, udiag = 0;
        umfpack_di_get_lunz(&lnz, &unz, &rows, &cols, &udiag, f->numeric);
        f->factor_entries = lnz + unz;
        f->wi.resize(static_cast<size_t>(n));
        f->w.resize(static_cast<size_t>(5) * static_cast<size_t>(n));
    }
    f->factorised = true;
    iparm[17] = f->factor_entries;
    return 0;
}

int solve(std::int64_t* pt, int mtype, int n, const double* a, double* b, double* x,
          const int* iparm);

// Phase 33 with `nrhs` > 1 right-hand sides, one after the other n apart:
// through a supernodal Cholesky factor (also the leading block of the
// bordered form) all columns at once on the calling thread, otherwise
// column after column.
int solve_columns(std::int64_t* pt, int mtype, int n, const double* a, double* b, double* x,
                  const int* iparm, int nrhs) {
    Factorisation* f = object_of(pt);
    if (f == nullptr || !f->factorised || f->mtype != mtype || f->n != n) return ERR_INPUT;
    const size_t ld = static_cast<size_t>(n);
    if (mtype == TYPE_SPD && supernodal_usable(f->fac->L)) {
        solve_supernodal_columns(f->fac->L, f->plan, b, x, nrhs);
        return 0;
    }
    if (f->bordered && supernodal_usable(f->fac->L)) {
        const int m = n - 2;
        const size_t lm = static_cast<size_t>(m);
        f->rhs_cols.resize(lm * static_cast<size_t>(nrhs));
        f->x_cols.resize(lm * static_cast<size_t>(nrhs));
        for (int c = 0; c < nrhs; ++c) {
            bordered_before(*f, b + c * ld);
            std::copy(f->rhs.begin(), f->rhs.begin() + m, f->rhs_cols.begin() + c * lm);
        }
        solve_supernodal_columns(f->fac->L, f->plan, f->rhs_cols.data(), f->x_cols.data(), nrhs);
        for (int c = 0; c < nrhs; ++c) {
            std::copy(f->x_cols.begin() + c * lm, f->x_cols.begin() + (c + 1) * lm, x + c * ld);
            bordered_after(*f, b + c * ld, x + c * ld);
        }
        return 0;
    }
    for (int c = 0; c < nrhs; ++c) {
        const int error = solve(pt, mtype, n, a, b + c * ld, x + c * ld, iparm);
        if (error != 0) return error;
    }
    return 0;
}

int solve(std::int64_t* pt, int mtype, int n, const double* a, double* b, double* x,
          const int* iparm) {
    Factorisation* f = object_of(pt);
    if (f == nullptr || !f->factorised || f->mtype != mtype || f->n != n) return ERR_INPUT;

    if (mtype == TYPE_SPD && supernodal_usable(f->fac->L)) {
        const bool dense = takes_dense_top(f->fac->L, iparm);
        solve_supernodal(f->fac->L, plan_for(*f, dense), b, x, solve_team(f->fac->L, iparm));
        return 0;
    }
    if (f->bordered) {
        const bool dense = takes_dense_top(f->fac->L, iparm);
        solve_bordered(*f, b, x, solve_team(f->fac->L, iparm), dense);
        return 0;
    }
    // The libraries' own solves run on the calling thread.
    const single_threaded_libraries guard;
    if (mtype == TYPE_SPD) {
        cholmod_dense rhs{};
        rhs.nrow = static_cast<size_t>(n);
        rhs.ncol = 1;
        rhs.nzmax = static_cast<size_t>(n);
        rhs.d = static_cast<size_t>(n);
        rhs.x = b;
        rhs.xtype = CHOLMOD_REAL;
        rhs.dtype = CHOLMOD_DOUBLE;
        if (!cholmod_solve2(CHOLMOD_A, f->fac->L, &rhs, nullptr, &f->X, nullptr, &f->Y, &f->E, &f->scc))
            return cholmod_code(f->scc.status, ERR_INTERNAL);
        std::memcpy(x, f->X->x, static_cast<size_t>(n) * sizeof(double));
        return 0;
    }
    int status;
    if (mtype == TYPE_SYMMETRIC_INDEFINITE) {
        status = umfpack_di_wsolve(UMFPACK_A, f->fp.data(), f->fi.data(), f->fx.data(), x, b,
                                   f->numeric, f->control, f->info, f->wi.data(), f->w.data());
    } else {
        // The compressed rows read as compressed columns are the transpose, so
        // the transposed solve gives A x = b.
        status = umfpack_di_wsolve(UMFPACK_At, f->p0.data(), f->i0.data(), a, x, b, f->numeric,
                                   f->control, f->info, f->wi.data(), f->w.data());
    }
    if (status != UMFPACK_OK) return umfpack_code(status, ERR_INTERNAL);
    return 0;
}

} // namespace

namespace {

// tril(P A P') of the stored pattern with the caller's values, sorted: the
// matrix the library's own factorisation makes before its numeric phase.
cholmod_sparse* permuted_lower(Factorisation& f, const double* a) {
    cholmod_sparse view = lower_view(f, a);
    Factor& fac = *f.fac;
    cholmod_sparse* upper = cholmod_ptranspose(&view, 2, static_cast<int*>(fac.L->Perm), nullptr, 0, &fac.cc);
    if (upper == nullptr) return nullptr;
    cholmod_sparse* lower = cholmod_ptranspose(upper, 2, nullptr, nullptr, 0, &fac.cc);
    cholmod_free_sparse(&upper, &fac.cc);
    return lower;
}

// The caller's values and columns (the upper triangle in compressed rows,
// 1-based, with row starts ia) back from the permuted lower triangle s.
void unpermuted_into(const cholmod_sparse& s, const int* perm, int n, const int* ia, double* values, int* columns) {
    const int* sp = static_cast<const int*>(s.p);
    const int* si = static_cast<const int*>(s.i);
    const double* sx = static_cast<const double*>(s.x);
    std::vector<int> next(ia, ia + n);  // next free place of each row, 1-based
    for (int j = 0; j < n; ++j)
        for (int q = sp[j]; q < sp[j + 1]; ++q) {
            const int u = perm[si[q]], v = perm[j];
            const int at = next[static_cast<size_t>(std::min(u, v))]++ - 1;
            columns[at] = std::max(u, v) + 1;
            values[at] = sx[q];
        }
    // Columns ascending within each row.
    std::vector<std::pair<int, double>> row;
    for (int r = 0; r < n; ++r) {
        const int first = ia[r] - 1, last = ia[r + 1] - 1;
        row.clear();
        for (int q = first; q < last; ++q) row.emplace_back(columns[q], values[q]);
        std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (int q = first; q < last; ++q) {
            columns[q] = row[static_cast<size_t>(q - first)].first;
            values[q] = row[static_cast<size_t>(q - first)].second;
        }
    }
}

} // namespace

int factorise_releasing_values(std::int64_t* pt, int n, const double* a, const int* ia, const int* ja, int* iparm,
                               const std::function<void()>& release,
                               const std::function<void(int nnz, double*& values, int*& columns)>& restore) {
    Factorisation* f = object_of(pt);
    const bool own_supernodal = f != nullptr && f->mtype == TYPE_SPD && f->analysed && !f->copies_released &&
                                f->n == n && n > 0 && f->fac && f->fac.use_count() == 1 && f->fac->L != nullptr &&
                                f->fac->L->is_super;
    if (!own_supernodal) {
        int error = 0;
        run_phase(pt, 1, 1, f != nullptr ? f->mtype : TYPE_SPD, PHASE_FACTORISE, n, a, ia, ja, nullptr, 1, iparm, 0,
                  nullptr, nullptr, error);
        return error;
    }
    try {
        if (!same_pattern(*f, ia, ja)) return ERR_INPUT;
        const single_threaded_libraries guard;
        f->factorised = false;
        f->plan = SolvePlan{};
        f->team_plan = SolvePlan{};
        Factor& fac = *f->fac;
        // The layer's copy, freed however this returns.
        struct Copy {
            cholmod_sparse* s;
            cholmod_common* cc;
            ~Copy() { cholmod_free_sparse(&s, cc); }
        } copy{permuted_lower(*f, a), &fac.cc};
        if (copy.s == nullptr) return cholmod_code(fac.cc.status, ERR_MEMORY);
        // From here the layer's copy holds the matrix: the caller's values
        // and columns, and the layer's pattern, go before the factor's
        // values are made.
        const int nnz = ia[n] - 1;
        std::vector<int>().swap(f->p0);
        std::vector<int>().swap(f->i0);
        f->copies_released = true;
        release();
        double beta[2] = {0.0, 0.0};
        const int ok = cholmod_super_numeric(copy.s, nullptr, beta, fac.L, &fac.cc);
        cholmod_free_work(&fac.cc);
        fac.values_changed();
        if (const int error = cholesky_error(fac, ok); error != 0) {
            // The fallbacks take the matrix from the caller again.
            double* values = nullptr;
            int* columns = nullptr;
            restore(nnz, values, columns);
            unpermuted_into(*copy.s, static_cast<const int*>(fac.L->Perm), n, ia, values, columns);
            return error;
        }
        f->factorised = true;
        iparm[17] = f->factor_entries;
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

ordering_groups::ordering_groups(const int* GROUP, int COUNT)
    : saved_(row_groups), saved_count_(row_group_count) {
    row_groups = COUNT > 0 ? GROUP : nullptr;
    row_group_count = COUNT > 0 ? COUNT : 0;
}

ordering_groups::~ordering_groups() {
    row_groups = saved_;
    row_group_count = saved_count_;
}

side_by_side_analyses::side_by_side_analyses() {
    std::lock_guard<std::mutex> lock(ordering_mutex);
    ++side_by_side_count;
}

side_by_side_analyses::~side_by_side_analyses() {
    std::lock_guard<std::mutex> lock(ordering_mutex);
    --side_by_side_count;
}

long live_objects() { return live_count.load(); }

namespace {

// The systems of a joint solve whose solves go through a Cholesky factor,
// as jobs (bordered ones solve for their leading block); the others are
// marked to be solved alone.
constexpr int JOINT_MOST = 8;
struct JointJobs {
    SolveJob jobs[JOINT_MOST];
    Factorisation* f[JOINT_MOST];
    int system[JOINT_MOST];
    bool alone[JOINT_MOST];
    int count = 0;
    long size = 0;
    int most = SHARES;
};

void find_jobs(const JointSolve* systems, int count, JointJobs& j) {
    for (int k = 0; k < count; ++k) {
        const JointSolve& sys = systems[k];
        Factorisation* f = object_of(sys.pt);
        bool joins = k < JOINT_MOST && sys.n > 0 && f != nullptr && f->factorised && f->mtype == sys.mtype &&
                     f->n == sys.n && f->fac && f->fac->L != nullptr && supernodal_usable(f->fac->L) &&
                     (sys.mtype == TYPE_SPD || f->bordered);
        for (int q = 0; joins && q < j.count; ++q) joins = j.f[q] != f;
        if (k < JOINT_MOST) j.alone[k] = !joins;
        if (!joins) continue;
        const double* b = f->bordered ? f->rhs.data() : sys.b;
        // The plan: made by solve_jointly_in_team (plan_for).
        j.jobs[j.count] = SolveJob{f->fac->L, nullptr, b, sys.x};
        j.f[j.count] = f;
        j.system[j.count++] = k;
        j.most = std::min(j.most, std::max(sys.iparm[2], 1));
        j.size += solve_work(f->fac->L);
    }
}

} // namespace

void set_turn_team(int team) { turn_team.store(std::max(team, 1), std::memory_order_relaxed); }

int joint_team(const JointSolve* systems, int count) {
    JointJobs j;
    find_jobs(systems, count, j);
    return j.count > 0 ? std::min(j.most, core::team_for(j.size)) : 1;
}

int solve_jointly(const JointSolve* systems, int count) {
    const int team = joint_team(systems, count);
    int error = 0;
#pragma omp parallel num_threads(team) if (team > 1)
    {
        const int e = solve_jointly_in_team(systems, count);
#pragma omp master
        error = e;
    }
    return error;
}

namespace {

// The systems of a joint solve that go alone, one after the other, through
// the layer's phase 33 (by the calling thread); the first error is kept.
void solve_alone(const JointSolve* systems, int count, const JointJobs& j, int& error) {
    for (int k = 0; k < count; ++k) {
        if (!j.alone[k]) continue;
        const JointSolve& sys = systems[k];
        int e = 0;
        run_phase(sys.pt, 1, 1, sys.mtype, PHASE_SOLVE, sys.n, nullptr, nullptr, nullptr, nullptr, 1,
                  const_cast<int*>(sys.iparm), 0, const_cast<double*>(sys.b), sys.x, e);
        if (error == 0) error = e;
    }
}

// Whether some of the systems go alone.
bool any_alone(const JointJobs& j, int count) {
    for (int k = 0; k < count && k < JOINT_MOST; ++k)
        if (j.alone[k]) return true;
    return false;
}

// The plans of the supernodal jobs, and with `begin` the start of their
// solve; false (error set) when their storage could not be had.  A system
// that goes alone may solve through the plan of a job (the same handle
// given twice): its solve comes first, and the jobs' start after it.
bool plan_jobs(const JointSolve* systems, JointJobs& j, int& error, bool begin = true) {
    try {
        for (int q = 0; q < j.count; ++q)
            j.jobs[q].plan = &plan_for(*j.f[q], takes_dense_top(j.f[q]->fac->L, systems[j.system[q]].iparm));
        if (begin) begin_supernodal_jobs(j.jobs, j.count);
        return true;
    } catch (const std::bad_alloc&) {
        if (error == 0) error = ERR_MEMORY;
        return false;
    }
}

void bordered_jobs_before(const JointSolve* systems, const JointJobs& j) {
    for (int q = 0; q < j.count; ++q)
        if (j.f[q]->bordered) bordered_before(*j.f[q], systems[j.system[q]].b);
}

// The team's part, once the plans are made and the bordered right-hand
// sides formed: the supernodal solves, then the bordered corrections.
void solve_jobs_in_team(const JointSolve* systems, JointJobs& j) {
    solve_supernodal_jobs_in_team(j.jobs, j.count);
    bool bordered = false;
    for (int q = 0; q < j.count; ++q) bordered = bordered || j.f[q]->bordered;
#pragma omp barrier
    // Every thread sees the same systems: all of them take this turn or none.
    if (bordered) {
#pragma omp single
        for (int q = 0; q < j.count; ++q)
            if (j.f[q]->bordered) bordered_after(*j.f[q], systems[j.system[q]].b, systems[j.system[q]].x);
    }
}

struct PlannedJobs {
    JointJobs j;
    int error = 0;
    bool planned = false;
};
static_assert(sizeof(PlannedJobs) <= sizeof(JointPlan::state) && alignof(PlannedJobs) <= alignof(JointPlan),
              "a joint plan holds the planned jobs");
static_assert(std::is_trivially_copyable_v<PlannedJobs> && std::is_trivially_destructible_v<PlannedJobs>,
              "planned jobs live in a joint plan's bytes");

} // namespace

int solve_jointly_in_team(const JointSolve* systems, int count) {
    if (count > JOINT_MOST) return ERR_INPUT;
    JointJobs j;
    find_jobs(systems, count, j);
    int error = 0;
    bool planned = true;
    // One thread makes the plans and hands the jobs with them to the
    // others.
#pragma omp single copyprivate(error, planned, j)
    {
        solve_alone(systems, count, j, error);
        planned = plan_jobs(systems, j, error);
        if (planned) bordered_jobs_before(systems, j);
    }
    // Without the plans no system of the team is solved.
    if (!planned) return error;
    solve_jobs_in_team(systems, j);
    return error;
}

void plan_joint_solve(const JointSolve* systems, int count, JointPlan& plan) {
    PlannedJobs* p = std::construct_at(reinterpret_cast<PlannedJobs*>(plan.state));
    if (count > JOINT_MOST) {
        p->error = ERR_INPUT;
        return;
    }
    find_jobs(systems, count, p->j);
    p->planned = plan_jobs(systems, p->j, p->error, !any_alone(p->j, count));
}

int solve_planned_in_team(const JointSolve* systems, int count, const JointPlan& plan) {
    // Each thread its own copy of the jobs (the team's threads read the
    // plan at once).
    PlannedJobs p = *std::launder(reinterpret_cast<const PlannedJobs*>(plan.state));
    if (count > JOINT_MOST) return p.error;
    // The systems solved alone and the bordered right-hand sides read b:
    // one thread, and the team meets after it, only where there are such
    // (the jobs' solve then starts after the systems that go alone).
    const bool alone = any_alone(p.j, count);
    bool bordered = false;
    for (int q = 0; q < p.j.count; ++q) bordered = bordered || p.j.f[q]->bordered;
    if (alone || (p.planned && bordered)) {
        int error = p.error;
#pragma omp single copyprivate(error)
        {
            solve_alone(systems, count, p.j, error);
            if (p.planned && alone) begin_supernodal_jobs(p.j.jobs, p.j.count);
            if (p.planned) bordered_jobs_before(systems, p.j);
        }
        p.error = error;
    }
    if (!p.planned) return p.error;
    solve_jobs_in_team(systems, p.j);
    return p.error;
}

bool same_factorisation(const std::int64_t* a, const std::int64_t* b) {
    const Factorisation* x = object_of(a);
    const Factorisation* y = object_of(b);
    if (x == nullptr || y == nullptr || !x->factorised || !y->factorised) return false;
    return x == y || (x->fac && x->fac == y->fac);
}

bool solves_read_matrix(const std::int64_t* pt) {
    if (solver_entry != &run_phase) return true;
    const Factorisation* f = object_of(pt);
    if (f == nullptr || !f->factorised || !f->fac || f->fac->L == nullptr) return true;
    return !(f->mtype == TYPE_SPD || f->bordered);
}

void release_matrix_copies(std::int64_t* pt) {
    if (solves_read_matrix(pt)) return;
    Factorisation* f = object_of(pt);
    f->copies_released = true;
    std::vector<int>().swap(f->p0);
    std::vector<int>().swap(f->i0);
    // The bordered solves read the border's values and the factor alone.
    std::vector<int>().swap(f->bp);
    std::vector<int>().swap(f->bi);
    std::vector<int>().swap(f->bsrc);
    std::vector<double>().swap(f->bx);
    std::vector<int>().swap(f->col_src);
    std::vector<int>().swap(f->row_src);
    std::vector<int>().swap(f->border_src);
}

int share_factorisation(const std::int64_t* from, std::int64_t* to) {
    const Factorisation* source = object_of(from);
    if (source == nullptr || !source->factorised || source->mtype != TYPE_SPD || !source->fac) return ERR_INPUT;
    if (from == to) return 0;
    try {
        auto copy = std::make_unique<Factorisation>();
        copy->mtype = source->mtype;
        copy->n = source->n;
        copy->analysed = true;
        copy->factorised = true;
        copy->factor_entries = source->factor_entries;
        copy->p0 = source->p0;
        copy->i0 = source->i0;
        copy->copies_released = source->copies_released;
        copy->ordering = source->ordering;
        cholmod_start(&copy->scc);
        copy->scc.print = 0;
        copy->scc.error_handler = nullptr;
        copy->scc_started = true;
        copy->fac = source->fac;
        release(to);
        to[0] = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(copy.release()));
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
    return 0;
}

void run_phase(std::int64_t* pt, const int& maxfct, const int& mnum, const int& mtype,
               const int& phase, const int& n, const double* a, const int* ia, const int* ja,
               int* perm, const int& nrhs, int* iparm, const int& msglvl, double* b, double* x,
               int& error) {
    (void)perm;
    (void)msglvl;
    error = 0;
    if (phase == PHASE_RELEASE) {
        release(pt);
        return;
    }
    const bool known_phase = phase == PHASE_ANALYSE || phase == PHASE_ANALYSE_FACTORISE ||
                             phase == PHASE_FACTORISE || phase == PHASE_SOLVE;
    const bool known_type = mtype == TYPE_SPD || mtype == TYPE_SYMMETRIC_INDEFINITE ||
                            mtype == TYPE_STRUCTURALLY_SYMMETRIC;
    const bool known_count = phase == PHASE_SOLVE ? nrhs >= 1 : nrhs == 1;
    if (!known_phase || !known_type || maxfct != 1 || mnum != 1 || !known_count || n < 0) {
        error = ERR_INPUT;
        return;
    }
    try {
        if (n == 0) {
            // Nothing to factorise or solve: every boundary value is given.
            if (phase == PHASE_ANALYSE || phase == PHASE_ANALYSE_FACTORISE) release(pt);
            if (phase == PHASE_ANALYSE_FACTORISE || phase == PHASE_FACTORISE) iparm[17] = 0;
            return;
        }
        // A solve with a Cholesky factor runs on a team of the layer's own;
        // the libraries' solves run on the calling thread (see solve).
        if (phase == PHASE_SOLVE) {
            error = nrhs == 1 ? solve(pt, mtype, n, a, b, x, iparm)
                              : solve_columns(pt, mtype, n, a, b, x, iparm, nrhs);
            return;
        }
        // The libraries would open OpenMP regions of their own on large
        // supernodes, nested inside the caller's; the layer runs them on the
        // calling thread only, so that the team the caller chose is what runs.
        const single_threaded_libraries guard;
        if (phase == PHASE_ANALYSE || phase == PHASE_ANALYSE_FACTORISE) {
            error = analyse(pt, mtype, n, a, ia, ja, iparm);
            if (error != 0) return;
        }
        if (phase == PHASE_FACTORISE || phase == PHASE_ANALYSE_FACTORISE)
            error = factorise(pt, mtype, n, a, ia, ja, iparm);
    } catch (const std::bad_alloc&) {
        error = ERR_MEMORY;
    }
}

} // namespace sparse_direct
