// The team solve with a supernodal Cholesky factor: the same bits on every
// team size, and the solution of the system (against the factor library's
// own solve and the residual), on a 2D Laplacian whose factor has a deep
// supernode tree and on one small enough to leave the top empty.
#include <gtest/gtest.h>

#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/supernodal_solve.hpp"
#include "platform/supernodal_sweep.hpp"

namespace {

// The 5-point Laplacian of an m x m grid plus a shift, lower triangle in
// compressed columns.
struct Laplacian {
    int n;
    std::vector<int> p, i;
    std::vector<double> x;
    explicit Laplacian(int m, double diagonal = 4.1) : n(m * m) {
        p.push_back(0);
        for (int c = 0; c < n; ++c) {
            const int gx = c % m, gy = c / m;
            auto add = [&](int r, double v) { i.push_back(r); x.push_back(v); };
            add(c, diagonal);
            if (gx + 1 < m) add(c + 1, -1.0);
            if (gy + 1 < m) add(c + m, -1.0);
            p.push_back(static_cast<int>(i.size()));
        }
    }
    cholmod_sparse view() {
        cholmod_sparse s{};
        s.nrow = s.ncol = static_cast<size_t>(n);
        s.nzmax = x.size();
        s.p = p.data();
        s.i = i.data();
        s.x = x.data();
        s.stype = -1;
        s.itype = CHOLMOD_INT;
        s.xtype = CHOLMOD_REAL;
        s.dtype = CHOLMOD_DOUBLE;
        s.sorted = 1;
        s.packed = 1;
        return s;
    }
    // y := A x
    std::vector<double> times(const std::vector<double>& v) const {
        std::vector<double> y(static_cast<size_t>(n), 0.0);
        for (int c = 0; c < n; ++c)
            for (int q = p[c]; q < p[c + 1]; ++q) {
                y[i[q]] += x[q] * v[c];
                if (i[q] != c) y[c] += x[q] * v[i[q]];
            }
        return y;
    }
};

// The settings of the layer's factors (supernodal L L', quiet), finished at
// the end of the scope, also when an assertion ends a test early.
struct SupernodalCommon {
    cholmod_common cc;
    SupernodalCommon() {
        cholmod_start(&cc);
        cc.print = 0;
        cc.supernodal = CHOLMOD_SUPERNODAL;
        cc.final_ll = 1;
    }
    ~SupernodalCommon() { cholmod_finish(&cc); }
    // The supernodal L L' factor of the matrix whose lower triangle is a,
    // or nullptr (nothing held) where the analysis or the factorisation fails.
    cholmod_factor* factor(cholmod_sparse a) {
        cholmod_factor* L = cholmod_analyze(&a, &cc);
        if (L != nullptr && !cholmod_factorize(&a, L, &cc)) cholmod_free_factor(&L, &cc);
        return L;
    }
    SupernodalCommon(const SupernodalCommon&) = delete;
    SupernodalCommon& operator=(const SupernodalCommon&) = delete;
};

class SupernodalSolve : public testing::TestWithParam<int> {};

TEST_P(SupernodalSolve, EveryTeamSizeGivesTheSameBitsAndTheSolution) {
    Laplacian a(GetParam());
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    cholmod_sparse s = a.view();
    cholmod_factor* L = common.factor(s);
    ASSERT_NE(L, nullptr);
    ASSERT_TRUE(sparse_direct::supernodal_usable(L));

    std::vector<double> b(static_cast<size_t>(a.n));
    for (int k = 0; k < a.n; ++k) b[static_cast<size_t>(k)] = std::sin(0.37 * k) + 0.1 * (k % 7);
    cholmod_dense rhs{};
    rhs.nrow = rhs.nzmax = rhs.d = static_cast<size_t>(a.n);
    rhs.ncol = 1;
    rhs.x = b.data();
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    cholmod_dense* ref = cholmod_solve(CHOLMOD_A, L, &rhs, &cc);
    ASSERT_NE(ref, nullptr);
    const double* want = static_cast<const double*>(ref->x);

    // The plan of the layer, and one with every supernode of 1000 entries
    // or more (the root and several below it) taken by the whole team.
    for (const long crown : {sparse_direct::CROWN_ENTRIES, 1000L}) {
        sparse_direct::SolvePlan plan;
        sparse_direct::plan_supernodal(L, plan, crown);
        std::vector<double> first;
        for (int team : {1, 2, 3, 8, 15, sparse_direct::SHARES}) {
            std::vector<double> x(static_cast<size_t>(a.n), -7.0);
            sparse_direct::solve_supernodal(L, plan, b.data(), x.data(), team);
            if (first.empty()) first = x;
            EXPECT_EQ(std::memcmp(x.data(), first.data(), x.size() * sizeof(double)), 0) << team;
            double diff = 0.0, scale = 0.0;
            for (int k = 0; k < a.n; ++k) {
                diff = std::max(diff, std::fabs(x[static_cast<size_t>(k)] - want[k]));
                scale = std::max(scale, std::fabs(want[k]));
            }
            EXPECT_LE(diff, 1e-13 * scale) << team;
            const auto ax = a.times(x);
            double res = 0.0;
            for (int k = 0; k < a.n; ++k) res = std::max(res, std::fabs(ax[static_cast<size_t>(k)] - b[static_cast<size_t>(k)]));
            EXPECT_LE(res, 1e-12) << team;
        }
        // In place: b and x the same array.
        std::vector<double> inplace = b;
        sparse_direct::solve_supernodal(L, plan, inplace.data(), inplace.data(), 4);
        EXPECT_EQ(inplace, first);
        // A deep tree is cut into a top and shares.
        if (GetParam() >= 40) { EXPECT_GT(plan.top_cols, 0); }
        if (GetParam() >= 40 && crown < sparse_direct::CROWN_ENTRIES) { EXPECT_GE(plan.crown.size(), 3u); }
        // The small crown branches twice on the way down, so the teams above
        // split their threads between branches, and the teams of two and
        // three give single threads more than one branch each.
        if (GetParam() >= 160 && crown < sparse_direct::CROWN_ENTRIES) {
            const size_t nc = plan.crown.size();
            std::vector<int> crown_parent(nc, -1), crown_children(nc, 0);
            for (size_t ci = 0; ci < nc; ++ci) {
                const int par = plan.top_parent[static_cast<size_t>(plan.crown[ci])];
                if (par < 0) continue;
                crown_parent[ci] = plan.crown_of[static_cast<size_t>(par)];
                ++crown_children[static_cast<size_t>(crown_parent[ci])];
            }
            bool branches_twice = false;
            for (size_t ci = 0; ci < nc; ++ci)
                branches_twice = branches_twice || (crown_children[ci] >= 2 && crown_parent[ci] >= 0 &&
                                                    crown_children[static_cast<size_t>(crown_parent[ci])] >= 2);
            EXPECT_TRUE(branches_twice);
        }
        // The grid of side 160 has a root of the top large enough for the
        // whole team, and the plan of the layer gives it the team.
        if (GetParam() >= 160) { EXPECT_FALSE(plan.crown.empty()); }
    }

    cholmod_free_dense(&ref, &cc);
    cholmod_free_factor(&L, &cc);
}

INSTANTIATE_TEST_SUITE_P(GridSides, SupernodalSolve, testing::Values(1, 3, 60, 160));

// Systems solved together in one team give the bits of their own solves,
// whatever the team, also when their trees differ (a deep one and one
// without a top) and when one right-hand side is overwritten in place.
TEST(SupernodalSolveJobs, JointSolvesEqualSeparateOnes) {
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    Laplacian a[3] = {Laplacian(50, 4.1), Laplacian(50, 5.3), Laplacian(3, 4.5)};
    cholmod_factor* L[3];
    sparse_direct::SolvePlan plans[3];
    std::vector<double> b[3], want[3];
    for (int k = 0; k < 3; ++k) {
        cholmod_sparse s = a[k].view();
        L[k] = common.factor(s);
        ASSERT_NE(L[k], nullptr);
        ASSERT_TRUE(sparse_direct::supernodal_usable(L[k]));
        sparse_direct::plan_supernodal(L[k], plans[k]);
        b[k].resize(static_cast<size_t>(a[k].n));
        for (int i = 0; i < a[k].n; ++i) b[k][static_cast<size_t>(i)] = std::cos(0.21 * i + k) + 0.3 * (i % 5);
        want[k].assign(static_cast<size_t>(a[k].n), 0.0);
        sparse_direct::solve_supernodal(L[k], plans[k], b[k].data(), want[k].data(), 1);
    }
    EXPECT_GT(plans[0].top_cols, 0);
    EXPECT_EQ(plans[2].top_cols, 0);
    for (int team : {1, 2, 5, sparse_direct::SHARES}) {
        std::vector<double> x[3];
        for (int k = 0; k < 3; ++k) x[k].assign(static_cast<size_t>(a[k].n), -1.0);
        x[1] = b[1];
        const sparse_direct::SolveJob jobs[3] = {{L[0], &plans[0], b[0].data(), x[0].data()},
                                                 {L[1], &plans[1], x[1].data(), x[1].data()},
                                                 {L[2], &plans[2], b[2].data(), x[2].data()}};
        // Twice: the second solve of a plan starts from its first's state.
        for (int rep = 0; rep < 2; ++rep) {
            if (rep == 1) x[1] = b[1];
            sparse_direct::solve_supernodal_jobs(jobs, 3, team);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::memcmp(x[k].data(), want[k].data(), x[k].size() * sizeof(double)), 0)
                    << "team " << team << " system " << k << " pass " << rep;
        }
    }
    for (auto*& f : L) cholmod_free_factor(&f, &cc);
}

// Systems of one factor (each with a plan of its own) go through the factor
// together, up to four at a time: a pair with a system of another factor
// between them, three (the velocity components) and five with another
// factor's system among them (a group of four and one alone).  On every
// team each gets the bits of its own solve, and a plan used in a group
// still solves alone afterwards; also when the team takes the larger
// supernodes (with rows below their diagonal blocks) together.
class SupernodalGroups : public testing::TestWithParam<long> {};

TEST_P(SupernodalGroups, SystemsOfOneFactorEqualTheirOwnSolves) {
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    Laplacian shared(50, 4.1), other(20, 4.7);
    cholmod_sparse s = shared.view(), o = other.view();
    cholmod_factor* L = common.factor(s);
    cholmod_factor* M = common.factor(o);
    ASSERT_NE(L, nullptr);
    ASSERT_NE(M, nullptr);
    // Which systems use the other factor, per case.
    const std::vector<std::vector<bool>> cases = {
        {false, true, false}, {false, false, false}, {false, true, false, false, false, false}};
    for (const auto& of_other : cases) {
        const int count = static_cast<int>(of_other.size());
        std::vector<sparse_direct::SolvePlan> plans(static_cast<size_t>(count));
        std::vector<cholmod_factor*> factor(static_cast<size_t>(count));
        std::vector<std::vector<double>> b(static_cast<size_t>(count)), want(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const bool o_k = of_other[static_cast<size_t>(k)];
            factor[static_cast<size_t>(k)] = o_k ? M : L;
            sparse_direct::plan_supernodal(factor[static_cast<size_t>(k)], plans[static_cast<size_t>(k)], GetParam());
            const int n = o_k ? other.n : shared.n;
            auto& bk = b[static_cast<size_t>(k)];
            bk.resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) bk[static_cast<size_t>(i)] = std::sin(0.37 * i + 2 * k) + 0.1 * (i % 7);
            want[static_cast<size_t>(k)].assign(static_cast<size_t>(n), 0.0);
            sparse_direct::solve_supernodal(factor[static_cast<size_t>(k)], plans[static_cast<size_t>(k)], bk.data(),
                                            want[static_cast<size_t>(k)].data(), 1);
            const auto ax = (o_k ? other : shared).times(want[static_cast<size_t>(k)]);
            double res = 0.0;
            for (int i = 0; i < n; ++i)
                res = std::max(res, std::fabs(ax[static_cast<size_t>(i)] - bk[static_cast<size_t>(i)]));
            EXPECT_LE(res, 1e-12) << "system " << k;
        }
        ASSERT_GT(plans[0].top_cols, 0);
        if (GetParam() < sparse_direct::CROWN_ENTRIES) {
            int with_rows_below = 0;
            for (const int q : plans[0].crown) {
                const int sn = plans[0].top[static_cast<size_t>(q)];
                const int* pi = static_cast<const int*>(L->pi);
                const int* super = static_cast<const int*>(L->super);
                if (pi[sn + 1] - pi[sn] > super[sn + 1] - super[sn]) ++with_rows_below;
            }
            EXPECT_GE(with_rows_below, 2);
        }
        for (int team : {1, 2, 4, 5, 8, sparse_direct::SHARES}) {
            std::vector<std::vector<double>> x(static_cast<size_t>(count));
            std::vector<sparse_direct::SolveJob> jobs;
            for (int k = 0; k < count; ++k) {
                x[static_cast<size_t>(k)].assign(b[static_cast<size_t>(k)].size(), -1.0);
                jobs.push_back({factor[static_cast<size_t>(k)], &plans[static_cast<size_t>(k)],
                                b[static_cast<size_t>(k)].data(), x[static_cast<size_t>(k)].data()});
            }
            // Passes with the right-hand sides negated in turn: the solution
            // then changes sign exactly, and a thread that went ahead of the
            // values it reads would take the previous pass's.
            for (int rep = 0; rep < 8; ++rep) {
                for (auto& bk : b)
                    for (double& v : bk) v = -v;
                for (auto& wk : want)
                    for (double& v : wk) v = -v;
                sparse_direct::solve_supernodal_jobs(jobs.data(), count, team);
                for (int k = 0; k < count; ++k)
                    EXPECT_EQ(std::memcmp(x[static_cast<size_t>(k)].data(), want[static_cast<size_t>(k)].data(),
                                          x[static_cast<size_t>(k)].size() * sizeof(double)),
                              0)
                        << "systems " << count << " team " << team << " system " << k << " pass " << rep;
            }
            const int last = count - 1;
            std::vector<double> alone(b[static_cast<size_t>(last)].size(), -1.0);
            sparse_direct::solve_supernodal(factor[static_cast<size_t>(last)], plans[static_cast<size_t>(last)],
                                            b[static_cast<size_t>(last)].data(), alone.data(), 3);
            EXPECT_EQ(std::memcmp(alone.data(), want[static_cast<size_t>(last)].data(), alone.size() * sizeof(double)),
                      0)
                << "systems " << count << " team " << team;
        }
    }
    cholmod_free_factor(&L, &cc);
    cholmod_free_factor(&M, &cc);
}

INSTANTIATE_TEST_SUITE_P(CrownSizes, SupernodalGroups, testing::Values(sparse_direct::CROWN_ENTRIES, 1000L));

// A positive definite matrix of irregular pattern (each column coupled to
// rows at pseudo-random distances below it, diagonally dominant), lower
// triangle in compressed columns, and its dense form: its supernodes come
// in many sizes, few of them multiples of a vector or a block.  With
// `coupled` > 0 the last `coupled` unknowns are coupled with each other as
// well (a dense block, which the factor holds in a root supernode about as
// wide).
struct Irregular {
    int n;
    std::vector<int> p, i;
    std::vector<double> x;
    std::vector<double> dense;  // n x n, both triangles
    explicit Irregular(int order, int coupled = 0) : n(order), dense(static_cast<size_t>(order) * order, 0.0) {
        unsigned seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
        std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            const int links = 1 + static_cast<int>(next() % 4);
            for (int k = 0; k < links; ++k) {
                const int r = c + 1 + static_cast<int>(next() % (k == 0 ? 3 : 40));
                if (r >= n) continue;
                const double v = -0.2 - 0.001 * static_cast<double>(next());
                dense[static_cast<size_t>(c) * n + r] += v;
                dense[static_cast<size_t>(r) * n + c] += v;
            }
        }
        for (int c = n - coupled; c < n; ++c)
            for (int r = c + 1; r < n; ++r) {
                const double v = -0.01 - 0.0001 * static_cast<double>(next());
                dense[static_cast<size_t>(c) * n + r] += v;
                dense[static_cast<size_t>(r) * n + c] += v;
            }
        for (int c = 0; c < n; ++c) {
            double off = 0.0;
            for (int r = 0; r < n; ++r)
                if (r != c) off += std::fabs(dense[static_cast<size_t>(c) * n + r]);
            dense[static_cast<size_t>(c) * n + c] = off + 0.5 + 0.01 * (c % 11);
        }
        p.push_back(0);
        for (int c = 0; c < n; ++c) {
            for (int r = c; r < n; ++r)
                if (r == c || dense[static_cast<size_t>(c) * n + r] != 0.0) {
                    i.push_back(r);
                    x.push_back(dense[static_cast<size_t>(c) * n + r]);
                }
            p.push_back(static_cast<int>(i.size()));
        }
    }
    cholmod_sparse view() {
        cholmod_sparse s{};
        s.nrow = s.ncol = static_cast<size_t>(n);
        s.nzmax = x.size();
        s.p = p.data();
        s.i = i.data();
        s.x = x.data();
        s.stype = -1;
        s.itype = CHOLMOD_INT;
        s.xtype = CHOLMOD_REAL;
        s.dtype = CHOLMOD_DOUBLE;
        s.sorted = 1;
        s.packed = 1;
        return s;
    }
    // A^-1 b by a dense Cholesky factorisation in long double.
    std::vector<long double> solve(const double* b) const {
        const size_t m = static_cast<size_t>(n);
        std::vector<long double> c(dense.begin(), dense.end()), y(b, b + n);
        for (size_t j = 0; j < m; ++j) {
            for (size_t k = 0; k < j; ++k) c[j * m + j] -= c[k * m + j] * c[k * m + j];
            c[j * m + j] = std::sqrt(c[j * m + j]);
            for (size_t r = j + 1; r < m; ++r) {
                long double v = c[j * m + r];
                for (size_t k = 0; k < j; ++k) v -= c[k * m + r] * c[k * m + j];
                c[j * m + r] = v / c[j * m + j];
            }
        }
        for (size_t j = 0; j < m; ++j) {
            y[j] /= c[j * m + j];
            for (size_t r = j + 1; r < m; ++r) y[r] -= c[j * m + r] * y[j];
        }
        for (size_t j = m; j-- > 0;) {
            for (size_t r = j + 1; r < m; ++r) y[j] -= c[j * m + r] * y[r];
            y[j] /= c[j * m + j];
        }
        return y;
    }
};

double relative_to(const double* x, const std::vector<long double>& want) {
    long double diff = 0, scale = 0;
    for (size_t k = 0; k < want.size(); ++k) {
        diff = std::max(diff, std::fabs(x[k] - want[k]));
        scale = std::max(scale, std::fabs(want[k]));
    }
    return static_cast<double>(diff / scale);
}

// A root of the crown of about `coupled` columns (31 to 130: fewer than one
// block, whole blocks, and blocks with a short one last) taken by teams of
// every size: the team reads it in blocks of rows forward and of columns
// backward, and every team gives the bits of one thread and the dense
// solution, over passes with the right-hand side negated in turn (a thread
// that read a value before it was final would take the previous pass's).
class SupernodalWideCrown : public testing::TestWithParam<int> {};

TEST_P(SupernodalWideCrown, EveryTeamGivesTheBitsOfOneThread) {
    Irregular a(360, GetParam());
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    cholmod_sparse s = a.view();
    cholmod_factor* L = common.factor(s);
    ASSERT_NE(L, nullptr);
    ASSERT_TRUE(sparse_direct::supernodal_usable(L));
    sparse_direct::SolvePlan plan;
    sparse_direct::plan_supernodal(L, plan, 400);
    ASSERT_FALSE(plan.crown.empty());
    const int* super = static_cast<const int*>(L->super);
    const int root = plan.top[static_cast<size_t>(plan.crown.back())];
    EXPECT_GE(super[root + 1] - super[root], GetParam());

    std::vector<double> b(static_cast<size_t>(a.n));
    for (int k = 0; k < a.n; ++k) b[static_cast<size_t>(k)] = std::cos(0.13 * k) + 0.2 * (k % 3);
    const std::vector<long double> exact = a.solve(b.data());
    std::vector<double> one(b.size(), 0.0);
    sparse_direct::solve_supernodal(L, plan, b.data(), one.data(), 1);
    EXPECT_LE(relative_to(one.data(), exact), 1e-12);
    for (const int team : {2, 3, 4, 8, sparse_direct::SHARES}) {
        std::vector<double> x(b.size(), -1.0), rhs = b, want = one;
        for (int pass = 0; pass < 4; ++pass) {
            for (double& v : rhs) v = -v;
            for (double& v : want) v = -v;
            sparse_direct::solve_supernodal(L, plan, rhs.data(), x.data(), team);
            EXPECT_EQ(std::memcmp(x.data(), want.data(), x.size() * sizeof(double)), 0)
                << "team " << team << " pass " << pass;
        }
    }
    cholmod_free_factor(&L, &cc);
}

INSTANTIATE_TEST_SUITE_P(RootWidths, SupernodalWideCrown, testing::Values(31, 33, 64, 65, 97, 130));

// Several columns at once (the Fourier modes' solve: 2 the parts of one
// mode, 6 three components, 9 more than one pass takes) and the team solve
// of 1 to 3 systems of one factor, against a dense solve; each column of
// the several has the bits of its solve alone.
TEST(SupernodalSweeps, SeveralRightHandSidesAgainstADenseSolve) {
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    Irregular a(420);
    cholmod_sparse s = a.view();
    cholmod_factor* L = common.factor(s);
    ASSERT_NE(L, nullptr);
    ASSERT_TRUE(sparse_direct::supernodal_usable(L));
    // Supernodes of many widths, also of one column and of more than a block.
    {
        const int* super = static_cast<const int*>(L->super);
        std::vector<int> widths;
        for (size_t k = 0; k < L->nsuper; ++k) widths.push_back(super[k + 1] - super[k]);
        EXPECT_GE(L->nsuper, 10u);
        EXPECT_EQ(*std::min_element(widths.begin(), widths.end()), 1);
        EXPECT_GT(*std::max_element(widths.begin(), widths.end()), 2 * sparse_direct::SWEEP_BLOCK + 1);
    }
    const int n = a.n, most = 9;
    std::vector<double> b(static_cast<size_t>(n) * most);
    for (size_t k = 0; k < b.size(); ++k) b[k] = std::sin(0.29 * static_cast<double>(k)) + 0.1 * static_cast<double>(k % 5);
    std::vector<std::vector<long double>> want;
    for (int c = 0; c < most; ++c) want.push_back(a.solve(b.data() + c * n));

    sparse_direct::SolvePlan plan;
    std::vector<double> alone(b.size());
    for (int c = 0; c < most; ++c)
        sparse_direct::solve_supernodal_columns(L, plan, b.data() + c * n, alone.data() + c * n, 1);
    for (int ncols : {1, 2, 3, 6, 9}) {
        std::vector<double> x(static_cast<size_t>(n) * ncols, -1.0);
        sparse_direct::solve_supernodal_columns(L, plan, b.data(), x.data(), ncols);
        for (int c = 0; c < ncols; ++c)
            EXPECT_LE(relative_to(x.data() + c * n, want[static_cast<size_t>(c)]), 1e-13) << ncols << " column " << c;
        EXPECT_EQ(std::memcmp(x.data(), alone.data(), x.size() * sizeof(double)), 0) << ncols;
        // In place.
        std::vector<double> inplace(b.begin(), b.begin() + static_cast<long>(n) * ncols);
        sparse_direct::solve_supernodal_columns(L, plan, inplace.data(), inplace.data(), ncols);
        EXPECT_EQ(inplace, x) << ncols;
    }

    for (int count = 1; count <= 3; ++count) {
        std::vector<sparse_direct::SolvePlan> plans(static_cast<size_t>(count));
        std::vector<double> x(static_cast<size_t>(n) * count, -1.0);
        std::vector<sparse_direct::SolveJob> jobs;
        for (int k = 0; k < count; ++k) {
            sparse_direct::plan_supernodal(L, plans[static_cast<size_t>(k)], 2000);
            jobs.push_back({L, &plans[static_cast<size_t>(k)], b.data() + k * n, x.data() + k * n});
        }
        for (int team : {1, 4}) {
            sparse_direct::solve_supernodal_jobs(jobs.data(), count, team);
            for (int k = 0; k < count; ++k)
                EXPECT_LE(relative_to(x.data() + k * n, want[static_cast<size_t>(k)]), 1e-13)
                    << count << " systems, team " << team << ", system " << k;
        }
    }
    cholmod_free_factor(&L, &cc);
}

// The several-column solve in its plainest form: each column alone, the
// rows below a supernode moved one by one between the solution and a work
// column of the supernode's rows.  The bits the several-column solve owes.
std::vector<double> solve_row_by_row(const cholmod_factor* L, const double* b, int ncols) {
    const int n = static_cast<int>(L->n);
    const int* super = static_cast<const int*>(L->super);
    const int* pi = static_cast<const int*>(L->pi);
    const int* px = static_cast<const int*>(L->px);
    const int* srows = static_cast<const int*>(L->s);
    const int* perm = static_cast<const int*>(L->Perm);
    const double* lx = static_cast<const double*>(L->x);
    std::vector<double> x(static_cast<size_t>(n) * ncols), y(static_cast<size_t>(n)), w(static_cast<size_t>(n));
    for (int c = 0; c < ncols; ++c) {
        const double* bc = b + static_cast<size_t>(c) * n;
        for (int k = 0; k < n; ++k) y[k] = bc[perm[k]];
        double* z[1] = {w.data()};
        for (size_t s = 0; s < L->nsuper; ++s) {
            const int k1 = super[s], nc = super[s + 1] - k1, nr = pi[s + 1] - pi[s];
            const int* below = srows + pi[s] + nc;
            for (int i = 0; i < nr; ++i) w[i] = i < nc ? y[k1 + i] : 0.0;
            sparse_direct::forward_supernode(nr, nc, nr, lx + px[s], z, 1);
            for (int i = 0; i < nc; ++i) y[k1 + i] = w[i];
            for (int i = 0; i < nr - nc; ++i) y[below[i]] += w[nc + i];
        }
        for (size_t s = L->nsuper; s-- > 0;) {
            const int k1 = super[s], nc = super[s + 1] - k1, nr = pi[s + 1] - pi[s];
            const int* below = srows + pi[s] + nc;
            for (int i = 0; i < nr; ++i) w[i] = i < nc ? y[k1 + i] : y[below[i - nc]];
            sparse_direct::backward_supernode(nr, nc, nr, lx + px[s], z, 1);
            for (int i = 0; i < nc; ++i) y[k1 + i] = w[i];
        }
        for (int k = 0; k < n; ++k) x[static_cast<size_t>(c) * n + perm[k]] = y[k];
    }
    return x;
}

// The several-column solve moves the rows below each supernode in runs of
// consecutive rows: on a grid whose separators' rows lie in long runs and
// on an irregular matrix, every count of columns (one pass, two, a last
// pass of one) gives the bits of the row-by-row form, and the runs cover
// every row below every supernode.
TEST(SupernodalSweeps, SeveralColumnsGiveTheBitsOfTheRowByRowForm) {
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    Laplacian grid(23);
    Irregular irregular(420);
    struct Case {
        const char* name;
        cholmod_sparse a;
    } cases[] = {{"grid", grid.view()}, {"irregular", irregular.view()}};
    for (const Case& k : cases) {
        cholmod_sparse a = k.a;
        cholmod_factor* L = common.factor(a);
        ASSERT_NE(L, nullptr) << k.name;
        ASSERT_TRUE(sparse_direct::supernodal_usable(L));
        const int n = static_cast<int>(L->n), most = 17;
        std::vector<double> b(static_cast<size_t>(n) * most);
        for (size_t q = 0; q < b.size(); ++q)
            b[q] = std::cos(0.37 * static_cast<double>(q)) + 0.2 * static_cast<double>(q % 7);
        const std::vector<double> want = solve_row_by_row(L, b.data(), most);
        sparse_direct::SolvePlan plan;
        for (int ncols : {1, 2, 6, 8, 9, 17}) {
            std::vector<double> x(static_cast<size_t>(n) * ncols, -1.0);
            sparse_direct::solve_supernodal_columns(L, plan, b.data(), x.data(), ncols);
            EXPECT_EQ(std::memcmp(x.data(), want.data(), x.size() * sizeof(double)), 0) << k.name << ", " << ncols;
        }
        // The runs, one after the other, are the rows below each supernode.
        const int* pi = static_cast<const int*>(L->pi);
        const int* super = static_cast<const int*>(L->super);
        const int* srows = static_cast<const int*>(L->s);
        ASSERT_EQ(plan.run_start.size(), L->nsuper + 1) << k.name;
        int longest = 0;
        for (size_t s = 0; s < L->nsuper; ++s) {
            const int nc = super[s + 1] - super[s];
            std::vector<int> rows;
            for (int r = plan.run_start[s]; r < plan.run_start[s + 1]; ++r) {
                EXPECT_EQ(plan.run_first[r], static_cast<int>(rows.size())) << k.name << " supernode " << s;
                for (int i = 0; i < plan.run_count[r]; ++i) rows.push_back(plan.run_row[r] + i);
                longest = std::max(longest, plan.run_count[r]);
            }
            EXPECT_EQ(rows, std::vector<int>(srows + pi[s] + nc, srows + pi[s + 1])) << k.name << " supernode " << s;
        }
        if (std::string(k.name) == "grid") {
            EXPECT_GE(longest, 8) << "the separators' rows lie in runs";
        }
        cholmod_free_factor(&L, &cc);
    }
}

} // namespace

// The dense top: the solve with the top's inverse, shared by rows on a
// team, against the plain solve (to rounding) and the factor library's, the
// same bits on every team size and on a second pass, in place as well; a
// top too small or too large for the rule keeps the top's sweeps.
class SupernodalDenseTop : public testing::TestWithParam<int> {};

TEST_P(SupernodalDenseTop, EqualsThePlainSolveOnEveryTeam) {
    Laplacian a(GetParam());
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    cholmod_sparse s = a.view();
    cholmod_factor* L = common.factor(s);
    ASSERT_NE(L, nullptr);

    std::vector<double> b(static_cast<size_t>(a.n));
    for (int k = 0; k < a.n; ++k) b[static_cast<size_t>(k)] = std::sin(0.37 * k) + 0.1 * (k % 7);
    sparse_direct::SolvePlan plain;
    sparse_direct::plan_supernodal(L, plain);
    std::vector<double> want(static_cast<size_t>(a.n), 0.0);
    sparse_direct::solve_supernodal(L, plain, b.data(), want.data(), 1);
    double scale = 0.0;
    for (const double v : want) scale = std::max(scale, std::fabs(v));

    sparse_direct::SolvePlan plan;
    sparse_direct::plan_supernodal(L, plan, sparse_direct::CROWN_ENTRIES, sparse_direct::DENSE_TOP_PARTS);
    const auto inverse = sparse_direct::make_top_inverse(L, plan);
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(inverse->cols, plan.top_cols);
    EXPECT_LE(static_cast<long>(plan.top_cols) * plan.top_cols, static_cast<long>(L->xsize));
    // At most DENSE_TOP_PARTS shares hold supernodes.
    int shares = 0;
    for (int t = 0; t < sparse_direct::SHARES; ++t) shares += plan.start[static_cast<size_t>(t) + 1] > plan.start[static_cast<size_t>(t)];
    EXPECT_LE(shares, sparse_direct::DENSE_TOP_PARTS);
    sparse_direct::use_top_inverse(plan, inverse);
    ASSERT_NE(plan.top_inverse, nullptr);

    std::vector<double> first;
    for (int team : {1, 2, 3, 4, 7, 8, 15, sparse_direct::SHARES}) {
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<double> x(static_cast<size_t>(a.n), -7.0);
            sparse_direct::solve_supernodal(L, plan, b.data(), x.data(), team);
            if (first.empty()) first = x;
            EXPECT_EQ(std::memcmp(x.data(), first.data(), x.size() * sizeof(double)), 0) << team << " " << pass;
        }
    }
    double diff = 0.0;
    for (size_t k = 0; k < want.size(); ++k) diff = std::max(diff, std::fabs(first[k] - want[k]));
    EXPECT_LE(diff, 1e-13 * scale);
    EXPECT_GT(diff, 0.0);  // the product rounds otherwise than the sweeps
    const auto ax = a.times(first);
    double res = 0.0;
    for (int k = 0; k < a.n; ++k) res = std::max(res, std::fabs(ax[static_cast<size_t>(k)] - b[static_cast<size_t>(k)]));
    EXPECT_LE(res, 1e-12);
    // In place: no thread reads b after another wrote x.
    for (int team : {1, 8}) {
        std::vector<double> inplace = b;
        sparse_direct::solve_supernodal(L, plan, inplace.data(), inplace.data(), team);
        EXPECT_EQ(std::memcmp(inplace.data(), first.data(), inplace.size() * sizeof(double)), 0) << team;
    }
    // Several columns at once keep the top's sweeps: the bits of the
    // columns through the plain plan.
    for (const int ncols : {1, 5}) {
        std::vector<double> bs(static_cast<size_t>(a.n) * ncols), xs(bs.size(), -3.0), swept_cols(bs.size(), 3.0);
        for (size_t k = 0; k < bs.size(); ++k) bs[k] = std::cos(0.13 * static_cast<double>(k));
        sparse_direct::solve_supernodal_columns(L, plan, bs.data(), xs.data(), ncols);
        sparse_direct::solve_supernodal_columns(L, plain, bs.data(), swept_cols.data(), ncols);
        EXPECT_EQ(std::memcmp(xs.data(), swept_cols.data(), xs.size() * sizeof(double)), 0) << ncols;
    }
    // Back to the top's sweeps.
    sparse_direct::use_top_inverse(plan, nullptr);
    std::vector<double> swept(static_cast<size_t>(a.n), 0.0);
    sparse_direct::solve_supernodal(L, plan, b.data(), swept.data(), 4);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(swept[k], want[k], 1e-13 * scale);

    cholmod_free_factor(&L, &cc);
}

INSTANTIATE_TEST_SUITE_P(GridSides, SupernodalDenseTop, testing::Values(30, 60, 100));

TEST(SupernodalDenseTop, TheRuleRefusesTopsTooSmallOrTooLarge) {
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    for (const int side : {3, 60}) {
        Laplacian a(side);
        cholmod_sparse s = a.view();
        cholmod_factor* L = common.factor(s);
        ASSERT_NE(L, nullptr);
        // The plain cut into SHARES shares has a top too large for the
        // grid of side 60 (more entries than the factor), none for side 3.
        sparse_direct::SolvePlan plan;
        sparse_direct::plan_supernodal(L, plan);
        const long entries = static_cast<long>(plan.top_cols) * plan.top_cols;
        EXPECT_TRUE(plan.top_cols < sparse_direct::TOP_INVERSE_LEAST || entries > static_cast<long>(L->xsize)) << side;
        EXPECT_FALSE(sparse_direct::top_inverse_fits(L, plan)) << side;
        EXPECT_EQ(sparse_direct::make_top_inverse(L, plan), nullptr) << side;
        cholmod_free_factor(&L, &cc);
    }
}

// Systems with dense tops solved together with others: two plans of one
// factor with its dense top and one that sweeps it (a group of each), a
// system of a factor whose top is swept and one without a top, each with
// the bits of its own solve on every team, over passes that negate the
// right-hand sides.
TEST(SupernodalDenseTop, JointSolvesEqualSeparateOnes) {
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    Laplacian dense_a(60, 4.1), swept_a(50, 4.7), small_a(3, 4.5);
    Laplacian* mats[3] = {&dense_a, &swept_a, &small_a};
    cholmod_factor* L[3];
    for (int k = 0; k < 3; ++k) {
        cholmod_sparse s = mats[k]->view();
        L[k] = common.factor(s);
        ASSERT_NE(L[k], nullptr);
    }
    constexpr int COUNT = 5;
    const int factor_of[COUNT] = {0, 1, 0, 2, 0};
    std::vector<sparse_direct::SolvePlan> plans(COUNT);
    std::vector<std::vector<double>> b(COUNT), want(COUNT), x(COUNT);
    std::vector<sparse_direct::SolveJob> jobs;
    for (int k = 0; k < COUNT; ++k) {
        const int f = factor_of[k];
        if (f == 0 && k != 2) {
            sparse_direct::plan_supernodal(L[f], plans[static_cast<size_t>(k)], sparse_direct::CROWN_ENTRIES,
                                           sparse_direct::DENSE_TOP_PARTS);
            sparse_direct::use_top_inverse(plans[static_cast<size_t>(k)],
                                           sparse_direct::make_top_inverse(L[f], plans[static_cast<size_t>(k)]));
            ASSERT_NE(plans[static_cast<size_t>(k)].top_inverse, nullptr);
        } else {
            sparse_direct::plan_supernodal(L[f], plans[static_cast<size_t>(k)]);
        }
        const int n = mats[f]->n;
        b[static_cast<size_t>(k)].resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) b[static_cast<size_t>(k)][static_cast<size_t>(i)] = std::cos(0.21 * i + k) + 0.3 * (i % 5);
        want[static_cast<size_t>(k)].assign(static_cast<size_t>(n), 0.0);
        sparse_direct::solve_supernodal(L[f], plans[static_cast<size_t>(k)], b[static_cast<size_t>(k)].data(),
                                        want[static_cast<size_t>(k)].data(), 1);
        x[static_cast<size_t>(k)].assign(static_cast<size_t>(n), -1.0);
        jobs.push_back({L[f], &plans[static_cast<size_t>(k)], b[static_cast<size_t>(k)].data(),
                        x[static_cast<size_t>(k)].data()});
    }
    for (int team : {1, 2, 5, 8, 15, sparse_direct::SHARES})
        for (int pass = 0; pass < 4; ++pass) {
            for (auto& bk : b)
                for (double& v : bk) v = -v;
            for (auto& wk : want)
                for (double& v : wk) v = -v;
            sparse_direct::solve_supernodal_jobs(jobs.data(), COUNT, team);
            for (int k = 0; k < COUNT; ++k)
                EXPECT_EQ(std::memcmp(x[static_cast<size_t>(k)].data(), want[static_cast<size_t>(k)].data(),
                                      x[static_cast<size_t>(k)].size() * sizeof(double)),
                          0)
                    << "team " << team << " system " << k << " pass " << pass;
        }
    for (auto*& f : L) cholmod_free_factor(&f, &cc);
}

// Three systems of one factor with its dense top (one group) on teams with
// more threads than the top's cut has shares with work, where the team
// splits the group: each system keeps the bits of its own solve alone, on
// every team and pass, in place as well.
TEST(SupernodalDenseTop, AGroupSplitForALargerTeamKeepsEachSystemsBits) {
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    Laplacian a(60, 4.3);
    cholmod_sparse s = a.view();
    cholmod_factor* L = common.factor(s);
    ASSERT_NE(L, nullptr);
    constexpr int COUNT = 3;
    std::vector<sparse_direct::SolvePlan> plans(COUNT);
    std::vector<std::vector<double>> b(COUNT), want(COUNT), x(COUNT);
    std::vector<sparse_direct::SolveJob> jobs;
    // One inverse for the three plans, as the solver layer shares it among
    // the handles of a factor: so they form one group.
    std::shared_ptr<const sparse_direct::TopInverse> inverse;
    for (int k = 0; k < COUNT; ++k) {
        sparse_direct::SolvePlan& plan = plans[static_cast<size_t>(k)];
        sparse_direct::plan_supernodal(L, plan, sparse_direct::CROWN_ENTRIES, sparse_direct::DENSE_TOP_PARTS);
        if (!inverse) inverse = sparse_direct::make_top_inverse(L, plan);
        sparse_direct::use_top_inverse(plan, inverse);
        ASSERT_NE(plan.top_inverse, nullptr);
        b[static_cast<size_t>(k)].resize(static_cast<size_t>(a.n));
        for (int i = 0; i < a.n; ++i) b[static_cast<size_t>(k)][static_cast<size_t>(i)] = std::sin(0.17 * i + k) + 0.2 * (i % 3);
        want[static_cast<size_t>(k)].assign(static_cast<size_t>(a.n), 0.0);
        sparse_direct::solve_supernodal(L, plan, b[static_cast<size_t>(k)].data(), want[static_cast<size_t>(k)].data(), 1);
        x[static_cast<size_t>(k)].assign(static_cast<size_t>(a.n), -1.0);
        jobs.push_back({L, &plan, b[static_cast<size_t>(k)].data(), x[static_cast<size_t>(k)].data()});
    }
    // The split comes in once the team outnumbers the shares with work.
    int with_work = 0;
    for (const double load : plans[0].share_load) with_work += load > 0.0;
    ASSERT_LE(with_work, sparse_direct::DENSE_TOP_PARTS);
    for (int team : {2, 7, 8, 9, 12, sparse_direct::SHARES})
        for (int pass = 0; pass < 3; ++pass) {
            for (int k = 0; k < COUNT; ++k) {
                for (double& v : b[static_cast<size_t>(k)]) v = -v;
                for (double& v : want[static_cast<size_t>(k)]) v = -v;
            }
            sparse_direct::solve_supernodal_jobs(jobs.data(), COUNT, team);
            for (int k = 0; k < COUNT; ++k)
                EXPECT_EQ(std::memcmp(x[static_cast<size_t>(k)].data(), want[static_cast<size_t>(k)].data(),
                                      x[static_cast<size_t>(k)].size() * sizeof(double)),
                          0)
                    << "team " << team << " system " << k << " pass " << pass;
        }
    // In place: the right-hand sides overwritten by the solutions.
    std::vector<std::vector<double>> inplace = b;
    std::vector<sparse_direct::SolveJob> inplace_jobs;
    for (int k = 0; k < COUNT; ++k)
        inplace_jobs.push_back({L, &plans[static_cast<size_t>(k)], inplace[static_cast<size_t>(k)].data(),
                                inplace[static_cast<size_t>(k)].data()});
    sparse_direct::solve_supernodal_jobs(inplace_jobs.data(), COUNT, sparse_direct::SHARES);
    for (int k = 0; k < COUNT; ++k)
        EXPECT_EQ(std::memcmp(inplace[static_cast<size_t>(k)].data(), want[static_cast<size_t>(k)].data(),
                              inplace[static_cast<size_t>(k)].size() * sizeof(double)),
                  0)
            << "in place, system " << k;
    cholmod_free_factor(&L, &cc);
}

// A solve on one thread sweeps the supernodes in order, forming the sums
// of the team solve as it goes; it must give every system the bits of a
// team's solve of that system alone.  Cases: a grid (a deep tree whose top
// rows take the updates of several shares) and an irregular matrix with a
// coupled root block, each with the layer's plan, with one whose crown
// holds many supernodes, and with a dense top.  One to four systems of one
// factor go together, over passes whose right-hand sides change sign and
// size (a share's sums left over from the pass before would show), in
// place as well, and from the threads of a team of their own, each solving
// alone (as the tasks of a step do); also with every supernode's rows below
// looked up one by one.
TEST(SupernodalOneThread, EverySystemGetsTheBitsOfATeamSolve) {
    struct Case {
        const char* name;
        int matrix;  // 0: grid of side 60, 1: irregular of order 700
        long crown;
        bool dense;
    };
    const Case cases[] = {
        {"grid, the layer's plan", 0, sparse_direct::CROWN_ENTRIES, false},
        {"grid, a crown of many supernodes", 0, 1000, false},
        {"grid, dense top", 0, sparse_direct::CROWN_ENTRIES, true},
        {"irregular, the layer's plan", 1, sparse_direct::CROWN_ENTRIES, false},
        {"irregular, a crown of many supernodes", 1, 500, false},
        {"irregular, dense top", 1, sparse_direct::CROWN_ENTRIES, true},
    };
    constexpr int MOST = 4;
    Laplacian grid(60);
    Irregular irregular(700, 60);
    SupernodalCommon common;
    cholmod_common& cc = common.cc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cholmod_sparse a = c.matrix == 0 ? grid.view() : irregular.view();
        const int n = static_cast<int>(a.nrow);
        cholmod_factor* L = common.factor(a);
        ASSERT_NE(L, nullptr);
        ASSERT_TRUE(sparse_direct::supernodal_usable(L));
        std::vector<std::unique_ptr<sparse_direct::SolvePlan>> plans;
        for (int k = 0; k < MOST; ++k) {
            plans.push_back(std::make_unique<sparse_direct::SolvePlan>());
            sparse_direct::plan_supernodal(L, *plans.back(), c.crown, c.dense ? sparse_direct::DENSE_TOP_PARTS : 0);
        }
        if (c.dense) {
            const auto inverse = sparse_direct::make_top_inverse(L, *plans[0]);
            ASSERT_NE(inverse, nullptr);
            for (auto& plan : plans) sparse_direct::use_top_inverse(*plan, inverse);
        }
        const sparse_direct::SolvePlan& plan0 = *plans[0];
        // The sums of some top rows take the updates of several shares, and
        // the crown plans give the top's sweep crown supernodes.
        ASSERT_GT(plan0.top_cols, 0);
        EXPECT_FALSE(plan0.alone_fold.empty());
        if (c.crown < sparse_direct::CROWN_ENTRIES) {
            EXPECT_GE(plan0.crown.size(), 2u);
        }

        const size_t len = static_cast<size_t>(n);
        std::vector<double> b(len * MOST), want(len * MOST), x(len * MOST);
        for (int pass = 0; pass < 3; ++pass) {
            const double scale = (pass % 2 == 0 ? 1.0 : -1.0) * (1.0 + 3.0 * pass);
            for (size_t k = 0; k < b.size(); ++k)
                b[k] = scale * (std::sin(0.37 * static_cast<double>(k) + pass) + 0.1 * static_cast<double>(k % 7));
            // Each system alone on a team of four: the reference bits.
            for (int k = 0; k < MOST; ++k)
                sparse_direct::solve_supernodal(L, *plans[static_cast<size_t>(k)], b.data() + k * len,
                                                want.data() + k * len, 4);
            if (pass == 0) {
                std::vector<long double> exact;
                if (c.matrix == 1) {
                    exact = irregular.solve(b.data());
                    EXPECT_LE(relative_to(want.data(), exact), 1e-12);
                } else {
                    const auto ax = grid.times(std::vector<double>(want.begin(), want.begin() + n));
                    for (int k = 0; k < n; ++k) EXPECT_NEAR(ax[static_cast<size_t>(k)], b[static_cast<size_t>(k)], 1e-12);
                }
            }
            for (int count = 1; count <= MOST; ++count) {
                std::fill(x.begin(), x.end(), -7.0);
                std::vector<sparse_direct::SolveJob> jobs;
                for (int k = 0; k < count; ++k)
                    jobs.push_back({L, plans[static_cast<size_t>(k)].get(), b.data() + k * len, x.data() + k * len});
                sparse_direct::solve_supernodal_jobs(jobs.data(), count, 1);
                for (int k = 0; k < count; ++k)
                    EXPECT_EQ(std::memcmp(x.data() + k * len, want.data() + k * len, len * sizeof(double)), 0)
                        << "pass " << pass << ", " << count << " together, system " << k;
            }
            // In place, one system.
            std::vector<double> inplace(b.begin(), b.begin() + n);
            sparse_direct::solve_supernodal(L, *plans[0], inplace.data(), inplace.data(), 1);
            EXPECT_EQ(std::memcmp(inplace.data(), want.data(), len * sizeof(double)), 0) << "in place, pass " << pass;
            // From the threads of a team, each system alone on its thread.
            std::fill(x.begin(), x.end(), -7.0);
#pragma omp parallel num_threads(MOST)
            {
                const int k = omp_get_thread_num();
                if (k < MOST)
                    sparse_direct::solve_supernodal(L, *plans[static_cast<size_t>(k)], b.data() + k * len,
                                                    x.data() + k * len, 1);
            }
            for (int k = 0; k < MOST; ++k)
                EXPECT_EQ(std::memcmp(x.data() + k * len, want.data() + k * len, len * sizeof(double)), 0)
                    << "pass " << pass << ", from thread " << k;
        }
        // A supernode whose rows below mix the top's and its share's (which
        // the cut does not make) takes each row as it comes: the same bits.
        for (int& own : plans[0]->rows_outside_top) own = -1;
        std::fill(x.begin(), x.end(), -7.0);
        sparse_direct::solve_supernodal(L, *plans[0], b.data(), x.data(), 1);
        EXPECT_EQ(std::memcmp(x.data(), want.data(), len * sizeof(double)), 0) << "rows looked up";
        cholmod_free_factor(&L, &cc);
    }
}
