// The iterative path of hexahedral runs: the pressure, velocity and scalar
// systems of the full (not condensed) discretisation solved by
// preconditioned conjugate gradients on the sum-factorised operators
// (hex_operator.hpp), with no element matrices and no factors.  The
// pressure takes two-level overlapping Schwarz (hex_schwarz.hpp; algebraic
// multigrid on its low-order-refined matrix where that cannot be had or is
// asked for, point Jacobi where neither can), the Helmholtz systems each
// element's block inverted by fast diagonalisation (hex_fdm.hpp; point
// Jacobi where the blocks cannot be had).  A pressure solve starts from the
// projection of its right-hand side onto the last solutions of its system,
// a Helmholtz solve from the step's extrapolated estimate.  The solves stop
// at the relative residuals of gvar_ptol and gvar_vtol, or at the larger
// of the bounds rounding sets: for the iterate (eps N ||diag(A) x|| / 4)
// and, where the step gives the magnitudes that formed the pressure's
// right-hand side, for that (eps ||m|| / 32).
//
// Which path a run takes is decided at INIT (choose_path) from the setting
// gvar_solve3d (parameters::SOLVE3D) and the memory both paths need.
#pragma once

#include <string>
#include <vector>

#include "core/array.hpp"

namespace hex_solve {

// INIT's decision: the path and the one line that says why.
struct PathChoice {
    bool iterative = false;
    double direct_bytes = 0.0, iterative_bytes = 0.0;
    std::string line;
};
// For a hexahedral run: direct where the setting says so, or (auto) where
// the direct path's factors fit in the memory available and the mesh has
// fewer elements than iterative_from_elements(N), from which the iterative
// path was measured as fast per step; iterative otherwise.  Other runs
// always take the direct path (with an empty line).
PathChoice choose_path(double direct_bytes, double available_bytes);
// The fewest elements from which the iterative path is as fast per step as
// the direct one at order n (200 at N 6, falling with the sixth power
// of N).
long iterative_from_elements(int n);
// The memory the iterative path needs at INIT and while stepping.
double iterative_memory_need();

// The iterative path is built (the last INIT took it).
bool ACTIVE();
// Asked for by INIT for the next operator build (set by INIT from its
// choice, read by the operator set-up).
extern bool BUILD_ITERATIVE;
// The pressure's preconditioner: two-level overlapping Schwarz on the
// extended elements (hex_schwarz.hpp), algebraic multigrid on the
// low-order-refined matrix, or p-multigrid over the orders N, about N / 2
// and the vertex level (hex_pmg.hpp); p-multigrid unless changed before
// INIT (Schwarz on elements of 3 nodes a side, which have no middle order).
// p-multigrid falls back to Schwarz (to the multigrid beyond 8 nodes a
// side), Schwarz to multigrid, multigrid to point Jacobi where one cannot
// be had.
enum class PressurePreconditioner { schwarz, multigrid, pmg };
extern PressurePreconditioner PRESSURE_PRECONDITIONER;
// The velocity's and scalar's preconditioner (one process; across
// processes the element blocks): two-level overlapping Schwarz at the
// system's Helmholtz constant (hex_schwarz.hpp), the same without its
// vertex level, the element blocks with the vertex level, the element
// blocks alone (hex_fdm.hpp), or (automatic, unless changed before INIT)
// Schwarz where diffusion across the elements outweighs the mass on their
// scale and the blocks elsewhere.  Each falls back to the element blocks,
// and those to point Jacobi, where it cannot be had.
enum class HelmholtzPreconditioner { automatic, schwarz, schwarz_local, blocks_coarse, blocks };
extern HelmholtzPreconditioner HELMHOLTZ_PRECONDITIONER;
// The kind HELMHOLTZ_PRECONDITIONER gives a system of constant h on
// elements whose largest sides squared average side_squared (automatic:
// Schwarz or the blocks, by h side_squared).
HelmholtzPreconditioner helmholtz_choice(double h, double side_squared);
// The most iterations of a pressure solve (2000) and of a Helmholtz solve
// (500), or those gvar_ptol and gvar_vtol give; a solve that stops there is
// reported with a warning line and counted, and the step goes on with the
// iterate it reached.
extern int& PRESSURE_ITERATION_LIMIT;
extern int& HELMHOLTZ_ITERATION_LIMIT;

// The pressure solves also end at their right-hand side's rounding bound
// where the step gives it (true unless changed: false leaves the
// tolerance and the iterate's bound alone, for comparison).
extern bool RHS_ROUNDING_BOUND;

// Builds the operators, numberings, preconditioners and projection from
// the mesh, WE, the counts and the symmetry rows; prints its lines.
void BUILD();
// Releases all of it (the direct path's INIT, or a failed one).
void RELEASE();
// After a change of DT or RKV: only the constants change; the Helmholtz
// preconditioners follow them.
void UPDATE_CONSTANTS();

// The pressure: RHS and P over the p numbering (Dirichlet entries of P
// kept); a pressure without a fixed level takes the level the direct path's
// bordered system gives.  RHS_SIZE, when given (the size of RHS), holds per
// entry the sum of the magnitudes of the terms that formed it: the solve
// also ends once its residual lies within the rounding those leave in RHS.
void SOLVE_PRESSURE(core::View1<const double> RHS, core::View1<double> P, core::View1<const double> RHS_SIZE = {});
// A Helmholtz system of VAR (1 u, 2 v, 3 w, 4 s) at time order ORDER (0 the
// full order): RHS 1-based over the numbering; X's Dirichlet entries read,
// its other entries written (held symmetry rows zero).
void SOLVE_HELMHOLTZ(int VAR, const double* RHS, core::View1<double> X, int ORDER);

// Iteration counts of each solve kind (0 pressure, 1 velocity, 2 scalar)
// since the last reset, for the step timing.
struct SolveCounts {
    long solves = 0, iterations = 0, largest = 0, failures = 0;
    double precond_seconds = 0.0, seconds = 0.0;
};
const SolveCounts& counts(int kind);
void reset_counts();
// The distinct numberings the velocity systems hold (0 when the path is
// not active): 1 where u, v and w agree in their dofs and fixed rows.
int velocity_numberings();
// The bytes this process holds for the systems: their numberings, the
// maps and exchange plans of their parts, the vectors of the solves and
// their projections (not the preconditioners' own).
std::size_t held_bytes();
// The timing lines of the iterative solves (none when the path is not
// active or nothing was solved); across processes a last line gives the
// most any process holds of held_bytes() (every process calls it).
std::vector<std::string> timing_lines();

}  // namespace hex_solve
