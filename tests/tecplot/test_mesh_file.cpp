// The mesh file: points, cells, both layouts and the file handling.
#include <gtest/gtest.h>

#include <filesystem>

#include <set>

#include "output/tec_out.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

using namespace tec_test;

// Builds small meshes of known geometry, writes them with TEC_MESH and reads the file back to
// check its points and cells. The mesh lives in global arrays of the mesh namespace, so a test
// builds its mesh first, and TEC_MESH then takes just a file name and a flag that picks text or
// binary. Quadrilateral meshes come from build_quad_mesh and the hexahedral one from
// build_hex_box. Binary output is parsed by read_binary and text output by read_text into the same
// TecFile form, which lets the two layouts be compared directly. Console messages are collected by
// captured and compared where they matter.
TEST(MeshFile, OneElementOfTwoNodesPerSide) {
    build_quad_mesh(rectangle(1, 1, 0.0, 2.0, 0.0, 1.0), 2);
    TempDir tmp;
    const std::string path = tmp.path("tec_mesh.plt");
    const std::string out = captured([&] { tec_out::TEC_MESH(path, false); });
    EXPECT_EQ(split_lines(out), (std::vector<std::string>{
                                    "     Creating Tecplot data file:",
                                    "     Writing Tecplot mesh data to file \"" + path + "\"...",
                                    "     ...done!"}));
    const std::string bytes = slurp(path);
    // The data part is 4 points x 2 floats = 32 bytes plus one cell of 4 corner numbers = 16
    // bytes, so the other 200 bytes are header. A change to the title, a variable name or the zone
    // name moves this total.
    ASSERT_EQ(bytes.size(), 248u);
    EXPECT_EQ(bytes.substr(0, 8), "#!TDV102");
    // The length 4 is passed explicitly because the literal holds zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x01\x00\x00\x00", 4));
    // The title's characters are stored as 32-bit values, so its first letter fills four bytes.
    EXPECT_EQ(bytes.substr(12, 4), std::string("T\x00\x00\x00", 4));
    const TecFile t = read_binary(path);
    EXPECT_EQ(t.title, "Tarno 2D mesh");
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(t.zone_name, "Data zone");
    EXPECT_EQ(t.zone_type, 3);
    EXPECT_EQ(t.npoints, 4);
    ASSERT_EQ(t.ncells, 1);
    // The corners are the element's vertices, in turn around the cell.
    std::set<std::pair<float, float>> corners;
    for (int c : t.cells[0]) {
        // Corner numbers count from 1. These are ASSERTs because c - 1 indexes the blocks on the
        // next line, and a bad number would read outside them.
        ASSERT_GE(c, 1);
        ASSERT_LE(c, 4);
        corners.insert({t.blocks[0][static_cast<size_t>(c - 1)], t.blocks[1][static_cast<size_t>(c - 1)]});
    }
    EXPECT_EQ(corners, (std::set<std::pair<float, float>>{{0, 0}, {0, 1}, {2, 0}, {2, 1}}));
    // The cell's corners go round: corners 1 and 3 are diagonal.
    const auto& c = t.cells[0];
    // In a zigzag order such as (0,0), (2,0), (0,1), (2,1), corners 1 and 3 would share x and dx
    // would be 0. The set of corners above cannot tell that order from a proper one.
    const float dx = t.blocks[0][c[0] - 1] - t.blocks[0][c[2] - 1];
    const float dy = t.blocks[1][c[0] - 1] - t.blocks[1][c[2] - 1];
    EXPECT_EQ(std::fabs(dx), 2.0f);
    EXPECT_EQ(std::fabs(dy), 1.0f);
}

TEST(MeshFile, TextLayoutOfOneElement) {
    build_quad_mesh(rectangle(1, 1, 0.0, 2.0, 0.0, 1.0), 2);
    TempDir tmp;
    captured([&] { tec_out::TEC_MESH(tmp.path("tec_mesh.plt"), true); });
    // The text layout swaps the .plt ending for .dat, so no file may appear under the name that
    // was passed.
    EXPECT_FALSE(std::filesystem::exists(tmp.path("tec_mesh.plt")));
    const auto lines = split_lines(slurp(tmp.path("tec_mesh.dat")));
    // Three header lines, one line per coordinate, a blank line and one line for the single cell.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], " TITLE = \"Tarno 2D mesh\"");
    EXPECT_EQ(lines[1], " VARIABLES = \"X\", \"Y\"");
    EXPECT_EQ(lines[2], " ZONE N=4, E=1, DATAPACKING=BLOCK, ZONETYPE=FEQUADRILATERAL");
    // Four values, 20 characters wide.
    EXPECT_EQ(lines[3].size(), 80u);
    EXPECT_EQ(lines[4].size(), 80u);
    EXPECT_EQ(lines[5], "");
    const TecFile t = read_text(tmp.path("tec_mesh.dat"));
    // The binary form of the same mesh goes to another name and serves as the reference. Exact
    // equality below requires the text to carry enough digits to give back the same floats.
    const TecFile b = [&] {
        captured([&] { tec_out::TEC_MESH(tmp.path("bin.plt"), false); });
        return read_binary(tmp.path("bin.plt"));
    }();
    EXPECT_EQ(t.blocks, b.blocks);
    EXPECT_EQ(t.cells, b.cells);
}

TEST(MeshFile, NineNodesOfOneElementMakeFourCells) {
    build_quad_mesh(rectangle(1, 1, 0.0, 1.0, 0.0, 1.0), 3);
    TempDir tmp;
    captured([&] { tec_out::TEC_MESH(tmp.path("m.plt"), false); });
    const TecFile t = read_binary(tmp.path("m.plt"));
    EXPECT_EQ(t.npoints, 9);
    ASSERT_EQ(t.ncells, 4);
    // Turns the tensor position (p, q) in element 1 into its geometry node number; the third index
    // of the map stays 1 in two dimensions. Cells are expected with q running fastest and corners
    // in the order (p,q), (p,q+1), (p+1,q+1), (p+1,q).
    auto g = [](int p, int q) { return mesh::GLOBAL_NUMBER(mesh::ELEM_NUM_MAP(p, q, 1), 1); };
    const std::vector<std::vector<int>> expect = {{g(1, 1), g(1, 2), g(2, 2), g(2, 1)},
                                                  {g(1, 2), g(1, 3), g(2, 3), g(2, 2)},
                                                  {g(2, 1), g(2, 2), g(3, 2), g(3, 1)},
                                                  {g(2, 2), g(2, 3), g(3, 3), g(3, 2)}};
    EXPECT_EQ(t.cells, expect);
    // Every point carries its geometry node's coordinates in single precision.
    for (int k = 1; k <= 9; ++k) {
        // Point k of the file is geometry node k without renumbering, and the cast reproduces the
        // writer's rounding, so exact comparison holds.
        EXPECT_EQ(t.blocks[0][k - 1], static_cast<float>(mesh::GLOBAL_X(k)));
        EXPECT_EQ(t.blocks[1][k - 1], static_cast<float>(mesh::GLOBAL_Y(k)));
    }
}

TEST(MeshFile, SharedNodesAppearOnceAndEveryCornerIsAPoint) {
    build_quad_mesh(rectangle(3, 2, -1.0, 2.0, 0.0, 1.0), 4);
    TempDir tmp;
    captured([&] { tec_out::TEC_MESH(tmp.path("m.plt"), false); });
    const TecFile t = read_binary(tmp.path("m.plt"));
    // (3*3+1) x (2*3+1) distinct nodes, 6 elements x 9 cells.
    EXPECT_EQ(t.npoints, 70);
    // Without sharing there would be 6 x 16 = 96 points.
    EXPECT_EQ(t.npoints, mesh::NUMBER_X);
    EXPECT_EQ(t.ncells, 54);
    std::set<int> used;
    for (const auto& cell : t.cells)
        for (int c : cell) {
            EXPECT_GE(c, 1);
            EXPECT_LE(c, t.npoints);
            used.insert(c);
        }
    // All corners lie in 1..70, so 70 distinct values mean that no point is left without a cell.
    EXPECT_EQ(static_cast<int>(used.size()), t.npoints);
}

TEST(MeshFile, TextNamesAndTheLayoutNotTheExtension) {
    build_quad_mesh(rectangle(1, 1, 0.0, 1.0, 0.0, 1.0), 2);
    TempDir tmp;
    captured([&] { tec_out::TEC_MESH(tmp.path("mesh.dat"), false); });
    EXPECT_EQ(slurp(tmp.path("mesh.dat")).substr(0, 8), "#!TDV102");
    // Writes text over the binary file just made; the first bytes show which layout the file now
    // has, as the name is the same both times.
    captured([&] { tec_out::TEC_MESH(tmp.path("mesh.dat"), true); });
    EXPECT_EQ(slurp(tmp.path("mesh.dat")).substr(0, 7), " TITLE ");
    EXPECT_FALSE(std::filesystem::exists(tmp.path("mesh.dat.dat")));
    // The ending is recognised in capitals too, and is replaced rather than extended.
    captured([&] { tec_out::TEC_MESH(tmp.path("M.PLT"), true); });
    EXPECT_TRUE(std::filesystem::exists(tmp.path("M.dat")));
}

TEST(MeshFile, UnwritableNameTriesOnePrefixedNameThenGivesUp) {
    build_quad_mesh(rectangle(1, 1, 0.0, 1.0, 0.0, 1.0), 2);
    TempDir tmp;
    // The name and its fallback in the same folder are both folders.
    const std::string bad = tmp.path("tec_mesh.plt"), fallback = tmp.path("ioerr_tec_mesh.plt");
    // A folder cannot be opened as a file for writing, which makes both names fail whatever the
    // user's permissions.
    std::filesystem::create_directory(bad);
    std::filesystem::create_directory(fallback);
    const auto lines = split_lines(captured([&] { tec_out::TEC_MESH(bad, false); }));
    // Four lines are expected; the last two literals join into one. The prefix goes before the
    // base name, not before the whole path.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "     Creating Tecplot data file:",
                         "  Warning: File \"" + bad + "\" cannot be replaced.",
                         "           Attempting to use filename \"" + fallback + "\"...",
                         "     Error! Error opening file \"" + fallback +
                             "\". No Tecplot data file written."}));
}

// A box of hexahedra whose geometry nodes are placed by an affine map of
// their tensor positions.
void build_hex_box(int nx, int n) {
    // These are global settings that nothing in this function puts back, so a later test has to
    // build its own mesh.
    mesh::NDIM = 3;
    parameters::N = n;
    mesh::NELEM = nx;
    mesh::NPEREL = n * n * n;
    // Nodes off the surface: for n = 3 there is 1 inner node and 26 on the boundary; for n = 2
    // there is none, and HAS_INNER_NODES becomes false.
    mesh::NI = (n - 2) * (n - 2) * (n - 2);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = n;
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::HAS_INNER_NODES = mesh::NI > 0;
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate(4 * (nx + 1));
    // Vertex (i, j, k) of the box [0, nx] x [0, 1] x [0, 1].
    auto vid = [](int i, int j, int k) { return 4 * i + 2 * k + j + 1; };
    // Numbers run 1 to 4 at i = 0, 5 to 8 at i = 1 and so on, filling the 4 * (nx + 1) entries
    // once each.
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= 1; ++j)
            for (int k = 0; k <= 1; ++k) {
                auto& v = mesh::MSH_NODES(vid(i, j, k));
                v.X = i; v.Y = j; v.Z = k;
            }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(nx);
    for (int e = 1; e <= nx; ++e) {
        const int i = e - 1;
        // Around the lower face, then the upper face in the same order. Element 1 gets 1, 2, 6, 5,
        // 3, 4, 8, 7 and element 2 starts from 5, 6; the common vertices 5 to 8 are what joins the
        // two.
        const int vs[8] = {vid(i, 0, 0), vid(i, 1, 0), vid(i + 1, 1, 0), vid(i + 1, 0, 0),
                           vid(i, 0, 1), vid(i, 1, 1), vid(i + 1, 1, 1), vid(i + 1, 0, 1)};
        for (int k = 1; k <= 8; ++k) mesh::MSH_ELEMS(e).N(k) = vs[k - 1];
    }
    // An earlier test may have left these arrays at another size.
    mesh::XI.deallocate(); mesh::WI.deallocate(); mesh::DIJ.deallocate();
    mesh::XI.allocate(n); mesh::WI.allocate(n); mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    // The numbering calls must precede the coordinates: NUMBER_X sizes those arrays and
    // GLOBAL_NUMBER indexes them, and this function sets neither itself.
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 3, n);
    mesh::MAKE_LOCAL_SORT();
    captured([] { mesh::MAKE_BMAP(); });
    // Tensor node (p, q, r) of element e at the affine image of its
    // reference point; every element node of a geometry node writes the same.
    mesh::GLOBAL_X.deallocate(); mesh::GLOBAL_Y.deallocate(); mesh::GLOBAL_Z.deallocate();
    mesh::GLOBAL_X.allocate(mesh::NUMBER_X);
    mesh::GLOBAL_Y.allocate(mesh::NUMBER_X);
    mesh::GLOBAL_Z.allocate(mesh::NUMBER_X);
    for (int e = 1; e <= nx; ++e)
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q)
                for (int r = 1; r <= n; ++r) {
                    const int g = mesh::GLOBAL_NUMBER(mesh::ELEM_NUM_MAP(p, q, r), e);
                    // At the face between elements 1 and 2, reference point 1 gives 0 + 1 = 1 and
                    // reference point -1 gives 1 + 0 = 1, so the repeated write changes nothing.
                    mesh::GLOBAL_X(g) = (e - 1) + (mesh::XI(p) + 1.0) / 2.0;
                    mesh::GLOBAL_Y(g) = (mesh::XI(q) + 1.0) / 2.0;
                    mesh::GLOBAL_Z(g) = (mesh::XI(r) + 1.0) / 2.0;
                }
}

TEST(MeshFile, HexahedraGiveBrickCells) {
    // With three nodes per side the reference points are -1, 0 and 1, which makes the spacing an
    // even 1/2 and exact in single precision. Four nodes would be unevenly spaced and break the
    // cube checks below.
    build_hex_box(2, 3);
    TempDir tmp;
    captured([&] { tec_out::TEC_MESH(tmp.path("m.plt"), false); });
    const TecFile t = read_binary(tmp.path("m.plt"));
    EXPECT_EQ(t.title, "Tarno 3D mesh");
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(t.zone_type, 5);
    // Two elements share a face of 9 nodes: 54 - 9 = 45.
    EXPECT_EQ(t.npoints, 5 * 3 * 3);
    ASSERT_EQ(t.ncells, 2 * 8);
    // Each brick: corners 1-4 around one face, 5-8 the same one layer up in z,
    // and the cell is a cube of side 1/2.
    for (const auto& c : t.cells) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(t.blocks[0][c[k] - 1], t.blocks[0][c[k + 4] - 1]);
            EXPECT_EQ(t.blocks[1][c[k] - 1], t.blocks[1][c[k + 4] - 1]);
            EXPECT_EQ(t.blocks[2][c[k + 4] - 1] - t.blocks[2][c[k] - 1], 0.5f);
        }
        EXPECT_EQ(std::fabs(t.blocks[0][c[2] - 1] - t.blocks[0][c[0] - 1]), 0.5f);
        EXPECT_EQ(std::fabs(t.blocks[1][c[2] - 1] - t.blocks[1][c[0] - 1]), 0.5f);
    }
    captured([&] { tec_out::TEC_MESH(tmp.path("m.plt"), true); });
    const TecFile tt = read_text(tmp.path("m.dat"));
    EXPECT_EQ(tt.cells, t.cells);
    EXPECT_EQ(tt.blocks, t.blocks);
}

TEST(MeshFile, TextFileLoadsInAnIndependentReader) {
    // The reader comes with tools/setup.sh; without it the test fails.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import meshio' >/dev/null 2>&1"), 0)
        << "python3 with meshio (Debian package python3-meshio) is needed";
    // Gives (2*2+1) x 3 = 15 points and 2 x 4 = 8 cells, the numbers the script asserts.
    build_quad_mesh(rectangle(2, 1, 0.0, 2.0, 0.0, 1.0), 3);
    TempDir tmp;
    captured([&] { tec_out::TEC_MESH(tmp.path("m.plt"), true); });
    const std::string script = tmp.path("check.py");
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before Python starts.
    std::ofstream(script) << "import sys, meshio\n"
                             "m = meshio.read(sys.argv[1], file_format='tecplot')\n"
                             "assert m.points.shape[0] == 15, m.points.shape\n"
                             "n = sum(len(c.data) for c in m.cells)\n"
                             "assert n == 8, n\n"
                             "assert abs(m.points[:, 0].max() - 2.0) < 1e-6\n"
                             "print('ok')\n";
    // Both output streams go to py.out, which is printed if the script fails.
    const std::string cmd = "/usr/bin/python3 " + script + " " + tmp.path("m.dat") + " > " + tmp.path("py.out") + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(tmp.path("py.out"));
}

} // namespace
