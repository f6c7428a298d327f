// The direct spanwise sums of the Fourier advection term: rows of stored
// modes to real planes (backward) and real planes to stored modes (forward)
// by sums over the stored modes, a block of dofs at a time and vectorised
// across the block, for the lengths short enough that these beat the
// library's transforms; and the pass of dof blocks of a shared numbering
// from modes through the planes' products back to modes.  See
// se_fourier_advect_internal.hpp for the transforms' definition.
#include <cmath>

#include "core/constants.hpp"
#include "core/simd_lanes.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/se_fourier_advect_internal.hpp"

namespace se_fourier::advection {

void SpanwiseSums::make(int L, int K) {
    if (length == L && modes == K) return;
    length = L;
    modes = K;
    cosine.resize(static_cast<size_t>(L));
    sine.resize(static_cast<size_t>(L));
    for (int q = 0; q < L; ++q) {
        const double angle = 2.0 * core::PI * q / L;
        cosine[static_cast<size_t>(q)] = std::cos(angle);
        sine[static_cast<size_t>(q)] = std::sin(angle);
    }
}

SpanwiseSums spanwise_sums;

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The sums run on vectors of W doubles (core/simd_lanes.hpp): a part of a
// block held in registers while the sums run.
using core::Lanes;

// The angles 2 pi q / L of the sums taken in turn: next(d) moves q on by d
// modulo L and gives the cosine c and sine s of the new angle.
struct AngleWalk {
    const double* cs;
    const double* sn;
    int L;
    int q = 0;
    double c = 1.0, s = 0.0;
    explicit AngleWalk(const SpanwiseSums& t) : cs(t.cosine.data()), sn(t.sine.data()), L(t.length) {}
    [[gnu::always_inline]] void next(int d) {
        q += d;
        if (q >= L) q -= L;
        c = cs[q];
        s = sn[q];
    }
};

// The terms of one wavenumber added to the cosine sums e and the sine sums o
// of a part of a block: the R vectors of W rows at ak times c, at bk times s.
template <int W, int R>
[[gnu::always_inline]] inline void add_terms(typename Lanes<W>::type (&e)[R], typename Lanes<W>::type (&o)[R],
                                             const double* ak, const double* bk, double c, double s) {
    using V = typename Lanes<W>::type;
#pragma GCC unroll 8
    for (int v = 0; v < R; ++v) {
        e[v] = e[v] + *reinterpret_cast<const V*>(ak + v * W) * c;
        o[v] = o[v] + *reinterpret_cast<const V*>(bk + v * W) * s;
    }
}

// R vectors of W values into to[part ..], cut at nb.
template <int W, int R>
[[gnu::always_inline]] inline void store_part(double* to, const typename Lanes<W>::type (&v)[R], int part, int nb) {
    using V = typename Lanes<W>::type;
    if (part + W * R <= nb) {
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) *reinterpret_cast<V*>(to + part + r * W) = v[r];
        return;
    }
    double staged[W * R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) *reinterpret_cast<V*>(staged + r * W) = v[r];
    for (int j = part; j < nb; ++j) to[j] = staged[j - part];
}

// The real parts re and imaginary parts im of the four values col[0 .. 3].
template <int W>
[[gnu::always_inline]] inline void split_four(const cplx* col, typename Lanes<W>::type& re,
                                              typename Lanes<W>::type& im) {
    using V = typename Lanes<W>::type;
    const double* d = reinterpret_cast<const double*>(col);
    const V lo = *reinterpret_cast<const V*>(d);
    const V hi = *reinterpret_cast<const V*>(d + 4);
    re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
}

// The coefficients of rows g0 .. g0 + nb - 1, doubled beyond the mean mode:
// real parts into a, imaginary parts into b (coefficient k at k*SUMS_BLOCK),
// zero past nb.  The next block's coefficients are asked for meanwhile: too
// many columns at once for the processor to foresee.
template <int W>
[[gnu::always_inline]] inline void stage_coefficients(const SumsInput& in, long count, long g0, int nb, int K,
                                                      double* a, double* b) {
    constexpr int B = SUMS_BLOCK;
    const long ld = in.ld > 0 ? in.ld : count;
    const long end = in.ld > 0 ? in.row0 + in.ld : count;   // past the last row held
    if (g0 + B < end) {
        const long next = std::min<long>(B, end - g0 - B);
        for (int k = 0; k < K; ++k) {
            const char* from = reinterpret_cast<const char*>(in.c + k * ld + (g0 - in.row0) + B);
            for (long byte = 0; byte < next * static_cast<long>(sizeof(cplx)); byte += 64)
                __builtin_prefetch(from + byte);
        }
    }
    // Four rows at a time on vectors of four lanes (the same products per
    // row), the rest one by one.
    constexpr bool FOUR = W >= 4;
    using V4 = typename Lanes<4>::type;
    const int whole = FOUR ? nb / 4 * 4 : 0;
    for (int k = 0; k < K; ++k) {
        const cplx* col = in.c + k * ld + (g0 - in.row0);
        const double f = k == 0 ? 1.0 : 2.0;
        double* ak = a + k * B;
        double* bk = b + k * B;
        if (in.omegas) {
            const cplx factor = mul(cplx(0.0, 1.0), cplx(in.omegas[k], 0.0));
            if constexpr (FOUR) {
                const double fr = factor.real(), fi = factor.imag();
                for (int j = 0; j < whole; j += 4) {
                    V4 re, im;
                    split_four<4>(col + j, re, im);
                    const V4 vr = fr * re - fi * im, vi = fr * im + fi * re;
                    *reinterpret_cast<V4*>(ak + j) = f * vr;
                    *reinterpret_cast<V4*>(bk + j) = f * vi;
                }
            }
            for (int j = whole; j < nb; ++j) {
                const cplx v = mul(factor, col[j]);
                ak[j] = f * v.real();
                bk[j] = f * v.imag();
            }
        } else if (in.row_scale) {
            const double* rs = in.row_scale + g0;
            if constexpr (FOUR) {
                for (int j = 0; j < whole; j += 4) {
                    V4 re, im;
                    split_four<4>(col + j, re, im);
                    const V4 r = *reinterpret_cast<const V4*>(rs + j);
                    *reinterpret_cast<V4*>(ak + j) = f * (re * r);
                    *reinterpret_cast<V4*>(bk + j) = f * (im * r);
                }
            }
            for (int j = whole; j < nb; ++j) {
                const cplx v = scale(col[j], rs[j]);
                ak[j] = f * v.real();
                bk[j] = f * v.imag();
            }
        } else {
            if constexpr (FOUR) {
                for (int j = 0; j < whole; j += 4) {
                    V4 re, im;
                    split_four<4>(col + j, re, im);
                    *reinterpret_cast<V4*>(ak + j) = f * re;
                    *reinterpret_cast<V4*>(bk + j) = f * im;
                }
            }
            for (int j = whole; j < nb; ++j) {
                ak[j] = f * col[j].real();
                bk[j] = f * col[j].imag();
            }
        }
        for (int j = nb; j < B; ++j) ak[j] = bk[j] = 0.0;
    }
}

// Values on the planes of the Hermitian rows whose coefficients 0 .. K - 1
// are staged in a and b (the mean mode's real part only; its imaginary part
// is zero where these sums serve), nb rows of a block, plane p at x + p*ldx:
//   x_p = Re c_0 + sum_k 2 (Re c_k cos(2 pi k p / L) - Im c_k sin(2 pi k p / L)),
// plane p and plane L - p from the same two sums.
template <int W>
[[gnu::always_inline]] inline void backward_block_plain(const SpanwiseSums& t, const double* a, const double* b,
                                                        int nb, double* x, long ldx) {
    using V = typename Lanes<W>::type;
    constexpr int B = SUMS_BLOCK, R = SUMS_PART / W;
    const int L = t.length, K = t.modes;
    for (int p = 0; 2 * p <= L; ++p) {
        const bool mirrored = p != 0 && 2 * p != L;
        double* to = x + p * ldx;
        double* mirror = x + (L - p) * ldx;
        for (int part = 0; part < nb; part += SUMS_PART) {
            alignas(sizeof(V)) V e[R], o[R];
#pragma GCC unroll 8
            for (int v = 0; v < R; ++v) {
                e[v] = *reinterpret_cast<const V*>(a + part + v * W);
                o[v] = V{} * 0.0;
            }
            AngleWalk angle(t);   // of k p
            for (int k = 1; k < K; ++k) {
                angle.next(p);
                add_terms<W, R>(e, o, a + k * B + part, b + k * B + part, angle.c, angle.s);
            }
            alignas(sizeof(V)) V low[R], high[R];
#pragma GCC unroll 8
            for (int v = 0; v < R; ++v) {
                low[v] = e[v] - o[v];
                high[v] = e[v] + o[v];
            }
            store_part<W, R>(to, low, part, nb);
            if (mirrored) store_part<W, R>(mirror, high, part, nb);
        }
    }
}

// The same sums for an even length L = 2H.  With the angle a = 2 pi k p / L,
// plane H - p sees (-1)^k cos a and -(-1)^k sin a, plane H + p (-1)^k cos a
// and (-1)^k sin a: the sums over even and odd k, Ee, Eo of the cosine
// terms and Oe, Oo of the sine terms, give planes p, L - p, H - p and H + p
// as (Ee + Eo) -+ (Oe + Oo) and (Ee - Eo) +- (Oe - Oo), p = 0 .. H/2.
template <int W>
[[gnu::always_inline]] inline void backward_block_even(const SpanwiseSums& t, const double* a, const double* b,
                                                       int nb, double* x, long ldx) {
    using V = typename Lanes<W>::type;
    constexpr int B = SUMS_BLOCK, R = W == 8 ? 4 : 2, P = W * R;
    const int L = t.length, H = L / 2, K = t.modes;
    for (int p = 0; 2 * p <= H; ++p) {
        const bool outer = p != 0;       // planes L - p and H + p are planes of their own
        const bool inner = 2 * p != H;   // plane H - p is not plane p
        double* x_p = x + p * ldx;
        double* x_lp = x + (L - p) * ldx;
        double* x_hm = x + (H - p) * ldx;
        double* x_hp = x + (H + p) * ldx;
        for (int part = 0; part < nb; part += P) {
            alignas(sizeof(V)) V ee[R], eo[R], oe[R], oo[R];
#pragma GCC unroll 8
            for (int v = 0; v < R; ++v) {
                ee[v] = *reinterpret_cast<const V*>(a + part + v * W);
                eo[v] = oe[v] = oo[v] = V{} * 0.0;
            }
            AngleWalk angle(t);   // of k p
            int k = 1;
            for (; k + 1 < K; k += 2) {
                const double* a1 = a + k * B + part;
                const double* b1 = b + k * B + part;
                angle.next(p);   // odd k
                add_terms<W, R>(eo, oo, a1, b1, angle.c, angle.s);
                angle.next(p);   // even k + 1
                add_terms<W, R>(ee, oe, a1 + B, b1 + B, angle.c, angle.s);
            }
            if (k < K) {   // a last odd k
                angle.next(p);
                add_terms<W, R>(eo, oo, a + k * B + part, b + k * B + part, angle.c, angle.s);
            }
            alignas(sizeof(V)) V plane[R];
#pragma GCC unroll 8
            for (int v = 0; v < R; ++v) plane[v] = (ee[v] + eo[v]) - (oe[v] + oo[v]);
            store_part<W, R>(x_p, plane, part, nb);
            if (outer) {
#pragma GCC unroll 8
                for (int v = 0; v < R; ++v) plane[v] = (ee[v] + eo[v]) + (oe[v] + oo[v]);
                store_part<W, R>(x_lp, plane, part, nb);
            }
            if (inner) {
#pragma GCC unroll 8
                for (int v = 0; v < R; ++v) plane[v] = (ee[v] - eo[v]) + (oe[v] - oo[v]);
                store_part<W, R>(x_hm, plane, part, nb);
                if (outer) {
#pragma GCC unroll 8
                    for (int v = 0; v < R; ++v) plane[v] = (ee[v] - eo[v]) - (oe[v] - oo[v]);
                    store_part<W, R>(x_hp, plane, part, nb);
                }
            }
        }
    }
}

// The scratch of the sums of one thread: 2 K staged coefficient rows for the
// backward sums, the staged plane combinations of the forward sums.
double* sums_scratch(const SpanwiseSums& t) {
    const int L = t.length, H = L / 2;
    const size_t backward = static_cast<size_t>(2 * t.modes);
    const size_t forward = static_cast<size_t>(L % 2 == 0 ? 2 * H + 4 * ((H - 1) / 2) : 2 * ((L - 1) / 2) + 2);
    thread_local std::vector<double> keep;
    const size_t need = std::max(backward, forward) * SUMS_BLOCK;
    if (keep.size() < need) keep.resize(need);
    return keep.data();
}

// The backward sums of rows g0 .. g0 + nb - 1 of `in` into planes x + p*ldx.
template <int W>
[[gnu::always_inline]] inline void backward_block(const SpanwiseSums& t, const SumsInput& in, long count, long g0,
                                                  int nb, double* scratch, double* x, long ldx) {
    double* a = scratch;
    double* b = a + t.modes * SUMS_BLOCK;
    stage_coefficients<W>(in, count, g0, nb, t.modes, a, b);
    if (t.length % 2 == 0)
        backward_block_even<W>(t, a, b, nb, x, ldx);
    else
        backward_block_plain<W>(t, a, b, nb, x, ldx);
}

// Rows 0 .. nb - 1 of plane p (x + p*ldx) into to[0 .. B), zero past nb.
inline void stage_plane(const double* x, long ldx, int nb, int p, double* to) {
    const double* row = x + p * ldx;
    for (int j = 0; j < nb; ++j) to[j] = row[j];
    for (int j = nb; j < SUMS_BLOCK; ++j) to[j] = 0.0;
}

// Asks for rows g0 + B .. of the L planes while this block's sums run.
inline void prefetch_next_planes(const double* x, long count, long g0, int L) {
    constexpr int B = SUMS_BLOCK;
    if (g0 + B >= count) return;
    const long next = std::min<long>(B, count - g0 - B);
    for (int p = 0; p < L; ++p) {
        const char* from = reinterpret_cast<const char*>(x + p * count + g0 + B);
        for (long byte = 0; byte < next * static_cast<long>(sizeof(double)); byte += 64) __builtin_prefetch(from + byte);
    }
}

// The real parts a and imaginary parts b of W complex values stored as
// interleaved pairs.
template <int W>
struct Interleave;
template <>
struct Interleave<2> {
    using V = core::vec2;
    [[gnu::always_inline]] static void store(double* to, const V& a, const V& b) {
        *reinterpret_cast<V*>(to) = __builtin_shufflevector(a, b, 0, 2);
        *reinterpret_cast<V*>(to + 2) = __builtin_shufflevector(a, b, 1, 3);
    }
};
template <>
struct Interleave<4> {
    using V = core::vec4;
    [[gnu::always_inline]] static void store(double* to, const V& a, const V& b) {
        *reinterpret_cast<V*>(to) = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        *reinterpret_cast<V*>(to + 4) = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    }
};
template <>
struct Interleave<8> {
    using V = core::vec8;
    [[gnu::always_inline]] static void store(double* to, const V& a, const V& b) {
        *reinterpret_cast<V*>(to) = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
        *reinterpret_cast<V*>(to + 8) = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
    }
};

// R real and R imaginary vectors, times `scale`, as complex values into
// out[part ..], cut at nb.
template <int W, int R>
[[gnu::always_inline]] inline void store_coefficients(cplx* out, const typename Lanes<W>::type (&re)[R],
                                                      const typename Lanes<W>::type (&im)[R], double scale,
                                                      int part, int nb) {
    using V = typename Lanes<W>::type;
    if (part + W * R <= nb) {   // interleaved in registers
        double* to = reinterpret_cast<double*>(out + part);
#pragma GCC unroll 8
        for (int v = 0; v < R; ++v) {
            const V a = re[v] * scale, b = im[v] * scale;
            Interleave<W>::store(to + 2 * v * W, a, b);
        }
        return;
    }
    double rs[W * R], is[W * R];
#pragma GCC unroll 8
    for (int v = 0; v < R; ++v) {
        *reinterpret_cast<V*>(rs + v * W) = re[v] * scale;
        *reinterpret_cast<V*>(is + v * W) = im[v] * scale;
    }
    const int last = std::min(nb, part + W * R);
    for (int j = part; j < last; ++j) out[j] = cplx(rs[j - part], is[j - part]);
}

// Rows 0 .. nb - 1 of lo + hi into s[0 .. B) and of lo - hi into d[0 .. B),
// zero past nb.
inline void stage_sum_and_difference(const double* lo, const double* hi, int nb, double* s, double* d) {
    for (int j = 0; j < nb; ++j) {
        s[j] = lo[j] + hi[j];
        d[j] = lo[j] - hi[j];
    }
    for (int j = nb; j < SUMS_BLOCK; ++j) s[j] = d[j] = 0.0;
}

// R vectors of W lanes from column `part` of the staged rows:
//   re = first + sum_p with_cos_p cos(2 pi k p / L),
//   im = - sum_p with_sin_p sin(2 pi k p / L),  p = 1 .. pairs,
// the rows of p at (p - 1)*SUMS_BLOCK, the terms taken in order of p.
template <int W, int R>
[[gnu::always_inline]] inline void pair_sums(const SpanwiseSums& t, int k, int pairs, const double* first,
                                             const double* with_cos, const double* with_sin, int part,
                                             typename Lanes<W>::type (&re)[R], typename Lanes<W>::type (&im)[R]) {
    using V = typename Lanes<W>::type;
#pragma GCC unroll 8
    for (int v = 0; v < R; ++v) {
        re[v] = *reinterpret_cast<const V*>(first + part + v * W);
        im[v] = V{} * 0.0;
    }
    AngleWalk angle(t);   // of k p
    for (int p = 1; p <= pairs; ++p) {
        angle.next(k);
        const double ck = angle.c, sk = angle.s;
        const double* cp = with_cos + (p - 1) * SUMS_BLOCK + part;
        const double* sp = with_sin + (p - 1) * SUMS_BLOCK + part;
#pragma GCC unroll 8
        for (int v = 0; v < R; ++v) {
            re[v] = re[v] + *reinterpret_cast<const V*>(cp + v * W) * ck;
            im[v] = im[v] - *reinterpret_cast<const V*>(sp + v * W) * sk;
        }
    }
}

// Coefficients 0 .. K - 1 of nb real rows on L planes (plane p at x + p*ldx),
// times `scale`, into out + k*count (k = 0 .. K - 1):
//   c_k = sum_p x_p (cos(2 pi k p / L) - i sin(2 pi k p / L)),
// each pair of planes p, L - p taken together.
template <int W>
[[gnu::always_inline]] inline void forward_block_plain(const SpanwiseSums& t, const double* x, long ldx, int nb,
                                                       double* scratch, cplx* out, long count, double scale) {
    using V = typename Lanes<W>::type;
    constexpr int B = SUMS_BLOCK, R = SUMS_PART / W;
    const int L = t.length, K = t.modes;
    const int pairs = (L - 1) / 2;
    double* sum = scratch;                 // x_p + x_{L-p}, p = 1..pairs
    double* diff = sum + pairs * B;        // x_p - x_{L-p}
    double* first = diff + pairs * B;      // x_0
    double* middle = first + B;            // x_{L/2} for even L
    stage_plane(x, ldx, nb, 0, first);
    if (L % 2 == 0) stage_plane(x, ldx, nb, L / 2, middle);
    for (int p = 1; p <= pairs; ++p)
        stage_sum_and_difference(x + p * ldx, x + (L - p) * ldx, nb, sum + (p - 1) * B, diff + (p - 1) * B);
    for (int k = 0; k < K; ++k) {
        cplx* to = out + k * count;
        for (int part = 0; part < nb; part += SUMS_PART) {
            alignas(sizeof(V)) V re[R], im[R];
            pair_sums<W, R>(t, k, pairs, first, sum, diff, part, re, im);
            if (L % 2 == 0) {
                const double sign = k % 2 == 0 ? 1.0 : -1.0;
#pragma GCC unroll 8
                for (int v = 0; v < R; ++v) re[v] = re[v] + *reinterpret_cast<const V*>(middle + part + v * W) * sign;
            }
            store_coefficients<W, R>(to, re, im, scale, part, nb);
        }
    }
}

// The same for an even length L = 2H.  Plane p + H sees the angles of plane
// p turned by (-1)^k, so even k need y_p = x_p + x_{p+H} and odd k
// z_p = x_p - x_{p+H}, p = 0 .. H - 1; plane H - p sees (-1)^k times the
// conjugate angle of plane p, so even k take y_p + y_{H-p} with the cosine
// and y_p - y_{H-p} with the sine, odd k z_p - z_{H-p} and z_p + z_{H-p};
// for even H plane H/2 stands alone with the angle pi k / 2.
template <int W>
[[gnu::always_inline]] inline void forward_block_even(const SpanwiseSums& t, const double* x, long ldx, int nb,
                                                      double* scratch, cplx* out, long count, double scale) {
    using V = typename Lanes<W>::type;
    constexpr int B = SUMS_BLOCK, R = W == 8 ? 8 : 4, P = W * R;
    const int L = t.length, H = L / 2, K = t.modes;
    const int pairs = (H - 1) / 2;
    const bool middle = H % 2 == 0;
    double* y = scratch;                         // y_p, p = 0 .. H - 1
    double* z = y + H * B;                       // z_p
    double* even_cos = z + H * B;                // y_p + y_{H-p}, p = 1 .. pairs
    double* even_sin = even_cos + pairs * B;     // y_p - y_{H-p}
    double* odd_cos = even_sin + pairs * B;      // z_p - z_{H-p}
    double* odd_sin = odd_cos + pairs * B;       // z_p + z_{H-p}
    for (int p = 0; p < H; ++p) stage_sum_and_difference(x + p * ldx, x + (p + H) * ldx, nb, y + p * B, z + p * B);
    for (int p = 1; p <= pairs; ++p) {
        const double* y1 = y + p * B;
        const double* y2 = y + (H - p) * B;
        const double* z1 = z + p * B;
        const double* z2 = z + (H - p) * B;
        const long at = (p - 1) * B;
        for (int j = 0; j < B; ++j) {
            even_cos[at + j] = y1[j] + y2[j];
            even_sin[at + j] = y1[j] - y2[j];
            odd_cos[at + j] = z1[j] - z2[j];
            odd_sin[at + j] = z1[j] + z2[j];
        }
    }
    for (int k = 0; k < K; ++k) {
        const bool odd = k % 2 != 0;
        const double* first = odd ? z : y;
        const double* with_cos = odd ? odd_cos : even_cos;
        const double* with_sin = odd ? odd_sin : even_sin;
        const double* alone = first + (H / 2) * B;
        // The lone plane H/2: (-1)^(k/2) for even k, -i sin(pi k / 2) for odd k.
        const double alone_sign = odd ? (k % 4 == 1 ? 1.0 : -1.0) : (k % 4 == 0 ? 1.0 : -1.0);
        cplx* to = out + k * count;
        for (int part = 0; part < nb; part += P) {
            alignas(sizeof(V)) V re[R], im[R];
            pair_sums<W, R>(t, k, pairs, first, with_cos, with_sin, part, re, im);
            if (middle) {
                if (odd) {
#pragma GCC unroll 8
                    for (int v = 0; v < R; ++v)
                        im[v] = im[v] - *reinterpret_cast<const V*>(alone + part + v * W) * alone_sign;
                } else {
#pragma GCC unroll 8
                    for (int v = 0; v < R; ++v)
                        re[v] = re[v] + *reinterpret_cast<const V*>(alone + part + v * W) * alone_sign;
                }
            }
            store_coefficients<W, R>(to, re, im, scale, part, nb);
        }
    }
}

template <int W>
[[gnu::always_inline]] inline void forward_block(const SpanwiseSums& t, const double* x, long ldx, int nb,
                                                 double* scratch, cplx* out, long count, double scale) {
    if (t.length % 2 == 0)
        forward_block_even<W>(t, x, ldx, nb, scratch, out, count, scale);
    else
        forward_block_plain<W>(t, x, ldx, nb, scratch, out, count, scale);
}

// Whole vectors: the backward sums of `in` into the planes of x (plane p at
// x + p*count), the forward sums of x into columns 1..K of c.
template <int W>
[[gnu::always_inline]] inline void sums_backward_body(const SpanwiseSums& t, const SumsInput& in, long count,
                                                      double* x, long first, long last) {
    double* scratch = sums_scratch(t);
    for (long g0 = first * SUMS_BLOCK; g0 < std::min(count, last * SUMS_BLOCK); g0 += SUMS_BLOCK) {
        const int nb = static_cast<int>(std::min<long>(SUMS_BLOCK, count - g0));
        backward_block<W>(t, in, count, g0, nb, scratch, x + g0, count);
    }
}
template <int W>
[[gnu::always_inline]] inline void sums_forward_body(const SpanwiseSums& t, const double* x, long count, cplx* c,
                                                     double scale, long first, long last) {
    double* scratch = sums_scratch(t);
    for (long g0 = first * SUMS_BLOCK; g0 < std::min(count, last * SUMS_BLOCK); g0 += SUMS_BLOCK) {
        const int nb = static_cast<int>(std::min<long>(SUMS_BLOCK, count - g0));
        prefetch_next_planes(x, count, g0, t.length);
        forward_block<W>(t, x + g0, count, nb, scratch, c + g0, count, scale);
    }
}

// Blocks [first, last) of the pass; the time in the sums added to *dft when
// dft is given.
template <int W, bool AXI>
[[gnu::always_inline]] inline void block_pass_body(const BlockPass& pass, long first, long last, double* dft) {
    constexpr int B = SUMS_BLOCK;
    const SpanwiseSums& t = *pass.sums;
    const int L = t.length;
    const int slots = pass.scalar ? REAL_SLOTS : DSDX_SLOT;
    const long plane_values = static_cast<long>(L) * B;
    thread_local std::vector<double> keep;
    if (keep.size() < static_cast<size_t>(REAL_SLOTS * plane_values)) keep.resize(REAL_SLOTS * plane_values);
    double* planes = keep.data();
    double* scratch = sums_scratch(t);
    auto at = [&](int s) { return planes + s * plane_values; };
    for (long block = first; block < last; ++block) {
        const long g0 = block * B;
        const int nb = static_cast<int>(std::min<long>(B, pass.count - g0));
        const double t0 = dft ? core::wall_time() : 0.0;
        for (int s = 0; s < slots; ++s) backward_block<W>(t, pass.in[s], pass.count, g0, nb, scratch, at(s), B);
        const double t1 = dft ? core::wall_time() : 0.0;
        block_products<AXI>(pass, planes, plane_values, L, B, nb, g0);
        const double t2 = dft ? core::wall_time() : 0.0;
        for (int q = 0; q < (pass.scalar ? 4 : 3); ++q)
            forward_block<W>(t, at(PRODUCT_SLOTS[q]), B, nb, scratch, pass.out[q] + (g0 - pass.out_row0), pass.out_ld,
                             pass.scale);
        if (dft) *dft = ((*dft + core::wall_time()) - t2 + t1) - t0;
    }
}

template <int W>
[[gnu::always_inline]] inline void block_pass_width(const BlockPass& pass, long first, long last, double* dft) {
    if (pass.r_node)
        block_pass_body<W, true>(pass, first, last, dft);
    else
        block_pass_body<W, false>(pass, first, last, dft);
}

[[gnu::target("avx512f")]] void block_pass_8(const BlockPass& pass, long first, long last, double* dft) {
    block_pass_width<8>(pass, first, last, dft);
}
[[gnu::target("avx2")]] void block_pass_4(const BlockPass& pass, long first, long last, double* dft) {
    block_pass_width<4>(pass, first, last, dft);
}
void block_pass_2(const BlockPass& pass, long first, long last, double* dft) {
    block_pass_width<2>(pass, first, last, dft);
}

[[gnu::target("avx512f")]] void sums_backward_8(const SpanwiseSums& t, const SumsInput& in, long count, double* x, long first,
                     long last) {
    sums_backward_body<8>(t, in, count, x, first, last);
}
[[gnu::target("avx2")]] void sums_backward_4(const SpanwiseSums& t, const SumsInput& in, long count, double* x, long first,
                     long last) {
    sums_backward_body<4>(t, in, count, x, first, last);
}
void sums_backward_2(const SpanwiseSums& t, const SumsInput& in, long count, double* x, long first,
                     long last) {
    sums_backward_body<2>(t, in, count, x, first, last);
}
[[gnu::target("avx512f")]] void sums_forward_8(const SpanwiseSums& t, const double* x, long count, cplx* c,
                                               double scale, long first, long last) {
    sums_forward_body<8>(t, x, count, c, scale, first, last);
}
[[gnu::target("avx2")]] void sums_forward_4(const SpanwiseSums& t, const double* x, long count, cplx* c,
                                            double scale, long first, long last) {
    sums_forward_body<4>(t, x, count, c, scale, first, last);
}
void sums_forward_2(const SpanwiseSums& t, const double* x, long count, cplx* c, double scale, long first,
                    long last) {
    sums_forward_body<2>(t, x, count, c, scale, first, last);
}
#pragma GCC diagnostic pop

} // namespace

// The sums of the dof blocks [first, last) of SUMS_BLOCK dofs each, on the
// widest vectors at hand (every width gives the same bits: each lane does
// the same operations in the same order).
void sums_backward(const SpanwiseSums& t, const SumsInput& in, long count, double* x, long first, long last) {
    core::by_lanes(sums_backward_2, sums_backward_4, sums_backward_8)(t, in, count, x, first, last);
}
void sums_forward(const SpanwiseSums& t, const double* x, long count, cplx* c, double scale, long first, long last) {
    core::by_lanes(sums_forward_2, sums_forward_4, sums_forward_8)(t, x, count, c, scale, first, last);
}

void return_block_rows(const BlockOutputs& pass, long block_rows, int modes, std::span<double> spare) {
    if (!processes::several()) return;
    se_fourier_processes::BlockRowsField fields[4];
    const int n = pass.scalar ? 4 : 3;
    for (int q = 0; q < n; ++q)
        fields[q] = {pass.out[static_cast<size_t>(q)], pass.out_ld,   pass.out_row0, pass.result[static_cast<size_t>(q)],
                     pass.count,                       pass.result_first_mode};
    se_fourier_processes::EXCHANGE_BLOCK_ROWS(std::span<const se_fourier_processes::BlockRowsField>(fields, static_cast<size_t>(n)),
                                              pass.count, block_rows, modes, pass.out_rows_alone, spare);
}

void run_block_pass(const BlockPass& pass) {
    const long blocks = (pass.count + SUMS_BLOCK - 1) / SUMS_BLOCK;
    auto* run = core::by_lanes(block_pass_2, block_pass_4, block_pass_8);
    over_dof_blocks(blocks, pass.count * pass.sums->length,
                    [&](long first, long last, double* dft) { run(pass, first, last, dft); });
    return_block_rows(pass, SUMS_BLOCK, parameters::NPLANES / 2 + 1);
}

} // namespace se_fourier::advection
