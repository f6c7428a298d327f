// 1-based views of the caller's arrays, used inside the Arnoldi routines so
// that indices read like those of the algorithm descriptions.  With
// TARNO_BOUNDS_CHECK every access is checked against the extent the routine
// was given.
#pragma once

#include <array>
#include <string_view>

#include "core/array.hpp"

namespace arpack::detail {

inline void check_index([[maybe_unused]] int dim, [[maybe_unused]] long i, [[maybe_unused]] long hi) {
#ifdef TARNO_BOUNDS_CHECK
    if (i < 1 || i > hi) core::array_bounds_failure(dim, i, 1, hi);
#endif
}

template <typename T>
struct vec {
    T* p;
    long n;
    T& operator()(long i) const {
        check_index(1, i, n);
        return p[i - 1];
    }
    // Address of element i (i may be one past the end only for empty ranges).
    T* at(long i) const {
        check_index(1, i, n + 1);
        return p + (i - 1);
    }
};

template <typename T>
struct mat {
    T* p;
    long ld;
    long cols;
    T& operator()(long i, long j) const {
        check_index(1, i, ld);
        check_index(2, j, cols);
        return p[(j - 1) * ld + (i - 1)];
    }
    T* at(long i, long j) const {
        check_index(1, i, ld);
        check_index(2, j, cols);
        return p + ((j - 1) * ld + (i - 1));
    }
};

using dvec = vec<double>;
using ivec = vec<int>;
using dmat = mat<double>;

// The two characters of a sort or selection key (blanks for missing ones).
inline std::array<char, 2> key2(std::string_view s) {
    return {s.size() > 0 ? s[0] : ' ', s.size() > 1 ? s[1] : ' '};
}
inline bool is_key(std::string_view s, const char* k) {
    auto a = key2(s);
    return a[0] == k[0] && a[1] == k[1];
}
inline bool is_which(std::string_view s) {
    return is_key(s, "LM") || is_key(s, "SM") || is_key(s, "LR") || is_key(s, "SR") || is_key(s, "LI") ||
           is_key(s, "SI");
}
inline char first_char(std::string_view s) { return s.empty() ? ' ' : s[0]; }

} // namespace arpack::detail
