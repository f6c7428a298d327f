// HELP <topic> through the real program: the interpreter hands the second item
// of the line, lower-cased and cut to 80 characters, to the detailed help.
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;

const std::string PROMPT = "   Enter command: > ";
const std::string UTILITY = "  HELP UTILITY - Detailed command description:";
const std::string NO_MATCH = "  Command not recognised or description not found.";

// The output of one console session after the welcome box (the box's four
// lines are dropped).
Lines session(const std::string& input, int* status = nullptr) {
    e2e::CaseDir dir;
    dir.write_default_case();
    auto r = dir.run(input);
    if (status) *status = r.status;
    auto tail = e2e::after_welcome(r);
    EXPECT_GE(tail.size(), 4u);
    if (tail.size() < 4) return {};
    return Lines(tail.begin() + 4, tail.end());
}

// What one HELP line with a topic prints after its prompt: the header's first
// (empty) line continues the prompt's line.
Lines help_reply(const Lines& text) {
    Lines v = {" ", PROMPT, UTILITY, ""};
    v.insert(v.end(), text.begin(), text.end());
    return v;
}

Lines concat(std::initializer_list<Lines> parts) {
    Lines v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

const Lines STEP_TEXT = {
    "  STEP [<num_steps>]: Performs <num_steps> time integration steps.",
    "    If <num_steps> is not given, a single step is completed, otherwise <num_steps> steps are taken",
    "    (none for 0; a negative count is refused).",
    "    A run that diverges (a value that is not finite, a velocity or scalar grown past 1000 times its",
    "    value at INIT, LOAD or RECONLOAD or, with advection, the mesh extent over the time step, or",
    "    perturbation fields far past the growth the base flow's strain rate allows) stops: the last",
    "    sound flow is saved in \"tarno_diverged.dat\"; LOAD it, set a smaller time step and STEP on.",
};
const Lines EXIT_TEXT = {
    "  STOP, QUIT, EXIT: Exit TARNO.",
    "    Programme termination is immediate, unsaved work is lost.",
};
const Lines END = {" ", PROMPT};

TEST(HelpCommand, StepAndItsThirdItem) {
    EXPECT_EQ(session("HELP step\n"), concat({help_reply(STEP_TEXT), END}));
    EXPECT_EQ(session("help STEP 10\n"), concat({help_reply(STEP_TEXT), END}));
}

TEST(HelpCommand, TopicIsLowerCasedByTheInterpreter) {
    const auto mixed = session("HELP Advect\n");
    ASSERT_EQ(mixed.size(), 4u + 17u + 2u);
    EXPECT_EQ(mixed[4], "  ADVECT <form>: Select the form of the advection operator.");
    EXPECT_EQ(mixed[20], "        \"advect off\": Turn off computation of advection terms for base flow.");
    EXPECT_EQ(session("HELP ADVECT\n"), mixed);
    EXPECT_EQ(session("help GVAR_DT\n"),
              concat({help_reply({"  GVAR_DT <value>: Sets the time step \"dt\".",
                                  "    The time step \"dt\" is set to <value>, which must be positive (start-up stops otherwise)."}),
                      END}));
}

TEST(HelpCommand, ExitQuitAndStopShareOneTextAndDoNotEndTheProgram) {
    int status = -1;
    const auto out = session("HELP exit\nhelp QUIT\nhelp stop\n", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, concat({help_reply(EXIT_TEXT), help_reply(EXIT_TEXT), help_reply(EXIT_TEXT), END}));
}

TEST(HelpCommand, TopicsWithoutTextGetTheNoMatchLine) {
    // Command words without a help key, the LOOP terminator, a prefix of a key,
    // an operation of a command and a topic longer than the 80-character field.
    const std::string long_topic = "step" + std::string(80, 's');
    const std::string input = "HELP dt\nhelp RKV\nhelp t\nhelp re\nhelp fourierload\nhelp FOURIERSTORE\n"
                              "help endl\nhelp adv\nhelp seed\nhelp " + long_topic + "\n";
    Lines expected;
    for (int i = 0; i < 10; ++i) expected = concat({expected, help_reply({NO_MATCH})});
    EXPECT_EQ(session(input), concat({expected, END}));
}

TEST(HelpCommand, TextsEndingInEmptyLinesAndTrailingBlanksPassUnchanged) {
    const auto re = session("help gvar_re\n");
    ASSERT_EQ(re.size(), 4u + 5u + 2u);
    EXPECT_EQ(re[8], "");
    EXPECT_EQ(re[9], " ");

    const auto chref = session("help chref\n");
    ASSERT_EQ(chref.size(), 4u + 11u + 2u);
    EXPECT_EQ(chref[11], "        \"chref -1.0 0.0 0.0\", ");

    const auto meshes = session("help meshes\n");
    ASSERT_EQ(meshes.size(), 4u + 44u + 2u);
    for (size_t i = 4 + 24; i < 4 + 35; ++i) EXPECT_EQ(meshes[i].size(), 68u) << i;
}

} // namespace
