// The velocity the high-order pressure condition differentiates: the
// extrapolation from the two newest levels with the pressure order of the
// step, gathered over an element's numbering, the same for every storage of
// the levels.
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "timeint/ti_pressure_modes.hpp"
#include "timeint/ti_step_scheme.hpp"

namespace {

using cplx = std::complex<double>;

// Restores the orders a case sets.
struct Orders {
    int velocity = parameters::ORDER_VELOCITY, pressure = parameters::ORDER_PRESSURE;
    ~Orders() {
        parameters::ORDER_VELOCITY = velocity;
        parameters::ORDER_PRESSURE = pressure;
    }
};

// A field linear in time, f(x_i, t) = a_i + t c_i, at the levels t and t - DT
// (dyadic values: every sum below is exact).
double a_of(int i) { return 0.25 * i - 1.0; }
double c_of(int i) { return 0.5 - 0.125 * i; }
constexpr double T = 2.0, DT = 0.5;
double field(int i, double t) { return a_of(i) + t * c_of(i); }

TEST(PressureEstimate, ExtrapolatesALinearFieldExactlyAtThePressureOrderOfTheStep) {
    Orders keep;
    parameters::ORDER_VELOCITY = 3;
    // (pressure order, step order, order of the extrapolation it takes)
    const struct {
        int pressure, step, taken;
    } cases[] = {{2, 0, 2}, {2, 3, 2}, {2, 2, 2}, {2, 1, 1}, {1, 0, 1}, {1, 2, 1}};
    constexpr int DOFS = 9;
    // One element's numbering: dofs out of order, one of them twice.
    const std::vector<int> number = {7, 2, 9, 2, 5, 1};
    const int n = static_cast<int>(number.size());
    core::Array<double, 1> g2(DOFS), g1(DOFS);
    std::vector<cplx> z2(DOFS), z1(DOFS);
    std::vector<double> re2(DOFS), im2(DOFS), re1(DOFS), im1(DOFS);
    for (int i = 1; i <= DOFS; ++i) {
        const size_t m = static_cast<size_t>(i - 1);
        g2(i) = field(i, T);
        g1(i) = field(i, T - DT);
        // The imaginary part another linear field: -3 f.
        z2[m] = cplx(g2(i), -3.0 * g2(i));
        z1[m] = cplx(g1(i), -3.0 * g1(i));
        re2[m] = z2[m].real(), im2[m] = z2[m].imag(), re1[m] = z1[m].real(), im1[m] = z1[m].imag();
    }
    for (const auto& c : cases) {
        parameters::ORDER_PRESSURE = c.pressure;
        const ti_step::PressureEstimate w = ti_step::PRESSURE_ESTIMATE_WEIGHTS(c.step);
        std::vector<double> real(number.size());
        std::vector<cplx> modal(number.size()), split(number.size()), real_only(number.size());
        ti_step::PRESSURE_ESTIMATE_AT_NODES(w, n, number.data(), g2.view(), g1.view(), real.data());
        using ti_pressure::modes::LevelView;
        ti_step::PRESSURE_ESTIMATE_AT_NODES(w, n, number.data(), LevelView(z2), LevelView(z1), modal.data());
        ti_step::PRESSURE_ESTIMATE_AT_NODES(w, n, number.data(), LevelView(re2.data(), im2.data()),
                                            LevelView(re1.data(), im1.data()), split.data());
        ti_step::PRESSURE_ESTIMATE_AT_NODES(w, n, number.data(), LevelView(re2.data(), nullptr),
                                            LevelView(re1.data(), nullptr), real_only.data());
        // Order 2 continues the line to the new level, order 1 holds the newest.
        const double at = c.taken == 2 ? T + DT : T;
        for (int j = 0; j < n; ++j) {
            SCOPED_TRACE(::testing::Message() << "pressure order " << c.pressure << ", step order " << c.step
                                              << ", node " << j);
            const size_t m = static_cast<size_t>(j);
            const double expect = field(number[m], at);
            EXPECT_EQ(real[m], expect);
            EXPECT_EQ(modal[m], cplx(expect, -3.0 * expect));
            EXPECT_EQ(split[m], modal[m]);
            EXPECT_EQ(real_only[m], cplx(expect, 0.0));
        }
    }
}

} // namespace
