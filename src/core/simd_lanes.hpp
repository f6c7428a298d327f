#pragma once
// Vectors of W doubles (W = 2, 4, 8) for the hand-vectorised kernels, as GCC
// vector extensions, with integer vectors of the same width for masks and
// bit operations.  Lanes<W>::type and IntLanes<W>::type pick one by its
// width, so that a kernel is written once as a template over W.
//
// The types are 8-byte aligned, so that they load and store at any double's
// address (GCC lets a vector type alias its element type); arrays of them
// that are handed on by reference are declared with the vector's own
// alignment, which some compilers assume for such references.  A file whose
// helpers take or return these vectors by value turns off -Wpsabi (the note
// on how such arguments pass between differently built objects) and keeps
// those helpers always inlined.

namespace core {

typedef double vec2 __attribute__((vector_size(16), aligned(8)));
typedef double vec4 __attribute__((vector_size(32), aligned(8)));
typedef double vec8 __attribute__((vector_size(64), aligned(8)));

typedef long long ivec2 __attribute__((vector_size(16), aligned(8)));
typedef long long ivec4 __attribute__((vector_size(32), aligned(8)));
typedef long long ivec8 __attribute__((vector_size(64), aligned(8)));

template <int W>
struct Lanes;
template <>
struct Lanes<2> {
    using type = vec2;
};
template <>
struct Lanes<4> {
    using type = vec4;
};
template <>
struct Lanes<8> {
    using type = vec8;
};

template <int W>
struct IntLanes;
template <>
struct IntLanes<2> {
    using type = ivec2;
};
template <>
struct IntLanes<4> {
    using type = ivec4;
};
template <>
struct IntLanes<8> {
    using type = ivec8;
};

} // namespace core
