// Sparse direct solver layer: analysis, factorisation and solves of the
// condensed boundary systems, over CHOLMOD (positive-definite matrices) and
// UMFPACK (symmetric indefinite and structurally symmetric matrices).
//
// Calling form.  One routine with sixteen arguments, in this order:
//   pt      64 signed 64-bit words, all 0 before the first call on a matrix;
//           the layer keeps its factorisation object for the matrix there and
//           the caller never touches them
//   maxfct  number of factorisations kept under pt (must be 1)
//   mnum    which of them the call uses (must be 1)
//   mtype   matrix type, see below
//   phase   what to do, see below
//   n       order of the system
//   a, ia, ja  the matrix in 1-based compressed rows: ia holds n + 1 row
//           starts (ia[0] = 1), ja the column numbers (strictly increasing
//           within each row), a the values
//   perm    permutation argument, never read
//   nrhs    number of right-hand sides: 1, or in phase 33 any count >= 1
//           (b and x then hold them one after the other, n apart)
//   iparm   64 settings, entry k at iparm[k - 1]
//   msglvl  message level; the layer never prints, whatever it says
//   b, x    right-hand side (kept) and solution (phase 33 only)
//   error   result code, see below
//
// Matrix types: 2 real symmetric positive definite, -2 real symmetric
// indefinite (both given as the upper triangle, diagonal included), 1 real
// structurally symmetric (all entries).  Type 2 is factorised as a true L L'
// (an indefinite matrix fails with code -4 rather than being factorised some
// other way), with nested-dissection ordering; types -2 and 1 by an LU
// factorisation with pivoting.  A type-1 matrix of order n >= 3 bordered
// the way a pressure system without given values is (its last row holds 1
// in its last two columns and 0 in every other, every other row holds the
// last column) is solved instead by block elimination through the true
// L L' of its leading block of order n - 2 when that block is positive
// definite: half the entries and work of the LU factorisation.
//
// Phases: 11 analysis; 22 numerical factorisation with the values of this
// call (the pattern must be the analysed one); 12 both; 33 one solve, x = A^-1 b,
// b unchanged (with several right-hand sides they are solved together on the
// calling thread when the factor allows it, each block of the factor read
// once for all of them; the results agree with single solves to rounding);
// 0 release everything held under pt (pt becomes usable for a
// fresh phase 11).  Any other phase returns -1.  A matrix of order 0 is a
// trivial success in every phase.
//
// Settings read: iparm(2) the fill-reducing ordering (0 minimum degree, 2 nested
// dissection with several separators tried at every level, one ordering per
// pattern, others the library default).  Settings written: iparm(18), the
// number of entries of the factors, after every successful 12 or 22.
// iparm(3), the thread count, bounds the team of a solve through a Cholesky
// factor (the positive-definite type and the bordered form), which the layer
// runs itself; the libraries run on the calling thread, and the layer never
// changes the process-wide BLAS thread count.  A handle whose iparm(3)
// asks for two or more threads, of a factor worth a team, takes the
// separators above the factor's subtrees (its top) in such solves through
// their dense inverse when supernodal_solve.hpp's rule allows it (the
// inverse made by the first such solve after a factorisation, shared by
// the handles of one factor), on whatever team the solve runs, with the
// same bits on every one; handles asking for one thread, and every solve of
// several right-hand sides at once, sweep the top.  The other settings the system passes (refinement steps,
// pivot perturbation, one-by-one or two-by-two pivots of indefinite
// matrices) need no counterpart: the LU types use threshold partial
// pivoting whatever they say.
//
// Error codes: 0 success; -1 input inconsistent (bad phase, type or counts,
// 22 or 33 before an analysis, type differing from the analysis, row starts
// not increasing, column out of range or not increasing within its row, an
// entry below the diagonal of a symmetric type, 22 with another pattern);
// -2 out of memory; -3 ordering or analysis failure; -4 zero pivot, not
// positive definite or singular; -5 any other failure.
//
// Threads: all state of a matrix lives in the object referred to by its pt
// (its own library settings, statistics and solve workspace); nothing is
// global.  Calls on different pt arrays may run at the same time; one pt is
// never used by two threads at once.  Only the fill-reducing orderings of
// the analyses run one at a time (the ordering library keeps global state);
// the results never depend on how calls on different handles overlap.
// Phase 33 allocates nothing once the first solve has set up the handle's
// workspace.
#pragma once

#include <cstdint>
#include <functional>

namespace sparse_direct {

constexpr int PHASE_RELEASE = 0;
constexpr int PHASE_ANALYSE = 11;
constexpr int PHASE_ANALYSE_FACTORISE = 12;
constexpr int PHASE_FACTORISE = 22;
constexpr int PHASE_SOLVE = 33;

constexpr int TYPE_SPD = 2;
constexpr int TYPE_SYMMETRIC_INDEFINITE = -2;
constexpr int TYPE_STRUCTURALLY_SYMMETRIC = 1;

constexpr int ERR_INPUT = -1;
constexpr int ERR_MEMORY = -2;
constexpr int ERR_ORDERING = -3;
constexpr int ERR_ZERO_PIVOT = -4;
constexpr int ERR_INTERNAL = -5;

constexpr int PT_SIZE = 64;
constexpr int IPARM_SIZE = 64;

using entry_fn = void (*)(std::int64_t* pt, const int& maxfct, const int& mnum, const int& mtype,
                          const int& phase, const int& n, const double* a, const int* ia,
                          const int* ja, int* perm, const int& nrhs, int* iparm,
                          const int& msglvl, double* b, double* x, int& error);

// The layer's own implementation of the calling form above.
void run_phase(std::int64_t* pt, const int& maxfct, const int& mnum, const int& mtype,
               const int& phase, const int& n, const double* a, const int* ia, const int* ja,
               int* perm, const int& nrhs, int* iparm, const int& msglvl, double* b, double* x,
               int& error);

// Every caller reaches the solver through this pointer (run_phase unless a
// test has put a scripted stand-in there).
extern entry_fn solver_entry;

// Phase 22 (after phase 11) of a positive-definite system whose values and
// columns the caller has no use for once it is factorised.  The layer takes
// the values into the factor's own order and its copy of the pattern goes
// (as by release_matrix_copies); then `release` runs, in which the caller
// frees its values and columns (its row starts stay), and the factorisation
// proceeds from the layer's copy, which goes afterwards.  So the matrix is
// held once, not twice, beside the factor being made.  Should the
// factorisation fail, `restore` is called for storage of `nnz` values and
// columns, which get the caller's matrix back before the error is returned,
// so that the caller's fallbacks find it as it was.  A handle without a
// supernodal factor of its own is factorised as by phase 22, and `release`
// is not called.  Returns 0 or an error code of phase 22.
int factorise_releasing_values(std::int64_t* pt, int n, const double* a, const int* ia, const int* ja, int* iparm,
                               const std::function<void()>& release,
                               const std::function<void(int nnz, double*& values, int*& columns)>& restore);

// Makes `to` (released first) a second handle of the positive-definite
// factorisation held under `from`, for a matrix equal to from's in pattern
// and values: the factor is shared, each handle keeps its own solve
// workspace, so the two may solve at the same time.  A later analysis or
// factorisation through either handle leaves the other unchanged.  Returns
// 0, or -1 when `from` holds no positive-definite factorisation (then `to`
// is unchanged).
int share_factorisation(const std::int64_t* from, std::int64_t* to);
// True when the handles hold one factorisation (the same handle, or one
// made a second handle of the other's by share_factorisation).
bool same_factorisation(const std::int64_t* a, const std::int64_t* b);

// Whether solves (phase 33) through handle pt read the matrix passed to
// them: false for a factorisation of this layer whose solves go through a
// Cholesky factor (positive definite, or the bordered form), true otherwise
// (LU factorisations, no factorisation, a scripted stand-in).
bool solves_read_matrix(const std::int64_t* pt);
// Frees what a handle whose solves do not read the matrix (see
// solves_read_matrix) keeps of it only to factorise it again: its copy of
// the pattern and, in the bordered form, of the leading block.  Solves are
// unchanged; a later factorisation (phase 22) through the handle is refused
// with ERR_INPUT (a new analysis starts afresh).  Nothing for other handles.
void release_matrix_copies(std::int64_t* pt);

// One system of solve_jointly: handle pt (factorised with type mtype),
// order n, settings iparm, right-hand side b and solution x (distinct).
struct JointSolve {
    std::int64_t* pt;
    int mtype;
    int n;
    const int* iparm;
    const double* b;
    double* x;
};

// Phase 33 of `count` systems (at most 8), x := A^-1 b for each: the solves
// through Cholesky factors (the positive-definite type and the bordered
// form) of distinct handles run in one team, each with the bits of a solve
// of its own; the others run one after the other.  Returns 0, or the error
// code of the first solve that fails.
int solve_jointly(const JointSolve* systems, int count);
// The team solve_jointly runs on: the smallest thread count of the
// systems' settings, bounded by their size and the free cores.
int joint_team(const JointSolve* systems, int count);
// solve_jointly as work of a team that is already running: every thread of
// the team calls it with the same arguments and gets the same result; the
// solutions are complete when it returns.  Outside a team the caller does
// all the work.
int solve_jointly_in_team(const JointSolve* systems, int count);
// The plans of a joint solve made ahead of its right-hand sides, so that
// the team need not meet for them: plan_joint_solve fills one on one
// thread of the team, reading neither b nor x of the systems, and once
// every thread has passed a barrier after it each calls
// solve_planned_in_team with the same arguments: solve_jointly_in_team's
// work and result, with the same bits.  The caller keeps it (no storage
// is allocated) and makes it again for every solve.
struct JointPlan {
    alignas(16) unsigned char state[512];
};
void plan_joint_solve(const JointSolve* systems, int count, JointPlan& plan);
int solve_planned_in_team(const JointSolve* systems, int count, const JointPlan& plan);

// The team on which the solves of handles that ask for one thread (their
// fields' solves are tasks of a step) take their turns, one task after the
// other; 1, the default, when the tasks run side by side, one per thread.
// With 2 or more such handles take the dense top of their factors as the
// handles that ask for a team do: the setting, not the team a solve gets,
// decides, so that a run repeated with the same setting gets the same bits.
// Read by every solve that chooses its plan; set it before the solves.
void set_turn_team(int team);

// While one of these lives (anywhere in the process), the analyses made are
// taken to run side by side, in an order that depends on the threads'
// timing: their orderings serve no pattern but their own, so that every
// system gets the same ordering (and its solves the same bits) whatever
// the team and the order.  Builds that factorise several fields at once
// hold one for the whole build, also on a team of one thread.
struct side_by_side_analyses {
    side_by_side_analyses();
    ~side_by_side_analyses();
    side_by_side_analyses(const side_by_side_analyses&) = delete;
    side_by_side_analyses& operator=(const side_by_side_analyses&) = delete;
};

// While one of these lives on the calling thread, the analyses of
// positive-definite systems on that thread (phases 11 and 12, and the
// leading block of the bordered form) take GROUP[k] (>= 0) as the group of
// row k of a matrix of order at most COUNT: the fill-reducing ordering then
// dissects the graph of the groups, each group's rows kept together, and of
// several such orderings keeps the one whose factor has the fewest entries.
// For condensed systems of 3D meshes, grouped by the mesh's faces, edges and
// vertices, this takes a small fraction of the time of an ordering of the
// rows, for factors no larger.  Groups that do not halve the row count are
// ignored.  The ordering is still a function of the pattern and the groups
// alone (kept per pattern and groups).  The groups are read, not copied,
// while it lives; nested ones restore the outer groups.
struct ordering_groups {
    ordering_groups(const int* GROUP, int COUNT);
    ~ordering_groups();
    ordering_groups(const ordering_groups&) = delete;
    ordering_groups& operator=(const ordering_groups&) = delete;

private:
    const int* saved_;
    int saved_count_;
};

// Number of factorisation objects alive (for leak checks in tests).
long live_objects();

} // namespace sparse_direct
