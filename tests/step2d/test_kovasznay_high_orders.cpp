// Kovasznay flow on rectangles at high orders, started from the exact flow:
// the condensed solves keep the accuracy of the stored interior inverses,
// whose solves take the nodal velocity error down to rounding (about 3e-14
// at N = 20 and 30; at N = 16 the discretisation error, 1e-12).
#include <algorithm>
#include <cstdio>
#include <string>

#include "kovasznay.hpp"
#include "operators/interior_tensor.hpp"
#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

// Worst nodal velocity error after `steps` steps on 3 x 4 rectangles of
// [-0.5, 1] x [-0.5, 1.5] (inflow 1 at x = -0.5, bottom and top 2, outflow
// 3 at x = 1), with or without the interiors' tensor form.
double velocity_error(int n, int steps, bool tensor_form) {
    const Kovasznay k;
    static_condensation::tensor_form_allowed = tensor_form;
    Case c(rect_mesh(3, 4, -0.5, 1.0, -0.5, 1.5, {2, 3, 2, 1}), k.cfg(n));
    c.init();
    c.step(steps);
    static_condensation::tensor_form_allowed = true;
    return std::max(u_error([&](double x, double y) { return k.u(x, y); }),
                    v_error([&](double x, double y) { return k.v(x, y); }));
}

std::string sci(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    return buf;
}

} // namespace

TEST(KovasznayHighOrders, RectanglesKeepTheStoredInversesAccuracy) {
    for (int n : {16, 20, 30}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        const int steps = 60;
        const double stored = velocity_error(n, steps, false);
        const double got = velocity_error(n, steps, true);
        RecordProperty("stored_N" + std::to_string(n), sci(stored));
        RecordProperty("error_N" + std::to_string(n), sci(got));
        EXPECT_LT(stored, 2e-12) << "the stored inverses' run";
        EXPECT_LE(got, 2.0 * stored) << "stored inverses " << stored;
    }
}
