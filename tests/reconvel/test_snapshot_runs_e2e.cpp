// Snapshots of spectral-element/Fourier and hexahedral runs through the
// program, and the period option at its lower limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/parameters.hpp"
#include "mesh/mesh.hpp"
#include "reconvel/recon_support.hpp"
#include "step2d_extras/extras_support.hpp"
#include "step3d/step3d_support.hpp"
#include "timeint/reconvel.hpp"

namespace {

double f64_at(const std::string& b, size_t at) {
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
std::int32_t i32_at(const std::string& b, size_t at) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return static_cast<std::int32_t>(u);
}

// A number written to its last digit, for a configuration line.
std::string plain(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return std::string(buf);
}

// The stored periods of a Stokes layer, as both twins below store them.
std::string store_sixteen_snapshots() {
    std::string store = "init\nstep 1200\nreconstore -n 16 -f layer.dat\n";
    for (int k = 1; k < 16; ++k) store += "step 25\nreconstore\n";
    return store + "exit\n";
}

TEST(SnapshotRunsTest, FourierRunStoresTheSpanMeanWithAThirdComponent) {
    // u varies across the span inside the domain; its span mean is 1 + xy.
    const std::string extra =
        "btag 1 vel 1 '1+x*y' '2*x-y*y' 0.5\n"
        "gvar_init_field '1+x*y+x*(2-x)*y*(1-y)*cos(3.141592653589793*z)' '2*x-y*y' 0.5 0.0\n";
    recon_test::start_in_process(5, "btag 1 vel 1 0.0 0.0\n");
    const auto nodes = recon_test::element_nodes();
    const int NEL = mesh::NEL_NODES;
    e2e::CaseDir dir;
    dir.write("case.msh", recon_test::case_mesh());
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 5\ngvar_rkv 10.0\ngvar_dt 0.01\n" + extra);
    const auto r = dir.run("fourier -n 4 -s 2.0\ninit\nreconstore -f span.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string b = dir.read("span.dat");
    ASSERT_EQ(b.size(), 36u + 4u * static_cast<size_t>(NEL) * 8u) << r.out;
    const int flags[5] = {-1, -1, -1, -1, 0};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(i32_at(b, 8 + 4 * k), flags[k]);
    for (int row = 1; row <= NEL; ++row) {
        const auto [x, y] = nodes[static_cast<size_t>(row - 1)];
        ASSERT_NEAR(f64_at(b, 36 + 8 * static_cast<size_t>(row - 1)), 1.0 + x * y, 1e-13) << row;
        ASSERT_NEAR(f64_at(b, 36 + 8 * static_cast<size_t>(NEL + row - 1)), 2.0 * x - y * y, 1e-13) << row;
        ASSERT_NEAR(f64_at(b, 36 + 8 * static_cast<size_t>(2 * NEL + row - 1)), 0.5, 1e-14) << row;
    }
}

TEST(SnapshotRunsTest, HexahedralRunStoresAndReconstructsAllThreeComponents) {
    using namespace step3d_test;
    const std::string mesh_text = box(2, 1, 1, {0, 0, 0}, {2, 1, 1}, {1, 1, 1, 1, 1, 1}).text();
    const std::string cfg = "mesh_file box.msh\ngvar_n 5\ngvar_rkv 10.0\ngvar_dt 0.01\n"
                            "btag 1 vel 1 'x*y' 'y+z' '1-x*z'\ngvar_init_field 'x*y' 'y+z' '1-x*z' 0.0\n";
    e2e::CaseDir dir;
    dir.write("box.msh", mesh_text);
    dir.write("tarno.cfg", cfg);
    // Two equal snapshots of the frozen flow, then the flow reconstructed
    // from them by a later run that first lets its own flow move.
    const auto store = dir.run("init\nfreeze\nt 0.5\nreconstore -n 2 -f box.dat\nstep 3\nreconstore\nexit\n");
    ASSERT_EQ(store.status, 0) << store.out;
    const std::string b = dir.read("box.dat");
    ASSERT_GE(b.size(), 36u);
    const int NEL = i32_at(b, 28);
    EXPECT_EQ(NEL, 2 * 125);
    EXPECT_EQ(b.size(), 36u + 4u * static_cast<size_t>(NEL) * 2u * 8u);
    EXPECT_EQ(i32_at(b, 16), -1);  // w

    const auto load = dir.run("monitor m.dat 1.0 0.5 0.5\ninit\nstep 2\nreconload -f box.dat -t 0.2\nstep 5\nexit\n");
    ASSERT_EQ(load.status, 0) << load.out;
    EXPECT_NE(load.out.find("     #   File contains fields: u, v, w, p (not req'd)\n"), std::string::npos) << load.out;
    const auto rows = recon_test::monitor_rows(dir.read("m.dat"));
    ASSERT_EQ(rows.size(), 7u);
    // Columns t, u, v, w, p; the node (1, 0.5, 0.5) of the mesh.
    for (size_t k = 2; k < rows.size(); ++k) {
        EXPECT_NEAR(rows[k][0], 0.5 + 0.01 * static_cast<double>(k - 1), 1e-12);
        EXPECT_NEAR(rows[k][1], 0.5, 1e-13);
        EXPECT_NEAR(rows[k][2], 1.0, 1e-13);
        EXPECT_NEAR(rows[k][3], 0.5, 1e-13);
    }
}

// A Stokes layer on a hexahedral mesh: the wall y = 0 moves with u = sin t,
// the wall y = 1 stands, the other faces let the flow through unchanged.
// Sixteen snapshots of its fourth period, reconstructed in a run with a
// scalar of its own (1 at y = 0, 0 at y = 1, no flux elsewhere): each step's
// change is that of the wall, |sin t - sin(t - dt)|, which at the end of a
// period (cos t = 1) is dt |cos t| to 1e-6, printed without a stray comma;
// the scalar, carried by the reconstructed velocity, reaches its steady
// profile 1 - y.
TEST(SnapshotRunsTest, HexahedralStokesLayerReportsTheChangeOfAStepAndCarriesItsOwnScalar) {
    using namespace step3d_test;
    const double dt = 2.0 * PI / 400.0;
    const std::string flow = "mesh_file box.msh\ngvar_n 5\ngvar_rkv 1.0\ngvar_dt " + plain(dt) +
                             "\nbtag 1 vel 1 'sin(t)' 0.0 0.0\nbtag 2 vel 2 0.0 0.0 0.0\nbtag 2 p 1 0.0\n"
                             "btag 3 vel 1 0.0 0.0 0.0\ngvar_init_field 0.0 0.0 0.0\n";
    e2e::CaseDir dir;
    dir.write("box.msh", box(1, 1, 1, {0, 0, 0}, {1, 1, 1}, {2, 2, 1, 3, 2, 2}).text());
    dir.write("tarno.cfg", flow);
    const auto stored = dir.run(store_sixteen_snapshots());
    ASSERT_EQ(stored.status, 0) << stored.out.substr(stored.out.size() > 3000 ? stored.out.size() - 3000 : 0);

    dir.write("tarno.cfg", flow + "gvar_scalar_diff 1.0\nbtag 1 s 1 1.0\nbtag 3 s 1 0.0\nbtag 2 s 2 0.0\n");
    const auto r = dir.run("init\nreconload -f layer.dat -t " + plain(2.0 * PI) +
                           "\nstep 400\nint -f error.dat -u '(s-(1-y))^2'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    std::string report;
    for (const std::string& l : r.lines())
        if (l.rfind("+  400: t = ", 0) == 0) report = l;
    ASSERT_FALSE(report.empty()) << r.out;
    const size_t label = report.find(" - max change (vel / scalar): ");
    ASSERT_NE(label, std::string::npos) << report;
    EXPECT_EQ(report.find(','), std::string::npos) << report;
    const double t = std::strtod(report.c_str() + 12, nullptr);
    const double change = std::strtod(report.c_str() + label + 30, nullptr);
    EXPECT_NEAR(std::cos(t), 1.0, 1e-9) << report;
    EXPECT_NEAR(change, dt * std::fabs(std::cos(t)), 1e-6) << report;
    EXPECT_NEAR(change, std::fabs(std::sin(t) - std::sin(t - dt)), 2e-8) << report;
    const auto e = recon_test::monitor_rows(dir.read("error.dat"));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_LT(e[0][1], 1e-20);
}

// The planar twin of the hexahedral Stokes layer: the same wall, snapshots
// and scalar on one rectangle. The scalar, not reconstructed, ramps from
// order 1 about the reconstructed velocity; its profile reaches 1 - y. A
// MASK of the base velocity between two STEPs changes levels that the next
// step reconstructs again, so the run ends where one without it does.
TEST(SnapshotRunsTest, PlanarStokesLayerCarriesItsOwnScalarAndForgetsAMaskedBase) {
    using step3d_test::PI;
    const double dt = 2.0 * PI / 400.0;
    const std::string flow = "mesh_file rect.msh\ngvar_n 5\ngvar_rkv 1.0\ngvar_dt " + plain(dt) +
                             "\nbtag 1 vel 1 'sin(t)' 0.0\nbtag 2 vel 2 0.0 0.0\nbtag 2 p 1 0.0\n"
                             "btag 3 vel 1 0.0 0.0\ngvar_init_field 0.0 0.0\n";
    e2e::CaseDir dir;
    dir.write("rect.msh", extras_test::rect_mesh(1, 1, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 2));
    dir.write("tarno.cfg", flow);
    const auto stored = dir.run(store_sixteen_snapshots());
    ASSERT_EQ(stored.status, 0) << stored.out.substr(stored.out.size() > 3000 ? stored.out.size() - 3000 : 0);

    dir.write("tarno.cfg", flow + "gvar_scalar_diff 1.0\nbtag 1 s 1 1.0\nbtag 3 s 1 0.0\nbtag 2 s 2 0.0\n");
    const std::string start = "init\nreconload -f layer.dat -t " + plain(2.0 * PI) + "\n";
    const auto r = dir.run(start + "step 400\nint -f error.dat -u '(s-(1-y))^2'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const auto e = recon_test::monitor_rows(dir.read("error.dat"));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_LT(e[0][1], 1e-20);

    // A scalar that the layer shears (it varies along x), slow to diffuse:
    // its state after the second STEP depends on every velocity level the
    // scalar step reads.
    dir.write("tarno.cfg", flow + "gvar_scalar_diff 0.01\nbtag 1 s 2 0.0\nbtag 3 s 2 0.0\nbtag 2 s 2 0.0\n"
                                  "gvar_init_scalar_field 'cos(3.141592653589793*x)'\n");
    auto sheared = [&](const std::string& between, const std::string& file) {
        const auto run = dir.run(start + "step 100\n" + between + "step 100\nint -f " + file +
                                 " -u 's*x*y*y'\nexit\n");
        EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
        const auto rows = recon_test::monitor_rows(dir.read(file));
        return rows.empty() ? std::vector<double>{} : rows.back();
    };
    const auto plain_int = sheared("", "plain.dat");
    const auto masked_int = sheared("mask 0 0.5\n", "masked.dat");
    ASSERT_EQ(plain_int.size(), 2u);
    ASSERT_EQ(masked_int.size(), plain_int.size());
    EXPECT_GT(std::fabs(plain_int[1]), 1e-3);
    for (size_t c = 1; c < plain_int.size(); ++c)
        EXPECT_NEAR(masked_int[c], plain_int[c], 1e-12 * std::fabs(plain_int[c])) << c;
}

TEST(SnapshotRunsTest, PeriodBelowItsLimitIsRaised) {
    recon_test::start_in_process(4);
    e2e::CaseDir dir;
    dir.write("one.dat", recon_test::snapshot_file(0.0, {true, true, false, true, false}, mesh::NEL_NODES, 3,
                                                   [](int, int, int j) { return 1.0 * j; }));
    for (const char* t : {"0", "-5"}) {
        const std::string out = recon_test::run_in(dir, std::string("reconload -f one.dat -t ") + t);
        EXPECT_NE(out.find("based on a period of"), std::string::npos) << out;
        EXPECT_EQ(reconvel_data::RECON.RECONVEL_OMEGAS(2), 6.283185307179586 / 9.999999960041972e-12);
    }
    // Without the option the period is 1.
    recon_test::run_in(dir, "reconload -f one.dat");
    EXPECT_EQ(reconvel_data::RECON.RECONVEL_OMEGAS(2), 6.283185307179586);
    parameters::RECON_VEL_ACTIVE = false;
}

} // namespace
