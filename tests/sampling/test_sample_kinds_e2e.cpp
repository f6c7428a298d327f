// SAMPLE through the program on the other kinds of run: axisymmetric titles
// with the scalar columns, hexahedral meshes, perturbation fields, and
// axisymmetric Fourier runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

std::vector<double> fields(const std::string& line) {
    std::vector<double> v;
    EXPECT_EQ(line.size() % 25, 0u) << line;
    for (size_t i = 0; i + 25 <= line.size(); i += 25) v.push_back(std::strtod(line.substr(i, 25).c_str(), nullptr));
    return v;
}

std::string titles(std::initializer_list<const char*> names) {
    std::string s;
    for (const char* t : names) s += std::string(25 - std::string(t).size(), ' ') + t;
    return s;
}

void expect_values(const std::string& line, const std::vector<double>& want, double tol) {
    const auto got = fields(line);
    ASSERT_EQ(got.size(), want.size()) << line;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "column " << i + 1;
}

// The default channel with u = x^2 y, v = -x y^2, p = x + 2y and the scalar
// s = 2x + 3y, all on the boundaries and at INIT.
TEST(SampleKindsE2E, AxisymmetricTitlesAndTheScalarColumns) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const std::string s = "'2*x+3*y'";
    dir.write("tarno.cfg", "mesh_file channel.msh\n"
                           "btag 1 vel 1 'x*x*y' '-x*y*y'\nbtag 2 vel 1 'x*x*y' '-x*y*y'\nbtag 3 p 1 'x+2*y'\n"
                           "btag 1 s 1 " + s + "\nbtag 2 s 1 " + s + "\nbtag 3 s 1 " + s + "\n"
                           "gvar_scalar_diff 0.1\ngvar_init_field 'x*x*y' '-x*y*y' '0' 'x+2*y'\n"
                           "gvar_init_scalar_field " + s + "\n");
    const auto r = dir.run("init\nsample -f p.dat -x 0.3 0.7\naxi\ninit\nsample -f a.dat -x 0.3 0.7\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const double x = 0.3, y = 0.7, a = 2 * x * y, b = 0.5 * (x * x - y * y);
    const std::vector<double> want = {0.0,    x,      y,     x * x * y, -x * y * y, a, x * x, -y * y, -a,
                                      std::sqrt(a * a + b * b), x + 2 * y, 2 * x + 3 * y, 2.0, 3.0};
    const auto p = file_lines(dir, "p.dat");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], titles({"t", "x", "y", "u", "v", "du/dx", "du/dy", "dv/dx", "dv/dy", "strain_rate_mag", "p",
                            "s", "ds/dx", "ds/dy"}));
    expect_values(p[1], want, 1e-12);
    // Axisymmetric: cylindrical titles, the same values in the same order.
    const auto c = file_lines(dir, "a.dat");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], titles({"t", "z", "r", "u_z", "u_r", "d(u_z)/dz", "d(u_z)/dr", "d(u_r)/dz", "d(u_r)/dr",
                            "strain_rate_mag", "p", "s", "ds/dz", "ds/dr"}));
    expect_values(c[1], want, 1e-12);
}

// Mesh text of [0, 1]^3 cut into 2 x 2 x 2 hexahedra, the face x = 1 tagged
// 3 and every other outer face 1.
std::string unit_cube() {
    auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
    std::string s = "27\n";
    char buf[96];
    for (int k = 0; k <= 2; ++k)
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i) {
                std::snprintf(buf, sizeof buf, "%g %g %g %d\n", 0.5 * i, 0.5 * j, 0.5 * k, id(i, j, k));
                s += buf;
            }
    s += "8\n";
    int e = 0;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int t[6] = {k == 0 ? 1 : 0, j == 0 ? 1 : 0, i == 1 ? 3 : 0, j == 1 ? 1 : 0, i == 0 ? 1 : 0,
                                  k == 1 ? 1 : 0};
                std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d 1\n", ++e, id(i, j, k),
                              id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k), id(i, j, k + 1),
                              id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1), t[0], t[1], t[2],
                              t[3], t[4], t[5]);
                s += buf;
            }
    return s;
}

TEST(SampleKindsE2E, HexahedralRunReadsThreeCoordinates) {
    e2e::CaseDir dir;
    dir.write("cube.msh", unit_cube());
    dir.write("tarno.cfg", "mesh_file cube.msh\nbtag 1 vel 1 'z' '0' '0'\nbtag 3 p 1 '0'\n"
                           "gvar_init_field 'z' '0' '0' '0'\n");
    const auto r = dir.run("init\nsample -x 0.3 0.4 0.6\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto s = file_lines(dir, "sample.dat");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], titles({"t", "x", "y", "z", "u", "v", "w", "du/dx", "du/dy", "du/dz", "dv/dx", "dv/dy", "dv/dz",
                            "dw/dx", "dw/dy", "dw/dz", "strain_rate_mag", "p"}));
    // u = z: du/dz 1, a pure shear of rate 1/2.
    expect_values(s[1], {0.0, 0.3, 0.4, 0.6, 0.6, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 0, 0, 0.5, 0.0}, 1e-12);
}

TEST(SampleKindsE2E, PerturbationFieldWarnsAndFieldsOutsideAreRefused) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("pert 1\ninit\nsample -k 1 -x 1 0.5 -f k1.dat\nsample -k 2 -x 1 0.5 -f k2.dat\n"
                           "sample -k 0 -x 1 0.5 -f k0.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    const std::string box =
        "     #\n"
        "     # Warning: this feature is not completely implemented - if the specified function contains\n"
        "     #          z-gradients it may not be correctly evaluated.\n"
        "     #\n";
    ASSERT_NE(r.out.find(box), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(box), r.out.rfind(box));   // field 0 is silent
    EXPECT_EQ(file_lines(dir, "k1.dat").size(), 2u);
    EXPECT_EQ(file_lines(dir, "k0.dat").size(), 2u);
    // A field above NPERT is refused.
    EXPECT_NE(r.out.find("     Error! No field 2: this run has the base flow (field 0) and perturbation field 1. "
                         "\"SAMPLE\" command ignored."),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(dir.exists("k2.dat"));
}

// A rigid swirl w = r has no strain in cylindrical coordinates.
TEST(SampleKindsE2E, AxisymmetricFourierTitlesAndRigidSwirl) {
    e2e::CaseDir dir;
    dir.write_default_case();
    std::string cfg = "mesh_file channel.msh\n";
    for (int b = 1; b <= 3; ++b) cfg += "btag " + std::to_string(b) + " vel 1 '0' '0' 'y'\n";
    dir.write("tarno.cfg", cfg + "btag 3 p 1 '0'\ngvar_init_field '0' '0' 'y' '0'\n");
    const auto r = dir.run("axi\nfourier -k 3\ninit\nsample -x 0.3 0.7 1.0\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto s = file_lines(dir, "sample.dat");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], titles({"t", "z", "r", "theta", "u_z", "u_r", "u_theta", "d(u_z)/dz", "d(u_z)/dr",
                            "d(u_z)/d(theta)", "d(u_r)/dz", "d(u_r)/dr", "d(u_r)/d(theta)", "d(u_theta)/dz",
                            "d(u_theta)/dr", "d(u_theta)/d(theta)", "strain_rate_mag", "p"}));
    const auto v = fields(s[1]);
    ASSERT_EQ(v.size(), 18u);
    EXPECT_NEAR(v[6], 0.7, 1e-12);    // u_theta = r
    EXPECT_NEAR(v[14], 1.0, 1e-12);   // d(u_theta)/dr
    EXPECT_NEAR(v[16], 0.0, 1e-12);
}

} // namespace
