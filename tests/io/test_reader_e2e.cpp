// The reader inside the running program: malformed console input stops with
// the located report and exit status 1; include files run in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

// The lines from the report's framed message on; the line before it must be
// the empty line that ends the open prompt.
std::vector<std::string> report_part(const e2e::RunResult& r) {
    auto lines = r.lines();
    auto it = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("   ***** ", 0) == 0; });
    if (it == lines.end()) return {};
    EXPECT_NE(it, lines.begin());
    if (it != lines.begin()) EXPECT_EQ(*(it - 1), "   Enter command: > ");
    return {it, lines.end()};
}

} // namespace

TEST(ReaderEndToEnd, MalformedConsoleInputStopsWithStatusOne) {
    // Console lines are counted on from the lines start-up reads.
    const int base = e2e::CaseDir().write_default_case();
    auto at = [&](int line) { return "         Input line " + std::to_string(base + line); };
    struct Case {
        const char* input;
        std::vector<std::string> report;
    };
    const std::vector<Case> cases = {
        {"loop 1.5\n",
         {"   ***** Error reading integer *****", at(1), "             loop 1.5    ",
          "                  ^", ""}},
        {"loop 'abc\n",
         {"   ***** Closing quote missing *****", at(1), "             loop 'abc    ",
          "            ^", ""}},
        {"\n#foo\n",  // the blank line is skipped but counted
         {"   ***** Unrecognized directive #FOOin input *****", at(2),
          "             #foo    ", "             ^", ""}},
        {"#include nofile.txt\n",
         {"   ***** nofile.txt could not be opened *****", at(1),
          "             #include nofile.txt    ", "                      ^", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        e2e::CaseDir dir;
        dir.write_default_case();
        auto r = dir.run(c.input + std::string("exit\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(report_part(r), c.report);
    }
}

TEST(ReaderEndToEnd, IncludeAtThePromptRunsTheFileInPlace) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("cmds.txt", "# two commands\ndebug\ndebug\n");
    auto r = dir.run("#include cmds.txt\nexit\n");
    EXPECT_EQ(r.status, 0);
    // each message follows the prompt on its line
    auto count = [&](const std::string& text) {
        auto lines = r.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l == "   Enter command: > " + text; });
    };
    auto on = count("     Debugging mode ON: Additional output may be produced during execution.");
    auto off = count("     Debugging mode OFF: Standard output only will be generated during execution.");
    EXPECT_EQ(on, 1);
    EXPECT_EQ(off, 1);
}
