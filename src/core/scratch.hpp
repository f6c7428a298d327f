// Work storage that lives as long as its thread: a vector grown on demand,
// never shrunk, so a step reuses what the first step allocated.
#pragma once

#include <cstddef>
#include <vector>

namespace core {

// The storage of v with room for at least max(n, 1) entries.
template <typename T>
T* sized(std::vector<T>& v, long n) {
    if (n < 1) n = 1;
    if (static_cast<long>(v.size()) < n) v.resize(static_cast<std::size_t>(n));
    return v.data();
}

} // namespace core
