// Hexahedral meshes through the program: start-up and INIT on a box and on a
// pipe with a curved wall, and the stop for collapsed and folded elements.
#include <string>

#include "geometry3d_support.hpp"
#include "support/e2e.hpp"

using namespace hex_test;

namespace {

// The whole line must match, leading blanks included, so expected texts have to repeat the
// program's indentation exactly.
bool has_line(const e2e::RunResult& r, const std::string& line) {
    for (const std::string& l : r.lines())
        if (l == line) return true;
    return false;
}

// Start-up and INIT; returns the run.
e2e::RunResult start_and_init(const Mesh& m, const std::string& cfg_extra) {
    e2e::CaseDir dir;
    dir.write("hex.msh", mesh_file(m));
    // cfg_extra follows a finished line, so callers pass whole lines, each with its own newline,
    // or an empty string.
    dir.write("tarno.cfg", "mesh_file hex.msh\ngvar_n 5\nbtag 1 vel 1 0.0 0.0\n" + cfg_extra);
    return dir.run("init\n");
}

void expect_started_and_initialised(const e2e::RunResult& r, int elements) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r, "     Number of mesh elements = " + std::to_string(elements))) << r.out;
    EXPECT_TRUE(has_line(r, "   Global boundary nodes:  Homogeneous:  Dirichlet: (steady/transient):")) << r.out;
    EXPECT_NE(r.out.find("   Enter command: > "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     Number of high-order Neumann pressure boundary condition nodes ="), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   Initialization completed in "), std::string::npos) << r.out;
    // The whole output is searched as well, since a zero exit status alone would not show that no
    // error was reported.
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

} // namespace

TEST(HexStartUp, BoxAndPipeStartUpAndInitialise) {
    // The 2 x 2 x 2 box must report 8 elements; the pipe must report 10.
    expect_started_and_initialised(start_and_init(box(2, 2, 2, 2.0, 1.0, 3.0), ""), 8);
    expect_started_and_initialised(start_and_init(pipe(1.0, 2.0), "btag 2 vel 1 0.0 0.0\ngvar_curve 1\n"), 10);
}

TEST(HexStartUp, CollapsedOrFoldedElementStopsStartUp) {
    struct Case {
        std::string name;
        P3 vertex7;
        std::string message;
    };
    for (const Case& c :
         {Case{"collapsed", {1.0, 1.0, 0.0}, "is degenerate: its mapping Jacobian is zero or not finite at a node."},
          Case{"folded", {-0.5, -0.5, -0.5}, "is folded: its mapping Jacobian changes sign within the element."}}) {
        SCOPED_TRACE(c.name);
        // The unit cube, vertex 7 moved onto vertex 3 or through the cube.
        Mesh m = box(1, 1, 1, 1.0, 1.0, 1.0);
        // verts counts from 0 while elements list their vertices from 1, so index 7 is the mesh's
        // eighth vertex.
        m.verts[7] = c.vertex7;
        e2e::CaseDir dir;
        dir.write("hex.msh", mesh_file(m));
        dir.write("tarno.cfg", "mesh_file hex.msh\nbtag 1 vel 1 0.0 0.0\n");
        // The command input is empty: the run must end during start-up, with status 1 and without
        // ever showing the prompt.
        const auto r = dir.run("");
        EXPECT_EQ(r.status, 1);
        // Both banner lines are matched as one string, so nothing may be printed between them.
        EXPECT_NE(r.out.find("     ***** ERROR! Element 1 " + c.message +
                             " *****\n     *****        Tarno terminating. *****\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Enter command"), std::string::npos);
    }
}
