// The dense top of a team solve: S^-1 of the top's block of the factor,
// made once per factorisation, and the product with it that a team shares
// by rows (see supernodal_solve.hpp).
#include "platform/supernodal_top.hpp"

#include "platform/supernodal_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace sparse_direct {

bool top_inverse_fits(const cholmod_factor* L, const SolvePlan& plan) {
    if (!plan.made || L == nullptr || plan.top_cols < TOP_INVERSE_LEAST) return false;
    const long entries = static_cast<long>(plan.top_cols) * plan.top_cols;
    return entries <= TOP_INVERSE_MOST && entries <= static_cast<long>(L->xsize);
}

namespace {

// S^-1 of the top (make_top_inverse).
std::shared_ptr<const TopInverse> inverse_of_top(const cholmod_factor* L, const SolvePlan& plan) {
    const int cols = plan.top_cols;
    const size_t ld = static_cast<size_t>(cols);
    auto inverse = std::make_shared<TopInverse>();
    inverse->cols = cols;
    inverse->m.assign(ld * ld, 0.0);
    double* m = inverse->m.data();
    // L_TT from the top's supernodes: every row of a top supernode is a top
    // column (the top holds the parents of its supernodes).
    const int* super = static_cast<const int*>(L->super);
    const int* pi = static_cast<const int*>(L->pi);
    const int* px = static_cast<const int*>(L->px);
    const int* srows = static_cast<const int*>(L->s);
    const double* lx = static_cast<const double*>(L->x);
    for (const int s : plan.top) {
        const int k1 = super[s], ncol = super[s + 1] - super[s], nrow = pi[s + 1] - pi[s];
        const int* rows = srows + pi[s];
        const double* x = lx + px[s];
        for (int j = 0; j < ncol; ++j) {
            const int col = plan.top_pos[static_cast<size_t>(k1 + j)];
            for (int i = j; i < nrow; ++i) {
                const int row = plan.top_pos[static_cast<size_t>(rows[i])];
                if (row < col) return nullptr;
                m[static_cast<size_t>(col) * ld + static_cast<size_t>(row)] = x[static_cast<size_t>(j) * nrow + i];
            }
        }
    }
    // S^-1 = L_TT^-T L_TT^-1: the triangular inverse, then its product
    // with its transpose.  Plain loops in a fixed order (not the BLAS,
    // whose rounding may follow its thread count): the same bits wherever
    // and on whichever thread the inverse is made.
    std::vector<double> inv(ld * ld, 0.0);
    for (size_t j = 0; j < ld; ++j) {
        // Column j of L_TT^-1: L_TT x = e_j, column after column of L_TT.
        double* x = inv.data() + j * ld;
        x[j] = 1.0;
        for (size_t k = j; k < ld; ++k) {
            const double* col = m + k * ld;
            const double xk = x[k] / col[k];
            x[k] = xk;
            for (size_t i = k + 1; i < ld; ++i) x[i] -= xk * col[i];
        }
    }
    // (S^-1)_ij = column i of L_TT^-1 . column j, over the rows from
    // max(i, j) down (the columns' nonzero part), in four partial sums.
    for (size_t j = 0; j < ld; ++j) {
        const double* xj = inv.data() + j * ld;
        for (size_t i = j; i < ld; ++i) {
            const double* xi = inv.data() + i * ld;
            double part[4] = {0.0, 0.0, 0.0, 0.0};
            size_t k = i;
            for (; k + 4 <= ld; k += 4)
                for (int l = 0; l < 4; ++l) part[l] += xi[k + static_cast<size_t>(l)] * xj[k + static_cast<size_t>(l)];
            double sum = (part[0] + part[1]) + (part[2] + part[3]);
            for (; k < ld; ++k) sum += xi[k] * xj[k];
            if (!std::isfinite(sum)) return nullptr;
            m[j * ld + i] = sum;
            m[i * ld + j] = sum;
        }
    }
    return inverse;
}

} // namespace

std::shared_ptr<const TopInverse> make_top_inverse(const cholmod_factor* L, const SolvePlan& plan) {
    if (!supernodal_usable(L) || !top_inverse_fits(L, plan)) return nullptr;
    try {
        return inverse_of_top(L, plan);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the top's sweeps need nothing more
    }
}

void use_top_inverse(SolvePlan& plan, std::shared_ptr<const TopInverse> inverse) {
    if (inverse == nullptr || inverse->cols != plan.top_cols) {
        plan.top_inverse.reset();
        return;
    }
    const size_t cols = static_cast<size_t>(plan.top_cols);
    plan.top_col.assign(cols, 0);
    for (size_t k = 0; k < plan.top_pos.size(); ++k)
        if (plan.top_pos[k] >= 0) plan.top_col[static_cast<size_t>(plan.top_pos[k])] = static_cast<int>(k);
    // The right-hand side, then the rows of the product.
    plan.top_rhs.assign(2 * cols, 0.0);
    plan.top_rhs_done = std::make_unique<std::atomic<int>>(0);
    plan.top_rows_done = std::make_unique<std::atomic<int>>(0);
    plan.top_inverse = std::move(inverse);
}

namespace {

// Rows [first, last) of the top's cols for thread t of nt.
void rows_of(int cols, int t, int nt, int& first, int& last) {
    first = static_cast<int>(static_cast<long>(cols) * t / nt);
    last = static_cast<int>(static_cast<long>(cols) * (t + 1) / nt);
}

} // namespace

void top_rhs_rows(const SolveJob* const* job, int nv, int t, int nt) {
    const SolvePlan& plan0 = *job[0]->plan;
    const int cols = plan0.top_inverse->cols;
    int a0 = 0, a1 = 0;
    rows_of(cols, t, nt, a0, a1);
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    const size_t ld = static_cast<size_t>(cols);
    for (int c = 0; c < nv; ++c) {
        SolvePlan& plan = *job[c]->plan;
        double* rhs = plan.top_rhs.data();
        const double* b = job[c]->b;
        // b less the shares' updates in share order (the sums of the top's
        // sweeps).
        for (int a = a0; a < a1; ++a) {
            const size_t at = static_cast<size_t>(a);
            double sum = 0.0;
            for (int e = plan.top_share_start[at]; e < plan.top_share_start[at + 1]; ++e)
                sum += plan.updates[static_cast<size_t>(plan.top_share[static_cast<size_t>(e)]) * ld + at];
            double v = b[perm[plan.top_col[at]]];
            v -= sum;
            rhs[a] = v;
        }
    }
}

void top_product(const SolveJob* const* job, int nv, int t, int nt) {
    const SolvePlan& plan0 = *job[0]->plan;
    const TopInverse& inverse = *plan0.top_inverse;
    const int cols = inverse.cols;
    int a0 = 0, a1 = 0;
    rows_of(cols, t, nt, a0, a1);
    if (a1 <= a0) return;
    const size_t ld = static_cast<size_t>(cols);
    const double* r[SWEEP_MOST] = {};
    double* out[SWEEP_MOST] = {};
    for (int c = 0; c < nv; ++c) {
        SolvePlan& plan = *job[c]->plan;
        r[c] = plan.top_rhs.data();
        out[c] = plan.top_rhs.data() + ld + static_cast<size_t>(a0);
        std::fill(out[c], out[c] + (a1 - a0), 0.0);
    }
    // Row a of S^-1 is its column a: each row's sum in the fixed order of
    // add_dots, whatever rows go with it.
    add_dots(cols, a1 - a0, cols, inverse.m.data() + static_cast<size_t>(a0) * ld, r, out, nv);
    for (int c = 0; c < nv; ++c) {
        SolvePlan& plan = *job[c]->plan;
        for (int a = a0; a < a1; ++a) plan.y[static_cast<size_t>(plan.top_col[static_cast<size_t>(a)])] = out[c][a - a0];
    }
}

void top_results(const SolveJob* const* job, int nv, int t, int nt) {
    int a0 = 0, a1 = 0;
    rows_of(job[0]->plan->top_inverse->cols, t, nt, a0, a1);
    const int* perm = static_cast<const int*>(job[0]->L->Perm);
    for (int c = 0; c < nv; ++c) {
        const SolvePlan& plan = *job[c]->plan;
        for (int a = a0; a < a1; ++a) {
            const int k = plan.top_col[static_cast<size_t>(a)];
            job[c]->x[perm[k]] = plan.y[static_cast<size_t>(k)];
        }
    }
}

} // namespace sparse_direct
