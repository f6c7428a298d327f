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

namespace {
int default_team = 0;
}

int team_size() { return default_team > 0 ? default_team : omp_get_max_threads(); }

void set_blas_single_threaded() {
    // OpenBLAS (OpenMP build) uses as many threads as the caller's OpenMP
    // default and lowers that default to 1 here, which is what keeps every
    // BLAS call outside our own parallel regions single-threaded.
    if (default_team == 0) default_team = omp_get_max_threads();
    openblas_set_num_threads(1);
}

void init_runtime() {
    set_floating_point_mode();
    set_blas_single_threaded();
}

double wall_time() { return omp_get_wtime(); }

} // namespace core
