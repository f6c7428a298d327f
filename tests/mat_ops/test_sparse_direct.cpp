// The sparse direct solver layer, called in its sixteen-argument form.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "fixtures.hpp"
#include "core/runtime.hpp"
#include "operators/mat_ops.hpp"
#include "platform/sparse_direct.hpp"

#include <SuiteSparse_config.h>
#include <cholmod.h>
#include <omp.h>

using namespace sparse_direct;
using mat_ops::CSR_MATRIX;

namespace {

// One handle of the layer with its settings, as the system keeps it.
struct Handle {
    std::array<std::int64_t, PT_SIZE> pt{};
    std::array<int, IPARM_SIZE> iparm{};
    Handle() { iparm[1] = 2; iparm[17] = -1; }
    ~Handle() { call(PHASE_RELEASE, 0, nullptr); }

    int mtype = 0;
    // Calls the layer on matrix m (n from its row starts).
    int call(int phase, int type, const CSR_MATRIX* m, double* b = nullptr, double* x = nullptr,
             int nrhs = 1) {
        int error = 99, perm = 0;
        const int n = m ? static_cast<int>(m->ROWINDEX.size()) - 1 : 0;
        run_phase(pt.data(), 1, 1, type, phase, n, m ? m->VAL.data() : nullptr,
                  m ? m->ROWINDEX.data() : nullptr, m ? m->COL.data() : nullptr, &perm, nrhs,
                  iparm.data(), 0, b, x, error);
        return error;
    }
    int call_raw(int phase, int type, int n, const double* a, const int* ia, const int* ja) {
        int error = 99, perm = 0;
        run_phase(pt.data(), 1, 1, type, phase, n, a, ia, ja, &perm, 1, iparm.data(), 0, nullptr, nullptr, error);
        return error;
    }
};

struct TypeCase {
    const char* name;
    int mtype;
    fx::Dense dense;
    bool upper;
};

std::vector<TypeCase> type_cases() {
    return {
        {"spd small", TYPE_SPD, fx::grid_laplacian(4, 0.0), true},
        {"spd supernodal", TYPE_SPD, fx::grid_laplacian(30, 0.0), true},
        {"indefinite", TYPE_SYMMETRIC_INDEFINITE, fx::grid_laplacian(20, -3.3), true},
        {"indefinite bordered", TYPE_SYMMETRIC_INDEFINITE, fx::bordered_neumann(9), true},
        {"structural", TYPE_STRUCTURALLY_SYMMETRIC, fx::grid_laplacian(20, 0.3, 0.4), false},
        {"structural bordered", TYPE_STRUCTURALLY_SYMMETRIC, fx::bordered_neumann(9), false},
        // Solved through the Cholesky factor of the leading block; with the
        // leading block indefinite, by the LU factorisation after all.
        {"structural pressure border", TYPE_STRUCTURALLY_SYMMETRIC, fx::pressure_border(12), false},
        {"structural pressure border, indefinite", TYPE_STRUCTURALLY_SYMMETRIC, fx::pressure_border(8, -0.9), false},
    };
}

} // namespace

TEST(SparseDirect, SolutionsMatchDenseLU) {
    const long objects_before = live_objects();
    for (const TypeCase& c : type_cases()) {
        SCOPED_TRACE(c.name);
        const CSR_MATRIX m = fx::to_csr(c.dense, c.upper);
        const std::vector<double> b = fx::test_rhs(c.dense.n);
        const std::vector<double> reference = fx::dense_solve(c.dense, b);
        Handle h;
        // Separate phases, then a solve; the right-hand side stays as it was.
        ASSERT_EQ(h.call(PHASE_ANALYSE, c.mtype, &m), 0);
        ASSERT_EQ(h.call(PHASE_FACTORISE, c.mtype, &m), 0);
        EXPECT_GT(h.iparm[17], 0);
        std::vector<double> rhs = b, x(b.size(), 0.0);
        ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &m, rhs.data(), x.data()), 0);
        EXPECT_EQ(rhs, b);
        EXPECT_LT(fx::rel_diff(x, reference), 1e-10);
        // A second solve with the same handle.
        std::vector<double> x2(b.size(), 0.0);
        ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &m, rhs.data(), x2.data()), 0);
        EXPECT_EQ(x2, x);

        // Analysis and factorisation in one call on a fresh handle.
        Handle g;
        ASSERT_EQ(g.call(PHASE_ANALYSE_FACTORISE, c.mtype, &m), 0);
        EXPECT_EQ(g.iparm[17], h.iparm[17]);
        std::vector<double> x3(b.size(), 0.0);
        ASSERT_EQ(g.call(PHASE_SOLVE, c.mtype, &m, rhs.data(), x3.data()), 0);
        EXPECT_LT(fx::rel_diff(x3, reference), 1e-10);
    }
    EXPECT_EQ(live_objects(), objects_before);
}

// Solves of several right-hand sides at once, through the supernodal
// factor (also of the bordered form's leading block) or column after
// column: each column as its own solve gives it, the right-hand sides kept.
TEST(SparseDirect, SeveralRightHandSidesMatchSingleSolves) {
    for (const TypeCase& c : type_cases()) {
        SCOPED_TRACE(c.name);
        const CSR_MATRIX m = fx::to_csr(c.dense, c.upper);
        const int n = c.dense.n;
        Handle h;
        ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, c.mtype, &m), 0);
        for (int nrhs : {2, 3}) {
            std::vector<double> b(static_cast<size_t>(n) * nrhs);
            for (size_t k = 0; k < b.size(); ++k) b[k] = std::sin(0.37 * k + 0.1 * nrhs) + (k % 5 == 0 ? 1.0 : 0.0);
            const std::vector<double> kept = b;
            std::vector<double> x(b.size(), 0.0);
            ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &m, b.data(), x.data(), nrhs), 0);
            EXPECT_EQ(b, kept);
            for (int col = 0; col < nrhs; ++col) {
                std::vector<double> one(b.begin() + col * n, b.begin() + (col + 1) * n), single(n, 0.0);
                ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &m, one.data(), single.data()), 0);
                const std::vector<double> got(x.begin() + col * n, x.begin() + (col + 1) * n);
                EXPECT_LT(fx::rel_diff(got, single), 1e-12) << "column " << col << " of " << nrhs;
                EXPECT_LT(fx::rel_diff(got, fx::dense_solve(c.dense, one)), 1e-10) << "column " << col;
            }
        }
        // Other phases still take one right-hand side only.
        EXPECT_EQ(h.call(PHASE_FACTORISE, c.mtype, &m, nullptr, nullptr, 2), ERR_INPUT);
        std::vector<double> b(static_cast<size_t>(n), 1.0), x(b.size());
        EXPECT_EQ(h.call(PHASE_SOLVE, c.mtype, &m, b.data(), x.data(), 0), ERR_INPUT);
    }
}

// A handle solved through a Cholesky factor (positive definite, or the
// bordered form's leading block) reads neither the matrix nor the copies
// of it the layer keeps to factorise again: once those are released, its
// solves give the same bits without any matrix, and a new factorisation is
// refused until a new analysis.  LU handles read the matrix and keep all.
TEST(SparseDirect, ReleasedMatrixCopiesLeaveTheSolvesAlone) {
    struct ReleaseCase {
        const char* name;
        int mtype;
        CSR_MATRIX m;
        bool cholesky;
    };
    std::vector<ReleaseCase> cases;
    for (const TypeCase& c : type_cases())
        cases.push_back({c.name, c.mtype, fx::to_csr(c.dense, c.upper), c.mtype == TYPE_SPD});
    // The pressure system's bordered form stores its last row in full
    // (explicit zeros included), as the assembly makes it.
    const fx::Dense d = fx::pressure_border(12);
    CSR_MATRIX border = fx::to_csr(d, false);
    std::vector<int> cols(static_cast<size_t>(d.n));
    std::vector<double> vals(static_cast<size_t>(d.n));
    for (int j = 1; j <= d.n; ++j) {
        cols[static_cast<size_t>(j - 1)] = j;
        vals[static_cast<size_t>(j - 1)] = d(d.n, j);
    }
    mat_ops::SET_ROW_CSR(border, d.n, cols, vals);
    cases.push_back({"bordered pressure form", TYPE_STRUCTURALLY_SYMMETRIC, std::move(border), true});

    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.m.ROWINDEX.size()) - 1;
        Handle h;
        EXPECT_TRUE(solves_read_matrix(h.pt.data()));  // nothing factorised yet
        ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, c.mtype, &c.m), 0);
        EXPECT_EQ(solves_read_matrix(h.pt.data()), !c.cholesky);
        std::vector<double> b = fx::test_rhs(n), x(b.size()), again(b.size());
        ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &c.m, b.data(), x.data()), 0);
        release_matrix_copies(h.pt.data());
        if (c.cholesky) {
            int error = 99, perm = 0;
            run_phase(h.pt.data(), 1, 1, c.mtype, PHASE_SOLVE, n, nullptr, nullptr, nullptr, &perm, 1,
                      h.iparm.data(), 0, b.data(), again.data(), error);
            ASSERT_EQ(error, 0);
            EXPECT_EQ(again, x);
            EXPECT_EQ(h.call(PHASE_FACTORISE, c.mtype, &c.m), ERR_INPUT);
        } else {
            ASSERT_EQ(h.call(PHASE_FACTORISE, c.mtype, &c.m), 0);
            ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &c.m, b.data(), again.data()), 0);
            EXPECT_EQ(again, x);
        }
        // A new analysis starts afresh.
        ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, c.mtype, &c.m), 0);
        ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &c.m, b.data(), again.data()), 0);
        EXPECT_EQ(again, x);
    }
}

// A factorisation that takes the caller's values: the caller frees its copy
// before the numeric phase, the factor solves to the same bits as one made
// the usual way, and a failed one hands the matrix back entry for entry.
TEST(SparseDirect, FactorisingFromTheLayersOwnCopy) {
    struct Case {
        const char* name;
        fx::Dense dense;
        int want;  // error of the factorisation
    };
    const std::vector<Case> cases = {
        {"supernodal", fx::grid_laplacian(30, 0.0), 0},
        {"small", fx::grid_laplacian(4, 0.0), 0},
        {"indefinite", fx::grid_laplacian(30, -3.3), ERR_ZERO_PIVOT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CSR_MATRIX original = fx::to_csr(c.dense, true);
        CSR_MATRIX m = fx::to_csr(c.dense, true);
        const int n = c.dense.n;
        const int nnz = m.ROWINDEX(n + 1) - 1;
        Handle usual, taking;
        ASSERT_EQ(usual.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &original), c.want);
        ASSERT_EQ(taking.call(PHASE_ANALYSE, TYPE_SPD, &m), 0);
        int released = 0, restored = 0;
        const int error = factorise_releasing_values(
            taking.pt.data(), n, m.VAL.data(), m.ROWINDEX.data(), m.COL.data(), taking.iparm.data(),
            [&] {
                ++released;
                m.VAL.deallocate();
                m.COL.deallocate();
            },
            [&](int count, double*& values, int*& columns) {
                ++restored;
                EXPECT_EQ(count, nnz);
                m.VAL.allocate(count);
                m.COL.allocate(count);
                values = m.VAL.data();
                columns = m.COL.data();
            });
        EXPECT_EQ(error, c.want);
        if (c.want != 0) {
            // Back as it was, for the fallbacks.
            EXPECT_EQ(released, 1);
            EXPECT_EQ(restored, 1);
            ASSERT_TRUE(m.VAL.is_allocated());
            EXPECT_EQ(std::vector<int>(m.COL.begin(), m.COL.end()),
                      std::vector<int>(original.COL.begin(), original.COL.end()));
            EXPECT_EQ(std::memcmp(m.VAL.data(), original.VAL.data(), sizeof(double) * static_cast<size_t>(nnz)), 0);
            EXPECT_EQ(taking.call(PHASE_RELEASE, TYPE_SPD, &m), 0);
            EXPECT_EQ(taking.call(PHASE_ANALYSE_FACTORISE, TYPE_SYMMETRIC_INDEFINITE, &m), 0);
            continue;
        }
        EXPECT_EQ(restored, 0);
        EXPECT_EQ(released, 1);
        EXPECT_FALSE(m.VAL.is_allocated());
        EXPECT_FALSE(m.COL.is_allocated());
        // The layer kept nothing to factorise again from.
        EXPECT_EQ(taking.call(PHASE_FACTORISE, TYPE_SPD, &original), ERR_INPUT);
        EXPECT_EQ(taking.iparm[17], usual.iparm[17]);
        std::vector<double> b = fx::test_rhs(n), x(b.size()), y(b.size());
        ASSERT_EQ(usual.call(PHASE_SOLVE, TYPE_SPD, &original, b.data(), x.data()), 0);
        int solve_error = 99, perm = 0;
        run_phase(taking.pt.data(), 1, 1, TYPE_SPD, PHASE_SOLVE, n, nullptr, nullptr, nullptr, &perm, 1,
                  taking.iparm.data(), 0, b.data(), y.data(), solve_error);
        ASSERT_EQ(solve_error, 0);
        EXPECT_EQ(std::memcmp(x.data(), y.data(), sizeof(double) * x.size()), 0);
    }
}

TEST(SparseDirect, RefactorisationUsesTheNewValues) {
    for (const TypeCase& c : type_cases()) {
        SCOPED_TRACE(c.name);
        CSR_MATRIX m = fx::to_csr(c.dense, c.upper);
        Handle h;
        ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, c.mtype, &m), 0);
        // Same pattern, values doubled: the solution halves.
        for (long k = 1; k <= m.VAL.size(); ++k) m.VAL(k) *= 2.0;
        ASSERT_EQ(h.call(PHASE_FACTORISE, c.mtype, &m), 0);
        std::vector<double> b = fx::test_rhs(c.dense.n), x(b.size());
        ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &m, b.data(), x.data()), 0);
        std::vector<double> reference = fx::dense_solve(c.dense, b);
        for (double& v : reference) v *= 0.5;
        EXPECT_LT(fx::rel_diff(x, reference), 1e-10);
    }
}

namespace {

// Phase 33 of handle h through solve_jointly_in_team on a team of `team`
// threads opened here, as the condensed solves call it.
int solve_on_team(Handle& h, int n, const double* b, double* x, int team) {
    const JointSolve sys{h.pt.data(), TYPE_SPD, n, h.iparm.data(), b, x};
    int error = 0;
#pragma omp parallel num_threads(team)
    {
        const int e = solve_jointly_in_team(&sys, 1);
#pragma omp master
        error = e;
    }
    return error;
}

// Every factor worth a team while one lives.
struct AnyFactorWorthATeam {
    long work = core::MIN_WORK_PER_THREAD;
    AnyFactorWorthATeam() { core::MIN_WORK_PER_THREAD = 1; }
    ~AnyFactorWorthATeam() { core::MIN_WORK_PER_THREAD = work; }
};

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

} // namespace

// A positive-definite system large enough for a dense top (the inverse of
// the factor's top block).  A handle asking for two or more threads takes
// it on any team, one thread and a solve inside a running team included,
// all with the same bits, to rounding of the dense solution; so does a
// handle asking for one thread whose solves take their turns on a team
// (set_turn_team).  A handle asking for one thread otherwise, and a factor
// too small for a team, keep the sweeps' bits on any team, before and
// after the others.
TEST(SparseDirect, HandlesAskingForATeamTakeTheDenseTopOnAnyTeam) {
    const AnyFactorWorthATeam settings;
    const fx::Dense dense = fx::grid_laplacian(40, 0.0);
    CSR_MATRIX m = fx::to_csr(dense, true);
    Handle h;
    h.iparm[2] = 1;
    ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &m), 0);
    std::vector<double> b = fx::test_rhs(dense.n), swept(b.size()), x(b.size()), team_bits;
    const std::vector<double> reference = fx::dense_solve(dense, b);
    ASSERT_EQ(h.call(PHASE_SOLVE, TYPE_SPD, &m, b.data(), swept.data()), 0);
    EXPECT_LT(fx::rel_diff(swept, reference), 1e-12);
    struct Case {
        int team;  // > 0: a joint solve on a team of that many; 0: phase 33; -1: phase 33 inside a team
        int asked;
        long work_per_thread;
        bool takes_dense_top;
        int turn_team = 1;
    };
    const Case cases[] = {
        {2, 8, 1, true},      {1, 1, 1, false},         {3, 8, 1, true},          {1, 8, 1, true},
        {4, 1, 1, false},     {0, 8, 1, true},          {-1, 8, 1, true},         {0, 1, 1, false},
        {8, 8, 1, true},      {-1, 1, 1, false},        {4, 4, 1L << 40, false},  {8, 2, 1, true},
        {4, 1, 1, true, 8},   {1, 1, 1, true, 8},       {0, 1, 1, true, 4},       {-1, 1, 1, true, 2},
        {8, 1, 1L << 40, false, 8}, {4, 1, 1, false, 1}, {8, 4, 1, true, 1},
    };
    struct TurnTeamBack {
        ~TurnTeamBack() { set_turn_team(1); }
    } turn_team_back;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "team " << c.team << ", " << c.asked << " asked, work per thread "
                                        << c.work_per_thread << ", turns on " << c.turn_team);
        core::MIN_WORK_PER_THREAD = c.work_per_thread;
        set_turn_team(c.turn_team);
        h.iparm[2] = c.asked;
        std::fill(x.begin(), x.end(), -1.0);
        if (c.team > 0) {
            ASSERT_EQ(solve_on_team(h, dense.n, b.data(), x.data(), c.team), 0);
        } else if (c.team == 0) {
            ASSERT_EQ(h.call(PHASE_SOLVE, TYPE_SPD, &m, b.data(), x.data()), 0);
        } else {
#pragma omp parallel num_threads(2)
#pragma omp master
            EXPECT_EQ(h.call(PHASE_SOLVE, TYPE_SPD, &m, b.data(), x.data()), 0);
        }
        if (!c.takes_dense_top) {
            EXPECT_TRUE(same_bits(x, swept));
            continue;
        }
        EXPECT_LT(fx::rel_diff(x, reference), 1e-12);
        if (team_bits.empty()) team_bits = x;
        EXPECT_TRUE(same_bits(x, team_bits));
    }
    // The product rounds otherwise than the sweeps: the teams took it.
    EXPECT_FALSE(same_bits(team_bits, swept));
}

// The dense top follows the factorisation: new values make the top's
// inverse again (also in the factor they overwrite), and a second handle
// of a factorisation keeps its values' when the first factorises anew.
TEST(SparseDirect, DenseTopFollowsTheFactorisation) {
    const AnyFactorWorthATeam settings;
    const fx::Dense dense = fx::grid_laplacian(40, 0.0);
    CSR_MATRIX m = fx::to_csr(dense, true);
    Handle h, second;
    h.iparm[2] = 8;
    second.iparm[2] = 8;
    ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &m), 0);
    std::vector<double> b = fx::test_rhs(dense.n), x(b.size()), y(b.size());
    const std::vector<double> reference = fx::dense_solve(dense, b);
    ASSERT_EQ(solve_on_team(h, dense.n, b.data(), x.data(), 4), 0);
    EXPECT_LT(fx::rel_diff(x, reference), 1e-12);
    // Values times 4: the solution a quarter.
    auto scale_values = [&](double f) {
        for (long k = 1; k <= m.VAL.size(); ++k) m.VAL(k) *= f;
    };
    auto expect_scaled = [&](const std::vector<double>& v, double f) {
        for (size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(f * v[k], reference[k], 1e-12) << k;
    };
    scale_values(4.0);
    ASSERT_EQ(h.call(PHASE_FACTORISE, TYPE_SPD, &m), 0);
    ASSERT_EQ(solve_on_team(h, dense.n, b.data(), x.data(), 4), 0);
    expect_scaled(x, 4.0);
    ASSERT_EQ(share_factorisation(h.pt.data(), second.pt.data()), 0);
    scale_values(0.25);
    ASSERT_EQ(h.call(PHASE_FACTORISE, TYPE_SPD, &m), 0);
    for (int rep = 0; rep < 2; ++rep) {
        ASSERT_EQ(solve_on_team(h, dense.n, b.data(), x.data(), 4), 0);
        ASSERT_EQ(solve_on_team(second, dense.n, b.data(), y.data(), 3), 0);
        expect_scaled(x, 1.0);
        expect_scaled(y, 4.0);
    }
}

// A joint solve whose plans are made ahead on one thread, then read by the
// whole team after a barrier, as the condensed solves call it: systems that
// join (a Cholesky factor, a bordered form's leading block, a handle of a
// dense top), one that goes alone (the LU factorisation) and one that asks
// to join twice (a handle given again goes alone the second time) get the
// solutions of their own solves, bit for bit, on every team, and the
// plain joint solve gives the same bits.  Too many systems are refused.
TEST(SparseDirect, JointSolvesPlannedAheadGiveEverySystemItsOwnSolve) {
    const AnyFactorWorthATeam settings;
    struct System {
        int mtype;
        fx::Dense dense;
        bool upper;
        int asked;
    };
    const System systems[] = {
        {TYPE_SPD, fx::grid_laplacian(30, 0.0), true, 1},
        {TYPE_STRUCTURALLY_SYMMETRIC, fx::bordered_neumann(9), false, 1},
        {TYPE_STRUCTURALLY_SYMMETRIC, fx::grid_laplacian(20, 0.3, 0.4), false, 1},
        {TYPE_STRUCTURALLY_SYMMETRIC, fx::pressure_border(12), false, 1},
        {TYPE_SPD, fx::grid_laplacian(40, 0.0), true, 8},
    };
    constexpr int COUNT = 5;
    Handle h[COUNT];
    std::vector<CSR_MATRIX> m;
    std::vector<double> b[COUNT + 1], own[COUNT + 1];
    for (int k = 0; k < COUNT; ++k) {
        m.push_back(fx::to_csr(systems[k].dense, systems[k].upper));
        h[k].iparm[2] = systems[k].asked;
        ASSERT_EQ(h[k].call(PHASE_ANALYSE_FACTORISE, systems[k].mtype, &m[k]), 0) << k;
        b[k] = fx::test_rhs(systems[k].dense.n);
        for (double& v : b[k]) v += 0.1 * k;
        own[k].resize(b[k].size());
    }
    // The first system once more, with another right-hand side.
    b[COUNT] = b[0];
    for (double& v : b[COUNT]) v = 1.0 - v;
    own[COUNT].resize(b[COUNT].size());
    JointSolve joint[COUNT + 1];
    for (int k = 0; k <= COUNT; ++k) {
        const int s = k < COUNT ? k : 0;
        joint[k] = {h[s].pt.data(), systems[s].mtype, systems[s].dense.n, h[s].iparm.data(), b[k].data(), nullptr};
    }
    // Each system's own solve: the dense top's on a team of its own.
    for (int k = 0; k <= COUNT; ++k) {
        const int s = k < COUNT ? k : 0;
        if (systems[s].asked > 1) {
            ASSERT_EQ(solve_on_team(h[s], systems[s].dense.n, b[k].data(), own[k].data(), 4), 0);
        } else {
            ASSERT_EQ(h[s].call(PHASE_SOLVE, systems[s].mtype, &m[s], b[k].data(), own[k].data()), 0);
        }
        EXPECT_LT(fx::rel_diff(own[k], fx::dense_solve(systems[s].dense, b[k])), 1e-9) << k;
    }
    for (int team : {1, 3, 8}) {
        for (bool ahead : {true, false}) {
            SCOPED_TRACE(testing::Message() << "team " << team << (ahead ? ", planned ahead" : ", planned by the team"));
            std::vector<double> x[COUNT + 1];
            for (int k = 0; k <= COUNT; ++k) {
                x[k].assign(b[k].size(), -7.0);
                joint[k].x = x[k].data();
            }
            JointPlan plan;
            int error = -1;
#pragma omp parallel num_threads(team)
            {
                int e = 0;
                if (ahead) {
#pragma omp master
                    plan_joint_solve(joint, COUNT + 1, plan);
#pragma omp barrier
                    e = solve_planned_in_team(joint, COUNT + 1, plan);
                } else {
                    e = solve_jointly_in_team(joint, COUNT + 1);
                }
#pragma omp master
                error = e;
            }
            ASSERT_EQ(error, 0);
            for (int k = 0; k <= COUNT; ++k) EXPECT_TRUE(same_bits(x[k], own[k])) << k;
        }
    }
    // At most eight systems.
    JointSolve many[9];
    for (JointSolve& s : many) s = joint[0];
    JointPlan plan;
    plan_joint_solve(many, 9, plan);
    EXPECT_EQ(solve_planned_in_team(many, 9, plan), ERR_INPUT);
    EXPECT_EQ(solve_jointly_in_team(many, 9), ERR_INPUT);
}

TEST(SparseDirect, FailuresOfTheFactorisation) {
    // A true L L': the indefinite matrix passes the analysis and fails with -4,
    // small (simplicial) and large (supernodal).
    for (int k : {4, 30}) {
        const CSR_MATRIX indefinite = fx::to_csr(fx::grid_laplacian(k, -3.3), true);
        Handle h;
        EXPECT_EQ(h.call(PHASE_ANALYSE, TYPE_SPD, &indefinite), 0);
        EXPECT_EQ(h.call(PHASE_FACTORISE, TYPE_SPD, &indefinite), ERR_ZERO_PIVOT);
        std::vector<double> b(static_cast<size_t>(k * k), 1.0), x(b.size());
        EXPECT_EQ(h.call(PHASE_SOLVE, TYPE_SPD, &indefinite, b.data(), x.data()), ERR_INPUT);
        // The same matrix as indefinite on the released handle.
        EXPECT_EQ(h.call(PHASE_RELEASE, TYPE_SPD, &indefinite), 0);
        EXPECT_EQ(h.pt[0], 0);
        EXPECT_EQ(h.call(PHASE_ANALYSE_FACTORISE, TYPE_SYMMETRIC_INDEFINITE, &indefinite), 0);
    }
    // [[1, 1], [1, 1]] is singular for the LU types.
    fx::Dense ones(2);
    ones.a = {1.0, 1.0, 1.0, 1.0};
    for (auto [type, upper] : {std::pair{TYPE_SYMMETRIC_INDEFINITE, true}, std::pair{TYPE_STRUCTURALLY_SYMMETRIC, false},
                               std::pair{TYPE_SPD, true}}) {
        const CSR_MATRIX m = fx::to_csr(ones, upper);
        Handle h;
        EXPECT_EQ(h.call(PHASE_ANALYSE_FACTORISE, type, &m), ERR_ZERO_PIVOT) << type;
    }
}

TEST(SparseDirect, InconsistentInput) {
    const CSR_MATRIX spd = fx::to_csr(fx::grid_laplacian(3, 0.0), true);
    {
        Handle h;  // unknown phase and type, counts other than 1
        EXPECT_EQ(h.call(13, TYPE_SPD, &spd), ERR_INPUT);
        EXPECT_EQ(h.call(-1, TYPE_SPD, &spd), ERR_INPUT);
        EXPECT_EQ(h.call(PHASE_ANALYSE, 11, &spd), ERR_INPUT);
        EXPECT_EQ(h.call(PHASE_ANALYSE, TYPE_SPD, &spd, nullptr, nullptr, 2), ERR_INPUT);
    }
    {
        Handle h;  // factorise or solve before an analysis
        EXPECT_EQ(h.call(PHASE_FACTORISE, TYPE_SPD, &spd), ERR_INPUT);
        std::vector<double> b(9, 1.0), x(9);
        EXPECT_EQ(h.call(PHASE_SOLVE, TYPE_SPD, &spd, b.data(), x.data()), ERR_INPUT);
        // analysed as one type, factorised as another; another pattern
        EXPECT_EQ(h.call(PHASE_ANALYSE, TYPE_SPD, &spd), 0);
        EXPECT_EQ(h.call(PHASE_FACTORISE, TYPE_SYMMETRIC_INDEFINITE, &spd), ERR_INPUT);
        fx::Dense diag(9);
        for (int i = 1; i <= 9; ++i) diag(i, i) = 2.0;
        const CSR_MATRIX other = fx::to_csr(diag, true);  // same order, another pattern
        EXPECT_EQ(h.call(PHASE_FACTORISE, TYPE_SPD, &other), ERR_INPUT);
        EXPECT_EQ(h.call(PHASE_FACTORISE, TYPE_SPD, &spd), 0);
        const CSR_MATRIX bigger = fx::to_csr(fx::grid_laplacian(4, 0.0), true);
        EXPECT_EQ(h.call(PHASE_FACTORISE, TYPE_SPD, &bigger), ERR_INPUT);
        EXPECT_EQ(h.call(PHASE_SOLVE, TYPE_SPD, &bigger, b.data(), x.data()), ERR_INPUT);
    }
    // Broken patterns, 2 x 2 (1-based arrays).
    struct Bad { const char* what; int type; std::vector<int> ia, ja; };
    const std::vector<Bad> bad = {
        {"first row start not 1", TYPE_STRUCTURALLY_SYMMETRIC, {2, 3, 4}, {1, 1, 2}},
        {"row starts decreasing", TYPE_STRUCTURALLY_SYMMETRIC, {1, 3, 2}, {1, 2, 2}},
        {"column beyond n", TYPE_STRUCTURALLY_SYMMETRIC, {1, 2, 3}, {1, 3}},
        {"column 0", TYPE_STRUCTURALLY_SYMMETRIC, {1, 2, 3}, {0, 2}},
        {"columns not increasing", TYPE_STRUCTURALLY_SYMMETRIC, {1, 3, 4}, {2, 1, 2}},
        {"repeated column", TYPE_STRUCTURALLY_SYMMETRIC, {1, 3, 4}, {1, 1, 2}},
        {"entry below the diagonal", TYPE_SPD, {1, 2, 4}, {1, 1, 2}},
        {"entry below the diagonal", TYPE_SYMMETRIC_INDEFINITE, {1, 2, 4}, {1, 1, 2}},
    };
    const std::vector<double> a{4.0, 1.0, 4.0};
    for (const Bad& c : bad) {
        Handle h;
        EXPECT_EQ(h.call_raw(PHASE_ANALYSE, c.type, 2, a.data(), c.ia.data(), c.ja.data()), ERR_INPUT) << c.what;
    }
}

TEST(SparseDirect, EmptySystemIsTrivialAndReleaseFreesEverything) {
    const long objects_before = live_objects();
    CSR_MATRIX empty;
    mat_ops::INIT_CSR(empty, 0);
    for (int type : {TYPE_SPD, TYPE_SYMMETRIC_INDEFINITE, TYPE_STRUCTURALLY_SYMMETRIC}) {
        Handle h;
        h.iparm[17] = -1;
        double b = 1.0, x = 7.0;
        for (int phase : {PHASE_ANALYSE, PHASE_FACTORISE, PHASE_SOLVE, PHASE_ANALYSE_FACTORISE, PHASE_SOLVE,
                          PHASE_RELEASE})
            EXPECT_EQ(h.call(phase, type, &empty, &b, &x), 0) << phase;
        EXPECT_EQ(h.iparm[17], 0);
        EXPECT_EQ(x, 7.0);
    }
    // Release after each stage, and a fresh analysis on a released handle.
    const CSR_MATRIX m = fx::to_csr(fx::grid_laplacian(5, 0.0), true);
    Handle h;
    EXPECT_EQ(h.call(PHASE_RELEASE, TYPE_SPD, &m), 0);  // nothing held yet
    for (int type : {TYPE_SPD, TYPE_SYMMETRIC_INDEFINITE}) {
        EXPECT_EQ(h.call(PHASE_ANALYSE, type, &m), 0);
        EXPECT_EQ(live_objects(), objects_before + 1);
        EXPECT_EQ(h.call(PHASE_ANALYSE, type, &m), 0);  // again without release
        EXPECT_EQ(live_objects(), objects_before + 1);
        EXPECT_EQ(h.call(PHASE_FACTORISE, type, &m), 0);
        EXPECT_EQ(h.call(PHASE_RELEASE, type, &m), 0);
        EXPECT_EQ(live_objects(), objects_before);
        for (std::int64_t w : h.pt) EXPECT_EQ(w, 0);
    }
    // A handle of an empty system drops what it held before.
    EXPECT_EQ(h.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &m), 0);
    EXPECT_EQ(h.call(PHASE_ANALYSE, TYPE_SPD, &empty), 0);
    EXPECT_EQ(live_objects(), objects_before);
}

TEST(SparseDirect, LayerPrintsNothing) {
    const CSR_MATRIX spd = fx::to_csr(fx::grid_laplacian(6, 0.0), true);
    const CSR_MATRIX indefinite = fx::to_csr(fx::grid_laplacian(6, -3.3), true);
    const CSR_MATRIX full = fx::to_csr(fx::grid_laplacian(6, 0.0, 0.5), false);
    fx::Dense ones(2);
    ones.a = {1.0, 1.0, 1.0, 1.0};
    const CSR_MATRIX singular = fx::to_csr(ones, false);
    const auto lines = fx::captured_lines([&] {
        Handle h;
        std::vector<double> b(36, 1.0), x(36);
        h.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &spd);
        h.call(PHASE_SOLVE, TYPE_SPD, &spd, b.data(), x.data());
        h.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &indefinite);
        h.call(PHASE_ANALYSE_FACTORISE, TYPE_SYMMETRIC_INDEFINITE, &indefinite);
        h.call(PHASE_SOLVE, TYPE_SYMMETRIC_INDEFINITE, &indefinite, b.data(), x.data());
        h.call(PHASE_ANALYSE_FACTORISE, TYPE_STRUCTURALLY_SYMMETRIC, &full);
        h.call(PHASE_SOLVE, TYPE_STRUCTURALLY_SYMMETRIC, &full, b.data(), x.data());
        h.call(PHASE_ANALYSE_FACTORISE, TYPE_STRUCTURALLY_SYMMETRIC, &singular);
        h.call(13, TYPE_SPD, &spd);
    });
    EXPECT_TRUE(lines.empty());
}

namespace {
long library_allocations = 0;
void* (*library_malloc)(size_t) = nullptr;
void* (*library_calloc)(size_t, size_t) = nullptr;
void* (*library_realloc)(void*, size_t) = nullptr;
void* counting_malloc(size_t n) { ++library_allocations; return library_malloc(n); }
void* counting_calloc(size_t n, size_t s) { ++library_allocations; return library_calloc(n, s); }
void* counting_realloc(void* p, size_t n) { ++library_allocations; return library_realloc(p, n); }
} // namespace

TEST(SparseDirect, RepeatedSolvesAllocateNothing) {
    library_malloc = SuiteSparse_config.malloc_func;
    library_calloc = SuiteSparse_config.calloc_func;
    library_realloc = SuiteSparse_config.realloc_func;
    SuiteSparse_config.malloc_func = counting_malloc;
    SuiteSparse_config.calloc_func = counting_calloc;
    SuiteSparse_config.realloc_func = counting_realloc;
    for (const TypeCase& c : type_cases()) {
        SCOPED_TRACE(c.name);
        const CSR_MATRIX m = fx::to_csr(c.dense, c.upper);
        Handle h;
        ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, c.mtype, &m), 0);
        std::vector<double> b = fx::test_rhs(c.dense.n), x(b.size());
        ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &m, b.data(), x.data()), 0);
        library_allocations = 0;
        for (int rep = 0; rep < 3; ++rep) ASSERT_EQ(h.call(PHASE_SOLVE, c.mtype, &m, b.data(), x.data()), 0);
        EXPECT_EQ(library_allocations, 0);
    }
    SuiteSparse_config.malloc_func = library_malloc;
    SuiteSparse_config.calloc_func = library_calloc;
    SuiteSparse_config.realloc_func = library_realloc;
}

namespace {

// Threads of this process now.
int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Upper triangle of the 5-point Laplacian on a k x k grid (diagonal d), built
// straight into compressed rows (large enough for supernodes of several
// hundred columns), with the extra couplings (p, p + k + 1) of the grid
// points p in `extra`.
CSR_MATRIX grid_upper_csr(int k, double d = 4.0, const std::vector<int>& extra = {}) {
    const int n = k * k;
    CSR_MATRIX m;
    mat_ops::INIT_CSR(m, n, 4 * n);
    mat_ops::CSR_ROW_FILLER rows(m);
    for (int p = 1; p <= n; ++p) {
        std::vector<int> cols = {p};
        std::vector<double> vals = {d};
        if (p % k != 0) { cols.push_back(p + 1); vals.push_back(-1.0); }
        const bool coupled = std::find(extra.begin(), extra.end(), p) != extra.end();
        if (coupled && p % k != 0 && p + k + 1 <= n) { cols.push_back(p + k); vals.push_back(-1.0); cols.push_back(p + k + 1); vals.push_back(-1.0); }
        else if (p + k <= n) { cols.push_back(p + k); vals.push_back(-1.0); }
        rows.set_row(p, cols, vals);
    }
    rows.finish();
    return m;
}

} // namespace

// The libraries' own OpenMP regions run on the calling thread: a large
// factorisation outside any parallel region creates no thread (the run time
// would otherwise start a team for the library and keep it), and the
// caller's OpenMP settings come back unchanged.
TEST(SparseDirect, FactorisationsCreateNoThreads) {
    const CSR_MATRIX m = grid_upper_csr(150);
    std::vector<double> b(static_cast<size_t>(150 * 150), 1.0), x(b.size());
    const int saved = omp_get_max_threads();
    const int levels = omp_get_max_active_levels();
    omp_set_num_threads(8);
    const int before = thread_count();
    {
        Handle h;
        ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &m), 0);
        // The library's own regions ran on this thread alone.  The solve
        // below may open the layer's team, sized by the free cores, so the
        // count is taken before it.
        EXPECT_EQ(thread_count(), before);
        ASSERT_EQ(h.call(PHASE_SOLVE, TYPE_SPD, &m, b.data(), x.data()), 0);
    }
    EXPECT_EQ(omp_get_max_threads(), 8);
    EXPECT_EQ(omp_get_max_active_levels(), levels);
    omp_set_num_threads(saved);
    // The grid is symmetric under reflection, and so is the solution.
    EXPECT_NEAR(x[0], x[b.size() - 1], 1e-12);
}

namespace {

// Upper triangle of the 7-point Laplacian on a k x k x k grid, diagonal d;
// with `shuffled` the grid points are numbered in a scrambled order.
CSR_MATRIX cube_upper_csr(int k, double d, bool shuffled = false) {
    const int n = k * k * k;
    std::vector<int> label(static_cast<size_t>(n));
    for (int p = 0; p < n; ++p) label[static_cast<size_t>(p)] = p + 1;
    if (shuffled)
        for (int p = n - 1; p > 0; --p) std::swap(label[static_cast<size_t>(p)], label[static_cast<size_t>((p * 7919L) % (p + 1))]);
    std::vector<std::vector<int>> upper(static_cast<size_t>(n) + 1);
    for (int p = 0; p < n; ++p) {
        const int i = p % k, j = p / k % k, l = p / (k * k);
        const int a = label[static_cast<size_t>(p)];
        upper[static_cast<size_t>(a)].push_back(a);
        for (const int q : {i + 1 < k ? p + 1 : -1, j + 1 < k ? p + k : -1, l + 1 < k ? p + k * k : -1}) {
            if (q < 0) continue;
            const int b = label[static_cast<size_t>(q)];
            upper[static_cast<size_t>(std::min(a, b))].push_back(std::max(a, b));
        }
    }
    CSR_MATRIX m;
    mat_ops::INIT_CSR(m, n, 4 * n);
    mat_ops::CSR_ROW_FILLER rows(m);
    for (int r = 1; r <= n; ++r) {
        auto& cols = upper[static_cast<size_t>(r)];
        std::sort(cols.begin(), cols.end());
        std::vector<double> vals(cols.size(), -1.0);
        vals[0] = d;
        rows.set_row(r, cols, vals);
    }
    rows.finish();
    return m;
}

} // namespace

// The layer's nested-dissection ordering (several separators tried per
// level) gives a 3D factor smaller than CHOLMOD's own nested-dissection
// ordering of the same matrix, solves the system, and orders a second
// matrix of the same pattern (other values) the same way.
TEST(SparseDirect, NestedDissectionOrderingOfA3DGrid) {
    const int k = 18, n = k * k * k;
    const CSR_MATRIX m = cube_upper_csr(k, 6.1);
    Handle h;
    ASSERT_EQ(h.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &m), 0);
    const int entries = h.iparm[17];

    // CHOLMOD's ordering of the lower triangle (the compressed rows of the
    // upper triangle read as columns).
    std::vector<int> p(static_cast<size_t>(n) + 1), i(static_cast<size_t>(m.ROWINDEX(n + 1) - 1));
    for (int r = 0; r <= n; ++r) p[static_cast<size_t>(r)] = m.ROWINDEX(r + 1) - 1;
    for (size_t q = 0; q < i.size(); ++q) i[q] = m.COL(static_cast<long>(q) + 1) - 1;
    cholmod_sparse s{};
    s.nrow = s.ncol = static_cast<size_t>(n);
    s.nzmax = i.size();
    s.p = p.data();
    s.i = i.data();
    s.stype = -1;
    s.itype = CHOLMOD_INT;
    s.xtype = CHOLMOD_PATTERN;
    s.dtype = CHOLMOD_DOUBLE;
    s.sorted = 1;
    s.packed = 1;
    cholmod_common cc;
    cholmod_start(&cc);
    cc.print = 0;
    cc.nmethods = 1;
    cc.method[0].ordering = CHOLMOD_METIS;
    cc.postorder = 1;
    cholmod_factor* L = cholmod_analyze(&s, &cc);
    ASSERT_NE(L, nullptr);
    const double library = cc.lnz;
    cholmod_free_factor(&L, &cc);
    cholmod_finish(&cc);
    EXPECT_LT(entries, library);

    std::vector<double> b(static_cast<size_t>(n)), x(b.size());
    for (int r = 0; r < n; ++r) b[static_cast<size_t>(r)] = std::sin(0.1 * r) + 1.0;
    ASSERT_EQ(h.call(PHASE_SOLVE, TYPE_SPD, &m, b.data(), x.data()), 0);
    // Residual of A x = b from the upper triangle.
    std::vector<double> ax(b.size(), 0.0);
    for (int r = 1; r <= n; ++r)
        for (int q = m.ROWINDEX(r); q < m.ROWINDEX(r + 1); ++q) {
            const int c = m.COL(q);
            ax[static_cast<size_t>(r - 1)] += m.VAL(q) * x[static_cast<size_t>(c - 1)];
            if (c != r) ax[static_cast<size_t>(c - 1)] += m.VAL(q) * x[static_cast<size_t>(r - 1)];
        }
    double res = 0.0;
    for (int r = 0; r < n; ++r) res = std::max(res, std::fabs(ax[static_cast<size_t>(r)] - b[static_cast<size_t>(r)]));
    EXPECT_LE(res, 1e-12);

    const CSR_MATRIX shifted = cube_upper_csr(k, 6.6);
    Handle other;
    ASSERT_EQ(other.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &shifted), 0);
    EXPECT_EQ(other.iparm[17], entries);

    // The same grid numbered otherwise: as many rows and entries, another
    // pattern, which the kept ordering would fill badly; it is ordered
    // afresh, to a factor of about the same size.
    const CSR_MATRIX scrambled = cube_upper_csr(k, 6.1, true);
    ASSERT_EQ(scrambled.ROWINDEX(n + 1), m.ROWINDEX(n + 1));
    Handle third;
    ASSERT_EQ(third.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &scrambled), 0);
    EXPECT_LE(third.iparm[17], 1.1 * entries);
}

namespace {

int factor_entries_of(const CSR_MATRIX& m) {
    Handle h;
    EXPECT_EQ(h.call(PHASE_ANALYSE_FACTORISE, TYPE_SPD, &m), 0);
    return h.iparm[17];
}

} // namespace

// Systems analysed side by side (fields factorised on a team) come in an
// order that depends on the threads' timing, so a pattern's ordering may
// not depend on the patterns analysed before it: a nearly equal pattern
// analysed first does not lend it its ordering, and it gets the factor it
// gets alone.
TEST(SparseDirect, SideBySideAnalysesGiveEveryPatternItsOwnOrdering) {
    const int k = 37;
    std::vector<int> extra;
    for (int p = 3 * k + 5; p < k * k - k; p += 97) extra.push_back(p);
    const CSR_MATRIX plain = grid_upper_csr(k, 6.5);
    const CSR_MATRIX coupled = grid_upper_csr(k, 6.5, extra);
    const CSR_MATRIX coupled_again = grid_upper_csr(k, 6.7, extra);
    // Patterns of other orders push the coupled one out of the kept orderings.
    auto other_patterns = [] {
        for (int other = 20; other < 25; ++other) factor_entries_of(grid_upper_csr(other, 6.5));
    };
    const side_by_side_analyses side_by_side;
    const int alone = factor_entries_of(coupled);
    other_patterns();
    factor_entries_of(plain);
    EXPECT_EQ(factor_entries_of(coupled_again), alone);
}
