// The step loop of 2D runs with a frozen base flow, perturbation tasks,
// body terms, moving frames and the scalar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/cmd_flow_model.hpp"
#include "core/parameters.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "step2d_extras/extras_support.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace extras_test;
using core::Array;

// Steps with the console output kept.
std::string steps(int n, bool forward = true) {
    testing::internal::CaptureStdout();
    ti_step::TIME_STEP_2D(n, forward);
    return testing::internal::GetCapturedStdout();
}

// Largest |a(k) - f(position of k)| over a numbering.
double max_error(const Array<double, 1>& a, char var, const Fn& f) {
    double err = 0.0;
    for (int k = 1; k <= number(var); ++k) {
        const auto p = dof_position(var, k);
        const double d = std::fabs(a(k) - f(p.x, p.y));
        err = std::max(err, std::isnan(d) ? HUGE_VAL : d);
    }
    return err;
}

bool same_bits(const Array<double, 1>& a, const Array<double, 1>& b) {
    if (a.size() != b.size()) return false;
    for (long k = 1; k <= a.size(); ++k)
        if (std::memcmp(&a(k), &b(k), sizeof(double)) != 0) return false;
    return true;
}

Array<double, 1> copy_of(const Array<double, 1>& a) {
    Array<double, 1> c;
    c.copy_from(a);
    return c;
}

// Each read of this clock is two seconds after the one before, so every
// step is reported.
double slow_clock() {
    static double t = 0.0;
    return t += 2.0;
}

class StepExtrasTest : public testing::Test {
protected:
    void TearDown() override {
        using namespace parameters;
        ti_step::WALL_CLOCK = saved_clock_;
        ti_step::perturbation_step = nullptr;
        FREEZE_BASE = false;
        PERT_ACTIVE = false;
        NPERT = 0;
        BOUSS_ACTIVE = QUASI2D_ACTIVE = LORENZ_ACTIVE = MOVREF_ACTIVE = false;
        cmd_interface::QUASI2D_FN_NUM = 0;
        STOPCRIT = -1.0;
        KEEP_STEPPING = true;
        NUM_THREADS = saved_threads_;
        PARALLEL_ELEMENT_LOOPS = true;
    }
    ti_step::WallClock saved_clock_ = ti_step::WALL_CLOCK;
    int saved_threads_ = parameters::NUM_THREADS;
};

// [0,2] x [-1,1], periodic in x (tags 2 and 3), no-slip walls (tag 1).
const std::string kChannel = rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, 1, 2, 1, 3);
const std::string kPeriodic = "gvar_n 6\ngvar_rkv 10.0\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\n"
                              "btag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n";
double poiseuille(double, double y) { return 1.0 - y * y; }
double zero(double, double) { return 0.0; }

// ---- frozen base flow ---------------------------------------------------------------------

TEST_F(StepExtrasTest, FrozenBaseStaysAsItIs) {
    start_case(kChannel, kPeriodic + "gvar_init_field '1-y*y' '0.1*x*(1-y*y)' 0.0 0.0\n"
                                     "gvar_scalar_diff 1.0\ngvar_init_scalar_field 'x+y'\n"
                                     "btag 2 s 4\nbtag 3 s 4\n");
    using namespace ti_vect;
    parameters::FREEZE_BASE = true;
    const auto u = copy_of(U_G3), v = copy_of(V_G3), s = copy_of(S_G3), p = copy_of(P_G);
    const double t0 = parameters::TIME;
    const std::string out = steps(3);
    EXPECT_NEAR(parameters::TIME, t0 + 3 * parameters::DT, 1e-15);
    EXPECT_TRUE(same_bits(U_G3, u));
    EXPECT_TRUE(same_bits(V_G3, v));
    EXPECT_TRUE(same_bits(S_G3, s));
    EXPECT_TRUE(same_bits(P_G, p));
    EXPECT_TRUE(same_bits(U_G2, u));
    EXPECT_TRUE(same_bits(V_G2, v));
    EXPECT_TRUE(same_bits(S_G2, s));
    // The base change is exactly 0, which the divergence check scans (the
    // fields are clean, so stepping goes on).
    EXPECT_NE(out.find("+  3: t = 0.0300000000 - max change (vel / scalar): 0.0 / 0.0 "),
              std::string::npos)
        << out;

    // The gradients are those of the frozen base, the same in every call.
    for (long m = 1; m <= mesh::NEL_NODES; ++m)
        ASSERT_NEAR(DUDY_EL3(m), -2.0 * mesh::LOCAL_Y(m), 1e-11) << "element node " << m;
    const auto dudy = copy_of(DUDY_EL3), dvdx = copy_of(DVDX_EL3);
    steps(2);
    EXPECT_TRUE(same_bits(DUDY_EL3, dudy));
    EXPECT_TRUE(same_bits(DVDX_EL3, dvdx));

    // Any positive stopping criterion stops at the first report.
    ti_step::WALL_CLOCK = slow_clock;
    parameters::STOPCRIT = 1e-300;
    const double t1 = parameters::TIME;
    const std::string stop = steps(10);
    EXPECT_FALSE(parameters::KEEP_STEPPING);
    EXPECT_NEAR(parameters::TIME, t1 + parameters::DT, 1e-15);
    EXPECT_NE(stop.find("   ***** Stopping criterion reached - time stepping stopped. *****"),
              std::string::npos);
}

// ---- perturbation tasks and the start-up ramp ---------------------------------------------------

struct PertCall {
    double time;
    int field;
    double k;
    bool forward;
    int order_vel, order_s;
    bool base_is_frozen_level;
};
std::mutex pert_mutex;
std::vector<PertCall> pert_calls;

void record_pert_step(int I, double K, bool FORWARD, core::View1<const double> U,
                      core::View1<const double> V, core::View1<const double>,
                      core::View1<const double>, int ORDER_VEL, int ORDER_S) {
    bool same = U.size() == ti_vect::U_G3.size() && V.size() == ti_vect::V_G3.size();
    for (long k = 1; same && k <= U.size(); ++k) same = U(k) == ti_vect::U_G3(k);
    for (long k = 1; same && k <= V.size(); ++k) same = V(k) == ti_vect::V_G3(k);
    std::lock_guard<std::mutex> lock(pert_mutex);
    pert_calls.push_back({parameters::TIME, I, K, FORWARD, ORDER_VEL, ORDER_S, same});
}

TEST_F(StepExtrasTest, PerturbationTasksRampTheirOrdersUp) {
    start_case(kChannel, kPeriodic + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n"
                                     "gvar_scalar_diff 1.0\nbtag 2 s 4\nbtag 3 s 4\n");
    using namespace parameters;
    FREEZE_BASE = true;
    PERT_ACTIVE = true;
    NPERT = 3;
    PARALLEL_ELEMENT_LOOPS = false;
    ISFLOQFIELDFINISHED.deallocate();
    ISFLOQFIELDFINISHED.allocate(3);
    ISFLOQFIELDFINISHED.fill(false);
    ISFLOQFIELDFINISHED(2) = true;  // a finished field is not advanced
    FLOQ_MODES.deallocate();
    FLOQ_MODES.allocate(3);
    for (int i = 1; i <= 3; ++i) FLOQ_MODES(i) = 0.5 * i;
    ti_step::perturbation_step = record_pert_step;
    pert_calls.clear();
    NUM_THREADS = 2;
    ORDER_RAMP_UP = true;
    ORDER_SCALAR = 2;
    const double t0 = TIME, dt = DT;

    steps(4);
    ASSERT_EQ(pert_calls.size(), 8u);
    std::sort(pert_calls.begin(), pert_calls.end(), [](const PertCall& a, const PertCall& b) {
        return a.time < b.time || (a.time == b.time && a.field < b.field);
    });
    const int order_vel[4] = {1, 2, 3, 3};
    const int order_s[4] = {1, 2, 2, 2};
    for (int s = 0; s < 4; ++s)
        for (int f = 0; f < 2; ++f) {
            const auto& c = pert_calls[2 * s + f];
            EXPECT_NEAR(c.time, t0 + (s + 1) * dt, 1e-14);
            EXPECT_EQ(c.field, f == 0 ? 1 : 3);
            EXPECT_EQ(c.k, f == 0 ? 0.5 : 1.5);
            EXPECT_TRUE(c.forward);
            EXPECT_EQ(c.order_vel, order_vel[s]) << "step " << s + 1;
            EXPECT_EQ(c.order_s, order_s[s]) << "step " << s + 1;
            EXPECT_TRUE(c.base_is_frozen_level);
        }
    EXPECT_FALSE(ORDER_RAMP_UP);

    // A second call steps at the full orders from its first step, backward
    // when asked to.
    pert_calls.clear();
    steps(1, false);
    ASSERT_EQ(pert_calls.size(), 2u);
    for (const auto& c : pert_calls) {
        EXPECT_EQ(c.order_vel, 3);
        EXPECT_EQ(c.order_s, 2);
        EXPECT_FALSE(c.forward);
    }
    ORDER_SCALAR = 3;
}

// ---- explicit terms in the step -----------------------------------------------------------------

TEST_F(StepExtrasTest, WithoutAdvectionOrBodyTermsTheRightHandSideIsThePressureGradient) {
    start_case(kChannel, kPeriodic + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n");
    using namespace ti_vect;
    parameters::DO_ADVECTION = false;
    parameters::PGRAD_X = 0.2;
    parameters::PGRAD_Y = -0.125;
    ADV_W_RHS.deallocate();
    ADV_W_RHS.allocate(5);
    ADV_W_RHS.fill(42.0);
    steps(1);
    for (int k = 1; k <= mesh::NUMBER_U; ++k) EXPECT_EQ(ADV_U_RHS(k), 0.2);
    for (int k = 1; k <= mesh::NUMBER_V; ++k) EXPECT_EQ(ADV_V_RHS(k), -0.125);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(ADV_W_RHS(k), 42.0);  // no third component
}

TEST_F(StepExtrasTest, BuoyancyOfAUniformScalarInTheStep) {
    start_case(kChannel, kPeriodic + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n"
                                     "gvar_scalar_diff 1.0\ngvar_init_scalar_field 0.375\n"
                                     "btag 2 s 4\nbtag 3 s 4\n");
    using namespace ti_vect;
    parameters::DO_ADVECTION = false;
    parameters::PGRAD_X = 0.2;
    parameters::BOUSS_ACTIVE = true;
    cmd_interface::BOUSS_SIGN = -1.0;
    cmd_interface::BOUSS_FN_NUM = 2.5;
    steps(1);
    for (int k = 1; k <= mesh::NUMBER_U; ++k) EXPECT_EQ(ADV_U_RHS(k), 0.2 + (-2.5) * 0.375);
    for (int k = 1; k <= mesh::NUMBER_V; ++k) EXPECT_EQ(ADV_V_RHS(k), 0.0);
}

TEST_F(StepExtrasTest, FrictionCoefficientOfTheNewTime) {
    start_case(kChannel, kPeriodic + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n");
    using namespace ti_vect;
    parameters::DO_ADVECTION = false;
    parameters::QUASI2D_ACTIVE = true;
    cmd_interface::QUASI2D_FN_NUM = compile("2*t+x+y");
    parameters::TIME = 0.5;
    steps(1);
    // The estimate of a flow that is the same on every stored level is that
    // flow; the coefficient is 2 x 0.51.
    const double c = 2.0 * 0.51;
    EXPECT_LT(max_error(ADV_U_RHS, 'u', [&](double x, double y) { return -c * poiseuille(x, y); }),
              1e-14);
    EXPECT_LT(max_error(ADV_V_RHS, 'v', zero), 1e-14);
    math_parser::S_DESTROYFN(cmd_interface::QUASI2D_FN_NUM);
}

TEST_F(StepExtrasTest, BodyForcesDriveThePeriodicChannelAsAPressureGradient) {
    // The Lorenz force 0.2 along x, or a frame whose velocity falls by 0.2
    // per unit time, drives the channel like PGRAD 0.2 (2 / RKV): the
    // Poiseuille profile stays.
    const std::string cases[] = {"gvar_lorenz '0.2' '0.0'\n", "gvar_movref '-0.2*t' 0.0\n"};
    for (const auto& body : cases) {
        start_case(kChannel, kPeriodic + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n" + body);
        ASSERT_TRUE(parameters::LORENZ_ACTIVE || parameters::MOVREF_ACTIVE) << body;
        steps(200);
        EXPECT_LT(max_error(ti_vect::U_G3, 'u', poiseuille), 1e-9) << body;
        EXPECT_LT(max_error(ti_vect::V_G3, 'v', zero), 1e-9) << body;
        parameters::LORENZ_ACTIVE = parameters::MOVREF_ACTIVE = false;
    }
    // Without the force the flow decays.
    start_case(kChannel, kPeriodic + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n");
    steps(20);
    EXPECT_GT(max_error(ti_vect::U_G3, 'u', poiseuille), 1e-3);
}

// ---- reconstructed base flow ---------------------------------------------------------------

bool stored_u_v_p(char var, double time, core::View1<double> field) {
    if (var == 'w' || var == 's') return false;
    const double base = var == 'u' ? 1.0 : var == 'v' ? 2.0 : 3.0;
    for (long i = 1; i <= field.size(); ++i) field(i) = base + time;
    return true;
}

TEST_F(StepExtrasTest, ReconstructedBaseFlowReplacesTheIntegration) {
    start_case(kChannel, kPeriodic + "gvar_init_field '1-y*y' 0.0 0.0 0.0\n");
    using namespace ti_vect;
    ADV_U_RHS.fill(-3.5);
    ADV_V_RHS.fill(4.5);
    parameters::RECON_VEL_ACTIVE = true;
    ti_step::reconstruct_field = stored_u_v_p;
    parameters::TIME_ADVECTION = parameters::TIME_PRESSURE = parameters::TIME_DIFFUSION = 0.0;
    steps(2);
    ti_step::reconstruct_field = nullptr;
    parameters::RECON_VEL_ACTIVE = false;
    const double t = parameters::TIME;
    for (int k = 1; k <= mesh::NUMBER_U; ++k) EXPECT_EQ(U_G3(k), 1.0 + t);
    for (int k = 1; k <= mesh::NUMBER_V; ++k) EXPECT_EQ(V_G3(k), 2.0 + t);
    for (int k = 1; k <= mesh::NUMBER_P; ++k) EXPECT_EQ(P_G(k), 3.0 + t);
    // No explicit terms, no substeps, no phase times.
    for (int k = 1; k <= mesh::NUMBER_U; ++k) EXPECT_EQ(ADV_U_RHS(k), -3.5);
    for (int k = 1; k <= mesh::NUMBER_V; ++k) EXPECT_EQ(ADV_V_RHS(k), 4.5);
    EXPECT_EQ(parameters::TIME_ADVECTION, 0.0);
    EXPECT_EQ(parameters::TIME_PRESSURE, 0.0);
    EXPECT_EQ(parameters::TIME_DIFFUSION, 0.0);
}

// ---- the scalar in the step ---------------------------------------------------------------------

// The largest error of the scalar at TIME against the exact solution.
double scalar_error(const std::function<double(double, double, double)>& exact) {
    const double t = parameters::TIME;
    return max_error(ti_vect::S_G3, 's', [&](double x, double y) { return exact(x, y, t); });
}

// Observed orders between successive halvings of DT, from the errors at
// t = 0.5 of runs started by `run`.
std::vector<double> observed_orders(const std::function<double(double dt)>& run) {
    std::vector<double> err;
    for (double dt : {0.01, 0.005, 0.0025}) err.push_back(run(dt));
    return {std::log2(err[0] / err[1]), std::log2(err[1] / err[2])};
}

const double kLow[4] = {0, 0.8, 1.8, 2.5};
const double kHigh[4] = {0, 1.3, 2.4, 3.5};

TEST_F(StepExtrasTest, ScalarAdvectionDiffusionConvergesAtTheScalarOrder) {
    // s = exp(-D t) sin(x - t) carried by u = 1 through [0, 2 pi] periodic in
    // x, y in [0, 1] with u = (1, 0) on both sides and no scalar condition.
    const std::string mesh = rect_mesh(4, 1, 0.0, 6.283185307179586, 0.0, 1.0, 1, 2, 1, 3);
    auto exact = [](double x, double, double t) { return std::exp(-0.5 * t) * std::sin(x - t); };
    for (int J = 1; J <= 3; ++J) {
        auto run = [&](double dt) {
            start_case(mesh,
                       "gvar_n 14\ngvar_dt " + std::to_string(dt) +
                           "\nbtag 1 vel 1 1.0 0.0\nbtag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\n"
                           "btag 3 p 4\nbtag 2 s 4\nbtag 3 s 4\ngvar_scalar_diff 0.5\n"
                           "gvar_init_field 1.0 0.0 0.0 0.0\n"
                           "gvar_init_scalar_field 'exp(-0.5*t)*sin(x-t)'\n",
                       false, [&] { parameters::ORDER_SCALAR = J; });
            steps(static_cast<int>(std::lround(0.5 / dt)));
            return scalar_error(exact);
        };
        const auto orders = observed_orders(run);
        for (double q : orders) {
            EXPECT_GE(q, kLow[J]) << "scalar order " << J;
            EXPECT_LE(q, kHigh[J]) << "scalar order " << J;
        }
    }
    parameters::ORDER_SCALAR = 3;
}

TEST_F(StepExtrasTest, ScalarDiffusionWithMovingBoundaryValuesConverges) {
    // s = exp(-2 pi^2 D t) sin(pi x) sin(pi y) on [0.25, 1.25]^2 at rest,
    // its exact values held on every side.
    const std::string mesh = rect_mesh(2, 2, 0.25, 1.25, 0.25, 1.25, 1, 1, 1, 1);
    const std::string s_text = "'exp(-2*3.141592653589793*3.141592653589793*0.1*t)*"
                               "sin(3.141592653589793*x)*sin(3.141592653589793*y)'";
    auto exact = [](double x, double y, double t) {
        const double pi = 3.141592653589793;
        return std::exp(-2.0 * pi * pi * 0.1 * t) * std::sin(pi * x) * std::sin(pi * y);
    };
    for (int J = 1; J <= 3; ++J) {
        auto run = [&](double dt) {
            start_case(mesh,
                       "gvar_n 12\ngvar_dt " + std::to_string(dt) +
                           "\nbtag 1 vel 1 0.0 0.0\ngvar_scalar_diff 0.1\nbtag 1 s 1 " + s_text +
                           "\ngvar_init_scalar_field " + s_text + "\n",
                       false, [&] { parameters::ORDER_SCALAR = J; });
            EXPECT_GT(parameters::NUM_TRANSIENT_DIRICHLET_S, 0);
            steps(static_cast<int>(std::lround(0.5 / dt)));
            return scalar_error(exact);
        };
        const auto orders = observed_orders(run);
        for (double q : orders) {
            EXPECT_GE(q, kLow[J]) << "scalar order " << J;
            EXPECT_LE(q, kHigh[J]) << "scalar order " << J;
        }
    }
    parameters::ORDER_SCALAR = 3;
}

TEST_F(StepExtrasTest, ScalarRunIsTheSameOnOneAndFourThreads) {
    // A channel flow from rest with a scalar whose wall gradient follows the
    // pressure: the scalar task reads the previous pressure while the
    // base-velocity task solves the new one.
    const std::string mesh = rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, 2, 3, 2, 1);
    const std::string cfg = "gvar_n 5\ngvar_rkv 10.0\ngvar_dt 0.01\nbtag 1 vel 1 '1-y*y' 0.0\n"
                            "btag 2 vel 1 0.0 0.0\nbtag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
                            "gvar_scalar_diff 0.2\nbtag 1 s 1 1.0\nbtag 2 s 2 '0.1*p+0.05'\n";
    Array<double, 1> fields[2][4];
    for (int run = 0; run < 2; ++run) {
        start_case(mesh, cfg);
        ASSERT_GT(parameters::NUM_SNBC_NODES, 0);
        // INIT times the derivative methods and may choose another one on a
        // busy machine; both runs use the same, so only the threads differ.
        parameters::DERIV_METHOD = 3;
        parameters::NUM_THREADS = run == 0 ? 1 : 4;
        const std::string out = steps(20);
        EXPECT_NE(out.find("- max change (vel / scalar): "), std::string::npos) << out;
        fields[run][0].copy_from(ti_vect::U_G3);
        fields[run][1].copy_from(ti_vect::V_G3);
        fields[run][2].copy_from(ti_vect::P_G);
        fields[run][3].copy_from(ti_vect::S_G3);
    }
    for (int f = 0; f < 4; ++f) EXPECT_TRUE(same_bits(fields[0][f], fields[1][f])) << "field " << f;
    double smax = 0.0;
    for (long k = 1; k <= fields[0][3].size(); ++k) smax = std::max(smax, std::fabs(fields[0][3](k)));
    EXPECT_GT(smax, 0.1);  // the scalar has moved
}

} // namespace
