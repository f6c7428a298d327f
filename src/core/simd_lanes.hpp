#pragma once
// Vectors of W doubles (W = 2, 4, 8) for the hand-vectorised kernels, and
// the one choice of the width they run on.
//
// ---- vector types ------------------------------------------------------------------------
// GCC vector extensions, with integer vectors (long long) of the same width
// for masks and bit operations.  Lanes<W>::type and IntLanes<W>::type pick
// one by its width, so that a kernel is written once as a template over W.
//
// The types are 8-byte aligned, so that they load and store at any double's
// address (GCC lets a vector type alias its element type); arrays of them
// that are handed on by reference are declared with the vector's own
// alignment, which some compilers assume for such references.  A file whose
// helpers take or return these vectors by value turns off -Wpsabi (the note
// on how such arguments pass between differently built objects) and keeps
// those helpers always inlined.
//
// ---- the width the kernels run on --------------------------------------------------------
// Two doubles (SSE2) every x86-64 processor has; four need AVX2, eight
// AVX-512F.  widest_lanes() asks the processor once (the only place that
// does); lanes() is the width the kernels run on now: the widest, unless a
// test forced a narrower one with force_lanes.  Multiplies and adds stay
// apart in every kernel (-ffp-contract=off, no FMA in the target
// attributes), so a wider kernel differs from a narrower one only where its
// family's header says it sums in lanes of its width.
//
// A kernel family uses it so:
//
//     template <int W> [[gnu::always_inline]] inline void body(args) { ... }   // the arithmetic, once
//     __attribute__((target("avx512f"))) void kernel_8(args) { body<8>(args); }
//     __attribute__((target("avx2")))    void kernel_4(args) { body<4>(args); }
//     void kernel_2(args) { body<2>(args); }
//
//     void kernel(args) { core::by_lanes(kernel_2, kernel_4, kernel_8)(args); }
//
// A family without eight-lane kernels leaves the last argument out (it then
// runs four where eight are forced or present); one whose wide kernel is
// chosen with other conditions asks lanes() itself.  The choice is made at
// every call from one global, so a forced width takes effect at the next
// call; where a kernel is looked up once and kept, keep the lookup per call
// or per phase, not in a static.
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

// The widest vectors of doubles the processor runs: 8, 4 or 2.
int widest_lanes();

// Whether the processor runs vectors of w doubles (w = 2, 4 or 8).
bool has_lanes(int w);

// Runs the kernels on w doubles a vector from the next call on (w = 2, 4 or
// 8 where has_lanes(w)); 0 goes back to the widest.  Returns false, and
// changes nothing, for any other w.  For tests that compare the widths: not
// to be called while other threads run kernels.
bool force_lanes(int w);

// force_lanes(w) while the object lives (held: whether the processor has
// w), the widest again after it.
struct ForcedLanes {
    const bool held;
    explicit ForcedLanes(int w) : held(force_lanes(w)) {}
    ~ForcedLanes() { force_lanes(0); }
    ForcedLanes(const ForcedLanes&) = delete;
    ForcedLanes& operator=(const ForcedLanes&) = delete;
};

// The width of the kernels now; set before main() starts (a kernel that ran
// earlier would find 0 and take two lanes).
extern int LANES_NOW;
inline int lanes() { return LANES_NOW; }

// Of a family's kernels of 2, 4 and 8 lanes (null: none of that width) the
// widest no wider than lanes().
template <typename Kernel>
[[gnu::always_inline]] inline Kernel by_lanes(Kernel two, Kernel four, Kernel eight = nullptr) {
    const int w = LANES_NOW;
    if (w >= 8 && eight != nullptr) return eight;
    if (w >= 4 && four != nullptr) return four;
    return two;
}

} // namespace core
