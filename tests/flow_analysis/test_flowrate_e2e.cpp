// FLOWRATE through the program: flow rates of exact velocity fields through
// straight and slanted sides, axisymmetric and spectral-element/Fourier
// runs and hexahedral faces, with the file layout and the console lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_analysis_support.hpp"

namespace {

using namespace flow_analysis_test;

const std::string ZERO_E = "  0.00000000000000000E+00";
const std::string CHANNEL_HEADER = "                        t                  bndry01                  bndry02"
                                   "                  bndry03                  bndry04 ";

struct ChannelCase {
    int n;
    std::vector<double> xs, ys;
};

// u = y (3 - y) through the channel [0, 3] x [0, 3]: -4.5 in at x = 0, 4.5
// out at x = 3, nothing through the walls, on one element and on unequal
// rows of elements, for a range of element orders.
TEST(FlowRate, ChannelProfileThroughEveryBoundary) {
    const ChannelCase cases[] = {
        {3, {0, 3}, {0, 3}},
        {5, {0, 3}, {0, 3}},
        {8, {0, 3}, {0, 3}},
        {3, {0, 1, 2.2, 3}, {0, 0.7, 3}},
        {5, {0, 1, 2.2, 3}, {0, 0.7, 3}},
        {8, {0, 1, 2.2, 3}, {0, 0.7, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("N = " + std::to_string(c.n) + ", " + std::to_string(c.xs.size() - 1) + " x " +
                     std::to_string(c.ys.size() - 1) + " elements");
        e2e::CaseDir dir;
        write_case(dir, quad_mesh(c.xs, c.ys), flow_cfg(c.n, 4, "y*(3-y)", "0", "0"));
        const auto r = dir.run("init\nflowrate\nflowrate\nFLOWRATE Out.dat extra\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = file_lines(dir, "flowrate.dat");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], CHANNEL_HEADER);
        EXPECT_EQ(lines[0].size(), 126u);
        for (size_t l = 1; l < 3; ++l) {
            ASSERT_EQ(lines[l].size(), 126u);
            EXPECT_EQ(lines[l].back(), ' ');
            EXPECT_EQ(lines[l].substr(0, 25), ZERO_E);   // the time
            const auto f = fields(lines[l]);
            EXPECT_LT(rel_err(f[1], -4.5), 1e-14) << lines[l];
            EXPECT_LT(rel_err(f[2], 4.5), 1e-14) << lines[l];
            EXPECT_EQ(lines[l].substr(75, 50), ZERO_E + ZERO_E);   // the walls
        }
        const auto other = file_lines(dir, "Out.dat");
        ASSERT_EQ(other.size(), 2u);
        EXPECT_EQ(other[1], lines[1]);
        EXPECT_TRUE(has_line(r, "     Using 2D velocity field for flow rate calculation."));
        EXPECT_TRUE(has_line(r, "     Writing flow rates to new file \"flowrate.dat\"."));
        EXPECT_TRUE(has_line(r, "     Writing flow rates to existing file \"flowrate.dat\"."));
        EXPECT_TRUE(has_line(r, "     Writing flow rates to new file \"Out.dat\"."));
    }
}

// Tags 1, 2, 5 and 4 on the sides of one element: the file keeps a column
// for tag 3, which no side carries, and the first FLOWRATE to a file says
// that it is 0, as FORCES names a tag it cannot find.
TEST(FlowRate, TagTheMeshDoesNotHaveIsNamed) {
    e2e::CaseDir dir;
    write_case(dir, "4\n0 0 1\n2 0 2\n3 1 3\n1 1 4\n1\n1 1 2 3 4 1 2 5 4 1\n", flow_cfg(5, 5, "1", "0.5", "0"));
    const auto r = dir.run("init\nflowrate\nflowrate\nflowrate other.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string warning = "     Warning: no boundary of the mesh carries tag 3. Its flow rate column is 0.";
    size_t count = 0;
    for (size_t at = r.out.find(warning); at != std::string::npos; at = r.out.find(warning, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << r.out;   // flowrate.dat once, other.dat once
    const auto f = last_fields(dir, "flowrate.dat");
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[3], 0.0);
    EXPECT_NEAR(f[5], 1.0, 1e-14);   // tag 5 holds the side at (2,0)-(3,1)
    // A mesh with every tag has no such line.
    e2e::CaseDir full;
    write_case(full, "4\n0 0 1\n2 0 2\n3 1 3\n1 1 4\n1\n1 1 2 3 4 1 2 3 4 1\n", flow_cfg(5, 4, "1", "0.5", "0"));
    const auto all = full.run("init\nflowrate\nexit\n");
    EXPECT_EQ(all.out.find("Warning: no boundary"), std::string::npos) << all.out;
}

// One slanted counter-clockwise element (0,0), (2,0), (3,1), (1,1) with a
// tag per side and the uniform velocity (1, 0.5): the normals carry the
// side lengths, so the rates are -1, 0.5, 1, -0.5 and add up to 0.
TEST(FlowRate, SlantedSidesOfOneElement) {
    e2e::CaseDir dir;
    write_case(dir, "4\n0 0 1\n2 0 2\n3 1 3\n1 1 4\n1\n1 1 2 3 4 1 2 3 4 1\n", flow_cfg(5, 4, "1", "0.5", "0"));
    const auto r = dir.run("init\nflowrate\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto f = last_fields(dir, "flowrate.dat");
    ASSERT_EQ(f.size(), 5u);
    const double want[] = {-1.0, 0.5, 1.0, -0.5};
    for (int b = 0; b < 4; ++b) EXPECT_NEAR(f[b + 1], want[b], 1e-14) << "boundary " << b + 1;
    EXPECT_NEAR(f[1] + f[2] + f[3] + f[4], 0.0, 1e-14);
}

// The pipe x in [0, 1.5], r in [0, 2] (the axis tagged 3) with u = 4 - r^2:
// 2 pi times the integral of u r over the section, 8 pi, out at the outlet
// and in at the inlet; the axis side carries nothing.  Without "AXI" the
// same field is a planar channel flow of 16/3 per unit depth.
TEST(FlowRate, AxisymmetricPipe) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 0.5, 1.5}, {0, 0.8, 2}, {.left = 1, .right = 2, .bottom = 3, .top = 4}),
               flow_cfg(6, 2, "4-y*y", "0", "0", "btag 4 vel 1 0 0 0\n"));
    const auto r = dir.run("axi\ninit\nflowrate\naxi\ninit\nflowrate\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = file_lines(dir, "flowrate.dat");
    ASSERT_EQ(lines.size(), 3u);
    const auto axi = fields(lines[1]);
    EXPECT_LT(rel_err(axi[1], -8 * PI), 1e-14);
    EXPECT_LT(rel_err(axi[2], 8 * PI), 1e-14);
    EXPECT_EQ(lines[1].substr(75, 25), ZERO_E);
    const auto planar = fields(lines[2]);
    EXPECT_LT(rel_err(planar[2], 16.0 / 3.0), 1e-14);
}

// Fourier runs take SEF_SPAN times the rate of the spanwise mean: 9 pi for
// the channel of the default span, whatever the other modes hold; in the
// axisymmetric pipe with the span 3 the factor is 3, not 2 pi (3 x 4 = 12).
TEST(FlowRate, FourierRunsTakeTheSpanOfTheMeanMode) {
    e2e::CaseDir dir;
    // The outlet takes its velocity from the initial field only, so that the
    // noise reaches it.
    write_case(dir, quad_mesh({0, 1.5, 3}, {0, 1, 3}),
               "mesh_file case.msh\nbtag 1 vel 1 'y*(3-y)' 0 0\nbtag 3 vel 1 0 0 0\nbtag 4 vel 1 0 0 0\n"
               "btag 2 p 1 0\ngvar_init_field 'y*(3-y)' 0 0 0\n");
    const auto r = dir.run("fourier -n 4\ninit\nflowrate\nrand -l 0.5 -k 1\nrand -l 0.5 -k 2\nflowrate\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "     Using SE/Fourier 3D velocity field for flow rate calculation."));
    const auto lines = file_lines(dir, "flowrate.dat");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_LT(rel_err(fields(lines[1])[2], 9 * PI), 1e-15);
    EXPECT_LT(rel_err(fields(lines[1])[1], -9 * PI), 1e-15);
    EXPECT_EQ(lines[2].substr(25), lines[1].substr(25));

    e2e::CaseDir pipe;
    write_case(pipe, quad_mesh({0, 1.5}, {0, 0.8, 2}), flow_cfg(6, 2, "4-y*y", "0", "0", "btag 4 vel 1 0 0 0\n"));
    const auto p = pipe.run("axi\nfourier -n 4 -s 3\ninit\nflowrate\nexit\n");
    ASSERT_EQ(p.status, 0) << p.err;
    const auto f = last_fields(pipe, "flowrate.dat");
    EXPECT_LT(rel_err(f[2], 12.0), 1e-14);
    EXPECT_LT(rel_err(f[1], -12.0), 1e-14);
}

// The duct [0, 1] x [0, 2] x [0, 1] with u = y (2 - y) z (1 - z): 2/9 out at
// x = 1 and in at x = 0, nothing through the four walls.
TEST(FlowRate, HexahedralDuct) {
    for (int n : {3, 5}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        e2e::CaseDir dir;
        write_case(dir, hex_mesh(2, 2, 1, {0, 0, 0}, {1, 2, 1}), flow_cfg(n, 6, "y*(2-y)*z*(1-z)", "0", "0"));
        const auto r = dir.run("init\nflowrate\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(has_line(r, "     Using 2D velocity field for flow rate calculation."));
        EXPECT_TRUE(has_line(r, "     Writing flow rates to new file \"flowrate.dat\"."));
        const auto lines = file_lines(dir, "flowrate.dat");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].size(), 25u * 7 + 1);
        const auto f = fields(lines[1]);
        ASSERT_EQ(f.size(), 7u);
        EXPECT_LT(rel_err(f[1], -2.0 / 9.0), 1e-14);
        EXPECT_LT(rel_err(f[2], 2.0 / 9.0), 1e-14);
        for (int b = 3; b <= 6; ++b) EXPECT_NEAR(f[static_cast<size_t>(b)], 0.0, 1e-15) << "wall " << b;
    }
}

// Titles of ten and more boundaries; a mesh tag of 100 fills the two-digit
// field with asterisks, and boundaries that no side carries read zero.
TEST(FlowRate, TitlesOfManyBoundaries) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}, {.left = 9, .right = 10, .bottom = 100, .top = 100}),
               "mesh_file case.msh\ngvar_n 3\nbtag 9 vel 1 1 0\nbtag 100 vel 1 1 0\nbtag 10 p 1 0\n"
               "gvar_init_field 1 0 0 0\n");
    const auto r = dir.run("init\nflowrate\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = file_lines(dir, "flowrate.dat");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 25u * 101 + 1);
    EXPECT_EQ(lines[0].substr(25 * 9, 25), "                  bndry09");
    EXPECT_EQ(lines[0].substr(25 * 10, 25), "                  bndry10");
    EXPECT_EQ(lines[0].substr(25 * 99, 25), "                  bndry99");
    EXPECT_EQ(lines[0].substr(25 * 100, 25), "                  bndry**");
    const auto f = fields(lines[1]);
    ASSERT_EQ(f.size(), 101u);
    EXPECT_NEAR(f[9], -1.0, 1e-14);
    EXPECT_NEAR(f[10], 1.0, 1e-14);
    EXPECT_EQ(lines[1].substr(25 * 50, 25), ZERO_E);
}

} // namespace
