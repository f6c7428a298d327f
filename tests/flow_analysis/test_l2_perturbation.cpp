// The L2 integral of perturbation fields after an in-process INIT: which
// parts enter with and without the third velocity component, and parts that
// have no rows because WVEL came after PERT.
#include "floquet/floquet_support.hpp"

#include "app/cmd_pert.hpp"
#include "mesh/global_number.hpp"
#include "output/l2norm.hpp"

namespace {

using floquet_test::run;
using init2d_test::Square;
using namespace floquet;

// Perturbation field 2 of "pert 1 2" on the unit square (area 1) set to the
// constant parts given, every other part and field 0; the base flow at u = 3.
void set_field(double u_re, double u_im, double v_re, double v_im, double w_re, double w_im) {
    for (auto* a : {&UP_G3, &UP_IMAG_G3, &VP_G3, &VP_IMAG_G3, &WP_G3, &WP_IMAG_G3}) a->fill(0.0);
    const std::pair<core::Array<double, 2>*, double> parts[] = {{&UP_G3, u_re}, {&UP_IMAG_G3, u_im},
                                                                {&VP_G3, v_re}, {&VP_IMAG_G3, v_im},
                                                                {&WP_G3, w_re}, {&WP_IMAG_G3, w_im}};
    for (const auto& [a, value] : parts)
        for (long d = 1; d <= a->extent(1); ++d) (*a)(d, 2) = value;
    ti_vect::U_G3.fill(3.0);
    ti_vect::V_G3.fill(0.0);
}

class L2Perturbation : public floquet_test::SquareRun {
protected:
    void start(bool wvel_before_pert) {
        parameters::WVEL_ACTIVE = wvel_before_pert;
        run(cmd_interface::command_pert, "pert 1 2");
        init2d_test::init_lines();
        parameters::IS_INITIALISED = true;
    }
    void TearDown() override {
        parameters::WVEL_ACTIVE = false;
        floquet_test::SquareRun::TearDown();
    }
};

TEST_F(L2Perturbation, PartsThatEnterWithoutAndWithWvel) {
    {
        Square sq;
        start(false);
        // Without WVEL: real u and v, imaginary w (1 + 4 = 5 per unit area).
        set_field(1.0, 7.0, 0.0, 7.0, 7.0, 2.0);
        EXPECT_NEAR(l2norm::L2_INTEGRAL(2), 5.0, 1e-14);
        EXPECT_NEAR(l2norm::L2_INTEGRAL(0), 9.0, 1e-14);    // the base flow
        EXPECT_NEAR(l2norm::L2_INTEGRAL(3), 9.0, 1e-14);    // beyond NPERT
        EXPECT_NEAR(l2norm::L2_INTEGRAL(-1), 9.0, 1e-14);
        // WVEL switched on after PERT: the complementary parts have no rows
        // and count as 0, and the base flow's w enters.
        ASSERT_EQ(UP_IMAG_G3.extent(1), 0);
        parameters::WVEL_ACTIVE = true;
        EXPECT_NEAR(l2norm::L2_INTEGRAL(2), 5.0, 1e-14);
    }
    floquet_test::reset_perturbation_state();
    {
        Square sq;
        start(true);
        // With WVEL at PERT: the moduli of all three complex amplitudes.
        set_field(1.0, 1.0, 0.0, 0.0, 0.0, 2.0);
        EXPECT_NEAR(l2norm::L2_INTEGRAL(2), 6.0, 1e-14);
        set_field(0.6, 0.8, 1.0, 2.0, 3.0, 0.0);
        EXPECT_NEAR(l2norm::L2_INTEGRAL(2), 1.0 + 5.0 + 9.0, 1e-13);
        EXPECT_NEAR(l2norm::L2_INTEGRAL(1), 0.0, 1e-14);     // field 1 holds nothing
    }
}

} // namespace
