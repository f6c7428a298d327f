// Detailed help (HELP <topic>): lookup, shared texts and the texts themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/help.hpp"
#include "core/console.hpp"

namespace {

// Runs HELP_INFO with standard output sent to a temporary file and returns the
// lines written (each without its line end).
std::vector<std::string> help_output(const std::string& topic) {
    std::fflush(stdout);
    std::FILE* tmp = std::tmpfile();
    EXPECT_NE(tmp, nullptr);
    const int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    cmd_interface::HELP_INFO(topic);
    core::out_flush();
    dup2(saved, fileno(stdout));
    close(saved);

    std::rewind(tmp);
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) all.append(buf, n);
    std::fclose(tmp);

    std::vector<std::string> lines;
    std::string cur;
    for (char c : all) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    EXPECT_TRUE(cur.empty()) << "output does not end with a line end";
    return lines;
}

const std::vector<std::string> HEADER = {"", "  HELP UTILITY - Detailed command description:", ""};
const std::string NO_MATCH = "  Command not recognised or description not found.";

// The text of a topic: the output after the three header lines.
std::vector<std::string> help_text(const std::string& topic) {
    auto lines = help_output(topic);
    EXPECT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), HEADER) << topic;
    return std::vector<std::string>(lines.begin() + 3, lines.end());
}

// Every key in the order of comparison, with the number of lines of its text.
const std::vector<std::pair<std::string, size_t>> KEYS = {
    {"advect", 17}, {"arnoldi", 43}, {"autocorrf", 17}, {"axi", 15}, {"axirotate", 11},
    {"bouss", 27}, {"chref", 11}, {"config", 70}, {"debug", 3}, {"diff", 2},
    {"energyf", 4}, {"exit", 2}, {"quit", 2}, {"stop", 2}, {"filt_s_adv", 5},
    {"flowrate", 7}, {"flux", 10}, {"forces", 9}, {"fourier", 45}, {"freeze", 4},
    {"getminmax", 37}, {"gvar_curve", 7}, {"gvar_dt", 2}, {"gvar_init_field", 4},
    {"gvar_init_scalar_field", 3}, {"gvar_lorenz", 11}, {"gvar_kink", 6}, {"gvar_movref", 11},
    {"gvar_monitor", 1}, {"gvar_n", 4}, {"gvar_re", 5}, {"gvar_rkv", 2},
    {"gvar_scalar_diff", 4}, {"gvar_usrvar", 7}, {"help", 3}, {"immerse", 1}, {"init", 4},
    {"int", 19}, {"intf", 14}, {"iterate", 13}, {"l2", 15}, {"load", 44}, {"loop", 4},
    {"lsa", 33}, {"macro", 5}, {"mask", 21}, {"meshes", 44}, {"meshpts", 6}, {"moments", 21},
    {"monitor", 10}, {"order", 6}, {"pbc", 6}, {"pert", 24}, {"floq", 24}, {"pgrad", 7},
    {"pres", 2}, {"quasi2d", 27}, {"rand", 8}, {"reconload", 31}, {"reconstore", 30},
    {"rotate", 19}, {"sample", 19}, {"samplef", 14}, {"save", 37}, {"scalar", 14},
    {"set", 13}, {"stab", 10}, {"step", 7}, {"stopcrit", 17}, {"svd", 66}, {"tec_floq", 48},
    {"tecp", 91}, {"tg", 29}, {"track", 65}, {"transgrowth", 1}, {"vismat", 6},
    {"womersley", 33}, {"wvel", 5},
};

// Keys whose text is another key's (the second of a shared pair or triple).
bool is_repeat(const std::string& key) { return key == "quit" || key == "stop" || key == "floq"; }

// The 75 texts, one per distinct text.
std::map<std::string, std::vector<std::string>> all_texts() {
    std::map<std::string, std::vector<std::string>> texts;
    for (const auto& [key, count] : KEYS)
        if (!is_repeat(key)) texts[key] = help_text(key);
    return texts;
}

TEST(HelpInfo, StepPrintsHeaderAndItsLines) {
    const std::vector<std::string> expected = {
        "",
        "  HELP UTILITY - Detailed command description:",
        "",
        "  STEP [<num_steps>]: Performs <num_steps> time integration steps.",
        "    If <num_steps> is not given, a single step is completed, otherwise <num_steps> steps are taken",
        "    (none for 0; a negative count is refused).",
        "    A run that diverges (a value that is not finite, a velocity or scalar grown past 1000 times its",
        "    value at INIT, LOAD or RECONLOAD or, with advection, the mesh extent over the time step, or",
        "    perturbation fields far past the growth the base flow's strain rate allows) stops: the last",
        "    sound flow is saved in \"tarno_diverged.dat\"; LOAD it, set a smaller time step and STEP on.",
    };
    EXPECT_EQ(help_output("step"), expected);
}

TEST(HelpInfo, TopicsWithoutTextPrintOnlyHeaderAndNoMatchLine) {
    std::vector<std::string> expected = HEADER;
    expected.push_back(NO_MATCH);
    const std::vector<std::string> topics = {
        // command words that have no help key
        "dt", "rkv", "t", "re", "fourierload", "fourierstore", "endl",
        // no abbreviation, prefix or extension of a key
        "adv", "advection", "advect2", "integral", "energy", "autocorr", "gvar_", "gvar_monit",
        // operations of commands are no keys
        "seed", "inject", "saveold", "convective",
        // letter case and leading blanks count (lower-casing is the interpreter's job)
        "Advect", "STEP", " step", "\tstep",
        // empty, blank, and longer than any key
        "", "        ", std::string(81, 'a'), "step" + std::string(76, ' ') + "x",
    };
    for (const auto& topic : topics) EXPECT_EQ(help_output(topic), expected) << "topic \"" << topic << "\"";
}

TEST(HelpInfo, TrailingBlanksOfTheTopicDoNotCount) {
    // The interpreter passes the topic blank-padded to 80 characters.
    const auto plain = help_output("advect");
    EXPECT_EQ(help_output("advect" + std::string(74, ' ')), plain);
    EXPECT_EQ(help_output("gvar_init_scalar_field" + std::string(58, ' ')), help_output("gvar_init_scalar_field"));
    EXPECT_EQ(plain.size(), 3u + 17u);
}

TEST(HelpInfo, SharedTextsAreIdentical) {
    const auto exit_text = help_text("exit");
    const std::vector<std::string> expected = {
        "  STOP, QUIT, EXIT: Exit TARNO.",
        "    Programme termination is immediate, unsaved work is lost.",
    };
    EXPECT_EQ(exit_text, expected);
    EXPECT_EQ(help_text("quit"), exit_text);
    EXPECT_EQ(help_text("stop"), exit_text);

    const auto pert = help_text("pert");
    ASSERT_EQ(pert.size(), 24u);
    EXPECT_EQ(pert[0].rfind("  PERT ", 0), 0u);
    EXPECT_EQ(help_text("floq"), pert);
}

TEST(HelpInfo, KeysThatBeginOtherKeysSelectTheirOwnTexts) {
    struct Pair { std::string a, b; size_t lines_a, lines_b; std::string name_a, name_b; };
    const std::vector<Pair> pairs = {
        {"axi", "axirotate", 15, 11, "  AXI:", "  AXIROTATE "},
        {"int", "intf", 19, 14, "  INT ", "  INTF "},
        {"tg", "transgrowth", 29, 1, "  TG ", "  TRANSGROWTH "},
        {"sample", "samplef", 19, 14, "  SAMPLE ", "  SAMPLEF "},
        {"tecp", "tec_floq", 91, 48, "  TECP ", "  TEC_FLOQ "},
        {"meshes", "meshpts", 44, 6, "  MESHES:", "  MESHPTS "},
        {"monitor", "gvar_monitor", 10, 1, "  MONITOR ", "  GVAR_MONITOR:"},
        {"stop", "stopcrit", 2, 17, "  STOP, QUIT, EXIT:", "  STOPCRIT "},
        {"gvar_init_field", "gvar_init_scalar_field", 4, 3, "  GVAR_INIT_FIELD ", "  GVAR_INIT_SCALAR_FIELD "},
    };
    for (const auto& p : pairs) {
        const auto ta = help_text(p.a);
        const auto tb = help_text(p.b);
        ASSERT_EQ(ta.size(), p.lines_a) << p.a;
        ASSERT_EQ(tb.size(), p.lines_b) << p.b;
        EXPECT_EQ(ta[0].rfind(p.name_a, 0), 0u) << p.a;
        EXPECT_EQ(tb[0].rfind(p.name_b, 0), 0u) << p.b;
    }
}

TEST(HelpInfo, EveryKeyPrintsItsTextWithTheRightNumberOfLines) {
    ASSERT_EQ(KEYS.size(), 78u);
    size_t total = 0, distinct = 0;
    std::set<std::vector<std::string>> seen;
    for (const auto& [key, count] : KEYS) {
        const auto lines = help_output(key);
        ASSERT_GE(lines.size(), 3u) << key;
        EXPECT_EQ(lines.size() - 3, count) << key;
        for (const auto& l : lines) EXPECT_NE(l, NO_MATCH) << key;
        if (!is_repeat(key)) {
            total += lines.size() - 3;
            ++distinct;
            EXPECT_TRUE(seen.insert(lines).second) << key << " repeats another key's text";
        }
    }
    EXPECT_EQ(distinct, 75u);
    EXPECT_EQ(total, 1298u);
}

// Where a quoted line or piece stands in its text.
enum class Place { Whole, Starts, Ends, Within };
struct Quoted {
    const char* key;
    size_t line;
    Place place;
    const char* text;
};

// The lines and pieces that the texts print word for word, at their line numbers.
const Quoted QUOTED[] = {
    {"advect", 1, Place::Whole, "  ADVECT <form>: Select the form of the advection operator."},
    {"advect", 2, Place::Whole, "    Possible options are:"},
    {"advect", 3, Place::Within, "advect convective"},
    {"advect", 3, Place::Ends, "Invokes the convective form."},
    {"advect", 6, Place::Within, "advect rotational"},
    {"advect", 6, Place::Ends, "Invokes the rotational form."},
    {"advect", 9, Place::Ends, "If this option is selected for axisymmetric computations, the convective"},
    {"advect", 10, Place::Ends, "form is used instead."},
    {"advect", 11, Place::Within, "advect skew"},
    {"advect", 11, Place::Ends, "Invokes the skew-symmetric form - this is the default form."},
    {"advect", 16, Place::Within, "advect on"},
    {"advect", 16, Place::Ends, "Turn on computation of advection terms for base flow."},
    {"advect", 17, Place::Within, "advect off"},
    {"advect", 17, Place::Ends, "Turn off computation of advection terms for base flow."},
    {"debug", 1, Place::Whole, "  DEBUG: Toggle debug feature, which writes more information to screen during execution."},
    {"debug", 2, Place::Whole, "    Default is off. Note limited additional text may be output as additional text output is removed"},
    {"debug", 3, Place::Whole, "    for established features to streamline the source code and program execution speed."},
    {"diff", 1, Place::Whole, "  DIFF: Toggle diffusion substep on/off during time integration."},
    {"diff", 2, Place::Whole, "    Default is on. Note that this alters the equations being solved."},
    {"exit", 1, Place::Whole, "  STOP, QUIT, EXIT: Exit TARNO."},
    {"exit", 2, Place::Whole, "    Programme termination is immediate, unsaved work is lost."},
    {"freeze", 1, Place::Whole, "  FREEZE: Toggles a freeze on time integation of the base flow."},
    {"freeze", 2, Place::Starts, "    When the FREEZE toggle is switched on, the base flow will not evolve when the "},
    {"freeze", 2, Place::Ends, " command"},
    {"freeze", 3, Place::Whole, "    is used. This is useful for performing Floquet analysis or simulated particle tracking on a"},
    {"freeze", 4, Place::Whole, "    stored steady flow. The default condition for the FREEZE toggle is OFF."},
    {"help", 1, Place::Whole, "  HELP [<command name>]: Gives assistance to user."},
    {"help", 2, Place::Whole, "    If no <command name> input, a list of available commands is given,"},
    {"help", 3, Place::Whole, "    if <command name> input, a detailed description of the command follows."},
    {"immerse", 1, Place::Whole, "  IMMERSE: ***** This command has been removed - immersed boundary no longer implemented *****"},
    {"init", 1, Place::Whole, "  INIT: initialize job for time integration."},
    {"init", 2, Place::Whole, "    This routine builds all the necessary matrices for time-integration of the flow solution."},
    {"init", 3, Place::Whole, "    If INIT is called multiple times in a TARNO session, all matrices and storage is re-created"},
    {"init", 4, Place::Whole, "    afresh."},
    {"iterate", 1, Place::Whole, "  ITERATE [-tol <tol> -n <max_its>]: Set up multiple iterations of base flow solution within each time step."},
    {"iterate", 2, Place::Ends, "By default, only one cycle through advection/pressure/diffusion is conducted each time step."},
    {"iterate", 6, Place::Ends, "The following options are available:"},
    {"iterate", 1, Place::Within, "-tol <tol>"},
    {"iterate", 1, Place::Within, "-n <max_its>"},
    {"iterate", 12, Place::Ends, "If ITERATE is"},
    {"loop", 1, Place::Whole, "  LOOP <num_iterations>: Execute a list of commands (num_iterations> times."},
    {"loop", 2, Place::Starts, "    Following a call to "},
    {"loop", 2, Place::Ends, ", the user inputs a list of commands to be repeated."},
    {"loop", 3, Place::Starts, "    The command list is terminated by entering "},
    {"loop", 3, Place::Ends, ". Multiple loops can be nested within one"},
    {"loop", 4, Place::Starts, "    another. The looping begins after the final "},
    {"loop", 4, Place::Ends, " command is entered."},
    {"macro", 1, Place::Whole, "  MACRO <filename>:  Read commands from a file."},
    {"macro", 2, Place::Whole, "    Specifies a file from which commands are to be input from. The file <filename> is opened,"},
    {"macro", 3, Place::Whole, "    and commands in the file are executed as if they were entered at the command line. A large"},
    {"macro", 4, Place::Whole, "    number of macro files may be nested to improve the flexibility of this function."},
    {"macro", 5, Place::Whole, "    Only a regular file is read: a folder, device or pipe is refused with an error line."},
    {"order", 1, Place::Whole, "  ORDER [-vel <n>] [-s <n>]:     Change the order of time integration."},
    {"order", 4, Place::Within, "(valid options 1 to 3)"},
    {"order", 6, Place::Whole, "    In general, a higher order requires a smaller time step."},
    {"pbc", 1, Place::Whole, "  PBC: Toggle the high-order Neumann pressure boundary condition off/on."},
    {"pbc", 6, Place::Whole, "    This command should be reserved for problem diagnosis: e.g. troublesome instabilities, etc."},
    {"pres", 1, Place::Whole, "  PRES: Toggle pressure substep on/off during time integration."},
    {"pres", 2, Place::Whole, "    Default is on. Note that this alters the equations being solved."},
    {"set", 1, Place::Whole, "  SET <variable> [=] <param_1> [... <param_n>]:"},
    {"set", 2, Place::Whole, "    Change the value of a variable - supported variables are:"},
    {"set", 3, Place::Whole, "        RKV: Reciprocal kinematic viscosity"},
    {"set", 4, Place::Whole, "        dt:  Time step"},
    {"set", 5, Place::Whole, "        t:   Time"},
    {"set", 6, Place::Whole, "    The value of the variable and other parameters are input"},
    {"set", 7, Place::Whole, "    as <param> values as required."},
    {"set", 8, Place::Whole, "    For example, to set the reciprocal kinematic viscosity to 173.5, type:"},
    {"set", 9, Place::Within, "set RKV 173.5"},
    {"set", 9, Place::Within, "set RKV = 173.5"},
    {"set", 13, Place::Within, "dt = 0.004"},
    {"set", 13, Place::Within, "dt 0.004"},
    {"step", 1, Place::Whole, "  STEP [<num_steps>]: Performs <num_steps> time integration steps."},
    {"step", 3, Place::Whole, "    (none for 0; a negative count is refused)."},
    {"stopcrit", 1, Place::Whole, "  STOPCRIT [<min_du>]:  Sets a stopping criterion on time stepping."},
    {"stopcrit", 8, Place::Ends, "By default, this function establishes a stopping criterion of 1e-12."},
    {"stopcrit", 10, Place::Whole, "    Notes:"},
    {"stopcrit", 11, Place::Whole, "      1) This criterion will also cessate any particle tracking or scalar field evolution."},
    {"stopcrit", 14, Place::Within, "The stopping criterion can be changed at any time."},
    {"config", 1, Place::Starts, "  CONFIG: A description of the format and contents of the "},
    {"config", 1, Place::Within, "tarno.cfg"},
    {"config", 1, Place::Ends, " file."},
    {"config", 7, Place::Whole, "      mesh_file <mesh_filename> (name of file which contains node coords & element info)"},
    {"config", 9, Place::Starts, "      <gvar_name> <value>  (TARNO uses a variable naming system prefixed by "},
    {"config", 7, Place::Ends, ")"},
    {"config", 10, Place::Whole, "        Variable names include:"},
    {"config", 11, Place::Whole, "          gvar_RKV --> Reciprocal kinematic viscosity (= Reynolds number if d = 1, U = 1,"},
    {"config", 13, Place::Within, "Time step for time integration"},
    {"config", 14, Place::Within, "Number of nodes per element side"},
    {"config", 16, Place::Whole, "      btag <tag_num> <var> <boundary type ID> [<param1> <param2> <param3>]"},
    {"config", 20, Place::Whole, "           1 --> Dirichlet boundary (<params> gives value at boundary)"},
    {"config", 21, Place::Whole, "           2 --> Neumann boundary (<params> gives outward normal gradient at boundary)"},
    {"config", 23, Place::Whole, "           4 --> Periodic boundaries (x-direction only, requires identical elements on pair "},
    {"config", 24, Place::Whole, "                 of periodic boundaries)"},
    {"config", 25, Place::Whole, "           5 --> Symmetry boundary (no velocity normal to boundary, zero shear at boundary)"},
    {"config", 36, Place::Starts, "        e.g. "},
    {"config", 36, Place::Ends, " specifies that"},
    {"config", 36, Place::Within, "btag 5 u 1 '0.0'"},
    {"config", 40, Place::Within, "btag 3 w 2 '0.0'"},
    {"config", 44, Place::Within, "btag 5 vel 1 'x*cos(t)' '2.0' '3.0'"},
    {"config", 46, Place::Within, "(x * COS(t), 2.0, 3.0)"},
    {"config", 48, Place::Within, "btag 4 p 2 0.5"},
    {"config", 50, Place::Within, "dp/dn = 0.5"},
    {"config", 52, Place::Within, "btag 2 s 4"},
    // The outflow pairing to use, and why the pressure outlet condition is not it.
    {"config", 57, Place::Starts, "        Note 3: At an outflow boundary, pair a Neumann or outlet velocity condition"},
    {"config", 58, Place::Within, "\"btag 3 p 1 0.0\""},
    {"config", 61, Place::Within, "time stepping with it is unstable"},
    // The condition at nodes where boundaries of different tags meet.
    {"config", 65, Place::Starts, "        Note 4: Where boundaries of different tags meet"},
    {"config", 67, Place::Within, "the higher tag"},
    {"config", 68, Place::Within, "number gives the value"},
    {"config", 68, Place::Within, "two Neumann boundaries keep their own gradients over their own sides"},
    {"config", 70, Place::Within, "lower tag than the walls it meets"},
    {"gvar_curve", 1, Place::Whole, "  GVAR_CURVE <bndry>: Specifies a boundary number on which to apply automated boundary curvature."},
    {"gvar_curve", 2, Place::Starts, "    The domain boundary number <bndry> corresponds to the boundary number as defined in the "},
    {"gvar_curve", 3, Place::Starts, "    statements in the "},
    {"gvar_curve", 3, Place::Within, "tarno.cfg"},
    {"gvar_curve", 3, Place::Ends, " file. Continuous blended curves comprising circular arcs are"},
    {"gvar_curve", 4, Place::Whole, "    constructed along edges corresponding to boundary number <bndry>. Continuous curvature is"},
    {"gvar_curve", 5, Place::Whole, "    not enforced for adjacent edges on a single element to avoid illegal element mappings. In 3D"},
    {"gvar_curve", 6, Place::Whole, "    an edge-curvature preserving interpolation is applied to generate the curved surface on each"},
    {"gvar_curve", 7, Place::Whole, "    boundary face."},
    {"gvar_dt", 1, Place::Starts, "  GVAR_DT <value>: Sets the time step "},
    {"gvar_dt", 1, Place::Ends, "."},
    {"gvar_dt", 2, Place::Starts, "    The time step "},
    {"gvar_dt", 2, Place::Ends, " is set to <value>, which must be positive (start-up stops otherwise)."},
    {"gvar_init_field", 1, Place::Whole, "  GVAR_INIT_FIELD <u_fn> <v_fn> <w_fn> <p_fn>:  Sets a function for the initial solution in the domain."},
    {"gvar_init_field", 2, Place::Starts, "    Functions <u_fn>, <v_fn>, <w_fn> and <p_fn> are input for each of the "},
    {"gvar_init_field", 2, Place::Ends, "-velocity"},
    {"gvar_init_field", 3, Place::Starts, "    components, and the pressure "},
    {"gvar_init_field", 3, Place::Within, ". These functions take variables time "},
    {"gvar_init_field", 3, Place::Ends, ", and spatial coordinates"},
    {"gvar_init_field", 2, Place::Ends, "y"},
    {"gvar_init_field", 4, Place::Within, ". In 2D, "},
    {"gvar_init_field", 4, Place::Ends, " is assumed to be zero."},
    {"gvar_init_scalar_field", 1, Place::Whole, "  GVAR_INIT_SCALAR_FIELD <s_fn>: Sets a function for the initial scalar field solution in the domain."},
    {"gvar_init_scalar_field", 2, Place::Starts, "    A function <s_fn> is input (as a function of "},
    {"gvar_init_scalar_field", 2, Place::Ends, ", etc.), describing the scalar field"},
    {"gvar_init_scalar_field", 3, Place::Whole, "    distribution at the beginning of a computation."},
    {"gvar_lorenz", 1, Place::Whole, "  GVAR_LORENZ <Fx> <Fy>: Adds a magnetohydrodynamic Lorenz force term to the solver in 2D computations."},
    {"gvar_lorenz", 2, Place::Whole, "    Functions <Fx> and <Fy> are supplied, describing the x- and y-components of the Lorenz force,"},
    {"gvar_lorenz", 3, Place::Whole, "    represented in Tarno as"},
    {"gvar_lorenz", 5, Place::Ends, "+ 1/<density> * F,"},
    {"gvar_lorenz", 7, Place::Whole, "    where F is the Lorenz force vector, given as"},
    {"gvar_lorenz", 9, Place::Ends, "F = j x B."},
    {"gvar_lorenz", 11, Place::Starts, "    The current density is given by the vector "},
    {"gvar_lorenz", 11, Place::Within, ", and the magnetic field is given by the vector "},
    {"gvar_lorenz", 1, Place::Ends, "."},
    {"gvar_kink", 1, Place::Whole, "  GVAR_KINK <elem> <vertex>: Specifies a note at which to allow a curvature discontinuity on a boundary."},
    {"gvar_kink", 2, Place::Starts, "    A "},
    {"gvar_kink", 2, Place::Ends, ", or a discontinuity in curvature, is permitted at the mesh node corresponding to element"},
    {"gvar_kink", 5, Place::Whole, "    between 1 and 4. This feature is useful to avoid attempts by TARNO to create unrealistic curvature,"},
    {"gvar_kink", 6, Place::Whole, "    such as a rounded curve around a sharp corner."},
    {"gvar_movref", 1, Place::Whole, "  GVAR_MOVREF <u> [<v> <w>]: Specifies time-varying functions for the velocity of a moving reference frame."},
    {"gvar_movref", 2, Place::Whole, "    The user inputs time-varying functions for the velocity of a moving reference frame."},
    {"gvar_movref", 3, Place::Starts, "    Functions can include variables "},
    {"gvar_movref", 3, Place::Ends, ", and previously defined user-specified functions."},
    {"gvar_movref", 4, Place::Whole, "    At least one function (for u-velocity) must be given. Functions for v & w components are optional."},
    {"gvar_movref", 5, Place::Starts, "    If this command is given in the "},
    {"gvar_movref", 5, Place::Within, "tarno.cfg"},
    {"gvar_movref", 5, Place::Ends, " file, this facility adjusts the velocity fields at each time"},
    {"gvar_movref", 6, Place::Whole, "    step to accommodate a time-varying moving reference frame."},
    // The frame's acceleration is subtracted: a boundary moving with the fluid at rest takes -V.
    {"gvar_movref", 7, Place::Within, "the body force -dV/dt"},
    {"gvar_movref", 9, Place::Within, "takes the value -V, of the opposite sign"},
    {"gvar_monitor", 1, Place::Whole, "  GVAR_MONITOR: This routine is no longer implemented. Use command-line function MONITOR instead."},
    // The number of nodes per side, not the polynomial order, as the program reads it.
    {"gvar_n", 1, Place::Whole, "  GVAR_N <value>: Sets the number of nodes per element side \"N\" (polynomial order N - 1)."},
    {"gvar_n", 2, Place::Ends, "must be equal to or greater than 2; the"},
    {"gvar_n", 3, Place::Starts, "    element polynomials are of order N - 1."},
    {"gvar_n", 4, Place::Whole, "    and N^3, respectively."},
    {"gvar_re", 4, Place::Starts, "    ***** NOTE: This command is obsolete - use "},
    {"gvar_re", 4, Place::Within, "gvar_rkv"},
    {"gvar_re", 4, Place::Ends, " instead. *****"},
    {"gvar_rkv", 1, Place::Starts, "  GVAR_RKV <value>: Sets the reciprocal kinematic viscosity "},
    {"gvar_rkv", 1, Place::Ends, "."},
    {"gvar_rkv", 2, Place::Starts, "    The reciprocal kinematic viscosity parameter "},
    {"gvar_rkv", 2, Place::Ends, " is set to <value>."},
    {"gvar_scalar_diff", 1, Place::Whole, "  GVAR_SCALAR_DIFF <coeff>: Sets the diffusion coefficient for a scalar advection-diffusion field."},
    {"gvar_scalar_diff", 2, Place::Whole, "    The diffusion coefficient <coeff> specifies the diffusion of a scalar field computed in addition"},
    {"gvar_scalar_diff", 3, Place::Starts, "    to the velocity field."},
    {"gvar_usrvar", 1, Place::Whole, "  GVAR_USRVAR <var_name> <var_function>: Defines a user-defined variable as a function."},
    {"gvar_usrvar", 2, Place::Starts, "    The function is a mathematical expression which is a function of "},
    {"gvar_usrvar", 2, Place::Ends, ","},
    {"gvar_usrvar", 3, Place::Whole, "    plus any user-defined variables previously specified."},
    {"gvar_usrvar", 4, Place::Whole, "    A character string is required for each of the <var_name> and <var_function> parameters."},
    // A name may be defined again (checked against the program's start-up).
    {"gvar_usrvar", 5, Place::Whole, "    <var_name> is the name of the new variable (a name given before is defined again, and the new"},
    {"gvar_usrvar", 6, Place::Whole, "    function may use the earlier value), and <var_function> is a string specifying the function evaluated"},
    {"gvar_usrvar", 7, Place::Whole, "    when <var_name> appears in subsequent functions."},
    {"meshes", 1, Place::Whole, "  MESHES: A description of the mesh format employed by TARNO."},
    {"meshes", 2, Place::Whole, "    TARNO computes 2D/Axisymmetric flows using conforming meshes comprising quadrilateral"},
    {"meshes", 3, Place::Starts, "    (4-sided) elements, and 3D flows using hexahedral ("},
    {"meshes", 3, Place::Ends, " shaped) elements."},
    {"meshes", 4, Place::Whole, "    A mesh file must adhere to the following format:"},
    {"meshes", 5, Place::Whole, "      -------------------------------------------"},
    {"meshes", 6, Place::Whole, "        Nvert"},
    {"meshes", 7, Place::Whole, "        x1, y1, [z1,] 1"},
    {"meshes", 8, Place::Whole, "        x2, y2, [z2,] 2"},
    {"meshes", 9, Place::Whole, "        ."},
    {"meshes", 11, Place::Whole, "        xNvert, yNvert, [zNvert,] Nvert"},
    {"meshes", 12, Place::Whole, "        Nelem"},
    {"meshes", 13, Place::Whole, "        1, N1, N2, N3, N4, [N5, N6, N7, N8,] B1, B2, B3, B4, [B5, B6,] 1"},
    {"meshes", 14, Place::Whole, "        2, N1,...,N4/N8 (2D/3D), B1,...,B4/B6 (2D/3D), 1"},
    {"meshes", 17, Place::Whole, "        Nelem, <Vertex numbers of element corners>, <Boundary numbers of element edges>, Region"},
    {"meshes", 19, Place::Whole, "    Nvert = Number of mesh vertices"},
    {"meshes", 20, Place::Whole, "    Nelem = Number of mesh elements"},
    {"meshes", 21, Place::Whole, "    Region = Fluid region (currently always = 1)"},
    {"meshes", 22, Place::Whole, "    xn, yn, zn = Spatial (x, y, z) coordinates of mesh vertices"},
    {"meshes", 23, Place::Whole, "    N1-N8 = Ordered numbering of vertices at element cornders:"},
    {"meshes", 24, Place::Whole, "    B1-B6 = Ordered numbering of boundaries on element edges/faces:"},
    {"meshes", 5, Place::Ends, "----"},
    {"axi", 1, Place::Whole, "  AXI: Toggles between cylindrical and Cartesian coordinate systems (2D only)."},
    {"axi", 3, Place::Within, "(the default; x-y-z)"},
    {"axi", 3, Place::Within, "(z-r-theta)"},
    {"axi", 9, Place::Whole, "    Notes:"},
    {"axi", 10, Place::Whole, "      1) AXI has no effect on three-dimensional computations, which are currently restricted to"},
    {"axi", 11, Place::Whole, "         Cartesian coordinates only."},
    {"axi", 15, Place::Whole, "    See also: WVEL"},
    {"axirotate", 1, Place::Whole, "  AXIROTATE <omega>: Computes cylindrical coordinates computations in a frame rotating about the axis."},
    {"axirotate", 3, Place::Within, "i.e. z-r-theta, see"},
    {"axirotate", 5, Place::Whole, "    The user must supply an angular velocity for the rotating frame, <omega>."},
    {"axirotate", 6, Place::Whole, "    ***** Note: A positive-signed <omega> equates to rotation out of the page above the symmetry axis."},
    {"axirotate", 6, Place::Starts, "    ***** Note: "},
    {"axirotate", 6, Place::Starts, "    *****"},
    {"bouss", 1, Place::Whole, "  BOUSS <buoyancy_dir> <buoyancy_coeff>: Implement a Boussinesq approximation for density-driven convection."},
    {"bouss", 2, Place::Whole, "    ***** Note: This command requires that the scalar advection-diffusion field is active. *****"},
    {"bouss", 9, Place::Whole, "                                 <rho>'*<gravity>,"},
    {"bouss", 11, Place::Whole, "                          <rho>' = <expansion_coeff> * S."},
    {"bouss", 17, Place::Ends, "the magnitude"},
    {"bouss", 18, Place::Whole, "    is ignored by Tarno."},
    {"bouss", 2, Place::Starts, "    ***** Note: "},
    {"bouss", 25, Place::Whole, "    Examples of usage:"},
    {"bouss", 26, Place::Whole, "      > bouss -14 100      (HOT (high S) fluid will RISE (left); buoyancy coefficient is 100.0)"},
    {"bouss", 27, Place::Whole, "      > bouss +3.2 '3*10'  (HOT (high S) fluid will DESCEND (right); buoyancy coefficient is 30.0)"},
    {"chref", 1, Place::Whole, "  CHREF <u-chng> <v-chng> [<w-chng>]: Adjust the reference frame in which the fluid is moving."},
    {"chref", 3, Place::Starts, "    **** NOTE: This feature has been superceded by the more powerful "},
    {"chref", 3, Place::Within, "gvar_movref"},
    {"chref", 3, Place::Ends, " feature. ****"},
    {"chref", 8, Place::Within, "chref -1.0 0.0 0.0"},
    {"chref", 11, Place::Whole, "    impulsively started cylinder case."},
    {"filt_s_adv", 1, Place::Whole, "  FILT_S_ADV [-u <fn>]: Activate a filter for the advection of a scalar field."},
    {"filt_s_adv", 2, Place::Whole, "    Used to establish a filter kernel that multiplies the RHS of the scalar advection calculation."},
    {"filt_s_adv", 3, Place::Whole, "    When <fn> evaluates to 0, no advection occurs, when <fn> evaluates to 1, the advection is"},
    {"filt_s_adv", 4, Place::Whole, "    unchanged.  If the <fn> is not supplied, a default of <fn> = 1 is used. The <fn> can be"},
    {"filt_s_adv", 5, Place::Whole, "    expressed as a function of x, y, and t. This is only implemented in 2D currently."},
    {"mask", 1, Place::Whole, "  MASK [-a <function> -k <field>]: Applies a user-defined mask function to a specified velocity field."},
    {"mask", 10, Place::Whole, "                                  u_masked = u_original * <function>."},
    {"mask", 12, Place::Whole, "    If no mask function is specified, the default mask is 1.0 (no change to the velocity field)."},
    {"mask", 18, Place::Ends, "e.g."},
    {"mask", 20, Place::Whole, "    \\> mask -k 1 -a 'exp(-(x^2+y^2))'"},
    {"pgrad", 1, Place::Whole, "  PGRAD <dpdx> <dpdy> [<dpdz>]: Impose components of a pressure gradient on the flow."},
    {"pgrad", 3, Place::Ends, "TARNO treats the kinematic static pressure as P_tot ="},
    {"pgrad", 4, Place::Within, "P - dpdx*x"},
    {"quasi2d", 1, Place::Whole, "  QUASI2D <friction_coeff_fn>: Activates a quasi-2D solution by adding a 2D friction term."},
    {"quasi2d", 6, Place::Whole, "                                  - <friction_coeff_fn> u,"},
    {"quasi2d", 11, Place::Ends, "which could be entered as:"},
    {"quasi2d", 13, Place::Whole, "    \\> quasi2d '1.7'"},
    {"quasi2d", 17, Place::Within, "evaluated at the origin"},
    {"quasi2d", 19, Place::Within, "used in Tarno"},
    {"quasi2d", 22, Place::Within, "lambda*dt < 1"},
    {"quasi2d", 25, Place::Starts, "    Note: "},
    {"quasi2d", 25, Place::Within, "<frition_coeff>"},
    {"scalar", 1, Place::Whole, "  SCALAR <operation>: Used to invoke functions relating to transport of a scalar field."},
    {"scalar", 2, Place::Within, "Tarno facilitates the transport of a passive scalar field"},
    {"scalar", 5, Place::Whole, "    If a scalar field is active and PERT is called, a scalar perturbation field is established."},
    {"scalar", 7, Place::Within, "tarno.cfg"},
    {"scalar", 8, Place::Whole, "    The following scalar transport options can be invoked with <operation> values:"},
    {"scalar", 9, Place::Within, "scalar diff <coeff>"},
    {"scalar", 10, Place::Whole, "            Defines the coefficient of diffusion for the scalar field."},
    {"scalar", 13, Place::Whole, "            A larger value will result in more diffusion (smearing) of the scalar field."},
    {"womersley", 1, Place::Whole, "  WOMERSLEY [<options>]: Initialise the Womersley velocity profile."},
    {"womersley", 12, Place::Whole, "    The following options are available:"},
    {"womersley", 13, Place::Ends, "-f <filename>"},
    {"womersley", 22, Place::Ends, "-d <diameter>"},
    {"womersley", 25, Place::Ends, "-u"},
    {"womersley", 30, Place::Ends, "-w <omega>"},
    {"wvel", 1, Place::Whole, "  WVEL: Toggle whether z-component of velocity is computed in 2D (default is OFF)."},
    {"wvel", 2, Place::Whole, "    By default the 2D/axisymmetric solvers only evolve u- and v-components of velocity."},
    {"wvel", 3, Place::Whole, "    If a w-component which does not vary in the z-direction is required (such as for"},
    {"wvel", 4, Place::Whole, "    axisymmetric swirling flows vortex interaction with axial flow), then a call to"},
    {"wvel", 5, Place::Whole, "    WVEL prior to executing the INIT command will activate the w-velocity field."},
    {"autocorrf", 1, Place::Whole, "  AUTOCORRF [-f <filename> -x <x> <y>]: Return the autocorrelation of each SE/Fourier velocity component at a point."},
    {"autocorrf", 7, Place::Whole, "    AUTOCORRF can only be called after INIT."},
    {"autocorrf", 8, Place::Whole, "    Given a discrete Fourier transform of the spanwise variation of a velocity component Fu, the autocorrelation"},
    {"autocorrf", 9, Place::Whole, "    is computed by taking the product of Fu and its complex conjugate, and then the inverse discrete Fourier"},
    {"autocorrf", 10, Place::Whole, "    transform of this product."},
    {"autocorrf", 11, Place::Whole, "    The following options are available:"},
    {"autocorrf", 1, Place::Within, "-f <filename>"},
    {"autocorrf", 14, Place::Within, "autocorrf.dat"},
    {"autocorrf", 1, Place::Within, "-x <x> <y>"},
    {"energyf", 1, Place::Whole, "  ENERGYF [-f <filename>]: Compute norms of energy in each Fourier mode in an SE/Fourier 3D simulation."},
    {"energyf", 2, Place::Starts, "    The energy norm ("},
    {"energyf", 2, Place::Ends, ") in each"},
    {"energyf", 3, Place::Whole, "    Fourier mode of a 3D spectral-element/Fourier computation is calculated, and output to a default"},
    {"energyf", 4, Place::Starts, "    filename "},
    {"energyf", 4, Place::Within, "energyf.dat"},
    {"energyf", 4, Place::Within, ", or if provided, to the optional filename "},
    {"energyf", 1, Place::Within, "<filename>"},
    {"fourier", 1, Place::Starts, "  FOURIER "},
    {"fourier", 1, Place::Ends, ": Initialise a spectral-element/Fourier 3D computation."},
    {"fourier", 7, Place::Ends, "The following options are available"},
    {"fourier", 8, Place::Ends, "-k <Nmodes>"},
    {"fourier", 11, Place::Starts, "              NOTES: 1) This option can be used in place of the clunky "},
    {"fourier", 11, Place::Ends, " option."},
    {"fourier", 12, Place::Ends, "2) The number of Fourier modes should be a whole factor of the number"},
    {"fourier", 13, Place::Ends, "of threads available in a simulation. i.e., If <Nmodes> = 16, this"},
    {"fourier", 14, Place::Ends, "could be efficiently distributed over 1, 2, 4, 8 or 16 threads in a"},
    {"fourier", 15, Place::Ends, "parallel computation."},
    {"fourier", 18, Place::Ends, "(this provides a"},
    {"fourier", 19, Place::Ends, "minimal level of antialiasing by default."},
    {"fourier", 20, Place::Ends, "-span <span>"},
    {"fourier", 21, Place::Ends, "The positive floating point value supplied as <span> specifies the out-of-plane"},
    {"fourier", 27, Place::Ends, "-mode <mode>"},
    {"fourier", 30, Place::Ends, "The mode number relates to the span by <span> = 2*pi/<mode>."},
    {"fourier", 31, Place::Ends, "-f <filter_dist>"},
    {"fourier", 32, Place::Within, "(use AXI)"},
    {"fourier", 32, Place::Within, "vanishinly small"},
    {"fourier", 34, Place::Within, "extablished"},
    {"fourier", 35, Place::Ends, "varying from 100% at r=0 to 0% at a radial distance <filter_dist>."},
    {"fourier", 37, Place::Ends, "Apply two-thirds rule for anti-aliasing in Fourier space."},
    {"fourier", 40, Place::Within, "a span of 2*pi"},
    {"fourier", 45, Place::Whole, "    Users must call INIT after a call to FOURIER, to prepare for time integration."},
    {"int", 1, Place::Whole, "  INT [-f <filename> -k <field> -u <function>]: Integrates a user-specified function over the computational domain."},
    {"int", 4, Place::Ends, "Available variables are:"},
    {"int", 5, Place::Whole, "        t, x, y, z, u, v, w, p, RKV, dudx, dudy, dudz, dvdx, dvdy, dvdz,"},
    {"int", 6, Place::Whole, "        dwdx, dwdy, dwdz, and any user-specified variables defined during configuration."},
    {"int", 7, Place::Whole, "    The values of all variables are determined at the current time."},
    {"int", 8, Place::Whole, "    The following options are available:"},
    {"int", 1, Place::Within, "-k <field>"},
    {"int", 10, Place::Within, "(i.e., 1, 2, ... , Nfloq_modes,"},
    {"int", 12, Place::Within, "<field> = 0"},
    {"int", 1, Place::Within, "-f <filename>"},
    {"int", 15, Place::Within, "integral.dat"},
    {"int", 1, Place::Within, "-u <function>"},
    {"int", 17, Place::Whole, "              Used to specify the function to be integrated. The default is <function> = '0'."},
    {"intf", 1, Place::Whole, "  INTF [-f <filename> -u <function>]: Integrates a user-specified function over Fourier modes in an SE-F 3D computation."},
    {"intf", 5, Place::Whole, "    Available variables are:"},
    {"intf", 8, Place::Whole, "    The values of all variables are determined at the current time."},
    {"intf", 9, Place::Whole, "    The following options are available:"},
    {"intf", 1, Place::Within, "-f <filename>"},
    {"intf", 12, Place::Within, "integralf.dat"},
    {"intf", 1, Place::Within, "-u <function>"},
    {"intf", 14, Place::Whole, "              Used to specify the function to be integrated. The default is <function> = '0'."},
    {"l2", 1, Place::Whole, "  L2 [-f <filename> -k <field>]: Compute L_2 norm (integral of ||u||^2 throughout domain)."},
    {"l2", 4, Place::Ends, "The integrand is thus defined as"},
    {"l2", 6, Place::Whole, "                                    ||u||^2 = u^2 + v^2 + w^2."},
    {"l2", 8, Place::Whole, "    The following options are available:"},
    {"l2", 1, Place::Within, "-k <field>"},
    {"l2", 10, Place::Within, "(i.e., 1, 2, ... , Nfloq_modes,"},
    {"l2", 12, Place::Within, "<field> = 0"},
    {"l2", 1, Place::Within, "-f <filename>"},
    {"l2", 15, Place::Within, "l2norm.dat"},
    {"rand", 1, Place::Whole, "  RAND [-l <level> -k <mode>]: Add a random perturbation to a 3D spectral-element/Fourier computation."},
    {"rand", 3, Place::Within, "white noise"},
    {"rand", 5, Place::Within, "magintude"},
    {"rand", 6, Place::Whole, "    By default, this level is 1e-4."},
    {"rand", 7, Place::Starts, "    By default, all modes are randomised."},
    {"rand", 8, Place::Whole, "    The fundamental mode is <mode>=0, and positive integers 1, 2, 3, etc. denote the 1st, 2nd, 3rd, etc. Fourier modes."},
    {"samplef", 1, Place::Whole, "  SAMPLEF [-f <filename> -x <x> <y>]: Return the Fourier coefficients of the velocity field at a point."},
    {"samplef", 7, Place::Whole, "    SAMPLEF can only be called after INIT."},
    {"samplef", 1, Place::Within, "-f <filename>"},
    {"samplef", 11, Place::Starts, "              values to. If omitted, the default filename is "},
    {"samplef", 11, Place::Within, "samplef.dat"},
    {"samplef", 1, Place::Within, "-x <x> <y>"},
    {"arnoldi", 1, Place::Whole, "  ARNOLDI <Neigs> <Nits> [<file_prefix> <tol_exp>]:"},
    {"arnoldi", 2, Place::Whole, "        Perform an Arnoldi iteration of global linear three-dimensional stability analysis."},
    {"arnoldi", 10, Place::Within, "The relation <Nits> >= 2 + <Neigs> must be satisfied"},
    {"arnoldi", 1, Place::Within, "<file_prefix>"},
    {"arnoldi", 16, Place::Whole, "     - The optional integer specifies the exponent of the convergence criterion (default = -7)"},
    {"arnoldi", 1, Place::Within, "<tol_exp>"},
    {"lsa", 1, Place::Whole, "  LSA [options]: Find leading eigenmodes of a linear time integration operator."},
    {"lsa", 2, Place::Whole, "    *****"},
    {"lsa", 3, Place::Whole, "    ***** Note: This is a driver routine. It automatically executes a loop, calls the Arnoldi"},
    {"lsa", 4, Place::Whole, "    *****       command, and conducts the required time integration."},
    {"lsa", 10, Place::Whole, "    The following options are available:"},
    {"lsa", 11, Place::Whole, "        -prefix <string>"},
    {"lsa", 15, Place::Whole, "        -nev <integer>"},
    {"lsa", 18, Place::Whole, "              [The default value is 1, and the minimum allowable value is 1]."},
    {"lsa", 19, Place::Whole, "        -ncv <integer>"},
    {"lsa", 22, Place::Whole, "              [The default value is 6, and the minimum allowable value is (nev+2)]."},
    {"lsa", 23, Place::Whole, "        -tol <integer>"},
    {"lsa", 24, Place::Within, "(i.e., 10^<integer>)"},
    {"lsa", 25, Place::Whole, "              [The default value is -7, corresponding to 1e-7]."},
    {"lsa", 26, Place::Whole, "        -Nsteps <integer>"},
    {"lsa", 28, Place::Whole, "              The time interval tau is calculated as dt*Nsteps."},
    {"lsa", 29, Place::Whole, "              [The default value is 1000, and the minimum allowable value is 1]."},
    {"svd", 1, Place::Whole, "  SVD [options]: Find leading singular value and right singular vector of a linear time"},
    {"svd", 2, Place::Whole, "                 integration operator."},
    {"svd", 23, Place::Whole, "    The following options are available:"},
    {"svd", 48, Place::Ends, "-save"},
    {"svd", 51, Place::Ends, "-tecp"},
    {"svd", 24, Place::Whole, "        -fields [u] [v] [w] [s]"},
    {"svd", 26, Place::Within, "u^2+v^2+w^2"},
    {"svd", 29, Place::Within, "-fields u"},
    {"svd", 30, Place::Within, "-fields s"},
    {"svd", 31, Place::Whole, "        -prefix <string>"},
    {"svd", 35, Place::Whole, "        -nev <integer>"},
    {"svd", 40, Place::Whole, "        -ncv <integer>"},
    {"svd", 44, Place::Whole, "        -Nsteps <integer>"},
    {"svd", 46, Place::Ends, "The time interval tau is calculated as dt*Nsteps."},
    {"svd", 48, Place::Whole, "        -save"},
    {"svd", 51, Place::Whole, "        -tecp"},
    {"svd", 54, Place::Whole, "        -times <integer> <real> <real>"},
    {"svd", 61, Place::Whole, "        -tol <integer>"},
    {"svd", 62, Place::Within, "(i.e., 10^<integer>)"},
    {"svd", 64, Place::Whole, "        -vizmat"},
    {"tg", 1, Place::Whole, "  TG [options]: Driver routine for transient growth analysis."},
    {"tg", 11, Place::Ends, "-prefix <string>"},
    {"transgrowth", 1, Place::Whole, "  TRANSGROWTH <num_steps>: Perform forward and adjoint time integration for transient growth stability analysis."},
    {"pert", 1, Place::Whole, "  PERT <m1> [<m2>...<mNfloq_modes>]: Establishes perturbation fields for stability analysis."},
    {"pert", 7, Place::Within, "L = 2*pi/m"},
    {"reconload", 1, Place::Whole, "  RECONLOAD [-f <filename> -i <scheme> -p -t <tau>]: Load velocity fields from a data file saved using RECONSTORE."},
    {"reconload", 3, Place::Within, "directs Tarno to reconstruct the velocity field from these"},
    {"reconload", 10, Place::Within, "-i fourier"},
    {"reconload", 12, Place::Within, "-i akima"},
    {"reconload", 20, Place::Within, "must be the period of the base flow"},
    {"reconload", 25, Place::Within, "0 < t < tau"},
    {"reconload", 30, Place::Whole, "    RECONLOAD should be called after INIT, and before time stepping commences."},
    {"reconload", 31, Place::Whole, "    See also: RECONSTORE."},
    {"reconstore", 1, Place::Whole, "  RECONSTORE [-n <Nfields> -f <filename>]: Stores velocity fields for later reconstruction by interpolation."},
    {"reconstore", 25, Place::Within, "<Nfields>=1"},
    {"reconstore", 26, Place::Within, "reconstore.dat"},
    {"reconstore", 30, Place::Whole, "    See also: RECONLOAD."},
    {"rotate", 1, Place::Whole, "  ROTATE <x> <y> <omega>: Specify a rotating frame of reference for stability analysis on a frozen base flow."},
    {"rotate", 14, Place::Whole, "    ROTATE makes the following corrections to the calculation of the perturbation field:"},
    {"rotate", 18, Place::Within, "(-2 <omega> cross <v_rotating>)"},
    {"stab", 1, Place::Whole, "  STAB [<filename>]: Calculate Floquet multipliers for each linear instability mode."},
    {"stab", 1, Place::Within, "<filename>"},
    {"stab", 7, Place::Within, "floq_mult.dat"},
    {"tec_floq", 1, Place::Whole, "  TEC_FLOQ [-f <filename> -n <num_floq_planes> -k <Floquet_mode> -s -a <scale_factor> -t]:"},
    {"tec_floq", 2, Place::Whole, "  Generate 3D vorticity plot of Floquet mode for Tecplot."},
    {"tec_floq", 8, Place::Whole, "    The following options are available:"},
    {"tec_floq", 1, Place::Within, "-a <scale_factor>"},
    {"tec_floq", 16, Place::Ends, "-cylindrical"},
    {"tec_floq", 18, Place::Within, "(U_z, U_r, U_theta)"},
    {"tec_floq", 21, Place::Ends, "-cartesian"},
    {"tec_floq", 23, Place::Within, "(U, V, W)"},
    {"tec_floq", 1, Place::Within, "-f <filename>"},
    {"tec_floq", 29, Place::Within, "tec_floq3d.plt"},
    {"tec_floq", 1, Place::Within, "-k <Floquet_mode>"},
    {"tec_floq", 1, Place::Within, "-n <num_floq_planes>"},
    {"load", 1, Place::Whole, "  LOAD [-f <filename> -k <floq_mode> -a <scale_factor> -m -r -old]: Load flow field vectors from file."},
    {"load", 2, Place::Ends, "t, dt, RKV"},
    {"load", 3, Place::Within, "Nelem & Nqdpts"},
    {"load", 6, Place::Whole, "    Updates 12/05/2008:"},
    {"load", 7, Place::Within, "pre-4 November 2006 file format"},
    {"load", 8, Place::Ends, "either 2D or 3D SE/Fourier data may be input."},
    {"load", 9, Place::Whole, "    The following options are available:"},
    {"load", 10, Place::Ends, "-a <scale_factor>"},
    {"load", 11, Place::Within, "(default = 1.0)"},
    {"load", 1, Place::Within, "-k <floq_mode>"},
    {"load", 15, Place::Within, "(i.e., 1, 2, ... , Nfloq_modes,"},
    {"load", 17, Place::Within, "<floq_mode> = 0"},
    {"load", 1, Place::Within, "-f <filename>"},
    {"load", 20, Place::Within, "ff_in.dat"},
    {"load", 34, Place::Ends, "-r"},
    {"meshpts", 1, Place::Whole, "  MESHPTS [-f <filename>]: Save mesh coordinates to a text file."},
    {"meshpts", 4, Place::Within, "meshpts.dat"},
    {"save", 1, Place::Whole, "  SAVE [-f <filename> -k <floq_mode> -m -old -s]: Save flow field vectors to file."},
    {"save", 2, Place::Within, "t, dt, RKV"},
    {"save", 5, Place::Within, "ff_out.dat"},
    {"save", 6, Place::Whole, "    The following options are available:"},
    {"save", 1, Place::Within, "-f <filename>"},
    {"save", 10, Place::Ends, "-qalt"},
    {"save", 12, Place::Within, "(2D and perturbation fields only)"},
    {"save", 14, Place::Within, "***** Note:"},
    {"save", 1, Place::Within, "-k <floq_mode>"},
    {"save", 17, Place::Within, "(i.e., 1, 2, ..., Nfloq_modes,"},
    {"save", 19, Place::Within, "<floq_mode> = 0"},
    {"tecp", 1, Place::Whole, "  TECP [options - see below]: Dump out Tecplot binary data file."},
    {"tecp", 5, Place::Within, "tec_mesh.plt"},
    {"tecp", 5, Place::Within, "tec_out.plt"},
    {"tecp", 6, Place::Whole, "    The following options are available:"},
    {"tecp", 7, Place::Ends, "-cartesian"},
    {"tecp", 9, Place::Within, "(U, V, W)"},
    {"tecp", 12, Place::Ends, "-cylindrical"},
    {"tecp", 14, Place::Within, "(U_z, U_r, U_theta)"},
    {"tecp", 17, Place::Ends, "-f <filename>"},
    {"tecp", 21, Place::Ends, "-k <Floquet_mode>"},
    {"tecp", 21, Place::Ends, "<Floquet_mode>"},
    {"tecp", 27, Place::Ends, "-m <mode_num>"},
    {"tecp", 27, Place::Ends, "<mode_num>"},
    {"tecp", 38, Place::Ends, "-n <plot_interp_pts>"},
    {"tecp", 39, Place::Ends, "a) 2D quadrilateral or 3D hexahedral simulations:"},
    {"tecp", 38, Place::Ends, "<plot_interp_pts>"},
    {"tecp", 45, Place::Ends, "b) 3D spectral-element/Fourier simulations:"},
    {"tecp", 50, Place::Ends, "-nozero"},
    {"tecp", 53, Place::Ends, "Note that the fundamental mode is removed AFTER all fields have been calculated."},
    {"tecp", 54, Place::Ends, "-s"},
    {"tecp", 59, Place::Ends, "-t"},
    {"tecp", 63, Place::Ends, "-u"},
    {"tecp", 64, Place::Within, "t, x, y, z, u, v, w, p, SR"},
    {"tecp", 67, Place::Ends, "-vars [<varlist>]"},
    {"tecp", 67, Place::Within, "<varlist>"},
    {"tecp", 74, Place::Ends, "Velocity components,"},
    {"tecp", 75, Place::Ends, "Pressure,"},
    {"tecp", 76, Place::Ends, "Vorticity components,"},
    {"tecp", 77, Place::Ends, "Spatial velocity graduents (du/dx, dw/dy, dv/dz, etc.),"},
    {"tecp", 78, Place::Ends, "Strain rate magnitude (leading eigenvalue of strain tensor,"},
    {"tecp", 79, Place::Ends, "2nd eigenvalue of tensor of velocity gradients"},
    {"tecp", 80, Place::Ends, "to identify vortex structures."},
    {"tecp", 81, Place::Ends, "Streamfunction (2D simulations only). It is 0 at the first vertex"},
    {"vismat", 1, Place::Whole, "  VISMAT: Output images showing the structure of the global matrices being solved."},
    {"vismat", 6, Place::Within, "only the upper diagonal may be visible"},
    {"flowrate", 1, Place::Whole, "  FLOWRATE [<filename>]: Output flow rate through each boundary."},
    {"flowrate", 2, Place::Starts, "    The flow rates through each boundary are calculated, and are output to a file called "},
    {"flowrate", 1, Place::Within, "<filename>"},
    {"flowrate", 3, Place::Starts, "    If <filename> is not specified, flowrates are written to the default "},
    {"flowrate", 3, Place::Within, "flowrate.dat"},
    {"flux", 1, Place::Whole, "  FLUX [-s] [-vel] [-f <filename>]: Output the flux through each boundary."},
    {"flux", 7, Place::Within, "flux_scalar.dat"},
    // FLUX in a run without the scalar only warns: the help says so.
    {"flux", 5, Place::Starts, "    is active); in a run without the scalar, or with "},
    {"flux", 6, Place::Whole, "    writes nothing."},
    {"forces", 1, Place::Whole, "  FORCES <boundary> [<filename>]: Calculate global forces imparted on boundary <boundary>."},
    {"forces", 2, Place::Starts, "    Calculates the global forces imparted on the boundary numbered <boundary> in the "},
    {"forces", 2, Place::Within, "tarno.cfg"},
    {"forces", 2, Place::Ends, " file."},
    {"forces", 3, Place::Starts, "    These forces are output to a file <filename> (default is "},
    {"forces", 3, Place::Within, "forces.dat"},
    {"forces", 3, Place::Ends, "), which is appended"},
    {"forces", 4, Place::Whole, "    if it already exists. If no boundary number is given, no calculations or output are performed."},
    {"forces", 5, Place::Within, "Fp_x, Fvisc_x, Ftotal_x, Fp_y, Fvisc_y, Ftotal_y"},
    {"getminmax", 1, Place::Whole, "  GETMINMAX [-f <filename> -p <function> -c <cutoff> -e -k <field>]: Find location and values of"},
    {"getminmax", 2, Place::Whole, "    minima and maxima of a user-specified scalar field."},
    {"getminmax", 6, Place::Whole, "        t, x, y, z, u, v, w, p, RKV, dudx, dudy, dudz, dvdx, dvdy, dvdz,"},
    {"getminmax", 7, Place::Whole, "        dwdx, dwdy, dwdz, and any user-specified variables defined during configuration."},
    {"getminmax", 11, Place::Within, "minmax.dat"},
    {"getminmax", 12, Place::Whole, "    The following options are available:"},
    {"getminmax", 13, Place::Whole, "        -f <filename>"},
    {"getminmax", 16, Place::Whole, "        -k <field>"},
    {"getminmax", 19, Place::Within, "<field> = 0"},
    {"getminmax", 20, Place::Whole, "        -p <function>"},
    {"getminmax", 22, Place::Within, "dv/dx-du/dy"},
    {"getminmax", 23, Place::Whole, "        -c <cutoff>"},
    {"getminmax", 28, Place::Within, "|curvature|^2 = 0.0"},
    {"getminmax", 29, Place::Whole, "        -x <level> <tol>"},
    {"getminmax", 32, Place::Within, "<level>-<tol>"},
    {"getminmax", 32, Place::Within, "<level>+<tol>"},
    {"getminmax", 33, Place::Within, "<level> = 0.0"},
    {"getminmax", 33, Place::Within, "<tol> = 0.0"},
    {"getminmax", 35, Place::Whole, "        -e"},
    {"moments", 1, Place::Whole, "  MOMENTS [-f <filename> -x <x> <y> -b <bndry_num>]: Calc. moments about a boundary."},
    {"moments", 7, Place::Whole, "    ***** Note: The resulting moments are counter-clockwise positive. *****"},
    {"moments", 8, Place::Whole, "    The following options are available:"},
    {"moments", 9, Place::Whole, "        -f <filename>"},
    {"moments", 12, Place::Within, "moments.dat"},
    {"moments", 13, Place::Whole, "        -x <x> <y>"},
    {"moments", 17, Place::Whole, "        -b <bndry_num>"},
    {"moments", 18, Place::Within, "tarno.cfg"},
    {"monitor", 1, Place::Starts, "  MONITOR <filename> "},
    {"monitor", 1, Place::Ends, ": Monitor time history at a point on the mesh."},
    {"monitor", 7, Place::Whole, "    associated with them. Thus multiple data sets can be achieved from a single TARNO session."},
    {"monitor", 8, Place::Starts, "    NOTES: "},
    {"monitor", 9, Place::Within, "created by INIT"},
    {"monitor", 10, Place::Within, "without a new INIT"},
    {"sample", 1, Place::Whole, "  SAMPLE [-f <filename> -k <field> -x <x> <y> <z>]: Get flow parameters at a physical location within the computational domain."},
    {"sample", 8, Place::Whole, "    The following options are available:"},
    {"sample", 9, Place::Whole, "        -f <filename>"},
    {"sample", 11, Place::Within, "sample.dat"},
    {"sample", 12, Place::Whole, "        -k <field>"},
    {"sample", 15, Place::Within, "<field> = 0"},
    {"sample", 16, Place::Whole, "        -x <x> <y> [<z>]"},
    {"track", 1, Place::Whole, "  TRACK <operation>: Used to invoke functions relating to passive tracer particle tracking."},
    {"track", 2, Place::Whole, "    Several particle tracking options can be invoked with <operation> values:"},
    {"track", 3, Place::Within, "track steps [<Ntrack_steps>]"},
    {"track", 6, Place::Within, "<Ntrack_steps> = 10"},
    {"track", 7, Place::Within, "track inject_steps <Ninject_steps>"},
    {"track", 9, Place::Whole, "            value is <Ntrack_steps> = 5."},
    {"track", 7, Place::Within, "track inject"},
    {"track", 11, Place::Within, "track_pts"},
    {"track", 15, Place::Within, "track inject_off"},
    {"track", 18, Place::Within, "track load [-f <filename>]"},
    {"track", 20, Place::Within, "restart_ptcls.dat"},
    {"track", 18, Place::Within, "track load"},
    {"track", 25, Place::Within, "track seed [<density>]"},
    {"track", 31, Place::Within, "track sample [<filename>]"},
    {"track", 33, Place::Within, "track_sample.dat"},
    {"track", 36, Place::Within, "track save [-f <filename> -s]"},
    {"track", 37, Place::Whole, "            *** Note: As of 8 July 2011, this call saves a binary restart file for particles ***"},
    {"track", 45, Place::Within, "track saveold [<filename>]"},
    {"track", 46, Place::Starts, "            *** This function was formerly invoked by calling "},
    {"track", 36, Place::Within, "track save"},
    {"track", 46, Place::Ends, " prior to 8 July 2011 ***"},
    {"track", 48, Place::Within, "track_out.dat"},
    {"track", 51, Place::Within, "track diff <Sc>"},
    {"track", 58, Place::Within, "track tecp [-f <filename> -ascii -s]"},
    {"track", 61, Place::Within, "tecp_ptcls.plt"},
    {"track", 61, Place::Within, "tecp_ptcls.dat"},
    {"track", 58, Place::Within, "track tecp"},
};

TEST(HelpTexts, QuotedLinesAndPiecesStandVerbatimAtTheirLines) {
    std::map<std::string, std::vector<std::string>> texts;
    for (const auto& q : QUOTED) {
        auto it = texts.find(q.key);
        if (it == texts.end()) it = texts.emplace(q.key, help_text(q.key)).first;
        const auto& lines = it->second;
        ASSERT_LE(q.line, lines.size()) << q.key << " line " << q.line;
        const std::string& line = lines[q.line - 1];
        const std::string piece = q.text;
        bool ok = false;
        switch (q.place) {
        case Place::Whole: ok = line == piece; break;
        case Place::Starts: ok = line.rfind(piece, 0) == 0; break;
        case Place::Ends:
            ok = line.size() >= piece.size() && line.compare(line.size() - piece.size(), piece.size(), piece) == 0;
            break;
        case Place::Within: ok = line.find(piece) != std::string::npos; break;
        }
        EXPECT_TRUE(ok) << q.key << " line " << q.line << ": \"" << line << "\" lacks \"" << piece << "\"";
    }
}

TEST(HelpTexts, LinesPinnedByNumber) {
    const auto lsa = help_text("lsa");
    const auto tg = help_text("tg");
    EXPECT_EQ(lsa[8], "    ");
    EXPECT_EQ(tg[8], "    ");
    // TG repeats lines 2 to 29 of LSA except the description and the prefix option.
    for (size_t i = 1; i < 29; ++i) {
        if ((i >= 5 && i <= 7) || i == 11 || i == 13) continue;
        EXPECT_EQ(tg[i], lsa[i]) << "line " << i + 1;
    }
    const auto svd = help_text("svd");
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(svd[2 + i], lsa[1 + i]);
    for (const auto& l : svd) EXPECT_NE(l, "    ");

    const auto advect = help_text("advect");
    const std::string tail9 = "If this option is selected for axisymmetric computations, the convective";
    EXPECT_EQ(advect[8].substr(advect[8].size() - tail9.size()), tail9);
    EXPECT_EQ(advect[9], "            form is used instead.");

    const auto bouss = help_text("bouss");
    EXPECT_EQ(bouss[16].substr(bouss[16].size() - 13), "the magnitude");
    EXPECT_EQ(bouss[17], "    is ignored by Tarno.");

    const auto gvar_re = help_text("gvar_re");
    EXPECT_EQ(gvar_re.back(), "");
    EXPECT_EQ(gvar_re[2], "");
    EXPECT_EQ(gvar_re[3], "    ***** NOTE: This command is obsolete - use \"gvar_rkv\" instead. *****");

    const auto mask = help_text("mask");
    EXPECT_EQ(mask[10], "");
    EXPECT_EQ(mask[18], "");
    EXPECT_EQ(mask[19], "    \\> mask -k 1 -a 'exp(-(x^2+y^2))'");
    EXPECT_EQ(mask[20], "");

    const auto l2 = help_text("l2");
    EXPECT_EQ(l2[4], "");
    EXPECT_EQ(l2[5], "                                    ||u||^2 = u^2 + v^2 + w^2.");
    EXPECT_EQ(l2[6], "");

    const auto chref = help_text("chref");
    EXPECT_EQ(chref[1], "");
    EXPECT_EQ(chref[3], "");
    EXPECT_EQ(chref[7], "        \"chref -1.0 0.0 0.0\", ");

    const auto set = help_text("set");
    EXPECT_EQ(set[9], "");
    EXPECT_EQ(set[0], "  SET <variable> [=] <param_1> [... <param_n>]:");

    const auto quasi2d = help_text("quasi2d");
    for (size_t n : {5, 7, 12, 14, 18, 24}) EXPECT_EQ(quasi2d[n - 1], "    ") << "line " << n;
    EXPECT_EQ(quasi2d[12], "    \\> quasi2d '1.7'");

    const auto lorenz = help_text("gvar_lorenz");
    for (size_t n : {4, 6, 8, 10}) EXPECT_EQ(lorenz[n - 1], "    ") << "line " << n;
    EXPECT_EQ(lorenz[4], std::string(40, ' ') + "+ 1/<density> * F,");
    EXPECT_EQ(lorenz[8], std::string(44, ' ') + "F = j x B.");

    const auto immerse = help_text("immerse");
    const std::vector<std::string> immerse_expected = {
        "  IMMERSE: ***** This command has been removed - immersed boundary no longer implemented *****"};
    EXPECT_EQ(immerse, immerse_expected);
}

TEST(HelpTexts, MeshesDrawingIsElevenLinesOfSixtyEightCharacters) {
    const auto meshes = help_text("meshes");
    ASSERT_EQ(meshes.size(), 44u);
    EXPECT_EQ(meshes[4], "      " + std::string(43, '-'));
    EXPECT_EQ(meshes[17], meshes[4]);
    EXPECT_EQ(meshes[24], std::string(68, ' '));
    int ends_in_blank = 0;
    std::string drawing;
    for (size_t i = 24; i < 35; ++i) {
        EXPECT_EQ(meshes[i].size(), 68u) << "line " << i + 1;
        if (meshes[i].back() == ' ' && meshes[i].find_first_not_of(' ') != std::string::npos) ++ends_in_blank;
        drawing += meshes[i] + "\n";
    }
    EXPECT_EQ(ends_in_blank, 9);
    for (const char* label : {"2D:", "3D:", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8",
                              "B1", "B2", "B3", "B4", "B5", "B6"})
        EXPECT_NE(drawing.find(label), std::string::npos) << label;
    EXPECT_EQ(meshes[43], "");
}

// Layout over all 75 texts: blank lines, trailing blanks, line lengths and
// option entries as the help texts are laid out.
TEST(HelpTexts, LayoutCountsOverAllTexts) {
    const auto texts = all_texts();
    ASSERT_EQ(texts.size(), 75u);
    std::map<std::string, int> empty_lines, four_blank_lines, trailing_blank_lines;
    int blank68 = 0, name_over_105 = 0, body_over_105 = 0, option_entries = 0;
    size_t longest = 0, longest_body = 0;
    std::string longest_key;
    std::vector<std::string> end_empty;
    for (const auto& [key, lines] : texts) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            const bool blank = l.find_first_not_of(' ') == std::string::npos;
            if (l.empty()) ++empty_lines[key];
            else if (l == "    ") ++four_blank_lines[key];
            else if (l == std::string(68, ' ')) ++blank68;
            else if (blank) ADD_FAILURE() << key << " line " << i + 1 << " has another blank form";
            if (!blank && l.back() == ' ') ++trailing_blank_lines[key];
            if (l.size() > 105) (i == 0 ? name_over_105 : body_over_105)++;
            if (l.size() > longest) { longest = l.size(); longest_key = key + " line " + std::to_string(i + 1); }
            if (i > 0) longest_body = std::max(longest_body, l.size());
            if (l.rfind("        -", 0) == 0) ++option_entries;
            EXPECT_EQ(l.find('\t'), std::string::npos) << key;
            if (i == 0) EXPECT_EQ(l.rfind("  ", 0), 0u) << key;
            if (i == 0) EXPECT_NE(l[2], ' ') << key;
        }
        if (lines.back().empty()) end_empty.push_back(key);
    }
    const std::map<std::string, int> expected_empty = {{"chref", 2}, {"config", 10}, {"gvar_re", 2}, {"l2", 2},
                                                       {"mask", 3}, {"meshes", 1}, {"set", 1}};
    EXPECT_EQ(empty_lines, expected_empty);
    const std::map<std::string, int> expected_four = {{"gvar_lorenz", 4}, {"lsa", 1}, {"quasi2d", 6}, {"tg", 1}};
    EXPECT_EQ(four_blank_lines, expected_four);
    EXPECT_EQ(blank68, 1);
    const std::map<std::string, int> expected_trailing = {{"bouss", 1}, {"chref", 1}, {"config", 1},
                                                          {"meshes", 9}, {"tec_floq", 1}};
    EXPECT_EQ(trailing_blank_lines, expected_trailing);
    EXPECT_EQ(end_empty, (std::vector<std::string>{"gvar_re", "mask", "meshes"}));
    EXPECT_EQ(longest, 127u);
    EXPECT_EQ(longest_key, "sample line 1");
    EXPECT_EQ(longest_body, 119u);
    EXPECT_EQ(name_over_105, 11);
    EXPECT_EQ(body_over_105, 24);
    EXPECT_EQ(option_entries, 85);
}

// The texts that describe what the system does where its behaviour is fixed
// elsewhere: defaults, file names and the treatment of options.
TEST(HelpTexts, TextsStateWhatTheSystemDoes) {
    struct Claim { const char* key; size_t line; const char* piece; };
    const Claim claims[] = {
        {"config", 12, "                       default = 100.0)"},
        {"config", 13, "          gvar_dt  --> Time step for time integration (default = 0.01)"},
        {"config", 14, "          gvar_N   --> Number of nodes per element side (default = 5)"},
        {"config", 22, "           3 --> Outlet boundary"},
        {"gvar_re", 2, "configuration reader does not accept it"},
        {"gvar_kink", 3, "stored as given"},
        {"gvar_scalar_diff", 3, "same backwards-multistep scheme"},
        {"iterate", 13, "left unchanged (1 until set with -n)"},
        {"stopcrit", 12, "a LOOP is not repeated"},
        {"axirotate", 4, "no centripetal term"},
        {"scalar", 14, "Zero (pure advection) and positive values are accepted"},
        {"womersley", 21, "\"womersley_pgrad_coeffs.dat\""},
        {"fourier", 1, "  FOURIER <options>: "},
        {"fourier", 10, "the zero mode included"},
        {"energyf", 2, "squared moduli"},
        {"int", 3, "\"sr\""},
        {"intf", 3, "\"s\""},
        {"arnoldi", 25, "<file_prefix>fieldNN_save_eigXXXX.dat"},
        {"arnoldi", 27, "<file_prefix>fieldNN_arnoldi_restart.dat"},
        {"svd", 17, "<prefix>fieldNN_eigenvalues.dat"},
        {"svd", 20, "<prefix>fieldNN_sqr_singular_values.dat"},
        {"stab", 6, "current solution time t"},
        {"tec_floq", 44, "each perturbation field has its own number"},
        {"save", 3, "Nelem, N and Nplanes"},
        {"save", 36, "kept separately"},
        {"tecp", 57, "kept separately"},
        {"load", 37, "chosen by \"-k\""},
        {"tecp", 31, "limited to half the"},
        {"vismat", 4, "no image file is written"},
        {"moments", 21, "[The default is 1"},
        {"monitor", 1, "  MONITOR <filename> <x> <y> [<z>]: "},
        {"track", 5, "current value is"},
        {"track", 14, "once every <Ninject_steps>"},
        {"track", 49, "the particle number and the x, y, [z]"},
        {"track", 55, "dt*<Ntrack_steps>/Sc"},
    };
    for (const auto& c : claims) {
        const auto lines = help_text(c.key);
        ASSERT_LE(c.line, lines.size()) << c.key;
        EXPECT_NE(lines[c.line - 1].find(c.piece), std::string::npos)
            << c.key << " line " << c.line << ": \"" << lines[c.line - 1] << "\"";
    }
    // Claims the system does not bear out are gone.
    const std::vector<std::pair<const char*, const char*>> gone = {
        {"config", "default = 10.0)"}, {"config", "default = 0.005"}, {"config", "default = 4)"},
        {"config", "Reserved - do not use"}, {"womersley", "\"womersley_coeffs.dat\""},
        {"arnoldi", "saved_arnoldi_eigs.dat"}, {"fourier", "[<options>]"}, {"monitor", "[<x> <y> <z>]"},
        {"moments", "The default is 0"}, {"vismat", "laplace_matrix.pgm"}, {"scalar", "not permitted"},
        {"save", "Nglobal"}, {"gvar_kink", "set to the largest"},
    };
    for (const auto& [key, piece] : gone) {
        for (const auto& l : help_text(key)) EXPECT_EQ(l.find(piece), std::string::npos) << key << ": " << l;
    }
}

} // namespace
