// Shared helpers of the interpolation routines.  Preconditions that no input
// of the program can break (equal abscissae, empty tables, arrays shorter than
// their sizes) are checked in the checked build only, where a failure aborts
// with a message.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "core/array.hpp"

namespace interpolation::detail {

#ifdef TARNO_BOUNDS_CHECK
[[noreturn]] inline void precondition_failure(const char* routine, const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "precondition failed in %s: %s\n", routine, what);
    std::fflush(stderr);
    std::abort();
}
#define INTERP_REQUIRE(cond, routine, what) \
    do { if (!(cond)) ::interpolation::detail::precondition_failure(routine, what); } while (0)
#else
#define INTERP_REQUIRE(cond, routine, what) do { } while (0)
#endif

// The same view renumbered from 1.
template <typename T>
core::View1<T> from_one(core::View1<T> v) {
    return core::View1<T>(v.data(), v.size(), v.stride(), 1);
}

} // namespace interpolation::detail
