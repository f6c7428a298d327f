// Ctrl-C during a block of LSA's steps: the prompt returns, and since the
// field then holds no result of the operator, the next Arnoldi step resumes
// the field from its checkpoint instead of taking the cut block as output.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "session.hpp"
#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using console_test::Session;

const std::string PROMPT = "   Enter command: > ";

TEST(Interrupt, CtrlCInAnLsaBlockLeavesTheAnalysisToResume) {
    e2e::CaseDir dir;
    dir.write("channel.msh", step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}));
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n 9\ngvar_rkv 10\ngvar_dt 0.01\n"
                           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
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

} // namespace
