// Ctrl-C during a block of LSA's steps: the prompt returns, and since the
// field then holds no result of the operator, the next Arnoldi step resumes
// the field from its checkpoint instead of taking the cut block as output.
// Ctrl-C at any moment of an LSA typed at a terminal, the Arnoldi steps
// between the blocks included, returns to the prompt.
#include <signal.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "session.hpp"
#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using console_test::Session;

const std::string PROMPT = "   Enter command: > ";

void write_channel(const e2e::CaseDir& dir, const std::string& rkv) {
    dir.write("channel.msh", step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}));
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n 9\ngvar_rkv " + rkv + "\ngvar_dt 0.01\n"
                           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
}

TEST(Interrupt, CtrlCInAnLsaBlockLeavesTheAnalysisToResume) {
    e2e::CaseDir dir;
    write_channel(dir, "10");
    Session s(dir);
    s.send("order -vel 1\npert 1.0\ninit\nlsa -nev 1 -ncv 6 -Nsteps 100000000 -tol -10\n");
    ASSERT_TRUE(s.wait_for(": t = ")) << s.output();
    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_for("     Stepping interrupted at step ")) << s.output();
    const size_t cut = s.output().find("Stepping interrupted");
    ASSERT_TRUE(s.wait_for(PROMPT, cut)) << s.output();
    EXPECT_EQ(s.output().find("Total time", cut), std::string::npos);
    const std::string checkpoint = dir.read("lsa_field01_arnoldi_restart.dat");

    // The next step hands over the stored vector again and writes nothing.
    s.send("arnoldi 1 6 lsa_ -10\n");
    ASSERT_TRUE(s.wait_for("remaining. [Restart file \"lsa_field01_arnoldi_restart.dat\"]", cut)) << s.output();
    ASSERT_TRUE(s.wait_for(PROMPT, s.output().find("remaining. [Restart file")));
    EXPECT_EQ(dir.read("lsa_field01_arnoldi_restart.dat"), checkpoint);

    s.send("step 100\nlsa -nev 1 -ncv 6 -Nsteps 100 -tol -10\n");
    ASSERT_EQ(s.wait_exit(), 0) << s.output();
    EXPECT_NE(s.output().find("     Eigenvalue 1 = 0.33922371 + i0.0, magnitude = 0.33922371.\n"), std::string::npos)
        << s.output();
}

// Blocks of five steps, so that the Arnoldi steps between them take a good
// part of the time, and a tolerance the iteration never meets (at RKV 10000
// the leading multipliers crowd near 1 and the estimates stall near the
// rounding level): each Ctrl-C, sent at a random moment, lands in a block
// or in an Arnoldi step, and always ends the LSA with the interrupt line and
// the prompt.  A block it lands in ends after its current step; an Arnoldi
// step is finished and saved first (the line then says step 0), and the
// next LSA resumes from the checkpoint without a warning.
TEST(Interrupt, CtrlCAtAnyMomentOfAnLsaAtATerminalReturnsToThePrompt) {
    e2e::CaseDir dir;
    write_channel(dir, "10000");
    console_test::SessionOptions terminal;
    terminal.terminal = true;
    Session s(dir, terminal);
    s.send("order -vel 1\npert 1.0\ninit\n");
    ASSERT_TRUE(s.wait_for("   Initialization completed in ")) << s.output();
    ASSERT_TRUE(s.wait_for(PROMPT, s.output().find("   Initialization completed in "))) << s.output();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 30000);
    const std::string interrupted = "     Stepping interrupted at step ";
    int in_arnoldi = 0, in_block = 0;
    constexpr int TRIES = 40;
    for (int attempt = 1; attempt <= TRIES; ++attempt) {
        const size_t from = s.output().size();
        s.send("lsa -nev 1 -ncv 6 -Nsteps 5 -tol -30\n");
        ASSERT_TRUE(s.wait_for("towards the computation of eigenmodes", from)) << attempt << s.output().substr(from);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        s.signal(SIGINT);
        ASSERT_TRUE(s.wait_for(interrupted, from)) << "attempt " << attempt << ":\n" << s.output().substr(from);
        const size_t at = s.output().find(interrupted, from);
        ASSERT_TRUE(s.wait_for(PROMPT, at)) << "attempt " << attempt << ":\n" << s.output().substr(from);
        (s.output().compare(at + interrupted.size(), 2, "0,") == 0 ? in_arnoldi : in_block) += 1;
    }
    EXPECT_EQ(s.count(interrupted), static_cast<size_t>(TRIES));
    EXPECT_EQ(s.count("Warning"), 0u);
    EXPECT_EQ(s.count("Error"), 0u);
    // Both kinds of moment were hit.
    EXPECT_GT(in_arnoldi, 0) << in_block;
    EXPECT_GT(in_block, 0) << in_arnoldi;
    s.send("exit\n");
    EXPECT_EQ(s.wait_exit(), 0) << s.output().substr(s.output().size() > 2000 ? s.output().size() - 2000 : 0);
}

} // namespace
