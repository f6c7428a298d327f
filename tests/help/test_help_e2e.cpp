// HELP <topic> through the real program: the interpreter hands the second item
// of the line, lower-cased and cut to 80 characters, to the detailed help.
#include <algorithm>
#include <string>
#include <vector>

#include "help/help_golden.hpp"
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

const Lines END = {" ", PROMPT};

TEST(HelpCommand, StepAndItsThirdItem) {
    const Lines STEP_TEXT = help_golden::text("step");
    ASSERT_GE(STEP_TEXT.size(), 1u);
    EXPECT_EQ(STEP_TEXT[0], "  STEP [<num_steps>]: Performs <num_steps> time integration steps.");
    EXPECT_EQ(session("HELP step\n"), concat({help_reply(STEP_TEXT), END}));
    EXPECT_EQ(session("help STEP 10\n"), concat({help_reply(STEP_TEXT), END}));
}

TEST(HelpCommand, TopicIsLowerCasedByTheInterpreter) {
    const auto mixed = session("HELP Advect\n");
    EXPECT_EQ(mixed, concat({help_reply(help_golden::text("advect")), END}));
    ASSERT_GE(mixed.size(), 5u);
    EXPECT_EQ(mixed[4], "  ADVECT <form>: Select the form of the advection operator.");
    EXPECT_EQ(session("HELP ADVECT\n"), mixed);
    EXPECT_EQ(session("help GVAR_DT\n"), concat({help_reply(help_golden::text("gvar_dt")), END}));
}

TEST(HelpCommand, ExitQuitAndStopShareOneTextAndDoNotEndTheProgram) {
    int status = -1;
    const auto out = session("HELP exit\nhelp QUIT\nhelp stop\n", &status);
    const Lines EXIT_TEXT = help_golden::text("exit");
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
    // The texts as their golden files hold them: gvar_re ends in an empty
    // line, chref and meshes have lines ending in blanks.
    for (const char* key : {"gvar_re", "chref", "meshes"}) {
        const Lines text = help_golden::text(key);
        EXPECT_EQ(session(std::string("help ") + key + "\n"), concat({help_reply(text), END})) << key;
    }
    EXPECT_EQ(help_golden::text("gvar_re").back(), "");
    const Lines chref = help_golden::text("chref");
    EXPECT_NE(std::find(chref.begin(), chref.end(), "        \"chref -1.0 0.0 0.0\", "), chref.end());
}

} // namespace
