// The dense top's steps of a team solve (see supernodal_solve.hpp): kept
// apart from the sweeps of the shares and of the top's supernodes.
#pragma once

#include "platform/supernodal_solve.hpp"

namespace sparse_direct {

// Thread t of nt (of the threads that work), for the nv systems of one
// factor in `job` whose plans have a dense top and whose shares' forward
// steps are done: each system's right-hand side of the top into the
// thread's own part of top_rhs, then the thread's rows of x_T := S^-1 r_T
// into the plan's y.  Rows [cols t / nt, cols (t + 1) / nt).
void top_product(const SolveJob* const* job, int nv, int t, int nt);
// Thread t's rows of x_T from y into each x, once every thread's rows of
// the product are done (so no thread still reads b, which may be x).
void top_results(const SolveJob* const* job, int nv, int t, int nt);

} // namespace sparse_direct
