// LSA through the program on the channel whose leading Stokes mode has a
// known multiplier: the console report, the files of the mode, the end of
// the run, and an analysis interrupted after three ARNOLDI/STEP rounds and
// finished by LSA in a second run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

// (1 + 0.1 (pi^2 + 1) 0.01)^-100: 100 first-order steps of u = sin(pi y)
// with spanwise wavenumber 1 at RKV 10.
constexpr double MULTIPLIER = 0.3392237069757605;
const std::string CLOSING = "\n\n     ==========   Tarno will now terminate as all stability modes have been output   "
                            "==========\n\n";

void write_channel(const e2e::CaseDir& dir) {
    dir.write("channel.msh", step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}));
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n 9\ngvar_rkv 10\ngvar_dt 0.01\n"
                           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
}

// The real part of value 1 in an eigenvalue file.
double first_value(const std::string& file) {
    const auto line = file.find('\n');
    if (line == std::string::npos || file.size() < line + 51) return -1.0;
    return std::stod(file.substr(line + 1 + 25, 25));
}

TEST(LsaProgram, ChannelModeReportFilesAndEnd) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run("order -vel 1\npert 1.0\ninit\nlsa -nev 1 -ncv 6 -Nsteps 100 -tol -10\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string& text :
         {std::string("   /  Iteration 1 towards the computation of eigenmodes of a linear stability analysis  /\n"),
          std::string("     LSA solver: Performing an Arnoldi iteration to find 1 eigenvalues with Arnoldi iteration "
                      "length 6.\n                 The convergence tolerance is 1e-10.\n"),
          std::string("     ====================   Arnoldi processing for perturbation field 1   "
                      "====================\n"
                      "     Saving state of Arnoldi computation to new file \"lsa_field01_arnoldi_restart.dat\".\n"),
          std::string("     Eigenvalue 1 = 0.33922371 + i0.0, magnitude = 0.33922371.\n"),
          std::string("     The convergence criterion is 0.1E-09\n"),
          std::string("     Saving eigenvector field 1 to restart file \"lsa_field01_save_eig0001.dat\"...\n"),
          std::string("     Saving eigenvector field 1 to Tecplot binary file \"lsa_field01_tecp_eig0001.plt\"...\n"),
          std::string("     Writing Floquet multipliers to text file \"lsa_field01_eigenvalues.dat\"...\n")})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    ASSERT_GE(r.out.size(), CLOSING.size());
    EXPECT_EQ(r.out.substr(r.out.size() - CLOSING.size()), CLOSING);
    EXPECT_NEAR(first_value(dir.read("lsa_field01_eigenvalues.dat")), MULTIPLIER, 1e-8 * MULTIPLIER);
    EXPECT_TRUE(dir.exists("lsa_field01_save_eig0001.dat"));
    EXPECT_TRUE(dir.exists("lsa_field01_tecp_eig0001.plt"));
}

// A prefix in a folder that does not exist: each file that cannot be
// written says so and names what it held; the Tecplot files of the modes
// and the eigenvalue file fall back to "ioerr_" and their base names in the
// working folder, and the
// run ends as an analysis does, its failures counted.
TEST(LsaProgram, APrefixInAMissingFolderNamesWhatWasNotWritten) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run("order -vel 1\npert 1.0\ninit\nlsa -nev 1 -ncv 6 -Nsteps 100 -tol -10 -prefix nodir/r_\n");
    EXPECT_EQ(r.status, 3) << r.out;
    for (const std::string& text :
         {std::string("     Error! Error opening file nodir/r_field01_save_eig0001.dat. \"SAVE\" routine terminating.\n"),
          std::string("  Warning: File \"nodir/r_field01_tecp_eig0001.plt\" cannot be replaced.\n"
                      "           Attempting to use filename \"ioerr_r_field01_tecp_eig0001.plt\"...\n"
                      "     Writing Tecplot flow field data to file \"ioerr_r_field01_tecp_eig0001.plt\"...\n"),
          std::string("     Warning: File \"nodir/r_field01_eigenvalues.dat\" cannot be written: its folder does "
                      "not exist.\n"
                      "     Attempting to use filename \"ioerr_r_field01_eigenvalues.dat\"...\n"),
          std::string("     Writing Floquet multipliers to text file \"ioerr_r_field01_eigenvalues.dat\"...\n")})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << r.out;
    ASSERT_GE(r.out.size(), CLOSING.size());
    EXPECT_NE(r.out.find(CLOSING), std::string::npos);
    EXPECT_TRUE(dir.exists("ioerr_r_field01_tecp_eig0001.plt"));
    // The multipliers, the result of the analysis, are kept in the run's folder.
    EXPECT_NEAR(first_value(dir.read("ioerr_r_field01_eigenvalues.dat")), MULTIPLIER, 1e-8 * MULTIPLIER);
    EXPECT_FALSE(dir.exists("nodir"));
}

TEST(LsaProgram, SecondRunContinuesTheAnalysis) {
    e2e::CaseDir dir;
    write_channel(dir);
    ASSERT_EQ(dir.run("pert 1.0\ninit\nsave -k 1 -f start.dat\nexit\n").status, 0);
    const std::string start = "order -vel 1\npert 1.0\nload -k 1 -f start.dat\ninit\n";
    const auto whole = dir.run(start + "lsa -prefix whole_ -nev 1 -ncv 6 -Nsteps 100 -tol -10\n");
    ASSERT_EQ(whole.status, 0);

    const auto first = dir.run(start + "loop 3\narnoldi 1 6 cut_ -10\nstep 100\nendl\nexit\n");
    ASSERT_EQ(first.status, 0);
    ASSERT_TRUE(dir.exists("cut_field01_arnoldi_restart.dat"));
    EXPECT_FALSE(dir.exists("cut_field01_eigenvalues.dat"));
    const std::string checkpoint = dir.read("cut_field01_arnoldi_restart.dat");

    const auto second = dir.run(start + "lsa -prefix cut_ -nev 1 -ncv 6 -Nsteps 100 -tol -10\n");
    EXPECT_EQ(second.status, 0);
    // The first pass loads the stored state and takes no step of its own.
    const auto pass1 = second.out.find("Iteration 1 towards");
    const auto pass2 = second.out.find("Iteration 2 towards");
    ASSERT_NE(pass2, std::string::npos);
    const std::string first_pass = second.out.substr(pass1, pass2 - pass1);
    EXPECT_NE(first_pass.find("     Arnoldi iteration "), std::string::npos) << first_pass;
    EXPECT_NE(first_pass.find(" remaining. [Restart file \"cut_field01_arnoldi_restart.dat\"]\n"), std::string::npos);
    EXPECT_EQ(first_pass.find("Saving state"), std::string::npos);
    // The resumed state is announced once: the next pass loads it again
    // without repeating the line, then takes its step.
    const auto announced = first_pass.find("     Arnoldi iteration ");
    const std::string resumed_line = first_pass.substr(announced, first_pass.find('\n', announced) - announced + 1);
    const auto pass3 = second.out.find("Iteration 3 towards");
    const std::string second_pass = second.out.substr(pass2, pass3 == std::string::npos ? pass3 : pass3 - pass2);
    EXPECT_EQ(second_pass.find(resumed_line), std::string::npos) << second_pass;
    const double resumed = first_value(dir.read("cut_field01_eigenvalues.dat"));
    EXPECT_NEAR(resumed, MULTIPLIER, 1e-8 * MULTIPLIER);
    EXPECT_NEAR(resumed, first_value(dir.read("whole_field01_eigenvalues.dat")), 1e-13);
    EXPECT_NE(dir.read("cut_field01_arnoldi_restart.dat"), checkpoint);
}

} // namespace
