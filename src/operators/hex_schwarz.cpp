// Two-level overlapping Schwarz on extended element boxes (see hex_schwarz.hpp).
#include "operators/hex_schwarz.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/simd_lanes.hpp"
#include "mesh/gll.hpp"
#include "operators/hex_tensor.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/sparse_direct.hpp"

namespace hex_operator {

namespace {

constexpr int MAX_BOX = 18;

// How an end of a direction of a box is treated.
enum EndMode : int { natural = 0, held = 1, extended = 2 };

// One direction's factors: S by columns and its transpose, lambda (columns
// beyond the box's nodes zero, their eigenvalues infinite: those modes
// take no value).
struct Side {
    const double *S, *St, *lambda;
};

// One box: y = S3 diag(1 / d) S3^T u, d(i, j, k) = lambda1_i + lambda2_j +
// lambda3_k + h, a zero d (the constant of a box free on every end) giving
// zero.
template <int NT>
[[gnu::always_inline]] inline void box_body(int n_run, const Side* side, double h, const double* u, double* y,
                                            double* w1, double* w2, double* w3) {
    const int n = NT > 0 ? NT : n_run;
    const int P = n * n;
    tensor3<NT>(n, side[0].St, side[1].St, side[2].St, u, w3, w1, w2);
    const double *l1 = side[0].lambda, *l2 = side[1].lambda, *l3 = side[2].lambda;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            const double base = (l2[j] + l3[k]) + h;
            double* line = w3 + n * j + P * k;
#pragma omp simd
            for (int i = 0; i < n; ++i) {
                const double d = l1[i] + base;
                line[i] = d > 0.0 ? line[i] / d : 0.0;
            }
        }
    tensor3<NT>(n, side[0].S, side[1].S, side[2].S, w3, y, w1, w2);
}

using BoxFn = void (*)(int, const Side*, double, const double*, double*, double*, double*, double*);

template <int NT>
void box_plain(int n, const Side* side, double h, const double* u, double* y, double* w1, double* w2, double* w3) {
    box_body<NT>(n, side, h, u, y, w1, w2, w3);
}
template <int NT>
__attribute__((target("avx2"))) void box_4(int n, const Side* side, double h, const double* u, double* y, double* w1,
                                           double* w2, double* w3) {
    box_body<NT>(n, side, h, u, y, w1, w2, w3);
}

template <int... Ns>
constexpr std::array<BoxFn, MAX_BOX + 1> plain_table(std::integer_sequence<int, Ns...>) {
    return {{(Ns >= 2 ? &box_plain<(Ns >= 2 ? Ns : 2)> : &box_plain<0>)...}};
}
template <int... Ns>
constexpr std::array<BoxFn, MAX_BOX + 1> avx_table(std::integer_sequence<int, Ns...>) {
    return {{(Ns >= 2 ? &box_4<(Ns >= 2 ? Ns : 2)> : &box_4<0>)...}};
}
constexpr std::array<BoxFn, MAX_BOX + 1> PLAIN = plain_table(std::make_integer_sequence<int, MAX_BOX + 1>{});
constexpr std::array<BoxFn, MAX_BOX + 1> AVX = avx_table(std::make_integer_sequence<int, MAX_BOX + 1>{});

// A double rounded to 36 bits of mantissa: lengths that differ only by
// rounding share their one-dimensional factors.
double rounded(double v) {
    int e = 0;
    const double m = std::frexp(v, &e);
    return std::ldexp(std::nearbyint(std::ldexp(m, 36)), e - 36);
}

// What a direction of a box is: its end modes and the half-lengths of the
// neighbour below, the element, the neighbour above.
using SideKey = std::tuple<int, int, double, double, double>;

// The factors of one direction of a box of nb = n + 2 L nodes: node b of
// the box is element node b - L (below L and from n + L on the
// neighbours' layers, the nearest to the shared face first).  False when
// the eigensolver fails.
bool box_side(const HexFactors& f, const double* wi, int L, const SideKey& key, double* S, double* lambda) {
    const int n = f.n, nb = n + 2 * L;
    const auto [lo, hi, s_lo, s_e, s_hi] = key;
    std::vector<double> k(static_cast<std::size_t>(nb) * nb, 0.0), m(static_cast<std::size_t>(nb), 0.0);
    std::vector<double> K(static_cast<std::size_t>(n) * n, 0.0);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            double s = 0.0;
            for (int g = 0; g < n; ++g)
                s += wi[g] * f.d[static_cast<std::size_t>(g + n * a)] * f.d[static_cast<std::size_t>(g + n * b)];
            K[static_cast<std::size_t>(a) * n + b] = s;
        }
    auto add = [&](int box_a, int box_b, double v) { k[static_cast<std::size_t>(box_a) * nb + box_b] += v; };
    for (int a = 0; a < n; ++a) {
        m[static_cast<std::size_t>(a + L)] += s_e * wi[a];
        for (int b = 0; b < n; ++b) add(a + L, b + L, K[static_cast<std::size_t>(a) * n + b] / s_e);
    }
    // An extended end: the neighbour's operator on its L + 1 nodes nearest
    // the shared face (the face included), zero beyond.
    if (lo == extended)
        for (int a = 0; a <= L; ++a) {
            m[static_cast<std::size_t>(a)] += s_lo * wi[n - L + a - 1];
            for (int b = 0; b <= L; ++b)
                add(a, b, K[static_cast<std::size_t>(n - 1 - L + a) * n + (n - 1 - L + b)] / s_lo);
        }
    if (hi == extended)
        for (int a = 0; a <= L; ++a) {
            m[static_cast<std::size_t>(n + L - 1 + a)] += s_hi * wi[a];
            for (int b = 0; b <= L; ++b) add(n + L - 1 + a, n + L - 1 + b, K[static_cast<std::size_t>(a) * n + b] / s_hi);
        }
    std::vector<int> keep;
    for (int b = 0; b < nb; ++b) {
        if (b < L && lo != extended) continue;
        if (b >= n + L && hi != extended) continue;
        if (b == L && lo == held) continue;
        if (b == n + L - 1 && hi == held) continue;
        keep.push_back(b);
    }
    const int kk = static_cast<int>(keep.size());
    std::fill(S, S + static_cast<std::size_t>(nb) * nb, 0.0);
    std::fill(lambda, lambda + nb, std::numeric_limits<double>::infinity());
    if (kk == 0) return true;
    std::vector<double> C(static_cast<std::size_t>(kk) * kk), l(static_cast<std::size_t>(kk));
    for (int p = 0; p < kk; ++p)
        for (int q = 0; q < kk; ++q) {
            const int a = keep[static_cast<std::size_t>(p)], b = keep[static_cast<std::size_t>(q)];
            C[static_cast<std::size_t>(q) * kk + p] =
                k[static_cast<std::size_t>(a) * nb + b] / std::sqrt(m[static_cast<std::size_t>(a)] * m[static_cast<std::size_t>(b)]);
        }
    blas_int bn = kk, lwork = -1, info = 0;
    double query = 0.0;
    dsyev_("V", "L", &bn, C.data(), &bn, l.data(), &query, &lwork, &info, 1, 1);
    if (info != 0) return false;
    lwork = std::max<blas_int>(static_cast<blas_int>(query), 3 * kk);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dsyev_("V", "L", &bn, C.data(), &bn, l.data(), work.data(), &lwork, &info, 1, 1);
    if (info != 0) return false;
    // A box free at both ends has the constant as its first mode: its
    // eigenvalue is zero, not the rounding the solver leaves.
    const bool floating = lo == natural && hi == natural;
    for (int c = 0; c < kk; ++c) {
        lambda[c] = floating && c == 0 ? 0.0 : std::max(l[static_cast<std::size_t>(c)], 0.0);
        for (int p = 0; p < kk; ++p) {
            const int a = keep[static_cast<std::size_t>(p)];
            S[static_cast<std::size_t>(c) * nb + a] = C[static_cast<std::size_t>(c) * kk + p] / std::sqrt(m[static_cast<std::size_t>(a)]);
        }
    }
    return true;
}

// The coarse level: per element its corners' coarse rows (-1 where held),
// the linear functions at the nodes of a side, and the factor.
struct Coarse {
    long rows = 0;
    std::vector<int> corner;   // 8 per element
    std::vector<double> phi;   // phi[c n + i], c 0 (the first end) or 1
    std::vector<int> element;       // per dof the element (0-based) of its first node
    std::vector<std::uint32_t> at;  // and that node's tensor indices, a byte each
    // The restriction by rows, so that a team sums each row on its own: per
    // row its entries 8 d + k (dof d, corner k of d's element) in ascending
    // order, the order a pass over the dofs adds them (empty: that pass).
    std::vector<long> row_start;
    std::vector<std::uint32_t> row_entry;
    std::int64_t pt[sparse_direct::PT_SIZE] = {};
    int iparm[sparse_direct::IPARM_SIZE] = {};
    std::vector<double> a;     // the upper triangle, 1-based rows
    std::vector<int> ia, ja;
    mutable std::vector<double> rc, xc;
    bool factored = false;
    ~Coarse() {
        if (!factored) return;
        int error = 0;
        const int n = static_cast<int>(rows);
        sparse_direct::run_phase(pt, 1, 1, sparse_direct::TYPE_SPD, sparse_direct::PHASE_RELEASE, n, a.data(), ia.data(),
                                 ja.data(), nullptr, 1, iparm, 0, nullptr, nullptr, error);
    }
};

class Schwarz final : public krylov::Preconditioner {
public:
    Schwarz(const HexFactors& f, const HexNumbering& num, double h, std::vector<double>* values)
        : f_(f), num_(num), h_(h), values_(values) {}

    void apply(const double* r, double* z) const override {
        const long number = num_.number;
        const unsigned char* fixed = num_.fixed.data();
        if (op_ == nullptr || coarse_ == nullptr) {
            // Additive: the boxes and the coarse level at once.
            if (coarse_) restrict_and_solve(r);
            if (root_weight_.empty()) {
                local(r, z, 1.0, false, coarse_ != nullptr);
                return;
            }
            // r weighted as the boxes take it, each sum weighted and the
            // coarse correction added after.
            local(r, z, 1.0, false, coarse_ != nullptr, root_weight_.data(), true);
            return;
        }
        // Multiplicative, boxes - coarse - boxes: each stage corrects the
        // residual the one before left; the boxes' results weighted by the
        // inverse count of the boxes a dof lies in (after the first stage,
        // before the last, so that the whole stays symmetric).
        // The passes over the dofs set each entry on its own: the same bits
        // on any team.
        double *t = t_.data(), *q = q_.data();
        const double* w = weight_.data();
        const int team = dof_team();
        local(r, z, omega_, false, false, w);
        op_->apply(z, q);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
        for (long d = 0; d < number; ++d) t[d] = fixed[d] ? 0.0 : r[d] - q[d];
        restrict_and_solve(t);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
        for (long d = 0; d < number; ++d)
            if (!fixed[d]) z[d] += prolong(d);
        op_->apply(z, q);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
        for (long d = 0; d < number; ++d) t[d] = fixed[d] ? 0.0 : (r[d] - q[d]) * w[d];
        local(t, z, omega_, true, false);
    }

    // z (+)= scale sum_e R_e^T A_e^-1 R_e r (+ the coarse correction last
    // solved) on the free rows, each times its entry of `weight` where one
    // is given; z = r on the fixed ones (left as they are when
    // accumulating).  With `both_sides` the boxes take r times the weight
    // and the coarse correction is added after the weighting:
    // z = W sum_e R_e^T A_e^-1 R_e W r + c P xc.
    void local(const double* r, double* z, double scale, bool accumulate, bool with_coarse,
               const double* weight = nullptr, bool both_sides = false) const {
        const int nb = f_.n + 2 * layers_;
        const long mb = static_cast<long>(nb) * nb * nb;
        const int nelem = f_.nelem;
        const long number = num_.number;
        const int team = parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(static_cast<long>(nelem) * mb) : 1;
        const unsigned char* fixed = num_.fixed.data();
        double* out = values_->data();
#pragma omp parallel num_threads(team) if (team > 1)
        {
            thread_local std::vector<double> work;
            if (work.size() < static_cast<std::size_t>(4 * mb)) work.resize(static_cast<std::size_t>(4 * mb));
            double *in = work.data(), *w1 = in + mb, *w2 = w1 + mb, *w3 = w2 + mb;
#pragma omp for schedule(dynamic, 4)
            for (int e = 1; e <= nelem; ++e) {
                const std::size_t base = static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(mb);
                const int* map = map_.data() + base;
                if (both_sides)
                    for (long t = 0; t < mb; ++t) in[t] = map[t] >= 0 ? r[map[t]] * weight[map[t]] : 0.0;
                else
                    for (long t = 0; t < mb; ++t) in[t] = map[t] >= 0 ? r[map[t]] : 0.0;
                const int* si = side_of_.data() + 3 * static_cast<std::size_t>(e - 1);
                const Side side[3] = {sides_[static_cast<std::size_t>(si[0])], sides_[static_cast<std::size_t>(si[1])],
                                      sides_[static_cast<std::size_t>(si[2])]};
                fn_(nb, side, h_, in, out + base, w1, w2, w3);
            }
#pragma omp for schedule(dynamic, 1024)
            for (long d = 0; d < number; ++d) {
                if (fixed[d]) {
                    if (!accumulate) z[d] = r[d];
                    continue;
                }
                double s = 0.0;
                for (long k = occ_start_[static_cast<std::size_t>(d)]; k < occ_start_[static_cast<std::size_t>(d) + 1]; ++k)
                    s += out[occ_[static_cast<std::size_t>(k)]];
                s *= scale;
                if (both_sides) {
                    s = s * weight[d] + (with_coarse ? coarse_weight_ * prolong(d) : 0.0);
                } else {
                    if (with_coarse) s += coarse_weight_ * prolong(d);
                    if (weight) s *= weight[d];
                }
                z[d] = accumulate ? z[d] + s : s;
            }
        }
    }

    // Built by make_schwarz.
    const HexFactors& f_;
    const HexNumbering& num_;
    double h_;
    std::vector<double>* values_;
    std::vector<double> factors_;  // per side S, St, lambda
    std::vector<Side> sides_;
    std::vector<int> side_of_;     // per element and direction
    std::vector<int> map_;         // per element and box node: the dof (0-based), -1 none
    std::vector<long> occ_start_;  // per dof its box nodes
    std::vector<std::uint32_t> occ_;
    std::unique_ptr<Coarse> coarse_;
    BoxFn fn_ = nullptr;
    double coarse_weight_ = 1.0;  // the additive form's weight of the coarse level
    int layers_ = 1;  // the node layers each box takes from a neighbour
    const krylov::LinearOperator* op_ = nullptr;  // the multiplicative form's operator
    double omega_ = 1.0;                          // its boxes' scale
    mutable std::vector<double> t_, q_;
    std::vector<double> root_weight_;  // per dof its square root (additive weighted form)
    std::vector<double> weight_;  // per dof the inverse count of its boxes (weighted form)

private:
    // The team of a pass over the dofs (each entry's work about an element
    // node's: its eight corner weights).
    int dof_team() const { return parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(num_.number) : 1; }

    // The weight of corner q at a dof's node, as corner_weights gives it.
    double corner_weight(long d, int q) const {
        const Coarse& c = *coarse_;
        const int n = f_.n;
        const std::uint32_t at = c.at[static_cast<std::size_t>(d)];
        const int i = static_cast<int>(at & 0xff), j = static_cast<int>((at >> 8) & 0xff), k = static_cast<int>((at >> 16) & 0xff);
        return c.phi[static_cast<std::size_t>((q & 1) * n + i)] * c.phi[static_cast<std::size_t>(((q >> 1) & 1) * n + j)] *
               c.phi[static_cast<std::size_t>(((q >> 2) & 1) * n + k)];
    }

    // The 8 corner weights of a dof's node and its element's coarse rows.
    const int* corner_weights(long d, double w[8]) const {
        const Coarse& c = *coarse_;
        const int n = f_.n;
        const std::uint32_t at = c.at[static_cast<std::size_t>(d)];
        const int i = static_cast<int>(at & 0xff), j = static_cast<int>((at >> 8) & 0xff), k = static_cast<int>((at >> 16) & 0xff);
        const double x[2] = {c.phi[static_cast<std::size_t>(i)], c.phi[static_cast<std::size_t>(n + i)]};
        const double y[2] = {c.phi[static_cast<std::size_t>(j)], c.phi[static_cast<std::size_t>(n + j)]};
        const double z[2] = {c.phi[static_cast<std::size_t>(k)], c.phi[static_cast<std::size_t>(n + k)]};
        for (int q = 0; q < 8; ++q) w[q] = x[q & 1] * y[(q >> 1) & 1] * z[(q >> 2) & 1];
        return c.corner.data() + 8 * static_cast<std::size_t>(c.element[static_cast<std::size_t>(d)]);
    }

    void restrict_and_solve(const double* r) const {
        Coarse& c = *coarse_;
        if (c.row_entry.empty()) {
            std::fill(c.rc.begin(), c.rc.end(), 0.0);
            for (long d = 0; d < num_.number; ++d) {
                if (num_.fixed[static_cast<std::size_t>(d)] || r[d] == 0.0) continue;
                double w[8];
                const int* corner = corner_weights(d, w);
                for (int k = 0; k < 8; ++k)
                    if (corner[k] >= 0) c.rc[static_cast<std::size_t>(corner[k])] += w[k] * r[d];
            }
        } else {
            // Each row sums its dofs in the order of the pass above: the
            // same bits on any team.
            const long rows_n = c.rows;
            const long* start = c.row_start.data();
            const std::uint32_t* entry = c.row_entry.data();
#pragma omp parallel for schedule(static) num_threads(dof_team()) if (dof_team() > 1)
            for (long row = 0; row < rows_n; ++row) {
                double s = 0.0;
                for (long q = start[row]; q < start[row + 1]; ++q) {
                    const long d = static_cast<long>(entry[q] >> 3);
                    s += corner_weight(d, static_cast<int>(entry[q] & 7u)) * r[d];
                }
                c.rc[static_cast<std::size_t>(row)] = s;
            }
        }
        int error = 0;
        const int rows = static_cast<int>(c.rows);
        sparse_direct::run_phase(c.pt, 1, 1, sparse_direct::TYPE_SPD, sparse_direct::PHASE_SOLVE, rows, c.a.data(),
                                 c.ia.data(), c.ja.data(), nullptr, 1, c.iparm, 0, c.rc.data(), c.xc.data(), error);
        if (error != 0) std::fill(c.xc.begin(), c.xc.end(), 0.0);
    }

    double prolong(long d) const {
        const Coarse& c = *coarse_;
        double w[8];
        const int* corner = corner_weights(d, w);
        double s = 0.0;
        for (int k = 0; k < 8; ++k)
            if (corner[k] >= 0) s += w[k] * c.xc[static_cast<std::size_t>(corner[k])];
        return s;
    }
};

long tensor_position(int n, const int idx[3]) {
    return idx[0] + static_cast<long>(n) * idx[1] + static_cast<long>(n) * n * idx[2];
}

// The coarse level of the system: corner rows, the Galerkin blocks of the
// element operator on the corner functions, the factor.  Empty string when
// it was made.
std::string make_coarse(const HexFactors& f, const double* xi, const HexNumbering& num, double h, bool by_rows,
                        Schwarz& s) {
    const int n = f.n;
    const long m = f.nodes_per_element();
    auto c = std::make_unique<Coarse>();
    c->phi.resize(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double x = xi[i];
        c->phi[static_cast<std::size_t>(i)] = 0.5 * (1.0 - x);
        c->phi[static_cast<std::size_t>(n + i)] = 0.5 * (1.0 + x);
    }
    // The coarse rows: the free corner dofs in ascending order.
    std::vector<int> row_of(static_cast<std::size_t>(num.number), -1);
    c->corner.assign(8 * static_cast<std::size_t>(f.nelem), -1);
    for (int e = 1; e <= f.nelem; ++e)
        for (int k = 0; k < 8; ++k) {
            const int idx[3] = {(k & 1) * (n - 1), ((k >> 1) & 1) * (n - 1), ((k >> 2) & 1) * (n - 1)};
            const int d = num.dof[static_cast<std::size_t>((e - 1) * m + tensor_position(n, idx))] - 1;
            if (!num.fixed[static_cast<std::size_t>(d)]) row_of[static_cast<std::size_t>(d)] = 0;
        }
    long rows = 0;
    for (int& r : row_of)
        if (r == 0) r = static_cast<int>(rows++);
    if (rows == 0) return "";
    if (rows > INT_MAX / 64) return "too many coarse rows";
    for (int e = 1; e <= f.nelem; ++e)
        for (int k = 0; k < 8; ++k) {
            const int idx[3] = {(k & 1) * (n - 1), ((k >> 1) & 1) * (n - 1), ((k >> 2) & 1) * (n - 1)};
            const int d = num.dof[static_cast<std::size_t>((e - 1) * m + tensor_position(n, idx))] - 1;
            c->corner[8 * static_cast<std::size_t>(e - 1) + k] = row_of[static_cast<std::size_t>(d)];
        }
    // The element blocks: 64 entries an element, summed by (row, column).
    std::map<std::pair<int, int>, double> entries;
    std::vector<double> u(static_cast<std::size_t>(8 * m)), y(static_cast<std::size_t>(m));
    for (int e = 1; e <= f.nelem; ++e) {
        const int* corner = c->corner.data() + 8 * static_cast<std::size_t>(e - 1);
        const int* dof = num.dof.data() + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(m);
        for (int k = 0; k < 8; ++k)
            for (long t = 0; t < m; ++t) {
                const int i = static_cast<int>(t % n), j = static_cast<int>((t / n) % n), l = static_cast<int>(t / (n * n));
                u[static_cast<std::size_t>(k * m + t)] =
                    num.fixed[static_cast<std::size_t>(dof[t] - 1)]
                        ? 0.0
                        : c->phi[static_cast<std::size_t>((k & 1) * n + i)] * c->phi[static_cast<std::size_t>(((k >> 1) & 1) * n + j)] *
                              c->phi[static_cast<std::size_t>(((k >> 2) & 1) * n + l)];
            }
        for (int k = 0; k < 8; ++k) {
            if (corner[k] < 0) continue;
            apply_element(f, e, h, u.data() + k * m, y.data());
            for (int q = 0; q < 8; ++q) {
                if (corner[q] < corner[k]) continue;
                double s = 0.0;
                for (long t = 0; t < m; ++t) s += u[static_cast<std::size_t>(q * m + t)] * y[static_cast<std::size_t>(t)];
                entries[{corner[k], corner[q]}] += s;
            }
        }
    }
    // Per dof its first element node (in ascending element and position).
    std::vector<long> first(static_cast<std::size_t>(num.number), -1);
    for (std::size_t pos = num.dof.size(); pos-- > 0;) first[static_cast<std::size_t>(num.dof[pos] - 1)] = static_cast<long>(pos);
    c->element.resize(static_cast<std::size_t>(num.number));
    c->at.resize(static_cast<std::size_t>(num.number));
    for (long d = 0; d < num.number; ++d) {
        const long pos = std::max(first[static_cast<std::size_t>(d)], 0L);
        const long t = pos % m;
        c->element[static_cast<std::size_t>(d)] = static_cast<int>(pos / m);
        c->at[static_cast<std::size_t>(d)] = static_cast<std::uint32_t>(t % n) | static_cast<std::uint32_t>((t / n) % n) << 8 |
                                             static_cast<std::uint32_t>(t / (static_cast<long>(n) * n)) << 16;
    }
    // The restriction by rows, where the entries fit their 32 bits; a
    // corner of weight zero at the node (the far side's) adds nothing.
    auto weight = [&](long d, int q) {
        const std::uint32_t at = c->at[static_cast<std::size_t>(d)];
        const int i = static_cast<int>(at & 0xff), j = static_cast<int>((at >> 8) & 0xff), k = static_cast<int>((at >> 16) & 0xff);
        return c->phi[static_cast<std::size_t>((q & 1) * n + i)] * c->phi[static_cast<std::size_t>(((q >> 1) & 1) * n + j)] *
               c->phi[static_cast<std::size_t>(((q >> 2) & 1) * n + k)];
    };
    if (by_rows && num.number <= static_cast<long>(UINT32_MAX >> 3)) {
        c->row_start.assign(static_cast<std::size_t>(rows) + 1, 0);
        for (long d = 0; d < num.number; ++d) {
            if (num.fixed[static_cast<std::size_t>(d)]) continue;
            const int* corner = c->corner.data() + 8 * static_cast<std::size_t>(c->element[static_cast<std::size_t>(d)]);
            for (int k = 0; k < 8; ++k)
                if (corner[k] >= 0 && weight(d, k) != 0.0) ++c->row_start[static_cast<std::size_t>(corner[k]) + 1];
        }
        for (long r = 0; r < rows; ++r) c->row_start[static_cast<std::size_t>(r) + 1] += c->row_start[static_cast<std::size_t>(r)];
        c->row_entry.resize(static_cast<std::size_t>(c->row_start.back()));
        std::vector<long> fill(c->row_start.begin(), c->row_start.end() - 1);
        for (long d = 0; d < num.number; ++d) {
            if (num.fixed[static_cast<std::size_t>(d)]) continue;
            const int* corner = c->corner.data() + 8 * static_cast<std::size_t>(c->element[static_cast<std::size_t>(d)]);
            for (int k = 0; k < 8; ++k)
                if (corner[k] >= 0 && weight(d, k) != 0.0)
                    c->row_entry[static_cast<std::size_t>(fill[static_cast<std::size_t>(corner[k])]++)] =
                        static_cast<std::uint32_t>(d) << 3 | static_cast<std::uint32_t>(k);
        }
    }
    c->rows = rows;
    c->ia.assign(static_cast<std::size_t>(rows) + 1, 0);
    for (const auto& [rc, v] : entries) ++c->ia[static_cast<std::size_t>(rc.first) + 1];
    c->ia[0] = 1;
    for (long r = 0; r < rows; ++r) c->ia[static_cast<std::size_t>(r) + 1] += c->ia[static_cast<std::size_t>(r)];
    c->ja.reserve(entries.size());
    c->a.reserve(entries.size());
    for (const auto& [rc, v] : entries) {
        c->ja.push_back(rc.second + 1);
        c->a.push_back(v);
    }
    c->iparm[1] = 2;
    c->iparm[2] = 1;
    // Singular (no fixed row, no mass): one diagonal entry doubled.
    if (h == 0.0 && std::none_of(num.fixed.begin(), num.fixed.end(), [](unsigned char x) { return x != 0; }))
        c->a[0] *= 2.0;
    int error = 0;
    const int nr = static_cast<int>(rows);
    sparse_direct::run_phase(c->pt, 1, 1, sparse_direct::TYPE_SPD, sparse_direct::PHASE_ANALYSE_FACTORISE, nr, c->a.data(),
                             c->ia.data(), c->ja.data(), nullptr, 1, c->iparm, 0, nullptr, nullptr, error);
    c->factored = true;
    if (error != 0) return "the coarse factorisation failed (" + std::to_string(error) + ")";
    c->rc.assign(static_cast<std::size_t>(rows), 0.0);
    c->xc.assign(static_cast<std::size_t>(rows), 0.0);
    s.coarse_ = std::move(c);
    return "";
}

}  // namespace

double schwarz_bytes_estimate(long nelem, int n, long number) {
    const double nb = n + 2.0, box = nb * nb * nb;
    // Per box node its map and occurrence (4 bytes each) and the growth of
    // the shared element values; per dof its occurrence start, weight, a
    // work vector, its coarse element and position, its entries of the
    // restriction by rows (up to 8, 4 bytes each); per element its sides
    // and corners; the coarse factor (a bound of 200 entries a corner row).
    return static_cast<double>(nelem) * (box * 8.0 + (box - static_cast<double>(n) * n * n) * 8.0 + 3 * 4.0 + 8 * 4.0 +
                                          200.0 * 12.0) +
           static_cast<double>(number) * 64.0;
}

std::unique_ptr<krylov::Preconditioner> make_schwarz(const HexFactors& f, const HexNumbering& num, double h,
                                                     std::vector<double>* element_values, const SchwarzOptions& options,
                                                     std::string* why) {
    auto refuse = [&](const std::string& text) -> std::unique_ptr<krylov::Preconditioner> {
        if (why) *why = text;
        return nullptr;
    };
    const int n = f.n;
    if (n < 3) return refuse("fewer than three nodes a side");
    // Boxes not extended are the elements themselves: no node layers.
    const int L = options.extend ? options.layers : 0;
    const int nb = n + 2 * L;
    if (!(options.share > 0.0) || !(options.share <= 1.0)) return refuse("a weight share outside (0, 1]");
    if (!(options.coarse_weight > 0.0) || !std::isfinite(options.coarse_weight))
        return refuse("a coarse weight not positive");
    if (options.extend && (L < 1 || L > n - 2)) return refuse("a box overlap of other than 1 to N - 2 layers");
    if (nb > MAX_BOX) return refuse("more nodes a side than the boxes hold");
    if (f.nelem < 1 || element_values == nullptr || !(h >= 0.0) || !std::isfinite(h)) return refuse("no elements");
    // The quadrature of the elements' order: given, or the run's.
    std::vector<double> xi(static_cast<std::size_t>(n)), wi(static_cast<std::size_t>(n));
    if ((!options.points || !options.weights) && (mesh::WI.size() < n || mesh::XI.size() < n)) return refuse("no quadrature");
    for (int i = 0; i < n; ++i) {
        xi[static_cast<std::size_t>(i)] = options.points ? options.points[i] : mesh::XI(i + 1);
        wi[static_cast<std::size_t>(i)] = options.weights ? options.weights[i] : mesh::WI(i + 1);
    }
    const long m = f.nodes_per_element();
    const long mb = static_cast<long>(nb) * nb * nb;
    if (static_cast<double>(f.nelem) * static_cast<double>(mb) >= static_cast<double>(INT_MAX) ||
        num.number >= INT_MAX)
        return refuse("too many nodes");
    auto s = std::make_unique<Schwarz>(f, num, h, element_values);
    s->layers_ = L;
    s->coarse_weight_ = options.coarse_weight;

    // Per element the half-lengths of its directions from the means of its
    // factors: G_aa = J / s_a^2 w_i w_j w_k and WE = J w_i w_j w_k on a box
    // of half-lengths s_a, J = s_1 s_2 s_3.
    std::vector<double> half(3 * static_cast<std::size_t>(f.nelem));
    std::vector<double> scratch(static_cast<std::size_t>(7 * m));
    for (int e = 1; e <= f.nelem; ++e) {
        const double* geo = f.element(e, scratch.data());
        double g[4] = {0.0, 0.0, 0.0, 0.0}, ref = 0.0;
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const long t = i + static_cast<long>(n) * j + static_cast<long>(n) * n * k;
                    ref += wi[static_cast<std::size_t>(i)] * wi[static_cast<std::size_t>(j)] * wi[static_cast<std::size_t>(k)];
                    g[0] += geo[t];
                    g[1] += geo[3 * m + t];
                    g[2] += geo[5 * m + t];
                    g[3] += geo[6 * m + t];
                }
        for (int a = 0; a < 3; ++a) {
            const double v = std::sqrt(g[3] / g[a]);
            if (!(v > 0.0) || !std::isfinite(v)) return refuse("an element of no extent");
            half[3 * static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(a)] = rounded(v);
        }
    }

    // Per element, direction and end: its mode, and for an extended end the
    // neighbour's L layers (n^2 dofs each, nearest the face first, -1 where
    // held) and half-length.
    const std::size_t nn = static_cast<std::size_t>(n) * n, nl = nn * static_cast<std::size_t>(L);
    std::vector<int> mode(6 * static_cast<std::size_t>(f.nelem), natural);
    std::vector<double> neighbour_half(6 * static_cast<std::size_t>(f.nelem), 0.0);
    std::vector<int> neighbour(6 * static_cast<std::size_t>(f.nelem), -1);  // 0-based
    std::vector<int> layer(6 * static_cast<std::size_t>(f.nelem) * nl, -1);
    // Per dof its element nodes (e-1) n^3 + t, in ascending element and
    // position, for finding the neighbours across faces.
    std::vector<long> occ_start(static_cast<std::size_t>(num.number) + 1, 0), occ(num.dof.size());
    for (int d : num.dof) ++occ_start[static_cast<std::size_t>(d)];
    for (long k = 0; k < num.number; ++k) occ_start[static_cast<std::size_t>(k) + 1] += occ_start[static_cast<std::size_t>(k)];
    {
        std::vector<long> fill(occ_start.begin(), occ_start.end() - 1);
        for (std::size_t pos = 0; pos < num.dof.size(); ++pos)
            occ[static_cast<std::size_t>(fill[static_cast<std::size_t>(num.dof[pos] - 1)]++)] = static_cast<long>(pos);
    }
    auto index_of = [n](long t, int idx[3]) {
        idx[0] = static_cast<int>(t % n);
        idx[1] = static_cast<int>((t / n) % n);
        idx[2] = static_cast<int>(t / (static_cast<long>(n) * n));
    };
    for (int e = 1; e <= f.nelem; ++e) {
        const int* dof = num.dof.data() + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(m);
        for (int dir = 0; dir < 3; ++dir)
            for (int end = 0; end < 2; ++end) {
                const std::size_t slot = 6 * static_cast<std::size_t>(e - 1) + 2 * static_cast<std::size_t>(dir) + end;
                const int at = end == 0 ? 0 : n - 1;
                auto face_t = [&](int p, int q) {
                    int idx[3];
                    idx[dir] = at;
                    idx[(dir + 1) % 3] = p;
                    idx[(dir + 2) % 3] = q;
                    return tensor_position(n, idx);
                };
                bool all_held = true;
                for (int p = 0; p < n && all_held; ++p)
                    for (int q = 0; q < n && all_held; ++q)
                        all_held = num.fixed[static_cast<std::size_t>(dof[face_t(p, q)] - 1)] != 0;
                if (all_held) {
                    mode[slot] = held;
                    continue;
                }
                if (!options.extend) continue;
                // The neighbour: the other element node of a face-interior dof.
                const long t_mid = face_t(1, 1);
                const long own_mid = static_cast<long>(e - 1) * m + t_mid;
                const int d_mid = dof[t_mid] - 1;
                long other = -1;
                for (long k = occ_start[static_cast<std::size_t>(d_mid)]; k < occ_start[static_cast<std::size_t>(d_mid) + 1]; ++k)
                    if (occ[static_cast<std::size_t>(k)] != own_mid) {
                        other = occ[static_cast<std::size_t>(k)];
                        break;
                    }
                if (other < 0) continue;
                const int e2 = static_cast<int>(other / m) + 1;
                int idx2[3];
                index_of(other % m, idx2);
                int dir2 = -1, ends = 0;
                for (int a = 0; a < 3; ++a)
                    if (idx2[a] == 0 || idx2[a] == n - 1) {
                        dir2 = a;
                        ++ends;
                    }
                if (ends != 1) continue;
                const int at2 = idx2[dir2], step = at2 == 0 ? 1 : -1;
                const int* dof2 = num.dof.data() + static_cast<std::size_t>(e2 - 1) * static_cast<std::size_t>(m);
                int* out = layer.data() + slot * nl;
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q < n; ++q) {
                        const long t = face_t(p, q);
                        const long own = static_cast<long>(e - 1) * m + t;
                        const int d = dof[t] - 1;
                        for (long k = occ_start[static_cast<std::size_t>(d)]; k < occ_start[static_cast<std::size_t>(d) + 1]; ++k) {
                            const long pos = occ[static_cast<std::size_t>(k)];
                            if (pos == own || pos / m != e2 - 1) continue;
                            int idx[3];
                            index_of(pos % m, idx);
                            if (idx[dir2] != at2) continue;
                            for (int depth = 1; depth <= L; ++depth) {
                                idx[dir2] = at2 + step * depth;
                                const int dx = dof2[tensor_position(n, idx)] - 1;
                                if (!num.fixed[static_cast<std::size_t>(dx)])
                                    out[static_cast<std::size_t>(depth - 1) * nn + static_cast<std::size_t>(p) * n + q] = dx;
                            }
                            break;
                        }
                    }
                mode[slot] = extended;
                neighbour_half[slot] = half[3 * static_cast<std::size_t>(e2 - 1) + static_cast<std::size_t>(dir2)];
                neighbour[slot] = e2 - 1;
            }
    }

    // The one-dimensional factors, one set for each distinct side.
    const bool share_weights = options.weighted && options.op == nullptr && options.share < 1.0 && options.extend;
    std::map<SideKey, int> side_index;
    std::vector<SideKey> keys;
    s->side_of_.resize(3 * static_cast<std::size_t>(f.nelem));
    for (int e = 1; e <= f.nelem; ++e)
        for (int dir = 0; dir < 3; ++dir) {
            const std::size_t slot = 6 * static_cast<std::size_t>(e - 1) + 2 * static_cast<std::size_t>(dir);
            const int lo = mode[slot], hi = mode[slot + 1];
            const SideKey key{lo, hi, lo == extended ? neighbour_half[slot] : 0.0,
                              half[3 * static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(dir)],
                              hi == extended ? neighbour_half[slot + 1] : 0.0};
            auto [it, fresh] = side_index.emplace(key, static_cast<int>(keys.size()));
            if (fresh) keys.push_back(key);
            s->side_of_[3 * static_cast<std::size_t>(e - 1) + static_cast<std::size_t>(dir)] = it->second;
        }
    const std::size_t nbb = static_cast<std::size_t>(nb) * nb;
    const std::size_t per_side = 2 * nbb + static_cast<std::size_t>(nb);
    s->factors_.assign(keys.size() * per_side, 0.0);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        double* S = s->factors_.data() + k * per_side;
        double* St = S + nbb;
        double* lambda = St + nbb;
        if (!box_side(f, wi.data(), L, keys[k], S, lambda)) return refuse("the eigensolver failed");
        // Shares below one: the neighbours' nodes weighted by the root of
        // the share in each direction they lie outside in, folded into the
        // factors (box = D S diag S^T D, D the product of these).
        if (share_weights) {
            const double root = std::sqrt(options.share);
            for (int a = 0; a < nb; ++a) {
                if (a >= L && a < n + L) continue;
                for (int c = 0; c < nb; ++c) S[static_cast<std::size_t>(c) * nb + a] *= root;
            }
        }
        for (int a = 0; a < nb; ++a)
            for (int i = 0; i < nb; ++i) St[static_cast<std::size_t>(a) * nb + i] = S[static_cast<std::size_t>(i) * nb + a];
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const double* S = s->factors_.data() + k * per_side;
        s->sides_.push_back({S, S + nbb, S + 2 * nbb});
    }

    // Whether 0-based element el holds dof d.
    auto holds = [&](int el, int d) {
        for (long k = occ_start[static_cast<std::size_t>(d)]; k < occ_start[static_cast<std::size_t>(d) + 1]; ++k)
            if (occ[static_cast<std::size_t>(k)] / m == el) return true;
        return false;
    };
    // The dof of a box node outside the element in two or three directions
    // (an edge or corner region): the node of the diagonal neighbour, the
    // element that holds the element's edge or corner node (the anchor)
    // but none of the element nodes next to it along the outside
    // directions, as deep into it as the box node lies outside.  Each
    // outside direction is matched with the neighbour's direction whose
    // step from the anchor lands in the face neighbour across it.  -1 where
    // an end is not extended, the neighbour is not unique (a vertex or edge
    // of other than four or eight elements) or the node is held.
    auto diagonal_node = [&](int e, const int box[3]) -> int {
        int anchor[3], depth[3] = {0, 0, 0}, face_el[3] = {-1, -1, -1};
        for (int dir = 0; dir < 3; ++dir) {
            if (box[dir] >= L && box[dir] < n + L) {
                anchor[dir] = box[dir] - L;
                continue;
            }
            const int end = box[dir] < L ? 0 : 1;
            const std::size_t slot = 6 * static_cast<std::size_t>(e - 1) + 2 * static_cast<std::size_t>(dir) + end;
            if (mode[slot] != extended || neighbour[slot] < 0) return -1;
            anchor[dir] = end == 0 ? 0 : n - 1;
            depth[dir] = end == 0 ? L - box[dir] : box[dir] - (n + L - 1);
            face_el[dir] = neighbour[slot];
        }
        const int* dof = num.dof.data() + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(m);
        const int d0 = dof[tensor_position(n, anchor)] - 1;
        int next[3] = {-1, -1, -1};
        for (int dir = 0; dir < 3; ++dir) {
            if (depth[dir] == 0) continue;
            int idx[3] = {anchor[0], anchor[1], anchor[2]};
            idx[dir] += anchor[dir] == 0 ? 1 : -1;
            next[dir] = dof[tensor_position(n, idx)] - 1;
        }
        long found = -1;
        for (long k = occ_start[static_cast<std::size_t>(d0)]; k < occ_start[static_cast<std::size_t>(d0) + 1]; ++k) {
            const long pos = occ[static_cast<std::size_t>(k)];
            const int el = static_cast<int>(pos / m);
            if (el == e - 1) continue;
            bool apart = true;
            for (int dir = 0; dir < 3 && apart; ++dir)
                if (next[dir] >= 0 && holds(el, next[dir])) apart = false;
            if (!apart) continue;
            if (found >= 0 && found / m != el) return -1;
            if (found < 0) found = pos;
        }
        if (found < 0) return -1;
        const int el = static_cast<int>(found / m);
        const int* dof2 = num.dof.data() + static_cast<std::size_t>(el) * static_cast<std::size_t>(m);
        int at[3];
        index_of(found % m, at);
        int target[3] = {at[0], at[1], at[2]};
        bool used[3] = {false, false, false};
        for (int dir = 0; dir < 3; ++dir) {
            if (depth[dir] == 0) continue;
            int match = -1;
            for (int a = 0; a < 3; ++a) {
                if (used[a] || (at[a] != 0 && at[a] != n - 1)) continue;
                int idx[3] = {at[0], at[1], at[2]};
                idx[a] += at[a] == 0 ? 1 : -1;
                const int step_dof = dof2[tensor_position(n, idx)] - 1;
                // (Along a shared edge the element holds the step too.)
                if (holds(face_el[dir], step_dof) && !holds(e - 1, step_dof)) {
                    if (match >= 0) return -1;
                    match = a;
                }
            }
            if (match < 0) return -1;
            used[match] = true;
            target[match] += (at[match] == 0 ? 1 : -1) * depth[dir];
        }
        const int dx = dof2[tensor_position(n, target)] - 1;
        return num.fixed[static_cast<std::size_t>(dx)] ? -1 : dx;
    };

    // The box maps: element nodes, the face layers of extended ends and
    // the edge and corner regions between two or three extended ends.
    s->map_.assign(static_cast<std::size_t>(f.nelem) * static_cast<std::size_t>(mb), -1);
    for (int e = 1; e <= f.nelem; ++e) {
        const int* dof = num.dof.data() + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(m);
        int* map = s->map_.data() + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(mb);
        for (int c = 0; c < nb; ++c)
            for (int b = 0; b < nb; ++b)
                for (int a = 0; a < nb; ++a) {
                    const int box[3] = {a, b, c};
                    int outside = -1, count = 0;
                    for (int dir = 0; dir < 3; ++dir)
                        if (box[dir] < L || box[dir] >= n + L) {
                            outside = dir;
                            ++count;
                        }
                    const long bt = a + static_cast<long>(nb) * b + static_cast<long>(nb) * nb * c;
                    if (count == 0) {
                        const int idx[3] = {a - L, b - L, c - L};
                        const int d = dof[tensor_position(n, idx)] - 1;
                        if (!num.fixed[static_cast<std::size_t>(d)]) map[bt] = d;
                    } else if (count == 1) {
                        const int end = box[outside] < L ? 0 : 1;
                        const int depth = end == 0 ? L - box[outside] : box[outside] - (n + L - 1);
                        const std::size_t slot = 6 * static_cast<std::size_t>(e - 1) + 2 * static_cast<std::size_t>(outside) + end;
                        if (mode[slot] != extended) continue;
                        const int p = box[(outside + 1) % 3] - L, q = box[(outside + 2) % 3] - L;
                        map[bt] = layer[slot * nl + static_cast<std::size_t>(depth - 1) * nn + static_cast<std::size_t>(p) * n + q];
                    } else if (options.diagonal) {
                        map[bt] = diagonal_node(e, box);
                    }
                }
    }
    std::vector<int>().swap(layer);
    // Each dof's box nodes, in ascending element and box position.
    s->occ_start_.assign(static_cast<std::size_t>(num.number) + 1, 0);
    for (int d : s->map_)
        if (d >= 0) ++s->occ_start_[static_cast<std::size_t>(d) + 1];
    for (long d = 0; d < num.number; ++d) s->occ_start_[static_cast<std::size_t>(d) + 1] += s->occ_start_[static_cast<std::size_t>(d)];
    s->occ_.resize(static_cast<std::size_t>(s->occ_start_.back()));
    {
        std::vector<long> fill(s->occ_start_.begin(), s->occ_start_.end() - 1);
        for (std::size_t k = 0; k < s->map_.size(); ++k) {
            const int d = s->map_[k];
            if (d >= 0) s->occ_[static_cast<std::size_t>(fill[static_cast<std::size_t>(d)]++)] = static_cast<std::uint32_t>(k);
        }
    }
    if (element_values->size() < s->map_.size()) element_values->resize(s->map_.size());
    s->fn_ = (core::lanes() >= 4 ? AVX : PLAIN)[static_cast<std::size_t>(nb)];
    if (options.coarse) {
        const std::string error = make_coarse(f, xi.data(), num, h, options.restrict_by_rows, *s);
        if (!error.empty()) return refuse(error);
    }
    if (share_weights) {
        // Each dof's weight: the inverse root of its boxes' shares, a box
        // node's share `share` to the power of the directions it lies
        // outside its element in; the weights' and the factors' squares sum
        // to one at every dof.
        const std::size_t nd = static_cast<std::size_t>(num.number);
        std::vector<double> total(nd, 0.0);
        for (std::size_t k = 0; k < s->map_.size(); ++k) {
            if (s->map_[k] < 0) continue;
            const long bt = static_cast<long>(k % static_cast<std::size_t>(mb));
            const int box[3] = {static_cast<int>(bt % nb), static_cast<int>((bt / nb) % nb),
                                static_cast<int>(bt / (static_cast<long>(nb) * nb))};
            double w = 1.0;
            for (int dir = 0; dir < 3; ++dir)
                if (box[dir] < L || box[dir] >= n + L) w *= options.share;
            total[static_cast<std::size_t>(s->map_[k])] += w;
        }
        s->t_.assign(nd, 0.0);
        s->root_weight_.assign(nd, 1.0);
        for (std::size_t d = 0; d < nd; ++d)
            if (total[d] > 0.0) s->root_weight_[d] = 1.0 / std::sqrt(total[d]);
    } else if (options.op == nullptr && options.weighted) {
        // Boxes not extended hold each dof of theirs with only their own
        // share of its mass: weighted by the inverse count on both sides, a
        // dof the mass alone holds gets its own inverse (the element blocks'
        // weights, hex_fdm.hpp).
        const std::size_t nd = static_cast<std::size_t>(num.number);
        s->t_.assign(nd, 0.0);
        s->root_weight_.assign(nd, 1.0);
        for (std::size_t d = 0; d < nd; ++d) {
            const long count = s->occ_start_[d + 1] - s->occ_start_[d];
            if (count > 0)
                s->root_weight_[d] = options.extend ? 1.0 / std::sqrt(static_cast<double>(count)) : 1.0 / static_cast<double>(count);
        }
    }
    if (options.op != nullptr && s->coarse_ && options.op->size() == num.number) {
        // The multiplicative form: the boxes scaled by 1 / lambda_max of the
        // boxes times the operator (power steps from a fixed start, raised
        // by a margin), so that each of their corrections reduces the error.
        const std::size_t nd = static_cast<std::size_t>(num.number);
        s->t_.assign(nd, 0.0);
        s->q_.assign(nd, 0.0);
        s->weight_.assign(nd, 1.0);
        if (options.weighted)
            for (std::size_t d = 0; d < nd; ++d) {
                const long count = s->occ_start_[d + 1] - s->occ_start_[d];
                if (count > 0) s->weight_[d] = 1.0 / static_cast<double>(count);
            }
        std::vector<double> v(nd), w(nd);
        for (std::size_t d = 0; d < nd; ++d) v[d] = num.fixed[d] ? 0.0 : 1.0 + 0.5 * std::sin(0.7 * static_cast<double>(d));
        double lambda = 0.0;
        for (int it = 0; it < options.power_steps; ++it) {
            double norm = 0.0;
            for (double x : v) norm += x * x;
            norm = std::sqrt(norm);
            if (!(norm > 0.0)) break;
            for (double& x : v) x /= norm;
            options.op->apply(v.data(), w.data());
            for (std::size_t d = 0; d < nd; ++d)
                if (num.fixed[d]) w[d] = 0.0;
            s->local(w.data(), v.data(), 1.0, false, false);
            for (std::size_t d = 0; d < nd; ++d) v[d] = num.fixed[d] ? 0.0 : v[d] * s->weight_[d];
            double vv = 0.0;
            for (double x : v) vv += x * x;
            lambda = std::sqrt(vv);
        }
        if (!(lambda > 0.0) || !std::isfinite(lambda)) return refuse("no estimate of the boxes' scale");
        s->omega_ = options.omega_factor / lambda;
        s->op_ = options.op;
    }
    return s;
}

}  // namespace hex_operator
