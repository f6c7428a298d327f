// The element blocks by fast diagonalisation that precondition the
// Helmholtz systems of the iterative path: exact on one box element,
// symmetric and positive with the same bits on every team, and, on layers
// of ever thinner box elements, conjugate gradients with them need about
// as many iterations as on cubes, where point Jacobi's grow with the aspect
// ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hexop/hexop_support.hpp"
#include "operators/hex_fdm.hpp"
#include "operators/hex_operator.hpp"
#include "platform/krylov.hpp"

using namespace hexop_test;

namespace {

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

// The side's eigenvectors: S^T M S = I and S^T K S = diag(lambda), the
// first eigenvalue 0 (the constant).
TEST(FdmBlocks, SideEigenvectorsDiagonaliseStiffnessAndMass) {
    for (int n : {2, 5, 9}) {
        build_box(1, 1, 1, n, straight());
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        std::vector<double> S, lambda;
        ASSERT_TRUE(hex_operator::side_eigenvectors(f, S, lambda));
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                double m = 0.0, k = 0.0;
                for (int i = 0; i < n; ++i) m += S[static_cast<size_t>(a * n + i)] * mesh::WI(i + 1) * S[static_cast<size_t>(b * n + i)];
                for (int q = 0; q < n; ++q) {
                    double da = 0.0, db = 0.0;
                    for (int i = 0; i < n; ++i) {
                        da += f.d[static_cast<size_t>(q + n * i)] * S[static_cast<size_t>(a * n + i)];
                        db += f.d[static_cast<size_t>(q + n * i)] * S[static_cast<size_t>(b * n + i)];
                    }
                    k += mesh::WI(q + 1) * da * db;
                }
                EXPECT_NEAR(m, a == b ? 1.0 : 0.0, 1e-12) << "N " << n;
                EXPECT_NEAR(k, a == b ? lambda[static_cast<size_t>(a)] : 0.0, 1e-10 * lambda.back()) << "N " << n;
            }
        EXPECT_NEAR(lambda[0], 0.0, 1e-10 * lambda.back());
    }
}

// One box element of sides 1 x 0.8 x 0.05, no fixed rows: the block is the
// inverse of the element's Helmholtz operator, A z = r to rounding.
TEST(FdmBlocks, InvertOneBoxElementExactly) {
    for (int n : {3, 6, 8}) {
        build_box(1, 1, 1, n, straight(), 1.0, 0.8, 0.05);
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        hex_operator::HexNumbering num =
            hex_operator::make_hex_numbering(f, mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P, mesh::NBNDRY_P, mesh::NBNDRY_P);
        const double h = 3.5;
        std::vector<double> values;
        hex_operator::HexSystem sys(f, num, h, nullptr, &values);
        const std::unique_ptr<krylov::Preconditioner> pre = hex_operator::make_fdm_blocks(f, num, h, &values);
        ASSERT_TRUE(pre);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        const size_t number = static_cast<size_t>(num.number);
        std::vector<double> r(number), z(number), az(number);
        for (double& v : r) v = uni(rng);
        pre->apply(r.data(), z.data());
        sys.apply(z.data(), az.data());
        double err = 0.0, size = 0.0;
        for (size_t i = 0; i < number; ++i) {
            err = std::max(err, std::abs(az[i] - r[i]));
            size = std::max(size, std::abs(r[i]));
        }
        EXPECT_LT(err, 1e-9 * size) << "N " << n;
    }
}

// On a bent box with fixed rows: z' r2 = r' z2 for two vectors (symmetric),
// r' z > 0 (positive), fixed rows passed through, the same bits on one
// thread and on a team.
TEST(FdmBlocks, AreSymmetricPositiveWithFixedRowsAndTheSameBitsOnTeams) {
    build_box(3, 2, 2, 5, bent());
    const hex_operator::HexFactors f = hex_operator::make_hex_factors();
    hex_operator::HexNumbering num =
        hex_operator::make_hex_numbering(f, mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P, mesh::NBNDRY_P, mesh::NBNDRY_P);
    for (int d = 1; d <= mesh::NBNDRY_P; d += 2) num.fixed[static_cast<size_t>(d - 1)] = 1;
    std::vector<double> values;
    const std::unique_ptr<krylov::Preconditioner> pre = hex_operator::make_fdm_blocks(f, num, 40.0, &values);
    ASSERT_TRUE(pre);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const size_t number = static_cast<size_t>(num.number);
    std::vector<double> r(number), r2(number), z(number), z2(number), z1(number);
    for (double& v : r) v = uni(rng);
    for (double& v : r2) v = uni(rng);
    pre->apply(r.data(), z.data());
    pre->apply(r2.data(), z2.data());
    EXPECT_NEAR(dot(z, r2), dot(r, z2), 1e-12 * std::sqrt(dot(z, z) * dot(r2, r2)));
    EXPECT_GT(dot(r, z), 0.0);
    for (size_t d = 0; d < number; ++d) {
        if (num.fixed[d]) {
            EXPECT_EQ(z[d], r[d]);
        }
    }
    const bool parallel = parameters::PARALLEL_ELEMENT_LOOPS;
    parameters::PARALLEL_ELEMENT_LOOPS = !parallel;
    pre->apply(r.data(), z1.data());
    parameters::PARALLEL_ELEMENT_LOOPS = parallel;
    EXPECT_EQ(z, z1);
    // No positive Helmholtz constant: no blocks.
    EXPECT_FALSE(hex_operator::make_fdm_blocks(f, num, 0.0, &values));
}

// A layer of 4 x 4 x 1 box elements 1 x 1 x hz, the Helmholtz constant of a
// viscous step (h 200), Dirichlet rows on the x faces: conjugate gradients
// to a relative residual of 1e-10 from zero.  With the blocks the
// iterations stay within 1.5 times those on cubes down to hz = 1e-3; point
// Jacobi's grow more than threefold.
TEST(FdmBlocks, KeepIterationsFlatAsTheElementsThin) {
    auto iterations = [](double hz, bool blocks) {
        build_box(4, 4, 1, 7, straight(), 1.0, 1.0, hz);
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        hex_operator::HexNumbering num = hex_operator::make_hex_numbering(f, mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P,
                                                                          mesh::NBNDRY_P, mesh::NBNDRY_P);
        // Each dof's coordinates, from any of its element nodes.
        std::vector<std::array<double, 3>> at(static_cast<size_t>(mesh::NUMBER_P));
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j) {
                const long g = static_cast<long>(e - 1) * mesh::NPEREL + j;
                at[static_cast<size_t>(mesh::GLOBAL_NUMBER_P(j, e) - 1)] = {mesh::LOCAL_X(g), mesh::LOCAL_Y(g), mesh::LOCAL_Z(g)};
            }
        for (long d = 1; d <= mesh::NUMBER_P; ++d) {
            const double x = at[static_cast<size_t>(d - 1)][0];
            if (x < 1e-12 || x > 4.0 - 1e-12) num.fixed[static_cast<size_t>(d - 1)] = 1;
        }
        const double h = 200.0;
        std::vector<double> values;
        hex_operator::HexSystem sys(f, num, h, nullptr, &values);
        std::unique_ptr<krylov::Preconditioner> pre;
        if (blocks) {
            pre = hex_operator::make_fdm_blocks(f, num, h, &values);
        } else {
            const std::vector<double> diag = sys.diagonal();
            pre = krylov::make_jacobi(diag.data(), num.number);
        }
        EXPECT_TRUE(pre);
        std::vector<double> b(static_cast<size_t>(num.number)), x(b.size(), 0.0);
        for (long d = 1; d <= num.number; ++d) {
            const std::array<double, 3>& p = at[static_cast<size_t>(d - 1)];
            b[static_cast<size_t>(d - 1)] =
                num.fixed[static_cast<size_t>(d - 1)] ? 0.0 : std::sin(1.3 * p[0]) * std::cos(2.1 * p[1]) + p[2] / hz;
        }
        const krylov::SolveReport rep = krylov::pcg(sys, pre.get(), b.data(), x.data(), 1e-10, 2000);
        EXPECT_TRUE(rep.converged) << hz;
        return rep.iterations;
    };
    const int cube_blocks = iterations(1.0, true), cube_jacobi = iterations(1.0, false);
    int thin_jacobi = 0;
    for (double hz : {0.1, 0.01, 0.001}) {
        const int k = iterations(hz, true);
        EXPECT_LE(k, 1.5 * cube_blocks) << "hz " << hz << ": " << k << " against " << cube_blocks << " on cubes";
        thin_jacobi = iterations(hz, false);
    }
    EXPECT_GT(thin_jacobi, 3 * cube_jacobi) << thin_jacobi << " against " << cube_jacobi;
    EXPECT_LT(cube_blocks, cube_jacobi);
}
