#pragma once
// The program's one hash: 64-bit FNV-1a over bytes (offset basis
// 14695981039346656037, prime 1099511628211).  Its values are kept in
// stored files (the base-flow checksum of an Arnoldi checkpoint), so they
// must never change.  Keys of in-memory tables hash with it too.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace core {

inline constexpr std::uint64_t FNV_OFFSET_BASIS = 14695981039346656037ULL;
inline constexpr std::uint64_t FNV_PRIME = 1099511628211ULL;

// A hash fed piece by piece: the bytes of each piece in memory order, so
// that feeding a sequence in parts gives the hash of the whole.
class Fnv1a {
public:
    Fnv1a& bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * FNV_PRIME;
        return *this;
    }
    constexpr Fnv1a& text(std::string_view s) {
        for (const char c : s) h_ = (h_ ^ static_cast<unsigned char>(c)) * FNV_PRIME;
        return *this;
    }
    // The bytes of one value (of a type without padding bytes).
    template <class T>
    Fnv1a& value(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>, "a value is hashed by its bytes");
        return bytes(&v, sizeof v);
    }
    // An array's element count (as long long) and then its elements.
    template <class A>
    Fnv1a& array(const A& a) {
        const long long n = a.size();
        bytes(&n, sizeof n);
        if (n > 0) bytes(a.data(), static_cast<std::size_t>(n) * sizeof(*a.data()));
        return *this;
    }
    constexpr std::uint64_t get() const { return h_; }

private:
    std::uint64_t h_ = FNV_OFFSET_BASIS;
};

inline std::uint64_t fnv1a_64(const void* p, std::size_t n) { return Fnv1a().bytes(p, n).get(); }
constexpr std::uint64_t fnv1a_64(std::string_view s) { return Fnv1a().text(s).get(); }

} // namespace core
