// FORCES on hexahedral meshes of right-handed bricks through the program:
// the plane Poiseuille channel across a box, a hydrostatic pressure around
// a cubic hole, with and without an imposed gradient, and plane extension;
// MOMENTS refuses these meshes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forces_support.hpp"

namespace {

using namespace forces_test;

const char* const FORCES_HEADER_3D =
    "                        t                     Fp_x                  Fvisc_x                 Ftotal_x"
    "                     Fp_y                  Fvisc_y                 Ftotal_y                     Fp_z"
    "                  Fvisc_z                 Ftotal_z";

// The box [0, 3] x [0, 1] x [-1, 1] of 3 x 1 x 2 bricks at N = 5, RKV 50,
// with u = 1 - z^2 and p = 0.04 (3 - x): the face z = -1 (tag 1) carries
// what the wall of the plane channel carries per unit depth, the face
// y = 0 (tag 5) the pressure only and the inlet x = 0 (tag 3) the pressure
// 0.12 over its area 2; on either path of the 3D solves (the iterative one
// keeps no derivative operators).
TEST(Forces3D, ChannelAcrossABox) {
    for (const char* path : {"direct", "iterative"}) {
        SCOPED_TRACE(path);
        e2e::CaseDir dir;
        dir.write("case.msh", brick_grid({3, 1, 2}, {0, 0, -1}, {3, 1, 1}, {[](int face) {
                                             const int t[6] = {1, 5, 4, 6, 3, 2};
                                             return t[face];
                                         }}));
        dir.write("tarno.cfg", std::string("mesh_file case.msh\ngvar_n 5\ngvar_rkv 50\ngvar_solve3d ") + path +
                                   "\nbtag 1 vel 1 '1-z*z' 0.0 0.0\nbtag 2 vel 1 '1-z*z' 0.0 0.0\nbtag 3 vel 1 '1-z*z' 0.0 0.0\n"
                                   "btag 5 vel 1 '1-z*z' 0.0 0.0\nbtag 6 vel 1 '1-z*z' 0.0 0.0\nbtag 4 p 1 '0.04*(3-x)'\n"
                                   "gvar_init_field '1-z*z' '0' '0' '0.04*(3-x)'\n");
        const auto r = dir.run("init\nforces 1\nforces 5\nforces 3\nforces 9\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("3D solves: ") + path + " (gvar_solve3d " + path + ")"), std::string::npos)
            << r.out;
        const auto lines = file_lines(dir, "forces.dat");
        ASSERT_EQ(lines.size(), 4u) << r.out;
        EXPECT_EQ(lines[0], FORCES_HEADER_3D);
        EXPECT_EQ(lines[0].size(), 250u);
        expect_record(fields(lines[1]), {0, 0, 0.12, 0.12, 0, 0, 0, -0.18, 0, -0.18}, 1e-13, "face z = -1");
        expect_record(fields(lines[2]), {0, 0, 0, 0, -0.36, 0, -0.36, 0, 0, 0}, 1e-13, "face y = 0");
        expect_record(fields(lines[3]), {0, -0.24, 0, -0.24, 0, 0, 0, 0, 0, 0}, 1e-13, "inlet");
        // No face carries tag 9: a warning and no line.
        EXPECT_TRUE(has_line(r, "     Warning: no boundary of the mesh carries tag 9. Forces not written.")) << r.out;
        EXPECT_TRUE(has_line(r, "     Writing forces to new file \"forces.dat\".")) << r.out;
    }
}

// 27 unit cubes without the centre one, at rest: the hole's faces (tag 5)
// carry minus the pressure gradient times the hole's volume, the outer
// faces (tag 1) the gradient times the volume 27.  The imposed gradient
// (g1, g2, g3) adds the pressure -(g1 x + g2 y + g3 z).
TEST(Forces3D, HydrostaticCubicHoleWithAndWithoutImposedGradient) {
    struct Run {
        const char* pressure;
        const char* pgrad;
        std::vector<double> grad;  // of the total pressure
    };
    const Run runs[] = {
        {"2*x+3*y-z", "", {2, 3, -1}},
        {"0", "pgrad 1 -2 0.5\n", {-1, 2, -0.5}},
        {"2*x+3*y-z", "pgrad 2 3 -1\n", {0, 0, 0}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string("p = ") + run.pressure + ", " + run.pgrad);
        e2e::CaseDir dir;
        dir.write("case.msh", brick_grid({3, 3, 3}, {0, 0, 0}, {3, 3, 3}, {[](int) { return 1; }, 5},
                                         [](int i, int j, int k) { return !(i == 1 && j == 1 && k == 1); }));
        dir.write("tarno.cfg", std::string("mesh_file case.msh\ngvar_n 4\ngvar_rkv 50\n"
                                           "btag 1 vel 1 0.0 0.0 0.0\nbtag 5 vel 1 0.0 0.0 0.0\nbtag 1 p 1 '") +
                                   run.pressure + "'\ngvar_init_field '0' '0' '0' '" + run.pressure + "'\n");
        const auto r = dir.run(std::string(run.pgrad) + "init\nforces 5\nforces 1\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto f = records(dir, "forces.dat");
        ASSERT_EQ(f.size(), 2u) << r.out;
        const auto& g = run.grad;
        expect_record(f[0], {0, -g[0], 0, -g[0], -g[1], 0, -g[1], -g[2], 0, -g[2]}, 1e-12, "hole");
        expect_record(f[1], {0, 27 * g[0], 0, 27 * g[0], 27 * g[1], 0, 27 * g[1], 27 * g[2], 0, 27 * g[2]}, 1e-11,
                      "outer faces");
    }
}

// Plane extension u = -a x, w = a z on the box [0, 2] x [0, 1]^2 (a = 0.3):
// the face z = 0 of area 2 carries the normal viscous stress 2 a / RKV, the
// face x = 0 of area 1 carries -2 a / RKV along x; doubling RKV halves both.
TEST(Forces3D, PlaneExtensionViscousLoadsScaleWithTheViscosity) {
    for (const int rkv : {50, 100}) {
        SCOPED_TRACE("RKV " + std::to_string(rkv));
        e2e::CaseDir dir;
        dir.write("case.msh", brick_grid({2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {[](int face) {
                                             const int t[6] = {1, 3, 3, 3, 2, 3};
                                             return t[face];
                                         }}));
        dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 4\ngvar_rkv " + std::to_string(rkv) +
                                   "\nbtag 1 vel 1 '-0.3*x' 0.0 '0.3*z'\nbtag 2 vel 1 '-0.3*x' 0.0 '0.3*z'\n"
                                   "btag 3 vel 1 '-0.3*x' 0.0 '0.3*z'\nbtag 3 p 1 '0'\n"
                                   "gvar_init_field '-0.3*x' '0' '0.3*z' '0'\n");
        const auto r = dir.run("init\nforces 1\nforces 2\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto f = records(dir, "forces.dat");
        ASSERT_EQ(f.size(), 2u) << r.out;
        const double s = 2 * 0.3 / rkv;
        expect_record(f[0], {0, 0, 0, 0, 0, 0, 0, 0, 2 * s, 2 * s}, 1e-14, "face z = 0");
        expect_record(f[1], {0, 0, -s, -s, 0, 0, 0, 0, 0, 0}, 1e-14, "face x = 0");
    }
}

// MOMENTS works on quadrilateral meshes only; before INIT the missing INIT
// is reported first.  FORCES refusals come before the mesh is looked at.
TEST(Forces3D, RefusalsOnHexahedralMeshes) {
    e2e::CaseDir dir;
    dir.write("case.msh", brick_grid({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {[](int) { return 1; }}));
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 3\nbtag 1 vel 1 0.0 0.0 0.0\nbtag 1 p 1 '0'\n");
    const auto r = dir.run("moments\nforces 1\ninit\nmoments -b 1\nforces\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    const auto out = e2e::after_welcome(r);
    std::vector<std::string> errors;
    for (const auto& l : out)
        if (l.find("Error") != std::string::npos) errors.push_back(l.substr(l.find("     Error")));
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "     Error: Solution not initialized (use \"INIT\"). Body moment not calculated.",
                          "     Error! Solution not initialized: \"FORCES\" command ignored.",
                          "     Error: \"MOMENTS\" command currently only works in 2D. Body moment not calculated.",
                          "     Error! Boundary number not provided: \"FORCES\" command ignored.",
                      }))
        << r.out;
    EXPECT_FALSE(dir.exists("moments.dat"));
    EXPECT_FALSE(dir.exists("forces.dat"));
}

} // namespace
