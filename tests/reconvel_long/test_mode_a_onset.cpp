// Floquet stability of the periodic wake of a circular cylinder: mode A, the
// synchronous three-dimensional instability of spanwise wavelength 3.96
// diameters (wavenumber 1.585) at its onset, against Barkley and Henderson
// (1996, J. Fluid Mech. 322, 215-241): critical Reynolds number 188.5 +- 1.0.
// At Re 185 and at Re 190 the 2D wake (the mesh of examples/cylinder at
// N 8) is stepped to its periodic state, its period measured at a wake
// point, one period stored with RECONSTORE and replayed with RECONLOAD while
// LSA finds the leading multiplier over one period.  Mode A decays at 185,
// grows at 190, and the onset interpolated between the two lies in the
// published band widened by 0.5 for this mesh: the same runs put it at
// 189.3 at N 8, 187.9 at N 9 and 188.4 at N 10.  The two Reynolds numbers
// run side by side, two threads each: three to five minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reconvel_long/cylinder_wake.hpp"
#include "support/e2e.hpp"

namespace {

constexpr double BETA = 1.585;           // 2 pi / 3.96
constexpr double CRITICAL_RE = 188.5;    // +- 1.0 (Barkley and Henderson 1996)
constexpr int STEPS_PER_PERIOD = 800;    // 32 snapshots, 25 steps apart
constexpr int SNAPSHOTS = 32;

std::string number(double v) {
    std::ostringstream s;
    s << std::setprecision(12) << v;
    return s.str();
}

// The mean period of the last four full shedding cycles of a monitor file.
double shedding_period(const std::string& monitor) {
    const std::vector<double> c = cylinder_wake::upward_crossings(monitor);
    return c.size() < 6 ? 0.0 : (c.back() - c[c.size() - 5]) / 4.0;
}

struct Floquet {
    int re = 0;
    int base_status = -1, lsa_status = -1;
    std::string failed_output;  // the end of a run that failed
    double period = 0.0;
    std::complex<double> multiplier;
};

// The 2D wake from its start to t = 120 (at dt 0.005: the impulsive start
// needs a smaller step than the periodic wake), then the leading multiplier
// of perturbations of wavenumber BETA over one period of it.
void analyse(const e2e::CaseDir& dir, Floquet& f) {
    dir.write("cylinder.msh", cylinder_wake::cylinder_mesh());
    dir.write("tarno.cfg", cylinder_wake::cfg(f.re, "0.005"));
    const auto base = dir.run("monitor wake.dat 3.0 0.0\ninit\nstep 24000\nsave -f periodic.dat\nexit\n", 2, 1800);
    f.base_status = base.status;
    f.period = shedding_period(dir.read("wake.dat"));
    if (f.base_status != 0 || f.period <= 0.0) {
        f.failed_output = base.out.substr(base.out.size() - std::min<size_t>(base.out.size(), 2000));
        return;
    }
    // The step is set so that a whole number of steps spans the period; two
    // periods settle the flow on it before one is stored.
    const int gap = STEPS_PER_PERIOD / SNAPSHOTS;
    const std::string input = "load -f periodic.dat\nset dt " + number(f.period / STEPS_PER_PERIOD) +
                              "\ninit\nstep " + std::to_string(2 * STEPS_PER_PERIOD) + "\nloop " +
                              std::to_string(SNAPSHOTS) + "\nreconstore -n " + std::to_string(SNAPSHOTS) +
                              "\nstep " + std::to_string(gap) + "\nendl\npert " + number(BETA) +
                              "\ninit\nreconload -t " + number(f.period) +
                              "\nlsa -nev 1 -ncv 12 -tol -5 -Nsteps " + std::to_string(STEPS_PER_PERIOD) + "\n";
    const auto lsa = dir.run(input, 2, 1800);
    f.lsa_status = lsa.status;
    if (f.lsa_status != 0) f.failed_output = lsa.out.substr(lsa.out.size() - std::min<size_t>(lsa.out.size(), 2000));
    std::istringstream in(dir.read("lsa_field01_eigenvalues.dat"));
    std::string header;
    std::getline(in, header);
    int j = 0;
    double re = 0.0, im = 0.0;
    if (in >> j >> re >> im) f.multiplier = {re, im};
}

TEST(CylinderFloquet, ModeASetsInAtThePublishedReynoldsNumber) {
    e2e::CaseDir below_dir, above_dir;
    Floquet below, above;
    below.re = 185;
    above.re = 190;
    std::thread other([&] { analyse(below_dir, below); });
    analyse(above_dir, above);
    other.join();

    for (const Floquet* f : {&below, &above}) {
        SCOPED_TRACE("Re " + std::to_string(f->re));
        ASSERT_EQ(f->base_status, 0) << f->failed_output;
        ASSERT_EQ(f->lsa_status, 0) << f->failed_output;
        // A Strouhal number of about 0.195.
        EXPECT_GT(f->period, 4.9);
        EXPECT_LT(f->period, 5.3);
        // Mode A is synchronous: a real, positive multiplier.
        EXPECT_GT(f->multiplier.real(), 0.0);
        EXPECT_LT(std::fabs(f->multiplier.imag()), 1e-8) << f->multiplier;
    }
    const double mu_below = std::abs(below.multiplier), mu_above = std::abs(above.multiplier);
    EXPECT_LT(mu_below, 1.0);
    EXPECT_GT(mu_above, 1.0);
    // Near onset |mu| is linear in Re.
    const double onset = below.re + (above.re - below.re) * (1.0 - mu_below) / (mu_above - mu_below);
    std::printf("mode A at beta %.4g: |mu| %.6f at Re %d (period %.5f), %.6f at Re %d (period %.5f); onset Re %.2f\n",
                BETA, mu_below, below.re, below.period, mu_above, above.re, above.period, onset);
    EXPECT_NEAR(onset, CRITICAL_RE, 1.5) << "|mu| " << mu_below << " at Re " << below.re << ", " << mu_above
                                         << " at Re " << above.re << "; periods " << below.period << ", "
                                         << above.period;
}

} // namespace
