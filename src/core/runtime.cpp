#include "core/runtime.hpp"

#include <omp.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

extern "C" void openblas_set_num_threads(int);

namespace core {

void set_floating_point_mode() {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

void set_blas_single_threaded() { openblas_set_num_threads(1); }

void init_runtime() {
    set_floating_point_mode();
    set_blas_single_threaded();
}

double wall_time() { return omp_get_wtime(); }

} // namespace core
