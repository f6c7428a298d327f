// The flow-model option commands: AXI, WVEL, AXIROTATE, PGRAD, BOUSS,
// QUASI2D and FILT_S_ADV, in-process and through the program.
#include <array>
#include <string>

#include "app/cmd_flow_model.hpp"
#include "config_support.hpp"
#include "input/math_parser.hpp"

namespace {

using cfgtest::Lines;
using cfgtest::run_command;
using cfgtest::split_lines;

// The commands keep their settings in globals of mesh, parameters and cmd_interface, which outlive
// a test. Each test therefore starts from a 2D run with the options below off, and sets by hand
// any other state it needs, such as AXISYMMETRIC or IS_INITIALISED.
class FlowModel : public testing::Test {
protected:
    void SetUp() override {
        cfgtest::reset_start_up_state();
        // Several commands branch on the dimension: with 3, AXI and AXIROTATE refuse to act and
        // PGRAD wants three components.
        mesh::NDIM = 2;
        parameters::QUASI2D_ACTIVE = false;
        parameters::FILT_S_ADV_ACTIVE = false;
        parameters::PGRAD_X = parameters::PGRAD_Y = parameters::PGRAD_Z = 0.0;
        cmd_interface::QUASI2D_FN_NUM = 0;
        // With the handle at 0, a test can see that a refused command left it alone.
        cmd_interface::FILT_S_ADV_FN_NUM = 0;
    }
};

// Evaluates a compiled function through its handle, with x in slot 1 of the variable array. The
// result starts at -1, a value no test here expects, so an evaluation that stored nothing would
// fail the comparison.
double value_of(int handle, double x = 0.0) {
    const std::array<double, 7> v = {0.0, x, 0.0, 0.0, 0.0, 100.0, 0.0};
    double r = -1.0;
    math_parser::S_EVALUATEFN_REAL(handle, v, r);
    return r;
}

// AXI is a toggle: the same word turns the option on and then off. The second call also shows that
// upper and lower case are alike and that a surplus word does not stop the command.
TEST_F(FlowModel, AxiTogglesAndClearsInitialisation) {
    // Set by hand so that the clearing can be seen: a change of coordinate system makes an earlier
    // INIT void.
    parameters::IS_INITIALISED = true;
    EXPECT_EQ(split_lines(run_command("AXI")),
              (Lines{"     Axisymmetry ON:",
                     "       Computations and postprocessing commands use cylindrical (z,r) coordinate system."}));
    EXPECT_TRUE(parameters::AXISYMMETRIC);
    EXPECT_FALSE(parameters::IS_INITIALISED);
    EXPECT_EQ(split_lines(run_command("axi extra")),
              (Lines{"     Axisymmetry OFF:",
                     "       Computations and postprocessing commands use Cartesian (x,y) coordinate system."}));
    EXPECT_FALSE(parameters::AXISYMMETRIC);

    mesh::NDIM = 3;
    // The first AXI cleared the flag, so it is raised again to show that a refused command leaves
    // the initialisation standing.
    parameters::IS_INITIALISED = true;
    EXPECT_EQ(split_lines(run_command("axi")),
              (Lines{"     Warning: Axisymmetry cannot be invoked for three-dimensional computations."}));
    EXPECT_TRUE(parameters::IS_INITIALISED);
    EXPECT_FALSE(parameters::AXISYMMETRIC);
}

// The steps build on each other's state and cannot be reordered: WVEL goes on and off, AXIROTATE
// then turns it on itself, and the later calls rely on both being active.
TEST_F(FlowModel, WvelAndTheRotatingFrame) {
    parameters::IS_INITIALISED = true;
    EXPECT_EQ(split_lines(run_command("wvel")), (Lines{"     \"w\"-velocity field activated."}));
    EXPECT_FALSE(parameters::IS_INITIALISED);
    EXPECT_EQ(split_lines(run_command("wvel")), (Lines{"     \"w\"-velocity field de-activated."}));
    EXPECT_FALSE(parameters::WVEL_ACTIVE);

    // Without an angular velocity the command must stop before it touches its flag.
    EXPECT_EQ(split_lines(run_command("axirotate")),
              (Lines{"     Error: Insufficient parameters for \"AXIROTATE\" - type \"HELP AXIROTATE\" for "
                     "correct usage."}));
    EXPECT_FALSE(parameters::AXIROTATE_ACTIVE);
    parameters::IS_INITIALISED = true;
    EXPECT_EQ(split_lines(run_command("axirotate 2")),
              (Lines{"     Computations in cylindrical coordinates will now be computed in a rotating "
                     "reference frame.",
                     "       Angular velocity of rotating frame = 2",
                     "     \"w\"-velocity field activated (no need to now call \"WVEL\")."}));
    EXPECT_TRUE(parameters::AXIROTATE_ACTIVE && parameters::WVEL_ACTIVE);
    EXPECT_EQ(parameters::AXIROTATE_OMEGA, 2.0);
    // The initialisation is lost here, where the command also had to switch the w-velocity on. The
    // next call, which only changes the angular velocity, keeps it.
    EXPECT_FALSE(parameters::IS_INITIALISED);
    // With the third component on already: two lines only.
    parameters::IS_INITIALISED = true;
    // The line about the w-velocity is printed only when the command turns it on, so three lines
    // become two.
    EXPECT_EQ(split_lines(run_command("axirotate 0.25")).size(), 2u);
    EXPECT_TRUE(parameters::IS_INITIALISED);
    // WVEL cannot switch it off while the frame rotates.
    EXPECT_EQ(split_lines(run_command("wvel")),
              (Lines{"     Warning: AXIROTATE is active - WVEL is required and will remain active."}));
    EXPECT_TRUE(parameters::WVEL_ACTIVE);
    EXPECT_TRUE(parameters::IS_INITIALISED);

    mesh::NDIM = 3;
    EXPECT_EQ(split_lines(run_command("axirotate 1")),
              (Lines{"     Error: \"AXIROTATE\" only works for two-dimensional computations. No action taken."}));
}

// The components are x, y and z, or axial, radial and azimuthal once AXISYMMETRIC is set. The
// values left by one command are the starting point for the checks on the next.
TEST_F(FlowModel, PressureGradient) {
    // One value is too few even in 2D; two are the minimum.
    EXPECT_EQ(split_lines(run_command("pgrad 1.0")),
              (Lines{"     Error: Insufficient parameters input for PGRAD routine. See \"HELP PGRAD\" for "
                     "assistance."}));
    parameters::AXISYMMETRIC = true;
    auto lines = split_lines(run_command("pgrad 1.0 0.5"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "     Warning: Radial pressure gradient component set to zero.");
    // A search with rfind from position 0 can match only at the start of the line, so this tests
    // the prefix and leaves the number format open.
    EXPECT_EQ(lines[1].rfind("      Uniform pressure gradient components = ", 0), 0u);
    EXPECT_EQ(parameters::PGRAD_X, 1.0);
    EXPECT_EQ(parameters::PGRAD_Y, 0.0);
    // Components as small as 1e-12 count as zero for the warnings: they are stored as given and
    // only the line with the gradient is printed.
    lines = split_lines(run_command("pgrad 2 1e-12 1e-12"));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(parameters::PGRAD_Y, 1e-12);
    EXPECT_EQ(parameters::PGRAD_Z, 1e-12);
    // Around the axis the pressure is periodic: no azimuthal gradient.
    lines = split_lines(run_command("pgrad 2 0 7"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "     Warning: Azimuthal pressure gradient component set to zero.");
    EXPECT_EQ(parameters::PGRAD_Z, 0.0);
    parameters::AXISYMMETRIC = false;
    // On a 2D mesh the third component is optional: it drives the w of WVEL
    // and spectral-element/Fourier runs, and two components set it to 0.
    lines = split_lines(run_command("pgrad 2 1e-12 7"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parameters::PGRAD_Z, 7.0);
    // The other two components are 2 and 1e-12, so "7.0" can only be the third one being echoed.
    EXPECT_NE(lines[0].find("7.0"), std::string::npos) << lines[0];
    lines = split_lines(run_command("pgrad 2 0"));
    EXPECT_EQ(parameters::PGRAD_Z, 0.0);
    EXPECT_EQ(lines[0].find("7.0"), std::string::npos) << lines[0];
    // On a 3D mesh the third component is compulsory, so two values, accepted just above in 2D,
    // are now refused. PGRAD_X still holds the 2 of the previous command, which is how the refusal
    // shows.
    mesh::NDIM = 3;
    parameters::AXISYMMETRIC = false;
    EXPECT_EQ(split_lines(run_command("pgrad 1 2")).size(), 1u);
    EXPECT_EQ(parameters::PGRAD_X, 2.0);  // refused: unchanged
    run_command("pgrad 1 2 3");
    EXPECT_EQ(parameters::PGRAD_Z, 3.0);
}

TEST_F(FlowModel, BoussinesqNeedsInitialisationAndTheScalar) {
    // Switched on beforehand to show that a refused BOUSS does not merely do nothing: it turns the
    // approximation off.
    parameters::BOUSS_ACTIVE = true;
    EXPECT_EQ(split_lines(run_command("bouss 1 2")),
              (Lines{"     Computation not initialized or scalar field not active. Boussinesq approximation "
                     "not active."}));
    EXPECT_FALSE(parameters::BOUSS_ACTIVE);
    parameters::IS_INITIALISED = true;
    parameters::SCALAR_ACTIVE = true;
    // Both conditions hold from here on, so the refusal is now due to the missing coefficient
    // alone.
    EXPECT_EQ(split_lines(run_command("bouss 1")),
              (Lines{"     Insufficient parameters for \"BOUSS\" command - type \"HELP BOUSS\" for correct "
                     "usage."}));
    // Only the sign of the first argument is kept: -14 gives -1, and 0 further down counts as
    // positive and gives 1.
    EXPECT_EQ(split_lines(run_command("BOUSS -14 100")),
              (Lines{"     Parsed function \"100\" for the Boussinesq buoyancy coefficient.",
                     "     Boussinesq approximation implemented for density-driven convection:",
                     "       Buoyancy coefficient magnitude = 100",
                     "       Buoyancy (-ve for hot fluid rising leftward) = -1",
                     "       Scalar diffusion (e.g. thermal diffusivity) coefficient = 1"}));
    EXPECT_TRUE(parameters::BOUSS_ACTIVE);
    EXPECT_EQ(cmd_interface::BOUSS_SIGN, -1.0);
    // Despite its name this holds the coefficient's value, not a handle to a function as
    // QUASI2D_FN_NUM does, so it is compared directly and not through value_of.
    EXPECT_EQ(cmd_interface::BOUSS_FN_NUM, 100.0);
    run_command("bouss 0 2");
    EXPECT_EQ(cmd_interface::BOUSS_SIGN, 1.0);
    EXPECT_EQ(cmd_interface::BOUSS_FN_NUM, 2.0);
    // Evaluated once, with rkv the current RKV.
    parameters::RKV = 40.0;
    run_command("bouss -0.5 'rkv/8'");
    // The sign is taken from the real number: cut to an integer, -0.5 would become 0 and give 1.
    EXPECT_EQ(cmd_interface::BOUSS_SIGN, -1.0);
    // 40 / 8 = 5, from the RKV set just before the command.
    EXPECT_EQ(cmd_interface::BOUSS_FN_NUM, 5.0);
}

TEST_F(FlowModel, QuasiTwoDimensionalFriction) {
    EXPECT_EQ(split_lines(run_command("quasi2d 0.5")),
              (Lines{"     Parsed function \"0.5\" for the quasi-2D friction coefficient.",
                     "       Note that this function will be evaluated at each time step."}));
    EXPECT_TRUE(parameters::QUASI2D_ACTIVE);
    // Kept to compare with after the two refused calls below, which must leave the function
    // already compiled in place.
    const int first = cmd_interface::QUASI2D_FN_NUM;
    EXPECT_EQ(value_of(first), 0.5);
    EXPECT_EQ(split_lines(run_command("quasi2d")),
              (Lines{"     Warning: No function supplied to QUASI2D command - no friction coefficient applied."}));
    EXPECT_EQ(cmd_interface::QUASI2D_FN_NUM, first);
    parameters::AXISYMMETRIC = true;
    EXPECT_EQ(split_lines(run_command("quasi2d 2")),
              (Lines{"     Error: QUASI2D can only be used in a 2D Cartesian computation (it is meaningless "
                     "otherwise)."}));
    EXPECT_EQ(cmd_interface::QUASI2D_FN_NUM, first);
    parameters::AXISYMMETRIC = false;
    // The friction is linear: a spectral-element/Fourier run takes it on every mode.
    parameters::FOURIER_ACTIVE = true;
    // Two lines are the report of an accepted function; the refusals above print one.
    EXPECT_EQ(split_lines(run_command("quasi2d 2")).size(), 2u);
    EXPECT_EQ(value_of(cmd_interface::QUASI2D_FN_NUM), 2.0);
    parameters::FOURIER_ACTIVE = false;
    // User variables are substituted like in the configuration.
    cfgtest::run_statements("gvar_usrvar k '2*x'\n");
    run_command("quasi2d 'K+1'");
    // K is found as the variable k whatever its case, so the function is 2*x+1 and gives 2*3+1 = 7
    // at x = 3.
    EXPECT_EQ(value_of(cmd_interface::QUASI2D_FN_NUM, 3.0), 7.0);
}

TEST_F(FlowModel, ScalarAdvectionFilter) {
    // The filter scales the scalar's advection: a run without the scalar
    // refuses it, and nothing is compiled or switched on.
    parameters::SCALAR_ACTIVE = false;
    EXPECT_EQ(split_lines(run_command("filt_s_adv -u 'x*2'")),
              (Lines{"     Error! No scalar field in this computation: \"FILT_S_ADV\" command ignored."}));
    EXPECT_FALSE(parameters::FILT_S_ADV_ACTIVE);
    EXPECT_EQ(cmd_interface::FILT_S_ADV_FN_NUM, 0);
    parameters::SCALAR_ACTIVE = true;
    // Without options the kernel is the constant 1, which leaves the advection as it is, yet the
    // filter still counts as active.
    EXPECT_EQ(split_lines(run_command("filt_s_adv")),
              (Lines{"     Parsed function \"1\" for the scalar advection filter kernel.",
                     "       Note that this function will be evaluated at each time step."}));
    EXPECT_TRUE(parameters::FILT_S_ADV_ACTIVE);
    EXPECT_EQ(value_of(cmd_interface::FILT_S_ADV_FN_NUM), 1.0);
    // Options: "-u" and anything starting with it takes the next item; other
    // items are passed over.
    run_command("filt_s_adv stray -Upper 'X*2' -q");
    // "-Upper" takes 'X*2', giving 3*2 = 6 at x = 3; "stray" and the closing "-q", which has no
    // item after it, change nothing.
    EXPECT_EQ(value_of(cmd_interface::FILT_S_ADV_FN_NUM, 3.0), 6.0);
    parameters::SCALAR_ACTIVE = false;
}

// The quasi-2D friction coefficient is one value per step, a function of t
// and rkv: INIT says so when it names a position (or p, sr), which it sees
// as 0; the run goes on.
TEST(FlowModelEndToEnd, AQuasi2dCoefficientThatNamesAPositionIsWarnedOfAtInit) {
    struct Case {
        const char* coefficient;
        const char* named;  // nullptr: no warning
    };
    // The names come in a fixed order, not that of the text: "0.2*sr+p" is reported as "p, sr".
    // The exp case makes sure that the letters x and p inside a function's name are not taken for
    // variables.
    const Case cases[] = {{"0.1*z", "z"},
                          {"0.1+x*y", "x, y"},
                          {"0.2*sr+p", "p, sr"},
                          {"0.1*exp(-t)+rkv*0.5", nullptr},
                          {"2.5e-3", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coefficient);
        e2e::CaseDir dir;
        dir.write_default_case();
        const auto r = dir.run(std::string("quasi2d '") + c.coefficient + "'\ninit\nstep 2\nexit\n");
        EXPECT_EQ(r.status, 0) << r.out;
        // Built for every case, so a null name is replaced by an empty string: adding a null
        // pointer to a std::string is undefined behaviour.
        const std::string warning = std::string("     Warning: The QUASI2D coefficient \"") + c.coefficient +
                                    "\" names " + (c.named ? c.named : "") + ": it is one value per\n"
                                    "              time step, a function of t and rkv, evaluated with x = y = z = 0 "
                                    "and p = sr = 0.\n";
        if (c.named)
            EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("QUASI2D coefficient"), std::string::npos) << r.out;
        // The second step must appear in either case, since the warning must not stop the run.
        EXPECT_NE(r.out.find("+  2: t = "), std::string::npos) << r.out;
    }
}

// PGRAD given before AXI: INIT zeroes the components an axisymmetric run
// has not, with the warnings PGRAD gives after AXI, so that the swirl the
// azimuthal component would drive stays 0 (it was 1e-2 after 20 steps).
TEST(FlowModelEndToEnd, PressureGradientBeforeAxiLosesItsRadialAndAzimuthalComponentsAtInit) {
    e2e::CaseDir dir;
    dir.write_default_case();
    // PGRAD comes while the run is still Cartesian, so it accepts 0.02 and 0.05 without a warning;
    // only INIT can know that AXI made them meaningless.
    const auto r = dir.run("pgrad 0.1 0.02 0.05\nwvel\naxi\ninit\nstep 20\nsample -f s.dat -x 1 0.5\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    // The prompt is part of the text searched for, which ties the pair of warnings to the start of
    // one command's output.
    const std::string init = "   Enter command: >      Warning: Radial pressure gradient component set to zero.\n"
                             "     Warning: Azimuthal pressure gradient component set to zero.\n";
    EXPECT_NE(r.out.find(init), std::string::npos) << r.out;
    const auto lines = e2e::file_lines(dir, "s.dat");
    ASSERT_GE(lines.size(), 2u);
    const std::vector<double> v = e2e::fields(lines.back());
    ASSERT_GE(v.size(), 6u);
    EXPECT_GT(v[3], 0.5);                     // u_z: the inflow goes on
    // Compared exactly: with no source and no boundary value for it, the component must stay at
    // zero and not just small.
    EXPECT_EQ(v[5], 0.0) << lines.back();     // u_theta: nothing drives it
    // Given after AXI, only the command warns: INIT has nothing left to zero.
    const auto after = dir.run("axi\nwvel\npgrad 0.1 0 0.05\ninit\nexit\n");
    EXPECT_EQ(after.status, 0);
    size_t count = 0;
    // Each search starts one character past the last hit, or it would find the same one for ever.
    // The whole output is counted, so a repeat by INIT would make it 2.
    for (size_t at = after.out.find("Azimuthal pressure gradient"); at != std::string::npos;
         at = after.out.find("Azimuthal pressure gradient", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

TEST(FlowModelEndToEnd, CommandWordsReachTheirCommands) {
    e2e::CaseDir dir;
    dir.write_default_case();
    // There is no "exit": the input ends after WVEL, which is why the expected output closes with
    // a bare prompt and the count of failures.
    auto r = dir.run("AXI\npgrad 1.0 0.5\nbouss 1 2\nquasi2d 0.5\nwvel\n");
    // The two failures are BOUSS, given before INIT, and QUASI2D, given with AXI on. The PGRAD
    // warning does not count, as that command still took effect.
    EXPECT_EQ(r.status, 3);
    const std::string prompt = "   Enter command: > ";
    auto tail = e2e::after_welcome(r);
    // The comparison skips the first four lines, and this keeps tail.begin() + 4 within the
    // vector.
    ASSERT_GE(tail.size(), 4u);
    const Lines expected = {
        " ", prompt + "     Axisymmetry ON:",
        "       Computations and postprocessing commands use cylindrical (z,r) coordinate system.",
        " ", prompt + "     Warning: Radial pressure gradient component set to zero.",
        "      Uniform pressure gradient components =        1.0000000000000000       0.0000000000000000",
        " ", prompt + "     Computation not initialized or scalar field not active. Boussinesq approximation "
                      "not active.",
        " ", prompt + "     Error: QUASI2D can only be used in a 2D Cartesian computation (it is meaningless "
                      "otherwise).",
        " ", prompt + "     \"w\"-velocity field activated.",
        " ", prompt,
        "     2 commands were refused or failed in this run: exit status 3.",
    };
    EXPECT_EQ(Lines(tail.begin() + 4, tail.end()), expected);
}

} // namespace
