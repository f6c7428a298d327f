// Run-setting commands in process: the settings each command leaves behind,
// including the states the program cannot reach yet (after INIT, with a
// scalar field).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/constants.hpp"
#include "core/units.hpp"
#include "input/io.hpp"

namespace {

// The settings these commands change, saved and restored around each test.
struct Saved {
    int ov, op, os, af, im;
    bool init, scal, adv, pres, diff, pbc, freeze;
    double sd, rkv, dt, time, stop, tol;
    Saved() {
        using namespace parameters;
        ov = ORDER_VELOCITY; op = ORDER_PRESSURE; os = ORDER_SCALAR; af = ADVECTION_FORM;
        im = ITERATE_MAX; init = IS_INITIALISED; scal = SCALAR_ACTIVE; adv = DO_ADVECTION;
        pres = DO_PRESSURE; diff = DO_DIFFUSION; pbc = HIGH_ORDER_PBC; freeze = FREEZE_BASE;
        sd = SCALAR_DIFF; rkv = RKV; dt = DT; time = TIME; stop = STOPCRIT; tol = ITERATE_TOL;
    }
    void restore() const {
        using namespace parameters;
        ORDER_VELOCITY = ov; ORDER_PRESSURE = op; ORDER_SCALAR = os; ADVECTION_FORM = af;
        ITERATE_MAX = im; IS_INITIALISED = init; SCALAR_ACTIVE = scal; DO_ADVECTION = adv;
        DO_PRESSURE = pres; DO_DIFFUSION = diff; HIGH_ORDER_PBC = pbc; FREEZE_BASE = freeze;
        SCALAR_DIFF = sd; RKV = rkv; DT = dt; TIME = time; STOPCRIT = stop; ITERATE_TOL = tol;
    }
};

class SettingsCommand : public testing::Test {
protected:
    void SetUp() override {
        using namespace parameters;
        ORDER_VELOCITY = 3; ORDER_PRESSURE = 2; ORDER_SCALAR = 3;
        IS_INITIALISED = false; SCALAR_ACTIVE = false; SCALAR_DIFF = 1.0;
        DO_ADVECTION = DO_PRESSURE = DO_DIFFUSION = HIGH_ORDER_PBC = true;
        ADVECTION_FORM = 3; RKV = 100.0; DT = core::SP_0_01; TIME = 0.0;
        STOPCRIT = -1.0; ITERATE_MAX = 1; ITERATE_TOL = 1e-20; FREEZE_BASE = false;
        path_ = std::filesystem::temp_directory_path() /
                ("tarno_settings_" + std::to_string(::getpid()) + ".txt");
    }
    void TearDown() override {
        std::filesystem::remove(path_);
        saved_.restore();
    }

    // Runs one command line as the command loop does; returns its output.
    std::string run(const std::string& line) {
        std::ofstream(path_) << line << "\n";
        int unit = 0;
        io::FIND_IO(unit);
        EXPECT_TRUE(core::unit_open_read(unit, path_.string()));
        bool eof = false;
        io::READ_LINE(unit, eof);
        core::unit_close(unit);
        EXPECT_FALSE(eof);
        std::string word;
        io::READL(word, 80);
        auto handler = cmd_interface::find_command(word);
        EXPECT_NE(handler, nullptr) << word;
        testing::internal::CaptureStdout();
        if (handler) handler();
        return testing::internal::GetCapturedStdout();
    }
    Saved saved_;
    std::filesystem::path path_;
};

TEST_F(SettingsCommand, OrderStartsFromTheDefaultsAndClamps) {
    using namespace parameters;
    struct Case { const char* line; int vel, pres, scal; };
    const Case cases[] = {
        {"order -vel 5", 3, 2, 3},
        {"order -vel 0", 1, 0, 3},
        {"order -vel", 1, 0, 3},
        {"order -vel 2", 2, 1, 3},
        {"order -s 2", 3, 2, 2},          // after -vel 2: velocity back at 3
        {"order -S 9 -v -4", 1, 0, 3},
        {"order junk 2 -q 1", 3, 2, 3},
        {"order", 3, 2, 3},
    };
    for (const auto& c : cases) {
        core::begin_command();
        run(c.line);
        // Every item that is not an option is ignored with a warning and
        // refuses the command, as an option without its number does; an
        // order outside 1 to 3 is clamped with one.
        const std::string line = c.line;
        const bool not_an_option = line.find("junk") != std::string::npos;
        const bool no_number = line.size() >= 4 && line.compare(line.size() - 4, 4, "-vel") == 0;
        EXPECT_EQ(core::command_failed(), not_an_option || no_number) << c.line;
        EXPECT_EQ(ORDER_VELOCITY, c.vel) << c.line;
        EXPECT_EQ(ORDER_PRESSURE, c.pres) << c.line;
        EXPECT_EQ(ORDER_SCALAR, c.scal) << c.line;
    }
}

TEST_F(SettingsCommand, OrderIsRefusedAfterInitialisation) {
    using namespace parameters;
    ORDER_VELOCITY = 2; ORDER_PRESSURE = 1; ORDER_SCALAR = 1;
    IS_INITIALISED = true;
    EXPECT_EQ(run("ORDER -vel 3 -s 3"),
              "     Error! Order cannot be changed after initialization: \"ORDER\" command ignored.\n");
    EXPECT_EQ(ORDER_VELOCITY, 2);
    EXPECT_EQ(ORDER_PRESSURE, 1);
    EXPECT_EQ(ORDER_SCALAR, 1);
    EXPECT_TRUE(IS_INITIALISED);
}

TEST_F(SettingsCommand, ScalarDiffClearsInitialisationAndWarnsOnlyWithoutAScalar) {
    using namespace parameters;
    IS_INITIALISED = true;
    SCALAR_ACTIVE = true;
    EXPECT_EQ(run("SCALAR diff 2.5e-3"),
              "     Old scalar diffusion coefficient = 1\n"
              "     New scalar diffusion coefficient = 0.0025\n");
    EXPECT_EQ(SCALAR_DIFF, 2.5e-3);
    EXPECT_FALSE(IS_INITIALISED);
    // an unknown operation changes nothing, and with a scalar gives no warning
    IS_INITIALISED = true;
    EXPECT_EQ(run("scalar steps 3"),
              "     Option not recognised - for correct usage type \"HELP SCALAR\".\n");
    EXPECT_TRUE(IS_INITIALISED);
    // refused: too few items
    run("scalar diff");
    EXPECT_EQ(SCALAR_DIFF, 2.5e-3);
    EXPECT_TRUE(IS_INITIALISED);
}

TEST_F(SettingsCommand, TogglesAndAdvectionForm) {
    using namespace parameters;
    run("pbc");
    run("pres");
    run("diff");
    EXPECT_FALSE(HIGH_ORDER_PBC || DO_PRESSURE || DO_DIFFUSION);
    run("pbc");
    EXPECT_TRUE(HIGH_ORDER_PBC);

    run("advect rotational");
    EXPECT_EQ(ADVECTION_FORM, 2);
    run("advect off");               // switching leaves the form alone
    EXPECT_FALSE(DO_ADVECTION);
    EXPECT_EQ(ADVECTION_FORM, 2);
    run("advect co");                // choosing a form leaves the switch alone
    EXPECT_EQ(ADVECTION_FORM, 1);
    EXPECT_FALSE(DO_ADVECTION);
    run("advect on");
    EXPECT_TRUE(DO_ADVECTION);
    run("advect 'skew'");
    EXPECT_EQ(ADVECTION_FORM, 3);
    run("advect convective");
    run("advect");
    EXPECT_EQ(ADVECTION_FORM, 3);

    run("freeze");
    EXPECT_TRUE(FREEZE_BASE);
    run("freeze");
    EXPECT_FALSE(FREEZE_BASE);
}

TEST_F(SettingsCommand, ValuesOfSetAndTheShortCommands) {
    using namespace parameters;
    run("set rkv = 250");
    EXPECT_EQ(RKV, 250.0);
    run("re 1.5D2");
    EXPECT_EQ(RKV, 150.0);
    run("rkv =");                    // no value after the sign reads as 0: refused
    EXPECT_EQ(RKV, 150.0);
    run("set t = 2.5");
    EXPECT_EQ(TIME, 2.5);
    run("t -1");
    EXPECT_EQ(TIME, -1.0);
    run("dt = 0.002");
    EXPECT_EQ(DT, 0.002);
    run("set foo = 3");
    run("set");
    run("set dt");
    run("dt");
    EXPECT_EQ(DT, 0.002);
    EXPECT_EQ(TIME, -1.0);
}

TEST_F(SettingsCommand, SetDtAnnouncesOnlyARealChange) {
    using namespace parameters;
    const std::string change =
        "     The time step has changed: Now interpolating flow fields at previous time intervals to new times.\n";
    DT = 0.01;
    EXPECT_EQ(run("set dt 0.01").find(change), std::string::npos);
    DT = 0.01 + 0.5 * core::SP_1EM11;  // within the tolerance
    EXPECT_EQ(run("set dt 0.01").find(change), std::string::npos);
    DT = 0.01 + 2.0 * core::SP_1EM11;
    EXPECT_NE(run("set dt 0.01").find(change), std::string::npos);
    EXPECT_EQ(DT, 0.01);
    DT = 1.0;
    EXPECT_EQ(run("dt 0.01").find(change), std::string::npos);  // never from DT
}

TEST_F(SettingsCommand, StoppingCriterionAndIterations) {
    using namespace parameters;
    run("stopcrit");
    EXPECT_EQ(STOPCRIT, 1e-12);
    run("stopcrit -1");
    EXPECT_EQ(STOPCRIT, -1.0);
    run("stopcrit 0");
    EXPECT_EQ(STOPCRIT, 0.0);

    run("iterate -tol 1e-6 -n 3");
    EXPECT_EQ(ITERATE_TOL, 1e-6);
    EXPECT_EQ(ITERATE_MAX, 3);
    run("iterate -n 0");
    EXPECT_EQ(ITERATE_MAX, 1);
    run("iterate -x 5 7 -N 4");
    EXPECT_EQ(ITERATE_MAX, 4);
    EXPECT_EQ(ITERATE_TOL, 1e-6);
    run("iterate -n");               // no count: the below-1 path
    EXPECT_EQ(ITERATE_MAX, 1);
    run("iterate -threshold");       // no value: zero
    EXPECT_EQ(ITERATE_TOL, 0.0);
    run("iterate -tol -1");
    EXPECT_EQ(ITERATE_TOL, -1.0);
}

} // namespace
