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

// A file whose reading fails (here the process's own memory, which gives an
// I/O error at offset 0) stops the program with a report naming it; it is not
// taken for an empty file.  A folder given as a macro file is refused at once.
TEST(ReaderEndToEnd, FailedReadIsReportedNotTakenForTheEnd) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto folder = dir.run("macro .\ndt 0.002\nmacro /proc/self/mem\ndt 0.003\nexit\n");
    EXPECT_EQ(folder.status, 1) << folder.out;
    EXPECT_NE(folder.out.find("  Error! Macro file \".\" could not be opened. Please try again."), std::string::npos);
    EXPECT_NE(folder.out.find("New time step dt = 0.002"), std::string::npos);
    const auto report = report_part(folder);
    ASSERT_FALSE(report.empty()) << folder.out;
    EXPECT_EQ(report[0], "   ***** Error reading file \"/proc/self/mem\" *****");
    EXPECT_EQ(folder.out.find("New time step dt = 0.003"), std::string::npos);
}
