// A scalar of diffusivity 0 is carried by the flow alone: the uniform
// stream u = 1 (exact, so the flow stays put) translates a smooth profile,
// s(x, y, t) = g(x - t).  On the unit square, every side holding the exact
// values (in the axisymmetric twin x is the axis and the wall r = 1 keeps
// the natural condition), halving DT divides the error by 2^J at ORDER J.
// Through the channel [0,2] x [0,1], the inflow and the walls holding the
// exact values and the outflow none, the planar, spectral-element/Fourier
// and hexahedral steps, and a perturbation scalar about a frozen uniform
// base scalar (which the stream carries the same way, its walls and inflow
// at 0), reach t = 0.5 within their spatial error of the exact translation.
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "flow_analysis/flow_analysis_support.hpp"
#include "step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

// The planar channel (walls 2, inflow 1 at x = 0, outflow 3 at x = 2) and
// its hexahedral twin of depth 0.5 (every side face a wall).
void write_meshes(const e2e::CaseDir& dir) {
    dir.write("ch.msh", step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {2, 3, 2, 1}));
    flow_analysis_test::BoxTags tags;
    tags.xlo = 1, tags.xhi = 3, tags.ylo = tags.yhi = tags.zlo = tags.zhi = 2;
    dir.write("box.msh", flow_analysis_test::hex_mesh(2, 1, 1, {0.0, 0.0, 0.0}, {2.0, 1.0, 0.5}, tags));
}

// The stream u = 1 with the scalar's values S on the inflow and the walls
// and as its initial field.
std::string stream_cfg(const std::string& mesh, int n, const std::string& s, bool hex) {
    const std::string zero = hex ? " 0.0 0.0" : " 0.0";
    return "mesh_file " + mesh + "\ngvar_n " + std::to_string(n) +
           "\ngvar_rkv 100\ngvar_dt 0.005\ngvar_scalar_diff 0\n"
           "btag 1 vel 1 1.0" + zero + "\nbtag 1 s 1 " + s + "\nbtag 2 vel 1 1.0" + zero + "\nbtag 2 s 1 " + s +
           "\nbtag 3 vel 2 0.0" + zero + "\nbtag 3 p 1 0.0\ngvar_init_field 1.0" + zero +
           "\ngvar_init_scalar_field " + s + "\n";
}

// sqrt(INT (s - exact)^2 / INT exact^2) of the files err.dat and norm.dat.
double relative_error(const e2e::CaseDir& dir) {
    return std::sqrt(e2e::integral_in(dir, "err.dat") / e2e::integral_in(dir, "norm.dat"));
}

std::string integrals(const std::string& field, const std::string& exact) {
    return "int" + field + " -f err.dat -u '(s-" + exact + ")^2'\nint" + field + " -f norm.dat -u '(" + exact +
           ")^2'\nexit\n";
}

TEST(PureAdvection, ObservedOrderInTimeMatchesTheScalarOrder) {
    // The first-order scheme is held stable by diffusion alone; the steps
    // lie within the advection limit of order 2 (0.0048 at N 9).
    const double dts[] = {0.008, 0.004, 0.002};
    const std::string wave = "sin(2*(x-t))";
    for (const bool axi : {false, true}) {
        for (const int order : {2, 3}) {
            std::string table;
            double error[3] = {};
            for (int i = 0; i < 3; ++i) {
                e2e::CaseDir dir;
                const step2d_test::SideTags tags = axi ? step2d_test::SideTags{0, 1, 2, 1}
                                                       : step2d_test::SideTags{1, 1, 1, 1};
                dir.write("sq.msh", step2d_test::rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, tags));
                char dt[32];
                std::snprintf(dt, sizeof dt, "%g", dts[i]);
                dir.write("tarno.cfg", "mesh_file sq.msh\ngvar_n 9\ngvar_rkv 10\ngvar_scalar_diff 0\ngvar_dt " +
                                           std::string(dt) + "\nbtag 1 vel 1 1.0 0.0\nbtag 2 vel 1 1.0 0.0\n"
                                           "btag 1 s 1 '" + wave + "'\ngvar_init_field 1.0 0.0\n"
                                           "gvar_init_scalar_field '" + wave + "'\n");
                const int steps = static_cast<int>(std::lround(1.0 / dts[i]));
                const auto r = dir.run(std::string(axi ? "axi\n" : "") + "order -vel " + std::to_string(order) +
                                       " -s " + std::to_string(order) + "\ninit\nstep " + std::to_string(steps) +
                                       "\n" + integrals("", wave));
                ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
                error[i] = relative_error(dir);
                table += " " + std::to_string(error[i]);
            }
            SCOPED_TRACE(std::string(axi ? "axisymmetric" : "planar") + ", ORDER " + std::to_string(order) +
                         ", relative errors" + table);
            for (int i = 0; i + 1 < 3; ++i) EXPECT_NEAR(std::log2(error[i] / error[i + 1]), order, 0.1);
            EXPECT_LT(error[2], order == 2 ? 1e-4 : 1e-6);
        }
    }
}

TEST(PureAdvection, TheFlowCarriesAScalarOfDiffusivityZeroAsTheExactTranslation) {
    struct Case {
        const char* name;
        const char* mesh;
        int n;
        const char* profile;   // g(x - t)
        const char* before;    // commands before INIT
        double tolerance;      // a few times the spatial error measured
    };
    const Case cases[] = {
        {"planar", "ch.msh", 15, "exp(-10*(x-t-1)^2)", "", 2e-4},
        {"spectral-element/Fourier", "ch.msh", 15, "exp(-10*(x-t-1)^2)", "fourier -k 2\n", 2e-4},
        {"hexahedra", "box.msh", 7, "exp(-4*(x-t-1)^2)", "", 2e-2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        write_meshes(dir);
        const bool hex = std::string(c.mesh) == "box.msh";
        dir.write("tarno.cfg", stream_cfg(c.mesh, c.n, std::string("'") + c.profile + "'", hex));
        const auto r = dir.run(std::string(c.before) + "init\nstep 100\n" + integrals("", c.profile), 2, 600);
        EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        if (r.status == 0) {
            EXPECT_LT(relative_error(dir), c.tolerance);
        }
    }

    // The perturbation scalar: its profile g(x) sin(pi y) written by a run
    // of its own, loaded as field 1; the base scalar is 1 everywhere, so the
    // perturbation velocity (not compared) does not feed it.
    e2e::CaseDir dir;
    write_meshes(dir);
    const std::string profile = "exp(-10*(x-1)^2)*sin(3.141592653589793*y)";
    const std::string exact = "exp(-10*(x-t-1)^2)*sin(3.141592653589793*y)";
    dir.write("tarno.cfg", "mesh_file ch.msh\ngvar_n 15\ngvar_rkv 100\ngvar_dt 0.005\ngvar_scalar_diff 0\n"
                           "btag 1 vel 1 0.0 0.0\nbtag 1 s 1 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 2 s 1 0.0\n"
                           "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\ngvar_init_field 0.0 0.0\n"
                           "gvar_init_scalar_field '" + profile + "'\n");
    const auto saved = dir.run("init\nsave -f profile.dat\nexit\n");
    ASSERT_EQ(saved.status, 0) << saved.out.substr(saved.out.size() > 3000 ? saved.out.size() - 3000 : 0);
    dir.write("tarno.cfg", stream_cfg("ch.msh", 15, "1.0", false));
    const auto r = dir.run("freeze\npert 0\ninit\nload -f profile.dat -k 1\nstep 100\n" + integrals(" -k 1", exact), 2,
                           600);
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    EXPECT_LT(relative_error(dir), 1e-3);
}

} // namespace
