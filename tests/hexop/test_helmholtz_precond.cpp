// The preconditioners of the velocity's Helmholtz systems on the iterative
// path, against a manufactured field on boxes of hexahedra with held walls
// at y = 0 and y = its width: at a viscous step's constant h of fixed DT and
// viscosity, h times the elements' size squared falls fourfold each time
// their count doubles along a side.  Schwarz with its vertex level keeps
// conjugate gradients' iterations flat as the elements shrink, where the
// element blocks' grow; the automatic choice keeps every solve within a few
// dozen iterations from the mass-dominated to the diffusion-dominated end,
// and Schwarz stays robust on thin layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hexop/hexop_support.hpp"
#include "operators/hex_fdm.hpp"
#include "operators/hex_operator.hpp"
#include "operators/hex_schwarz.hpp"
#include "operators/hex_solve.hpp"
#include "platform/krylov.hpp"

using namespace hexop_test;

namespace {

using Kind = hex_solve::HelmholtzPreconditioner;

struct Solve {
    int iterations = 0;
    bool converged = false;
    double error = 0.0;  // largest error against the field over its largest value
};

// u = sin(pi y / Y) cos(2 pi x / X + 0.3) (1 + z^2) + (y / Y) (1 - y / Y) on
// the box of nx x ny x nz elements of sides hx, hy, hz with `nodes` a side
// (X, Y its lengths), the walls y = 0 and Y held; b = A u; from zero to a
// relative residual of tol.
Solve manufactured(int nx, int ny, int nz, double hx, double hy, double hz, int nodes, double h, Kind kind,
                   double tol = 1e-10) {
    build_box(nx, ny, nz, nodes, straight(), hx, hy, hz);
    const double X = nx * hx, Y = ny * hy;
    const hex_operator::HexFactors f = hex_operator::make_hex_factors();
    hex_operator::HexNumbering num =
        hex_operator::make_hex_numbering(f, mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P, mesh::NBNDRY_P, mesh::NBNDRY_P);
    const size_t number = static_cast<size_t>(num.number);
    std::vector<std::array<double, 3>> at(number);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long g = static_cast<long>(e - 1) * mesh::NPEREL + j;
            at[static_cast<size_t>(mesh::GLOBAL_NUMBER_P(j, e) - 1)] = {mesh::LOCAL_X(g), mesh::LOCAL_Y(g), mesh::LOCAL_Z(g)};
        }
    for (size_t d = 0; d < number; ++d)
        if (at[d][1] < 1e-12 * Y || at[d][1] > Y * (1.0 - 1e-12)) num.fixed[d] = 1;
    std::vector<double> values;
    hex_operator::HexSystem sys(f, num, h, nullptr, &values);
    std::unique_ptr<krylov::Preconditioner> pre;
    if (kind == Kind::blocks) {
        pre = hex_operator::make_fdm_blocks(f, num, h, &values);
    } else {
        hex_operator::SchwarzOptions o;
        o.coarse = kind != Kind::schwarz_local;
        o.extend = kind != Kind::blocks_coarse;
        std::string why;
        pre = hex_operator::make_schwarz(f, num, h, &values, o, &why);
        EXPECT_TRUE(pre) << why;
    }
    if (!pre) return {};
    const double pi = std::acos(-1.0);
    std::vector<double> u(number), b(number), x(number, 0.0);
    for (size_t d = 0; d < number; ++d) {
        const double px = at[d][0] / X, py = at[d][1] / Y, pz = at[d][2];
        u[d] = num.fixed[d] ? 0.0 : std::sin(pi * py) * std::cos(2.0 * pi * px + 0.3) * (1.0 + pz * pz) + py * (1.0 - py);
    }
    sys.apply(u.data(), b.data());
    for (size_t d = 0; d < number; ++d)
        if (num.fixed[d]) b[d] = 0.0;
    const krylov::SolveReport rep = krylov::pcg(sys, pre.get(), b.data(), x.data(), tol, 500);
    Solve s;
    s.iterations = rep.iterations;
    s.converged = rep.converged;
    double size = 0.0;
    for (size_t d = 0; d < number; ++d) {
        s.error = std::max(s.error, std::abs(x[d] - u[d]));
        size = std::max(size, std::abs(u[d]));
    }
    s.error /= size;
    return s;
}

// The unit cube of n^3 elements.
Solve cube(int n, int nodes, double h, Kind kind) {
    return manufactured(n, n, n, 1.0 / n, 1.0 / n, 1.0 / n, nodes, h, kind);
}

}  // namespace

// At h 300 and 3000 (h L^2 from 75 and 750 on 2^3 elements to 4.7 and 47 on
// 8^3), N 6: Schwarz's iterations grow by at most half from 2^3 to 8^3
// elements, the element blocks' at least double at h 300.
TEST(HelmholtzPreconditioners, SchwarzKeepsIterationsFlatAsTheElementsShrink) {
    for (double h : {300.0, 3000.0}) {
        int schwarz[3] = {}, blocks[3] = {};
        const int sizes[3] = {2, 4, 8};
        for (int k = 0; k < 3; ++k) {
            const Solve s = cube(sizes[k], 6, h, Kind::schwarz);
            EXPECT_TRUE(s.converged) << "h " << h << ", " << sizes[k] << "^3";
            EXPECT_LT(s.error, 1e-7) << "h " << h << ", " << sizes[k] << "^3";
            schwarz[k] = s.iterations;
            blocks[k] = cube(sizes[k], 6, h, Kind::blocks).iterations;
        }
        for (int k : {1, 2})
            EXPECT_LE(schwarz[k], 1.5 * schwarz[0]) << "h " << h << ", " << sizes[k] << "^3: " << schwarz[k]
                                                    << " against " << schwarz[0];
        if (h == 300.0) {
            EXPECT_GE(blocks[2], 2 * blocks[0]) << blocks[2] << " against " << blocks[0];
            EXPECT_LT(schwarz[2], blocks[2]);
        }
    }
}

// The automatic choice from the mass-dominated end (h 30000 on 2^3 elements,
// h L^2 7500) to the diffusion-dominated one (h 30 on 8^3, 0.47): every
// solve recovers the field in at most 32 iterations; Schwarz is taken below
// h L^2 = 4 and the element blocks above.
TEST(HelmholtzPreconditioners, AutomaticChoiceKeepsEverySolveShort) {
    ASSERT_EQ(hex_solve::HELMHOLTZ_PRECONDITIONER, Kind::automatic);
    EXPECT_EQ(hex_solve::helmholtz_choice(30000.0, 1.0 / 256), Kind::blocks);
    EXPECT_EQ(hex_solve::helmholtz_choice(300.0, 1.0 / 256), Kind::schwarz);
    for (double h : {30000.0, 3000.0, 300.0, 30.0})
        for (int n : {2, 4, 8}) {
            const Kind kind = hex_solve::helmholtz_choice(h, 1.0 / (n * n));
            const Solve s = cube(n, 6, h, kind);
            EXPECT_TRUE(s.converged) << "h " << h << ", " << n << "^3";
            EXPECT_LT(s.error, 1e-7) << "h " << h << ", " << n << "^3";
            EXPECT_LE(s.iterations, 32) << "h " << h << ", " << n << "^3, "
                                        << (kind == Kind::schwarz ? "Schwarz" : "blocks");
        }
}

// A layer of 4 x 4 x 1 elements 0.25 x 0.25 x hz at h 30 (diffusion
// across the elements dominates), to 1e-8 (at hz = 1e-3 and 1e-10 every
// preconditioner stagnates at rounding near 1.6e-10): with Schwarz the
// iterations on layers down to hz = 1e-3 stay within twice those on cubes
// (hz = 0.25).
TEST(HelmholtzPreconditioners, SchwarzConvergesOnThinLayers) {
    const Solve cubes = manufactured(4, 4, 1, 0.25, 0.25, 0.25, 7, 30.0, Kind::schwarz, 1e-8);
    ASSERT_TRUE(cubes.converged);
    for (double hz : {0.01, 0.001}) {
        const Solve s = manufactured(4, 4, 1, 0.25, 0.25, hz, 7, 30.0, Kind::schwarz, 1e-8);
        EXPECT_TRUE(s.converged) << "hz " << hz;
        EXPECT_LT(s.error, 1e-5) << "hz " << hz;
        EXPECT_LE(s.iterations, 2 * cubes.iterations) << "hz " << hz << ": " << s.iterations << " against "
                                                      << cubes.iterations;
    }
}
