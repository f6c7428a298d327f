// Floquet mode A of the cylinder wake at Re 190 and spanwise wavenumber
// 1.6 (N 8 on the mesh of examples/cylinder) about the shedding flow
// replayed by RECONLOAD: the analysis cut short after two Arnoldi steps and
// resumed by a later run gives the multiplier of an uninterrupted one, and
// that multiplier is real, positive and just above 1, as mode A is just
// beyond its published onset (Re 188.5 +- 1.0 at wavenumber 1.585).  The
// development of the wake, the snapshots and the two analyses take three
// minutes on an idle machine, five or six on a busy one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "reconvel_long/cylinder_wake.hpp"
#include "support/e2e.hpp"

namespace {

// One period of the shedding: 32 snapshots, 32 steps apart.
constexpr int SNAPSHOTS = 32;
constexpr int STEPS_PER_PERIOD = 1024;

std::string exact(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", x);
    return b;
}

// Value 1 of an eigenvalue file: real and imaginary part.
std::array<double, 2> first_value(const std::string& file) {
    const auto line = file.find('\n');
    if (line == std::string::npos || file.size() < line + 76) return {-1.0, -1.0};
    return {std::stod(file.substr(line + 1 + 25, 25)), std::stod(file.substr(line + 1 + 50, 25))};
}

TEST(CylinderFloquet, ModeAOfAResumedAnalysisAboutTheReplayedWake) {
    e2e::CaseDir dir;
    dir.write("cylinder.msh", cylinder_wake::cylinder_mesh());
    dir.write("tarno.cfg", cylinder_wake::cfg(190, "0.005"));
    // The wake up to t = 70, when its shedding has settled.
    const auto develop = dir.run("monitor wake.dat 3.0 0.0\ninit\nstep 14000\nsave -f wake_flow.dat\nexit\n", 2, 900);
    ASSERT_EQ(develop.status, 0) << develop.out;
    const std::vector<double> c = cylinder_wake::upward_crossings(dir.read("wake.dat"));
    ASSERT_GE(c.size(), 8u);
    const size_t n = c.size();
    const double period = (c[n - 1] - c[n - 7]) / 6.0;
    for (size_t k = n - 6; k < n; ++k) ASSERT_NEAR(c[k] - c[k - 1], period, 2e-3 * period) << k;
    // Strouhal number about 0.196.
    ASSERT_GT(1.0 / period, 0.18);
    ASSERT_LT(1.0 / period, 0.21);

    // One period in 1024 steps: 32 snapshots of the settled wake, and a
    // starting perturbation that both analyses share.
    const double dt = period / STEPS_PER_PERIOD;
    const std::string store = "load -f wake_flow.dat\nset dt " + exact(dt) + "\ninit\nstep 512\nreconstore -n " +
                              std::to_string(SNAPSHOTS) + " -f wake.rec\nloop " + std::to_string(SNAPSHOTS - 1) +
                              "\nstep " + std::to_string(STEPS_PER_PERIOD / SNAPSHOTS) + "\nreconstore\nendl\nexit\n";
    const auto stored = dir.run(store, 2, 900);
    ASSERT_EQ(stored.status, 0) << stored.out;
    ASSERT_TRUE(dir.exists("wake.rec"));
    dir.write("tarno.cfg", cylinder_wake::cfg(190, exact(dt)));
    ASSERT_EQ(dir.run("pert 1.6\ninit\nsave -k 1 -f start.dat\nexit\n").status, 0);

    // INIT leaves the initial field; RECONLOAD replaces it by the wake.
    const std::string start =
        "pert 1.6\nload -k 1 -f start.dat\ninit\nreconload -f wake.rec -t " + exact(period) + "\n";
    const std::string lsa = " -nev 1 -ncv 20 -Nsteps " + std::to_string(STEPS_PER_PERIOD) + " -tol -2\n";
    const auto whole = dir.run(start + "lsa -prefix whole_" + lsa, 2, 900);
    ASSERT_EQ(whole.status, 0) << whole.out;
    const auto first = dir.run(start + "loop 2\narnoldi 1 20 cut_ -2\nstep " + std::to_string(STEPS_PER_PERIOD) +
                                   "\nendl\nexit\n",
                               2, 900);
    ASSERT_EQ(first.status, 0) << first.out;
    const auto resumed = dir.run(start + "lsa -prefix cut_" + lsa, 2, 900);
    ASSERT_EQ(resumed.status, 0) << resumed.out;

    const auto w = first_value(dir.read("whole_field01_eigenvalues.dat"));
    const auto r = first_value(dir.read("cut_field01_eigenvalues.dat"));
    const double mu = std::hypot(w[0], w[1]);
    // Both start from the same vector: the same iteration, only at other
    // times of the period.
    EXPECT_NEAR(std::hypot(r[0], r[1]), mu, 1e-9 * mu);
    // Mode A: a real multiplier just above 1.
    EXPECT_GT(w[0], 1.0);
    EXPECT_LT(w[0], 1.02);
    EXPECT_LT(std::fabs(w[1]), 1e-6);
}

} // namespace
