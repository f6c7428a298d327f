// Linear stability of plane Poiseuille flow at Re = 7500 through LSA: the
// unstable wave of streamwise wavenumber 1 against its published phase
// speed c = 0.24989154 + 0.00223497 i, at two element orders.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>

#include "arnoldi_long/channel_mesh.hpp"
#include "support/e2e.hpp"

namespace {

constexpr double PI = 3.141592653589793;
const std::complex<double> PHASE_SPEED(0.24989154, 0.00223497);
constexpr double PERIOD = 10.0;   // 1000 steps of 0.01

// The phase speed c from the leading multiplier mu = exp(-i c T) of the
// eigenvalue file: Im c = ln|mu| / T, Re c = |arg mu| / T.
std::complex<double> phase_speed(const std::string& file) {
    std::istringstream in(file);
    std::string header;
    std::getline(in, header);
    int j = 0;
    double re = 0.0, im = 0.0;
    in >> j >> re >> im;
    const std::complex<double> mu(re, im);
    return {std::fabs(std::arg(mu)) / PERIOD, std::log(std::abs(mu)) / PERIOD};
}

std::complex<double> run_at_order(int n) {
    e2e::CaseDir dir;
    dir.write("pois.msh", arnoldi_long::channel_mesh(2, 6, 2.0 * PI, -1.0, 1.0, true));
    dir.write("tarno.cfg", "mesh_file pois.msh\ngvar_n " + std::to_string(n) +
                               "\ngvar_rkv 7500\ngvar_dt 0.01\n"
                               "btag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                               "gvar_init_field '1-y*y' 0.0 0.0\n");
    const auto r = dir.run("freeze\npert 0\ninit\nlsa -nev 2 -ncv 20 -Nsteps 1000\n", 2, 1200);
    EXPECT_EQ(r.status, 0);
    return phase_speed(dir.read("lsa_field01_eigenvalues.dat"));
}

TEST(PoiseuilleStability, UnstableWaveOfWavenumberOne) {
    const std::complex<double> c11 = run_at_order(11);
    const std::complex<double> c13 = run_at_order(13);
    for (const auto& c : {c11, c13}) {
        // The ramped start of every block shortens it by less than a step.
        EXPECT_NEAR(c.imag(), PHASE_SPEED.imag(), 2e-5) << c;
        EXPECT_NEAR(c.real(), PHASE_SPEED.real(), 1e-3 * PHASE_SPEED.real()) << c;
    }
    EXPECT_LT(std::abs(c13 - c11), 5e-6) << c11 << " " << c13;
}

} // namespace
