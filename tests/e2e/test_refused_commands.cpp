// Commands that are refused or fail count for the exit status of a piped run
// also when their lines are not worded as errors (a FLUX with nothing to
// write among them), and expressions that do not
// compile or divide by zero refuse what uses them: a command writes nothing,
// INIT stops the program naming the expression, and a step loop ends as a
// divergence does, naming the expression and keeping the last finite flow.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using Bytes = std::string;

void put32(Bytes& b, std::int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF));
}
double f64_at(const std::string& b, size_t at) {
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(static_cast<unsigned char>(b.at(at + k))) << (8 * k);
    return std::bit_cast<double>(u);
}

bool has_line(const e2e::RunResult& r, const std::string& line) {
    const auto lines = r.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l == line || l == "   Enter command: > " + line;
    });
}

// A particle restart file header of a 3D run of another size, with no
// particles: refused by the parameter report.
Bytes foreign_particle_file() {
    Bytes b = "#!TPTCL001";
    for (std::int32_t v : {3, 8, 1, 0, 8, 8, 8, 0, 0, 1, 0, 0, 10, 5, 0}) put32(b, v);
    return b;
}

struct Refusal {
    const char* what;
    const char* input;       // after INIT
    const char* line;        // a line of the refusal
    const char* not_written; // a file that must not appear ("" for none)
};

} // namespace

// Each refusal alone in a piped run: the run ends with exit status 3 and
// the closing line, and the refused command writes nothing.
TEST(RefusedCommands, EachCountsForTheExitStatusOfAPipedRun) {
    const Refusal cases[] = {
        {"TRACK load of a file of another format", "track seed 0.5\ninit\ntrack load -f text.dat\n",
         "     Error reading file header! File is incompatible with current restart file format.", ""},
        {"TRACK load of a file of another run", "track seed 0.5\ninit\ntrack load -f foreign.dat\n",
         "         ***** Error! Mismatch in \"Ndimension\" parameter between restart file and this simulation. *****",
         ""},
        {"LOAD of a file without data fields", "init\nload -f empty.dat\n",
         "     Warning: File contains no data fields - no restart information input.", ""},
        {"INT of an expression that does not compile", "init\nint -u 'uu+1'\n",
         "     Error! The function \"uu+1\" does not compile: \"INT\" command ignored.", "integral.dat"},
        {"TECP of an expression that does not compile", "init\ntecp -u 'uu+'\n",
         "     Error! The function \"uu+\" does not compile. No Tecplot data file written.", "tec_out.plt"},
        {"GETMINMAX of an expression that does not compile", "init\ngetminmax -p '2x'\n",
         "     Error! The function \"2x\" does not compile: \"GETMINMAX\" command ignored.", "minmax.dat"},
        {"RECONSTORE into a folder that does not exist", "init\nreconstore -n 1 -f nodir/x.dat\n",
         "     #   Error! Error opening file nodir/x.dat. \"RECONSTORE\" routine terminating.", ""},
        {"QUASI2D of an expression that does not compile", "init\nquasi2d 'sin('\nstep 2\n",
         "     Error! The function \"sin(\" does not compile: \"QUASI2D\" command ignored.", ""},
        // Without a scalar FLUX has nothing to write.
        {"FLUX in a run without a scalar", "init\nflux\n",
         "     Error! No scalar field in this computation: \"FLUX\" command ignored.", "flux_scalar.dat"},
        {"FILT_S_ADV in a run without a scalar", "filt_s_adv -u 'x'\ninit\nstep 2\n",
         "     Error! No scalar field in this computation: \"FILT_S_ADV\" command ignored.", ""},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::CaseDir dir;
        dir.write_default_case();
        dir.write("text.dat", "this is not a particle file\n");
        dir.write("foreign.dat", foreign_particle_file());
        Bytes empty = "#!TARNO002";
        put32(empty, 0);
        dir.write("empty.dat", empty);
        const auto r = dir.run(std::string(c.input) + "exit\n");
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_TRUE(has_line(r, c.line)) << r.out;
        EXPECT_TRUE(has_line(r, "     1 command was refused or failed in this run: exit status 3.")) << r.out;
        if (*c.not_written) { EXPECT_FALSE(dir.exists(c.not_written)); }
    }
}

// A Tecplot file whose name cannot be replaced (a folder stands there) goes
// to "ioerr_" and the name; the data are written, and the command counts.
TEST(RefusedCommands, TecplotFileWrittenUnderAnotherNameCounts) {
    e2e::CaseDir dir;
    dir.write_default_case();
    std::filesystem::create_directory(dir.path() / "flow.plt");
    const auto r = dir.run("init\ntecp -f flow.plt\nexit\n");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has_line(r, "     Writing Tecplot flow field data to file \"ioerr_flow.plt\"..."));
    EXPECT_TRUE(dir.exists("ioerr_flow.plt"));
    EXPECT_TRUE(has_line(r, "     1 command was refused or failed in this run: exit status 3."));
}

// An expression of a command that divides by zero somewhere: the command is
// refused with the expression and the point named, and writes nothing (the
// mask leaves the flow as it was); a division guarded by if() is no error.
TEST(DivisionByZero, CommandsAreRefusedAndWriteNothing) {
    const Refusal cases[] = {
        {"INT", "int -u '1/(x-x)'\n",
         "     Error! The function \"1/(x-x)\" gives a value that is not a finite number at x = 0 (division by zero): "
         "\"INT\" command ignored.",
         "integral.dat"},
        {"TECP", "tecp -u '1/0'\n",
         "     Error! The function \"1/0\" gives a value that is not a finite number (division by zero). No Tecplot data file "
         "written.",
         "tec_out.plt"},
        {"GETMINMAX", "getminmax -p 'u/(y-0.5)'\n",
         "     Error! The function \"u/(y-0.5)\" gives a value that is not a finite number at y = 0.5, u = 0 "
         "(division by zero): \"GETMINMAX\" command ignored.",
         "minmax.dat"},
        {"MASK", "save -f before.dat\nmask -a '0/x'\nsave -f after.dat\n",
         "     Error! The mask function \"0/x\" gives a value that is not a finite number at x = 0 (division by zero): "
         "\"MASK\" command ignored.",
         ""},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::CaseDir dir;
        dir.write_default_case();
        const auto r = dir.run(std::string("init\n") + c.input + "exit\n");
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_TRUE(has_line(r, c.line)) << r.out;
        if (*c.not_written) { EXPECT_FALSE(dir.exists(c.not_written)); }
        if (dir.exists("before.dat")) { EXPECT_EQ(dir.read("after.dat"), dir.read("before.dat")); }
    }
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("init\nint -u 'if(x,1/x,0)*x'\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(dir.exists("integral.dat"));
}

// An initial field or a boundary value of the configuration that divides by
// zero where INIT evaluates it stops the program (status 1), naming it.
TEST(DivisionByZero, InitStopsNamingTheExpression) {
    struct Case {
        const char* statement;
        const char* report;
    };
    const Case cases[] = {
        {"gvar_init_field '1/(x-x)' 0.0",
         "     *****        The function \"1/(x-x)\" gives a value that is not a finite number at x = 0 (division by zero)."},
        {"btag 1 vel 1 '1/(y-y)' 0.0",
         "     *****        The function \"1/(y-y)\" gives a value that is not a finite number at y = 0.5 (division by zero)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        e2e::CaseDir dir;
        dir.write_default_case();
        dir.write("tarno.cfg", dir.read("tarno.cfg") + c.statement + "\n");
        const auto r = dir.run("init\nsave\nexit\n");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has_line(r, "     ***** ERROR! INIT cannot set up the flow: *****")) << r.out;
        EXPECT_TRUE(has_line(r, c.report)) << r.out;
        EXPECT_FALSE(dir.exists("ff_out.dat"));
    }
}

// A time-dependent inflow that divides by zero from t = 0.0125 on (the
// third step of dt 0.005): the stepping stops there naming the expression,
// and the flow of the second step is kept in the restart file.
TEST(DivisionByZero, StepLoopEndsNamingTheExpressionAndKeepsTheLastFiniteFlow) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_dt 0.005\n"
                           "btag 1 vel 1 '4*y*(1-y)/(1-step(t-0.0125))' 0.0\n"
                           "btag 2 vel 1 0.0 0.0\nbtag 3 p 1 0.0\n");
    const auto r = dir.run("init\nstep 10\nsave\nexit\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has_line(r, "   ***** ERROR! Stepping stopped at step 3, t = 0.0150000000: *****")) << r.out;
    EXPECT_TRUE(has_line(r, "   *****        The function \"4*y*(1-y)/(1-step(t-0.0125))\" gives a value that is not "
                            "a finite number at t = 0.015, y = 0.5 (division by zero)."))
        << r.out;
    EXPECT_TRUE(has_line(r, "   Last finite flow (t = 0.0100000000) saved in restart file \"tarno_diverged.dat\": "
                            "LOAD it once the function is mended and STEP on."))
        << r.out;
    EXPECT_FALSE(dir.exists("ff_out.dat"));
    // The file holds t = 2 dt (its first record) and loads.
    const std::string kept = dir.read("tarno_diverged.dat");
    ASSERT_GT(kept.size(), 30u);
    EXPECT_NEAR(f64_at(kept, 22), 0.01, 1e-15);
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_dt 0.005\nbtag 1 vel 1 '4*y*(1-y)' 0.0\n"
                           "btag 2 vel 1 0.0 0.0\nbtag 3 p 1 0.0\n");
    const auto again = dir.run("load -f tarno_diverged.dat\ninit\nstep 2\nexit\n");
    EXPECT_EQ(again.status, 0) << again.out;
}

// A division by zero or a pole of a function is refused like x/0 also
// where the rest of the expression makes the value finite (step(1/0),
// if(1/0,1,1), 1/expi(0)); the functions' poles give no huge finite value
// that INIT takes and the first step reports as a divergence.  An overflow
// that ordinary arithmetic makes finite (the cut-off 1/(1+exp(1000*x))) is
// no error.
TEST(DivisionByZero, HiddenDivisionsAndPolesAreRefusedLikeIt) {
    struct Case {
        const char* expression;
        const char* line;
    };
    const Case cases[] = {
        {"step(1/(x-x))", "\"step(1/(x-x))\" divides by zero or meets a pole of a function at x = 0 (division by zero)"},
        {"if(1/(x-x),1,1)", "\"if(1/(x-x),1,1)\" divides by zero or meets a pole of a function at x = 0 (division by zero)"},
        {"ierf(1)", "\"ierf(1)\" divides by zero or meets a pole of a function (ierf(x), -1 < x < 1)"},
        {"ellk(1)", "\"ellk(1)\" divides by zero or meets a pole of a function (ellk(x), -1 < x < 1)"},
        {"expi(x-x)", "\"expi(x-x)\" divides by zero or meets a pole of a function at x = 0 (expi(x), x = 0)"},
        {"cosi(y-y)", "\"cosi(y-y)\" divides by zero or meets a pole of a function at y = 0 (cosi(x), x = 0)"},
        {"logi(1+x-x)", "\"logi(1+x-x)\" divides by zero or meets a pole of a function at x = 0 (logi(x), x = 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        e2e::CaseDir dir;
        dir.write_default_case();
        const auto r = dir.run(std::string("init\nint -u '") + c.expression + "'\nexit\n");
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_TRUE(has_line(r, std::string("     Error! The function ") + c.line + ": \"INT\" command ignored."))
            << r.out;
        EXPECT_FALSE(dir.exists("integral.dat"));
    }
    e2e::CaseDir cut_off;
    cut_off.write_default_case();
    const auto r = cut_off.run("init\nint -u '1/(1+exp(1000*x))'\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(cut_off.exists("integral.dat"));

    // An initial field at a pole stops INIT, naming it.
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_init_field 'expi(x)' 0.0\n");
    const auto s = dir.run("init\nstep 1\nsave\nexit\n");
    EXPECT_EQ(s.status, 1) << s.out;
    EXPECT_TRUE(has_line(s, "     ***** ERROR! INIT cannot set up the flow: *****")) << s.out;
    EXPECT_TRUE(has_line(s, "     *****        The function \"expi(x)\" divides by zero or meets a pole of a function "
                            "at x = 0 (expi(x), x = 0)."))
        << s.out;
    EXPECT_FALSE(dir.exists("ff_out.dat"));
}
