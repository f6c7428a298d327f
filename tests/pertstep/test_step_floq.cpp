// One time step of perturbation fields through the 2D step loop: an exact
// decaying mode with the scheme's order in time, the projection of the
// pressure stage, the adjoint of the whole step (with the Coriolis terms of
// a rotating frame), and fields that do not depend on one another nor on
// the threads that step them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "core/flow_model_state.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "pertstep/pertstep_support.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using namespace pertstep_test;
using core::Array;
constexpr double PI = 3.14159265358979323846;

class PertStep : public testing::Test {
protected:
    void TearDown() override { reset_switches(); }
};

// [0,1] x [-1,1], periodic in x (tags 2, 4), no-slip walls (tag 1).
std::string channel_mesh(int nx, int ny) { return rect_mesh(nx, ny, 0.0, 1.0, -1.0, 1.0, 1, 2, 1, 4); }
const std::string kChannel = "gvar_rkv 20.0\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
                             "btag 2 p 4\nbtag 4 p 4\ngvar_init_field '1-y*y' 0.0 0.0 0.0\n";

using Levels = Array<double, 2>* const[4];

// Every level of every field: u' = f_u, v' = f_v, w' (imaginary) = f_w.
void set_fields(const Fn& fu, const Fn& fv, const Fn& fw) {
    using namespace floquet;
    for (int k = 1; k <= parameters::NPERT; ++k) {
        fill_levels({&UP_G0, &UP_G1, &UP_G2, &UP_G3}, k, 'u', fu);
        fill_levels({&VP_G0, &VP_G1, &VP_G2, &VP_G3}, k, 'v', fv);
        fill_levels({&WP_IMAG_G0, &WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3}, k, 'w', fw);
    }
}

Fn zero_fn() {
    return [](double, double) { return 0.0; };
}

// ---- an exact mode ---------------------------------------------------------------------------

// About Poiseuille flow U = 1 - y^2, the streamwise velocity
// u' = cos(pi y / 2) exp(i k z) is neither advected nor produced; it decays
// at the viscous rate (k^2 + pi^2/4) / RKV.  The multiplier over an interval
// after the start-up has settled matches exp(-rate T), the error falling with
// the third power of DT.
TEST_F(PertStep, ChannelModeDecaysAtItsViscousRateWithThirdOrderInTime) {
    const std::vector<double> ks = {0.5, 1.5};
    const double T = 1.0;
    const double dts[] = {0.04, 0.02, 0.01};
    std::vector<std::vector<double>> errors(ks.size());
    for (double dt : dts) {
        start_case(channel_mesh(1, 4), "gvar_n 8\ngvar_dt " + std::to_string(dt) + "\n" + kChannel, ks);
        parameters::FREEZE_BASE = true;
        set_fields([](double, double y) { return std::cos(0.5 * PI * y); }, zero_fn(), zero_fn());
        steps(40);
        std::vector<double> before;
        for (int k = 1; k <= 2; ++k) before.push_back(floquet::CALC_FLOQ_NORM(k));
        steps(static_cast<int>(std::lround(T / dt)));
        for (int k = 1; k <= 2; ++k) {
            const double kk = ks[static_cast<size_t>(k - 1)];
            const double exact = std::exp(-(kk * kk + 0.25 * PI * PI) * T / 20.0);
            errors[static_cast<size_t>(k - 1)].push_back(
                std::fabs(floquet::CALC_FLOQ_NORM(k) / before[static_cast<size_t>(k - 1)] - exact));
            // v' and w' stay at rest.
            double rest = 0.0;
            for (int d = 1; d <= mesh::NUMBER_V; ++d) rest = std::max(rest, std::fabs(floquet::VP_G3(d, k)));
            for (int d = 1; d <= mesh::NUMBER_W; ++d) rest = std::max(rest, std::fabs(floquet::WP_IMAG_G3(d, k)));
            EXPECT_LT(rest, 1e-10);
        }
    }
    for (size_t f = 0; f < ks.size(); ++f) {
        SCOPED_TRACE("k = " + std::to_string(ks[f]));
        const auto& e = errors[f];
        EXPECT_LT(e[2], 1e-7) << e[0] << " " << e[1] << " " << e[2];
        EXPECT_GT(e[0] / e[1], 6.0) << e[0] << " " << e[1];
        EXPECT_GT(e[1] / e[2], 6.0) << e[1] << " " << e[2];
    }
}

// ---- the pressure stage ---------------------------------------------------------------------

// WE-weighted L2 norm of du/dx + dv/dy + i k w (w imaginary: the real value
// du/dx + dv/dy - k w) of column k of the newest level.
double divergence_norm(int k, double wavenumber) {
    using namespace mesh;
    const int n = NPEREL;
    std::vector<double> u(static_cast<size_t>(n)), v(u), dudx(u), dudy(u), dvdx(u), dvdy(u);
    double s = 0.0;
    for (int e = 1; e <= NELEM; ++e) {
        for (int j = 1; j <= n; ++j) {
            u[static_cast<size_t>(j - 1)] = floquet::UP_G3(GLOBAL_NUMBER_U(j, e), k);
            v[static_cast<size_t>(j - 1)] = floquet::VP_G3(GLOBAL_NUMBER_V(j, e), k);
        }
        spatial_derivs::gradient_real(e, u, dudx, dudy);
        spatial_derivs::gradient_real(e, v, dvdx, dvdy);
        for (int j = 1; j <= n; ++j) {
            const long m = static_cast<long>(e - 1) * n + j;
            const double d = dudx[static_cast<size_t>(j - 1)] + dvdy[static_cast<size_t>(j - 1)] -
                             wavenumber * floquet::WP_IMAG_G3(GLOBAL_NUMBER_W(j, e), k);
            s += element::WE(m) * d * d;
        }
    }
    return std::sqrt(s);
}

// An x-periodic box with symmetry sides at y = 0 and pi; a smooth field of
// wavenumber 0.6 that is not solenoidal, v odd and u, w even about the
// sides.  With the advection and viscous substeps off and a first-order
// start, the new level is the projected field: its divergence falls by at
// least 1e4 at N = 10 and further as N grows.
TEST_F(PertStep, PressureStageRemovesTheDivergence) {
    const double k = 0.6;
    const Fn fu = [](double x, double y) { return std::cos(x) * std::cos(2 * y) + 0.3 * std::sin(x) * std::cos(y); };
    const Fn fv = [](double x, double y) { return std::sin(x) * std::sin(y) + 0.2 * std::cos(2 * x) * std::sin(2 * y); };
    const Fn fw = [](double x, double y) { return std::cos(x + 0.3) * std::cos(y); };
    double previous = 0.0;
    for (const int n : {10, 12}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        start_case(rect_mesh(3, 2, 0.0, 2 * PI, 0.0, PI, 1, 2, 1, 4),
                   "gvar_n " + std::to_string(n) +
                       "\ngvar_dt 0.01\nbtag 1 vel 5\nbtag 2 vel 4\nbtag 4 vel 4\nbtag 2 p 4\nbtag 4 p 4\n",
                   {k});
        ASSERT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
        parameters::FREEZE_BASE = true;
        parameters::DO_ADVECTION = false;
        parameters::DO_DIFFUSION = false;
        set_fields(fu, fv, fw);
        const double before = divergence_norm(1, k);
        steps(1);  // order 1: the history is the field itself
        const double after = divergence_norm(1, k);
        EXPECT_GT(before, 0.5);
        EXPECT_LT(after, 1e-4 * before) << before << " -> " << after;
        if (n == 12) { EXPECT_LT(after, previous); }
        previous = after;
        // The solenoidal part is kept: u' changes by a gradient, not by its
        // whole size.
        double biggest = 0.0;
        for (int d = 1; d <= mesh::NUMBER_U; ++d) biggest = std::max(biggest, std::fabs(floquet::UP_G3(d, 1)));
        EXPECT_GT(biggest, 0.3);
    }
}

// ---- the adjoint of the step ------------------------------------------------------------------

// For the forward step operator L and the adjoint step L*, the pairing of
// L^n a with b equals that of a with L*^n b up to the discretisation error,
// about a frozen shear flow whose production terms differ between the two
// directions; the Coriolis terms of a rotating frame, being skew, change
// sign in the adjoint.  A sign or transposition slip leaves a mismatch of
// the size of the pairing.
TEST_F(PertStep, AdjointStepsPairWithForwardSteps) {
    struct Case {
        const char* name;
        double omega;
    };
    const Case cases[] = {{"lab frame", 0.0}, {"rotating frame", 0.7}};
    // Solenoidal fields of wavenumber 1 vanishing on the walls: a stream
    // function part and a part whose in-plane divergence w balances.
    const double k = 1.0;
    const Fn au = [](double x, double y) {
        return std::sin(2 * PI * x) * 4 * y * (y * y - 1) + std::sin(2 * PI * x) * (1 - y * y);
    };
    const Fn av = [](double x, double y) { return -2 * PI * std::cos(2 * PI * x) * (1 - y * y) * (1 - y * y); };
    const Fn aw = [k](double x, double y) { return 2 * PI * std::cos(2 * PI * x) * (1 - y * y) / k; };
    const Fn bu = [](double x, double y) {
        return std::cos(2 * PI * x) * 4 * y * (y * y - 1) + std::cos(2 * PI * x) * (1 - y * y) * y;
    };
    const Fn bv = [](double x, double y) { return 2 * PI * std::sin(2 * PI * x) * (1 - y * y) * (1 - y * y); };
    const Fn bw = [k](double x, double y) { return -2 * PI * std::sin(2 * PI * x) * (1 - y * y) * y / k; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int nsteps = 40;
        auto run = [&](bool forward, const Fn& fu, const Fn& fv, const Fn& fw) {
            start_case(channel_mesh(2, 4), "gvar_n 8\ngvar_dt 0.0125\ngvar_rkv 5.0\nbtag 1 vel 1 0.0 0.0\n"
                                           "btag 2 vel 4\nbtag 4 vel 4\nbtag 2 p 4\nbtag 4 p 4\n"
                                           "gvar_init_field '2*(1-y*y)' 0.0 0.0 0.0\n",
                       {k}, false, [&] {
                           if (c.omega != 0.0) {
                               parameters::ROTATE_ACTIVE = true;
                               parameters::ROTATE_OMEGA = c.omega;
                               parameters::ROTATE_X0 = 0.5;
                               parameters::ROTATE_Y0 = 0.0;
                           }
                       });
            parameters::FREEZE_BASE = true;
            set_fields(fu, fv, fw);
            steps(nsteps, forward);
        };
        auto pairing = [](const Fn& fu, const Fn& fv, const Fn& fw) {
            Array<double, 2> u(mesh::NUMBER_U, 1), v(mesh::NUMBER_V, 1), w(mesh::NUMBER_W, 1);
            fill_column(u, 1, 'u', fu);
            fill_column(v, 1, 'v', fv);
            fill_column(w, 1, 'w', fw);
            return inner(floquet::UP_G3, 1, u, 1, 'u') + inner(floquet::VP_G3, 1, v, 1, 'v') +
                   inner(floquet::WP_IMAG_G3, 1, w, 1, 'w');
        };
        run(true, au, av, aw);
        const double forward = pairing(bu, bv, bw);
        run(false, bu, bv, bw);
        const double adjoint = pairing(au, av, aw);
        // The pairing of the fields themselves, for scale.
        EXPECT_GT(std::fabs(forward), 0.05);
        EXPECT_NEAR(forward, adjoint, 2e-3 * std::fabs(forward)) << forward << " " << adjoint;
    }
}

// ---- fields and threads ---------------------------------------------------------------------------

// A channel about a frozen Poiseuille flow with a buoyant scalar: every
// stage of the step runs, the scalar substep included.
const std::string kScalarChannel = kChannel + "gvar_n 6\ngvar_dt 0.01\ngvar_scalar_diff 0.5\n"
                                              "gvar_init_scalar_field 'y'\nbtag 1 s 1 0.0\nbtag 2 s 4\n"
                                              "btag 4 s 4\n";

void buoyant() {
    parameters::BOUSS_ACTIVE = true;
    cmd_interface::BOUSS_SIGN = -1.0;
    cmd_interface::BOUSS_FN_NUM = 2.0;
}

std::vector<double> snapshot(int k) {
    using namespace floquet;
    std::vector<double> s;
    for (const auto* a : {&UP_G3, &VP_G3, &WP_IMAG_G3, &PP_G, &SP_G3, &UP_G2, &SP_G2})
        for (long d = 1; d <= a->extent(1); ++d) s.push_back((*a)(d, k));
    return s;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// With a fixed seed, a team of four threads gives every field the same bits
// as one thread, after 50 steps.
TEST_F(PertStep, OneAndFourThreadsGiveTheSameBits) {
    const std::vector<double> ks = {0.5, 1.0, 1.5, 2.0};
    std::vector<std::vector<double>> one;
    for (const int threads : {1, 4}) {
        start_case(channel_mesh(2, 3), kScalarChannel, ks, false, {}, 777);
        buoyant();
        parameters::FREEZE_BASE = true;
        parameters::NUM_THREADS = threads;
        steps(50);
        for (int k = 1; k <= 4; ++k) {
            if (threads == 1) {
                one.push_back(snapshot(k));
                continue;
            }
            EXPECT_TRUE(same_bits(snapshot(k), one[static_cast<size_t>(k - 1)])) << "field " << k;
        }
    }
    // The fields have moved away from their start and differ from each other.
    EXPECT_FALSE(same_bits(one[0], one[1]));
}

// Two fields stepped together equal each field stepped alone, bit for bit.
TEST_F(PertStep, FieldsInOneRunEqualOneFieldPerRun) {
    const Fn fu = [](double x, double y) { return std::sin(2 * PI * x) * (1 - y * y); };
    const Fn fv = [](double x, double y) { return std::cos(2 * PI * x) * (1 - y * y) * (1 - y * y); };
    const Fn fw = [](double x, double y) { return std::sin(2 * PI * x + 1) * (1 - y * y) * y; };
    auto run = [&](const std::vector<double>& ks) {
        start_case(channel_mesh(2, 3), kScalarChannel, ks);
        buoyant();
        parameters::FREEZE_BASE = true;
        // Two fields on four threads take the team one after the other, as a
        // field alone does: the same element loops and solves on the same team.
        parameters::NUM_THREADS = 4;
        set_fields(fu, fv, fw);
        for (int k = 1; k <= parameters::NPERT; ++k)
            fill_levels({&floquet::SP_G0, &floquet::SP_G1, &floquet::SP_G2, &floquet::SP_G3}, k, 's',
                        [](double x, double y) { return std::cos(2 * PI * x) * (1 - y * y); });
        steps(20);
        std::vector<std::vector<double>> out;
        for (int k = 1; k <= parameters::NPERT; ++k) out.push_back(snapshot(k));
        return out;
    };
    const auto together = run({0.5, 1.5});
    const auto first = run({0.5});
    const auto second = run({1.5});
    EXPECT_TRUE(same_bits(together[0], first[0]));
    EXPECT_TRUE(same_bits(together[1], second[0]));
    EXPECT_FALSE(same_bits(together[0], together[1]));
}

} // namespace

namespace {

using namespace pertstep_test;

// ---- the rotating frame ----------------------------------------------------------------------

// A uniform perturbation at rest relative to a frozen base that turns with
// the ROTATE frame feels the Coriolis acceleration -2 Omega x u' alone: with
// the pressure and viscous substeps off, one start-up step (order 1, whose
// step weight is DT) moves every free dof, the periodic ones once, by that
// much.  An adjoint step moves it the other way.
TEST(PertStepFrame, CoriolisAccelerationOfTheRotatingFrame) {
    const double omega = 0.7, u0 = 0.3, v0 = -0.2;
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "adjoint");
        start_case(rect_mesh(2, 3, 0.0, 1.0, -1.0, 1.0, 1, 2, 1, 4),
                   "gvar_n 5\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\nbtag 2 p 4\n"
                   "btag 4 p 4\n",
                   {1.0}, false, [omega] {
                       parameters::ROTATE_ACTIVE = true;
                       parameters::ROTATE_OMEGA = omega;
                       parameters::ROTATE_X0 = 0.5;
                       parameters::ROTATE_Y0 = 0.25;
                   });
        using namespace floquet;
        for (int d = 1; d <= mesh::NUMBER_U; ++d) ti_vect::U_G3(d) = ROTATE_U(d);
        for (int d = 1; d <= mesh::NUMBER_V; ++d) ti_vect::V_G3(d) = ROTATE_V(d);
        parameters::FREEZE_BASE = true;
        parameters::DO_PRESSURE = false;
        parameters::DO_DIFFUSION = false;
        set_fields([u0](double, double) { return u0; }, [v0](double, double) { return v0; }, zero_fn());
        steps(1, forward);
        const double step = parameters::DT;
        const double sign = forward ? 1.0 : -1.0;
        double eu = 0.0, ev = 0.0;
        for (int d = 1; d <= mesh::NUMBER_U; ++d)
            if (d <= mesh::NMH_U || d > mesh::NBNDRY_U)
                eu = std::max(eu, std::fabs(UP_G3(d, 1) - (u0 + sign * step * 2 * omega * v0)));
        for (int d = 1; d <= mesh::NUMBER_V; ++d)
            if (d <= mesh::NMH_V || d > mesh::NBNDRY_V)
                ev = std::max(ev, std::fabs(VP_G3(d, 1) - (v0 - sign * step * 2 * omega * u0)));
        EXPECT_LT(eu, 1e-14);
        EXPECT_LT(ev, 1e-14);
        reset_switches();
    }
}

// ---- progress line, monitor columns and history handles ----------------------------------------

// Parses the 25-character number fields of a monitor line.
std::vector<double> fields_of(const std::string& line) {
    std::vector<double> v;
    for (size_t p = 0; p + 25 <= line.size(); p += 25) v.push_back(std::stod(line.substr(p, 25)));
    return v;
}

TEST(PertStepOutput, ProgressLineMonitorColumnsAndRotatedHandles) {
    start_case(rect_mesh(2, 3, 0.0, 1.0, -1.0, 1.0, 1, 2, 1, 4),
               "gvar_n 5\ngvar_dt 0.01\ngvar_rkv 20.0\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
               "btag 2 p 4\nbtag 4 p 4\ngvar_init_field '1-y*y' 0.0 0.0 0.0\ngvar_scalar_diff 0.5\n"
               "btag 1 s 1 0.0\nbtag 2 s 4\nbtag 4 s 4\n",
               {0.5, 1.5});
    parameters::FREEZE_BASE = true;
    cfgtest::WorkDir dir;
    parameters::NUM_MONITORS = 1;
    time_int::MONITOR_FILENAME[1] = "mon.dat";
    time_int::MONITOR_ELEM(1) = 3;
    time_int::MONITOR_NODE(1) = 7;
    testing::internal::CaptureStdout();
    time_int::OPEN_MONITOR(1);
    testing::internal::GetCapturedStdout();

    using namespace floquet;
    const double* before_g3 = UP_G3.data();
    const double* before_sp = SP_G3.data();
    const std::string out = steps(2);
    // Each step moved the handles back by one level, the storage with them.
    EXPECT_EQ(UP_G1.data(), before_g3);
    EXPECT_EQ(SP_G1.data(), before_sp);
    EXPECT_NE(out.find("+  2: t = 0.0200000000 - max change (base vel / scalar; pert vel / scalar): 0.0 / 0.0; "),
              std::string::npos)
        << out;
    time_int::CLOSE_MONITOR_FILES();

    std::ifstream in("mon.dat");
    std::string header, line, last;
    std::getline(in, header);
    int lines = 0;
    while (std::getline(in, line)) {
        last = line;
        ++lines;
    }
    EXPECT_EQ(lines, 2);
    EXPECT_NE(header.find("u_k02"), std::string::npos) << header;
    // t, u, v, p, s, then u, v, w, p of each field.
    const auto values = fields_of(last);
    ASSERT_EQ(values.size(), 5u + 2 * 4);
    const int du = time_int::MONITOR_GLOBAL_NODE_U(1), dv = time_int::MONITOR_GLOBAL_NODE_V(1),
              dw = time_int::MONITOR_GLOBAL_NODE_W(1), dp = time_int::MONITOR_GLOBAL_NODE_P(1);
    for (int k = 1; k <= 2; ++k) {
        const size_t c = 5 + 4 * static_cast<size_t>(k - 1);
        EXPECT_NEAR(values[c], UP_G3(du, k), 1e-15 * (1 + std::fabs(UP_G3(du, k))));
        EXPECT_NEAR(values[c + 1], VP_G3(dv, k), 1e-15 * (1 + std::fabs(VP_G3(dv, k))));
        EXPECT_NEAR(values[c + 2], WP_IMAG_G3(dw, k), 1e-15 * (1 + std::fabs(WP_IMAG_G3(dw, k))));
        EXPECT_NEAR(values[c + 3], PP_G(dp, k), 1e-15 * (1 + std::fabs(PP_G(dp, k))));
    }
    EXPECT_NE(UP_G3(du, 1), UP_G3(du, 2));
    parameters::NUM_MONITORS = 0;
    reset_switches();
}

} // namespace

namespace {

// A perturbation field that breaks down stops the run at its report, as a
// base flow that breaks down does; the frozen base alone would go on.
TEST(PertStepDivergence, ANonFiniteFieldStopsTheRun) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    pertstep_test::start_case(pertstep_test::rect_mesh(2, 3, 0.0, 1.0, -1.0, 1.0, 1, 2, 1, 4),
                              "gvar_n 5\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
                              "btag 2 p 4\nbtag 4 p 4\ngvar_init_field '1-y*y' 0.0 0.0 0.0\n",
                              {0.5, 1.0});
    parameters::FREEZE_BASE = true;
    pertstep_test::steps(2);  // clean fields: the run goes on
    floquet::UP_G3(mesh::NBNDRY_U + 3, 2) = std::nan("");
    // The stop writes the last finite flow into the working folder: a
    // folder of the test's own, which the child removes first (it ends
    // without unwinding), so that nothing is written anywhere.
    cfgtest::WorkDir work;
    EXPECT_EXIT(
        {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::current_path(), ec);
            pertstep_test::steps(2);
        },
        testing::ExitedWithCode(1), "");
    pertstep_test::reset_switches();
}

} // namespace

namespace {

// An axisymmetric box with the axis at r = 0 and a symmetry side at x = 0,
// every substep but the explicit sum switched off: the radius weighting of
// the provisional field is undone off the axis, and on the axis u is zero,
// v keeps its value for m = 1 and is zero for any other m.
TEST(PertStepAxis, AxisValuesFollowTheAzimuthalWavenumber) {
    using namespace pertstep_test;
    start_case(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 3, 2, 1, 4),
               "gvar_n 5\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 4 vel 5\n", {1.0, 2.0}, true);
    ASSERT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
    parameters::FREEZE_BASE = true;
    parameters::DO_ADVECTION = parameters::DO_PRESSURE = parameters::DO_DIFFUSION = false;
    const Fn fu = [](double x, double) { return 1.0 + x; };
    const Fn fv = [](double, double y) { return 0.5 + y; };
    const Fn fw = [](double x, double y) { return x * y - 2.0; };
    for (int k = 1; k <= 2; ++k) {
        fill_levels({&floquet::UP_G0, &floquet::UP_G1, &floquet::UP_G2, &floquet::UP_G3}, k, 'u', fu);
        fill_levels({&floquet::VP_G0, &floquet::VP_G1, &floquet::VP_G2, &floquet::VP_G3}, k, 'v', fv);
        fill_levels({&floquet::WP_IMAG_G0, &floquet::WP_IMAG_G1, &floquet::WP_IMAG_G2, &floquet::WP_IMAG_G3}, k, 'w',
                    fw);
    }
    steps(1);
    using namespace floquet;
    int axis_u = 0, axis_v = 0;
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE("m = " + std::to_string(k));
        for (int d = 1; d <= mesh::NUMBER_U; ++d) {
            const Point p = dof_position('u', d);
            if (element::RADIAL_MASK_U(d)) {
                EXPECT_EQ(UP_G3(d, k), 0.0);
                axis_u += k == 1;
            } else if (d > mesh::NBNDRY_U) {
                EXPECT_NEAR(UP_G3(d, k), fu(p.x, p.y), 1e-14);
            }
        }
        for (int d = 1; d <= mesh::NUMBER_V; ++d) {
            const Point p = dof_position('v', d);
            if (element::RADIAL_MASK_V(d)) {
                // The corner on the symmetry side is corrected first, then
                // given back its value for m = 1; the wall's corner is a
                // Dirichlet dof.
                const bool wall = d > mesh::NMH_V && d <= mesh::NBNDRY_V;
                EXPECT_NEAR(VP_G3(d, k), k == 1 && !wall ? fv(p.x, p.y) : 0.0, 1e-14) << p.x;
                axis_v += k == 1;
            } else if (d > mesh::NBNDRY_V) {
                EXPECT_NEAR(VP_G3(d, k), fv(p.x, p.y), 1e-14);
            }
        }
        for (int d = mesh::NBNDRY_W + 1; d <= mesh::NUMBER_W; ++d) {
            const Point p = dof_position('w', d);
            EXPECT_NEAR(WP_IMAG_G3(d, k), fw(p.x, p.y), 1e-14);
        }
    }
    EXPECT_GT(axis_u, 2);
    EXPECT_GT(axis_v, 2);
    reset_switches();
}

} // namespace
