// FLUX through the program: the normal derivative of exact scalar fields
// integrated over the boundaries of planar, axisymmetric and hexahedral
// meshes, signed and node by node absolute, and the option rules.
#include <gtest/gtest.h>

#include <string>

#include "flow_analysis_support.hpp"

namespace {

using namespace flow_analysis_test;

// A scalar case: the velocity at rest, the scalar s given as initial field
// and as Dirichlet data on the tags listed.
std::string scalar_cfg(int n, const std::string& s, std::initializer_list<int> tags, const std::string& extra = "") {
    std::string cfg = "mesh_file case.msh\ngvar_n " + std::to_string(n) + "\ngvar_scalar_diff 1\n" + extra +
                      "gvar_init_scalar_field '" + s + "'\n";
    for (int b : tags) cfg += "btag " + std::to_string(b) + " vel 1 0 0 0\nbtag " + std::to_string(b) + " s 1 '" + s + "'\n";
    return cfg + "btag 2 p 1 0\n";
}

const std::string FLUX_HEADER =
    "                        t             flux_bndry01             flux_bndry02             flux_bndry03"
    "             flux_bndry04         abs_flux_bndry01         abs_flux_bndry02         abs_flux_bndry03"
    "         abs_flux_bndry04";

// s = x on the unit square: -1 through x = 0, 1 through x = 1, nothing
// through y = 0 and y = 1; the absolute fluxes 1, 1, 0, 0.
TEST(ScalarFlux, LinearScalarOnTheUnitSquare) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 0.4, 1}, {0, 0.5, 1}), scalar_cfg(4, "x", {1, 2, 3, 4}));
    const auto r = dir.run("init\nflux\nflux -f other.dat\nflux\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "     Using 2D scalar field for scalar flux calculation."));
    EXPECT_TRUE(has_line(r, "     Writing scalar fluxes to new file \"flux_scalar.dat\"."));
    EXPECT_TRUE(has_line(r, "     Writing scalar fluxes to existing file \"flux_scalar.dat\"."));
    EXPECT_TRUE(has_line(r, "     Writing scalar fluxes to new file \"other.dat\"."));
    const auto lines = file_lines(dir, "flux_scalar.dat");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], FLUX_HEADER);
    EXPECT_EQ(lines[1].size(), 225u);   // no trailing blank
    const auto f = fields(lines[1]);
    const double want[] = {0, -1, 1, 0, 0, 1, 1, 0, 0};
    for (size_t i = 1; i < 9; ++i) EXPECT_NEAR(f[i], want[i], 1e-13) << "column " << i;
    EXPECT_EQ(file_lines(dir, "other.dat").size(), 2u);
}

// s = x y on [0, 1] x [-1, 1] in two rows: through x = 1 the normal
// derivative y changes sign, so the flux vanishes while the absolute flux,
// taken node by node, is 1.
TEST(ScalarFlux, AbsoluteFluxIsTakenNodeByNode) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {-1, 0, 1}, {.left = 2, .right = 1, .bottom = 3, .top = 3}),
               scalar_cfg(4, "x*y", {1, 2, 3}));
    const auto r = dir.run("init\nflux\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto f = last_fields(dir, "flux_scalar.dat");
    ASSERT_EQ(f.size(), 7u);
    EXPECT_NEAR(f[1], 0.0, 1e-15);
    EXPECT_NEAR(f[4], 1.0, 1e-14);
}

// The cylinder of radius 2 with s = x: pi R^2 = 4 pi through the end x = L,
// -4 pi through x = 0; the mantle carries nothing.
TEST(ScalarFlux, AxisymmetricCylinder) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 0.7, 1.5}, {0, 1.2, 2}, {.left = 2, .right = 1, .bottom = 0, .top = 3}),
               scalar_cfg(5, "x", {1, 2, 3}));
    const auto r = dir.run("axi\ninit\nflux\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto f = last_fields(dir, "flux_scalar.dat");
    ASSERT_EQ(f.size(), 7u);
    EXPECT_LT(rel_err(f[1], 4 * PI), 1e-14);
    EXPECT_LT(rel_err(f[2], -4 * PI), 1e-14);
    EXPECT_NEAR(f[3], 0.0, 1e-12);   // 4 pi r ds of a rounded zero derivative
    EXPECT_LT(rel_err(f[4], 4 * PI), 1e-14);
}

// The box [0, 2] x [0, 1] x [0, 3] with s = x: +-Ly Lz = +-3 through the
// faces x = 2 and x = 0, nothing through the others.
TEST(ScalarFlux, HexahedralBox) {
    e2e::CaseDir dir;
    write_case(dir, hex_mesh(2, 1, 2, {0, 0, 0}, {2, 1, 3}), scalar_cfg(3, "x", {1, 2, 3, 4, 5, 6}));
    const auto r = dir.run("init\nflux\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has_line(r, "     Using 2D scalar field for scalar flux calculation."));
    const auto lines = file_lines(dir, "flux_scalar.dat");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[1].size(), 25u * 13);
    const auto f = fields(lines[1]);
    EXPECT_LT(rel_err(f[1], -3.0), 1e-14);
    EXPECT_LT(rel_err(f[2], 3.0), 1e-14);
    for (size_t b = 3; b <= 6; ++b) EXPECT_NEAR(f[b], 0.0, 1e-14) << "face tag " << b;
    EXPECT_LT(rel_err(f[7], 3.0), 1e-14);
    EXPECT_LT(rel_err(f[8], 3.0), 1e-14);
}

// The warning and error lines of the commands (with the indented second
// lines of the warnings), the prompts taken off.
std::vector<std::string> command_lines(const e2e::RunResult& r) {
    const std::string prompt = "   Enter command: > ";
    std::vector<std::string> lines;
    for (std::string l : e2e::after_welcome(r)) {
        while (l.rfind(prompt, 0) == 0) l.erase(0, prompt.size());
        if (l.rfind("     Error", 0) == 0 || l.rfind("     Warning", 0) == 0 ||
            (l.size() > 14 && l.find_first_not_of(' ') == 14))
            lines.push_back(l);
    }
    return lines;
}

const std::string PARAMETER_WARNING =
    "     Warning: Output of velocity fluxes not yet implemented - this parameter will have no effect.";
const std::string NO_OUTPUT_WARNING =
    "     Warning: Output of velocity fluxes not yet implemented - no flux data calculated or output.";

// The scalar switch: on by default with a scalar, -s forces it, -v clears it
// with a warning, the last one wins; FLUX without a scalar (with -s or no
// option) is refused with the line that says so, and a FLUX that is left
// with velocity fluxes (not available) with the velocity-flux warning.
TEST(ScalarFlux, OptionsAndRefusals) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto r = dir.run("flux\ninit\nflux -s -v\nflux\nflux -s\nflux -v -s -f x.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    const std::string second = "              Please ask the developers if you need velocity fluxes.";
    const std::vector<std::string> want = {
        "     Error! Solution not initialized: \"FLUX\" command ignored.",
        PARAMETER_WARNING, second, NO_OUTPUT_WARNING, second,   // -s -v
        "     Error! No scalar field in this computation: \"FLUX\" command ignored.",   // no option
        "     Error! No scalar field in this computation: \"FLUX\" command ignored.",   // -s
        PARAMETER_WARNING, second,
        "     Error! No scalar field in this computation: \"FLUX\" command ignored.",   // -v -s
    };
    EXPECT_EQ(command_lines(r), want);
    EXPECT_FALSE(dir.exists("flux_scalar.dat"));
    EXPECT_FALSE(dir.exists("x.dat"));

    // With a scalar the last of -v and -s decides; a FLUX left with velocity
    // fluxes only writes nothing and is refused.
    e2e::CaseDir sdir;
    write_case(sdir, quad_mesh({0, 1}, {0, 1}), scalar_cfg(3, "x", {1, 2, 3, 4}));
    const auto s = sdir.run("init\nflux -s -v\nflux -v -s -f x.dat\nexit\n");
    ASSERT_EQ(s.status, 3) << s.err;
    EXPECT_NE(s.out.find("     1 command was refused or failed in this run: exit status 3."), std::string::npos);
    EXPECT_FALSE(sdir.exists("flux_scalar.dat"));
    EXPECT_EQ(file_lines(sdir, "x.dat").size(), 2u);
}

} // namespace
