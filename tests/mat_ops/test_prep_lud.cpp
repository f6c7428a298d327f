// Solver preparation with its fallback chain and reports, and the error
// report routine; with the real solver layer and with a scripted one.
#include <gtest/gtest.h>

#include <omp.h>
#include <cstdint>
#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/parameters.hpp"
#include "fixtures.hpp"
#include "operators/element_setup.hpp"
#include "operators/mat_ops.hpp"
#include "platform/sparse_direct.hpp"

using namespace mat_ops;

namespace {

const std::string TYPE_SPD_LINE = "         PARDISO - Symmetric positive-definite factorisation.";
const std::string TYPE_INDEF_LINE = "         PARDISO - Symmetric indefinite factorisation.";
const std::string TYPE_STRUCT_LINE = "         PARDISO - Symmetric structure factorisation.";
// Printed when the positive-definite analysis fails; the preparation then goes on with the
// indefinite type.
const std::string LINE_A =
    "     Failure in POSITIVE-DEFINITE analysis & symbolic factorization: Attempting INDEFINITE...";
// Ends the program. Indefinite analysis is the last option for the ordering, whether it was
// reached after a failed analysis or a failed factorisation.
const std::string LINE_C =
    "     Error! Failure of INDEFINITE SYMMETRIC analysis & symbolic factorization. Program terminating.";
const std::string LINE_D = "     Error! Failure in numerical factorization.";
// Follows LINE_D when the positive-definite analysis succeeded but its numerical phase failed: one
// more attempt, as indefinite, is left.
const std::string LINE_E = "            Attempting a last-ditch INDEFINITE SYMMETRIC matrix facotrization...";
// The numerical phase of that last attempt failed too, and the program ends.
const std::string LINE_F =
    "     Error! Failure of INDEFINITE SYMMETRIC numerical factorization. Program terminating.";
// Used when the indefinite type was already chosen after a failed analysis and its numerical phase
// then fails, so no other type is left to try.
const std::string LINE_G = "     Error! Failure of ALL factorization options. Program terminating.";
// Structurally symmetric matrices have no fallback: one failure ends the program.
const std::string LINE_H =
    "     Error! Failure of structurally symmetric matrix solver preparation. Program terminating.";
// Lines for solver codes are printed before the line that says what the preparation does about
// them.
const std::string CODE_4 =
    "    PARDISO error -4: Zero pivot - numerical factorisation or iterative refinement problem";
const std::string CODE_3 = "    PARDISO error -3: Reordering problem";

// Stops at the bracket, so tests with the real solver can check the count without fixing the
// rounded percentages behind it.
std::string fill_prefix(int f) { return "         LU factors have " + std::to_string(f) + " non-zeroes ("; }

// ---- scripted solver: returns the next scripted code, records each call ---------
struct Call {
    // What the tests compare about a call: phase, matrix type, and IPARM(21) as it was when the
    // call was made.
    int phase, mtype, iparm21;
    bool operator==(const Call&) const = default;
};
// Shared state at file level, because the scripted solver is a plain function and cannot capture
// anything. The fixture clears it before each test.
std::vector<Call> calls;
std::vector<int> script;          // codes for successive calls (0 when exhausted)
int scripted_factor_entries = 0;  // written to IPARM(18) by successful 12 / 22
// A copy of all 64 settings per call. The handle's own array changes between calls, so a pointer
// would show only the final state.
std::vector<std::vector<int>> iparm_seen;

// Takes the same arguments as the real entry point but ignores the matrix and the vectors, so
// matrices without entries will do.
void scripted(std::int64_t*, const int&, const int&, const int& mtype, const int& phase, const int&,
              const double*, const int*, const int*, int*, const int&, int* iparm, const int&, double*,
              double*, int& error) {
    // The number of earlier calls is the index into the script, so it has to be taken before this
    // call is recorded.
    const size_t k = calls.size();
    calls.push_back({phase, mtype, iparm[20]});
    iparm_seen.emplace_back(iparm, iparm + 64);
    // Release calls use up a code as well. In {-3, 0, -2} the analysis fails, the 0 belongs to the
    // release, and the indefinite analysis gets -2.
    error = k < script.size() ? script[k] : 0;
    // Like a real factorisation, only a successful one reports its size; iparm[17] is IPARM(18)
    // counted from 0.
    if (error == 0 && (phase == 12 || phase == 22)) iparm[17] = scripted_factor_entries;
}

class ScriptedSolver : public testing::Test {
protected:
    // Replaces the solver for the whole program, so real handles should not be in use while such a
    // test runs.
    void SetUp() override {
        calls.clear();
        script.clear();
        iparm_seen.clear();
        scripted_factor_entries = 123;
        sparse_direct::solver_entry = &scripted;
    }
    // Puts the real layer back; without this, later tests that compare solutions would run against
    // the script.
    void TearDown() override { sparse_direct::solver_entry = &sparse_direct::run_phase; }
};

// 3 x 3 grid points give 9 unknowns, the row count behind the fill percentages expected below.
CSR_MATRIX small_spd() { return fx::to_csr(fx::grid_laplacian(3, 0.0), true); }

// Solves with a prepared handle as the condensed solves do (phase 33).
std::vector<double> solve_with(SOLVER_HANDLE& h, const CSR_MATRIX& m, std::vector<double> b) {
    std::vector<double> x(b.size(), 0.0);
    int error = 0, perm = 0;
    const int one = 1, phase = 33;
    sparse_direct::solver_entry(h.PT.data(), h.MAXFCT, h.MNUM, h.MTYPE, phase, h.N, m.VAL.data(),
                                m.ROWINDEX.data(), m.COL.data(), &perm, one, h.IPARM.data(), h.MSGLVL,
                                b.data(), x.data(), error);
    EXPECT_EQ(error, 0);
    return x;
}

void release(SOLVER_HANDLE& h) {
    // A handle that was never prepared holds nothing to free and has no PT array to pass on.
    if (!h.PT.is_allocated()) return;
    int error = 0, perm = 0;
    const int phase = 0;
    double d = 0.0;
    // Phase 0 frees the factorisation. It needs the handle and its matrix type but no entries,
    // hence the null arrays.
    sparse_direct::solver_entry(h.PT.data(), h.MAXFCT, h.MNUM, h.MTYPE, phase, h.N, nullptr, nullptr, nullptr,
                                &perm, h.NRHS, h.IPARM.data(), h.MSGLVL, &d, &d, error);
}

} // namespace

// ---- with the real layer ----------------------------------------------------------

TEST(PrepLudCsr, PositiveDefiniteMatrix) {
    const fx::Dense d = fx::grid_laplacian(12, 0.0);
    const CSR_MATRIX m = fx::to_csr(d, true);
    SOLVER_HANDLE h;
    const auto lines = fx::captured_lines([&] { PREP_LUD_CSR(h, m, true); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], TYPE_SPD_LINE);
    // rfind with position 0 tests whether the line starts with the prefix. The count comes from
    // the handle, so the printed number and IPARM(18) must agree.
    EXPECT_EQ(lines[1].rfind(fill_prefix(h.IPARM(18)), 0), 0u) << lines[1];
    EXPECT_GT(h.IPARM(18), 0);
    EXPECT_EQ(h.MTYPE, 2);
    EXPECT_EQ(h.IPARM(21), 0);
    // 12 * 12 grid points give 144 unknowns.
    EXPECT_EQ(h.N, 144);
    EXPECT_EQ(h.PT.size(), 64);
    EXPECT_EQ(h.IPARM.size(), 64);
    EXPECT_EQ(std::tie(h.MAXFCT, h.MNUM, h.NRHS, h.MSGLVL), std::make_tuple(1, 1, 1, 0));
    const std::vector<double> b = fx::test_rhs(d.n);
    // The factorisation is judged by its solution, compared with a dense solve of the same system.
    EXPECT_LT(fx::rel_diff(solve_with(h, m, b), fx::dense_solve(d, b)), 1e-10);
    release(h);
}

TEST(PrepLudCsr, IndefiniteMatrixTakesTheLastDitchFactorisation) {
    // The shift of -3.3 makes the matrix indefinite. Its ordering still succeeds, and the failure
    // comes in the numerical phase with code -4.
    const fx::Dense d = fx::grid_laplacian(10, -3.3);
    const CSR_MATRIX m = fx::to_csr(d, true);
    SOLVER_HANDLE h;
    const auto lines = fx::captured_lines([&] { PREP_LUD_CSR(h, m, true); });
    // Five lines: solver code, failure, announcement of the new attempt, then the type line and
    // the fill line of the attempt that worked.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], CODE_4);
    EXPECT_EQ(lines[1], LINE_D);
    EXPECT_EQ(lines[2], LINE_E);
    EXPECT_EQ(lines[3], TYPE_INDEF_LINE);
    EXPECT_EQ(lines[4].rfind(fill_prefix(h.IPARM(18)), 0), 0u) << lines[4];
    EXPECT_EQ(h.MTYPE, -2);
    // Stays 0 on this route. After a failed analysis the indefinite type is used with 1, as the
    // scripted cases show.
    EXPECT_EQ(h.IPARM(21), 0);
    const std::vector<double> b = fx::test_rhs(d.n);
    EXPECT_LT(fx::rel_diff(solve_with(h, m, b), fx::dense_solve(d, b)), 1e-10);
    release(h);
}

// A matrix that gives its entries up to its factorisation: gone after a
// positive-definite one, back for the fallback when that fails.
TEST(PrepLudCsr, ReleasingMatrixGoesOrComesBackForTheFallback) {
    for (const double shift : {0.0, -3.3}) {
        SCOPED_TRACE(shift);
        const fx::Dense d = fx::grid_laplacian(12, shift);
        // Keeps the entries for the reference preparation and for solving after m has given up its
        // own.
        const CSR_MATRIX original = fx::to_csr(d, true);
        CSR_MATRIX m = fx::to_csr(d, true);
        SOLVER_HANDLE h, reference;
        const auto lines = fx::captured_lines([&] { mat_ops::prep_lud_csr_releasing(h, m); });
        const auto reference_lines = fx::captured_lines([&] { PREP_LUD_CSR(reference, original, true); });
        // Giving up the entries must not alter the reports: both preparations print the same
        // lines.
        EXPECT_EQ(lines, reference_lines);
        EXPECT_EQ(h.MTYPE, reference.MTYPE);
        EXPECT_EQ(h.IPARM(18), reference.IPARM(18));
        // The row starts remain in either case, so the row count is still known afterwards.
        EXPECT_EQ(m.ROWINDEX.size(), original.ROWINDEX.size());
        const bool cholesky = shift == 0.0;
        EXPECT_EQ(m.VAL.is_allocated(), !cholesky);
        if (!cholesky) {
            EXPECT_TRUE(std::equal(m.VAL.begin(), m.VAL.end(), original.VAL.begin(), original.VAL.end()));
            EXPECT_TRUE(std::equal(m.COL.begin(), m.COL.end(), original.COL.begin(), original.COL.end()));
        }
        const std::vector<double> b = fx::test_rhs(d.n);
        // Compared exactly, since both handles must hold the same factorisation. The indefinite
        // case solves with m itself and so also uses the restored entries.
        EXPECT_EQ(solve_with(h, cholesky ? original : m, b), solve_with(reference, original, b));
        release(h);
        release(reference);
    }
}

TEST(PrepLudCsr, BorderedNeumannMatrixAsStructurallySymmetric) {
    const fx::Dense d = fx::bordered_neumann(10);
    const CSR_MATRIX m = fx::to_csr(d, false);
    // A missing flag and an explicit false have to take the same path.
    for (std::optional<bool> pos_def : {std::optional<bool>{}, std::optional<bool>{false}}) {
        SOLVER_HANDLE h;
        const auto lines = fx::captured_lines([&] { PREP_LUD_CSR(h, m, pos_def); });
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], TYPE_STRUCT_LINE);
        EXPECT_EQ(lines[1].rfind(fill_prefix(h.IPARM(18)), 0), 0u) << lines[1];
        EXPECT_EQ(h.MTYPE, 1);
        const std::vector<double> b = fx::test_rhs(d.n);
        EXPECT_LT(fx::rel_diff(solve_with(h, m, b), fx::dense_solve(d, b)), 1e-10);
        release(h);
    }
}

TEST(PrepLudCsr, RepreparingReleasesTheEarlierFactorisation) {
    // Counts are compared with this value, so objects still alive from elsewhere do not disturb
    // the test.
    const long before = sparse_direct::live_objects();
    const fx::Dense d1 = fx::grid_laplacian(6, 0.0), d2 = fx::grid_laplacian(7, 0.5, 0.3);
    const CSR_MATRIX m1 = fx::to_csr(d1, true), m2 = fx::to_csr(d2, false);
    SOLVER_HANDLE h;
    fx::captured_lines([&] { PREP_LUD_CSR(h, m1, true); });
    EXPECT_EQ(sparse_direct::live_objects(), before + 1);
    // Prepares the same handle again without releasing it. The count must stay at one object, so
    // the first factorisation has been freed on the way.
    fx::captured_lines([&] { PREP_LUD_CSR(h, m2); });
    EXPECT_EQ(sparse_direct::live_objects(), before + 1);
    // 7 * 7 = 49 unknowns: the handle now describes the second matrix.
    EXPECT_EQ(h.N, 49);
    const std::vector<double> b = fx::test_rhs(d2.n);
    EXPECT_LT(fx::rel_diff(solve_with(h, m2, b), fx::dense_solve(d2, b)), 1e-10);
    release(h);
    EXPECT_EQ(sparse_direct::live_objects(), before);
}

TEST(PrepLudCsr, EmptyMatrixIsPrepared) {
    CSR_MATRIX m;
    INIT_CSR(m, 0);
    SOLVER_HANDLE h;
    const auto lines = fx::captured_lines([&] { PREP_LUD_CSR(h, m, true); });
    // With no rows, percentage and average would both divide by zero; the report gives 0.0 for
    // each instead.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         TYPE_SPD_LINE, "         LU factors have 0 non-zeroes (0.0% filled); 0.0 cells per row."}));
    EXPECT_EQ(h.N, 0);
    std::vector<double> none;
    EXPECT_TRUE(solve_with(h, m, none).empty());
}

// Several fields are prepared and solved at the same time, one handle each.
TEST(PrepLudCsr, ConcurrentHandlesMatchSerial) {
    const int fields = 8;
    std::vector<fx::Dense> dense;
    std::vector<CSR_MATRIX> mats(fields);
    std::vector<bool> pos_def;
    for (int f = 0; f < fields; ++f) {
        // Fields 2 and 5 are structurally symmetric and the other six positive definite, so both
        // paths run at the same time.
        const bool spd = f % 3 != 2;
        // Grid sizes run from 14 to 21, so no two fields share a matrix and a mix-up of handles
        // would show in the results.
        dense.push_back(spd ? fx::grid_laplacian(14 + f, 0.1 * f) : fx::grid_laplacian(14 + f, 0.2, 0.3));
        mats[static_cast<size_t>(f)] = fx::to_csr(dense.back(), spd);
        pos_def.push_back(spd);
    }
    // Runs on several threads at once: it only reads the matrices and flags, and writes through
    // the handle it is given.
    auto prepare_and_solve = [&](int f, SOLVER_HANDLE& h) {
        PREP_LUD_CSR(h, mats[static_cast<size_t>(f)], pos_def[static_cast<size_t>(f)]);
        std::vector<double> x;
        for (int rep = 0; rep < 5; ++rep) x = solve_with(h, mats[static_cast<size_t>(f)], fx::test_rhs(dense[static_cast<size_t>(f)].n));
        return x;
    };
    std::vector<SOLVER_HANDLE> serial_h(fields), parallel_h(fields);
    std::vector<std::vector<double>> serial(fields), parallel(fields);
    // The serial pass comes first and provides the reference for the parallel one.
    fx::captured_lines([&] {
        for (int f = 0; f < fields; ++f) serial[static_cast<size_t>(f)] = prepare_and_solve(f, serial_h[static_cast<size_t>(f)]);
    });
    const auto lines = fx::captured_lines([&] {
#pragma omp parallel for num_threads(8) schedule(static, 1)
        for (int f = 0; f < fields; ++f) parallel[static_cast<size_t>(f)] = prepare_and_solve(f, parallel_h[static_cast<size_t>(f)]);
    });
    for (int f = 0; f < fields; ++f) {
        EXPECT_EQ(parallel_h[static_cast<size_t>(f)].IPARM(18), serial_h[static_cast<size_t>(f)].IPARM(18)) << f;
        // Exact equality: preparing other fields at the same time must not change a single bit.
        EXPECT_EQ(parallel[static_cast<size_t>(f)], serial[static_cast<size_t>(f)]) << f;
        EXPECT_LT(fx::rel_diff(serial[static_cast<size_t>(f)],
                               fx::dense_solve(dense[static_cast<size_t>(f)], fx::test_rhs(dense[static_cast<size_t>(f)].n))),
                  1e-10);
        release(serial_h[static_cast<size_t>(f)]);
        release(parallel_h[static_cast<size_t>(f)]);
    }
    // Sixteen whole lines: one type line and one fill line per field.
    ASSERT_EQ(lines.size(), 2u * fields);
    int type_lines = 0;
    for (const std::string& l : lines) {
        if (l == TYPE_SPD_LINE || l == TYPE_STRUCT_LINE) {
            ++type_lines;
        } else {
            EXPECT_EQ(l.rfind("         LU factors have ", 0), 0u) << l;
            // 15 is the length of the ending compared here. A line cut or mixed by another thread
            // would lack it or fail the prefix check.
            EXPECT_EQ(l.substr(l.size() - 15), " cells per row.") << l;
        }
    }
    EXPECT_EQ(type_lines, fields);
}

// A matrix equal to a prepared one shares its factorisation: the same report,
// both handles solve at the same time and stay independent afterwards.
TEST(PrepLudCsr, EqualMatricesShareOneFactorisation) {
    const fx::Dense d = fx::grid_laplacian(30, 0.2);
    const CSR_MATRIX u = fx::to_csr(d, true);
    CSR_MATRIX v = fx::to_csr(d, true);
    const long objects = sparse_direct::live_objects();
    SOLVER_HANDLE hu, hv;
    const auto prepared = fx::captured_lines([&] { PREP_LUD_CSR(hu, u, true); });
    bool shared = false;
    // The comparison comes first, and && skips the sharing call when the matrices differ: sharing
    // takes equality as given.
    const auto lines = fx::captured_lines([&] { shared = SAME_CSR(v, u) && SHARE_EQUAL_LUD_CSR(hv, v, hu); });
    ASSERT_TRUE(shared);
    EXPECT_EQ(lines, prepared);
    EXPECT_EQ(hv.N, hu.N);
    EXPECT_EQ(hv.MTYPE, sparse_direct::TYPE_SPD);
    // Two handles count as two objects even though they share one factorisation.
    EXPECT_EQ(sparse_direct::live_objects(), objects + 2);

    const std::vector<double> b = fx::test_rhs(d.n);
    const std::vector<double> reference = fx::dense_solve(d, b);
    // Eight solves, even ones through hu and odd ones through hv. With two threads and chunks of
    // one, each thread stays on its own handle.
    std::vector<std::vector<double>> x(8);
    // One thread per handle.
#pragma omp parallel for num_threads(2) schedule(static, 1)
    for (int k = 0; k < 8; ++k) x[static_cast<size_t>(k)] = solve_with(k % 2 ? hv : hu, k % 2 ? v : u, b);
    for (const auto& xk : x) EXPECT_EQ(xk, x[0]);
    EXPECT_LT(fx::rel_diff(x[0], reference), 1e-10);

    // New values through v's handle: v's own factorisation, u's unchanged.
    for (long k = 1; k <= v.VAL.size(); ++k) v.VAL(k) *= 2.0;
    int error = 0, perm = 0;
    // Only the numerical phase is repeated. The pattern of v has not changed, so the shared
    // analysis still applies.
    const int phase = sparse_direct::PHASE_FACTORISE;
    double dummy = 0.0;
    sparse_direct::solver_entry(hv.PT.data(), hv.MAXFCT, hv.MNUM, hv.MTYPE, phase, hv.N, v.VAL.data(),
                                v.ROWINDEX.data(), v.COL.data(), &perm, 1, hv.IPARM.data(), 0, &dummy, &dummy, error);
    ASSERT_EQ(error, 0);
    // u's solution is the same to the last bit, so the new factorisation did not overwrite the
    // shared one.
    EXPECT_EQ(solve_with(hu, u, b), x[0]);
    std::vector<double> half = x[0];
    // Doubling the matrix halves the solution for the same right-hand side.
    for (double& value : half) value *= 0.5;
    EXPECT_LT(fx::rel_diff(solve_with(hv, v, b), half), 1e-12);
    // Released in either order, each handle solves alone.
    release(hu);
    // hv must not depend on hu any more, although its analysis came from there.
    EXPECT_LT(fx::rel_diff(solve_with(hv, v, b), half), 1e-12);
    release(hv);
    EXPECT_EQ(sparse_direct::live_objects(), objects);
}

TEST(PrepLudCsr, OnlyEqualPositiveDefiniteMatricesShare) {
    const fx::Dense d = fx::grid_laplacian(6, 0.2);
    const CSR_MATRIX u = fx::to_csr(d, true);
    CSR_MATRIX other = fx::to_csr(d, true);
    // One changed value, by about the size of a rounding error, is enough: equality means exact
    // equality, not a tolerance.
    other.VAL(other.VAL.size()) += 1e-15;
    const CSR_MATRIX smaller = fx::to_csr(fx::grid_laplacian(5, 0.2), true);
    // This matrix is compared with itself below, so it passes SAME_CSR. The refusal has to come
    // from its handle, which is not positive definite.
    const CSR_MATRIX full = fx::to_csr(d, false);
    SOLVER_HANDLE hu, hf, h;
    fx::captured_lines([&] {
        PREP_LUD_CSR(hu, u, true);
        PREP_LUD_CSR(hf, full);
    });
    using Case = std::tuple<const CSR_MATRIX*, const SOLVER_HANDLE*, const CSR_MATRIX*>;
    for (const Case& c : {Case{&other, &hu, &u}, Case{&smaller, &hu, &u}, Case{&full, &hf, &full}}) {
        const auto [matrix, twin, twin_matrix] = c;
        bool shared = true;
        const auto lines = fx::captured_lines([&, matrix = matrix, twin = twin, twin_matrix = twin_matrix] {
            shared = SAME_CSR(*matrix, *twin_matrix) && SHARE_EQUAL_LUD_CSR(h, *matrix, *twin);
        });
        EXPECT_FALSE(shared);
        EXPECT_TRUE(lines.empty());
        // A refused share leaves the target handle untouched, which is why one handle serves for
        // all three cases.
        EXPECT_FALSE(h.PT.is_allocated());
    }
    release(hu);
    release(hf);
}

// u's factorisation serves v where v's matrix equals u's; an equal matrix
// gives up its entries first when factorised values are released anyway, a
// different one (w) is factorised on its own; u and w give theirs up to
// their factorisations then.
TEST(FactoriseSharingU, EqualMatricesShareAndGiveUpTheirEntriesFirst) {
    const fx::Dense d = fx::grid_laplacian(12, 0.2), dw = fx::grid_laplacian(12, 0.3);
    const std::vector<double> b = fx::test_rhs(d.n);
    for (const bool releasing : {true, false}) {
        SCOPED_TRACE(releasing ? "values released" : "values kept");
        CSR_MATRIX u = fx::to_csr(d, true), v = fx::to_csr(d, true), w = fx::to_csr(dw, true);
        // A copy that keeps its entries, for solving after u and v may have given up theirs.
        const CSR_MATRIX kept_u = fx::to_csr(d, true);
        const long objects = sparse_direct::live_objects();
        SOLVER_HANDLE hu, hv, hw;
        // Held back and printed just before w's own report, so that text about w stays together.
        std::vector<std::string> w_lines = {"(w assembled)"};
        std::vector<std::string> lines;
        {
            // The scope object switches the releasing on for as long as it lives. The optional
            // leaves it out in the second round, and the block ends it before the solves.
            std::optional<element::SolvedMatricesReleased> scope;
            if (releasing) scope.emplace();
            lines = fx::captured_lines([&] {
                element::FACTORISE_SHARING_U(hu, u, {{&hv, &v}, {&hw, &w, &w_lines}});
            });
        }
        EXPECT_EQ(v.VAL.is_allocated(), !releasing);
        EXPECT_EQ(v.COL.is_allocated(), !releasing);
        EXPECT_EQ(v.ROWINDEX.size(), u.ROWINDEX.size());
        // u's own went to its factorisation, before the numeric phase.
        EXPECT_EQ(u.VAL.is_allocated(), !releasing);
        EXPECT_EQ(u.COL.is_allocated(), !releasing);
        EXPECT_EQ(w.VAL.is_allocated(), !releasing);
        EXPECT_EQ(sparse_direct::live_objects(), objects + 3);
        // u's lines, v's share (the same two lines), then w's held line before its own.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[0], TYPE_SPD_LINE);
        EXPECT_EQ(lines[2], TYPE_SPD_LINE);
        EXPECT_EQ(lines[3], lines[1]);
        EXPECT_EQ(lines[4], "(w assembled)");
        EXPECT_EQ(lines[5], TYPE_SPD_LINE);
        const std::vector<double> x = solve_with(hu, kept_u, b);
        EXPECT_LT(fx::rel_diff(x, fx::dense_solve(d, b)), 1e-10);
        // v solves through u's factorisation, so the results are identical and not merely close.
        EXPECT_EQ(solve_with(hv, kept_u, b), x);
        EXPECT_LT(fx::rel_diff(solve_with(hw, w, b), fx::dense_solve(dw, b)), 1e-10);
        release(hu);
        release(hv);
        release(hw);
        EXPECT_EQ(sparse_direct::live_objects(), objects);
    }
}

// ---- with the scripted solver -----------------------------------------------------

TEST_F(ScriptedSolver, SettingsAndPhasesOfEachPath) {
    const CSR_MATRIX m = small_spd();
    struct Case {
        const char* name;
        std::optional<bool> pos_def;
        std::vector<int> codes;
        std::vector<Call> expected;
        int final_mtype;
        int final_iparm21;
    };
    // Reading the second case: the analysis returns -3, the attempt is released with its own type
    // 2, then analysis and factorisation run with type -2 and IPARM(21) = 1. In the third case the
    // failure comes at phase 22 and IPARM(21) stays 0.
    const std::vector<Case> cases = {
        {"positive definite", true, {}, {{11, 2, 0}, {22, 2, 0}}, 2, 0},
        {"analysis fails", true, {-3}, {{11, 2, 0}, {0, 2, 0}, {11, -2, 1}, {22, -2, 1}}, -2, 1},
        {"factorisation fails", true, {0, -4}, {{11, 2, 0}, {22, 2, 0}, {0, 2, 0}, {11, -2, 0}, {22, -2, 0}}, -2, 0},
        {"structurally symmetric", std::nullopt, {}, {{12, 1, 0}}, 1, 0},
        {"structurally symmetric", false, {}, {{12, 1, 0}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is indexed by the number of recorded calls, so without this clear the second
        // case would start in the middle of its codes.
        calls.clear();
        iparm_seen.clear();
        script = c.codes;
        SOLVER_HANDLE h;
        fx::captured_lines([&] { PREP_LUD_CSR(h, m, c.pos_def); });
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(h.MTYPE, c.final_mtype);
        EXPECT_EQ(h.IPARM(21), c.final_iparm21);
        // The value the script wrote must still be in the handle after the preparation.
        EXPECT_EQ(h.IPARM(18), 123);
        // The settings of the first call.
        std::vector<int> expected_iparm(64, 0);
        expected_iparm[0] = 1;
        expected_iparm[1] = 2;
        expected_iparm[2] = parameters::NUM_THREADS;
        expected_iparm[9] = 10;
        expected_iparm[17] = -1;
        EXPECT_EQ(iparm_seen.front(), expected_iparm);
    }
}

TEST_F(ScriptedSolver, AnalysisFailureReport) {
    const CSR_MATRIX m = small_spd();
    script = {-3};
    SOLVER_HANDLE h;
    const auto lines = fx::captured_lines([&] { PREP_LUD_CSR(h, m, true); });
    // 123 entries in a 9 x 9 matrix are 123 / 81 = 151.85 percent, and 123 / 9 = 13.7 per row. The
    // lines appear in the order code, decision, new type, fill.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         CODE_3, LINE_A, TYPE_INDEF_LINE,
                         "         LU factors have 123 non-zeroes (151.85% filled); 13.7 cells per row."}));
}

TEST_F(ScriptedSolver, RepreparingReleasesWithThePreviousType) {
    const CSR_MATRIX m = small_spd();
    SOLVER_HANDLE h;
    script = {0, -4};  // first preparation ends indefinite
    fx::captured_lines([&] { PREP_LUD_CSR(h, m, true); });
    ASSERT_EQ(h.MTYPE, -2);
    // A marker value: it shows below whether the release ran before or after the settings were
    // reset.
    h.IPARM(18) = 77;
    calls.clear();
    iparm_seen.clear();
    script.clear();
    fx::captured_lines([&] { PREP_LUD_CSR(h, m); });
    // The release must carry the type the factorisation was made with, -2, and not the new type 1;
    // so it has to come before the handle is changed.
    EXPECT_EQ(calls, (std::vector<Call>{{0, -2, 0}, {12, 1, 0}}));
    EXPECT_EQ(iparm_seen[0][17], 77);  // the release sees the old settings
    EXPECT_EQ(iparm_seen[1][17], -1);  // the new preparation fresh ones
}

TEST_F(ScriptedSolver, FillLine) {
    struct Case { int n, f; std::string line; };
    // 25000 / 1000^2 is 2.5 percent. In the second case the square of the row count is 10^10,
    // beyond a 32-bit int, so the percentage cannot be formed with one.
    const std::vector<Case> cases = {
        {1000, 25000, "         LU factors have 25000 non-zeroes (2.50% filled); 25.0 cells per row."},
        {100000, 2000000, "         LU factors have 2000000 non-zeroes (0.02% filled); 20.0 cells per row."},
    };
    for (const Case& c : cases) {
        CSR_MATRIX m;
        INIT_CSR(m, c.n);  // the scripted solver does not look at the entries
        scripted_factor_entries = c.f;
        SOLVER_HANDLE h;
        const auto lines = fx::captured_lines([&] { PREP_LUD_CSR(h, m); });
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.line);
    }
}

TEST_F(ScriptedSolver, ThreadCountFollowsTheRunMode) {
    const CSR_MATRIX m = small_spd();
    // These parameters are global, so the count is saved here and the flags are cleared at the
    // end; other tests compare against them.
    const int saved_threads = parameters::NUM_THREADS;
    parameters::NUM_THREADS = 7;
    // The three bits of the mask run through every combination of the flags. Any one of them
    // brings the solver down to a single thread; only mask 0 uses the 7 set above.
    for (int mask = 0; mask < 8; ++mask) {
        parameters::PERT_ACTIVE = mask & 1;
        parameters::FOURIER_ACTIVE = mask & 2;
        parameters::SCALAR_ACTIVE = mask & 4;
        SOLVER_HANDLE h;
        fx::captured_lines([&] { PREP_LUD_CSR(h, m, true); });
        EXPECT_EQ(h.IPARM(3), mask == 0 ? 7 : 1) << mask;
    }
    parameters::PERT_ACTIVE = parameters::FOURIER_ACTIVE = parameters::SCALAR_ACTIVE = false;
    parameters::NUM_THREADS = saved_threads;
}

TEST_F(ScriptedSolver, FatalPaths) {
    const CSR_MATRIX m = small_spd();
    struct Case {
        const char* name;
        std::optional<bool> pos_def;
        std::vector<int> codes;
        std::vector<std::string> lines;
    };
    // In the first case -3 fails the analysis, 0 is its release, 0 the indefinite analysis and -4
    // its numerical phase. A code without a text of its own, such as -20, prints only the closing
    // line.
    const std::vector<Case> cases = {
        {"fails after the indefinite fallback", true, {-3, 0, 0, -4}, {CODE_3, LINE_A, CODE_4, LINE_D, LINE_G}},
        {"indefinite analysis fails", true, {-3, 0, -3}, {CODE_3, LINE_A, CODE_3, LINE_C}},
        {"last-ditch analysis fails", true, {0, -4, 0, -3}, {CODE_4, LINE_D, LINE_E, CODE_3, LINE_C}},
        {"last-ditch factorisation fails", true, {0, -4, 0, 0, -4}, {CODE_4, LINE_D, LINE_E, CODE_4, LINE_F}},
        {"structurally symmetric fails", std::nullopt, {-4}, {CODE_4, LINE_H}},
        {"code outside the table", std::nullopt, {-20}, {LINE_H}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = c.codes;
        // The child's calls are recorded in its own process. The log here stays empty, so each
        // case starts at the first code of its script.
        const fx::ChildResult r = fx::run_in_child([&] {
            SOLVER_HANDLE h;
            PREP_LUD_CSR(h, m, c.pos_def);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines, c.lines);
    }
}

// A stage that runs out of memory (code -2) ends the preparation there, at
// any stage of the chain: no fallback is tried (each takes more), the
// handle lets go of what it holds, nothing is printed and std::bad_alloc
// reaches the caller, which refuses INIT and keeps the run, instead of the
// program stopping.
TEST_F(ScriptedSolver, OutOfMemoryAtAnyStageThrowsAfterReleasing) {
    const CSR_MATRIX m = small_spd();
    struct Case {
        const char* name;
        std::optional<bool> pos_def;
        std::vector<int> codes;
        size_t calls;  // the solver's calls, the closing release included
    };
    // The count is the scripted codes plus one closing release: {0, -4, 0, 0, -2} makes five calls
    // and the release the sixth.
    const std::vector<Case> cases = {
        {"positive-definite analysis", true, {-2}, 2},
        {"positive-definite factorisation", true, {0, -2}, 3},
        {"indefinite analysis after a failed ordering", true, {-3, 0, -2}, 4},
        {"last-ditch indefinite analysis", true, {0, -4, 0, -2}, 5},
        {"last-ditch indefinite factorisation", true, {0, -4, 0, 0, -2}, 6},
        {"structurally symmetric preparation", std::nullopt, {-2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = c.codes;
        calls.clear();
        SOLVER_HANDLE h;
        bool thrown = false;
        const auto lines = fx::captured_lines([&] {
            // Caught inside the lambda, so the capture of the printed lines ends normally and they
            // can be examined.
            try {
                PREP_LUD_CSR(h, m, c.pos_def);
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
        });
        EXPECT_TRUE(thrown);
        ASSERT_EQ(calls.size(), c.calls);
        // The last call has to be the release, or the handle would still hold memory when the
        // exception reaches the caller.
        EXPECT_EQ(calls.back().phase, 0);
        // Lines from earlier failed stages, such as a failed ordering, may be there; what must be
        // absent is a memory message or a notice that the program ends.
        for (const std::string& l : lines) {
            EXPECT_EQ(l.find("Not enough memory"), std::string::npos) << l;
            EXPECT_EQ(l.find("terminating"), std::string::npos) << l;
        }
    }
}

TEST(PardisoErrMsg, Reports) {
    // Code 0 means success: nothing is printed and nothing stops, even with the stop flag set.
    EXPECT_TRUE(fx::captured_lines([] { PARDISO_ERR_MSG(0, true, "     never"); }).empty());
    // -12 has no text of its own, so only the caller's message appears, with one more blank in
    // front.
    EXPECT_EQ(fx::captured_lines([] { PARDISO_ERR_MSG(-12, false, "    message"); }),
              std::vector<std::string>{"     message"});
    // The stop flag and the message can both be left out; the call then prints the text of the
    // code and returns.
    EXPECT_EQ(fx::captured_lines([] { PARDISO_ERR_MSG(-5); }),
              std::vector<std::string>{"    PARDISO error -5: Unclassified internal error (helpful, I know...)"});
    const std::map<int, std::string> texts = {
        {-1, ": Input inconsistent"}, {-6, ": Preordering failed (matrix types 11 & 13 only)"},
        {-7, ": Diagonal matrix problem"}, {-8, ": 32-bit integer overflow error"},
        {-9, ": Not enough memory for out-of-core (OOC) computation"},
        {-10, ": Problems with opening OOC temporary files"},
        {-11, ": Read/write problems with the OOC data file"}};
    for (const auto& [code, text] : texts)
        EXPECT_EQ(fx::captured_lines([code = code] { PARDISO_ERR_MSG(code, false); }),
                  std::vector<std::string>{"    PARDISO error " + std::to_string(code) + text});
    // A positive code has no text either, and without a message nothing is printed.
    EXPECT_TRUE(fx::captured_lines([] { PARDISO_ERR_MSG(3, false); }).empty());

    // With the stop flag a non-zero code ends the process, so this call needs a child.
    const fx::ChildResult r = fx::run_in_child([] { PARDISO_ERR_MSG(-12, true, "    stop here"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, std::vector<std::string>{"     stop here"});
}

// A solver whose factorisations cannot be shared: v, equal to u and already
// without its entries, is factorised from a copy of u's matrix.
TEST_F(ScriptedSolver, AFailedShareFactorisesACopyOfUsMatrix) {
    CSR_MATRIX u = small_spd();
    CSR_MATRIX v = small_spd();
    SOLVER_HANDLE hu, hv;
    {
        // While this object lives, v gives up its entries before sharing is tried; that is the
        // state from which the failed share has to recover.
        const element::SolvedMatricesReleased releasing;
        fx::captured_lines([&] { element::FACTORISE_SHARING_U(hu, u, {{&hv, &v}}); });
    }
    // The entries are back. The checks below show that they equal u's, which is what v's own
    // factorisation needs.
    ASSERT_TRUE(v.VAL.is_allocated());
    ASSERT_EQ(v.VAL.size(), u.VAL.size());
    EXPECT_TRUE(std::equal(u.VAL.begin(), u.VAL.end(), v.VAL.begin()));
    EXPECT_TRUE(std::equal(u.COL.begin(), u.COL.end(), v.COL.begin()));
    // Two complete preparations, u's and then v's, each with analysis and factorisation. The
    // failed share itself adds no call to the solver.
    EXPECT_EQ(calls, (std::vector<Call>{{11, 2, 0}, {22, 2, 0}, {11, 2, 0}, {22, 2, 0}}));
    EXPECT_EQ(hv.MTYPE, 2);
}
