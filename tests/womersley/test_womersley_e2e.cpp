// WOMERSLEY through the program: the summary lines and options, the profile
// imposed on the inlet of an axisymmetric pipe step by step, a hexahedral
// run left unchanged, and the set-ups that end the program with their box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "step2d/step2d_support.hpp"
#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"

namespace {

using e2e::fields;

using Lines = std::vector<std::string>;

const std::string COEFFS = "3\n1 0\n0.5 0.25\n-0.2 0.1\n";

// Pipe of radius 0.5 and length 1, one element across (N = 3: inlet nodes
// at y = 0, 0.25, 0.5): inlet (1) and wall (2) Dirichlet, outflow (3) with
// zero gradient and pressure; the axis y = 0 has no condition.
void write_pipe(const e2e::CaseDir& dir) {
    dir.write("pipe.msh", step2d_test::rect_mesh(2, 1, 0.0, 1.0, 0.0, 0.5, {0, 3, 2, 1}));
    dir.write("tarno.cfg", "mesh_file pipe.msh\ngvar_n 3\ngvar_dt 0.01\ngvar_rkv 100\n"
                           "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\n"
                           "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n");
    dir.write("womersley_pgrad_coeffs.dat", COEFFS);
}

// Standard output by lines, without the prompts that stand before them.
Lines output_lines(const e2e::RunResult& r) {
    const std::string prompt = "   Enter command: > ";
    Lines l = r.lines();
    for (std::string& line : l)
        while (line.compare(0, prompt.size(), prompt) == 0) line.erase(0, prompt.size());
    return l;
}

// The five lines from the first summary line on.
Lines summary(const e2e::RunResult& r) {
    const Lines l = output_lines(r);
    auto it = std::find(l.begin(), l.end(), "     Womersley velocity profile:");
    if (l.end() - it < 5) return {};
    return Lines(it, it + 5);
}

Lines summary_of(const std::string& form, const std::string& file, const std::string& d, const std::string& w) {
    return {"     Womersley velocity profile:", "       * Fourier coefficients represent the imposed " + form,
            "       * File containing Fourier coefficient data: \"" + file + "\"", "       * Diameter = " + d,
            "       * Angular frequency = " + w};
}

TEST(WomersleyCommand, SummaryLinesFollowTheOptionsOfEachCommand) {
    e2e::CaseDir dir;
    write_pipe(dir);
    dir.write("other.dat", "1\n1 0\n");
    struct Case {
        std::string command;
        Lines expected;
    };
    const Case cases[] = {
        {"womersley -d 1 -w 2", summary_of("pressure gradient", "womersley_pgrad_coeffs.dat", "1", "2")},
        {"womersley -x -u", summary_of("area-averaged velocity", "womersley_pgrad_coeffs.dat", "1", "1")},
        // Options do not persist; only the letter after the dash counts.
        {"womersley -Diameter 2 -W 3", summary_of("pressure gradient", "womersley_pgrad_coeffs.dat", "2", "3")},
        {"WOMERSLEY -File other.dat -d 0.125 other.dat", summary_of("pressure gradient", "other.dat", "0.125", "1")},
    };
    for (const Case& c : cases) {
        const e2e::RunResult r = dir.run(c.command + "\nexit\n");
        ASSERT_EQ(r.status, 0) << c.command << r.out;
        EXPECT_EQ(summary(r), c.expected) << c.command;
    }
}

// The monitor lines of a run: time, u, ... (25-character fields).
std::vector<std::vector<double>> monitor(const e2e::CaseDir& dir, const std::string& name) {
    std::vector<std::vector<double>> rows;
    const std::string text = dir.read(name);
    size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (header) {
            header = false;
            continue;
        }
        std::vector<double> row;
        for (size_t p = 0; p + 25 <= line.size(); p += 25) row.push_back(std::strtod(line.substr(p, 25).c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

TEST(WomersleyCommand, AxisymmetricPipeInletTakesTheProfileEveryStep) {
    struct Case {
        std::string options;
        std::vector<double> axis, middle;   // u at y = 0 and 0.25 after steps 1, 2
    };
    // The profile at t = 0.01 and 0.02, computed independently.
    const Case cases[] = {
        {"", {6.392469736279262, 6.395489299298284}, {4.871369319015817, 4.874455546141376}},
        {" -u", {2.4551323772256306, 2.4466409398349847}, {1.9870475755915546, 1.9763442919515629}},
    };
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        write_pipe(dir);
        const e2e::RunResult r = dir.run("axi\nwomersley -d 1 -w 2" + c.options +
                                         "\nmonitor m0.dat 0 0\nmonitor m1.dat 0 0.25\nmonitor m2.dat 0 0.5\n"
                                         "init\nstep 1\nstep 1\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto m0 = monitor(dir, "m0.dat"), m1 = monitor(dir, "m1.dat"), m2 = monitor(dir, "m2.dat");
        ASSERT_EQ(m0.size(), 2u) << dir.read("m0.dat");
        ASSERT_EQ(m1.size(), 2u);
        ASSERT_EQ(m2.size(), 2u);
        for (size_t s = 0; s < 2; ++s) {
            EXPECT_NEAR(m0[s][0], 0.01 * static_cast<double>(s + 1), 1e-15);
            EXPECT_NEAR(m0[s][1], c.axis[s], 1e-12) << c.options << " step " << s + 1;
            EXPECT_NEAR(m1[s][1], c.middle[s], 1e-12) << c.options << " step " << s + 1;
            EXPECT_EQ(m2[s][1], 0.0);   // the wall node keeps its boundary value
        }
    }
}

// A planar spectral-element/Fourier run whose inlet condition varies along
// z: the profile replaces the mean mode of u at the inlet nodes and clears
// the other mode there, so the inflow is uniform along z.
TEST(WomersleyCommand, FourierRunTakesTheProfileInTheMeanModeAlone) {
    e2e::CaseDir dir;
    write_pipe(dir);
    dir.write("tarno.cfg", "mesh_file pipe.msh\ngvar_n 3\ngvar_dt 0.01\ngvar_rkv 100\n"
                           "btag 1 vel 1 'sin(z)' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                           "btag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\n");
    for (const bool profile : {false, true}) {
        const std::string file = profile ? "with.dat" : "without.dat";
        const e2e::RunResult r = dir.run(std::string("fourier -k 2\n") + (profile ? "womersley -d 1 -w 2\n" : "") +
                                         "init\nstep 1\nsamplef -x 0 0.25 -f " + file + "\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string text = dir.read(file);
        const std::vector<double> v = fields(text.substr(text.find('\n') + 1));
        ASSERT_EQ(v.size(), 15u) << text;
        // t, x, y, then per mode u (re, im), v, w.
        if (profile) {
            EXPECT_NEAR(v[3], 4.871369319015817, 1e-12);
            EXPECT_EQ(v[4], 0.0);
            EXPECT_EQ(v[9], 0.0);
            EXPECT_EQ(v[10], 0.0);
        } else {
            EXPECT_NEAR(v[3], 0.0, 1e-15);
            EXPECT_NEAR(v[10], -0.5, 1e-15);   // sin z = (e^(iz) - e^(-iz))/(2i): mode 1 is -i/2
        }
    }
}

// A hexahedral run ignores the profile; a planar run with no u Dirichlet
// node below the radius (the channel lies above y = 1, D = 1) has nothing
// to impose.  Both step exactly as without the command.
TEST(WomersleyCommand, RunsWithoutProfileNodesStepUnchanged) {
    struct Case {
        std::string mesh, cfg, monitor;
    };
    const Case cases[] = {
        {step3d_test::box(1, 1, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text(),
         "mesh_file case.msh\ngvar_n 3\ngvar_dt 0.01\nbtag 1 vel 1 '1-y' 0.0 0.0\n", "0.5 0.25 0.5"},
        {step2d_test::rect_mesh(2, 1, 0.0, 1.0, 1.0, 1.5, {2, 3, 2, 1}),
         "mesh_file case.msh\ngvar_n 3\ngvar_dt 0.01\nbtag 1 vel 1 '(y-1)*(1.5-y)' 0.0\nbtag 2 vel 1 0.0 0.0\n"
         "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n",
         "0 1.25"},
    };
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        dir.write("case.msh", c.mesh);
        dir.write("tarno.cfg", c.cfg);
        dir.write("womersley_pgrad_coeffs.dat", COEFFS);
        const std::string steps = "monitor m.dat " + c.monitor + "\ninit\nstep 2\nexit\n";
        const e2e::RunResult plain = dir.run(steps);
        ASSERT_EQ(plain.status, 0) << plain.out;
        const auto reference = monitor(dir, "m.dat");
        const e2e::RunResult with = dir.run("womersley -d " + std::string(c.monitor.size() > 6 ? "4" : "1") +
                                            " -w 2\n" + steps);
        ASSERT_EQ(with.status, 0) << with.out;
        EXPECT_EQ(summary(with).size(), 5u);
        // The same flow, to the rounding by which runs may differ (the
        // derivative evaluation is chosen by timing).
        const auto rows = monitor(dir, "m.dat");
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(reference.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(rows[i].size(), reference[i].size());
            for (size_t j = 0; j < rows[i].size(); ++j)
                EXPECT_NEAR(rows[i][j], reference[i][j], 1e-12 * std::max(1.0, std::fabs(reference[i][j])))
                    << c.cfg << " row " << i << " field " << j;
        }
        // The planar run's monitor node is an inlet node: it keeps its own
        // boundary value.
        if (c.monitor == "0 1.25") { EXPECT_EQ(rows[1][1], 0.0625); }
    }
}

TEST(WomersleyCommand, SetUpsWithoutAProfileEndTheProgramWithTheBox) {
    struct Case {
        std::string file;   // contents, or "-" for no file
        std::string options;
        std::string reason;
    };
    const Case cases[] = {
        {"-", "", "Pressure gradient data file not found."},
        {"-", " -u", "Pressure gradient data file not found."},
        {"1\n1 0\n", " -f", "Pressure gradient data file not found."},   // a blank name
        {"", "", "Number of Fourier modes in pressure gradient file not given."},
        {"# only a comment\n\n", "", "Number of Fourier modes in pressure gradient file not given."},
        {"2\n1 0\n0.5\n", "", "Insufficient Fourier mode components in file (two per line required)."},
        {"3\n1 0\n0.5 0\n", "", "Insufficient Fourier mode components in file (two per line required)."},
        {"0\n", "", "Number of Fourier modes must be at least 1."},
        {"-2\n", "", "Number of Fourier modes must be at least 1."},
        {"2\n1 0\n1 0\n", " -w 0", "Angular frequency and RKV must be positive for oscillating modes."},
        {"2\n1 0\n1 0\n", " -w -1", "Angular frequency and RKV must be positive for oscillating modes."},
        {"2\n1 0\n1 0\n", " -d 0", "Pipe diameter must be positive."},
        {"2\n1 0\n1 0\n", " -w", "Angular frequency and RKV must be positive for oscillating modes."},
    };
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        write_pipe(dir);
        if (c.file == "-")
            std::filesystem::remove(dir.path() / "womersley_pgrad_coeffs.dat");
        else
            dir.write("womersley_pgrad_coeffs.dat", c.file);
        const e2e::RunResult r = dir.run("womersley" + c.options + "\nexit\n");
        EXPECT_EQ(r.status, 1) << c.reason;
        const Lines box = {"     *****", "     ***** ERROR!  Failure in Womersley profile initialisation routine:",
                           "     *****         " + c.reason, "     *****", "     *****         Tarno terminating...",
                           "     *****"};
        const Lines l = output_lines(r);
        ASSERT_GE(l.size(), 6u) << r.out;
        EXPECT_EQ(Lines(l.end() - 6, l.end()), box) << c.file << c.options;
        EXPECT_TRUE(summary(r).empty());
    }
    // One mode needs no frequency.
    e2e::CaseDir dir;
    write_pipe(dir);
    dir.write("womersley_pgrad_coeffs.dat", "1\n1 0\n");
    EXPECT_EQ(dir.run("womersley -w 0\nexit\n").status, 0);
}

TEST(WomersleyCommand, MalformedNumbersStopThroughTheReader) {
    const char* files[] = {"two\n1 0\n", "2\n1 0\n0.5 x\n"};
    for (const char* f : files) {
        e2e::CaseDir dir;
        write_pipe(dir);
        dir.write("womersley_pgrad_coeffs.dat", f);
        const e2e::RunResult r = dir.run("womersley\nexit\n");
        EXPECT_EQ(r.status, 1) << f;
        EXPECT_NE(r.out.find("   ***** Error reading"), std::string::npos) << r.out;
    }
    e2e::CaseDir dir;
    write_pipe(dir);
    const e2e::RunResult r = dir.run("womersley -d one\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("   ***** Error reading real number *****"), std::string::npos) << r.out;
}

} // namespace
