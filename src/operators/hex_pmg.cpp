// The p-multigrid preconditioner of hexahedral pressure systems (see
// hex_pmg.hpp).
#include "operators/hex_pmg.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/gll.hpp"
#include "operators/hex_schwarz.hpp"

namespace hex_operator {

namespace {

// The Gauss-Lobatto rule of n points: points, weights and the
// differentiation matrix D(i, m) at d[i + n m].
void gll_rule(int n, std::vector<double>& x, std::vector<double>& w, std::vector<double>& d) {
    core::Array<double, 1> xi(n), wi(n);
    core::Array<double, 2> dij(n, n);
    gll::GET_GLL_PTS(xi, wi, dij);
    x.resize(static_cast<std::size_t>(n));
    w.resize(static_cast<std::size_t>(n));
    d.resize(static_cast<std::size_t>(n) * n);
    for (int i = 1; i <= n; ++i) {
        x[static_cast<std::size_t>(i - 1)] = xi(i);
        w[static_cast<std::size_t>(i - 1)] = wi(i);
        for (int m = 1; m <= n; ++m) d[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(n) * (m - 1)] = dij(i, m);
    }
}

// dst[0 .. len) = sum over j < cols of Mb[rows j] src[stride j + 0 .. len),
// each entry summed in ascending j from zero (Mb a row of M, rows x cols).
inline void combine_lines(double* dst, const double* src, long stride, const double* Mb, int rows, int cols, long len) {
    for (long q = 0; q < len; ++q) dst[q] = 0.0;
    for (int j = 0; j < cols; ++j) {
        const double m = Mb[static_cast<long>(rows) * j];
        const double* s = src + stride * j;
        for (long q = 0; q < len; ++q) dst[q] += m * s[q];
    }
}

// out = (M (x) M (x) M) in, M(a, i) at M[a + rows i] of rows x cols: in
// holds cols^3 values, out rows^3 (tensor order, first index fastest); w1
// and w2 hold rows cols^2 and rows^2 cols values.
void tensor_rect(const double* M, int rows, int cols, const double* in, double* out, double* w1, double* w2) {
    const int r = rows, c = cols;
    // Along the first index.
    for (int k = 0; k < c; ++k)
        for (int j = 0; j < c; ++j) {
            const double* src = in + c * j + static_cast<long>(c) * c * k;
            double* dst = w1 + r * j + static_cast<long>(r) * c * k;
            for (int a = 0; a < r; ++a) dst[a] = 0.0;
            for (int i = 0; i < c; ++i) {
                const double v = src[i];
                const double* col = M + static_cast<long>(r) * i;
                for (int a = 0; a < r; ++a) dst[a] += col[a] * v;
            }
        }
    // Along the second.
    for (int k = 0; k < c; ++k) {
        const double* src = w1 + static_cast<long>(r) * c * k;
        double* dst = w2 + static_cast<long>(r) * r * k;
        for (int b = 0; b < r; ++b) combine_lines(dst + r * b, src, r, M + b, r, c, r);
    }
    // Along the third, over whole planes.
    const long P = static_cast<long>(r) * r;
    for (int cc = 0; cc < r; ++cc) combine_lines(out + P * cc, w2, P, M + cc, r, c, P);
}

// The middle level's factors: the constants of a parallelepiped as they
// are, the others' J S_ac and J interpolated from the fine points to the
// middle ones and weighted by the middle rule.  Empty string when made.
std::string middle_factors(const HexFactors& f, int nc, const std::vector<double>& w, const std::vector<double>& d,
                           HexFactors& fc) {
    const int n = f.n;
    const long m = f.nodes_per_element(), mc = static_cast<long>(nc) * nc * nc;
    fc.n = nc;
    fc.nelem = f.nelem;
    fc.d = d;
    fc.wref.resize(static_cast<std::size_t>(mc));
    for (int k = 0; k < nc; ++k)
        for (int j = 0; j < nc; ++j)
            for (int i = 0; i < nc; ++i)
                fc.wref[static_cast<std::size_t>(i + nc * j + static_cast<long>(nc) * nc * k)] =
                    w[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(j)] * w[static_cast<std::size_t>(k)];
    fc.slot = f.slot;
    fc.constants = f.constants;
    const long full = f.full_elements();
    fc.factors.assign(static_cast<std::size_t>(full) * 7 * static_cast<std::size_t>(mc), 0.0);
    const std::vector<double> to_middle = order_interpolation(n, nc);
    std::vector<double> q(static_cast<std::size_t>(m)), w1(static_cast<std::size_t>(nc) * n * n),
        w2(static_cast<std::size_t>(nc) * nc * n);
    for (long b = 0; b < full; ++b) {
        const double* geo = f.factors.data() + static_cast<std::size_t>(b) * 7 * static_cast<std::size_t>(m);
        double* out = fc.factors.data() + static_cast<std::size_t>(b) * 7 * static_cast<std::size_t>(mc);
        for (int blk = 0; blk < 7; ++blk) {
            for (long t = 0; t < m; ++t) q[static_cast<std::size_t>(t)] = geo[blk * m + t] / f.wref[static_cast<std::size_t>(t)];
            tensor_rect(to_middle.data(), nc, n, q.data(), out + blk * mc, w1.data(), w2.data());
        }
        for (long t = 0; t < mc; ++t) {
            const double g11 = out[t], g12 = out[mc + t], g13 = out[2 * mc + t], g22 = out[3 * mc + t],
                         g23 = out[4 * mc + t], g33 = out[5 * mc + t], jac = out[6 * mc + t];
            const double det = g11 * (g22 * g33 - g23 * g23) - g12 * (g12 * g33 - g23 * g13) + g13 * (g12 * g23 - g22 * g13);
            if (!(jac > 0.0) || !(g11 > 0.0) || !(g11 * g22 - g12 * g12 > 0.0) || !(det > 0.0) || !std::isfinite(det))
                return "the middle level's factors are not positive at one of its points";
            for (int blk = 0; blk < 7; ++blk) out[blk * mc + t] *= fc.wref[static_cast<std::size_t>(t)];
        }
    }
    set_line_tables(fc, w.data());
    return "";
}

// The middle level's numbering: each of its nodes named by the fine dofs
// around it (per direction the end node, or for an interior index i the
// fine nodes i and n - nc + i, a pair that a neighbour of either
// orientation names alike), equal names one dof, in ascending name; held
// where all its fine dofs are.
HexNumbering middle_numbering(const HexNumbering& num, int n, int nc) {
    const long m = num.m, mc = static_cast<long>(nc) * nc * nc;
    const int nelem = num.nelem();
    using Name = std::array<int, 8>;
    std::vector<std::pair<Name, long>> names(static_cast<std::size_t>(nelem) * static_cast<std::size_t>(mc));
    auto fine_of = [&](int i, int out[2]) {
        if (i == 0) {
            out[0] = out[1] = 0;
        } else if (i == nc - 1) {
            out[0] = out[1] = n - 1;
        } else {
            out[0] = i;
            out[1] = n - nc + i;
        }
    };
    for (int e = 0; e < nelem; ++e) {
        const int* dof = num.dof.data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(m);
        for (int k = 0; k < nc; ++k)
            for (int j = 0; j < nc; ++j)
                for (int i = 0; i < nc; ++i) {
                    int a[2], b[2], c[2];
                    fine_of(i, a);
                    fine_of(j, b);
                    fine_of(k, c);
                    Name name;
                    int q = 0;
                    for (int z = 0; z < 2; ++z)
                        for (int y = 0; y < 2; ++y)
                            for (int x = 0; x < 2; ++x)
                                name[static_cast<std::size_t>(q++)] =
                                    dof[a[x] + static_cast<long>(n) * b[y] + static_cast<long>(n) * n * c[z]];
                    std::sort(name.begin(), name.end());
                    const long tc = i + static_cast<long>(nc) * j + static_cast<long>(nc) * nc * k;
                    names[static_cast<std::size_t>(e * mc + tc)] = {name, e * mc + tc};
                }
    }
    std::sort(names.begin(), names.end());
    HexNumbering c;
    c.m = mc;
    c.dof.assign(names.size(), 0);
    long number = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k == 0 || names[k].first != names[k - 1].first) {
            ++number;
            bool held = true;
            for (int d : names[k].first) held = held && num.fixed[static_cast<std::size_t>(d - 1)] != 0;
            c.fixed.push_back(held ? 1 : 0);
        }
        c.dof[static_cast<std::size_t>(names[k].second)] = static_cast<int>(number);
    }
    c.number = number;
    return c;
}

// lambda_max of pre times op on the free rows, by power steps from a fixed
// start (0 where none is had).
double largest_eigenvalue(const krylov::Preconditioner& pre, const krylov::LinearOperator& op, const HexNumbering& num,
                          int steps) {
    const std::size_t nd = static_cast<std::size_t>(num.number);
    std::vector<double> v(nd), w(nd);
    for (std::size_t d = 0; d < nd; ++d) v[d] = num.fixed[d] ? 0.0 : 1.0 + 0.5 * std::sin(0.7 * static_cast<double>(d));
    double lambda = 0.0;
    for (int it = 0; it < steps; ++it) {
        double norm = 0.0;
        for (double x : v) norm += x * x;
        norm = std::sqrt(norm);
        if (!(norm > 0.0)) return 0.0;
        for (double& x : v) x /= norm;
        op.apply(v.data(), w.data());
        for (std::size_t d = 0; d < nd; ++d)
            if (num.fixed[d]) w[d] = 0.0;
        pre.apply(w.data(), v.data());
        double vv = 0.0;
        for (std::size_t d = 0; d < nd; ++d) {
            if (num.fixed[d]) v[d] = 0.0;
            vv += v[d] * v[d];
        }
        lambda = std::sqrt(vv);
    }
    return std::isfinite(lambda) ? lambda : 0.0;
}

class Pmg final : public krylov::Preconditioner {
public:
    Pmg(const HexNumbering& num, const krylov::LinearOperator& op) : num_(num), op_(op) {}

    void apply(const double* r, double* z) const override {
        const long number = num_.number;
        const unsigned char* fixed = num_.fixed.data();
        double *rf = rf_.data(), *q = q_.data(), *t = t_.data();
        const int team = dof_team();
        // Each pass over the dofs sets every entry on its own: the same bits
        // on any team.
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
        for (long d = 0; d < number; ++d) rf[d] = fixed[d] ? 0.0 : r[d];
        if (!multiplicative_) {
            boxes_->apply(rf, z);
            restrict_to_middle(rf);
            middle_->apply(rc_.data(), ec_.data());
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
            for (long d = 0; d < number; ++d)
                if (fixed[d]) z[d] = 0.0;
            prolong_add(z);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
            for (long d = 0; d < number; ++d)
                if (fixed[d]) z[d] = r[d];
            return;
        }
        const double omega = omega_;
        boxes_->apply(rf, z);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
        for (long d = 0; d < number; ++d) z[d] = fixed[d] ? 0.0 : omega * z[d];
        op_.apply(z, q);
        // The residual rf - q, taken at the owned (free) dofs the
        // restriction reads.
        restrict_to_middle(rf, q);
        middle_->apply(rc_.data(), ec_.data());
        prolong_add(z);
        op_.apply(z, q);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
        for (long d = 0; d < number; ++d) t[d] = fixed[d] ? 0.0 : rf[d] - q[d];
        boxes_->apply(t, q);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
        for (long d = 0; d < number; ++d) z[d] = fixed[d] ? r[d] : z[d] + omega * q[d];
    }

    // rc = R (t - minus) (minus null: R t): each element's owned fine
    // values through J^T, summed per middle dof in ascending element and
    // position.
    void restrict_to_middle(const double* t, const double* minus = nullptr) const {
        const int n = n_, nc = nc_;
        const long m = num_.m, mc = mid_num_->m;
        const int nelem = num_.nelem();
        const long number_c = mid_num_->number;
        const int team = element_team(m);
        double* cv = cvals_.data();
        double* rc = rc_.data();
        const unsigned char* fixed_c = mid_num_->fixed.data();
#pragma omp parallel num_threads(team) if (team > 1)
        {
            thread_local std::vector<double> work;
            const std::size_t need = static_cast<std::size_t>(m + 2 * static_cast<long>(n) * n * n);
            if (work.size() < need) work.resize(need);
            double *in = work.data(), *w1 = in + m, *w2 = w1 + static_cast<long>(n) * n * n;
#pragma omp for schedule(dynamic, 4)
            for (int e = 0; e < nelem; ++e) {
                std::fill(in, in + m, 0.0);
                const int* dof = num_.dof.data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(m);
                for (int k = owned_start_[static_cast<std::size_t>(e)]; k < owned_start_[static_cast<std::size_t>(e) + 1]; ++k) {
                    const int pos = owned_t_[static_cast<std::size_t>(k)];
                    const int d = dof[pos] - 1;
                    in[pos] = minus ? t[d] - minus[d] : t[d];
                }
                tensor_rect(jt_.data(), nc, n, in, cv + static_cast<std::size_t>(e) * static_cast<std::size_t>(mc), w1, w2);
            }
#pragma omp for schedule(dynamic, 512)
            for (long c = 0; c < number_c; ++c) {
                double s = 0.0;
                if (!fixed_c[c])
                    for (long k = occ_start_[static_cast<std::size_t>(c)]; k < occ_start_[static_cast<std::size_t>(c) + 1]; ++k)
                        s += cv[occ_[static_cast<std::size_t>(k)]];
                rc[c] = s;
            }
        }
    }

    // z += P ec on the owned fine dofs of each element (the fixed ones
    // take nothing).
    void prolong_add(double* z) const {
        const int n = n_, nc = nc_;
        const long m = num_.m, mc = mid_num_->m;
        const int nelem = num_.nelem();
        const int team = element_team(m);
        const double* ec = ec_.data();
        const unsigned char* fixed_c = mid_num_->fixed.data();
#pragma omp parallel num_threads(team) if (team > 1)
        {
            thread_local std::vector<double> work;
            const std::size_t need = static_cast<std::size_t>(mc + m + 2 * static_cast<long>(n) * n * n);
            if (work.size() < need) work.resize(need);
            double *in = work.data(), *out = in + mc, *w1 = out + m, *w2 = w1 + static_cast<long>(n) * n * n;
#pragma omp for schedule(dynamic, 4)
            for (int e = 0; e < nelem; ++e) {
                const int* dc = mid_num_->dof.data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(mc);
                for (long tc = 0; tc < mc; ++tc) {
                    const int c = dc[tc] - 1;
                    in[tc] = fixed_c[c] ? 0.0 : ec[c];
                }
                tensor_rect(j_.data(), n, nc, in, out, w1, w2);
                const int* dof = num_.dof.data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(m);
                for (int k = owned_start_[static_cast<std::size_t>(e)]; k < owned_start_[static_cast<std::size_t>(e) + 1]; ++k) {
                    const int pos = owned_t_[static_cast<std::size_t>(k)];
                    z[dof[pos] - 1] += out[pos];
                }
            }
        }
    }

    // The team of a pass over the fine dofs.
    int dof_team() const { return parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(num_.number) : 1; }

    int element_team(long m) const {
        return parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(static_cast<long>(num_.nelem()) * m) : 1;
    }

    const HexNumbering& num_;
    const krylov::LinearOperator& op_;
    int n_ = 0, nc_ = 0;
    bool multiplicative_ = true;
    double omega_ = 1.0;
    std::vector<double> j_, jt_;  // middle to fine (n x nc) and its transpose
    std::unique_ptr<HexFactors> mid_f_;
    std::unique_ptr<HexNumbering> mid_num_;
    std::unique_ptr<HexSystem> mid_op_;
    std::unique_ptr<krylov::Preconditioner> boxes_;   // the fine level's
    std::unique_ptr<krylov::Preconditioner> middle_;  // the middle level's cycle
    std::vector<int> owned_start_, owned_t_;  // per element the fine positions whose dof it takes first
    std::vector<long> occ_start_;             // per middle dof its element positions
    std::vector<std::uint32_t> occ_;
    mutable std::vector<double> cvals_, rf_, q_, t_, rc_, ec_;
};

}  // namespace

std::vector<double> order_interpolation(int from, int to) {
    std::vector<double> xf, xt, w, d;
    gll_rule(from, xf, w, d);
    gll_rule(to, xt, w, d);
    std::vector<double> j(static_cast<std::size_t>(to) * from);
    for (int a = 0; a < from; ++a)
        for (int i = 0; i < to; ++i) {
            double v = 1.0;
            for (int b = 0; b < from; ++b)
                if (b != a) v *= (xt[static_cast<std::size_t>(i)] - xf[static_cast<std::size_t>(b)]) /
                                 (xf[static_cast<std::size_t>(a)] - xf[static_cast<std::size_t>(b)]);
            j[static_cast<std::size_t>(i) + static_cast<std::size_t>(to) * a] = v;
        }
    return j;
}

const HexNumbering* pmg_middle_numbering(const krylov::Preconditioner& pre) {
    const Pmg* p = dynamic_cast<const Pmg*>(&pre);
    return p ? p->mid_num_.get() : nullptr;
}

bool pmg_transfer(const krylov::Preconditioner& pre, const double* in, double* out, bool restricting) {
    const Pmg* p = dynamic_cast<const Pmg*>(&pre);
    if (!p) return false;
    if (restricting) {
        p->restrict_to_middle(in);
        std::copy(p->rc_.begin(), p->rc_.end(), out);
    } else {
        std::copy(in, in + p->mid_num_->number, p->ec_.begin());
        std::fill(out, out + p->num_.number, 0.0);
        p->prolong_add(out);
    }
    return true;
}

double pmg_bytes_estimate(long nelem, int n, long number) {
    const int nc = n / 2 + 1;
    const double mc = static_cast<double>(nc) * nc * nc, nb = n + 2.0, box = nb * nb * nb;
    const double middle_dofs = static_cast<double>(nelem) * (nc - 1.0) * (nc - 1.0) * (nc - 1.0) + 1.0;
    // The fine boxes (maps, occurrences and the growth of the shared
    // element values), the middle level (its Schwarz and vertex level, its
    // numbering, element values, factors in full and occurrences), per fine
    // dof its owner entry and four work vectors.
    return static_cast<double>(nelem) * (box * 8.0 + (box - static_cast<double>(n) * n * n) * 8.0 + 12.0) +
           schwarz_bytes_estimate(nelem, nc, static_cast<long>(middle_dofs)) +
           static_cast<double>(nelem) * mc * (4.0 + 8.0 + 8.0 + 7.0 * 8.0) + middle_dofs * 24.0 +
           static_cast<double>(number) * (8.0 + 4 * 8.0);
}

std::unique_ptr<krylov::Preconditioner> make_pmg(const HexFactors& f, const HexNumbering& num, double h,
                                                 const krylov::LinearOperator& op, std::vector<double>* element_values,
                                                 const PmgOptions& options, std::string* why) {
    auto refuse = [&](const std::string& text) -> std::unique_ptr<krylov::Preconditioner> {
        if (why) *why = text;
        return nullptr;
    };
    const int n = f.n;
    const int nc = options.middle_nodes > 0 ? options.middle_nodes : n / 2 + 1;
    if (nc < 3 || nc >= n) return refuse("no middle order between the elements' and the vertex level");
    if (f.nelem < 1 || num.nelem() != f.nelem || num.m != f.nodes_per_element() || op.size() != num.number)
        return refuse("no elements");
    if (num.shared != nullptr) return refuse("the elements are spread over processes");
    if (!(options.omega_factor > 0.0) || !(options.omega_factor < 2.0) || options.power_steps < 1)
        return refuse("a smoothing scale outside (0, 2)");
    const long m = f.nodes_per_element(), mc = static_cast<long>(nc) * nc * nc;
    if (static_cast<double>(f.nelem) * static_cast<double>(mc) >= static_cast<double>(INT_MAX)) return refuse("too many nodes");
    auto p = std::make_unique<Pmg>(num, op);
    p->n_ = n;
    p->nc_ = nc;
    p->multiplicative_ = options.multiplicative;
    p->j_ = order_interpolation(nc, n);
    p->jt_.resize(p->j_.size());
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < nc; ++a)
            p->jt_[static_cast<std::size_t>(a) + static_cast<std::size_t>(nc) * i] =
                p->j_[static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * a];

    // The middle level.
    std::vector<double> xc, wc, dc;
    gll_rule(nc, xc, wc, dc);
    p->mid_f_ = std::make_unique<HexFactors>();
    const std::string error = middle_factors(f, nc, wc, dc, *p->mid_f_);
    if (!error.empty()) return refuse(error);
    p->mid_num_ = std::make_unique<HexNumbering>(middle_numbering(num, n, nc));
    const HexNumbering& cn = *p->mid_num_;
    p->mid_op_ = std::make_unique<HexSystem>(*p->mid_f_, cn, h);
    SchwarzOptions middle;
    middle.points = xc.data();
    middle.weights = wc.data();
    if (options.multiplicative) middle.op = p->mid_op_.get();
    std::string reason;
    p->middle_ = make_schwarz(*p->mid_f_, cn, h, element_values, middle, &reason);
    if (!p->middle_) return refuse("the middle level's Schwarz: " + reason);

    // The fine level's boxes, without a coarse level of their own.
    SchwarzOptions fine;
    fine.coarse = false;
    p->boxes_ = make_schwarz(f, num, h, element_values, fine, &reason);
    if (!p->boxes_) return refuse("the boxes: " + reason);

    // Per element the fine positions of the free dofs it is the first to hold.
    std::vector<char> seen(static_cast<std::size_t>(num.number), 0);
    p->owned_start_.assign(static_cast<std::size_t>(f.nelem) + 1, 0);
    for (int e = 0; e < f.nelem; ++e) {
        const int* dof = num.dof.data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(m);
        for (long t = 0; t < m; ++t) {
            const int d = dof[t] - 1;
            if (seen[static_cast<std::size_t>(d)] || num.fixed[static_cast<std::size_t>(d)]) continue;
            seen[static_cast<std::size_t>(d)] = 1;
            p->owned_t_.push_back(static_cast<int>(t));
        }
        p->owned_start_[static_cast<std::size_t>(e) + 1] = static_cast<int>(p->owned_t_.size());
    }
    // Per middle dof its element positions, ascending.
    p->occ_start_.assign(static_cast<std::size_t>(cn.number) + 1, 0);
    for (int d : cn.dof) ++p->occ_start_[static_cast<std::size_t>(d)];
    for (long c = 0; c < cn.number; ++c) p->occ_start_[static_cast<std::size_t>(c) + 1] += p->occ_start_[static_cast<std::size_t>(c)];
    p->occ_.resize(cn.dof.size());
    {
        std::vector<long> fill(p->occ_start_.begin(), p->occ_start_.end() - 1);
        for (std::size_t k = 0; k < cn.dof.size(); ++k)
            p->occ_[static_cast<std::size_t>(fill[static_cast<std::size_t>(cn.dof[k] - 1)]++)] = static_cast<std::uint32_t>(k);
    }
    const std::size_t nd = static_cast<std::size_t>(num.number), ncd = static_cast<std::size_t>(cn.number);
    p->cvals_.assign(cn.dof.size(), 0.0);
    p->rf_.assign(nd, 0.0);
    p->q_.assign(nd, 0.0);
    p->t_.assign(nd, 0.0);
    p->rc_.assign(ncd, 0.0);
    p->ec_.assign(ncd, 0.0);
    if (options.multiplicative) {
        const double lambda = largest_eigenvalue(*p->boxes_, op, num, options.power_steps);
        if (!(lambda > 0.0)) return refuse("no estimate of the boxes' scale");
        p->omega_ = options.omega_factor / lambda;
    }
    return p;
}

}  // namespace hex_operator
