// ARNOLDI and LSA as commands: the options of LSA with their corrections, and
// through the program the refusals and the fatal report of sizes that the
// iteration rejects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cmd_arnoldi.hpp"
#include "floquet/floquet_support.hpp"
#include "support/e2e.hpp"

namespace {

using cmd_interface::EigenOptions;

// Runs the option reader on one command line and hands the result back by value, so each row of
// the table below starts from its own call.
EigenOptions options_of(const std::string& line) {
    // Static because the lambda captures nothing: it can name a static local, but not an ordinary
    // one. Every call overwrites it.
    static EigenOptions read;
    cfgtest::WorkDir dir;
    floquet_test::run([] { read = cmd_interface::read_eigen_options("lsa_"); }, line);
    return read;
}

TEST(EigenOptions, DefaultsAndCorrections) {
    struct Case {
        const char* line;
        std::string prefix;
        int nev, ncv, tol, nsteps;
    };
    // Fields are prefix, nev, ncv, tol and nsteps. The default ncv of 6 stands for nev 3 but
    // becomes 7 for nev 5, and nev 0 with ncv 2 becomes 1 and 3. A tol of 3 or 0 falls back to -7,
    // and Nsteps 0 to 1000. Options match in either case and by their leading letters, so -ncvx
    // sets ncv and -nevermind sets nev, while the prefix keeps its capitals. An option with no
    // value after it leaves the default.
    const Case cases[] = {
        {"lsa", "lsa_", 1, 6, -7, 1000},
        {"lsa -nev 3", "lsa_", 3, 6, -7, 1000},
        {"lsa -nev 5", "lsa_", 5, 7, -7, 1000},
        {"lsa -nev 2 -ncv 20", "lsa_", 2, 20, -7, 1000},
        {"lsa -nev 6 -ncv 0", "lsa_", 6, 6, -7, 1000},
        {"lsa -nev 0 -ncv 2", "lsa_", 1, 3, -7, 1000},
        {"lsa -tol 3 -Nsteps 0", "lsa_", 1, 6, -7, 1000},
        {"lsa -tol 0", "lsa_", 1, 6, -7, 1000},
        {"lsa -TOL -10 -NSTEPS 100", "lsa_", 1, 6, -10, 100},
        {"lsa -prefix MyRun_ -ncvx 9 -nevermind 4", "MyRun_", 4, 9, -7, 1000},
        {"lsa stray -x -nev 2 -nz 5 -nev 3", "lsa_", 3, 6, -7, 1000},   // last value wins
        {"lsa -nev", "lsa_", 1, 6, -7, 1000},
        {"lsa -prefix", "lsa_", 1, 6, -7, 1000},
    };
    for (const Case& c : cases) {
        const EigenOptions o = options_of(c.line);
        EXPECT_EQ(o.prefix, c.prefix) << c.line;
        EXPECT_EQ(o.nev, c.nev) << c.line;
        EXPECT_EQ(o.ncv, c.ncv) << c.line;
        EXPECT_EQ(o.tol, c.tol) << c.line;
        EXPECT_EQ(o.nsteps, c.nsteps) << c.line;
    }
}

TEST(EigenCommandsProgram, RefusalsAndRejectedSizes) {
    e2e::CaseDir dir;
    dir.write_default_case();
    // The order of the lines sets up each refusal: first no INIT, then INIT without PERT, then
    // both in place. The first "arnoldi 4" is also short of a parameter, yet it must report the
    // missing INIT, so that check comes first. The last call asks for 2 eigenvalues with 3
    // vectors; 3 - 2 = 1 is below the required 2.
    const auto r = dir.run("lsa\n"
                           "arnoldi 4\n"
                           "init\n"
                           "lsa -nev 2\n"
                           "arnoldi 1 6\n"
                           "pert 1\n"
                           "init\n"
                           "arnoldi 4\n"
                           "arnoldi 2 3\n"
                           "exit\n");
    // The status comes from the ARPACK error, as the run ends before it reads "exit".
    EXPECT_EQ(r.status, 1);
    const std::string& o = r.out;
    auto at = [&o](const std::string& text) { return o.find(text); };
    const auto lsa_init = at("     Error: Solution not initialized (use \"INIT\"). LSA solver not initiated...\n");
    const auto arnoldi_init =
        at("     Error: Solution not initialized (use \"INIT\"). No Floquet multipliers calculated...\n");
    const auto lsa_pert =
        at("     Error: No perturbation fields are active (use \"PERT\"). LSA solver not initiated...\n");
    const auto arnoldi_pert =
        at("     Error: No perturbation fields are active (use \"PERT\"). No Floquet multipliers calculated...\n");
    const auto few = at("     Error: Insufficient parameters for \"ARNOLDI\". See \"HELP ARNOLDI\" for details.\n");
    const auto report = at("     Performing an Arnoldi iteration to find 2 eigenvalues with 3 Arnoldi vectors per "
                           "iteration.\n"
                           "       The convergence tolerance is 1e-7.\n"
                           "     ====================   Arnoldi processing for perturbation field 1   "
                           "====================\n"
                           "     ARPACK dnaupd() info = -3: NCV-NEV >= 2 and less than or equal to N.\n"
                           "\n"
                           "     ==========   Tarno terminating due to error from ARPACK routine \"dnaupd()\"   "
                           "==========\n"
                           "\n");
    // Must be an assertion: npos is the largest value, so a missing later message would satisfy
    // the order checks, and substr(npos) would throw.
    for (auto p : {lsa_init, arnoldi_init, lsa_pert, arnoldi_pert, few, report}) ASSERT_NE(p, std::string::npos) << o;
    EXPECT_LT(lsa_init, arnoldi_init);
    EXPECT_LT(lsa_pert, arnoldi_pert);
    EXPECT_LT(few, report);
    // Nothing follows the report, and no checkpoint was written.
    EXPECT_EQ(o.substr(report).find("Enter command"), std::string::npos);
    EXPECT_FALSE(dir.exists("field01_arnoldi_restart.dat"));
}

TEST(EigenCommandsProgram, WordForANumberEndsThePipedRun) {
    e2e::CaseDir dir;
    dir.write_default_case();
    // Both preconditions are met here, so the word given for nev is what stops the run.
    const auto r = dir.run("pert 1\ninit\nlsa -nev many\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error reading integer"), std::string::npos);
    EXPECT_FALSE(dir.exists("lsa_field01_arnoldi_restart.dat"));
}

} // namespace
