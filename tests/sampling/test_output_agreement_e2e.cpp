// What the point outputs write, through the program, on flows known in
// closed form: the one pressure of a PGRAD channel in TECP, SAMPLE and
// MONITOR of 2D, 3D and spectral-element/Fourier runs; the swirl columns of
// SAMPLE in WVEL runs and the scalar columns of a Fourier run's SAMPLE; and
// a Fourier run's MONITOR at its point (x, y, z).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

using e2e::fields;

std::string header_of(const std::vector<std::string>& titles) {
    std::string h;
    for (const auto& t : titles) h += std::string(25 - t.size(), ' ') + t;
    return h;
}

// Rectangles nx x ny on [0, 3] x [y0, y1], tags bottom 1, outlet 4, top 2,
// inlet 3.
std::string rect_mesh(int nx, int ny, double y0, double y1) {
    std::ostringstream s;
    s.precision(17);
    const auto vid = [&](int i, int j) { return j * (nx + 1) + i + 1; };
    s << (nx + 1) * (ny + 1) << "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) s << 3.0 * i / nx << " " << y0 + (y1 - y0) * j / ny << " " << vid(i, j) << "\n";
    s << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            s << ++e << " " << vid(i, j) << " " << vid(i + 1, j) << " " << vid(i + 1, j + 1) << " " << vid(i, j + 1)
              << " " << (j == 0 ? 1 : 0) << " " << (i == nx - 1 ? 4 : 0) << " " << (j == ny - 1 ? 2 : 0) << " "
              << (i == 0 ? 3 : 0) << " 1\n";
    return s.str();
}

// Bricks 3 x 2 x 1 on [0, 3] x [-1, 1] x [0, 1]: z faces 5, y faces walls
// 1 and 2, the inlet x = 0 tag 3, the outlet x = 3 tag 4.
std::string brick_mesh() {
    return step3d_test::box(3, 2, 1, {0.0, -1.0, 0.0}, {3.0, 1.0, 1.0}, {3, 4, 1, 2, 5, 5}).text();
}

// The Poiseuille channel -1 < y < 1 driven by PGRAD 2 at RKV 1: u = 1 - y^2
// with the stored pressure 0, so the pressure of the flow is -2 x.
struct PgradRun {
    const char* name;
    bool hex;
    const char* setup;     // commands before INIT
    const char* monitor;   // MONITOR's point
    const char* sample;    // SAMPLE's point
};

const PgradRun PGRAD_RUNS[] = {
    {"2D", false, "pgrad 2 0\n", "2 0", "1.5 0.3"},
    {"3D", true, "pgrad 2 0 0\n", "2 0 0", "1.5 0.3 0.5"},
    {"SE/Fourier", false, "pgrad 2 0\nfourier -k 2\n", "2 0 0.5", "1.5 0.3 0.5"},
};

TEST(OutputAgreement, OnePressureInTecpSampleAndMonitorOfAPgradChannel) {
    for (const PgradRun& run : PGRAD_RUNS) {
        SCOPED_TRACE(run.name);
        e2e::CaseDir dir;
        dir.write("case.msh", run.hex ? brick_mesh() : rect_mesh(3, 2, -1.0, 1.0));
        const std::string inflow = "vel 1 '1-y*y' 0.0 0.0\n";
        dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 6\ngvar_rkv 1\ngvar_dt 0.01\n"
                               "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 " + inflow +
                                   (run.hex ? "btag 5 " + inflow : "") + "btag 4 p 1 0.0\n"
                                   "gvar_init_field '1-y*y' '0' '0' '0'\n");
        const auto r = dir.run(std::string(run.setup) + "monitor mon.dat " + run.monitor + "\ninit\nstep 3\n" +
                               "sample -x " + run.sample + "\ntecp -t -v vel p\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;

        const bool fourier = std::string(run.setup).find("fourier") != std::string::npos;
        const auto mon = file_lines(dir, "mon.dat");
        ASSERT_EQ(mon.size(), 4u) << r.out;
        // Hexahedral monitor files have titles of 20 characters.
        std::string hex_header;
        for (const char* t : {"t", "u", "v", "w", "p"}) hex_header += std::string(19, ' ') + t;
        const bool planar = !run.hex && !fourier;
        EXPECT_EQ(mon[0], run.hex  ? hex_header
                          : planar ? header_of({"t", "u", "v", "p"}) + " "
                                   : header_of({"t", "u", "v", "w", "p"}) + " ");
        for (size_t i = 1; i < mon.size(); ++i) {
            const auto v = fields(mon[i]);
            ASSERT_EQ(v.size(), planar ? 4u : 5u) << mon[i];
            EXPECT_NEAR(v[1], 1.0, 1e-8) << "monitor u, line " << i;
            EXPECT_NEAR(v.back(), -4.0, 1e-8) << "monitor p, line " << i;
        }

        const auto s = file_lines(dir, "sample.dat");
        ASSERT_EQ(s.size(), 2u) << r.out;
        const auto v = fields(s[1]);
        ASSERT_FALSE(v.empty());
        EXPECT_NEAR(v.back() /* p, the last column */, -3.0, 1e-8) << s[0] << "\n" << s[1];

        const auto t = tec_test::read_text((dir.path() / "tec_out.dat").string(), !fourier);
        const size_t x_col = 0;
        size_t p_col = t.names.size();
        for (size_t c = 0; c < t.names.size(); ++c)
            if (t.names[c] == "P") p_col = c;
        ASSERT_LT(p_col, t.names.size());
        double worst = 0.0;
        for (size_t k = 0; k < t.blocks[p_col].size(); ++k)
            worst = std::max(worst, std::fabs(t.blocks[p_col][k] + 2.0 * t.blocks[x_col][k]));
        EXPECT_LT(worst, 1e-5) << "TECP pressure against -2 x";
    }
}

// The default channel [0, 2] x [0, 1] (tags 1, 2, 3; 2 x 2 elements, N 5)
// with the velocity (u, v, w) on every boundary and at INIT and the
// pressure p; extra statements first.
void write_case(const e2e::CaseDir& dir, const std::string& u, const std::string& v, const std::string& w,
                const std::string& p, const std::string& extra = "") {
    dir.write_default_case();
    std::string cfg = "mesh_file channel.msh\n" + extra;
    for (int b = 1; b <= 3; ++b) cfg += "btag " + std::to_string(b) + " vel 1 '" + u + "' '" + v + "' '" + w + "'\n";
    dir.write("tarno.cfg", cfg + "btag 3 p 1 '" + p + "'\ngvar_init_field '" + u + "' '" + v + "' '" + w + "' '" +
                               p + "'\n");
}

void expect_values(const std::vector<double>& got, const std::vector<double>& want, double tol,
                   const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << ", column " << i + 1;
}

// SAMPLE of a WVEL run carries w and its gradient after u and v (u_theta in
// axisymmetric runs): linear fields, exact at the point.  u = 1 + x - 2y,
// v = 0.5 x + y, w = 2 - x + 3y, p = x.
TEST(OutputAgreement, SampleOfAWvelRunHasTheSwirlColumns) {
    struct Kind {
        const char* setup;
        std::vector<std::string> titles;
    };
    const Kind kinds[] = {
        {"wvel\n", {"t", "x", "y", "u", "v", "w", "du/dx", "du/dy", "dv/dx", "dv/dy", "dw/dx", "dw/dy",
                         "strain_rate_mag", "p"}},
        {"axi\nwvel\n", {"t", "z", "r", "u_z", "u_r", "u_theta", "d(u_z)/dz", "d(u_z)/dr", "d(u_r)/dz",
                              "d(u_r)/dr", "d(u_theta)/dz", "d(u_theta)/dr", "strain_rate_mag", "p"}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.setup);
        e2e::CaseDir dir;
        // [0, 3] x [0.5, 1.5], off the axis of the axisymmetric run.
        dir.write("case.msh", rect_mesh(3, 2, 0.5, 1.5));
        std::string cfg = "mesh_file case.msh\ngvar_n 5\n";
        for (int b = 1; b <= 4; ++b) cfg += "btag " + std::to_string(b) + " vel 1 '1+x-2*y' '0.5*x+y' '2-x+3*y'\n";
        dir.write("tarno.cfg", cfg + "btag 4 p 1 'x'\ngvar_init_field '1+x-2*y' '0.5*x+y' '2-x+3*y' 'x'\n");
        const auto r = dir.run(std::string(k.setup) + "init\nsample -x 1.5 0.7\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto s = file_lines(dir, "sample.dat");
        ASSERT_EQ(s.size(), 2u) << r.out;
        EXPECT_EQ(s[0], header_of(k.titles));
        auto v = fields(s[1]);
        ASSERT_EQ(v.size(), 14u) << s[1];
        v.erase(v.begin() + 12);   // the strain rate
        expect_values(v, {0, 1.5, 0.7, 1.1, 1.45, 2.6, 1, -2, 0.5, 1, -1, 3, 1.5}, 1e-12, "sample");
    }
}

// SAMPLE of a spectral-element/Fourier run with the scalar carries s and
// its gradient after p: s = x y + cos z at (0.3, 0.7, 1).
TEST(OutputAgreement, FourierSampleHasTheScalarColumns) {
    for (const bool axi : {false, true}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        e2e::CaseDir dir;
        write_case(dir, "0.0", "0.0", "0.0", "0.0",
                   "gvar_scalar_diff 0.1\ngvar_init_scalar_field 'x*y+cos(z)'\nbtag 1 s 1 'x*y+cos(z)'\n"
                   "btag 2 s 1 'x*y+cos(z)'\nbtag 3 s 1 'x*y+cos(z)'\n");
        const auto r = dir.run(std::string(axi ? "axi\n" : "") + "fourier -k 3\ninit\nsample -x 0.3 0.7 1.0\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto s = file_lines(dir, "sample.dat");
        ASSERT_EQ(s.size(), 2u) << r.out;
        const std::string tail = axi ? header_of({"p", "s", "ds/dz", "ds/dr", "ds/d(theta)"})
                                     : header_of({"p", "s", "ds/dx", "ds/dy", "ds/dz"});
        ASSERT_EQ(s[0].size(), 22u * 25u) << s[0];
        EXPECT_EQ(s[0].substr(17 * 25), tail);
        const auto v = fields(s[1]);
        ASSERT_EQ(v.size(), 22u) << s[1];
        expect_values({v[18], v[19], v[20], v[21]}, {0.21 + std::cos(1.0), 0.7, 0.3, -std::sin(1.0)}, 1e-9,
                      "scalar");
    }
}

// MONITOR of a spectral-element/Fourier run gives the flow at the node's
// (x, y) and the z given (0 when none is): u = x y + cos z,
// v = -y^2/2 + sin 2z, w = x sin z, p = x + 2y + cos z, held by FREEZE.
TEST(OutputAgreement, FourierMonitorIsTheFlowAtThePoint) {
    e2e::CaseDir dir;
    write_case(dir, "x*y+cos(z)", "-0.5*y*y+sin(2*z)", "x*sin(z)", "x+2*y+cos(z)");
    const auto r = dir.run("fourier -k 3\nmonitor a.dat 1.0 0.5 1.0\nmonitor b.dat 1.0 0.5\nmonitor c.dat 1.0 0.5 "
                           "7.283185307179586\ninit\nfreeze\nstep 2\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("     Monitoring velocity and pressure at location (1, 0.5, 1).\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("     Monitoring velocity and pressure at location (1, 0.5, 0.0).\n"), std::string::npos);
    const double c = std::cos(1.0), sn = std::sin(1.0);
    const struct {
        const char* file;
        std::vector<double> uvwp;
    } points[] = {
        {"a.dat", {0.5 + c, -0.125 + std::sin(2.0), sn, 2 + c}},
        {"b.dat", {1.5, -0.125, 0.0, 3.0}},
        {"c.dat", {0.5 + c, -0.125 + std::sin(2.0), sn, 2 + c}},   // z = 1 + 2 pi
    };
    for (const auto& pt : points) {
        const auto lines = file_lines(dir, pt.file);
        ASSERT_EQ(lines.size(), 3u) << pt.file;
        EXPECT_EQ(lines[0], header_of({"t", "u", "v", "w", "p"}) + " ");
        for (size_t i = 1; i < lines.size(); ++i) {
            const auto v = fields(lines[i]);
            ASSERT_EQ(v.size(), 5u) << lines[i];
            expect_values({v[1], v[2], v[3], v[4]}, pt.uvwp, 1e-9, std::string(pt.file) + " line " + std::to_string(i));
        }
    }
}

} // namespace
