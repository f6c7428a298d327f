// Commands that are refused or fail count for the exit status of a piped run
// also when their lines are not worded as errors, and expressions that do not
// compile refuse the command that uses them: it writes nothing.
#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using Bytes = std::string;

void put32(Bytes& b, std::int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF));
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
        {"QUASI2D of an expression that does not compile", "init\nquasi2d 'sin('\nstep 2\n",
         "     Error! The function \"sin(\" does not compile: \"QUASI2D\" command ignored.", ""},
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
        if (*c.not_written) EXPECT_FALSE(dir.exists(c.not_written));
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
