// Little-endian byte images of the items of the restart files, and exact
// reads and writes of byte blocks on a C stream.  Independent of the byte
// order of the machine.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace saveload::stream {

inline void put_i32(unsigned char* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(u >> (8 * k));
}
inline void put_f64(unsigned char* p, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(u >> (8 * k));
}
inline std::int32_t get_i32(const unsigned char* p) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    return static_cast<std::int32_t>(u);
}
inline double get_f64(const unsigned char* p) {
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(p[k]) << (8 * k);
    return std::bit_cast<double>(u);
}

// A block of bytes built item by item and written in one piece.
class Block {
public:
    void clear() { b_.clear(); }
    void reserve(std::size_t n) { b_.reserve(n); }
    void i32(std::int32_t v) {
        const std::size_t at = grow(4);
        put_i32(b_.data() + at, v);
    }
    void f64(double v) {
        const std::size_t at = grow(8);
        put_f64(b_.data() + at, v);
    }
    void text(const char* s, std::size_t n) {
        const std::size_t at = grow(n);
        std::memcpy(b_.data() + at, s, n);
    }
    // True when every byte reached the stream.
    bool write(std::FILE* f) const {
        return b_.empty() || std::fwrite(b_.data(), 1, b_.size(), f) == b_.size();
    }
    std::size_t size() const { return b_.size(); }

private:
    std::size_t grow(std::size_t n) {
        const std::size_t at = b_.size();
        b_.resize(at + n);
        return at;
    }
    std::vector<unsigned char> b_;
};

// Reads exactly n bytes into buf (resized); false when the stream ends first.
inline bool read_bytes(std::FILE* f, std::vector<unsigned char>& buf, std::size_t n) {
    buf.resize(n);
    return n == 0 || std::fread(buf.data(), 1, n, f) == n;
}

} // namespace saveload::stream
