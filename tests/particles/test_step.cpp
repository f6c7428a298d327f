// The particle step of planar runs: its console lines and warm-up, the
// injection schedule and identifiers, the stage rates, the Runge-Kutta
// order against the exact rotation, exact transport by uniform flow across
// unequal elements and across hexahedral faces, removal at the outflow and
// by mask, the Gaussian stream
// and the random walk statistics, and the same states on 1 and 4 threads.
#include <omp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

#include "operators/domain_interp.hpp"
#include "particles/ptcl_step.hpp"
#include "particles/ptcl_weights.hpp"
#include "particles_support.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace ptcl_test;
using namespace ptcl_tracking_data;

// A grid of rectangles with the given column and row breaks.
geometry_test::Mesh rect_grid(const std::vector<double>& xs, const std::vector<double>& ys) {
    geometry_test::Mesh m;
    // Breaks count grid lines, not cells: nx values give nx - 1 columns. They must be increasing,
    // or the corner order below no longer runs counterclockwise.
    const int nx = static_cast<int>(xs.size()), ny = static_cast<int>(ys.size());
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) m.verts.push_back({xs[static_cast<size_t>(i)], ys[static_cast<size_t>(j)]});
    // Vertex numbers start at 1 and run along x first. With three column breaks, id(0, 0) is 1,
    // id(2, 0) is 3 and id(0, 1) is 4, matching the order in which verts was filled.
    auto id = [nx](int i, int j) { return 1 + i + nx * j; };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i)
            m.elems.push_back({{id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)}, {0, 0, 0, 0}});
    return m;
}

// Runs f and returns what it printed. The flush comes before the capture ends, so that text still
// held by the core output lands in the returned string and not in a later capture. GoogleTest
// allows one stdout capture at a time, so f must not call quiet or steps itself.
std::string quiet(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    core::out_flush();
    return testing::internal::GetCapturedStdout();
}

// Mesh, adjacency, zero history, weights; no particles, injection off.
void start(const geometry_test::Mesh& m, int n) {
    // These settings are globals that outlive a test, so each planar test calls this first and
    // then changes what it needs. The mesh has to exist before the numbering, which is sized by
    // NPEREL and NELEM.
    geometry_test::build(m, n);
    // Velocity numbering node by node: the tracker reads the velocity only
    // through it.
    mesh::NUMBER_U = mesh::NUMBER_V = static_cast<int>(mesh::NEL_NODES);
    // Element e owns the numbers (e - 1) * NPEREL + 1 to e * NPEREL, so nodes on a shared side get
    // one number per element. The arrays are released first because the previous test may have
    // used another mesh size.
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V}) {
        g->deallocate();
        g->allocate(mesh::NPEREL, mesh::NELEM);
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j) (*g)(j, e) = (e - 1) * mesh::NPEREL + j;
    }
    quiet([&] {
        parameters::FOURIER_ACTIVE = false;
        parameters::INJECTION_ACTIVE = false;
        PTCL_DIFFUSION = false;
        NUM_INJECTORS = 0;
        INJECT_STEPS = 5;
        NUM_PTCLS = 0;
        ptcl_tracking::TRACK_PARTICLES_INIT();
    });
    // Drops the random stream of an earlier run. Without this, a second diffusive run would
    // continue the old sequence and the repeat and thread comparisons below would not start from
    // the same draws.
    ptcl_tracking::DISCARD_DIFFUSION_STREAM();
}

// The flow velocity (u, v) = f(x, y) at every node.
void set_flow(const std::function<std::array<double, 2>(double, double)>& f) {
    // Needs start to have run, since it reads the node coordinates and the velocity numbering. The
    // field is then frozen: each later step sees the same velocity until a test writes a new one.
    ti_vect::U_G3.deallocate();
    ti_vect::V_G3.deallocate();
    ti_vect::U_G3.allocate(mesh::NUMBER_U);
    ti_vect::V_G3.allocate(mesh::NUMBER_V);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            // k is the running node index into LOCAL_X and LOCAL_Y. Widening before the product
            // keeps the arithmetic in long.
            const long k = static_cast<long>(e - 1) * mesh::NPEREL + j;
            const auto uv = f(mesh::LOCAL_X(k), mesh::LOCAL_Y(k));
            ti_vect::U_G3(mesh::GLOBAL_NUMBER_U(j, e)) = uv[0];
            ti_vect::V_G3(mesh::GLOBAL_NUMBER_V(j, e)) = uv[1];
        }
}

// Physical position of particle i, counted from 1, interpolated from its element and parametric
// coordinates. Tests compare this and not xi, because xi changes scale and origin when a particle
// enters another element.
std::array<double, 2> phys(int i) {
    double x = 0.0, y = 0.0;
    domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, PTCL_ELEM(i), mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                        mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), PTCL_XI1(i), PTCL_XI2(i), x, y);
    return {x, y};
}

// Particles at physical points, located in the mesh.
void seed_at(const std::vector<std::array<double, 2>>& pts) {
    std::vector<Ptcl> p;
    for (const auto& q : pts) {
        double para[2] = {0.0, 0.0};
        // Starts at 0, which is no valid element, so a point that the search does not place fails
        // the check below and does not pass as element 1.
        int e = 0;
        domain_interp::FIND_PARA_COORDS(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                        core::View1<const double>(q.data(), 2), core::View1<double>(para, 2), e,
                                        mesh::Z1D1.view(), mesh::Z1D2.view(), {}, mesh::Z2D1.view(),
                                        mesh::Z2D2.view(), {}, {}, {}, {});
        EXPECT_GT(e, 0);
        p.push_back({e, para[0], para[1], 0.0});
    }
    set_particles(p);
}

// Takes k tracker steps and returns their console text. After a tracker set-up the first three
// steps only fill the velocity history, which is why tests call steps(3) before they measure
// motion.
std::string steps(int k) {
    return quiet([&] {
        for (int i = 0; i < k; ++i) ptcl_tracking::TRACK_STEP();
    });
}

const std::string WAIT = "     Particle positions not yet advanced as previous velocity fields still being obtained (count ";

TEST(ParticleStep, WarmUpLinesThenProgressAndEmptyLineEachStep) {
    start(rect_grid({0, 1}, {0, 1}), 4);
    set_flow([](double, double) { return std::array<double, 2>{0.1, 0.0}; });
    set_interval(0.01, 1);
    seed_at({{0.5, 0.5}});
    const double xi1 = PTCL_XI1(1), xi2 = PTCL_XI2(1);
    EXPECT_EQ(steps(3), WAIT + "1/3)...\n\n" + WAIT + "2/3)...\n\n" + WAIT + "3/3)...\n\n");
    EXPECT_EQ(PTCL_XI1(1), xi1);
    EXPECT_EQ(PTCL_XI2(1), xi2);
    EXPECT_EQ(steps(1), "     Calculating updated positions of 1 particles...\n\n");
    EXPECT_NEAR(phys(1)[0], 0.501, 1e-14);
    // Tracker set-up empties the history: the wait starts over.
    quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
    EXPECT_EQ(steps(1), WAIT + "1/3)...\n\n");
    // Without particles and without injection the step still reports 0.
    NUM_PTCLS = 0;
    // The step above was count 1/3, so these two finish the wait and the next one is the first
    // moving step.
    steps(2);
    EXPECT_EQ(steps(1), "     Calculating updated positions of 0 particles...\n\n");
}

TEST(ParticleStep, InjectionScheduleAndIdentifiers) {
    start(rect_grid({0, 1}, {0, 1}), 4);
    set_flow([](double, double) { return std::array<double, 2>{0.0, 0.0}; });
    set_interval(0.01, 1);
    // Call after start, which switches injection off. Places two injectors in element 1, at xi1 =
    // -0.5 and 0.5 with xi2 = 0.25, and sets the tracker up again, so the velocity wait and the
    // injection schedule both begin anew for each part of the test.
    auto injectors = [] {
        NUM_INJECTORS = 2;
        for (auto* a : {&INJECT_XI1, &INJECT_XI2, &INJECT_XI3}) {
            a->deallocate();
            a->allocate(2);
        }
        INJECT_ELEM.deallocate();
        INJECT_ELEM.allocate(2);
        INJECT_ELEM.fill(1);
        INJECT_XI1(1) = -0.5;
        INJECT_XI1(2) = 0.5;
        INJECT_XI2.fill(0.25);
        parameters::INJECTION_ACTIVE = true;
        quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
    };
    // Particles 3, 7, 5 held: the injected ones follow with 8 and 9.
    injectors();
    set_particles({{1, 0, 0, 0}, {1, 0.1, 0, 0}, {1, 0.2, 0, 0}});
    // The largest identifier sits in the middle on purpose: numbering from the last particle would
    // give 6, and from the particle count 4, while the expected continuation from the maximum 7
    // gives 8 and 9.
    PTCL_ID(1) = 3;
    PTCL_ID(2) = 7;
    PTCL_ID(3) = 5;
    steps(3);
    EXPECT_EQ(steps(1), "     Calculating updated positions of 5 particles...\n\n");
    ASSERT_EQ(NUM_PTCLS, 5);
    const int want[5] = {3, 7, 5, 8, 9};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(PTCL_ID(i), want[i - 1]);
    // The fluid is at rest, so the new particles stay at their injectors and exact comparison is
    // justified, although they were injected in a moving step.
    EXPECT_EQ(PTCL_XI1(4), -0.5);
    EXPECT_EQ(PTCL_XI1(5), 0.5);
    EXPECT_EQ(PTCL_XI2(5), 0.25);

    // An empty domain: counted steps report the wait for the next injection;
    // injections on the 1st, 6th and 11th moving steps, numbered from 1.
    injectors();
    NUM_PTCLS = 0;
    steps(3);
    EXPECT_EQ(steps(1), "     Calculating updated positions of 2 particles...\n\n");
    EXPECT_EQ(PTCL_ID(1), 1);
    EXPECT_EQ(PTCL_ID(2), 2);
    NUM_PTCLS = 0;  // as if both had left
    EXPECT_EQ(steps(1), "     Particle positions not advanced as no particles are in the domain yet (count 2/5)...\n\n");
    std::vector<int> counts;
    for (int s = 3; s <= 11; ++s) {
        steps(1);
        counts.push_back(NUM_PTCLS);
    }
    // Steps 3..5 counted and empty, 6 injects, 7..10 counted, 11 injects.
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 2, 2, 2, 2, 2, 4}));
    // The pair from step 6 entered an empty domain and was numbered 1 and 2 again, so the pair
    // from step 11 gets 3 and 4. A count running on across the emptying would give 5 and 6 here.
    EXPECT_EQ(PTCL_ID(3), 3);
    EXPECT_EQ(PTCL_ID(4), 4);

    // INJECT_STEPS 0 injects on every moving step.
    injectors();
    INJECT_STEPS = 0;
    NUM_PTCLS = 0;
    // Three waiting steps inject nothing; the three moving steps add two particles each, which
    // makes 6.
    steps(6);
    EXPECT_EQ(NUM_PTCLS, 6);
    // Both settings are global, so they are put back for the tests that follow.
    INJECT_STEPS = 5;
    parameters::INJECTION_ACTIVE = false;
}

TEST(ParticleStep, StageRatesFromNewestLevelAndTimeWeights) {
    // x in [0, 4], y in [0, 8]: d xi / d x = 0.5, d eta / d y = 0.25.
    start(rect_grid({0, 4}, {0, 8}), 5);
    set_interval(0.1, 2);
    // On a rectangle one of the two metric terms for x vanishes and the other has size 0.5. Which
    // one it is tells whether xi1 or xi2 runs along x, and its sign depends on the element's
    // orientation. The checks therefore pick the array by this flag and compare absolute values.
    const double z21 = mesh::Z2D1(7);
    ASSERT_NEAR(std::fabs(z21) + std::fabs(mesh::Z1D1(7)), 0.5, 1e-14);
    const bool first_along_x = std::fabs(z21) > 0.25;
    set_flow([](double, double) { return std::array<double, 2>{1.0, 0.0}; });
    // Levels 1, 2, 3, 4 of u from oldest to newest.
    for (int lev = 1; lev <= 4; ++lev) {
        ti_vect::U_G3.fill(lev);
        // Rotation comes before the write: it moves the older levels back and leaves U_FIELD to
        // take the newest one. Writing first would lose a level.
        ptcl_tracking::ROTATE_VEL_HISTORY();
        U_FIELD.copy_from(ti_vect::U_G3);
        V_FIELD.copy_from(ti_vect::V_G3);
    }
    ptcl_tracking::STAGE_ONE_FIELDS();
    ptcl_tracking::STAGE_TWO_THREE_FIELDS();
    const auto& r1 = first_along_x ? U_XI1_N1 : U_XI2_N1;
    const auto& r2 = first_along_x ? U_XI2_N1 : U_XI1_N1;
    const auto& m2 = first_along_x ? U_XI1_N2 : U_XI2_N2;
    const auto& m3 = first_along_x ? U_XI1_N3 : U_XI2_N3;
    for (long k = 1; k <= mesh::NEL_NODES; ++k) {
        EXPECT_NEAR(std::fabs(r1(k)), 0.5 * 4, 1e-13);  // newest level u = 4
        EXPECT_NEAR(r2(k), 0.0, 1e-14);
        // The levels 1, 2, 3, 4 lie on a line with slope 1 per interval h, so the half step sees
        // 4.5 and the full step 5. Times 0.5 this gives rates 2.25 and 2.5, against 2 for the
        // first stage.
        EXPECT_NEAR(std::fabs(m2(k)), 0.5 * 4.5, 1e-12);  // u extrapolated to t + h/2
        EXPECT_NEAR(std::fabs(m3(k)), 0.5 * 5.0, 1e-12);  // and to t + h
    }
    // Four equal levels: all stages equal.
    for (int lev = 1; lev <= 4; ++lev) {
        // With a constant history the extrapolated stages must reproduce the first one, which
        // holds only if the time weights of each stage sum to 1.
        ptcl_tracking::ROTATE_VEL_HISTORY();
        U_FIELD.fill(1.0);
    }
    ptcl_tracking::STAGE_ONE_FIELDS();
    ptcl_tracking::STAGE_TWO_THREE_FIELDS();
    for (long k = 1; k <= mesh::NEL_NODES; ++k) {
        EXPECT_NEAR(U_XI1_N2(k), U_XI1_N1(k), 1e-14);
        EXPECT_NEAR(U_XI1_N3(k), U_XI1_N1(k), 1e-14);
        EXPECT_NEAR(U_XI2_N3(k), U_XI2_N1(k), 1e-14);
    }
}

// K moving steps of the frozen rotation u = -y, v = x with DT = 2 pi / K:
// the particle's distance from its start after one turn.
double turn_error(const geometry_test::Mesh& m, int K, double* radius_dev = nullptr) {
    // The start lies on the circle of radius 0.5. The three waiting steps come before the K
    // counted ones, so that the particle makes exactly one turn. radius_dev, if given, receives
    // the largest departure from that radius over the whole turn, which the end point alone would
    // not show.
    start(m, 6);
    set_flow([](double x, double y) { return std::array<double, 2>{-y, x}; });
    set_interval(2.0 * std::numbers::pi / K, 1);
    seed_at({{0.5, 0.0}});
    steps(3);
    double dev = 0.0;
    for (int k = 0; k < K; ++k) {
        steps(1);
        const auto p = phys(1);
        dev = std::fmax(dev, std::fabs(std::hypot(p[0], p[1]) - 0.5));
    }
    EXPECT_EQ(NUM_PTCLS, 1);
    if (radius_dev) *radius_dev = dev;
    const auto p = phys(1);
    return std::hypot(p[0] - 0.5, p[1]);
}

TEST(ParticleStep, FourthOrderRungeKuttaOnExactRotation) {
    const auto one = rect_grid({-1, 1}, {-1, 1});
    for (int K : {24, 48, 96}) {
        // With w = x + iy the flow is dw/dt = iw, so one classical Runge-Kutta step multiplies w
        // by R, the exponential series cut after the fourth power of z = ih. After K steps the
        // error is 0.5 |R^K - 1|, roughly 1e-4 for K = 24. The velocity is linear and interpolated
        // exactly in the single element, so the tracker has to match the error itself to 1e-12,
        // not just its order.
        const std::complex<double> z(0.0, 2.0 * std::numbers::pi / K);
        const std::complex<double> R = 1.0 + z + z * z / 2.0 + z * z * z / 6.0 + z * z * z * z / 24.0;
        const double exact = 0.5 * std::abs(std::pow(R, K) - 1.0);
        EXPECT_NEAR(turn_error(one, K), exact, 1e-12) << K;
    }
    // Several elements: sides are crossed by the first-order walk.
    const auto grid = rect_grid({-1, -0.3, 0.2, 1}, {-1, -0.4, 0.3, 1});
    double dev[3];
    const double e24 = turn_error(grid, 24, &dev[0]);
    const double e48 = turn_error(grid, 48, &dev[1]);
    const double e96 = turn_error(grid, 96, &dev[2]);
    // Halving the step has to cut the error by more than the factor 2 of a first-order method. The
    // factor 16 of the smooth case is not asked for, since side crossings limit the accuracy here.
    EXPECT_GT(e24 / e48, 2.5);
    EXPECT_GT(e48 / e96, 2.5);
    EXPECT_LT(e96, 0.02);
    EXPECT_LT(dev[2], 0.02);
}

// The columns are 0.3, 0.7, 0.2 and 0.8 wide, so the same physical speed is a different parametric
// speed in each. A step that crosses a side stays exact only if the rest of it is taken at the new
// element's rate.
TEST(ParticleStep, UniformFlowMovesExactlyAcrossUnequalElementsAndRemovesAtOutflow) {
    start(rect_grid({0, 0.3, 1.0, 1.2, 2.0}, {0, 0.5, 1}), 5);
    const double U0 = 0.7;
    set_flow([&](double, double) { return std::array<double, 2>{U0, 0.0}; });
    set_interval(0.05, 2);  // h = 0.1: 0.07 per moving step
    seed_at({{0.01, 0.2}, {0.25, 0.7}, {1.5, 0.4}});
    steps(3);
    for (int k = 1; k <= 15; ++k) {
        steps(1);
        const double moved = U0 * 0.1 * k;
        const double x0[3] = {0.01, 0.25, 1.5};
        const double y0[3] = {0.2, 0.7, 0.4};
        int live = 0;
        // Only the third particle gets out: 1.5 + 7 * 0.07 = 1.99 is inside and the eighth step
        // would reach 2.06. As it is the last one, the survivors keep their indices, and i - 1
        // still finds their starting points.
        for (int p = 0; p < 3; ++p)
            if (x0[p] + moved < 2.0) ++live;
        ASSERT_EQ(NUM_PTCLS, live) << k;
        for (int i = 1; i <= NUM_PTCLS; ++i) {
            const auto q = phys(i);
            EXPECT_NEAR(q[0], x0[i - 1] + moved, 1e-12) << k;
            EXPECT_NEAR(q[1], y0[i - 1], 1e-12) << k;
            EXPECT_EQ(PTCL_ID(i), i);
        }
    }
}

TEST(ParticleStep, RemovalKeepsOrderAndLeavesStorageWhenAllLost) {
    start(rect_grid({0, 1}, {0, 1}), 3);
    set_particles({{1, 0.1, 0, 0}, {1, 0.2, 0, 0}, {1, 0.3, 0, 0}, {1, 0.4, 0, 0}, {1, 0.5, 0, 0}});
    for (int i = 1; i <= 5; ++i) PTCL_ID(i) = 10 + i;
    // In the mask 1 keeps and 0 removes. Survivors are packed to the front in their old order,
    // with every array entry moving along with its identifier, and the arrays shrink to the new
    // count.
    ptcl_tracking::REMOVE_LOST_PARTICLES({1, 0, 1, 0, 1});
    ASSERT_EQ(NUM_PTCLS, 3);
    EXPECT_EQ(PTCL_ID.size(), 3);
    const int ids[3] = {11, 13, 15};
    const double x1[3] = {0.1, 0.3, 0.5};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(PTCL_ID(i), ids[i - 1]);
        EXPECT_EQ(PTCL_XI1(i), x1[i - 1]);
    }
    // When all are lost, only NUM_PTCLS drops to 0; the arrays keep address, size and old values.
    // The live count must therefore be read from NUM_PTCLS and not from an array's size.
    const double* storage = PTCL_XI1.data();
    ptcl_tracking::REMOVE_LOST_PARTICLES({0, 0, 0});
    EXPECT_EQ(NUM_PTCLS, 0);
    EXPECT_EQ(PTCL_XI1.data(), storage);
    EXPECT_EQ(PTCL_XI1.size(), 3);
    EXPECT_EQ(PTCL_XI1(2), 0.3);
}

TEST(GaussianStream, InverseNormalAndDrawStatistics) {
    EXPECT_NEAR(ptcl_tracking::INV_NORMAL(0.975), 1.959963984540054, 1e-15 * 2);
    EXPECT_EQ(ptcl_tracking::INV_NORMAL(0.5), 0.0);
    // Odd about 0.5 at the probabilities the draws use, (k + 0.5) 2^-32.
    for (double k : {0.0, 17.0, 4.0e5, 3.0e8, 1.5e9, 2147483000.0}) {
        // The divisor is 2^32, and the half offset keeps p strictly between 0 and 1, where the
        // inverse is finite. Both p and 1 - p are exact in double precision, so the two tails can
        // be compared without a tolerance.
        const double p = (k + 0.5) / 4294967296.0;
        EXPECT_EQ(ptcl_tracking::INV_NORMAL(1.0 - p), -ptcl_tracking::INV_NORMAL(p)) << k;
    }
    // Round trip through the normal distribution function (lower tail, where
    // p itself is accurate), across the three branches.
    for (double x : {-7.5, -6.0, -3.0, -1.0, -0.2, 0.3}) {
        const double p = 0.5 * std::erfc(-x / std::sqrt(2.0));
        EXPECT_NEAR(ptcl_tracking::INV_NORMAL(p), x, 1e-13 * (1.0 + std::fabs(x))) << x;
    }
    // Equal seeds with different lengths: the first 1000 values must agree, so a draw may not
    // depend on how many are requested.
    std::mt19937 a(777u), b(777u);
    std::vector<double> da(1000000), db(1000);
    ptcl_tracking::GAUSSIAN_DRAWS(a, da.data(), static_cast<long>(da.size()), 0.0, 0.3);
    ptcl_tracking::GAUSSIAN_DRAWS(b, db.data(), static_cast<long>(db.size()), 0.0, 0.3);
    for (size_t i = 0; i < db.size(); ++i) ASSERT_EQ(da[i], db[i]);
    double s = 0.0, s2 = 0.0;
    for (double v : da) s += v;
    const double mean = s / da.size();
    for (double v : da) s2 += (v - mean) * (v - mean);
    // The standard error of the mean is 0.3 / 1000 = 0.0003, so the bound 0.0015 is five of them.
    // The 1 % allowed on the variance 0.09 is about seven standard errors.
    EXPECT_LT(std::fabs(mean), 5e-3 * 0.3);
    EXPECT_NEAR(s2 / da.size(), 0.09, 0.01 * 0.09);
}

// 2000 particles from the centre of [-5, 5]^2 in still fluid.
std::vector<std::array<double, 2>> random_walk(const std::vector<double>& breaks, int K, bool diffuse) {
    start(rect_grid(breaks, breaks), 4);
    set_flow([](double, double) { return std::array<double, 2>{0.0, 0.0}; });
    // One moving step spans 0.01 * 10 = 0.1 time units. With diffusivity 1 / (100 * 1) = 0.01 the
    // variance per axis grows by 2 * 0.01 * 0.1 = 0.002 a step, the figure the spreading test
    // uses.
    set_interval(0.01, 10);
    parameters::RKV = 100.0;
    SCHMIDT_NUMBER = 1.0;
    PTCL_DIFFUSION = diffuse;
    seed_at(std::vector<std::array<double, 2>>(2000, {0.0, 0.0}));
    steps(3 + K);
    PTCL_DIFFUSION = false;
    std::vector<std::array<double, 2>> out;
    for (int i = 1; i <= NUM_PTCLS; ++i) out.push_back(phys(i));
    return out;
}

TEST(ParticleStep, RandomWalkSpreadsWithTwiceDiffusivityTimesTime) {
    // The first mesh has the release point on a corner shared by four elements, the second inside
    // an element among unequal neighbours. The spread must not depend on either.
    const std::vector<std::vector<double>> meshes = {{-5, -2.5, 0, 2.5, 5}, {-5, -1, 0.3, 0.8, 5}};
    for (const auto& br : meshes)
        for (int K : {25, 50, 100}) {
            const auto p = random_walk(br, K, true);
            // After 100 steps the standard deviation is about 0.45, so the walls at distance 5 are
            // some eleven deviations away and no particle should be lost. The check also guards
            // the divisions below.
            ASSERT_EQ(p.size(), 2000u);
            double mx = 0, my = 0;
            for (const auto& q : p) {
                mx += q[0];
                my += q[1];
            }
            mx /= p.size();
            my /= p.size();
            double vx = 0, vy = 0, cxy = 0;
            for (const auto& q : p) {
                vx += (q[0] - mx) * (q[0] - mx);
                vy += (q[1] - my) * (q[1] - my);
                cxy += (q[0] - mx) * (q[1] - my);
            }
            vx /= p.size() - 1;
            vy /= p.size() - 1;
            cxy /= p.size() - 1;
            const double want = 0.002 * K;
            // For 2000 particles a sample variance scatters by about 3 %, so 10 % leaves room for
            // roughly three standard errors.
            EXPECT_NEAR(vx, want, 0.1 * want) << K;
            EXPECT_NEAR(vy, want, 0.1 * want) << K;
            EXPECT_LT(std::fabs(cxy), 0.1 * want) << K;
            EXPECT_LT(std::fabs(mx), 0.05);
            EXPECT_LT(std::fabs(my), 0.05);
        }
    // The same run twice from a fresh stream; no draws without diffusion.
    const auto a = random_walk(meshes[1], 25, true);
    const auto b = random_walk(meshes[1], 25, true);
    EXPECT_EQ(a, b);
    const auto still = random_walk(meshes[1], 25, false);
    // Null shows that the run without diffusion did not even create a stream; start had discarded
    // the one left by the run before.
    EXPECT_EQ(ptcl_tracking::DIFFUSION_STREAM(), nullptr);
    for (const auto& q : still) {
        EXPECT_NEAR(q[0], 0.0, 1e-15);
        EXPECT_NEAR(q[1], 0.0, 1e-15);
    }
}

TEST(ParticleStep, SameStatesOnOneAndFourThreads) {
    auto run = [](int threads) {
        // Set before start, so that mesh set-up, seeding and stepping all run with the requested
        // number of threads.
        omp_set_num_threads(threads);
        start(rect_grid({-1, -0.3, 0.2, 1}, {-1, -0.4, 0.3, 1}), 5);
        set_flow([](double x, double y) { return std::array<double, 2>{-y + 0.3, x}; });
        set_interval(0.02, 5);
        parameters::RKV = 100.0;
        SCHMIDT_NUMBER = 2.0;
        PTCL_DIFFUSION = true;
        std::vector<std::array<double, 2>> pts;
        // 37 and 400 have no common factor, so the x values are a shuffle of 400 distinct ones
        // while y rises steadily. For i = 1 the point is (-0.7335, -0.8955). Neighbours in the
        // list are thus spread over different elements.
        for (int i = 0; i < 400; ++i) pts.push_back({-0.9 + 1.8 * ((i * 37) % 400) / 400.0, -0.9 + 1.8 * i / 400.0});
        seed_at(pts);
        steps(3 + 20);
        PTCL_DIFFUSION = false;
        std::vector<double> s;
        for (int i = 1; i <= NUM_PTCLS; ++i) {
            s.push_back(PTCL_ELEM(i));
            s.push_back(PTCL_XI1(i));
            s.push_back(PTCL_XI2(i));
            s.push_back(PTCL_ID(i));
        }
        return s;
    };
    const auto one = run(1);
    const auto four = run(4);
    omp_set_num_threads(2);
    // Each particle contributes four values, so 400 survivors would give 1600. A smaller size
    // proves that removal took part in the run, and the exact comparison then covers its order and
    // the random draws as well.
    EXPECT_LT(one.size(), 1600u);  // some particles leave the square
    EXPECT_EQ(one, four);
}

} // namespace

namespace {

// The planar helpers do not fit here, so the test does its own set-up with three velocity
// components. Eight particles, one in each element, drift along x, and those starting beyond x =
// 0.8 have left after 20 steps of 0.06.
TEST(ParticleStep, HexahedralUniformFlowCrossesFacesExactly) {
    testing::internal::CaptureStdout();
    hex_test::build(hex_test::box(2, 2, 2, 2.0, 2.0, 2.0), 4);
    core::out_flush();
    testing::internal::GetCapturedStdout();
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = static_cast<int>(mesh::NEL_NODES);
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W}) {
        g->deallocate();
        g->allocate(mesh::NPEREL, mesh::NELEM);
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j) (*g)(j, e) = (e - 1) * mesh::NPEREL + j;
    }
    parameters::FOURIER_ACTIVE = false;
    parameters::INJECTION_ACTIVE = false;
    PTCL_DIFFUSION = false;
    quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
    const double U0 = 0.3;
    for (auto* g : {&ti_vect::U_G3, &ti_vect::V_G3, &ti_vect::W_G3}) {
        g->deallocate();
        g->allocate(mesh::NEL_NODES);
        g->fill(0.0);
    }
    ti_vect::U_G3.fill(U0);
    set_interval(0.1, 2);  // 0.06 along x per moving step
    std::vector<Ptcl> ps;
    std::vector<std::array<double, 3>> x0;
    for (int k = 0; k < 8; ++k) {
        ps.push_back({1 + k, -0.8 + 0.2 * k, 0.1 * k - 0.4, 0.3 - 0.05 * k});
        // The starting position is taken through the element map before any step, so later
        // positions are compared with physical coordinates and not with parametric ones.
        const auto x = locate_test::image(ps.back().e, {ps.back().xi1, ps.back().xi2, ps.back().xi3});
        x0.push_back({x[0], x[1], x[2]});
    }
    set_particles(ps);
    steps(3);
    for (int k = 1; k <= 20; ++k) {
        steps(1);
        int live = 0;
        for (const auto& x : x0) live += x[0] + U0 * 0.2 * k < 2.0 ? 1 : 0;
        ASSERT_EQ(NUM_PTCLS, live) << k;
        int j = 0;
        // j follows the starting list while i follows the survivors; the inner loop skips starts
        // that have drifted out. The count asserted above ensures a start for each i, so j stays
        // within the list. Identifier j + 1 then shows that removal from the middle kept the
        // order.
        for (int i = 1; i <= NUM_PTCLS; ++i, ++j) {
            while (x0[static_cast<size_t>(j)][0] + U0 * 0.2 * k >= 2.0) ++j;
            ASSERT_EQ(PTCL_ID(i), j + 1);
            const auto x = locate_test::image(PTCL_ELEM(i), {PTCL_XI1(i), PTCL_XI2(i), PTCL_XI3(i)});
            EXPECT_NEAR(x[0], x0[static_cast<size_t>(j)][0] + U0 * 0.2 * k, 1e-11) << k;
            EXPECT_NEAR(x[1], x0[static_cast<size_t>(j)][1], 1e-11) << k;
            EXPECT_NEAR(x[2], x0[static_cast<size_t>(j)][2], 1e-11) << k;
        }
    }
    EXPECT_LT(NUM_PTCLS, 8);
}

} // namespace
