// The reader inside the running program: malformed console input stops with
// the located report and exit status 1; include files run in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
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
    if (it != lines.begin()) { EXPECT_EQ(*(it - 1), "   Enter command: > "); }
    return {it, lines.end()};
}

} // namespace

TEST(ReaderEndToEnd, MalformedConsoleInputStopsWithStatusOne) {
    // Console lines are counted from the first one typed, whatever start-up read.
    auto at = [&](int line) { return "         Input line " + std::to_string(line); };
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

// Every report names the file that holds the line in error and the line's
// number in that file: the configuration (read twice), the mesh, a MACRO
// file, an include file, a LOOP body; console lines go by their own count.
TEST(ReaderEndToEnd, ReportsNameTheFileAndItsOwnLine) {
    struct Case {
        const char* name;
        std::string cfg_tail, mesh, macro, include, input;
        std::vector<std::string> report;
    };
    const std::string mesh = "9\n0.0 0.0 1\n1.0 0.0 2\n2.0 0.0 3\n0.0 0.5 4\n1.0 0.5 5\n2.0 0.5 6\n"
                             "0.0 1.0 7\n1.0 1.0 8\n2.0 1.0 9\n4\n1 1 2 5 4 2 0 0 1 1\n2 2 3 6 5 2 3 0 0 1\n"
                             "3 4 5 8 7 0 0 2 1 1\n4 5 6 9 8 0 3 2 0 1\n";
    std::string bad_mesh = mesh;
    bad_mesh.replace(bad_mesh.find("1.0 0.5 5"), 9, "1.0 x.5 5");  // line 6
    const std::vector<Case> cases = {
        {"console", "", mesh, "", "", "debug\n\ndebug\nloop 1.5\n",
         {"   ***** Error reading integer *****", "         Input line 4", "             loop 1.5    ",
          "                  ^", ""}},
        {"configuration", "gvar_n 4\nbtag 1 vel 1 '4*y*(1-y) 0.0\n", mesh, "", "", "",
         {"   ***** Closing quote missing *****", "         Input line 6 in file tarno.cfg",
          "             btag 1 vel 1 '4*y*(1 ...", "            ^", ""}},
        {"mesh", "", bad_mesh, "", "", "",
         {"   ***** Error reading real number *****", "         Input line 6 in file channel.msh",
          "             1.0 x.5 5    ", "                 ^", ""}},
        {"macro file", "", mesh, "debug\ndebug\nloop 1.5\n", "", "debug\nmacro m.txt\n",
         {"   ***** Error reading integer *****", "         Input line 3 in file m.txt",
          "             loop 1.5    ", "                  ^", ""}},
        {"include in a macro file", "", mesh, "debug\n#include inc.txt\n", "debug\n\nloop 1.5\n",
         "macro m.txt\n",
         {"   ***** Error reading integer *****", "         Input line 3 in file inc.txt",
          "             loop 1.5    ", "                  ^", ""}},
        {"loop body", "", mesh, "", "", "debug\nloop 2\ndebug\nloop 1.5\nendl\nendl\n",
         {"   ***** Error reading integer *****", "         Input line 2 of the LOOP body",
          "             loop,1.5    ", "                  ^", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        dir.write_default_case();
        dir.write("channel.msh", c.mesh);
        dir.write("tarno.cfg", "mesh_file channel.msh\nbtag 1 vel 1 '4*y*(1-y)' 0.0\nbtag 2 vel 1 0.0 0.0\n"
                               "btag 3 p 1 0.0\n" + c.cfg_tail);
        if (!c.macro.empty()) dir.write("m.txt", c.macro);
        if (!c.include.empty()) dir.write("inc.txt", c.include);
        auto r = dir.run(c.input + "exit\n");
        EXPECT_EQ(r.status, 1);
        auto lines = r.lines();
        auto it = std::find(lines.begin(), lines.end(), c.report.front());
        ASSERT_NE(it, lines.end()) << r.out;
        EXPECT_EQ(std::vector<std::string>(it, lines.end()), c.report);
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

// A pipe or a folder given where a file is read is refused at once, named
// as what it is: nothing waits for a writer or reads on without end.
TEST(ReaderEndToEnd, PipesAndFoldersAreRefusedWithoutReading) {
    e2e::CaseDir dir;
    dir.write_default_case();
    std::filesystem::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    const auto r = dir.run("macro pipe\nmacro folder\nload -f pipe\ndt 0.002\n#include pipe\ndt 0.003\nexit\n", 2, 30);
    EXPECT_EQ(r.status, 1) << r.out;
    const auto has = [&](const std::string& line) { return r.out.find(line + "\n") != std::string::npos; };
    EXPECT_TRUE(has("  Error! Macro file \"pipe\" could not be opened (it is a device, pipe or socket, not a regular "
                    "file). Please try again."))
        << r.out;
    EXPECT_TRUE(has("  Error! Macro file \"folder\" could not be opened (it is a folder, not a file). Please try again."));
    EXPECT_TRUE(has("     Error! Error opening file pipe. \"LOAD\" routine terminating."));
    EXPECT_TRUE(has("New time step dt = 0.002"));
    EXPECT_EQ(report_part(r),
              (std::vector<std::string>{
                  "   ***** pipe could not be opened (it is a device, pipe or socket, not a regular file) *****",
                  "         Input line 5", "             #include pipe    ", "                      ^", ""}));
    EXPECT_FALSE(has("New time step dt = 0.003"));
}

// A file whose reading fails (here the process's own memory, which gives an
// I/O error at offset 0) stops the program with a report naming it; it is not
// taken for an empty file.  A folder given as a macro file is refused at once.
TEST(ReaderEndToEnd, FailedReadIsReportedNotTakenForTheEnd) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto folder = dir.run("macro .\ndt 0.002\nmacro /proc/self/mem\ndt 0.003\nexit\n");
    EXPECT_EQ(folder.status, 1) << folder.out;
    EXPECT_NE(folder.out.find("  Error! Macro file \".\" could not be opened (it is a folder, not a file). Please try again."),
              std::string::npos);
    EXPECT_NE(folder.out.find("New time step dt = 0.002"), std::string::npos);
    const auto report = report_part(folder);
    ASSERT_FALSE(report.empty()) << folder.out;
    EXPECT_EQ(report[0], "   ***** Error reading file \"/proc/self/mem\" *****");
    EXPECT_EQ(folder.out.find("New time step dt = 0.003"), std::string::npos);
}
