// Condensed real and complex solves: agreement with a dense solve of the
// uncondensed system, exact and converging manufactured solutions, the
// handling of Dirichlet values, border rows and element loops, and the
// solve timer.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "condense_support.hpp"
#include "core/constants.hpp"
#include "mesh/mesh.hpp"
#include "operators/static_condensation.hpp"
#include "platform/sparse_direct.hpp"

namespace {

using cx::Point;
constexpr double PI = core::PI;

// A right-hand side and Dirichlet values with some structure (never zero).
std::vector<double> wavy(int n, double phase) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::sin(phase + 0.37 * i) + 0.1 * (i % 7);
    return v;
}

// Solution vector with Dirichlet values in place (zero ones with zero set)
// and garbage elsewhere.
std::vector<double> with_dirichlet(const cx::System& s, double garbage, bool zero = false) {
    std::vector<double> u(static_cast<size_t>(s.NUMBER), garbage);
    const auto d = zero ? std::vector<double>(static_cast<size_t>(s.NMD), 0.0) : wavy(s.NMD, 2.0);
    for (int j = 1; j <= s.NMD; ++j) u[static_cast<size_t>(s.NMH + j - 1)] = d[static_cast<size_t>(j - 1)];
    return u;
}

double rel_err(const std::vector<double>& got, const std::vector<double>& want) {
    return cx::max_abs_diff(got, want) / cx::max_abs(want);
}

class CondensedSolve : public testing::Test {
protected:
    void SetUp() override {
        saved_parallel_ = parameters::PARALLEL_ELEMENT_LOOPS;
        saved_threads_ = parameters::NUM_THREADS;
        parameters::NUM_THREADS = 4;
    }
    void TearDown() override {
        parameters::PARALLEL_ELEMENT_LOOPS = saved_parallel_;
        parameters::NUM_THREADS = saved_threads_;
        sparse_direct::solver_entry = &sparse_direct::run_phase;
    }
    bool saved_parallel_ = true;
    int saved_threads_ = 1;
};

// A curved quadrilateral mesh: the box [0,1.5] x [0,1] bent by smooth shifts.
void curved_mesh(int n) {
    cx::box_mesh_2d(n, 3, 2, 0.0, 1.5, 0.0, 1.0, [](const Point& p) {
        return Point{p.x + 0.06 * std::sin(PI * p.y) * p.x, p.y + 0.05 * std::sin(2.0 * p.x), 0.0};
    });
}

// Rectangles on the left (x < 1), curved elements beyond: a mesh whose
// elements cost unequally, which a team shares out by weight.
void partly_curved_mesh(int n) {
    cx::box_mesh_2d(n, 6, 2, 0.0, 1.5, 0.0, 1.0, [](const Point& p) {
        const double s = p.x > 1.0 ? (p.x - 1.0) * (p.x - 1.0) : 0.0;
        return Point{p.x + 0.2 * std::sin(PI * p.y) * s, p.y + 0.15 * s * p.y * (1.0 - p.y), 0.0};
    });
}

} // namespace

// The condensed solve equals a dense LU solve of the uncondensed system, for
// mixed Dirichlet and Neumann boundaries, in 2D (curved) and 3D, with and
// without the Helmholtz term, with serial element loops and on teams of
// several sizes.
TEST_F(CondensedSolve, EqualsTheUncondensedSystem) {
    struct Case {
        const char* name;
        std::function<void()> mesh;
        char var;
        double lambda;
    };
    const std::vector<Case> cases = {
        {"curved 2D, N = 6, Helmholtz", [] {
             curved_mesh(6);
             cx::set_dirichlet('u', [](const Point& p) { return p.y < 1e-12 || p.x < 1e-12; });
         }, 'u', 7.5},
        {"curved 2D, N = 7, Helmholtz (element blocks of 25 and 24 rows)", [] {
             curved_mesh(7);
             cx::set_dirichlet('v', [](const Point& p) { return p.x < 1e-12; });
         }, 'v', 2.5},
        {"curved 2D, N = 6, Laplacian with Dirichlet pressure", [] {
             curved_mesh(6);
             cx::set_dirichlet('p', [](const Point& p) { return p.x > 1.5 - 1e-12 && p.y < 0.5; });
         }, 'p', 0.0},
        {"3D box 2x2x2, N = 4", [] {
             cx::box_mesh_3d(4, 2, 2, 2);
             cx::set_dirichlet('v', [](const Point& p) { return p.z < 1e-12 || p.x > 1.0 - 1e-12; });
         }, 'v', 3.0},
        {"curved 2D, N = 10, Helmholtz (64 interior rows: the products that take the symmetry, whole octets)", [] {
             curved_mesh(10);
             cx::set_dirichlet('u', [](const Point& p) { return p.y < 1e-12; });
         }, 'u', 4.0},
        {"curved 2D, N = 11, Laplacian with Dirichlet pressure (81 interior rows, a partial last octet)", [] {
             curved_mesh(11);
             cx::set_dirichlet('p', [](const Point& p) { return p.x > 1.5 - 1e-12; });
         }, 'p', 0.0},
        {"3D box 1x1x2, N = 7 (125 interior rows: the reads of the last octet pass the stored triangle)", [] {
             cx::box_mesh_3d(7, 1, 1, 2);
             cx::set_dirichlet('w', [](const Point& p) { return p.z < 1e-12; });
         }, 'w', 1.5},
        {"2D, N = 2 (no interior nodes)", [] {
             cx::box_mesh_2d(2, 3, 3);
             cx::set_dirichlet('u', [](const Point& p) { return p.x < 1e-12; });
         }, 'u', 1.0},
        {"2D, N = 5, no Dirichlet dof (Helmholtz)", [] { cx::box_mesh_2d(5, 2, 2); }, 'w', 4.0},
        {"rectangles and curved elements, N = 10 (unequal element costs)", [] {
             partly_curved_mesh(10);
             cx::set_dirichlet('u', [](const Point& p) { return p.y < 1e-12; });
         }, 'u', 3.0},
        {"one element spanning a periodic direction", [] {
             cx::box_mesh_2d(5, 1, 2);
             cx::make_periodic_in_x(0.0, 1.0);
             cx::set_dirichlet('u', [](const Point& p) { return p.y < 1e-12; });
         }, 'u', 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.mesh();
        const auto m = cx::element_matrices();
        cx::System s;
        cx::build_system(s, c.var, m, c.lambda);
        const auto rhs = wavy(s.NUMBER, 0.5);
        // Given Dirichlet values, and zero ones (walls), whose coupling
        // the solve leaves out.
        for (bool zero : {false, true}) {
            SCOPED_TRACE(zero ? "zero Dirichlet values" : "given Dirichlet values");
            const auto soln_in = with_dirichlet(s, 1e30, zero);
            const auto want = cx::dense_reference(c.var, m, c.lambda, s.NMH, s.NMD, rhs, soln_in);
            // Teams that split the elements unevenly, and one with more threads
            // than elements (threads whose sums hold no row).
            for (int threads : {1, 3, 4, 7}) {
                parameters::PARALLEL_ELEMENT_LOOPS = threads > 1;
                parameters::NUM_THREADS = threads;
                auto u = soln_in;
                const auto rhs_copy = rhs;
                double timer = 0.0;
                cx::solve_real(s, rhs_copy, u, timer);
                EXPECT_LT(rel_err(u, want), 1e-10) << "threads " << threads;
                EXPECT_EQ(rhs_copy, rhs);
                for (int j = s.NMH + 1; j <= s.NBNDRY; ++j)
                    EXPECT_EQ(u[static_cast<size_t>(j - 1)], soln_in[static_cast<size_t>(j - 1)]);
                // A given team gives the same bits every time.
                auto again = soln_in;
                cx::solve_real(s, rhs_copy, again, timer);
                EXPECT_EQ(again, u) << "threads " << threads;
            }
        }
        parameters::NUM_THREADS = 4;
    }
}

// An operator's held team layouts give a team solve exactly the bits of the
// layouts kept for every caller, on teams of several sizes over elements of
// unequal cost: a layout is made by the first solve of its team size and
// boundary map and found by the next ones, a map in other storage takes a
// layout of its own, and several threads that solve at once through the
// same held layouts share them.
TEST_F(CondensedSolve, HeldTeamLayoutsGiveTheBitsOfTheKeptOnes) {
    partly_curved_mesh(10);
    cx::set_dirichlet('u', [](const Point& p) { return p.y < 1e-12; });
    const auto m = cx::element_matrices();
    cx::System s;
    cx::build_system(s, 'u', m, 3.0);
    ASSERT_NE(s.blocks.tensor, nullptr) << "elements of unequal cost";
    const auto rhs = wavy(s.NUMBER, 0.5);
    const auto soln_in = with_dirichlet(s, 1e30, false);
    const long saved_work = core::MIN_WORK_PER_THREAD;
    core::MIN_WORK_PER_THREAD = 1;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    static_condensation::TeamLayouts held;
    const core::Array<int, 1>& map = cx::bmap('u');
    const std::vector<int> map_copy(map.begin(), map.end());
    double timer = 0.0;
    // The team, then the layouts held after its solves on the numbering's
    // map and after those on the copy (the second team of 3 finds both).
    struct Round {
        int threads, after_map, after_copy;
    };
    for (const Round& r : {Round{3, 1, 2}, Round{4, 3, 4}, Round{3, 4, 4}}) {
        SCOPED_TRACE(r.threads);
        parameters::NUM_THREADS = r.threads;
        ASSERT_EQ(core::team_for(1000), r.threads);
        auto want = soln_in, got = soln_in, other_map = soln_in;
        cx::solve_real(s, rhs, want, timer);
        for (int again = 0; again < 2; ++again) {
            cx::solve_real(s, rhs, got, timer, &held);
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(held.held.load(), r.after_map);
        cx::solve_real(s, rhs, other_map, timer, &held, map_copy.data());
        EXPECT_EQ(other_map, want);
        EXPECT_EQ(held.held.load(), r.after_copy);
    }
    // Solves on several threads at once, each on a team of its own, through
    // fresh layouts (a stand-in boundary solve, which the threads may share:
    // the system's factorisation is for one solve at a time).
    sparse_direct::solver_entry = [](std::int64_t* pt, const int& maxfct, const int& mnum, const int& mtype,
                                     const int& phase, const int& n, const double* a, const int* ia,
                                     const int* ja, int* perm, const int& nrhs, int* iparm, const int& msglvl,
                                     double* b, double* x, int& error) {
        if (phase != sparse_direct::PHASE_SOLVE)
            return sparse_direct::run_phase(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, iparm, msglvl,
                                            b, x, error);
        std::copy(b, b + static_cast<long>(n) * nrhs, x);
        error = 0;
    };
    parameters::NUM_THREADS = 2;
    auto want = soln_in;
    cx::solve_real(s, rhs, want, timer);
    static_condensation::TeamLayouts fresh;
    std::vector<std::vector<double>> got(4, soln_in);
    std::vector<std::thread> solvers;
    for (auto& g : got) solvers.emplace_back([&] {
        double t = 0.0;
        cx::solve_real(s, rhs, g, t, &fresh);
    });
    for (auto& t : solvers) t.join();
    for (const auto& g : got) EXPECT_EQ(g, want);
    EXPECT_EQ(fresh.held.load(), 1);
    core::MIN_WORK_PER_THREAD = saved_work;
}

// A polynomial that the basis represents exactly is recovered to rounding:
// -Lap u + lambda u = f with u cubic, Dirichlet values from u on the whole
// boundary of an affine mesh (so the quadrature is exact).
// The stored interior inverse: the whole matrix below 49 interior rows, and
// below 64 on fewer than 32 element blocks; otherwise the lower triangle
// column by column and eight zeros.
TEST(StoredInteriorInverse, WholeOrLowerTriangleByRowsAndBlocks) {
    namespace sc = static_condensation;
    struct Case {
        int ni;
        long blocks;
        bool whole;
    };
    for (const Case& c : {Case{1, 1000, true}, Case{9, 1000, true}, Case{48, 1000, true}, Case{49, 31, true},
                          Case{49, 32, false}, Case{63, 1, true}, Case{64, 1, false}, Case{81, 1, false},
                          Case{121, 12, false}, Case{125, 1, false}}) {
        const int ni = c.ni;
        SCOPED_TRACE(std::to_string(ni) + " rows, " + std::to_string(c.blocks) + " blocks");
        std::vector<double> full(static_cast<size_t>(ni) * ni);
        for (int j = 0; j < ni; ++j)
            for (int i = 0; i < ni; ++i) full[static_cast<size_t>(i + j * ni)] = 1000.0 * i + j + 1.0;
        const long size = sc::interior_block_size(ni, c.blocks);
        std::vector<double> stored(static_cast<size_t>(size), -1.0);
        sc::store_interior_block(ni, c.blocks, full.data(), stored.data());
        EXPECT_EQ(sc::reads_lc_invli(ni, c.blocks), c.whole);
        if (c.whole) {
            EXPECT_EQ(stored, full);
            continue;
        }
        ASSERT_EQ(size, static_cast<long>(ni) * (ni + 1) / 2 + 8);
        size_t at = 0;
        for (int j = 0; j < ni; ++j)
            for (int i = j; i < ni; ++i, ++at) ASSERT_EQ(stored[at], 1000.0 * i + j + 1.0) << i << ", " << j;
        for (; at < stored.size(); ++at) EXPECT_EQ(stored[at], 0.0);
    }
}

TEST_F(CondensedSolve, PolynomialSolutionIsExact) {
    auto u = [](const Point& p) { return p.x * p.x * p.y - 0.5 * p.x * p.y * p.y + p.x + 0.3; };
    auto lap = [](const Point& p) { return 2.0 * p.y - p.x; };
    for (double lambda : {0.0, 2.5}) {
        cx::box_mesh_2d(5, 3, 2, 0.0, 2.0, -0.5, 1.0);
        cx::set_dirichlet('u', [](const Point& p) {
            return p.x < 1e-12 || p.x > 2.0 - 1e-12 || p.y < -0.5 + 1e-12 || p.y > 1.0 - 1e-12;
        });
        const auto m = cx::element_matrices();
        cx::System s;
        cx::build_system(s, 'u', m, lambda);
        const auto rhs = cx::mass_load('u', m, [&](const Point& p) { return -lap(p) + lambda * u(p); });
        const auto exact = cx::nodal('u', u);
        std::vector<double> soln(exact.size(), -7.0);
        for (int j = s.NMH + 1; j <= s.NBNDRY; ++j) soln[static_cast<size_t>(j - 1)] = exact[static_cast<size_t>(j - 1)];
        double timer = 0.0;
        cx::solve_real(s, rhs, soln, timer);
        EXPECT_LT(cx::max_abs_diff(soln, exact), 1e-12) << "lambda " << lambda;
    }
}

// Smooth non-polynomial solutions converge spectrally: the maximum nodal
// error falls at least tenfold for each step N = 5 -> 7 -> 9 on a 2 x 2 mesh.
TEST_F(CondensedSolve, SmoothSolutionsConverge) {
    struct Case {
        const char* name;
        char var;
        double lambda;       // Helmholtz term (k^2 for a wavenumber k)
        double mode_freq;    // wavenumber passed to the pressure assembly
        bool dirichlet_zero; // homogeneous Dirichlet on the whole boundary
        bool remove_mean;
        std::function<double(const Point&)> exact, forcing;
    };
    auto sin_sin = [](const Point& p) { return std::sin(PI * p.x) * std::sin(PI * p.y); };
    auto cos_cos = [](const Point& p) { return std::cos(PI * p.x) * std::cos(PI * p.y); };
    const std::vector<Case> cases = {
        {"Helmholtz, Dirichlet 0", 'u', 3.0, 0.0, true, false, sin_sin,
         [=](const Point& p) { return (2.0 * PI * PI + 3.0) * sin_sin(p); }},
        {"pure-Neumann pressure, bordered", 'p', 0.0, 0.0, false, true, cos_cos,
         [=](const Point& p) { return 2.0 * PI * PI * cos_cos(p); }},
        {"pressure of wavenumber 1 without Dirichlet dofs", 'p', 1.0, 1.0, false, false, cos_cos,
         [=](const Point& p) { return (2.0 * PI * PI + 1.0) * cos_cos(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> errors;
        for (int n : {5, 7, 9}) {
            cx::box_mesh_2d(n, 2, 2);
            if (c.dirichlet_zero)
                cx::set_dirichlet(c.var, [](const Point& p) {
                    return p.x < 1e-12 || p.x > 1.0 - 1e-12 || p.y < 1e-12 || p.y > 1.0 - 1e-12;
                });
            const auto m = cx::element_matrices();
            cx::System s;
            cx::build_system(s, c.var, m, c.lambda, c.mode_freq);
            EXPECT_EQ(s.bordered, c.var == 'p' && c.mode_freq == 0.0);
            EXPECT_EQ(s.handle.N, s.bordered ? s.NMH + 1 : s.NMH);
            const auto rhs = cx::mass_load(c.var, m, c.forcing);
            std::vector<double> soln(static_cast<size_t>(s.NUMBER), 0.0);
            double timer = 0.0;
            cx::solve_real(s, rhs, soln, timer);
            auto exact = cx::nodal(c.var, c.exact);
            if (c.remove_mean) {
                // Mass-weighted means over the element nodes.
                auto mean = [&](const std::vector<double>& v) {
                    double num = 0.0, den = 0.0;
                    for (int e = 1; e <= mesh::NELEM; ++e)
                        for (int j = 1; j <= mesh::NPEREL; ++j) {
                            const double w = m.W[static_cast<size_t>((e - 1) * mesh::NPEREL + j - 1)];
                            num += w * v[static_cast<size_t>(cx::global_dof(c.var, j, e) - 1)];
                            den += w;
                        }
                    return num / den;
                };
                const double ms = mean(soln), me = mean(exact);
                for (auto& v : soln) v -= ms;
                for (auto& v : exact) v -= me;
            }
            errors.push_back(cx::max_abs_diff(soln, exact));
        }
        EXPECT_LT(errors[0], 1e-2);
        EXPECT_LT(errors[1], errors[0] / 10.0) << errors[0] << " " << errors[1];
        EXPECT_LT(errors[2], errors[1] / 10.0) << errors[1] << " " << errors[2];
    }
}

// The solution depends on the Dirichlet values held in the solution vector
// only: right-hand-side values at Dirichlet positions and the entry values
// of the free positions change nothing.
TEST_F(CondensedSolve, OnlyTheDirichletValuesOfTheSolutionVectorMatter) {
    curved_mesh(5);
    cx::set_dirichlet('v', [](const Point& p) { return p.y > 1.0 - 1e-12; });
    const auto m = cx::element_matrices();
    cx::System s;
    cx::build_system(s, 'v', m, 2.0);
    ASSERT_GT(s.NMD, 0);
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    const auto rhs = wavy(s.NUMBER, 0.1);
    auto base = with_dirichlet(s, 0.0);
    double timer = 0.0;
    cx::solve_real(s, rhs, base, timer);

    auto rhs2 = rhs;
    for (int j = s.NMH + 1; j <= s.NBNDRY; ++j) rhs2[static_cast<size_t>(j - 1)] = 1e6 * j;
    auto other = with_dirichlet(s, std::nan(""));
    cx::solve_real(s, rhs2, other, timer);
    EXPECT_EQ(other, base);
}

// The complex solve treats the two parts apart: it equals two real solves,
// keeps a zero imaginary part zero, and swapping the parts of every input
// swaps them in the output.
TEST_F(CondensedSolve, ComplexSolveIsTwoRealSolves) {
    for (auto [var, n] : {std::pair{'u', 5}, std::pair{'p', 5}, std::pair{'u', 12}}) {
        SCOPED_TRACE(testing::Message() << var << ", N = " << n);
        curved_mesh(n);
        if (var == 'u') cx::set_dirichlet('u', [](const Point& p) { return p.x < 1e-12; });
        const auto m = cx::element_matrices();
        cx::System s;
        cx::build_system(s, var, m, var == 'u' ? 1.5 : 0.0);
        parameters::PARALLEL_ELEMENT_LOOPS = false;
        const auto re = wavy(s.NUMBER, 0.3), im = wavy(s.NUMBER, 1.9);
        const auto d_re = with_dirichlet(s, 0.0);
        auto d_im = with_dirichlet(s, 0.0);
        for (auto& v : d_im) v = -2.0 * v + 0.25;

        double timer = 0.0;
        auto x_re = d_re, x_im = d_im;
        cx::solve_real(s, re, x_re, timer);
        cx::solve_real(s, im, x_im, timer);

        std::vector<core::cplx> rhs(re.size()), soln(re.size());
        for (size_t i = 0; i < re.size(); ++i) {
            rhs[i] = {re[i], im[i]};
            soln[i] = {d_re[i], d_im[i]};
        }
        const auto rhs_in = rhs;
        cx::solve_complex(s, rhs, soln, timer);
        EXPECT_EQ(rhs, rhs_in);
        // Both parts go through each element block together, with the same
        // operations as one real solve each: the same bits.
        EXPECT_TRUE(cx::same_bits_as_parts(soln, x_re, x_im));

        // Swapped inputs give swapped outputs, exactly.
        std::vector<core::cplx> rhs_sw(re.size()), soln_sw(re.size());
        for (size_t i = 0; i < re.size(); ++i) {
            rhs_sw[i] = {im[i], re[i]};
            soln_sw[i] = {d_im[i], d_re[i]};
        }
        cx::solve_complex(s, rhs_sw, soln_sw, timer);
        for (size_t i = 0; i < re.size(); ++i) {
            EXPECT_EQ(soln_sw[i].real(), soln[i].imag());
            EXPECT_EQ(soln_sw[i].imag(), soln[i].real());
        }

        // A real problem stays real.
        std::vector<core::cplx> rhs_r(re.size()), soln_r(re.size());
        for (size_t i = 0; i < re.size(); ++i) {
            rhs_r[i] = {re[i], 0.0};
            soln_r[i] = {d_re[i], 0.0};
        }
        cx::solve_complex(s, rhs_r, soln_r, timer);
        for (size_t i = 0; i < re.size(); ++i) {
            EXPECT_EQ(soln_r[i].imag(), 0.0);
            EXPECT_EQ(soln_r[i].real(), soln[i].real());
        }
    }
}

// Complex systems through the element blocks together: both parts as two
// columns of one boundary solve, three vectors through one handle (one
// solve of six columns) and through handles of their own (one solve of two
// columns each) all give the separate solves' results to rounding, with the
// Dirichlet values kept; the bordered pressure system as well.
TEST_F(CondensedSolve, JointComplexSolvesMatchSeparateOnes) {
    for (char var : {'u', 'p'}) {
        SCOPED_TRACE(var);
        curved_mesh(5);
        if (var == 'u') cx::set_dirichlet('u', [](const Point& p) { return p.x < 1e-12; });
        const auto m = cx::element_matrices();
        const double lambda = var == 'u' ? 1.5 : 0.0;
        cx::System s, t1, t2;
        cx::build_system(s, var, m, lambda);
        cx::build_system(t1, var, m, lambda);
        cx::build_system(t2, var, m, lambda);
        const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
        const std::span<const int> bmap(cx::bmap(var).data(), static_cast<size_t>(nbmap));
        std::vector<std::vector<core::cplx>> rhs(3), start(3), separate(3);
        for (int k = 0; k < 3; ++k) {
            const auto re = wavy(s.NUMBER, 0.3 + k), im = wavy(s.NUMBER, 1.9 - k);
            const auto d = with_dirichlet(s, 0.0);
            rhs[k].resize(re.size());
            start[k].resize(re.size());
            for (size_t i = 0; i < re.size(); ++i) {
                rhs[k][i] = {re[i], im[i]};
                start[k][i] = {d[i] * (k + 1), d[i] - 0.5 * k};
            }
            separate[k] = start[k];
            double timer = 0.0;
            cx::solve_complex(s, rhs[k], separate[k], timer);
        }
        auto close = [&](const std::vector<core::cplx>& got, int k) {
            double diff = 0.0, size = 0.0;
            for (size_t i = 0; i < got.size(); ++i) {
                diff = std::max(diff, std::abs(got[i] - separate[static_cast<size_t>(k)][i]));
                size = std::max(size, std::abs(separate[static_cast<size_t>(k)][i]));
            }
            for (int j = s.NMH + 1; j <= s.NBNDRY; ++j)
                EXPECT_EQ(got[static_cast<size_t>(j - 1)], start[static_cast<size_t>(k)][static_cast<size_t>(j - 1)]);
            return diff / size;
        };
        {
            std::vector<core::cplx> x = start[0];
            double timer = 0.0;
            static_condensation::STAT_COND_COMPLEX(
                core::View1<const core::cplx>(rhs[0].data(), s.NUMBER), core::View1<core::cplx>(x.data(), s.NUMBER),
                s.NUMBER, s.NBNDRY, s.NMD, s.NMH, mesh::NB, mesh::NI, mesh::NELEM, s.handle, s.AHH, s.AHD,
                s.blocks.inv_i, s.blocks.lc_invli, s.blocks.invli_lct, bmap, timer, true);
            EXPECT_LT(close(x, 0), 1e-13) << "both parts in one solve";
            EXPECT_GT(timer, 0.0);
        }
        for (bool shared : {true, false}) {
            SCOPED_TRACE(shared ? "one handle" : "handles of their own");
            std::vector<std::vector<core::cplx>> x = start;
            cx::System* own[3] = {&s, shared ? &s : &t1, shared ? &s : &t2};
            std::vector<static_condensation::ComplexJointVector> vecs;
            for (int k = 0; k < 3; ++k)
                vecs.push_back({core::View1<const core::cplx>(rhs[k].data(), s.NUMBER),
                                core::View1<core::cplx>(x[k].data(), s.NUMBER), &own[k]->handle, &own[k]->AHH,
                                &own[k]->AHD});
            const auto rhs_in = rhs;
            double timer = 0.0;
            static_condensation::STAT_COND_COMPLEX_JOINT(vecs, s.NUMBER, s.NBNDRY, s.NMD, s.NMH, mesh::NB, mesh::NI,
                                                         mesh::NELEM, s.blocks.inv_i, s.blocks.lc_invli,
                                                         s.blocks.invli_lct, bmap, timer);
            EXPECT_EQ(rhs, rhs_in);
            for (int k = 0; k < 3; ++k) EXPECT_LT(close(x[static_cast<size_t>(k)], k), 1e-13) << "vector " << k;
        }
    }
}

// Real systems through the element blocks together give every vector the
// bits of its own solve, for one to four vectors (four go as three and
// one), below and above the size at which the products take the symmetry.
TEST_F(CondensedSolve, JointRealSolvesEqualSeparateOnes) {
    for (int n : {5, 11}) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        curved_mesh(n);
        cx::set_dirichlet('v', [](const Point& p) { return p.x < 1e-12; });
        const auto m = cx::element_matrices();
        cx::System s;
        cx::build_system(s, 'v', m, 2.0);
        parameters::PARALLEL_ELEMENT_LOOPS = false;
        const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
        const std::span<const int> bmap(cx::bmap('v').data(), static_cast<size_t>(nbmap));
        std::vector<std::vector<double>> rhs(4), start(4), separate(4);
        for (int k = 0; k < 4; ++k) {
            rhs[k] = wavy(s.NUMBER, 0.4 + 0.7 * k);
            start[k] = with_dirichlet(s, 1e30);
            for (auto& v : start[k]) v *= 1.0 + 0.25 * k;
            separate[k] = start[k];
            double timer = 0.0;
            cx::solve_real(s, rhs[k], separate[k], timer);
        }
        for (int count = 1; count <= 4; ++count) {
            SCOPED_TRACE(testing::Message() << count << " vectors");
            std::vector<std::vector<double>> x(start.begin(), start.begin() + count);
            std::vector<static_condensation::JointVector> vecs;
            for (int k = 0; k < count; ++k)
                vecs.push_back({core::View1<const double>(rhs[k].data(), s.NUMBER),
                                core::View1<double>(x[k].data(), s.NUMBER), &s.handle, &s.AHH, &s.AHD});
            double timer = 0.0;
            static_condensation::STAT_COND_REAL_JOINT(vecs, s.NUMBER, s.NBNDRY, s.NMD, s.NMH, mesh::NB, mesh::NI,
                                                      mesh::NELEM, s.blocks.inv_i, s.blocks.lc_invli,
                                                      s.blocks.invli_lct, bmap, timer);
            for (int k = 0; k < count; ++k) EXPECT_EQ(x[k], separate[k]) << "vector " << k;
        }
    }
}

// Where the vectors lie decides only where the element products read and
// write them: right-hand sides and solutions evenly apart in one buffer each
// (read and written where they lie), apart (through the solve's own copies),
// and a solve in place (the solution in the right-hand side's storage), on
// one thread and on a team, and with the right-hand sides formed by the
// solve's team prologue, all give the bits of the separate solves.
TEST_F(CondensedSolve, WhereTheVectorsLieLeavesTheJointSolutionAsItIs) {
    for (int n : {5, 11}) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        curved_mesh(n);
        cx::set_dirichlet('v', [](const Point& p) { return p.x < 1e-12; });
        const auto m = cx::element_matrices();
        cx::System s;
        cx::build_system(s, 'v', m, 2.0);
        const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
        const std::span<const int> bmap(cx::bmap('v').data(), static_cast<size_t>(nbmap));
        const size_t len = static_cast<size_t>(s.NUMBER);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            parameters::PARALLEL_ELEMENT_LOOPS = threads > 1;
            parameters::NUM_THREADS = threads;
            std::vector<std::vector<double>> rhs(3), start(3), separate(3);
            for (int k = 0; k < 3; ++k) {
                rhs[k] = wavy(s.NUMBER, 0.3 + 0.9 * k);
                start[k] = with_dirichlet(s, 1e30);
                for (auto& v : start[k]) v *= 1.0 - 0.2 * k;
                separate[k] = start[k];
                double timer = 0.0;
                cx::solve_real(s, rhs[k], separate[k], timer);
            }
            for (int count = 2; count <= 3; ++count) {
                SCOPED_TRACE(testing::Message() << count << " vectors");
                auto solve = [&](std::vector<double>& rhs_all, std::vector<double>& x_all, size_t rhs_step,
                                 size_t x_step, static_condensation::TeamPrologue prologue) {
                    std::vector<static_condensation::JointVector> vecs;
                    for (int k = 0; k < count; ++k)
                        vecs.push_back({core::View1<const double>(rhs_all.data() + k * rhs_step, s.NUMBER),
                                        core::View1<double>(x_all.data() + k * x_step, s.NUMBER), &s.handle,
                                        &s.AHH, &s.AHD});
                    double timer = 0.0;
                    static_condensation::STAT_COND_REAL_JOINT(vecs, s.NUMBER, s.NBNDRY, s.NMD, s.NMH, mesh::NB,
                                                              mesh::NI, mesh::NELEM, s.blocks.inv_i,
                                                              s.blocks.lc_invli, s.blocks.invli_lct, bmap, timer,
                                                              prologue);
                };
                auto check = [&](const std::vector<double>& x_all, size_t step, const char* what) {
                    for (int k = 0; k < count; ++k)
                        EXPECT_TRUE(std::equal(separate[k].begin(), separate[k].end(), x_all.begin() + k * step))
                            << what << ", vector " << k;
                };
                // Evenly apart: each vector padded, so that the distance is
                // not the length.
                const size_t step = len + 3;
                std::vector<double> rhs_all(step * count), x_all(step * count);
                for (int k = 0; k < count; ++k) {
                    std::copy(rhs[k].begin(), rhs[k].end(), rhs_all.begin() + k * step);
                    std::copy(start[k].begin(), start[k].end(), x_all.begin() + k * step);
                }
                solve(rhs_all, x_all, step, step, {});
                check(x_all, step, "evenly apart");
                // In place: the solution in the right-hand sides' storage
                // (whose Dirichlet rows the solve reads from the solution).
                std::vector<double> in_place = rhs_all;
                for (int k = 0; k < count; ++k)
                    for (int j = s.NMH + 1; j <= s.NBNDRY; ++j)
                        in_place[k * step + j - 1] = start[k][static_cast<size_t>(j - 1)];
                solve(in_place, in_place, step, step, {});
                check(in_place, step, "in place");
                // The right-hand sides formed by the prologue on the solve's
                // team, each thread a block of entries.
                struct Fill {
                    const std::vector<std::vector<double>>* from;
                    std::vector<double>* to;
                    size_t step;
                    int count;
                    static void run(const void* c, int t, int nt) {
                        const Fill& f = *static_cast<const Fill*>(c);
                        const size_t n = (*f.from)[0].size();
                        const size_t first = n * t / nt, last = n * (t + 1) / nt;
                        for (int k = 0; k < f.count; ++k)
                            for (size_t i = first; i < last; ++i) (*f.to)[k * f.step + i] = (*f.from)[k][i];
                    }
                };
                std::vector<double> formed(step * count, -7.0), x_formed(step * count);
                for (int k = 0; k < count; ++k)
                    std::copy(start[k].begin(), start[k].end(), x_formed.begin() + k * step);
                const Fill fill{&rhs, &formed, step, count};
                solve(formed, x_formed, step, step, {&Fill::run, &fill});
                check(x_formed, step, "formed by the prologue");
            }
        }
        parameters::NUM_THREADS = 4;
    }
}

// On one thread, vectors read and written through strided views (the
// general path, entry by entry) and contiguous ones (the boundary
// right-hand side in one pass, the free values solved straight into the
// solutions, the recovery reading them there) give the same bits: given
// and zero Dirichlet values, two vectors of which only one moves Dirichlet
// values over, no Dirichlet dof, and the bordered pressure (one row more
// than the free values), on rectangles and curved elements, below and above
// the symmetric products' size.
TEST_F(CondensedSolve, StridedAndContiguousVectorsGiveOneThreadTheSameBits) {
    struct Case {
        const char* name;
        char var;
        double lambda;
        bool dirichlet;
        bool zero[2];  // per vector: zero Dirichlet values
    };
    const Case cases[] = {
        {"velocity, given Dirichlet values", 'v', 2.0, true, {false, false}},
        {"velocity, zero Dirichlet values (walls)", 'u', 3.0, true, {true, true}},
        {"velocity, one vector's Dirichlet values zero", 'u', 1.5, true, {true, false}},
        {"Helmholtz without Dirichlet dofs", 'w', 4.0, false, {false, false}},
        {"pure-Neumann pressure, bordered", 'p', 0.0, false, {false, false}},
        {"pressure with Dirichlet values", 'p', 0.0, true, {false, false}},
    };
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    parameters::NUM_THREADS = 1;
    for (int n : {5, 11}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", N = " << n);
            partly_curved_mesh(n);
            if (c.dirichlet) cx::set_dirichlet(c.var, [](const Point& p) { return p.x < 1e-12 || p.y < 1e-12; });
            const auto m = cx::element_matrices();
            cx::System s;
            cx::build_system(s, c.var, m, c.lambda);
            ASSERT_EQ(s.bordered, c.var == 'p' && !c.dirichlet);
            ASSERT_EQ(s.handle.N, s.bordered ? s.NMH + 1 : s.NMH);
            const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
            const std::span<const int> bmap(cx::bmap(c.var).data(), static_cast<size_t>(nbmap));
            const size_t len = static_cast<size_t>(s.NUMBER);
            std::vector<double> rhs[2], start[2];
            for (int k = 0; k < 2; ++k) {
                rhs[k] = wavy(s.NUMBER, 0.2 + 1.1 * k);
                start[k] = with_dirichlet(s, 1e30, c.zero[k]);
            }
            // Contiguous vectors, and each vector at every other entry of a
            // buffer of its own.
            std::vector<double> x[2] = {start[0], start[1]};
            std::vector<double> rhs_strided[2], x_strided[2];
            for (int k = 0; k < 2; ++k) {
                rhs_strided[k].assign(2 * len, -3.0);
                x_strided[k].assign(2 * len, -5.0);
                for (size_t i = 0; i < len; ++i) {
                    rhs_strided[k][2 * i] = rhs[k][i];
                    x_strided[k][2 * i] = start[k][i];
                }
            }
            for (bool strided : {false, true}) {
                std::vector<static_condensation::JointVector> vecs;
                for (int k = 0; k < 2; ++k)
                    vecs.push_back(strided ? static_condensation::JointVector{
                                                 core::View1<const double>(rhs_strided[k].data(), s.NUMBER, 2),
                                                 core::View1<double>(x_strided[k].data(), s.NUMBER, 2), &s.handle,
                                                 &s.AHH, &s.AHD}
                                           : static_condensation::JointVector{
                                                 core::View1<const double>(rhs[k].data(), s.NUMBER),
                                                 core::View1<double>(x[k].data(), s.NUMBER), &s.handle, &s.AHH,
                                                 &s.AHD});
                double timer = 0.0;
                static_condensation::STAT_COND_REAL_JOINT(vecs, s.NUMBER, s.NBNDRY, s.NMD, s.NMH, mesh::NB, mesh::NI,
                                                          mesh::NELEM,
                                                          {s.blocks.inv_i, s.blocks.tensor.get()},
                                                          s.blocks.lc_invli, s.blocks.invli_lct, bmap, timer);
            }
            for (int k = 0; k < 2; ++k) {
                std::vector<double> got(len);
                for (size_t i = 0; i < len; ++i) got[i] = x_strided[k][2 * i];
                EXPECT_EQ(x[k], got) << "vector " << k;
                for (size_t i = 0; i < len; ++i) ASSERT_EQ(x_strided[k][2 * i + 1], -5.0) << "gap " << i;
                // The free values are the system's solution, not the entries
                // they replaced.
                EXPECT_LT(cx::max_abs(x[k]), 1e20);
            }
        }
    }
    parameters::NUM_THREADS = 4;
}

// At 49 interior rows both forms of the element blocks occur (the whole
// inverse with Kbi inv(Kii), or the lower triangle alone): a solve tells
// them by the length of the inverses, and both give the same solution.
TEST_F(CondensedSolve, BothFormsOfTheBlocksGiveOneSolution) {
    curved_mesh(9);
    cx::set_dirichlet('u', [](const Point& p) { return p.y < 1e-12; });
    const auto m = cx::element_matrices();
    cx::System s;
    cx::build_system(s, 'u', m, 3.0);
    const int ni = mesh::NI, nb = mesh::NB, ne = mesh::NELEM;
    ASSERT_EQ(ni, 49);
    const size_t sii = static_cast<size_t>(ni) * ni, sbi = static_cast<size_t>(nb) * ni;
    // The whole form from whichever form the system holds.
    std::vector<double> whole = s.blocks.inv_i, lc = s.blocks.lc_invli;
    if (whole.size() != sii * ne) {
        const size_t tri = static_cast<size_t>(ni) * (ni + 1) / 2 + 8;
        ASSERT_EQ(s.blocks.inv_i.size(), tri * ne);
        whole.assign(sii * ne, 0.0);
        for (int e = 0; e < ne; ++e) {
            const double* t = s.blocks.inv_i.data() + e * tri;
            for (int j = 0; j < ni; ++j)
                for (int i = j; i < ni; ++i) whole[e * sii + i + j * ni] = whole[e * sii + j + i * ni] = *t++;
        }
        lc.assign(sbi * ne, 0.0);
        for (int e = 0; e < ne; ++e)
            for (int j = 0; j < nb; ++j)
                for (int i = 0; i < ni; ++i) lc[e * sbi + j + i * nb] = s.blocks.invli_lct[e * sbi + i + j * ni];
    }
    // The symmetric form of the same inverses.
    const long blocks = 1000;
    ASSERT_FALSE(static_condensation::reads_lc_invli(ni, blocks));
    const size_t tri = static_cast<size_t>(static_condensation::interior_block_size(ni, blocks));
    std::vector<double> lower(tri * ne);
    for (int e = 0; e < ne; ++e)
        static_condensation::store_interior_block(ni, blocks, whole.data() + e * sii, lower.data() + e * tri);

    const auto rhs = wavy(s.NUMBER, 0.6);
    std::vector<std::vector<double>> x;
    for (const std::vector<double>* inv : {&whole, &lower}) {
        SCOPED_TRACE(inv == &whole ? "whole" : "lower triangle");
        s.blocks.inv_i = *inv;
        s.blocks.lc_invli = inv == &whole ? lc : std::vector<double>{};
        auto u = with_dirichlet(s, 1e30);
        double timer = 0.0;
        cx::solve_real(s, rhs, u, timer);
        x.push_back(u);
    }
    EXPECT_LT(cx::max_abs_diff(x[0], x[1]) / cx::max_abs(x[0]), 1e-12);
}

// Only the solver's wall time reaches the timer: a stand-in solver that
// takes a known time (a sleep of 20 ms a call) shows it, counted once.  The
// bound above is half the solver's time, wide enough for a loaded machine
// that stops the thread between the solver's clock and the timer's.
TEST_F(CondensedSolve, TimerTakesTheSolverTimeOnly) {
    cx::box_mesh_2d(5, 2, 2);
    cx::set_dirichlet('u', [](const Point& p) { return p.x < 1e-12; });
    const auto m = cx::element_matrices();
    cx::System s;
    cx::build_system(s, 'u', m, 1.0);
    static double inside = 0.0;
    sparse_direct::solver_entry = [](std::int64_t* pt, const int& maxfct, const int& mnum, const int& mtype,
                                     const int& phase, const int& n, const double* a, const int* ia,
                                     const int* ja, int* perm, const int& nrhs, int* iparm, const int& msglvl,
                                     double* b, double* x, int& error) {
        const double t0 = omp_get_wtime();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sparse_direct::run_phase(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, iparm, msglvl, b, x,
                                 error);
        inside += omp_get_wtime() - t0;
    };
    const auto rhs = wavy(s.NUMBER, 0.0);
    auto u = with_dirichlet(s, 0.0);
    double timer = 5.0;
    inside = 0.0;
    cx::solve_real(s, rhs, u, timer);
    EXPECT_GE(timer - 5.0, inside);
    EXPECT_LT(timer - 5.0, 1.5 * inside);

    std::vector<core::cplx> crhs(rhs.size()), cu(rhs.size());
    timer = 0.0;
    inside = 0.0;
    cx::solve_complex(s, crhs, cu, timer);
    EXPECT_GE(timer, inside);
    EXPECT_LT(timer, 1.5 * inside);
    EXPECT_GE(inside, 0.04);
}

// Eight threads solving at once with one shared timer lose no addition: each
// call adds at least the time its solver took, so the shared timer is at
// least the sum of the solver times that every thread measured for itself.
TEST_F(CondensedSolve, ConcurrentCallersShareTheTimerSafely) {
    cx::box_mesh_2d(4, 3, 3);
    cx::set_dirichlet('u', [](const Point& p) { return p.y < 1e-12; });
    const auto m = cx::element_matrices();
    constexpr int THREADS = 8;
    std::vector<cx::System> systems(THREADS);
    for (auto& s : systems) cx::build_system(s, 'u', m, 1.0);
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    const auto rhs = wavy(systems[0].NUMBER, 0.7);
    std::vector<double> reference = with_dirichlet(systems[0], 0.0);
    double t0 = 0.0;
    cx::solve_real(systems[0], rhs, reference, t0);

    static thread_local double measured = 0.0;
    sparse_direct::solver_entry = [](std::int64_t* pt, const int& maxfct, const int& mnum, const int& mtype,
                                     const int& phase, const int& n, const double* a, const int* ia,
                                     const int* ja, int* perm, const int& nrhs, int* iparm, const int& msglvl,
                                     double* b, double* x, int& error) {
        const double start = omp_get_wtime();
        sparse_direct::run_phase(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, iparm, msglvl, b, x,
                                 error);
        while (omp_get_wtime() - start < 2e-5) {
        }
        measured += omp_get_wtime() - start;
    };
    double shared = 0.0;
    std::vector<double> own(THREADS, 0.0);
    std::vector<int> mismatches(THREADS, 0);
#pragma omp parallel num_threads(THREADS)
    {
        const int t = omp_get_thread_num();
        auto& s = systems[static_cast<size_t>(t)];
        measured = 0.0;
        for (int rep = 0; rep < 400; ++rep) {
            auto u = with_dirichlet(s, 0.0);
            cx::solve_real(s, rhs, u, shared);
            if (u != reference) ++mismatches[static_cast<size_t>(t)];
        }
        own[static_cast<size_t>(t)] = measured;
    }
    double total = 0.0;
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0);
        total += own[static_cast<size_t>(t)];
    }
    EXPECT_GE(shared, total);
    EXPECT_LT(shared, total * 1.5);
}
