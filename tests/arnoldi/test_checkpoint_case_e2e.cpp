// Which stored Arnoldi iteration a new run resumes, through the program: a
// checkpoint of another case (here another RKV) is not resumed and the run
// finds its own multipliers; a converged checkpoint of the same case gives
// its results again unchanged; checkpoints of the older format or cut short
// are named and replaced by a fresh start.
//
// The operator is a block of Stokes steps in a closed box (base flow at rest,
// wavenumber 0), so the multipliers over the time T obey mu = exp(-lambda T /
// RKV) for the eigenvalues lambda of the Stokes operator: doubling RKV takes
// their square roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

const std::string CHECKPOINT = "lsa_field01_arnoldi_restart.dat";
const std::string EIGENVALUES = "lsa_field01_eigenvalues.dat";
const std::string LSA = "freeze\npert 0\ninit\nlsa -nev 2 -ncv 8 -Nsteps 200 -tol -9\n";

void write_box(const e2e::CaseDir& dir, int rkv) {
    dir.write("box.msh", step2d_test::rect_mesh(4, 2, 0.0, 2.0, 0.0, 1.0, {1, 1, 1, 1}));
    dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 6\ngvar_rkv " + std::to_string(rkv) +
                               "\ngvar_dt 0.0025\nbtag 1 vel 1 0.0 0.0\n");
}

// The real parts of the values of an eigenvalue file, smallest first.  The
// file lists them in the order the iteration delivers them, and each fresh
// run starts from its own random field (seeded from the clock): now and then
// a run lists the two values the other way round.
std::vector<double> values(const std::string& file) {
    std::vector<double> v;
    std::size_t at = file.find('\n');
    while (at != std::string::npos && at + 1 + 50 <= file.size()) {
        v.push_back(std::stod(file.substr(at + 1 + 25, 25)));
        at = file.find('\n', at + 1);
    }
    std::sort(v.begin(), v.end());
    return v;
}

std::string warning(const std::string& why) {
    return "     Warning: Arnoldi restart file \"" + CHECKPOINT + "\" " + why +
           " - starting afresh; the file will be overwritten at the next checkpoint.\n";
}

TEST(CheckpointCaseProgram, AnotherCaseStartsAfreshAndTheSameCaseIsResumed) {
    e2e::CaseDir dir;
    write_box(dir, 10);
    const auto at10 = dir.run(LSA);
    ASSERT_EQ(at10.status, 0) << at10.out;
    const std::vector<double> mu10 = values(dir.read(EIGENVALUES));
    ASSERT_EQ(mu10.size(), 2u);

    // RKV 20 in the same folder: the converged checkpoint of RKV 10 is named
    // and left for a fresh iteration with this run's own multipliers.
    write_box(dir, 20);
    const auto at20 = dir.run(LSA);
    ASSERT_EQ(at20.status, 0) << at20.out;
    EXPECT_NE(at20.out.find(warning("has already converged, but is of another case (RKV 10 there, 20 here)")),
              std::string::npos)
        << at20.out;
    EXPECT_EQ(at20.out.find("Skipping field"), std::string::npos);
    // Every cycle of the fresh iteration reports its converged count and its
    // largest relative estimate; the last one meets the tolerance.
    std::vector<std::string> cycles;
    for (auto at = at20.out.find("       Arnoldi iteration "); at != std::string::npos;
         at = at20.out.find("       Arnoldi iteration ", at + 1))
        cycles.push_back(at20.out.substr(at, at20.out.find('\n', at) - at));
    ASSERT_FALSE(cycles.empty()) << at20.out;
    const std::string& last = cycles.back();
    const std::string estimate = "2 of 2 Ritz values converged, largest relative residual estimate ";
    ASSERT_NE(last.find(" ended: " + estimate), std::string::npos) << last;
    EXPECT_LE(std::stod(last.substr(last.find(estimate) + estimate.size())), 1e-9) << last;
    EXPECT_EQ(last.substr(last.find(" (tolerance")), " (tolerance 0.1E-08).");
    const std::string file20 = dir.read(EIGENVALUES);
    const std::vector<double> mu20 = values(file20);
    ASSERT_EQ(mu20.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_NEAR(mu20[j], std::sqrt(mu10[j]), 1e-4 * mu20[j]) << j;
        EXPECT_GT(mu20[j], 2.0 * mu10[j]) << j;
    }

    // The same case again: the converged checkpoint is taken as it is, its
    // results are written again unchanged and the file is not rewritten.
    const std::string converged = dir.read(CHECKPOINT);
    const auto again = dir.run(LSA);
    ASSERT_EQ(again.status, 0) << again.out;
    const auto progress = again.out.find("     Arnoldi iteration ");
    ASSERT_NE(progress, std::string::npos) << again.out;
    const std::string line = again.out.substr(progress, again.out.find('\n', progress) - progress);
    EXPECT_EQ(line.substr(line.find(':')), ": converged. [Restart file \"" + CHECKPOINT + "\"]");
    EXPECT_NE(again.out.find("     ====================   Skipping field 1 as it has already converged"),
              std::string::npos);
    EXPECT_EQ(again.out.find("Warning"), std::string::npos);
    EXPECT_EQ(dir.read(EIGENVALUES), file20);
    EXPECT_EQ(dir.read(CHECKPOINT), converged);

    // Checkpoints that cannot be resumed: named with what is wrong, then a
    // fresh iteration that finds the same multipliers.
    const struct {
        const char* what;
        std::string bytes, why;
    } cases[] = {
        {"older format", converged.substr(0, 9) + "1" + converged.substr(10),
         "was written in an older format (version 001) that does not record its case"},
        {"cut short", converged.substr(0, converged.size() - 100),
         "is incomplete or damaged (" + std::to_string(converged.size() - 100) + " bytes where its case takes " +
             std::to_string(converged.size()) + ")"},
    };
    for (const auto& c : cases) {
        dir.write(CHECKPOINT, c.bytes);
        const auto fresh = dir.run(LSA);
        ASSERT_EQ(fresh.status, 0) << c.what << fresh.out;
        EXPECT_NE(fresh.out.find(warning(c.why)), std::string::npos) << c.what << fresh.out;
        const std::vector<double> mu = values(dir.read(EIGENVALUES));
        ASSERT_EQ(mu.size(), 2u) << c.what;
        for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(mu[j], mu20[j], 1e-8) << c.what << j;
        EXPECT_EQ(dir.read(CHECKPOINT).size(), converged.size()) << c.what;
    }
}

} // namespace
