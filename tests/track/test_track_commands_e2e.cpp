// TRACK through the program: the settings and their lines, seeding and the
// particle list, injectors read from "track_pts", and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "track_support.hpp"

namespace {

using namespace track_test;

const std::string NOT_TRACKING =
    "     Particle tracking not initialized (use \"track seed\" or \"track load\") - no action taken.";

std::string unit_square() { return grid_mesh({0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}); }

TEST(TrackCommand, SettingsLinesAndRefusals) {
    e2e::CaseDir dir;
    write_case(dir, unit_square());
    const auto r = dir.run("track\ntrack step\nTRACK STEPS\ntrack steps 20 30\ntrack steps\ntrack steps 0\n"
                           "track inject_steps\ntrack inject_steps 7\ntrack diff\ntrack diff 2\ntrack diff -1\n"
                           "track sample\ntrack saveold\ntrack tecp\ntrack save\ntrack load\ntrack inject_off\n"
                           "exit\n");
    ASSERT_EQ(r.status, 3) << r.err;  // the refusals of a piped run
    const std::vector<std::string> want = {
        "     Insufficient parameters provided for \"track\" command - for usage information type \"help track\".",
        "     Option not recognised - for correct usage type \"help track\".",
        "     Number of computation time steps (dt) per particle tracking step = 10",
        "     Number of computation time steps (dt) per particle tracking step = 20",
        "     Error: Particle tracking step count must be at least 1 - value not changed.",
        "     Number of particle tracking steps per particle injection = 5",
        "     Number of particle tracking steps per particle injection = 7",
        "     No Schmidt number supplied: no diffusion added to particle transport - type \"help track\" for correct "
        "usage.",
        "     A Schmidt number of 2 has been supplied: Particle diffusion switched on.",
        "     Sample velocity field at particle locations...",
        NOT_TRACKING,
        "     Error: Particle transport not initialized (use \"TRACK\" setup commands) - particle Tecplot point data "
        "file not created.",
        "            \"TRACK TECP\" can only be called after \"INIT\" and only when particle transport is activated.",
        "     Error: Particle transport not initialized (use \"TRACK\" setup commands) - particle restart file not "
        "saved.",
        "            \"TRACK SAVE\" can only be called after \"INIT\" and only when particle transport is activated.",
        "     Error: Particle transport not initialized (use \"TRACK\" setup commands) - particle restart file not "
        "loaded.",
        "            \"TRACK LOAD\" can only be called after \"INIT\" and only when particle transport is activated.",
    };
    for (const auto& line : want) EXPECT_TRUE(has_line(r, line)) << line << "\n" << r.out;
    // "track steps" after "steps 20 30" and after the refused 0 shows 20.
    EXPECT_EQ(count_of(r.out, "tracking step = 20\n"), 3u) << r.out;
    // diff -1 switches the walk off silently; sample and saveold refuse with
    // one line each (sample after its own first line).
    EXPECT_EQ(count_of(r.out, "Schmidt number of"), 1u);
    EXPECT_EQ(count_of(r.out, NOT_TRACKING), 2u);
    EXPECT_FALSE(dir.exists("track_out.dat"));
    EXPECT_FALSE(dir.exists("track_sample.dat"));
}

// The default spacing is 0.1 held in single precision.
const double D = static_cast<double>(0.1f);

TEST(TrackSeed, RegularGridListedInScanOrder) {
    e2e::CaseDir dir;
    write_case(dir, unit_square());
    const auto r = dir.run("track seed\ntrack saveold\ntrack saveold a.dat\ntrack seed 0.1\ntrack saveold b.dat\n"
                           "track seed 0.5\ntrack saveold c.dat\naxi\ntrack saveold d.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "     Seeding flow with particles with a spacing of 0.1")) << r.out;
    EXPECT_TRUE(has_line(r, "     Writing particle data to file \"track_out.dat\"...")) << r.out;
    EXPECT_TRUE(has_line(r, "     Writing particle data to file \"a.dat\"..."));
    // 1 / 0.10000000149011612 rounds down to 9 points per axis.
    const auto a = file_lines(dir, "track_out.dat");
    ASSERT_EQ(a.size(), 82u);
    EXPECT_EQ(a[0], "             ID                   x                   y");
    EXPECT_EQ(a[1], "              1  0.500000007451E-01  0.500000007451E-01");
    EXPECT_EQ(a[2], "              2  0.500000007451E-01  0.150000002235    ");
    for (size_t i = 1; i < a.size(); ++i) {
        ASSERT_EQ(a[i].size(), 55u) << a[i];
        const auto f = fields(a[i], 15, 20);
        const int p = static_cast<int>(i) - 1;   // x outer, y inner
        EXPECT_EQ(f[0], i);
        EXPECT_NEAR(f[1], (p / 9 + 0.5) * D, 1e-12) << a[i];
        EXPECT_NEAR(f[2], (p % 9 + 0.5) * D, 1e-12) << a[i];
    }
    EXPECT_EQ(dir.read("a.dat"), dir.read("track_out.dat"));
    // An explicit 0.1 gives 10 per axis; seeding again replaces the set and
    // numbers it from 1.
    const auto b = file_lines(dir, "b.dat");
    ASSERT_EQ(b.size(), 101u);
    EXPECT_EQ(b.back().substr(0, 15), "            100");
    const auto c = file_lines(dir, "c.dat");
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[1], "              1  0.250000000000      0.250000000000    ");
    EXPECT_EQ(c[4], "              4  0.750000000000      0.750000000000    ");
    // Axisymmetric titles, the same values.
    const auto d = file_lines(dir, "d.dat");
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0], "             ID                   z                   r");
    EXPECT_EQ(d[1], c[1]);
}

// The channel [0, 4] x [-1, 1] of 4 x 2 elements seeded 0.25 apart holds
// 16 x 8 particles at every order up to the largest gvar_n admits.
TEST(TrackSeed, EveryPointSeededAtHighOrders) {
    for (int n : {20, 25, 30}) {
        e2e::CaseDir dir;
        write_case(dir, grid_mesh({0, 1, 2, 3, 4}, {-1, 0, 1}), "1-y*y", "0", "gvar_n " + std::to_string(n) + "\n");
        const auto r = dir.run("track seed 0.25\ntrack saveold\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("outside"), std::string::npos) << r.out;
        const auto a = file_lines(dir, "track_out.dat");
        ASSERT_EQ(a.size(), 129u) << "N=" << n;
        for (size_t i = 1; i < a.size(); ++i) {
            const auto f = fields(a[i], 15, 20);
            const int p = static_cast<int>(i) - 1;  // x outer, y inner
            EXPECT_NEAR(f[1], 0.125 + 0.25 * (p / 8), 1e-11) << "N=" << n << " " << a[i];
            EXPECT_NEAR(f[2], -0.875 + 0.25 * (p % 8), 1e-11) << "N=" << n << " " << a[i];
        }
    }
}

TEST(TrackSeed, HoleLeavesNoGapInTheIdentifiers) {
    e2e::CaseDir dir;
    write_case(dir, grid_mesh({0, 1, 2, 3}, {0, 1, 2, 3}, {{1, 1}}));
    const auto r = dir.run("track seed 0.5\ntrack saveold\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto a = file_lines(dir, "track_out.dat");
    // 6 x 6 points, the 4 in the missing centre cell skipped.
    ASSERT_EQ(a.size(), 33u);
    for (size_t i = 1; i < a.size(); ++i) {
        const auto f = fields(a[i], 15, 20);
        EXPECT_EQ(f[0], i);
        EXPECT_FALSE(f[1] > 1 && f[1] < 2 && f[2] > 1 && f[2] < 2) << a[i];
    }
}

// A seeded plain 2D run turned into a Fourier run: every particle has the
// span coordinate 0, written in the third column.
TEST(TrackSeed, FourierAfterSeedingListsZeroSpan) {
    e2e::CaseDir dir;
    write_case(dir, unit_square());
    const auto r = dir.run("track seed 0.5\nfourier -k 2\ntrack saveold\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto a = file_lines(dir, "track_out.dat");
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0], "             ID                   x                   y                   z");
    for (size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i].substr(55), "   0.00000000000    ") << a[i];
}

TEST(TrackSeed, SpacingsThatSeedNothingOrAreRefused) {
    e2e::CaseDir dir;
    write_case(dir, unit_square());
    const auto r = dir.run("track seed 0.5\ntrack seed 1e-6\ntrack saveold a.dat\ntrack seed 2\ntrack saveold b.dat\n"
                           "track seed 0.5\ntrack seed -1\ntrack saveold c.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    // 10^6 x 10^6 points exceed the 32-bit count: refused, the set kept.
    EXPECT_TRUE(has_line(r, "     Error: Particle spacing too small (1000000000000 grid points) - no particles "
                            "seeded."))
        << r.out;
    EXPECT_EQ(file_lines(dir, "a.dat").size(), 5u);
    // A spacing above the box and a negative one leave an empty set.
    EXPECT_EQ(file_lines(dir, "b.dat").size(), 1u);
    EXPECT_EQ(file_lines(dir, "c.dat").size(), 1u);
}

TEST(TrackInject, PointsReadLocatedAndReported) {
    e2e::CaseDir dir;
    write_case(dir, unit_square());
    dir.write("track_pts", "3\n0.5 0.5\n5.0 5.0\n0.25, 0.75, 0.3\n");
    const auto r = dir.run("track inject\ntrack inject_off\ntrack saveold\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string input = "     Global coordinate input: (";
    const std::string tail = ") --> Converting to elemental coords...";
    const size_t p1 = r.out.find(input + "0.5, 0.5, 0.0" + tail);
    const size_t p2 = r.out.find(input + "5, 5, 0.0" + tail);
    const size_t w = r.out.find(" ***** Warning: Injector location not found in domain for point: 5, 5, 0.0 *****\n");
    const size_t p3 = r.out.find(input + "0.25, 0.75, 0.3" + tail);
    ASSERT_NE(p1, std::string::npos) << r.out;
    ASSERT_NE(p2, std::string::npos);
    ASSERT_NE(w, std::string::npos);
    ASSERT_NE(p3, std::string::npos);
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, w);
    EXPECT_LT(w, p3);
    // inject_off prints nothing; tracking stays on, with no particles.
    EXPECT_EQ(file_lines(dir, "track_out.dat").size(), 1u);
}

TEST(TrackInject, FileCountsAndMissingFile) {
    struct Case {
        const char* file;      // nullptr: no file
        const char* expected;  // a line that must appear
        int inputs;            // "Global coordinate input" lines
    };
    const Case cases[] = {
        {"2\n0.1 0.1\n0.2 0.2\n0.3 0.3\n", nullptr, 2},
        {"3\n0.1 0.1\n", nullptr, 1},
        {"1\n0.5 0.2 0.7 1.0\n", "     Global coordinate input: (0.5, 0.2, 0.0) --> Converting to elemental coords...",
         1},
        {"0\n0.1 0.1\n", "     Illegal number of injectors detected in file \"track_pts\". No injectors initialized.",
         0},
        {"", "     Illegal number of injectors detected in file \"track_pts\". No injectors initialized.", 0},
        {nullptr, "     File \"track_pts\" not found - no particle injectors initialized.", 0},
    };
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        write_case(dir, unit_square());
        if (c.file) dir.write("track_pts", c.file);
        const auto r = dir.run("track inject\ntrack saveold\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.expected) { EXPECT_TRUE(has_line(r, c.expected)) << r.out; }
        EXPECT_EQ(count_of(r.out, "Global coordinate input"), static_cast<size_t>(c.inputs)) << r.out;
        // Tracking is on whatever the file held: the list is written.
        EXPECT_TRUE(has_line(r, "     Writing particle data to file \"track_out.dat\"...")) << r.out;
    }
}

TEST(TrackFiles, UnwritableFilesAreReportedAndTheRunGoesOn) {
    e2e::CaseDir dir;
    write_case(dir, unit_square(), "x", "-y");
    const auto r = dir.run("track seed 0.5\ntrack saveold nowhere/a.dat\ninit\ntrack sample nowhere/b.dat\n"
                           "track saveold\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nowhere/a.dat\". Particle list not written.")) << r.out;
    EXPECT_EQ(count_of(r.out, "     Error! Error opening file \"nowhere/b.dat\". Particle samples not written."), 1u)
        << r.out;
    EXPECT_EQ(file_lines(dir, "track_out.dat").size(), 5u);
}

TEST(TrackFiles, MalformedSpacingStopsThroughTheReader) {
    e2e::CaseDir dir;
    write_case(dir, unit_square());
    const auto r = dir.run("track seed abc\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error reading real number"), std::string::npos) << r.out;
}

// Mesh text of [0, 1]^3 cut into 2 x 2 x 2 hexahedra, the face x = 1 tagged
// 3 and every other outer face 1.
std::string unit_cube() {
    auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
    std::string s = "27\n";
    char buf[96];
    for (int k = 0; k <= 2; ++k)
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i) {
                std::snprintf(buf, sizeof buf, "%g %g %g %d\n", 0.5 * i, 0.5 * j, 0.5 * k, id(i, j, k));
                s += buf;
            }
    s += "8\n";
    int e = 0;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int t[6] = {k == 0 ? 1 : 0, j == 0 ? 1 : 0, i == 1 ? 3 : 0, j == 1 ? 1 : 0, i == 0 ? 1 : 0,
                                  k == 1 ? 1 : 0};
                std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d 1\n", ++e, id(i, j, k),
                              id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k), id(i, j, k + 1),
                              id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1), t[0], t[1], t[2],
                              t[3], t[4], t[5]);
                s += buf;
            }
    return s;
}

// A hexahedral box: z innermost in the numbering, a third column, and the
// samples of u = z at every particle.
TEST(TrackSeed, HexahedralBoxScansZInnermost) {
    e2e::CaseDir dir;
    dir.write("cube.msh", unit_cube());
    dir.write("tarno.cfg", "mesh_file cube.msh\nbtag 1 vel 1 'z' '0' '0'\nbtag 3 p 1 '0'\n"
                           "gvar_init_field 'z' '0' '0' '0'\n");
    const auto r = dir.run("track seed 0.25\ntrack saveold\ninit\ntrack sample\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto a = file_lines(dir, "track_out.dat");
    ASSERT_EQ(a.size(), 1u + 64);
    EXPECT_EQ(a[0], "             ID                   x                   y                   z");
    for (size_t n = 1; n < a.size(); ++n) {
        ASSERT_EQ(a[n].size(), 75u);
        const auto f = fields(a[n], 15, 20);
        const int p = static_cast<int>(n) - 1;
        EXPECT_EQ(f[0], n);
        EXPECT_NEAR(f[1], (p / 16 + 0.5) * 0.25, 1e-12) << a[n];
        EXPECT_NEAR(f[2], (p / 4 % 4 + 0.5) * 0.25, 1e-12) << a[n];
        EXPECT_NEAR(f[3], (p % 4 + 0.5) * 0.25, 1e-12) << a[n];
    }
    const auto s = file_lines(dir, "track_sample.dat");
    ASSERT_EQ(s.size(), 1u + 64);
    EXPECT_EQ(s[0].size(), 19u * 25);
    EXPECT_EQ(s[0].substr(450), std::string(14, ' ') + "particle_ID");
    for (size_t n = 1; n < s.size(); ++n) {
        const auto f = fields(s[n], 25, 25);
        EXPECT_NEAR(f[4], f[3], 1e-12);    // u = z
        EXPECT_NEAR(f[9], 1.0, 1e-11);     // du/dz
        EXPECT_NEAR(f[16], 0.5, 1e-11);    // a shear of rate 1/2
        EXPECT_EQ(f[18], n);
    }
}

} // namespace
