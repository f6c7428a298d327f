// FOURIER and RAND through the program on the default channel case: the
// console texts, and SAVE and LOAD of modal fields across processes.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "init2d/init2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;

const std::string PROMPT = "   Enter command: > ";

// The output of each command, in order.
std::vector<Lines> command_outputs(const e2e::RunResult& r) {
    std::vector<Lines> blocks;
    size_t pos = r.out.find(PROMPT);
    while (pos != std::string::npos) {
        const size_t start = pos + PROMPT.size();
        size_t next = r.out.find(PROMPT, start);
        std::string chunk = r.out.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (next != std::string::npos && chunk.size() >= 2 && chunk.compare(chunk.size() - 2, 2, " \n") == 0)
            chunk.resize(chunk.size() - 2);
        blocks.push_back(init2d_test::split_lines(chunk));
        pos = next;
    }
    if (!blocks.empty()) blocks.pop_back();
    return blocks;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

const std::string SPAN = "       * Out-of-plane span of domain = 6.2831853";
const std::string WAVENUMBER = "       * Out-of-plane wavenumber of domain = 1";
const std::string MODES = "       * Fourier modes used for pressure & diffusion (use this for number of parallel thread "
                          "calculations) = ";
const std::string PREPARING = "       * Preparing Discrete Fourier Transform routine...done!";
const std::string ALLOCATING = "       * Allocating space for flow field vectors...done!";
const std::string INSUFFICIENT = "     Error: Insufficient parameters input for FOURIER routine. See HELP FOURIER.";

TEST(FourierProgram, SummaryWarningsNotesAndRefusals) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const e2e::RunResult r = dir.run("fourier -k 5\nfourier -k 5 -a\nfourier -n 6\nfourier -k 1\nfourier\n"
                                     "fourier -a\nrand\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    const auto out = command_outputs(r);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], (Lines{"     3D Fourier expansion:", SPAN, WAVENUMBER, MODES + "5",
                             "       * Minimal antialiasing - 6 Fourier modes used to compute advection term.",
                             PREPARING, ALLOCATING}));
    EXPECT_EQ(out[1], (Lines{"     3D Fourier expansion:", SPAN, WAVENUMBER, MODES + "5",
                             "       * Two Thirds Rule employed for antialiasing of advection terms (7 Fourier "
                             "modes).",
                             PREPARING, ALLOCATING}));
    EXPECT_EQ(out[2], (Lines{"     *****",
                             "     ***** Note: The \"-k\" option can be used in place of the \"-n\" option to specify",
                             "     *****       the number of Fourier modes in the computation instead.",
                             "     *****", "     3D Fourier expansion:", SPAN, WAVENUMBER, MODES + "4",
                             "       * Minimal antialiasing - 5 Fourier modes used to compute advection term.",
                             PREPARING, ALLOCATING}));
    ASSERT_FALSE(out[3].empty());
    EXPECT_EQ(out[3][0], "     Warning: Illegal number of Fourier modes (i.e. < 2) specified. Using 2 modes.");
    EXPECT_EQ(out[3][4], MODES + "2");
    EXPECT_EQ(out[4], (Lines{INSUFFICIENT}));
    EXPECT_EQ(out[5], (Lines{INSUFFICIENT}));
    // FOURIER cleared the initialisation: RAND is refused.
    EXPECT_EQ(out[6], (Lines{"     Error: RAND can only called after INIT and when FOURIER is active. See HELP RAND."}));
}

TEST(FourierProgram, RandAfterInitAndTecplotFile) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const e2e::RunResult r = dir.run("rand\nfourier -k 3\ninit\nrand\nrand -k 0 -l -0.02\nrand -k 2\ntecp\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    const auto out = command_outputs(r);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], (Lines{"     Error: RAND can only called after INIT and when FOURIER is active. See HELP RAND."}));
    bool init_line = false;
    for (const auto& l : out[2]) init_line |= l == "     3D Fourier expansion: initializing 3D flow vectors...done!";
    EXPECT_TRUE(init_line);
    EXPECT_EQ(out[3], (Lines{"     3D Fourier expansion: added random noise to all Fourier modes of velocity field "
                             "with magnitude = 0.0001"}));
    EXPECT_EQ(out[4], (Lines{"     3D Fourier expansion: added random noise to the fundamental Fourier mode of the "
                             "velocity field with magnitude = 0.02"}));
    EXPECT_EQ(out[5], (Lines{"     3D Fourier expansion: added random noise to Fourier mode 2 velocity field with "
                             "magnitude = 0.0001"}));
    // TECP writes the modal fields as a 3D file.
    ASSERT_FALSE(out[6].empty());
    EXPECT_EQ(out[6][0], "     Creating Tecplot data file:");
    EXPECT_TRUE(dir.exists("tec_out.plt"));
}

// The modal levels written by one process come back bit for bit in another:
// the second process writes the same file again after LOAD (and after the
// INIT that follows it, which only rewrites the Dirichlet rows with the
// same boundary values).
TEST(FourierProgram, SaveAndLoadRoundTripInANewProcess) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const e2e::RunResult first =
        dir.run("fourier -k 4\ninit\nrand -l 0.3\nrand -k 1 -l 0.2\nsave -f a.rst\nexit\n");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(dir.exists("a.rst"));
    const e2e::RunResult second =
        dir.run("fourier -k 4\nload -f a.rst\ninit\nsave -f b.rst\nexit\n");
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_TRUE(dir.exists("b.rst"));
    const std::string a = read_file(dir.path() / "a.rst");
    const std::string b = read_file(dir.path() / "b.rst");
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "the restart files differ";
    // A run with other noise gives another file: the comparison can fail.
    const e2e::RunResult third = dir.run("fourier -k 4\ninit\nrand -l 0.3\nsave -f c.rst\nexit\n");
    ASSERT_EQ(third.status, 0);
    EXPECT_FALSE(read_file(dir.path() / "c.rst") == a);
}

// A flow loaded into a running computation takes the case's boundary
// values in its modes, as INIT gives them to a flow loaded before it: the
// file written after either order is the same, and not the loaded one.
TEST(FourierProgram, LoadAfterInitTakesTheBoundaryValuesOfTheCase) {
    e2e::CaseDir dir;
    dir.write_default_case();
    ASSERT_EQ(dir.run("fourier -k 4\ninit\nrand -l 0.3\nsave -f a.rst\nexit\n").status, 0);
    // The same case with another inflow and a moving lower wall.
    dir.write("tarno.cfg",
              "mesh_file channel.msh\n"
              "btag 1 vel 1 '8*y*(1-y)' 0.0\n"
              "btag 2 vel 1 '0.5' 0.0\n"
              "btag 3 p 1 0.0\n");
    ASSERT_EQ(dir.run("fourier -k 4\nload -f a.rst\ninit\nsave -f before.rst\nexit\n").status, 0);
    ASSERT_EQ(dir.run("fourier -k 4\ninit\nload -f a.rst\nsave -f after.rst\nexit\n").status, 0);
    const std::string a = read_file(dir.path() / "a.rst");
    const std::string before = read_file(dir.path() / "before.rst");
    const std::string after = read_file(dir.path() / "after.rst");
    EXPECT_GT(after.size(), 1000u);
    EXPECT_FALSE(after == a);
    EXPECT_TRUE(after == before) << "the file after LOAD into the running computation differs";
}

// A value that is not a number stops a piped run through the reader's
// report, with nothing set up.
TEST(FourierProgram, NonNumericOptionValueStopsThePipedRun) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const e2e::RunResult r = dir.run("fourier -k five\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("3D Fourier expansion:"), std::string::npos);
}

} // namespace
