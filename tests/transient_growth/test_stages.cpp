// The stages of the transient-growth solver: energy weights, the pair scan
// with its report, the eigenvalue and gain files with their number form, the
// horizon lists and prefixes, and the fatal stop of a Gram matrix that is not
// positive definite.
#include "svd_fixture.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/parameters.hpp"

namespace {

using svd_test::cplx;
using svd_test::SolverCase;
using svd_test::split_lines;

// Each weight is the square root of a node's mass, the mass being the inverse of the stored
// inverse mass, so that the plain sum of squared weighted entries is the energy. The selection
// flags may only zero weights: the positions of the other components must stay where they are.
TEST_F(SolverCase, WeightsAreRootMassesOfTheSelectedComponents) {
    // Nodes 1..3 of u (inverse masses 1, 0.25, 0.5) at positions 1..3, nodes 1..2 of v at 4..5.
    set_masses({1.0, 4.0, 2.0});
    using namespace arnoldi_stab;
    INDX_HOMOG_IN_V.allocate(2);
    INDX_ARNOLDI_V_REAL.allocate(2);
    element::INV_MG_V.allocate(2);
    for (int i = 1; i <= 2; ++i) {
        // Position 4 belongs to node 2 and position 5 to node 1. With masses 10 and 20 on nodes 1
        // and 2, the weights come out as sqrt(20) and then sqrt(10); code that read the masses in
        // plain node order would swap them.
        INDX_HOMOG_IN_V(i) = 3 - i;   // positions and nodes in step, not in the same order
        INDX_ARNOLDI_V_REAL(i) = 3 + i;
        element::INV_MG_V(i) = 1.0 / (10.0 * i);
    }
    const std::vector<double> all = ENERGY_WEIGHTS(5);
    const std::vector<double> want = {1.0, 2.0, std::sqrt(2.0), std::sqrt(20.0), std::sqrt(10.0)};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(all[i], want[i]) << i;
    parameters::SVD_FIELD_U = false;
    const std::vector<double> v_only = ENERGY_WEIGHTS(5);
    // Roots of masses cannot be negative, so a zero sum means that each of the three weights is
    // zero.
    EXPECT_EQ(v_only[0] + v_only[1] + v_only[2], 0.0);
    EXPECT_DOUBLE_EQ(v_only[3], want[3]);
    parameters::SVD_FIELD_U = true;
    parameters::SVD_FIELD_V = false;
    parameters::SVD_FIELD_S = true;   // no scalar in the run: nothing more is weighted
    const std::vector<double> u_only = ENERGY_WEIGHTS(5);
    EXPECT_EQ(u_only[3] + u_only[4], 0.0);
    EXPECT_DOUBLE_EQ(u_only[1], 2.0);
}

// A pair arrives as two adjacent conjugate multipliers with its vector split over two columns,
// real part first. The scan must count the pair, make the multipliers exact conjugates and rebuild
// both complex columns in place, while unpaired columns stay as they were.
TEST_F(SolverCase, PairScanJoinsConjugatesOnly) {
    struct Case {
        std::vector<cplx> values;
        int pairs;
        std::vector<cplx> after;
    };
    // Equal modulus alone must not join two values: 0.5 and -0.5 share it, and so do 0.3 + 0.4i
    // and 0.4 + 0.3i, yet neither couple is conjugate. One value and no value at all check that
    // the scan does not look past the end.
    const Case cases[] = {
        {{0.9, {0.5, 0.3}, {0.5, -0.3}, 0.2}, 1, {0.9, {0.5, 0.3}, {0.5, -0.3}, 0.2}},
        // Equal moduli of two real values (period doubling) are no pair.
        {{0.5, -0.5}, 0, {0.5, -0.5}},
        // The second member becomes the exact conjugate of the first.
        {{{0.3, 0.4}, {0.3 + 1e-13, -0.4 + 1e-13}}, 1, {{0.3, 0.4}, {0.3, -0.4}}},
        {{{0.3, 0.4}, {0.4, 0.3}}, 0, {{0.3, 0.4}, {0.4, 0.3}}},
        {{0.7}, 0, {0.7}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        const int m = static_cast<int>(c.values.size()), n = 5;
        modes.allocate(n, m);
        mults.allocate(m);
        for (int j = 1; j <= m; ++j) {
            mults(j) = c.values[static_cast<std::size_t>(j - 1)];
            // Entry i of column j is 10 j + i, so a wrong result shows which column and row it
            // came from.
            for (int i = 1; i <= n; ++i) modes(i, j) = {10.0 * j + i, 0.0};
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(arnoldi_stab::PAIR_SCAN(m, n, modes, mults), c.pairs);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("     -------------------------------\n     Number of conjugate pairs found: " +
                           std::to_string(c.pairs) + "\n"),
                  std::string::npos)
            << out;
        // The comparison is exact on purpose: the 1e-13 offsets in the third case have to be gone
        // from the second member, not merely be small.
        for (int j = 1; j <= m; ++j) EXPECT_EQ(mults(j), c.after[static_cast<std::size_t>(j - 1)]) << j;
        if (m == 4) {
            // Columns 2 and 3 hold v and its conjugate, v = column 2 + i column 3 as handed over.
            for (int i = 1; i <= n; ++i) {
                // For row 1, columns 2 and 3 start as 21 and 31 and end as 21 + 31i and 21 - 31i.
                EXPECT_EQ(modes(i, 2), cplx(20.0 + i, 30.0 + i));
                EXPECT_EQ(modes(i, 3), cplx(20.0 + i, -30.0 - i));
                EXPECT_EQ(modes(i, 1), cplx(10.0 + i, 0.0));
                EXPECT_EQ(modes(i, 4), cplx(40.0 + i, 0.0));
            }
        }
    }
}

// The real value in the middle keeps the two complex ones from being neighbours, so neither finds
// a partner. A warning is all that happens; the run goes on with the values as given.
TEST_F(SolverCase, UnpairedComplexValueIsWarnedAboutAndKept) {
    modes.allocate(2, 3);
    mults.allocate(3);
    mults(1) = {0.5, 0.25};
    mults(2) = {0.9, 0.0};
    mults(3) = {0.1, -0.125};
    testing::internal::CaptureStdout();
    arnoldi_stab::PAIR_SCAN(3, 2, modes, mults);
    const auto lines = split_lines(testing::internal::GetCapturedStdout());
    // Value 1 takes two lines, the warning and the value after it. Value 3 is the last, has no
    // next value to show and takes one. The rule and the pair count close the report, which makes
    // five.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "     Warning: Eigenvalue 1 has non-zero imaginary component   0.25000000000000    "
                        " but no conjugate pair...?");
    EXPECT_EQ(lines[1], "              The next eigenvalue is (  0.90000000000000    ,    0.0000000000000    )");
    EXPECT_EQ(lines[2], "     Warning: Eigenvalue 3 has non-zero imaginary component  -0.12500000000000    "
                        " but no conjugate pair...?");
    EXPECT_EQ(mults(1), cplx(0.5, 0.25));
}

TEST_F(SolverCase, EigenvalueAndGainFilesInTheirLayout) {
    set_masses({1.0, 1.0, 1.0});
    // The period T divides the logarithm of each multiplier to give its growth rate, so a value
    // other than 1 shows whether that division is done.
    parameters::SVD_T = 2.0;
    set_horizons(2, true, 0.01, 1.0);
    run({{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}, {1.0, cplx(-0.5, 0.0), 0.5});
    const auto eig = split_lines(read("t_eigenvalues.dat"));
    ASSERT_EQ(eig.size(), 4u);
    EXPECT_EQ(eig[0], "        eigenvalue_number                real_part           imaginary_part"
                      "                magnitude         growth_rate_real         growth_rate_imag");
    // Six columns of 25 characters; readers that slice by position depend on this width.
    EXPECT_EQ(eig[0].size(), 150u);
    EXPECT_EQ(eig[1], "                        1   1.0000000000000000       0.0000000000000000       "
                      "1.0000000000000000       0.0000000000000000       0.0000000000000000    ");
    // -0.5 stays a real mode: ln 0.5 / T + i pi / T.
    EXPECT_DOUBLE_EQ(column("t_eigenvalues.dat", 5)[1], std::log(0.5) / 2.0);
    // A negative real multiplier has argument pi, hence the imaginary rate pi / 2 = 1.5708 for T =
    // 2.
    EXPECT_DOUBLE_EQ(column("t_eigenvalues.dat", 6)[1], M_PI / 2.0);
    EXPECT_DOUBLE_EQ(column("t_eigenvalues.dat", 2)[2], 0.5);
    const auto gain = split_lines(read("t_sqr_singular_values.dat"));
    ASSERT_EQ(gain.size(), 3u);
    EXPECT_EQ(gain[0], "                        t       sqr_singular_value");
    // Orthonormal modes: G = 1 from the neutral mode, at every horizon.
    EXPECT_EQ(gain[1], "  0.10000000000000000E-01   1.0000000000000000    ");
    // The horizon 0.01 is written with an exponent and 1.0 without one, but both fill 25
    // characters.
    EXPECT_EQ(gain[2].substr(0, 25), "   1.0000000000000000    ");
}

TEST_F(SolverCase, HorizonListsAndTheirPrefixes) {
    struct Case {
        int n;
        bool linear;
        double t0, t1;
        std::vector<double> tau;
    };
    // The linear list steps by equal differences and the other by equal ratios, here 10. A single
    // horizon is the start time under either spacing, an end before the start counts down, and a
    // count of zero gives no horizons.
    const Case cases[] = {{5, true, 1.0, 3.0, {1.0, 1.5, 2.0, 2.5, 3.0}},
                          {3, false, 1.0, 100.0, {1.0, 10.0, 100.0}},
                          {1, true, 4.0, 9.0, {4.0}},
                          {1, false, 4.0, 9.0, {4.0}},
                          {3, true, 3.0, 1.0, {3.0, 2.0, 1.0}},
                          {0, true, 1.0, 2.0, {}}};
    set_masses({1.0, 1.0});
    for (const Case& c : cases) {
        set_horizons(c.n, c.linear, c.t0, c.t1);
        const std::string out = run({{1.0, 0.0}, {0.0, 1.0}}, {0.9, 0.5});
        const auto tau = column("t_sqr_singular_values.dat", 1);
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(tau.size(), c.tau.size()) << c.n;
        for (std::size_t i = 0; i < tau.size(); ++i) EXPECT_NEAR(tau[i], c.tau[i], 1e-14 * c.tau[i]);
        // Both sides are truth values: the message about writing gains is absent exactly when
        // there are no horizons.
        EXPECT_EQ(out.find("Writing square") == std::string::npos, c.n == 0);
    }
    // Horizon 1000 and beyond carry four digits.
    parameters::SVD_VIZMAT = true;
    // The step is 0.001, so 1.5 is horizon 501. Its gain is 0.9^(2 x 1.5) = 0.729, the squared
    // amplitude of the slower decaying of two orthonormal modes.
    set_horizons(1001, true, 1.0, 2.0);
    const std::string out = run({{1.0, 0.0}, {0.0, 1.0}}, {0.9, 0.5});
    EXPECT_NE(out.find("     Writing square of principal singular value, G(1.5) = 0.729 to text file "
                       "\"t_sqr_singular_values.dat\"...\n"),
              std::string::npos);
    // Numbers are padded to three digits and simply grow beyond 999. The matrices that do not
    // depend on the horizon have no time part in their names.
    for (const char* name : {"t_time001_vizmat_svd_B.pgm", "t_time999_vizmat_svd_u.pgm", "t_time1000_vizmat_svd_v.pgm",
                             "t_time1001_vizmat_svd_B.pgm", "t_vizmat_svd_M.pgm", "t_vizmat_svd_F.pgm",
                             "t_vizmat_svd_q_eigenvectors.pgm"})
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    EXPECT_EQ(column("t_sqr_singular_values.dat", 2).size(), 1001u);
}

TEST_F(SolverCase, GramMatrixThatIsNotPositiveDefiniteEndsTheRun) {
    // This style runs the test again in a fresh process up to the death statement, so the setup
    // below is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_masses({1.0, 1.0});
    parameters::SVD_VIZMAT = true;
    // The two modes are linearly dependent, so the second Cholesky pivot is zero and the
    // factorisation fails at order 2. The matcher reads only stderr, while the message goes to
    // stdout: stdout is flushed first, then redirected, so that just the solver's own text is sent
    // there.
    EXPECT_EXIT(
        {
            const int n = prepare({{1.0, 0.0}, {1.0, 0.0}}, {0.9, 0.5});
            std::fflush(stdout);
            ::dup2(2, 1);
            arnoldi_stab::COMPUTE_SVD(1, 2, n, "t_", modes, mults);
        },
        testing::ExitedWithCode(1),
        "     Error! The ZPOTRF routine failed: the leading minor order of 2 is not positive-definite.\n"
        "            This is likely a problem with forming the input matrix.\n");
}

} // namespace

namespace {

// Modes (1, 0, 0) and (1, 1, 0) with F = I for simplicity: gamma = (1, 1)
// gives Re(v1 + v2) = (2, 1, 5), scaled to unit energy with masses 1 and 4,
// the third entry outside the norm.
TEST(OptimalField, UnitEnergyOrNothing) {
    // Entries not assigned below count as zero, which the expected field relies on.
    core::Array<cplx, 2> v, invf;
    v.allocate(3, 2);
    invf.allocate(2, 2);
    v(1, 1) = 1.0;
    v(1, 2) = 1.0;
    v(2, 2) = 1.0;
    v(3, 1) = 5.0;
    invf(1, 1) = invf(2, 2) = 1.0;
    const std::vector<double> w = {1.0, 2.0, 0.0};
    std::vector<double> q(3, -7.0);
    const cplx gamma[] = {1.0, 1.0};
    ASSERT_TRUE(arnoldi_stab::OPTIMAL_FIELD(2, 3, v, invf, gamma, w, q));
    // The weighted squares of (2, 1, 5) are (1 x 2)^2, (2 x 1)^2 and 0, together 8. The third
    // entry adds nothing to the norm but is still divided by it.
    const double s = std::sqrt(4.0 + 4.0);
    EXPECT_DOUBLE_EQ(q[0], 2.0 / s);
    EXPECT_DOUBLE_EQ(q[1], 1.0 / s);
    EXPECT_DOUBLE_EQ(q[2], 5.0 / s);
    // A purely imaginary combination has no real field; a NaN none of any use.
    const cplx imaginary[] = {cplx(0.0, 1.0), cplx(0.0, 2.0)};
    // The fill value -7 reveals any write: a refused combination must leave the output as it was.
    std::vector<double> untouched(3, -7.0);
    EXPECT_FALSE(arnoldi_stab::OPTIMAL_FIELD(2, 3, v, invf, imaginary, w, untouched));
    const cplx nan[] = {cplx(std::nan(""), 0.0), 1.0};
    EXPECT_FALSE(arnoldi_stab::OPTIMAL_FIELD(2, 3, v, invf, nan, w, untouched));
    EXPECT_EQ(untouched, std::vector<double>(3, -7.0));
}

} // namespace
