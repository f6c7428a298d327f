#include "platform/supernodal_solve.hpp"

#include "platform/blas_lapack.hpp"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <queue>
#include <utility>

namespace sparse_direct {

namespace {

// The parts of one supernode.
struct Super {
    int k1;            // its first column
    int ncol;          // columns
    int nrow;          // rows: ncol of the diagonal block, then those below it
    const int* rows;   // row indices, the diagonal block's first
    const double* x;   // values, column by column, leading dimension nrow
};

Super super_of(const cholmod_factor* L, int s) {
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

// Forward substitution of one supernode: its block of y is solved; the rows
// below get their updates, those of the top into `top_updates` (when given)
// at their top place.
void forward(const Super& p, double* y, double* tmp, const int* top_pos, double* top_updates) {
    const blas_int nr = p.nrow, nc = p.ncol, one = 1;
    double* yb = y + p.k1;
    dtrsv_("L", "N", "N", &nc, p.x, &nr, yb, &one, 1, 1, 1);
    const blas_int below = nr - nc;
    if (below <= 0) return;
    const double d_one = 1.0, d_zero = 0.0;
    dgemv_("N", &below, &nc, &d_one, p.x + nc, &nr, yb, &one, &d_zero, tmp, &one, 1);
    const int* rows = p.rows + nc;
    if (top_updates == nullptr) {
        for (int i = 0; i < below; ++i) y[rows[i]] -= tmp[i];
        return;
    }
    for (int i = 0; i < below; ++i) {
        const int r = rows[i];
        const int at = top_pos[r];
        if (at >= 0)
            top_updates[at] += tmp[i];
        else
            y[r] -= tmp[i];
    }
}

// Backward substitution of one supernode (the rows below it are final).
void backward(const Super& p, double* y, double* tmp) {
    const blas_int nr = p.nrow, nc = p.ncol, one = 1;
    double* yb = y + p.k1;
    const blas_int below = nr - nc;
    if (below > 0) {
        const int* rows = p.rows + nc;
        for (int i = 0; i < below; ++i) tmp[i] = y[rows[i]];
        const double minus_one = -1.0, d_one = 1.0;
        dgemv_("T", &below, &nc, &minus_one, p.x + nc, &nr, tmp, &one, &d_one, yb, &one, 1);
    }
    dtrsv_("L", "T", "N", &nc, p.x, &nr, yb, &one, 1, 1, 1);
}

} // namespace

bool supernodal_usable(const cholmod_factor* L) {
    return L != nullptr && L->is_super && L->is_ll && L->xtype == CHOLMOD_REAL &&
           L->itype == CHOLMOD_INT && L->dtype == CHOLMOD_DOUBLE && L->x != nullptr && L->nsuper > 0;
}

void plan_supernodal(const cholmod_factor* L, SolvePlan& plan) {
    const int ns = static_cast<int>(L->nsuper);
    const int n = static_cast<int>(L->n);
    const int team = SHARES;
    plan.made = true;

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
    {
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
    for (const auto& [w, s] : subtrees) {
        const int t = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
        load[static_cast<size_t>(t)] += w;
        owner[static_cast<size_t>(s)] = t;
    }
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
        longest = std::max(longest, p.nrow - p.ncol);
        if (is_top[static_cast<size_t>(s)]) {
            plan.top.push_back(s);
            for (int k = p.k1; k < p.k1 + p.ncol; ++k) plan.top_pos[static_cast<size_t>(k)] = plan.top_cols++;
        } else {
            plan.order[static_cast<size_t>(fill[static_cast<size_t>(owner[static_cast<size_t>(s)])]++)] = s;
        }
    }
    plan.updates.assign(static_cast<size_t>(team) * static_cast<size_t>(std::max(plan.top_cols, 1)), 0.0);
    plan.y.assign(static_cast<size_t>(n), 0.0);
    plan.work.assign(static_cast<size_t>(team) * static_cast<size_t>(longest), 0.0);
}

void solve_supernodal(const cholmod_factor* L, SolvePlan& plan, const double* b, double* x, int team) {
    const int n = static_cast<int>(L->n);
    const int* perm = static_cast<const int*>(L->Perm);
    const int shares = SHARES;
    team = std::clamp(team, 1, SHARES);
    const int ncols_top = plan.top_cols;
    const size_t longest = plan.work.size() / static_cast<size_t>(SHARES);
    double* y = plan.y.data();
    for (int k = 0; k < n; ++k) y[k] = b[perm[k]];

    const size_t stride = static_cast<size_t>(std::max(ncols_top, 1));
    const bool has_top = !plan.top.empty();
#pragma omp parallel num_threads(team) if (team > 1)
    {
        // Should the run time give fewer threads, each takes several shares.
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        double* tmp = plan.work.data() + static_cast<size_t>(t) * longest;
        const int* own = plan.order.data();
        // Forward: the subtrees at once.
        for (int share = t; share < shares; share += nt) {
            double* mine = plan.updates.data() + static_cast<size_t>(share) * stride;
            for (int c = 0; c < ncols_top; ++c) mine[c] = 0.0;
            const int first = plan.start[static_cast<size_t>(share)], last = plan.start[static_cast<size_t>(share) + 1];
            for (int q = first; q < last; ++q)
                forward(super_of(L, own[q]), y, tmp, plan.top_pos.data(), has_top ? mine : nullptr);
        }
#pragma omp barrier
#pragma omp master
        if (has_top) {
            // The top: the shares' updates in share order, then its supernodes.
            for (int s : plan.top) {
                const Super p = super_of(L, s);
                for (int k = p.k1; k < p.k1 + p.ncol; ++k) {
                    const size_t at = static_cast<size_t>(plan.top_pos[static_cast<size_t>(k)]);
                    double sum = 0.0;
                    for (int m = 0; m < shares; ++m) sum += plan.updates[static_cast<size_t>(m) * stride + at];
                    y[k] -= sum;
                }
            }
            for (int s : plan.top) forward(super_of(L, s), y, tmp, plan.top_pos.data(), nullptr);
            for (auto it = plan.top.rbegin(); it != plan.top.rend(); ++it) backward(super_of(L, *it), y, tmp);
        }
#pragma omp barrier
        // Backward: the subtrees at once.
        for (int share = t; share < shares; share += nt) {
            const int first = plan.start[static_cast<size_t>(share)], last = plan.start[static_cast<size_t>(share) + 1];
            for (int q = last - 1; q >= first; --q) backward(super_of(L, own[q]), y, tmp);
        }
    }
    for (int k = 0; k < n; ++k) x[perm[k]] = y[k];
}

} // namespace sparse_direct
