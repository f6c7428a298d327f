#pragma once
// Vectors of W doubles (W = 2, 4, 8) for the hand-vectorised kernels, as GCC
// vector extensions, with integer vectors (long long) of the same width for
// masks and bit operations.  Lanes<W>::type and IntLanes<W>::type pick one by
// its width, so that a kernel is written once as a template over W.
//
// The types are 8-byte aligned, so that they load and store at any double's
// address (GCC lets a vector type alias its element type); arrays of them
// that are handed on by reference are declared with the vector's own
// alignment, which some compilers assume for such references.  A file whose
// helpers take or return these vectors by value turns off -Wpsabi (the note
// on how such arguments pass between differently built objects) and keeps
// those helpers always inlined.

namespace core {

template <typename T, int W>
struct VectorOf {
    typedef T type __attribute__((vector_size(W * sizeof(T)), aligned(sizeof(T))));
};
template <int W>
using Lanes = VectorOf<double, W>;
template <int W>
using IntLanes = VectorOf<long long, W>;

typedef Lanes<2>::type vec2;
typedef Lanes<4>::type vec4;
typedef Lanes<8>::type vec8;
static_assert(sizeof(vec8) == 64 && alignof(vec8) == alignof(double), "unaligned vectors of 8 doubles");

} // namespace core
