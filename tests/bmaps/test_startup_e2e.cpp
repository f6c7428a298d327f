// Start-up of small channel cases through the program: the whole transcript
// after the banner, the periodic pair counts and the scalar's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.hpp"

namespace {

// These tests write a mesh and a configuration into a case directory, run the program on a short
// command list, and check its exit status and text. The small channel cases compare start-up
// output, either whole or cut down to the numbering lines; the later cases generate box meshes,
// check which periodic layouts are refused, and let one accepted layout run to a steady flow. The
// mesh below has two unit squares side by side: six nodes as x, y and number, then per element its
// number, four corners counterclockwise, four side tags (bottom, right, top, left; 0 inside) and a
// closing 1.
const char* const CHANNEL_MESH =
    "6\n0 0 1\n1 0 2\n2 0 3\n0 1 4\n1 1 5\n2 1 6\n2\n1 1 2 5 4 1 0 2 3 1\n2 2 3 6 5 1 4 2 0 1\n";

// Reads an expected transcript in binary mode, so line endings reach the comparison unchanged. A
// file that cannot be opened gives an empty string, which makes the comparison fail against a real
// transcript instead of stopping here.
std::string golden(const std::string& name) {
    std::ifstream f(std::string(TARNO_SOURCE_DIR) + "/tests/bmaps/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Standard output from the first start-up line after the banner.
std::string after_banner(const e2e::RunResult& r) {
    // Text ahead of this marker is left out of the comparison. If the marker is absent the whole
    // output is returned, so a failed start-up shows everything it printed.
    const size_t at = r.out.find("   Seeking mesh file...");
    return at == std::string::npos ? r.out : r.out.substr(at);
}

// The lines from the first progress line of the boundary maps to the total.
std::vector<std::string> numbering_lines(const e2e::RunResult& r) {
    std::vector<std::string> out;
    bool in = false;
    for (const auto& line : r.lines()) {
        // A match at position 0 means the line begins with this text. The flag is set before the
        // push below, so the opening line is itself kept.
        if (line.rfind("     Evaluating global node mapping", 0) == 0) in = true;
        if (in) out.push_back(line);
        // The test follows the push, so the total is the last line kept. Without a total the list
        // runs to the end of the output, and the comparisons against it fail.
        if (line.rfind("   Total degrees of freedom", 0) == 0) break;
    }
    return out;
}

// Covers steady walls, an inflow that depends on t, and an outlet where only the pressure is
// fixed. The comparison is exact, so a change of spacing or wording in the start-up text also
// needs a new golden file.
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

// Tags 3 and 4 are the left and right ends of the channel, so each node at x = 0 is joined with
// the node of the same y at x = 2.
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
    // The counts follow from three nodes along a side. Six corners and seven side midpoints give
    // 13 boundary nodes, and joining three pairs leaves 10. Each wall has five nodes, four after
    // pairing, so velocity has 8 Dirichlet nodes and 2 homogeneous ones. Pressure has none, but on
    // the axis rows the four nodes at y = 0 become Dirichlet, leaving 6. One interior node in each
    // of two elements makes 12 per variable, and the total of 36 is three times that, although a w
    // row is printed as well.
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

// The last statement adds a scalar that is fixed on the left end only; the other statements are
// those of the transcript test.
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
    // Five mapping lines, one heading, five rows, two headings, five rows and the total make 19.
    // The size is asserted first because the fixed indices below would otherwise read past the end
    // of a short list.
    ASSERT_EQ(lines.size(), 19u) << r.out;
    EXPECT_EQ(lines[4], "     Evaluating global node mapping for scalar field.");
    // The left end holds 3 of the 13 boundary nodes, which leaves 10 homogeneous.
    EXPECT_EQ(lines[10], "     Scalar:           13            10           3 (     3/        0)");
    // With the five nodes at y = 0 also Dirichlet, and the corner they share with the left end
    // counted once, 3 + 5 - 1 = 7, leaving 6.
    EXPECT_EQ(lines[17], "     Scalar:                6             7");
    // Nothing is paired here, so each variable has 13 boundary and 2 interior nodes; four
    // variables of 15 give 60.
    EXPECT_EQ(lines[18], "   Total degrees of freedom = 60");
}

} // namespace

namespace {

// nx x ny quadrilaterals on [0, lx] x [0, ly]; sides bottom, right, top, left
// carry the tags t[0..3].
std::string quad_box(int nx, int ny, double lx, double ly, const std::array<int, 4>& t) {
    // The lines have the same layout as the channel mesh above: quad_box(2, 1, 2.0, 1.0, {1, 4, 2,
    // 3}) reproduces that string.
    char buf[160];
    std::string s = std::to_string((nx + 1) * (ny + 1)) + "\n";
    // Node numbers start at 1 and run fastest in x. With nx = 2, the node at i = 0, j = 1 is
    // number 4.
    auto id = [&](int i, int j) { return 1 + i + (nx + 1) * j; };
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            // Seventeen significant digits let a double be read back without change. The product
            // with lx comes first, so the division by nx is done in floating point.
            std::snprintf(buf, sizeof buf, "%.17g %.17g %d\n", lx * i / nx, ly * j / ny, id(i, j));
            s += buf;
        }
    s += std::to_string(nx * ny) + "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Corners go counterclockwise from the lower left, and the side tags follow in the
            // order bottom, right, top, left. A side inside the box gets 0, so a box one element
            // wide carries both the left and the right tag on the same element.
            std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d 1\n", ++e, id(i, j), id(i + 1, j),
                          id(i + 1, j + 1), id(i, j + 1), j == 0 ? t[0] : 0, i == nx - 1 ? t[1] : 0,
                          j == ny - 1 ? t[2] : 0, i == 0 ? t[3] : 0);
            s += buf;
        }
    return s;
}

// The same box with node (i, j) at place(x, y) instead of (x, y).
template <class F>
std::string quad_box_placed(int nx, int ny, double lx, double ly, const std::array<int, 4>& t, F place) {
    // Only the coordinates are rewritten. Node numbers, elements and tags are copied as they are,
    // so the placed mesh differs from the plain box in shape alone.
    const std::string box = quad_box(nx, ny, lx, ly, t);
    std::istringstream in(box);
    std::string out, line;
    std::getline(in, line);
    out += line + "\n";
    // The first line gives the node count, which tells the loop where the coordinate lines end and
    // the element lines begin.
    const int nodes = std::stoi(line);
    for (int n = 0; n < nodes; ++n) {
        std::getline(in, line);
        std::istringstream f(line);
        double x = 0.0, y = 0.0;
        int id = 0;
        f >> x >> y >> id;
        // The function must return something that unpacks into two doubles, such as a std::pair,
        // since both go to the %.17g conversions below.
        const auto [px, py] = place(x, y);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%.17g %.17g %d\n", px, py, id);
        out += buf;
    }
    while (std::getline(in, line)) out += line + "\n";
    return out;
}

// n^3 unit-spaced hexahedra on [0, n]^3; faces z low, y low, x high, y high,
// x low, z high carry the tags 1..6.
std::string hex_box(int n) {
    char buf[200];
    std::string s = std::to_string((n + 1) * (n + 1) * (n + 1)) + "\n";
    // Numbering runs fastest in x, then y, then z. For n = 2 the middle node (1, 1, 1) is 1 + 1 +
    // 3 * (1 + 3) = 14.
    auto id = [&](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                std::snprintf(buf, sizeof buf, "%d %d %d %d\n", i, j, k, id(i, j, k));
                s += buf;
            }
    s += std::to_string(n * n * n) + "\n";
    int e = 0;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // The four corners of the lower z face come first, counterclockwise seen from
                // above, then the four above them in the same order. The six face tags must keep
                // the order given above the function, because position alone tells which face a
                // tag belongs to.
                std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d 1\n", ++e, id(i, j, k),
                              id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k), id(i, j, k + 1),
                              id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1), k == 0 ? 1 : 0,
                              j == 0 ? 2 : 0, i == n - 1 ? 3 : 0, j == n - 1 ? 4 : 0, i == 0 ? 5 : 0,
                              k == n - 1 ? 6 : 0);
                s += buf;
            }
    return s;
}

// Expected directly after the error line in each refused case.
const char* const TERMINATING = "     *****        Tarno terminating. *****";

// Nodes are paired by y (and z), so periodic sides must face each other
// across x, each an x-translate of another: sides or faces parallel to x, a
// periodic side alone and sides that are no x-translates of each other stop
// start-up with their tags named, before any pair is formed; x-periodic
// meshes start as before.
TEST(StartUp, PeriodicSidesMustBeXTranslatesOfEachOther) {
    struct Case {
        const char* name;
        std::string mesh;
        // Appended to the mesh and gvar_n statements that the cases share.
        const char* cfg;     // boundary statements
        // Compared with a whole output line, so wording, spacing and the order of the tags all
        // count.
        const char* error;   // the error line, or nullptr when start-up goes on
    };
    // The slanted case moves the right side from x = 2 at y = 0 to x = 2.5 at y = 1 while the left
    // stays at 0, so the offset varies between 2 and 2.5. The graded case keeps the corners but
    // lifts the middle node at x = 2 to 0.5 + 0.1 * 2 * 0.25 = 0.55, against 0.5 at x = 0. A lone
    // periodic side along x is reported as parallel, not as lacking a partner; one combined with a
    // side across x is reported as no translate.
    const Case cases[] = {
        {"walls at x = 0, 1, periodic at y = 0, 2", quad_box(2, 2, 1.0, 2.0, {3, 2, 4, 1}),
         "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n",
         "     ***** ERROR! Periodic boundaries 3 and 4 have sides parallel to x: periodic sides must face each "
         "other across x. *****"},
        {"only the scalar periodic across y", quad_box(2, 2, 1.0, 2.0, {3, 2, 4, 1}),
         "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 4 vel 1 0.0 0.0\n"
         "btag 1 s 1 0.0\nbtag 2 s 1 1.0\nbtag 4 s 4\n",
         "     ***** ERROR! Periodic boundary 4 has sides parallel to x: periodic sides must face each other "
         "across x. *****"},
        {"hexahedra periodic across z", hex_box(2),
         "btag 2 vel 1 0.0 0.0 0.0\nbtag 4 vel 1 0.0 0.0 0.0\nbtag 3 vel 1 0.0 0.0 0.0\nbtag 5 vel 1 0.0 0.0 0.0\n"
         "btag 1 vel 4\nbtag 1 p 4\nbtag 6 vel 4\nbtag 6 p 4\n",
         "     ***** ERROR! Periodic boundaries 1 and 6 have faces parallel to x: periodic faces must face each "
         "other across x. *****"},
        {"hexahedra periodic across y and x", hex_box(2),
         "btag 1 vel 1 0.0 0.0 0.0\nbtag 6 vel 1 0.0 0.0 0.0\n"
         "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\nbtag 3 vel 4\nbtag 3 p 4\nbtag 5 vel 4\nbtag 5 p 4\n",
         "     ***** ERROR! Periodic boundaries 2 and 4 have faces parallel to x: periodic faces must face each "
         "other across x. *****"},
        // A periodic side needs a partner: one alone is refused, named.
        {"one periodic side", quad_box(2, 2, 2.0, 1.0, {1, 4, 2, 3}),
         "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 4 vel 1 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\n",
         "     ***** ERROR! Periodic boundary 3 has sides with no partner: every periodic side needs a periodic "
         "partner at another x with the same y at every node. *****"},
        {"one periodic face", hex_box(2),
         "btag 1 vel 1 0.0 0.0 0.0\nbtag 6 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 4 vel 1 0.0 0.0 0.0\n"
         "btag 3 vel 4\nbtag 3 p 4\nbtag 5 vel 1 0.0 0.0 0.0\n",
         "     ***** ERROR! Periodic boundary 3 has faces with no partner: every periodic face needs a periodic "
         "partner at another x with the same y and z at every node. *****"},
        // Sides whose nodes meet in y but not at one x offset (a slanted
        // outflow side), or at other y (rows graded apart on one side), or a
        // side across x with one along it: both tags are named.
        {"a slanted side against a straight one",
         quad_box_placed(2, 2, 2.0, 1.0, {1, 4, 2, 3},
                         [](double x, double y) { return std::pair{x + 0.25 * x * y, y}; }),
         "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n",
         "     ***** ERROR! Periodic boundaries 3 and 4 are not x-translates of each other: every periodic side needs "
         "a periodic partner at another x with the same y at every node. *****"},
        {"rows graded apart on one side",
         quad_box_placed(2, 2, 2.0, 1.0, {1, 4, 2, 3},
                         [](double x, double y) { return std::pair{x, y + 0.1 * x * y * (1.0 - y)}; }),
         "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n",
         "     ***** ERROR! Periodic boundaries 3 and 4 are not x-translates of each other: every periodic side needs "
         "a periodic partner at another x with the same y at every node. *****"},
        {"a side across x paired with one along it", quad_box(2, 2, 2.0, 1.0, {1, 4, 2, 3}),
         "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n",
         "     ***** ERROR! Periodic boundaries 2 and 4 are not x-translates of each other: every periodic side needs "
         "a periodic partner at another x with the same y at every node. *****"},
        {"hexahedra periodic across x", hex_box(2),
         "btag 1 vel 1 0.0 0.0 0.0\nbtag 6 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 4 vel 1 0.0 0.0 0.0\n"
         "btag 3 vel 4\nbtag 3 p 4\nbtag 5 vel 4\nbtag 5 p 4\n",
         nullptr},
    };
    for (const Case& c : cases) {
        // Adds the case name to failure messages, which would otherwise point at the same lines
        // for each case.
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        dir.write("box.msh", c.mesh);
        dir.write("tarno.cfg", std::string("mesh_file box.msh\ngvar_n 4\n") + c.cfg);
        const e2e::RunResult r = dir.run("exit\n");
        const std::vector<std::string> lines = r.lines();
        if (c.error) {
            EXPECT_EQ(r.status, 1) << r.out;
            const auto at = std::find(lines.begin(), lines.end(), c.error);
            // These assertions guard the iterators used after them. A failure here leaves the
            // whole test, so later cases are not run.
            ASSERT_NE(at, lines.end()) << r.out;
            ASSERT_NE(at + 1, lines.end());
            EXPECT_EQ(*(at + 1), TERMINATING);
            // The pair count must not have been printed: the refusal has to come before the
            // numbering reports pairs.
            EXPECT_EQ(r.out.find("Number of periodic"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
            // The number is left open; it is enough that pairing for u was reached and reported.
            EXPECT_NE(r.out.find("     Number of periodic \"u\" global node pairs = "), std::string::npos) << r.out;
            // Catches a complaint about facing sides that is printed without the word ERROR.
            EXPECT_EQ(r.out.find("do not face each other"), std::string::npos) << r.out;
        }
    }
}

// The channel of the refused case turned by a right angle, periodic across
// x: the steady flow under the imposed gradient is u = y (1 - y) (RKV 1).
TEST(StartUp, XPeriodicChannelCarriesPoiseuilleFlow) {
    // With unit viscosity a gradient of 2 balances u'' = -2, and walls at y = 0 and 1 give u = y
    // (1 - y). This is a quadratic, which the polynomials of an element with gvar_n 8 can
    // represent exactly, so the tight tolerance mainly checks that 300 steps reach the steady
    // state.
    e2e::CaseDir dir;
    dir.write("box.msh", quad_box(2, 2, 2.0, 1.0, {1, 4, 2, 3}));
    dir.write("tarno.cfg",
              "mesh_file box.msh\ngvar_n 8\ngvar_rkv 1\n"
              "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
    const e2e::RunResult r = dir.run("pgrad 2 0\ninit\nstep 300\nsample -x 1 0.5\nsample -x 0.3 0.2\nexit\n");
    // Asserted, not just expected, so that no sample file is looked for after a failed run.
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> s = e2e::file_lines(dir, "sample.dat");
    // One leading line and then one line per sample command, in the order given.
    ASSERT_EQ(s.size(), 3u);
    // The first point is the corner shared by all four elements, the second lies inside the lower
    // left one. The flow does not depend on x, so only y sets the expected values: 0.5 * 0.5 =
    // 0.25 and 0.2 * 0.8 = 0.16.
    const std::vector<double> mid = e2e::fields(s[1]), low = e2e::fields(s[2]);
    ASSERT_GE(mid.size(), 5u);
    ASSERT_GE(low.size(), 5u);
    EXPECT_NEAR(mid[3], 0.25, 1e-9);
    EXPECT_NEAR(low[3], 0.16, 1e-9);
    // The velocity across the channel must vanish, since the flow runs along x only.
    EXPECT_NEAR(mid[4], 0.0, 1e-9);
}

} // namespace
