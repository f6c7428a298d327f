// The refusals of FLOWRATE, FLUX, L2 and ENERGYF, data files that cannot be
// written, and the run going on after them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "flow_analysis_support.hpp"

namespace {

using namespace flow_analysis_test;

TEST(FlowAnalysisRefusals, BeforeInitAndOutsideFourierRuns) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto r = dir.run("flowrate\nflux\nl2\nenergyf\ninit\nenergyf\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    for (const char* line : {"     Error! Solution not initialized: \"FLOWRATE\" command ignored.",
                             "     Error! Solution not initialized: \"FLUX\" command ignored.",
                             "     Computation not initialized (use \"INIT\"). L2 norm not computed.",
                             "     Error: Computation not initialized (use \"INIT\"). Energy norms not computed.",
                             "     Error: Not an SE/Fourier computation (use \"FOURIER\"). Energy norms not "
                             "computed."})
        EXPECT_TRUE(has_line(r, line)) << line << "\n" << r.out;
    for (const char* file : {"flowrate.dat", "flux_scalar.dat", "l2norm.dat", "energyf.dat"})
        EXPECT_FALSE(dir.exists(file)) << file;
}

// A missing folder, a blank name and a device that takes no data: one error
// line each, and the following commands work.
TEST(FlowAnalysisRefusals, FilesThatCannotBeWritten) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const bool full = std::filesystem::exists("/dev/full");
    const auto r = dir.run(std::string("init\nflowrate nodir/x.dat\nl2 -f nodir/x.dat\nl2 -f\n") +
                           (full ? "flowrate /dev/full\n" : "") + "step 1\nflowrate\nl2\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nodir/x.dat\". Flow rates not written.")) << r.out;
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nodir/x.dat\". L2 norm not written."));
    EXPECT_TRUE(has_line(r, "     Error! No file name given after \"-f\": \"L2\" command ignored."));
    if (full) { EXPECT_TRUE(has_line(r, "     Error! Error writing file \"/dev/full\". Flow rates not written.")); }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nodir"));
    const auto f = file_lines(dir, "flowrate.dat");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_GT(fields(f[1])[0], 0.0);   // written after the step
    EXPECT_EQ(file_lines(dir, "l2norm.dat").size(), 2u);
}

// A field number that is not an integer is an input error: the reader's
// report, and the program stops with status 1 when reading from a pipe.
TEST(FlowAnalysisRefusals, MalformedFieldNumberStopsThroughTheReader) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto r = dir.run("init\nl2 -k two\nl2\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("l2norm.dat"));
}

} // namespace
