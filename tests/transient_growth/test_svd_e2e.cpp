// SVD through the program on the channel at rest: the growth rate of its
// Stokes mode, the gains of three horizons on the console and in the file,
// the optimal-field files, the end of the run; refusals and a malformed
// number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

// The run has viscosity 1/10, time step 0.01 and 100 steps, hence a period of 1. Each first-order
// implicit step divides the mode by 1 + 0.01 x 0.1 (pi^2 + 1), with pi^2 from the half wave across
// the unit gap and 1 from the squared wavenumber.
constexpr double MULTIPLIER = 0.3392237069757605;   // (1 + 0.1 (pi^2 + 1) 0.01)^-100

// Tags 1 and 3 are walls at rest and tags 2 and 4 the periodic ends. No initial field is given, so
// the base flow is zero and the modes simply decay.
void write_channel(const e2e::CaseDir& dir) {
    dir.write("channel.msh", step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}));
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n 9\ngvar_rkv 10\ngvar_dt 0.01\n"
                           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
}

// Field c (1-based) of data line l of a file of 25-character fields.
double value(const std::string& file, int l, int c) {
    std::size_t at = 0;
    for (int i = 0; i < l; ++i) at = file.find('\n', at) + 1;
    return std::stod(file.substr(at + static_cast<std::size_t>(25 * (c - 1)), 25));
}

// With a single mode retained there is nothing to interfere with it, so the gain is just the
// squared decay, G(tau) = MULTIPLIER^(2 tau). This gives 0.1151 at tau = 1 and 0.0132 at tau = 2,
// values known without running the solver.
TEST(SvdProgram, ChannelGainsFilesAndEnd) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run("order -vel 1\npert 1.0\ninit\n"
                           "SVD -nev 1 -ncv 6 -Nsteps 100 -tol -10 -times 3 1 3 -save -tecp\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string& text :
         {std::string("  Iteration 1 towards the computation of eigenmodes for a transient growth SVD calculation  "),
          std::string("     SVD solver: Performing an Arnoldi iteration to find 1 eigenvalues with Arnoldi iteration "
                      "length 6.\n                 The convergence tolerance is 1e-10.\n"),
          std::string("     Number of conjugate pairs found: 0\n"),
          std::string("     Writing square of principal singular value, G(1) = 0.11507272 to text file "
                      "\"svd_field01_sqr_singular_values.dat\"...\n"),
          std::string("G(2) = 0.01324173 to text file"), std::string("G(3) = 0.00152376 to text file"),
          std::string("     -------------------------------\n     Saving right singular vector field (optimal "
                      "initial condition) 1 to restart file \"svd_field01_time001_save_RSV0001.dat\"...\n"),
          std::string("     Saving left singular vector field 1 to Tecplot file "
                      "\"svd_field01_time003_tecp_LSV0001.plt\"...\n")})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    const std::string closing = "\n\n     ==========   Tarno will now terminate as all stability modes have been "
                                "output   ==========\n\n";
    // Without this check a shorter output would make the unsigned difference below wrap round.
    ASSERT_GE(r.out.size(), closing.size());
    EXPECT_EQ(r.out.substr(r.out.size() - closing.size()), closing);

    const std::string eig = dir.read("svd_field01_eigenvalues.dat");
    EXPECT_NEAR(value(eig, 1, 2), MULTIPLIER, 1e-8 * MULTIPLIER);
    EXPECT_NEAR(value(eig, 1, 5), std::log(MULTIPLIER), 1e-8 * std::fabs(std::log(MULTIPLIER)));
    // The rate is also compared with a literal, so that an error in MULTIPLIER cannot hide in both
    // sides.
    EXPECT_NEAR(value(eig, 1, 5), -1.08109548665829, 1e-8 * 1.08109548665829);
    const std::string gains = dir.read("svd_field01_sqr_singular_values.dat");
    for (int tau = 1; tau <= 3; ++tau) {
        EXPECT_EQ(value(gains, tau, 1), tau);
        EXPECT_NEAR(value(gains, tau, 2), std::pow(MULTIPLIER, 2 * tau), 2e-8 * std::pow(MULTIPLIER, 2 * tau));
    }
    // Three horizons with right and left vectors, each as restart and Tecplot file, make twelve
    // files.
    for (const char* h : {"001", "002", "003"})
        for (const char* f : {"save_RSV0001.dat", "save_LSV0001.dat", "tecp_RSV0001.plt", "tecp_LSV0001.plt"})
            EXPECT_TRUE(dir.exists(std::string("svd_field01_time") + h + "_" + f)) << h << f;
    // Matrix images were not requested, so none may appear.
    EXPECT_FALSE(dir.exists("svd_field01_vizmat_svd_M.pgm"));
}

// The session continues after a refused command, which lets one run show three refusals: no INIT
// yet, an energy norm without fields, and a start time of 0.
TEST(SvdProgram, RefusedAndMalformedLines) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto refused = dir.run("svd\npert 1.0\ninit\nsvd -fields -save\nsvd -times -4 0 2\nexit\n");
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.out.find("     Error: Solution not initialized (use \"INIT\"). SVD solver not initiated...\n"),
              std::string::npos);
    EXPECT_NE(refused.out.find("     Error: The energy norm of \"-fields\" holds no field of this run. SVD solver "
                               "not initiated...\n"),
              std::string::npos);
    EXPECT_NE(refused.out.find("needs positive start and end times. SVD solver not initiated...\n"), std::string::npos);
    // Each refusal has to come before the costly Arnoldi iteration starts.
    EXPECT_EQ(refused.out.find("Iteration 1 towards"), std::string::npos);

    const auto malformed = dir.run("pert 1.0\ninit\nsvd -nev four\nexit\n");
    // A word where a number belongs ends with status 1, unlike the refusals above, and again
    // before any iteration.
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.out.find("Iteration 1 towards"), std::string::npos);
}

} // namespace
