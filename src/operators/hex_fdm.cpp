// Element blocks by fast diagonalisation (see hex_fdm.hpp).
#include "operators/hex_fdm.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/simd_lanes.hpp"
#include "mesh/gll.hpp"
#include "operators/hex_tensor.hpp"
#include "platform/blas_lapack.hpp"

namespace hex_operator {

namespace {

constexpr int MAX_N = 16;

// The one-dimensional factors of one direction of one element: S by
// columns, S^T by columns, lambda.
struct Side {
    const double *S, *St, *lambda;
};

// One element: y = S3 diag(1 / d) S3^T u, S3 = S_3 (x) S_2 (x) S_1, d(i, j, k)
// = c1 lambda1_i + c2 lambda2_j + c3 lambda3_k + hm.
template <int NT>
[[gnu::always_inline]] inline void element_body(int n_run, const Side* side, const double* c, const double* u,
                                                double* y, double* w1, double* w2, double* w3) {
    const int n = NT > 0 ? NT : n_run;
    const int P = n * n;
    tensor3<NT>(n, side[0].St, side[1].St, side[2].St, u, w3, w1, w2);
    const double c1 = c[0], c2 = c[1], c3 = c[2], hm = c[3];
    const double *l1 = side[0].lambda, *l2 = side[1].lambda, *l3 = side[2].lambda;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            const double base = (c2 * l2[j] + c3 * l3[k]) + hm;
            double* line = w3 + n * j + P * k;
#pragma omp simd
            for (int i = 0; i < n; ++i) line[i] = line[i] / (c1 * l1[i] + base);
        }
    tensor3<NT>(n, side[0].S, side[1].S, side[2].S, w3, y, w1, w2);
}

using ElementFn = void (*)(int, const Side*, const double*, const double*, double*, double*, double*, double*);

template <int NT>
void element_plain(int n, const Side* side, const double* c, const double* u, double* y, double* w1, double* w2,
                   double* w3) {
    element_body<NT>(n, side, c, u, y, w1, w2, w3);
}
template <int NT>
__attribute__((target("avx2"))) void element_4(int n, const Side* side, const double* c, const double* u, double* y,
                                               double* w1, double* w2, double* w3) {
    element_body<NT>(n, side, c, u, y, w1, w2, w3);
}

template <int... Ns>
constexpr std::array<ElementFn, MAX_N + 1> plain_table(std::integer_sequence<int, Ns...>) {
    return {{(Ns >= 2 ? &element_plain<(Ns >= 2 ? Ns : 2)> : &element_plain<0>)...}};
}
template <int... Ns>
constexpr std::array<ElementFn, MAX_N + 1> avx_table(std::integer_sequence<int, Ns...>) {
    return {{(Ns >= 2 ? &element_4<(Ns >= 2 ? Ns : 2)> : &element_4<0>)...}};
}
constexpr std::array<ElementFn, MAX_N + 1> PLAIN = plain_table(std::make_integer_sequence<int, MAX_N + 1>{});
constexpr std::array<ElementFn, MAX_N + 1> AVX = avx_table(std::make_integer_sequence<int, MAX_N + 1>{});

// The four forms of a direction: both ends free, the first end's nodes
// held, the last end's, both.
constexpr int SIDE_FORMS = 4;

class FdmBlocks final : public krylov::Preconditioner {
public:
    FdmBlocks(const HexFactors& f, const HexNumbering& num, std::vector<double> S, std::vector<double> lambda,
              std::vector<double> constants, std::vector<unsigned char> forms, std::vector<double> weight,
              std::vector<double>* /*values*/)
        : f_(f), num_(num), S_(std::move(S)), lambda_(std::move(lambda)), c_(std::move(constants)),
          forms_(std::move(forms)), weight_(std::move(weight)) {
        const int n = f_.n;
        const std::size_t nn = static_cast<std::size_t>(n) * n;
        St_.resize(S_.size());
        for (int v = 0; v < SIDE_FORMS; ++v)
            for (int a = 0; a < n; ++a)
                for (int i = 0; i < n; ++i)
                    St_[v * nn + static_cast<std::size_t>(a * n + i)] = S_[v * nn + static_cast<std::size_t>(i * n + a)];
        for (int v = 0; v < SIDE_FORMS; ++v)
            sides_[v] = {S_.data() + v * nn, St_.data() + v * nn, lambda_.data() + static_cast<std::size_t>(v) * n};
        if (f_.n <= MAX_N) fn_ = (core::lanes() >= 4 ? AVX : PLAIN)[static_cast<std::size_t>(f_.n)];
        else fn_ = &element_plain<0>;
    }

    void apply(const double* r, double* z) const override {
        const int n = f_.n;
        const long m = f_.nodes_per_element();
        const int nelem = f_.nelem;
        const int team = parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(static_cast<long>(nelem) * m) : 1;
        const int* dof = num_.dof.data();
        const unsigned char* fixed = num_.fixed.data();
        const double* weight = weight_.data();
        assemble(
            num_, team, z,
            [&](int e, double* y) {
                thread_local std::vector<double> work;
                if (work.size() < static_cast<std::size_t>(4 * m)) work.resize(static_cast<std::size_t>(4 * m));
                double *in = work.data(), *w1 = in + m, *w2 = w1 + m, *w3 = w2 + m;
                const int* ed = dof + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(m);
                for (long t = 0; t < m; ++t) {
                    const int d = ed[t] - 1;
                    in[t] = weight[d] * r[d];
                }
                const unsigned char* form = forms_.data() + 3 * static_cast<std::size_t>(e - 1);
                const Side side[3] = {sides_[form[0]], sides_[form[1]], sides_[form[2]]};
                fn_(n, side, c_.data() + 4 * static_cast<std::size_t>(e - 1), in, y, w1, w2, w3);
                for (long t = 0; t < m; ++t) y[t] *= weight[ed[t] - 1];
            },
            [&](long d) {
                if (fixed[d]) z[d] = r[d];
            });
        if (num_.shared != nullptr) num_.shared->sum(z, false);
    }

private:
    const HexFactors& f_;
    const HexNumbering& num_;
    std::vector<double> S_, St_, lambda_, c_;
    std::vector<unsigned char> forms_;  // per element the form of each direction
    std::vector<double> weight_;
    Side sides_[SIDE_FORMS] = {};
    ElementFn fn_ = nullptr;
};

// The eigenvectors of one form of a side (see side_eigenvectors): the held
// ends' nodes dropped from K and M, their rows of S zero and their columns
// zero modes of eigenvalue 0 (which the held rows never reach).
bool form_eigenvectors(const HexFactors& f, int form, double* S, double* lambda) {
    const int n = f.n;
    std::vector<int> keep;
    for (int a = 0; a < n; ++a)
        if (!((a == 0 && (form & 1)) || (a == n - 1 && (form & 2)))) keep.push_back(a);
    const int k = static_cast<int>(keep.size());
    std::fill(S, S + static_cast<std::size_t>(n) * n, 0.0);
    std::fill(lambda, lambda + n, 0.0);
    if (k == 0) return true;
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int a = 0; a < n; ++a) w[static_cast<std::size_t>(a)] = mesh::WI(a + 1);
    std::vector<double> C(static_cast<std::size_t>(k) * k), l(static_cast<std::size_t>(k));
    for (int p = 0; p < k; ++p)
        for (int q = 0; q < k; ++q) {
            const int a = keep[static_cast<std::size_t>(p)], b = keep[static_cast<std::size_t>(q)];
            double s = 0.0;
            for (int g = 0; g < n; ++g)
                s += w[static_cast<std::size_t>(g)] * f.d[static_cast<std::size_t>(g + n * a)] * f.d[static_cast<std::size_t>(g + n * b)];
            C[static_cast<std::size_t>(q) * k + p] = s / std::sqrt(w[static_cast<std::size_t>(a)] * w[static_cast<std::size_t>(b)]);
        }
    blas_int kk = k, lwork = -1, info = 0;
    double query = 0.0;
    dsyev_("V", "L", &kk, C.data(), &kk, l.data(), &query, &lwork, &info, 1, 1);
    if (info != 0) return false;
    lwork = std::max<blas_int>(static_cast<blas_int>(query), 3 * k);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dsyev_("V", "L", &kk, C.data(), &kk, l.data(), work.data(), &lwork, &info, 1, 1);
    if (info != 0) return false;
    for (int c = 0; c < k; ++c) {
        lambda[c] = std::max(l[static_cast<std::size_t>(c)], 0.0);
        for (int p = 0; p < k; ++p) {
            const int a = keep[static_cast<std::size_t>(p)];
            S[static_cast<std::size_t>(c) * n + a] = C[static_cast<std::size_t>(c) * k + p] / std::sqrt(w[static_cast<std::size_t>(a)]);
        }
    }
    return true;
}

}  // namespace

bool side_eigenvectors(const HexFactors& f, std::vector<double>& S, std::vector<double>& lambda) {
    const int n = f.n;
    if (n < 2 || mesh::WI.size() < n) return false;
    S.assign(static_cast<std::size_t>(n) * n, 0.0);
    lambda.assign(static_cast<std::size_t>(n), 0.0);
    return form_eigenvectors(f, 0, S.data(), lambda.data());
}

std::unique_ptr<krylov::Preconditioner> make_fdm_blocks(const HexFactors& f, const HexNumbering& num, double h,
                                                        std::vector<double>* element_values) {
    const int n = f.n;
    const long m = f.nodes_per_element();
    if (n < 2 || f.nelem < 1 || !(h > 0.0) || !std::isfinite(h)) return nullptr;
    if (mesh::WI.size() < n) return nullptr;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    std::vector<double> S(SIDE_FORMS * nn), lambda(static_cast<std::size_t>(SIDE_FORMS) * n);
    for (int v = 0; v < SIDE_FORMS; ++v)
        if (!form_eigenvectors(f, v, S.data() + v * nn, lambda.data() + static_cast<std::size_t>(v) * n)) return nullptr;
    // Per element and direction the ends whose whole face the numbering
    // holds (a Dirichlet wall, a symmetry plane's normal component): the
    // element's operator on its free nodes has those nodes dropped, which
    // the form without them inverts (the face's stiffness taken with its
    // natural end would leave the modes a held face suppresses nearly free).
    std::vector<unsigned char> forms(static_cast<std::size_t>(f.nelem) * 3, 0);
    for (int e = 1; e <= f.nelem; ++e) {
        const int* dof = num.dof.data() + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(m);
        for (int dir = 0; dir < 3; ++dir) {
            unsigned char form = 0;
            for (int end = 0; end < 2; ++end) {
                const int at = end == 0 ? 0 : n - 1;
                bool held = true;
                for (int p = 0; p < n && held; ++p)
                    for (int q = 0; q < n && held; ++q) {
                        int idx[3];
                        idx[dir] = at;
                        idx[(dir + 1) % 3] = p;
                        idx[(dir + 2) % 3] = q;
                        const long t = idx[0] + static_cast<long>(n) * idx[1] + static_cast<long>(n) * n * idx[2];
                        held = num.fixed[static_cast<std::size_t>(dof[t] - 1)] != 0;
                    }
                if (held) form = static_cast<unsigned char>(form | (1 << end));
            }
            forms[static_cast<std::size_t>(e - 1) * 3 + static_cast<std::size_t>(dir)] = form;
        }
    }
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int a = 0; a < n; ++a) w[static_cast<std::size_t>(a)] = mesh::WI(a + 1);
    // Per element the means of its factors against the reference weights:
    // on a box of sides L, G_aa = J (2 / L_a)^2 w_i w_j w_k and WE = J w_i w_j
    // w_k at every node.
    std::vector<double> constants(static_cast<std::size_t>(f.nelem) * 4);
    std::vector<double> scratch(static_cast<std::size_t>(7 * m));
    for (int e = 1; e <= f.nelem; ++e) {
        const double* geo = f.element(e, scratch.data());
        double g[4] = {0.0, 0.0, 0.0, 0.0}, ref = 0.0;
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const long t = i + static_cast<long>(n) * j + static_cast<long>(n) * n * k;
                    ref += w[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(j)] * w[static_cast<std::size_t>(k)];
                    g[0] += geo[t];
                    g[1] += geo[3 * m + t];
                    g[2] += geo[5 * m + t];
                    g[3] += geo[6 * m + t];
                }
        double* c = constants.data() + 4 * static_cast<std::size_t>(e - 1);
        for (int a = 0; a < 4; ++a) {
            c[a] = g[a] / ref;
            if (!(c[a] > 0.0) || !std::isfinite(c[a])) return nullptr;
        }
        c[3] *= h;
    }
    // Weights 1 / count on both sides.  Measured on the x-periodic box of
    // 8^3 elements at N 8 at h L^2 = 143 (RKV 25; 7.9 iterations a solve):
    // 1 / count^b with b 0.8 or 1.2 took 10.8 and 15, and blocks whose
    // shared ends take a share s of the neighbour's end node (its mass and
    // stiffness diagonal, the weights then count^-(1 - log2(1 + s) / 2))
    // 10.9 to 12.3 for s from 1/4 to 1.
    std::vector<double> weight(static_cast<std::size_t>(num.number), 0.0);
    const std::vector<int> counts = num.occurrences.empty() ? num.counts() : num.occurrences;
    for (long d = 0; d < num.number; ++d) {
        const long count = counts[static_cast<std::size_t>(d)];
        if (!num.fixed[static_cast<std::size_t>(d)] && count > 0) weight[static_cast<std::size_t>(d)] = 1.0 / static_cast<double>(count);
    }
    return std::make_unique<FdmBlocks>(f, num, std::move(S), std::move(lambda), std::move(constants), std::move(forms),
                                       std::move(weight), element_values);
}

}  // namespace hex_operator
