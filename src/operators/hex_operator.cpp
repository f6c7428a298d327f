// Sum-factorised hexahedral operators and their low-order-refined matrix.
#include "operators/hex_operator.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/simd_lanes.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"

namespace hex_operator {

namespace {

constexpr int MAX_N = 16;

// The kernel of one element of N nodes a side: the reference gradient, the
// factors at every node and the transposed gradient, each a pass of small
// matrix products along one tensor direction.  Every pass runs along the
// contiguous first index (the xi3 passes along whole planes of N^2 nodes),
// so the compiler lays the nodes out in vectors; each result still sums
// its terms over m in ascending order from zero, so the bits are the same
// on every vector width.
template <int N, bool CONSTANT>
[[gnu::always_inline]] inline void kernel_body(const double* D, const double* geo, const double* wref, double h,
                                               const double* u, double* y) {
    constexpr int M = N * N * N, P = N * N;
    alignas(64) double g1[M], g2[M], g3[M], s[M];
    alignas(64) double Dt[P];  // Dt[i + N m] = D[m + N i]
    for (int m = 0; m < N; ++m)
        for (int i = 0; i < N; ++i) Dt[i + N * m] = D[m + N * i];
    // Reference derivatives along xi1 (first index), xi2 and xi3.
    for (int jk = 0; jk < P; ++jk) {
        double* out = g1 + N * jk;
        const double* line = u + N * jk;
#pragma omp simd
        for (int i = 0; i < N; ++i) out[i] = 0.0;
        for (int m = 0; m < N; ++m) {
            const double c = line[m];
            const double* col = D + N * m;
#pragma omp simd
            for (int i = 0; i < N; ++i) out[i] += col[i] * c;
        }
    }
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < N; ++j) {
            double* out = g2 + N * j + P * k;
#pragma omp simd
            for (int i = 0; i < N; ++i) out[i] = 0.0;
            for (int m = 0; m < N; ++m) {
                const double c = D[j + N * m];
                const double* line = u + N * m + P * k;
#pragma omp simd
                for (int i = 0; i < N; ++i) out[i] += c * line[i];
            }
        }
    for (int k = 0; k < N; ++k) {
        double* out = g3 + P * k;
#pragma omp simd
        for (int ij = 0; ij < P; ++ij) out[ij] = 0.0;
        for (int m = 0; m < N; ++m) {
            const double c = D[k + N * m];
            const double* plane = u + P * m;
#pragma omp simd
            for (int ij = 0; ij < P; ++ij) out[ij] += c * plane[ij];
        }
    }
    if constexpr (CONSTANT) {
        // The factors of a constant element at each node from its seven
        // constants: WE = w J, G_ac = WE S_ac, each product rounded once.
        const double S11 = geo[0], S12 = geo[1], S13 = geo[2], S22 = geo[3], S23 = geo[4], S33 = geo[5], J = geo[6];
#pragma omp simd
        for (int t = 0; t < M; ++t) {
            const double w = wref[t] * J;
            const double a = g1[t], b = g2[t], c = g3[t];
            const double w11 = w * S11, w12 = w * S12, w13 = w * S13, w22 = w * S22, w23 = w * S23, w33 = w * S33;
            g1[t] = w11 * a + w12 * b + w13 * c;
            g2[t] = w12 * a + w22 * b + w23 * c;
            g3[t] = w13 * a + w23 * b + w33 * c;
        }
    } else {
        const double *G11 = geo, *G12 = geo + M, *G13 = geo + 2 * M, *G22 = geo + 3 * M, *G23 = geo + 4 * M,
                     *G33 = geo + 5 * M;
#pragma omp simd
        for (int t = 0; t < M; ++t) {
            const double a = g1[t], b = g2[t], c = g3[t];
            g1[t] = G11[t] * a + G12[t] * b + G13[t] * c;
            g2[t] = G12[t] * a + G22[t] * b + G23[t] * c;
            g3[t] = G13[t] * a + G23[t] * b + G33[t] * c;
        }
    }
    // The transposed derivatives: along xi1 into s, along xi2 into g1 (free
    // once s is made), s1 + s2 summed, then along xi3 into g1 again.
    for (int jk = 0; jk < P; ++jk) {
        double* out = s + N * jk;
        const double* line = g1 + N * jk;
#pragma omp simd
        for (int i = 0; i < N; ++i) out[i] = 0.0;
        for (int m = 0; m < N; ++m) {
            const double c = line[m];
            const double* col = Dt + N * m;
#pragma omp simd
            for (int i = 0; i < N; ++i) out[i] += col[i] * c;
        }
    }
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < N; ++j) {
            double* out = g1 + N * j + P * k;
#pragma omp simd
            for (int i = 0; i < N; ++i) out[i] = 0.0;
            for (int m = 0; m < N; ++m) {
                const double c = D[m + N * j];
                const double* line = g2 + N * m + P * k;
#pragma omp simd
                for (int i = 0; i < N; ++i) out[i] += c * line[i];
            }
        }
#pragma omp simd
    for (int t = 0; t < M; ++t) s[t] = s[t] + g1[t];
    for (int k = 0; k < N; ++k) {
        double* out = g1 + P * k;
#pragma omp simd
        for (int ij = 0; ij < P; ++ij) out[ij] = 0.0;
        for (int m = 0; m < N; ++m) {
            const double c = D[m + N * k];
            const double* plane = g3 + P * m;
#pragma omp simd
            for (int ij = 0; ij < P; ++ij) out[ij] += c * plane[ij];
        }
    }
    if constexpr (CONSTANT) {
        const double J = geo[6];
#pragma omp simd
        for (int t = 0; t < M; ++t) y[t] = (s[t] + g1[t]) + h * (wref[t] * J) * u[t];
    } else {
        const double* W = geo + 6 * M;
#pragma omp simd
        for (int t = 0; t < M; ++t) y[t] = (s[t] + g1[t]) + h * W[t] * u[t];
    }
}

// The kernel of a constant element whose S_ac vanish off the diagonal:
//   A_e = J (S11 W (x) W (x) K + S22 W (x) K (x) W + S33 K (x) W (x) W) + h J W (x) W (x) W,
// K = D^T W D the stiffness of a line and W its weights, so one pass of
// N-term sums a direction instead of two; the same operator as the general
// kernel's to rounding.  Along xi1 and xi2 line by line, along xi3 over
// whole planes, each sum over m in ascending order from zero.
template <int N>
[[gnu::always_inline]] inline void box_body(const double* K, const double* w, const double* geo, const double* wref,
                                             double h, const double* u, double* y) {
    constexpr int M = N * N * N, P = N * N;
    const double J = geo[6];
    const double c1 = J * geo[0], c2 = J * geo[3], c3 = J * geo[5], hj = h * J;
    alignas(64) double wp[P];  // w_i w_j of a plane
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) wp[i + N * j] = w[i] * w[j];
    alignas(64) double a[N], b[N];
    for (int k = 0; k < N; ++k) {
        const double c2k = c2 * w[k];
        for (int j = 0; j < N; ++j) {
            const double* line = u + N * j + P * k;
#pragma omp simd
            for (int i = 0; i < N; ++i) a[i] = 0.0;
            for (int m = 0; m < N; ++m) {
                const double c = line[m];
                const double* col = K + N * m;
#pragma omp simd
                for (int i = 0; i < N; ++i) a[i] += col[i] * c;
            }
#pragma omp simd
            for (int i = 0; i < N; ++i) b[i] = 0.0;
            for (int m = 0; m < N; ++m) {
                const double c = K[j + N * m];
                const double* other = u + N * m + P * k;
#pragma omp simd
                for (int i = 0; i < N; ++i) b[i] += c * other[i];
            }
            const double c1jk = c1 * (w[j] * w[k]);
            double* out = y + N * j + P * k;
            const double* wt = wref + N * j + P * k;
#pragma omp simd
            for (int i = 0; i < N; ++i) out[i] = (c1jk * a[i] + (c2k * w[i]) * b[i]) + (hj * wt[i]) * line[i];
        }
    }
    alignas(64) double s[P];
    for (int k = 0; k < N; ++k) {
#pragma omp simd
        for (int ij = 0; ij < P; ++ij) s[ij] = 0.0;
        for (int m = 0; m < N; ++m) {
            const double c = K[k + N * m];
            const double* plane = u + P * m;
#pragma omp simd
            for (int ij = 0; ij < P; ++ij) s[ij] += c * plane[ij];
        }
        double* out = y + P * k;
#pragma omp simd
        for (int ij = 0; ij < P; ++ij) out[ij] = out[ij] + (c3 * wp[ij]) * s[ij];
    }
    (void)M;
}

// Per order the kernels of elements stored in full and of constant ones,
// plain and on vectors of four doubles (AVX2).
using Kernel = void (*)(const double*, const double*, const double*, double, const double*, double*);
using BoxKernel = void (*)(const double*, const double*, const double*, const double*, double, const double*, double*);

template <int N>
void box_kernel(const double* K, const double* w, const double* geo, const double* wref, double h, const double* u,
                 double* y) {
    box_body<N>(K, w, geo, wref, h, u, y);
}
template <int N>
__attribute__((target("avx2"))) void box_kernel_4(const double* K, const double* w, const double* geo,
                                                   const double* wref, double h, const double* u, double* y) {
    box_body<N>(K, w, geo, wref, h, u, y);
}
template <int... Ns>
constexpr std::array<BoxKernel, MAX_N + 1> box_table(std::integer_sequence<int, Ns...>) {
    return {{(Ns >= 2 ? &box_kernel<(Ns >= 2 ? Ns : 2)> : nullptr)...}};
}
template <int... Ns>
constexpr std::array<BoxKernel, MAX_N + 1> box_table_4(std::integer_sequence<int, Ns...>) {
    return {{(Ns >= 2 ? &box_kernel_4<(Ns >= 2 ? Ns : 2)> : nullptr)...}};
}
constexpr std::array<BoxKernel, MAX_N + 1> BOX_KERNELS = box_table(std::make_integer_sequence<int, MAX_N + 1>{});
constexpr std::array<BoxKernel, MAX_N + 1> BOX_KERNELS_4 = box_table_4(std::make_integer_sequence<int, MAX_N + 1>{});

template <int N, bool C>
void apply_kernel(const double* D, const double* geo, const double* wref, double h, const double* u, double* y) {
    kernel_body<N, C>(D, geo, wref, h, u, y);
}
template <int N, bool C>
__attribute__((target("avx2"))) void apply_kernel_4(const double* D, const double* geo, const double* wref, double h,
                                                    const double* u, double* y) {
    kernel_body<N, C>(D, geo, wref, h, u, y);
}

struct KernelSet {
    Kernel full, constant;
};

template <int... Ns>
constexpr std::array<KernelSet, MAX_N + 1> kernel_table(std::integer_sequence<int, Ns...>) {
    return {{(Ns >= 2 ? KernelSet{&apply_kernel<(Ns >= 2 ? Ns : 2), false>, &apply_kernel<(Ns >= 2 ? Ns : 2), true>}
                      : KernelSet{nullptr, nullptr})...}};
}
template <int... Ns>
constexpr std::array<KernelSet, MAX_N + 1> kernel_table_4(std::integer_sequence<int, Ns...>) {
    return {{(Ns >= 2 ? KernelSet{&apply_kernel_4<(Ns >= 2 ? Ns : 2), false>, &apply_kernel_4<(Ns >= 2 ? Ns : 2), true>}
                      : KernelSet{nullptr, nullptr})...}};
}
constexpr std::array<KernelSet, MAX_N + 1> KERNELS = kernel_table(std::make_integer_sequence<int, MAX_N + 1>{});
constexpr std::array<KernelSet, MAX_N + 1> KERNELS_4 = kernel_table_4(std::make_integer_sequence<int, MAX_N + 1>{});

bool full_factors_only = false;

// Beyond the templated orders: the same passes with the order at run time.
void apply_generic(int N, const double* D, const double* geo, double h, const double* u, double* y) {
    const long M = static_cast<long>(N) * N * N;
    thread_local std::vector<double> g;
    if (g.size() < static_cast<std::size_t>(3 * M)) g.resize(static_cast<std::size_t>(3 * M));
    double *g1 = g.data(), *g2 = g1 + M, *g3 = g2 + M;
    auto at = [N](int i, int j, int k) { return i + N * j + static_cast<long>(N) * N * k; };
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                double s1 = 0.0, s2 = 0.0, s3 = 0.0;
                for (int m = 0; m < N; ++m) s1 += D[i + N * m] * u[at(m, j, k)];
                for (int m = 0; m < N; ++m) s2 += D[j + N * m] * u[at(i, m, k)];
                for (int m = 0; m < N; ++m) s3 += D[k + N * m] * u[at(i, j, m)];
                g1[at(i, j, k)] = s1;
                g2[at(i, j, k)] = s2;
                g3[at(i, j, k)] = s3;
            }
    const double *G11 = geo, *G12 = geo + M, *G13 = geo + 2 * M, *G22 = geo + 3 * M, *G23 = geo + 4 * M,
                 *G33 = geo + 5 * M, *W = geo + 6 * M;
    for (long t = 0; t < M; ++t) {
        const double a = g1[t], b = g2[t], c = g3[t];
        g1[t] = G11[t] * a + G12[t] * b + G13[t] * c;
        g2[t] = G12[t] * a + G22[t] * b + G23[t] * c;
        g3[t] = G13[t] * a + G23[t] * b + G33[t] * c;
    }
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                double s1 = 0.0, s2 = 0.0, s3 = 0.0;
                for (int m = 0; m < N; ++m) s1 += D[m + N * i] * g1[at(m, j, k)];
                for (int m = 0; m < N; ++m) s2 += D[m + N * j] * g2[at(i, m, k)];
                for (int m = 0; m < N; ++m) s3 += D[m + N * k] * g3[at(i, j, m)];
                const long t = at(i, j, k);
                y[t] = ((s1 + s2) + s3) + h * W[t] * u[t];
            }
}

}  // namespace

void set_full_factors(bool full) { full_factors_only = full; }

const double* HexFactors::element(int e, double* scratch) const {
    const long m = nodes_per_element();
    const int k = slot[static_cast<std::size_t>(e - 1)];
    if (k >= 0) return factors.data() + static_cast<std::size_t>(k) * 7 * static_cast<std::size_t>(m);
    const double* c = element_constants(e);
    for (long t = 0; t < m; ++t) {
        const double w = wref[static_cast<std::size_t>(t)] * c[6];
        for (int a = 0; a < 6; ++a) scratch[a * m + t] = w * c[a];
        scratch[6 * m + t] = w;
    }
    return scratch;
}

HexFactors make_hex_factors() {
    using namespace mesh;
    HexFactors f;
    const int n = parameters::N;
    if (NDIM != 3 || n < 2 || NELEM < 1) return f;
    f.n = n;
    f.nelem = NELEM;
    const long m = f.nodes_per_element();
    f.d.resize(static_cast<std::size_t>(n) * n);
    for (int mm = 1; mm <= n; ++mm)
        for (int i = 1; i <= n; ++i) f.d[static_cast<std::size_t>((i - 1) + n * (mm - 1))] = DIJ(i, mm);
    f.local_of.resize(static_cast<std::size_t>(m));
    f.wref.resize(static_cast<std::size_t>(m));
    for (int r = 1; r <= n; ++r)
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) {
                const std::size_t t = static_cast<std::size_t>((q - 1) + n * (p - 1) + n * n * (r - 1));
                f.local_of[t] = ELEM_NUM_MAP(p, q, r);
                f.wref[t] = (WI(p) * WI(q)) * WI(r);
            }
    const core::Array<double, 1>* z[3][3] = {{&Z1D1, &Z1D2, &Z1D3}, {&Z2D1, &Z2D2, &Z2D3}, {&Z3D1, &Z3D2, &Z3D3}};
    auto zz_at = [&](long g, double (&zz)[3][3]) {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) zz[a][b] = (*z[a][b])(g);
    };
    auto gab = [](const double (&zz)[3][3], int a, int c) {
        return (zz[a][0] * zz[c][0] + zz[a][1] * zz[c][1]) + zz[a][2] * zz[c][2];
    };
    static constexpr int PAIRS[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    // Which elements are constant: mapping derivatives and Jacobian that
    // differ from their means over the element's nodes by no more than
    // their rounding, a parallelepiped.  The derivatives are sums of N terms
    // of the differentiation matrix (entries up to N^2 / 4) times node
    // coordinates that carry the rounding of their size X, against the
    // element's size L: CONSTANT_SPREAD eps N^2 (1 + X / L) of the largest
    // (measured on unit boxes: 1.5e-14 at 4^3 elements, N 6, 3.4e-13 at 8^3,
    // N 8, a sixth of the bound).  The means stand for every node, so the
    // operator moves by rounding only; a curved element spreads by far more.
    constexpr double CONSTANT_SPREAD = 16.0;
    std::vector<double> consts(static_cast<std::size_t>(NELEM) * 7, 0.0);
    std::vector<unsigned char> is_constant(static_cast<std::size_t>(NELEM), 0);
    const int team = core::team_for(static_cast<long>(NELEM) * m);
#pragma omp parallel for schedule(static) num_threads(team)
    for (int e = 1; e <= NELEM; ++e) {
        if (full_factors_only) continue;
        const long g0 = static_cast<long>(e - 1) * NPEREL;
        double mean[3][3] = {}, jmean = 0.0;
        for (long t = 0; t < m; ++t) {
            const long g = g0 + f.local_of[static_cast<std::size_t>(t)];
            double zt[3][3];
            zz_at(g, zt);
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) mean[a][b] += zt[a][b];
            jmean += JACOBIANS(g);
        }
        double zmax = 0.0;
        for (auto& row : mean)
            for (double& v : row) {
                v /= static_cast<double>(m);
                zmax = std::max(zmax, std::abs(v));
            }
        jmean /= static_cast<double>(m);
        double xmax = 0.0;
        for (long t = 0; t < m; ++t) {
            const long g = g0 + f.local_of[static_cast<std::size_t>(t)];
            xmax = std::max({xmax, std::abs(LOCAL_X(g)), std::abs(LOCAL_Y(g)), std::abs(LOCAL_Z(g))});
        }
        const double size = std::cbrt(8.0 * std::abs(jmean));
        const double spread = CONSTANT_SPREAD * std::numeric_limits<double>::epsilon() * static_cast<double>(n) * n *
                              (1.0 + xmax / size);
        bool same = std::isfinite(jmean) && std::isfinite(zmax) && jmean != 0.0 && std::isfinite(spread) && spread < 1e-6;
        for (long t = 0; t < m && same; ++t) {
            const long g = g0 + f.local_of[static_cast<std::size_t>(t)];
            double zt[3][3];
            zz_at(g, zt);
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) same = same && std::abs(zt[a][b] - mean[a][b]) <= spread * zmax;
            same = same && std::abs(JACOBIANS(g) - jmean) <= spread * std::abs(jmean);
        }
        if (!same) continue;
        is_constant[static_cast<std::size_t>(e - 1)] = 1;
        double* c = consts.data() + static_cast<std::size_t>(e - 1) * 7;
        for (int k = 0; k < 6; ++k) c[k] = gab(mean, PAIRS[k][0], PAIRS[k][1]);
        c[6] = jmean;
        // A box whose edges meet at right angles (in any orientation: the
        // gradients of its xi_a are orthogonal): S_ac off the diagonal no larger against
        // sqrt(S_aa S_cc) than the spread the means stand for are rounding
        // of zero, and dropped (the operator moves by that share of its
        // energy at most), so that the element takes the kernel of one pass
        // a direction.
        const double* sd[3] = {&c[0], &c[3], &c[5]};
        const bool right_angled = std::abs(c[1]) <= spread * std::sqrt(*sd[0] * *sd[1]) &&
                                std::abs(c[2]) <= spread * std::sqrt(*sd[0] * *sd[2]) &&
                                std::abs(c[4]) <= spread * std::sqrt(*sd[1] * *sd[2]);
        if (right_angled) c[1] = c[2] = c[4] = 0.0;
    }
    f.slot.resize(static_cast<std::size_t>(NELEM));
    int full = 0, constant = 0;
    for (int e = 1; e <= NELEM; ++e) {
        if (is_constant[static_cast<std::size_t>(e - 1)]) {
            const double* c = consts.data() + static_cast<std::size_t>(e - 1) * 7;
            f.constants.insert(f.constants.end(), c, c + 7);
            f.slot[static_cast<std::size_t>(e - 1)] = -1 - constant++;
        } else {
            f.slot[static_cast<std::size_t>(e - 1)] = full++;
        }
    }
    std::vector<double>().swap(consts);
    f.factors.resize(static_cast<std::size_t>(full) * 7 * static_cast<std::size_t>(m));
#pragma omp parallel for schedule(static) num_threads(team)
    for (int e = 1; e <= NELEM; ++e) {
        const int k = f.slot[static_cast<std::size_t>(e - 1)];
        if (k < 0) continue;
        double* geo = f.factors.data() + static_cast<std::size_t>(k) * 7 * static_cast<std::size_t>(m);
        for (long t = 0; t < m; ++t) {
            const long g = static_cast<long>(e - 1) * NPEREL + f.local_of[static_cast<std::size_t>(t)];
            const double w = element::WE(g);
            double zz[3][3];
            zz_at(g, zz);
            for (int p = 0; p < 6; ++p) geo[p * m + t] = w * gab(zz, PAIRS[p][0], PAIRS[p][1]);
            geo[6 * m + t] = w;
        }
    }
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) w[static_cast<std::size_t>(i - 1)] = WI(i);
    set_line_tables(f, w.data());
    return f;
}

void set_line_tables(HexFactors& f, const double* w) {
    const int n = f.n;
    f.line_weights.assign(w, w + n);
    f.line_stiffness.assign(static_cast<std::size_t>(n) * n, 0.0);
    // K(i, m) = sum_l D(l, i) w_l D(l, m) in extended precision, each entry
    // rounded once: its terms (up to N^4 / 16 w) cancel to far less.  Each
    // diagonal entry is minus the sum of its row's others, so that K
    // annihilates the constants as D does: a nearly constant line (the
    // short direction of a thin element, whose constant multiplies it by the
    // square of its aspect) carries no more rounding than its variation.
    std::vector<long double> k(static_cast<std::size_t>(n) * n, 0.0L);
    for (int m = 0; m < n; ++m)
        for (int i = 0; i < n; ++i) {
            long double s = 0.0L;
            for (int l = 0; l < n; ++l)
                s += static_cast<long double>(f.d[static_cast<std::size_t>(l + n * i)]) * w[l] *
                     f.d[static_cast<std::size_t>(l + n * m)];
            k[static_cast<std::size_t>(i + n * m)] = s;
        }
    for (int i = 0; i < n; ++i) {
        long double s = 0.0L;
        for (int m = 0; m < n; ++m)
            if (m != i) s += static_cast<double>(k[static_cast<std::size_t>(i + n * m)]);
        k[static_cast<std::size_t>(i + n * i)] = -s;
    }
    for (std::size_t q = 0; q < k.size(); ++q) f.line_stiffness[q] = static_cast<double>(k[q]);
}

void apply_element(const HexFactors& f, int e, double h, const double* u, double* y) {
    const bool constant = f.constant(e);
    if (f.n <= MAX_N) {
        const bool wide = core::lanes() >= 4;
        if (constant && !f.line_stiffness.empty() && f.right_angled(e)) {
            (wide ? BOX_KERNELS_4 : BOX_KERNELS)[static_cast<std::size_t>(f.n)](f.line_stiffness.data(), f.line_weights.data(),
                                                                   f.element_constants(e), f.wref.data(), h, u, y);
            return;
        }
        const KernelSet& k = (wide ? KERNELS_4 : KERNELS)[static_cast<std::size_t>(f.n)];
        if (constant) k.constant(f.d.data(), f.element_constants(e), f.wref.data(), h, u, y);
        else k.full(f.d.data(), f.element(e, nullptr), nullptr, h, u, y);
        return;
    }
    thread_local std::vector<double> scratch;
    if (constant && scratch.size() < static_cast<std::size_t>(7 * f.nodes_per_element()))
        scratch.resize(static_cast<std::size_t>(7 * f.nodes_per_element()));
    apply_generic(f.n, f.d.data(), f.element(e, scratch.data()), h, u, y);
}

void element_diagonal(const HexFactors& f, int e, double h, double* diag) {
    const int N = f.n;
    const long M = f.nodes_per_element();
    thread_local std::vector<double> scratch;
    if (f.constant(e) && scratch.size() < static_cast<std::size_t>(7 * M)) scratch.resize(static_cast<std::size_t>(7 * M));
    const double* geo = f.element(e, scratch.data());
    const double *G11 = geo, *G12 = geo + M, *G13 = geo + 2 * M, *G22 = geo + 3 * M, *G23 = geo + 4 * M,
                 *G33 = geo + 5 * M, *W = geo + 6 * M;
    const double* D = f.d.data();
    auto at = [N](int i, int j, int k) { return i + N * j + static_cast<long>(N) * N * k; };
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                double s = 0.0;
                for (int m = 0; m < N; ++m) {
                    s += D[m + N * i] * D[m + N * i] * G11[at(m, j, k)];
                    s += D[m + N * j] * D[m + N * j] * G22[at(i, m, k)];
                    s += D[m + N * k] * D[m + N * k] * G33[at(i, j, m)];
                }
                const long t = at(i, j, k);
                const double di = D[i + N * i], dj = D[j + N * j], dk = D[k + N * k];
                s += 2.0 * ((di * dj * G12[t] + di * dk * G13[t]) + dj * dk * G23[t]);
                diag[t] = s + h * W[t];
            }
}

HexNumbering make_hex_numbering(const HexFactors& f, const int* global_number, long number, int nmh, int nbndry) {
    HexNumbering num;
    num.number = number;
    num.nmh = nmh;
    num.nbndry = nbndry;
    const long m = f.nodes_per_element();
    num.m = m;
    // Element-node positions and dofs are ints in the plans.
    if (static_cast<double>(f.nelem) * static_cast<double>(m) > static_cast<double>(std::numeric_limits<int>::max()) ||
        number > std::numeric_limits<int>::max())
        throw std::runtime_error("hexahedral numbering too large");
    const int nperel = mesh::NPEREL;
    num.dof.resize(static_cast<std::size_t>(f.nelem) * static_cast<std::size_t>(m));
    for (int e = 1; e <= f.nelem; ++e)
        for (long t = 0; t < m; ++t) {
            const int local = f.local_of[static_cast<std::size_t>(t)];
            const int d = global_number[static_cast<std::size_t>(e - 1) * nperel + (local - 1)];
            if (d < 1 || d > number) throw std::runtime_error("hexahedral numbering out of range");
            num.dof[static_cast<std::size_t>(e - 1) * m + t] = d;
        }
    num.fixed.assign(static_cast<std::size_t>(number), 0);
    for (int d = nmh + 1; d <= nbndry; ++d) num.fixed[static_cast<std::size_t>(d - 1)] = 1;
    return num;
}

std::vector<int> HexNumbering::counts() const {
    std::vector<int> c(static_cast<std::size_t>(number), 0);
    for (int d : dof) ++c[static_cast<std::size_t>(d - 1)];
    return c;
}

std::size_t HexNumbering::bytes() const {
    std::size_t b = dof.size() * sizeof(int) + fixed.size() + occurrences.size() * sizeof(int);
    for (const auto& p : plans_)
        if (p)
            b += (p->first.size() + p->elem_start.size() + p->shared_t.size() + p->shared_slot.size() +
                  p->dof_list.size() + p->dof_start.size()) * sizeof(int) + p->values.size() * sizeof(double);
    return b;
}

const ScatterPlan& HexNumbering::plan(int team) const {
    team = std::max(team, 1);
    for (const auto& p : plans_)
        if (p->team == team) return *p;
    auto p = std::make_shared<ScatterPlan>();
    const int ne = nelem();
    p->team = team;
    p->first.resize(static_cast<std::size_t>(team) + 1);
    for (int k = 0; k <= team; ++k)
        p->first[static_cast<std::size_t>(k)] = static_cast<int>(static_cast<long>(ne) * k / team);
    // Per dof the first and last block that touches it (blocks ascend with
    // the elements): shared where they differ.
    std::vector<int> lo(static_cast<std::size_t>(number), -1), hi(static_cast<std::size_t>(number), -1);
    for (int k = 0; k < team; ++k)
        for (int e0 = p->first[static_cast<std::size_t>(k)]; e0 < p->first[static_cast<std::size_t>(k) + 1]; ++e0)
            for (long t = 0; t < m; ++t) {
                const std::size_t d = static_cast<std::size_t>(dof[static_cast<std::size_t>(e0) * m + t] - 1);
                if (lo[d] < 0) lo[d] = k;
                hi[d] = k;
            }
    // The shared dofs' slots: consecutive per dof, in ascending element
    // and position order.
    std::vector<int>& place = lo;  // reused: per dof its place in dof_list (-1: not shared)
    for (long d = 0; d < number; ++d) {
        const std::size_t u = static_cast<std::size_t>(d);
        if (lo[u] != hi[u]) {
            place[u] = static_cast<int>(p->dof_list.size());
            p->dof_list.push_back(static_cast<int>(d));
        } else {
            place[u] = -1;
        }
    }
    std::vector<int>().swap(hi);
    const std::size_t nshared = p->dof_list.size();
    p->dof_start.assign(nshared + 1, 0);
    for (int d : dof) {
        const int j = place[static_cast<std::size_t>(d - 1)];
        if (j >= 0) ++p->dof_start[static_cast<std::size_t>(j) + 1];
    }
    for (std::size_t j = 0; j < nshared; ++j) p->dof_start[j + 1] += p->dof_start[j];
    const int slots = p->dof_start.back();
    std::vector<int> fill(p->dof_start.begin(), p->dof_start.end() - 1);
    p->elem_start.assign(static_cast<std::size_t>(ne) + 1, 0);
    p->shared_t.reserve(static_cast<std::size_t>(slots));
    p->shared_slot.reserve(static_cast<std::size_t>(slots));
    for (int e0 = 0; e0 < ne; ++e0) {
        for (long t = 0; t < m; ++t) {
            const int j = place[static_cast<std::size_t>(dof[static_cast<std::size_t>(e0) * m + t] - 1)];
            if (j < 0) continue;
            p->shared_t.push_back(static_cast<int>(t));
            p->shared_slot.push_back(fill[static_cast<std::size_t>(j)]++);
        }
        p->elem_start[static_cast<std::size_t>(e0) + 1] = static_cast<int>(p->shared_t.size());
    }
    p->values.assign(static_cast<std::size_t>(slots), 0.0);
    plans_.push_back(p);
    return *p;
}

HexSystem::HexSystem(const HexFactors& f, const HexNumbering& num, double h, const std::vector<double>* extra,
                     std::vector<double>* /*element_values*/)
    : f_(f), num_(num), h_(h), extra_(extra) {}

namespace {

int element_team(const HexFactors& f) {
    return parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(static_cast<long>(f.nelem) * f.nodes_per_element()) : 1;
}

}  // namespace

void HexSystem::product(const double* x, double* y, bool mask) const {
    const long m = f_.nodes_per_element();
    const int* dof = num_.dof.data();
    const unsigned char* fixed = num_.fixed.data();
    const double* extra = extra_ != nullptr ? extra_->data() : nullptr;
    const double h = h_;
    const HexFactors& f = f_;
    assemble(
        num_, element_team(f_), y,
        [&](int e, double* ye) {
            // Each element's values are gathered into storage of the thread.
            thread_local std::vector<double> gathered;
            if (gathered.size() < static_cast<std::size_t>(m)) gathered.resize(static_cast<std::size_t>(m));
            double* in = gathered.data();
            const int* ed = dof + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(m);
            if (mask)
                for (long t = 0; t < m; ++t) {
                    const int d = ed[t] - 1;
                    in[t] = fixed[d] ? 0.0 : x[d];
                }
            else
                for (long t = 0; t < m; ++t) in[t] = x[ed[t] - 1];
            apply_element(f, e, h, in, ye);
        },
        [&](long d) {
            if (mask && fixed[d]) y[d] = x[d];
            else if (extra != nullptr) y[d] += extra[d] * x[d];
        });
    if (num_.shared != nullptr) num_.shared->sum(y, !mask);
}

void HexSystem::apply(const double* x, double* y) const { product(x, y, true); }
void HexSystem::apply_full(const double* x, double* y) const { product(x, y, false); }

std::vector<double> HexSystem::diagonal() const {
    // An element that carries the dof at two of its nodes couples them:
    // their cross terms belong to the diagonal as well.
    std::vector<double> diag(static_cast<std::size_t>(num_.number), 0.0);
    const unsigned char* fixed = num_.fixed.data();
    const double* extra = extra_ != nullptr ? extra_->data() : nullptr;
    double* y = diag.data();
    const HexFactors& f = f_;
    const double h = h_;
    assemble(
        num_, element_team(f_), y, [&](int e, double* ye) { element_diagonal(f, e, h, ye); },
        [&](long d) {
            if (fixed[d]) y[d] = 1.0;
            else if (extra != nullptr) y[d] += extra[d];
        });
    if (num_.shared != nullptr) num_.shared->sum(y, false);
    return diag;
}

// ---- the low-order-refined matrix ---------------------------------------------------

namespace {

// The 8 x 8 stiffness (plus h times the lumped mass) of the trilinear cell
// with vertices v (corner c = a + 2 b + 4 c' at reference (+-1, +-1, +-1)).
void cell_matrix(const double (&v)[8][3], double h, double (&k)[8][8]) {
    const double g = 1.0 / std::sqrt(3.0);
    for (auto& row : k)
        for (double& x : row) x = 0.0;
    for (int gp = 0; gp < 8; ++gp) {
        const double xi[3] = {(gp & 1) ? g : -g, (gp & 2) ? g : -g, (gp & 4) ? g : -g};
        double dn[8][3];
        for (int c = 0; c < 8; ++c) {
            const double s[3] = {(c & 1) ? 1.0 : -1.0, (c & 2) ? 1.0 : -1.0, (c & 4) ? 1.0 : -1.0};
            const double f0 = 1.0 + s[0] * xi[0], f1 = 1.0 + s[1] * xi[1], f2 = 1.0 + s[2] * xi[2];
            dn[c][0] = s[0] * f1 * f2 / 8.0;
            dn[c][1] = f0 * s[1] * f2 / 8.0;
            dn[c][2] = f0 * f1 * s[2] / 8.0;
        }
        double J[3][3] = {};  // J[a][b] = d x_a / d xi_b
        for (int c = 0; c < 8; ++c)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) J[a][b] += v[c][a] * dn[c][b];
        const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                           J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
        if (!(det != 0.0) || !std::isfinite(det)) continue;
        double inv[3][3];  // inv[b][a] = d xi_b / d x_a
        inv[0][0] = (J[1][1] * J[2][2] - J[1][2] * J[2][1]) / det;
        inv[0][1] = (J[0][2] * J[2][1] - J[0][1] * J[2][2]) / det;
        inv[0][2] = (J[0][1] * J[1][2] - J[0][2] * J[1][1]) / det;
        inv[1][0] = (J[1][2] * J[2][0] - J[1][0] * J[2][2]) / det;
        inv[1][1] = (J[0][0] * J[2][2] - J[0][2] * J[2][0]) / det;
        inv[1][2] = (J[0][2] * J[1][0] - J[0][0] * J[1][2]) / det;
        inv[2][0] = (J[1][0] * J[2][1] - J[1][1] * J[2][0]) / det;
        inv[2][1] = (J[0][1] * J[2][0] - J[0][0] * J[2][1]) / det;
        inv[2][2] = (J[0][0] * J[1][1] - J[0][1] * J[1][0]) / det;
        double grad[8][3];
        for (int c = 0; c < 8; ++c)
            for (int a = 0; a < 3; ++a)
                grad[c][a] = dn[c][0] * inv[0][a] + dn[c][1] * inv[1][a] + dn[c][2] * inv[2][a];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                k[i][j] += det * (grad[i][0] * grad[j][0] + grad[i][1] * grad[j][1] + grad[i][2] * grad[j][2]);
        // The lumped mass: each vertex takes its shape function's weight.
        for (int i = 0; i < 8; ++i) {
            const double s[3] = {(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? 1.0 : -1.0};
            const double ni = (1.0 + s[0] * xi[0]) * (1.0 + s[1] * xi[1]) * (1.0 + s[2] * xi[2]) / 8.0;
            k[i][i] += h * det * ni;
        }
    }
}

// The seven-point form of the cell: along each direction a its four edges
// couple their vertices by V |grad xi_a|^2 / 16 (V the cell's volume, the
// metric at its centre), which is the trilinear stiffness with the mass of
// the other two directions lumped on a brick; the diagonal keeps the row
// sums at zero; plus h times the lumped mass.
void cell_matrix_seven(const double (&v)[8][3], double h, double (&k)[8][8]) {
    for (auto& row : k)
        for (double& x : row) x = 0.0;
    double J[3][3] = {};
    for (int c = 0; c < 8; ++c) {
        const double s[3] = {(c & 1) ? 1.0 : -1.0, (c & 2) ? 1.0 : -1.0, (c & 4) ? 1.0 : -1.0};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) J[a][b] += v[c][a] * s[b] / 8.0;
    }
    const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                       J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                       J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
    if (!(det != 0.0) || !std::isfinite(det)) return;
    // Rows of J^-1: grad xi_b = cofactor column b / det.
    double g[3];
    for (int b = 0; b < 3; ++b) {
        const int b1 = (b + 1) % 3, b2 = (b + 2) % 3;
        double n2 = 0.0;
        for (int a = 0; a < 3; ++a) {
            const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
            const double cof = J[a1][b1] * J[a2][b2] - J[a1][b2] * J[a2][b1];
            n2 += (cof / det) * (cof / det);
        }
        g[b] = n2;
    }
    const double volume = 8.0 * det;
    for (int c = 0; c < 8; ++c)
        for (int b = 0; b < 3; ++b) {
            const int other = c ^ (1 << b);
            const double w = volume * g[b] / 16.0;
            k[c][other] -= w;
            k[c][c] += w;
        }
    for (int c = 0; c < 8; ++c) k[c][c] += h * volume / 8.0;
}

}  // namespace

std::size_t lor_matrix_bytes(long number) {
    return static_cast<std::size_t>(number) * (27 * (sizeof(long) + sizeof(double)) + sizeof(long));
}

krylov::CsrMatrix lor_matrix(const HexFactors& f, const HexNumbering& num, double h, bool seven_point,
                             const std::vector<int>* mesh_elements) {
    krylov::CsrMatrix a;
    const int N = f.n;
    const long m = f.nodes_per_element();
    const long number = num.number;
    a.n = number;
    auto fixed = [&](int d) { return num.fixed[static_cast<std::size_t>(d - 1)] != 0; };
    // Each dof's element nodes (positions (e-1) m + t, ascending), while the
    // pattern is made.
    std::vector<int> occ_start(static_cast<std::size_t>(number) + 1, 0), occ(num.dof.size());
    for (int d : num.dof) ++occ_start[static_cast<std::size_t>(d)];
    for (long k = 0; k < number; ++k) occ_start[static_cast<std::size_t>(k) + 1] += occ_start[static_cast<std::size_t>(k)];
    {
        std::vector<int> fill(occ_start.begin(), occ_start.end() - 1);
        for (std::size_t pos = 0; pos < num.dof.size(); ++pos)
            occ[static_cast<std::size_t>(fill[static_cast<std::size_t>(num.dof[pos] - 1)]++)] = static_cast<int>(pos);
    }
    // The pattern: each free row's free neighbours on the sub-grids.
    a.row_start.assign(static_cast<std::size_t>(number) + 1, 0);
    std::vector<long> cols;
    auto row_columns = [&](long d, std::vector<long>& out) {
        out.clear();
        if (num.fixed[static_cast<std::size_t>(d)]) {
            out.push_back(d);
            return;
        }
        for (int k = occ_start[static_cast<std::size_t>(d)]; k < occ_start[static_cast<std::size_t>(d) + 1]; ++k) {
            const long pos = occ[static_cast<std::size_t>(k)];
            const long e0 = pos / m, t = pos % m;
            const int i = static_cast<int>(t % N), j = static_cast<int>((t / N) % N), kk = static_cast<int>(t / (N * N));
            for (int dk = -1; dk <= 1; ++dk)
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di) {
                        if (seven_point && (di != 0) + (dj != 0) + (dk != 0) > 1) continue;
                        const int ii = i + di, jj = j + dj, k2 = kk + dk;
                        if (ii < 0 || jj < 0 || k2 < 0 || ii >= N || jj >= N || k2 >= N) continue;
                        const int c = num.dof[static_cast<std::size_t>(e0 * m + ii + N * jj + N * N * k2)];
                        if (!fixed(c)) out.push_back(c - 1);
                    }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    };
    for (long d = 0; d < number; ++d) {
        row_columns(d, cols);
        a.row_start[static_cast<std::size_t>(d) + 1] = a.row_start[static_cast<std::size_t>(d)] + static_cast<long>(cols.size());
    }
    a.column.resize(static_cast<std::size_t>(a.row_start.back()));
    a.value.assign(a.column.size(), 0.0);
    for (long d = 0; d < number; ++d) {
        row_columns(d, cols);
        std::copy(cols.begin(), cols.end(), a.column.begin() + a.row_start[static_cast<std::size_t>(d)]);
        if (num.fixed[static_cast<std::size_t>(d)]) a.value[static_cast<std::size_t>(a.row_start[static_cast<std::size_t>(d)])] = 1.0;
    }
    std::vector<int>().swap(occ);
    std::vector<int>().swap(occ_start);
    // The values, cell by cell in element order.
    auto add = [&](int row, int col, double v) {
        if (fixed(row) || fixed(col)) return;
        const auto first = a.column.begin() + a.row_start[static_cast<std::size_t>(row - 1)];
        const auto last = a.column.begin() + a.row_start[static_cast<std::size_t>(row)];
        const auto it = std::lower_bound(first, last, static_cast<long>(col - 1));
        a.value[static_cast<std::size_t>(it - a.column.begin())] += v;
    };
    const int nperel = mesh::NPEREL;
    for (int e = 1; e <= f.nelem; ++e) {
        const long me = mesh_elements != nullptr ? (*mesh_elements)[static_cast<std::size_t>(e - 1)] : e;
        for (int kk = 0; kk + 1 < N; ++kk)
            for (int j = 0; j + 1 < N; ++j)
                for (int i = 0; i + 1 < N; ++i) {
                    double v[8][3];
                    int dofs[8];
                    for (int c = 0; c < 8; ++c) {
                        const long t = (i + (c & 1)) + N * (j + ((c >> 1) & 1)) + N * N * (kk + ((c >> 2) & 1));
                        const long g = (me - 1) * nperel + f.local_of[static_cast<std::size_t>(t)];
                        v[c][0] = mesh::LOCAL_X(g);
                        v[c][1] = mesh::LOCAL_Y(g);
                        v[c][2] = mesh::LOCAL_Z(g);
                        dofs[c] = num.dof[static_cast<std::size_t>((e - 1) * m + t)];
                    }
                    double k8[8][8];
                    if (seven_point) cell_matrix_seven(v, h, k8);
                    else cell_matrix(v, h, k8);
                    for (int r = 0; r < 8; ++r)
                        for (int c = 0; c < 8; ++c)
                            if (k8[r][c] != 0.0 || r == c) add(dofs[r], dofs[c], k8[r][c]);
                }
    }
    return a;
}

}  // namespace hex_operator
