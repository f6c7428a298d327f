#include "core/memory.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace core {

namespace {

double physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0.0;
}

double address_space_limit() {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<double>::infinity();
    return static_cast<double>(lim.rlim_cur);
}

// Size of the process's mappings (the first field of /proc/self/statm, in pages).
double address_space_in_use() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0.0;
    unsigned long long pages = 0;
    const int got = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    return got == 1 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0.0;
}

} // namespace

double MemoryLimits::available() const {
    double a = std::numeric_limits<double>::infinity();
    if (physical > 0.0) a = physical;
    if (std::isfinite(address_limit)) a = std::min(a, std::max(address_limit - address_in_use, 0.0));
    return a;
}

std::string MemoryLimits::describe() const {
    std::string s = physical > 0.0 ? "physical memory " + bytes_text(physical) : "physical memory unknown";
    if (std::isfinite(address_limit))
        s += "; address-space limit " + bytes_text(address_limit) + ", " + bytes_text(address_in_use) +
             " of it in use";
    else
        s += "; no address-space limit";
    return s;
}

MemoryLimits memory_limits() {
    MemoryLimits m;
    m.physical = physical_memory();
    m.address_limit = address_space_limit();
    m.address_in_use = address_space_in_use();
    return m;
}

double start_up_need(double in_use, int threads) {
    const double team = std::max(threads, 1);
    // Per thread a stack (8 MB) and what its first allocations map; and
    // room for the rest of the start-up (the mesh and configuration read).
    constexpr double PER_THREAD = 16e6, REST = 64e6;
    return in_use + (team + 1.0) * BLAS_BUFFER_BYTES + team * PER_THREAD + REST;
}

namespace {

// The threads the run time and the BLAS library start with: the first
// number of OMP_NUM_THREADS, else the cores this process may run on.
int threads_at_start(char** envp) {
    for (char** e = envp; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) != 0) continue;
        char* end = nullptr;
        const long n = std::strtol(*e + 16, &end, 10);
        if (end != *e + 16 && n >= 1) return static_cast<int>(std::min(n, 1L << 20));
        break;
    }
    cpu_set_t mask;
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) >= 1) return CPU_COUNT(&mask);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores >= 1 ? static_cast<int>(cores) : 1;
}

} // namespace

namespace {
// The line of a start refused for want of address space (with its line end;
// C library calls only).
int start_refusal_line(char* line, size_t size, double limit, int threads, double need, double in_use) {
    return std::snprintf(
        line, size,
        "   ***** Address-space limit (ulimit -v) %s: a team of %d thread%s needs about %s to start (the BLAS "
        "library takes a work buffer of %s for each thread and one more; the program and its libraries %s): raise "
        "the limit or lower OMP_NUM_THREADS - Tarno terminating. *****\n",
        bytes_text(limit).c_str(), threads, threads == 1 ? "" : "s", bytes_text(need).c_str(),
        bytes_text(BLAS_BUFFER_BYTES).c_str(), bytes_text(in_use).c_str());
}
} // namespace

std::string blas_buffers_refusal(int threads) {
    const double limit = address_space_limit();
    if (!std::isfinite(limit)) return {};
    const double in_use = address_space_in_use();
    // The library mapped a buffer for each of its threads as it started
    // (in use by now); a team of one takes a second one at its first call,
    // a larger team finds its own.  Each thread of the team then maps its
    // stack and first heap.
    const int team = std::max(threads, 1);
    const double need = in_use + (team == 1 ? BLAS_BUFFER_BYTES : 0.0) + team * 16e6 + 32e6;
    if (need <= limit) return {};
    char line[400];
    const int n = start_refusal_line(line, sizeof line, limit, threads, need, in_use);
    if (n <= 1) return {};
    return std::string(line, static_cast<size_t>(std::min<int>(n, sizeof line - 1) - 1));
}

void refuse_start_without_room(char** envp) {
    const double limit = address_space_limit();
    if (!std::isfinite(limit)) return;
    const int threads = threads_at_start(envp);
    const double in_use = address_space_in_use();
    const double need = start_up_need(in_use, threads);
    if (need <= limit) return;
    char line[400];
    const int n = start_refusal_line(line, sizeof line, limit, threads, need, in_use);
    if (n > 0) {
        [[maybe_unused]] const ssize_t w =
            ::write(STDOUT_FILENO, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
    }
    ::_exit(1);
}

std::string bytes_text(double bytes) {
    if (std::isinf(bytes)) return "unbounded";
    if (!(bytes >= 0.0)) bytes = 0.0;
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    int u = 0;
    double v = bytes;
    while (u < 4 && v >= 999.5) {
        v /= 1000.0;
        ++u;
    }
    char buf[48];
    if (u == 0) std::snprintf(buf, sizeof buf, "%.0f B", v);
    else if (v >= 1e4) std::snprintf(buf, sizeof buf, "%.2e %s", v, units[u]);
    else if (v >= 99.95) std::snprintf(buf, sizeof buf, "%.0f %s", v, units[u]);
    else if (v >= 9.995) std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    else std::snprintf(buf, sizeof buf, "%.2f %s", v, units[u]);
    return buf;
}

} // namespace core
