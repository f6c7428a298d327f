// FORCES and MOMENTS on quadrilateral meshes through the program, on flows
// whose boundary loads are known in closed form: the plane Poiseuille
// channel, a hydrostatic pressure around a square hole, the Poiseuille pipe
// of an axisymmetric run, and the channel of a spectral-element/Fourier run.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "forces_support.hpp"

namespace {

using namespace forces_test;

// The channel [0, 3] x [-1, 1] of 3 x 2 elements at N = 5, RKV 50, with
// u = 1 - y^2 on the walls y = -1 (tag 1), y = 1 (tag 2) and the inlet x = 0
// (tag 3), the pressure on the outlet x = 3 (tag 4), started from the
// Poiseuille flow with p = p_stored.
void write_channel(const e2e::CaseDir& dir, const std::string& p_stored, const std::string& u = "1-y*y") {
    dir.write("case.msh", rect_grid(3, 2, 0, 3, -1, 1, {[](int side) {
                                                            const int t[4] = {1, 4, 2, 3};
                                                            return t[side];
                                                        }}));
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 5\ngvar_rkv 50\n"
                           "btag 1 vel 1 '1-y*y' 0.0\nbtag 2 vel 1 '1-y*y' 0.0\nbtag 3 vel 1 '" + u + "' 0.0\n"
                           "btag 4 p 1 '" + p_stored + "'\n"
                           "gvar_init_field '" + u + "' '0' '0' '" + p_stored + "'\n");
}

const char* const FORCES_HEADER_2D =
    "                        t                     Fp_x                  Fvisc_x                 Ftotal_x"
    "                     Fp_y                  Fvisc_y                 Ftotal_y";

// t, Fp_x, Fvisc_x, Ftotal_x, Fp_y, Fvisc_y, Ftotal_y of the channel with
// p = 0.04 (3 - x): tau_xy = -0.04 y, so each wall carries 0.04 per unit
// length downstream, and the inlet pressure 0.12 balances the two.
struct ChannelCase {
    int tag;
    std::vector<double> want;
};
const ChannelCase CHANNEL[] = {
    {1, {0, 0, 0.12, 0.12, -0.18, 0, -0.18}},
    {2, {0, 0, 0.12, 0.12, 0.18, 0, 0.18}},
    {3, {0, -0.24, 0, -0.24, 0, 0, 0}},
    {4, {0, 0, 0, 0, 0, 0, 0}},
};

TEST(Forces2D, PlaneChannelWallsInletAndFile) {
    e2e::CaseDir dir;
    write_channel(dir, "0.04*(3-x)");
    const auto r = dir.run("init\nforces 1\nforces 2\nforces 3\nforces 4\nforces 0\nforces 7\nforces -3\n"
                           "forces 1 wall.dat extra\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = file_lines(dir, "forces.dat");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], FORCES_HEADER_2D);
    EXPECT_EQ(lines[0].size(), 175u);
    for (size_t c = 0; c < std::size(CHANNEL); ++c)
        expect_record(fields(lines[c + 1]), CHANNEL[c].want, 1e-13, "tag " + std::to_string(CHANNEL[c].tag));
    // Tag 0 (sides inside the domain): t and zeros.  Tags 7 and -3, which
    // no side carries: a warning each and no line.
    std::string zeros;
    for (int i = 0; i < 7; ++i) zeros += "  0.00000000000000000E+00";
    EXPECT_EQ(lines[5], zeros);
    for (const char* tag : {"7", "-3"})
        EXPECT_TRUE(has_line(r, std::string("     Warning: no boundary of the mesh carries tag ") + tag +
                                    ". Forces not written."))
            << tag << "\n" << r.out;
    // Each total is the sum of its parts.
    for (size_t i = 1; i < 5; ++i) {
        const auto v = fields(lines[i]);
        EXPECT_DOUBLE_EQ(v[3], v[1] + v[2]);
        EXPECT_DOUBLE_EQ(v[6], v[4] + v[5]);
    }
    // The file name of item 3; item 4 is not read.
    const auto wall = file_lines(dir, "wall.dat");
    ASSERT_EQ(wall.size(), 2u);
    EXPECT_EQ(wall[0], FORCES_HEADER_2D);
    EXPECT_EQ(wall[1], lines[1]);
    EXPECT_FALSE(dir.exists("extra"));

    const auto out = e2e::after_welcome(r);
    std::vector<std::string> writing;
    for (const auto& l : out)
        if (l.find("Writing forces") != std::string::npos) writing.push_back(l.substr(l.find("     Writing")));
    ASSERT_EQ(writing.size(), 6u) << r.out;
    EXPECT_EQ(writing[0], "     Writing forces to new file \"forces.dat\".");
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(writing[i], "     Writing forces to existing file \"forces.dat\".");
    EXPECT_EQ(writing[5], "     Writing forces to new file \"wall.dat\".");
}

// The imposed gradient enters the pressure: a stored p = 0.12 under
// "PGRAD 0.04 0" loads the walls and the inlet as p = 0.04 (3 - x) does.
TEST(Forces2D, ImposedPressureGradientIsPartOfThePressure) {
    e2e::CaseDir dir;
    write_channel(dir, "0.12");
    const auto r = dir.run("pgrad 0.04 0\ninit\nforces 1\nforces 2\nforces 3\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rec = records(dir, "forces.dat");
    ASSERT_EQ(rec.size(), 3u);
    for (size_t c = 0; c < 3; ++c)
        expect_record(rec[c], CHANNEL[c].want, 1e-13, "tag " + std::to_string(CHANNEL[c].tag));
}

// Nine unit squares without the centre one, at rest under p = 2x + 3y: the
// hole's sides (tag 5) carry minus the pressure gradient times the hole's
// area, Fp = (-2, -3), and the moment about a point c is that of the
// uniform gradient, (c - hole centre) x grad p.  The outer sides (tag 1)
// carry the gradient times the area of the whole square, (18, 27), and
// about the origin the moment of the integral of (x p_y - y p_x) over
// [0, 3]^2, 13.5.
TEST(Forces2D, HydrostaticHoleForcesAndMoments) {
    e2e::CaseDir dir;
    dir.write("case.msh", rect_grid(3, 3, 0, 3, 0, 3, {[](int) { return 1; }, 5},
                                    [](int i, int j) { return !(i == 1 && j == 1); }));
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 5\ngvar_rkv 50\nbtag 1 vel 1 0.0 0.0\n"
                           "btag 5 vel 1 0.0 0.0\nbtag 1 p 1 '2*x+3*y'\ngvar_init_field '0' '0' '0' '2*x+3*y'\n");
    const auto r = dir.run("init\nforces 5\nforces 1\nmoments -b 5 -x 1.5 1.5\nmoments -b 5 -x 2.5 1.5\n"
                           "moments -x 1.5 0.5 -b 5\nmoments -b 5\nmoments\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto f = records(dir, "forces.dat");
    ASSERT_EQ(f.size(), 2u);
    expect_record(f[0], {0, -2, 0, -2, -3, 0, -3}, 1e-13, "hole");
    expect_record(f[1], {0, 18, 0, 18, 27, 0, 27}, 1e-12, "outer square");

    const auto m = file_lines(dir, "moments.dat");
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0], "                        t                      M_z");
    // M(c) = M(centre) + dy Fx - dx Fy for c = centre + (dx, dy).
    const double want[] = {0.0, 3.0, 2.0, -1.5, 13.5};
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(m[i + 1].size(), 50u);
        expect_record(fields(m[i + 1]), {0, want[i]}, 1e-12, "moment " + std::to_string(i));
    }
    EXPECT_TRUE(has_line(r, "     Writing moments to new file \"moments.dat\".")) << r.out;
    EXPECT_TRUE(has_line(r, "     Writing moments to existing file \"moments.dat\"."));
}

// The Poiseuille pipe of an axisymmetric run, x the axis and y the radius,
// u = 1 - r^2, p = 0.08 (3 - x), RKV 50: the wall r = 1 carries the shear
// tau = 0.04 over its area 2 pi R L = 6 pi, the inlet the pressure 0.24
// over the disc of area pi, and the side on the axis nothing.  The wall's
// pressure and the inlet's radial shear -0.04 r push outwards all round
// the axis and cancel: no force across the axis.  Without swirl there is
// no moment about the axis.
TEST(Forces2D, AxisymmetricPipeOverTheSurfaceOfRevolution) {
    for (const bool fourier : {false, true}) {
        SCOPED_TRACE(fourier ? "Fourier run" : "plain run");
        e2e::CaseDir dir;
        dir.write("case.msh", rect_grid(3, 2, 0, 3, 0, 1, {[](int side) {
                                                                const int t[4] = {6, 4, 1, 3};
                                                                return t[side];
                                                            }}));
        dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 5\ngvar_rkv 50\n"
                               "btag 1 vel 1 0.0 0.0 0.0\nbtag 3 vel 1 '1-y*y' 0.0 0.0\nbtag 4 p 1 '0.08*(3-x)'\n"
                               "btag 6 vel 5\ngvar_init_field '1-y*y' '0' '0' '0.08*(3-x)'\n");
        const std::string commands = "axi\n" + std::string(fourier ? "fourier -k 3\n" : "") +
                                     "init\nforces 1\nforces 3\nforces 6\nmoments -b 1\nexit\n";
        const auto r = dir.run(commands);
        ASSERT_EQ(r.status, fourier ? 3 : 0) << r.err;   // MOMENTS is refused in Fourier runs
        const auto f = records(dir, "forces.dat");
        ASSERT_EQ(f.size(), 3u) << r.out;
        expect_record(f[0], {0, 0, 0.24 * PI, 0.24 * PI, 0, 0, 0}, 1e-13, "wall");
        EXPECT_NEAR(f[0][2], 0.7539822368615503, 1e-14);
        expect_record(f[1], {0, -0.24 * PI, 0, -0.24 * PI, 0, 0, 0}, 1e-13, "inlet");
        for (size_t c = 4; c < 7; ++c) {
            EXPECT_EQ(f[0][c], 0.0) << "wall, column " << c + 1;
            EXPECT_EQ(f[1][c], 0.0) << "inlet, column " << c + 1;
        }
        expect_record(f[2], {0, 0, 0, 0, 0, 0, 0}, 1e-15, "axis");
        if (!fourier) {
            const auto m = records(dir, "moments.dat");
            ASSERT_EQ(m.size(), 1u);
            expect_record(m[0], {0, 0.0}, 1e-15, "moment of the wall about the axis");
        }
    }
}

// Axisymmetric Taylor-Couette flow, x the axis and y the radius, 1 < r < 2
// over the length 1, RKV 1: the inner cylinder turns with w = 1, the outer
// one is at rest, w = A r + B / r with A = -1/3, B = 4/3, and the pressure
// balances the centrifugal force.  The fluid turns the inner wall back with
// the torque 2 pi r^2 tau_r.theta = -4 pi B = -16 pi / 3 about the axis and
// the outer wall forward with +16 pi / 3; the ends (w given, tau_x.theta =
// 0) take none.  The centre of -x is not read.  Started from the exact flow
// and kept there by the steps.
TEST(Forces2D, AxisymmetricTorqueAboutTheAxis) {
    e2e::CaseDir dir;
    dir.write("case.msh", rect_grid(2, 2, 0, 1, 1, 2, {[](int side) {
                                                          const int t[4] = {1, 3, 2, 3};
                                                          return t[side];
                                                      }}));
    const std::string w = "(-y/3+4/(3*y))";
    const std::string p = "(y*y/18-(8/9)*log(y)-(8/9)/(y*y))";
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 12\ngvar_rkv 1\ngvar_dt 0.001\n"
                           "btag 1 vel 1 0.0 0.0 1.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                           "btag 3 vel 1 0.0 0.0 '" + w + "'\n"
                           "gvar_init_field 0.0 0.0 '" + w + "' '" + p + "'\n");
    const auto r = dir.run("axi\nwvel\ninit\nmoments -b 1\nmoments -b 2\nmoments -b 3\nmoments -b 1 -x 0.5 1.5\n"
                           "step 20\nmoments -b 1\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto m = records(dir, "moments.dat");
    ASSERT_EQ(m.size(), 5u) << r.out;
    const double torque = -16 * PI / 3;
    EXPECT_NEAR(m[0][1], torque, 1e-6) << "inner wall";
    EXPECT_NEAR(m[1][1], -torque, 1e-6) << "outer wall";
    EXPECT_NEAR(m[2][1], 0.0, 1e-6) << "ends";
    EXPECT_EQ(m[3][1], m[0][1]) << "centre given";
    EXPECT_NEAR(m[4][1], torque, 1e-6) << "after 20 steps";
    EXPECT_EQ(file_lines(dir, "moments.dat")[0], "                        t                      M_z");
}

// A spectral-element/Fourier run integrates the spanwise mean over the span:
// the channel's loads times SEF_SPAN (2 pi, or the span given), whatever
// the spanwise modes above the mean hold.
TEST(Forces2D, FourierRunTakesTheMeanOverTheSpan) {
    struct Run {
        const char* fourier;
        const char* u;
        double span;
    };
    const Run runs[] = {
        {"fourier -k 3", "1-y*y", 2 * PI},
        {"fourier -k 3", "1-y*y+0.1*x*(1-y*y)*cos(z)", 2 * PI},
        {"fourier -k 3 -s 3", "1-y*y+0.1*x*(1-y*y)*cos(2.0943951023931953*z)", 3.0},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.fourier) + ", u = " + run.u);
        e2e::CaseDir dir;
        write_channel(dir, "0.04*(3-x)", run.u);
        const auto r = dir.run(std::string(run.fourier) + "\ninit\nforces 1\nforces 2\nforces 3\nmoments\nexit\n");
        ASSERT_EQ(r.status, 3) << r.err;
        const auto f = records(dir, "forces.dat");
        ASSERT_EQ(f.size(), 3u) << r.out;
        for (size_t c = 0; c < 3; ++c) {
            std::vector<double> want = CHANNEL[c].want;
            for (size_t i = 1; i < want.size(); ++i) want[i] *= run.span;
            expect_record(f[c], want, 1e-12, "tag " + std::to_string(CHANNEL[c].tag));
        }
        EXPECT_TRUE(has_line(r, "     Error: \"MOMENTS\" command does not currently work for SE-Fourier 3D "
                                "simulations. Body moment not calculated."))
            << r.out;
        EXPECT_FALSE(dir.exists("moments.dat"));
    }
}

// Refusals print their line and write nothing; a file that cannot be
// written is reported and the run goes on.
TEST(Forces2D, RefusalsAndUnwritableFilesLeaveTheRunIntact) {
    e2e::CaseDir dir;
    write_channel(dir, "0.04*(3-x)");
    dir.write("ro.dat", "kept\n");
    std::filesystem::permissions(dir.path() / "ro.dat", std::filesystem::perms::owner_read);
    const auto r = dir.run("forces 1\nmoments\ninit\nforces\nforces 1 nowhere/f.dat\nmoments -f nowhere/m.dat\n"
                           "moments -b 1 -f\nforces 1 ro.dat\nmoments -f ro.dat\nforces 1\nmoments -b 1\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Error! Solution not initialized: \"FORCES\" command ignored.")) << r.out;
    EXPECT_TRUE(has_line(r, "     Error: Solution not initialized (use \"INIT\"). Body moment not calculated."));
    EXPECT_TRUE(has_line(r, "     Error! Boundary number not provided: \"FORCES\" command ignored."));
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nowhere/f.dat\". Forces not written."));
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nowhere/m.dat\". Moments not written."));
    EXPECT_TRUE(has_line(r, "     Error! No file name given after \"-f\": \"MOMENTS\" command ignored."));
    if (::geteuid() != 0) {
        EXPECT_TRUE(has_line(r, "     Error! Error opening file \"ro.dat\". Forces not written."));
        EXPECT_TRUE(has_line(r, "     Error! Error opening file \"ro.dat\". Moments not written."));
        EXPECT_EQ(dir.read("ro.dat"), "kept\n");
    }
    // Only the last two commands wrote files, one line each.
    const auto f = records(dir, "forces.dat");
    ASSERT_EQ(f.size(), 1u);
    expect_record(f[0], CHANNEL[0].want, 1e-13, "after the refusals");
    const auto m = records(dir, "moments.dat");
    ASSERT_EQ(m.size(), 1u);
    // The lower wall about the origin: -0.04 (4.5 x 3 - 9) from the
    // pressure, +0.12 from the shear at lever arm 1.
    expect_record(m[0], {0, -0.06}, 1e-13, "lower wall");
}

// A malformed boundary number or coordinate stops through the reader.
TEST(Forces2D, MalformedNumbersStopThroughTheReader) {
    for (const char* command : {"forces abc", "forces 1.5", "moments -b x", "moments -x 1 y"}) {
        SCOPED_TRACE(command);
        e2e::CaseDir dir;
        write_channel(dir, "0.04*(3-x)");
        const auto r = dir.run(std::string("init\n") + command + "\nexit\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Error reading"), std::string::npos) << r.out;
        EXPECT_FALSE(dir.exists("forces.dat"));
        EXPECT_FALSE(dir.exists("moments.dat"));
    }
}

} // namespace
