// Settings that some kinds of run cannot carry, through the program: the
// quasi-2D friction in spectral-element/Fourier runs against the exact
// friction profile, and the warnings at INIT for what a run goes on without
// (swirl boundary values with WVEL off), and the Lorenz force in 2D and 3D
// runs with the warning of a Fourier run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"

namespace {

// The channel [0, 2] x [-1, 1] of 2 x 4 elements, periodic in x (tag 2 at
// x = 2 with tag 3 at x = 0), walls (tag 1) at y = -1 and 1.
std::string periodic_channel() {
    std::ostringstream s;
    const int nx = 2, ny = 4;
    const auto vid = [&](int i, int j) { return j * (nx + 1) + i + 1; };
    s << (nx + 1) * (ny + 1) << "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) s << i << " " << -1.0 + 0.5 * j << " " << vid(i, j) << "\n";
    s << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            s << ++e << " " << vid(i, j) << " " << vid(i + 1, j) << " " << vid(i + 1, j + 1) << " " << vid(i, j + 1)
              << " " << (j == 0 ? 1 : 0) << " " << (i == nx - 1 ? 2 : 0) << " " << (j == ny - 1 ? 1 : 0) << " "
              << (i == 0 ? 3 : 0) << " 1\n";
    return s.str();
}

double sampled_u(const e2e::CaseDir& dir) {
    std::istringstream in(dir.read("sample.dat"));
    std::string header, line;
    std::getline(in, header);
    std::getline(in, line);
    // t, x, y, [z,] u: u is column 4 in 2D, 5 with z.
    const size_t col = header.find("                        z") != std::string::npos ? 4 : 3;
    return line.size() >= 25 * (col + 1) ? std::strtod(line.substr(25 * col, 25).c_str(), nullptr) : NAN;
}

// Channel flow driven by PGRAD 1 at RKV 1 against the friction -c u with
// c = 4: u = (1/c)(1 - cosh(2y)/cosh 2), u(0) = 0.18355, where the flow
// without friction would reach 0.5.  The friction is linear, so a
// spectral-element/Fourier run applies it to every mode, whether QUASI2D
// comes before or after FOURIER.
TEST(SettingsKept, Quasi2dFrictionInPlanarAndFourierRuns) {
    const double exact = 0.25 * (1.0 - 1.0 / std::cosh(2.0));
    EXPECT_NEAR(exact, 0.18355, 1e-5);
    const struct {
        const char* name;
        const char* setup;
        const char* point;
    } runs[] = {
        {"2D", "quasi2d 4\n", "1 0"},
        {"QUASI2D before FOURIER", "quasi2d 4\nfourier -k 2\n", "1 0 0.5"},
        {"QUASI2D after FOURIER", "fourier -k 2\nquasi2d 4\n", "1 0 0.5"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        e2e::CaseDir dir;
        dir.write("case.msh", periodic_channel());
        dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 8\ngvar_rkv 1\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0 0.0\n"
                               "btag 2 vel 4\nbtag 2 p 4\nbtag 3 vel 4\nbtag 3 p 4\ngvar_init_field 0.0 0.0 0.0\n");
        const auto r = dir.run(std::string("pgrad 1 0\n") + run.setup + "init\nstep 400\nsample -x " + run.point +
                               "\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
        EXPECT_NEAR(sampled_u(dir), exact, 1e-6);
    }
}

// A rotating lid (w = r at x = 1) on the cylinder 0 < x < 1, 0 < r < 1, and
// the same boundary values on a planar square: without WVEL the flow has no
// w, and INIT says so in every kind of run; with WVEL it says nothing.
TEST(SettingsKept, SwirlBoundaryValuesWithoutWvelAreReportedAtInit) {
    const std::string mesh = "4\n0 0 1\n1 0 2\n1 1 3\n0 1 4\n1\n1 1 2 3 4 1 2 3 3 1\n";
    const std::string cfg = "mesh_file case.msh\ngvar_n 6\nbtag 1 vel 5\nbtag 2 vel 1 0.0 0.0 'y'\n"
                            "btag 3 vel 1 0.0 0.0 0.0\nbtag 3 p 1 0.0\n";
    const std::string axi_line =
        "     Warning: The boundary conditions give a swirl (w) velocity, but WVEL is off: the flow";
    const std::string planar_line =
        "     Warning: The boundary conditions give a third velocity component (w), but WVEL is off: the flow";
    const std::string pert_line =
        "     Warning: The boundary conditions give a swirl (w) velocity, but WVEL is off: the base flow";
    const struct {
        const char* setup;
        const std::string* line;   // nullptr: no warning
    } runs[] = {
        {"axi\n", &axi_line},   {"", &planar_line},  {"axi\npert 1\n", &pert_line},
        {"axi\nwvel\n", nullptr}, {"wvel\n", nullptr},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.setup);
        e2e::CaseDir dir;
        dir.write("case.msh", mesh);
        dir.write("tarno.cfg", cfg);
        const auto r = dir.run(std::string(run.setup) + "init\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        if (run.line)
            EXPECT_NE(r.out.find(*run.line + "\n"), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("but WVEL is off"), std::string::npos) << r.out;
    }
}

// Bricks 3 x 2 x 1 on [0, 3] x [-1, 1] x [0, 1]: z faces 5, y faces walls
// 1 and 2, the inlet x = 0 tag 3, the outlet x = 3 tag 4.
std::string brick_channel() {
    return step3d_test::box(3, 2, 1, {0.0, -1.0, 0.0}, {3.0, 1.0, 1.0}, {3, 4, 1, 2, 5, 5}).text();
}

// The Poiseuille channel u = 1 - y^2 at RKV 1 held by the Lorenz force
// (2, 0) alone: the pressure stays 0 (the force takes the place of the
// gradient 2 that the outlet would otherwise need), in 2D and hexahedral runs
// alike.  A spectral-element/Fourier run says at INIT that it goes on
// without the force.
TEST(SettingsKept, LorenzForceDrivesTwoAndThreeDimensionalRuns) {
    for (const bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "3D" : "2D");
        e2e::CaseDir dir;
        if (hex) {
            dir.write("case.msh", brick_channel());
        } else {
            std::ostringstream m;
            m << "12\n";
            for (int j = 0; j <= 2; ++j)
                for (int i = 0; i <= 3; ++i) m << i << " " << j - 1 << " " << 4 * j + i + 1 << "\n";
            m << "6\n";
            int e = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 3; ++i) {
                    const int v = 4 * j + i + 1;
                    m << ++e << " " << v << " " << v + 1 << " " << v + 5 << " " << v + 4 << " " << (j == 0 ? 1 : 0)
                      << " " << (i == 2 ? 4 : 0) << " " << (j == 1 ? 2 : 0) << " " << (i == 0 ? 3 : 0) << " 1\n";
                }
            dir.write("case.msh", m.str());
        }
        const std::string inflow = "vel 1 '1-y*y' 0.0 0.0\n";
        dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 6\ngvar_rkv 1\ngvar_dt 0.01\ngvar_lorenz '2' '0'\n"
                               "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 " + inflow +
                                   (hex ? "btag 5 " + inflow : "") + "btag 4 p 1 0.0\n"
                                   "gvar_init_field '1-y*y' '0' '0' '0'\n");
        const auto r = dir.run(std::string("monitor m.dat ") + (hex ? "2 0 0.5" : "2 0") + "\ninit\nstep 5\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("Warning: The Lorenz force"), std::string::npos) << r.out;
        std::istringstream in(dir.read("m.dat"));
        std::string line, last;
        int count = 0;
        for (std::getline(in, line); std::getline(in, line); ++count) last = line;
        ASSERT_EQ(count, 5) << r.out;
        std::vector<double> v;
        for (size_t i = 0; i + 25 <= last.size(); i += 25) v.push_back(std::strtod(last.substr(i, 25).c_str(), nullptr));
        ASSERT_EQ(v.size(), hex ? 5u : 4u) << last;
        EXPECT_NEAR(v[1], 1.0, 1e-8) << "u";
        EXPECT_NEAR(v.back(), 0.0, 1e-6) << "p";
    }
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_lorenz '0.1' '0'\n");
    const auto r = dir.run("fourier -k 2\ninit\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("     Warning: The Lorenz force (gvar_lorenz) is applied in 2D and hexahedral runs only; this "
                         "SE/Fourier run goes on without it.\n"),
              std::string::npos)
        << r.out;
}

} // namespace
