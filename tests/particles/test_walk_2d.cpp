// Walks across the elements of quadrilateral meshes: exact landing points of
// uniform flows on an unstructured affine mesh, the rules of one leg (exit
// side, ties, thresholds, crossings by CONV, domain sides), the stop of a
// flow that converges onto a shared side, and the same walks on 1 and 4
// threads.
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>

#include "particles_support.hpp"

namespace {

using namespace ptcl_test;

// A 3 x 2 grid of parallelograms (x = i + 0.35 j, y = 0.8 j) whose elements
// list their corners anticlockwise from a different corner each.
geometry_test::Mesh skewed_grid() {
    geometry_test::Mesh m;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 3; ++i) m.verts.push_back({i + 0.35 * j, 0.8 * j});
    auto id = [](int i, int j) { return 1 + i + 4 * j; };
    int turn = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            std::array<int, 4> v = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
            std::rotate(v.begin(), v.begin() + (turn++ % 4), v.end());
            m.elems.push_back({v, {0, 0, 0, 0}});
        }
    return m;
}

void build_quietly(const geometry_test::Mesh& m, int n) {
    geometry_test::build(m, n);
    testing::internal::CaptureStdout();
    ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO();
    core::out_flush();
    testing::internal::GetCapturedStdout();
}

// The grid and adjacency of a mesh, no geometry: walks with rates given
// directly need no more.
void grid_only(const geometry_test::Mesh& m, int n) {
    geometry_test::set_up(m, n);
    ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO();
}

// Rates (r1, r2) at every node of element e.
void element_rates(int e, double r1, double r2) {
    using namespace ptcl_tracking_data;
    for (long i = static_cast<long>(e - 1) * mesh::NPEREL + 1; i <= static_cast<long>(e) * mesh::NPEREL; ++i) {
        U_XI1_N1(i) = r1;
        U_XI2_N1(i) = r2;
    }
}

} // namespace

// A uniform flow has constant parametric rates in affine elements, so the
// walk is exact: it ends at start + h (u, v), in the element that holds it.
TEST(Walk2D, UniformFlowLandsOnTheExactPointOfAnUnstructuredMesh) {
    build_quietly(skewed_grid(), 5);
    const double u = 1.1, v = 0.45;
    uniform_flow(u, v);
    set_interval(0.1, 15);  // h = 1.5
    std::vector<Ptcl> ps;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> d(-0.9, 0.9);
    for (int k = 0; k < 40; ++k) ps.push_back({1 + k % 3, d(rng), d(rng), 0.0});
    set_particles(ps);
    int crossed = 0, lost = 0;
    for (int p = 1; p <= 40; ++p) {
        const Ptcl& q = ps[static_cast<size_t>(p - 1)];
        const auto x0 = locate_test::image(q.e, {q.xi1, q.xi2, 0.0});
        const std::vector<double> x1 = {x0[0] + 1.5 * u, x0[1] + 1.5 * v};
        const Walk w = walk(p);
        const locate_test::Found f = locate_test::locate(x1);
        if (f.e == 0) {
            EXPECT_EQ(w.e, 0) << p;
            ++lost;
            continue;
        }
        ASSERT_EQ(w.e, f.e) << p;
        const auto x = locate_test::image(w.e, {w.xi[0], w.xi[1], 0.0});
        EXPECT_NEAR(x[0], x1[0], 1e-12) << p;
        EXPECT_NEAR(x[1], x1[1], 1e-12) << p;
        crossed += w.e != q.e;
        EXPECT_EQ(w.out, "");
    }
    EXPECT_GT(crossed, 15);
    EXPECT_GT(lost, 3);
}

TEST(Walk2D, RulesOfOneLeg) {
    constexpr double TOL = 9.999999974752427e-07;
    struct Case {
        const char* what;
        std::vector<std::array<int, 4>> elems;
        std::array<double, 2> rate1, rate2;  // rates in elements 1 and 2
        double h;
        std::array<double, 2> start;
        int expect_e;
        std::array<double, 2> expect_xi;
    };
    const std::vector<Case> cases = {
        {"stays inside", {{1, 2, 3, 4}, {4, 3, 5, 6}}, {0.3, -0.2}, {0, 0}, 1.0, {0.1, 0.2}, 1, {0.4, 0.0}},
        {"same orientation through side 3", {{1, 2, 3, 4}, {4, 3, 5, 6}}, {1, 0}, {1, 0.25}, 1.0, {0.5, 0.2}, 2,
         {-0.5, 0.325}},
        {"quarter turn, CONV (-2, -1)", {{1, 2, 3, 4}, {3, 5, 6, 4}}, {1, 0}, {0, 1}, 1.0, {0.5, 0.2}, 2,
         {-0.2, -0.5}},
        {"exit time equal to the interval", {{1, 2, 3, 4}, {4, 3, 5, 6}}, {1, 0}, {0, 0}, 0.5, {0.5, 0.2}, 1,
         {1.0, 0.2}},
        {"zero interval", {{1, 2, 3, 4}, {4, 3, 5, 6}}, {1, 1}, {0, 0}, 0.0, {0.5, 0.2}, 1, {0.5, 0.2}},
        {"rates within the threshold", {{1, 2, 3, 4}, {4, 3, 5, 6}}, {TOL, -TOL}, {0, 0}, 1e6, {0.99, -0.99}, 1,
         {0.99 + 1e6 * TOL, -0.99 - 1e6 * TOL}},
        {"start beyond side 3", {{1, 2, 3, 4}, {4, 3, 5, 6}}, {1, 0}, {1, 0}, 0.5, {1.001, 0.0}, 2,
         {-0.499, 0.0}},
        // The velocity converges onto the shared side: the particle stays on
        // it, in the element it had entered.
        {"converging onto a shared side", {{1, 2, 3, 4}, {4, 3, 5, 6}}, {1, 0.1}, {-1, 0.3}, 3.0, {0.0, 0.0}, 2,
         {-1.0, 0.1}},
    };
    for (const Case& c : cases) {
        geometry_test::Mesh m;
        m.verts = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, 2}, {0, 2}};
        for (const auto& e : c.elems) m.elems.push_back({e, {0, 0, 0, 0}});
        grid_only(m, 2);  // linear rates: constants interpolate exactly
        constant_rates(0, 0);
        element_rates(1, c.rate1[0], c.rate1[1]);
        element_rates(2, c.rate2[0], c.rate2[1]);
        set_interval(c.h, 1);
        set_particles({{1, c.start[0], c.start[1], 0.0}});
        const Walk w = walk(1);
        EXPECT_EQ(w.e, c.expect_e) << c.what;
        EXPECT_NEAR(w.xi[0], c.expect_xi[0], 1e-12) << c.what;
        EXPECT_NEAR(w.xi[1], c.expect_xi[1], 1e-12) << c.what;
    }
}

TEST(Walk2D, DomainSidesAndCornerTies) {
    geometry_test::Mesh m;
    m.verts = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, 2}, {0, 2}};
    m.elems = {{{1, 2, 3, 4}, {0, 0, 0, 0}}, {{4, 3, 5, 6}, {0, 0, 0, 0}}};
    grid_only(m, 4);
    set_interval(3.0, 1);
    struct Case {
        const char* what;
        std::array<double, 2> rate, start;
        int expect_e;
        std::array<double, 2> expect_xi;  // 7: the caller's values kept
    };
    // Element 1 lies between x = 0 and 1 with side 3 shared with element 2.
    for (const Case& c : {
             // Corner of sides 2 and 3: side 2, a domain side.
             Case{"corner of sides 2 and 3", {1, 1}, {0, 0}, 0, {7, 7}},
             // Corner of sides 3 and 4: side 3, into element 2, then out.
             Case{"corner of sides 3 and 4", {1, -1}, {0, 0}, 0, {-1, -1}},
             Case{"corner of sides 1 and 2", {-1, 1}, {0, 0}, 0, {7, 7}},
             Case{"domain side after a crossing", {1, 0}, {0.5, 0.3}, 0, {-1, 0.3}},
         }) {
        constant_rates(c.rate[0], c.rate[1]);
        set_particles({{1, c.start[0], c.start[1], 0.0}});
        const Walk w = walk(1);
        EXPECT_EQ(w.e, c.expect_e) << c.what;
        EXPECT_NEAR(w.xi[0], c.expect_xi[0], 1e-12) << c.what;
        EXPECT_NEAR(w.xi[1], c.expect_xi[1], 1e-12) << c.what;
    }
}

// Walks are independent of the thread that runs them: many particles, some
// crossing several sides, give bit-identical results on 1 and 4 threads.
TEST(Walk2D, SameWalksOnOneAndFourThreads) {
    build_quietly(skewed_grid(), 5);
    uniform_flow(0.8, -0.6);
    set_interval(0.05, 20);
    std::vector<Ptcl> ps;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int k = 0; k < 400; ++k) ps.push_back({1 + k % 6, d(rng), d(rng), 0.0});
    set_particles(ps);
    auto run = [&](int threads) {
        std::vector<std::array<double, 3>> r(ps.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 7)
        for (int p = 1; p <= 400; ++p) {
            int e = -1;
            double a = 7, b = 7;
            ptcl_tracking::GUIDED_SEARCH(p, e, a, b);
            r[static_cast<size_t>(p - 1)] = {static_cast<double>(e), a, b};
        }
        return r;
    };
    const auto one = run(1);
    const auto four = run(4);
    for (size_t k = 0; k < one.size(); ++k)
        for (int j = 0; j < 3; ++j) ASSERT_EQ(std::memcmp(&one[k][j], &four[k][j], sizeof(double)), 0) << k;
}
