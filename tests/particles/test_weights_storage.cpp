// Time-interpolation weights (exact for cubics in time, the same for every
// interval) and the velocity history: its kinds, zero start, rotation by
// handle exchange and the start-up that prepares it.
#include <cmath>
#include <complex>

#include "mesh/global_number.hpp"
#include "particles/ptcl_weights.hpp"
#include "particles_support.hpp"

namespace {

using namespace ptcl_tracking_data;

// Copies the 1-based global weights into a 0-based array, so entry k - 1 is weight k. Weight 1
// belongs to the oldest level and weight 4 to the newest.
std::array<double, 4> half() {
    return {PTCL_TIME_WEIGHTS_HALF(1), PTCL_TIME_WEIGHTS_HALF(2), PTCL_TIME_WEIGHTS_HALF(3), PTCL_TIME_WEIGHTS_HALF(4)};
}
std::array<double, 4> full() {
    return {PTCL_TIME_WEIGHTS_FULL(1), PTCL_TIME_WEIGHTS_FULL(2), PTCL_TIME_WEIGHTS_FULL(3), PTCL_TIME_WEIGHTS_FULL(4)};
}

// Sets the mesh globals that the storage sizes come from and does not put them back, so a test
// calls it before each allocation it checks. NEL_NODES is derived: sizes(2, 3, 4, ...) gives 16
// nodes per element and 48 in all. The u, v and w counts are free numbers, not tied to the mesh.
void sizes(int ndim, int nelem, int n, int nu, int nv, int nw) {
    mesh::NDIM = ndim;
    mesh::NELEM = nelem;
    mesh::NPEREL = ndim == 2 ? n * n : n * n * n;
    mesh::NEL_NODES = nelem * mesh::NPEREL;
    mesh::NUMBER_U = nu;
    mesh::NUMBER_V = nv;
    mesh::NUMBER_W = nw;
}

// Returns what the allocation printed. The flush has to come before the capture ends, or text
// still buffered in core would be missing from the result.
std::string allocate() {
    testing::internal::CaptureStdout();
    ptcl_tracking::ALLOCATE_VEL_FIELD_STORAGE();
    core::out_flush();
    return testing::internal::GetCapturedStdout();
}

// True for an array of size 0 as well, so callers check the size separately where it matters. A
// NaN entry counts as non-zero.
bool all_zero(const RealLevel& a) {
    for (long i = 1; i <= a.size(); ++i)
        if (a(i) != 0.0) return false;
    return true;
}
bool all_zero(const ModalLevel& a) {
    for (long j = 1; j <= a.extent(2); ++j)
        for (long i = 1; i <= a.extent(1); ++i)
            if (a(i, j) != std::complex<double>(0.0, 0.0)) return false;
    return true;
}

} // namespace

// The weights are the cubic Lagrange polynomials through -3h, -2h, -h and 0, evaluated at h/2 and
// h. The length h cancels: the newest level's half weight is 3.5 * 2.5 * 1.5 / (3 * 2 * 1) =
// 2.1875 for any h.
TEST(TimeWeights, SameCubicWeightsForEveryInterval) {
    const std::array<double, 4> H = {-0.3125, 1.3125, -2.1875, 2.1875}, F = {-1.0, 4.0, -6.0, 4.0};
    struct Case {
        double dt;
        int steps;
    };
    // The last three are zero or not finite: the limit values are stored.
    for (const Case& c : {Case{0.01, 10}, Case{0.003, 7}, Case{-0.01, 10}, Case{0.005, 10}, Case{1e-7, 1},
                          Case{0.0, 10}, Case{0.01, 0}, Case{NAN, 10}, Case{1e308, 100000}}) {
        ptcl_test::set_interval(c.dt, c.steps);
        // Overwritten with a wrong value first, so weights left from the previous case cannot pass
        // for new ones.
        PTCL_TIME_WEIGHTS_HALF.fill(99.0);
        PTCL_TIME_WEIGHTS_FULL.fill(99.0);
        ptcl_tracking::BUILD_TEMPORAL_INTERP_COEFFS();
        double sh = 0.0, sf = 0.0;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(half()[static_cast<size_t>(k)], H[static_cast<size_t>(k)], 1e-14) << c.dt << " " << c.steps;
            EXPECT_NEAR(full()[static_cast<size_t>(k)], F[static_cast<size_t>(k)], 1e-14) << c.dt << " " << c.steps;
            sh += half()[static_cast<size_t>(k)];
            sf += full()[static_cast<size_t>(k)];
        }
        // Weights that sum to one reproduce a field that is constant in time.
        EXPECT_NEAR(sh, 1.0, 1e-14);
        EXPECT_NEAR(sf, 1.0, 1e-14);
    }
    // The interval is global and outlives the test, so it is left at a fixed value.
    ptcl_test::set_interval(0.005, 10);
}

// Levels sampled from a polynomial in time of degree <= 3 at -3h..0 give its
// values at h/2 and h; a quartic does not (the weights are only cubic).
TEST(TimeWeights, ReproducePolynomialsInTimeToDegreeThree) {
    ptcl_test::set_interval(0.02, 5);
    ptcl_tracking::BUILD_TEMPORAL_INTERP_COEFFS();
    const double h = 0.1;
    for (int deg = 0; deg <= 4; ++deg) {
        // Scaling the power by h keeps the samples of order one, so the 1e-13 tolerance is
        // meaningful at every degree.
        auto f = [&](double t) { return 1.5 - 0.7 * std::pow(t / h, deg) + 0.3 * t; };
        double mid = 0.0, end = 0.0;
        for (int k = 1; k <= 4; ++k) {
            // k = 1 samples the oldest level at -3h and k = 4 the newest at 0, the order in which
            // the weights are stored.
            mid += PTCL_TIME_WEIGHTS_HALF(k) * f((k - 4) * h);
            end += PTCL_TIME_WEIGHTS_FULL(k) * f((k - 4) * h);
        }
        if (deg <= 3) {
            EXPECT_NEAR(mid, f(0.5 * h), 1e-13) << deg;
            EXPECT_NEAR(end, f(h), 1e-13) << deg;
        } else {
            // For (t/h)^4 the extrapolation to h gives -81 + 64 - 6 + 0 = -23 instead of 1. Times
            // -0.7, the miss is 16.8, far above the bound.
            EXPECT_GT(std::fabs(end - f(h)), 1.0);
        }
    }
    ptcl_test::set_interval(0.005, 10);
}

TEST(VelocityStorage, KindsSizesAndZeroStart) {
    const bool fourier = parameters::FOURIER_ACTIVE;
    const int nplanes = parameters::NPLANES;
    // Quadrilateral plain run: u and v levels, no w, nine real stage arrays.
    parameters::FOURIER_ACTIVE = false;
    sizes(2, 3, 4, 20, 18, 16);
    EXPECT_EQ(allocate(), "\n");
    for (const RealLevel* a : {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST}) {
        EXPECT_EQ(a->size(), 20);
        EXPECT_TRUE(all_zero(*a));
    }
    for (const RealLevel* a : {&V_FIELD, &V_FIELD_OLD, &V_FIELD_OLDER, &V_FIELD_OLDEST}) EXPECT_EQ(a->size(), 18);
    // A w count of 16 was set, yet nothing is allocated: in a plain run the dimension decides, not
    // the count.
    for (const RealLevel* a : {&W_FIELD, &W_FIELD_OLD, &W_FIELD_OLDER, &W_FIELD_OLDEST}) EXPECT_FALSE(a->is_allocated());
    // Stage arrays hold element-local nodes, 3 elements of 4 x 4, not the 20 or 18 global ones.
    for (const RealLevel* a : {&U_XI1_N1, &U_XI2_N2, &U_XI3_N3, &U_XI3_N1}) EXPECT_EQ(a->size(), 48);

    // Hexahedra: w levels too.
    sizes(3, 2, 3, 30, 30, 25);
    allocate();
    for (const RealLevel* a : {&W_FIELD, &W_FIELD_OLD, &W_FIELD_OLDER, &W_FIELD_OLDEST}) {
        EXPECT_EQ(a->size(), 25);
        EXPECT_TRUE(all_zero(*a));
    }
    // Marks the stage array, 2 * 27 = 54 entries here, so that the Fourier allocations below can
    // be shown to leave it alone.
    U_XI1_N1.fill(3.0);

    // Fourier runs: complex u, v, w with NPLANES/2 + 1 columns; the real
    // levels go, the real stage arrays stay as they were.
    parameters::FOURIER_ACTIVE = true;
    // The halving is integer division: 5 planes give 3 columns, as 4 do, and 1 plane gives 1.
    for (auto [np, m] : {std::pair{4, 3}, std::pair{2, 2}, std::pair{5, 3}, std::pair{1, 1}}) {
        parameters::NPLANES = np;
        sizes(2, 2, 3, 12, 11, 10);
        EXPECT_EQ(allocate(), "\n");
        for (const ModalLevel* a : {&UF_FIELD, &VF_FIELD_OLD, &WF_FIELD_OLDER, &WF_FIELD_OLDEST}) {
            EXPECT_EQ(a->extent(2), m) << np;
            EXPECT_TRUE(all_zero(*a));
        }
        EXPECT_EQ(UF_FIELD.extent(1), 12);
        EXPECT_EQ(VF_FIELD.extent(1), 11);
        EXPECT_EQ(WF_FIELD.extent(1), 10);
        EXPECT_EQ(UF_XI3_N3.extent(1), 18);
        EXPECT_EQ(UF_XI3_N3.extent(2), m);
        EXPECT_FALSE(U_FIELD.is_allocated());
        EXPECT_FALSE(W_FIELD_OLDEST.is_allocated());
        // Stops the test on a wrong size, because the next line reads entry 54. A reallocation for
        // the current mesh would have only 18 entries.
        ASSERT_EQ(U_XI1_N1.size(), 54);
        EXPECT_EQ(U_XI1_N1(54), 3.0);
    }
    // Empty sizes are no error.
    sizes(2, 0, 3, 0, 0, 0);
    EXPECT_EQ(allocate(), "\n");
    EXPECT_EQ(UF_FIELD.size(), 0);
    parameters::FOURIER_ACTIVE = fourier;
    parameters::NPLANES = nplanes;
}

TEST(VelocityStorage, RotationExchangesBlocksWithoutCopying) {
    parameters::FOURIER_ACTIVE = false;
    sizes(2, 1, 2, 5, 5, 0);
    allocate();
    RealLevel* lv[4] = {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST};
    // Addresses are taken before rotating, since only they can tell an exchange of handles from a
    // copy of equal values.
    const double* blocks[4];
    for (int k = 0; k < 4; ++k) {
        lv[k]->fill(static_cast<double>(k));
        blocks[k] = lv[k]->data();
    }
    ptcl_tracking::ROTATE_VEL_HISTORY();
    // The oldest block is the new newest; every other level aged by one.
    EXPECT_EQ(U_FIELD.data(), blocks[3]);
    EXPECT_EQ(U_FIELD_OLD.data(), blocks[0]);
    EXPECT_EQ(U_FIELD_OLDER.data(), blocks[1]);
    EXPECT_EQ(U_FIELD_OLDEST.data(), blocks[2]);
    // The contents travel with their block: the former newest level was filled with 0 and the
    // former second oldest with 2.
    EXPECT_EQ(U_FIELD_OLD(5), 0.0);
    EXPECT_EQ(U_FIELD_OLDEST(1), 2.0);
    EXPECT_FALSE(W_FIELD.is_allocated());
    // Three more rotations make four, a full cycle through four levels, so every block is back
    // where it began.
    for (int r = 0; r < 3; ++r) ptcl_tracking::ROTATE_VEL_HISTORY();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(lv[k]->data(), blocks[k]);
}

TEST(VelocityStorage, StartUpRebuildsEverythingAndRestartsTheWarmUp) {
    parameters::FOURIER_ACTIVE = false;
    geometry_test::build(geometry_test::disc(), 4);
    mesh::NUMBER_U = mesh::NUMBER_V = 40;
    ptcl_test::set_interval(0.01, 10);
    const bool injection = parameters::INJECTION_ACTIVE;
    for (bool inject : {false, true}) {
        parameters::INJECTION_ACTIVE = inject;
        // Everything the start-up must set is first given a wrong value or released, so the checks
        // below cannot pass on leftovers. The second pass also runs over storage that the first
        // one allocated.
        INJECT_STEPS = 7;
        parameters::INJECT_STEP_COUNTER = 2;
        NUM_STORED_VEL_FIELDS = 3;
        PTCL_TIME_WEIGHTS_FULL.fill(0.0);
        ADJACENT_BNDRYS.deallocate();
        testing::internal::CaptureStdout();
        ptcl_tracking::TRACK_PARTICLES_INIT();
        core::out_flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
        // With injection on, the counter starts at the full INJECT_STEPS; with it off, the
        // start-up leaves the counter untouched.
        EXPECT_EQ(parameters::INJECT_STEP_COUNTER, inject ? 7 : 2);
        EXPECT_EQ(NUM_STORED_VEL_FIELDS, 0);
        EXPECT_NEAR(PTCL_TIME_WEIGHTS_FULL(2), 4.0, 1e-14);
        EXPECT_EQ(ADJACENT_BNDRYS.extent(1), 5);
        EXPECT_EQ(ADJACENT_BNDRYS(1, 1).ADJ_ELEM, 2);  // side 1-2 of the central square
        EXPECT_TRUE(all_zero(U_FIELD_OLDEST));
    }
    parameters::INJECTION_ACTIVE = injection;
    INJECT_STEPS = 5;
}

TEST(VelocityStorageDeathTest, SizesThatOverflowStopTheProgram) {
    // This style runs the test again from the start in a child process, so the settings below are
    // made there too before the allocation.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    parameters::FOURIER_ACTIVE = true;
    parameters::NPLANES = 2000000000;
    // 2e9 rows by 1e9 + 1 columns is about 2e18 complex entries. At 16 bytes each that is 3.2e19
    // bytes, more than 64 bits can count.
    sizes(2, 1, 2, 2000000000, 1, 1);
    EXPECT_EXIT(ptcl_tracking::ALLOCATE_VEL_FIELD_STORAGE(), testing::ExitedWithCode(1), "");
    // The exit happens in the child only, so the parent goes on and must return its own globals to
    // a plain run.
    parameters::FOURIER_ACTIVE = false;
    parameters::NPLANES = 1;
}
