// The modal gradients of the Fourier advection term (SEF_MODAL_GRADIENTS):
// for each stored mode of u, v, w (and the scalar) the values, the spanwise
// derivative and the mass-weighted x and y derivatives, with the element
// kernels that take two modes (four real vectors) through one pass, and
// SEF_PREPARE_LANE_KERNELS / SEF_ELEMENT_GRADIENTS_4, which serve those
// kernels to other callers.
#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/simd_lanes.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/se_fourier_advect_internal.hpp"

namespace se_fourier {

namespace advection {

namespace {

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
    // The mode whose column of dx, dy and dz starts at those pointers.
    int first_column = 1;

    long column(int k) const { return static_cast<long>(k - first_column) * count; }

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
// columns (mode k >= 2; no spanwise derivative without its vector); the x
// and y derivatives of column k start from zero
// (the element loop starts them itself where the first-touch flags are known).
void place_mode(const GradientField& f, int k, double omega, int nadv, bool mirrors) {
    const long col = f.column(k);
    const long back = static_cast<long>(nadv - k + 1) * f.count;
    const bool mirrored = mirrors && k >= 2;
    const cplx* in = f.mode_column(k);
    const cplx factor = mul(cplx(0.0, 1.0), cplx(omega, 0.0));
    if (f.values) {
        std::copy(in, in + f.count, f.values + static_cast<long>(k - 1) * f.count);
        if (mirrored)
            for (int n = 0; n < f.count; ++n) f.values[back + n] = conjugate(in[n]);
    }
    if (f.dz) {
        cplx* dz = f.dz + col;
        for (int n = 0; n < f.count; ++n) dz[n] = mul(factor, in[n]);
        if (mirrored)
            for (int n = 0; n < f.count; ++n) f.dz[back + n] = conjugate(dz[n]);
    }
    if (f.first) return;
    std::fill_n(f.dx + col, f.count, cplx(0.0, 0.0));
    std::fill_n(f.dy + col, f.count, cplx(0.0, 0.0));
}

// The x and y derivatives of column k start from zero (unless the element
// loop starts them itself).
void clear_derivatives(const GradientField& f, int k) {
    if (f.first) return;
    const long col = f.column(k);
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
    cplx* dx = fld.dx + fld.column(k);
    cplx* dy = fld.dy + fld.column(k);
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
        const int k = k0 + std::min(m, nk - 1);
        dx[m] = reinterpret_cast<double*>(fld.dx + fld.column(k));
        dy[m] = reinterpret_cast<double*>(fld.dy + fld.column(k));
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

using GroupKernel = void (*)(const GradientField&, int, int);
template <int N>
GroupKernel group_kernel_of() {
    return core::by_lanes(add_group_narrow<N>, add_group_wide<N>);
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
    return core::by_lanes(lanes_gradients_narrow<N>, lanes_gradients_wide<N>);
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
    const long col = f.column(k);
    const long back = static_cast<long>(nadv - k + 1) * f.count;
    const double* inv = f.inv_mass->data();
    for (cplx* d : {f.dx, f.dy}) {
        for (int n = 0; n < f.count; ++n) d[col + n] = scale(d[col + n], inv[n]);
        if (mirrors && k >= 2)
            for (int n = 0; n < f.count; ++n) d[back + n] = conjugate(d[col + n]);
    }
}

} // namespace

// The loop of SEF_MODAL_GRADIENTS, filling what `fill` says.
void modal_gradients(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                     const ModalArray* S_G_IN, const AdvectionVectors& vec, GradientFill fill, long row0, long rows,
                     int mode0, int mode1, bool from_mode0) {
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
    // The modes [k_first, k_last] whose columns are formed.
    const int k_first = std::max(mode0, 1), k_last = mode1 < 0 ? modes : std::min(mode1, modes);
    if (from_mode0)
        for (GradientField& f : fields) f.first_column = k_first;
    const double* omegas = element::SEF_Z_OMEGAS.data();
    // The stored fill of a shared numbering may keep rows [row0, row0 + rows)
    // of the derivatives alone.
    const bool some_rows = fill == GradientFill::stored && rows >= 0 && rows < NUMBER_U;
    const long work = static_cast<long>(std::max(k_last - k_first + 1, 1)) * NEL_NODES;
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
        const int groups = (std::max(k_last - k_first + 1, 0) + per_task - 1) / per_task;
        // Vectors of some rows only: a task's columns are formed whole in the
        // thread's own columns, then those rows copied out.
        thread_local std::vector<cplx> whole_columns;
        if (some_rows && whole_columns.size() < static_cast<size_t>(3 * per_task) * static_cast<size_t>(NUMBER_U))
            whole_columns.resize(static_cast<size_t>(3 * per_task) * static_cast<size_t>(NUMBER_U));
#pragma omp for schedule(static)
        for (int task = 0; task < groups * nfields; ++task) {
            const int k0 = (task / nfields) * per_task + k_first;
            const int nk = std::min(per_task, k_last - k0 + 1);
            GradientField f = fields[task % nfields];
            cplx* const out[3] = {f.dx, f.dy, f.dz};
            if (some_rows) {
                const long n = static_cast<long>(per_task) * f.count;
                f.dx = whole_columns.data();
                f.dy = f.dx + n;
                f.dz = f.dy + n;
                f.first_column = k0;
            }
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
            if (some_rows)
                for (int k = k0; k < k0 + nk; ++k) {
                    const cplx* const whole[3] = {f.dx, f.dy, f.dz};
                    for (int d = 0; d < 3; ++d)
                        if (out[d]) std::copy_n(whole[d] + f.column(k) + row0, rows, out[d] + static_cast<long>(k - 1) * rows);
                }
        }
    }
}

} // namespace advection

void SEF_MODAL_GRADIENTS(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                         const ModalArray* S_G_IN, const AdvectionVectors& vec) {
    advection::modal_gradients(U_G_IN, V_G_IN, W_G_IN, S_G_IN, vec, advection::GradientFill::full);
}

bool SEF_PREPARE_LANE_KERNELS() {
    using namespace advection;
    lanes_kernel_ready = prepare_group_metric() ? lanes_kernel(parameters::N) : nullptr;
    return lanes_kernel_ready != nullptr;
}

void SEF_ELEMENT_GRADIENTS_4(int E, const double (*A)[4], double (*DX)[4], double (*DY)[4]) {
    advection::lanes_kernel_ready(E, A, DX, DY);
}

} // namespace se_fourier
