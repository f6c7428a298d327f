#include "core/memory.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
