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
#include <type_traits>
#include <utility>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "core/runtime.hpp"
#include "core/simd_lanes.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "platform/fft.hpp"

namespace se_fourier {

TransformCalls SEF_TRANSFORM_CALLS;
bool SEF_LIBRARY_BLOCK_PASS = true;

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
    // Per element node: 1 where its dof is met for the first time in element
    // order (null: the sums start from zeroed columns).
    const unsigned char* first = nullptr;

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
// columns (mode k >= 2); the x and y derivatives of column k start from zero
// (the element loop starts them itself where the first-touch flags are known).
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
    if (f.first) return;
    std::fill_n(f.dx + col, f.count, cplx(0.0, 0.0));
    std::fill_n(f.dy + col, f.count, cplx(0.0, 0.0));
}

// The x and y derivatives of column k start from zero (unless the element
// loop starts them itself).
void clear_derivatives(const GradientField& f, int k) {
    if (f.first) return;
    const long col = static_cast<long>(k - 1) * f.count;
    std::fill_n(f.dx + col, f.count, cplx(0.0, 0.0));
    std::fill_n(f.dy + col, f.count, cplx(0.0, 0.0));
}

// The WE-weighted element derivatives of column k of a field, added element
// after element and node after node.
void add_element_derivatives(const GradientField& fld, int k, const ElementScratch& s) {
    const int nperel = mesh::NPEREL;
    const std::size_t n = static_cast<std::size_t>(nperel);
    const double* we_all = element::WE.data();
    const cplx* src = fld.source(k);
    cplx* dx = fld.dx + static_cast<long>(k - 1) * fld.count;
    cplx* dy = fld.dy + static_cast<long>(k - 1) * fld.count;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * nperel;
        const double* we = we_all + base;
        const int* num = fld.number->data() + base;
        for (int j = 0; j < nperel; ++j) {
            const cplx v = src[num[j] - 1];
            s.re[j] = v.real();
            s.im[j] = v.imag();
        }
        spatial_derivs::gradient_real(e, {s.re, n}, {s.dxr, n}, {s.dyr, n});
        spatial_derivs::gradient_real(e, {s.im, n}, {s.dxi, n}, {s.dyi, n});
        if (fld.first) {
            // A dof's first term is added to zero, as to a zeroed column.
            const unsigned char* first = fld.first + base;
            for (int j = 0; j < nperel; ++j) {
                const int g = num[j] - 1;
                const cplx x = first[j] ? cplx(0.0, 0.0) : dx[g], y = first[j] ? cplx(0.0, 0.0) : dy[g];
                dx[g] = x + scale(cplx(s.dxr[j], s.dxi[j]), we[j]);
                dy[g] = y + scale(cplx(s.dyr[j], s.dyi[j]), we[j]);
            }
            continue;
        }
        for (int j = 0; j < nperel; ++j) {
            const int g = num[j] - 1;
            dx[g] = dx[g] + scale(cplx(s.dxr[j], s.dxi[j]), we[j]);
            dy[g] = dy[g] + scale(cplx(s.dyr[j], s.dyi[j]), we[j]);
        }
    }
}

// ---- several modes of one element at once ----------------------------------------------
// The derivatives of a planar element are the same small matrix products
// for every mode: the real and imaginary parts of GROUP_MODES modes go
// through them together, one vector of lanes per node, so that each
// coefficient serves all of them.  Each lane takes the operations of the
// vector kernels of spatial_derivs in their order (the sums over j in
// increasing order from the product at j = 1, then D1 z1 + D2 z2, a
// vanishing metric term left out), so every value is the bits of
// gradient_real on that part alone.
constexpr int GROUP_MODES = 2;
using GroupLanes = core::Lanes<2 * GROUP_MODES>::type;

// The verdicts of every element, x and y (2(e - 1) and 2(e - 1) + 1), and
// each local node's place p + N q on the element's grid; empty where the
// planar kernels do not serve the run (gradient_real then serves alone).
struct GroupMetric {
    std::vector<signed char> verdict;
    std::vector<int> grid;
    // What the verdicts were made for: the mapping derivatives (their
    // generation and storage), the element count and N.
    bool made = false, finite = false;
    unsigned long generation = 0;
    const double* z[4] = {};
    int nelem = 0, n = 0, pad_rows = 0;
};
GroupMetric group_metric;

// Only the tensor-product kernels of quadrilaterals are matched lane by lane.
bool group_kernels_serve() {
    const int n = parameters::N;
    return mesh::NDIM == 2 && parameters::DERIV_METHOD == 3 && n >= 2 && n <= 16 && mesh::NPEREL == n * n &&
           mesh::PAD_POS.size() == n * n && mesh::DIJ_PAD_ROWS >= n && mesh::DIJ.size() == n * n &&
           mesh::Z1D1.size() >= static_cast<long>(mesh::NELEM) * mesh::NPEREL &&
           mesh::Z2D1.size() >= static_cast<long>(mesh::NELEM) * mesh::NPEREL &&
           mesh::Z1D2.size() >= static_cast<long>(mesh::NELEM) * mesh::NPEREL &&
           mesh::Z2D2.size() >= static_cast<long>(mesh::NELEM) * mesh::NPEREL;
}

void find_group_metric_element(int e) {
    const long base = static_cast<long>(e - 1) * mesh::NPEREL;
    const int n = mesh::NPEREL;
    group_metric.verdict[static_cast<size_t>(2 * (e - 1))] =
        static_cast<signed char>(spatial_derivs::vanishing_verdict(mesh::Z1D1.data() + base, mesh::Z2D1.data() + base, n));
    group_metric.verdict[static_cast<size_t>(2 * (e - 1) + 1)] =
        static_cast<signed char>(spatial_derivs::vanishing_verdict(mesh::Z1D2.data() + base, mesh::Z2D2.data() + base, n));
}

// x and y derivatives of the element values X (grid place p + N q) into DX
// and DY by local node.  The sums of one line of the grid are formed with
// the line's N values held in registers.
template <int N>
[[gnu::always_inline]] inline void group_gradients(const GroupLanes* __restrict X, const double* __restrict D,
                                                   const int* __restrict grid, const double* const z[4],
                                                   const signed char verdict[2], GroupLanes* __restrict DX,
                                                   GroupLanes* __restrict DY) {
    GroupLanes G1[N * N], G2[N * N];
    // Along q: G1(p, c) = sum_j DIJ(c, j) X(p, j), row p of X at hand.
    for (int p = 0; p < N; ++p) {
        GroupLanes row[N];
#pragma GCC unroll 16
        for (int j = 0; j < N; ++j) row[j] = X[p + N * j];
        for (int c = 0; c < N; ++c) {
            GroupLanes acc = row[0] * D[c];
#pragma GCC unroll 16
            for (int j = 1; j < N; ++j) acc = acc + row[j] * D[j * N + c];
            G1[p + N * c] = acc;
        }
    }
    // Along p: G2(p, c) = sum_j DIJ(p, j) X(j, c), column c of X at hand.
    for (int c = 0; c < N; ++c) {
        GroupLanes col[N];
#pragma GCC unroll 16
        for (int j = 0; j < N; ++j) col[j] = X[j + N * c];
        for (int p = 0; p < N; ++p) {
            GroupLanes acc = D[p] * col[0];
#pragma GCC unroll 16
            for (int j = 1; j < N; ++j) acc = acc + D[j * N + p] * col[j];
            G2[p + N * c] = acc;
        }
    }
    GroupLanes* out[2] = {DX, DY};
    for (int d = 0; d < 2; ++d) {
        const double* __restrict z1 = z[2 * d];
        const double* __restrict z2 = z[2 * d + 1];
        GroupLanes* __restrict r = out[d];
        if (verdict[d] == 2)
            for (int k = 0; k < N * N; ++k) r[k] = G1[grid[k]] * z1[k];
        else if (verdict[d] == 1)
            for (int k = 0; k < N * N; ++k) r[k] = G2[grid[k]] * z2[k];
        else
            for (int k = 0; k < N * N; ++k) r[k] = G1[grid[k]] * z1[k] + G2[grid[k]] * z2[k];
    }
}

// Modes k0 .. k0 + nk - 1 (nk <= GROUP_MODES) of one field: the WE-weighted
// element derivatives added element after element and node after node,
// as add_element_derivatives adds those of one mode.
template <int N>
[[gnu::always_inline]] inline void add_group_body(const GradientField& fld, int k0, int nk) {
    static_assert(GROUP_MODES == 2, "two modes of complex values per vector of lanes");
    constexpr int NN = N * N;
    alignas(64) GroupLanes X[NN], DX[NN], DY[NN];
    const double* we_all = element::WE.data();
    const double* D = mesh::DIJ.data();
    const int* grid = group_metric.grid.data();
    // A group of one mode reads it twice and keeps the first lanes.
    const cplx* src0 = fld.source(k0);
    const cplx* src1 = fld.source(nk > 1 ? k0 + 1 : k0);
    double* dx[GROUP_MODES];
    double* dy[GROUP_MODES];
    for (int m = 0; m < GROUP_MODES; ++m) {
        const long k = k0 + std::min(m, nk - 1);
        dx[m] = reinterpret_cast<double*>(fld.dx + (k - 1) * fld.count);
        dy[m] = reinterpret_cast<double*>(fld.dy + (k - 1) * fld.count);
    }
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * NN;
        const double* we = we_all + base;
        const int* num = fld.number->data() + base;
        const signed char* verdict = group_metric.verdict.data() + 2 * (e - 1);
        const double* const z[4] = {mesh::Z1D1.data() + base, mesh::Z2D1.data() + base, mesh::Z1D2.data() + base,
                                    mesh::Z2D2.data() + base};
        for (int j = 0; j < NN; ++j) {
            const int g = num[j] - 1;
            const cplx a = src0[g], b = src1[g];
            X[grid[j]] = GroupLanes{a.real(), a.imag(), b.real(), b.imag()};
        }
        group_gradients<N>(X, D, grid, z, verdict, DX, DY);
        // A dof's first term is added to zero, as to a zeroed column.
        const unsigned char* first = fld.first ? fld.first + base : nullptr;
        // Each complex value as a pair of lanes: the real and imaginary sums
        // side by side.
        using Pair = core::Lanes<2>::type;
        const Pair zero = {0.0, 0.0};
        auto add = [zero](double* to, bool fresh, Pair v) {
            Pair& t = *reinterpret_cast<Pair*>(to);
            t = (fresh ? zero : t) + v;
        };
        for (int j = 0; j < NN; ++j) {
            const long g = 2L * (num[j] - 1);
            const bool fresh = first && first[j];
            const GroupLanes sx = DX[j] * we[j], sy = DY[j] * we[j];
            add(dx[0] + g, fresh, __builtin_shufflevector(sx, sx, 0, 1));
            add(dy[0] + g, fresh, __builtin_shufflevector(sy, sy, 0, 1));
            if (nk > 1) {
                add(dx[1] + g, fresh, __builtin_shufflevector(sx, sx, 2, 3));
                add(dy[1] + g, fresh, __builtin_shufflevector(sy, sy, 2, 3));
            }
        }
    }
}

template <int N>
[[gnu::target("avx2")]] void add_group_wide(const GradientField& fld, int k0, int nk) {
    add_group_body<N>(fld, k0, nk);
}
template <int N>
void add_group_narrow(const GradientField& fld, int k0, int nk) {
    add_group_body<N>(fld, k0, nk);
}

bool avx2_at_hand() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool GROUP_WIDE = avx2_at_hand();

using GroupKernel = void (*)(const GradientField&, int, int);
template <int N>
GroupKernel group_kernel_of() {
    return GROUP_WIDE ? add_group_wide<N> : add_group_narrow<N>;
}
// The instance of a kernel family for the element order n (2 to 16), null
// for any other: PICK(std::integral_constant<int, N>) gives the instance.
template <class Pick>
auto kernel_for_order(int n, Pick pick) -> decltype(pick(std::integral_constant<int, 2>{})) {
    return [&]<int... I>(std::integer_sequence<int, I...>) {
        decltype(pick(std::integral_constant<int, 2>{})) k = nullptr;
        ((n == I + 2 ? (k = pick(std::integral_constant<int, I + 2>{}), true) : false) || ...);
        return k;
    }(std::make_integer_sequence<int, 15>{});
}
GroupKernel group_kernel(int n) {
    return kernel_for_order(n, [](auto N) { return group_kernel_of<N.value>(); });
}

// The metric verdicts and grid places for the kernels of several vectors,
// made for the mesh as it stands; false where those kernels do not serve.
bool prepare_group_metric() {
    if (!group_kernels_serve()) return false;
    using namespace mesh;
    GroupMetric& g = group_metric;
    const double* z[4] = {Z1D1.data(), Z2D1.data(), Z1D2.data(), Z2D2.data()};
    if (g.made && g.generation == MAPPING_GENERATION() && g.nelem == NELEM && g.n == parameters::N &&
        g.pad_rows == DIJ_PAD_ROWS && std::equal(z, z + 4, g.z))
        return g.finite;
    group_metric.verdict.resize(2 * static_cast<size_t>(NELEM));
    group_metric.grid.resize(static_cast<size_t>(NPEREL));
    const int np = DIJ_PAD_ROWS, n = parameters::N;
    for (int k = 0; k < NPEREL; ++k) {
        const int t = PAD_POS(k + 1);
        group_metric.grid[static_cast<size_t>(k)] = t % np + n * (t / np);
    }
    bool finite = true;
    for (int e = 1; e <= NELEM; ++e) {
        find_group_metric_element(e);
        finite = finite && group_metric.verdict[static_cast<size_t>(2 * (e - 1))] >= 0 &&
                 group_metric.verdict[static_cast<size_t>(2 * (e - 1) + 1)] >= 0;
    }
    g.made = true;
    g.finite = finite;
    g.generation = MAPPING_GENERATION();
    g.nelem = NELEM;
    g.n = parameters::N;
    g.pad_rows = DIJ_PAD_ROWS;
    std::copy(z, z + 4, g.z);
    return finite;
}

template <int N>
[[gnu::always_inline]] inline void lanes_gradients_body(int e, const double (*A)[4], double (*DX)[4],
                                                        double (*DY)[4]) {
    constexpr int NN = N * N;
    static_assert(sizeof(GroupLanes) == 4 * sizeof(double) && alignof(GroupLanes) == alignof(double));
    alignas(64) GroupLanes X[NN];
    const long base = static_cast<long>(e - 1) * NN;
    const int* grid = group_metric.grid.data();
    for (int j = 0; j < NN; ++j) X[grid[j]] = *reinterpret_cast<const GroupLanes*>(A[j]);
    const double* const z[4] = {mesh::Z1D1.data() + base, mesh::Z2D1.data() + base, mesh::Z1D2.data() + base,
                                mesh::Z2D2.data() + base};
    group_gradients<N>(X, mesh::DIJ.data(), grid, z, group_metric.verdict.data() + 2 * (e - 1),
                       reinterpret_cast<GroupLanes*>(DX), reinterpret_cast<GroupLanes*>(DY));
}
template <int N>
[[gnu::target("avx2")]] void lanes_gradients_wide(int e, const double (*A)[4], double (*DX)[4], double (*DY)[4]) {
    lanes_gradients_body<N>(e, A, DX, DY);
}
template <int N>
void lanes_gradients_narrow(int e, const double (*A)[4], double (*DX)[4], double (*DY)[4]) {
    lanes_gradients_body<N>(e, A, DX, DY);
}
using LanesKernel = void (*)(int, const double (*)[4], double (*)[4], double (*)[4]);
template <int N>
LanesKernel lanes_kernel_of() {
    return GROUP_WIDE ? lanes_gradients_wide<N> : lanes_gradients_narrow<N>;
}
LanesKernel lanes_kernel(int n) {
    return kernel_for_order(n, [](auto N) { return lanes_kernel_of<N.value>(); });
}
LanesKernel lanes_kernel_ready = nullptr;

// The first-touch flags of one numbering, kept from call to call: flags[j]
// is 1 where element node j + 1 is the first, in element order, of its dof.
// False (and the flags unusable) when some dof of 1..count is met by no
// element node or a number is out of range.
struct FirstTouch {
    std::vector<unsigned char> flags, seen;
    bool usable = false;
};
std::array<FirstTouch, 4> first_touch;

bool find_first_touches(FirstTouch& t, const core::Array<int, 2>& number, long nodes, int count) {
    t.flags.resize(static_cast<size_t>(nodes));
    t.seen.assign(static_cast<size_t>(count), 0);
    const int* num = number.data();
    long met = 0;
    for (long j = 0; j < nodes; ++j) {
        const int g = num[j] - 1;
        if (g < 0 || g >= count) return false;
        t.flags[static_cast<size_t>(j)] = t.seen[static_cast<size_t>(g)] ? 0 : 1;
        met += t.seen[static_cast<size_t>(g)] ? 0 : 1;
        t.seen[static_cast<size_t>(g)] = 1;
    }
    return met == count;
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
    const int team = core::team_for(work * columns);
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

// Short rows are transformed by direct sums over the stored modes, a block
// of dofs at a time, vectorised across the block: for the lengths of most
// runs (a large prime factor such as 17 in 34) that beats the library's
// transforms severalfold, and every row gets the same sums in the same
// order.  The mirror columns and the zero band add nothing to the sums.  An
// even length L = 2H (every run without the two-thirds rule) folds the
// planes p, L - p, H - p and H + p into one set of sums split by the parity
// of the wavenumber, half the work of the plain sums.
constexpr int SUMS_MOST_MODES = 40;   // direct sums up to this many stored modes
constexpr int SUMS_BLOCK = 64;        // dofs per block, staged in the cache
constexpr int SUMS_PART = 16;         // dofs of a block whose plain sums stay in registers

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

// Where the backward sums read coefficient k (k = 0 .. K - 1) of row g:
// c[k*count + g]; with `row_scale` times the row's factor (the inverse
// masses of an unaveraged derivative sum), with `omegas` the spanwise
// derivative (0, omegas[k]) times the coefficient.  Both are formed as the
// gradient loop forms the averaged and spanwise derivatives, bit for bit.
struct SumsInput {
    const cplx* c = nullptr;
    const double* row_scale = nullptr;
    const double* omegas = nullptr;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The sums run on vectors of W doubles (core/simd_lanes.hpp): a part of a
// block held in registers while the sums run.
using core::Lanes;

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
    if (g0 + B < count) {
        const long next = std::min<long>(B, count - g0 - B);
        for (int k = 0; k < K; ++k) {
            const char* from = reinterpret_cast<const char*>(in.c + k * count + g0 + B);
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
        const cplx* col = in.c + k * count + g0;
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
    const double* cs = t.cosine.data();
    const double* sn = t.sine.data();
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
    const double* cs = t.cosine.data();
    const double* sn = t.sine.data();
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
            int q = 0;   // k p modulo L
            int k = 1;
            for (; k + 1 < K; k += 2) {
                q += p;
                if (q >= L) q -= L;
                const double c1 = cs[q], s1 = sn[q];
                q += p;
                if (q >= L) q -= L;
                const double c2 = cs[q], s2 = sn[q];
                const double* a1 = a + k * B + part;
                const double* b1 = b + k * B + part;
#pragma GCC unroll 8
                for (int v = 0; v < R; ++v) {
                    eo[v] = eo[v] + *reinterpret_cast<const V*>(a1 + v * W) * c1;
                    oo[v] = oo[v] + *reinterpret_cast<const V*>(b1 + v * W) * s1;
                    ee[v] = ee[v] + *reinterpret_cast<const V*>(a1 + B + v * W) * c2;
                    oe[v] = oe[v] + *reinterpret_cast<const V*>(b1 + B + v * W) * s2;
                }
            }
            if (k < K) {   // a last odd k
                q += p;
                if (q >= L) q -= L;
                const double c1 = cs[q], s1 = sn[q];
#pragma GCC unroll 8
                for (int v = 0; v < R; ++v) {
                    eo[v] = eo[v] + *reinterpret_cast<const V*>(a + k * B + part + v * W) * c1;
                    oo[v] = oo[v] + *reinterpret_cast<const V*>(b + k * B + part + v * W) * s1;
                }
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
    const int L = t.length;
    const double* cs = t.cosine.data();
    const double* sn = t.sine.data();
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

// ---- blocks of dofs from modes to modes ----------------------------------------------------------
// When u, v and w share one numbering (the same dof for every geometry node,
// and the same writer node for every dof) the product of a dof reads the
// planes of that dof only: a block of dofs then goes from its modes through
// the backward sums, the products and the forward sums while its planes stay
// in the cache, and the planes are never stored whole.  The scalar joins
// when its numbering is that one too.

struct BlockPass {
    const SpanwiseSums* sums = nullptr;
    long count = 0;                     // dofs of the shared numbering
    bool scalar = false;                // the scalar's three slots and product too
    std::array<SumsInput, REAL_SLOTS> in{};
    std::array<cplx*, 4> out{};         // the modal results FU .. FS
    double scale = 1.0;                 // the forward scale
    const int* writer = nullptr;        // INDX_U_TO_X: the writer node of each dof
    const double* r_node = nullptr;     // ONE_ON_R_AND_ZERO_AXIS_X (axisymmetric runs)
    const double* r_scalar = nullptr;   // ONE_ON_R_AND_ZERO_AXIS_S
};

// The products of nb dofs of one plane of a block, slot s at x + s*ld, each
// written over the x derivative of its variable (as real_velocity_products
// forms them).
template <bool AXI>
[[gnu::always_inline]] inline void velocity_products_block(double* x, long ld, int nb, const int* writer,
                                                           const double* r_node) {
    const double* __restrict U = x + U_SLOT * ld;
    const double* __restrict V = x + V_SLOT * ld;
    const double* __restrict W = x + W_SLOT * ld;
    double* __restrict DUDX = x + DUDX_SLOT * ld;
    const double* __restrict DUDY = x + DUDY_SLOT * ld;
    const double* __restrict DUDZ = x + DUDZ_SLOT * ld;
    double* __restrict DVDX = x + DVDX_SLOT * ld;
    const double* __restrict DVDY = x + DVDY_SLOT * ld;
    const double* __restrict DVDZ = x + DVDZ_SLOT * ld;
    double* __restrict DWDX = x + DWDX_SLOT * ld;
    const double* __restrict DWDY = x + DWDY_SLOT * ld;
    const double* __restrict DWDZ = x + DWDZ_SLOT * ld;
    for (int j = 0; j < nb; ++j) {
        const double u = U[j], v = V[j], w = W[j];
        const double rf = AXI ? r_node[writer[j] - 1] : 1.0;
        const double fu = u * DUDX[j] + v * DUDY[j];
        const double su = AXI ? (w * DUDZ[j]) * rf : w * DUDZ[j];
        const double fv = u * DVDX[j] + v * DVDY[j];
        const double sv = AXI ? (w * (DVDZ[j] - w)) * rf : w * DVDZ[j];
        const double fw = u * DWDX[j] + v * DWDY[j];
        const double sw = AXI ? (w * (DWDZ[j] + v)) * rf : w * DWDZ[j];
        DUDX[j] = 0.0 - (fu + su);
        DVDX[j] = 0.0 - (fv + sv);
        DWDX[j] = 0.0 - (fw + sw);
    }
}
template <bool AXI>
[[gnu::always_inline]] inline void scalar_products_block(double* x, long ld, int nb, const double* r_scalar) {
    const double* __restrict U = x + U_SLOT * ld;
    const double* __restrict V = x + V_SLOT * ld;
    const double* __restrict W = x + W_SLOT * ld;
    double* __restrict DSDX = x + DSDX_SLOT * ld;
    const double* __restrict DSDY = x + DSDY_SLOT * ld;
    const double* __restrict DSDZ = x + DSDZ_SLOT * ld;
    for (int j = 0; j < nb; ++j) {
        const double in_plane = U[j] * DSDX[j] + V[j] * DSDY[j];
        const double span = AXI ? (W[j] * DSDZ[j]) * r_scalar[j] : W[j] * DSDZ[j];
        DSDX[j] = 0.0 - (in_plane + span);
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
        for (int p = 0; p < L; ++p) {
            const long o = static_cast<long>(p) * B;
            velocity_products_block<AXI>(planes + o, plane_values, nb, pass.writer + g0, pass.r_node);
            if (pass.scalar) scalar_products_block<AXI>(planes + o, plane_values, nb, pass.r_scalar + (AXI ? g0 : 0));
        }
        const double t2 = dft ? core::wall_time() : 0.0;
        const int products[4] = {DUDX_SLOT, DVDX_SLOT, DWDX_SLOT, DSDX_SLOT};
        for (int q = 0; q < (pass.scalar ? 4 : 3); ++q)
            forward_block<W>(t, at(products[q]), B, nb, scratch, pass.out[q] + g0, pass.count, pass.scale);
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

// The widest vectors the processor has (every width gives the same bits:
// each lane does the same operations in the same order).
int widest_lanes() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx2")) return 4;
    return 2;
}
const int SUMS_LANES = widest_lanes();

// The sums of the dof blocks [first, last) of SUMS_BLOCK dofs each.
void sums_backward(const SpanwiseSums& t, const SumsInput& in, long count, double* x, long first, long last) {
    (SUMS_LANES == 8 ? sums_backward_8 : SUMS_LANES == 4 ? sums_backward_4 : sums_backward_2)(t, in, count, x, first,
                                                                                            last);
}
void sums_forward(const SpanwiseSums& t, const double* x, long count, cplx* c, double scale, long first, long last) {
    (SUMS_LANES == 8 ? sums_forward_8 : SUMS_LANES == 4 ? sums_forward_4 : sums_forward_2)(t, x, count, c, scale,
                                                                                          first, last);
}

// ---- row blocks of whole-vector transforms ----------------------------------------------------

// Runs body(item, first, last) over the row blocks [first, last) of
// block_rows rows (the last block of an item shorter) of every item of
// `rows`, the blocks of all items split statically over one team.  Every
// block is computed alone, so any team gives the same bits.
template <class Body>
void over_row_blocks(std::span<const long> rows, long block_rows, long work_per_row, Body body) {
    long blocks = 0, total_rows = 0;
    for (long r : rows) {
        blocks += (r + block_rows - 1) / block_rows;
        total_rows += r;
    }
    if (blocks < 1) return;
    const int team = core::team_for(total_rows * work_per_row / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel for schedule(static) num_threads(team)
    for (long b = 0; b < blocks; ++b) {
        long item = 0, first = b;
        while (first >= (rows[static_cast<size_t>(item)] + block_rows - 1) / block_rows)
            first -= (rows[static_cast<size_t>(item++)] + block_rows - 1) / block_rows;
        const long from = first * block_rows;
        body(static_cast<int>(item), from, std::min(rows[static_cast<size_t>(item)], from + block_rows));
    }
}

// Rows per block of the library's transforms of whole vectors (each column
// of a block a contiguous kilobyte).
constexpr long TRANSFORM_ROWS = 64;

// The plans of one numbering's vectors cut into blocks of TRANSFORM_ROWS
// rows: one plan for a whole block and one for the shorter last block, each
// with the vectors' column distance.  The blocks do not depend on the team.
template <class Plan>
struct RowBlockPlans {
    Plan whole, last;
    int length = 0;
    long count = 0;

    bool make(int L, long rows) {
        if (length == L && count == rows) return true;
        length = 0;
        count = 0;
        whole.release();
        last.release();
        const long full = std::min(rows, TRANSFORM_ROWS), rest = rows % TRANSFORM_ROWS;
        if (!whole.create(L, full, rows)) return false;
        if (rows > TRANSFORM_ROWS && rest > 0 && !last.create(L, rest, rows)) return false;
        length = L;
        count = rows;
        return true;
    }
    const Plan& of(long first, long last_row) const {
        return last_row - first == whole.count() ? whole : last;
    }
};

std::array<RowBlockPlans<fft::DftPlan>, 4> complex_blocks;     // u, v, w and scalar numberings
std::array<RowBlockPlans<fft::RealDftPlan>, 4> real_blocks;

// ---- blocks of dofs through the library's transforms ---------------------------------------------
// Rows too long for the direct sums, on a shared numbering, go block by
// block as the sums do: the stored modes of a block of LIBRARY_BLOCK dofs are
// copied into a compact table of the block (each mode column read once, as
// one contiguous run), transformed there by one real-data plan of the
// block's shape, multiplied on the block's planes, transformed forward and
// copied out, times the forward scale, into the kept columns of the modal
// results.  The planes are never stored whole, and every transform reads
// values a block's width apart in a table that stays in the cache.  The
// last block is padded with zero rows, so that every block takes the same
// plan: a dof's bits depend on its place in its block only, not on the team.
constexpr long LIBRARY_BLOCK = 32;
fft::RealDftPlan library_block_plan;

bool make_library_block_plan(int L) {
    if (library_block_plan.is_ready() && library_block_plan.length() == L) return true;
    return library_block_plan.create(L, LIBRARY_BLOCK, LIBRARY_BLOCK);
}

struct LibraryBlockPass {
    long count = 0;                       // dofs of the shared numbering
    int modes = 0;                        // stored modes (columns of the inputs and results)
    bool scalar = false;
    std::array<const cplx*, REAL_SLOTS> in{};   // the filled transform vectors, column k at k*count
    std::array<cplx*, 4> out{};                 // the modal results FU .. FS
    double scale = 1.0;
    const int* writer = nullptr;
    const double* r_node = nullptr;
    const double* r_scalar = nullptr;
};

// Rows g0 .. g0 + nb - 1 of columns 0 .. K - 1 of `from` into the compact
// coefficient table `to` (column k at k*B), zero in rows nb .. B - 1 and in
// columns K .. L/2 (the zero band and the mirror columns add nothing).
void stage_block_columns(const cplx* from, long count, long g0, int nb, int K, int columns, cplx* to) {
    constexpr long B = LIBRARY_BLOCK;
    for (int k = 0; k < K; ++k) {
        const cplx* col = from + k * count + g0;
        cplx* t = to + k * B;
        for (int j = 0; j < nb; ++j) t[j] = col[j];
        for (long j = nb; j < B; ++j) t[j] = cplx(0.0, 0.0);
    }
    for (long v = static_cast<long>(K) * B; v < static_cast<long>(columns) * B; ++v) to[v] = cplx(0.0, 0.0);
}

template <bool AXI>
void library_block_pass_body(const LibraryBlockPass& pass, long first, long last, double* dft) {
    constexpr long B = LIBRARY_BLOCK;
    const fft::RealDftPlan& plan = library_block_plan;
    const int L = plan.length(), K = pass.modes, columns = L / 2 + 1;
    const int slots = pass.scalar ? REAL_SLOTS : DSDX_SLOT;
    const long plane_values = static_cast<long>(L) * B;
    thread_local std::vector<double> keep;
    thread_local std::vector<cplx> keep_c;
    if (keep.size() < static_cast<size_t>(REAL_SLOTS * plane_values)) keep.resize(REAL_SLOTS * plane_values);
    if (keep_c.size() < static_cast<size_t>(columns * B)) keep_c.resize(static_cast<size_t>(columns * B));
    double* planes = keep.data();
    cplx* coefficients = keep_c.data();
    for (long block = first; block < last; ++block) {
        const long g0 = block * B;
        const int nb = static_cast<int>(std::min<long>(B, pass.count - g0));
        const double t0 = dft ? core::wall_time() : 0.0;
        for (int s = 0; s < slots; ++s) {
            stage_block_columns(pass.in[static_cast<size_t>(s)], pass.count, g0, nb, K, columns, coefficients);
            plan.backward(coefficients, planes + s * plane_values);
        }
        const double t1 = dft ? core::wall_time() : 0.0;
        for (int p = 0; p < L; ++p) {
            const long o = static_cast<long>(p) * B;
            velocity_products_block<AXI>(planes + o, plane_values, nb, pass.writer + g0, pass.r_node);
            if (pass.scalar) scalar_products_block<AXI>(planes + o, plane_values, nb, pass.r_scalar + (AXI ? g0 : 0));
        }
        const double t2 = dft ? core::wall_time() : 0.0;
        const int products[4] = {DUDX_SLOT, DVDX_SLOT, DWDX_SLOT, DSDX_SLOT};
        for (int q = 0; q < (pass.scalar ? 4 : 3); ++q) {
            plan.forward_unscaled(planes + products[q] * plane_values, coefficients);
            for (int k = 0; k < K; ++k) {
                const cplx* from = coefficients + k * B;
                cplx* to = pass.out[static_cast<size_t>(q)] + k * pass.count + g0;
                for (int j = 0; j < nb; ++j) to[j] = scale(from[j], pass.scale);
            }
        }
        if (dft) *dft = ((*dft + core::wall_time()) - t2 + t1) - t0;
    }
}

void run_library_block_pass(const LibraryBlockPass& pass) {
    const long blocks = (pass.count + LIBRARY_BLOCK - 1) / LIBRARY_BLOCK;
    if (blocks < 1) return;
    const int team = core::team_for(pass.count * library_block_plan.length());
    double dft = 0.0;
#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        static_block(blocks, omp_get_thread_num(), omp_get_num_threads(), first, last);
        double* mine = omp_get_thread_num() == 0 ? &dft : nullptr;
        if (pass.r_node)
            library_block_pass_body<true>(pass, first, last, mine);
        else
            library_block_pass_body<false>(pass, first, last, mine);
    }
    parameters::TIME_DFT = parameters::TIME_DFT + dft;
}

// The pass over every block, the blocks split statically over a team (each
// dof's values come from its own block alone, so any team gives the same
// bits); the calling thread's time in the sums is added to TIME_DFT.
void run_block_pass(const BlockPass& pass) {
    const long blocks = (pass.count + SUMS_BLOCK - 1) / SUMS_BLOCK;
    if (blocks < 1) return;
    auto* run = SUMS_LANES == 8 ? block_pass_8 : SUMS_LANES == 4 ? block_pass_4 : block_pass_2;
    const int team = core::team_for(pass.count * pass.sums->length);
    double dft = 0.0;
#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        static_block(blocks, omp_get_thread_num(), omp_get_num_threads(), first, last);
        run(pass, first, last, omp_get_thread_num() == 0 ? &dft : nullptr);
    }
    parameters::TIME_DFT = parameters::TIME_DFT + dft;
}

// True when u, v and w (and the scalar with `scalar`) number their dofs
// alike: one dof for every geometry node in all three numberings, with one
// writer node, and the scalar's dofs those of the velocity.
bool shared_numbering(bool scalar) {
    using namespace mesh;
    const long n = NUMBER_U;
    if (NUMBER_V != n || NUMBER_W != n || (scalar && NUMBER_S != n)) return false;
    const int* x2u = INDX_X_TO_U.data();
    const int* x2v = INDX_X_TO_V.data();
    const int* x2w = INDX_X_TO_W.data();
    for (long x = 0; x < NUMBER_X; ++x)
        if (x2v[x] != x2u[x] || x2w[x] != x2u[x]) return false;
    const int* u2x = INDX_U_TO_X.data();
    const int* v2x = INDX_V_TO_X.data();
    const int* w2x = INDX_W_TO_X.data();
    for (long g = 0; g < n; ++g)
        if (v2x[g] != u2x[g] || w2x[g] != u2x[g]) return false;
    if (scalar) {
        const int* s2u = INDX_S_TO_U.data();
        const int* s2v = INDX_S_TO_V.data();
        const int* s2w = INDX_S_TO_W.data();
        for (long g = 0; g < n; ++g)
            if (s2u[g] != g + 1 || s2v[g] != g + 1 || s2w[g] != g + 1) return false;
    }
    return true;
}

struct RealPlanes {
    std::array<double*, REAL_SLOTS> at{};
    std::array<const RowBlockPlans<fft::RealDftPlan>*, 4> plan{};
    const SpanwiseSums* sums = nullptr;   // the direct sums serve instead of the plans
    bool blocks = false;                  // the sums run block by block (no whole planes)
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
// to be had.  The direct sums over blocks of a shared numbering need no
// whole planes.
bool real_planes(bool scalar, RealPlanes& r) {
    const int nadv = parameters::NADV, M = parameters::NPLANES / 2;
    if (nadv < 2 * M + 1 || nadv < 1) return false;
    const int counts[4] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, scalar ? mesh::NUMBER_S : 0};
    if (M + 1 <= SUMS_MOST_MODES) {
        spanwise_sums.make(nadv, M + 1);
        r.sums = &spanwise_sums;
        r.blocks = shared_numbering(scalar);
        if (r.blocks) return true;
    } else {
        r.blocks = SEF_LIBRARY_BLOCK_PASS && shared_numbering(scalar) && make_library_block_plan(nadv);
        if (r.blocks) return true;
        for (int q = 0; q < 4; ++q) {
            if (counts[q] < 1) continue;
            RowBlockPlans<fft::RealDftPlan>& p = real_blocks[q];
            if (!p.make(nadv, counts[q])) return false;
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
    const int team = core::team_for(work * columns);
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

// The x and y derivative sums that the direct sums read: the stored-mode
// columns only of DUDX_G .. DWDY_G (and DSDX_G, DSDY_G with the scalar),
// kept from call to call apart from the pool of full transform vectors; the
// other vectors are left empty.
std::array<std::vector<cplx>, 8> sum_pool;

AdvectionVectors derivative_sum_vectors(bool scalar, int modes) {
    const std::int64_t counts[8] = {mesh::NUMBER_U, mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_V,
                                    mesh::NUMBER_W, mesh::NUMBER_W, scalar ? mesh::NUMBER_S : 0,
                                    scalar ? mesh::NUMBER_S : 0};
    std::array<std::span<cplx>, 8> span;
    for (int q = 0; q < 8; ++q) {
        const std::int64_t values = std::max<std::int64_t>(modes, 0) * std::max<std::int64_t>(counts[q], 0);
        std::vector<cplx>& v = sum_pool[static_cast<size_t>(q)];
        if (values == 0 && q >= 6) continue;   // the scalar's storage is kept for a later run with it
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
        span[static_cast<size_t>(q)] = {v.data(), v.size()};
    }
    AdvectionVectors a{};
    a.DUDX_G = span[0];
    a.DUDY_G = span[1];
    a.DVDX_G = span[2];
    a.DVDY_G = span[3];
    a.DWDX_G = span[4];
    a.DWDY_G = span[5];
    a.DSDX_G = span[6];
    a.DSDY_G = span[7];
    return a;
}

// What the gradient loop fills: every column the complex transforms read
// (mirrors and zero band included), columns 1..M + 1 only (what the
// library's real-data transforms read), or in columns 1..M + 1 only the x
// and y derivative sums before their division by the assembled masses (the
// direct sums read the values and form the spanwise derivatives and the
// division themselves).
enum class GradientFill { full, stored, derivative_sums };

// The loop of SEF_MODAL_GRADIENTS, filling what `fill` says.
void modal_gradients(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                     const ModalArray* S_G_IN, const AdvectionVectors& vec, GradientFill fill) {
    const bool mirrors = fill == GradientFill::full;
    using namespace mesh;
    const int modes = parameters::NPLANES / 2 + 1;
    const int M = parameters::NPLANES / 2;
    const int nadv = parameters::NADV;
    const bool scalar = S_G_IN != nullptr;
    // Without the values in the vectors the element loop reads the modes.
    const bool values = fill != GradientFill::derivative_sums;
    const GradientField velocity[3] = {
        {&U_G_IN, values ? vec.U_G.data() : nullptr, vec.DUDX_G.data(), vec.DUDY_G.data(), vec.DUDZ_G.data(), &GLOBAL_NUMBER_U,
         &element::INV_MG_U, NUMBER_U},
        {&V_G_IN, values ? vec.V_G.data() : nullptr, vec.DVDX_G.data(), vec.DVDY_G.data(), vec.DVDZ_G.data(), &GLOBAL_NUMBER_V,
         &element::INV_MG_V, NUMBER_V},
        {&W_G_IN, values ? vec.W_G.data() : nullptr, vec.DWDX_G.data(), vec.DWDY_G.data(), vec.DWDZ_G.data(), &GLOBAL_NUMBER_W,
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

    GradientField fields[4] = {velocity[0], velocity[1], velocity[2], scalar_field};
    const int nfields = scalar ? 4 : 3;
    const double* omegas = element::SEF_Z_OMEGAS.data();
    const long work = static_cast<long>(std::max(modes, 1)) * NEL_NODES;
    const int team = core::team_for(work);
    // Several modes per element pass where the planar kernels serve.
    GroupKernel group = SEF_PREPARE_LANE_KERNELS() ? group_kernel(parameters::N) : nullptr;

#pragma omp parallel num_threads(team)
    {
        // The zero band, columns M + 2 .. NADV - M.
#pragma omp for schedule(static) nowait
        for (int t = 0; t < (mirrors ? ntransformed : 0); ++t) {
            const long count = transformed[t].count;
            const long band = std::max(nadv - 2 * M - 1, 0);
            std::fill_n(transformed[t].data + (M + 1) * count, band * count, cplx(0.0, 0.0));
        }
        // Where each dof's sums start, instead of zeroing their columns.
#pragma omp for schedule(static)
        for (int f = 0; f < nfields; ++f) {
            FirstTouch& t = first_touch[static_cast<size_t>(f)];
            t.usable = find_first_touches(t, *fields[f].number, NEL_NODES, fields[f].count);
        }
#pragma omp single
        for (int f = 0; f < nfields; ++f)
            if (first_touch[static_cast<size_t>(f)].usable) fields[f].first = first_touch[static_cast<size_t>(f)].flags.data();
        const ElementScratch scratch(NPEREL);
        // One task per group of modes and field: the fields' sums are apart,
        // and each is added element after element whichever thread takes it.
        const int per_task = group ? GROUP_MODES : 1;
        const int groups = (modes + per_task - 1) / per_task;
#pragma omp for schedule(static)
        for (int task = 0; task < groups * nfields; ++task) {
            const int k0 = (task / nfields) * per_task + 1;
            const int nk = std::min(per_task, modes - k0 + 1);
            const GradientField& f = fields[task % nfields];
            for (int k = k0; k < k0 + nk; ++k) {
                if (fill == GradientFill::derivative_sums)
                    clear_derivatives(f, k);
                else
                    place_mode(f, k, omegas[k - 1], nadv, mirrors);
            }
            if (group)
                group(f, k0, nk);
            else
                add_element_derivatives(f, k0, scratch);
            if (fill != GradientFill::derivative_sums)
                for (int k = k0; k < k0 + nk; ++k) average(f, k, nadv, mirrors);
        }
    }
}

} // namespace

void SEF_MODAL_GRADIENTS(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                         const ModalArray* S_G_IN, const AdvectionVectors& vec) {
    modal_gradients(U_G_IN, V_G_IN, W_G_IN, S_G_IN, vec, GradientFill::full);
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

    RealPlanes r;
    const bool on_real_planes =
        mean_modes_real({&U_G_IN, &V_G_IN, &W_G_IN, scalar ? S_G_IN : nullptr}) && real_planes(scalar, r);
    // The real-data transforms read columns 1..M + 1 only: no mirrors then;
    // the direct sums take the values and the spanwise derivatives from the
    // modes and divide the x and y sums by the masses themselves.
    const GradientFill fill = !on_real_planes ? GradientFill::full
                              : r.sums        ? GradientFill::derivative_sums
                                              : GradientFill::stored;
    const AdvectionVectors v = fill == GradientFill::derivative_sums
                                   ? derivative_sum_vectors(scalar, parameters::NPLANES / 2 + 1)
                                   : advection_vectors(scalar);
    modal_gradients(U_G_IN, V_G_IN, W_G_IN, scalar ? S_G_IN : nullptr, v, fill);

    if (on_real_planes) {
        const std::array<std::span<cplx>, REAL_SLOTS> vec = {
            v.U_G,    v.V_G,    v.W_G,    v.DUDX_G, v.DUDY_G, v.DUDZ_G, v.DVDX_G, v.DVDY_G,
            v.DVDZ_G, v.DWDX_G, v.DWDY_G, v.DWDZ_G, v.DSDX_G, v.DSDY_G, v.DSDZ_G};
        const int slots = scalar ? REAL_SLOTS : DSDX_SLOT;
        const double t1 = core::wall_time();
        const long counts[4] = {nu, nv, nw, ns};
        // What the direct sums read for each slot: the modes themselves for
        // the values and (with the wavenumbers) the spanwise derivatives, the
        // derivative sums with the inverse masses for x and y.
        const ModalArray* field_modes[4] = {&U_G_IN, &V_G_IN, &W_G_IN, S_G_IN};
        const double* inv_mass[4] = {element::INV_MG_U.data(), element::INV_MG_V.data(), element::INV_MG_W.data(),
                                     scalar ? element::INV_MG_S.data() : nullptr};
        auto sums_input = [&](int s) -> SumsInput {
            const int q = SLOT_VARIABLE[s];
            if (s == U_SLOT || s == V_SLOT || s == W_SLOT) return {field_modes[q]->data(), nullptr, nullptr};
            if (s == DUDZ_SLOT || s == DVDZ_SLOT || s == DWDZ_SLOT || s == DSDZ_SLOT)
                return {field_modes[q]->data(), nullptr, element::SEF_Z_OMEGAS.data()};
            return {vec[s].data(), inv_mass[q], nullptr};
        };
        // What both block passes write and how: the advection terms, scaled
        // by 1/L, with the axisymmetric 1/r factors.
        auto block_outputs = [&](auto& pass) {
            pass.count = nu;
            pass.scalar = scalar;
            pass.out = {FU_G_IN.data(), FV_G_IN.data(), FW_G_IN.data(), scalar ? FS_G_IN->data() : nullptr};
            pass.scale = 1.0 / static_cast<double>(nadv);
            if (parameters::AXISYMMETRIC) {
                pass.writer = INDX_U_TO_X.data();
                pass.r_node = element::ONE_ON_R_AND_ZERO_AXIS_X.data();
                pass.r_scalar = scalar ? element::ONE_ON_R_AND_ZERO_AXIS_S.data() : nullptr;
            }
            SEF_TRANSFORM_CALLS.backward += slots;
            SEF_TRANSFORM_CALLS.forward += scalar ? 4 : 3;
        };
        if (r.blocks && !r.sums) {
            LibraryBlockPass pass;
            pass.modes = parameters::NPLANES / 2 + 1;
            for (int s = 0; s < slots; ++s) pass.in[static_cast<size_t>(s)] = vec[s].data();
            block_outputs(pass);
            run_library_block_pass(pass);
            return;
        }
        if (r.blocks) {
            BlockPass pass;
            pass.sums = r.sums;
            for (int s = 0; s < slots; ++s) pass.in[static_cast<size_t>(s)] = sums_input(s);
            block_outputs(pass);
            run_block_pass(pass);
            return;
        }
        // Every slot's rows in blocks, the blocks of all slots over one team.
        std::array<long, REAL_SLOTS> slot_rows{};
        for (int s = 0; s < slots; ++s) slot_rows[static_cast<size_t>(s)] = counts[SLOT_VARIABLE[s]];
        const std::span<const long> backward_rows(slot_rows.data(), static_cast<size_t>(slots));
        if (r.sums) {
            std::array<SumsInput, REAL_SLOTS> inputs{};
            for (int s = 0; s < slots; ++s) inputs[static_cast<size_t>(s)] = sums_input(s);
            over_row_blocks(backward_rows, SUMS_BLOCK, nadv, [&](int s, long first, long last) {
                sums_backward(*r.sums, inputs[static_cast<size_t>(s)], slot_rows[static_cast<size_t>(s)], r.at[s],
                              first / SUMS_BLOCK, (last + SUMS_BLOCK - 1) / SUMS_BLOCK);
            });
        } else {
            over_row_blocks(backward_rows, TRANSFORM_ROWS, nadv, [&](int s, long first, long last) {
                r.plan[SLOT_VARIABLE[s]]->of(first, last).backward(vec[s].data() + first, r.at[s] + first);
            });
        }
        SEF_TRANSFORM_CALLS.backward += slots;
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
        const int fields = scalar ? 4 : 3;
        const std::span<const long> forward_rows(counts, static_cast<size_t>(fields));
        if (r.sums) {
            // The sums give the kept columns, scaled, into the modal results.
            over_row_blocks(forward_rows, SUMS_BLOCK, nadv, [&](int q, long first, long last) {
                sums_forward(*r.sums, r.at[products[q]], counts[q], modal[q]->data(), scale_by, first / SUMS_BLOCK,
                             (last + SUMS_BLOCK - 1) / SUMS_BLOCK);
            });
        } else {
            over_row_blocks(forward_rows, TRANSFORM_ROWS, nadv, [&](int q, long first, long last) {
                r.plan[q]->of(first, last).forward_unscaled(r.at[products[q]] + first, out[q].data() + first);
            });
        }
        SEF_TRANSFORM_CALLS.forward += fields;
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
    const long counts[4] = {nu, nv, nw, scalar ? ns : 0};
    // Without plans of the row blocks (no memory for them) the plans of the
    // whole vectors serve, on the calling thread.
    bool blocked = true;
    for (int q = 0; q < (scalar ? 4 : 3); ++q) blocked = blocked && complex_blocks[static_cast<size_t>(q)].make(nadv, counts[q]);
    const fft::DftPlan* whole[4] = {&DFT_DESC_U, &DFT_DESC_V, &DFT_DESC_W, &DFT_DESC_S};
    // The transformed vectors with their numberings, every vector's rows in
    // blocks and the blocks of all vectors over one team.
    const std::array<std::pair<cplx*, int>, 15> transformed = {
        std::pair{v.U_G.data(), 0}, {v.V_G.data(), 1}, {v.W_G.data(), 2}, {v.DUDX_G.data(), 0},
        {v.DUDY_G.data(), 0},       {v.DUDZ_G.data(), 0}, {v.DVDX_G.data(), 1}, {v.DVDY_G.data(), 1},
        {v.DVDZ_G.data(), 1},       {v.DWDX_G.data(), 2}, {v.DWDY_G.data(), 2}, {v.DWDZ_G.data(), 2},
        {v.DSDX_G.data(), 3},       {v.DSDY_G.data(), 3}, {v.DSDZ_G.data(), 3}};
    const int ntransformed = scalar ? 15 : 12;
    std::array<long, 15> transformed_rows{};
    for (int t = 0; t < ntransformed; ++t) transformed_rows[static_cast<size_t>(t)] = counts[transformed[static_cast<size_t>(t)].second];
    if (blocked)
        over_row_blocks(std::span<const long>(transformed_rows.data(), static_cast<size_t>(ntransformed)),
                        TRANSFORM_ROWS, nadv, [&](int t, long first, long last) {
                            const auto& [data, q] = transformed[static_cast<size_t>(t)];
                            complex_blocks[static_cast<size_t>(q)].of(first, last).backward(data + first);
                        });
    else
        for (int t = 0; t < ntransformed; ++t) whole[transformed[static_cast<size_t>(t)].second]->backward(transformed[static_cast<size_t>(t)].first);
    SEF_TRANSFORM_CALLS.backward += ntransformed;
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
    cplx* const products[4] = {v.FU_G.data(), v.FV_G.data(), v.FW_G.data(), scalar ? v.FS_G.data() : nullptr};
    if (blocked)
        over_row_blocks(std::span<const long>(counts, scalar ? 4 : 3), TRANSFORM_ROWS, nadv,
                        [&](int q, long first, long last) {
                            complex_blocks[static_cast<size_t>(q)].of(first, last).forward(products[q] + first);
                        });
    else
        for (int q = 0; q < (scalar ? 4 : 3); ++q) whole[q]->forward(products[q]);
    SEF_TRANSFORM_CALLS.forward += scalar ? 4 : 3;
    const double t4 = core::wall_time();
    parameters::TIME_DFT = ((parameters::TIME_DFT + t4) - t3 + t2) - t1;

    SEF_RETURN_VELOCITY_MODES(v.FU_G, v.FV_G, v.FW_G, FU_G_IN, FV_G_IN, FW_G_IN);
    if (scalar) SEF_RETURN_SCALAR_MODES(v.FS_G, *FS_G_IN);
}

bool SEF_PREPARE_LANE_KERNELS() {
    lanes_kernel_ready = prepare_group_metric() ? lanes_kernel(parameters::N) : nullptr;
    return lanes_kernel_ready != nullptr;
}

void SEF_ELEMENT_GRADIENTS_4(int E, const double (*A)[4], double (*DX)[4], double (*DY)[4]) {
    lanes_kernel_ready(E, A, DX, DY);
}

} // namespace se_fourier
