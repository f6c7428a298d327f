// The mesh file reader in-process: tables, dimension and boundary count.
#include <array>
#include <string>
#include <vector>

#include "config_support.hpp"

namespace {

// A copy of the reader's global tables, so that two meshes can be compared after the second read
// has replaced the first. An element row holds eight vertex numbers (0 to 7), six boundary tags (8
// to 13) and the region (14).
struct MeshTables {
    std::vector<std::array<double, 3>> nodes;
    std::vector<std::array<int, 15>> elems;
    int ndim = 0, nelem = 0, num_bndrys = 0, file_type = 0;
    std::string out;
};

MeshTables read_mesh(const std::string& text) {
    cfgtest::reset_start_up_state();
    cfgtest::WorkDir dir;
    dir.write("m.msh", text);
    mesh::MSH_FILENAME = "m.msh";
    testing::internal::CaptureStdout();
    mesh::READ_MESH_FILE();
    MeshTables t;
    t.out = testing::internal::GetCapturedStdout();
    // The mesh tables count from 1 and the copies from 0: vertex 5 is nodes[4].
    for (long k = 1; k <= mesh::MSH_NODES.size(); ++k)
        t.nodes.push_back({mesh::MSH_NODES(k).X, mesh::MSH_NODES(k).Y, mesh::MSH_NODES(k).Z});
    for (long e = 1; e <= mesh::MSH_ELEMS.size(); ++e) {
        std::array<int, 15> r{};
        for (int j = 1; j <= 8; ++j) r[j - 1] = mesh::MSH_ELEMS(e).N(j);
        for (int j = 1; j <= 6; ++j) r[7 + j] = mesh::MSH_ELEMS(e).B(j);
        r[14] = mesh::MSH_ELEMS(e).REGION;
        t.elems.push_back(r);
    }
    t.ndim = mesh::NDIM;
    t.nelem = mesh::NELEM;
    t.num_bndrys = parameters::NUM_BNDRYS;
    t.file_type = parameters::MESH_FILE_TYPE;
    return t;
}

// A vertex line ends with the vertex number and may leave out z. An element line of ten items is
// its number, four vertices, four side tags and the region; element 2 repeats vertex 5, which
// makes it a triangle.
const char* const PLAIN =
    "5\n"
    "0.0 0.0 1\n1.0 0.0 2\n1.0 1.0 3\n0.0 1.0 4\n2.0 0.5 0.25 5\n"
    "2\n"
    "1 1 4 3 2 1 0 3 0 1\n"
    "2 2 3 5 5 0 7 0 0 1\n";

// The same mesh: lines in reverse order, commas, comments and blank lines.
const char* const SHUFFLED =
    "5 vertices\n"
    "# vertices, last first\n"
    "2.0,0.5,0.25,5\n\n"
    "0.0 , 1.0 , 4\n"
    "1.0 1.0 3\n"
    "   \n"
    "1.0,0.0,2\n"
    "0.0 0.0 1\n"
    "2\n"
    "2,2,3,5,5,0,7,0,0,1\n"
    "# the first element\n"
    "1 1 4 3 2 1 0 3 0 1\n"
    "these lines are never read\n";

TEST(MeshReader, LineOrderCommasCommentsAndBlankLinesGiveTheSameTables) {
    const MeshTables a = read_mesh(PLAIN);
    const MeshTables b = read_mesh(SHUFFLED);
    EXPECT_EQ(cfgtest::split_lines(a.out),
              (cfgtest::Lines{"   Processing mesh file \"m.msh\"...", "     Number of mesh vertices = 5",
                              "     Number of mesh elements = 2"}));
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.elems, b.elems);
    ASSERT_EQ(a.nodes.size(), 5u);
    EXPECT_EQ(a.nodes[4], (std::array<double, 3>{2.0, 0.5, 0.25}));
    EXPECT_EQ(a.nodes[2], (std::array<double, 3>{1.0, 1.0, 0.0}));
    ASSERT_EQ(a.elems.size(), 2u);
    // The four vertices fill slots 0 to 3 and the tags start at slot 8, so the tag 7 of the second
    // side lands in slot 9.
    EXPECT_EQ(a.elems[1], (std::array<int, 15>{2, 3, 5, 5, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 1}));
    EXPECT_EQ(a.ndim, 2);
    EXPECT_EQ(a.file_type, 1);
    EXPECT_EQ(a.nelem, 2);
    // Tags 0, 3 and 7 give seven boundaries.
    EXPECT_EQ(a.num_bndrys, 7);
    EXPECT_EQ(b.num_bndrys, 7);
}

TEST(MeshReader, SixteenItemElementLinesMakeAHexahedralMesh) {
    std::string text = "8\n";
    // No z is given, so the upper four vertices coincide with the lower four. The mesh is still
    // 3D, because the length of the element line decides that and not the coordinates.
    const double c[8][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 8; ++k)
        text += std::to_string(c[k][0]) + " " + std::to_string(c[k][1]) + " " + std::to_string(k + 1) + "\n";
    text += "1\n1 1 2 3 4 5 6 7 8 1 0 2 0 0 6 1\n";
    const MeshTables t = read_mesh(text);
    EXPECT_EQ(t.ndim, 3);
    EXPECT_EQ(t.file_type, 2);
    // The highest tag sets the number: 1, 2 and 6 give 6, not 3.
    EXPECT_EQ(t.num_bndrys, 6);
    EXPECT_EQ(t.elems[0], (std::array<int, 15>{1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 2, 0, 0, 6, 1}));
    for (const auto& n : t.nodes) EXPECT_EQ(n[2], 0.0);
}

// The vertex count is a count of lines: both name vertex 1, and the reader then goes on to the
// elements although vertex 2 was never given.
TEST(MeshReader, LaterVertexLineWins) {
    const MeshTables t = read_mesh("2\n0 0 1\n7 8 1\n1\n1 1 1 1 1 0 0 0 0 1\n");
    EXPECT_EQ(t.nodes[0], (std::array<double, 3>{7.0, 8.0, 0.0}));
    EXPECT_EQ(t.num_bndrys, 0);
}

} // namespace
