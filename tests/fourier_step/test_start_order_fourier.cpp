// The first spectral-element/Fourier steps from history levels that are
// copies of one field: a spanwise shear wave u = exp(-t / RKV) sin(z) started
// from sin(z) converges at the scheme's order, not at first order.
#include <cmath>
#include <string>

#include "fourier_step/fourier_step_support.hpp"

namespace {

using namespace fstep_test;
using step2d_test::rect_mesh;

double spanwise_wave_error(int order, double dt) {
    // [0, 1]^2 periodic in x, the exact velocity on y = 0 and 1, span 2 pi.
    const std::string exact = "'sin(z)*exp(-t/10)'";
    FourierCase c(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, {2, 3, 2, 4}),
                  "gvar_n 6\ngvar_rkv 10\ngvar_dt " + std::to_string(dt) + "\nbtag 2 vel 1 " + exact +
                      " 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                      "gvar_init_field 'sin(z)' 0.0 0.0 0.0\n",
                  "fourier -k 2");
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    c.init();
    c.step(static_cast<int>(std::lround(0.5 / dt)));
    const double f = std::exp(-parameters::TIME / 10);
    return max_error(se_fourier_data::UF_G3, mesh::INDX_U_TO_X, [f](double, double, double z) { return f * std::sin(z); });
}

TEST(StartOrderFourier, SpanwiseWaveFromEqualLevelsConvergesAtTheSchemesOrder) {
    for (int order : {2, 3}) {
        SCOPED_TRACE(order);
        const double e1 = spanwise_wave_error(order, 0.02), e2 = spanwise_wave_error(order, 0.01),
                     e3 = spanwise_wave_error(order, 0.005);
        EXPECT_GE(e1 / e2, 3.5) << e1 << " " << e2 << " " << e3;
        EXPECT_GE(e2 / e3, 3.5) << e1 << " " << e2 << " " << e3;
    }
}

} // namespace
