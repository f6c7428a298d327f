// The first steps of a planar or axisymmetric start take the lower time
// orders; their viscous and diffusive solves go through INIT's operators by
// conjugate gradients.  Their fields are those of the direct solves of
// operators built for each lower order (element::ITERATE_LOWER_ORDERS
// cleared), step by step, for the velocity with walls, a given inflow, an
// outlet (whose boundary term carries the Helmholtz constant), a symmetry
// side (held normal component) or the axis, and for the scalar.
#include <memory>
#include <string>
#include <vector>

#include "step2d_support.hpp"
#include "support/ramp_solve.hpp"

namespace {

using namespace step2d_test;
using namespace ramp_solve_test;

// The groups compared: the velocity (u then v, relative to the largest of
// both, as the iteration's tolerance is), the scalar and the pressure.
enum Group { VELOCITY, S, P };

struct Kind {
    const char* name;
    bool axisymmetric;
};

// [0, 2] x [0, 1]: inflow (tag 1) at x = 0, an outlet (tag 3) at x = 2, a
// wall (tag 2) at y = 1; at y = 0 a symmetry side (tag 4), or the axis.
FirstSteps first_steps(const Kind& kind, bool iterate, int steps) {
    auto start = [&] {
        const std::string profile = "'1-y*y'";
        auto c = std::make_unique<Case>(
            rect_mesh(3, 2, 0.0, 2.0, 0.0, 1.0, {4, 3, 2, 1}),
            "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\ngvar_scalar_diff 0.1\n"
            "btag 1 vel 1 " + profile + " 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 3\nbtag 3 p 1 0.0\n" +
                (kind.axisymmetric ? std::string() : std::string("btag 4 vel 5\n")) +
                "btag 1 s 1 'y'\nbtag 2 s 1 '1+x'\n"
                "gvar_init_field " + profile + " '0.1*sin(3.141592653589793*x)*y*(1-y)'\n"
                "gvar_init_scalar_field 'x*y+y*y'\n");
        parameters::AXISYMMETRIC = kind.axisymmetric;
        c->init();
        // Both runs take the same derivative method, whatever the load.
        parameters::DERIV_METHOD = 3;
        EXPECT_TRUE(parameters::SCALAR_ACTIVE);
        EXPECT_LT(parameters::BASE_HISTORY_LEVELS, parameters::ORDER_VELOCITY);
        return c;
    };
    using namespace ti_vect;
    return ramp_solve_test::first_steps(iterate, steps, start, [](auto& c) { c->step(1); },
                                        [] { return Levels{joined(U_G3, V_G3), joined(S_G3), joined(P_G)}; });
}

// The pressure, whose condition differentiates the velocity, agrees to
// some 1e-11.
constexpr double TOLERANCES[] = {TOLERANCE, TOLERANCE, 5e-11};

class RampSolve2D : public testing::TestWithParam<Kind> {};

TEST_P(RampSolve2D, FirstStepsGiveTheFieldsOfTheDirectSolves) {
    const FirstSteps direct = first_steps(GetParam(), false, 4);
    const FirstSteps iterated = first_steps(GetParam(), true, 4);
    expect_direct_fields(direct, iterated, TOLERANCES);
    // The held normal component (or v on the axis) stays zero at y = 0, in
    // every step of both runs.
    const size_t u_dofs = static_cast<size_t>(ti_vect::U_G3.size());
    for (size_t k = 0; k < iterated.steps.size(); ++k)
        for (const FirstSteps* run : {&direct, &iterated}) {
            const std::vector<double>& velocity = run->steps[k][VELOCITY];
            for (long d = 1; d <= ti_vect::V_G3.size(); ++d)
                if (mesh::GLOBAL_Y(mesh::INDX_V_TO_X(static_cast<int>(d))) == 0.0) {
                    ASSERT_EQ(velocity[u_dofs + static_cast<size_t>(d) - 1], 0.0) << "step " << k + 1 << " dof " << d;
                }
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RampSolve2D,
                         testing::Values(Kind{"planar", false}, Kind{"axisymmetric", true}),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

} // namespace

namespace {

using namespace step2d_test;
using namespace ramp_solve_test;

// Once the full orders are reached the solves of the lower orders give
// their work vectors back; a new time step starts the ramp again, whose
// solves take vectors anew and still give the fields of the direct solves.
// STEPS steps at DT 0.01, then DT 0.005 and as many again; WORK gets the
// bytes the ramp's vectors hold after each step.
FirstSteps steps_across_a_new_time_step(bool iterate, int steps, std::vector<size_t>& work) {
    auto start = [] {
        auto c = std::make_unique<Case>(
            rect_mesh(3, 2, 0.0, 2.0, 0.0, 1.0, {2, 3, 2, 1}),
            "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\n"
            "btag 1 vel 1 '1-y*y' 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 3\nbtag 3 p 1 0.0\n"
            "gvar_init_field '1-y*y' '0.1*sin(3.141592653589793*x)*y*(1-y)'\n");
        c->init();
        parameters::DERIV_METHOD = 3;
        return c;
    };
    int taken = 0;
    auto step = [&](auto& c) {
        if (taken++ == steps) {
            parameters::DT = 0.005;
            testing::internal::CaptureStdout();
            const bool rebuilt = ti_initialization::REBUILD_CHANGED_OPERATORS();
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(rebuilt);
        }
        c->step(1);
        work.push_back(ti_diffusion::RAMP_VECTOR_BYTES());
    };
    using namespace ti_vect;
    return ramp_solve_test::first_steps(iterate, 2 * steps, start, step,
                                        [] { return Levels{joined(U_G3, V_G3), joined(P_G)}; });
}

TEST(RampSolve2DWork, GivenBackAtTheFullOrdersAndTakenAgainByTheNextRamp) {
    constexpr int steps = 4;  // two of them at the lower orders
    ti_diffusion::GIVE_BACK_RAMP_VECTORS();  // what earlier tests of this process left
    std::vector<size_t> direct_work, iterated_work;
    const FirstSteps direct = steps_across_a_new_time_step(false, steps, direct_work);
    const FirstSteps iterated = steps_across_a_new_time_step(true, steps, iterated_work);
    const double tolerances[] = {TOLERANCE, 5e-11};
    expect_direct_fields(direct, iterated, tolerances);
    ASSERT_EQ(iterated_work.size(), static_cast<size_t>(2 * steps));
    for (const int start : {0, steps}) {
        SCOPED_TRACE(start == 0 ? "the start" : "after the new time step");
        // The two steps at orders 1 and 2 hold the vectors of u and v: the
        // search direction, its product and the preconditioned residual of
        // each and one diagonal for both (their unknowns are the same), seven
        // vectors of their numbering and the marks of the unknowns; the
        // residuals lie in the right-hand sides.  From the step at the full
        // order on nothing is held.
        const size_t vector = sizeof(double) * static_cast<size_t>(ti_vect::U_G3.size());
        for (int k = 0; k < 2; ++k) {
            EXPECT_GE(iterated_work[static_cast<size_t>(start + k)], 7 * vector) << "step " << k + 1;
            EXPECT_LT(iterated_work[static_cast<size_t>(start + k)], 8 * vector) << "step " << k + 1;
        }
        for (int k = 2; k < steps; ++k) EXPECT_EQ(iterated_work[static_cast<size_t>(start + k)], 0u) << "step " << k + 1;
    }
    for (size_t k = 0; k < direct_work.size(); ++k) EXPECT_EQ(direct_work[k], 0u) << "direct run, step " << k + 1;
}

} // namespace

namespace {

using namespace step2d_test;
using namespace ramp_solve_test;

// The first step from a uniform field (rest, or a uniform stream; the
// inflow and the wall given) starts its iteration from the step's
// intermediate velocity instead of the uniform estimate, and still gives the
// fields of the direct solves.  An initial field that differs from the
// uniform one by some 1e-13 of it (the same start to the digits, but an
// estimate with a shape of its own) keeps the estimate as the start: from
// rest it takes more iterations for the same fields, from this stream (the
// wall's layer is what the step changes, which neither start holds) no
// fewer.  ITERATIONS gets each step's.
FirstSteps steps_from(bool iterate, const std::string& init_u, std::vector<int>& iterations) {
    auto start = [&] {
        auto c = std::make_unique<Case>(
            rect_mesh(3, 2, 0.0, 2.0, 0.0, 1.0, {2, 3, 2, 1}),
            "gvar_n 7\ngvar_rkv 20\ngvar_dt 0.01\n"
            "btag 1 vel 1 '1-y*y' 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 3\nbtag 3 p 1 0.0\n" +
                (init_u.empty() ? std::string() : "gvar_init_field '" + init_u + "' 0.0\n"));
        c->init();
        parameters::DERIV_METHOD = 3;
        EXPECT_LT(parameters::BASE_HISTORY_LEVELS, parameters::ORDER_VELOCITY);
        return c;
    };
    auto step = [&](auto& c) {
        c->step(1);
        iterations.push_back(ti_diffusion::LAST_RAMP_ITERATIONS.load());
    };
    using namespace ti_vect;
    return ramp_solve_test::first_steps(iterate, 3, start, step,
                                        [] { return Levels{joined(U_G3, V_G3), joined(P_G)}; });
}

TEST(RampSolve2DStart, FromAUniformFieldTheIntermediateVelocityStartsTheIteration) {
    struct Pair {
        const char* uniform;  // "" for rest
        const char* shaped;   // within 1e-13 of it
        bool fewer;           // the uniform field's first step takes fewer iterations
    };
    for (const Pair& pair : {Pair{"", "1e-200*x", true}, Pair{"1.0", "1.0+1e-13*x*(2-x)", false}}) {
        SCOPED_TRACE(std::string("from u = ") + (*pair.uniform ? pair.uniform : "0"));
        std::vector<int> direct_count, uniform_count, shaped_count;
        const FirstSteps direct = steps_from(false, pair.uniform, direct_count);
        const FirstSteps uniform = steps_from(true, pair.uniform, uniform_count);
        const FirstSteps shaped = steps_from(true, pair.shaped, shaped_count);
        const double tolerances[] = {TOLERANCE, 5e-11};
        {
            SCOPED_TRACE("the uniform field");
            expect_direct_fields(direct, uniform, tolerances);
        }
        {
            SCOPED_TRACE("the shaped field");
            expect_direct_fields(direct, shaped, tolerances);
        }
        ASSERT_EQ(uniform_count.size(), 3u);
        ASSERT_EQ(shaped_count.size(), 3u);
        // The first step (order 1) gains at least one iteration from rest and
        // loses none from the stream; the second (order 2) starts from the
        // extrapolation of the first in both runs, the third (the full
        // order) solves directly.
        if (pair.fewer) {
            EXPECT_LT(uniform_count[0], shaped_count[0]);
        } else {
            EXPECT_LE(uniform_count[0], shaped_count[0]);
        }
        EXPECT_GE(uniform_count[0], 1);
        EXPECT_EQ(uniform_count[2], 0);
        EXPECT_EQ(shaped_count[2], 0);
    }
}

} // namespace
