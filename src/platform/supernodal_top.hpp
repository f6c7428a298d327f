// The dense top's steps of a team solve (see supernodal_solve.hpp): kept
// apart from the sweeps of the shares and of the top's supernodes.
#pragma once

#include "platform/supernodal_solve.hpp"

namespace sparse_direct {

// Thread t of nt (of the threads that work), for the nv systems of one
// factor in `job` whose plans have a dense top, on rows [cols t / nt,
// cols (t + 1) / nt) of the top: its rows of each system's right-hand side
// of the top r_T into the plan's top_rhs, once the shares' forward steps
// are done (top_rhs_rows); its rows of x_T := S^-1 r_T into the plan's y,
// once every thread's rows of r_T are (top_product); and its rows of x_T
// from y into each x, once no thread reads b (which may be x) any more:
// after the whole r_T (top_results).
void top_rhs_rows(const SolveJob* const* job, int nv, int t, int nt);
void top_product(const SolveJob* const* job, int nv, int t, int nt);
void top_results(const SolveJob* const* job, int nv, int t, int nt);

} // namespace sparse_direct
