// The velocity outlet (`vel 3`) through the program: a developing channel
// settles at every order of the elements and Reynolds number tried, on the
// state of the zero-gradient outflow (the convective condition's steady
// form), and so does an axisymmetric pipe; the exact Poiseuille flow stays
// exact; an exact travelling wave leaves through it; hexahedral and
// spectral-element/Fourier runs settle as the planar run does.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "step2d/step2d_support.hpp"
#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"

namespace {

using e2e::numbers;

// The records of a result file, each as its numbers.
std::vector<std::vector<double>> records(const e2e::CaseDir& dir, const std::string& name) {
    std::vector<std::vector<double>> rows;
    for (const std::string& line : cfgtest::split_lines(dir.read(name)))
        if (std::vector<double> v = numbers(line); !v.empty()) rows.push_back(v);
    return rows;
}

// The developing channel [0,4] x [-1,1] in 4 x 2 elements: the inflow
// 1.25 (1 - y^4) at x = 0 (tag 1), walls (3) and the outflow (2) at x = 4
// with p = 0.
const std::string CHANNEL = step2d_test::rect_mesh(4, 2, 0.0, 4.0, -1.0, 1.0, {3, 2, 3, 1});

std::string channel_cfg(int n, int rkv, const std::string& outflow, const std::string& inflow = "'1.25*(1-y^4)'",
                        const std::string& init = "0.0 0.0 0.0") {
    return "mesh_file channel.msh\ngvar_n " + std::to_string(n) + "\ngvar_rkv " + std::to_string(rkv) +
           "\ngvar_dt 0.005\nbtag 1 vel 1 " + inflow + " 0.0 0.0\nbtag 3 vel 1 0.0 0.0 0.0\nbtag 2 " + outflow +
           "\nbtag 2 p 1 0.0\ngvar_init_field " + init + "\n";
}

struct Settled {
    std::vector<double> last;  // t and the monitored values at the end
    double change = INFINITY;  // largest change of them over the last time unit
};

// Steps to t = 20 with monitors at two points (a record every step);
// the run must neither diverge nor fail.
Settled run_to_t20(const std::string& mesh_name, const std::string& mesh, const std::string& cfg,
                   const std::string& before = "", const std::string& monitor_z = "",
                   const std::string& second_point = "2.0 -0.5") {
    e2e::CaseDir dir;
    dir.write(mesh_name, mesh);
    dir.write("tarno.cfg", cfg);
    const e2e::RunResult r = dir.run(before + "monitor mon.dat 3.9 0.3" + monitor_z + "\nmonitor mid.dat " +
                                     second_point + monitor_z + "\ninit\nloop 20\nstep 200\nendl\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Divergence"), std::string::npos) << r.out;
    Settled s;
    const auto a = records(dir, "mon.dat"), b = records(dir, "mid.dat");
    if (a.size() < 300 || b.size() != a.size()) return s;
    // The records a time unit (200 steps) before the end.
    const std::vector<double>& a0 = a[a.size() - 201];
    const std::vector<double>& b0 = b[b.size() - 201];
    s.last = a.back();
    s.last.insert(s.last.end(), b.back().begin() + 1, b.back().end());
    s.change = 0.0;
    for (size_t k = 1; k < a0.size(); ++k) s.change = std::max(s.change, std::fabs(a.back()[k] - a0[k]));
    for (size_t k = 1; k < b0.size(); ++k) s.change = std::max(s.change, std::fabs(b.back()[k] - b0[k]));
    return s;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty()) return INFINITY;
    double d = 0.0;
    for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

// Before, the outlet took the normal gradient of the field itself, no
// condition at all: the channel diverged at t = 6.7 (N 8, RKV 20), 3.2
// (N 10) and 2.5 (RKV 10).
TEST(VelocityOutlet, DevelopingChannelSettlesOnTheZeroGradientOutflowState) {
    for (const int n : {8, 10, 12})
        for (const int rkv : {10, 20}) {
            SCOPED_TRACE("N " + std::to_string(n) + ", RKV " + std::to_string(rkv));
            const Settled outlet = run_to_t20("channel.msh", CHANNEL, channel_cfg(n, rkv, "vel 3"));
            const Settled free = run_to_t20("channel.msh", CHANNEL, channel_cfg(n, rkv, "vel 2 0.0 0.0"));
            EXPECT_LT(outlet.change, 1e-9);
            EXPECT_LT(largest_difference(outlet.last, free.last), 1e-9);
            // The flow has developed: the centre-line speed is not the inflow's.
            ASSERT_FALSE(outlet.last.empty());
            EXPECT_GT(std::fabs(outlet.last[1] - 1.25 * (1.0 - std::pow(0.3, 4))), 1e-3);
        }
}

// Plane Poiseuille flow u = 1 - y^2, p = -2 (x - 4) / RKV, is steady with a
// zero normal gradient at the outflow.  Before, a mode of the outlet grew
// from rounding (at 3.5 per time unit) and the run settled elsewhere
// (v = 0.017 at the monitor).
TEST(VelocityOutlet, ExactPoiseuilleFlowStaysExact) {
    e2e::CaseDir dir;
    dir.write("channel.msh", CHANNEL);
    dir.write("tarno.cfg", channel_cfg(8, 20, "vel 3", "'1-y^2'", "'1-y^2' 0.0 0.0 '-0.1*(x-4)'"));
    const e2e::RunResult r = dir.run("init\nstep 4000\nint -u \"(u-(1-y^2))^2+v^2\"\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto rows = records(dir, "integral.dat");
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows.back().size(), 2u);
    EXPECT_NEAR(rows.back()[0], 20.0, 1e-9);
    EXPECT_LT(rows.back()[1], 1e-20);
}

// u = 1, v = sin(k (x - t)) exp(-k^2 t / RKV), p = 0 solves the equations
// exactly: a transverse wave carried along x at the outlet's speed U_c = 1.
// Dirichlet values on the sides y = -1, 1 and x = 0 (tag 1), the outlet at
// x = 4.  The convective outlet lets the wave leave (its condition is off
// by the wave's slow decay alone); a zero normal gradient holds it back.
TEST(VelocityOutlet, TravellingWaveLeavesThroughTheOutlet) {
    const std::string k = "1.5707963267948966", decay = "0.024674011002723";  // pi/2, k^2/RKV
    const std::string v = "sin(" + k + "*(x-t))*exp(-" + decay + "*t)";
    double error[2] = {};
    const std::string outflows[2] = {"vel 3", "vel 2 0.0 0.0"};
    for (int i = 0; i < 2; ++i) {
        e2e::CaseDir dir;
        dir.write("wave.msh", step2d_test::rect_mesh(4, 2, 0.0, 4.0, -1.0, 1.0, {1, 2, 1, 1}));
        dir.write("tarno.cfg", "mesh_file wave.msh\ngvar_n 10\ngvar_rkv 100\ngvar_dt 0.005\nbtag 1 vel 1 1.0 '" + v +
                                   "'\nbtag 2 " + outflows[i] + "\nbtag 2 p 1 0.0\ngvar_init_field 1.0 'sin(" + k +
                                   "*x)' 0.0\n");
        const e2e::RunResult r = dir.run("init\nstep 1600\nint -u \"(u-1)^2+(v-" + v + ")^2\"\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto rows = records(dir, "integral.dat");
        ASSERT_FALSE(rows.empty());
        ASSERT_EQ(rows.back().size(), 2u);
        EXPECT_NEAR(rows.back()[0], 8.0, 1e-9);
        error[i] = rows.back()[1];
    }
    EXPECT_LT(error[0], 1e-9);
    EXPECT_GT(error[1], 1e-6);
}

// A developing pipe flow (r = y in [0, 1], the axis y = 0 without a
// condition) settles with the outlet on the zero-gradient outflow's state:
// the outlet's boundary terms carry the radius as the equations do.
TEST(VelocityOutlet, AxisymmetricPipeSettlesOnTheZeroGradientOutflowState) {
    const std::string pipe = step2d_test::rect_mesh(4, 1, 0.0, 4.0, 0.0, 1.0, {5, 2, 3, 1});
    const auto cfg = [&](const std::string& outflow) {
        return "mesh_file pipe.msh\ngvar_n 8\ngvar_rkv 20\ngvar_dt 0.005\nbtag 1 vel 1 '1.25*(1-y^4)' 0.0 0.0\n"
               "btag 3 vel 1 0.0 0.0 0.0\nbtag 2 " + outflow + "\nbtag 2 p 1 0.0\ngvar_init_field 0.0 0.0 0.0\n";
    };
    const Settled outlet = run_to_t20("pipe.msh", pipe, cfg("vel 3"), "axi\n", "", "2.0 0.5");
    const Settled free = run_to_t20("pipe.msh", pipe, cfg("vel 2 0.0 0.0"), "axi\n", "", "2.0 0.5");
    EXPECT_LT(outlet.change, 1e-9);
    EXPECT_LT(largest_difference(outlet.last, free.last), 1e-9);
}

// The same channel as a hexahedral mesh one element deep, symmetry faces at
// z = 0 and 1, and as a z-independent spectral-element/Fourier run: both
// settle on the planar run's state.
TEST(VelocityOutlet, HexahedralAndFourierRunsSettleAsThePlanarRun) {
    const int n = 8, rkv = 20;
    const Settled planar = run_to_t20("channel.msh", CHANNEL, channel_cfg(n, rkv, "vel 3"));
    EXPECT_LT(planar.change, 1e-9);
    {
        SCOPED_TRACE("Fourier");
        const Settled fourier =
            run_to_t20("channel.msh", CHANNEL, channel_cfg(n, rkv, "vel 3"), "fourier -k 2\n", " 0.0");
        EXPECT_LT(fourier.change, 1e-9);
        // t, u, v, w, p at each point against t, u, v, p of the planar run
        // with the advection term in the modes' (convective) form.
        const Settled convective =
            run_to_t20("channel.msh", CHANNEL, channel_cfg(n, rkv, "vel 3"), "advect convective\n");
        ASSERT_EQ(fourier.last.size(), 9u);
        const std::vector<double> f = fourier.last;
        const std::vector<double> as_planar = {f[0], f[1], f[2], f[4], f[5], f[6], f[8]};
        EXPECT_LT(largest_difference(as_planar, convective.last), 1e-10);
    }
    {
        SCOPED_TRACE("hexahedra");
        using step3d_test::box;
        const std::string mesh = box(4, 2, 1, {0.0, -1.0, 0.0}, {4.0, 1.0, 1.0}, {1, 2, 3, 3, 4, 4}).text();
        const std::string cfg = "mesh_file box.msh\ngvar_n " + std::to_string(n) + "\ngvar_rkv " +
                                std::to_string(rkv) +
                                "\ngvar_dt 0.005\nbtag 1 vel 1 '1.25*(1-y^4)' 0.0 0.0\nbtag 3 vel 1 0.0 0.0 0.0\n"
                                "btag 2 vel 3\nbtag 2 p 1 0.0\nbtag 4 vel 5\ngvar_init_field 0.0 0.0 0.0 0.0\n";
        const Settled hex = run_to_t20("box.msh", mesh, cfg, "", " 0.5");
        EXPECT_LT(hex.change, 1e-9);
        ASSERT_EQ(hex.last.size(), 9u);
        const std::vector<double> h = hex.last;
        const std::vector<double> as_planar = {h[0], h[1], h[2], h[4], h[5], h[6], h[8]};
        EXPECT_LT(largest_difference(as_planar, planar.last), 1e-8);
    }
}

} // namespace
