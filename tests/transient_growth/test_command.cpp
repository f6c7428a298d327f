// The SVD command's options and refusals: what each option line puts in
// force, and the lines that leave every setting as it was.
#include <gtest/gtest.h>

#include <string>

#include "app/cmd_arnoldi.hpp"
#include "core/parameters.hpp"
#include "floquet/floquet_support.hpp"

namespace {

using cmd_interface::SvdOptions;

// The lambda captures nothing, so the parsed options leave it through the static pointer. That
// pointer is aimed at this call's local before each run and is valid only until the return.
SvdOptions options_of(const std::string& line) {
    SvdOptions o;
    static SvdOptions* target = nullptr;
    target = &o;
    floquet_test::run([] { *target = cmd_interface::read_svd_options(); }, line);
    return o;
}

// Snapshot of the SVD settings. The defaulted comparison goes member by member and compares the
// doubles exactly, so even a rounding-sized change counts as a difference.
struct Settings {
    bool mode, u, v, w, s, linear, save, tecp, viz;
    int num_tau;
    double t, t0, t1;
    bool operator==(const Settings&) const = default;
};
Settings settings() {
    using namespace parameters;
    // Filled by position: the order must follow the members of Settings, since two swapped flags
    // would still compile.
    return {SVD_MODE, SVD_FIELD_U, SVD_FIELD_V, SVD_FIELD_W, SVD_FIELD_S, SVD_TAU_LINEAR, SVD_SAVE, SVD_TECP,
            SVD_VIZMAT, SVD_NUM_TAU, SVD_T, SVD_TAU_START, SVD_TAU_END};
}

class SvdCommand : public testing::Test {
protected:
    // The settings are globals shared by the tests of a process, so each test starts from known
    // values. DT fixes the expected times: 1000 steps of 0.01 make the default horizon of 10.
    void SetUp() override {
        using namespace parameters;
        DT = 0.01;
        SVD_MODE = false;
        SVD_FIELD_U = SVD_FIELD_V = SVD_FIELD_W = SVD_FIELD_S = true;
        SCALAR_ACTIVE = false;
        ISFIRSTCALL = true;
    }
    // Takes back the mode, norm and run flags the tests switch, so that they do not reach the next
    // test.
    void TearDown() override {
        using namespace parameters;
        SVD_MODE = false;
        SVD_FIELD_U = SVD_FIELD_V = SVD_FIELD_W = SVD_FIELD_S = true;
        IS_INITIALISED = PERT_ACTIVE = false;
    }
};

TEST_F(SvdCommand, OptionLinesAndWhatTheyPutInForce) {
    {
        const SvdOptions o = options_of("svd");
        EXPECT_EQ(o.eigen.prefix, "svd_");
        EXPECT_EQ(o.eigen.nev, 1);
        EXPECT_EQ(o.eigen.ncv, 6);
        EXPECT_EQ(o.eigen.tol, -7);
        EXPECT_EQ(o.num_tau, 1);
        EXPECT_TRUE(o.linear);
        EXPECT_DOUBLE_EQ(o.tau_start, 10.0);
        EXPECT_DOUBLE_EQ(o.tau_end, 10.0);
        EXPECT_FALSE(o.save || o.tecp || o.vizmat);
    }
    {
        // The sign of the count selects the spread: -20 gives 20 horizons spaced geometrically. A
        // count of 0 is not linear either.
        const SvdOptions o = options_of("svd -times -20 0.1 100");
        EXPECT_EQ(o.num_tau, 20);
        EXPECT_FALSE(o.linear);
        EXPECT_EQ(o.tau_start, 0.1);
        EXPECT_EQ(o.tau_end, 100.0);
        const SvdOptions z = options_of("svd -times 0 1 2");
        EXPECT_EQ(z.num_tau, 0);
        EXPECT_FALSE(z.linear);
        // A missing end time reads as 0, not as the default horizon.
        EXPECT_EQ(options_of("svd -times 5 2").tau_end, 0.0);
    }
    {
        const SvdOptions o = options_of("svd -fields u -tecp");
        EXPECT_TRUE(o.field_u);
        EXPECT_FALSE(o.field_v || o.field_w || o.field_s);
        EXPECT_TRUE(o.tecp);
        // An option right after -fields ends its list: no field is selected, and -save still takes
        // effect.
        const SvdOptions none = options_of("svd -fields -save");
        EXPECT_FALSE(none.field_u || none.field_v || none.field_w || none.field_s);
        EXPECT_TRUE(none.save);
        // In the word "uv" only the u counts; each field needs a word of its own.
        const SvdOptions uv = options_of("svd -fields uv w");
        EXPECT_TRUE(uv.field_u && uv.field_w);
        EXPECT_FALSE(uv.field_v);
    }
    // Both ncv requests end as 6, the default, even where nev is 10.
    EXPECT_EQ(options_of("svd -NEV 4 -ncv 5").eigen.ncv, 6);
    EXPECT_EQ(options_of("svd -nev 10 -ncv 0").eigen.ncv, 6);
    // A missing or unusable value leaves the option at its default.
    EXPECT_EQ(options_of("svd -nev").eigen.nev, 1);
    EXPECT_EQ(options_of("svd -tol 3").eigen.tol, -7);
    EXPECT_EQ(options_of("svd -Nsteps -5").eigen.nsteps, 1000);
    EXPECT_EQ(options_of("svd -prefix").eigen.prefix, "svd_");
    EXPECT_EQ(options_of("svd -prefix MyRun_").eigen.prefix, "MyRun_");
    // Stray words and unknown options are skipped, and the options after them are still read.
    EXPECT_TRUE(options_of("svd 7 -v").vizmat);
    EXPECT_EQ(options_of("svd -q 12 -nev 3").eigen.nev, 3);

    // -Nsteps 500: one application of the operator is 500 steps, the only
    // horizon stays at 1000 steps.
    cmd_interface::apply_svd_options(options_of("svd -Nsteps 500 -fields u"));
    EXPECT_TRUE(parameters::SVD_MODE);
    // 500 steps of 0.01 make 5, so the horizon of 10 spans two applications.
    EXPECT_DOUBLE_EQ(parameters::SVD_T, 5.0);
    EXPECT_DOUBLE_EQ(parameters::SVD_TAU_START, 10.0);
    EXPECT_EQ(parameters::SVD_NUM_TAU, 1);
    // The norm's selection persists into the next command.
    EXPECT_FALSE(options_of("svd").field_v);
    EXPECT_TRUE(options_of("svd").field_u);
}

TEST_F(SvdCommand, RefusalsLeaveEverySettingAsItWas) {
    // Values that differ from the defaults, so a refused command that stored its parsed options
    // would show in the comparison.
    parameters::SVD_FIELD_V = false;
    parameters::SVD_NUM_TAU = 7;
    const Settings before = settings();
    struct Case {
        bool init, pert;
        std::string line, message;
    };
    // The first line has neither flag set and reports INIT, so that check comes before the one for
    // PERT.
    const Case cases[] = {
        {false, false, "svd -save", "     Error: Solution not initialized (use \"INIT\"). SVD solver not initiated...\n"},
        {true, false, "svd -save",
         "     Error: No perturbation fields are active (use \"PERT\"). SVD solver not initiated...\n"},
        {true, true, "svd -fields -save",
         "     Error: The energy norm of \"-fields\" holds no field of this run. SVD solver not initiated...\n"},
        {true, true, "svd -fields s",
         "     Error: The energy norm of \"-fields\" holds no field of this run. SVD solver not initiated...\n"},
        {true, true, "svd -times -3 0 10",
         "     Error: A geometric spread of \"-times\" needs positive start and end times. SVD solver not "
         "initiated...\n"},
        {true, true, "svd -times -1 2 -1",
         "     Error: A geometric spread of \"-times\" needs positive start and end times. SVD solver not "
         "initiated...\n"},
        {true, true, "svd -times 5 -1 2",
         "     Error: A linear spread of \"-times\" needs start and end times of 0 or more. SVD solver not "
         "initiated...\n"},
        {true, true, "svd -times 3 1 -0.5",
         "     Error: A linear spread of \"-times\" needs start and end times of 0 or more. SVD solver not "
         "initiated...\n"},
    };
    for (const Case& c : cases) {
        parameters::IS_INITIALISED = c.init;
        parameters::PERT_ACTIVE = c.pert;
        // The whole output is compared, so a refusal prints its one message and nothing else.
        EXPECT_EQ(floquet_test::run(cmd_interface::command_svd, c.line), c.message) << c.line;
        EXPECT_TRUE(settings() == before) << c.line;
    }
    // A geometric spread without horizons takes no logarithm.
    EXPECT_EQ(cmd_interface::svd_refusal(options_of("svd -times 0 0 0")), "");
    // A linear spread may start at 0.
    EXPECT_EQ(cmd_interface::svd_refusal(options_of("svd -times 4 0 2")), "");
    // With the scalar active, the norm of s alone, refused above, is accepted.
    parameters::SCALAR_ACTIVE = true;
    EXPECT_EQ(cmd_interface::svd_refusal(options_of("svd -fields s")), "");
    // TearDown does not reset this flag, so the test does.
    parameters::SCALAR_ACTIVE = false;
}

} // namespace
