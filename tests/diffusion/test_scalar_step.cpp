// The scalar's step as the 2D step takes it (the time scheme's rotation,
// estimate, boundary values of the new level and time, then the scalar
// task): order of accuracy in time on a decaying sine mode, and the level
// handling and boundary values of one step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "diffusion/diffusion_support.hpp"
#include "mesh/bmaps.hpp"
#include "timeint/ti_step_scalar.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_vect.hpp"

using namespace diffusion_test;

namespace {

constexpr double kPi = 3.141592653589793;

void fill(core::Array<double, 1>& level, const Fn& f) {
    const auto v = sample(mesh::GLOBAL_NUMBER_S, mesh::NUMBER_S, f);
    for (int i = 1; i <= mesh::NUMBER_S; ++i) level(i) = v[i - 1];
}

std::vector<double> copy(const core::Array<double, 1>& a) { return {a.begin(), a.end()}; }

// One step of the scalar with the velocity U, V at the full order
// ORDER_SCALAR: the scheme moves the levels back, forms the estimate and the
// new level's boundary values at the new TIME (the estimate's Dirichlet
// block taking them too), and the task advects the estimate and solves.
void scalar_step(core::View1<const double> U, core::View1<const double> V) {
    static core::Array<double, 1> estimate;
    if (estimate.size() != mesh::NUMBER_S) {
        estimate.deallocate();
        estimate.allocate(mesh::NUMBER_S);
    }
    parameters::SCALAR_HISTORY_LEVELS = 3;
    ti_step::SchemeEntry e{&ti_step::BASE_FIELD('s'), true, true, true, estimate.view()};
    e.BOUNDARY_IN_NEW_LEVEL = true;
    const ti_step::SchemeOrders orders = ti_step::SCHEME_STEP(true, {}, {&e, 1});
    ti_step::DO_TIME_STEP_SCALAR_BASE_2D(U, V, estimate.view(), {}, orders.SCALAR);
}

} // namespace

// Pure diffusion of sin(pi x) between two zero Dirichlet sides decays as
// exp(-pi^2 D t); halving DT divides the error at t = 0.1 by about 2^J at
// order J.
TEST(ScalarStep, DiffusionDecayConvergesAtTheSchemeOrder) {
    const double D = 0.5;
    const double T_END = 0.1;
    for (int J = 1; J <= 3; ++J) {
        std::vector<double> err;
        for (double dt : {0.01, 0.005, 0.0025}) {
            start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 2, 1, 2, 1),
                     "gvar_n 10\ngvar_dt " + std::to_string(dt) + "\ngvar_scalar_diff 0.5\nbtag 1 s 1 0.0\n");
            parameters::ORDER_SCALAR = J;
            init_case();
            parameters::TIME = 0.0;
            const auto mode = [D](double t) {
                return [D, t](double x, double) { return std::exp(-kPi * kPi * D * t) * std::sin(kPi * x); };
            };
            fill(ti_vect::S_G3, mode(0.0));
            fill(ti_vect::S_G2, mode(-dt));
            fill(ti_vect::S_G1, mode(-2.0 * dt));
            std::vector<double> u(static_cast<size_t>(mesh::NUMBER_U), 0.0);
            std::vector<double> v(static_cast<size_t>(mesh::NUMBER_V), 0.0);
            const int steps = static_cast<int>(std::lround(T_END / dt));
            for (int s = 0; s < steps; ++s)
                scalar_step(core::View1<const double>(u.data(), mesh::NUMBER_U),
                            core::View1<const double>(v.data(), mesh::NUMBER_V));
            err.push_back(max_error(mesh::GLOBAL_NUMBER_S, copy(ti_vect::S_G3), mode(parameters::TIME)));
            parameters::ORDER_SCALAR = 3;
            parameters::TIME = 0.0;
        }
        SCOPED_TRACE(J);
        const double expected = std::pow(2.0, J);
        for (int k = 0; k < 2; ++k) {
            EXPECT_GT(err[k] / err[k + 1], 0.8 * expected) << err[k] << " " << err[k + 1];
            EXPECT_LT(err[k] / err[k + 1], 1.25 * expected) << err[k] << " " << err[k + 1];
        }
    }
}

// One step: the handles move down a level with their values, the new level
// takes the previous static Dirichlet values and the transient ones at
// TIME + DT, TIME moves to TIME + DT, TIME_SCALAR grows, and at order 1 the
// step solves with the newest level plus DT times the advection term of that
// level with the new level's Dirichlet values (the estimate's), its
// prescribed gradients (top and bottom) at the new level's time.
TEST(ScalarStep, OneStep) {
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 3, 2, 3, 1),
             "gvar_n 5\ngvar_dt 0.01\nbtag 1 s 1 0.5\nbtag 2 s 1 'x+t'\nbtag 3 s 2 '5*t'\n");
    parameters::ORDER_SCALAR = 1;
    init_case();
    parameters::ORDER_SCALAR = 3;
    parameters::TIME = 0.4;
    ASSERT_GT(parameters::NUM_TRANSIENT_DIRICHLET_S, 0);
    ASSERT_GT(parameters::NUM_STATIC_DIRICHLET_S, 0);
    using namespace ti_vect;
    fill(S_G3, [](double x, double y) { return 1.0 + x * y; });
    fill(S_G2, [](double x, double y) { return 2.0 + x - y; });
    fill(S_G1, [](double x, double) { return 3.0 * x * x; });
    fill(S_G0, [](double x, double) { return -4.0 + x; });
    // The newest level's static Dirichlet values differ from the expression.
    for (int I = 1; I <= parameters::NUM_STATIC_DIRICHLET_S; ++I) S_G3(mesh::STATIC_S_DIRICHLET_INDICES(I)) = 0.125;
    const double* p3 = S_G3.data();
    const double* p2 = S_G2.data();
    const double* p1 = S_G1.data();
    const double* p0 = S_G0.data();
    const auto v3 = copy(S_G3), v2 = copy(S_G2), v1 = copy(S_G1);
    const auto u = sample(mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U, [](double, double y) { return 1.0 + y; });
    const auto v = sample(mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V, [](double x, double) { return -0.5 * x; });
    const core::View1<const double> uv(u.data(), mesh::NUMBER_U), vv(v.data(), mesh::NUMBER_V);

    // The expected new level at order 1, formed from the same pieces.
    std::vector<double> adv(v3.size()), rhs(v3.size()), expected = v3;
    for (int I = 1; I <= parameters::NUM_TRANSIENT_DIRICHLET_S; ++I) {
        const int g = mesh::TRANSIENT_S_DIRICHLET_INDICES(I);
        expected[g - 1] = mesh::GLOBAL_X(mesh::INDX_S_TO_X(g)) + (0.4 + parameters::DT);
    }
    // The order-1 estimate: the newest level with the new Dirichlet values.
    auto est = v3;
    for (int k = mesh::NMH_S + 1; k <= mesh::NBNDRY_S; ++k) est[k - 1] = expected[k - 1];
    ti_advection::ADVECTION_RHS_2D_S(uv, vv, core::View1<const double>(est.data(), mesh::NUMBER_S), view(adv));
    for (size_t i = 0; i < v3.size(); ++i) rhs[i] = v3[i] + parameters::DT * adv[i];
    parameters::TIME = 0.4 + parameters::DT;
    ti_diffusion::DIFFUSION_STAT_COND_S(core::View1<const double>(rhs.data(), mesh::NUMBER_S), view(expected));
    parameters::TIME = 0.4;

    parameters::ORDER_SCALAR = 1;
    parameters::TIME_SCALAR = 0.0;
    scalar_step(uv, vv);
    parameters::ORDER_SCALAR = 3;

    EXPECT_EQ(parameters::TIME, 0.4 + parameters::DT);
    EXPECT_GT(parameters::TIME_SCALAR, 0.0);
    EXPECT_EQ(S_G3.data(), p0);
    EXPECT_EQ(S_G2.data(), p3);
    EXPECT_EQ(S_G1.data(), p2);
    EXPECT_EQ(S_G0.data(), p1);
    EXPECT_EQ(copy(S_G2), v3);
    EXPECT_EQ(copy(S_G1), v2);
    EXPECT_EQ(copy(S_G0), v1);
    EXPECT_EQ(copy(S_G3), expected);
    for (int I = 1; I <= parameters::NUM_STATIC_DIRICHLET_S; ++I)
        EXPECT_EQ(S_G3(mesh::STATIC_S_DIRICHLET_INDICES(I)), 0.125);
    parameters::TIME = 0.0;
}
