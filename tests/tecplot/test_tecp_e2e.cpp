// TECP through the program before INIT: the mesh file of the example case.
#include <gtest/gtest.h>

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

TEST(TecpE2E, UnwritableNameReportsAndTheProgramGoesOn) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("tecp -f nowhere/m.plt\ntecp\nexit\n");
    EXPECT_EQ(r.status, 0);
    const auto lines = lines_after_prompt(r);
    EXPECT_TRUE(contains(lines, "  Warning: File \"nowhere/m.plt\" cannot be replaced."));
    EXPECT_TRUE(contains(lines, "           Attempting to use filename \"ioerr_nowhere/m.plt\"..."));
    EXPECT_TRUE(contains(lines, "     Error! Error opening file \"ioerr_nowhere/m.plt\". No Tecplot data file written."));
    EXPECT_TRUE(dir.exists("tec_mesh.plt"));
}

TEST(TecpE2E, MalformedNumberStopsThroughTheReader) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("tecp -n abc\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error reading integer"), std::string::npos) << r.out;
}

} // namespace
