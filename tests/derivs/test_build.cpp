// Construction of the derivative operators, the timed choice of the method
// and its report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "input/io.hpp"
#include "derivs_fixture.hpp"

using namespace derivs_test;
using namespace spatial_derivs;

namespace {

std::vector<std::string> captured_lines(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    core::out_flush();
    std::istringstream in(testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void reset_run_state() {
    parameters::PERT_ACTIVE = false;
    parameters::SCALAR_ACTIVE = false;
    parameters::FOURIER_ACTIVE = false;
    parameters::NUM_THREADS = 1;
}

// Entry (i, j) of a CSR matrix, and whether it is stored.
bool entry(const mat_ops::CSR_MATRIX& A, int i, int j, double& v) {
    for (int k = A.ROWINDEX(i); k < A.ROWINDEX(i + 1); ++k)
        if (A.COL(k) == j) {
            v = A.VAL(k);
            return true;
        }
    v = 0.0;
    return false;
}

const std::string CHOSEN[3] = {
    "       Evaluation using sparse matrix-vector product method found to be the fastest.",
    "       Evaluation using full matrix-vector product method (using DGEMV) found to be the fastest.",
    "       Evaluation using tensor-product construction method found to be the fastest.",
};
const std::string FACTOR[3] = {
    "         Faster than sparse matrix-vector product method by a factor of ",
    "         Faster than full matrix-vector product method by a factor of   ",
    "         Faster than tensor-product construction method by a factor of  ",
};
const std::string SLOWER[3] = {
    "         Slower than sparse matrix-vector product method by a factor of ",
    "         Slower than full matrix-vector product method by a factor of   ",
    "         Slower than tensor-product construction method by a factor of  ",
};

} // namespace

// Every operator is the chain-rule sum of the row-scaled reference matrices,
// entry by entry and bit for bit, over the union pattern, trimmed; the dense
// copies hold the same numbers; a 2D mesh has no d/dz operator.
TEST(OperatorConstruction, ChainRuleEntriesAndDenseCopies) {
    struct Case { int ndim, n, nelem; };
    for (const auto& c : {Case{2, 2, 2}, Case{2, 5, 3}, Case{3, 2, 2}, Case{3, 4, 2}}) {
        SCOPED_TRACE(std::to_string(c.ndim) + "D N=" + std::to_string(c.n));
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(curved);
        build_operators();
        const int nperel = mesh::NPEREL;
        EXPECT_EQ(DZ_CSR.is_allocated(), c.ndim == 3);
        EXPECT_EQ(DZ_FULL.is_allocated(), c.ndim == 3);
        const mat_ops::CSR_MATRIX* R[3] = {&mesh::DXI1_CSR, &mesh::DXI2_CSR, &mesh::DXI3_CSR};
        const core::Array<double, 1>* Z[3][3] = {{&mesh::Z1D1, &mesh::Z2D1, &mesh::Z3D1},
                                                 {&mesh::Z1D2, &mesh::Z2D2, &mesh::Z3D2},
                                                 {&mesh::Z1D3, &mesh::Z2D3, &mesh::Z3D3}};
        const ElementOperators* ops[3] = {&DX_CSR, &DY_CSR, &DZ_CSR};
        const core::Array<double, 3>* full[3] = {&DX_FULL, &DY_FULL, &DZ_FULL};
        for (int e = 1; e <= c.nelem; ++e)
            for (int d = 0; d < c.ndim; ++d) {
                const auto& A = (*ops[d])(e);
                const int nnz = A.ROWINDEX(nperel + 1) - 1;
                ASSERT_EQ(A.ROWINDEX.size(), nperel + 1);
                EXPECT_EQ(A.VAL.size(), nnz);
                EXPECT_EQ(A.COL.size(), nnz);
                // Same pattern in every direction.
                for (int i = 1; i <= nperel + 1; ++i) ASSERT_EQ(A.ROWINDEX(i), DX_CSR(e).ROWINDEX(i));
                for (int k = 1; k <= nnz; ++k) ASSERT_EQ(A.COL(k), DX_CSR(e).COL(k));
                for (int i = 1; i <= nperel; ++i) {
                    if (c.n == 2) { EXPECT_EQ(A.ROWINDEX(i + 1) - A.ROWINDEX(i), c.ndim + 1) << "row " << i; }
                    for (int k = A.ROWINDEX(i) + 1; k < A.ROWINDEX(i + 1); ++k) ASSERT_LT(A.COL(k - 1), A.COL(k));
                    const long g = static_cast<long>(e - 1) * nperel + i;
                    for (int j = 1; j <= nperel; ++j) {
                        double v = 0.0, ra = 0.0;
                        const bool stored = entry(A, i, j, v);
                        bool in_union = false;
                        double want = 0.0;
                        for (int a = 0; a < c.ndim; ++a) {
                            const bool ra_stored = entry(*R[a], i, j, ra);
                            in_union = in_union || ra_stored;
                            if (a == 0) want = (*Z[d][a])(g) * ra;
                            else want += (*Z[d][a])(g) * ra;
                        }
                        ASSERT_EQ(stored, in_union) << "row " << i << " column " << j;
                        ASSERT_EQ(v, want) << "row " << i << " column " << j;
                        ASSERT_EQ((*full[d])(i, j, e), v) << "row " << i << " column " << j;
                    }
                }
            }
    }
}

// On an axis-aligned rectangle the cross metric terms vanish, yet d/dx and
// d/dy keep the full union pattern with stored zeros.
TEST(OperatorConstruction, RectangleKeepsExplicitZeros) {
    set_sizes(2, 4, 2);
    set_geometry(box);
    build_operators();
    for (int e = 1; e <= 2; ++e) {
        const auto& X = DX_CSR(e);
        const auto& Y = DY_CSR(e);
        const int nnz = X.ROWINDEX(mesh::NPEREL + 1) - 1;
        // Two lines of 3 other nodes per row, and the diagonal except at the
        // interior nodes (DIJ has a zero diagonal inside the line).
        ASSERT_EQ(nnz, mesh::NPEREL * 2 * (4 - 1) + mesh::NB);
        for (int i = 1; i <= mesh::NPEREL + 1; ++i) ASSERT_EQ(X.ROWINDEX(i), Y.ROWINDEX(i));
        int zeros_x = 0, zeros_y = 0;
        for (int k = 1; k <= nnz; ++k) {
            ASSERT_EQ(X.COL(k), Y.COL(k));
            zeros_x += X.VAL(k) == 0.0;
            zeros_y += Y.VAL(k) == 0.0;
        }
        EXPECT_GT(zeros_x, 0);
        EXPECT_GT(zeros_y, 0);
    }
}

// Released once no step reads them, the operators are made again on
// demand, on any thread, with the stored bits; the sparse method and
// symmetry sides keep them stored.
TEST(OperatorConstruction, CompactSetMakesTheStoredOperatorsOnDemand) {
    struct Case {
        int ndim, method;
        bool symmetry, compact;
    };
    for (const Case c : {Case{2, 3, false, true}, Case{3, 2, false, true}, Case{2, 1, false, false},
                         Case{2, 3, true, false}}) {
        SCOPED_TRACE(std::to_string(c.ndim) + "D method " + std::to_string(c.method) +
                     (c.symmetry ? " with symmetry sides" : ""));
        set_sizes(c.ndim, 4, 3);
        set_geometry(curved);
        build_operators();
        ElementOperators* sets[3] = {&DX_CSR, &DY_CSR, &DZ_CSR};
        std::vector<mat_ops::CSR_MATRIX> kept(static_cast<size_t>(3 * c.ndim));
        for (int e = 1; e <= 3; ++e)
            for (int d = 0; d < c.ndim; ++d) {
                mat_ops::CSR_MATRIX& k = kept[static_cast<size_t>((e - 1) * c.ndim + d)];
                k.ROWINDEX.copy_from((*sets[d])(e).ROWINDEX);
                k.COL.copy_from((*sets[d])(e).COL);
                k.VAL.copy_from((*sets[d])(e).VAL);
            }
        parameters::DERIV_METHOD = c.method;
        parameters::SYMMETRY_BC_ACTIVE = c.symmetry;
        COMPACT_SPARSE_OPERATORS();
        for (int d = 0; d < c.ndim; ++d) {
            EXPECT_TRUE(sets[d]->is_allocated());
            EXPECT_EQ(sets[d]->is_stored(), !c.compact);
        }
        auto same = [](const mat_ops::CSR_MATRIX& a, const mat_ops::CSR_MATRIX& b) {
            return a.ROWINDEX.size() == b.ROWINDEX.size() && a.VAL.size() == b.VAL.size() &&
                   std::equal(a.ROWINDEX.begin(), a.ROWINDEX.end(), b.ROWINDEX.begin()) &&
                   std::equal(a.COL.begin(), a.COL.end(), b.COL.begin()) &&
                   std::equal(a.VAL.begin(), a.VAL.end(), b.VAL.begin());
        };
        // Every element and direction on each of three threads at once.
        int mismatches = 0;
#pragma omp parallel num_threads(3) reduction(+ : mismatches)
        for (int e = 1; e <= 3; ++e)
            for (int d = 0; d < c.ndim; ++d)
                mismatches += !same((*sets[d])(e), kept[static_cast<size_t>((e - 1) * c.ndim + d)]);
        EXPECT_EQ(mismatches, 0);
        parameters::SYMMETRY_BC_ACTIVE = false;
        parameters::DERIV_METHOD = 1;
    }
}

// The choice and its report as functions of the three mean times.
TEST(MethodChoice, ChoiceAndReport) {
    struct Case {
        std::array<double, 3> mean;
        int usual;
        int choice;
        std::vector<std::string> lines;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{2e-3, 3e-3, 1e-3}, 3, 3, {CHOSEN[2], FACTOR[0] + "2.000", FACTOR[1] + "3.000"}},
        {{2e-3, 1e-3, 4e-3}, 3, 2, {CHOSEN[1], FACTOR[0] + "2.000", FACTOR[2] + "4.000"}},
        {{1e-3, 1.5e-3, 2.5e-3}, 3, 1, {CHOSEN[0], FACTOR[1] + "1.500", FACTOR[2] + "2.500"}},
        // The usual method of the element order is left only for a method
        // timed at least twice as fast.
        {{1e-3, 1e-3, 1e-3}, 3, 3, {CHOSEN[2], FACTOR[0] + "1.000", FACTOR[1] + "1.000"}},
        {{2e-3, 1e-3, 1e-3}, 3, 3, {CHOSEN[2], FACTOR[0] + "2.000", FACTOR[1] + "1.000"}},
        {{1e-3, 1e-3, 1.05e-3}, 3, 3, {CHOSEN[2], SLOWER[0] + "1.050", SLOWER[1] + "1.050"}},
        {{1e-3, 2e-3, 1.2e-3}, 3, 3, {CHOSEN[2], SLOWER[0] + "1.200", FACTOR[1] + "1.667"}},
        {{1e-3, 3e-3, 1.99e-3}, 3, 3, {CHOSEN[2], SLOWER[0] + "1.990", FACTOR[1] + "1.508"}},
        {{1e-3, 3e-3, 2.1e-3}, 3, 1, {CHOSEN[0], FACTOR[1] + "3.000", FACTOR[2] + "2.100"}},
        {{1.3e-3, 2e-3, 1e-3}, 1, 1, {CHOSEN[0], FACTOR[1] + "1.538", SLOWER[2] + "1.300"}},
        {{2.5e-3, 3e-3, 1e-3}, 1, 3, {CHOSEN[2], FACTOR[0] + "2.500", FACTOR[1] + "3.000"}},
        {{nan, nan, nan}, 3, 1, {CHOSEN[0], FACTOR[1] + "NaN", FACTOR[2] + "NaN"}},
        {{1e-3, 5e-3, nan}, 3, 1, {CHOSEN[0], FACTOR[1] + "5.000", FACTOR[2] + "NaN"}},
        {{nan, 2e-3, 1e-3}, 3, 3, {CHOSEN[2], FACTOR[0] + "NaN", FACTOR[1] + "2.000"}},
        {{3e-3, 0.0, 0.0}, 3, 3, {CHOSEN[2], FACTOR[0] + io::NEAT_REAL_NUMBER(inf, 3), FACTOR[1] + "NaN"}},
        {{123.4567e-6, 1e-6, 2.5e-6}, 3, 2, {CHOSEN[1], FACTOR[0] + "123.457", FACTOR[2] + "2.500"}},
    };
    for (const auto& c : cases) {
        parameters::DERIV_METHOD = 1;
        int got = 0;
        const auto lines = captured_lines([&] { got = choose_deriv_method(c.mean, c.usual); });
        EXPECT_EQ(got, c.choice);
        EXPECT_EQ(parameters::DERIV_METHOD, c.choice);
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_EQ(FACTOR[0].size(), 72u);
    EXPECT_EQ(FACTOR[1].size(), 72u);
    EXPECT_EQ(FACTOR[2].size(), 72u);
}

// The choice on a busy machine: sweeps whose times other work stretches by
// 1.5 to 16 times in bursts of 1 to 12 sweeps (one starting at one sweep in
// twenty), on meshes where the methods cost as measured (per sweep, the
// tensor-product method 1: the cylinder at N 9, quadrilaterals and
// hexahedra at N 2 and 4, a mesh where two methods are close).  The rule
// reads each method's fastest round of interleaved rounds, adds rounds while
// that fastest is not confirmed, and leaves the usual method only for one
// at least twice as fast: no pick costs more than 1.2 times the
// cheapest, where the mean of ten rounds of each method in turn, the
// fastest taken, picks one 1.2 times slower or more dozens of times.  The
// usual method is that of the element order (deriv_method_for_order).
TEST(MethodChoice, NoisyTimingsPickNoMethodFarSlowerThanTheBest) {
    struct Mesh {
        const char* name;
        std::array<double, 3> cost;
        int usual;
    };
    const Mesh meshes[] = {{"cylinder, N 9", {3.7, 4.7, 1.0}, 3}, {"quadrilaterals, N 2", {0.74, 1.3, 1.0}, 1},
                           {"hexahedra, N 2", {0.47, 0.6, 1.0}, 1}, {"quadrilaterals, N 4", {1.97, 1.77, 1.0}, 3},
                           {"sparse and tensor close", {0.96, 1.25, 1.0}, 3}};
    struct Load {
        std::mt19937 random{2024};
        int left = 0;
        double stretch = 1.0;
        // The time of a sweep of cost c.
        double sweep(double c) {
            if (left == 0 && std::uniform_real_distribution<>(0.0, 1.0)(random) < 0.05) {
                left = std::uniform_int_distribution<>(1, 12)(random);
                stretch = std::uniform_real_distribution<>(1.5, 16.0)(random);
            }
            double f = 1.0;
            if (left > 0) {
                f = stretch;
                --left;
            }
            return c * f * (1.0 + std::uniform_real_distribution<>(0.0, 0.03)(random));
        }
    };
    constexpr int INITS = 3000;
    for (const Mesh& mesh : meshes) {
        SCOPED_TRACE(mesh.name);
        const double best = *std::min_element(mesh.cost.begin(), mesh.cost.end());
        Load load;
        double worst = 1.0;
        int slow_by_means = 0;
        for (int init = 0; init < INITS; ++init) {
            // Each timed sweep follows an untimed one, which the load stretches too.
            const auto fastest = fastest_trial_times(
                1, 1, [](int, int) {},
                [&](int m, int, int) {
                    load.sweep(mesh.cost[static_cast<std::size_t>(m - 1)]);
                    return load.sweep(mesh.cost[static_cast<std::size_t>(m - 1)]);
                });
            worst = std::max(worst, mesh.cost[static_cast<std::size_t>(pick_deriv_method(fastest, mesh.usual) - 1)] / best);

            // The same load on means of ten rounds, methods 1 and 3 in turn, then the dense one.
            std::array<double, 3> mean{0.0, 0.0, 0.0};
            for (int m : {1, 3})
                for (int r = 0; r < 10; ++r) {
                    load.sweep(mesh.cost[static_cast<std::size_t>(m - 1)]);
                    mean[static_cast<std::size_t>(m - 1)] += load.sweep(mesh.cost[static_cast<std::size_t>(m - 1)]);
                }
            for (int r = 0; r < 10; ++r) {
                load.sweep(mesh.cost[1]);
                mean[1] += load.sweep(mesh.cost[1]);
            }
            const auto by_means = static_cast<std::size_t>(std::min_element(mean.begin(), mean.end()) - mean.begin());
            slow_by_means += mesh.cost[by_means] / best >= 1.2;
        }
        EXPECT_LE(worst, 1.2);
        // The load is one that misleads means, where a method is 1.2 times slower.
        if (mesh.cost[0] / best >= 1.2 || mesh.cost[1] / best >= 1.2 || mesh.cost[2] / best >= 1.2) {
            EXPECT_GE(slow_by_means, 20);
        }
    }
}

// The dense copies survive exactly when the dense method is chosen, and the
// kept copies serve later derivatives.
TEST(MethodChoice, DenseCopiesKeptOnlyForTheDenseMethod) {
    for (int ndim : {2, 3}) {
        set_sizes(ndim, 3, 2);
        set_geometry(curved);
        for (int choice : {1, 3, 2}) {
            build_operators();
            std::array<double, 3> mean{3.0, 3.0, 3.0};
            mean[static_cast<std::size_t>(choice - 1)] = 1.0;
            captured_lines([&] { choose_deriv_method(mean, 3); });
            release_dense_copies();
            EXPECT_EQ(DX_FULL.is_allocated(), choice == 2);
            EXPECT_EQ(DY_FULL.is_allocated(), choice == 2);
            EXPECT_EQ(DZ_FULL.is_allocated(), choice == 2 && ndim == 3);
        }
        // Method 2 kept: derivatives by the dense copies equal the sparse ones.
        const auto u = nodal(1, [](const Point& x) { return x[0] * x[0] - x[1] * x[2]; });
        std::vector<double> dense(u.size()), sparse(u.size());
        for (Deriv f : {DDX_REAL, DDY_REAL, DDZ}) {
            parameters::DERIV_METHOD = 2;
            f(1, u, dense);
            parameters::DERIV_METHOD = 1;
            f(1, u, sparse);
            for (std::size_t k = 0; k < u.size(); ++k) EXPECT_NEAR(dense[k], sparse[k], 1e-12 * (1 + std::fabs(sparse[k])));
        }
    }
}

// The whole assembly: the announcement, then the choice and the factors of
// the other two methods; the dense copies exist exactly when method 2 won;
// a repeated assembly starts again from method 1 and runs without the
// earlier operators.
TEST(MethodChoice, AssemblyTimesChoosesAndReports) {
    reset_run_state();
    for (int ndim : {2, 3}) {
        SCOPED_TRACE(std::to_string(ndim) + "D");
        set_sizes(ndim, 4, 3);
        set_geometry(curved);
        const int usual = deriv_method_for_order(parameters::N, ndim);
        for (int build = 1; build <= 2; ++build) {
            parameters::DERIV_METHOD = build == 1 ? 1 : 3;
            const auto lines = captured_lines(MAKE_SPATIAL_DERIVS);
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[0], "       Testing speed of available spatial derivative evaluation methods...");
            const int m = parameters::DERIV_METHOD;
            ASSERT_GE(m, 1);
            ASSERT_LE(m, 3);
            EXPECT_EQ(lines[1], CHOSEN[m - 1]);
            int line = 2;
            for (int k = 1; k <= 3; ++k) {
                if (k == m) continue;
                const std::string& l = lines[static_cast<std::size_t>(line++)];
                EXPECT_GE(std::stod(l.substr(72)), 1.0) << l;
                // Only the usual method is kept while slower.
                if (l.substr(0, 72) == SLOWER[k - 1] && m == usual) {
                    EXPECT_LE(std::stod(l.substr(72)), LEAVE_MARGIN) << l;
                    continue;
                }
                EXPECT_EQ(l.substr(0, 72), FACTOR[k - 1]);
            }
            EXPECT_EQ(DX_FULL.is_allocated(), m == 2);
            EXPECT_EQ(DZ_CSR.is_allocated(), ndim == 3);
            EXPECT_EQ(LAST_TRIAL_THREADS.selector, 1);
            // The operators of the assembly give the derivatives.
            const auto x = element_slice(mesh::LOCAL_X, 3);
            std::vector<double> r(x.size());
            DDX_REAL(3, x, r);
            for (double v : r) EXPECT_NEAR(v, 1.0, 1e-11);
        }
    }
    // The rule of the orders: the sparse product at N = 2 and on
    // quadrilaterals beyond the vector kernels of the tensor-product form.
    struct Case { int n, ndim, method; };
    for (const Case c : {Case{2, 2, 1}, Case{2, 3, 1}, Case{3, 2, 3}, Case{3, 3, 3}, Case{13, 2, 3},
                         Case{16, 2, 3}, Case{17, 2, 1}, Case{30, 2, 1}, Case{16, 3, 3}, Case{17, 3, 3},
                         Case{30, 3, 3}})
        EXPECT_EQ(deriv_method_for_order(c.n, c.ndim), c.method) << "N " << c.n << ", " << c.ndim << "D";
}

// The trials run in a parallel region only when perturbation, scalar or
// Fourier fields are active, and then only on its master thread.
TEST(MethodChoice, TrialRegionThreads) {
    set_sizes(2, 3, 2);
    set_geometry(curved);
    struct Case { bool pert, scalar, fourier; int team; };
    for (const auto& c : {Case{false, false, false, 1}, Case{true, false, false, 4},
                          Case{false, true, false, 4}, Case{false, false, true, 4}}) {
        reset_run_state();
        parameters::NUM_THREADS = 4;
        parameters::PERT_ACTIVE = c.pert;
        parameters::SCALAR_ACTIVE = c.scalar;
        parameters::FOURIER_ACTIVE = c.fourier;
        LAST_TRIAL_THREADS = {};
        captured_lines(MAKE_SPATIAL_DERIVS);
        EXPECT_EQ(LAST_TRIAL_THREADS.team_size, c.team);
        EXPECT_EQ(LAST_TRIAL_THREADS.thread, 0);
    }
    reset_run_state();
}
