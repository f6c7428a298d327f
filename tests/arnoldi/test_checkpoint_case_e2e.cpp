// Which stored Arnoldi iteration a new run resumes, through the program: a
// checkpoint of another case (here another RKV), converged or not, is not
// resumed but kept under a numbered name, and the run finds its own
// multipliers; a converged checkpoint of the same case gives its results
// again unchanged; a checkpoint of the older format is kept as well, one cut
// short or with a damaged vector is named and replaced by a fresh start; one
// written before checkpoints carried a checksum is resumed, unless it stores
// a number that is not finite.
//
// The operator is a block of Stokes steps in a closed box (base flow at rest,
// wavenumber 0), so the multipliers over the time T obey mu = exp(-lambda T /
// RKV) for the eigenvalues lambda of the Stokes operator: doubling RKV takes
// their square roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
std::string kept_warning(const std::string& why, const std::string& kept) {
    return "     Warning: Arnoldi restart file \"" + CHECKPOINT + "\" " + why +
           " - starting afresh; the file is kept as \"" + kept + "\".\n";
}
std::string kept_name(int n) { return "lsa_field01_arnoldi_restart_000" + std::to_string(n) + ".dat"; }

TEST(CheckpointCaseProgram, AnotherCaseStartsAfreshAndTheSameCaseIsResumed) {
    e2e::CaseDir dir;
    write_box(dir, 10);
    const auto at10 = dir.run(LSA);
    ASSERT_EQ(at10.status, 0) << at10.out;
    const std::vector<double> mu10 = values(dir.read(EIGENVALUES));
    ASSERT_EQ(mu10.size(), 2u);

    // RKV 20 in the same folder: the converged checkpoint of RKV 10 is named,
    // kept whole under the next free number and left for a fresh iteration
    // with this run's own multipliers.
    const std::string converged10 = dir.read(CHECKPOINT);
    write_box(dir, 20);
    const auto at20 = dir.run(LSA);
    ASSERT_EQ(at20.status, 0) << at20.out;
    EXPECT_NE(at20.out.find(kept_warning("has already converged, but is of another case (RKV 10 there, 20 here)",
                                         kept_name(1))),
              std::string::npos)
        << at20.out;
    EXPECT_EQ(dir.read(kept_name(1)), converged10);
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

    // An iteration of RKV 10 not yet converged (three steps run by hand),
    // then one of RKV 20 to resume below.
    write_box(dir, 10);
    const std::string by_hand = "freeze\npert 0\ninit\nloop 3\narnoldi 2 8 lsa_ -9\nstep 200\nendl\nexit\n";
    dir.write(CHECKPOINT, "");
    ASSERT_EQ(dir.run(by_hand).status, 0);
    const std::string unfinished10 = dir.read(CHECKPOINT);
    write_box(dir, 20);
    dir.write(CHECKPOINT, "");
    ASSERT_EQ(dir.run(by_hand).status, 0);
    const std::string unfinished20 = dir.read(CHECKPOINT);
    ASSERT_EQ(unfinished20.size(), converged.size());

    // Checkpoints that cannot be resumed: named with what is wrong, kept
    // when they may be another case's, then a fresh iteration that finds the
    // same multipliers.  The flipped bit lies in the exponent of an entry of
    // the first Arnoldi vector (V ends 382 bytes before the end of the file;
    // the case block records its length and count).  Resumed, it would end
    // the run in a failure of the iteration that does not name the file.
    std::string flipped = unfinished20;
    std::int32_t length = 0, count = 0;
    std::memcpy(&length, flipped.data() + 10 + 40, 4);
    std::memcpy(&count, flipped.data() + 10 + 28, 4);
    ASSERT_EQ(count, 8);
    flipped[flipped.size() - 382 - 8 * static_cast<std::size_t>(length) * 8 + 8 * 10 + 7] ^= 0x40;
    const struct {
        const char* what;
        std::string bytes, warning, kept;
    } cases[] = {
        {"another case, not converged", unfinished10,
         kept_warning("is of another case (RKV 10 there, 20 here)", kept_name(2)), kept_name(2)},
        {"older format", converged.substr(0, 9) + "1" + converged.substr(10),
         kept_warning("was written in an older format (version 001) that does not record its case", kept_name(3)),
         kept_name(3)},
        {"cut short", converged.substr(0, converged.size() - 100),
         warning("is incomplete or damaged (" + std::to_string(converged.size() - 100) +
                 " bytes where its case takes " + std::to_string(converged.size()) + ")"),
         ""},
        {"a damaged vector", flipped, warning("is damaged (its checksum does not match its contents)"), ""},
    };
    for (const auto& c : cases) {
        dir.write(CHECKPOINT, c.bytes);
        const auto fresh = dir.run(LSA);
        ASSERT_EQ(fresh.status, 0) << c.what << fresh.out;
        EXPECT_NE(fresh.out.find(c.warning), std::string::npos) << c.what << fresh.out;
        // Nothing of the file is resumed: the first pass takes its own step.
        const std::size_t pass2 = fresh.out.find("Iteration 2 towards");
        EXPECT_EQ(fresh.out.substr(0, pass2).find(" remaining. [Restart file"), std::string::npos) << c.what;
        const std::vector<double> mu = values(dir.read(EIGENVALUES));
        ASSERT_EQ(mu.size(), 2u) << c.what;
        for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(mu[j], mu20[j], 1e-8) << c.what << j;
        EXPECT_EQ(dir.read(CHECKPOINT).size(), converged.size()) << c.what;
        if (!c.kept.empty()) { EXPECT_EQ(dir.read(c.kept), c.bytes) << c.what; }
    }
    EXPECT_FALSE(dir.exists(kept_name(4)));

    // The unfinished iteration in the format before checksums (version 002):
    // resumed where it stopped, to the same multipliers.
    std::string old = unfinished20.substr(0, unfinished20.size() - 8);
    old[9] = '2';
    dir.write(CHECKPOINT, old);
    const auto resumed = dir.run(LSA);
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(resumed.out.find("Warning"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("     Arnoldi iteration 1: 6 operator applications remaining. [Restart file \"" +
                               CHECKPOINT + "\"]\n"),
              std::string::npos)
        << resumed.out;
    const std::vector<double> mu = values(dir.read(EIGENVALUES));
    ASSERT_EQ(mu.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(mu[j], mu20[j], 1e-8) << j;

    // The same with a NaN in an entry of the first Arnoldi vector (V ends
    // 374 bytes before the end of a file without checksum): named as damaged
    // and replaced by a fresh start to the same multipliers.
    const double nan = std::nan("");
    std::memcpy(old.data() + old.size() - 374 - 8 * static_cast<std::size_t>(length) * 8 + 8 * 10, &nan, 8);
    dir.write(CHECKPOINT, old);
    const auto nan_run = dir.run(LSA);
    ASSERT_EQ(nan_run.status, 0) << nan_run.out;
    EXPECT_NE(nan_run.out.find(warning("is damaged (it stores a number that is not finite)")), std::string::npos)
        << nan_run.out;
    const std::vector<double> fresh = values(dir.read(EIGENVALUES));
    ASSERT_EQ(fresh.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(fresh[j], mu20[j], 1e-8) << j;
}

} // namespace

namespace {

// The base flow's checksum that a checkpoint stores (after the ten bytes of
// the magic and the case's 112 bytes before it) decides whether a later run
// of the same case resumes it: a change of how it is formed would turn every
// stored checkpoint into one of "another base flow".  The frozen base here
// is exact in every bit (1 inside the box, 0 on its walls).
TEST(CheckpointCaseProgram, TheBaseFlowChecksumKeepsItsValue) {
    e2e::CaseDir dir;
    dir.write("box.msh", step2d_test::rect_mesh(4, 2, 0.0, 2.0, 0.0, 1.0, {1, 1, 1, 1}));
    dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 6\ngvar_rkv 10\ngvar_dt 0.0025\nbtag 1 vel 1 0.0 0.0\n"
                           "gvar_init_field 1.0 1.0\n");
    const auto r = dir.run("freeze\npert 0\ninit\narnoldi 2 6 g_\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string f = dir.read("g_field01_arnoldi_restart.dat");
    ASSERT_GE(f.size(), 10u + 120u);
    std::uint64_t checksum = 0;
    std::memcpy(&checksum, f.data() + 10 + 112, 8);
    EXPECT_EQ(checksum, 0xaad2c9a1e93b2066ULL) << std::hex << checksum;
}

} // namespace
