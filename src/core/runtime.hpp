// Process-wide settings made once at the very start of main, before any
// parallel region: floating-point mode and the BLAS thread count.
#pragma once

namespace core {

// Subnormal results are flushed to zero and subnormal operands read as zero
// (the mode every numerical routine of the system assumes).  Threads created
// afterwards inherit it.
void set_floating_point_mode();
// The BLAS library runs single-threaded: element matrices are small.  The
// OpenMP build of OpenBLAS follows the calling thread's OpenMP default, so
// the main thread's default becomes 1 here; the run time's original default
// is kept and returned by team_size().  Every parallel region of the system
// therefore names its team size: num_threads(parameters::NUM_THREADS).
void set_blas_single_threaded();
// The run time's default maximum thread count, as it was at start-up.
int team_size();
// Both of the above.
void init_runtime();
double wall_time();

} // namespace core
