// The sum-factorised hexahedral operators against the element blocks that
// today's assembly builds (MAKE_LE), element by element and assembled over
// the numbering, on straight and bent boxes for N 2..12; the low-order-
// refined matrix against what a trilinear stiffness must satisfy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "hexop/hexop_support.hpp"
#include "core/simd_lanes.hpp"
#include "operators/hex_operator.hpp"

using namespace hexop_test;

namespace {

double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

// The element matrix of element e in local node order, from the blocks.
std::vector<double> element_matrix(int e, bool helmholtz) {
    return elemops_test::full_matrix(e, 0, helmholtz ? element::HE_B_FIELDS_U : element::LE_B_FIELDS_P,
                                     mesh::HAS_INNER_NODES ? (helmholtz ? &element::HE_I_FIELDS_U
                                                                        : &element::LE_I_FIELDS_P)
                                                           : nullptr);
}

struct ShapeCase {
    const char* name;
    bool bent;
    int nx, ny, nz;
};
const ShapeCase kShapes[] = {{"straight", false, 2, 1, 1}, {"bent", true, 2, 2, 1}};

}  // namespace

// Every element of both boxes, N 2..12: A_e u from the kernel equals the
// assembled element matrix times u for random u (Laplacian and Helmholtz),
// and the kernel's diagonal equals the matrix's.
TEST(HexElementKernel, EqualsTheAssembledElementMatricesForEveryOrder) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (const ShapeCase& s : kShapes)
        for (int n = 2; n <= 12; ++n) {
            build_box(s.nx, s.ny, s.nz, n, s.bent ? bent() : straight());
            const hex_operator::HexFactors f = hex_operator::make_hex_factors();
            const int np = mesh::NPEREL;
            const double lambda = element::LAMBDA;
            ASSERT_GT(lambda, 0.0);
            std::vector<double> u(static_cast<size_t>(np)), ut(u.size()), yt(u.size()), diag(u.size());
            for (int e = 1; e <= mesh::NELEM; ++e)
                for (bool helm : {false, true}) {
                    const std::vector<double> A = element_matrix(e, helm);
                    const double scale = max_abs(A);
                    const double h = helm ? lambda : 0.0;
                    for (int trial = 0; trial < 2; ++trial) {
                        for (double& x : u) x = uni(rng);
                        for (int t = 0; t < np; ++t) ut[static_cast<size_t>(t)] = u[static_cast<size_t>(f.local_of[t] - 1)];
                        hex_operator::apply_element(f, e, h, ut.data(), yt.data());
                        for (int t = 0; t < np; ++t) {
                            const int row = f.local_of[static_cast<size_t>(t)];
                            double ref = 0.0;
                            for (int c = 1; c <= np; ++c)
                                ref += A[static_cast<size_t>(c - 1) * np + (row - 1)] * u[static_cast<size_t>(c - 1)];
                            ASSERT_NEAR(yt[static_cast<size_t>(t)], ref, 1e-12 * scale * np)
                                << s.name << " N " << n << " element " << e << (helm ? " helmholtz" : " laplacian");
                        }
                    }
                    hex_operator::element_diagonal(f, e, h, diag.data());
                    for (int t = 0; t < np; ++t) {
                        const int row = f.local_of[static_cast<size_t>(t)];
                        ASSERT_NEAR(diag[static_cast<size_t>(t)], A[static_cast<size_t>(row - 1) * np + (row - 1)],
                                    1e-12 * scale)
                            << s.name << " N " << n;
                    }
                }
        }
}

// The assembled operator on a numbering with a Dirichlet block: the free
// rows are the assembled matrix times x with the fixed entries as zero, the
// fixed rows x itself; apply_full keeps the fixed entries; the diagonal
// matches; the result is the same on every team.
// The kernels on four-double vectors sum every term in the order of the
// two-double ones: the same bits for every N, straight and bent.
TEST(HexElementKernel, GivesTheSameBitsOnEveryVectorWidth) {
    if (!core::has_lanes(4)) GTEST_SKIP() << "no four-double vectors on this processor";
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (const ShapeCase& s : kShapes)
        for (int n = 2; n <= 16; ++n) {
            build_box(1, 1, 1, n, s.bent ? bent() : straight());
            const hex_operator::HexFactors f = hex_operator::make_hex_factors();
            const size_t m = static_cast<size_t>(f.nodes_per_element());
            std::vector<double> u(m), narrow(m), wide(m);
            for (double& x : u) x = uni(rng);
            for (double h : {0.0, 37.5}) {
                {
                    const core::ForcedLanes two(2);
                    ASSERT_TRUE(two.held);
                    hex_operator::apply_element(f, 1, h, u.data(), narrow.data());
                }
                {
                    const core::ForcedLanes four(4);
                    hex_operator::apply_element(f, 1, h, u.data(), wide.data());
                }
                for (size_t t = 0; t < m; ++t)
                    ASSERT_EQ(narrow[t], wide[t]) << s.name << " N " << n << " h " << h << " node " << t;
            }
        }
}

TEST(HexSystem, AssemblesOverTheNumberingWithFixedRows) {
    for (int n : {3, 5}) {
        build_box(2, 2, 2, n, bent());
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        const long number = mesh::NUMBER_P;
        // Fix every other boundary dof: renumbering is not needed for the
        // operator, which reads the fixed set from the numbering record.
        hex_operator::HexNumbering num =
            hex_operator::make_hex_numbering(f, mesh::GLOBAL_NUMBER_P.data(), number, mesh::NBNDRY_P, mesh::NBNDRY_P);
        for (int d = 1; d <= mesh::NBNDRY_P; d += 3) num.fixed[static_cast<size_t>(d - 1)] = 1;
        const double h = 2.5;
        hex_operator::HexSystem sys(f, num, h);
        // Dense reference from the element blocks of the Laplacian plus h WE.
        std::vector<double> A(static_cast<size_t>(number * number), 0.0);
        const int np = mesh::NPEREL;
        for (int e = 1; e <= mesh::NELEM; ++e) {
            const std::vector<double> L = element_matrix(e, false);
            for (int b = 1; b <= np; ++b)
                for (int a = 1; a <= np; ++a) {
                    const long ga = mesh::GLOBAL_NUMBER_P(a, e) - 1, gb = mesh::GLOBAL_NUMBER_P(b, e) - 1;
                    double v = L[static_cast<size_t>(b - 1) * np + (a - 1)];
                    if (a == b) v += h * element::WE(static_cast<long>(e - 1) * np + a);
                    A[static_cast<size_t>(gb * number + ga)] += v;
                }
        }
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        std::vector<double> x(static_cast<size_t>(number)), y(x.size()), yfull(x.size()), y1(x.size());
        for (double& v : x) v = uni(rng);
        sys.apply(x.data(), y.data());
        sys.apply_full(x.data(), yfull.data());
        const double scale = max_abs(A) * 30.0;
        for (long r = 0; r < number; ++r) {
            double masked = 0.0, full = 0.0;
            for (long c = 0; c < number; ++c) {
                const double a = A[static_cast<size_t>(c * number + r)];
                full += a * x[static_cast<size_t>(c)];
                if (!num.fixed[static_cast<size_t>(c)]) masked += a * x[static_cast<size_t>(c)];
            }
            EXPECT_NEAR(yfull[static_cast<size_t>(r)], full, 1e-12 * scale);
            if (num.fixed[static_cast<size_t>(r)]) EXPECT_EQ(y[static_cast<size_t>(r)], x[static_cast<size_t>(r)]);
            else EXPECT_NEAR(y[static_cast<size_t>(r)], masked, 1e-12 * scale);
        }
        const std::vector<double> diag = sys.diagonal();
        for (long r = 0; r < number; ++r)
            EXPECT_NEAR(diag[static_cast<size_t>(r)],
                        num.fixed[static_cast<size_t>(r)] ? 1.0 : A[static_cast<size_t>(r * number + r)], 1e-12 * scale);
        // One thread and a team give the same bits.
        const bool parallel = parameters::PARALLEL_ELEMENT_LOOPS;
        parameters::PARALLEL_ELEMENT_LOOPS = !parallel;
        sys.apply(x.data(), y1.data());
        parameters::PARALLEL_ELEMENT_LOOPS = parallel;
        EXPECT_EQ(y, y1);
    }
}

// The trilinear matrix made from some of the elements (a rank's own and
// their neighbours, across processes) over the whole numbering: every row
// whose dof only those elements hold is the whole mesh's row, its columns
// and its values to the bit (the cells add in the same order); a fixed row
// is its identity row; a row no element of the set holds is empty.  The
// elements' corners are read from the mesh element each stands for.
TEST(LowOrderRefinedMatrix, RowsFromTheElementsThatHoldThemAreTheWholeMeshs) {
    for (const bool seven : {false, true})
        for (const double h : {0.0, 1.0}) {
            build_box(3, 2, 2, 4, bent());
            const hex_operator::HexFactors f = hex_operator::make_hex_factors();
            const hex_operator::HexNumbering num = hex_operator::make_hex_numbering(
                f, mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P, mesh::NMH_P, mesh::NBNDRY_P);
            const krylov::CsrMatrix whole = hex_operator::lor_matrix(f, num, h, seven);
            const std::vector<std::vector<int>> sets = {{1, 2}, {2, 5, 8, 11}, {12}, {1, 3, 4, 6, 7, 9, 10, 12}};
            for (const std::vector<int>& set : sets) {
                SCOPED_TRACE("seven " + std::to_string(seven) + ", h " + std::to_string(h) + ", " +
                             std::to_string(set.size()) + " elements from " + std::to_string(set[0]));
                hex_operator::HexFactors g;
                g.n = f.n;
                g.local_of = f.local_of;
                g.nelem = static_cast<int>(set.size());
                const std::size_t nperel = static_cast<std::size_t>(mesh::NPEREL);
                std::vector<int> numbers;
                for (const int e : set)
                    for (std::size_t j = 1; j <= nperel; ++j) numbers.push_back(mesh::GLOBAL_NUMBER_P(static_cast<long>(j), e));
                const hex_operator::HexNumbering part = hex_operator::make_hex_numbering(
                    g, numbers.data(), mesh::NUMBER_P, mesh::NMH_P, mesh::NBNDRY_P);
                const krylov::CsrMatrix a = hex_operator::lor_matrix(g, part, h, seven, &set);
                ASSERT_EQ(a.n, whole.n);
                // Per dof: held by an element of the set, by one outside it.
                std::vector<char> in(static_cast<std::size_t>(whole.n), 0), out(static_cast<std::size_t>(whole.n), 0);
                for (int e = 1; e <= mesh::NELEM; ++e) {
                    const bool member = std::find(set.begin(), set.end(), e) != set.end();
                    for (long j = 1; j <= mesh::NPEREL; ++j)
                        (member ? in : out)[static_cast<std::size_t>(mesh::GLOBAL_NUMBER_P(j, e) - 1)] = 1;
                }
                long whole_rows = 0;
                for (long r = 0; r < whole.n; ++r) {
                    const std::vector<long> ca(a.column.begin() + a.row_start[r], a.column.begin() + a.row_start[r + 1]);
                    const std::vector<double> va(a.value.begin() + a.row_start[r], a.value.begin() + a.row_start[r + 1]);
                    if (num.fixed[static_cast<std::size_t>(r)]) {
                        EXPECT_EQ(ca, std::vector<long>{r}) << "fixed row " << r;
                        continue;
                    }
                    if (!in[static_cast<std::size_t>(r)]) {
                        EXPECT_TRUE(ca.empty()) << "row " << r;
                        continue;
                    }
                    if (out[static_cast<std::size_t>(r)]) continue;
                    ++whole_rows;
                    EXPECT_EQ(ca, std::vector<long>(whole.column.begin() + whole.row_start[r],
                                                    whole.column.begin() + whole.row_start[r + 1]))
                        << "row " << r;
                    EXPECT_EQ(va, std::vector<double>(whole.value.begin() + whole.row_start[r],
                                                      whole.value.begin() + whole.row_start[r + 1]))
                        << "row " << r;
                }
                EXPECT_GT(whole_rows, 0);
            }
        }
}

// The trilinear matrix, 27-point and seven-point: symmetric; annihilates
// constants (without mass);
// its free rows away from fixed dofs reproduce the exact weak Laplacian of
// a linear function on a straight box (zero); with the mass, the sum of all
// entries is h times the volume.
TEST(LowOrderRefinedMatrix, HasTheTrilinearStiffnessProperties) {
    for (const bool seven : {false, true})
    for (const ShapeCase& s : kShapes)
        for (int n : {2, 4, 7}) {
            build_box(s.nx, s.ny, s.nz, n, s.bent ? bent() : straight());
            const hex_operator::HexFactors f = hex_operator::make_hex_factors();
            const hex_operator::HexNumbering num = hex_operator::make_hex_numbering(
                f, mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P, mesh::NBNDRY_P, mesh::NBNDRY_P);
            const krylov::CsrMatrix K = hex_operator::lor_matrix(f, num, 0.0, seven);
            const krylov::CsrMatrix M = hex_operator::lor_matrix(f, num, 1.0, seven);
            ASSERT_EQ(K.n, mesh::NUMBER_P);
            for (long r = 0; r < K.n; ++r) ASSERT_LE(K.row_start[r + 1] - K.row_start[r], seven ? 7 : 27);
            ASSERT_LE(K.row_start.back(), (seven ? 7 : 27) * K.n);
            auto entry = [&](long r, long c) {
                for (long k = K.row_start[r]; k < K.row_start[r + 1]; ++k)
                    if (K.column[k] == c) return K.value[k];
                return 0.0;
            };
            double scale = 0.0;
            for (double v : K.value) scale = std::max(scale, std::abs(v));
            for (long r = 0; r < K.n; ++r) {
                double sum = 0.0;
                for (long k = K.row_start[r]; k < K.row_start[r + 1]; ++k) {
                    sum += K.value[k];
                    EXPECT_NEAR(K.value[k], entry(K.column[k], r), 1e-13 * scale);
                }
                EXPECT_NEAR(sum, 0.0, 1e-12 * scale) << s.name << " N " << n;
                EXPECT_GT(entry(r, r), 0.0);
            }
            double total = 0.0;
            for (double v : M.value) total += v;
            double volume = 0.0;
            for (long g = 1; g <= mesh::NEL_NODES; ++g) volume += element::WE(g);
            // The trilinear cells and the GLL quadrature give the volume of
            // the box to the cells' discretisation error on the bent one.
            EXPECT_NEAR(total, volume, s.bent ? 2e-2 * volume : 1e-12 * volume) << s.name << " N " << n;
            // Off-diagonal entries of the seven-point form are couplings
            // (negative): an M-matrix, whatever the shape.
            if (seven)
                for (long r = 0; r < K.n; ++r)
                    for (long k = K.row_start[r]; k < K.row_start[r + 1]; ++k)
                        if (K.column[k] != r) {
                            EXPECT_LT(K.value[k], 0.0);
                        }
            if (s.bent) continue;
            std::vector<double> xs(static_cast<size_t>(K.n));
            for (int e = 1; e <= mesh::NELEM; ++e)
                for (int j = 1; j <= mesh::NPEREL; ++j)
                    xs[static_cast<size_t>(mesh::GLOBAL_NUMBER_P(j, e) - 1)] =
                        2.0 * mesh::LOCAL_X(static_cast<long>(e - 1) * mesh::NPEREL + j) -
                        mesh::LOCAL_Z(static_cast<long>(e - 1) * mesh::NPEREL + j);
            for (long r = mesh::NBNDRY_P; r < K.n; ++r) {
                double s2 = 0.0;
                for (long k = K.row_start[r]; k < K.row_start[r + 1]; ++k) s2 += K.value[k] * xs[static_cast<size_t>(K.column[k])];
                EXPECT_NEAR(s2, 0.0, 1e-12 * scale * 10) << "interior row " << r;
            }
        }
}
