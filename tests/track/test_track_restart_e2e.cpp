// TRACK save and TRACK load through the program: the file of a seeded unit
// square read back from its layout, numbered names, a run that saves, stops
// and is continued by a new process exactly like the one that went on, and
// the refusals that leave the particles as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "track_support.hpp"

namespace {

using namespace track_test;

std::int32_t i32_at(const std::string& b, size_t at) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= std::uint32_t(static_cast<unsigned char>(b[at + size_t(k)])) << (8 * k);
    return static_cast<std::int32_t>(u);
}

const std::string NOT_TRACKING_SAVE =
    "     Error: Particle transport not initialized (use \"TRACK\" setup commands) - particle restart file not saved.";
const std::string NOT_TRACKING_LOAD =
    "     Error: Particle transport not initialized (use \"TRACK\" setup commands) - particle restart file not loaded.";
const std::string NO_INIT_SAVE =
    "     Error: Flow computation not initialized (use \"INIT\") - particle restart file not saved.";
const std::string NO_INIT_LOAD =
    "     Error: Flow computation not initialized (use \"INIT\") - particle restart file not loaded.";
const std::string USAGE_SAVE =
    "            \"TRACK SAVE\" can only be called after \"INIT\" and only when particle transport is activated.";
const std::string USAGE_LOAD =
    "            \"TRACK LOAD\" can only be called after \"INIT\" and only when particle transport is activated.";

// The unit square as one element at N = 3, four particles of a 0.5 grid.
TEST(TrackRestartFile, LayoutNamesAndRefusals) {
    e2e::CaseDir dir;
    write_case(dir, grid_mesh({0.0, 1.0}, {0.0, 1.0}), "0", "0", "gvar_n 3\n");
    const auto r = dir.run("track save\ntrack load\ntrack seed 0.5\ntrack save\ntrack load\ninit\n"
                           "track save\ntrack save -s\ntrack save -s\ntrack save -f run -s\n"
                           "track save -f run.a.dat -s\ntrack save -f restart_ptcls.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    for (const auto& l : {NOT_TRACKING_SAVE, NOT_TRACKING_LOAD, NO_INIT_SAVE, NO_INIT_LOAD, USAGE_SAVE, USAGE_LOAD})
        EXPECT_TRUE(has_line(r, l)) << l << "\n" << r.out;
    const std::string b = dir.read("restart_ptcls.dat");
    // The run state (no flow steps since the last particle step, no random
    // stream) follows the history.
    ASSERT_EQ(b.size(), 1390u + 18u);
    EXPECT_EQ(b.substr(0, 10), "#!TPTCL001");
    EXPECT_EQ(b.substr(1390, 10), "#!TPRUN001");
    EXPECT_EQ(i32_at(b, 1400), 0);
    EXPECT_EQ(i32_at(b, 1404), 0);
    // NDIM, NEL_NODES, NPLANES, FOURIER_ACTIVE, NUMBER_U, NUMBER_V (header
    // values 1 to 6), then the counts and counters from value 8 on.
    const std::int32_t run[6] = {2, 9, 1, 0, 9, 9};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(i32_at(b, size_t(10 + 4 * k)), run[k]) << k + 1;
    const std::int32_t state[8] = {4, 0, 5, 0, 0, 10, 5, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(i32_at(b, size_t(38 + 4 * k)), state[k]) << k + 8;
    EXPECT_EQ(i32_at(dir.read("restart_ptcls_0001.dat"), 46), 2);
    EXPECT_EQ(i32_at(dir.read("restart_ptcls_0002.dat"), 46), 3);
    EXPECT_EQ(dir.read("run_0003").size(), 1390u + 18u);
    EXPECT_EQ(dir.read("run.a_0004.dat").size(), 1390u + 18u);
}

// Two injectors in a slow frozen stream, injection every 5 particle steps.
// Run 1 saves after 100 flow steps (10 particle steps) and goes on for 50;
// run 2, a new process, loads and does the same 50: the particle lists are
// the same bytes.
TEST(TrackRestartFile, NewProcessContinuesLikeTheRunThatWentOn) {
    const std::string mesh = grid_mesh({0.0, 0.7, 2.0}, {0.0, 0.4, 1.0});
    const std::string set_up = "track seed 0.25\ntrack inject\ntrack inject_steps 5\ninit\nfreeze\n";
    e2e::CaseDir one, two;
    for (const auto* d : {&one, &two}) {
        write_case(*d, mesh, "0.3", "0.1*x");
        d->write("track_pts", "2\n0.1 0.5\n0.2 0.3\n");
    }
    const auto r1 = one.run(set_up + "step 100\ntrack save\nstep 50\ntrack saveold a.dat\nexit\n");
    ASSERT_EQ(r1.status, 0) << r1.err;
    const std::string saved = one.read("restart_ptcls.dat");
    ASSERT_GT(saved.size(), 70u);
    EXPECT_EQ(i32_at(saved, 54), 2);  // particle steps since the last injection
    EXPECT_EQ(i32_at(saved, 66), 3);  // the history is full

    two.write("restart_ptcls.dat", saved);
    const auto r2 = two.run(set_up + "track load\nstep 50\ntrack saveold b.dat\nexit\n");
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(two.read("b.dat"), one.read("a.dat"));
    const size_t load = r2.out.find("     Loading particle transport restart file...");
    ASSERT_NE(load, std::string::npos) << r2.out;
    EXPECT_NE(r2.out.find("     Loading particle transport restart file...\n"
                          "       Tarno particle transport restart file version 1 detected. Reading contents...\n"
                          "       Parameter values in file:\n"
                          "         Dimension of spectral-element mesh = 2\n"
                          "         Nodes/element * number of elements = 100\n"
                          "         Number of Fourier planes (SE-Fourier 3D) = 1\n"
                          "         SE-Fourier 3D computation active? = NO \n"
                          "         Number of global velocity modes = "),
              std::string::npos)
        << r2.out;
    EXPECT_EQ(r2.out.find("Particle positions not yet advanced", load), std::string::npos) << r2.out;
}

// A rotating frozen flow in the unit square, particle steps of 3 flow steps
// with the random walk on.  Run 1 saves mid-way between particle steps and
// goes on to 30 flow steps; run 2, a new process, loads and does the rest:
// the particle lists are the same bytes.  Saved after 4 flow steps the file
// holds the step since the last particle step and no random stream yet;
// after 16 also the stream, which two particle steps have drawn from.
TEST(TrackRestartFile, SavedBetweenParticleStepsWithRandomWalkContinuesByteForByte) {
    const std::string set_up = "track seed 0.1\ntrack steps 3\ntrack diff 600\ninit\nfreeze\n";
    for (int saved_at : {4, 16}) {
        SCOPED_TRACE("saved after " + std::to_string(saved_at) + " flow steps");
        e2e::CaseDir one, two;
        for (const auto* d : {&one, &two})
            write_case(*d, grid_mesh({0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}), "0.5-y", "x-0.5");
        const std::string rest = "step " + std::to_string(30 - saved_at) + "\n";
        const auto r1 = one.run(set_up + "step " + std::to_string(saved_at) + "\ntrack save\n" + rest +
                                "track saveold a.dat\nexit\n");
        ASSERT_EQ(r1.status, 0) << r1.err;
        two.write("restart_ptcls.dat", one.read("restart_ptcls.dat"));
        const auto r2 = two.run(set_up + "track load\n" + rest + "track saveold b.dat\nexit\n");
        ASSERT_EQ(r2.status, 0) << r2.err;
        EXPECT_EQ(count_of(r2.out, "     Calculating updated positions of "), saved_at == 4 ? 7u : 5u) << r2.out;
        const std::string a = one.read("a.dat");
        EXPECT_GT(file_lines(one, "a.dat").size(), 50u);
        EXPECT_EQ(two.read("b.dat"), a);
    }
}

// Refused files leave the particle list exactly as it was.
TEST(TrackRestartFile, RefusedFilesChangeNothing) {
    e2e::CaseDir five, three;
    write_case(five, grid_mesh({0.0, 1.0}, {0.0, 1.0}), "0", "0", "gvar_n 5\n");
    const auto r5 = five.run("track seed 0.5\ninit\ntrack save -f n5.dat\nexit\n");
    ASSERT_EQ(r5.status, 0) << r5.err;
    write_case(three, grid_mesh({0.0, 1.0}, {0.0, 1.0}), "0", "0", "gvar_n 3\n");
    three.write("n5.dat", five.read("n5.dat"));
    std::string foreign = five.read("n5.dat");
    foreign[3] = 'Q';
    three.write("foreign.dat", foreign);
    const auto r = three.run("track seed 0.25\ninit\ntrack saveold before.dat\ntrack load -f n5.dat\n"
                             "track load -f foreign.dat\ntrack load -f missing.dat\ntrack saveold after.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "         Nodes/element * number of elements = 25")) << r.out;
    EXPECT_TRUE(has_line(r, "         ***** Error! Mismatch in \"Nelemental\" parameter between restart file and "
                            "this simulation. *****"));
    EXPECT_TRUE(has_line(r, "     Error reading file header! File is incompatible with current restart file "
                            "format."));
    EXPECT_TRUE(has_line(r, "     Error! Error opening file missing.dat. \"TRACK LOAD\" routine terminating."));
    EXPECT_EQ(three.read("after.dat"), three.read("before.dat"));
}

// Spectral-element/Fourier runs store complex records and the span
// coordinate of every particle; a saved run continues in a new process like
// the run that went on, and a planar run refuses the file.
TEST(TrackRestartFile, FourierRunContinuesAndPlanarRunRefusesIt) {
    e2e::CaseDir one, two, planar;
    for (const auto* d : {&one, &two}) {
        d->write_default_case();
        d->write("tarno.cfg", "mesh_file channel.msh\nbtag 1 vel 1 'y*(1-y)' '0' '0.1*sin(z)'\n"
                              "btag 2 vel 1 '0' '0' '0'\nbtag 3 p 1 '0'\n"
                              "gvar_init_field 'y*(1-y)' '0' '0.1*sin(z)' '0'\n");
    }
    const std::string set_up = "fourier -k 3\ntrack seed 0.5\ntrack steps 2\ninit\nfreeze\n";
    const auto r1 = one.run(set_up + "step 20\ntrack save\nstep 10\ntrack saveold a.dat\nexit\n");
    ASSERT_EQ(r1.status, 0) << r1.err;
    const std::string saved = one.read("restart_ptcls.dat");
    ASSERT_GT(saved.size(), 70u);
    EXPECT_GE(i32_at(saved, 18), 2);   // NPLANES
    EXPECT_EQ(i32_at(saved, 22), -1);  // FOURIER_ACTIVE
    const std::int32_t n = i32_at(saved, 38);
    ASSERT_GT(n, 0);
    const std::int64_t modes = i32_at(saved, 18) / 2 + 1;
    // What follows the particles is complex stages and history only, and the
    // run state without a random stream.
    EXPECT_EQ(saved.substr(saved.size() - 18, 10), "#!TPRUN001");
    EXPECT_EQ((std::int64_t(saved.size()) - 18 - 70 - 32 * n) % (16 * modes), 0);

    two.write("restart_ptcls.dat", saved);
    const auto r2 = two.run(set_up + "track load\nstep 10\ntrack saveold b.dat\nexit\n", 4);
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(two.read("b.dat"), one.read("a.dat"));

    planar.write_default_case();
    planar.write("restart_ptcls.dat", saved);
    const auto r3 = planar.run("track seed 0.5\ninit\ntrack saveold before.dat\ntrack load\n"
                               "track saveold after.dat\nexit\n");
    // The refusal counts for the exit status of the piped run.
    ASSERT_EQ(r3.status, 3) << r3.err;
    EXPECT_TRUE(has_line(r3, "         SE-Fourier 3D computation active? = YES")) << r3.out;
    EXPECT_TRUE(has_line(r3, "         ***** Error! Mismatch in \"isFourier3D\" parameter between restart file and "
                             "this simulation. *****"));
    EXPECT_EQ(planar.read("after.dat"), planar.read("before.dat"));
}

} // namespace
