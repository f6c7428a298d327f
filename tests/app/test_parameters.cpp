// Run settings: initial values and the time-integration coefficient tables.
#include <gtest/gtest.h>

#include "core/parameters.hpp"

namespace {

TEST(Parameters, InitialRunSettings) {
    using namespace parameters;
    EXPECT_EQ(ORDER_VELOCITY, 3);
    EXPECT_EQ(ORDER_PRESSURE, ORDER_VELOCITY - 1);
    EXPECT_EQ(ORDER_SCALAR, 3);
    EXPECT_TRUE(ORDER_RAMP_UP);
    EXPECT_EQ(NUM_THREADS, 1);
    EXPECT_TRUE(DO_ADVECTION && DO_PRESSURE && DO_DIFFUSION);
    EXPECT_EQ(SCALAR_DIFF, 1.0);
    EXPECT_TRUE(PARALLEL_ELEMENT_LOOPS);
    EXPECT_EQ(NADV, 3);
    EXPECT_TRUE(TWO_THIRDS_RULE);
    EXPECT_EQ(FILTER_DIST, -1.0);
    EXPECT_EQ(NPLANES, 1);
    EXPECT_TRUE(SVD_FIELD_U && SVD_FIELD_V && SVD_FIELD_W && SVD_FIELD_S && SVD_TAU_LINEAR);
    EXPECT_TRUE(ISFIRSTCALL);
    EXPECT_EQ(STOPCRIT, -1.0);
    EXPECT_TRUE(KEEP_STEPPING);
    EXPECT_TRUE(HIGH_ORDER_PBC);
    EXPECT_EQ(ADVECTION_FORM, 3);
    EXPECT_EQ(RKV, 100.0);
    EXPECT_EQ(DT, 0.005);
    EXPECT_EQ(TRACK_STEPS, 10);
    EXPECT_EQ(MESH_FILE_TYPE, 1);
    EXPECT_EQ(N, 5);
    EXPECT_EQ(DERIV_METHOD, 1);
    EXPECT_EQ(ITERATE_TOL, 1e-20);
    EXPECT_EQ(ITERATE_MAX, 1);
    // run state starts cleared
    EXPECT_FALSE(IS_INITIALISED || FIELDS_LOADED || DEBUG_MODE || FREEZE_BASE || SCALAR_ACTIVE);
    EXPECT_EQ(TIME, 0.0);
    EXPECT_EQ(NUM_MONITORS, 0);
    EXPECT_EQ(NPERT, 0);
    EXPECT_FALSE(ISFLOQFIELDFINISHED.is_allocated());
    EXPECT_FALSE(ELEMS_WITH_PBC.is_allocated());
}

TEST(Parameters, CoefficientTablesByOrder) {
    using namespace parameters;
    for (const auto* t : {&TIGAMMA0, &TIALPHA0, &TIALPHA1, &TIALPHA2, &TIBETA0, &TIBETA1,
                          &TIBETA2, &TIDELTA0, &TIDELTA1, &TIDELTA2}) {
        EXPECT_EQ(t->lbound(1), 0);
        EXPECT_EQ(t->ubound(1), 3);
        EXPECT_EQ((*t)(0), 0.0);
    }
    // Each order's weights are consistent: the backward-difference weights
    // sum to the weight of the new level, the extrapolation weights to 1 and
    // the time-derivative weights to 0.
    for (int j = 1; j <= 3; ++j) {
        EXPECT_DOUBLE_EQ(TIALPHA0(j) + TIALPHA1(j) + TIALPHA2(j), TIGAMMA0(j)) << j;
        EXPECT_EQ(TIBETA0(j) + TIBETA1(j) + TIBETA2(j), 1.0) << j;
        EXPECT_EQ(TIDELTA0(j) + TIDELTA1(j) + TIDELTA2(j), 0.0) << j;
    }
    EXPECT_EQ(TIGAMMA0(1), 1.0);
    EXPECT_EQ(TIGAMMA0(2), 1.5);
    EXPECT_EQ(TIGAMMA0(3), 11.0 / 6.0);
    EXPECT_EQ(TIALPHA0(3), 3.0);
    EXPECT_EQ(TIALPHA1(3), -1.5);
    EXPECT_EQ(TIALPHA2(3), 1.0 / 3.0);
    EXPECT_EQ(TIALPHA1(2), -0.5);
    EXPECT_EQ(TIBETA0(3), 3.0);
    EXPECT_EQ(TIBETA1(3), -3.0);
    EXPECT_EQ(TIBETA2(3), 1.0);
    EXPECT_EQ(TIBETA1(2), -1.0);
    EXPECT_EQ(TIDELTA0(3), 2.5);
    EXPECT_EQ(TIDELTA1(3), -4.0);
    EXPECT_EQ(TIDELTA2(3), 1.5);
    EXPECT_EQ(TIDELTA0(2), 1.0);
    EXPECT_EQ(TIDELTA0(1), 0.0);
    // A polynomial of the order is reproduced: a quadratic sampled at the
    // three newest levels t = 0, -1, -2 (index 0 newest).  Extrapolation to
    // t = 1 with the beta weights, derivative at t = 1 from gamma and alpha.
    auto q = [](double t) { return 2.0 + 3.0 * t - 0.5 * t * t; };
    EXPECT_DOUBLE_EQ(TIBETA0(3) * q(0) + TIBETA1(3) * q(-1) + TIBETA2(3) * q(-2), q(1));
    const double dq1 = 3.0 - 1.0;  // q'(1)
    EXPECT_NEAR(TIGAMMA0(3) * q(1) - (TIALPHA0(3) * q(0) + TIALPHA1(3) * q(-1) + TIALPHA2(3) * q(-2)),
                dq1, 1e-14);
}

} // namespace
