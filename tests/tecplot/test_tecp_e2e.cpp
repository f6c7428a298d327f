// TECP through the program before INIT: the mesh file of the example case.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/e2e.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

std::vector<std::string> lines_after_prompt(const e2e::RunResult& r) {
    std::vector<std::string> out;
    for (const auto& l : e2e::after_welcome(r)) out.push_back(l);
    return out;
}

bool contains(const std::vector<std::string>& v, const std::string& line) {
    return std::find(v.begin(), v.end(), line) != v.end();
}

TEST(TecpE2E, MeshFileBeforeInit) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("TECP\ntecp -t\ntecp -f grid.plt -v vel -n 4 -u x*y\nexit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = lines_after_prompt(r);
    EXPECT_TRUE(contains(lines, "     Writing Tecplot mesh data to file \"tec_mesh.plt\"..."));
    EXPECT_TRUE(contains(lines, "     Writing Tecplot mesh data to file \"tec_mesh.dat\"..."));
    EXPECT_TRUE(contains(lines, "     Writing Tecplot mesh data to file \"grid.plt\"..."));
    const auto t = tec_test::read_binary((dir.path() / "tec_mesh.plt").string());
    // The 2x2 channel at the default 5 nodes per side.
    EXPECT_EQ(t.title, "Tarno 2D mesh");
    EXPECT_EQ(t.npoints, 81);
    EXPECT_EQ(t.ncells, 4 * 16);
    const auto text = tec_test::read_text((dir.path() / "tec_mesh.dat").string());
    EXPECT_EQ(text.blocks, t.blocks);
    EXPECT_EQ(text.cells, t.cells);
    EXPECT_EQ(tec_test::read_binary((dir.path() / "grid.plt").string()).cells, t.cells);
}

// A name that cannot be written falls back to "ioerr_" before its base
// name: in its folder when that exists, else in the working folder; when
// the fallback cannot be written either, one error line.  The command counts
// as failed and the program goes on.
TEST(TecpE2E, UnwritableNameReportsAndTheProgramGoesOn) {
    e2e::CaseDir dir;
    dir.write_default_case();
    std::filesystem::create_directories(dir.path() / "out" / "m.plt");
    std::filesystem::create_directories(dir.path() / "full" / "m.plt");
    std::filesystem::create_directories(dir.path() / "full" / "ioerr_m.plt");
    const auto r = dir.run("tecp -f nowhere/m.plt\ntecp -f out/m.plt\ntecp -f full/m.plt\ntecp\nexit\n");
    EXPECT_EQ(r.status, 3);
    const auto lines = lines_after_prompt(r);
    EXPECT_TRUE(contains(lines, "  Warning: File \"nowhere/m.plt\" cannot be replaced."));
    EXPECT_TRUE(contains(lines, "           Attempting to use filename \"ioerr_m.plt\"..."));
    EXPECT_TRUE(contains(lines, "     Writing Tecplot mesh data to file \"ioerr_m.plt\"..."));
    EXPECT_TRUE(dir.exists("ioerr_m.plt"));
    EXPECT_FALSE(dir.exists("nowhere"));
    EXPECT_TRUE(contains(lines, "           Attempting to use filename \"out/ioerr_m.plt\"..."));
    EXPECT_TRUE(contains(lines, "     Writing Tecplot mesh data to file \"out/ioerr_m.plt\"..."));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "out" / "ioerr_m.plt"));
    EXPECT_TRUE(contains(lines, "           Attempting to use filename \"full/ioerr_m.plt\"..."));
    EXPECT_TRUE(contains(lines, "     Error! Error opening file \"full/ioerr_m.plt\". No Tecplot data file written."));
    EXPECT_TRUE(dir.exists("tec_mesh.plt"));
}

// An absurd resolution after INIT is refused before anything is sized from
// it; the run goes on and a sensible resolution still writes its file.
TEST(TecpE2E, ResolutionAboveTheLimitIsRefused) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("init\ntecp -n 100000\ntecp -n 101 -f b.plt\ntecp -n 100 -f c.plt\nexit\n", 2, 120);
    EXPECT_EQ(r.status, 3) << r.err;
    for (int n : {100000, 101})
        EXPECT_NE(r.out.find("Enter command: >      Error! " + std::to_string(n) +
                             " plotting points per element side is more than the 100 (and 2147483647 points in "
                             "all) a Tecplot file takes. No Tecplot file created.\n"),
                  std::string::npos)
            << r.out;
    EXPECT_FALSE(dir.exists("tec_out.plt"));
    EXPECT_FALSE(dir.exists("b.plt"));
    EXPECT_TRUE(dir.exists("c.plt"));
}

TEST(TecpE2E, MalformedNumberStopsThroughTheReader) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("tecp -n abc\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error reading integer"), std::string::npos) << r.out;
}

} // namespace

namespace {

// Selections that need no derivative operators (velocity, pressure and the
// coordinates alone).
TEST(TecpE2E, FlowFieldAfterInitWithOptionRules) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("init\ntecp -v vel p -t\ntecp -f ps.plt -v\ntecp -f v.plt -v vel -n 3 -s\n"
                           "tecp -f v.plt -v velocity -n 3 -s\ntecp -f bad.plt -v ps\nexit\n");
    // "ps" names no variable (p and psi are spelt so): that TECP is refused.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_FALSE(dir.exists("bad.plt"));
    EXPECT_NE(r.out.find("     Error! Unknown variable \"ps\" after \"-vars\" (vel, p, vort, ddx, sr, lambda2 or psi): "
                         "\"TECP\" command ignored."),
              std::string::npos)
        << r.out;
    const auto lines = lines_after_prompt(r);
    EXPECT_TRUE(contains(lines, "     Writing Tecplot flow field data to file \"tec_out.dat\"..."));
    EXPECT_TRUE(contains(lines, "       Included variables:  vel p"));
    EXPECT_TRUE(contains(lines, "       Included variables: "));
    EXPECT_TRUE(contains(lines, "     Writing Tecplot flow field data to file \"v_0002.plt\"..."));
    const auto t = tec_test::read_text((dir.path() / "tec_out.dat").string());
    EXPECT_EQ(t.title, "Tarno 2D flow field data");
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "U", "V", "P"}));
    // The 2x2 channel at 5 nodes per side: 9 x 9 points after the merge.
    EXPECT_EQ(t.npoints, 81);
    EXPECT_EQ(t.ncells, 64);
    EXPECT_EQ(tec_test::read_binary((dir.path() / "ps.plt").string()).names,
              (std::vector<std::string>{"X", "Y"}));
    const auto v = tec_test::read_binary((dir.path() / "v_0001.plt").string());
    EXPECT_EQ(v.npoints, 25);
    EXPECT_EQ(v.ncells, 16);
}

} // namespace

