// Transient growth of the channel at rest with the real time stepping: the
// only retained mode is the Stokes mode u = sin(pi y) with spanwise
// wavenumber 1, whose multiplier over a block of first-order steps is known
// exactly, so G(tau) = mu^(2 tau / T) and both optimal fields are that mode
// at unit energy.
#include <cmath>
#include <string>
#include <vector>

#include "app/cmd_pert.hpp"
#include "floquet/floquet_support.hpp"
#include "mesh/geometry.hpp"
#include "operators/element.hpp"
#include "output/saveload.hpp"
#include "stability/arnoldi_stab.hpp"
#include "step2d/step2d_support.hpp"
#include "svd_fixture.hpp"

namespace {

constexpr double PI = 3.141592653589793;
// (1 + 0.1 (pi^2 + 1) 0.01)^-100: 100 first-order steps at RKV 10.
constexpr double MULTIPLIER = 0.3392237069757605;

std::string channel_cfg() {
    return "gvar_n 9\ngvar_rkv 10\ngvar_dt 0.01\n"
           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n";
}

// Amplitude a of the best fit u = a sin(pi y) of field 1 at level G3, the
// largest deviation from it, and the largest |v| and |w|.
struct Fit {
    double amplitude = 0.0, u_error = 0.0, vw_max = 0.0;
};
Fit fit_field(const core::Array<double, 2>& u, const core::Array<double, 2>& v, const core::Array<double, 2>& w) {
    Fit f;
    double num = 0.0, den = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            const double s = std::sin(PI * mesh::LOCAL_Y(m));
            num += u(mesh::GLOBAL_NUMBER_U(j, e), 1) * s;
            den += s * s;
        }
    f.amplitude = num / den;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            const double s = std::sin(PI * mesh::LOCAL_Y(m));
            f.u_error = std::max(f.u_error, std::fabs(u(mesh::GLOBAL_NUMBER_U(j, e), 1) - f.amplitude * s));
            f.vw_max = std::max({f.vw_max, std::fabs(v(mesh::GLOBAL_NUMBER_V(j, e), 1)),
                                 std::fabs(w(mesh::GLOBAL_NUMBER_W(j, e), 1))});
        }
    return f;
}

TEST(ChannelGrowth, GainsAndOptimalFieldsOfTheStokesMode) {
    floquet_test::reset_perturbation_state();
    step2d_test::Case c(step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}), channel_cfg());
    parameters::ORDER_VELOCITY = 1;
    parameters::ORDER_PRESSURE = 0;
    parameters::DT = 0.01;
    floquet::set_noise_seed(7);
    floquet_test::run(cmd_interface::command_pert, "pert 1.0");
    c.init();
    parameters::ISFIRSTCALL = true;
    using namespace parameters;
    SVD_MODE = true;
    SVD_T = 1.0;
    SVD_FIELD_U = SVD_FIELD_V = SVD_FIELD_W = SVD_FIELD_S = true;
    SVD_NUM_TAU = 3;
    SVD_TAU_LINEAR = true;
    SVD_TAU_START = 1.0;
    SVD_TAU_END = 3.0;
    SVD_SAVE = true;
    SVD_TECP = SVD_VIZMAT = false;

    std::string out;
    bool done = false;
    for (int call = 1; call <= 60 && !done; ++call) {
        testing::internal::CaptureStdout();
        done = arnoldi_stab::ARNOLDI_STEP(-10, 1, 6, "svd_", ISFIRSTCALL);
        out += testing::internal::GetCapturedStdout();
        if (done) break;
        ORDER_RAMP_UP = KEEP_STEPPING = true;
        c.step(100);
    }
    SVD_MODE = SVD_SAVE = false;
    ASSERT_TRUE(done);
    EXPECT_NE(out.find("     Number of conjugate pairs found: 0\n"), std::string::npos) << out;
    const auto g = svd_test::file_column("svd_field01_sqr_singular_values.dat", 2);
    ASSERT_EQ(g.size(), 3u);
    for (int tau = 1; tau <= 3; ++tau) {
        const double want = std::pow(MULTIPLIER, 2.0 * tau);
        EXPECT_NEAR(g[static_cast<std::size_t>(tau - 1)], want, 2e-8 * want) << tau;
    }
    EXPECT_NEAR(svd_test::file_column("svd_field01_eigenvalues.dat", 5)[0], std::log(MULTIPLIER),
                1e-8 * std::fabs(std::log(MULTIPLIER)));

    // The field holds the optimal response of the last horizon on three
    // levels, with zero pressure: sin(pi y) of unit energy, so amplitude 1
    // on the channel of area 2.
    using namespace floquet;
    for (const auto* level : {&UP_G3, &UP_G2, &UP_G1}) {
        const Fit f = fit_field(*level, VP_G3, WP_IMAG_G3);
        EXPECT_NEAR(std::fabs(f.amplitude), 1.0, 1e-7);
        EXPECT_LT(f.u_error, 1e-6);
        EXPECT_LT(f.vw_max, 1e-6);
    }
    for (int d = 1; d <= mesh::NUMBER_U; ++d) EXPECT_EQ(UP_G2(d, 1), UP_G3(d, 1));
    for (int d = 1; d <= mesh::NUMBER_P; ++d) ASSERT_EQ(PP_G(d, 1), 0.0) << d;

    // So does each optimal initial condition in its restart file.
    for (const char* name : {"svd_field01_time001_save_RSV0001.dat", "svd_field01_time003_save_RSV0001.dat"}) {
        UP_G3.fill(0.0);
        int status = 0;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(saveload::LOAD_NEW(name, 1, 1.0, true, false, status)) << name;
        testing::internal::GetCapturedStdout();
        const Fit f = fit_field(UP_G3, VP_G3, WP_IMAG_G3);
        EXPECT_NEAR(std::fabs(f.amplitude), 1.0, 1e-7) << name;
        EXPECT_LT(f.u_error, 1e-6) << name;
    }
    floquet_test::reset_perturbation_state();
}

} // namespace
