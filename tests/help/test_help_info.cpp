// Detailed help (HELP <topic>): lookup, shared texts and the texts themselves.
// Every text is compared whole with its golden file (help_golden.hpp says how
// to refresh them); the checks below hold over whatever the texts say.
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
#include "help/help_golden.hpp"

namespace {

// Runs HELP_INFO with standard output sent to a temporary file and returns the
// lines written (each without its line end).
std::vector<std::string> help_output(const std::string& topic) {
    // Text that stdio still holds from before this call, such as the test runner's own progress
    // lines, has to leave while stdout's descriptor still points at the real output. Without this
    // flush it could be written after the swap and show up as extra lines in front of the help
    // text.
    std::fflush(stdout);
    // tmpfile opens a file for writing and reading that is removed when it is closed, so repeated
    // calls share no file name and leave nothing on disk.
    std::FILE* tmp = std::tmpfile();
    EXPECT_NE(tmp, nullptr);
    // The duplicate keeps the real output reachable while stdout's own descriptor number is
    // borrowed; it is what the second dup2 puts back.
    const int saved = dup(fileno(stdout));
    // The swap is made on the descriptor and not on the FILE object, so it catches output written
    // to that descriptor whether it comes through stdio or by another way. stdout itself stays the
    // same object before, during and after.
    dup2(fileno(tmp), fileno(stdout));
    cmd_interface::HELP_INFO(topic);
    // The order matters here: output still waiting in a buffer must be pushed out before the
    // descriptor is put back. After the dup2 below it would go to the real output, and the
    // captured text would be short or empty.
    core::out_flush();
    dup2(saved, fileno(stdout));
    // The duplicate has done its work once stdout is restored. The tests call this function many
    // times, at least once per key in several of them, so keeping it open would use up one
    // descriptor per call.
    close(saved);

    // tmp and the redirected descriptor share one file position, which the help output has moved
    // to the end of the file. Reading without going back to the start would find nothing.
    std::rewind(tmp);
    std::string all;
    char buf[4096];
    // n is the count fread returns, and just that many bytes are appended, so the last, partly
    // filled block adds no leftovers from the one before. A count of 0 ends the loop; a text of
    // 5000 bytes, for example, is taken as 4096 and then 904.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) all.append(buf, n);
    // Closing also deletes the temporary file. By now its whole content is in the string.
    std::fclose(tmp);

    // Cuts the captured bytes at line ends. An empty line stays as an empty string, so "a\n\nb\n"
    // gives three entries: "a", "" and "b". The tests rely on this when they count empty lines or
    // address a line by its index.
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
    // After a final line end nothing is left in cur. If something is, the output stopped in the
    // middle of a line; that rest is not among the returned lines, so without this check the loss
    // would go unnoticed.
    EXPECT_TRUE(cur.empty()) << "output does not end with a line end";
    return lines;
}

// The three lines that stand before a help text and before the no-match line alike. The two empty
// strings are real output lines, so the text proper begins at index 3 of what help_output returns.
const std::vector<std::string> HEADER = {"", "  HELP UTILITY - Detailed command description:", ""};
// Printed in place of a text when the topic is no key. EveryKeyMatchesItsGoldenFile also uses it
// the other way round: a key's output must not contain it.
const std::string NO_MATCH = "  Command not recognised or description not found.";

// The text of a topic: the output after the three header lines.
std::vector<std::string> help_text(const std::string& topic) {
    // Checks the header on the way and then drops it, so each test that works on texts also checks
    // the header. Index i here is index i + 3 in help_output: the line naming the command is index
    // 0 here and index 3 there.
    auto lines = help_output(topic);
    EXPECT_GE(lines.size(), 3u);
    // The topic is added to the message because this check runs inside loops over many keys, where
    // the source position alone would not tell which one failed.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), HEADER) << topic;
    return std::vector<std::string>(lines.begin() + 3, lines.end());
}

// Every key in the order of comparison.
const std::vector<std::string> KEYS = {
    "advect", "arnoldi", "autocorrf", "axi", "axirotate", "bouss", "chref", "config", "debug", "diff",
    "energyf", "exit", "quit", "stop", "filt_s_adv", "flowrate", "flux", "forces", "fourier", "freeze",
    "getminmax", "gvar_curve", "gvar_dt", "gvar_init_field", "gvar_init_scalar_field", "gvar_lorenz",
    "gvar_kink", "gvar_movref", "gvar_monitor", "gvar_n", "gvar_outflow_gradient", "gvar_ptol", "gvar_re", "gvar_rkv",
    "gvar_scalar_diff", "gvar_solve3d", "gvar_usrvar", "gvar_vtol", "help", "immerse", "init", "int", "intf", "iterate", "l2", "load", "loop", "lsa",
    "macro", "mask", "meshes", "meshpts", "moments", "monitor", "order", "pbc", "pert", "floq", "pgrad",
    "pres", "processes", "mpi", "quasi2d", "rand", "reconload", "reconstore", "rotate", "sample", "samplef", "save", "scalar",
    "set", "stab", "step", "stopcrit", "svd", "tec_floq", "tecp", "tg", "track", "transgrowth", "vismat",
    "womersley", "wvel",
};

// Keys whose text is another key's (the second of a shared pair or triple).
bool is_repeat(const std::string& key) { return key == "quit" || key == "stop" || key == "floq" || key == "mpi"; }

// The key whose text a repeated key prints.
std::string text_owner(const std::string& key) {
    // The keys named here have to be the ones is_repeat accepts: the golden test asks is_repeat
    // first and then compares with the owner found here. An alias added to just one of the two
    // functions is either treated as a text of its own or compared with itself.
    if (key == "quit" || key == "stop") return "exit";
    if (key == "floq") return "pert";
    if (key == "mpi") return "processes";
    // A key that repeats nothing owns its text, so callers can pass a key without asking is_repeat
    // first.
    return key;
}

// The 80 texts, one per distinct text.
std::map<std::string, std::vector<std::string>> all_texts() {
    // An ordered map, so a loop over the result runs in alphabetical order of the keys and not in
    // the order of KEYS. The layout test depends on this for its list of texts ending in an empty
    // line and for the choice among equally long lines.
    std::map<std::string, std::vector<std::string>> texts;
    // Skipping the repeats leaves 84 - 4 = 80 entries. With them, the layout counts would take the
    // lines of shared texts twice, and those of "exit" three times.
    for (const auto& key : KEYS)
        if (!is_repeat(key)) texts[key] = help_text(key);
    return texts;
}

// Reads the golden file but never writes it. It is defined ahead of the test that refreshes the
// files, so in a refresh run of the whole suite in the usual order it still compares with the file
// as it was before.
TEST(HelpInfo, StepPrintsHeaderAndItsLines) {
    const auto lines = help_output("step");
    // Index 3 is used below, so the test stops here if the reply holds less than the header and
    // one line of text.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), HEADER);
    EXPECT_EQ(lines[3], "  STEP [<num_steps>]: Performs <num_steps> time integration steps.");
    // Whole output against whole file, header included, because help_golden::lines keeps the three
    // header lines while help_golden::text drops them.
    EXPECT_EQ(lines, help_golden::lines("step"));
}

// The reply to an unknown topic is exactly four lines: the header and the no-match line. Comparing
// the whole output also shows that no part of a neighbouring text slips in, for example that of
// "advect" for "adv".
TEST(HelpInfo, TopicsWithoutTextPrintOnlyHeaderAndNoMatchLine) {
    // Built once, as the reply does not depend on the topic: the topic itself is not echoed
    // anywhere in it.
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
    // The last topic is 4 + 76 + 1 = 81 characters long. Cut to 80 it would be "step" and blanks,
    // which is a match once trailing blanks are ignored; expecting no match shows that the lookup
    // takes the whole string and leaves the cutting to its caller. The quotes in the message make
    // blank topics visible.
    for (const auto& topic : topics) EXPECT_EQ(help_output(topic), expected) << "topic \"" << topic << "\"";
}

// The counterpart of the blank topics in the test before: blanks behind a key are ignored, whereas
// blanks or a tab in front of it make it an unknown topic.
TEST(HelpInfo, TrailingBlanksOfTheTopicDoNotCount) {
    // The interpreter passes the topic blank-padded to 80 characters.
    const auto plain = help_output("advect");
    // "advect" has 6 characters, and 6 + 74 = 80 fills the interpreter's field.
    EXPECT_EQ(help_output("advect" + std::string(74, ' ')), plain);
    // The same for a long key: 22 characters and 58 blanks again make 80. A lookup that compared a
    // shorter fixed width could confuse this key with others that begin with "gvar_init_".
    EXPECT_EQ(help_output("gvar_init_scalar_field" + std::string(58, ' ')), help_output("gvar_init_scalar_field"));
    // Ties the plain form to its golden file. Without this line the padded and the plain topic
    // could both get the no-match reply, and the comparison above would still pass.
    EXPECT_EQ(plain, help_golden::lines("advect"));
}

// The two shared texts checked differently: the short one for "exit" is written out here, while
// the one for "pert" is recognised by its first words and then compared between the keys. The pair
// "processes" and "mpi" is compared in EveryKeyMatchesItsGoldenFile.
TEST(HelpInfo, SharedTextsAreIdentical) {
    const auto exit_text = help_text("exit");
    const std::vector<std::string> expected = {
        "  STOP, QUIT, EXIT: Exit TARNO.",
        "    Programme termination is immediate, unsaved work is lost.",
    };
    // Written out here besides the golden file, so a refresh of the golden files does not silently
    // change what this test expects of the text.
    EXPECT_EQ(exit_text, expected);
    EXPECT_EQ(help_text("quit"), exit_text);
    EXPECT_EQ(help_text("stop"), exit_text);

    const auto pert = help_text("pert");
    ASSERT_GE(pert.size(), 1u);
    // rfind with start position 0 can match at the very beginning or not at all, which makes it a
    // "starts with" test. The blank after PERT ends the name, so a longer command name beginning
    // with PERT would not pass.
    EXPECT_EQ(pert[0].rfind("  PERT ", 0), 0u);
    EXPECT_EQ(help_text("floq"), pert);
}

// Guards the lookup against mixing up similar keys. In four of the nine pairs the first key is the
// beginning of the second ("axi", "int", "sample", "stop"), so a lookup by prefix would find two
// candidates; the others share a beginning or an end, such as "mesh" or "monitor", or just the
// first letter.
TEST(HelpInfo, KeysThatBeginOtherKeysSelectTheirOwnTexts) {
    // a and b are the topics; name_a and name_b are the expected beginnings of their first text
    // lines. The closing blank or colon belongs to the piece: "  INT " does not fit a line
    // starting with "  INTF ", whereas "  INT" would fit both.
    struct Pair { std::string a, b; std::string name_a, name_b; };
    const std::vector<Pair> pairs = {
        {"axi", "axirotate", "  AXI:", "  AXIROTATE "},
        {"int", "intf", "  INT ", "  INTF "},
        {"tg", "transgrowth", "  TG ", "  TRANSGROWTH "},
        {"sample", "samplef", "  SAMPLE ", "  SAMPLEF "},
        {"tecp", "tec_floq", "  TECP ", "  TEC_FLOQ "},
        {"meshes", "meshpts", "  MESHES:", "  MESHPTS "},
        {"monitor", "gvar_monitor", "  MONITOR ", "  GVAR_MONITOR:"},
        {"stop", "stopcrit", "  STOP, QUIT, EXIT:", "  STOPCRIT "},
        {"gvar_init_field", "gvar_init_scalar_field", "  GVAR_INIT_FIELD ", "  GVAR_INIT_SCALAR_FIELD "},
    };
    // The golden file is looked up through text_owner because "stop" has none of its own: its text
    // is in exit.golden. For the other keys of the table text_owner returns the key unchanged.
    for (const auto& p : pairs) {
        const auto ta = help_text(p.a);
        const auto tb = help_text(p.b);
        // Each its own text, as its golden file holds it.
        ASSERT_EQ(ta, help_golden::text(text_owner(p.a))) << p.a;
        ASSERT_EQ(tb, help_golden::text(text_owner(p.b))) << p.b;
        // Equality with two golden files does not prove that the files differ. This line does, so
        // a refresh that wrote one text into both files would still be noticed.
        ASSERT_NE(ta, tb) << p.a;
        // Checks that the text belongs to the command asked for, independently of the golden
        // files. If the two texts were swapped, and the files with them, these two lines would
        // still fail.
        EXPECT_EQ(ta[0].rfind(p.name_a, 0), 0u) << p.a;
        EXPECT_EQ(tb[0].rfind(p.name_b, 0), 0u) << p.b;
    }
}

// Every key prints exactly its golden file (with TARNO_UPDATE_GOLDEN set the
// files are written from the output instead); a repeated key prints the text
// of the key it repeats, and the other texts are all different.
TEST(HelpInfo, EveryKeyMatchesItsGoldenFile) {
    // Stops before a golden file is read or written if the table has grown or shrunk. A new key
    // needs this number changed, and, if it brings its own text, also the 80 at the end of this
    // test and in the layout test.
    ASSERT_EQ(KEYS.size(), 84u);
    // Counts the keys that reach the golden comparison, that is, those that are no repeats.
    size_t distinct = 0;
    // Holds the complete outputs seen so far. The header is part of each of them, but as it is the
    // same everywhere it does not affect whether two entries differ.
    std::set<std::vector<std::string>> seen;
    for (const auto& key : KEYS) {
        const auto lines = help_output(key);
        // Three header lines and at least one line of text. A reply without text ends the test
        // here, before it could be written to a golden file.
        ASSERT_GE(lines.size(), 4u) << key;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), HEADER) << key;
        // Looks at the whole reply and not just at its fourth line, so the no-match line may not
        // follow a proper text either.
        for (const auto& l : lines) EXPECT_NE(l, NO_MATCH) << key;
        // A repeated key has no golden file. It is compared with its owner's fresh output, and
        // continue then keeps it out of the count, the set and the writing below; in the set its
        // text would be reported as a duplicate, since the owner's is there already.
        if (is_repeat(key)) {
            EXPECT_EQ(lines, help_output(text_owner(key))) << key;
            continue;
        }
        ++distinct;
        // insert reports in second whether the element was new. A false value means that a key not
        // listed in is_repeat prints a text already printed by another one: either a mix-up in the
        // lookup or an alias missing from is_repeat and text_owner.
        EXPECT_TRUE(seen.insert(lines).second) << key << " repeats another key's text";
        std::string all;
        // Puts back the line end that help_output took from each line, which restores the output
        // byte for byte as long as it ended in a line end. The header alone becomes one line end,
        // the title with its line end, and one more line end.
        for (const auto& l : lines) all += l + "\n";
        // The variable being unset, empty or "0" selects the comparison; another value, such as
        // "1", selects writing. The comparison uses read and not lines, so it works on the file's
        // bytes, and a last line without a line end in the file would count as a difference.
        if (help_golden::updating())
            help_golden::write(key, all);
        else
            EXPECT_EQ(all, help_golden::read(key)) << "HELP " << key << " differs from " << help_golden::path(key);
    }
    // 84 keys less the four repeats "quit", "stop", "floq" and "mpi". If a key is added to or
    // taken from is_repeat, this number moves with it.
    EXPECT_EQ(distinct, 80u);
}

// Where a quoted line or piece stands in its text.
enum class Place { Whole, Starts, Ends, Within };
// The rows of QUOTED fill these fields by position, so their order is part of the table's format.
struct Quoted {
    // Passed to help_text as it stands, hence in lower case.
    const char* key;
    Place place;
    // Leading and trailing blanks count. With Whole and Starts the piece has to carry the line's
    // indentation, while Ends and Within leave the indentation open, so that such a line can be
    // moved sideways without touching the table.
    const char* text;
};

// The lines and pieces that the texts print word for word (where they stand
// is the golden files' business).
const Quoted QUOTED[] = {
    {"advect", Place::Whole, "  ADVECT <form>: Select the form of the advection operator."},
    {"advect", Place::Whole, "    Possible options are:"},
    {"advect", Place::Within, "advect convective"},
    {"advect", Place::Ends, "Invokes the convective form."},
    {"advect", Place::Within, "advect rotational"},
    {"advect", Place::Ends, "Invokes the rotational form."},
    {"advect", Place::Ends, "If this option is selected for axisymmetric computations, the convective"},
    {"advect", Place::Ends, "form is used instead."},
    {"advect", Place::Within, "advect skew"},
    {"advect", Place::Ends, "Invokes the skew-symmetric form - this is the default form."},
    {"advect", Place::Within, "advect on"},
    {"advect", Place::Ends, "Turn on computation of advection terms for base flow."},
    {"advect", Place::Within, "advect off"},
    {"advect", Place::Ends, "Turn off computation of advection terms for base flow."},
    {"debug", Place::Whole, "  DEBUG: Toggle debug feature, which writes more information to screen during execution."},
    {"debug", Place::Whole, "    Default is off. Note limited additional text may be output as additional text output is removed"},
    {"debug", Place::Whole, "    for established features to streamline the source code and program execution speed."},
    {"diff", Place::Whole, "  DIFF: Toggle diffusion substep on/off during time integration."},
    {"diff", Place::Whole, "    Default is on. Note that this alters the equations being solved."},
    {"exit", Place::Whole, "  STOP, QUIT, EXIT: Exit TARNO."},
    {"exit", Place::Whole, "    Programme termination is immediate, unsaved work is lost."},
    {"freeze", Place::Whole, "  FREEZE: Toggles a freeze on time integration of the base flow."},
    {"freeze", Place::Starts, "    When the FREEZE toggle is switched on, the base flow will not evolve when the "},
    {"freeze", Place::Ends, " command"},
    {"freeze", Place::Whole, "    is used. This is useful for performing Floquet analysis or simulated particle tracking on a"},
    {"freeze", Place::Whole, "    stored steady flow. The default condition for the FREEZE toggle is OFF."},
    {"help", Place::Whole, "  HELP [<command name>]: Gives assistance to user."},
    {"help", Place::Whole, "    If no <command name> input, a list of available commands is given,"},
    {"help", Place::Whole, "    if <command name> input, a detailed description of the command follows."},
    {"immerse", Place::Whole, "  IMMERSE: ***** This command has been removed - immersed boundary no longer implemented *****"},
    {"init", Place::Whole, "  INIT: initialize job for time integration."},
    {"init", Place::Whole, "    This routine builds all the necessary matrices for time-integration of the flow solution."},
    {"init", Place::Whole, "    If INIT is called multiple times in a TARNO session, all matrices and storage is re-created"},
    {"init", Place::Whole, "    afresh."},
    {"iterate", Place::Whole, "  ITERATE [-tol <tol> -n <max_its>]: Set up multiple iterations of base flow solution within each time step."},
    {"iterate", Place::Ends, "By default, only one cycle through advection/pressure/diffusion is conducted each time step."},
    {"iterate", Place::Ends, "The following options are available:"},
    {"iterate", Place::Within, "-tol <tol>"},
    {"iterate", Place::Within, "-n <max_its>"},
    {"iterate", Place::Ends, "If ITERATE is"},
    {"loop", Place::Whole, "  LOOP <num_iterations>: Execute a list of commands (num_iterations> times."},
    {"loop", Place::Starts, "    Following a call to "},
    {"loop", Place::Ends, ", the user inputs a list of commands to be repeated."},
    {"loop", Place::Starts, "    The command list is terminated by entering "},
    {"loop", Place::Ends, ". Multiple loops can be nested within one"},
    {"loop", Place::Starts, "    another. The looping begins after the final "},
    {"loop", Place::Ends, " command is entered."},
    {"macro", Place::Whole, "  MACRO <filename>:  Read commands from a file."},
    {"macro", Place::Whole, "    Specifies a file from which commands are to be input from. The file <filename> is opened,"},
    {"macro", Place::Whole, "    and commands in the file are executed as if they were entered at the command line. A large"},
    {"macro", Place::Whole, "    number of macro files may be nested to improve the flexibility of this function."},
    {"macro", Place::Whole, "    Only a regular file is read: a folder, device or pipe is refused with an error line."},
    {"order", Place::Whole, "  ORDER [-vel <n>] [-s <n>]:     Change the order of time integration."},
    {"order", Place::Within, "(valid options 1 to 3)"},
    {"order", Place::Whole, "    In general, a higher order requires a smaller time step."},
    {"pbc", Place::Whole, "  PBC: Toggle the high-order Neumann pressure boundary condition off/on."},
    {"pbc", Place::Whole, "    This command should be reserved for problem diagnosis: e.g. troublesome instabilities, etc."},
    {"pres", Place::Whole, "  PRES: Toggle pressure substep on/off during time integration."},
    {"pres", Place::Whole, "    Default is on. Note that this alters the equations being solved."},
    {"set", Place::Whole, "  SET <variable> [=] <param_1> [... <param_n>]:"},
    {"set", Place::Whole, "    Change the value of a variable - supported variables are:"},
    {"set", Place::Whole, "        RKV: Reciprocal kinematic viscosity"},
    {"set", Place::Whole, "        dt:  Time step"},
    {"set", Place::Whole, "        t:   Time"},
    {"set", Place::Whole, "    The value of the variable and other parameters are input"},
    {"set", Place::Whole, "    as <param> values as required."},
    {"set", Place::Whole, "    For example, to set the reciprocal kinematic viscosity to 173.5, type:"},
    {"set", Place::Within, "set RKV 173.5"},
    {"set", Place::Within, "set RKV = 173.5"},
    {"set", Place::Within, "dt = 0.004"},
    {"set", Place::Within, "dt 0.004"},
    {"step", Place::Whole, "  STEP [<num_steps>]: Performs <num_steps> time integration steps."},
    {"step", Place::Whole, "    (none for 0; a negative count is refused)."},
    {"stopcrit", Place::Whole, "  STOPCRIT [<min_du>]:  Sets a stopping criterion on time stepping."},
    {"stopcrit", Place::Ends, "By default, this function establishes a stopping criterion of 1e-12."},
    {"stopcrit", Place::Whole, "    Notes:"},
    {"stopcrit", Place::Whole, "      1) This criterion will also cessate any particle tracking or scalar field evolution."},
    {"stopcrit", Place::Within, "The stopping criterion can be changed at any time."},
    {"config", Place::Starts, "  CONFIG: A description of the format and contents of the "},
    {"config", Place::Within, "tarno.cfg"},
    {"config", Place::Ends, " file."},
    {"config", Place::Whole, "      mesh_file <mesh_filename> (name of file which contains node coords & element info)"},
    {"config", Place::Starts, "      <gvar_name> <value>  (TARNO uses a variable naming system prefixed by "},
    {"config", Place::Ends, ")"},
    {"config", Place::Whole, "        Variable names include:"},
    {"config", Place::Whole, "          gvar_RKV --> Reciprocal kinematic viscosity (= Reynolds number if d = 1, U = 1,"},
    {"config", Place::Within, "Time step for time integration"},
    {"config", Place::Within, "Number of nodes per element side"},
    {"config", Place::Whole, "      btag <tag_num> <var> <boundary type ID> [<param1> <param2> <param3>]"},
    {"config", Place::Whole, "           1 --> Dirichlet boundary (<params> gives value at boundary)"},
    {"config", Place::Whole, "           2 --> Neumann boundary (<params> gives outward normal gradient at boundary)"},
    {"config", Place::Whole, "           4 --> Periodic boundaries (x-direction only, requires identical elements on pair "},
    {"config", Place::Whole, "                 of periodic boundaries)"},
    {"config", Place::Whole, "           5 --> Symmetry boundary (no velocity normal to boundary, zero shear at boundary)"},
    {"config", Place::Starts, "        e.g. "},
    {"config", Place::Ends, " specifies that"},
    {"config", Place::Within, "btag 5 u 1 '0.0'"},
    {"config", Place::Within, "btag 3 w 2 '0.0'"},
    {"config", Place::Within, "btag 5 vel 1 'x*cos(t)' '2.0' '3.0'"},
    {"config", Place::Within, "(x * COS(t), 2.0, 3.0)"},
    {"config", Place::Within, "btag 4 p 2 0.5"},
    {"config", Place::Within, "dp/dn = 0.5"},
    {"config", Place::Within, "btag 2 s 4"},
    // The outflow pairing to use, and why the pressure outlet condition is not it.
    {"config", Place::Starts, "        Note 3: At an outflow boundary, pair a Neumann or outlet velocity condition"},
    {"config", Place::Within, "\"btag 3 p 1 0.0\""},
    {"config", Place::Within, "time stepping with it is unstable"},
    // The condition at nodes where boundaries of different tags meet.
    {"config", Place::Starts, "        Note 4: Where boundaries of different tags meet"},
    {"config", Place::Within, "the higher tag"},
    {"config", Place::Within, "number gives the value"},
    {"config", Place::Within, "two Neumann boundaries keep their own gradients over their own sides"},
    {"config", Place::Within, "lower tag than the walls it meets"},
    {"gvar_curve", Place::Whole, "  GVAR_CURVE <bndry>: Specifies a boundary number on which to apply automated boundary curvature."},
    {"gvar_curve", Place::Starts, "    The domain boundary number <bndry> corresponds to the boundary number as defined in the "},
    {"gvar_curve", Place::Starts, "    statements in the "},
    {"gvar_curve", Place::Within, "tarno.cfg"},
    {"gvar_curve", Place::Ends, " file. Continuous blended curves comprising circular arcs are"},
    {"gvar_curve", Place::Whole, "    constructed along edges corresponding to boundary number <bndry>. Continuous curvature is"},
    {"gvar_curve", Place::Whole, "    not enforced for adjacent edges on a single element to avoid illegal element mappings. In 3D"},
    {"gvar_curve", Place::Whole, "    an edge-curvature preserving interpolation is applied to generate the curved surface on each"},
    {"gvar_curve", Place::Whole, "    boundary face."},
    {"gvar_dt", Place::Starts, "  GVAR_DT <value>: Sets the time step "},
    {"gvar_dt", Place::Ends, "."},
    {"gvar_dt", Place::Starts, "    The time step "},
    {"gvar_dt", Place::Ends, " is set to <value>, which must be positive (start-up stops otherwise)."},
    {"gvar_init_field", Place::Whole, "  GVAR_INIT_FIELD <u_fn> <v_fn> <w_fn> <p_fn>:  Sets a function for the initial solution in the domain."},
    {"gvar_init_field", Place::Starts, "    Functions <u_fn>, <v_fn>, <w_fn> and <p_fn> are input for each of the "},
    {"gvar_init_field", Place::Ends, "-velocity"},
    {"gvar_init_field", Place::Starts, "    components, and the pressure "},
    {"gvar_init_field", Place::Within, ". These functions take variables time "},
    {"gvar_init_field", Place::Ends, ", and spatial coordinates"},
    {"gvar_init_field", Place::Ends, "y"},
    {"gvar_init_field", Place::Within, ". In 2D, "},
    {"gvar_init_field", Place::Ends, " is assumed to be zero."},
    {"gvar_init_scalar_field", Place::Whole, "  GVAR_INIT_SCALAR_FIELD <s_fn>: Sets a function for the initial scalar field solution in the domain."},
    {"gvar_init_scalar_field", Place::Starts, "    A function <s_fn> is input (as a function of "},
    {"gvar_init_scalar_field", Place::Ends, ", etc.), describing the scalar field"},
    {"gvar_init_scalar_field", Place::Whole, "    distribution at the beginning of a computation."},
    {"gvar_lorenz", Place::Whole, "  GVAR_LORENZ <Fx> <Fy>: Adds a magnetohydrodynamic Lorenz force term to the solver in 2D computations."},
    {"gvar_lorenz", Place::Whole, "    Functions <Fx> and <Fy> are supplied, describing the x- and y-components of the Lorenz force,"},
    {"gvar_lorenz", Place::Whole, "    represented in Tarno as"},
    {"gvar_lorenz", Place::Ends, "+ 1/<density> * F,"},
    {"gvar_lorenz", Place::Whole, "    where F is the Lorenz force vector, given as"},
    {"gvar_lorenz", Place::Ends, "F = j x B."},
    {"gvar_lorenz", Place::Starts, "    The current density is given by the vector "},
    {"gvar_lorenz", Place::Within, ", and the magnetic field is given by the vector "},
    {"gvar_lorenz", Place::Ends, "."},
    {"gvar_kink", Place::Whole, "  GVAR_KINK <elem> <vertex>: Specifies a node at which to allow a curvature discontinuity on a boundary."},
    {"gvar_kink", Place::Starts, "    A "},
    {"gvar_kink", Place::Ends, ", or a discontinuity in curvature, is permitted at the mesh node corresponding to element"},
    {"gvar_kink", Place::Whole, "    between 1 and 4. This feature is useful to avoid attempts by TARNO to create unrealistic curvature,"},
    {"gvar_kink", Place::Whole, "    such as a rounded curve around a sharp corner."},
    {"gvar_movref", Place::Whole, "  GVAR_MOVREF <u> [<v> <w>]: Specifies time-varying functions for the velocity of a moving reference frame."},
    {"gvar_movref", Place::Whole, "    The user inputs time-varying functions for the velocity of a moving reference frame."},
    {"gvar_movref", Place::Starts, "    Functions can include variables "},
    {"gvar_movref", Place::Ends, ", and previously defined user-specified functions."},
    {"gvar_movref", Place::Whole, "    At least one function (for u-velocity) must be given. Functions for v & w components are optional."},
    {"gvar_movref", Place::Starts, "    If this command is given in the "},
    {"gvar_movref", Place::Within, "tarno.cfg"},
    {"gvar_movref", Place::Ends, " file, this facility adjusts the velocity fields at each time"},
    {"gvar_movref", Place::Whole, "    step to accommodate a time-varying moving reference frame."},
    // The frame's acceleration is subtracted: a boundary moving with the fluid at rest takes -V.
    {"gvar_movref", Place::Within, "the body force -dV/dt"},
    {"gvar_movref", Place::Within, "takes the value -V, of the opposite sign"},
    {"gvar_monitor", Place::Whole, "  GVAR_MONITOR: This routine is no longer implemented. Use command-line function MONITOR instead."},
    // The number of nodes per side, not the polynomial order, as the program reads it.
    {"gvar_n", Place::Whole, "  GVAR_N <value>: Sets the number of nodes per element side \"N\" (polynomial order N - 1)."},
    {"gvar_n", Place::Ends, "must be equal to or greater than 2; the"},
    {"gvar_n", Place::Starts, "    element polynomials are of order N - 1."},
    {"gvar_n", Place::Whole, "    and N^3, respectively."},
    {"gvar_re", Place::Starts, "    ***** NOTE: This command is obsolete - use "},
    {"gvar_re", Place::Within, "gvar_rkv"},
    {"gvar_re", Place::Ends, " instead. *****"},
    {"gvar_rkv", Place::Starts, "  GVAR_RKV <value>: Sets the reciprocal kinematic viscosity "},
    {"gvar_rkv", Place::Ends, "."},
    {"gvar_rkv", Place::Starts, "    The reciprocal kinematic viscosity parameter "},
    {"gvar_rkv", Place::Ends, " is set to <value>."},
    {"gvar_scalar_diff", Place::Whole, "  GVAR_SCALAR_DIFF <coeff>: Sets the diffusion coefficient for a scalar advection-diffusion field."},
    {"gvar_scalar_diff", Place::Whole, "    The diffusion coefficient <coeff> specifies the diffusion of a scalar field computed in addition"},
    {"gvar_scalar_diff", Place::Starts, "    to the velocity field."},
    {"gvar_usrvar", Place::Whole, "  GVAR_USRVAR <var_name> <var_function>: Defines a user-defined variable as a function."},
    {"gvar_usrvar", Place::Starts, "    The function is a mathematical expression which is a function of "},
    {"gvar_usrvar", Place::Ends, ","},
    {"gvar_usrvar", Place::Whole, "    plus any user-defined variables previously specified."},
    {"gvar_usrvar", Place::Whole, "    A character string is required for each of the <var_name> and <var_function> parameters."},
    // A name may be defined again (checked against the program's start-up).
    {"gvar_usrvar", Place::Whole, "    <var_name> is the name of the new variable (a name given before is defined again, and the new"},
    {"gvar_usrvar", Place::Whole, "    function may use the earlier value), and <var_function> is a string specifying the function evaluated"},
    {"gvar_usrvar", Place::Whole, "    when <var_name> appears in subsequent functions."},
    {"meshes", Place::Whole, "  MESHES: A description of the mesh format employed by TARNO."},
    {"meshes", Place::Whole, "    TARNO computes 2D/Axisymmetric flows using conforming meshes comprising quadrilateral"},
    {"meshes", Place::Starts, "    (4-sided) elements, and 3D flows using hexahedral ("},
    {"meshes", Place::Ends, " shaped) elements."},
    {"meshes", Place::Whole, "    A mesh file must adhere to the following format:"},
    {"meshes", Place::Whole, "      -------------------------------------------"},
    {"meshes", Place::Whole, "        Nvert"},
    {"meshes", Place::Whole, "        x1, y1, [z1,] 1"},
    {"meshes", Place::Whole, "        x2, y2, [z2,] 2"},
    {"meshes", Place::Whole, "        ."},
    {"meshes", Place::Whole, "        xNvert, yNvert, [zNvert,] Nvert"},
    {"meshes", Place::Whole, "        Nelem"},
    {"meshes", Place::Whole, "        1, N1, N2, N3, N4, [N5, N6, N7, N8,] B1, B2, B3, B4, [B5, B6,] 1"},
    {"meshes", Place::Whole, "        2, N1,...,N4/N8 (2D/3D), B1,...,B4/B6 (2D/3D), 1"},
    {"meshes", Place::Whole, "        Nelem, <Vertex numbers of element corners>, <Boundary numbers of element edges>, Region"},
    {"meshes", Place::Whole, "    Nvert = Number of mesh vertices"},
    {"meshes", Place::Whole, "    Nelem = Number of mesh elements"},
    {"meshes", Place::Whole, "    Region = Fluid region (currently always = 1)"},
    {"meshes", Place::Whole, "    xn, yn, zn = Spatial (x, y, z) coordinates of mesh vertices"},
    {"meshes", Place::Whole, "    N1-N8 = Ordered numbering of vertices at element cornders:"},
    {"meshes", Place::Whole, "    B1-B6 = Ordered numbering of boundaries on element edges/faces:"},
    {"meshes", Place::Ends, "----"},
    {"axi", Place::Whole, "  AXI: Toggles between cylindrical and Cartesian coordinate systems (2D only)."},
    {"axi", Place::Within, "(the default; x-y-z)"},
    {"axi", Place::Within, "(z-r-theta)"},
    {"axi", Place::Whole, "    Notes:"},
    {"axi", Place::Whole, "      1) AXI has no effect on three-dimensional computations, which are currently restricted to"},
    {"axi", Place::Whole, "         Cartesian coordinates only."},
    {"axi", Place::Whole, "    See also: WVEL"},
    {"axirotate", Place::Whole, "  AXIROTATE <omega>: Computes cylindrical coordinates computations in a frame rotating about the axis."},
    {"axirotate", Place::Within, "i.e. z-r-theta, see"},
    {"axirotate", Place::Whole, "    The user must supply an angular velocity for the rotating frame, <omega>."},
    {"axirotate", Place::Whole, "    ***** Note: A positive-signed <omega> equates to rotation out of the page above the symmetry axis."},
    {"axirotate", Place::Starts, "    ***** Note: "},
    {"axirotate", Place::Starts, "    *****"},
    {"bouss", Place::Whole, "  BOUSS <buoyancy_dir> <buoyancy_coeff>: Implement a Boussinesq approximation for density-driven convection."},
    {"bouss", Place::Whole, "    ***** Note: This command requires that the scalar advection-diffusion field is active. *****"},
    {"bouss", Place::Whole, "                                 <rho>'*<gravity>,"},
    {"bouss", Place::Whole, "                          <rho>' = <expansion_coeff> * S."},
    {"bouss", Place::Ends, "the magnitude"},
    {"bouss", Place::Whole, "    is ignored by Tarno."},
    {"bouss", Place::Starts, "    ***** Note: "},
    {"bouss", Place::Whole, "    Examples of usage:"},
    {"bouss", Place::Whole, "      > bouss -14 100      (HOT (high S) fluid will RISE (left); buoyancy coefficient is 100.0)"},
    {"bouss", Place::Whole, "      > bouss +3.2 '3*10'  (HOT (high S) fluid will DESCEND (right); buoyancy coefficient is 30.0)"},
    {"chref", Place::Whole, "  CHREF <u-chng> <v-chng> [<w-chng>]: Adjust the reference frame in which the fluid is moving."},
    {"chref", Place::Starts, "    **** NOTE: This feature has been superceded by the more powerful "},
    {"chref", Place::Within, "gvar_movref"},
    {"chref", Place::Ends, " feature. ****"},
    {"chref", Place::Within, "chref -1.0 0.0 0.0"},
    {"chref", Place::Whole, "    impulsively started cylinder case."},
    {"filt_s_adv", Place::Whole, "  FILT_S_ADV [-u <fn>]: Activate a filter for the advection of a scalar field."},
    {"filt_s_adv", Place::Whole, "    Used to establish a filter kernel that multiplies the RHS of the scalar advection calculation."},
    {"filt_s_adv", Place::Whole, "    When <fn> evaluates to 0, no advection occurs, when <fn> evaluates to 1, the advection is"},
    {"filt_s_adv", Place::Whole, "    unchanged.  If the <fn> is not supplied, a default of <fn> = 1 is used. The <fn> can be"},
    {"filt_s_adv", Place::Whole, "    expressed as a function of x, y, and t. This is only implemented in 2D currently."},
    {"mask", Place::Whole, "  MASK [-a <function> -k <field>]: Applies a user-defined mask function to a specified velocity field."},
    {"mask", Place::Whole, "                                  u_masked = u_original * <function>."},
    {"mask", Place::Whole, "    If no mask function is specified, the default mask is 1.0 (no change to the velocity field)."},
    {"mask", Place::Ends, "e.g."},
    {"mask", Place::Whole, "    \\> mask -k 1 -a 'exp(-(x^2+y^2))'"},
    {"pgrad", Place::Whole, "  PGRAD <dpdx> <dpdy> [<dpdz>]: Impose components of a pressure gradient on the flow."},
    {"pgrad", Place::Ends, "TARNO treats the kinematic static pressure as P_tot ="},
    {"pgrad", Place::Within, "P - dpdx*x"},
    {"quasi2d", Place::Whole, "  QUASI2D <friction_coeff_fn>: Activates a quasi-2D solution by adding a 2D friction term."},
    {"quasi2d", Place::Whole, "                                  - <friction_coeff_fn> u,"},
    {"quasi2d", Place::Ends, "which could be entered as:"},
    {"quasi2d", Place::Whole, "    \\> quasi2d '1.7'"},
    {"quasi2d", Place::Within, "evaluated at the origin"},
    {"quasi2d", Place::Within, "used in Tarno"},
    {"quasi2d", Place::Within, "lambda*dt < 1"},
    {"quasi2d", Place::Starts, "    Note: "},
    {"quasi2d", Place::Within, "<frition_coeff>"},
    {"scalar", Place::Whole, "  SCALAR <operation>: Used to invoke functions relating to transport of a scalar field."},
    {"scalar", Place::Within, "Tarno facilitates the transport of a passive scalar field"},
    {"scalar", Place::Whole, "    If a scalar field is active and PERT is called, a scalar perturbation field is established."},
    {"scalar", Place::Within, "tarno.cfg"},
    {"scalar", Place::Whole, "    The following scalar transport options can be invoked with <operation> values:"},
    {"scalar", Place::Within, "scalar diff <coeff>"},
    {"scalar", Place::Whole, "            Defines the coefficient of diffusion for the scalar field."},
    {"scalar", Place::Whole, "            A larger value will result in more diffusion (smearing) of the scalar field."},
    {"womersley", Place::Whole, "  WOMERSLEY [<options>]: Initialise the Womersley velocity profile."},
    {"womersley", Place::Whole, "    The following options are available:"},
    {"womersley", Place::Ends, "-f <filename>"},
    {"womersley", Place::Ends, "-d <diameter>"},
    {"womersley", Place::Ends, "-u"},
    {"womersley", Place::Ends, "-w <omega>"},
    {"wvel", Place::Whole, "  WVEL: Toggle whether z-component of velocity is computed in 2D (default is OFF)."},
    {"wvel", Place::Whole, "    By default the 2D/axisymmetric solvers only evolve u- and v-components of velocity."},
    {"wvel", Place::Whole, "    If a w-component which does not vary in the z-direction is required (such as for"},
    {"wvel", Place::Whole, "    axisymmetric swirling flows, or a vortex interacting with an axial flow), then a call to"},
    {"wvel", Place::Whole, "    WVEL prior to executing the INIT command will activate the w-velocity field."},
    {"autocorrf", Place::Whole, "  AUTOCORRF [-f <filename> -x <x> <y>]: Return the autocorrelation of each SE/Fourier velocity component at a point."},
    {"autocorrf", Place::Whole, "    AUTOCORRF can only be called after INIT."},
    {"autocorrf", Place::Whole, "    Given a discrete Fourier transform of the spanwise variation of a velocity component Fu, the autocorrelation"},
    {"autocorrf", Place::Whole, "    is computed by taking the product of Fu and its complex conjugate, and then the inverse discrete Fourier"},
    {"autocorrf", Place::Whole, "    transform of this product."},
    {"autocorrf", Place::Whole, "    The following options are available:"},
    {"autocorrf", Place::Within, "-f <filename>"},
    {"autocorrf", Place::Within, "autocorrf.dat"},
    {"autocorrf", Place::Within, "-x <x> <y>"},
    {"energyf", Place::Whole, "  ENERGYF [-f <filename>]: Compute norms of energy in each Fourier mode in an SE/Fourier 3D simulation."},
    {"energyf", Place::Starts, "    The energy norm ("},
    {"energyf", Place::Ends, ") in each"},
    {"energyf", Place::Whole, "    Fourier mode of a 3D spectral-element/Fourier computation is calculated, and output to a default"},
    {"energyf", Place::Starts, "    filename "},
    {"energyf", Place::Within, "energyf.dat"},
    {"energyf", Place::Within, ", or if provided, to the optional filename "},
    {"energyf", Place::Within, "<filename>"},
    {"fourier", Place::Starts, "  FOURIER "},
    {"fourier", Place::Ends, ": Initialise a spectral-element/Fourier 3D computation."},
    {"fourier", Place::Ends, "The following options are available"},
    {"fourier", Place::Ends, "-k <Nmodes>"},
    {"fourier", Place::Starts, "              NOTES: 1) This option can be used in place of the clunky "},
    {"fourier", Place::Ends, " option."},
    {"fourier", Place::Ends, "2) The threads solve whole modes, so the number of Fourier modes should"},
    {"fourier", Place::Ends, "be a whole multiple of the number of threads used in a simulation."},
    {"fourier", Place::Ends, "1, 2, 4, 8 or 16 threads in a parallel computation."},
    {"fourier", Place::Ends, "parallel computation."},
    {"fourier", Place::Ends, "(this provides a"},
    {"fourier", Place::Ends, "minimal level of antialiasing by default."},
    {"fourier", Place::Ends, "-span <span>"},
    {"fourier", Place::Ends, "The positive floating point value supplied as <span> specifies the out-of-plane"},
    {"fourier", Place::Ends, "-mode <mode>"},
    {"fourier", Place::Ends, "The mode number relates to the span by <span> = 2*pi/<mode>."},
    {"fourier", Place::Ends, "-f <filter_dist>"},
    {"fourier", Place::Within, "(use AXI)"},
    {"fourier", Place::Within, "vanishinly small"},
    {"fourier", Place::Within, "extablished"},
    {"fourier", Place::Ends, "varying from 100% at r=0 to 0% at a radial distance <filter_dist>."},
    {"fourier", Place::Ends, "Apply two-thirds rule for anti-aliasing in Fourier space."},
    {"fourier", Place::Within, "a span of 2*pi"},
    {"fourier", Place::Whole, "    Users must call INIT after a call to FOURIER, to prepare for time integration."},
    {"int", Place::Whole, "  INT [-f <filename> -k <field> -u <function>]: Integrates a user-specified function over the computational domain."},
    {"int", Place::Ends, "Available variables are:"},
    {"int", Place::Whole, "        t, x, y, z, u, v, w, p, RKV, dudx, dudy, dudz, dvdx, dvdy, dvdz,"},
    {"int", Place::Whole, "        dwdx, dwdy, dwdz, and any user-specified variables defined during configuration."},
    {"int", Place::Whole, "    The values of all variables are determined at the current time."},
    {"int", Place::Whole, "    The following options are available:"},
    {"int", Place::Within, "-k <field>"},
    {"int", Place::Within, "(i.e., 1, 2, ... , Nfloq_modes,"},
    {"int", Place::Within, "<field> = 0"},
    {"int", Place::Within, "-f <filename>"},
    {"int", Place::Within, "integral.dat"},
    {"int", Place::Within, "-u <function>"},
    {"int", Place::Whole, "              Used to specify the function to be integrated. The default is <function> = '0'."},
    {"intf", Place::Whole, "  INTF [-f <filename> -u <function>]: Integrates a user-specified function over Fourier modes in an SE-F 3D computation."},
    {"intf", Place::Whole, "    Available variables are:"},
    {"intf", Place::Whole, "    The values of all variables are determined at the current time."},
    {"intf", Place::Whole, "    The following options are available:"},
    {"intf", Place::Within, "-f <filename>"},
    {"intf", Place::Within, "integralf.dat"},
    {"intf", Place::Within, "-u <function>"},
    {"intf", Place::Whole, "              Used to specify the function to be integrated. The default is <function> = '0'."},
    {"l2", Place::Whole, "  L2 [-f <filename> -k <field>]: Compute L_2 norm (integral of ||u||^2 throughout domain)."},
    {"l2", Place::Ends, "The integrand is thus defined as"},
    {"l2", Place::Whole, "                                    ||u||^2 = u^2 + v^2 + w^2."},
    {"l2", Place::Whole, "    The following options are available:"},
    {"l2", Place::Within, "-k <field>"},
    {"l2", Place::Within, "(i.e., 1, 2, ... , Nfloq_modes,"},
    {"l2", Place::Within, "<field> = 0"},
    {"l2", Place::Within, "-f <filename>"},
    {"l2", Place::Within, "l2norm.dat"},
    {"rand", Place::Whole, "  RAND [-l <level> -k <mode>]: Add a random perturbation to a 3D spectral-element/Fourier computation."},
    {"rand", Place::Within, "white noise"},
    {"rand", Place::Within, "magintude"},
    {"rand", Place::Whole, "    By default, this level is 1e-4."},
    {"rand", Place::Starts, "    By default, all modes are randomised."},
    {"rand", Place::Whole, "    The fundamental mode is <mode>=0, and positive integers 1, 2, 3, etc. denote the 1st, 2nd, 3rd, etc. Fourier modes."},
    {"samplef", Place::Whole, "  SAMPLEF [-f <filename> -x <x> <y>]: Return the Fourier coefficients of the velocity field at a point."},
    {"samplef", Place::Whole, "    SAMPLEF can only be called after INIT."},
    {"samplef", Place::Within, "-f <filename>"},
    {"samplef", Place::Starts, "              values to. If omitted, the default filename is "},
    {"samplef", Place::Within, "samplef.dat"},
    {"samplef", Place::Within, "-x <x> <y>"},
    {"arnoldi", Place::Whole, "  ARNOLDI <Neigs> <Nits> [<file_prefix> <tol_exp>]:"},
    {"arnoldi", Place::Whole, "        Perform an Arnoldi iteration of global linear three-dimensional stability analysis."},
    {"arnoldi", Place::Within, "The relation <Nits> >= 2 + <Neigs> must be satisfied"},
    {"arnoldi", Place::Within, "<file_prefix>"},
    {"arnoldi", Place::Whole, "     - The optional integer specifies the exponent of the convergence criterion (default = -7)"},
    {"arnoldi", Place::Within, "<tol_exp>"},
    {"lsa", Place::Whole, "  LSA [options]: Find leading eigenmodes of a linear time integration operator."},
    {"lsa", Place::Whole, "    *****"},
    {"lsa", Place::Whole, "    ***** Note: This is a driver routine. It automatically executes a loop, calls the Arnoldi"},
    {"lsa", Place::Whole, "    *****       command, and conducts the required time integration."},
    {"lsa", Place::Whole, "    The following options are available:"},
    {"lsa", Place::Whole, "        -prefix <string>"},
    {"lsa", Place::Whole, "        -nev <integer>"},
    {"lsa", Place::Whole, "              [The default value is 1, and the minimum allowable value is 1]."},
    {"lsa", Place::Whole, "        -ncv <integer>"},
    {"lsa", Place::Whole, "              [The default value is 6, and the minimum allowable value is (nev+2)]."},
    {"lsa", Place::Whole, "        -tol <integer>"},
    {"lsa", Place::Within, "(i.e., 10^<integer>)"},
    {"lsa", Place::Whole, "              [The default value is -7, corresponding to 1e-7]."},
    {"lsa", Place::Whole, "        -Nsteps <integer>"},
    {"lsa", Place::Whole, "              The time interval tau is calculated as dt*Nsteps."},
    {"lsa", Place::Whole, "              [The default value is 1000, and the minimum allowable value is 1]."},
    {"svd", Place::Whole, "  SVD [options]: Find leading singular value and right singular vector of a linear time"},
    {"svd", Place::Whole, "                 integration operator."},
    {"svd", Place::Whole, "    The following options are available:"},
    {"svd", Place::Ends, "-save"},
    {"svd", Place::Ends, "-tecp"},
    {"svd", Place::Whole, "        -fields [u] [v] [w] [s]"},
    {"svd", Place::Within, "u^2+v^2+w^2"},
    {"svd", Place::Within, "-fields u"},
    {"svd", Place::Within, "-fields s"},
    {"svd", Place::Whole, "        -prefix <string>"},
    {"svd", Place::Whole, "        -nev <integer>"},
    {"svd", Place::Whole, "        -ncv <integer>"},
    {"svd", Place::Whole, "        -Nsteps <integer>"},
    {"svd", Place::Ends, "The time interval tau is calculated as dt*Nsteps."},
    {"svd", Place::Whole, "        -save"},
    {"svd", Place::Whole, "        -tecp"},
    {"svd", Place::Whole, "        -times <integer> <real> <real>"},
    {"svd", Place::Whole, "        -tol <integer>"},
    {"svd", Place::Within, "(i.e., 10^<integer>)"},
    {"svd", Place::Whole, "        -vizmat"},
    {"tg", Place::Whole, "  TG [options]: Driver routine for transient growth analysis."},
    {"tg", Place::Ends, "-prefix <string>"},
    {"transgrowth", Place::Whole, "  TRANSGROWTH <num_steps>: Perform forward and adjoint time integration for transient growth stability analysis."},
    {"pert", Place::Whole, "  PERT <m1> [<m2>...<mNfloq_modes>]: Establishes perturbation fields for stability analysis."},
    {"pert", Place::Within, "L = 2*pi/m"},
    {"reconload", Place::Whole, "  RECONLOAD [-f <filename> -i <scheme> -p -t <tau>]: Load velocity fields from a data file saved using RECONSTORE."},
    {"reconload", Place::Within, "directs Tarno to reconstruct the velocity field from these"},
    {"reconload", Place::Within, "-i fourier"},
    {"reconload", Place::Within, "-i akima"},
    {"reconload", Place::Within, "must be the period of the base flow"},
    {"reconload", Place::Within, "0 < t < tau"},
    {"reconload", Place::Whole, "    RECONLOAD should be called after INIT, and before time stepping commences."},
    {"reconload", Place::Whole, "    See also: RECONSTORE."},
    {"reconstore", Place::Whole, "  RECONSTORE [-n <Nfields> -f <filename>]: Stores velocity fields for later reconstruction by interpolation."},
    {"reconstore", Place::Within, "<Nfields>=1"},
    {"reconstore", Place::Within, "reconstore.dat"},
    {"reconstore", Place::Whole, "    See also: RECONLOAD."},
    {"rotate", Place::Whole, "  ROTATE <x> <y> <omega>: Specify a rotating frame of reference for stability analysis on a frozen base flow."},
    {"rotate", Place::Whole, "    ROTATE makes the following corrections to the calculation of the perturbation field:"},
    {"rotate", Place::Within, "(-2 <omega> cross <v_rotating>)"},
    {"stab", Place::Whole, "  STAB [<filename>]: Calculate Floquet multipliers for each linear instability mode."},
    {"stab", Place::Within, "<filename>"},
    {"stab", Place::Within, "floq_mult.dat"},
    {"tec_floq", Place::Whole, "  TEC_FLOQ [-f <filename> -n <num_floq_planes> -k <Floquet_mode> -s -a <scale_factor> -t]:"},
    {"tec_floq", Place::Whole, "  Generate 3D vorticity plot of Floquet mode for Tecplot."},
    {"tec_floq", Place::Whole, "    The following options are available:"},
    {"tec_floq", Place::Within, "-a <scale_factor>"},
    {"tec_floq", Place::Ends, "-cylindrical"},
    {"tec_floq", Place::Within, "(U_z, U_r, U_theta)"},
    {"tec_floq", Place::Ends, "-cartesian"},
    {"tec_floq", Place::Within, "(U, V, W)"},
    {"tec_floq", Place::Within, "-f <filename>"},
    {"tec_floq", Place::Within, "tec_floq3d.plt"},
    {"tec_floq", Place::Within, "-k <Floquet_mode>"},
    {"tec_floq", Place::Within, "-n <num_floq_planes>"},
    {"load", Place::Whole, "  LOAD [-f <filename> -k <floq_mode> -a <scale_factor> -m -r -old]: Load flow field vectors from file."},
    {"load", Place::Ends, "t, dt, RKV"},
    {"load", Place::Within, "Nelem & Nqdpts"},
    {"load", Place::Whole, "    Updates 12/05/2008:"},
    {"load", Place::Within, "pre-4 November 2006 file format"},
    {"load", Place::Ends, "either 2D or 3D SE/Fourier data may be input."},
    {"load", Place::Whole, "    The following options are available:"},
    {"load", Place::Ends, "-a <scale_factor>"},
    {"load", Place::Within, "(default = 1.0)"},
    {"load", Place::Within, "-k <floq_mode>"},
    {"load", Place::Within, "(i.e., 1, 2, ... , Nfloq_modes,"},
    {"load", Place::Within, "<floq_mode> = 0"},
    {"load", Place::Within, "-f <filename>"},
    {"load", Place::Within, "ff_in.dat"},
    {"load", Place::Ends, "-r"},
    {"meshpts", Place::Whole, "  MESHPTS [-f <filename>]: Save mesh coordinates to a text file."},
    {"meshpts", Place::Within, "meshpts.dat"},
    {"save", Place::Whole, "  SAVE [-f <filename> -k <floq_mode> -m -old -s]: Save flow field vectors to file."},
    {"save", Place::Within, "t, dt, RKV"},
    {"save", Place::Within, "ff_out.dat"},
    {"save", Place::Whole, "    The following options are available:"},
    {"save", Place::Within, "-f <filename>"},
    {"save", Place::Ends, "-qalt"},
    {"save", Place::Within, "(2D and perturbation fields only)"},
    {"save", Place::Within, "***** Note:"},
    {"save", Place::Within, "-k <floq_mode>"},
    {"save", Place::Within, "(i.e., 1, 2, ..., Nfloq_modes,"},
    {"save", Place::Within, "<floq_mode> = 0"},
    {"tecp", Place::Whole, "  TECP [options - see below]: Dump out Tecplot binary data file."},
    {"tecp", Place::Within, "tec_mesh.plt"},
    {"tecp", Place::Within, "tec_out.plt"},
    {"tecp", Place::Whole, "    The following options are available:"},
    {"tecp", Place::Ends, "-cartesian"},
    {"tecp", Place::Within, "(U, V, W)"},
    {"tecp", Place::Ends, "-cylindrical"},
    {"tecp", Place::Within, "(U_z, U_r, U_theta)"},
    {"tecp", Place::Ends, "-f <filename>"},
    {"tecp", Place::Ends, "-k <Floquet_mode>"},
    {"tecp", Place::Ends, "<Floquet_mode>"},
    {"tecp", Place::Ends, "-m <mode_num>"},
    {"tecp", Place::Ends, "<mode_num>"},
    {"tecp", Place::Ends, "-n <plot_interp_pts>"},
    {"tecp", Place::Ends, "a) 2D quadrilateral or 3D hexahedral simulations:"},
    {"tecp", Place::Ends, "<plot_interp_pts>"},
    {"tecp", Place::Ends, "b) 3D spectral-element/Fourier simulations:"},
    {"tecp", Place::Ends, "-nozero"},
    {"tecp", Place::Ends, "Note that the fundamental mode is removed AFTER all fields have been calculated."},
    {"tecp", Place::Ends, "-s"},
    {"tecp", Place::Ends, "-t"},
    {"tecp", Place::Ends, "-u"},
    {"tecp", Place::Within, "t, x, y, z, u, v, w, p, SR"},
    {"tecp", Place::Ends, "-vars [<varlist>]"},
    {"tecp", Place::Within, "<varlist>"},
    {"tecp", Place::Ends, "Velocity components,"},
    {"tecp", Place::Ends, "Pressure,"},
    {"tecp", Place::Ends, "Vorticity components,"},
    {"tecp", Place::Ends, "Spatial velocity graduents (du/dx, dw/dy, dv/dz, etc.),"},
    {"tecp", Place::Ends, "Strain rate magnitude (leading eigenvalue of strain tensor,"},
    {"tecp", Place::Ends, "2nd eigenvalue of tensor of velocity gradients"},
    {"tecp", Place::Ends, "to identify vortex structures."},
    {"tecp", Place::Ends, "Streamfunction (2D simulations only). It is 0 at the first vertex"},
    {"vismat", Place::Whole, "  VISMAT: Output images showing the structure of the global matrices being solved."},
    {"vismat", Place::Within, "only the upper diagonal may be visible"},
    {"flowrate", Place::Whole, "  FLOWRATE [<filename>]: Output flow rate through each boundary."},
    {"flowrate", Place::Starts, "    The flow rates through each boundary are calculated, and are output to a file called "},
    {"flowrate", Place::Within, "<filename>"},
    {"flowrate", Place::Starts, "    If <filename> is not specified, flowrates are written to the default "},
    {"flowrate", Place::Within, "flowrate.dat"},
    {"flux", Place::Whole, "  FLUX [-s] [-vel] [-f <filename>]: Output the flux through each boundary."},
    {"flux", Place::Within, "flux_scalar.dat"},
    // FLUX in a run without the scalar is refused with an error line: the help says so.
    {"flux", Place::Starts, "    is active); in a run without the scalar the command is refused with an error line"},
    {"flux", Place::Whole, "    \"-vel\" (velocity fluxes) with a warning; either way it writes nothing."},
    {"forces", Place::Whole, "  FORCES <boundary> [<filename>]: Calculate global forces imparted on boundary <boundary>."},
    {"forces", Place::Starts, "    Calculates the global forces imparted on the boundary numbered <boundary> in the "},
    {"forces", Place::Within, "tarno.cfg"},
    {"forces", Place::Ends, " file."},
    {"forces", Place::Starts, "    These forces are output to a file <filename> (default is "},
    {"forces", Place::Within, "forces.dat"},
    {"forces", Place::Ends, "), which is appended"},
    {"forces", Place::Whole, "    if it already exists. If no boundary number is given, no calculations or output are performed."},
    {"forces", Place::Within, "Fp_x, Fvisc_x, Ftotal_x, Fp_y, Fvisc_y, Ftotal_y"},
    {"getminmax", Place::Whole, "  GETMINMAX [-f <filename> -p <function> -c <cutoff> -e -k <field>]: Find location and values of"},
    {"getminmax", Place::Whole, "    minima and maxima of a user-specified scalar field."},
    {"getminmax", Place::Whole, "        t, x, y, z, u, v, w, p, RKV, dudx, dudy, dudz, dvdx, dvdy, dvdz,"},
    {"getminmax", Place::Whole, "        dwdx, dwdy, dwdz, and any user-specified variables defined during configuration."},
    {"getminmax", Place::Within, "minmax.dat"},
    {"getminmax", Place::Whole, "    The following options are available:"},
    {"getminmax", Place::Whole, "        -f <filename>"},
    {"getminmax", Place::Whole, "        -k <field>"},
    {"getminmax", Place::Within, "<field> = 0"},
    {"getminmax", Place::Whole, "        -p <function>"},
    {"getminmax", Place::Within, "dv/dx-du/dy"},
    {"getminmax", Place::Whole, "        -c <cutoff>"},
    {"getminmax", Place::Within, "|curvature|^2 = 0.0"},
    {"getminmax", Place::Whole, "        -x <level> <tol>"},
    {"getminmax", Place::Within, "<level>-<tol>"},
    {"getminmax", Place::Within, "<level>+<tol>"},
    {"getminmax", Place::Within, "<level> = 0.0"},
    {"getminmax", Place::Within, "<tol> = 0.0"},
    {"getminmax", Place::Whole, "        -e"},
    {"moments", Place::Whole, "  MOMENTS [-f <filename> -x <x> <y> -b <bndry_num>]: Calc. moments about a boundary."},
    {"moments", Place::Whole, "    ***** Note: The resulting moments are counter-clockwise positive. *****"},
    {"moments", Place::Whole, "    The following options are available:"},
    {"moments", Place::Whole, "        -f <filename>"},
    {"moments", Place::Within, "moments.dat"},
    {"moments", Place::Whole, "        -x <x> <y>"},
    {"moments", Place::Whole, "        -b <bndry_num>"},
    {"moments", Place::Within, "tarno.cfg"},
    {"monitor", Place::Starts, "  MONITOR <filename> "},
    {"monitor", Place::Ends, ": Monitor time history at a point on the mesh."},
    {"monitor", Place::Whole, "    associated with them. Thus multiple data sets can be achieved from a single TARNO session."},
    {"monitor", Place::Starts, "    NOTES: "},
    {"monitor", Place::Within, "created by INIT"},
    {"monitor", Place::Within, "without a new INIT"},
    {"sample", Place::Whole, "  SAMPLE [-f <filename> -k <field> -x <x> <y> <z>]: Get flow parameters at a physical location within the computational domain."},
    {"sample", Place::Whole, "    The following options are available:"},
    {"sample", Place::Whole, "        -f <filename>"},
    {"sample", Place::Within, "sample.dat"},
    {"sample", Place::Whole, "        -k <field>"},
    {"sample", Place::Within, "<field> = 0"},
    {"sample", Place::Whole, "        -x <x> <y> [<z>]"},
    {"track", Place::Whole, "  TRACK <operation>: Used to invoke functions relating to passive tracer particle tracking."},
    {"track", Place::Whole, "    Several particle tracking options can be invoked with <operation> values:"},
    {"track", Place::Within, "track steps [<Ntrack_steps>]"},
    {"track", Place::Within, "<Ntrack_steps> = 10"},
    {"track", Place::Within, "track inject_steps <Ninject_steps>"},
    {"track", Place::Whole, "            value is <Ntrack_steps> = 5."},
    {"track", Place::Within, "track inject"},
    {"track", Place::Within, "track_pts"},
    {"track", Place::Within, "track inject_off"},
    {"track", Place::Within, "track load [-f <filename>]"},
    {"track", Place::Within, "restart_ptcls.dat"},
    {"track", Place::Within, "track load"},
    {"track", Place::Within, "track seed [<density>]"},
    {"track", Place::Within, "track sample [<filename>]"},
    {"track", Place::Within, "track_sample.dat"},
    {"track", Place::Within, "track save [-f <filename> -s]"},
    {"track", Place::Whole, "            *** Note: As of 8 July 2011, this call saves a binary restart file for particles ***"},
    {"track", Place::Within, "track saveold [<filename>]"},
    {"track", Place::Starts, "            *** This function was formerly invoked by calling "},
    {"track", Place::Within, "track save"},
    {"track", Place::Ends, " prior to 8 July 2011 ***"},
    {"track", Place::Within, "track_out.dat"},
    {"track", Place::Within, "track diff <Sc>"},
    {"track", Place::Within, "track tecp [-f <filename> -ascii -s]"},
    {"track", Place::Within, "tecp_ptcls.plt"},
    {"track", Place::Within, "tecp_ptcls.dat"},
    {"track", Place::Within, "track tecp"},
};

// For each row some line of the key's text has to fit; which line, and how many fit, is left open.
// One line may therefore serve several rows: "1, 2, 4, 8 or 16 threads in a parallel computation."
// also satisfies the row asking for an end of "parallel computation."
TEST(HelpTexts, QuotedLinesAndPiecesStandVerbatim) {
    // Keeps each text after its first use. The table has many rows per key, and a call of
    // help_text redirects the standard output and goes through a temporary file, so fetching the
    // text anew for each row would repeat that work for nothing.
    std::map<std::string, std::vector<std::string>> texts;
    for (const auto& q : QUOTED) {
        // The rows of one key need not stand together: the text is found again by its key wherever
        // the next row for it appears.
        auto it = texts.find(q.key);
        if (it == texts.end()) it = texts.emplace(q.key, help_text(q.key)).first;
        const std::string piece = q.text;
        // Starts as false for each row, and the loop is left as soon as it turns true. A text with
        // no lines would leave it false and fail the row.
        bool ok = false;
        for (const std::string& line : it->second) {
            // Each value of Place has its case and there is no default branch, so a value added to
            // the enum needs a case here; without one, ok would keep its old value of false and
            // such rows would fail.
            switch (q.place) {
            // The strictest form: a blank more or less at either end of the line makes it fail.
            case Place::Whole: ok = line == piece; break;
            // Searching backwards from position 0 examines the beginning of the line and nothing
            // else, unlike find, which would go on through the rest.
            case Place::Starts: ok = line.rfind(piece, 0) == 0; break;
            case Place::Ends:
                // The length has to be checked first. The sizes are unsigned, so for a line of 3
                // characters and a piece of 8 the difference would wrap round to a huge position,
                // and compare would throw out_of_range. For "        -r" and the piece "-r" the
                // position is 10 - 2 = 8.
                ok = line.size() >= piece.size() &&
                     line.compare(line.size() - piece.size(), piece.size(), piece) == 0;
                break;
            // The loosest form: the piece may also stand at the start or the end of the line, or
            // be the whole of it.
            case Place::Within: ok = line.find(piece) != std::string::npos; break;
            }
            // The break statements inside the switch leave just the switch, so the loop needs this
            // one of its own. Without it the next line would overwrite ok, and the result would be
            // that of the text's last line.
            if (ok) break;
        }
        // EXPECT and not ASSERT, so one run reports every row that fails. The piece is quoted in
        // the message to show blanks at its ends.
        EXPECT_TRUE(ok) << q.key << " has no line with \"" << piece << "\"";
    }
}

// TG and SVD repeat lines of LSA; the lines of every text are the golden
// files'.
TEST(HelpTexts, TextsThatRepeatLinesOfOthers) {
    // Compares the texts with each other at fixed indices, so a line inserted into or removed from
    // one of them shifts the rest and fails here. A sentence the texts have in common has to be
    // changed in each of them.
    const auto lsa = help_text("lsa");
    const auto tg = help_text("tg");
    // The loop below reaches index 28, which takes 29 lines in both texts. Without these two
    // checks a shortened text would be read past its end.
    ASSERT_GE(lsa.size(), 29u);
    ASSERT_GE(tg.size(), 29u);
    // This line looks empty but consists of four blanks. It is pinned in both texts because an
    // editor that strips trailing blanks would turn it into an empty string; the layout test
    // counts the two kinds separately.
    EXPECT_EQ(lsa[8], "    ");
    EXPECT_EQ(tg[8], "    ");
    // TG repeats lines 2 to 29 of LSA except the description and the prefix option.
    for (size_t i = 1; i < 29; ++i) {
        // i counts from 0, so the skipped lines are 6 to 8, 12 and 14 of the text as printed. Of
        // the 28 indices from 1 to 28, five are left out and 23 are compared. Index 0 is outside
        // the loop because it names the command.
        if ((i >= 5 && i <= 7) || i == 11 || i == 13) continue;
        // The message gives i + 1, the line's number as a reader would count it in the help text.
        EXPECT_EQ(tg[i], lsa[i]) << "line " << i + 1;
    }
    const auto svd = help_text("svd");
    // Covers index 5, the highest that the loop below reads from this text.
    ASSERT_GE(svd.size(), 6u);
    // Shifted by one because the heading of SVD takes two lines and that of LSA one: svd[2] to
    // svd[5] are lsa[1] to lsa[4].
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(svd[2 + i], lsa[1 + i]);
    // Unlike LSA and TG, this text has no line of four blanks. The layout test says the same by
    // having no entry for "svd" in its expected map.
    for (const auto& l : svd) EXPECT_NE(l, "    ");
}

// The drawing of the element numbering depends on its columns, so its size and place are fixed
// here. All indices count from the first line of the text; the console test finds the same lines
// four further down, behind the prompt and the header.
TEST(HelpTexts, MeshesDrawingIsElevenLinesOfSixtyEightCharacters) {
    const auto meshes = help_text("meshes");
    // The drawing takes up indices 24 to 34, so 35 lines are needed before any of them may be
    // read.
    ASSERT_GE(meshes.size(), 35u);
    // Six blanks and 43 hyphens: the rule that opens the description of the file format. The same
    // rule closes it at index 17, which leaves the twelve lines from index 5 to 16 for the format
    // itself.
    EXPECT_EQ(meshes[4], "      " + std::string(43, '-'));
    EXPECT_EQ(meshes[17], meshes[4]);
    // The drawing opens with a line of 68 blanks and not with an empty one. It looks the same on
    // the screen, but it is what the layout test counts as its single blank line of 68 characters.
    EXPECT_EQ(meshes[24], std::string(68, ' '));
    int ends_in_blank = 0;
    std::string drawing;
    for (size_t i = 24; i < 35; ++i) {
        // Each line is padded with blanks to the full width. Stripping the trailing blanks of the
        // help source would break this check even though the picture would look unchanged.
        EXPECT_EQ(meshes[i].size(), 68u) << "line " << i + 1;
        // Counts the lines that show something and are then filled up with blanks. The second
        // condition leaves out lines that are blank throughout, which would otherwise be counted
        // as padded.
        if (meshes[i].back() == ' ' && meshes[i].find_first_not_of(' ') != std::string::npos) ++ends_in_blank;
        // The line end between the rows keeps a label from being found across two of them, for
        // example an N at the end of one row and a 1 at the start of the next.
        drawing += meshes[i] + "\n";
    }
    // Of the eleven lines one is blank throughout and one has a visible character in its last
    // column, which leaves nine. The layout test expects the same nine under "meshes" in its map
    // of lines with trailing blanks.
    EXPECT_EQ(ends_in_blank, 9);
    for (const char* label : {"2D:", "3D:", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8",
                              "B1", "B2", "B3", "B4", "B5", "B6"})
        EXPECT_NE(drawing.find(label), std::string::npos) << label;
    // The text closes with an empty line, which is also the single empty line the layout test
    // allows it.
    EXPECT_EQ(meshes.back(), "");
}

// Layout over all 80 texts: blank lines, trailing blanks, line lengths and
// option entries as the help texts are laid out.
TEST(HelpTexts, LayoutCountsOverAllTexts) {
    // A fingerprint of the layout over the distinct texts. An intended change of a help text can
    // move several of these numbers at once; besides its golden file, the counts and maps at the
    // end of this test then have to be brought into line.
    const auto texts = all_texts();
    ASSERT_EQ(texts.size(), 80u);
    // The number of such lines per key. operator[] creates an entry at its first use, so a text
    // without such a line has no entry at all. The comparison with an expected map therefore fails
    // for a new key as well as for a changed count.
    std::map<std::string, int> empty_lines, four_blank_lines, trailing_blank_lines;
    int blank68 = 0, name_over_105 = 0, body_over_105 = 0, option_entries = 0;
    // Two maxima: longest runs over all lines, longest_body leaves out the first line of each
    // text, the one that names the command and its arguments.
    size_t longest = 0, longest_body = 0;
    std::string longest_key;
    std::vector<std::string> end_empty;
    for (const auto& [key, lines] : texts) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            // True for an empty line too, since there is no character other than a blank in it. A
            // line holding a tab does not count as blank here; tabs are caught by a check of their
            // own below.
            const bool blank = l.find_first_not_of(' ') == std::string::npos;
            // Sorts the blank lines into the three permitted kinds: empty, four blanks and 68
            // blanks. Another width, say five blanks, fails in the last branch. For a line with
            // visible text none of the four conditions holds and the chain does nothing.
            if (l.empty()) ++empty_lines[key];
            else if (l == "    ") ++four_blank_lines[key];
            else if (l == std::string(68, ' ')) ++blank68;
            else if (blank) ADD_FAILURE() << key << " line " << i + 1 << " has another blank form";
            // Testing blank first also protects back(), which must not be called on an empty
            // string. Lines made of nothing but blanks have been counted above and are not counted
            // again here.
            if (!blank && l.back() == ' ') ++trailing_blank_lines[key];
            // The conditional expression yields one of the two counters itself, not a copy, so the
            // increment reaches it. A line of exactly 105 characters is not counted; one of 106
            // is.
            if (l.size() > 105) (i == 0 ? name_over_105 : body_over_105)++;
            if (l.size() > longest) { longest = l.size(); longest_key = key + " line " + std::to_string(i + 1); }
            if (i > 0) longest_body = std::max(longest_body, l.size());
            // Eight blanks and a hyphen mark an entry in a list of options, such as "        -f
            // <filename>". The rules in the text of "meshes" have their first hyphen behind six
            // blanks and one in "arnoldi" stands behind five, so neither is counted.
            if (l.rfind("        -", 0) == 0) ++option_entries;
            // The columns in the texts are made with blanks; a tab would be shown with a width
            // that depends on the terminal.
            EXPECT_EQ(l.find('\t'), std::string::npos) << key;
            // Together with the next check this demands an indentation of exactly two blanks for
            // the line that names the command: two blanks at the start, and something else as the
            // third character.
            if (i == 0) { EXPECT_EQ(l.rfind("  ", 0), 0u) << key; }
            if (i == 0) { EXPECT_NE(l[2], ' ') << key; }
        }
        // Collected in alphabetical order of the keys, which is why the expected list below can be
        // compared as a plain vector.
        if (lines.back().empty()) end_empty.push_back(key);
    }
    // Texts without an empty line are absent from this map. For "meshes" the one empty line is the
    // closing one, and in "gvar_re" and "mask" one of those counted stands at the end as well.
    const std::map<std::string, int> expected_empty = {{"chref", 2}, {"config", 10}, {"gvar_re", 2}, {"l2", 2},
                                                       {"mask", 3}, {"meshes", 1}, {"set", 1}};
    EXPECT_EQ(empty_lines, expected_empty);
    // Lines of four blanks that look empty. The ones under "lsa" and "tg" are at index 8, as the
    // test on repeated lines shows. If blanks were stripped from the texts, these entries would
    // move to the map above.
    const std::map<std::string, int> expected_four = {{"gvar_lorenz", 4}, {"lsa", 1}, {"quasi2d", 6}, {"tg", 1}};
    EXPECT_EQ(four_blank_lines, expected_four);
    // The first line of the drawing in "meshes"; no other text has such a line.
    EXPECT_EQ(blank68, 1);
    // Visible lines with a blank at the end, 13 in total. The one in "chref" ends in a comma and a
    // blank, and that in "config" breaks off after "identical elements on pair "; the nine of
    // "meshes" are the padding of its drawing.
    const std::map<std::string, int> expected_trailing = {{"bouss", 1}, {"chref", 1}, {"config", 1},
                                                          {"meshes", 9}, {"tec_floq", 1}};
    EXPECT_EQ(trailing_blank_lines, expected_trailing);
    // A subset of the keys in the map of empty lines: "chref", "config", "l2" and "set" have empty
    // lines too, but not as their last.
    EXPECT_EQ(end_empty, (std::vector<std::string>{"gvar_re", "mask", "meshes"}));
    EXPECT_EQ(longest, 127u);
    // The place of the 127 characters: the line naming SAMPLE with its options and its
    // description. Shortening it moves both this value and the one above to the next longest line.
    EXPECT_EQ(longest_key, "sample line 1");
    // Smaller than the overall maximum, as the longest line of all is one that names a command.
    EXPECT_EQ(longest_body, 119u);
    // Lines of more than 105 characters: 11 of the 80 that name a command, and 24 in the bodies,
    // 35 in total.
    EXPECT_EQ(name_over_105, 11);
    EXPECT_EQ(body_over_105, 24);
    // Adding or removing an option in one of the lists changes this count, provided the entry
    // starts in the same column as the others.
    EXPECT_EQ(option_entries, 85);
}

// The texts that describe what the system does where its behaviour is fixed
// elsewhere: defaults, file names and the treatment of options.
TEST(HelpTexts, TextsStateWhatTheSystemDoes) {
    // A key and a piece that has to stand somewhere on one line of its text. There is no Place
    // here because the wording matters and not its position; a statement that runs over two lines
    // can be quoted just up to the line break.
    struct Claim { const char* key; const char* piece; };
    // These pieces are compared with the help texts alone, not with the program's behaviour. Some
    // of the statements, such as the defaults in "config" and the unchanged maximum of "iterate",
    // are also held against a running session by the HelpAgrees tests, which search for the same
    // wording.
    const Claim claims[] = {
        {"config", "                       default = 100.0)"},
        {"config", "          gvar_dt  --> Time step for time integration (default = 0.01)"},
        {"config", "          gvar_N   --> Number of nodes per element side (default = 5)"},
        {"config", "           3 --> Outlet boundary"},
        {"gvar_re", "configuration reader does not accept it"},
        {"gvar_kink", "stored as given"},
        {"gvar_scalar_diff", "same backwards-multistep scheme"},
        {"iterate", "left unchanged (1 until set with -n)"},
        {"stopcrit", "a LOOP is not repeated"},
        {"axirotate", "no centripetal term"},
        {"scalar", "Zero (pure advection) and positive values are accepted"},
        {"womersley", "\"womersley_pgrad_coeffs.dat\""},
        {"fourier", "  FOURIER <options>: "},
        {"fourier", "the zero mode included"},
        {"energyf", "squared moduli"},
        {"int", "\"sr\""},
        {"intf", "\"s\""},
        {"arnoldi", "<file_prefix>fieldNN_save_eigXXXX.dat"},
        {"arnoldi", "<file_prefix>fieldNN_arnoldi_restart.dat"},
        {"svd", "<prefix>fieldNN_eigenvalues.dat"},
        {"svd", "<prefix>fieldNN_sqr_singular_values.dat"},
        {"stab", "current solution time t"},
        {"tec_floq", "each perturbation field has its own number"},
        {"save", "Nelem, N and Nplanes"},
        {"save", "kept separately"},
        {"tecp", "kept separately"},
        {"load", "chosen by \"-k\""},
        {"tecp", "limited to half the"},
        {"vismat", "no image file is written"},
        {"moments", "[The default is 1"},
        {"moments", "torque about the symmetry axis"},
        {"moments", "over the whole circumference"},
        {"monitor", "  MONITOR <filename> <x> <y> [<z>]: "},
        {"monitor", "includes the imposed mean gradient"},
        {"monitor", "the flow at the node's (x, y) and at that position"},
        {"sample", "includes the imposed mean gradient"},
        {"sample", "WVEL the line also holds w"},
        {"sample", "s and its three derivatives follow p"},
        {"track", "current value is"},
        {"track", "once every <Ninject_steps>"},
        {"track", "the particle number and the x, y, [z]"},
        {"track", "dt*<Ntrack_steps>/Sc"},
    };
    // The text is fetched anew for each claim, and the range-based for keeps the returned vector
    // alive until the inner loop is done.
    for (const auto& c : claims) {
        bool found = false;
        // Once found is true the search is no longer carried out, though the loop still runs over
        // the remaining lines. The piece has to lie within one line, as the lines are searched one
        // by one.
        for (const auto& l : help_text(c.key)) found = found || l.find(c.piece) != std::string::npos;
        EXPECT_TRUE(found) << c.key << " has no line with \"" << c.piece << "\"";
    }
    // Claims the system does not bear out are gone.
    const std::vector<std::pair<const char*, const char*>> gone = {
        {"config", "default = 10.0)"}, {"config", "default = 0.005"}, {"config", "default = 4)"},
        {"config", "Reserved - do not use"}, {"womersley", "\"womersley_coeffs.dat\""},
        {"arnoldi", "saved_arnoldi_eigs.dat"}, {"fourier", "[<options>]"}, {"monitor", "[<x> <y> <z>]"},
        {"moments", "The default is 0"}, {"vismat", "laplace_matrix.pgm"}, {"scalar", "not permitted"},
        {"save", "Nglobal"}, {"gvar_kink", "set to the largest"},
    };
    // The pieces are chosen so that the present wording does not contain them: "default = 10.0)"
    // does not occur in "default = 100.0)", since the closing parenthesis has to follow directly.
    // A piece counts for its own key alone: "[<options>]" is ruled out for "fourier", while the
    // line naming WOMERSLEY has it.
    for (const auto& [key, piece] : gone) {
        // Here each line has to lack the piece, so the check is made per line and the offending
        // line is printed. In the loop before, one fitting line was enough, so there the result
        // was gathered first.
        for (const auto& l : help_text(key)) EXPECT_EQ(l.find(piece), std::string::npos) << key << ": " << l;
    }
}

} // namespace
