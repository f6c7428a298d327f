// The order in the time step of Floquet multipliers about a base flow
// replayed from its snapshots, against the exact multipliers of the channel
// of examples/floquet: walls and fluid sliding together at U(t) = u0 (1 -
// cos(2 pi t / T)), T = 1.25, nu = 0.1, perturbations of spanwise
// wavenumber 1.  The least damped is the Squire mode cos(pi y / 2) cos z,
// mu1 = exp(-nu k1^2 T) with k1^2 = 1 + pi^2/4; next the pair of streamwise
// wavenumber 1, of modulus exp(-nu k2^2 T), k2^2 = k1^2 + 1.  Stepped on
// period after period, its history running on, a multiplier converges at
// the scheme's third order; every block of LSA starts from its vector alone
// at order 1, which leaves a relative error of at most (nu k^2 dt)^2, the
// second-order share that README states.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double PERIOD = 1.25, NU = 0.1;
const double K1_SQUARED = 1.0 + PI * PI / 4.0;
const double K2_SQUARED = K1_SQUARED + 1.0;

std::string example_file(const std::string& name) {
    std::ifstream f(std::string(TARNO_SOURCE_DIR) + "/examples/floquet/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The example's configuration with the time step PERIOD / steps.
std::string cfg_with_steps(int steps) {
    std::istringstream in(example_file("tarno.cfg"));
    std::string out, line;
    char dt[64];
    std::snprintf(dt, sizeof dt, "gvar_dt %.17g", PERIOD / steps);
    while (std::getline(in, line)) out += (line.rfind("gvar_dt ", 0) == 0 ? std::string(dt) : line) + "\n";
    return out;
}

// The moduli of values 1 and 2 of an eigenvalue file.
std::array<double, 2> moduli(const std::string& file) {
    std::istringstream in(file);
    std::string line;
    std::getline(in, line);
    std::array<double, 2> m{-1.0, -1.0};
    for (double& x : m) {
        if (!std::getline(in, line)) break;
        const std::vector<double> v = e2e::numbers(line);
        if (v.size() == 4) x = v[3];
    }
    return m;
}

struct Multipliers {
    double lsa1 = -1.0, lsa2 = -1.0;  // LSA: mu1 and the pair's modulus
    double plain = -1.0;              // mu1 over a period of steps that go on
};

// The base flow stored as 20 snapshots of one period, LSA over it, and one
// period of steps from LSA's leading eigenvector after two periods that let
// its history settle.
Multipliers multipliers(int steps) {
    Multipliers m;
    e2e::CaseDir dir;
    dir.write("channel.msh", example_file("channel.msh"));
    dir.write("tarno.cfg", cfg_with_steps(steps));
    const std::string n = std::to_string(steps);
    const std::string replay = "pert 1\ninit\nreconload -t 1.25\n";
    const auto lsa = dir.run("init\nstep " + n + "\nloop 20\nreconstore -n 20\nstep " + std::to_string(steps / 20) +
                             "\nendl\n" + replay + "lsa -nev 3 -ncv 12 -Nsteps " + n + " -tol -12\n");
    EXPECT_EQ(lsa.status, 0) << lsa.out;
    const std::array<double, 2> lsa_moduli = moduli(dir.read("lsa_field01_eigenvalues.dat"));
    m.lsa1 = lsa_moduli[0];
    m.lsa2 = lsa_moduli[1];
    const auto plain = dir.run("pert 1\nload -k 1 -f lsa_field01_save_eig0001.dat\ninit\nreconload -t 1.25\nstep " +
                               std::to_string(2 * steps) + "\nstab\nstep " + n + "\nstab\nexit\n");
    EXPECT_EQ(plain.status, 0) << plain.out;
    const std::string out = plain.out;
    const size_t at = out.rfind("has |mu| = ");
    if (at != std::string::npos) m.plain = std::stod(out.substr(at + 11));
    return m;
}

TEST(FloquetTimeStepOrder, SteppedOnThirdOrderLsaWithinItsStartUpShare) {
    const double mu1 = std::exp(-NU * K1_SQUARED * PERIOD), mu2 = std::exp(-NU * K2_SQUARED * PERIOD);
    const int steps[] = {100, 200, 400};
    double plain_error[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("steps per period " + std::to_string(steps[i]));
        const Multipliers m = multipliers(steps[i]);
        const double dt = PERIOD / steps[i];
        plain_error[i] = std::fabs(m.plain / mu1 - 1.0);
        const double share1 = std::pow(NU * K1_SQUARED * dt, 2), share2 = std::pow(NU * K2_SQUARED * dt, 2);
        EXPECT_LT(std::fabs(m.lsa1 / mu1 - 1.0), share1);
        EXPECT_LT(std::fabs(m.lsa2 / mu2 - 1.0), share2);
        // The start-up share dominates LSA's error: stepped on, the
        // multiplier is far closer.
        EXPECT_LT(plain_error[i], 0.1 * share1);
    }
    for (int i = 0; i < 2; ++i) {
        const double order = std::log2(plain_error[i] / plain_error[i + 1]);
        EXPECT_GT(order, 2.7) << steps[i] << " to " << steps[i + 1] << " steps per period";
        EXPECT_LT(order, 3.3) << steps[i] << " to " << steps[i + 1] << " steps per period";
    }
}

} // namespace
