// Solves with a supernodal Cholesky factor L L' = P A P' on a team of
// threads.  The supernodes form a tree (a supernode's parent holds the first
// row below its diagonal block); the tree is cut into disjoint subtrees, one
// of SHARES groups ("shares") of about equal size, and the supernodes above
// them (the top).  The forward solve runs the shares at the same time, each
// keeping its updates of top rows apart, then the top on one thread; the
// backward solve runs the top first, then the shares.  The threads of a team
// take the shares in turn, so every team size, one thread included, computes
// the same sums in the same order: the same bits.
#pragma once

#include <vector>

#include <cholmod.h>

namespace sparse_direct {

// Shares of a plan: the most threads a solve can use.
constexpr int SHARES = 16;

struct SolvePlan {
    bool made = false;
    std::vector<int> order;        // every share's supernodes in increasing order ...
    std::vector<int> start;        // ... share t's at order[start[t] .. start[t + 1])
    std::vector<int> top;          // the top supernodes in increasing order
    std::vector<int> top_pos;      // per column: its place among the top's columns, or -1
    int top_cols = 0;
    std::vector<double> updates;   // SHARES x top_cols: each share's updates of top rows
    std::vector<double> y;         // n: the permuted right-hand side and solution
    std::vector<double> work;      // SHARES x the longest column below a diagonal block
};

// True when L is a numeric supernodal L L' factor of 32-bit indices that
// solve_supernodal can use.
bool supernodal_usable(const cholmod_factor* L);
// Makes `plan` for L.
void plan_supernodal(const cholmod_factor* L, SolvePlan& plan);
// x := A^-1 b with the factor and a plan made for it, on a team of `team`
// threads (1 to SHARES; b and x of L->n entries, possibly the same array).
void solve_supernodal(const cholmod_factor* L, SolvePlan& plan, const double* b, double* x, int team);

} // namespace sparse_direct
