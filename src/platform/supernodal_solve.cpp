#include "platform/supernodal_solve.hpp"

#include "platform/supernodal_sweep.hpp"
#include "platform/supernodal_top.hpp"

#include <immintrin.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <queue>
#include <span>
#include <utility>

namespace sparse_direct {

static_assert(COLUMNS_TOGETHER <= SWEEP_MOST, "a pass of solve_supernodal_columns is one call of the sweeps");

namespace {

// The parts of one supernode.
struct Super {
    int k1;            // its first column
    int ncol;          // columns
    int nrow;          // rows: ncol of the diagonal block, then those below it
    const int* rows;   // row indices, the diagonal block's first
    const double* x;   // values, column by column, leading dimension nrow
};

[[gnu::always_inline]] inline Super super_of(const cholmod_factor* L, int s) {
    const int* super = static_cast<const int*>(L->super);
    const int* pi = static_cast<const int*>(L->pi);
    const int* px = static_cast<const int*>(L->px);
    const int* srows = static_cast<const int*>(L->s);
    const double* lx = static_cast<const double*>(L->x);
    Super r;
    r.k1 = super[s];
    r.ncol = super[s + 1] - super[s];
    r.nrow = pi[s + 1] - pi[s];
    r.rows = srows + pi[s];
    r.x = lx + px[s];
    return r;
}

// The sweeps of one supernode run in the kernels of supernodal_sweep.cpp, on
// work columns z_v of its nrow rows (z_v[0..ncol) its block of y_v,
// z_v[ncol..nrow) the rows below).

// Forward substitution of one supernode for NV right-hand sides y_v, on the
// work columns z_v (nrow long): its block of y_v is solved and left in
// z_v[0..ncol) as well; z_v[ncol..nrow) holds minus its updates of the rows
// below.
template <int NV>
void forward_sweep(const Super& p, double* const* y, double* const* z) {
    for (int c = 0; c < NV; ++c) {
        const double* yb = y[c] + p.k1;
        for (int i = 0; i < p.ncol; ++i) z[c][i] = yb[i];
        for (int i = p.ncol; i < p.nrow; ++i) z[c][i] = 0.0;
    }
    forward_supernode(p.nrow, p.ncol, p.nrow, p.x, z, NV);
    for (int c = 0; c < NV; ++c) {
        double* yb = y[c] + p.k1;
        for (int i = 0; i < p.ncol; ++i) yb[i] = z[c][i];
    }
}

// Forward substitution of one supernode: its block of each y_v is solved;
// the rows below get their updates, those of the top into `top_updates[v]`
// (when given) at their top place.
template <int NV>
void forward(const Super& p, double* const* y, double* const* z, const int* top_pos, double* const* top_updates) {
    forward_sweep<NV>(p, y, z);
    const int below = p.nrow - p.ncol;
    const int* rows = p.rows + p.ncol;
    for (int c = 0; c < NV; ++c) {
        const double* minus = z[c] + p.ncol;
        double* yc = y[c];
        if (top_updates == nullptr) {
            for (int i = 0; i < below; ++i) yc[rows[i]] += minus[i];
            continue;
        }
        double* up = top_updates[c];
        for (int i = 0; i < below; ++i) {
            const int r = rows[i];
            const int at = top_pos[r];
            if (at >= 0)
                up[at] -= minus[i];
            else
                yc[r] += minus[i];
        }
    }
}

// Backward substitution of one supernode (the rows below it are final), on
// the work columns z_v.
template <int NV>
void backward(const Super& p, double* const* y, double* const* z) {
    const int* rows = p.rows + p.ncol;
    for (int c = 0; c < NV; ++c) std::copy(y[c] + p.k1, y[c] + p.k1 + p.ncol, z[c]);
    for (int i = p.ncol; i < p.nrow; ++i) {
        const int r = rows[i - p.ncol];
        for (int c = 0; c < NV; ++c) z[c][i] = y[c][r];
    }
    backward_supernode(p.nrow, p.ncol, p.nrow, p.x, z, NV);
    for (int c = 0; c < NV; ++c) {
        double* yb = y[c] + p.k1;
        for (int i = 0; i < p.ncol; ++i) yb[i] = z[c][i];
    }
}

// The threads of each crown entry on a team of nt: entry ci takes threads
// first[ci] .. first[ci] + count[ci] - 1.  A root of the crown takes the
// whole team; the crown children of an entry split its threads by the
// entries of their subtrees (each at least one, children beyond the
// threads one thread each, the largest to the least loaded), so that the
// branches below a root run side by side, each with a wavefront of few
// threads, instead of all of them one after the other on every thread.
// Forward, an entry waits only for its own blocks and its children's;
// backward, only for its parent and its own blocks: every thread takes its
// entries in order and none waits for one it takes later.  The arithmetic
// of an entry does not depend on its threads.  weight: the entries of each
// entry's subtree; child and begin: the children of entry ci at
// child[begin[ci] .. begin[ci + 1]), the largest first.
void crown_threads(int nt, std::span<const double> weight, std::span<const int> child, std::span<const int> begin,
                   int* first, int* count) {
    const int ncrown = static_cast<int>(weight.size());
    std::fill(first, first + ncrown, 0);
    std::fill(count, count + ncrown, nt);
    // From the roots down: each entry deals its threads to its children.
    for (int ci = ncrown - 1; ci >= 0; --ci) {
        const int* const kids = child.data() + begin[static_cast<size_t>(ci)];
        const int k = begin[static_cast<size_t>(ci) + 1] - begin[static_cast<size_t>(ci)], n = count[ci], f = first[ci];
        if (k == 0) continue;
        if (k >= n) {
            double load[SHARES] = {};
            for (int i = 0; i < k; ++i) {
                const int least = static_cast<int>(std::min_element(load, load + n) - load);
                load[least] += weight[static_cast<size_t>(kids[i])];
                first[kids[i]] = f + least;
                count[kids[i]] = 1;
            }
            continue;
        }
        // One thread each, then every further thread to the child with the
        // most entries per thread.
        int threads[SHARES];
        for (int i = 0; i < k; ++i) threads[i] = 1;
        for (int left = n - k; left > 0; --left) {
            int best = 0;
            for (int i = 1; i < k; ++i)
                if (weight[static_cast<size_t>(kids[i])] * threads[best] >
                    weight[static_cast<size_t>(kids[best])] * threads[i])
                    best = i;
            ++threads[best];
        }
        for (int i = 0, next = f; i < k; next += threads[i++]) {
            first[kids[i]] = next;
            count[kids[i]] = threads[i];
        }
    }
}

// The crown's deal of threads (crown_threads) for every team of 1 to SHARES.
void deal_crown_threads(const cholmod_factor* L, SolvePlan& plan) {
    const int ncrown = static_cast<int>(plan.crown.size());
    std::vector<int> parent(static_cast<size_t>(ncrown), -1), begin(static_cast<size_t>(ncrown) + 1, 0);
    std::vector<double> weight(static_cast<size_t>(ncrown), 0.0);
    // Subtree entries (children come before their parents) and children.
    for (int ci = 0; ci < ncrown; ++ci) {
        const int q = plan.crown[static_cast<size_t>(ci)];
        const Super p = super_of(L, plan.top[static_cast<size_t>(q)]);
        weight[static_cast<size_t>(ci)] += static_cast<double>(p.nrow) * p.ncol;
        const int par = plan.top_parent[static_cast<size_t>(q)];
        if (par < 0) continue;
        const int pc = plan.crown_of[static_cast<size_t>(par)];
        parent[static_cast<size_t>(ci)] = pc;
        weight[static_cast<size_t>(pc)] += weight[static_cast<size_t>(ci)];
        ++begin[static_cast<size_t>(pc) + 1];
    }
    for (int ci = 0; ci < ncrown; ++ci) begin[static_cast<size_t>(ci) + 1] += begin[static_cast<size_t>(ci)];
    std::vector<int> child(static_cast<size_t>(ncrown)), fill(begin.begin(), begin.end() - 1);
    for (int ci = 0; ci < ncrown; ++ci) {
        const int pc = parent[static_cast<size_t>(ci)];
        if (pc >= 0) child[static_cast<size_t>(fill[static_cast<size_t>(pc)]++)] = ci;
    }
    // Each entry's children, the largest first.
    for (int ci = 0; ci < ncrown; ++ci)
        std::stable_sort(child.begin() + begin[static_cast<size_t>(ci)],
                         child.begin() + begin[static_cast<size_t>(ci) + 1], [&](int x, int y) {
                             return weight[static_cast<size_t>(x)] > weight[static_cast<size_t>(y)];
                         });
    plan.crown_first.assign(static_cast<size_t>(SHARES) * static_cast<size_t>(ncrown), 0);
    plan.crown_count.assign(plan.crown_first.size(), 0);
    for (int nt = 1; nt <= SHARES; ++nt) {
        const size_t at = static_cast<size_t>(nt - 1) * static_cast<size_t>(ncrown);
        crown_threads(nt, weight, child, begin, plan.crown_first.data() + at, plan.crown_count.data() + at);
    }
}

} // namespace

bool supernodal_usable(const cholmod_factor* L) {
    return L != nullptr && L->is_super && L->is_ll && L->xtype == CHOLMOD_REAL &&
           L->itype == CHOLMOD_INT && L->dtype == CHOLMOD_DOUBLE && L->x != nullptr && L->nsuper > 0;
}

namespace {

// How many splits of the largest subtree (from the roots in `heap`) make
// the cut of a dense top for `parts` threads: the count after which the
// most entries a thread reads, twice the largest of `parts` shares (the
// subtrees dealt out largest first, each to the least loaded) and
// top_cols^2 / parts of S^-1, is least, S^-1 within the rule of
// top_inverse_fits.
int dense_top_splits(std::priority_queue<std::pair<double, int>> heap, const std::vector<double>& subtree,
                     const std::vector<std::vector<int>>& children, const cholmod_factor* L, int parts) {
    constexpr int MOST_SPLITS = 1024;
    double best = -1.0;
    int best_splits = 0;
    long top_cols = 0;
    std::vector<double> weights, load(static_cast<size_t>(parts));
    for (int splits = 0; splits <= MOST_SPLITS && !heap.empty(); ++splits) {
        if (top_cols * top_cols > std::min(TOP_INVERSE_MOST, static_cast<long>(L->xsize))) break;
        // The shares of this cut.
        auto copy = heap;
        weights.clear();
        while (!copy.empty()) {
            weights.push_back(copy.top().first);
            copy.pop();
        }
        std::fill(load.begin(), load.end(), 0.0);
        for (const double w : weights) *std::min_element(load.begin(), load.end()) += w;
        const double cost = 2.0 * *std::max_element(load.begin(), load.end()) +
                            static_cast<double>(top_cols) * static_cast<double>(top_cols) / parts;
        if (best < 0.0 || cost < best) {
            best = cost;
            best_splits = splits;
        }
        const int s = heap.top().second;
        if (children[static_cast<size_t>(s)].empty()) break;
        heap.pop();
        top_cols += super_of(L, s).ncol;
        for (int c : children[static_cast<size_t>(s)]) heap.push({subtree[static_cast<size_t>(c)], c});
    }
    return best_splits;
}

} // namespace

void plan_supernodal(const cholmod_factor* L, SolvePlan& plan, long crown_entries, int dense_parts) {
    const int ns = static_cast<int>(L->nsuper);
    const int n = static_cast<int>(L->n);
    const int team = SHARES;
    plan.made = true;
    plan.top_inverse.reset();

    // Parents, sizes and subtree sizes (children come before their parents).
    std::vector<int> super_of_col(static_cast<size_t>(n));
    for (int s = 0; s < ns; ++s) {
        const Super p = super_of(L, s);
        for (int k = p.k1; k < p.k1 + p.ncol; ++k) super_of_col[static_cast<size_t>(k)] = s;
    }
    std::vector<int> parent(static_cast<size_t>(ns), -1);
    std::vector<double> subtree(static_cast<size_t>(ns));
    std::vector<std::vector<int>> children(static_cast<size_t>(ns));
    std::vector<int> roots;
    double total = 0.0;
    for (int s = 0; s < ns; ++s) {
        const Super p = super_of(L, s);
        subtree[static_cast<size_t>(s)] += static_cast<double>(p.nrow) * p.ncol;
        total += static_cast<double>(p.nrow) * p.ncol;
        if (p.nrow > p.ncol) {
            const int par = super_of_col[static_cast<size_t>(p.rows[p.ncol])];
            parent[static_cast<size_t>(s)] = par;
            subtree[static_cast<size_t>(par)] += subtree[static_cast<size_t>(s)];
            children[static_cast<size_t>(par)].push_back(s);
        } else {
            roots.push_back(s);
        }
    }

    // Cut: split the largest subtree until every one is small enough.
    std::vector<char> is_top(static_cast<size_t>(ns), 0);
    using Item = std::pair<double, int>;
    std::priority_queue<Item> heap;
    for (int r : roots) heap.push({subtree[static_cast<size_t>(r)], r});
    const double enough = total / (2.0 * team);
    if (dense_parts > 0) {
        // For a dense top: the cut that a team of dense_parts threads, one
        // share each, would solve soonest by the count of entries each
        // thread reads (twice its share's, and its rows of S^-1).
        const int splits = dense_top_splits(heap, subtree, children, L, dense_parts);
        for (int k = 0; k < splits; ++k) {
            const int s = heap.top().second;
            heap.pop();
            is_top[static_cast<size_t>(s)] = 1;
            for (int c : children[static_cast<size_t>(s)]) heap.push({subtree[static_cast<size_t>(c)], c});
        }
    } else {
        while (!heap.empty()) {
            const auto [w, s] = heap.top();
            if (w <= enough || children[static_cast<size_t>(s)].empty()) break;
            heap.pop();
            is_top[static_cast<size_t>(s)] = 1;
            for (int c : children[static_cast<size_t>(s)]) heap.push({subtree[static_cast<size_t>(c)], c});
        }
    }
    // Subtrees to threads, the largest first, each to the least loaded.
    std::vector<Item> subtrees;
    while (!heap.empty()) {
        subtrees.push_back(heap.top());
        heap.pop();
    }
    std::vector<double> load(static_cast<size_t>(team), 0.0);
    std::vector<int> owner(static_cast<size_t>(ns), -1);
    const auto bins = load.begin() + (dense_parts > 0 ? std::min(dense_parts, team) : team);
    for (const auto& [w, s] : subtrees) {
        const int t = static_cast<int>(std::min_element(load.begin(), bins) - load.begin());
        load[static_cast<size_t>(t)] += w;
        owner[static_cast<size_t>(s)] = t;
    }
    plan.share_load = load;
    for (int s = ns - 1; s >= 0; --s) {
        const int par = parent[static_cast<size_t>(s)];
        if (owner[static_cast<size_t>(s)] < 0 && !is_top[static_cast<size_t>(s)] && par >= 0)
            owner[static_cast<size_t>(s)] = owner[static_cast<size_t>(par)];
    }

    plan.start.assign(static_cast<size_t>(team) + 1, 0);
    for (int s = 0; s < ns; ++s)
        if (!is_top[static_cast<size_t>(s)]) ++plan.start[static_cast<size_t>(owner[static_cast<size_t>(s)]) + 1];
    for (int t = 0; t < team; ++t) plan.start[static_cast<size_t>(t) + 1] += plan.start[static_cast<size_t>(t)];
    plan.order.assign(static_cast<size_t>(plan.start[static_cast<size_t>(team)]), 0);
    std::vector<int> fill(plan.start.begin(), plan.start.end() - 1);
    plan.top.clear();
    plan.top_pos.assign(static_cast<size_t>(n), -1);
    plan.top_cols = 0;
    int longest = 1;
    for (int s = 0; s < ns; ++s) {
        const Super p = super_of(L, s);
        longest = std::max(longest, p.nrow);
        if (is_top[static_cast<size_t>(s)]) {
            plan.top.push_back(s);
            for (int k = p.k1; k < p.k1 + p.ncol; ++k) plan.top_pos[static_cast<size_t>(k)] = plan.top_cols++;
        } else {
            plan.order[static_cast<size_t>(fill[static_cast<size_t>(owner[static_cast<size_t>(s)])]++)] = s;
        }
    }
    // The top as a tree, with the runs of rows through which its supernodes
    // update each other.
    const int ntop = static_cast<int>(plan.top.size());
    std::vector<int> place(static_cast<size_t>(ns), -1);
    for (int q = 0; q < ntop; ++q) place[static_cast<size_t>(plan.top[static_cast<size_t>(q)])] = q;
    plan.top_parent.assign(static_cast<size_t>(ntop), -1);
    plan.top_children.assign(static_cast<size_t>(ntop), 0);
    plan.below_at.assign(static_cast<size_t>(ntop) + 1, 0);
    std::vector<std::vector<int>> pulls(static_cast<size_t>(ntop));  // triples (from, first, count)
    for (int q = 0; q < ntop; ++q) {
        const int s = plan.top[static_cast<size_t>(q)];
        const Super p = super_of(L, s);
        const int par = parent[static_cast<size_t>(s)];
        if (par >= 0) {
            plan.top_parent[static_cast<size_t>(q)] = place[static_cast<size_t>(par)];
            ++plan.top_children[static_cast<size_t>(place[static_cast<size_t>(par)])];
        }
        plan.below_at[static_cast<size_t>(q) + 1] = plan.below_at[static_cast<size_t>(q)] + (p.nrow - p.ncol);
        for (int i = p.ncol; i < p.nrow;) {
            const int to = place[static_cast<size_t>(super_of_col[static_cast<size_t>(p.rows[i])])];
            const Super target = super_of(L, plan.top[static_cast<size_t>(to)]);
            int j = i;
            while (j < p.nrow && p.rows[j] < target.k1 + target.ncol) ++j;
            auto& list = pulls[static_cast<size_t>(to)];
            list.insert(list.end(), {q, i - p.ncol, j - i});
            i = j;
        }
    }
    plan.top_leaves.clear();
    for (int q = 0; q < ntop; ++q)
        if (plan.top_children[static_cast<size_t>(q)] == 0) plan.top_leaves.push_back(q);
    plan.below.assign(static_cast<size_t>(std::max(plan.below_at[static_cast<size_t>(ntop)], 1L)), 0.0);
    plan.pull_start.assign(1, 0);
    plan.pull_from.clear();
    plan.pull_first.clear();
    plan.pull_count.clear();
    for (const auto& list : pulls) {
        for (size_t k = 0; k < list.size(); k += 3) {
            plan.pull_from.push_back(list[k]);
            plan.pull_first.push_back(list[k + 1]);
            plan.pull_count.push_back(list[k + 2]);
        }
        plan.pull_start.push_back(static_cast<int>(plan.pull_from.size()));
    }
    plan.pending = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(std::max(ntop, 1)));
    plan.done = std::make_unique<std::atomic<unsigned>[]>(static_cast<size_t>(std::max(ntop, 1)));
    for (int q = 0; q < ntop; ++q) {
        plan.pending[static_cast<size_t>(q)].store(plan.top_children[static_cast<size_t>(q)]);
        plan.done[static_cast<size_t>(q)].store(0);
    }
    plan.solves = 0;

    // The crown: the large supernodes of the top and those above them
    // (parents come after their children).  A supernode that fits in the
    // cache of one core is solved faster there than by a team that passes
    // its blocks from thread to thread.
    plan.crown.clear();
    plan.crown_of.assign(static_cast<size_t>(ntop), -1);
    std::vector<char> crowned(static_cast<size_t>(ntop), 0);
    for (int q = 0; q < ntop; ++q) {
        const Super p = super_of(L, plan.top[static_cast<size_t>(q)]);
        const int par = plan.top_parent[static_cast<size_t>(q)];
        const long enough = par < 0 ? std::min(crown_entries, CROWN_ROOT_ENTRIES) : crown_entries;
        if (static_cast<long>(p.nrow) * p.ncol >= enough) crowned[static_cast<size_t>(q)] = 1;
        if (crowned[static_cast<size_t>(q)] && par >= 0) crowned[static_cast<size_t>(par)] = 1;
    }
    plan.crown_flag_at.assign(1, 0);
    auto blocks = [](int n) { return (n + CROWN_BLOCK - 1) / CROWN_BLOCK; };
    for (int q = 0; q < ntop; ++q) {
        if (!crowned[static_cast<size_t>(q)]) continue;
        const Super p = super_of(L, plan.top[static_cast<size_t>(q)]);
        plan.crown_of[static_cast<size_t>(q)] = static_cast<int>(plan.crown.size());
        plan.crown.push_back(q);
        plan.crown_flag_at.push_back(plan.crown_flag_at.back() + blocks(p.ncol) + blocks(p.nrow - p.ncol));
    }
    const size_t crown_blocks = static_cast<size_t>(std::max(plan.crown_flag_at.back(), 1));
    plan.block_forward = std::make_unique<std::atomic<unsigned>[]>(crown_blocks);
    plan.block_backward = std::make_unique<std::atomic<unsigned>[]>(crown_blocks);
    for (size_t b = 0; b < crown_blocks; ++b) {
        plan.block_forward[b].store(0);
        plan.block_backward[b].store(0);
    }
    deal_crown_threads(L, plan);

    // Which share updates which top rows.
    {
        const size_t ncols = static_cast<size_t>(std::max(plan.top_cols, 1));
        std::vector<int> seen(ncols, -1);
        plan.share_top_start.assign(1, 0);
        plan.share_top.clear();
        std::vector<int> count(ncols + 1, 0);
        for (int t = 0; t < team; ++t) {
            const size_t from = plan.share_top.size();
            for (int q = plan.start[static_cast<size_t>(t)]; q < plan.start[static_cast<size_t>(t) + 1]; ++q) {
                const Super p = super_of(L, plan.order[static_cast<size_t>(q)]);
                for (int i = p.ncol; i < p.nrow; ++i) {
                    const int at = plan.top_pos[static_cast<size_t>(p.rows[i])];
                    if (at < 0 || seen[static_cast<size_t>(at)] == t) continue;
                    seen[static_cast<size_t>(at)] = t;
                    plan.share_top.push_back(at);
                    ++count[static_cast<size_t>(at) + 1];
                }
            }
            std::sort(plan.share_top.begin() + static_cast<std::ptrdiff_t>(from), plan.share_top.end());
            plan.share_top_start.push_back(static_cast<int>(plan.share_top.size()));
        }
        for (size_t a = 0; a < ncols; ++a) count[a + 1] += count[a];
        plan.top_share_start = count;
        plan.top_share.assign(plan.share_top.size(), 0);
        std::vector<int> next(count.begin(), count.end() - 1);
        for (int t = 0; t < team; ++t)
            for (int e = plan.share_top_start[static_cast<size_t>(t)]; e < plan.share_top_start[static_cast<size_t>(t) + 1]; ++e)
                plan.top_share[static_cast<size_t>(next[static_cast<size_t>(plan.share_top[static_cast<size_t>(e)])]++)] = t;
    }
    // The same per top place (its columns' shares together) and per share
    // (the places of its top columns).
    {
        std::vector<int> place_of_col(static_cast<size_t>(std::max(plan.top_cols, 1)), -1);
        for (int q = 0; q < ntop; ++q) {
            const Super p = super_of(L, plan.top[static_cast<size_t>(q)]);
            for (int k = p.k1; k < p.k1 + p.ncol; ++k)
                place_of_col[static_cast<size_t>(plan.top_pos[static_cast<size_t>(k)])] = q;
        }
        plan.place_share_start.assign(1, 0);
        plan.place_share.clear();
        for (int q = 0; q < ntop; ++q) {
            const Super p = super_of(L, plan.top[static_cast<size_t>(q)]);
            unsigned reads = 0;  // one bit per share (SHARES <= 32)
            for (int k = p.k1; k < p.k1 + p.ncol; ++k) {
                const size_t at = static_cast<size_t>(plan.top_pos[static_cast<size_t>(k)]);
                for (int e = plan.top_share_start[at]; e < plan.top_share_start[at + 1]; ++e)
                    reads |= 1u << plan.top_share[static_cast<size_t>(e)];
            }
            for (int t = 0; t < team; ++t)
                if (reads & (1u << t)) plan.place_share.push_back(t);
            plan.place_share_start.push_back(static_cast<int>(plan.place_share.size()));
        }
        plan.share_place_start.assign(1, 0);
        plan.share_place.clear();
        std::vector<int> seen_place(static_cast<size_t>(std::max(ntop, 1)), -1);
        for (int t = 0; t < team; ++t) {
            const size_t from = plan.share_place.size();
            for (int e = plan.share_top_start[static_cast<size_t>(t)]; e < plan.share_top_start[static_cast<size_t>(t) + 1]; ++e) {
                const int q = place_of_col[static_cast<size_t>(plan.share_top[static_cast<size_t>(e)])];
                if (q < 0 || seen_place[static_cast<size_t>(q)] == t) continue;
                seen_place[static_cast<size_t>(q)] = t;
                plan.share_place.push_back(q);
            }
            std::sort(plan.share_place.begin() + static_cast<std::ptrdiff_t>(from), plan.share_place.end());
            plan.share_place_start.push_back(static_cast<int>(plan.share_place.size()));
        }
        plan.share_done = std::make_unique<std::atomic<unsigned>[]>(static_cast<size_t>(team));
        for (int t = 0; t < team; ++t) plan.share_done[static_cast<size_t>(t)].store(0);
    }
    // Rows below a top place worth sharing out: at least two chunks of
    // HELP_CHUNK_ENTRIES, at most one per share; rows per chunk a multiple
    // of eight.
    plan.help_rows.assign(static_cast<size_t>(std::max(ntop, 1)), 0);
    for (int q = 0; q < ntop; ++q) {
        const Super p = super_of(L, plan.top[static_cast<size_t>(q)]);
        const long below = p.nrow - p.ncol;
        const long chunks = std::min<long>(team, below * p.ncol / HELP_CHUNK_ENTRIES);
        if (chunks < 2) continue;
        const long rows = ((below + chunks - 1) / chunks + 7) / 8 * 8;
        if (rows < below) plan.help_rows[static_cast<size_t>(q)] = static_cast<int>(rows);
    }
    // The rows below a supernode outside the top: those of its share come
    // first, the top's after them (the top holds the ancestors of the
    // shares' subtrees, whose columns come after theirs).
    // A top row's sums begin with the first share that updates it
    // (top_share is increasing per row); the later ones fold theirs in.
    plan.rows_outside_top.assign(static_cast<size_t>(ns), 0);
    plan.alone_slot_start.assign(static_cast<size_t>(ns) + 1, 0);
    plan.alone_slot.clear();
    for (int s = 0; s < ns; ++s) {
        plan.alone_slot_start[static_cast<size_t>(s)] = static_cast<int>(plan.alone_slot.size());
        if (is_top[static_cast<size_t>(s)]) continue;
        const Super p = super_of(L, s);
        int k = p.ncol;
        while (k < p.nrow && plan.top_pos[static_cast<size_t>(p.rows[k])] < 0) ++k;
        int j = k;
        while (j < p.nrow && plan.top_pos[static_cast<size_t>(p.rows[j])] >= 0) ++j;
        plan.rows_outside_top[static_cast<size_t>(s)] = j < p.nrow ? -1 : k - p.ncol;
        const int share = owner[static_cast<size_t>(s)];
        for (int i = p.ncol; i < p.nrow; ++i) {
            const int at = plan.top_pos[static_cast<size_t>(p.rows[i])];
            if (at < 0) continue;
            const bool first = plan.top_share[static_cast<size_t>(plan.top_share_start[static_cast<size_t>(at)])] == share;
            plan.alone_slot.push_back(first ? at : plan.top_cols + at);
        }
    }
    plan.alone_slot_start[static_cast<size_t>(ns)] = static_cast<int>(plan.alone_slot.size());
    plan.alone_fold_start.assign(1, 0);
    plan.alone_fold.clear();
    for (int t = 0; t < team; ++t) {
        for (int e = plan.share_top_start[static_cast<size_t>(t)]; e < plan.share_top_start[static_cast<size_t>(t) + 1];
             ++e) {
            const int at = plan.share_top[static_cast<size_t>(e)];
            if (plan.top_share[static_cast<size_t>(plan.top_share_start[static_cast<size_t>(at)])] != t)
                plan.alone_fold.push_back(at);
        }
        plan.alone_fold_start.push_back(static_cast<int>(plan.alone_fold.size()));
    }
    plan.alone_sums.assign(2 * static_cast<size_t>(std::max(plan.top_cols, 1)), 0.0);
    plan.help = std::make_unique<HelpSlot[]>(static_cast<size_t>(team));
    plan.arrived = std::make_unique<std::atomic<int>>(0);
    plan.updates.assign(static_cast<size_t>(team) * static_cast<size_t>(std::max(plan.top_cols, 1)), 0.0);
    plan.y.assign(static_cast<size_t>(n), 0.0);
    // A thread's work columns also hold its blocks of a crown supernode.
    plan.work.assign(static_cast<size_t>(team) * static_cast<size_t>(longest + 4 * CROWN_WIDE), 0.0);
}

namespace {

// The shares' updates of top place `at`, summed in share order.
inline double share_sum(const SolvePlan& plan, size_t at, size_t stride) {
    double sum = 0.0;
    for (int e = plan.top_share_start[at]; e < plan.top_share_start[at + 1]; ++e)
        sum += plan.updates[static_cast<size_t>(plan.top_share[static_cast<size_t>(e)]) * stride + at];
    return sum;
}

// Forward substitution of share `share` of NV systems of one factor, with
// the thread's work columns `tmp`: the share's part of each y from b first.
template <int NV>
void forward_share(const SolveJob* const* job, int share, double* const* tmp) {
    const SolvePlan& first_plan = *job[0]->plan;
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    const int* own = first_plan.order.data();
    const int first = first_plan.start[static_cast<size_t>(share)];
    const int last = first_plan.start[static_cast<size_t>(share) + 1];
    double* y[NV];
    double* mine[NV];
    const bool has_top = !first_plan.top.empty();
    const size_t stride = static_cast<size_t>(std::max(first_plan.top_cols, 1));
    for (int c = 0; c < NV; ++c) {
        SolvePlan& plan = *job[c]->plan;
        y[c] = plan.y.data();
        for (int q = first; q < last; ++q) {
            const Super p = super_of(job[c]->L, own[q]);
            for (int k = p.k1; k < p.k1 + p.ncol; ++k) y[c][k] = job[c]->b[perm[k]];
        }
        mine[c] = plan.updates.data() + static_cast<size_t>(share) * stride;
        if (has_top)
            for (int e = plan.share_top_start[static_cast<size_t>(share)];
                 e < plan.share_top_start[static_cast<size_t>(share) + 1]; ++e)
                mine[c][plan.share_top[static_cast<size_t>(e)]] = 0.0;
    }
    for (int q = first; q < last; ++q)
        forward<NV>(super_of(job[0]->L, own[q]), y, tmp, first_plan.top_pos.data(), has_top ? mine : nullptr);
    if (has_top) first_plan.share_done[static_cast<size_t>(share)].store(first_plan.solves, std::memory_order_release);
}

// Backward substitution of share `share`, and its part of each x.
template <int NV>
void backward_share(const SolveJob* const* job, int share, double* const* tmp) {
    const SolvePlan& first_plan = *job[0]->plan;
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    const int* own = first_plan.order.data();
    const int first = first_plan.start[static_cast<size_t>(share)];
    const int last = first_plan.start[static_cast<size_t>(share) + 1];
    double* y[NV];
    for (int c = 0; c < NV; ++c) y[c] = job[c]->plan->y.data();
    for (int q = last - 1; q >= first; --q) {
        const Super p = super_of(job[0]->L, own[q]);
        backward<NV>(p, y, tmp);
        for (int c = 0; c < NV; ++c)
            for (int k = p.k1; k < p.k1 + p.ncol; ++k) job[c]->x[perm[k]] = y[c][k];
    }
}

// Top place q's part of each y from b, less the shares' updates in share
// order and the top's updates in the order of the supernodes that made them.
template <int NV>
void gather_top(const SolveJob* const* job, int q, const Super& p, double* const* y) {
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    for (int c = 0; c < NV; ++c) {
        const SolvePlan& plan = *job[c]->plan;
        const size_t stride = static_cast<size_t>(std::max(plan.top_cols, 1));
        for (int k = p.k1; k < p.k1 + p.ncol; ++k) {
            const size_t at = static_cast<size_t>(plan.top_pos[static_cast<size_t>(k)]);
            const double sum = share_sum(plan, at, stride);
            y[c][k] = job[c]->b[perm[k]];
            y[c][k] -= sum;
        }
        for (int e = plan.pull_start[static_cast<size_t>(q)]; e < plan.pull_start[static_cast<size_t>(q) + 1]; ++e) {
            const int from_q = plan.pull_from[static_cast<size_t>(e)];
            const Super from = super_of(job[c]->L, plan.top[static_cast<size_t>(from_q)]);
            const int first = plan.pull_first[static_cast<size_t>(e)], count = plan.pull_count[static_cast<size_t>(e)];
            const int* rows = from.rows + from.ncol + first;
            const double* upd = plan.below.data() + plan.below_at[static_cast<size_t>(from_q)] + first;
            for (int i = 0; i < count; ++i) y[c][rows[i]] -= upd[i];
        }
    }
}

// Forward substitution of top place q (gather_top, then its sweep); its own
// updates of the rows below are kept.
template <int NV>
void forward_top(const SolveJob* const* job, int q, double* const* z) {
    double* y[NV];
    const Super p = super_of(job[0]->L, job[0]->plan->top[static_cast<size_t>(q)]);
    for (int c = 0; c < NV; ++c) y[c] = job[c]->plan->y.data();
    gather_top<NV>(job, q, p, y);
    forward_sweep<NV>(p, y, z);
    for (int c = 0; c < NV; ++c) {
        SolvePlan& plan = *job[c]->plan;
        double* updates = plan.below.data() + plan.below_at[static_cast<size_t>(q)];
        for (int i = p.ncol; i < p.nrow; ++i) updates[i - p.ncol] = -z[c][i];
    }
}

// Thread t's work columns in a plan (SHARES blocks of equal length).
double* thread_work(SolvePlan& plan, int t) {
    return plan.work.data() + static_cast<size_t>(t) * (plan.work.size() / static_cast<size_t>(SHARES));
}

// Chunk `chunk` of the rows below the diagonal block of a posted top place,
// by thread `thread` in its own work columns: the rows' updates from the
// solved block, each row's terms column by column in order (the bits of the
// sweep of forward_top).
template <int NV>
void forward_chunk(const HelpSlot& slot, int chunk, int thread) {
    const SolveJob* const* job = slot.job;
    const SolvePlan& plan0 = *job[0]->plan;
    const int q = slot.place;
    const Super p = super_of(job[0]->L, plan0.top[static_cast<size_t>(q)]);
    const int below = p.nrow - p.ncol;
    const int r0 = chunk * slot.rows, r1 = std::min(below, r0 + slot.rows);
    if (r1 <= r0) return;
    const double* y[NV];
    double* z[NV];
    for (int c = 0; c < NV; ++c) {
        const SolvePlan& plan = *job[c]->plan;
        y[c] = plan.y.data() + p.k1;
        z[c] = thread_work(*job[c]->plan, thread);
        std::fill(z[c], z[c] + (r1 - r0), 0.0);
    }
    update_rows(r1 - r0, p.ncol, p.nrow, p.x + p.ncol + r0, y, z, NV);
    for (int c = 0; c < NV; ++c) {
        SolvePlan& plan = *job[c]->plan;
        double* updates = plan.below.data() + plan.below_at[static_cast<size_t>(q)];
        for (int i = r0; i < r1; ++i) updates[i] = -z[c][i - r0];
    }
}

constexpr int CLAIM_CHUNKS_SHIFT = 20, CLAIM_NUMBER_SHIFT = 40;
constexpr unsigned long long CLAIM_FIELD = (1ull << 20) - 1;

// Takes and does one chunk of a post of the team (threads 0..nt-1) when one
// is open; false when none was.
bool help_once(HelpSlot* slots, int nt, int thread) {
    for (int s = 0; s < nt; ++s) {
        HelpSlot& slot = slots[s];
        unsigned long long seen = slot.claim.load(std::memory_order_acquire);
        for (;;) {
            const unsigned long long next = seen & CLAIM_FIELD;
            const unsigned long long chunks = (seen >> CLAIM_CHUNKS_SHIFT) & CLAIM_FIELD;
            if (next >= chunks) break;
            if (!slot.claim.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel,
                                                  std::memory_order_acquire))
                continue;
            slot.work(slot, static_cast<int>(next), thread);
            slot.finished.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

// Waits until done(): a short spin (the waits within a solve are short),
// then the core is offered to other work between the looks.  Given the
// team's posts (slots of threads 0..nt-1), the waiting thread takes their
// chunks meanwhile.
template <class Done>
void wait_until(Done&& done, HelpSlot* slots = nullptr, int nt = 0, int thread = 0) {
    for (int spin = 0; !done();) {
        if (slots != nullptr && help_once(slots, nt, thread)) {
            spin = 0;
            continue;
        }
        if (++spin < 4000)
            _mm_pause();
        else
            sched_yield();
    }
}

// Waits until `flag` holds `mark`.
void wait_for(const std::atomic<unsigned>& flag, unsigned mark, HelpSlot* slots = nullptr, int nt = 0,
              int thread = 0) {
    wait_until([&] { return flag.load(std::memory_order_acquire) == mark; }, slots, nt, thread);
}

// forward_top of place q by thread `thread` of a team of nt: the diagonal
// block alone, then its rows below posted in chunks that this thread and
// any idle one take; done once every chunk is.  The same bits as
// forward_top.
template <int NV>
void forward_top_helped(const SolveJob* const* job, int q, double* const* z, HelpSlot& slot, HelpSlot* slots,
                        int nt, int thread) {
    const SolvePlan& plan0 = *job[0]->plan;
    const Super p = super_of(job[0]->L, plan0.top[static_cast<size_t>(q)]);
    double* y[NV];
    for (int c = 0; c < NV; ++c) y[c] = job[c]->plan->y.data();
    gather_top<NV>(job, q, p, y);
    for (int c = 0; c < NV; ++c) std::copy(y[c] + p.k1, y[c] + p.k1 + p.ncol, z[c]);
    forward_supernode(p.ncol, p.ncol, p.nrow, p.x, z, NV);
    for (int c = 0; c < NV; ++c) std::copy(z[c], z[c] + p.ncol, y[c] + p.k1);
    const int rows = plan0.help_rows[static_cast<size_t>(q)];
    const int chunks = (p.nrow - p.ncol + rows - 1) / rows;
    slot.work = &forward_chunk<NV>;
    slot.job = job;
    slot.place = q;
    slot.rows = rows;
    slot.finished.store(0, std::memory_order_relaxed);
    const unsigned long long number = (slot.claim.load(std::memory_order_relaxed) >> CLAIM_NUMBER_SHIFT) + 1;
    slot.claim.store((number << CLAIM_NUMBER_SHIFT) | (static_cast<unsigned long long>(chunks) << CLAIM_CHUNKS_SHIFT),
                     std::memory_order_release);
    while (help_once(slots, nt, thread)) {
    }
    wait_until([&] { return slot.finished.load(std::memory_order_acquire) == chunks; });
}

// Backward substitution of top place q (its parent's is done), and its
// part of each x.
template <int NV>
void backward_top(const SolveJob* const* job, int q, double* const* tmp) {
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    double* y[NV];
    for (int c = 0; c < NV; ++c) y[c] = job[c]->plan->y.data();
    const Super p = super_of(job[0]->L, job[0]->plan->top[static_cast<size_t>(q)]);
    backward<NV>(p, y, tmp);
    for (int c = 0; c < NV; ++c)
        for (int k = p.k1; k < p.k1 + p.ncol; ++k) job[c]->x[perm[k]] = y[c][k];
}

// Blocks of CROWN_BLOCK in n rows or columns.
int crown_blocks(int n) { return (n + CROWN_BLOCK - 1) / CROWN_BLOCK; }
// Blocks of CROWN_WIDE in n rows or columns, each CROWN_RUNS blocks of
// CROWN_BLOCK (the last may be short).
int wide_blocks(int n) { return (n + CROWN_WIDE - 1) / CROWN_WIDE; }
constexpr int CROWN_RUNS = CROWN_WIDE / CROWN_BLOCK;

// Asks for rows [0, nrows) of ncols columns (ld apart) at L to be brought
// into the core's cache: a thread's blocks of a crown supernode are short
// runs of many columns, which the processor does not fetch ahead by itself.
void fetch_ahead(const double* L, long ld, int ncols, int nrows) {
    if (nrows < 1) return;
    for (int j = 0; j < ncols; ++j) {
        const char* col = reinterpret_cast<const char*>(L + j * ld);
        const char* last = reinterpret_cast<const char*>(L + j * ld + nrows - 1);
        for (const char* a = col; a <= last; a += 64) _mm_prefetch(a, _MM_HINT_T1);
        _mm_prefetch(last, _MM_HINT_T1);
    }
}

// Forward substitution of crown entry `ci` by thread t of nt, with the
// thread's work columns z: the blocks of rows of the diagonal block are the
// threads' in turn, those below it are cut into one run per thread (read as
// long runs of every column), and a thread keeps its own in z (rows that
// threads share a cache line of would move between the cores at every
// column).  A thread solves its diagonal
// block once the columns before it are applied, and applies each block of
// columns to its rows once that block is solved; every row takes its terms
// column by column in order, so the bits are those of a sweep on one
// thread.  The updates of the rows below go to `below`, as forward_top
// leaves them.
template <int NV>
void forward_crown(const SolveJob* const* job, int ci, int t, int nt, double* const* z) {
    const SolvePlan& plan0 = *job[0]->plan;
    const int q = plan0.crown[static_cast<size_t>(ci)];
    const Super p = super_of(job[0]->L, plan0.top[static_cast<size_t>(q)]);
    const int nd = wide_blocks(p.ncol), nbelow = p.nrow - p.ncol, total = nd + wide_blocks(nbelow);
    // This thread's blocks: the diagonal ones in turn, and one run of those
    // below (read as long runs of every column).
    const int below0 = nd + static_cast<int>(static_cast<long>(total - nd) * t / nt);
    const int below1 = nd + static_cast<int>(static_cast<long>(total - nd) * (t + 1) / nt);
    const int diagonal_slots = (nd + nt - 1) / nt;
    auto first_own = [&] { return t < nd ? t : below0; };
    auto next_own = [&](int b) {
        if (b >= nd) return b + 1;
        return b + nt < nd ? b + nt : below0;
    };
    if (first_own() >= below1) return;
    const unsigned mark = plan0.solves;
    std::atomic<unsigned>* flag = plan0.block_forward.get() + plan0.crown_flag_at[static_cast<size_t>(ci)];
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    const long ld = p.nrow;
    auto mine = [&](int b) { return b < nd ? b % nt == t : b >= below0 && b < below1; };
    auto length = [&](int b) {
        return b < nd ? std::min(CROWN_WIDE, p.ncol - b * CROWN_WIDE)
                      : std::min(CROWN_WIDE, nbelow - (b - nd) * CROWN_WIDE);
    };
    auto first_row = [&](int b) { return b < nd ? b * CROWN_WIDE : p.ncol + (b - nd) * CROWN_WIDE; };
    double* y[NV];
    double* below[NV];
    for (int c = 0; c < NV; ++c) {
        SolvePlan& plan = *job[c]->plan;
        y[c] = plan.y.data();
        below[c] = plan.below.data() + plan.below_at[static_cast<size_t>(q)];
    }
    auto own = [&](int b, int c) {
        return z[c] + (b < nd ? b / nt : diagonal_slots + (b - below0)) * CROWN_WIDE;
    };
    if (nt > 1)
        for (int b = first_own(); b < below1; b = next_own(b))
            fetch_ahead(p.x + first_row(b), ld, b < nd ? b * CROWN_WIDE + length(b) : p.ncol, length(b));
    // The updates from crown children are complete.
    for (int e = plan0.pull_start[static_cast<size_t>(q)]; e < plan0.pull_start[static_cast<size_t>(q) + 1]; ++e) {
        const int from = plan0.crown_of[static_cast<size_t>(plan0.pull_from[static_cast<size_t>(e)])];
        if (from < 0) continue;
        const Super child = super_of(job[0]->L, plan0.top[static_cast<size_t>(plan0.crown[static_cast<size_t>(from)])]);
        const std::atomic<unsigned>* child_flag =
            plan0.block_forward.get() + plan0.crown_flag_at[static_cast<size_t>(from)];
        const int child_nd = wide_blocks(child.ncol), child_total = child_nd + wide_blocks(child.nrow - child.ncol);
        for (int b = child_nd; b < child_total; ++b) wait_for(child_flag[b], mark);
    }
    if (nt == 1) {
        // A thread of its own sweeps the supernode whole, column block after
        // column block over all its rows: the same terms in the same order.
        forward_top<NV>(job, q, z);
        for (int b = 0; b < total; ++b) flag[b].store(mark, std::memory_order_release);
        return;
    }
    // This thread's rows: the diagonal ones from b less the shares' and the
    // top's updates (as forward_top), those below from zero.
    for (int b = first_own(); b < below1; b = next_own(b)) {
        const int r0 = first_row(b), r1 = r0 + length(b);
        if (b >= nd) {
            for (int c = 0; c < NV; ++c) std::fill(own(b, c), own(b, c) + (r1 - r0), 0.0);
            continue;
        }
        const int k0 = p.k1 + r0, k1 = p.k1 + r1;
        for (int c = 0; c < NV; ++c) {
            const SolvePlan& plan = *job[c]->plan;
            double* v = own(b, c) - k0;
            const size_t stride = static_cast<size_t>(std::max(plan.top_cols, 1));
            for (int k = k0; k < k1; ++k) {
                const size_t at = static_cast<size_t>(plan.top_pos[static_cast<size_t>(k)]);
                const double sum = share_sum(plan, at, stride);
                v[k] = job[c]->b[perm[k]];
                v[k] -= sum;
            }
            for (int e = plan.pull_start[static_cast<size_t>(q)]; e < plan.pull_start[static_cast<size_t>(q) + 1];
                 ++e) {
                const int from_q = plan.pull_from[static_cast<size_t>(e)];
                const Super from = super_of(job[c]->L, plan.top[static_cast<size_t>(from_q)]);
                const int first = plan.pull_first[static_cast<size_t>(e)];
                const int* rows = from.rows + from.ncol + first;
                const int* end = rows + plan.pull_count[static_cast<size_t>(e)];
                const double* upd = plan.below.data() + plan.below_at[static_cast<size_t>(from_q)] + first;
                for (const int* r = std::lower_bound(rows, end, k0); r < end && *r < k1; ++r) v[*r] -= upd[r - rows];
            }
        }
    }
    auto apply = [&](int j, int b) {
        const double* ys[NV];
        double* zs[NV];
        for (int c = 0; c < NV; ++c) {
            ys[c] = y[c] + p.k1 + j * CROWN_WIDE;
            zs[c] = own(b, c);
        }
        const double* at = p.x + static_cast<long>(j) * CROWN_WIDE * ld + first_row(b);
        update_rows(length(b), length(j), ld, at, ys, zs, NV);
    };
    // Column block j applied to this thread's rows below, RUN blocks at a time.
    constexpr int RUN = 8;
    auto apply_below = [&](int j) {
        const double* ys[NV];
        double* zs[NV];
        for (int b = below0; b < below1; b += RUN) {
            const int e = std::min(b + RUN, below1);
            for (int c = 0; c < NV; ++c) {
                ys[c] = y[c] + p.k1 + j * CROWN_WIDE;
                zs[c] = own(b, c);
            }
            const int rows = first_row(e - 1) + length(e - 1) - first_row(b);
            const double* at = p.x + static_cast<long>(j) * CROWN_WIDE * ld + first_row(b);
            update_rows(rows, length(j), ld, at, ys, zs, NV);
        }
    };
    auto triangle = [&](int j) {
        double* zs[NV];
        for (int c = 0; c < NV; ++c) zs[c] = own(j, c);
        const double* at = p.x + static_cast<long>(j) * CROWN_WIDE * (ld + 1);
        forward_supernode(length(j), length(j), ld, at, zs, NV);
        for (int c = 0; c < NV; ++c) std::copy(zs[c], zs[c] + length(j), y[c] + p.k1 + j * CROWN_WIDE);
        flag[j].store(mark, std::memory_order_release);
    };
    int solved = -1;  // this thread's last diagonal block solved
    for (int j = 0; j < nd; ++j) {
        if (!mine(j))
            wait_for(flag[j], mark);
        else if (solved < j)
            triangle(j);
        // The next diagonal block first: the others wait for it.
        int from = j + 1;
        if (j + 1 < nd && mine(j + 1)) {
            apply(j, j + 1);
            triangle(j + 1);
            solved = j + 1;
            ++from;
        }
        for (int b = from; b < nd; ++b)
            if (mine(b)) apply(j, b);
        apply_below(j);
    }
    for (int b = below0; b < below1; ++b) {
        const int r0 = first_row(b) - p.ncol;
        for (int c = 0; c < NV; ++c) {
            const double* v = own(b, c);
            for (int i = 0; i < length(b); ++i) below[c][r0 + i] = -v[i];
        }
        flag[b].store(mark, std::memory_order_release);
    }
}

// backward_crown on one thread: the same sums in the same order (a column's
// rows below the diagonal block, then the diagonal blocks from the last
// down), each block of columns read from the diagonal down as a few streams
// before it is finished, instead of block by block as the blocks of rows
// are finished.  z: the rows below, then the sums of each block of rows.
// Without flags (a solve on one thread, in which every block is done in
// turn) nothing waits and nothing is marked, and the caller writes x.
template <int NV>
void backward_crown_alone(const SolveJob* const* job, const Super& p, int nd, unsigned mark,
                          const std::atomic<unsigned>* forward_flag, std::atomic<unsigned>* flag, double* const* y,
                          double* const* z) {
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    const long ld = p.nrow;
    const int nbelow = p.nrow - p.ncol;
    const int* rows = p.rows + p.ncol;
    double* part[NV];
    const double* below[NV];
    for (int c = 0; c < NV; ++c) {
        for (int i = 0; i < nbelow; ++i) z[c][i] = y[c][rows[i]];
        below[c] = z[c];
        part[c] = z[c] + nbelow;
    }
    for (int j = nd - 1; j >= 0; --j) {
        const int c0 = j * CROWN_BLOCK, n = std::min(CROWN_BLOCK, p.ncol - c0), r0 = c0 + n;
        const int runs = crown_blocks(p.ncol - r0);
        const double* after[NV];
        for (int c = 0; c < NV; ++c) {
            std::fill(part[c], part[c] + static_cast<long>(runs + 1) * CROWN_BLOCK, 0.0);
            after[c] = y[c] + p.k1 + r0;
        }
        add_run_dots(p.ncol - r0, CROWN_BLOCK, nbelow, n, ld, p.x + c0 * ld + r0, after, below, part, CROWN_BLOCK,
                     NV);
        if (forward_flag != nullptr) wait_for(forward_flag[c0 / CROWN_WIDE], mark);
        for (int c = 0; c < NV; ++c) {
            double* yb = y[c] + p.k1 + c0;
            double v[CROWN_BLOCK];
            for (int i = 0; i < n; ++i) {
                double s = 0.0;
                s += part[c][runs * CROWN_BLOCK + i];
                for (int k = runs - 1; k >= 0; --k) s += part[c][k * CROWN_BLOCK + i];
                v[i] = yb[i] - s;
            }
            double* vs[1] = {v};
            backward_supernode(n, n, ld, p.x + c0 * (ld + 1), vs, 1);
            std::copy(v, v + n, yb);
            if (flag != nullptr)
                for (int k = p.k1 + c0; k < p.k1 + c0 + n; ++k) job[c]->x[perm[k]] = y[c][k];
        }
        if (flag != nullptr) flag[j].store(mark, std::memory_order_release);
    }
}

// Backward substitution of crown entry `ci` by thread t of nt (its parent is
// done), with the thread's work columns z: the blocks of CROWN_WIDE columns
// are the threads' in turn, each read as long runs of its columns.  A
// column's sum runs over the rows below the diagonal block first, then over
// the diagonal's blocks of CROWN_BLOCK rows from the last down, each block's
// sum apart, whatever the team (the sums of backward_crown_alone); a thread
// finishes its block once the blocks after it are finished.
template <int NV>
void backward_crown(const SolveJob* const* job, int ci, int t, int nt, double* const* z) {
    const SolvePlan& plan0 = *job[0]->plan;
    const int q = plan0.crown[static_cast<size_t>(ci)];
    const Super p = super_of(job[0]->L, plan0.top[static_cast<size_t>(q)]);
    const int nd = wide_blocks(p.ncol), nbelow = p.nrow - p.ncol;
    if (t >= nd) return;
    const unsigned mark = plan0.solves;
    const long at_flag = plan0.crown_flag_at[static_cast<size_t>(ci)];
    const std::atomic<unsigned>* forward_flag = plan0.block_forward.get() + at_flag;
    std::atomic<unsigned>* flag = plan0.block_backward.get() + at_flag;
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    const long ld = p.nrow;
    auto mine = [&](int b) { return b % nt == t; };
    auto length = [&](int b) { return std::min(CROWN_WIDE, p.ncol - b * CROWN_WIDE); };
    if (nt > 1)
        for (int j = t; j < nd; j += nt) {
            const long first = j * CROWN_WIDE;
            fetch_ahead(p.x + first * (ld + 1), ld, length(j), p.nrow - static_cast<int>(first));
        }
    const int par = plan0.top_parent[static_cast<size_t>(q)];
    if (par >= 0) wait_for(plan0.done[static_cast<size_t>(par)], 2 * plan0.solves);
    double* y[NV];
    for (int c = 0; c < NV; ++c) y[c] = job[c]->plan->y.data();
    if (nt == 1) {
        backward_crown_alone<NV>(job, p, crown_blocks(p.ncol), mark, forward_flag, flag, y, z);
        for (int c = 0; c < NV; ++c) {
            SolvePlan& plan = *job[c]->plan;
            plan.done[static_cast<size_t>(q)].store(2 * plan.solves, std::memory_order_release);
        }
        return;
    }
    // z: the rows below, then the sums of this thread's columns.
    auto sums = [&](int j, int c) { return z[c] + nbelow + (j / nt) * CROWN_WIDE; };
    const int* rows = p.rows + p.ncol;
    for (int c = 0; c < NV; ++c)
        for (int i = 0; i < nbelow; ++i) z[c][i] = y[c][rows[i]];
    for (int j = t; j < nd; j += nt) {
        double* s[NV];
        const double* zs[NV];
        for (int c = 0; c < NV; ++c) {
            s[c] = sums(j, c);
            std::fill(s[c], s[c] + length(j), 0.0);
            zs[c] = z[c];
        }
        if (nbelow > 0) add_dots(nbelow, length(j), ld, p.x + static_cast<long>(j) * CROWN_WIDE * ld + p.ncol, zs, s, NV);
    }
    // The rows of block i into the sums of block j (< i): one pass over
    // them, each CROWN_BLOCK of rows summed apart, added from the last up.
    auto add = [&](int i, int j) {
        const int r0 = i * CROWN_WIDE, n = length(i), m = length(j), runs = crown_blocks(n);
        double part[NV][CROWN_RUNS * CROWN_WIDE];
        double* parts[NV];
        const double* zs[NV];
        for (int c = 0; c < NV; ++c) {
            std::fill(part[c], part[c] + runs * CROWN_WIDE, 0.0);
            parts[c] = part[c];
            zs[c] = y[c] + p.k1 + r0;
        }
        const double* at = p.x + static_cast<long>(j) * CROWN_WIDE * ld + r0;
        add_run_dots(n, CROWN_BLOCK, 0, m, ld, at, zs, zs, parts, CROWN_WIDE, NV);
        for (int c = 0; c < NV; ++c) {
            double* s = sums(j, c);
            for (int k = runs - 1; k >= 0; --k)
                for (int jj = 0; jj < m; ++jj) s[jj] += part[c][k * CROWN_WIDE + jj];
        }
    };
    // Block j's blocks of CROWN_BLOCK columns from the last down: each takes
    // the rows of those after it in the block, then its own triangle.
    auto finish = [&](int j) {
        wait_for(forward_flag[j], mark);
        const int first = j * CROWN_RUNS, last = std::min(first + CROWN_RUNS, crown_blocks(p.ncol)) - 1;
        for (int b = last; b >= first; --b) {
            const int c0 = b * CROWN_BLOCK, n = std::min(CROWN_BLOCK, p.ncol - c0);
            for (int c = 0; c < NV; ++c) {
                double* yb = y[c] + p.k1 + c0;
                const double* s = sums(j, c) + (b - first) * CROWN_BLOCK;
                double v[CROWN_BLOCK];
                for (int i = 0; i < n; ++i) v[i] = yb[i] - s[i];
                double* vs[1] = {v};
                backward_supernode(n, n, ld, p.x + c0 * (ld + 1), vs, 1);
                std::copy(v, v + n, yb);
                for (int k = p.k1 + c0; k < p.k1 + c0 + n; ++k) job[c]->x[perm[k]] = y[c][k];
            }
            if (b == first) break;
            double* s[NV];
            const double* zs[NV];
            for (int c = 0; c < NV; ++c) {
                s[c] = sums(j, c);
                zs[c] = y[c] + p.k1 + c0;
            }
            add_dots(n, (b - first) * CROWN_BLOCK, ld, p.x + static_cast<long>(first) * CROWN_BLOCK * ld + c0, zs, s,
                     NV);
        }
        flag[j].store(mark, std::memory_order_release);
        if (j == 0)
            for (int c = 0; c < NV; ++c) {
                SolvePlan& plan = *job[c]->plan;
                plan.done[static_cast<size_t>(q)].store(2 * plan.solves, std::memory_order_release);
            }
    };
    int finished = nd;  // this thread's lowest block finished
    for (int i = nd - 1; i >= 0; --i) {
        if (!mine(i))
            wait_for(flag[i], mark);
        else if (finished > i)
            finish(i);
        // The block before first: the others wait for it.
        int from = i - 1;
        if (i >= 1 && mine(i - 1)) {
            add(i, i - 1);
            finish(i - 1);
            finished = i - 1;
            --from;
        }
        for (int j = from; j >= 0; --j)
            if (mine(j)) add(i, j);
    }
}

// The whole solve of NV systems of one factor by one thread: a sweep of
// the supernodes with the sums of a team solve, so the bits of every team
// (the factor read once for all NV systems, each system with the bits of a
// solve of its own).  Forward, share after share, each supernode's updates
// go straight into the rows of its share; those of a top row go into the
// row's sum where the share is the first to update it, else into the
// share's column, added to the sum once the share is done (the sums of the
// team's gathers, in share order).  Then the top rows are b less those
// sums, and the top's supernodes in increasing order (children first) add
// their updates straight into their parents' rows, in the order a team's
// gather takes them.  A dense top takes its product instead.  Backward:
// from the last supernode down (parents first), the crown's sums by blocks
// as a team's; x at the end.  No share, gather or flag of a team solve is
// touched.
template <int NV>
void solve_group_alone(const SolveJob* const* job, double* const* z) {
    const SolvePlan& plan0 = *job[0]->plan;
    const cholmod_factor* L = job[0]->L;
    const int n = static_cast<int>(L->n);
    const int* perm = static_cast<const int*>(L->Perm);
    const int* top_pos = plan0.top_pos.data();
    const int top_cols = plan0.top_cols;
    const bool has_top = !plan0.top.empty();
    double* y[NV];
    double* top_sums[NV];
    for (int c = 0; c < NV; ++c) {
        SolvePlan& plan = *job[c]->plan;
        y[c] = plan.y.data();
        top_sums[c] = plan.alone_sums.data();
        if (has_top) std::fill(top_sums[c], top_sums[c] + top_cols, 0.0);
    }
    for (int k = 0; k < n; ++k) {
        const int from = perm[k];
        for (int c = 0; c < NV; ++c) y[c][k] = job[c]->b[from];
    }
    // Forward: the shares.
    const int* slots = plan0.alone_slot.data();
    for (int share = 0; share < SHARES; ++share) {
        const int first = plan0.start[static_cast<size_t>(share)], last = plan0.start[static_cast<size_t>(share) + 1];
        for (int q = first; q < last; ++q) {
            const int s = plan0.order[static_cast<size_t>(q)];
            const Super p = super_of(L, s);
            forward_sweep<NV>(p, y, z);
            const int below = p.nrow - p.ncol;
            const int* rows = p.rows + p.ncol;
            const int own = plan0.rows_outside_top[static_cast<size_t>(s)];
            if (own < 0) {
                // Rows of the top and of the share mixed (a cut this plan
                // does not make): each row looked up.
                const int* slot = slots + plan0.alone_slot_start[static_cast<size_t>(s)];
                for (int i = 0; i < below; ++i) {
                    const bool top = top_pos[rows[i]] >= 0;
                    for (int c = 0; c < NV; ++c) {
                        if (top)
                            top_sums[c][*slot] -= z[c][p.ncol + i];
                        else
                            y[c][rows[i]] += z[c][p.ncol + i];
                    }
                    slot += top;
                }
                continue;
            }
            for (int i = 0; i < own; ++i) {
                const int r = rows[i];
                for (int c = 0; c < NV; ++c) y[c][r] += z[c][p.ncol + i];
            }
            const int* slot = slots + plan0.alone_slot_start[static_cast<size_t>(s)] - own;
            for (int i = own; i < below; ++i) {
                const int at = slot[i];
                for (int c = 0; c < NV; ++c) top_sums[c][at] -= z[c][p.ncol + i];
            }
        }
        if (!has_top) continue;
        // The share's updates of rows an earlier share began into the sums,
        // and zero for the next share.
        const int e0 = plan0.alone_fold_start[static_cast<size_t>(share)];
        const int e1 = plan0.alone_fold_start[static_cast<size_t>(share) + 1];
        const int* places = plan0.alone_fold.data();
        for (int e = e0; e < e1; ++e) {
            const int at = places[e];
            for (int c = 0; c < NV; ++c) {
                top_sums[c][at] += top_sums[c][top_cols + at];
                top_sums[c][top_cols + at] = 0.0;
            }
        }
    }
    const int ntop = static_cast<int>(plan0.top.size());
    if (plan0.top_inverse) {
        // x_T := S^-1 (b_T less the shares' sums), as top_product takes it.
        const int* top_col = plan0.top_col.data();
        for (int c = 0; c < NV; ++c) {
            double* rhs = job[c]->plan->top_rhs.data();
            for (int a = 0; a < top_cols; ++a) {
                double v = y[c][top_col[a]];
                v -= top_sums[c][a];
                rhs[a] = v;
            }
        }
        top_product(job, NV, 0, 1);
    } else if (has_top) {
        for (int c = 0; c < NV; ++c)
            for (int at = 0; const int s : plan0.top) {
                const Super p = super_of(L, s);
                for (int k = p.k1; k < p.k1 + p.ncol; ++k) y[c][k] -= top_sums[c][at++];
            }
        for (int q = 0; q < ntop; ++q) {
            const Super p = super_of(L, plan0.top[static_cast<size_t>(q)]);
            forward_sweep<NV>(p, y, z);
            const int below = p.nrow - p.ncol;
            const int* rows = p.rows + p.ncol;
            for (int c = 0; c < NV; ++c) {
                const double* minus = z[c] + p.ncol;
                double* yc = y[c];
                for (int i = 0; i < below; ++i) yc[rows[i]] += minus[i];
            }
        }
        // Backward in the top, the crown's supernodes by blocks.
        for (int q = ntop - 1; q >= 0; --q) {
            const Super p = super_of(L, plan0.top[static_cast<size_t>(q)]);
            if (plan0.crown_of[static_cast<size_t>(q)] >= 0)
                backward_crown_alone<NV>(job, p, crown_blocks(p.ncol), 0, nullptr, nullptr, y, z);
            else
                backward<NV>(p, y, z);
        }
    }
    // Backward: the shares, parents first.
    for (int q = plan0.start[static_cast<size_t>(SHARES)] - 1; q >= 0; --q)
        backward<NV>(super_of(L, plan0.order[static_cast<size_t>(q)]), y, z);
    for (int k = 0; k < n; ++k) {
        const int to = perm[k];
        for (int c = 0; c < NV; ++c) job[c]->x[to] = y[c][k];
    }
}

// Systems of one factor solved together: members of `jobs` by index.
constexpr int GROUP_MOST = 4;
struct Group {
    int member[GROUP_MOST];
    int nv;
};

// The jobs in groups: each job with the later ones of its factor (other
// plans, with the same dense top or none, so alike), up to GROUP_MOST, in
// the order of their first members.
void make_groups(const SolveJob* jobs, int count, std::vector<Group>& groups) {
    groups.clear();
    constexpr int MARKED = 64;
    bool taken[MARKED] = {};
    for (int j = 0; j < count; ++j) {
        if (j < MARKED && taken[j]) continue;
        Group g{{j, j, j, j}, 1};
        for (int k = j + 1; k < count && k < MARKED && g.nv < GROUP_MOST; ++k) {
            if (taken[k] || jobs[k].L != jobs[j].L || jobs[k].plan->top_inverse != jobs[j].plan->top_inverse) continue;
            bool other_plan = true;
            for (int c = 0; c < g.nv; ++c) other_plan = other_plan && jobs[k].plan != jobs[g.member[c]].plan;
            if (!other_plan) continue;
            taken[k] = true;
            g.member[g.nv++] = k;
        }
        groups.push_back(g);
    }
}

// Groups split for a team of nt threads whose groups have fewer shares
// that hold work than it has threads (a dense top's cut may leave six
// shares for eight threads): the group with the most work in its largest
// share gives its later members to a group of their own, right after it,
// until the shares with work are as many as the threads or no group has two
// members.  The sweep of a system costs about the same alone as in a group
// (the factor's shares stay in the cache), and every system keeps the bits
// of its own solve; only how the shares are dealt out changes.  Every
// thread splits alike.
void split_groups_for_team(const SolveJob* jobs, int nt, std::vector<Group>& groups) {
    auto shares_with_work = [&](const Group& g) {
        const SolvePlan& plan = *jobs[g.member[0]].plan;
        int n = 0;
        for (const double load : plan.share_load) n += load > 0.0;
        return n;
    };
    int tasks = 0;
    for (const Group& g : groups) tasks += shares_with_work(g);
    while (tasks < nt) {
        int pick = -1;
        double most = 0.0;
        for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
            const Group& g = groups[static_cast<size_t>(i)];
            if (g.nv < 2) continue;
            const std::vector<double>& load = jobs[g.member[0]].plan->share_load;
            const double largest = load.empty() ? 0.0 : g.nv * *std::max_element(load.begin(), load.end());
            if (largest > most) {
                most = largest;
                pick = i;
            }
        }
        if (pick < 0) break;
        Group& g = groups[static_cast<size_t>(pick)];
        Group later{{}, 0};
        const int keep = (g.nv + 1) / 2;
        for (int c = keep; c < g.nv; ++c) later.member[later.nv++] = g.member[c];
        g.nv = keep;
        tasks += shares_with_work(later);
        groups.insert(groups.begin() + pick + 1, later);
    }
}

// f.template operator()<NV>(job) with the group's NV jobs.
template <typename F>
void with_group(const SolveJob* jobs, const Group& g, F&& f) {
    const SolveJob* job[GROUP_MOST];
    for (int c = 0; c < g.nv; ++c) job[c] = &jobs[g.member[c]];
    switch (g.nv) {
    case 1: f.template operator()<1>(job); break;
    case 2: f.template operator()<2>(job); break;
    case 3: f.template operator()<3>(job); break;
    default: f.template operator()<4>(job); break;
    }
}

} // namespace

void solve_supernodal(const cholmod_factor* L, SolvePlan& plan, const double* b, double* x, int team) {
    const SolveJob job{L, &plan, b, x};
    solve_supernodal_jobs(&job, 1, team);
}

namespace {

// The runs of consecutive rows below each supernode's diagonal block (see
// SolvePlan::run_start).
void count_runs(const cholmod_factor* L, SolvePlan& plan) {
    const int nsuper = static_cast<int>(L->nsuper);
    plan.run_start.assign(static_cast<size_t>(nsuper) + 1, 0);
    plan.run_row.clear();
    plan.run_first.clear();
    plan.run_count.clear();
    for (int s = 0; s < nsuper; ++s) {
        const Super p = super_of(L, s);
        const int* below = p.rows + p.ncol;
        const int nb = p.nrow - p.ncol;
        for (int i = 0; i < nb;) {
            int j = i + 1;
            while (j < nb && below[j] == below[j - 1] + 1) ++j;
            plan.run_row.push_back(below[i]);
            plan.run_first.push_back(i);
            plan.run_count.push_back(j - i);
            i = j;
        }
        plan.run_start[static_cast<size_t>(s) + 1] = static_cast<int>(plan.run_row.size());
    }
}

// One pass of solve_supernodal_columns over the factor for NV columns y
// (permuted, ld apart) with work columns z.  Each entry takes the same
// operations in the same order whatever NV.
template <int NV>
void columns_pass(const cholmod_factor* L, const SolvePlan& plan, double* const* y, double* const* z) {
    const int nsuper = static_cast<int>(L->nsuper);
    const int* const run_row = plan.run_row.data();
    const int* const run_first = plan.run_first.data();
    const int* const run_count = plan.run_count.data();
    // Forward: children come before their parents in the supernode order.
    for (int s = 0; s < nsuper; ++s) {
        const Super p = super_of(L, s);
        for (int c = 0; c < NV; ++c) {
            std::copy(y[c] + p.k1, y[c] + p.k1 + p.ncol, z[c]);
            std::fill(z[c] + p.ncol, z[c] + p.nrow, 0.0);
        }
        forward_supernode(p.nrow, p.ncol, p.nrow, p.x, z, NV);
        for (int c = 0; c < NV; ++c) std::copy(z[c], z[c] + p.ncol, y[c] + p.k1);
        // The rows below take their updates, run by run.
        for (int r = plan.run_start[static_cast<size_t>(s)]; r < plan.run_start[static_cast<size_t>(s) + 1]; ++r) {
            const int row = run_row[r], first = p.ncol + run_first[r], count = run_count[r];
            if (count == 1) {
                for (int c = 0; c < NV; ++c) y[c][row] += z[c][first];
                continue;
            }
            for (int c = 0; c < NV; ++c) {
                double* __restrict to = y[c] + row;
                const double* __restrict minus = z[c] + first;
                for (int i = 0; i < count; ++i) to[i] += minus[i];
            }
        }
    }
    // Backward: parents first.
    for (int s = nsuper - 1; s >= 0; --s) {
        const Super p = super_of(L, s);
        for (int c = 0; c < NV; ++c) std::copy(y[c] + p.k1, y[c] + p.k1 + p.ncol, z[c]);
        for (int r = plan.run_start[static_cast<size_t>(s)]; r < plan.run_start[static_cast<size_t>(s) + 1]; ++r) {
            const int row = run_row[r], first = p.ncol + run_first[r], count = run_count[r];
            if (count == 1) {
                for (int c = 0; c < NV; ++c) z[c][first] = y[c][row];
                continue;
            }
            for (int c = 0; c < NV; ++c) std::copy(y[c] + row, y[c] + row + count, z[c] + first);
        }
        backward_supernode(p.nrow, p.ncol, p.nrow, p.x, z, NV);
        for (int c = 0; c < NV; ++c) std::copy(z[c], z[c] + p.ncol, y[c] + p.k1);
    }
}

// to[c * ld + map_to(k)] = from[c * ld + map_from(k)] for k < n, c < NV: the
// permutation's index read once for all columns.
template <int NV, bool GATHER>
void permute_columns(const int* perm, int n, size_t ld, const double* from, double* to) {
    for (int k = 0; k < n; ++k) {
        const size_t q = static_cast<size_t>(perm[k]), kk = static_cast<size_t>(k);
        for (int c = 0; c < NV; ++c) {
            if constexpr (GATHER)
                to[c * ld + kk] = from[c * ld + q];
            else
                to[c * ld + q] = from[c * ld + kk];
        }
    }
}

template <typename F>
[[gnu::always_inline]] inline void with_columns(int nv, F&& f) {
    switch (nv) {
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    case 4: f.template operator()<4>(); break;
    case 5: f.template operator()<5>(); break;
    case 6: f.template operator()<6>(); break;
    case 7: f.template operator()<7>(); break;
    default: f.template operator()<8>(); break;
    }
}
static_assert(COLUMNS_TOGETHER == 8, "with_columns takes 1 .. 8 columns");

} // namespace

void solve_supernodal_columns(const cholmod_factor* L, SolvePlan& plan, const double* b, double* x, int ncols) {
    const int n = static_cast<int>(L->n);
    const int nsuper = static_cast<int>(L->nsuper);
    if (n < 1 || ncols < 1) return;
    const size_t ld = static_cast<size_t>(n);
    const size_t width = static_cast<size_t>(ncols);
    if (plan.y_cols.size() < ld * width) plan.y_cols.resize(ld * width);
    if (plan.longest_rows < 0) {
        int longest = 1;
        for (int s = 0; s < nsuper; ++s) longest = std::max(longest, super_of(L, s).nrow);
        count_runs(L, plan);
        plan.longest_rows = longest;
    }
    const size_t rows = static_cast<size_t>(plan.longest_rows);
    const size_t work = rows * static_cast<size_t>(std::min(ncols, COLUMNS_TOGETHER));
    if (plan.work_cols.size() < work) plan.work_cols.resize(work);
    const int* perm = static_cast<const int*>(L->Perm);
    double* const yy = plan.y_cols.data();
    // Up to COLUMNS_TOGETHER columns per pass over the factor.
    for (int c0 = 0; c0 < ncols; c0 += COLUMNS_TOGETHER) {
        const int nv = std::min(COLUMNS_TOGETHER, ncols - c0);
        const size_t at = static_cast<size_t>(c0) * ld;
        with_columns(nv, [&]<int NV>() {
            permute_columns<NV, true>(perm, n, ld, b + at, yy + at);
            double* y[NV];
            double* z[NV];
            for (int c = 0; c < NV; ++c) {
                y[c] = yy + at + static_cast<size_t>(c) * ld;
                z[c] = plan.work_cols.data() + static_cast<size_t>(c) * rows;
            }
            columns_pass<NV>(L, plan, y, z);
            permute_columns<NV, false>(perm, n, ld, yy + at, x + at);
        });
    }
}

namespace {

// The jobs on the calling thread alone, group after group (the groups of
// solve_supernodal_jobs_in_team).
void solve_jobs_alone(const SolveJob* jobs, int count) {
    thread_local std::vector<Group> groups;
    make_groups(jobs, count, groups);
    for (const Group& g : groups)
        with_group(jobs, g, [&]<int NV>(const SolveJob* const* job) {
            double* z[NV];
            for (int c = 0; c < NV; ++c) z[c] = job[c]->plan->work.data();
            solve_group_alone<NV>(job, z);
        });
}

} // namespace

void solve_supernodal_jobs(const SolveJob* jobs, int count, int team) {
    begin_supernodal_jobs(jobs, count);
    if (team <= 1) {
        // No team to start (the caller may be a thread of a team of its own).
        solve_jobs_alone(jobs, count);
        return;
    }
#pragma omp parallel num_threads(std::min(team, SHARES))
    solve_supernodal_jobs_in_team(jobs, count);
}

void begin_supernodal_jobs(const SolveJob* jobs, int count) {
    for (int j = 0; j < count; ++j) {
        ++jobs[j].plan->solves;
        if (jobs[j].plan->arrived) jobs[j].plan->arrived->store(0, std::memory_order_relaxed);
        if (jobs[j].plan->top_rhs_done) jobs[j].plan->top_rhs_done->store(0, std::memory_order_relaxed);
        if (jobs[j].plan->top_rows_done) jobs[j].plan->top_rows_done->store(0, std::memory_order_relaxed);
    }
}

void solve_supernodal_jobs_in_team(const SolveJob* jobs, int count) {
    // Groups: the systems of one factor up to GROUP_MOST at a time (the
    // factor is read once for all of them: u, v and w of a velocity, say),
    // any other alone; on a team with more threads than shares with work,
    // split (split_groups_for_team).  The first member's plan steers a group
    // (the plans of one factor are alike).
    if (omp_get_num_threads() == 1) {
        solve_jobs_alone(jobs, count);
        return;
    }
    thread_local std::vector<Group> groups;
    make_groups(jobs, count, groups);
    split_groups_for_team(jobs, std::min(omp_get_num_threads(), SHARES), groups);
    const int ngroups = static_cast<int>(groups.size());
    // Groups whose top is dense take it in one product (top_product)
    // instead of the top's sweeps, which see them as groups without a top.
    auto dense = [&](int g) { return jobs[groups[static_cast<size_t>(g)].member[0]].plan->top_inverse != nullptr; };
    auto top_leaves = [&](int g) {
        return dense(g) ? 0 : static_cast<int>(jobs[groups[static_cast<size_t>(g)].member[0]].plan->top_leaves.size());
    };
    int leaves = 0, tops = 0, crowns = 0, dense_groups = 0;
    for (const Group& g : groups) {
        const SolvePlan& plan = *jobs[g.member[0]].plan;
        if (plan.top_inverse) {
            ++dense_groups;
            continue;
        }
        leaves += static_cast<int>(plan.top_leaves.size());
        tops += static_cast<int>(plan.top.size());
        crowns += static_cast<int>(plan.crown.size());
    }
    const int tasks = ngroups * SHARES;
    // Threads beyond SHARES only keep the team's barriers.
    const int t = omp_get_thread_num(), nt = std::min(omp_get_num_threads(), SHARES);
    const bool works = t < nt;
    auto workspace = [&](int j) { return thread_work(*jobs[j].plan, t); };
    // Step `step` (one of the six below) of group g at share, place or
    // crown entry i.
    enum Step { FORWARD_SHARE, BACKWARD_SHARE, FORWARD_TOP, FORWARD_TOP_HELPED, BACKWARD_TOP, FORWARD_CROWN,
                BACKWARD_CROWN };
    // The team's posts of rows to share out, in the plan that steers the
    // first group; only the threads that work take chunks.
    HelpSlot* const slots = jobs[groups[0].member[0]].plan->help.get();
    auto wait = [&](const std::atomic<unsigned>& flag, unsigned mark) {
        wait_for(flag, mark, works ? slots : nullptr, nt, t);
    };
    // A crown entry's step takes the thread's place ct among the entry's cn
    // threads.
    auto run = [&](Step step, int g, int i, int ct = 0, int cn = 1) {
        with_group(jobs, groups[static_cast<size_t>(g)], [&]<int NV>(const SolveJob* const* job) {
            double* z[NV];
            for (int c = 0; c < NV; ++c) z[c] = workspace(static_cast<int>(job[c] - jobs));
            switch (step) {
            case FORWARD_SHARE: forward_share<NV>(job, i, z); break;
            case BACKWARD_SHARE: backward_share<NV>(job, i, z); break;
            case FORWARD_TOP: forward_top<NV>(job, i, z); break;
            case FORWARD_TOP_HELPED: forward_top_helped<NV>(job, i, z, slots[t], slots, nt, t); break;
            case BACKWARD_TOP: backward_top<NV>(job, i, z); break;
            case FORWARD_CROWN: forward_crown<NV>(job, i, ct, cn, z); break;
            case BACKWARD_CROWN: backward_crown<NV>(job, i, ct, cn, z); break;
            }
        });
    };
    // Place q of group g is done (mark 2k - 1 forward at a root, 2k backward)
    // in every member's plan.
    auto mark_done = [&](int g, int q, bool forward) {
        const Group& grp = groups[static_cast<size_t>(g)];
        for (int c = 0; c < grp.nv; ++c) {
            SolvePlan& plan = *jobs[grp.member[c]].plan;
            plan.done[static_cast<size_t>(q)].store(forward ? 2 * plan.solves - 1 : 2 * plan.solves,
                                                    std::memory_order_release);
        }
    };
    // The shares of every group dealt out by size, the largest first, each
    // to the thread with the least work so far (every thread deals alike);
    // a thread takes the same shares forward and backward.
    thread_local std::vector<int> my_shares, by_size;
    my_shares.clear();
    if (works) {
        by_size.resize(static_cast<size_t>(tasks));
        for (int task = 0; task < tasks; ++task) by_size[static_cast<size_t>(task)] = task;
        auto weight = [&](int task) {
            const Group& grp = groups[static_cast<size_t>(task / SHARES)];
            const SolvePlan& plan = *jobs[grp.member[0]].plan;
            const size_t share = static_cast<size_t>(task % SHARES);
            return share < plan.share_load.size() ? grp.nv * plan.share_load[share] : 0.0;
        };
        std::stable_sort(by_size.begin(), by_size.end(), [&](int a, int b) { return weight(a) > weight(b); });
        double sums[SHARES] = {};
        for (const int task : by_size) {
            const int least = static_cast<int>(std::min_element(sums, sums + nt) - sums);
            sums[least] += weight(task);
            if (least == t) my_shares.push_back(task);
        }
    }
    // Forward: the shares of every group at once.
    for (const int task : my_shares) run(FORWARD_SHARE, task / SHARES, task % SHARES);
    // The dense tops: every thread its rows of each right-hand side once
    // the group's shares are done, its rows of the product and of x once
    // every thread's rows of the right-hand side are.
    if (dense_groups > 0 && works)
        for (int g = 0; g < ngroups; ++g) {
            if (!dense(g)) continue;
            const SolvePlan& plan = *jobs[groups[static_cast<size_t>(g)].member[0]].plan;
            for (int share = 0; share < SHARES; ++share) wait(plan.share_done[static_cast<size_t>(share)], plan.solves);
            with_group(jobs, groups[static_cast<size_t>(g)],
                       [&]<int NV>(const SolveJob* const* job) { top_rhs_rows(job, NV, t, nt); });
            std::atomic<int>& rhs_done = *plan.top_rhs_done;
            rhs_done.fetch_add(1, std::memory_order_acq_rel);
            wait_until([&] { return rhs_done.load(std::memory_order_acquire) >= nt; }, slots, nt, t);
            with_group(jobs, groups[static_cast<size_t>(g)], [&]<int NV>(const SolveJob* const* job) {
                top_product(job, NV, t, nt);
                top_results(job, NV, t, nt);
            });
            plan.top_rows_done->fetch_add(1, std::memory_order_acq_rel);
        }
    if (tops > 0) {
        // A top place starts once the shares whose updates reach it are
        // done (not the whole team's shares).
        auto shares_ready = [&](int g, int q) {
            const SolvePlan& plan = *jobs[groups[static_cast<size_t>(g)].member[0]].plan;
            for (int e = plan.place_share_start[static_cast<size_t>(q)];
                 e < plan.place_share_start[static_cast<size_t>(q) + 1]; ++e)
                wait(plan.share_done[static_cast<size_t>(plan.place_share[static_cast<size_t>(e)])], plan.solves);
        };
        // Forward in the top: a thread starts at a leaf and goes on with
        // the parent of every supernode whose parent it was the last child
        // of to finish.  It notes the places it took: their backward steps
        // are its own too, while their blocks of the factor are still in
        // its cache.  The crown waits for the rest of the top.
        thread_local std::vector<std::pair<int, int>> taken;  // (place, group)
        taken.clear();
        if (works) {
            for (int task = t; task < leaves; task += nt) {
                int g = 0, k = task;
                while (k >= top_leaves(g)) {
                    k -= top_leaves(g);
                    ++g;
                }
                SolvePlan& plan = *jobs[groups[static_cast<size_t>(g)].member[0]].plan;
                int q = plan.top_leaves[static_cast<size_t>(k)];
                if (plan.crown_of[static_cast<size_t>(q)] >= 0) continue;
                for (;;) {
                    shares_ready(g, q);
                    run(nt > 1 && plan.help_rows[static_cast<size_t>(q)] > 0 ? FORWARD_TOP_HELPED : FORWARD_TOP, g, q);
                    taken.emplace_back(q, g);
                    const int par = plan.top_parent[static_cast<size_t>(q)];
                    if (par < 0) {
                        mark_done(g, q, true);
                        break;
                    }
                    std::atomic<int>& left = plan.pending[static_cast<size_t>(par)];
                    if (left.fetch_sub(1, std::memory_order_acq_rel) != 1) break;
                    left.store(plan.top_children[static_cast<size_t>(par)], std::memory_order_relaxed);
                    // The crown is the whole team's, once every thread is here.
                    if (plan.crown_of[static_cast<size_t>(par)] >= 0) break;
                    q = par;
                }
            }
        }
        if (crowns > 0) {
            // Every thread of the team here before the crown; those that
            // wait take chunks of the posts meanwhile.
            std::atomic<int>& arrived = *jobs[groups[0].member[0]].plan->arrived;
            arrived.fetch_add(1, std::memory_order_acq_rel);
            const int all = omp_get_num_threads();
            wait_until([&] { return arrived.load(std::memory_order_acquire) >= all; }, works ? slots : nullptr, nt, t);
        }
        if (works) {
            // Each group's crown entries this thread takes part in, forward
            // in increasing order, backward in decreasing order.
            auto over_crown = [&](Step step) {
                for (int g = 0; g < ngroups; ++g) {
                    if (dense(g)) continue;
                    const SolvePlan& plan = *jobs[groups[static_cast<size_t>(g)].member[0]].plan;
                    const int n = static_cast<int>(plan.crown.size());
                    const size_t deal = static_cast<size_t>(nt - 1) * static_cast<size_t>(n);
                    for (int k = 0; k < n; ++k) {
                        const int ci = step == FORWARD_CROWN ? k : n - 1 - k;
                        const int ct = t - plan.crown_first[deal + static_cast<size_t>(ci)];
                        const int cn = plan.crown_count[deal + static_cast<size_t>(ci)];
                        if (ct >= 0 && ct < cn) run(step, g, ci, ct, cn);
                    }
                }
            };
            over_crown(FORWARD_CROWN);
            over_crown(BACKWARD_CROWN);
            // Backward in the top: every thread its own places from the
            // highest down; each waits for its parent (which its thread
            // takes before any lower place, so the waits end).
            std::sort(taken.begin(), taken.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            for (const auto& [q, g] : taken) {
                const SolvePlan& plan = *jobs[groups[static_cast<size_t>(g)].member[0]].plan;
                // A root waits for its own forward step (the last of its
                // tree), every other place for its parent's backward step.
                const int par = plan.top_parent[static_cast<size_t>(q)];
                const std::atomic<unsigned>& ready = plan.done[static_cast<size_t>(par >= 0 ? par : q)];
                const unsigned mark = par >= 0 ? 2 * plan.solves : 2 * plan.solves - 1;
                wait(ready, mark);
                run(BACKWARD_TOP, g, q);
                mark_done(g, q, false);
            }
        }
    }
    // Backward: the shares, each once the top's values it reads are done
    // (every thread's rows of a dense top's product, the top places of
    // the sweeps).
    if (dense_groups > 0 && works)
        for (int g = 0; g < ngroups; ++g) {
            if (!dense(g)) continue;
            const std::atomic<int>& rows_done = *jobs[groups[static_cast<size_t>(g)].member[0]].plan->top_rows_done;
            wait_until([&] { return rows_done.load(std::memory_order_acquire) >= nt; }, slots, nt, t);
        }
    for (const int task : my_shares) {
        const int g = task / SHARES, share = task % SHARES;
        if (dense(g)) {
            run(BACKWARD_SHARE, g, share);
            continue;
        }
        if (tops > 0) {
            const SolvePlan& plan = *jobs[groups[static_cast<size_t>(g)].member[0]].plan;
            if (!plan.top.empty())
                for (int e = plan.share_place_start[static_cast<size_t>(share)];
                     e < plan.share_place_start[static_cast<size_t>(share) + 1]; ++e)
                    wait(plan.done[static_cast<size_t>(plan.share_place[static_cast<size_t>(e)])], 2 * plan.solves);
        }
        run(BACKWARD_SHARE, g, share);
    }
}

} // namespace sparse_direct
