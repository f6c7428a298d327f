// Dense inversion with its failure diagnosis, and the principal strain rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "operators/mat_ops.hpp"

using namespace mat_ops;

namespace {
// Tests the in-place inversion of a dense matrix, its error reports, and the largest eigenvalue of
// a small symmetric tensor with its direction. Matrices are flat vectors stored column by column.
// Successful calls run in the test process with their printed lines captured, and must print
// nothing. A failing inversion ends the program, so those cases run in a child process whose exit
// status and lines are compared. A failing strain-rate decomposition does return: it prints a line
// and gives zeros.
const std::string TERMINATING = " ***** Program terminating - please report this bug to the developer. *****";
// The diagnosis is appended directly to this text with no blank between, and the leading blanks
// are part of the expected line.
const std::string PRESSURE_MSG = "       Error! Failure in pressure Laplace matrix inversion...";
} // namespace

TEST(LapackMatrixInvert, InvertsInPlaceSilently) {
    // The smallest case: the vector is both input and output, and 1 / 2 is exact, so equality can
    // be asked for.
    std::vector<double> one{2.0};
    auto lines = fx::captured_lines([&] { LAPACK_MATRIX_INVERT(1, one, PRESSURE_MSG); });
    EXPECT_EQ(one[0], 0.5);
    EXPECT_TRUE(lines.empty());

    std::vector<double> id{1, 0, 0, 0, 1, 0, 0, 0, 1};
    lines = fx::captured_lines([&] { LAPACK_MATRIX_INVERT(3, id, PRESSURE_MSG); });
    EXPECT_EQ(id, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_TRUE(lines.empty());

    // A Helmholtz-like block and a nearly singular one (tiny, non-zero pivot):
    // A times its computed inverse is the identity.
    for (double eps : {1.0, 1e-13}) {
        fx::Dense m = fx::grid_laplacian(3, 0.5);
        if (eps < 1.0) {  // rank-one deficient up to eps
            // Column 9 becomes a copy of column 8 except for 1e-13 added in row 9. The columns are
            // then almost dependent, but a non-zero pivot remains and the inversion must go
            // through without a report.
            for (int i = 1; i <= 9; ++i) m(i, 9) = m(i, 8) + (i == 9 ? eps : 0.0);
        }
        // The inversion overwrites its argument, so it gets a copy and m stays available for the
        // check.
        std::vector<double> inv = m.a;
        lines = fx::captured_lines([&] { LAPACK_MATRIX_INVERT(9, inv, PRESSURE_MSG); });
        EXPECT_TRUE(lines.empty());
        double worst = 0.0;
        for (int j = 1; j <= 9; ++j)
            for (int i = 1; i <= 9; ++i) {
                double s = 0.0;
                // Entry (i, j) of A times the inverse; the index (k - 1) + (j - 1) * 9 turns
                // one-based row and column into the flat column-wise position.
                for (int k = 1; k <= 9; ++k) s += m(i, k) * inv[static_cast<size_t>((k - 1) + (j - 1) * 9)];
                worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
            }
        // Rounding errors near 1e-16 are magnified by about 1 / 1e-13 in the nearly singular case,
        // which gives errors of the order 1e-3. Hence the far wider limit there.
        EXPECT_LT(worst, eps < 1.0 ? 1e-2 : 1e-13);
    }
}

TEST(LapackMatrixInvert, FailuresPrintTheDiagnosisAndStop) {
    // Each case is a call that is expected to end the process; only the first printed line differs
    // between cases.
    struct Case {
        const char* name;
        std::function<void()> fn;
        std::string first_line;
    };
    // The sign of the code picks the report: a negative one names an illegal parameter (-4 gives
    // parameter 4), a positive one the singular row (12 gives row 12). Leading blanks of the
    // message are kept, as the last case shows.
    const std::vector<Case> cases = {
        {"singular 1 x 1",
         [] {
             // The only pivot is 0, so the failure is at row 1.
             std::vector<double> z{0.0};
             LAPACK_MATRIX_INVERT(1, z, PRESSURE_MSG);
         },
         PRESSURE_MSG + "factorization singular at row 1."},
        {"trailing blanks of the message",
         [] {
             // The second column is twice the first. Eliminating the first leaves 0 as the second
             // pivot, so row 2 is reported. The message loses its trailing blanks before the
             // diagnosis is appended.
             std::vector<double> z{1.0, 2.0, 2.0, 4.0};
             LAPACK_MATRIX_INVERT(2, z, "abc   ");
         },
         "abcfactorization singular at row 2."},
        {"illegal factorisation argument", [] { ERROR_DGETRF(-4, "m"); }, "m\"dgetrf\" parameter 4 has illegal value."},
        {"illegal inversion argument", [] { ERROR_DGETRI(-3, "m"); }, "m\"dgetri\" parameter 3 has illegal value."},
        {"singular inversion", [] { ERROR_DGETRI(12, "  x"); }, "  xinversion singular at row 12."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call under test stops its process, which would take the whole test program with it
        // if it ran here.
        const fx::ChildResult r = fx::run_in_child(c.fn);
        EXPECT_EQ(r.status, 1);
        // Three lines in this order: the diagnosis, the termination notice and an empty line.
        EXPECT_EQ(r.lines, (std::vector<std::string>{c.first_line, TERMINATING, ""}));
    }
}

TEST(GetStrainRate, LargestEigenvalueAndDirection) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        int n;
        std::vector<double> s;  // column by column; NaN below the diagonal is never read
        double magnitude;
        std::vector<double> direction;  // up to sign
    };
    // Component of the unit vector along a diagonal of the plane, the direction expected for pure
    // shear.
    const double r2 = 1.0 / std::sqrt(2.0);
    // The largest eigenvalue is meant with its sign: -3, -1 and -2 give -1 and not -3. Pure shear
    // of 0.75 has the eigenvalues 0.75 and -0.75, so the magnitude stays 0.75 when the shear
    // changes sign and only the direction turns. The 3D block has 1, 3 and 5.
    const std::vector<Case> cases = {
        {"diagonal", 2, {1.5, nan, 0.0, 4.0}, 4.0, {0.0, 1.0}},
        {"positive shear", 2, {0.0, nan, 0.75, 0.0}, 0.75, {r2, r2}},
        {"negative shear", 2, {0.0, nan, -0.75, 0.0}, 0.75, {r2, -r2}},
        {"all negative", 3, {-3.0, nan, nan, 0.0, -1.0, nan, 0.0, 0.0, -2.0}, -1.0, {0.0, 1.0, 0.0}},
        {"tiny scale", 2, {0.0, nan, 1e-200, 0.0}, 1e-200, {r2, r2}},
        {"3D block", 3, {2.0, nan, nan, 1.0, 2.0, nan, 0.0, 0.0, 5.0}, 5.0, {0.0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> before = c.s;
        // Magnitude and direction start as NaN, so an output that is never written fails the
        // comparisons below.
        double magnitude = nan;
        std::vector<double> dir(static_cast<size_t>(c.n), nan);
        const auto lines = fx::captured_lines([&] { GET_STRAIN_RATE('V', c.n, c.s, magnitude, dir.data()); });
        EXPECT_TRUE(lines.empty());
        EXPECT_NEAR(magnitude, c.magnitude, 1e-15 * std::max(1.0, std::fabs(c.magnitude)));
        double dot = 0.0;
        for (int i = 0; i < c.n; ++i) dot += dir[static_cast<size_t>(i)] * c.direction[static_cast<size_t>(i)];
        // An eigenvector and its negative are equally valid. The sign of the dot product tells
        // which one was returned, and the expected vector is flipped to match.
        const double sign = dot < 0.0 ? -1.0 : 1.0;
        double norm = 0.0;
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(dir[static_cast<size_t>(i)], sign * c.direction[static_cast<size_t>(i)], 1e-14);
            norm += dir[static_cast<size_t>(i)] * dir[static_cast<size_t>(i)];
        }
        // The direction has to be a unit vector, since callers get no separate length.
        EXPECT_NEAR(norm, 1.0, 1e-14);
        // The caller's tensor is unchanged (NaN compares unequal: compare bits).
        EXPECT_EQ(std::memcmp(before.data(), c.s.data(), before.size() * sizeof(double)), 0);

        // Magnitude only: a supplied direction stays as it was.
        std::vector<double> untouched(static_cast<size_t>(c.n), 42.0);
        double m2 = 0.0;
        GET_STRAIN_RATE('N', c.n, c.s, m2, untouched.data());
        // Asking for the magnitude alone must give the same number, bit for bit, as the call that
        // also computes the direction.
        EXPECT_EQ(m2, magnitude);
        EXPECT_EQ(untouched, std::vector<double>(static_cast<size_t>(c.n), 42.0));
        // The direction argument can be left out altogether when only the magnitude is wanted.
        GET_STRAIN_RATE('N', c.n, c.s, m2);
        EXPECT_EQ(m2, magnitude);
    }
}

TEST(GetStrainRate, FailedDecompositionReportsAndGivesZero) {
    // An illegal JOBZ is reported by the decomposition as argument 1.
    const std::vector<double> s{1.0, 0.0, 0.0, 2.0};
    // Magnitude and direction start non-zero, so the zeros at the end must have been written by
    // the failing call.
    double magnitude = 5.0;
    std::vector<double> dir{3.0, 3.0};
    const auto lines = fx::captured_lines([&] { GET_STRAIN_RATE('X', 2, s, magnitude, dir.data()); });
    // Guards the back() below, which is undefined on an empty list. Only the last line is
    // compared, which allows for other output before it.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "     STRAIN EIGENVECTOR ERROR: Parameter 1 has an illegal value");
    EXPECT_EQ(magnitude, 0.0);
    EXPECT_EQ(dir, (std::vector<double>{0.0, 0.0}));
}
