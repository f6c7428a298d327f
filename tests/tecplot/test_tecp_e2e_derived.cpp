// TECP through the program after INIT: the derived quantities of a channel
// started from its Poiseuille profile, read back and compared with the closed
// forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "support/e2e.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

bool contains(const std::vector<std::string>& v, const std::string& line) {
    return std::find(v.begin(), v.end(), line) != v.end();
}

size_t index_of(const tec_test::TecFile& t, const std::string& name) {
    const auto it = std::find(t.names.begin(), t.names.end(), name);
    EXPECT_NE(it, t.names.end()) << "no variable " << name;
    return static_cast<size_t>(it - t.names.begin());
}

// The channel [0, 2] x [0, 1] of the default case with the interior started
// from the inflow profile: u = 4y(1 - y), v = 0, p = 0.
void write_poiseuille_case(const e2e::CaseDir& dir) {
    dir.write_default_case();
    dir.write("tarno.cfg",
              "mesh_file channel.msh\n"
              "btag 1 vel 1 '4*y*(1-y)' 0.0\n"
              "btag 2 vel 1 0.0 0.0\n"
              "btag 3 p 1 0.0\n"
              "gvar_init_field '4*y*(1-y)' 0.0\n");
}

// Checks every point of a file holding every quantity against
// du/dy = 4 - 8y (all other gradients 0), vorticity dv/dx - du/dy = 8y - 4,
// strain rate |du/dy| / 2, lambda-2 = du/dy dv/dx - du/dx dv/dy = 0,
// streamfunction 2y^2 - 4y^3/3 (0 on the lower wall, which holds the mesh's
// first vertex (0, 0), on the inflow side tagged 1) and the
// user function u^2 + v^2.  The principal strain direction has no fixed
// sign from node to node, so the strain vector is checked on the element
// nodes only (its resampled values mean nothing).
void check_poiseuille(const tec_test::TecFile& t, double tol, bool on_nodes) {
    ASSERT_EQ(t.blocks.size(), t.names.size());
    for (int i = 0; i < t.npoints; ++i) {
        const double x = t.blocks[0][i], y = t.blocks[1][i];
        ASSERT_GE(x, -1e-6);
        ASSERT_LE(x, 2.0 + 1e-6);
        const double u = 4.0 * y * (1.0 - y);
        const auto at = [&](const char* name) { return static_cast<double>(t.blocks[index_of(t, name)][i]); };
        EXPECT_NEAR(at("U"), u, tol) << "y = " << y;
        EXPECT_NEAR(at("V"), 0.0, tol);
        EXPECT_NEAR(at("P"), 0.0, tol);
        EXPECT_NEAR(at("vort_xy_plane"), 8.0 * y - 4.0, tol) << "y = " << y;
        EXPECT_NEAR(at("du/dx"), 0.0, tol);
        EXPECT_NEAR(at("du/dy"), 4.0 - 8.0 * y, tol) << "y = " << y;
        EXPECT_NEAR(at("dv/dx"), 0.0, tol);
        EXPECT_NEAR(at("dv/dy"), 0.0, tol);
        EXPECT_NEAR(at("strain_rate_mag"), std::fabs(2.0 - 4.0 * y), tol) << "y = " << y;
        if (on_nodes) {
            EXPECT_NEAR(std::hypot(at("x_strain_rate"), at("y_strain_rate")), std::fabs(2.0 - 4.0 * y), tol);
        }
        EXPECT_NEAR(at("lambda_2"), 0.0, tol);
        EXPECT_NEAR(at("user_specified"), u * u, tol);
        EXPECT_NEAR(at("psi"), 2.0 * y * y - 4.0 * y * y * y / 3.0, tol) << "y = " << y;
    }
}

TEST(TecpE2EDerived, PoiseuilleChannelAfterInit) {
    e2e::CaseDir dir;
    write_poiseuille_case(dir);
    const auto r = dir.run("init\n"
                           "tecp -f all.plt -v vel p vort ddx sr lambda2 psi -u u*u+v*v\n"
                           "tecp -f all.plt -v vel p vort ddx sr lambda2 psi -u u*u+v*v -n 4 -t -s\n"
                           "exit\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto lines = e2e::after_welcome(r);
    EXPECT_TRUE(contains(lines, "     Writing Tecplot flow field data to file \"all.plt\"..."));
    EXPECT_TRUE(contains(lines, "     Writing Tecplot flow field data to file \"all_0001.dat\"..."));
    EXPECT_TRUE(contains(lines, "       Parsed function \"u*u+v*v\" for plotting.")) << r.out;
    EXPECT_TRUE(contains(lines, "       Included variables:  vel p vort ddx sr lambda2 user-specified streamfunction"))
        << r.out;

    // The element nodes: 2x2 elements of 5x5 nodes, 9 x 9 points.
    const auto b = tec_test::read_binary((dir.path() / "all.plt").string());
    EXPECT_EQ(b.title, "Tarno 2D flow field data");
    EXPECT_EQ(b.names, (std::vector<std::string>{"X", "Y", "U", "V", "P", "vort_xy_plane", "du/dx", "du/dy",
                                                 "dv/dx", "dv/dy", "x_strain_rate", "y_strain_rate",
                                                 "strain_rate_mag", "lambda_2", "user_specified", "psi"}));
    EXPECT_EQ(b.npoints, 81);
    EXPECT_EQ(b.ncells, 64);
    check_poiseuille(b, 2e-6, true);
    // Exactly 0 at that vertex.
    const auto& psi = b.blocks[index_of(b, "psi")];
    for (int i = 0; i < b.npoints; ++i)
        if (b.blocks[0][i] == 0.0f && b.blocks[1][i] == 0.0f) { EXPECT_EQ(psi[static_cast<size_t>(i)], 0.0f); }

    // Four points per side in the text layout: 7 x 7 points.
    const auto t = tec_test::read_text((dir.path() / "all_0001.dat").string());
    EXPECT_EQ(t.names, b.names);
    EXPECT_EQ(t.npoints, 49);
    EXPECT_EQ(t.ncells, 36);
    check_poiseuille(t, 2e-6, false);
    std::set<std::pair<float, float>> distinct;
    for (int i = 0; i < t.npoints; ++i) distinct.insert({t.blocks[0][i], t.blocks[1][i]});
    EXPECT_EQ(static_cast<int>(distinct.size()), t.npoints);
}

} // namespace
