// The base-scalar task of the 2D step: its right-hand side, filter, radius
// weighting, pressure source, reconstruction and solve, after the boundary
// values of the new level that the time scheme gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/cmd_flow_model.hpp"
#include "core/parameters.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "step2d_extras/extras_support.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_step_scalar.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace extras_test;
using core::Array;

double s2_fn(double x, double y) { return 1.0 + x * y; }
double s1_fn(double x, double y) { return 0.5 - x + y * y; }
double s0_fn(double x, double y) { return 2.0 * x - y; }
double zero_fn(double, double) { return 0.0; }

// The scalar's boundary values of the new level at TIME, as the 2D step's
// scheme gives them before its task pass.
void scalar_boundary_values() {
    ti_step::SchemeEntry e{&ti_step::BASE_FIELD('s'), false, false, true};
    e.BOUNDARY_IN_NEW_LEVEL = true;
    ti_step::SET_BOUNDARY_VALUES({&e, 1});
}

class ScalarTaskTest : public testing::Test {
protected:
    void TearDown() override {
        using namespace parameters;
        for (int h : handles_) math_parser::S_DESTROYFN(h);
        FILT_S_ADV_ACTIVE = false;
        cmd_interface::FILT_S_ADV_FN_NUM = 0;
        RECON_SCALAR_ACTIVE = false;
        ti_step::reconstruct_field = nullptr;
        AXISYMMETRIC = false;
    }
    // The three stored levels from their functions, S_G3 stale.
    void levels() {
        fill(ti_vect::S_G2, 's', s2_fn);
        fill(ti_vect::S_G1, 's', s1_fn);
        fill(ti_vect::S_G0, 's', s0_fn);
        fill(ti_vect::S_G3, 's', [](double, double) { return -77.0; });
    }
    void run() {
        testing::internal::CaptureStdout();
        ti_step::DO_TIME_STEP_SCALAR_BASE_2D(U.view(), V.view(), S.view());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    Array<double, 1> U, V, S;
    std::vector<int> handles_;
};

// [0,1] x [0,1] on 2 x 2 elements: s = 0 on the bottom (tag 1), s given on
// the top (tag 3), no scalar condition on the sides (tag 2).
const std::string kBox = rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 2);
const std::string kBoxCfg = "gvar_n 5\ngvar_dt 0.01\ngvar_scalar_diff 0.5\n"
                            "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                            "btag 1 s 1 0.0\nbtag 3 s 1 't*x+y'\n";

TEST_F(ScalarTaskTest, RightHandSideWeightsTheStoredLevelsByOrder) {
    start_case(kBox, kBoxCfg);
    fill(U, 'u', zero_fn);
    fill(V, 'v', zero_fn);
    for (int J = 1; J <= 3; ++J) {
        parameters::ORDER_SCALAR = J;
        levels();
        // A level whose weight is zero is not read.
        if (J < 3) ti_vect::S_G0.fill(std::numeric_limits<double>::quiet_NaN());
        if (J < 2) ti_vect::S_G1.fill(std::numeric_limits<double>::quiet_NaN());
        fill(S, 's', s2_fn);
        run();
        const double a[4][3] = {{0, 0, 0}, {1.0, 0.0, 0.0}, {2.0, -0.5, 0.0}, {3.0, -1.5, 1.0 / 3.0}};
        for (int i = 1; i <= mesh::NUMBER_S; ++i) {
            const auto p = dof_position('s', i);
            double expected = a[J][0] * s2_fn(p.x, p.y);
            if (J >= 2) expected += a[J][1] * s1_fn(p.x, p.y);
            if (J >= 3) expected += a[J][2] * s0_fn(p.x, p.y);
            EXPECT_NEAR(S(i), expected, 1e-14) << "order " << J << ", dof " << i;
            EXPECT_TRUE(std::isfinite(ti_vect::S_G3(i)));
        }
    }
}

TEST_F(ScalarTaskTest, AdvectionTermAndFilterKernel) {
    start_case(kBox, kBoxCfg);
    parameters::ORDER_SCALAR = 1;
    const double dt = parameters::DT;
    // u = 1, v = 0.5 and s* = x^2 + y: the advection term is -(2x + 0.5).
    fill(U, 'u', [](double, double) { return 1.0; });
    fill(V, 'v', [](double, double) { return 0.5; });
    auto s_est = [](double x, double y) { return x * x + y; };
    struct Case {
        const char* kernel;  // nullptr: no filter
        double (*factor)(double x, double y);
    };
    const Case cases[] = {
        {nullptr, [](double, double) { return 1.0; }},
        {"1", [](double, double) { return 1.0; }},
        {"1+x-y+t*0", [](double x, double y) { return 1.0 + x - y; }},
    };
    for (const auto& c : cases) {
        parameters::FILT_S_ADV_ACTIVE = c.kernel != nullptr;
        if (c.kernel) {
            handles_.push_back(compile(c.kernel));
            cmd_interface::FILT_S_ADV_FN_NUM = handles_.back();
        }
        levels();
        fill(S, 's', s_est);
        run();
        for (int i = 1; i <= mesh::NUMBER_S; ++i) {
            const auto p = dof_position('s', i);
            const double fs = -(2.0 * p.x + 0.5) * c.factor(p.x, p.y);
            EXPECT_NEAR(S(i), s2_fn(p.x, p.y) + dt * fs, 1e-12)
                << (c.kernel ? c.kernel : "no filter") << ", dof " << i;
        }
    }
}

TEST_F(ScalarTaskTest, BoundaryValuesOfTheNewLevel) {
    start_case(kBox, kBoxCfg);
    parameters::ORDER_SCALAR = 2;
    parameters::TIME = 0.75;
    fill(U, 'u', zero_fn);
    fill(V, 'v', zero_fn);
    levels();
    // Stored Dirichlet values that differ from the expressions: static ones
    // are copied as they are, time-dependent ones evaluated at TIME.
    for (int k = mesh::NMH_S + 1; k <= mesh::NBNDRY_S; ++k) ti_vect::S_G2(k) = 10.0 + k;
    fill(S, 's', s2_fn);
    scalar_boundary_values();
    run();
    int transient = 0, fixed = 0;
    for (int k = mesh::NMH_S + 1; k <= mesh::NBNDRY_S; ++k) {
        const auto p = dof_position('s', k);
        if (std::fabs(p.y - 1.0) < 1e-12) {
            EXPECT_NEAR(ti_vect::S_G3(k), 0.75 * p.x + 1.0, 1e-15);
            ++transient;
        } else {
            EXPECT_EQ(ti_vect::S_G3(k), 10.0 + k);
            ++fixed;
        }
    }
    EXPECT_GT(transient, 0);
    EXPECT_GT(fixed, 0);
}

TEST_F(ScalarTaskTest, AxisymmetricRightHandSideCarriesTheRadius) {
    start_case(kBox, kBoxCfg, true);
    parameters::ORDER_SCALAR = 3;
    fill(U, 'u', zero_fn);
    fill(V, 'v', zero_fn);
    levels();
    fill(S, 's', s2_fn);
    run();
    int on_axis = 0;
    for (int i = 1; i <= mesh::NUMBER_S; ++i) {
        const auto p = dof_position('s', i);
        const double sum = 3.0 * s2_fn(p.x, p.y) - 1.5 * s1_fn(p.x, p.y) + s0_fn(p.x, p.y) / 3.0;
        EXPECT_NEAR(S(i), sum * p.y, 1e-14);
        if (element::RADIUS_S(i) == 0.0) {
            EXPECT_EQ(S(i), 0.0);
            ++on_axis;
        }
    }
    EXPECT_GT(on_axis, 0);
}

TEST_F(ScalarTaskTest, PrescribedGradientReadsThePressureCopy) {
    // The right side carries a prescribed scalar gradient equal to p: with
    // a copy of the pressure given, the copy is what the expression sees.
    start_case(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 1, 1),
               "gvar_n 5\ngvar_scalar_diff 0.5\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\n"
               "btag 1 s 1 0.0\nbtag 2 s 2 'p'\n");
    parameters::ORDER_SCALAR = 1;
    fill(U, 'u', zero_fn);
    fill(V, 'v', zero_fn);
    auto p_fn = [](double x, double y) { return 2.0 + x + y; };

    fill(ti_vect::P_G, 'p', p_fn);
    levels();
    fill(S, 's', s2_fn);
    run();
    Array<double, 1> reference;
    reference.copy_from(ti_vect::S_G3);

    Array<double, 1> copy;
    fill(copy, 'p', p_fn);
    ti_vect::P_G.fill(-5.0);
    levels();
    fill(S, 's', s2_fn);
    testing::internal::CaptureStdout();
    ti_step::DO_TIME_STEP_SCALAR_BASE_2D(U.view(), V.view(), S.view(), copy.view());
    testing::internal::GetCapturedStdout();
    for (int i = 1; i <= mesh::NUMBER_S; ++i) EXPECT_EQ(ti_vect::S_G3(i), reference(i));

    // Without the copy P_G is read, so the result differs.
    levels();
    fill(S, 's', s2_fn);
    run();
    double diff = 0.0;
    for (int i = 1; i <= mesh::NUMBER_S; ++i)
        diff = std::max(diff, std::fabs(ti_vect::S_G3(i) - reference(i)));
    EXPECT_GT(diff, 1e-6);
}

bool reconstruct_scalar(char var, double time, core::View1<double> field) {
    if (var != 's') return false;
    for (long i = 1; i <= field.size(); ++i) field(i) = time + 0.001 * static_cast<double>(i);
    return true;
}

TEST_F(ScalarTaskTest, ReconstructedScalarReplacesTheStep) {
    start_case(kBox, kBoxCfg);
    parameters::TIME = 2.5;
    parameters::RECON_SCALAR_ACTIVE = true;
    ti_step::reconstruct_field = reconstruct_scalar;
    fill(U, 'u', zero_fn);
    fill(V, 'v', zero_fn);
    levels();
    fill(S, 's', s1_fn);
    parameters::TIME_SCALAR = 0.0;
    run();
    for (int i = 1; i <= mesh::NUMBER_S; ++i) {
        EXPECT_EQ(ti_vect::S_G3(i), 2.5 + 0.001 * i);  // boundary entries included
        const auto p = dof_position('s', i);
        EXPECT_EQ(S(i), s1_fn(p.x, p.y));              // the estimate copy is untouched
    }
    EXPECT_GE(parameters::TIME_SCALAR, 0.0);
}

TEST_F(ScalarTaskTest, ConductionBetweenWallsReachesTheLinearProfile) {
    // u = 0, s = 0 at y = 0 and s = 1 at y = 1, no scalar condition on the
    // sides: repeated steps (rotation, extrapolated estimate, task) settle
    // on s = y.
    start_case(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 2),
               "gvar_n 6\ngvar_dt 0.05\ngvar_scalar_diff 1.0\nbtag 1 vel 1 0.0 0.0\n"
               "btag 2 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 1 s 1 0.0\nbtag 3 s 1 1.0\n");
    using namespace ti_vect;
    parameters::ORDER_SCALAR = 3;
    fill(U, 'u', zero_fn);
    fill(V, 'v', zero_fn);
    S.allocate(mesh::NUMBER_S);
    for (int step = 1; step <= 300; ++step) {
        parameters::TIME += parameters::DT;
        ti_step::SHIFT_PTRS_BACK_VECT(S_G3, S_G2, S_G1, S_G0);
        ti_step::EXTRAPOLATE_ESTIMATE(S.view(), S_G2, S_G1, S_G0, parameters::ORDER_SCALAR,
                                      mesh::NMH_S, mesh::NBNDRY_S);
        scalar_boundary_values();
        ti_step::DO_TIME_STEP_SCALAR_BASE_2D(U.view(), V.view(), S.view());
    }
    double err = 0.0;
    for (int i = 1; i <= mesh::NUMBER_S; ++i)
        err = std::max(err, std::fabs(S_G3(i) - dof_position('s', i).y));
    EXPECT_LT(err, 1e-12);
}

} // namespace
