// The Arnoldi driver with the real time stepping as its operator: the Stokes
// mode of a channel at rest, u = sin(pi y) with spanwise wavenumber 1, whose
// multiplier over a block of steps follows exactly from the time scheme.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/cmd_pert.hpp"
#include "floquet/floquet_support.hpp"
#include "mesh/geometry.hpp"
#include "output/saveload.hpp"
#include "stability/arnoldi_stab.hpp"
#include "step2d/step2d_support.hpp"

namespace {

using namespace arnoldi_stab;
using Field = core::Array<double, 2>;

constexpr double PI = 3.141592653589793;
constexpr int BLOCK = 100;

// 0 <= y <= 1 with walls, periodic in x over length 2, 2x2 elements, N = 9.
std::string channel_cfg() {
    return "gvar_n 9\ngvar_rkv 10\ngvar_dt 0.01\n"
           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n";
}

struct ChannelRun {
    explicit ChannelRun(int order) : c(step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}), channel_cfg()) {
        floquet_test::reset_perturbation_state();
        parameters::ORDER_VELOCITY = order;
        parameters::ORDER_PRESSURE = order - 1;
        parameters::DT = 0.01;
        floquet::set_noise_seed(7);
        floquet_test::run(cmd_interface::command_pert, "pert 1.0");
        c.init();
        parameters::ISFIRSTCALL = true;
    }
    ~ChannelRun() { floquet_test::reset_perturbation_state(); }
    // One block of steps as LSA runs it after each call.
    void block() {
        parameters::ORDER_RAMP_UP = true;
        parameters::KEEP_STEPPING = true;
        c.step(BLOCK);
    }
    // Calls and blocks until the field is finished; the output of all calls.
    std::string to_end(const std::string& prefix) {
        std::string out;
        for (int call = 1; call <= 60; ++call) {
            testing::internal::CaptureStdout();
            const bool done = ARNOLDI_STEP(-10, 1, 6, prefix, parameters::ISFIRSTCALL);
            out += testing::internal::GetCapturedStdout();
            if (done) return out;
            block();
        }
        ADD_FAILURE() << "no convergence";
        return out;
    }
    step2d_test::Case c;
};

// Largest deviation of column 1 of the u part from a multiple of sin(pi y),
// relative to its largest value, and the largest |v| and |w| relative to it.
struct ModeShape {
    double u_error = 0.0, v_max = 0.0, w_max = 0.0;
};
ModeShape shape_of_field() {
    ModeShape s;
    double umax = 0.0, scale = 0.0, weight = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            const double u = floquet::UP_G3(mesh::GLOBAL_NUMBER_U(j, e), 1);
            const double shape = std::sin(PI * mesh::LOCAL_Y(m));
            umax = std::max(umax, std::fabs(u));
            scale += u * shape;
            weight += shape * shape;
        }
    scale /= weight;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            const double u = floquet::UP_G3(mesh::GLOBAL_NUMBER_U(j, e), 1);
            s.u_error = std::max(s.u_error, std::fabs(u - scale * std::sin(PI * mesh::LOCAL_Y(m))) / umax);
            s.v_max = std::max(s.v_max, std::fabs(floquet::VP_G3(mesh::GLOBAL_NUMBER_V(j, e), 1)) / umax);
            s.w_max = std::max(s.w_max, std::fabs(floquet::WP_IMAG_G3(mesh::GLOBAL_NUMBER_W(j, e), 1)) / umax);
        }
    return s;
}

// The multiplier of the mode over one block of steps of the time scheme:
// each block restarts from the new vector alone, so its first steps take
// orders 1, 2, ... up to ORDER, each with its own coefficients (backward
// differences with the implicit decay rate nu (pi^2 + 1)).
double scheme_multiplier(int order) {
    const double lambda = 0.1 * (PI * PI + 1.0), dt = 0.01;
    const double gamma[] = {0.0, 1.0, 1.5, 11.0 / 6.0};
    const double alpha[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, -0.5, 0}, {3, -1.5, 1.0 / 3.0}};
    std::vector<double> u = {1.0};
    for (int n = 0; n < BLOCK; ++n) {
        const int j = std::min(order, n + 1);
        double sum = 0.0;
        for (int l = 0; l < j; ++l) sum += alpha[j][l] * u[static_cast<size_t>(n - l)];
        u.push_back(sum / (gamma[j] + dt * lambda));
    }
    return u.back();
}

TEST(ChannelModes, MultiplierOfTheStokesModeAtFirstAndThirdOrder) {
    // First order: (1 + dt nu (pi^2 + 1))^-100; third order: the scheme's
    // recurrence with its first-order start, within 1e-4 of exp(lambda T)
    // (a start that stays short of its step length misses that by 1e-2).
    for (int order : {1, 3}) {
        SCOPED_TRACE(order);
        const double multiplier = scheme_multiplier(order);
        ChannelRun run(order);
        const std::string out = run.to_end("lsa_");
        EXPECT_NEAR(D(1, 1), multiplier, 1e-8 * multiplier);
        if (order == 3) { EXPECT_NEAR(D(1, 1), std::exp(-0.1 * (PI * PI + 1.0)), 1e-4 * multiplier); }
        EXPECT_EQ(D(1, 2), 0.0);
        EXPECT_TRUE(parameters::ISFLOQFIELDFINISHED(1));
        if (order == 1) {
            EXPECT_NE(out.find("     Eigenvalue 1 = 0.33922371 + i0.0, magnitude = 0.33922371.\n"), std::string::npos)
                << out;
        }

        // The field holds the mode, and so does its restart file.
        const ModeShape s = shape_of_field();
        EXPECT_LT(s.u_error, 1e-6);
        EXPECT_LT(s.v_max, 1e-6);
        EXPECT_LT(s.w_max, 1e-6);
        floquet::UP_G3.fill(0.0);
        int status = 0;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(saveload::LOAD_NEW("lsa_field01_save_eig0001.dat", 1, 1.0, true, false, status));
        testing::internal::GetCapturedStdout();
        const ModeShape loaded = shape_of_field();
        EXPECT_LT(loaded.u_error, 1e-6);
    }
}

TEST(ChannelModes, BlockAfterTheHandOffDependsOnTheVectorAlone) {
    // The same first call, once with other values in the older levels and
    // the pressure: the block of steps that follows gives the same field.
    ChannelRun run(3);
    using namespace floquet;
    Field* const kept[] = {&UP_G3, &VP_G3, &WP_IMAG_G3, &UP_G2, &UP_G1, &UP_G0, &VP_G2, &VP_G1,
                           &VP_G0, &WP_IMAG_G2, &WP_IMAG_G1, &WP_IMAG_G0, &PP_G};
    constexpr int n = sizeof kept / sizeof kept[0];
    Field start[n];
    for (int i = 0; i < n; ++i) start[i].copy_from(*kept[i]);
    const double t0 = parameters::TIME;
    auto call_and_block = [&](bool garble, const std::string& prefix) {
        for (int i = 0; i < n; ++i) {
            kept[i]->copy_from(start[i]);
            if (garble && i >= 3)
                for (long k = 1; k <= kept[i]->size(); ++k) kept[i]->view()(k) = std::sin(3.0 * k + i);
        }
        parameters::TIME = t0;
        parameters::ISFIRSTCALL = true;
        testing::internal::CaptureStdout();
        ARNOLDI_STEP(-10, 1, 6, prefix, parameters::ISFIRSTCALL);
        testing::internal::GetCapturedStdout();
        run.block();
        Field result;
        result.copy_from(UP_G3);
        return result;
    };
    const Field clean = call_and_block(false, "a_");
    const Field garbled = call_and_block(true, "b_");
    for (int d = 1; d <= mesh::NUMBER_U; ++d) ASSERT_EQ(garbled(d, 1), clean(d, 1)) << d;
}

} // namespace
