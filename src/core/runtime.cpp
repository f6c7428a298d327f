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

void set_blas_single_threaded() {
    // The OpenMP build of OpenBLAS also lowers the run time's default team
    // size when it is told to use one thread; the default is restored so that
    // the system's own parallel regions keep it.
    const int team = omp_get_max_threads();
    openblas_set_num_threads(1);
    omp_set_num_threads(team);
}

void init_runtime() {
    set_floating_point_mode();
    set_blas_single_threaded();
}

double wall_time() { return omp_get_wtime(); }

} // namespace core
