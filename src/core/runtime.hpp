// Process-wide settings made once at the very start of main, before any
// parallel region: floating-point mode and the BLAS thread count.
#pragma once

namespace core {

// Subnormal results are flushed to zero and subnormal operands read as zero
// (the mode every numerical routine of the system assumes).  Threads created
// afterwards inherit it.
void set_floating_point_mode();
// The BLAS library runs single-threaded: element matrices are small.
void set_blas_single_threaded();
// Both of the above.
void init_runtime();
double wall_time();

} // namespace core
