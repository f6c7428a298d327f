// The step driver through the program: the stopping criterion tested on
// every step, the divergence guard's reference (INIT, not the start of each
// STEP), a scalar that blows up, and a Stokes solve without advection at a
// time step far beyond any advection limit.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using e2e::integral_in;

using step2d_test::rect_mesh;
using Lines = std::vector<std::string>;

// A progress line's step, time and base-velocity change.
struct Report {
    int step = 0;
    double time = 0.0, change = 0.0;
};
bool parse_report(const std::string& line, Report& r) {
    if (line.rfind("+  ", 0) != 0) return false;
    const size_t t = line.find(": t = "), c = line.find("): ");
    if (t == std::string::npos || c == std::string::npos) return false;
    r.step = std::atoi(line.c_str() + 3);
    r.time = std::strtod(line.c_str() + t + 6, nullptr);
    r.change = std::strtod(line.c_str() + c + 3, nullptr);
    return true;
}
std::vector<Report> reports_of(const e2e::RunResult& run) {
    std::vector<Report> v;
    for (const std::string& l : run.lines()) {
        Report r;
        if (parse_report(l, r)) v.push_back(r);
    }
    return v;
}

// The channel [0,2] x [0,1] of 2 x 2 elements at N = 5, RKV 100, started
// from rest: inflow 6 y (1 - y), walls, outlet; its steady flow is
// Poiseuille's, which the elements hold exactly.
void write_poiseuille_channel(const e2e::CaseDir& dir) {
    dir.write("ch.msh", rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {2, 3, 2, 1}));
    dir.write("tarno.cfg",
              "mesh_file ch.msh\ngvar_n 5\ngvar_rkv 100\ngvar_dt 0.02\n"
              "btag 1 vel 1 '6*y*(1-y)' 0.0\nbtag 2 vel 1 0.0 0.0\n"
              "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\ngvar_init_field 0.0 0.0\n");
}

// The channel's change falls below 1e-4 at some step k; a LOOP of STEP 1
// reports every step, so it shows k.  One long STEP must stop at k too, in
// every run, however fast the machine: the criterion is tested on every
// step, not only on the steps that print a progress line.
TEST(StepDriver, ALongStepStopsAtTheFirstStepBelowTheCriterionInEveryRun) {
    e2e::CaseDir dir;
    write_poiseuille_channel(dir);
    const double crit = 1e-4;
    const auto single = dir.run("init\nstopcrit 0.0001\nloop 100000\nstep 1\nendl\nexit\n");
    ASSERT_EQ(single.status, 0) << single.out.substr(0, 3000);
    const auto every = reports_of(single);
    ASSERT_GT(every.size(), 50u);
    // Every STEP 1 reports its one step: the k-th report is step k.
    int first_below = 0;
    for (size_t k = 0; k < every.size() && first_below == 0; ++k)
        if (every[k].change < crit) first_below = static_cast<int>(k) + 1;
    ASSERT_GT(first_below, 50) << "the criterion was met too early for the test";
    EXPECT_EQ(static_cast<int>(every.size()), first_below);  // the loop ended there
    for (int run = 0; run < 2; ++run) {
        const auto r = dir.run("init\nstopcrit 0.0001\nstep 100000\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 3000);
        const auto reports = reports_of(r);
        ASSERT_FALSE(reports.empty()) << r.out;
        EXPECT_EQ(reports.back().step, first_below) << "run " << run;
        EXPECT_LT(reports.back().change, crit);
        EXPECT_NE(r.out.find("   ***** Stopping criterion reached - time stepping stopped. *****"), std::string::npos);
    }
}

// The time step five times too large: one long STEP and a LOOP of STEP 1
// both measure the runaway velocity against the flow of INIT, so both stop
// at the same step; the flow the LOOP saved steps on at the old time step to
// Poiseuille's flow.
TEST(StepDriver, ALoopOfSingleStepsDivergesAsEarlyAsOneLongStepAndItsSavedFlowStepsOn) {
    e2e::CaseDir dir;
    write_poiseuille_channel(dir);
    const auto one = dir.run("init\nstep 20\nset dt 0.1\nstep 1000\nexit\n");
    ASSERT_EQ(one.status, 1) << one.out.substr(one.out.size() > 3000 ? one.out.size() - 3000 : 0);
    const auto loop = dir.run("init\nstep 20\nset dt 0.1\nloop 1000\nstep 1\nendl\nexit\n");
    ASSERT_EQ(loop.status, 1) << loop.out.substr(loop.out.size() > 3000 ? loop.out.size() - 3000 : 0);
    const auto a = reports_of(one), b = reports_of(loop);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_DOUBLE_EQ(b.back().time, a.back().time);
    for (const auto* r : {&one, &loop}) {
        const auto lines = r->lines();
        EXPECT_LT(e2e::expect_divergence_banner(lines), lines.size()) << r->out;
        bool limit_line = false;
        for (const auto& l : lines)
            limit_line = limit_line || l.find("times the larger of its value at INIT, LOAD or RECONLOAD (1.5)") !=
                                           std::string::npos;
        EXPECT_TRUE(limit_line);
    }
    // The saved flow is a sound one (here of the start of the steps at DT
    // 0.1): loaded and stepped on at DT 0.02 it reaches the steady flow.
    const auto on = dir.run("load -f tarno_diverged.dat\ninit\nset dt 0.02\nstep 3000\n"
                            "int -f error.dat -u '(u-6*y*(1-y))^2+v^2'\nexit\n");
    ASSERT_EQ(on.status, 0) << on.out.substr(on.out.size() > 3000 ? on.out.size() - 3000 : 0);
    EXPECT_LT(integral_in(dir, "error.dat"), 1e-20);
}

// A scalar carried at a time step far beyond its advection limit (the
// velocity is held by ADVECT off) grows without bound while the velocity
// stays put: the guard watches the scalar too, and the flow it saves holds
// the scalar of INIT, bounded by its boundary value 1.
TEST(StepDriver, AScalarBlowUpIsCaughtAndTheSavedScalarIsSound) {
    e2e::CaseDir dir;
    dir.write("ch.msh", rect_mesh(4, 2, 0.0, 2.0, 0.0, 1.0, {2, 3, 2, 1}));
    dir.write("tarno.cfg",
              "mesh_file ch.msh\ngvar_n 5\ngvar_rkv 100\ngvar_dt 0.1\ngvar_scalar_diff 0.0001\n"
              "btag 1 vel 1 '6*y*(1-y)' 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
              "btag 1 s 1 1.0\nbtag 2 s 2 0.0\nbtag 3 s 2 0.0\ngvar_init_field '6*y*(1-y)' 0.0\n");
    const auto r = dir.run("advect off\ninit\nstep 400\nexit\n");
    ASSERT_EQ(r.status, 1) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const auto lines = r.lines();
    const size_t banner = e2e::expect_divergence_banner(lines);
    ASSERT_LT(banner + 2, lines.size());
    EXPECT_EQ(lines[banner + 2].rfind("   The largest scalar, ", 0), 0u) << lines[banner + 2];
    EXPECT_NE(lines[banner + 2].find("has grown past 1000 times the larger of its value at INIT, LOAD or RECONLOAD (1),"),
              std::string::npos)
        << lines[banner + 2];
    ASSERT_TRUE(dir.exists("tarno_diverged.dat"));
    const auto loaded = dir.run("load -f tarno_diverged.dat\ninit\ngetminmax\nint -f s2.dat -u 's*s'\nexit\n");
    ASSERT_EQ(loaded.status, 0) << loaded.out;
    const double s2 = integral_in(dir, "s2.dat");
    EXPECT_TRUE(std::isfinite(s2));
    EXPECT_LE(s2, 2.0 * (1.0 + 1e-12));  // |s| <= 1 over an area of 2
}

// Stokes flow driven by a pressure gradient from rest, without advection, at
// DT 1e4: nothing limits the step, so it may not stop as diverged however
// fast the flow grows; it reaches u = G RKV (1 - y^2) / 2 = 1000 (1 - y^2).
TEST(StepDriver, AStokesSolveWithoutAdvectionRunsToItsExactFlowAtAHugeTimeStep) {
    e2e::CaseDir dir;
    dir.write("ch.msh", rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, {1, 2, 1, 3}));
    dir.write("tarno.cfg",
              "mesh_file ch.msh\ngvar_n 7\ngvar_rkv 10\ngvar_dt 1e4\nbtag 1 vel 1 0.0 0.0\n"
              "btag 2 vel 4\nbtag 2 p 4\nbtag 3 vel 4\nbtag 3 p 4\ngvar_init_field 0.0 0.0\n");
    const auto r = dir.run("advect off\npgrad 200 0\ninit\nstep 10\nint -f e.dat -u '(u-1000*(1-y*y))^2+v^2'\n"
                           "int -f u.dat -u 'u*u'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    EXPECT_EQ(r.out.find("Divergence"), std::string::npos);
    const double u2 = integral_in(dir, "u.dat");  // 1e6 * 32/15 exactly
    EXPECT_NEAR(u2, 1e6 * 32.0 / 15.0, 1e-6 * u2);
    EXPECT_LT(integral_in(dir, "e.dat"), 1e-12 * u2);
}

} // namespace
