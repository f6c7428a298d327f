// A decaying mode of the periodic channel, u = cos(pi y / 2) e^(-(pi/2)^2 t / RKV),
// v = 0, on 2 x 3 rectangles: the condensed solves keep v at rounding level
// against u, on the stored interior inverses and in the tensor form, and u
// on the exact mode.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/constants.hpp"
#include "operators/interior_tensor.hpp"
#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

// v is exactly 0: with the stored interior inverses it stays at 1e-15 of u;
// in the tensor form, whose products on these interiors (their mass term
// dominates) carry about ten times the stored inverses' rounding, within
// 1e-13 of u.  A solve that loses a coupling or a term puts v at the
// discretisation error, orders of magnitude above.
TEST(DecayingChannelMode, VStaysAtRoundingLevelOnRectangles) {
    constexpr double PI = core::PI;
    for (int n : {12}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        double v_of[2] = {0.0, 0.0};
        for (bool tensor : {false, true}) {
            static_condensation::tensor_form_allowed = tensor;
            // x in [0,2] periodic (tags 3 and 4), walls at y = -1 and 1 (tag 2).
            Case c(rect_mesh(2, 3, 0.0, 2.0, -1.0, 1.0, {2, 3, 2, 4}),
                   "gvar_n " + std::to_string(n) + "\ngvar_rkv 10\ngvar_dt 0.001\n"
                   "gvar_usrvar pi '4*atan(1)'\n"
                   "btag 2 vel 1 0.0 0.0\n"
                   "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                   "gvar_init_field 'cos(pi*y/2)*exp(-(pi/2)^2*t/rkv)' 0.0 0.0 0.0\n");
            parameters::NUM_THREADS = 1;
            parameters::ORDER_VELOCITY = 3;
            parameters::ORDER_PRESSURE = 2;
            c.init();
            c.step(20);
            static_condensation::tensor_form_allowed = true;
            const double decay = std::exp(-PI * PI / 4.0 * parameters::TIME / 10.0);
            const double u_max = u_error([](double, double) { return 0.0; });
            v_of[tensor] = v_error([](double, double) { return 0.0; }) / u_max;
            // Third order in time at DT 0.001: the error is rounding.
            EXPECT_LE(u_error([&](double, double y) { return std::cos(PI * y / 2.0) * decay; }), 1e-12 * u_max);
        }
        std::printf("N %d: v / u %.3g (stored inverses %.3g)\n", n, v_of[1], v_of[0]);
        EXPECT_LE(v_of[0], 1e-14);
        EXPECT_LE(v_of[1], 1e-13);
    }
}

} // namespace
