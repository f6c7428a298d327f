#include "core/runtime.hpp"

#include <omp.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/parameters.hpp"

extern "C" void openblas_set_num_threads(int);

namespace core {

long MIN_WORK_PER_THREAD = 2000;
bool FOLLOW_MACHINE_LOAD = true;

namespace {
int free_cores = 1 << 30;  // no count yet: no limit
}

void follow_machine_load() {
    if (!FOLLOW_MACHINE_LOAD) {
        free_cores = 1 << 30;
        return;
    }
    // The fourth field of the kernel's load line: runnable threads / all threads,
    // the calling thread included.
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return;
    double l1 = 0.0, l5 = 0.0, l15 = 0.0;
    long running = 0, total = 0;
    const int got = std::fscanf(f, "%lf %lf %lf %ld/%ld", &l1, &l5, &l15, &running, &total);
    std::fclose(f);
    if (got != 5) return;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 1) return;
    const long others = std::max(running - 1, 0L);
    free_cores = static_cast<int>(std::clamp(cores - others, 1L, cores));
}

void prepare_thread_environment(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
    // Threads that spin while they wait take the cores from the threads that
    // work whenever other processes share the machine.
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    if (argv != nullptr && argv[0] != nullptr) execv("/proc/self/exe", argv);
    // No restart: the run goes on with the run time's own policy.
}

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
    // A region opened inside a team's thread runs on that thread alone.
    omp_set_max_active_levels(1);
}

double wall_time() { return omp_get_wtime(); }

int team_limit() {
    if (omp_in_parallel()) return 1;
    return std::max(std::min(parameters::NUM_THREADS, free_cores), 1);
}

int team_for(long work) {
    const long most = team_limit();
    const long per = std::max(MIN_WORK_PER_THREAD, 1L);
    return static_cast<int>(std::clamp(work / per, 1L, most));
}

} // namespace core
