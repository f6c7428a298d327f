// What a run tells the one who started it: a piped run that met refused or
// failed commands ends with a status that says so, so does a run whose
// iterative solves did not converge (at a terminal too), Ctrl-C at a terminal's
// prompt drops the typed line instead of the run, settings refuse values
// that would wreck the run, and the program takes no arguments.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session.hpp"
#include "support/e2e.hpp"

namespace {

using console_test::Session;
using console_test::SessionOptions;

const std::string PROMPT = "Enter command: > ";
constexpr int FAILED_COMMANDS_STATUS = 3;
constexpr int UNCONVERGED_SOLVES_STATUS = 4;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- piped runs ------------------------------------------------------------------------------

TEST(PipedInput, FailedCommandsGoOnButTheExitStatusCountsThem) {
    e2e::CaseDir dir;
    dir.write_default_case();
    struct Case {
        const char* input;
        int status;
        int failed;  // commands reported in the closing line (0: no line)
    };
    for (const Case& c : {
             // Each of the first four fails in its own way; the run goes on.
             Case{"load -f missing.dat\nmacro missing.mac\nstpe 100\nmonitor m.dat 1\ninit\nsave -f result.dat\nexit\n",
                  FAILED_COMMANDS_STATUS, 4},
             // The end of the input counts as EXIT does.
             Case{"stpe 100\ninit\n", FAILED_COMMANDS_STATUS, 1},
             // A refusal in a MACRO is a refusal of the run.
             Case{"macro bad.mac\ninit\nexit\n", FAILED_COMMANDS_STATUS, 1},
             // Refused settings: the value is kept, the run goes on.
             Case{"set rkv -5\nset dt 0\ninit\nstep -5\nexit\n", FAILED_COMMANDS_STATUS, 3},
             Case{"init\nstep 2\nsave -f result.dat\nexit\n", 0, 0},
         }) {
        dir.write("bad.mac", "stpe 1\n");
        const auto r = dir.run(c.input);
        EXPECT_EQ(r.status, c.status) << c.input << "\n" << r.out;
        const std::string line = "     " + std::to_string(c.failed) +
                                 (c.failed == 1 ? " command was" : " commands were") +
                                 " refused or failed in this run: exit status 3.";
        if (c.failed > 0)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.input << "\n" << r.out;
        else
            EXPECT_EQ(r.out.find("refused or failed in this run"), std::string::npos) << r.out;
        // The commands after the failures ran.
        EXPECT_NE(r.out.find("Initialization completed"), std::string::npos) << c.input;
    }
}

// A channel [0,4] x [-1,1] of 2 x 2 hexahedra 1e-5 thick (symmetry planes
// at both faces) on the iterative path, its pressure solves given at most 2
// iterations (gvar_ptol's second value), too few for their tolerance from
// the start.  Each such solve is warned of, the run goes on, and its end
// says how many did not converge and takes status 4, whatever else failed
// and at a terminal too; the same case on the direct path ends cleanly.
TEST(UnconvergedSolves, EndTheRunWithTheirOwnStatus) {
    std::string mesh = "18\n";
    for (int k = 0; k <= 1; ++k)
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i)
                mesh += std::to_string(2 * i) + " " + std::to_string(j - 1) + " " + (k == 0 ? "0" : "1e-5") + " " +
                        std::to_string(1 + i + 3 * j + 9 * k) + "\n";
    mesh += "4\n1 1 2 5 4 10 11 14 13 4 2 0 0 1 4 1\n2 2 3 6 5 11 12 15 14 4 2 3 0 0 4 1\n"
            "3 4 5 8 7 13 14 17 16 4 0 0 2 1 4 1\n4 5 6 9 8 14 15 18 17 4 0 3 2 0 4 1\n";
    const std::string cfg = "mesh_file flat.msh\ngvar_n 5\ngvar_dt 0.01\nbtag 1 vel 1 '1-y*y' 0.0 0.0\n"
                            "btag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\nbtag 4 vel 5\n"
                            "gvar_ptol 1e-8 2\n";
    const std::string closing = " iterative solves did not converge in this run: exit status 4.";
    struct Case {
        const char* name;
        const char* solve3d;
        bool terminal;
        std::string input;
        int status;
        bool failed_line;  // the closing line of failed commands comes first
    };
    const std::vector<Case> cases = {
        {"piped", "iterative", false, "init\nstep 2\nexit\n", UNCONVERGED_SOLVES_STATUS, false},
        {"piped, with a failed command", "iterative", false, "init\nstpe 1\nstep 2\nexit\n",
         UNCONVERGED_SOLVES_STATUS, true},
        {"at a terminal", "iterative", true, "init\nstep 2\nexit\n", UNCONVERGED_SOLVES_STATUS, false},
        {"direct path", "direct", false, "init\nstep 2\nexit\n", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        dir.write("flat.msh", mesh);
        dir.write("tarno.cfg", cfg + "gvar_solve3d " + c.solve3d + "\n");
        Session s(dir, {.terminal = c.terminal, .threads = 1});
        s.send(c.input);
        if (!c.terminal) s.close_input();
        EXPECT_EQ(s.wait_exit(300), c.status) << s.output();
        const std::string& out = s.output();
        const size_t warnings = count_of(out, "     WARNING: the pressure solve did not converge (iteration limit) after "
                                              "2 iterations");
        if (c.status == 0) {
            EXPECT_EQ(count_of(out, "did not converge"), 0u) << out;
            continue;
        }
        // Every step's pressure solve stopped at its limit and says so.
        EXPECT_EQ(warnings, 2u) << out;
        const size_t at = out.rfind(closing);
        ASSERT_NE(at, std::string::npos) << out;
        const size_t start = out.rfind('\n', at) + 1;
        const long told = std::stol(out.substr(start, at - start));
        EXPECT_EQ(told, static_cast<long>(count_of(out, "     WARNING: the "))) << out;
        EXPECT_EQ(out.find("refused or failed in this run") != std::string::npos, c.failed_line) << out;
        EXPECT_EQ(out.find("refused or failed in this run: exit status 3."), std::string::npos) << out;
    }
}

TEST(TerminalInput, FailedCommandsLeaveTheExitStatusAtZero) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Session s(dir, SessionOptions{.terminal = true});
    ASSERT_TRUE(s.wait_for(PROMPT)) << s.output();
    s.send("stpe 100\nexit\n");
    EXPECT_EQ(s.wait_exit(), 0) << s.output();
    EXPECT_EQ(s.output().find("refused or failed"), std::string::npos);
}

// ---- Ctrl-C at the prompt -----------------------------------------------------------------

TEST(Interrupt, CtrlCAtATerminalPromptDropsTheTypedLineAndPromptsAgain) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Session s(dir, SessionOptions{.terminal = true});
    ASSERT_TRUE(s.wait_for(PROMPT)) << s.output();
    s.send("init\n");
    ASSERT_TRUE(s.wait_for("Initialization completed")) << s.output();
    ASSERT_TRUE(s.wait_for(PROMPT, s.output().find("Initialization completed")));
    // Half a line, then the terminal's interrupt character, twice, as a user
    // who pressed it once during a STEP that had just ended would.
    for (int k = 0; k < 2; ++k) {
        const size_t prompts = count_of(s.output(), PROMPT);
        s.send("ste");
        s.send("\x03");
        for (int wait = 0; wait < 100 && count_of(s.output(), PROMPT) == prompts; ++wait)
            s.wait_for("\xff", s.output().size(), 0.05);
        ASSERT_EQ(count_of(s.output(), PROMPT), prompts + 1) << s.output();
    }
    // The dropped text never reaches the next line: "p 3" alone is no command,
    // and the run is still there to step.
    s.send("step 3\n");
    ASSERT_TRUE(s.wait_for("Total time")) << s.output();
    s.send("exit\n");
    EXPECT_EQ(s.wait_exit(), 0) << s.output();
    EXPECT_EQ(s.output().find("Command not recognized"), std::string::npos) << s.output();
}

// ---- settings that would wreck the run ---------------------------------------------------

TEST(Settings, ZeroNegativeAndNonFiniteValuesAreRefusedAndTheRunIsUnchanged) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run(
        "set rkv -5\nset rkv 0\nrkv -1\nset dt 0\nset dt -1\ndt -0.5\n"
        "scalar diff -2\ninit\nstep 0\nstep -5\nstep 2\nexit\n");
    EXPECT_EQ(r.status, FAILED_COMMANDS_STATUS) << r.out;
    EXPECT_EQ(count_of(r.out, "     Error! RKV must be a positive number: "), 3u) << r.out;
    EXPECT_EQ(count_of(r.out, "     Error! The time step dt must be a positive number: "), 3u) << r.out;
    EXPECT_EQ(count_of(r.out, "     Error! The scalar diffusion coefficient must be zero or positive: "), 1u);
    EXPECT_NE(r.out.find("     Error! The number of steps cannot be negative: \"STEP -5\" ignored."),
              std::string::npos);
    EXPECT_EQ(r.out.find("New reciprocal kinematic viscosity"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Invalid time step reset"), std::string::npos) << r.out;
    // STEP 0 took no step and STEP -5 none either: only the two steps of STEP 2 ran.
    EXPECT_NE(r.out.find("\n+  2: t = "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n+  3: t = "), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "Total time"), 1u) << r.out;
}

TEST(Settings, TheConfigurationRefusesATimeStepOrRkvThatIsNotPositive) {
    for (const char* statement : {"gvar_dt -1", "gvar_dt 0", "gvar_rkv 0", "gvar_rkv -100"}) {
        e2e::CaseDir dir;
        dir.write_default_case();
        dir.write("tarno.cfg", dir.read("tarno.cfg") + statement + "\n");
        const auto r = dir.run("init\nexit\n");
        EXPECT_EQ(r.status, 1) << statement << "\n" << r.out;
        EXPECT_NE(r.out.find("the value must be positive"), std::string::npos) << statement << "\n" << r.out;
        EXPECT_EQ(r.out.find("Initialization completed"), std::string::npos);
    }
}

TEST(Settings, ARestartFileHoldingRkvZeroIsRefused) {
    e2e::CaseDir dir;
    dir.write_default_case();
    ASSERT_EQ(dir.run("init\nsave -f good.dat\nexit\n").status, 0);
    // The RKV record: field id 0, parameter 2, then the value (100.0).
    std::string bytes = dir.read("good.dat");
    const double rkv = 100.0;
    std::string record(8, '\0');
    record[4] = 2;
    record.append(reinterpret_cast<const char*>(&rkv), sizeof rkv);
    const size_t at = bytes.find(record);
    ASSERT_NE(at, std::string::npos);
    const double zero = 0.0;
    bytes.replace(at + 8, 8, reinterpret_cast<const char*>(&zero), 8);
    dir.write("bad.dat", bytes);
    const auto r = dir.run("init\nload -f bad.dat\nstep 2\nexit\n");
    EXPECT_EQ(r.status, FAILED_COMMANDS_STATUS) << r.out;
    EXPECT_NE(r.out.find("     Error! File holds an invalid RKV (0.0). File load aborted."), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Total time"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NaN"), std::string::npos) << r.out;
}

// ---- command-line arguments and command files ------------------------------------------------

TEST(CommandLine, AnyArgumentPrintsTheUsageAndReadsNoCase) {
    for (const char* arg : {"--help", "-h", "tarno.cfg"}) {
        e2e::CaseDir dir;  // no case at all: nothing may be asked for
        const auto r = dir.run("", 2, 60, {arg});
        EXPECT_EQ(r.status, 2) << arg;
        EXPECT_EQ(r.out.rfind("Usage: tarno\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Type HELP at the prompt"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("tarno.cfg\" not found"), std::string::npos) << r.out;
    }
}

TEST(CommandFiles, AMacroOpenedFromAConsoleIncludeReadsItsOwnLines) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("inc.txt", "macro m.mac\nhelp exit\n");
    dir.write("m.mac", "help debug\n");
    const auto r = dir.run("#include inc.txt\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const size_t debug_help = r.out.find("DEBUG: Toggle debug feature");
    const size_t exit_help = r.out.find("STOP, QUIT, EXIT: Exit TARNO.");
    ASSERT_NE(debug_help, std::string::npos) << r.out;
    ASSERT_NE(exit_help, std::string::npos) << r.out;
    // The macro's line runs first, then the include goes on.
    EXPECT_LT(debug_help, exit_help) << r.out;
}

} // namespace
