// INIT, MONITOR and CHREF through the program on the unit square.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "init2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;

// Marks where one command's output ends and the next begins; the tests cut the captured output at
// this text, so it must match the program's prompt to the last space.
const std::string PROMPT = "   Enter command: > ";

// The output of each command, in order: what follows its prompt up to the
// separator line before the next prompt.
std::vector<Lines> command_outputs(const e2e::RunResult& r) {
    std::vector<Lines> blocks;
    size_t pos = r.out.find(PROMPT);
    while (pos != std::string::npos) {
        const size_t start = pos + PROMPT.size();
        size_t next = r.out.find(PROMPT, start);
        // The last prompt has no successor, so its chunk runs to the end of the output.
        std::string chunk = r.out.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (next != std::string::npos && chunk.size() >= 2 && chunk.compare(chunk.size() - 2, 2, " \n") == 0)
            chunk.resize(chunk.size() - 2);
        blocks.push_back(init2d_test::split_lines(chunk));
        pos = next;
    }
    // The input "init\ninit\n" gives three prompts and so two blocks. A command that ends the
    // program itself has no prompt after it, and its output is then the block dropped here; tests
    // of such commands search r.out instead.
    if (!blocks.empty()) blocks.pop_back();  // the prompt that met the end of the input
    return blocks;
}

// Read in binary so that the comparison is byte for byte. A file that can't be opened gives an
// empty string, which fails against any expected header.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The caller owns the folder, so the files that the run wrote can still be read after it. The
// extra statements go at the end of the configuration.
e2e::RunResult run_square(const e2e::CaseDir& dir, const std::string& input, const std::string& extra = "") {
    dir.write("sq.msh", init2d_test::square_mesh());
    dir.write("tarno.cfg", init2d_test::square_cfg(extra));
    return dir.run(input);
}

// A pattern, because the time taken differs from run to run; the fraction is optional.
const std::regex COMPLETED("   Initialization completed in [0-9]+(\\.[0-9]+)? seconds\\.");
const std::string INTERIOR =
    "     Interior flow field initialized to zero and Dirichlet boundaries imposed...";
const Lines COUNTS = {"     Number of high-order Neumann pressure boundary condition nodes =   36",
                      "     Number of Neumann u-velocity outlet boundary condition nodes =     7",
                      "     Number of Neumann v-velocity outlet boundary condition nodes =     7",
                      "     Number of Neumann w-velocity outlet boundary condition nodes =     7"};
const std::string WHERE = "     Monitoring velocity and pressure at location (0.5, 0.5).";

// The time order INIT names, here the default order 3 from an initial field
// without t.
const Lines ORDER_LINES = {"     Time integration order 3 for the velocity (ORDER).",
                           "       The first steps ramp up from order 1: the initial field gives no history "
                           "(fields in t or a loaded flow do)."};

// An INIT block: its opening lines, the lines the operators print, the count
// lines, and then exactly `tail` and the time order followed by the
// completion line.
void expect_init_block(const Lines& b, Lines tail, const std::string& what) {
    // The tail is taken by value, so the order lines are added to this call's copy only.
    tail.insert(tail.end(), ORDER_LINES.begin(), ORDER_LINES.end());
    // A failed ASSERT leaves this function only; the calling test goes on with its next check.
    ASSERT_GE(b.size(), 3u) << what;
    EXPECT_EQ(b[0], "") << what;
    EXPECT_EQ(b[1], "   Initializing solver for time integration:") << what;
    // The operators' own lines are skipped unchecked, up to the first line that starts with the
    // count text.
    size_t k = 2;
    while (k < b.size() && b[k].rfind("     Number of ", 0) != 0) ++k;
    // Room is needed for the four counts, the tail and the completion line. If no count line was
    // found, k equals b.size() and the check fails here, before iterators past the end are formed.
    ASSERT_LE(k + COUNTS.size() + tail.size() + 1, b.size()) << what;
    EXPECT_EQ(Lines(b.begin() + static_cast<long>(k), b.begin() + static_cast<long>(k + COUNTS.size())), COUNTS)
        << what;
    k += COUNTS.size();
    // Everything between the counts and the last line has to equal the tail, so one additional
    // warning fails the test.
    EXPECT_EQ(Lines(b.begin() + static_cast<long>(k), b.end() - 1), tail) << what;
    EXPECT_TRUE(std::regex_match(b.back(), COMPLETED)) << what << ": " << b.back();
}

} // namespace

TEST(InitE2E, InitTwiceAndTheTimeStepReset) {
    {
        e2e::CaseDir dir;
        const auto r = run_square(dir, "init\ninit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto blocks = command_outputs(r);
        ASSERT_EQ(blocks.size(), 2u) << r.out;
        expect_init_block(blocks[0], {INTERIOR}, "first INIT");
        // A second INIT prints the same block as the first, with no warning or shortened form.
        expect_init_block(blocks[1], {INTERIOR}, "second INIT");
    }
    {
        // A time step of 0 never reaches INIT: start-up stops at the statement.
        e2e::CaseDir dir;
        const auto r = run_square(dir, "init\n", "gvar_dt 0\n");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(command_outputs(r).empty()) << r.out;
        EXPECT_NE(r.out.find("the value must be positive"), std::string::npos) << r.out;
    }
    {
        e2e::CaseDir dir;
        // A very small but positive step is accepted, the counterpart of the 0 refused above.
        const auto r = run_square(dir, "init\n", "gvar_dt 1e-9\n");
        const auto blocks = command_outputs(r);
        ASSERT_EQ(blocks.size(), 1u) << r.out;
        expect_init_block(blocks[0], {INTERIOR}, "dt 1e-9");
    }
}

TEST(InitE2E, MonitorFilesAndCommands) {
    e2e::CaseDir dir;
    const auto r = run_square(dir,
                              "monitor probe.dat 0.5 0.5\n"
                              "init\n"
                              "init\n"
                              "monitor probe.dat 0.5\n"
                              "monitor extra.dat 1 1\n"
                              "monitor close\n"
                              "monitor CLOSE\n"
                              "monitor Close 0.5 0.25\n");
    ASSERT_EQ(r.status, 3) << r.out;
    const auto b = command_outputs(r);
    // Eight commands give eight blocks: the refused fourth one doesn't stop those after it.
    ASSERT_EQ(b.size(), 8u) << r.out;
    // Before INIT only the file name is reported; the location line follows within the INIT block,
    // as WHERE in the tail.
    EXPECT_EQ(b[0], (Lines{"     Setting up monitor file \"probe.dat\"."}));
    expect_init_block(b[1], {INTERIOR, WHERE}, "first INIT");
    // The first INIT left probe.dat open, hence the warning in the second.
    expect_init_block(b[2],
                      {INTERIOR, WHERE, "     Warning: the file \"probe.dat\" is already open.",
                       "              The existing file will be overwritten."},
                      "second INIT");
    EXPECT_EQ(b[3], (Lines{"     Error: Insufficient parameters input for MONITOR routine. No monitor file "
                           "created."}));
    // After INIT the point's file is set up at once and the run stays initialised.
    EXPECT_EQ(b[4], (Lines{"     Setting up monitor file \"extra.dat\".",
                           "     Monitoring velocity and pressure at location (1, 1)."}));
    EXPECT_EQ(b[5], (Lines{"     Successfully closed existing monitor files."}));
    // Closing again, with no monitor file left open, gives the same message and no error. The word
    // is taken in lower and upper case.
    EXPECT_EQ(b[6], (Lines{"     Successfully closed existing monitor files."}));
    // With coordinates after it the word is a file name, not the closing command, and its spelling
    // is kept.
    EXPECT_EQ(b[7], (Lines{"     Setting up monitor file \"Close\".",
                           "     Monitoring velocity and pressure at location (0.5, 0.25)."}));

    // Four columns of 25 characters, each name at the right end of its column, then a blank before
    // the line end.
    const std::string header = std::string(24, ' ') + "t" + std::string(24, ' ') + "u" +
                               std::string(24, ' ') + "v" + std::string(24, ' ') + "p" + " \n";
    // No time step was run, so the files hold the header alone. In probe.dat it stands once
    // although INIT ran twice: the file was overwritten, not extended.
    EXPECT_EQ(read_file(dir.path() / "probe.dat"), header);
    EXPECT_EQ(read_file(dir.path() / "extra.dat"), header);
    EXPECT_EQ(read_file(dir.path() / "Close"), header);
}

TEST(InitE2E, ChrefMessages) {
    e2e::CaseDir dir;
    const auto r = run_square(dir, "chref\ninit\nchref -1\nchref 0 0 2.5\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto b = command_outputs(r);
    ASSERT_EQ(b.size(), 4u) << r.out;
    const Lines note = {"", "    **** NOTE: This feature has been superceded by the more powerful "
                            "\"gvar_movref\" feature. ****", ""};
    Lines none = {"     No velocity adjustment parameters provided - no adjustment made: type "
                  "\"help chref\" for assistance."};
    none.insert(none.end(), note.begin(), note.end());
    // Without increments the command reports just that, even before the first INIT, and not the
    // missing velocity history.
    EXPECT_EQ(b[0], none);
    EXPECT_EQ(b[2], note);
    // A third increment on this 2D mesh is accepted without a message of its own.
    EXPECT_EQ(b[3], note);
}

TEST(InitE2E, MalformedNumbersStopWithTheReadersReport) {
    for (const std::string& line : {std::string("monitor probe.dat 0.5 half"), std::string("chref 1 x")}) {
        // A new folder for each line, so that the check for probe.dat concerns this run alone.
        e2e::CaseDir dir;
        const auto r = run_square(dir, line + "\ninit\n");
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_NE(r.out.find("   ***** Error reading real number *****"), std::string::npos) << r.out;
        // The bad number ends the program at once, so the init that follows is never read.
        EXPECT_EQ(r.out.find("Initializing solver"), std::string::npos) << line;
        // The name and the first coordinate were valid, yet no file is left behind when the second
        // coordinate can't be read.
        EXPECT_FALSE(dir.exists("probe.dat"));
    }
}
