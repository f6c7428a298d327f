// Every pass of LSA maps the field over exactly Nsteps DT: its first steps,
// which start from the new vector alone, take orders 1 and 2 with their own
// coefficients.  The leading multiplier of a pass is then exp(lambda T) up to
// the scheme's error: the Stokes mode of a channel at rest against its exact
// decay, and the least stable Orr-Sommerfeld mode of plane Poiseuille flow
// at Re 10^4, wavenumber 1, against its published phase speed.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>

#include "arnoldi_long/channel_mesh.hpp"
#include "support/e2e.hpp"

namespace {

constexpr double PI = 3.141592653589793;

const std::string PERIODIC_WALLS = "btag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n";

// The leading multiplier of the eigenvalue file.
std::complex<double> leading_multiplier(const std::string& file) {
    std::istringstream in(file);
    std::string header;
    std::getline(in, header);
    int j = 0;
    double re = 0.0, im = 0.0;
    in >> j >> re >> im;
    return {re, im};
}

TEST(PassLength, StokesModeMultiplierIsItsExactDecay) {
    // 0 <= y <= 1, periodic over 2 in x, at rest; RKV 10: the mode
    // sin(pi y) of spanwise wavenumber 1 decays at 0.1 (pi^2 + 1).
    const double exact = std::exp(-0.1 * (PI * PI + 1.0));
    const struct {
        const char* dt;
        int steps;
        double tolerance;  // relative
    } cases[] = {{"0.01", 100, 2e-4}, {"0.001", 1000, 1e-6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        e2e::CaseDir dir;
        dir.write("ch.msh", arnoldi_long::channel_mesh(2, 2, 2.0, 0.0, 1.0, false));
        dir.write("tarno.cfg", std::string("mesh_file ch.msh\ngvar_n 9\ngvar_rkv 10\ngvar_dt ") + c.dt + "\n" +
                                   PERIODIC_WALLS);
        const auto r = dir.run("pert 1.0\ninit\nlsa -nev 1 -ncv 6 -Nsteps " + std::to_string(c.steps) + " -tol -10\n",
                               2, 1200);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::complex<double> mu = leading_multiplier(dir.read("lsa_field01_eigenvalues.dat"));
        EXPECT_NEAR(mu.real(), exact, c.tolerance * exact);
        EXPECT_EQ(mu.imag(), 0.0);
    }
}

TEST(PassLength, OrrSommerfeldModeAtReynoldsTenThousand) {
    // The least stable mode of plane Poiseuille flow at Re 10^4, alpha 1:
    // c = 0.23752649 + 0.00373967 i; mu = exp(-i alpha c T), T = 1000 x 0.01.
    const std::complex<double> published(0.23752649, 0.00373967);
    e2e::CaseDir dir;
    dir.write("pois.msh", arnoldi_long::channel_mesh(2, 16, 2.0 * PI, -1.0, 1.0, true));
    dir.write("tarno.cfg", "mesh_file pois.msh\ngvar_n 11\ngvar_rkv 10000\ngvar_dt 0.01\n" + PERIODIC_WALLS +
                               "gvar_init_field '1-y*y' 0.0 0.0\n");
    const auto r = dir.run("freeze\npert 0\ninit\nlsa -nev 2 -ncv 20 -Nsteps 1000\n", 2, 3000);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::complex<double> mu = leading_multiplier(dir.read("lsa_field01_eigenvalues.dat"));
    const double T = 10.0;
    const std::complex<double> c(std::fabs(std::arg(mu)) / T, std::log(std::abs(mu)) / T);
    EXPECT_NEAR(c.real(), published.real(), 1e-5) << c;
    EXPECT_NEAR(c.imag(), published.imag(), 1e-5) << c;
}

} // namespace
