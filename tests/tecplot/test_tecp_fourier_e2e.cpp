// TECP in spectral-element/Fourier runs, through the program: the 3D file of
// initial fields whose spanwise dependence is known, checked value by value
// on every plane, with the file layout read back by the independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

using Lines = std::vector<std::string>;
using tec_test::TecFile;

const std::string PROMPT = "   Enter command: > ";
constexpr double TWO_PI = 6.283185307179586;

// The output of each command after the first n (start-up and set-up), in order.
std::vector<Lines> command_outputs(const e2e::RunResult& r, size_t skip) {
    std::vector<Lines> blocks;
    size_t pos = r.out.find(PROMPT);
    while (pos != std::string::npos) {
        const size_t start = pos + PROMPT.size();
        const size_t next = r.out.find(PROMPT, start);
        std::string chunk = r.out.substr(start, next == std::string::npos ? std::string::npos : next - start);
        Lines lines = tec_test::split_lines(chunk);
        if (next != std::string::npos && !lines.empty() && lines.back() == " ") lines.pop_back();
        blocks.push_back(lines);
        pos = next;
    }
    if (!blocks.empty()) blocks.pop_back();   // after EXIT
    if (blocks.size() < skip) return {};
    return std::vector<Lines>(blocks.begin() + static_cast<long>(skip), blocks.end());
}

// The 2 x 2 channel [0, 2] x [0, 1] of the example case, each side's tag
// given: bottom, outlet, top, inlet.
std::string channel_mesh(int bottom) {
    const std::string b = std::to_string(bottom);
    return "9\n0.0 0.0 1\n1.0 0.0 2\n2.0 0.0 3\n0.0 0.5 4\n1.0 0.5 5\n2.0 0.5 6\n0.0 1.0 7\n1.0 1.0 8\n"
           "2.0 1.0 9\n4\n"
           "1 1 2 5 4 " + b + " 0 0 1 1\n"
           "2 2 3 6 5 " + b + " 3 0 0 1\n"
           "3 4 5 8 7 0 0 2 1 1\n"
           "4 5 6 9 8 0 3 2 0 1\n";
}

// The unit square as one element; the left side carries the pressure.
const std::string ONE_ELEMENT = "4\n0 0 1\n1 0 2\n1 1 3\n0 1 4\n1\n1 1 2 3 4 1 1 1 2 1\n";

// A case whose velocity is (u, v, w) on every boundary (tags 1..tags) and at
// INIT, with the pressure 0 on boundary 2.
void write_case(const e2e::CaseDir& dir, const std::string& mesh, int tags, const std::string& u,
                const std::string& v, const std::string& w, const std::string& extra = "") {
    dir.write("case.msh", mesh);
    std::string cfg = "mesh_file case.msh\n" + extra;
    for (int b = 1; b <= tags; ++b)
        cfg += "btag " + std::to_string(b) + " vel 1 '" + u + "' '" + v + "' '" + w + "'\n";
    dir.write("tarno.cfg", cfg + "btag 2 p 1 0.0\ngvar_init_field '" + u + "' '" + v + "' '" + w + "' '0'\n");
}

int index_of(const TecFile& t, const std::string& name) {
    const auto it = std::find(t.names.begin(), t.names.end(), name);
    if (it == t.names.end()) {
        ADD_FAILURE() << "no variable " << name;
        return 0;
    }
    return static_cast<int>(it - t.names.begin());
}

// Checks f(X, Y, Z) of every node against the named variable; Z is the
// exact position of the node's plane, (planes - K) span / planes.
void expect_field(const TecFile& t, const std::string& name, int nx, int planes, double tol,
                  double (*f)(double, double, double)) {
    const auto& v = t.blocks.at(static_cast<size_t>(index_of(t, name)));
    const auto& X = t.blocks.at(0);
    const auto& Y = t.blocks.at(1);
    ASSERT_EQ(static_cast<int>(v.size()), t.npoints);
    for (int k = 0; k < t.npoints; ++k) {
        const double Z = static_cast<double>(planes - k / nx) / planes * TWO_PI;
        ASSERT_NEAR(v[static_cast<size_t>(k)], f(X[static_cast<size_t>(k)], Y[static_cast<size_t>(k)], Z), tol)
            << name << " at node " << k + 1 << " (plane " << k / nx << ")";
    }
}

// u = cos 2z + x y and v = sin z on NPLANES 8 with the span 2 pi: the value
// of every plotted quantity at every node and plane, for every mode
// selection.  sin z and the z-derivatives change sign in a mirrored plot.
TEST(FourierTecp, FieldsOnEveryPlaneMatchTheInitialField) {
    e2e::CaseDir dir;
    write_case(dir, channel_mesh(2), 3, "cos(2*z)+x*y", "sin(z)", "0.0");
    const e2e::RunResult r = dir.run(
        "fourier -n 8\ninit\ntecp -t -n 8 -v vel vort ddx\ntecp -t -n 8 -nozero -v vel -f nz.plt\n"
        "tecp -t -n 8 -m 0 -v vel -f m0.plt\ntecp -t -n 8 -m 2 -v vel -f m2.plt\n"
        "tecp -n 8 -v vel vort ddx -f bin.plt\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = command_outputs(r, 2);
    ASSERT_EQ(out.size(), 5u) << r.out;
    // The mean removed on each of the nine planes.
    EXPECT_EQ(std::count(out[1].begin(), out[1].end(),
                         "       Zero-wavenumber (fundamental) mode subtracted from Tecplot output vectors..."),
              9);

    const int nx = 81, planes = 8;   // 9 x 9 geometry nodes at N = 5
    const TecFile t = tec_test::read_text((dir.path() / "tec_out.dat").string(), false);
    ASSERT_EQ(t.npoints, nx * (planes + 1));
    EXPECT_EQ(t.ncells, 4 * 16 * planes);
    const double tol = 1e-6;
    expect_field(t, "Z", nx, planes, tol, [](double, double, double z) { return z; });
    expect_field(t, "U", nx, planes, tol, [](double x, double y, double z) { return std::cos(2 * z) + x * y; });
    expect_field(t, "V", nx, planes, tol, [](double, double, double z) { return std::sin(z); });
    expect_field(t, "W", nx, planes, tol, [](double, double, double) { return 0.0; });
    expect_field(t, "du/dx", nx, planes, tol, [](double, double y, double) { return y; });
    expect_field(t, "du/dy", nx, planes, tol, [](double x, double, double) { return x; });
    expect_field(t, "du/dz", nx, planes, tol, [](double, double, double z) { return -2 * std::sin(2 * z); });
    expect_field(t, "dv/dz", nx, planes, tol, [](double, double, double z) { return std::cos(z); });
    expect_field(t, "vort_yz_plane", nx, planes, tol, [](double, double, double z) { return -std::cos(z); });
    expect_field(t, "vort_xz_plane", nx, planes, tol,
                 [](double, double, double z) { return -2 * std::sin(2 * z); });
    expect_field(t, "vort_xy_plane", nx, planes, tol, [](double x, double, double) { return -x; });

    const TecFile nz = tec_test::read_text((dir.path() / "nz.dat").string(), false);
    expect_field(nz, "U", nx, planes, tol, [](double, double, double z) { return std::cos(2 * z); });
    expect_field(nz, "V", nx, planes, tol, [](double, double, double z) { return std::sin(z); });
    const TecFile m0 = tec_test::read_text((dir.path() / "m0.dat").string(), false);
    expect_field(m0, "U", nx, planes, tol, [](double x, double y, double) { return x * y; });
    expect_field(m0, "V", nx, planes, tol, [](double, double, double) { return 0.0; });
    const TecFile m2 = tec_test::read_text((dir.path() / "m2.dat").string(), false);
    expect_field(m2, "U", nx, planes, tol, [](double, double, double z) { return std::cos(2 * z); });
    expect_field(m2, "V", nx, planes, tol, [](double, double, double) { return 0.0; });

    // The binary file holds the same values and bricks as the text file.
    const TecFile b = tec_test::read_binary((dir.path() / "bin.plt").string());
    EXPECT_EQ(b.title, "Tarno 3D SE/Fourier data");
    EXPECT_EQ(b.zone_type, 5);
    EXPECT_EQ(b.names, t.names);
    EXPECT_EQ(b.blocks, t.blocks);
    EXPECT_EQ(b.cells, t.cells);
}

// Products of spanwise modes formed on the transform planes of an odd
// transform length (NPLANES 6 with dealiasing: NADV 9) and evaluated on eight
// plot planes between them: the user function u v + p with u = cos 2z + x y,
// v = sin z, p = x cos z holds modes up to 3, all of which NADV 9 resolves.
TEST(FourierTecp, UserFunctionOfProductsBetweenTheTransformPlanes) {
    e2e::CaseDir dir;
    dir.write("case.msh", channel_mesh(2));
    std::string cfg = "mesh_file case.msh\n";
    for (int b = 1; b <= 3; ++b) cfg += "btag " + std::to_string(b) + " vel 1 'cos(2*z)+x*y' 'sin(z)' 0.0\n";
    dir.write("tarno.cfg", cfg + "btag 3 p 1 'x*cos(z)'\ngvar_init_field 'cos(2*z)+x*y' 'sin(z)' '0' 'x*cos(z)'\n");
    const e2e::RunResult r = dir.run("fourier -n 6 -a\ninit\ntecp -t -n 8 -v p -u u*v+p\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Two Thirds Rule employed for antialiasing of advection terms (5 Fourier modes)"), std::string::npos) << "NADV 9 expected";
    const TecFile t = tec_test::read_text((dir.path() / "tec_out.dat").string(), false);
    const int nx = 81, planes = 8;
    expect_field(t, "P", nx, planes, 1e-6, [](double x, double, double z) { return x * std::cos(z); });
    expect_field(t, "user_specified", nx, planes, 1e-6, [](double x, double y, double z) {
        return (std::cos(2 * z) + x * y) * std::sin(z) + x * std::cos(z);
    });
}

// Strain rate and lambda2 of a pure shear u = 3 y, and a user function over
// user variables that build on each other.
TEST(FourierTecp, StrainRateLambda2AndUserFunction) {
    e2e::CaseDir dir;
    write_case(dir, channel_mesh(2), 3, "3*y", "0.0", "0.0", "gvar_usrvar a 2*x\ngvar_usrvar b a+1\n");
    const e2e::RunResult r = dir.run("fourier -n 4\ninit\ntecp -t -v sr lambda2 -u b*y\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = command_outputs(r, 2);
    ASSERT_EQ(out.size(), 1u) << r.out;
    ASSERT_GE(out[0].size(), 2u);
    std::string parsed = out[0][1];
    parsed.erase(std::remove(parsed.begin() + 8, parsed.end(), ' '), parsed.end());
    EXPECT_EQ(parsed, "       Parsedfunction\"((2*x)+1)*y\"forplotting.");
    EXPECT_EQ(out[0].back(), "       Included variables:  sr lambda2 user_specified");
    const TecFile t = tec_test::read_text((dir.path() / "tec_out.dat").string(), false);
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "Z", "SR", "lambda2", "user_specified"}));
    const int nx = 81, planes = 4;
    expect_field(t, "SR", nx, planes, 1e-6, [](double, double, double) { return 1.5; });
    expect_field(t, "lambda2", nx, planes, 1e-6, [](double, double, double) { return 0.0; });
    expect_field(t, "user_specified", nx, planes, 1e-6, [](double x, double y, double) { return (2 * x + 1) * y; });
}

// The console lines, numbered and text names, the "ioerr_" fallback, and the
// refusals that leave the run as it was.
TEST(FourierTecp, MessagesNamesAndRefusals) {
    e2e::CaseDir dir;
    write_case(dir, channel_mesh(2), 3, "1.0", "0.0", "0.0");
    std::filesystem::create_directory(dir.path() / "tec_out.plt");
    const e2e::RunResult r = dir.run(
        "fourier -n 4\ninit\ntecp -f a.plt\ntecp -s\ntecp -s\ntecp -s\ntecp -t -f flow.PLT\n"
        "tecp -t -f flow.Plt\ntecp -t -f ab\ntecp\ntecp -f nodir/out.plt\ntecp -n 0\ntecp -n 2000000000\n"
        "tecp -u\ntecp -f after.plt\ntecp -u x+*y -f bad.plt\ntecp -f /dev/full\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    const auto out = command_outputs(r, 2);
    ASSERT_EQ(out.size(), 15u) << r.out;
    const Lines steps = {"     Creating Tecplot data file:", "       Node connectivity calculated...",
                         "       Required flow fields computed...", "       Tecplot data vectors generated..."};
    auto written = [&](const std::string& name, const std::string& vars = " vel p vort") {
        Lines l = steps;
        l.push_back("     Writing 3D SE/Fourier solution to Tecplot file \"" + name + "\"...");
        l.push_back("       Included variables: " + vars);
        return l;
    };
    EXPECT_EQ(out[0], written("a.plt"));
    EXPECT_EQ(out[1], written("tec_out_0001.plt"));
    EXPECT_EQ(out[3], written("tec_out_0003.plt"));
    EXPECT_EQ(out[4], written("flow.dat"));
    EXPECT_EQ(out[5], written("flow.Plt.dat"));
    EXPECT_EQ(out[6], written("ab.dat"));
    Lines fallback = steps;
    fallback.push_back("     Warning: File \"tec_out.plt\" cannot be replaced.");
    fallback.push_back("       Attempting to use filename \"ioerr_tec_out.plt\"...");
    const Lines tail = written("ioerr_tec_out.plt");
    fallback.insert(fallback.end(), tail.end() - 2, tail.end());
    EXPECT_EQ(out[7], fallback);
    Lines nodir = steps;
    nodir.push_back("     Warning: File \"nodir/out.plt\" cannot be replaced.");
    nodir.push_back("       Attempting to use filename \"ioerr_out.plt\"...");
    const Lines in_working_folder = written("ioerr_out.plt");
    nodir.insert(nodir.end(), in_working_folder.end() - 2, in_working_folder.end());
    EXPECT_EQ(out[8], nodir);
    EXPECT_EQ(out[9], (Lines{"     Error: Number of Tecplot planes must be at least 1. No file written."}));
    EXPECT_EQ(out[10], (Lines{"     Error! 2000000000 Tecplot planes give more nodes or bricks than a Tecplot file "
                              "holds. No file written."}));
    // -u as the last item: no function.
    EXPECT_EQ(out[11], (Lines{"     Error! No function given after \"-u\": \"TECP\" command ignored."}));
    EXPECT_EQ(out[12], written("after.plt"));
    // A user function with a syntax error: the parser's report, then the
    // refusal; no file.
    ASSERT_GE(out[13].size(), 2u);
    EXPECT_NE(std::find(out[13].begin(), out[13].end(),
                        "     ###########  ERROR! Function parser returned the following error:  ###########"),
              out[13].end());
    EXPECT_EQ(out[13].back(), "     Error! The function \"x+*y\" does not compile. No Tecplot data file written.");
    EXPECT_FALSE(dir.exists("bad.plt"));
    // A write that fails: one line, and the device stays what it was.
    EXPECT_EQ(out[14].back(), "     Error! Error writing file \"/dev/full\". No Tecplot data file written.");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    for (const char* name : {"a.plt", "tec_out_0001.plt", "tec_out_0002.plt", "tec_out_0003.plt", "flow.dat",
                             "flow.Plt.dat", "ab.dat", "ioerr_tec_out.plt", "after.plt"})
        EXPECT_TRUE(dir.exists(name)) << name;
    EXPECT_FALSE(dir.exists("nodir"));
    EXPECT_TRUE(dir.exists("ioerr_out.plt"));
    // A constant field: U is 1 on every node of the fallback file.
    const TecFile t = tec_test::read_binary((dir.path() / "ioerr_tec_out.plt").string());
    for (float u : t.blocks.at(3)) EXPECT_FLOAT_EQ(u, 1.0f);
}

// Position of the end-of-header marker 357.0: the header's length is 4 more.
size_t header_length(const std::string& bytes) {
    const char marker[4] = {'\x00', '\x80', '\xB2', '\x43'};
    const size_t at = bytes.find(std::string(marker, 4));
    return at == std::string::npos ? 0 : at + 4;
}

// One element of 3 x 3 nodes on two plane intervals: the bricks, the bytes
// of the header and the exact size of the file.
TEST(FourierTecp, BricksAndBinaryLayoutOfOneElement) {
    e2e::CaseDir dir;
    write_case(dir, ONE_ELEMENT, 2, "x", "y", "0.0", "gvar_n 3\n");
    const e2e::RunResult r = dir.run("fourier -n 4\ninit\ntecp -n 2\ntecp -n 2 -v -f coords.plt\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = dir.read("tec_out.plt");
    EXPECT_EQ(bytes.size(), 1820u);
    const unsigned char head[16] = {0x23, 0x21, 0x54, 0x44, 0x56, 0x31, 0x30, 0x32,
                                    0x01, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00};
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), head, 16), 0);
    EXPECT_EQ(header_length(bytes), 432u);
    const char zone[4] = {'\x00', '\x80', '\x95', '\x43'};
    EXPECT_EQ(bytes.substr(header_length(bytes), 4), std::string(zone, 4));
    EXPECT_EQ(header_length(dir.read("coords.plt")), 232u);

    const TecFile t = tec_test::read_binary((dir.path() / "tec_out.plt").string());
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "Z", "U", "V", "W", "P", "vort_yz_plane",
                                                 "vort_xz_plane", "vort_xy_plane"}));
    ASSERT_EQ(t.npoints, 27);
    ASSERT_EQ(t.ncells, 8);
    // Brick 1: G(1,1), G(1,2), G(2,2), G(2,1) on plane 0, then on plane 1;
    // brick 2 the next slab.  G(p, q) lies at xi2 = p, xi1 = q.
    const auto& c1 = t.cells[0];
    const auto& c2 = t.cells[1];
    const double xy[4][2] = {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
    for (int k = 0; k < 4; ++k) {
        const size_t node = static_cast<size_t>(c1[static_cast<size_t>(k)] - 1);
        EXPECT_NEAR(t.blocks[0][node], xy[k][0], 1e-7) << k;
        EXPECT_NEAR(t.blocks[1][node], xy[k][1], 1e-7) << k;
        EXPECT_EQ(c1[static_cast<size_t>(k) + 4], c1[static_cast<size_t>(k)] + 9);
        EXPECT_EQ(c2[static_cast<size_t>(k)], c1[static_cast<size_t>(k)] + 9);
        EXPECT_EQ(c2[static_cast<size_t>(k) + 4], c1[static_cast<size_t>(k)] + 18);
    }
    int low = 1000, high = 0;
    for (const auto& c : t.cells)
        for (int n : c) {
            low = std::min(low, n);
            high = std::max(high, n);
        }
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 27);
    // Z on planes 0, 1, 2: 2 pi, pi, 0; U = x and V = y on every plane.
    for (int k = 0; k < 27; ++k) {
        EXPECT_NEAR(t.blocks[2][static_cast<size_t>(k)], TWO_PI * (2 - k / 9) / 2, 1e-6);
        EXPECT_NEAR(t.blocks[3][static_cast<size_t>(k)], t.blocks[0][static_cast<size_t>(k)], 1e-6);
        EXPECT_NEAR(t.blocks[4][static_cast<size_t>(k)], t.blocks[1][static_cast<size_t>(k)], 1e-6);
    }
}

// 25 nodes on ten planes: text blocks of 100, 100 and 50 values.
TEST(FourierTecp, TextLayoutOfTwoHundredFiftyNodes) {
    e2e::CaseDir dir;
    write_case(dir, ONE_ELEMENT, 2, "1.5", "0.0", "0.0");
    const e2e::RunResult r = dir.run("fourier -n 4\ninit\ntecp -t -n 9 -v vel\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Lines lines = tec_test::split_lines(dir.read("tec_out.dat"));
    ASSERT_GE(lines.size(), 4 + 18u);
    EXPECT_EQ(lines[0], " TITLE = \"Tarno 3D SE/Fourier data\"");
    EXPECT_EQ(lines[1], "VARIABLES = \"X\", \"Y\", \"Z\", \"U\", \"V\", \"W\"");
    EXPECT_EQ(lines[2], " ZONE N=250, E=144, DATAPACKING=BLOCK, ZONETYPE=FEBRICK");
    for (int block = 0; block < 6; ++block)
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(lines[static_cast<size_t>(3 + 3 * block + l)].size(), l < 2 ? 2000u : 1000u);
    // U = 1.5 everywhere.
    EXPECT_EQ(lines[12].substr(0, 20), "     0.150000000E+01");
    EXPECT_EQ(lines[21], "");
    EXPECT_EQ(lines.size(), 22u + 144u);
    const TecFile t = tec_test::read_text((dir.path() / "tec_out.dat").string(), false);
    EXPECT_EQ(t.ncells, 144);
}

// An axisymmetric pipe (the bottom side is the axis) in solid-body rotation
// w = 2 r, with the scalar s = x: the closed ring of planes, Cartesian
// coordinates, cylindrical or Cartesian velocity, strain rate and lambda2.
TEST(FourierTecp, AxisymmetricRingInSolidBodyRotation) {
    e2e::CaseDir dir;
    write_case(dir, channel_mesh(0), 3, "0.0", "0.0", "2*y",
               "gvar_scalar_diff 0.1\ngvar_init_scalar_field 'x'\nbtag 1 s 1 'x'\nbtag 2 s 1 'x'\nbtag 3 s 1 'x'\n");
    const e2e::RunResult r =
        dir.run("axi\nfourier -n 4\ninit\ntecp -t -n 4 -v vel vort sr lambda2 -f cyl.plt\n"
                "tecp -t -n 4 -ca -v vel vort -f cart.plt\ntecp -n 1 -f flat.plt\n"
                "tecp -v vel p vort ddx sr lambda2 -u x -f all.plt\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const int nx = 81;
    const TecFile cyl = tec_test::read_text((dir.path() / "cyl.dat").string(), false);
    EXPECT_EQ(cyl.names, (std::vector<std::string>{"X", "Y", "Z", "U_z", "U_r", "U_theta", "vort_r_theta_plane",
                                                   "vort_z_theta_plane", "vort_zr_plane", "SR", "lambda2",
                                                   "scalar"}));
    ASSERT_EQ(cyl.npoints, 4 * nx);
    // Plane K at the angle (4 - K) pi / 2: (x, r) at (x, r cos, r sin).
    const auto& X = cyl.blocks[0];
    const auto& Y = cyl.blocks[1];
    const auto& Z = cyl.blocks[2];
    for (int j = 0; j < nx; ++j) {
        const size_t p0 = static_cast<size_t>(j);
        const double r = Y[p0];
        const double expect[4][2] = {{r, 0}, {0, -r}, {-r, 0}, {0, r}};
        for (int K = 0; K < 4; ++K) {
            const size_t p = p0 + static_cast<size_t>(K * nx);
            EXPECT_EQ(X[p], X[p0]);
            EXPECT_NEAR(Y[p], expect[K][0], 1e-6);
            EXPECT_NEAR(Z[p], expect[K][1], 1e-6);
            EXPECT_NEAR(cyl.blocks[5][p], 2 * r, 1e-6);          // U_theta
            EXPECT_NEAR(cyl.blocks[11][p], X[p0], 1e-6);        // scalar
            // Axial vorticity (1/r) d(r w)/dr = 4, the others 0.
            EXPECT_NEAR(cyl.blocks[6][p], 4.0, 1e-6);
            EXPECT_NEAR(cyl.blocks[7][p], 0.0, 1e-6);
            EXPECT_NEAR(cyl.blocks[8][p], 0.0, 1e-6);
            if (r > 0) {
                EXPECT_NEAR(cyl.blocks[9][p], 0.0, 1e-6) << "strain rate off the axis";
                EXPECT_NEAR(cyl.blocks[10][p], -4.0, 1e-5) << "lambda2 off the axis";
            }
        }
    }
    // The closed ring: four slabs, the last one back on plane 0.
    ASSERT_EQ(cyl.ncells, 4 * 16 * 4);
    int high = 0;
    for (const auto& c : cyl.cells) high = std::max(high, *std::max_element(c.begin(), c.end()));
    EXPECT_EQ(high, 4 * nx);
    for (size_t b = 0; b + 3 < cyl.cells.size(); b += 4)
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(cyl.cells[b + 3][k + 4], cyl.cells[b][k]);

    // Cartesian velocity: on the plane at pi/2 (K = 3) V = -U_theta, W = U_r.
    const TecFile cart = tec_test::read_text((dir.path() / "cart.dat").string(), false);
    EXPECT_EQ(cart.names, (std::vector<std::string>{"X", "Y", "Z", "U", "V", "W", "vort_r_theta_plane",
                                                    "vort_z_theta_plane", "vort_zr_plane", "scalar"}));
    for (int j = 0; j < nx; ++j) {
        const size_t p = static_cast<size_t>(3 * nx + j);
        EXPECT_NEAR(cart.blocks[4][p], -cyl.blocks[5][p], 1e-6);
        EXPECT_NEAR(cart.blocks[5][p], cyl.blocks[4][p], 1e-6);
    }
    // One plane closing on itself: flat bricks.
    const TecFile flat = tec_test::read_binary((dir.path() / "flat.plt").string());
    EXPECT_EQ(flat.npoints, nx);
    for (const auto& c : flat.cells)
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(c[k + 4], c[k]);
    // Every variable: 23 names, a header of 1124 bytes.
    const TecFile all = tec_test::read_binary((dir.path() / "all.plt").string());
    EXPECT_EQ(all.names.size(), 23u);
    EXPECT_EQ(all.names.at(15), "d(u_r)/d(theta)");
    EXPECT_EQ(header_length(dir.read("all.plt")), 1124u);
}

} // namespace
