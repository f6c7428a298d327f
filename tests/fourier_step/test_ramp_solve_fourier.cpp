// The first steps of a planar spectral-element/Fourier start take the lower
// time orders; the modes' viscous and diffusive solves go through INIT's
// operators of each mode by conjugate gradients, the real and imaginary
// parts side by side.  Their fields are those of the direct solves of
// operators built for each lower order (element::ITERATE_LOWER_ORDERS
// cleared), step by step, with an inflow, walls, an outlet and a symmetry
// side (held normal component), for the velocity and the scalar; and they
// are the same bits on any team.
#include <memory>
#include <string>
#include <vector>

#include "fourier_step/fourier_step_support.hpp"
#include "support/ramp_solve.hpp"

namespace {

using namespace fstep_test;
using namespace ramp_solve_test;
using step2d_test::rect_mesh;

// The groups compared: the velocity, the scalar and the pressure (real and
// imaginary parts one after the other).
// [0, 2] x [0, 1]: inflow (tag 1) at x = 0, an outlet (tag 3) at x = 2, a
// wall (tag 2) at y = 1, a symmetry side (tag 4) at y = 0; four modes.
FirstSteps first_steps(bool iterate, int threads, int steps) {
    auto start = [&] {
        auto c = std::make_unique<FourierCase>(
            rect_mesh(3, 2, 0.0, 2.0, 0.0, 1.0, {4, 3, 2, 1}),
            "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.01\ngvar_scalar_diff 0.1\n"
            "btag 1 vel 1 '1-y*y' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 3\nbtag 3 p 1 0.0\n"
            "btag 4 vel 5\nbtag 1 s 1 'y'\nbtag 2 s 1 '1+x'\n"
            "gvar_init_field '1-y*y+0.1*sin(z)*y*(1-y)' '0.1*sin(3.141592653589793*x)*y*(1-y)' "
            "'0.05*cos(2*z)*y*(1-y)' 0.0\n"
            "gvar_init_scalar_field 'x*y+y*y*cos(z)'\n",
            "fourier -k 4");
        c->init();
        parameters::NUM_THREADS = threads;
        EXPECT_TRUE(parameters::SCALAR_ACTIVE);
        EXPECT_LT(parameters::BASE_HISTORY_LEVELS, parameters::ORDER_VELOCITY);
        return c;
    };
    using namespace se_fourier_data;
    return ramp_solve_test::first_steps(iterate, steps, start, [](auto& c) { c->step(1); },
                                        [] { return Levels{joined(UF_G3, VF_G3, WF_G3), joined(SF_G3), joined(PF_G)}; });
}

// As for planar runs (the modes' iterations end at a tolerance relative to
// the mean mode); the pressure, whose condition takes the velocity's curl
// and time derivative, agrees to some 1e-11.
constexpr double TOLERANCES[] = {TOLERANCE, TOLERANCE, 1e-10};

TEST(RampSolveFourier, FirstStepsGiveTheFieldsOfTheDirectSolvesWithTheSameBitsOnAnyTeam) {
    const FirstSteps direct = first_steps(false, 1, 4);
    const FirstSteps iterated = first_steps(true, 1, 4);
    const FirstSteps team = first_steps(true, 3, 4);
    expect_direct_fields(direct, iterated, TOLERANCES);
    EXPECT_EQ(team.most_iterations, iterated.most_iterations);
    ASSERT_EQ(team.steps.size(), iterated.steps.size());
    for (size_t k = 0; k < iterated.steps.size(); ++k)
        for (size_t g = 0; g < iterated.steps[k].size(); ++g)
            EXPECT_TRUE(iterated.steps[k][g] == team.steps[k][g]) << "step " << k + 1 << " group " << g;
}

} // namespace
