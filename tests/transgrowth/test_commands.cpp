// TG and TRANSGROWTH in-process: the refusals and their order, the options of
// TG, the base-flow levels rewritten from a stored periodic flow before each
// phase, and TIME back where it started after one application.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "app/cmd_arnoldi.hpp"
#include "app/cmd_pert.hpp"
#include "core/parameters.hpp"
#include "floquet/floquet_support.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "step2d/step2d_support.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using cmd_interface::command_tg;
using cmd_interface::command_transgrowth;

std::string channel_cfg() {
    return "gvar_n 5\ngvar_rkv 10\ngvar_dt 0.01\n"
           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n";
}

TEST(TransgrowthCommands, RefusalsInTheirOrderChangeNothing) {
    const cfgtest::WorkDir dir;   // the command line is read from a file in it
    const std::string tg_init =
        "     Error: Solution not initialized (use \"INIT\"). Transient growth solver not initiated...\n";
    const std::string tg_pert = "     Error: No perturbation fields are active (use \"PERT\"). Transient growth "
                                "solver not initiated...\n";
    const std::string base = "     Error! Either FREEZE or RECONLOAD must be used with TRANSGROWTH - no transient "
                             "growth calculations performed.\n";
    const std::string dims =
        "     Error! Computation not two-dimensional - no transient growth calculations performed.\n";
    const std::string number = "     Error! \"TRANSGROWTH\" requires an integer number of time integration steps "
                               "to be supplied.\n";
    const std::string tr_init =
        "     Error! Solution not initialized - no transient growth calculations performed.\n";
    const std::string tr_pert =
        "     Error! No active perturbation fields - no transient growth calculations performed.\n";
    const struct {
        void (*handler)();
        std::string line;
        bool init, pert, freeze, recon;
        int ndim;
        std::string message;
    } cases[] = {
        {command_tg, "tg -Nsteps 10", false, true, true, false, 3, tg_init},
        {command_tg, "tg", true, false, false, false, 3, tg_pert},
        {command_tg, "tg", true, true, false, false, 3, base},
        {command_tg, "tg -nev 2", true, true, true, false, 3, dims},
        {command_tg, "tg", true, true, false, true, 3, dims},
        {command_transgrowth, "transgrowth", false, false, false, false, 3, number},
        {command_transgrowth, "transgrowth", true, true, true, false, 2, number},
        {command_transgrowth, "transgrowth 10", false, false, false, false, 3, tr_init},
        {command_transgrowth, "transgrowth 10", true, false, false, false, 3, base},
        {command_transgrowth, "transgrowth 10", true, false, true, false, 3, dims},
        {command_transgrowth, "transgrowth 10", true, false, false, true, 2, tr_pert},
    };
    using namespace parameters;
    const int saved_ndim = mesh::NDIM;
    for (const auto& c : cases) {
        IS_INITIALISED = c.init;
        PERT_ACTIVE = c.pert;
        FREEZE_BASE = c.freeze;
        RECON_VEL_ACTIVE = c.recon;
        mesh::NDIM = c.ndim;
        TIME = 1.25;
        ORDER_RAMP_UP = false;
        KEEP_STEPPING = false;
        ISFIRSTCALL = true;
        EXPECT_EQ(floquet_test::run(c.handler, c.line), c.message) << c.line;
        EXPECT_EQ(TIME, 1.25) << c.line;
        EXPECT_FALSE(ORDER_RAMP_UP || KEEP_STEPPING) << c.line;
        EXPECT_TRUE(ISFIRSTCALL) << c.line;
    }
    mesh::NDIM = saved_ndim;
    IS_INITIALISED = PERT_ACTIVE = FREEZE_BASE = RECON_VEL_ACTIVE = false;
}

TEST(TransgrowthCommands, OptionsOfTg) {
    const cfgtest::WorkDir dir;
    const struct {
        std::string line;
        std::string prefix;
        int nev, ncv, tol, nsteps;
    } cases[] = {
        {"tg", "tg_", 1, 6, -7, 1000},
        {"tg -nev 3 -ncv 20 -tol -9 -Nsteps 757 -prefix opt_", "opt_", 3, 20, -9, 757},
        // Any word beginning "-t" sets the tolerance; "-n" alone and unknown
        // words are ignored, their values skipped as plain items.
        {"tg -tolerance -5 -t -6 -n 4 -x 9 -nsteps 12", "tg_", 1, 6, -6, 12},
        {"tg -nev 5 -ncv 3", "tg_", 5, 7, -7, 1000},
        {"tg -nev 0 -ncv 0 -tol 2 -Nsteps 0", "tg_", 1, 6, -7, 1000},
        // An option without its value at the end of the line: the corrected
        // default.
        {"tg -prefix", "tg_", 1, 6, -7, 1000},
        {"tg -prefix a_ -Nsteps", "a_", 1, 6, -7, 1000},
        {"tg -prefix a_ -prefix", "tg_", 1, 6, -7, 1000},
    };
    for (const auto& c : cases) {
        static cmd_interface::EigenOptions got;
        floquet_test::run([] { got = cmd_interface::read_eigen_options("tg_"); }, c.line);
        EXPECT_EQ(got.prefix, c.prefix) << c.line;
        EXPECT_EQ(got.nev, c.nev) << c.line;
        EXPECT_EQ(got.ncv, c.ncv) << c.line;
        EXPECT_EQ(got.tol, c.tol) << c.line;
        EXPECT_EQ(got.nsteps, c.nsteps) << c.line;
    }
}

// The reconstruction calls of one application, recorded in place of the
// real one: which level and at which time of the run, for the variables
// the store holds.
struct Call {
    const double* level;
    double t;
};
std::vector<Call> calls;
bool record(char VAR, double TIME, core::View1<double> LEVEL) {
    using namespace parameters;
    const reconvel_data::Reconstruction& r = reconvel_data::RECON;
    const bool stored = VAR == 's' ? RECON_SCALAR_ACTIVE
                                   : RECON_VEL_ACTIVE && ((VAR == 'u' && r.ISRECON_U) || (VAR == 'v' && r.ISRECON_V) ||
                                                          (VAR == 'w' && r.ISRECON_W));
    if (stored) calls.push_back({LEVEL.data(), TIME});
    return stored;
}

class TransgrowthCase : public testing::Test {
protected:
    void SetUp() override {
        floquet_test::reset_perturbation_state();
        c_ = std::make_unique<step2d_test::Case>(step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}),
                                                 channel_cfg());
        parameters::ORDER_VELOCITY = 1;
        parameters::ORDER_PRESSURE = 0;
        floquet::set_noise_seed(3);
        floquet_test::run(cmd_interface::command_pert, "pert 1.0");
        c_->init();
    }
    void TearDown() override {
        using namespace parameters;
        ti_step::reconstruct_field = reconvel::reconstruct_stored_field;
        RECON_VEL_ACTIVE = RECON_SCALAR_ACTIVE = false;
        reconvel_data::RECON = {};
        IS_INITIALISED = false;
        KEEP_STEPPING = true;
        floquet_test::reset_perturbation_state();
        c_.reset();
    }
    std::unique_ptr<step2d_test::Case> c_;
};

TEST_F(TransgrowthCase, BaseLevelsRewrittenBeforeEachPhase) {
    using namespace parameters;
    using namespace ti_vect;
    ti_step::reconstruct_field = record;
    // No steps are taken (TRANSGROWTH never sets KEEP_STEPPING), so both
    // phases start at the same time.
    KEEP_STEPPING = false;
    TIME = 3.0;
    reconvel_data::RECON.RECON_T0 = 0.75;
    reconvel_data::RECON.ISRECON_U = reconvel_data::RECON.ISRECON_V = true;
    reconvel_data::RECON.ISRECON_W = false;

    FREEZE_BASE = true;
    calls.clear();
    floquet_test::run(command_transgrowth, "transgrowth 4");
    EXPECT_TRUE(calls.empty());

    FREEZE_BASE = false;
    RECON_VEL_ACTIVE = true;
    floquet_test::run(command_transgrowth, "transgrowth 4");
    const double t0 = 3.0, dt = DT;
    const std::vector<std::pair<const double*, double>> want = {
        {U_G3.data(), t0},           {V_G3.data(), t0},           {U_G2.data(), t0 - dt},
        {V_G2.data(), t0 - dt},      {U_G1.data(), t0 - 2.0 * dt}, {V_G1.data(), t0 - 2.0 * dt},
        {U_G2.data(), t0 + dt},      {V_G2.data(), t0 + dt},      {U_G1.data(), t0 + 2.0 * dt},
        {V_G1.data(), t0 + 2.0 * dt}};
    ASSERT_EQ(calls.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(calls[i].level, want[i].first) << i;
        EXPECT_EQ(calls[i].t, want[i].second) << i;
    }

    // The scalar follows the velocity in each phase.
    reconvel_data::RECON.ISRECON_V = false;
    RECON_SCALAR_ACTIVE = true;
    calls.clear();
    floquet_test::run(command_transgrowth, "transgrowth 4");
    const std::vector<std::pair<const double*, double>> with_s = {
        {U_G3.data(), t0}, {U_G2.data(), t0 - dt}, {U_G1.data(), t0 - 2.0 * dt}, {S_G3.data(), t0},
        {S_G2.data(), t0 - dt}, {S_G1.data(), t0 - 2.0 * dt}, {U_G2.data(), t0 + dt}, {U_G1.data(), t0 + 2.0 * dt},
        {S_G2.data(), t0 + dt}, {S_G1.data(), t0 + 2.0 * dt}};
    ASSERT_EQ(calls.size(), with_s.size());
    for (std::size_t i = 0; i < with_s.size(); ++i) {
        EXPECT_EQ(calls[i].level, with_s[i].first) << i;
        EXPECT_EQ(calls[i].t, with_s[i].second) << i;
    }
}

TEST_F(TransgrowthCase, OneApplicationReturnsToItsStartingTime) {
    using namespace parameters;
    FREEZE_BASE = true;
    for (const char* line : {"transgrowth 7", "transgrowth 0", "transgrowth -3 9"}) {
        const double before = TIME = 0.37;
        KEEP_STEPPING = true;
        for (auto* level : {&floquet::UP_G3, &floquet::UP_G2, &floquet::UP_G1}) level->fill(1.0);
        const double u_before = 1.0;
        const std::string out = floquet_test::run(command_transgrowth, line);
        EXPECT_NEAR(TIME, before, 1e-13) << line;
        const int n = std::string(line) == "transgrowth 7" ? 7 : 1;
        const std::string steps = std::to_string(n);
        EXPECT_NE(out.find("     # Number of steps = " + steps + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("     # Forward phase: " + steps + " steps solving"), std::string::npos) << out;
        EXPECT_NE(out.find("     # Adjoint phase: " + steps + " steps solving"), std::string::npos) << out;
        // Steps were taken: the step loop cleared the ramp each phase set,
        // and the field decayed.
        EXPECT_FALSE(ORDER_RAMP_UP) << line;
        EXPECT_LT(std::fabs(floquet::UP_G3(mesh::NUMBER_U / 2, 1)), 0.999 * std::fabs(u_before)) << line;
    }
}

} // namespace
