// Solves with a supernodal Cholesky factor L L' = P A P' on a team of
// threads.  The supernodes form a tree (a supernode's parent holds the first
// row below its diagonal block); the tree is cut into disjoint subtrees, one
// of SHARES groups ("shares") of about equal size, and the supernodes above
// them (the top).  The forward solve runs the shares at the same time, each
// keeping its updates of top rows apart, then the top; the backward solve
// runs the top first, then the shares.  The threads of a team take the
// shares in turn.  In the top, a supernode keeps the updates it makes of
// the rows below its diagonal block apart as well, and every supernode
// gathers the updates of its own rows itself, in the order of the
// supernodes that made them: so the top's branches run on several threads
// (a supernode starts once its children are done, forward; once its parent
// is done, backward), and every team size, one thread included, computes the
// same sums in the same order: the same bits.  A solve on one thread keeps
// none of this machinery (no flags, no kept updates to gather): it sweeps
// the supernodes in order, forming the same sums as it goes.  The largest
// supernodes of the top and those above them (the crown) come last forward
// and first backward, each taken by the whole team in blocks of rows or
// columns.  Several systems (each with a
// factor and a plan of its own) may be solved in one team at once, each
// with the arithmetic of a solve of its own.
//
// The dense top.  The top's forward and backward steps together solve
// S x_T = r_T, S = L_TT L_TT' (L_TT: the factor's rows and columns of the
// top), r_T the top's right-hand side less the shares' updates.  A plan
// given the top's inverse (make_top_inverse, use_top_inverse; the solver
// layer makes it once per factorisation, on the first solve that needs it
// of a handle asking for a team, and shares it among the handles of one
// factor; handles asking for one thread keep the sweeps) replaces them by
// one product x_T = S^-1 r_T that the team shares by rows: every thread
// sums the shares' updates into its rows of r_T, takes its rows of the
// product once every thread's rows of r_T are done, and the shares'
// backward steps start once every thread's rows of the product are.  Each
// row's sum runs in a fixed order whatever the team, so every team size
// still gets the same bits; they differ from the sweeps' by rounding only.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <cholmod.h>

namespace sparse_direct {

// Shares of a plan: the most threads a solve can use.
constexpr int SHARES = 16;
static_assert(SHARES <= 32, "a plan keeps the shares a top place reads as bits of one word");
// Rows below a top supernode's diagonal block are shared out on a team in
// chunks of at least this many entries (rows times the supernode's columns).
constexpr long HELP_CHUNK_ENTRIES = 2048;
// Supernodes of the top with this many entries (rows times columns) or
// more are solved by the whole team (see SolvePlan::crown), in blocks of
// CROWN_WIDE.
constexpr long CROWN_ENTRIES = 65536;
// A root of the top (a supernode with no parent) from this many entries on
// joins the crown as well: nothing else can run beside it, so the team's
// threads would only wait for the one that solves it.
constexpr long CROWN_ROOT_ENTRIES = 32768;
// A crown supernode's backward sums take its diagonal block's rows
// CROWN_BLOCK at a time (each block's sum apart, then added in a fixed
// order), on one thread as on a team.
constexpr int CROWN_BLOCK = 32;
// A team takes a crown supernode in blocks of CROWN_WIDE rows (forward) or
// columns (backward), each thread its blocks in turn: a thread reads its
// part of a column as runs of CROWN_WIDE rows at least (runs of four cache
// lines, as narrower blocks would give, keep a core waiting for the memory
// at every column) and the team meets half as often as with CROWN_BLOCK.
constexpr int CROWN_WIDE = 64;
static_assert(CROWN_WIDE % CROWN_BLOCK == 0, "a wide block is whole blocks");
// Right-hand sides of solve_supernodal_columns per pass over the factor.
constexpr int COLUMNS_TOGETHER = 8;

struct SolveJob;

// The top's dense inverse S^-1 (see the head comment): cols x cols, whole
// (both triangles, equal), column after column, rows and columns in the
// order of the top's columns (SolvePlan::top_pos).
struct TopInverse {
    int cols = 0;
    std::vector<double> m;
};

// A top supernode whose rows below its diagonal block are shared out: the
// thread that solved its diagonal block posts them here in chunks of rows,
// and threads of the team with nothing else to do take chunks.  `claim`
// holds the posting's number (bits 40..63), its count of chunks (20..39) and
// the next chunk to take (0..19); a chunk is taken by raising the last with
// the number unchanged, so a thread that looked at an earlier posting takes
// nothing of a later one.
struct HelpSlot {
    std::atomic<unsigned long long> claim{0};
    std::atomic<int> finished{0};  // chunks of the posting done
    // The posting (read only by a thread that took one of its chunks).
    void (*work)(const HelpSlot&, int chunk, int thread) = nullptr;
    const SolveJob* const* job = nullptr;
    int place = 0, rows = 0;  // the top place, rows per chunk
};

struct SolvePlan {
    bool made = false;
    std::vector<int> order;        // every share's supernodes in increasing order ...
    std::vector<int> start;        // ... share t's at order[start[t] .. start[t + 1])
    std::vector<double> share_load;  // per share: its entries of the factor
    std::vector<int> top;          // the top supernodes in increasing order
    std::vector<int> top_pos;      // per column: its place among the top's columns, or -1
    int top_cols = 0;
    std::vector<double> updates;   // SHARES x top_cols: each share's updates of top rows
    // The top places that share t updates (share_top[share_top_start[t] ..
    // share_top_start[t + 1]), increasing), and the shares that update top
    // place a (top_share[top_share_start[a] .. top_share_start[a + 1]),
    // increasing): a share clears and a top row sums only these entries of
    // `updates` (the others stay zero, and adding zero changes no sum).
    std::vector<int> share_top_start, share_top, top_share_start, top_share;
    // Per top place q, the shares whose updates reach its rows
    // (place_share[place_share_start[q] .. place_share_start[q + 1]));
    // per share, the top places whose solutions its rows read
    // (share_place[share_place_start[t] .. share_place_start[t + 1])).
    std::vector<int> place_share_start, place_share, share_place_start, share_place;
    // Per share: the solve that finished its forward step.  A top place
    // waits for the shares it reads, a share's backward step for the top
    // places it reads, instead of the whole team waiting between the parts.
    std::unique_ptr<std::atomic<unsigned>[]> share_done;
    // Per top place: the rows per chunk of its rows below when they are
    // worth sharing out on a team (0: its thread does them all).
    std::vector<int> help_rows;
    // The posts of a team's threads (one each), of the plan that steers
    // the team's first group, and the threads that reached the crown.
    std::unique_ptr<HelpSlot[]> help;
    std::unique_ptr<std::atomic<int>> arrived;
    std::vector<double> y;         // n: the permuted right-hand side and solution
    std::vector<double> work;      // SHARES x the longest supernode column
    // The top as a tree, by place q in `top`: the parent's place (-1 for a
    // root), the number of children, the top's leaves (no child in the
    // top), and where supernode q's updates of the rows below its diagonal
    // block are kept (below_at[q] .. in `below`).
    std::vector<int> top_parent, top_children, top_leaves;
    std::vector<long> below_at;
    std::vector<double> below;
    // The updates that reach supernode q's rows: entries pull_start[q] ..
    // pull_start[q + 1] - 1, each the place c of the supernode that made
    // them (increasing) and its run of rows below its diagonal block
    // (pull_first, pull_count) that falls into q's columns.
    std::vector<int> pull_start, pull_from, pull_first, pull_count;
    // Per top place: children still to finish in the forward solve, and how
    // far solve number k has come there (2k - 1 once a root's forward step
    // is done, 2k once the place's backward step is done).
    std::unique_ptr<std::atomic<int>[]> pending;
    std::unique_ptr<std::atomic<unsigned>[]> done;
    unsigned solves = 0;
    // The crown: the top's supernodes of crown_entries entries or more and
    // every supernode above them.  The whole team takes each of them in
    // turn, in blocks of CROWN_WIDE rows (forward: each row takes its terms
    // in the order of a sweep of its own) and columns (backward: each
    // column's sum in a fixed order of blocks of CROWN_BLOCK rows), whatever
    // the team size.
    std::vector<int> crown;          // top places, increasing
    std::vector<int> crown_of;       // per top place: its entry in `crown`, or -1
    std::vector<int> crown_flag_at;  // per entry: its first block's flag (room for blocks of CROWN_BLOCK)
    // The threads of each entry on a team of nt (1 to SHARES): entry ci's
    // are crown_first[(nt - 1) * crown.size() + ci] and the next ones, as
    // many as crown_count says there.  A root takes the whole team; below
    // it the branches share the team's threads out and run side by side.
    std::vector<int> crown_first, crown_count;
    // Per block of CROWN_WIDE (forward: the diagonal's, then those below;
    // backward: the diagonal's), the solve that finished it.
    std::unique_ptr<std::atomic<unsigned>[]> block_forward, block_backward;
    // Workspace of solve_supernodal_columns: the permuted right-hand sides
    // and solutions, for as many columns as the widest solve so far, and
    // the work columns of one supernode for COLUMNS_TOGETHER of them.
    std::vector<double> y_cols, work_cols;
    int longest_rows = -1;   // the most rows of a supernode (-1: not yet counted)
    // The rows below each supernode's diagonal block as runs of consecutive
    // rows (counted with longest_rows): supernode s's runs are run_row[r],
    // run_first[r], run_count[r] for r from run_start[s] to run_start[s + 1]
    // - 1, each its first row, its first place among the rows below and
    // its length.  Rows the ordering numbered together (a separator's) lie
    // in one run, which solve_supernodal_columns moves whole between the
    // solutions and the work columns.
    std::vector<int> run_start, run_row, run_first, run_count;
    // The dense top (nullptr: the top's sweeps), the column of each top
    // place, the top's right-hand side and the rows of its product (2 x
    // top_cols), and the threads whose rows of the right-hand side and of
    // the product are done in this solve.
    std::shared_ptr<const TopInverse> top_inverse;
    std::vector<int> top_col;
    std::vector<double> top_rhs;
    std::unique_ptr<std::atomic<int>> top_rhs_done, top_rows_done;
    // A solve on one thread (see solve_group_alone).  alone_sums: two
    // columns of top_cols, the sums of the shares' updates of each top row
    // so far (in share order), then one share's updates of the rows whose
    // sums an earlier share began (zero between shares).  Per supernode
    // outside the top: how many of the rows below its diagonal block lie
    // outside the top (those come first; -1 where they do not), and where
    // each of the others takes its updates in alone_sums (alone_slot from
    // alone_slot_start[s]: the sums where the supernode's share is the
    // first to update the row, else the share's column).  Per share, the
    // top places whose share's column it adds to the sums once it is done
    // (alone_fold from alone_fold_start[t], increasing).
    std::vector<int> rows_outside_top, alone_slot_start, alone_slot, alone_fold_start, alone_fold;
    std::vector<double> alone_sums;
};

// One system of a joint solve: x := A^-1 b with factor L and its plan.
struct SolveJob {
    const cholmod_factor* L;
    SolvePlan* plan;
    const double* b;
    double* x;
};

// True when L is a numeric supernodal L L' factor of 32-bit indices that
// solve_supernodal can use.
bool supernodal_usable(const cholmod_factor* L);
// Makes `plan` for L, with the supernodes of `crown_entries` entries or more
// (roots of the top: CROWN_ROOT_ENTRIES, or crown_entries when smaller)
// in the crown.
// With dense_parts > 0 the tree is cut for a dense top instead: into the
// top and at most dense_parts shares, the cut that a team of dense_parts
// threads would solve soonest with the top's inverse (the plan is still
// one for every team size).
void plan_supernodal(const cholmod_factor* L, SolvePlan& plan, long crown_entries = CROWN_ENTRIES,
                     int dense_parts = 0);
// The dense top is made only while S^-1 holds no more entries than the
// factor (so it at most doubles the memory of the solves, and a product
// with it reads no more than the sweeps of the whole factor do) and no
// more than TOP_INVERSE_MOST entries (16 MB: at most 1448 columns, whose
// inverse takes some 1 GFlop to make), and only for a top of at least
// TOP_INVERSE_LEAST columns (below that the top's sweeps cost next to
// nothing).  Other factors keep the top's sweeps.
constexpr long TOP_INVERSE_MOST = 1L << 21;
constexpr int TOP_INVERSE_LEAST = 16;
// The shares of a plan made for a dense top: one per thread of a team of
// eight (the teams the machines run).
constexpr int DENSE_TOP_PARTS = 8;
// Whether L's top under `plan` gets the dense form (the rule above).
bool top_inverse_fits(const cholmod_factor* L, const SolvePlan& plan);
// S^-1 of L's top under `plan` (plan_supernodal made it for L), on the
// calling thread; nullptr when the rule refuses it or S's factor block
// cannot be inverted.  Every call on one factor gives the same bits.
std::shared_ptr<const TopInverse> make_top_inverse(const cholmod_factor* L, const SolvePlan& plan);
// Solves through `plan` take the top through `inverse` (made for the
// plan's factor; nullptr: the top's sweeps again).
void use_top_inverse(SolvePlan& plan, std::shared_ptr<const TopInverse> inverse);
// x := A^-1 b with the factor and a plan made for it, on a team of `team`
// threads (1 to SHARES; b and x of L->n entries, possibly the same array).
void solve_supernodal(const cholmod_factor* L, SolvePlan& plan, const double* b, double* x, int team);
// The systems of `jobs` (count of them, each plan made for its factor, no
// plan twice) in one team of `team` threads: each result has the bits of
// solve_supernodal on that system alone.
void solve_supernodal_jobs(const SolveJob* jobs, int count, int team);
// The same in two parts, for a team that is already running: the calling
// thread alone starts the solves (begin_supernodal_jobs), then every thread
// of the team calls solve_supernodal_jobs_in_team with the same jobs (up to
// SHARES threads share the work, any others wait with them); the results
// are complete once the team has passed a barrier after it.  Systems of one
// factor go through it together, up to four at a time (u, v and w of a
// velocity read the factor once); outside a team the caller does all the
// work, in the same groups.
void begin_supernodal_jobs(const SolveJob* jobs, int count);
void solve_supernodal_jobs_in_team(const SolveJob* jobs, int count);
// x := A^-1 b for `ncols` right-hand sides at once (b and x hold them one
// after the other, L->n apart; they may be the same array), on the calling
// thread: supernode after supernode, the factor read once for every
// COLUMNS_TOGETHER columns.  Each column gets the same bits whatever the
// number of columns solved with it, and agrees with solve_supernodal to
// rounding (the top's updates are summed in another order there).  Needs no
// plan made for L, and sweeps the top even where the plan has a dense one;
// the workspace grows once for the widest solve.
void solve_supernodal_columns(const cholmod_factor* L, SolvePlan& plan, const double* b, double* x, int ncols);

} // namespace sparse_direct
