// The scalar's step as the 2D step takes it (the time scheme's rotation,
// estimate, boundary values of the new level and time, then the scalar
// task): order of accuracy in time on exact modes, one of them carried
// through boundary values and gradients that change in time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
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

// A scalar mode with its exact solution: the mesh and statements of the
// case, the velocity it is carried by (uniform) and the exact s(x, y, t).
struct ExactScalarCase {
    const char* name;
    std::string mesh, cfg;
    double u = 0.0;
    std::function<double(double x, double y, double t)> exact;
};

std::string number(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::vector<ExactScalarCase> exact_scalar_cases() {
    constexpr double D = 0.5;
    std::vector<ExactScalarCase> v;
    // Pure diffusion of sin(pi x) between two zero Dirichlet sides, the
    // others without a condition: it decays as exp(-pi^2 D t).
    v.push_back({"diffusion", rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 2, 1, 2, 1), "gvar_scalar_diff 0.5\nbtag 1 s 1 0.0\n",
                 0.0, [](double x, double, double t) { return std::exp(-kPi * kPi * D * t) * std::sin(kPi * x); }});
    // A wave carried along x at u = 1 while it decays,
    // s = exp(-D (a^2 + b^2) t) sin(a (x - t)) cos(b y), a = pi, b = pi / 2:
    // its values change in time on the Dirichlet sides x = 0 and 1, and so
    // does its outward gradient on the top y = 1, -b exp(...) sin(a (x - t));
    // the bottom's is zero.  Only a step whose new level takes the boundary
    // values and the gradient of its own time, and the advection of its
    // estimate, keeps the scheme's order.
    const double a = kPi, b = kPi / 2, rate = D * (a * a + b * b);
    const std::string decay = "exp(-" + number(rate) + "*t)", along = "sin(" + number(a) + "*(x-t))";
    v.push_back({"carried wave", rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 3, 1, 2, 1),
                 "gvar_scalar_diff 0.5\nbtag 1 s 1 '" + decay + "*" + along + "*cos(" + number(b) + "*y)'\n" +
                     "btag 2 s 2 '-" + number(b) + "*" + decay + "*" + along + "'\nbtag 3 s 2 0.0\n",
                 1.0, [=](double x, double y, double t) {
                     return std::exp(-rate * t) * std::sin(a * (x - t)) * std::cos(b * y);
                 }});
    return v;
}

// The largest error at t = 0.1 of the case stepped at order J from its
// exact history levels at time step dt.
double scalar_time_error(const ExactScalarCase& c, int J, double dt) {
    start_up(c.mesh, "gvar_n 10\ngvar_dt " + number(dt) + "\n" + c.cfg);
    parameters::ORDER_SCALAR = J;
    init_case();
    parameters::TIME = 0.0;
    const auto at = [&c](double t) { return [&c, t](double x, double y) { return c.exact(x, y, t); }; };
    fill(ti_vect::S_G3, at(0.0));
    fill(ti_vect::S_G2, at(-dt));
    fill(ti_vect::S_G1, at(-2.0 * dt));
    const std::vector<double> u(static_cast<size_t>(mesh::NUMBER_U), c.u);
    const std::vector<double> v(static_cast<size_t>(mesh::NUMBER_V), 0.0);
    const int steps = static_cast<int>(std::lround(0.1 / dt));
    for (int s = 0; s < steps; ++s)
        scalar_step(core::View1<const double>(u.data(), mesh::NUMBER_U),
                    core::View1<const double>(v.data(), mesh::NUMBER_V));
    EXPECT_NEAR(parameters::TIME, 0.1, 1e-12);
    const double e = max_error(mesh::GLOBAL_NUMBER_S, copy(ti_vect::S_G3), at(parameters::TIME));
    parameters::ORDER_SCALAR = 3;
    parameters::TIME = 0.0;
    return e;
}

} // namespace

// Halving DT divides the error at t = 0.1 by about 2^J at order J, for pure
// diffusion and for a wave carried through time-dependent boundary values
// and gradients.
TEST(ScalarStep, ExactModesConvergeAtTheSchemeOrder) {
    for (const ExactScalarCase& c : exact_scalar_cases())
        for (int J = 1; J <= 3; ++J) {
            std::vector<double> err;
            for (double dt : {0.01, 0.005, 0.0025}) err.push_back(scalar_time_error(c, J, dt));
            SCOPED_TRACE(std::string(c.name) + " order " + std::to_string(J));
            const double expected = std::pow(2.0, J);
            for (int k = 0; k < 2; ++k) {
                EXPECT_GT(err[k] / err[k + 1], 0.8 * expected) << err[k] << " " << err[k + 1];
                EXPECT_LT(err[k] / err[k + 1], 1.25 * expected) << err[k] << " " << err[k + 1];
            }
        }
}
