// The geometry at start-up: the disc case read from its files, through the
// real program and in-process, and the stop for a collapsed element.
#include <cmath>
#include <numbers>
#include <string>

#include "config/config_support.hpp"
#include "geometry2d_support.hpp"
#include "support/e2e.hpp"

namespace {

// The unit disc: a central square and four outer quadrilaterals whose outer
// sides carry tag 1.
std::string disc_mesh() {
    // The square root of one half, so each outer vertex lies at distance 1 from the origin. It is
    // kept as text so that a minus sign can be joined in front and no digits are lost.
    const std::string c = "0.70710678118654757";
    return "8\n"
           "-0.5 -0.5 1\n0.5 -0.5 2\n0.5 0.5 3\n-0.5 0.5 4\n"
           "-" + c + " -" + c + " 5\n" + c + " -" + c + " 6\n" + c + " " + c + " 7\n-" + c + " " + c + " 8\n"
           "5\n"
           "1 1 2 3 4 0 0 0 0 1\n"
           "2 5 6 2 1 1 0 0 0 1\n"
           "3 6 7 3 2 1 0 0 0 1\n"
           "4 7 8 4 3 1 0 0 0 1\n"
           "5 8 5 1 4 1 0 0 0 1\n";
}

// The fixed lines end in a newline, so extra starts on a line of its own; it may be empty, and
// otherwise brings its own newline.
std::string disc_cfg(int n, const std::string& extra) {
    return "mesh_file disc.msh\ngvar_n " + std::to_string(n) + "\nbtag 1 vel 1 0.0 0.0\ngvar_curve 1\n" + extra;
}

// The line after "   Constructing mapping, derivative and Jacobian matrices...".
std::string line_after_construction(const e2e::RunResult& r) {
    const auto lines = r.lines();
    // Testing i + 1 keeps lines[i + 1] in range and, unlike size() - 1, cannot wrap round when the
    // output is empty.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "   Constructing mapping, derivative and Jacobian matrices...") return lines[i + 1];
    return "(no construction line)";
}

} // namespace

TEST(StartUpGeometry, DiscReportsItsCurveThroughTheProgram) {
    struct Case {
        std::string extra, line;
    };
    // Both cases count the same four outer sides; the kink only turns the closed curve into an
    // open one.
    for (const Case& c : {Case{"", "     Number of edges in closed curve 1 = 4"},
                          Case{"gvar_kink 2 1\n", "     Number of edges in open curve 1 = 4"}}) {
        e2e::CaseDir dir;
        dir.write("disc.msh", disc_mesh());
        dir.write("tarno.cfg", disc_cfg(5, c.extra));
        const auto r = dir.run("");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(line_after_construction(r), c.line) << r.out;
    }
}

TEST(StartUpGeometry, DiscGeometryFromTheConfiguration) {
    cfgtest::reset_start_up_state();
    cfgtest::WorkDir dir;
    dir.write("disc.msh", disc_mesh());
    dir.write("tarno.cfg", disc_cfg(9, ""));
    testing::internal::CaptureStdout();
    mesh::GET_CFG_INFO();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("     Number of edges in closed curve 1 = 4\n"), std::string::npos) << out;
    // The outer vertices alone span a square of area 2, so the sides must really be bent for the
    // area to reach pi.
    EXPECT_LT(std::fabs(geometry_test::area() - std::numbers::pi), 1e-12);
    // Element 1 is the inner square; elements 2 to 5 each have their tagged outer side as side 1.
    for (int e = 2; e <= 5; ++e)
        for (int j = 1; j <= 9; ++j) {
            const long i = geometry_test::side_node(e, 1, j);
            EXPECT_NEAR(std::hypot(mesh::LOCAL_X(i), mesh::LOCAL_Y(i)), 1.0, 1e-14);
        }
    for (long i = 1; i <= mesh::JACOBIANS.size(); ++i) ASSERT_GT(mesh::JACOBIANS(i), 0.0);
}

TEST(StartUpGeometry, CollapsedElementStopsStartUp) {
    e2e::CaseDir dir;
    // Vertices 3 and 4 are both (1, 1), so the side between them has no length and the Jacobian
    // vanishes at its ends.
    dir.write("m.msh", "4\n0 0 1\n1 0 2\n1 1 3\n1 1 4\n1\n1 1 2 3 4 1 0 0 0 1\n");
    dir.write("tarno.cfg", "mesh_file m.msh\nbtag 1 vel 1 0.0 0.0\n");
    const auto r = dir.run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("     ***** ERROR! Element 1 is degenerate: its mapping Jacobian is zero or not "
                         "finite at a node. *****\n     *****        Tarno terminating. *****\n"),
              std::string::npos)
        << r.out;
}
