// The 3D step loop in-process: the progress line and its texts, a call of no
// steps, the frozen base flow with the stopping test, monitor lines, the
// estimates, explicit acceleration and intermediate velocity of a step seen
// through the probe after the history sums, a step without its solves, and
// the reconstructed base flow.
#include <cmath>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/flow_model_state.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "step3d_support.hpp"

namespace {

using namespace step3d_test;
using Vec = core::Array<double, 1>;

double frozen_clock() { return 100.0; }

// The unit cube in one element, N = 4, walls (tag 1) with the given velocity.
std::string cube() { return box(1, 1, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text(); }
std::string cube_cfg(const std::string& wall_velocity = "0.0 0.0 0.0") {
    return "gvar_n 4\ngvar_rkv 1.0\ngvar_dt 0.01\nbtag 1 vel 1 " + wall_velocity + "\n";
}

TEST(ProgressLine3D, TextsWithAndWithoutTheScalarHaveNoStrayComma) {
    struct Row {
        double du, ds;
        bool scalar;
        double rate;
        std::string line;
    };
    for (const Row& r : {Row{0.000123, 0.0, false, 0.0, "+  25: t = 0.2500000000 - max change (vel): 0.00012300     "},
                         Row{0.000123, 0.5, true, 0.0,
                             "+  25: t = 0.2500000000 - max change (vel / scalar): 0.00012300 / 0.50000000     "},
                         Row{0.0, 0.0, false, 0.0, "+  25: t = 0.2500000000 - max change (vel): 0.0     "},
                         Row{NAN, 0.0, false, 0.0, "+  25: t = 0.2500000000 - max change (vel): NaN     "},
                         Row{0.000123, 0.0, false, 812.4,
                             "+  25: t = 0.2500000000 - max change (vel): 0.00012300 - 812 steps/s     "}})
        EXPECT_EQ(ti_step::PROGRESS_LINE(25, 0.25, r.du, r.ds, 0.0, 0.0, r.scalar, false, r.rate), r.line);
}

TEST(StepLoop3D, NoStepsChangeAndPrintNothing) {
    Case c(cube(), cube_cfg() + "gvar_init_field 'x*y' 'z' 1.0 0.0\n");
    c.init();
    const std::vector<double> before(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
    EXPECT_EQ(step3(0), "");
    EXPECT_EQ(step3(-3), "");
    EXPECT_EQ(parameters::TIME, 0.0);
    EXPECT_EQ(std::vector<double>(ti_vect::U_G3.begin(), ti_vect::U_G3.end()), before);
}

// A monitor point at local node 7 of the element, set up by INIT.
void one_monitor() {
    parameters::NUM_MONITORS = 1;
    time_int::MONITOR_FILENAME[1] = "m1.dat";
    time_int::MONITOR_ELEM(1) = 1;
    time_int::MONITOR_NODE(1) = 7;
}

std::vector<std::string> file_lines(const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream f(name);
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

TEST(FrozenBase3D, TheChangeIsZeroAndOnlyAStrictlyGreaterCriterionStops) {
    Case c(cube(), cube_cfg("1.5 -0.25 0.0") + "gvar_init_field 1.5 -0.25 0.0 0.0\n");
    one_monitor();
    c.init();
    ti_step::WALL_CLOCK = frozen_clock;
    parameters::FREEZE_BASE = true;
    parameters::STOPCRIT = 0.0;  // equal to the change: no stop
    const auto lines = lines_of(step3(3));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "+  3: t = 0.0300000000 - max change (vel): 0.0     ");
    EXPECT_TRUE(parameters::KEEP_STEPPING);
    EXPECT_NEAR(parameters::TIME, 0.03, 1e-15);

    parameters::STOPCRIT = 1e-30;
    const auto stop = lines_of(step3(3));
    ASSERT_EQ(stop.size(), 4u);
    // Every step is tested against the criterion: the first step stops,
    // though the clock would report only the last.
    EXPECT_EQ(stop[0], "+  1: t = 0.0400000000 - max change (vel): 0.0     ");
    EXPECT_EQ(stop[1], "");
    EXPECT_EQ(stop[2], "   ***** Stopping criterion reached - time stepping stopped. *****");
    EXPECT_EQ(stop[3], "");
    EXPECT_FALSE(parameters::KEEP_STEPPING);
    EXPECT_NEAR(parameters::TIME, 0.04, 1e-15);

    // Header and one line per step, the stopping step included: three of
    // the first call, one of the second.  Five fields of 25 characters and a
    // blank (the header's titles are 20 wide).
    time_int::CLOSE_MONITOR_FILES();
    const auto m = file_lines("m1.dat");
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].size(), 5u * 20u);
    for (size_t i = 1; i < m.size(); ++i) {
        ASSERT_EQ(m[i].size(), 5u * 25u + 1u) << m[i];
        EXPECT_EQ(m[i].substr(25), "  0.15000000000000000E+01 -0.25000000000000000E+00  0.00000000000000000E+00"
                                   "  0.00000000000000000E+00 ");
    }
    EXPECT_EQ(m[1].substr(0, 25), "  0.10000000000000000E-01");
    EXPECT_NEAR(std::stod(m[4].substr(0, 25)), 0.04, 1e-15);
}

TEST(Monitors3D, TheScalarAddsASixthField) {
    Case c(cube(), cube_cfg() + "btag 1 s 1 2.0\ngvar_init_scalar_field 2.0\n");
    one_monitor();
    c.init();
    ti_step::WALL_CLOCK = frozen_clock;
    const auto lines = lines_of(step3(2));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("+  2: t = 0.0200000000 - max change (vel / scalar): 0.0 / ", 0), 0u) << lines[0];
    time_int::CLOSE_MONITOR_FILES();
    const auto m = file_lines("m1.dat");
    ASSERT_EQ(m.size(), 3u);
    ASSERT_EQ(m[2].size(), 6u * 25u + 1u);
    EXPECT_EQ(m[2].substr(125), "  0.20000000000000000E+01 ");
}

// ---- the probe after the history sums ------------------------------------------------

struct Seen {
    std::vector<double> u_est, u_gi, v_gi, w_gi, adv_u, adv_v, adv_w;
    int calls = 0;
} seen;

void probe(const Vec& U_GI, const Vec& V_GI, const Vec& W_GI) {
    ++seen.calls;
    seen.u_est.assign(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
    seen.u_gi.assign(U_GI.begin(), U_GI.end());
    seen.v_gi.assign(V_GI.begin(), V_GI.end());
    seen.w_gi.assign(W_GI.begin(), W_GI.end());
    seen.adv_u.assign(ti_vect::ADV_U_RHS.begin(), ti_vect::ADV_U_RHS.end());
    seen.adv_v.assign(ti_vect::ADV_V_RHS.begin(), ti_vect::ADV_V_RHS.end());
    seen.adv_w.assign(ti_vect::ADV_W_RHS.begin(), ti_vect::ADV_W_RHS.end());
}

struct Probed {
    Probed() {
        seen = Seen{};
        ti_step::AFTER_HISTORY_SUMS_3D = probe;
    }
    ~Probed() { ti_step::AFTER_HISTORY_SUMS_3D = nullptr; }
};

// Values of f(x, y, z) over the u numbering.
Vec over_u(const Field3& f) {
    Vec v(mesh::NUMBER_U);
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const int g = mesh::INDX_U_TO_X(d);
        v(d) = f(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g));
    }
    return v;
}

double a_of(double x, double y, double z) { return 1.0 + x - 2.0 * y * y + z * x; }

TEST(Substeps3D, EqualLevelsGiveTheFieldAsEstimateAndGamma0TimesItAsIntermediateVelocity) {
    for (const auto& [J, gamma] : {std::pair{1, 1.0}, std::pair{2, 1.5}, std::pair{3, 11.0 / 6.0}}) {
        SCOPED_TRACE(J);
        Case c(cube(), cube_cfg());
        parameters::ORDER_VELOCITY = J;
        parameters::ORDER_PRESSURE = J - 1;
        c.init();
        parameters::BASE_HISTORY_LEVELS = 3;  // the levels stand for a steady history
        parameters::DO_ADVECTION = false;
        const Vec a = over_u(a_of);
        for (Vec* level : {&ti_vect::U_G0, &ti_vect::U_G1, &ti_vect::U_G2, &ti_vect::U_G3}) level->copy_from(a);
        Probed p;
        step3(1);
        ASSERT_EQ(seen.calls, 1);
        for (int d = 1; d <= mesh::NUMBER_U; ++d) {
            EXPECT_NEAR(seen.u_est[d - 1], a(d), 1e-15 * std::fabs(a(d)));
            EXPECT_NEAR(seen.u_gi[d - 1], gamma * a(d), 1e-15 * gamma * std::fabs(a(d)));
        }
    }
}

// Static wall values: the estimate's Dirichlet block is the previous level.
TEST(Substeps3D, ThirdOrderExtrapolatesAQuadraticInTimeAndKeepsThePreviousDirichletValues) {
    Case c(cube(), cube_cfg());
    c.init();
    parameters::BASE_HISTORY_LEVELS = 3;  // the levels below are the history
    const double dt = parameters::DT;
    auto q = [&](double t) {
        return over_u([t](double x, double y, double z) { return a_of(x, y, z) + z * t - 30.0 * x * y * t * t; });
    };
    const Vec now = q(0.0);
    ti_vect::U_G3.copy_from(now);
    ti_vect::U_G2.copy_from(q(-dt));
    ti_vect::U_G1.copy_from(q(-2.0 * dt));
    const Vec next = q(dt);
    Probed p;
    step3(1);
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const bool dirichlet = d > mesh::NMH_U && d <= mesh::NBNDRY_U;
        if (dirichlet)
            EXPECT_EQ(seen.u_est[d - 1], now(d)) << d;
        else
            EXPECT_NEAR(seen.u_est[d - 1], next(d), 1e-13) << d;
    }
    EXPECT_GT(mesh::NBNDRY_U, mesh::NMH_U);
}

TEST(Substeps3D, WithoutAdvectionTheAccelerationIsThePressureGradientLessTheFrameAcceleration) {
    // Frame velocities linear in t: every order differentiates them exactly.
    Case c(cube(), cube_cfg() + "gvar_movref '0.5*t' '-t' '2*t'\n");
    c.init();
    ASSERT_TRUE(parameters::MOVREF_ACTIVE);
    parameters::DO_ADVECTION = false;
    parameters::PGRAD_X = 0.25;
    parameters::PGRAD_Z = -1.0;
    Probed p;
    step3(1);
    for (size_t k = 0; k < seen.adv_u.size(); ++k) EXPECT_NEAR(seen.adv_u[k], -0.25, 1e-12);
    for (size_t k = 0; k < seen.adv_v.size(); ++k) EXPECT_NEAR(seen.adv_v[k], 1.0, 1e-12);
    for (size_t k = 0; k < seen.adv_w.size(); ++k) EXPECT_NEAR(seen.adv_w[k], -3.0, 1e-12);
}

TEST(Substeps3D, BuoyancyActsOnTheUAccelerationAlone) {
    // A linear scalar neither diffuses nor moves in a fluid at rest.
    Case c(cube(), cube_cfg() + "btag 1 s 1 'x+2*y'\ngvar_init_scalar_field 'x+2*y'\n");
    c.init();
    parameters::DO_ADVECTION = false;
    parameters::BOUSS_ACTIVE = true;
    cmd_interface::BOUSS_SIGN = -1.0;
    cmd_interface::BOUSS_FN_NUM = 3.0;
    Probed p;
    step3(1);
    parameters::BOUSS_ACTIVE = false;
    const Vec b = over_u([](double x, double y, double) { return -3.0 * (x + 2.0 * y); });
    for (int d = 1; d <= mesh::NUMBER_U; ++d) EXPECT_NEAR(seen.adv_u[static_cast<size_t>(d - 1)], b(d), 1e-12);
    for (double a : seen.adv_v) EXPECT_EQ(a, 0.0);
    for (double a : seen.adv_w) EXPECT_EQ(a, 0.0);
}

TEST(Substeps3D, WithoutThePressureSubstepThePressureStaysAsItWas) {
    Case c(cube(), cube_cfg("'x' 'y' '-2*z'") + "gvar_init_field 'x' 'y' '-2*z' 'x*y*z'\n");
    c.init();
    parameters::DO_PRESSURE = false;
    const std::vector<double> p(ti_vect::P_G.begin(), ti_vect::P_G.end());
    step3(2);
    EXPECT_EQ(std::vector<double>(ti_vect::P_G.begin(), ti_vect::P_G.end()), p);
}

TEST(Substeps3D, WithoutTheSolvesALevelThatStandsStillStaysAtEveryOrder) {
    // No advection, pressure or viscous substep: the new level is the
    // history sum over TIGAMMA0, which keeps equal levels as they are.
    for (int J : {1, 2, 3}) {
        SCOPED_TRACE(J);
        Case c(cube(), cube_cfg("'x' 'y' 'z'") + "gvar_init_field 'x' 'y' 'z' 0.0\n");
        parameters::ORDER_VELOCITY = J;
        parameters::ORDER_PRESSURE = J - 1;
        c.init();
        parameters::DO_ADVECTION = parameters::DO_PRESSURE = parameters::DO_DIFFUSION = false;
        const std::vector<double> u(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
        step3(3);
        for (size_t k = 0; k < u.size(); ++k) EXPECT_NEAR(ti_vect::U_G3(static_cast<long>(k) + 1), u[k], 1e-14);
    }
}

// A stored base flow: u = t + x, v = 2t, w = -t, p = t y, s = 3t.
bool stored_flow(char var, double t, core::View1<double> field) {
    const core::Array<int, 1>* to_x = var == 'u'   ? &mesh::INDX_U_TO_X
                                      : var == 'v' ? &mesh::INDX_V_TO_X
                                      : var == 'w' ? &mesh::INDX_W_TO_X
                                      : var == 'p' ? &mesh::INDX_P_TO_X
                                                   : &mesh::INDX_S_TO_X;
    for (long d = 1; d <= field.size(); ++d) {
        const int g = (*to_x)(d);
        const double x = mesh::GLOBAL_X(g), y = mesh::GLOBAL_Y(g);
        field(d) = var == 'u' ? t + x : var == 'v' ? 2 * t : var == 'w' ? -t : var == 'p' ? t * y : 3 * t;
    }
    return true;
}

TEST(ReconstructedBase3D, TheNewestLevelsTakeTheStoredFlowAndThePreviousOnesTheStepBefore) {
    Case c(cube(), cube_cfg() + "btag 1 s 1 0.0\n");
    c.init();
    ti_step::WALL_CLOCK = frozen_clock;
    ti_step::reconstruct_field = stored_flow;
    parameters::RECON_VEL_ACTIVE = parameters::RECON_SCALAR_ACTIVE = true;
    const auto out = lines_of(step3(4));
    ti_step::reconstruct_field = nullptr;
    parameters::RECON_VEL_ACTIVE = parameters::RECON_SCALAR_ACTIVE = false;
    const double t = parameters::TIME;
    EXPECT_NEAR(t, 0.04, 1e-15);
    EXPECT_LE(u_error([t](double x, double, double) { return t + x; }), 1e-15);
    EXPECT_LE(v_error([t](double, double, double) { return 2 * t; }), 1e-15);
    EXPECT_LE(w_error([t](double, double, double) { return -t; }), 1e-15);
    EXPECT_LE(max_error(ti_vect::P_G, mesh::INDX_P_TO_X, [t](double, double y, double) { return t * y; }), 1e-15);
    EXPECT_LE(max_error(ti_vect::S_G3, mesh::INDX_S_TO_X, [t](double, double, double) { return 3 * t; }), 1e-15);
    // The levels rotate: the change is that of the last step (v by 2 DT, s by 3 DT).
    EXPECT_LE(max_error(ti_vect::U_G2, mesh::INDX_U_TO_X, [t](double x, double, double) { return t - 0.01 + x; }),
              1e-15);
    EXPECT_LE(max_error(ti_vect::S_G2, mesh::INDX_S_TO_X, [t](double, double, double) { return 3 * (t - 0.01); }),
              1e-15);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "+  4: t = 0.0400000000 - max change (vel / scalar): 0.02000000 / 0.03000000     ");
}

} // namespace
