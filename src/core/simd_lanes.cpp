#include "core/simd_lanes.hpp"

namespace core {

namespace {

int ask_processor() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx2")) return 4;
    return 2;
}

} // namespace

int widest_lanes() {
    static const int widest = ask_processor();
    return widest;
}

bool has_lanes(int w) { return (w == 2 || w == 4 || w == 8) && w <= widest_lanes(); }

int LANES_NOW = 0;

namespace {
// Set before the other files' objects are made, so that none of their
// initialisers finds it unset.
__attribute__((constructor(101))) void set_lanes() { LANES_NOW = widest_lanes(); }
} // namespace

bool force_lanes(int w) {
    if (w == 0) {
        LANES_NOW = widest_lanes();
        return true;
    }
    if (!has_lanes(w)) return false;
    LANES_NOW = w;
    return true;
}

} // namespace core
