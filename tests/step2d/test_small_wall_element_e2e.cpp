// A thin first row of elements at a wall beside a large element, through the
// program: exact plane Couette flow u = (y+1)/2 between a wall at rest
// (y = -1) and one moving at 1 (y = 1), periodic in x, on vertex lines
// x = 0, 0.001, 2 and y = -1, -0.999, 1, stays exact at every time order
// and time step, in planar, spectral-element/Fourier and hexahedral runs;
// so does pipe flow beside a thin wall row in an axisymmetric run.
// The high-order pressure condition at the wall nodes where the small
// element meets the large one takes each element's curl of the vorticity
// with the weight of that element's own wall side there; with the plain
// mean of the two the small element's value outweighed its side a
// thousandfold, and the change per step grew about five times a step at
// orders 2 and 3 whatever the time step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>

#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"

namespace {

std::string coordinate(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// The 3 x 3 vertices of the 2 x 2 quadrilaterals on the lines x = 0, 0.001,
// 2 and y = Y0, Y1, Y2: sides 1 (bottom) and 2 (top), periodic sides 3
// (x = 2) and 4 (x = 0).
std::string couette_mesh_2d(double Y0 = -1.0, double Y1 = -0.999, double Y2 = 1.0) {
    const double xs[3] = {0.0, 0.001, 2.0}, ys[3] = {Y0, Y1, Y2};
    std::string m = "9\n";
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            m += coordinate(xs[i]) + " " + coordinate(ys[j]) + " " + std::to_string(3 * j + i + 1) + "\n";
    m += "4\n";
    int e = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int v = 3 * j + i + 1;
            m += std::to_string(++e) + " " + std::to_string(v) + " " + std::to_string(v + 1) + " " +
                 std::to_string(v + 4) + " " + std::to_string(v + 3) + " " + std::to_string(j == 0 ? 1 : 0) + " " +
                 std::to_string(i == 1 ? 3 : 0) + " " + std::to_string(j == 1 ? 2 : 0) + " " +
                 std::to_string(i == 0 ? 4 : 0) + " 1\n";
        }
    return m;
}

// The same lines in 2 x 2 x 1 hexahedra of depth 1, symmetry faces (5) in z.
std::string couette_mesh_3d() {
    const step3d_test::HexMesh box = step3d_test::box(
        2, 2, 1, {0.0, -1.0, 0.0}, {2.0, 1.0, 1.0}, {4, 3, 1, 2, 5, 5}, [](const step3d_test::P3& p) {
            return step3d_test::P3{p[0] == 1.0 ? 0.001 : p[0], p[1] == 0.0 ? -0.999 : p[1], p[2]};
        });
    return box.text();
}

enum class Run { planar, fourier, hexahedral };

void PrintTo(Run run, std::ostream* os) {
    *os << (run == Run::planar ? "planar" : run == Run::fourier ? "fourier" : "hexahedral");
}

std::string couette_cfg(int n, const std::string& dt, bool three_d) {
    const std::string w = three_d ? " 0.0" : "";
    return "mesh_file couette.msh\ngvar_n " + std::to_string(n) + "\ngvar_rkv 10\ngvar_dt " + dt +
           "\nbtag 1 vel 1 0.0 0.0" + w + "\nbtag 2 vel 1 1.0 0.0" + w +
           "\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n" + (three_d ? "btag 5 vel 5\n" : "") +
           "gvar_init_field '(y+1)/2' 0.0 0.0 0.0\n";
}

// (run, order, N, time step)
class SmallWallElement : public testing::TestWithParam<std::tuple<Run, int, int, std::string>> {};

TEST_P(SmallWallElement, CouetteFlowStaysExactForAHundredSteps) {
    const auto [run, order, n, dt] = GetParam();
    const bool three_d = run == Run::hexahedral;
    e2e::CaseDir dir;
    dir.write("couette.msh", three_d ? couette_mesh_3d() : couette_mesh_2d());
    dir.write("tarno.cfg", couette_cfg(n, dt, three_d));
    const e2e::RunResult r =
        dir.run("order -vel " + std::to_string(order) + "\n" + (run == Run::fourier ? "fourier -k 2\n" : "") +
                "init\nstep 100\nint -f err.dat -u '(u-(y+1)/2)^2+v^2+w^2'\nint -f ref.dat -u '((y+1)/2)^2'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.out.find("Divergence"), std::string::npos) << r.out;
    const double err = e2e::integral_in(dir, "err.dat"), ref = e2e::integral_in(dir, "ref.dat");
    ASSERT_GT(ref, 0.0);
    EXPECT_LE(std::sqrt(std::fabs(err) / ref), 1e-10) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    PlanarOrdersAndSteps, SmallWallElement,
    testing::Combine(testing::Values(Run::planar), testing::Values(1, 2, 3), testing::Values(5, 8),
                     testing::Values("2e-4", "2e-7")));
INSTANTIATE_TEST_SUITE_P(FourierAndHexahedra, SmallWallElement,
                         testing::Values(std::make_tuple(Run::fourier, 3, 6, "2e-5"),
                                         std::make_tuple(Run::hexahedral, 2, 6, "2e-6"),
                                         std::make_tuple(Run::hexahedral, 3, 6, "2e-6")));

TEST(SmallWallElement, AxisymmetricPipeFlowStaysExactBesideAThinWallRow) {
    // Hagen-Poiseuille flow u = 1 - r^2 driven by PGRAD, the axis at r = 0
    // (side 1, no condition), the wall at r = 1 (2) with a row 0.001 thick.
    e2e::CaseDir dir;
    dir.write("pipe.msh", couette_mesh_2d(0.0, 0.999, 1.0));
    dir.write("tarno.cfg", "mesh_file pipe.msh\ngvar_n 8\ngvar_rkv 10\ngvar_dt 2e-5\nbtag 2 vel 1 0.0 0.0\n"
                           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\ngvar_init_field '1-y*y' 0.0 0.0 0.0\n");
    const e2e::RunResult r = dir.run("axi\ninit\npgrad 0.4 0\nstep 100\nint -f err.dat -u '(u-(1-y*y))^2+v^2'\n"
                                     "int -f ref.dat -u '(1-y*y)^2'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.out.find("Divergence"), std::string::npos) << r.out;
    const double err = e2e::integral_in(dir, "err.dat"), ref = e2e::integral_in(dir, "ref.dat");
    ASSERT_GT(ref, 0.0);
    EXPECT_LE(std::sqrt(std::fabs(err) / ref), 1e-10) << r.out;
}

} // namespace
