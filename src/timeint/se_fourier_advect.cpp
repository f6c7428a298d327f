// The pseudo-spectral advection term of spectral-element/Fourier runs.
#include "timeint/se_fourier_advect.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "platform/fft.hpp"

namespace se_fourier {

TransformCalls SEF_TRANSFORM_CALLS;

namespace {

using namespace se_fourier_data;

// ---- complex arithmetic as the products are defined ------------------------------

// (a, b)(c, d) = (ac - bd, ad + bc), in full whatever the parts hold.
inline cplx mul(cplx a, cplx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
// A real factor: both parts scaled.
inline cplx scale(cplx a, double r) { return {a.real() * r, a.imag() * r}; }
inline cplx conjugate(cplx a) { return {a.real(), 0.0 - a.imag()}; }
inline cplx negated(cplx a) { return {0.0 - a.real(), 0.0 - a.imag()}; }

// ---- the pool of transform vectors ------------------------------------------------

enum Slot {
    U_SLOT, V_SLOT, W_SLOT,
    DUDX_SLOT, DUDY_SLOT, DUDZ_SLOT, DVDX_SLOT, DVDY_SLOT, DVDZ_SLOT, DWDX_SLOT, DWDY_SLOT, DWDZ_SLOT,
    DSDX_SLOT, DSDY_SLOT, DSDZ_SLOT,
    FU_SLOT, FV_SLOT, FW_SLOT, FS_SLOT,
    SLOT_COUNT
};

std::array<std::vector<cplx>, SLOT_COUNT> pool;

// The variable each slot follows: 0 u, 1 v, 2 w, 3 s.
constexpr std::array<int, SLOT_COUNT> SLOT_VARIABLE = {0, 1, 2, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 1, 2, 3};

void out_of_memory(std::int64_t values) {
    core::out_line();
    core::out_line("     Error! Not enough memory for the transform vectors of the Fourier advection term (" +
                   std::to_string(values) + " complex values each). Program stopped.");
    core::fatal_stop();
}

// ---- the static schedule -----------------------------------------------------------

// The contiguous block [first, last) of `total` iterations that thread t of
// a team of nt takes.
void static_block(long total, int t, int nt, long& first, long& last) {
    const long chunk = total / nt, rest = total % nt;
    first = t * chunk + std::min<long>(t, rest);
    last = first + chunk + (t < rest ? 1 : 0);
}

// ---- modal gradients ------------------------------------------------------------------

// One field of the gradient loop.
struct GradientField {
    const ModalArray* modes;  // the modal input
    cplx* values;             // its transform vector (null: the values are read from the modes)
    cplx* dx;
    cplx* dy;
    cplx* dz;
    const core::Array<int, 2>* number;
    const core::Array<double, 1>* inv_mass;
    int count;

    const cplx* mode_column(int k) const { return modes->data() + static_cast<long>(k - 1) * modes->extent(1); }
    // Where the element loop reads the values of column k.
    const cplx* source(int k) const {
        return values ? values + static_cast<long>(k - 1) * count : mode_column(k);
    }
};

// Per-thread scratch of the element loop: the real and imaginary parts of
// one field's element values, their x and y derivatives and the mass
// weights; kept on the thread from call to call.
struct ElementScratch {
    double* re;
    double* im;
    double* dxr;
    double* dyr;
    double* dxi;
    double* dyi;
    explicit ElementScratch(int nperel) {
        thread_local std::vector<double> keep;
        const std::size_t n = static_cast<std::size_t>(nperel);
        if (keep.size() < 6 * n) keep.resize(6 * n);
        re = keep.data();
        im = re + n;
        dxr = im + n;
        dyr = dxr + n;
        dxi = dyr + n;
        dyi = dxi + n;
    }
};

// Column k of the values and the spanwise derivative with their mirror
// columns (mode k >= 2); the x and y derivatives of column k start from zero.
void place_mode(const GradientField& f, int k, double omega, int nadv, bool mirrors) {
    const long col = static_cast<long>(k - 1) * f.count;
    const long back = static_cast<long>(nadv - k + 1) * f.count;
    const bool mirrored = mirrors && k >= 2;
    const cplx* in = f.mode_column(k);
    const cplx factor = mul(cplx(0.0, 1.0), cplx(omega, 0.0));
    if (f.values) {
        std::copy(in, in + f.count, f.values + col);
        if (mirrored)
            for (int n = 0; n < f.count; ++n) f.values[back + n] = conjugate(in[n]);
    }
    cplx* dz = f.dz + col;
    for (int n = 0; n < f.count; ++n) dz[n] = mul(factor, in[n]);
    if (mirrored)
        for (int n = 0; n < f.count; ++n) f.dz[back + n] = conjugate(dz[n]);
    std::fill_n(f.dx + col, f.count, cplx(0.0, 0.0));
    std::fill_n(f.dy + col, f.count, cplx(0.0, 0.0));
}

// The WE-weighted element derivatives of column k of the fields, added
// element after element and node after node.
void add_element_derivatives(const GradientField* fields, int nfields, int k, const ElementScratch& s) {
    const int nperel = mesh::NPEREL;
    const std::size_t n = static_cast<std::size_t>(nperel);
    const double* we_all = element::WE.data();
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * nperel;
        const double* we = we_all + base;
        for (int f = 0; f < nfields; ++f) {
            const GradientField& fld = fields[f];
            const int* num = fld.number->data() + base;
            const cplx* src = fld.source(k);
            for (int j = 0; j < nperel; ++j) {
                const cplx v = src[num[j] - 1];
                s.re[j] = v.real();
                s.im[j] = v.imag();
            }
            spatial_derivs::gradient_real(e, {s.re, n}, {s.dxr, n}, {s.dyr, n});
            spatial_derivs::gradient_real(e, {s.im, n}, {s.dxi, n}, {s.dyi, n});
            cplx* dx = fld.dx + static_cast<long>(k - 1) * fld.count;
            cplx* dy = fld.dy + static_cast<long>(k - 1) * fld.count;
            for (int j = 0; j < nperel; ++j) {
                const int g = num[j] - 1;
                dx[g] = dx[g] + scale(cplx(s.dxr[j], s.dxi[j]), we[j]);
                dy[g] = dy[g] + scale(cplx(s.dyr[j], s.dyi[j]), we[j]);
            }
        }
    }
}

// The sums of column k divided by the assembled masses, with their mirror
// columns (mode k >= 2).
void average(const GradientField& f, int k, int nadv, bool mirrors) {
    const long col = static_cast<long>(k - 1) * f.count;
    const long back = static_cast<long>(nadv - k + 1) * f.count;
    const double* inv = f.inv_mass->data();
    for (cplx* d : {f.dx, f.dy}) {
        for (int n = 0; n < f.count; ++n) d[col + n] = scale(d[col + n], inv[n]);
        if (mirrors && k >= 2)
            for (int n = 0; n < f.count; ++n) d[back + n] = conjugate(d[col + n]);
    }
}

// ---- products --------------------------------------------------------------------------

template <bool AXI>
void velocity_products(std::span<cplx> FU_G, std::span<const cplx> U_G, std::span<const cplx> DUDX_G,
                       std::span<const cplx> V_G, std::span<const cplx> DUDY_G, std::span<const cplx> W_G,
                       std::span<const cplx> DUDZ_G, std::span<cplx> FV_G, std::span<const cplx> DVDX_G,
                       std::span<const cplx> DVDY_G, std::span<const cplx> DVDZ_G, std::span<cplx> FW_G,
                       std::span<const cplx> DWDX_G, std::span<const cplx> DWDY_G, std::span<const cplx> DWDZ_G,
                       int nu, int nadv, int nv, int nw) {
    const long nx = mesh::NUMBER_X;
    const long total = nx * nadv;
    if (total < 1) return;
    const int* x2u = mesh::INDX_X_TO_U.data();
    const int* x2v = mesh::INDX_X_TO_V.data();
    const int* x2w = mesh::INDX_X_TO_W.data();
    const int* u2x = mesh::INDX_U_TO_X.data();
    const int* v2x = mesh::INDX_V_TO_X.data();
    const int* w2x = mesh::INDX_W_TO_X.data();
    const double* r_inv = element::ONE_ON_R_AND_ZERO_AXIS_X.data();
    const int team = core::team_for(total);

#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        static_block(total, omp_get_thread_num(), omp_get_num_threads(), first, last);
        long q = first / nx;
        int n = static_cast<int>(first % nx);   // geometry node n + 1
        for (long k = first; k < last; ++k) {
            const int du = x2u[n], dv = x2v[n], dw = x2w[n];
            const long iu = q * nu + du - 1, iv = q * nv + dv - 1, iw = q * nw + dw - 1;
            const cplx u = U_G[iu], v = V_G[iv], w = W_G[iw];
            const double r = AXI ? r_inv[n] : 1.0;
            // Each dof from the one geometry node that its cross map names.
            if (u2x[du - 1] == n + 1) {
                const cplx in_plane = mul(u, DUDX_G[iu]) + mul(v, DUDY_G[iu]);
                const cplx span = AXI ? scale(mul(w, DUDZ_G[iu]), r) : mul(w, DUDZ_G[iu]);
                FU_G[iu] = negated(in_plane + span);
            }
            if (v2x[dv - 1] == n + 1) {
                const cplx in_plane = mul(u, DVDX_G[iv]) + mul(v, DVDY_G[iv]);
                const cplx span = AXI ? scale(mul(w, DVDZ_G[iv] - w), r) : mul(w, DVDZ_G[iv]);
                FV_G[iv] = negated(in_plane + span);
            }
            if (w2x[dw - 1] == n + 1) {
                const cplx in_plane = mul(u, DWDX_G[iw]) + mul(v, DWDY_G[iw]);
                const cplx span = AXI ? scale(mul(w, DWDZ_G[iw] + v), r) : mul(w, DWDZ_G[iw]);
                FW_G[iw] = negated(in_plane + span);
            }
            if (++n == nx) {
                n = 0;
                ++q;
            }
        }
    }
}

template <bool AXI>
void scalar_products(std::span<cplx> FS_G, std::span<const cplx> U_G, std::span<const cplx> DSDX_G,
                     std::span<const cplx> V_G, std::span<const cplx> DSDY_G, std::span<const cplx> W_G,
                     std::span<const cplx> DSDZ_G, int ns, int nadv, int nu, int nv, int nw) {
    const long total = static_cast<long>(ns) * nadv;
    if (total < 1) return;
    const int* s2u = mesh::INDX_S_TO_U.data();
    const int* s2v = mesh::INDX_S_TO_V.data();
    const int* s2w = mesh::INDX_S_TO_W.data();
    const double* r_inv = element::ONE_ON_R_AND_ZERO_AXIS_S.data();
    const int team = core::team_for(total);

#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        static_block(total, omp_get_thread_num(), omp_get_num_threads(), first, last);
        long q = first / ns;
        int n = static_cast<int>(first % ns);   // scalar dof n + 1
        for (long k = first; k < last; ++k) {
            const long iu = q * nu + s2u[n] - 1, iv = q * nv + s2v[n] - 1, iw = q * nw + s2w[n] - 1;
            const cplx in_plane = mul(U_G[iu], DSDX_G[k]) + mul(V_G[iv], DSDY_G[k]);
            const cplx span = AXI ? scale(mul(W_G[iw], DSDZ_G[k]), r_inv[n]) : mul(W_G[iw], DSDZ_G[k]);
            FS_G[k] = negated(in_plane + span);
            if (++n == ns) {
                n = 0;
                ++q;
            }
        }
    }
}

// ---- return to modes ----------------------------------------------------------------------

struct ReturnField {
    const cplx* planes;
    ModalArray* modes;
};

void return_modes(const ReturnField* fields, int nfields) {
    const int columns = parameters::NPLANES / 2 + 1;
    if (columns < 1) return;
    long work = 0;
    for (int f = 0; f < nfields; ++f) work += fields[f].modes->extent(1);
    const int team = std::min(core::team_for(work * columns), columns);
#pragma omp parallel for schedule(static) num_threads(team)
    for (int k = 1; k <= columns; ++k) {
        for (int f = 0; f < nfields; ++f) {
            const long rows = fields[f].modes->extent(1);
            const cplx* from = fields[f].planes + (k - 1) * rows;
            std::copy(from, from + rows, fields[f].modes->data() + (k - 1) * rows);
        }
    }
}

// ---- driver checks ---------------------------------------------------------------------------

// The plans must transform NADV planes of `count` rows: anything else would
// run past the vectors.
void check_plan(const fft::DftPlan& plan, int count) {
    if (plan.is_ready() && plan.length() == parameters::NADV && plan.count() == count) return;
    core::out_line();
    core::out_line("     Error! The spanwise transforms do not match the plane count and mesh of the run "
                   "(FOURIER must be repeated). Program stopped.");
    core::fatal_stop();
}

void check_modal(const ModalArray& a, int rows) {
    if (a.is_allocated() && a.extent(1) == rows && a.extent(2) == parameters::NPLANES / 2 + 1) return;
    core::out_line();
    core::out_line("     Error! A Fourier modal field does not have the shape of the run. Program stopped.");
    core::fatal_stop();
}

void backward(const fft::DftPlan& plan, std::span<cplx> vec) {
    plan.backward(vec.data());
    ++SEF_TRANSFORM_CALLS.backward;
}

void forward(const fft::DftPlan& plan, std::span<cplx> vec) {
    plan.forward(vec.data());
    ++SEF_TRANSFORM_CALLS.forward;
}

// ---- real planes --------------------------------------------------------------------------------
// Whenever the mean mode of every transformed vector is real (as in every
// real flow) the planes carry real values: the vectors then go through
// real-data transforms into real plane vectors, the products are real, and
// the forward transforms give the kept columns only.  The results agree
// with the complex transforms of the same vectors to rounding.

// The real plane vectors of the fifteen transformed vectors (slots U_SLOT ..
// DSDZ_SLOT); the products overwrite the x derivatives of their own
// variable (each dof's x derivative is read once, by the one node that then
// writes its product).
constexpr int REAL_SLOTS = FU_SLOT;
std::array<std::vector<double>, REAL_SLOTS> real_pool;
std::array<fft::RealDftPlan, 4> real_plans;   // u, v, w and scalar numberings

// Short rows are transformed by direct sums over the stored modes, a block
// of dofs at a time, vectorised across the block: for the lengths of most
// runs (a large prime factor such as 17 in 34) that beats the library's
// transforms severalfold, and every row gets the same sums in the same
// order.  The mirror columns and the zero band add nothing to the sums.
constexpr int SUMS_MOST_MODES = 40;   // direct sums up to this many stored modes
constexpr int SUMS_BLOCK = 64;        // dofs per block, staged in the cache
constexpr int SUMS_PART = 16;         // dofs of a block whose sums stay in registers

struct SpanwiseSums {
    int length = 0, modes = 0;
    std::vector<double> cosine, sine;   // of 2 pi q / length, q = 0 .. length - 1
    void make(int L, int K) {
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
};
SpanwiseSums spanwise_sums;

// The sums run on vectors of W doubles (GCC vector extensions): a block's
// B dofs as B / W vectors held in registers while the sums run.
typedef double lanes2 __attribute__((vector_size(16), aligned(8)));
typedef double lanes4 __attribute__((vector_size(32), aligned(8)));
template <int W>
struct Lanes;
template <>
struct Lanes<2> {
    using type = lanes2;
};
template <>
struct Lanes<4> {
    using type = lanes4;
};

// Values on the planes of the Hermitian rows whose coefficients 0 .. K - 1
// are columns 1..K of `c` (the mean mode's real part only; its imaginary
// part is zero where these sums serve):
//   x_p = Re c_0 + sum_k 2 (Re c_k cos(2 pi k p / L) - Im c_k sin(2 pi k p / L)),
// plane p and plane L - p from the same two sums.
template <int W>
[[gnu::always_inline]] inline void sums_backward_body(const SpanwiseSums& t, const cplx* c, long count, double* x) {
    using V = typename Lanes<W>::type;
    constexpr int B = SUMS_BLOCK, R = SUMS_PART / W;
    const int L = t.length, K = t.modes;
    const double* cs = t.cosine.data();
    const double* sn = t.sine.data();
    thread_local std::vector<double> keep;
    if (keep.size() < static_cast<size_t>(2 * K * B)) keep.resize(static_cast<size_t>(2 * K * B));
    double* a = keep.data();
    double* b = a + K * B;
    for (long g0 = 0; g0 < count; g0 += B) {
        const int nb = static_cast<int>(std::min<long>(B, count - g0));
        // The next block's coefficients are asked for while this one's sums
        // run: too many columns at once for the processor to foresee.
        if (g0 + B < count) {
            const long next = std::min<long>(B, count - g0 - B);
            for (int k = 0; k < K; ++k) {
                const char* from = reinterpret_cast<const char*>(c + k * count + g0 + B);
                for (long byte = 0; byte < next * static_cast<long>(sizeof(cplx)); byte += 64)
                    __builtin_prefetch(from + byte);
            }
        }
        for (int k = 0; k < K; ++k) {
            const cplx* col = c + k * count + g0;
            const double f = k == 0 ? 1.0 : 2.0;
            for (int j = 0; j < nb; ++j) {
                a[k * B + j] = f * col[j].real();
                b[k * B + j] = f * col[j].imag();
            }
            for (int j = nb; j < B; ++j) a[k * B + j] = b[k * B + j] = 0.0;
        }
        for (int p = 0; 2 * p <= L; ++p) {
            const bool mirrored = p != 0 && 2 * p != L;
            double* to = x + p * count + g0;
            double* mirror = x + (L - p) * count + g0;
            for (int part = 0; part < nb; part += SUMS_PART) {
                V e[R], o[R];
#pragma GCC unroll 8
                for (int v = 0; v < R; ++v) {
                    e[v] = *reinterpret_cast<const V*>(a + part + v * W);
                    o[v] = V{} * 0.0;
                }
                int q = 0;   // k p modulo L
                for (int k = 1; k < K; ++k) {
                    q += p;
                    if (q >= L) q -= L;
                    const double ck = cs[q], sk = sn[q];
                    const double* ak = a + k * B + part;
                    const double* bk = b + k * B + part;
#pragma GCC unroll 8
                    for (int v = 0; v < R; ++v) {
                        e[v] = e[v] + *reinterpret_cast<const V*>(ak + v * W) * ck;
                        o[v] = o[v] + *reinterpret_cast<const V*>(bk + v * W) * sk;
                    }
                }
                if (part + SUMS_PART <= nb) {
#pragma GCC unroll 8
                    for (int v = 0; v < R; ++v) {
                        *reinterpret_cast<V*>(to + part + v * W) = e[v] - o[v];
                        if (mirrored) *reinterpret_cast<V*>(mirror + part + v * W) = e[v] + o[v];
                    }
                } else {
                    double low[SUMS_PART], high[SUMS_PART];
#pragma GCC unroll 8
                    for (int v = 0; v < R; ++v) {
                        *reinterpret_cast<V*>(low + v * W) = e[v] - o[v];
                        *reinterpret_cast<V*>(high + v * W) = e[v] + o[v];
                    }
                    for (int j = part; j < nb; ++j) {
                        to[j] = low[j - part];
                        if (mirrored) mirror[j] = high[j - part];
                    }
                }
            }
        }
    }
}

// Coefficients 0 .. K - 1 of the real rows of `x` on L planes, times
// `scale`, into columns 1..K of `c` (count rows apart):
//   c_k = sum_p x_p (cos(2 pi k p / L) - i sin(2 pi k p / L)),
// each pair of planes p, L - p taken together.
template <int W>
[[gnu::always_inline]] inline void sums_forward_body(const SpanwiseSums& t, const double* x, long count, cplx* c,
                                                     double scale) {
    using V = typename Lanes<W>::type;
    constexpr int B = SUMS_BLOCK, R = SUMS_PART / W;
    const int L = t.length, K = t.modes;
    const int pairs = (L - 1) / 2;
    const double* cs = t.cosine.data();
    const double* sn = t.sine.data();
    thread_local std::vector<double> keep;
    const size_t need = static_cast<size_t>((2 * pairs + 2) * B);
    if (keep.size() < need) keep.resize(need);
    double* sum = keep.data();             // x_p + x_{L-p}, p = 1..pairs
    double* diff = sum + pairs * B;        // x_p - x_{L-p}
    double* first = diff + pairs * B;      // x_0
    double* middle = first + B;            // x_{L/2} for even L
    for (long g0 = 0; g0 < count; g0 += B) {
        const int nb = static_cast<int>(std::min<long>(B, count - g0));
        if (g0 + B < count) {
            const long next = std::min<long>(B, count - g0 - B);
            for (int p = 0; p < L; ++p) {
                const char* from = reinterpret_cast<const char*>(x + p * count + g0 + B);
                for (long byte = 0; byte < next * static_cast<long>(sizeof(double)); byte += 64)
                    __builtin_prefetch(from + byte);
            }
        }
        auto load = [&](int p, double* to) {
            const double* row = x + p * count + g0;
            for (int j = 0; j < nb; ++j) to[j] = row[j];
            for (int j = nb; j < B; ++j) to[j] = 0.0;
        };
        load(0, first);
        if (L % 2 == 0) load(L / 2, middle);
        for (int p = 1; p <= pairs; ++p) {
            const double* lo = x + p * count + g0;
            const double* hi = x + (L - p) * count + g0;
            double* sp = sum + (p - 1) * B;
            double* dp = diff + (p - 1) * B;
            for (int j = 0; j < nb; ++j) {
                sp[j] = lo[j] + hi[j];
                dp[j] = lo[j] - hi[j];
            }
            for (int j = nb; j < B; ++j) sp[j] = dp[j] = 0.0;
        }
        for (int k = 0; k < K; ++k) {
            cplx* out = c + k * count + g0;
            for (int part = 0; part < nb; part += SUMS_PART) {
                V re[R], im[R];
#pragma GCC unroll 8
                for (int v = 0; v < R; ++v) {
                    re[v] = *reinterpret_cast<const V*>(first + part + v * W);
                    im[v] = V{} * 0.0;
                }
                int q = 0;   // k p modulo L
                for (int p = 1; p <= pairs; ++p) {
                    q += k;
                    if (q >= L) q -= L;
                    const double ck = cs[q], sk = sn[q];
                    const double* sp = sum + (p - 1) * B + part;
                    const double* dp = diff + (p - 1) * B + part;
#pragma GCC unroll 8
                    for (int v = 0; v < R; ++v) {
                        re[v] = re[v] + *reinterpret_cast<const V*>(sp + v * W) * ck;
                        im[v] = im[v] - *reinterpret_cast<const V*>(dp + v * W) * sk;
                    }
                }
                if (L % 2 == 0) {
                    const double sign = k % 2 == 0 ? 1.0 : -1.0;
#pragma GCC unroll 8
                    for (int v = 0; v < R; ++v)
                        re[v] = re[v] + *reinterpret_cast<const V*>(middle + part + v * W) * sign;
                }
                double rs[SUMS_PART], is[SUMS_PART];
#pragma GCC unroll 8
                for (int v = 0; v < R; ++v) {
                    *reinterpret_cast<V*>(rs + v * W) = re[v] * scale;
                    *reinterpret_cast<V*>(is + v * W) = im[v] * scale;
                }
                const int last = std::min(nb, part + SUMS_PART);
                for (int j = part; j < last; ++j) out[j] = cplx(rs[j - part], is[j - part]);
            }
        }
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
[[gnu::target("avx2")]] void sums_backward_wide(const SpanwiseSums& t, const cplx* c, long count, double* x) {
    sums_backward_body<4>(t, c, count, x);
}
void sums_backward_narrow(const SpanwiseSums& t, const cplx* c, long count, double* x) {
    sums_backward_body<2>(t, c, count, x);
}
[[gnu::target("avx2")]] void sums_forward_wide(const SpanwiseSums& t, const double* x, long count, cplx* c,
                                               double scale) {
    sums_forward_body<4>(t, x, count, c, scale);
}
void sums_forward_narrow(const SpanwiseSums& t, const double* x, long count, cplx* c, double scale) {
    sums_forward_body<2>(t, x, count, c, scale);
}
#pragma GCC diagnostic pop
bool avx2_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool SUMS_WIDE = avx2_available();

struct RealPlanes {
    std::array<double*, REAL_SLOTS> at{};
    std::array<const fft::RealDftPlan*, 4> plan{};
    const SpanwiseSums* sums = nullptr;   // the direct sums serve instead of the plans
};

// True when the mean mode (column 1) of every input is real: then so is
// that of every vector the gradients make (the imaginary parts' derivatives
// are sums of zeros, the spanwise derivative of the mean mode is zero).
bool mean_modes_real(std::initializer_list<const ModalArray*> inputs) {
    for (const ModalArray* a : inputs) {
        if (a == nullptr) continue;
        const cplx* mean = a->data();
        for (long n = 0; n < a->extent(1); ++n)
            if (mean[n].imag() != 0.0) return false;
    }
    return true;
}

// The real planes and plans, or false (then the complex transforms serve):
// mirror columns that would overlap the stored ones, or no plan or storage
// to be had.
bool real_planes(bool scalar, RealPlanes& r) {
    const int nadv = parameters::NADV, M = parameters::NPLANES / 2;
    if (nadv < 2 * M + 1 || nadv < 1) return false;
    const int counts[4] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, scalar ? mesh::NUMBER_S : 0};
    if (M + 1 <= SUMS_MOST_MODES) {
        spanwise_sums.make(nadv, M + 1);
        r.sums = &spanwise_sums;
    } else {
        for (int q = 0; q < 4; ++q) {
            if (counts[q] < 1) continue;
            fft::RealDftPlan& p = real_plans[q];
            if (!p.is_ready() || p.length() != nadv || p.count() != counts[q])
                if (!p.create(nadv, counts[q])) return false;
            r.plan[q] = &p;
        }
    }
    try {
        for (int s = 0; s < REAL_SLOTS; ++s) {
            const size_t values = static_cast<size_t>(nadv) * static_cast<size_t>(counts[SLOT_VARIABLE[s]]);
            if (values == 0) continue;
            std::vector<double>& p = real_pool[s];
            if (p.size() != values) {
                std::vector<double>().swap(p);
                p.resize(values);
            }
            r.at[s] = p.data();
        }
    } catch (const std::bad_alloc&) {
        for (auto& p : real_pool) std::vector<double>().swap(p);
        return false;
    } catch (const std::length_error&) {
        for (auto& p : real_pool) std::vector<double>().swap(p);
        return false;
    }
    return true;
}

// The products of velocity_products on real planes, each written over the
// x derivative of its variable.
template <bool AXI>
void real_velocity_products(const RealPlanes& r, int nu, int nadv, int nv, int nw) {
    const long nx = mesh::NUMBER_X;
    const long total = nx * nadv;
    if (total < 1) return;
    const int* x2u = mesh::INDX_X_TO_U.data();
    const int* x2v = mesh::INDX_X_TO_V.data();
    const int* x2w = mesh::INDX_X_TO_W.data();
    const int* u2x = mesh::INDX_U_TO_X.data();
    const int* v2x = mesh::INDX_V_TO_X.data();
    const int* w2x = mesh::INDX_W_TO_X.data();
    const double* r_inv = element::ONE_ON_R_AND_ZERO_AXIS_X.data();
    const double* U = r.at[U_SLOT];
    const double* V = r.at[V_SLOT];
    const double* W = r.at[W_SLOT];
    double* DUDX = r.at[DUDX_SLOT];
    const double* DUDY = r.at[DUDY_SLOT];
    const double* DUDZ = r.at[DUDZ_SLOT];
    double* DVDX = r.at[DVDX_SLOT];
    const double* DVDY = r.at[DVDY_SLOT];
    const double* DVDZ = r.at[DVDZ_SLOT];
    double* DWDX = r.at[DWDX_SLOT];
    const double* DWDY = r.at[DWDY_SLOT];
    const double* DWDZ = r.at[DWDZ_SLOT];
    const int team = core::team_for(total);

#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        static_block(total, omp_get_thread_num(), omp_get_num_threads(), first, last);
        long q = first / nx;
        int n = static_cast<int>(first % nx);   // geometry node n + 1
        for (long k = first; k < last; ++k) {
            const int du = x2u[n], dv = x2v[n], dw = x2w[n];
            const long iu = q * nu + du - 1, iv = q * nv + dv - 1, iw = q * nw + dw - 1;
            const double u = U[iu], v = V[iv], w = W[iw];
            const double rf = AXI ? r_inv[n] : 1.0;
            if (u2x[du - 1] == n + 1) {
                const double in_plane = u * DUDX[iu] + v * DUDY[iu];
                const double span = AXI ? (w * DUDZ[iu]) * rf : w * DUDZ[iu];
                DUDX[iu] = 0.0 - (in_plane + span);
            }
            if (v2x[dv - 1] == n + 1) {
                const double in_plane = u * DVDX[iv] + v * DVDY[iv];
                const double span = AXI ? (w * (DVDZ[iv] - w)) * rf : w * DVDZ[iv];
                DVDX[iv] = 0.0 - (in_plane + span);
            }
            if (w2x[dw - 1] == n + 1) {
                const double in_plane = u * DWDX[iw] + v * DWDY[iw];
                const double span = AXI ? (w * (DWDZ[iw] + v)) * rf : w * DWDZ[iw];
                DWDX[iw] = 0.0 - (in_plane + span);
            }
            if (++n == nx) {
                n = 0;
                ++q;
            }
        }
    }
}

template <bool AXI>
void real_scalar_products(const RealPlanes& r, int ns, int nadv, int nu, int nv, int nw) {
    const long total = static_cast<long>(ns) * nadv;
    if (total < 1) return;
    const int* s2u = mesh::INDX_S_TO_U.data();
    const int* s2v = mesh::INDX_S_TO_V.data();
    const int* s2w = mesh::INDX_S_TO_W.data();
    const double* r_inv = element::ONE_ON_R_AND_ZERO_AXIS_S.data();
    const double* U = r.at[U_SLOT];
    const double* V = r.at[V_SLOT];
    const double* W = r.at[W_SLOT];
    double* DSDX = r.at[DSDX_SLOT];
    const double* DSDY = r.at[DSDY_SLOT];
    const double* DSDZ = r.at[DSDZ_SLOT];
    const int team = core::team_for(total);

#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        static_block(total, omp_get_thread_num(), omp_get_num_threads(), first, last);
        long q = first / ns;
        int n = static_cast<int>(first % ns);   // scalar dof n + 1
        for (long k = first; k < last; ++k) {
            const long iu = q * nu + s2u[n] - 1, iv = q * nv + s2v[n] - 1, iw = q * nw + s2w[n] - 1;
            const double in_plane = U[iu] * DSDX[k] + V[iv] * DSDY[k];
            const double span = AXI ? (W[iw] * DSDZ[k]) * r_inv[n] : W[iw] * DSDZ[k];
            DSDX[k] = 0.0 - (in_plane + span);
            if (++n == ns) {
                n = 0;
                ++q;
            }
        }
    }
}

// Columns 1..NPLANES/2 + 1 of the unscaled forward transforms, times the
// forward scale, into the modal results.
void return_scaled_modes(const ReturnField* fields, int nfields, double scale_by) {
    const int columns = parameters::NPLANES / 2 + 1;
    if (columns < 1) return;
    long work = 0;
    for (int f = 0; f < nfields; ++f) work += fields[f].modes->extent(1);
    const int team = std::min(core::team_for(work * columns), columns);
#pragma omp parallel for schedule(static) num_threads(team)
    for (int k = 1; k <= columns; ++k) {
        for (int f = 0; f < nfields; ++f) {
            const long rows = fields[f].modes->extent(1);
            const cplx* from = fields[f].planes + (k - 1) * rows;
            cplx* to = fields[f].modes->data() + (k - 1) * rows;
            for (long i = 0; i < rows; ++i) to[i] = scale(from[i], scale_by);
        }
    }
}

} // namespace

// ---- pool ------------------------------------------------------------------------------------------

AdvectionVectors advection_vectors(bool scalar) {
    const std::int64_t nadv = std::max(parameters::NADV, 0);
    const std::int64_t counts[4] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, scalar ? mesh::NUMBER_S : 0};
    std::array<std::span<cplx>, SLOT_COUNT> span;
    for (int s = 0; s < SLOT_COUNT; ++s) {
        const std::int64_t values = nadv * std::max<std::int64_t>(counts[SLOT_VARIABLE[s]], 0);
        std::vector<cplx>& v = pool[s];
        if (values == 0 && SLOT_VARIABLE[s] == 3) {
            span[s] = {};   // the scalar's storage is kept for a later run with it
            continue;
        }
        if (static_cast<std::int64_t>(v.size()) != values) {
            std::vector<cplx>().swap(v);
            try {
                v.resize(static_cast<std::size_t>(values));
            } catch (const std::bad_alloc&) {
                out_of_memory(values);
            } catch (const std::length_error&) {
                out_of_memory(values);
            }
        }
        span[s] = {v.data(), v.size()};
    }
    return {span[U_SLOT],    span[V_SLOT],    span[W_SLOT],    span[DUDX_SLOT], span[DUDY_SLOT],
            span[DUDZ_SLOT], span[DVDX_SLOT], span[DVDY_SLOT], span[DVDZ_SLOT], span[DWDX_SLOT],
            span[DWDY_SLOT], span[DWDZ_SLOT], span[DSDX_SLOT], span[DSDY_SLOT], span[DSDZ_SLOT],
            span[FU_SLOT],   span[FV_SLOT],   span[FW_SLOT],   span[FS_SLOT]};
}

// ---- modal gradients --------------------------------------------------------------------------

namespace {

// The loop of SEF_MODAL_GRADIENTS; without `mirrors` only columns 1..M + 1
// are written (what the real-data transforms read).
void modal_gradients(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                     const ModalArray* S_G_IN, const AdvectionVectors& vec, bool mirrors) {
    using namespace mesh;
    const int modes = parameters::NPLANES / 2 + 1;
    const int M = parameters::NPLANES / 2;
    const int nadv = parameters::NADV;
    const bool scalar = S_G_IN != nullptr;
    const GradientField velocity[3] = {
        {&U_G_IN, vec.U_G.data(), vec.DUDX_G.data(), vec.DUDY_G.data(), vec.DUDZ_G.data(), &GLOBAL_NUMBER_U,
         &element::INV_MG_U, NUMBER_U},
        {&V_G_IN, vec.V_G.data(), vec.DVDX_G.data(), vec.DVDY_G.data(), vec.DVDZ_G.data(), &GLOBAL_NUMBER_V,
         &element::INV_MG_V, NUMBER_V},
        {&W_G_IN, vec.W_G.data(), vec.DWDX_G.data(), vec.DWDY_G.data(), vec.DWDZ_G.data(), &GLOBAL_NUMBER_W,
         &element::INV_MG_W, NUMBER_W}};
    const GradientField scalar_field = {S_G_IN, nullptr, vec.DSDX_G.data(), vec.DSDY_G.data(), vec.DSDZ_G.data(),
                                        &GLOBAL_NUMBER_S, &element::INV_MG_S, scalar ? NUMBER_S : 0};

    // The vectors that the backward transforms read, with their counts.
    struct Transformed {
        cplx* data;
        int count;
    };
    std::array<Transformed, 15> transformed;
    int ntransformed = 0;
    for (const GradientField& f : velocity)
        for (cplx* d : {f.values, f.dx, f.dy, f.dz}) transformed[ntransformed++] = {d, f.count};
    if (scalar)
        for (cplx* d : {scalar_field.dx, scalar_field.dy, scalar_field.dz})
            transformed[ntransformed++] = {d, scalar_field.count};

    const double* omegas = element::SEF_Z_OMEGAS.data();
    const long work = static_cast<long>(std::max(modes, 1)) * NEL_NODES;
    const int team = std::max(1, std::min(core::team_for(work), std::max(modes, 1)));

#pragma omp parallel num_threads(team)
    {
        // The zero band, columns M + 2 .. NADV - M.
#pragma omp for schedule(static) nowait
        for (int t = 0; t < (mirrors ? ntransformed : 0); ++t) {
            const long count = transformed[t].count;
            const long band = std::max(nadv - 2 * M - 1, 0);
            std::fill_n(transformed[t].data + (M + 1) * count, band * count, cplx(0.0, 0.0));
        }
        const ElementScratch scratch(NPEREL);
#pragma omp for schedule(static)
        for (int k = 1; k <= modes; ++k) {
            for (const GradientField& f : velocity) place_mode(f, k, omegas[k - 1], nadv, mirrors);
            add_element_derivatives(velocity, 3, k, scratch);
            for (const GradientField& f : velocity) average(f, k, nadv, mirrors);
            if (scalar) {
                place_mode(scalar_field, k, omegas[k - 1], nadv, mirrors);
                add_element_derivatives(&scalar_field, 1, k, scratch);
                average(scalar_field, k, nadv, mirrors);
            }
        }
    }
}

} // namespace

void SEF_MODAL_GRADIENTS(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                         const ModalArray* S_G_IN, const AdvectionVectors& vec) {
    modal_gradients(U_G_IN, V_G_IN, W_G_IN, S_G_IN, vec, true);
}

// ---- products ------------------------------------------------------------------------------------------

void SEF_VELOCITY_PRODUCTS_AXI(std::span<cplx> FU_G, std::span<const cplx> U_G, std::span<const cplx> DUDX_G,
                               std::span<const cplx> V_G, std::span<const cplx> DUDY_G,
                               std::span<const cplx> W_G, std::span<const cplx> DUDZ_G, std::span<cplx> FV_G,
                               std::span<const cplx> DVDX_G, std::span<const cplx> DVDY_G,
                               std::span<const cplx> DVDZ_G, std::span<cplx> FW_G,
                               std::span<const cplx> DWDX_G, std::span<const cplx> DWDY_G,
                               std::span<const cplx> DWDZ_G, int NUMBER_U, int NADV, int NUMBER_V,
                               int NUMBER_W) {
    velocity_products<true>(FU_G, U_G, DUDX_G, V_G, DUDY_G, W_G, DUDZ_G, FV_G, DVDX_G, DVDY_G, DVDZ_G, FW_G,
                            DWDX_G, DWDY_G, DWDZ_G, NUMBER_U, NADV, NUMBER_V, NUMBER_W);
}

void SEF_VELOCITY_PRODUCTS(std::span<cplx> FU_G, std::span<const cplx> U_G, std::span<const cplx> DUDX_G,
                           std::span<const cplx> V_G, std::span<const cplx> DUDY_G, std::span<const cplx> W_G,
                           std::span<const cplx> DUDZ_G, std::span<cplx> FV_G, std::span<const cplx> DVDX_G,
                           std::span<const cplx> DVDY_G, std::span<const cplx> DVDZ_G, std::span<cplx> FW_G,
                           std::span<const cplx> DWDX_G, std::span<const cplx> DWDY_G,
                           std::span<const cplx> DWDZ_G, int NUMBER_U, int NADV, int NUMBER_V, int NUMBER_W) {
    velocity_products<false>(FU_G, U_G, DUDX_G, V_G, DUDY_G, W_G, DUDZ_G, FV_G, DVDX_G, DVDY_G, DVDZ_G, FW_G,
                             DWDX_G, DWDY_G, DWDZ_G, NUMBER_U, NADV, NUMBER_V, NUMBER_W);
}

void SEF_SCALAR_PRODUCTS_AXI(std::span<cplx> FS_G, std::span<const cplx> U_G, std::span<const cplx> DSDX_G,
                             std::span<const cplx> V_G, std::span<const cplx> DSDY_G, std::span<const cplx> W_G,
                             std::span<const cplx> DSDZ_G, int NUMBER_S, int NADV, int NUMBER_U, int NUMBER_V,
                             int NUMBER_W) {
    scalar_products<true>(FS_G, U_G, DSDX_G, V_G, DSDY_G, W_G, DSDZ_G, NUMBER_S, NADV, NUMBER_U, NUMBER_V,
                          NUMBER_W);
}

void SEF_SCALAR_PRODUCTS(std::span<cplx> FS_G, std::span<const cplx> U_G, std::span<const cplx> DSDX_G,
                         std::span<const cplx> V_G, std::span<const cplx> DSDY_G, std::span<const cplx> W_G,
                         std::span<const cplx> DSDZ_G, int NUMBER_S, int NADV, int NUMBER_U, int NUMBER_V,
                         int NUMBER_W) {
    scalar_products<false>(FS_G, U_G, DSDX_G, V_G, DSDY_G, W_G, DSDZ_G, NUMBER_S, NADV, NUMBER_U, NUMBER_V,
                           NUMBER_W);
}

// ---- return to modes ----------------------------------------------------------------------------------

void SEF_RETURN_VELOCITY_MODES(std::span<const cplx> FU_G, std::span<const cplx> FV_G,
                               std::span<const cplx> FW_G, ModalArray& FU_G_IN, ModalArray& FV_G_IN,
                               ModalArray& FW_G_IN) {
    const ReturnField fields[3] = {{FU_G.data(), &FU_G_IN}, {FV_G.data(), &FV_G_IN}, {FW_G.data(), &FW_G_IN}};
    return_modes(fields, 3);
}

void SEF_RETURN_SCALAR_MODES(std::span<const cplx> FS_G, ModalArray& FS_G_IN) {
    const ReturnField field = {FS_G.data(), &FS_G_IN};
    return_modes(&field, 1);
}

// ---- driver ---------------------------------------------------------------------------------------------

void ADVECTION_RHS_SE_FOURIER(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                              ModalArray& FU_G_IN, ModalArray& FV_G_IN, ModalArray& FW_G_IN,
                              const ModalArray* S_G_IN, ModalArray* FS_G_IN) {
    using namespace mesh;
    const bool scalar = parameters::SCALAR_ACTIVE && S_G_IN != nullptr && FS_G_IN != nullptr;
    const int nu = NUMBER_U, nv = NUMBER_V, nw = NUMBER_W, ns = NUMBER_S, nadv = parameters::NADV;

    check_plan(DFT_DESC_U, nu);
    check_plan(DFT_DESC_V, nv);
    check_plan(DFT_DESC_W, nw);
    check_modal(U_G_IN, nu);
    check_modal(FU_G_IN, nu);
    check_modal(V_G_IN, nv);
    check_modal(FV_G_IN, nv);
    check_modal(W_G_IN, nw);
    check_modal(FW_G_IN, nw);
    if (scalar) {
        check_plan(DFT_DESC_S, ns);
        check_modal(*S_G_IN, ns);
        check_modal(*FS_G_IN, ns);
    }

    const AdvectionVectors v = advection_vectors(scalar);
    RealPlanes r;
    const bool on_real_planes =
        mean_modes_real({&U_G_IN, &V_G_IN, &W_G_IN, scalar ? S_G_IN : nullptr}) && real_planes(scalar, r);
    // The real-data transforms read columns 1..M + 1 only: no mirrors then.
    modal_gradients(U_G_IN, V_G_IN, W_G_IN, scalar ? S_G_IN : nullptr, v, !on_real_planes);

    if (on_real_planes) {
        const std::array<std::span<cplx>, REAL_SLOTS> vec = {
            v.U_G,    v.V_G,    v.W_G,    v.DUDX_G, v.DUDY_G, v.DUDZ_G, v.DVDX_G, v.DVDY_G,
            v.DVDZ_G, v.DWDX_G, v.DWDY_G, v.DWDZ_G, v.DSDX_G, v.DSDY_G, v.DSDZ_G};
        const int slots = scalar ? REAL_SLOTS : DSDX_SLOT;
        const double t1 = core::wall_time();
        const long counts[4] = {nu, nv, nw, ns};
        for (int s = 0; s < slots; ++s) {
            if (r.sums)
                (SUMS_WIDE ? sums_backward_wide : sums_backward_narrow)(*r.sums, vec[s].data(),
                                                                        counts[SLOT_VARIABLE[s]], r.at[s]);
            else
                r.plan[SLOT_VARIABLE[s]]->backward(vec[s].data(), r.at[s]);
            ++SEF_TRANSFORM_CALLS.backward;
        }
        const double t2 = core::wall_time();
        if (parameters::AXISYMMETRIC) {
            real_velocity_products<true>(r, nu, nadv, nv, nw);
            if (scalar) real_scalar_products<true>(r, ns, nadv, nu, nv, nw);
        } else {
            real_velocity_products<false>(r, nu, nadv, nv, nw);
            if (scalar) real_scalar_products<false>(r, ns, nadv, nu, nv, nw);
        }
        const double t3 = core::wall_time();
        const std::span<cplx> out[4] = {v.FU_G, v.FV_G, v.FW_G, v.FS_G};
        ModalArray* modal[4] = {&FU_G_IN, &FV_G_IN, &FW_G_IN, FS_G_IN};
        const int products[4] = {DUDX_SLOT, DVDX_SLOT, DWDX_SLOT, DSDX_SLOT};
        const double scale_by = 1.0 / static_cast<double>(nadv);
        for (int q = 0; q < (scalar ? 4 : 3); ++q) {
            // The sums give the kept columns, scaled, into the modal results.
            if (r.sums)
                (SUMS_WIDE ? sums_forward_wide : sums_forward_narrow)(*r.sums, r.at[products[q]], counts[q],
                                                                      modal[q]->data(), scale_by);
            else
                r.plan[q]->forward_unscaled(r.at[products[q]], out[q].data());
            ++SEF_TRANSFORM_CALLS.forward;
        }
        const double t4 = core::wall_time();
        parameters::TIME_DFT = ((parameters::TIME_DFT + t4) - t3 + t2) - t1;

        if (!r.sums) {
            const ReturnField fields[4] = {
                {v.FU_G.data(), &FU_G_IN}, {v.FV_G.data(), &FV_G_IN}, {v.FW_G.data(), &FW_G_IN},
                {scalar ? v.FS_G.data() : nullptr, FS_G_IN}};
            return_scaled_modes(fields, scalar ? 4 : 3, scale_by);
        }
        return;
    }

    const double t1 = core::wall_time();
    backward(DFT_DESC_U, v.U_G);
    backward(DFT_DESC_V, v.V_G);
    backward(DFT_DESC_W, v.W_G);
    for (auto d : {v.DUDX_G, v.DUDY_G, v.DUDZ_G}) backward(DFT_DESC_U, d);
    for (auto d : {v.DVDX_G, v.DVDY_G, v.DVDZ_G}) backward(DFT_DESC_V, d);
    for (auto d : {v.DWDX_G, v.DWDY_G, v.DWDZ_G}) backward(DFT_DESC_W, d);
    if (scalar)
        for (auto d : {v.DSDX_G, v.DSDY_G, v.DSDZ_G}) backward(DFT_DESC_S, d);
    const double t2 = core::wall_time();

    if (parameters::AXISYMMETRIC) {
        SEF_VELOCITY_PRODUCTS_AXI(v.FU_G, v.U_G, v.DUDX_G, v.V_G, v.DUDY_G, v.W_G, v.DUDZ_G, v.FV_G, v.DVDX_G,
                                  v.DVDY_G, v.DVDZ_G, v.FW_G, v.DWDX_G, v.DWDY_G, v.DWDZ_G, nu, nadv, nv, nw);
        if (scalar)
            SEF_SCALAR_PRODUCTS_AXI(v.FS_G, v.U_G, v.DSDX_G, v.V_G, v.DSDY_G, v.W_G, v.DSDZ_G, ns, nadv, nu, nv,
                                    nw);
    } else {
        SEF_VELOCITY_PRODUCTS(v.FU_G, v.U_G, v.DUDX_G, v.V_G, v.DUDY_G, v.W_G, v.DUDZ_G, v.FV_G, v.DVDX_G,
                              v.DVDY_G, v.DVDZ_G, v.FW_G, v.DWDX_G, v.DWDY_G, v.DWDZ_G, nu, nadv, nv, nw);
        if (scalar)
            SEF_SCALAR_PRODUCTS(v.FS_G, v.U_G, v.DSDX_G, v.V_G, v.DSDY_G, v.W_G, v.DSDZ_G, ns, nadv, nu, nv, nw);
    }

    const double t3 = core::wall_time();
    forward(DFT_DESC_U, v.FU_G);
    forward(DFT_DESC_V, v.FV_G);
    forward(DFT_DESC_W, v.FW_G);
    if (scalar) forward(DFT_DESC_S, v.FS_G);
    const double t4 = core::wall_time();
    parameters::TIME_DFT = ((parameters::TIME_DFT + t4) - t3 + t2) - t1;

    SEF_RETURN_VELOCITY_MODES(v.FU_G, v.FV_G, v.FW_G, FU_G_IN, FV_G_IN, FW_G_IN);
    if (scalar) SEF_RETURN_SCALAR_MODES(v.FS_G, *FS_G_IN);
}

} // namespace se_fourier
