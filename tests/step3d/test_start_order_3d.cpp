// The first 3D steps from history levels that are copies of one field: a
// decaying shear wave u = exp(-pi^2 t / RKV) cos(pi y) started from
// cos(pi y) converges at the scheme's order, not at first order.
#include <cmath>
#include <string>

#include "step3d_support.hpp"

namespace {

using namespace step3d_test;

double shear_wave_error_3d(int order, double dt) {
    // [0, 1]^3 in 2 x 2 x 1 elements, the exact velocity on every face.
    const std::string exact = "'exp(-" + num(PI * PI / 10) + "*t)*cos(" + num(PI) + "*y)'";
    Case c(box(2, 2, 1, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {1, 1, 1, 1, 1, 1}).text(),
           "gvar_n 8\ngvar_rkv 10\ngvar_dt " + std::to_string(dt) + "\nbtag 1 vel 1 " + exact +
               " 0.0 0.0\ngvar_init_field 'cos(" + num(PI) + "*y)' 0.0 0.0\n");
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    c.init();
    step3(static_cast<int>(std::lround(0.5 / dt)));
    const double t = parameters::TIME;
    return velocity_error([t](double, double y, double) { return std::exp(-PI * PI * t / 10) * std::cos(PI * y); },
                          zero3, zero3);
}

TEST(StartOrder3D, ShearWaveFromEqualLevelsConvergesAtTheSchemesOrder) {
    for (int order : {2, 3}) {
        SCOPED_TRACE(order);
        const double e1 = shear_wave_error_3d(order, 0.02), e2 = shear_wave_error_3d(order, 0.01),
                     e3 = shear_wave_error_3d(order, 0.005);
        EXPECT_GE(e1 / e2, 3.5) << e1 << " " << e2 << " " << e3;
        EXPECT_GE(e2 / e3, 3.5) << e1 << " " << e2 << " " << e3;
    }
}

} // namespace
