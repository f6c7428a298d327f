// SAMPLE through the program: a polynomial flow that the element
// interpolation reproduces exactly, sampled and read back from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

// The channel [0, 2] x [0, 1] of the default case (2 x 2 elements, N = 5)
// started from u = x^2 y, v = -x y^2, p = x + 2y, with those values on its
// Dirichlet boundaries.
void write_polynomial_case(const e2e::CaseDir& dir) {
    dir.write_default_case();
    dir.write("tarno.cfg",
              "mesh_file channel.msh\n"
              "btag 1 vel 1 'x*x*y' '-x*y*y'\n"
              "btag 2 vel 1 'x*x*y' '-x*y*y'\n"
              "btag 3 p 1 'x+2*y'\n"
              "gvar_init_field 'x*x*y' '-x*y*y' '0' 'x+2*y'\n");
}

std::vector<double> fields(const std::string& line) {
    std::vector<double> v;
    EXPECT_EQ(line.size() % 25, 0u) << line;
    for (size_t i = 0; i + 25 <= line.size(); i += 25) v.push_back(std::strtod(line.substr(i, 25).c_str(), nullptr));
    return v;
}

bool has_line(const e2e::RunResult& r, const std::string& line) {
    // A line stands alone or right after the command prompt.
    return r.out.find("\n" + line + "\n") != std::string::npos ||
           r.out.find("> " + line + "\n") != std::string::npos;
}

const char* const PLANAR_HEADER =
    "                        t                        x                        y                        u"
    "                        v                    du/dx                    du/dy                    dv/dx"
    "                    dv/dy          strain_rate_mag                        p";

// t, x, y, u, v, du/dx, du/dy, dv/dx, dv/dy, strain_rate_mag, p of the
// polynomial flow at (x, y).
std::vector<double> exact_record(double x, double y) {
    const double a = 2 * x * y, b = 0.5 * (x * x - y * y);
    return {0.0, x, y, x * x * y, -x * y * y, a, x * x, -y * y, -a, std::sqrt(a * a + b * b), x + 2 * y};
}

void expect_record(const std::string& line, double x, double y) {
    const auto got = fields(line);
    const auto want = exact_record(x, y);
    ASSERT_EQ(got.size(), want.size()) << line;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-13) << "column " << i + 1;
}

// A straight-line field comes back exact to rounding at every order up to
// the largest gvar_n admits, at points inside elements and on their sides.
TEST(SampleE2E, LinearFieldExactAtHighOrders) {
    const double pts[][2] = {{0.37, 0.61}, {1.23, 0.11}, {0.5, 0.5}, {1.0, 0.25}, {1.9, 0.93}};
    for (int n : {10, 20, 25, 30}) {
        e2e::CaseDir dir;
        dir.write_default_case();
        dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n " + std::to_string(n) +
                                   "\nbtag 1 vel 1 '1+x-2*y' 0.0\nbtag 2 vel 1 '1+x-2*y' 0.0\nbtag 3 p 1 0.0\n"
                                   "gvar_init_field '1+x-2*y' '0' '0' '0'\n");
        std::string cmds = "init\n";
        for (const auto& p : pts) cmds += "sample -x " + std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n";
        const auto r = dir.run(cmds + "exit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = file_lines(dir, "sample.dat");
        ASSERT_EQ(lines.size(), 6u) << "N=" << n << "\n" << r.out;
        for (size_t i = 1; i < lines.size(); ++i) {
            const auto f = fields(lines[i]);
            ASSERT_GE(f.size(), 4u);
            EXPECT_NEAR(f[1], pts[i - 1][0], 1e-15);
            EXPECT_NEAR(f[3], 1.0 + f[1] - 2.0 * f[2], 1e-12) << "N=" << n << " at " << f[1] << "," << f[2];
        }
    }
}

TEST(SampleE2E, ExactValuesHeaderAndOptionRules) {
    e2e::CaseDir dir;
    write_polynomial_case(dir);
    const auto r = dir.run("init\nsample -x 0.3 0.7\nsample -x 0.3 0.7 9\nsample -F b.dat -x 0.4\n"
                           "sample -k 0 -x 1.5 0.25 -file c.dat -f d.dat\nsample -k 1 -x 1 1 -f e.dat\n"
                           "sample -x 1 1 -f e.dat\nexit\n");
    // A point without its y and a field the run does not have are refused.
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     SAMPLE: Interpolated flow quantities will be written to file \"sample.dat\"."))
        << r.out;
    EXPECT_TRUE(has_line(r, "     Error! No y value given after \"-x\": \"SAMPLE\" command ignored."));
    EXPECT_TRUE(has_line(r, "     Error! No field 1: this run has the base flow (field 0) alone. \"SAMPLE\" command "
                            "ignored."));
    EXPECT_TRUE(has_line(r, "     2 commands were refused or failed in this run: exit status 3."));
    EXPECT_FALSE(dir.exists("b.dat"));
    EXPECT_EQ(r.out.find("     #"), std::string::npos);

    const auto s = file_lines(dir, "sample.dat");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], PLANAR_HEADER);
    EXPECT_EQ(s[0].size(), 275u);
    expect_record(s[1], 0.3, 0.7);
    expect_record(s[2], 0.3, 0.7);   // the third number after -x is not read in 2D
    EXPECT_EQ(s[1].substr(0, 25), "   0.0000000000000000    ");

    EXPECT_FALSE(dir.exists("c.dat"));   // a later -f overrides
    const auto d = file_lines(dir, "d.dat");
    ASSERT_EQ(d.size(), 2u);
    expect_record(d[1], 1.5, 0.25);
    const auto e = file_lines(dir, "e.dat");
    ASSERT_EQ(e.size(), 2u);
    expect_record(e[1], 1.0, 1.0);   // a corner of the mesh
}

// Values with three-digit exponents (velocities of 1e190, a pressure of
// -1e-150) are written so that every column reads back as a number: split at
// blanks, as numpy.loadtxt does, each item is one whole number.
TEST(SampleE2E, ThreeDigitExponentsReadBackColumnByColumn) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("tarno.cfg",
              "mesh_file channel.msh\n"
              "btag 1 vel 1 'x*x*y*1e190' '-x*y*y*1e190'\n"
              "btag 2 vel 1 'x*x*y*1e190' '-x*y*y*1e190'\n"
              "btag 3 p 1 '-(x+2*y)*1e-150'\n"
              "gvar_init_field 'x*x*y*1e190' '-x*y*y*1e190' '0' '-(x+2*y)*1e-150'\n");
    const auto r = dir.run("init\nsample -x 0.3 0.7\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto s = file_lines(dir, "sample.dat");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].size(), 275u);
    std::istringstream items(s[1]);
    std::vector<double> got;
    for (std::string item; items >> item;) {
        char* end = nullptr;
        got.push_back(std::strtod(item.c_str(), &end));
        EXPECT_EQ(*end, '\0') << item;
    }
    std::vector<double> want = exact_record(0.3, 0.7);
    for (size_t i = 3; i <= 9; ++i) want[i] *= 1e190;
    want[10] *= -1e-150;
    ASSERT_EQ(got.size(), want.size()) << s[1];
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12 * std::fabs(want[i])) << "column " << i + 1 << ": " << s[1];
}

TEST(SampleE2E, RefusalsLeaveTheRunAndTheFilesAlone) {
    e2e::CaseDir dir;
    write_polynomial_case(dir);
    const auto r = dir.run("sample -x 0.3 0.7\ninit\nsample -x 5 5 -f out.dat\nsample -f nowhere/s.dat -x 1 0.5\n"
                           "sample -x 1 0.5 -f\nsample -x 1 0.5\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Error: Solution not initialized (use \"INIT\"). No interpolated flow quantities "
                            "calculated..."))
        << r.out;
    EXPECT_TRUE(has_line(r, "     ***** Warning: Point outside domain - point data not written to file. *****"));
    EXPECT_FALSE(dir.exists("out.dat"));
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nowhere/s.dat\". Point data not written."));
    EXPECT_TRUE(has_line(r, "     Error! No file name given after \"-f\": \"SAMPLE\" command ignored."));
    // The run goes on: the last SAMPLE writes its file.
    const auto s = file_lines(dir, "sample.dat");
    ASSERT_EQ(s.size(), 2u);
    expect_record(s[1], 1.0, 0.5);
}

TEST(SampleE2E, ReadOnlyFileIsReportedAndKept) {
    e2e::CaseDir dir;
    write_polynomial_case(dir);
    dir.write("ro.dat", "kept\n");
    std::filesystem::permissions(dir.path() / "ro.dat", std::filesystem::perms::owner_read);
    const auto r = dir.run("init\nsample -f ro.dat -x 1 0.5\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    if (::geteuid() != 0) {
        EXPECT_TRUE(has_line(r, "     Error! Error opening file \"ro.dat\". Point data not written.")) << r.out;
        EXPECT_EQ(dir.read("ro.dat"), "kept\n");
    }
}

TEST(SampleE2E, MalformedNumberStopsThroughTheReader) {
    e2e::CaseDir dir;
    write_polynomial_case(dir);
    const auto r = dir.run("init\nsample -x abc 1\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error reading"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("sample.dat"));
}

} // namespace
