// TECP -vars psi through the program: the streamfunction of velocity fields
// whose streamfunction is known, with its additive constant fixed by the
// rule the README gives: psi = 0 at the mesh file's first vertex on the
// axis (axisymmetric runs) or else on a tagged side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "support/e2e.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

std::string num(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// nx x ny equal rectangles on [0, lx] x [0, ly], vertices counter-clockwise;
// the rows of vertices listed from the top (y = ly) down when top_first.
// Tags: 1 bottom, 2 right, 3 top, 4 left, the bottom untagged when
// bottom_tag is false.
std::string grid(int nx, int ny, double lx, double ly, bool top_first, bool bottom_tag = true) {
    const auto vid = [&](int i, int j) { return (top_first ? ny - j : j) * (nx + 1) + i + 1; };
    std::string s = std::to_string((nx + 1) * (ny + 1)) + "\n";
    for (int r = 0; r <= ny; ++r) {
        const int j = top_first ? ny - r : r;
        for (int i = 0; i <= nx; ++i)
            s += num(lx * i / nx) + " " + num(ly * j / ny) + " " + std::to_string(vid(i, j)) + "\n";
    }
    s += std::to_string(nx * ny) + "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int b = j == 0 && bottom_tag ? 1 : 0, rt = i == nx - 1 ? 2 : 0, t = j == ny - 1 ? 3 : 0,
                      l = i == 0 ? 4 : 0;
            s += std::to_string(++e) + " " + std::to_string(vid(i, j)) + " " + std::to_string(vid(i + 1, j)) + " " +
                 std::to_string(vid(i + 1, j + 1)) + " " + std::to_string(vid(i, j + 1)) + " " + std::to_string(b) +
                 " " + std::to_string(rt) + " " + std::to_string(t) + " " + std::to_string(l) + " 1\n";
        }
    return s;
}

struct PsiCase {
    const char* name;
    std::string mesh;
    std::string cfg;    // after mesh_file and gvar_n
    std::string before_init;
    std::function<double(double, double)> psi;
};

// q(s) = s^2 (1 - s)^2, so psi = -256 q(x) q(y) on the unit square is 0 on
// the walls and has its minimum -1 at the centre (a closed cavity eddy).
const std::string QX = "(x*x*(1-x)*(1-x))", QY = "(y*y*(1-y)*(1-y))";
const std::string DQX = "(2*x*(1-x)*(1-2*x))", DQY = "(2*y*(1-y)*(1-2*y))";
double q(double s) { return s * s * (1 - s) * (1 - s); }

TEST(TecpPsi, KnownStreamfunctionsWithTheirConstant) {
    const PsiCase cases[] = {
        {"cavity eddy, u = dpsi/dy, v = -dpsi/dx, walls 0, centre -1", grid(2, 2, 1.0, 1.0, false),
         "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 4 vel 1 0.0 0.0\n"
         "gvar_init_field '-256*" + QX + "*" + DQY + "' '256*" + DQX + "*" + QY + "'\n",
         "", [](double x, double y) { return -256.0 * q(x) * q(y); }},
        {"channel listed from the top: psi 0 on the upper wall", grid(2, 2, 2.0, 1.0, true),
         "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 4 vel 1 '4*y*(1-y)' 0.0\nbtag 2 p 1 0.0\n"
         "gvar_init_field '4*y*(1-y)' 0.0\n",
         "", [](double, double y) { return 2 * y * y - 4 * y * y * y / 3 - 2.0 / 3.0; }},
        {"axisymmetric pipe, first vertex on the wall: psi 0 on the axis", grid(2, 2, 2.0, 1.0, true, false),
         "btag 3 vel 1 0.0 0.0\nbtag 4 vel 1 '1-y*y' 0.0\nbtag 2 p 1 0.0\ngvar_init_field '1-y*y' 0.0\n",
         "axi\n", [](double, double y) { return y * y / 2 - y * y * y * y / 4; }},
    };
    for (const PsiCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        dir.write("case.msh", c.mesh);
        dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 7\n" + c.cfg);
        const auto r = dir.run(c.before_init + "init\ntecp -t -f psi.dat -vars psi -n 5\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto t = tec_test::read_text((dir.path() / "psi.dat").string());
        ASSERT_EQ(t.blocks.size(), 3u) << r.out;
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < t.npoints; ++i) {
            const double x = t.blocks[0][i], y = t.blocks[1][i], psi = t.blocks[2][i];
            EXPECT_NEAR(psi, c.psi(x, y), 2e-6) << "at " << x << ", " << y;
            lo = std::min(lo, psi);
            hi = std::max(hi, psi);
        }
        double want_lo = 1e300, want_hi = -1e300;
        for (int i = 0; i < t.npoints; ++i) {
            want_lo = std::min(want_lo, c.psi(t.blocks[0][i], t.blocks[1][i]));
            want_hi = std::max(want_hi, c.psi(t.blocks[0][i], t.blocks[1][i]));
        }
        EXPECT_NEAR(lo, want_lo, 2e-6);
        EXPECT_NEAR(hi, want_hi, 2e-6);
    }
}

} // namespace
