// SAMPLE at points on curved walls.  The vertices of an annulus whose inner
// and outer circles are curved through them, and the points of the circles
// halfway between, lie on the boundary, and every one of them is sampled.
// At these orders the element mapping puts a wall vertex a rounding error
// (and a point between vertices the polynomial sides' small departure from
// the circle) outside the elements; away from the origin the rounding is
// larger, as on a cylinder in a channel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "forces/forces_support.hpp"

namespace {

using namespace forces_test;

constexpr double CX = 5.0;   // centre of the annulus (CX, 0)
constexpr int AROUND = 16;   // elements around

double wall_x(double r, double t) { return CX + r * std::cos(t); }
double wall_y(double r, double t) { return std::fabs(std::sin(t)) < 1e-15 ? 0.0 : r * std::sin(t); }

// The annulus 0.5 <= R <= 1 about (CX, 0), one layer of elements, the inner
// circle (tag 1) and the outer one (tag 2) curved; the flow u = x y,
// v = x - y, p = x + y everywhere, with those values on the walls.
void write_annulus_case(const e2e::CaseDir& dir, int n) {
    std::string mesh = std::to_string(2 * AROUND) + "\n";
    for (int j = 0; j < AROUND; ++j)
        for (int i = 0; i < 2; ++i) {
            const double r = i == 0 ? 0.5 : 1.0, t = 2 * PI * j / AROUND;
            mesh += num(wall_x(r, t)) + " " + num(wall_y(r, t)) + " " + std::to_string(2 * j + i + 1) + "\n";
        }
    mesh += std::to_string(AROUND) + "\n";
    for (int j = 0; j < AROUND; ++j) {
        const int k = (j + 1) % AROUND;
        mesh += std::to_string(j + 1) + " " + std::to_string(2 * j + 1) + " " + std::to_string(2 * j + 2) + " " +
                std::to_string(2 * k + 2) + " " + std::to_string(2 * k + 1) + " 0 2 0 1 1\n";
    }
    dir.write("case.msh", mesh);
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n " + std::to_string(n) +
                               "\ngvar_curve 1\ngvar_curve 2\nbtag 1 vel 1 'x*y' 'x-y'\nbtag 2 vel 1 'x*y' 'x-y'\n"
                               "gvar_init_field 'x*y' 'x-y' '0' 'x+y'\n");
}

size_t outside_warnings(const e2e::RunResult& r) {
    size_t count = 0;
    for (size_t at = r.out.find("Point outside domain"); at != std::string::npos;
         at = r.out.find("Point outside domain", at + 1))
        ++count;
    return count;
}

TEST(SampleOnWalls, EveryWallPointIsSampled) {
    for (const int n : {12, 13, 15, 20}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        e2e::CaseDir dir;
        write_annulus_case(dir, n);
        std::string commands = "init\n";
        std::vector<std::array<double, 2>> points;
        for (const double r : {0.5, 1.0})
            for (int j = 0; j < 2 * AROUND; ++j) {
                const double t = PI * j / AROUND;
                points.push_back({wall_x(r, t), wall_y(r, t)});
                commands += "sample -x " + num(points.back()[0]) + " " + num(points.back()[1]) + "\n";
            }
        const auto r = dir.run(commands + "exit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(outside_warnings(r), 0u);
        EXPECT_EQ(r.out.find("Divergence"), std::string::npos);
        const auto rec = records(dir, "sample.dat");
        ASSERT_EQ(rec.size(), points.size());
        // The values are those of the element nodes (vertices) or of the
        // interpolant, which reproduces the fields up to the rounding of the
        // element interpolation: that grows with the order.
        const double tol = n <= 15 ? 1e-8 : 1e-6;
        for (size_t i = 0; i < points.size(); ++i) {
            const double x = points[i][0], y = points[i][1];
            EXPECT_EQ(rec[i][1], x);
            EXPECT_EQ(rec[i][2], y);
            EXPECT_NEAR(rec[i][3], x * y, tol) << "u at " << x << ", " << y;
            EXPECT_NEAR(rec[i][4], x - y, tol) << "v at " << x << ", " << y;
            EXPECT_NEAR(rec[i][10], x + y, tol) << "p at " << x << ", " << y;
        }
    }
}

// Points off the walls by a small fraction of an element, in the hole or
// beyond the outer circle, are still outside.
TEST(SampleOnWalls, PointsOffTheWallsAreStillOutside) {
    e2e::CaseDir dir;
    write_annulus_case(dir, 12);
    const auto r = dir.run("init\nsample -x " + num(CX + 0.49) + " 0\nsample -x " + num(CX) +
                           " -1.002\nsample -x " + num(CX + 0.7) + " 0.2\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(outside_warnings(r), 2u) << r.out;
    const auto rec = records(dir, "sample.dat");
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_NEAR(rec[0][3], (CX + 0.7) * 0.2, 1e-11);
}

} // namespace
