// The optimal initial condition of TG, loaded into a new run and stepped
// over the horizon, grows its energy by the gain G that TG reported: the
// defining property of the optimum.  The case is axisymmetric Taylor-Couette
// flow with swirl (WVEL) and wavenumber 0, whose optimal perturbation lives
// largely in the swirl component w, so a run that dropped the loaded w at
// INIT would grow by far less.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

// The value of the second column on the n-th data line of a text file.
double column2(const std::string& file, int n) {
    std::istringstream in(file);
    std::string line;
    std::getline(in, line);   // header
    for (int i = 0; i < n; ++i) std::getline(in, line);
    std::istringstream fields(line);
    double a = 0.0, b = 0.0;
    fields >> a >> b;
    return b;
}

TEST(OptimalPerturbationProgram, ReloadedOptimumGrowsByTheGain) {
    e2e::CaseDir dir;
    // x in [0, 2] periodic, r in [1, 2]; inner cylinder turning with w = 1,
    // outer one at rest; the base is the exact circular Couette profile.
    dir.write("tc.msh", step2d_test::rect_mesh(3, 4, 0.0, 2.0, 1.0, 2.0, {1, 3, 4, 2}));
    dir.write("tarno.cfg", "mesh_file tc.msh\ngvar_n 8\ngvar_rkv 65\ngvar_dt 0.02\n"
                           "gvar_init_field 0.0 0.0 '-y/3+4/(3*y)'\n"
                           "btag 1 vel 1 0.0 0.0 1.0\nbtag 4 vel 1 0.0 0.0 0.0\n"
                           "btag 2 vel 4\nbtag 2 p 4\nbtag 3 vel 4\nbtag 3 p 4\n");
    const std::string setup = "axi\nwvel\nfreeze\npert 0\n";
    const auto tg = dir.run(setup + "init\ntg -nev 1 -ncv 8 -Nsteps 100 -tol -10\n");
    ASSERT_EQ(tg.status, 0) << tg.out;
    const double gain = column2(dir.read("tg_field01_eigenvalues.dat"), 1);
    ASSERT_GT(gain, 0.0);

    const auto reload = dir.run(setup + "load -k 1 -f tg_field01_save_eig0001.dat\ninit\n"
                                        "l2 -k 1\nstep 100\nl2 -k 1\nexit\n");
    ASSERT_EQ(reload.status, 0) << reload.out;
    EXPECT_NE(reload.out.find("     Using loaded perturbation field 1\n"), std::string::npos);
    const std::string energy = dir.read("l2norm.dat");
    const double growth = column2(energy, 2) / column2(energy, 1);
    EXPECT_NEAR(growth, gain, 1e-5 * gain) << energy;
}

} // namespace
