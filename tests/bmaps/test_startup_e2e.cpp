// Start-up of small channel cases through the program: the whole transcript
// after the banner, the periodic pair counts and the scalar's rows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

const char* const CHANNEL_MESH =
    "6\n0 0 1\n1 0 2\n2 0 3\n0 1 4\n1 1 5\n2 1 6\n2\n1 1 2 5 4 1 0 2 3 1\n2 2 3 6 5 1 4 2 0 1\n";

std::string golden(const std::string& name) {
    std::ifstream f(std::string(TARNO_SOURCE_DIR) + "/tests/bmaps/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Standard output from the first start-up line after the banner.
std::string after_banner(const e2e::RunResult& r) {
    const size_t at = r.out.find("   Seeking mesh file...");
    return at == std::string::npos ? r.out : r.out.substr(at);
}

// The lines from the first progress line of the boundary maps to the total.
std::vector<std::string> numbering_lines(const e2e::RunResult& r) {
    std::vector<std::string> out;
    bool in = false;
    for (const auto& line : r.lines()) {
        if (line.rfind("     Evaluating global node mapping", 0) == 0) in = true;
        if (in) out.push_back(line);
        if (line.rfind("   Total degrees of freedom", 0) == 0) break;
    }
    return out;
}

TEST(StartUp, ChannelTranscript) {
    e2e::CaseDir dir;
    dir.write("channel.msh", CHANNEL_MESH);
    dir.write("tarno.cfg",
              "mesh_file channel.msh\n"
              "gvar_n 3\n"
              "btag 1 vel 1 0.0 0.0 0.0\n"
              "btag 2 vel 1 0.0 0.0 0.0\n"
              "btag 3 vel 1 'sin(t)*y*(1-y)' 0.0 0.0\n"
              "btag 4 vel 2\n"
              "btag 4 p 1 0.0\n");
    const e2e::RunResult r = dir.run("exit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r), golden("channel_startup.golden"));
}

TEST(StartUp, PeriodicChannel) {
    e2e::CaseDir dir;
    dir.write("channel.msh", CHANNEL_MESH);
    dir.write("tarno.cfg",
              "mesh_file channel.msh\n"
              "gvar_n 3\n"
              "btag 1 vel 1 0.0 0.0 0.0\n"
              "btag 2 vel 1 0.0 0.0 0.0\n"
              "btag 3 vel 4\n"
              "btag 3 p 4\n"
              "btag 4 vel 4\n"
              "btag 4 p 4\n");
    const e2e::RunResult r = dir.run("exit\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> expected = {
        "     Evaluating global node mapping for u-velocity field.",
        "     Number of periodic \"u\" global node pairs = 3",
        "     Evaluating global node mapping for v-velocity field.",
        "     Number of periodic \"v\" global node pairs = 3",
        "     Evaluating global node mapping for w-velocity field.",
        "     Number of periodic \"w\" global node pairs = 3",
        "     Evaluating global node mapping for pressure field.",
        "     Number of periodic \"p\" global node pairs = 3",
        "   Global boundary nodes:  Homogeneous:  Dirichlet: (steady/transient):",
        "     Vel (u):          10             2           8 (     8/        0)",
        "     Vel (v):          10             2           8 (     8/        0)",
        "     Vel (w):          10             2           8 (     8/        0)",
        "     Pressure:         10            10           0 (     0/        0)",
        "   Number of global boundary nodes for cylindrical modes requiring zero Dirichlet boundaries on axis:",
        "                 Homogeneous:    Dirichlet:",
        "     Vel (u):               2             8",
        "     Vel (v):               2             8",
        "     Vel (w):               2             8",
        "     Pressure:              6             4",
        "   Total degrees of freedom = 36",
    };
    EXPECT_EQ(numbering_lines(r), expected);
}

TEST(StartUp, ScalarRowsAndTotal) {
    e2e::CaseDir dir;
    dir.write("channel.msh", CHANNEL_MESH);
    dir.write("tarno.cfg",
              "mesh_file channel.msh\n"
              "gvar_n 3\n"
              "btag 1 vel 1 0.0 0.0 0.0\n"
              "btag 2 vel 1 0.0 0.0 0.0\n"
              "btag 3 vel 1 'sin(t)*y*(1-y)' 0.0 0.0\n"
              "btag 4 vel 2\n"
              "btag 4 p 1 0.0\n"
              "btag 3 s 1 1.0\n");
    const e2e::RunResult r = dir.run("exit\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = numbering_lines(r);
    ASSERT_EQ(lines.size(), 19u) << r.out;
    EXPECT_EQ(lines[4], "     Evaluating global node mapping for scalar field.");
    EXPECT_EQ(lines[10], "     Scalar:           13            10           3 (     3/        0)");
    EXPECT_EQ(lines[17], "     Scalar:                6             7");
    EXPECT_EQ(lines[18], "   Total degrees of freedom = 60");
}

} // namespace
