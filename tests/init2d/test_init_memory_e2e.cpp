// INIT under a small address-space limit, through the program: a case whose
// operators cannot fit is refused with one "Error!" line that names the
// estimate and the memory available, before anything is built, and the run
// goes on (stepping waits, a smaller case initialises); a small case still
// initialises under the same limit.  A limit that cannot hold the BLAS
// library's work buffers of the team is refused at start-up with one line,
// before the library sets up (it used to wait there for ever); and the
// hexahedral path choice counts the direct factors' fill-in, so that a box
// whose factors would not fit takes the iterative path (it used to take the
// direct one, whose factorisation then ran out of memory and ended the run).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_end.hpp"
#include "support/box_case.hpp"
#include "support/e2e.hpp"

namespace {

// Enough for the program and its libraries with two threads, far too little
// for the refused cases (each needs more than 2 GB).
constexpr long LIMIT_MB = 1500;

// The channel [0,4] x [-1,1] x [0,1] of 2 x 2 x 1 right-handed hexahedra.
const std::string BOX_MESH =
    "18\n0 -1 0 1\n2 -1 0 2\n4 -1 0 3\n0 0 0 4\n2 0 0 5\n4 0 0 6\n0 1 0 7\n2 1 0 8\n4 1 0 9\n"
    "0 -1 1 10\n2 -1 1 11\n4 -1 1 12\n0 0 1 13\n2 0 1 14\n4 0 1 15\n0 1 1 16\n2 1 1 17\n4 1 1 18\n"
    "4\n1 1 2 5 4 10 11 14 13 5 2 0 0 1 5 1\n2 2 3 6 5 11 12 15 14 5 2 3 0 0 5 1\n"
    "3 4 5 8 7 13 14 17 16 5 0 0 2 1 5 1\n4 5 6 9 8 14 15 18 17 5 0 3 2 0 5 1\n";

bool starts_with(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

TEST(InitMemory, CasesThatCannotFitAreRefusedAndTheRunGoesOn) {
    struct Case {
        const char* name;
        bool box;            // the hexahedral box, else the 2D default channel
        std::string cfg;     // extra configuration lines
        std::string before;  // commands before INIT
        bool fits;
        std::string after;   // commands after the refusal, then INIT again
    };
    const std::vector<Case> cases = {
        {"hexahedra of 30 nodes per side, direct", true, "gvar_n 30\ngvar_solve3d direct\n", "", false, ""},
        // The same case left to choose: the matrix-free path fits.
        {"hexahedra of 30 nodes per side, auto", true, "gvar_n 30\n", "", true, ""},
        {"2D channel with 20000 Fourier modes", false, "", "fourier -k 20000\n", false, "fourier -k 4\n"},
        {"2D channel, 30 nodes per side", false, "gvar_n 30\n", "", true, ""},
        {"hexahedra of 5 nodes per side", true, "gvar_n 5\n", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        if (c.box) {
            dir.write("box.msh", BOX_MESH);
            dir.write("tarno.cfg", "mesh_file box.msh\n" + c.cfg + "btag 1 vel 1 '1-y*y' 0 0\nbtag 2 vel 1 0 0 0\n");
        } else {
            dir.write_default_case();
            dir.write("tarno.cfg", "mesh_file channel.msh\n" + c.cfg + "btag 1 vel 1 '4*y*(1-y)' 0.0\n"
                                   "btag 2 vel 1 0.0 0.0\nbtag 3 p 1 0.0\n");
        }
        std::string input = c.before + "init\nstep 1\nint -u 1\n";
        if (!c.after.empty()) input += c.after + "init\nint -u 1\n";
        const auto r = dir.run(input + "exit\n", 2, 300, {}, LIMIT_MB);
        // A refused INIT counts among the commands that failed.
        EXPECT_EQ(r.status, c.fits ? 0 : core::FAILED_COMMANDS_STATUS) << r.out << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        std::vector<std::string> errors;
        for (const auto& l : r.lines())
            if (l.find("Error!") != std::string::npos) errors.push_back(l);
        if (c.fits) {
            EXPECT_TRUE(errors.empty()) << r.out;
            EXPECT_NE(r.out.find("   Initialization completed in "), std::string::npos) << r.out;
            EXPECT_TRUE(dir.exists("integral.dat"));
            continue;
        }
        // One refusal, naming the estimate, what is available and both limits.
        ASSERT_GE(errors.size(), 2u) << r.out;
        const std::string& refusal = errors[0];
        EXPECT_TRUE(starts_with(refusal, "     Error! INIT needs about ")) << refusal;
        EXPECT_NE(refusal.find(" GB for its element matrices and factors, more than the "), std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find(" of memory available (physical memory "), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("; address-space limit 1.57 GB, "), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("INIT not completed."), std::string::npos) << refusal;
        // Nothing was built for the refused case: the stage lines of the
        // operators come only from the INIT that completes.
        size_t built = 0;
        for (const auto& l : r.lines()) built += l == "     Elemental mass matrices built." ? 1 : 0;
        EXPECT_EQ(built, c.after.empty() ? 0u : 1u) << r.out;
        // Stepping waits for an INIT that completes.
        EXPECT_NE(errors[1].find("     Error! \"STEP\" command cannot be executed until solution initialized"),
                  std::string::npos)
            << errors[1];
        if (c.after.empty()) {
            EXPECT_EQ(r.out.find("   Initialization completed in "), std::string::npos) << r.out;
            EXPECT_FALSE(dir.exists("integral.dat"));
        } else {
            // A smaller case initialises in the same run.
            EXPECT_NE(r.out.find("   Initialization completed in "), std::string::npos) << r.out;
            EXPECT_TRUE(dir.exists("integral.dat"));
        }
    }
}

TEST(InitMemory, ALimitWithoutRoomForTheBlasBuffersIsRefusedAtStart) {
    struct Case {
        long limit_mb;
        int threads;
        bool starts;
    };
    // Starting takes about 430 MB for one thread and 580 MB for two (a
    // 134 MB buffer for each thread and one more, and the program's 80 MB).
    const std::vector<Case> cases = {{200, 1, false}, {300, 1, false}, {500, 2, false}, {600, 1, true}, {800, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit_mb) + " MB, " + std::to_string(c.threads) + " thread(s)");
        e2e::CaseDir dir;
        dir.write_default_case();
        const auto r = dir.run("init\nstep 10\nint -u 1\nexit\n", c.threads, 120, {}, c.limit_mb);
        if (c.starts) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("   Initialization completed in "), std::string::npos) << r.out;
            EXPECT_TRUE(dir.exists("integral.dat"));
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const auto lines = r.lines();
        ASSERT_EQ(lines.size(), 1u) << r.out;
        const std::string team = "a team of " + std::to_string(c.threads) + (c.threads == 1 ? " thread " : " threads ");
        EXPECT_TRUE(starts_with(lines[0], "   ***** Address-space limit (ulimit -v) ")) << lines[0];
        EXPECT_NE(lines[0].find(team + "needs about "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("raise the limit or lower OMP_NUM_THREADS - Tarno terminating. *****"),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

// A box of 1000 hexahedra at N 5 under 1200 MB: its direct factors (with
// their fill-in) do not fit, so `auto` takes the iterative path and steps;
// the direct path asked for is refused by the estimate, with the run going on.
TEST(InitMemory, HexahedralFactorsThatWouldNotFitAreNotAttempted) {
    struct Case {
        const char* solve3d;
        int status;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"auto", 0, "     3D solves: iterative, as the direct factors (about "},
        {"direct", core::FAILED_COMMANDS_STATUS, "     Error! INIT needs about "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solve3d);
        e2e::CaseDir dir;
        e2e::write_box_case(dir, 10);
        dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_solve3d " + c.solve3d + "\n");
        const auto r = dir.run("init\nstep 1\nint -u 1\nexit\n", 1, 600, {}, 1200);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Program terminating"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("PARDISO error"), std::string::npos) << r.out;
        EXPECT_EQ(dir.exists("integral.dat"), c.status == 0);
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

// FOURIER itself refuses a mode count whose modal fields cannot fit, with
// the run unchanged: a smaller count then initialises.
TEST(InitMemory, FourierModesThatCannotFitAreRefusedByFourier) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("fourier -k 500000\nfourier -k 4\ninit\nint -u 1\nexit\n", 2, 300, {}, LIMIT_MB);
    EXPECT_EQ(r.status, core::FAILED_COMMANDS_STATUS) << r.out << r.err;
    EXPECT_NE(r.out.find("     Error! FOURIER with 999998 planes needs about "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" for its modal fields, more than the "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Program stopped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   Initialization completed in "), std::string::npos) << r.out;
    EXPECT_TRUE(dir.exists("integral.dat"));
}

} // namespace
