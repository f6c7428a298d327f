// The first steps of a planar spectral-element/Fourier start take the lower
// time orders; the modes' viscous and diffusive solves go through INIT's
// operators of each mode by conjugate gradients, the real and imaginary
// parts side by side.  Their fields are those of the direct solves of
// operators built for each lower order (element::ITERATE_LOWER_ORDERS
// cleared), step by step, with an inflow, walls, an outlet and a symmetry
// side (held normal component), for the velocity and the scalar; and they
// are the same bits on any team.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fourier_step/fourier_step_support.hpp"
#include "operators/element_orders.hpp"
#include "timeint/ti_diffusion.hpp"

namespace {

using namespace fstep_test;
using step2d_test::rect_mesh;

// The velocity, the scalar and the pressure after one step.
using Levels = std::vector<std::vector<double>>;

// The real and imaginary parts of the arrays, one after the other.
std::vector<double> copy_of(std::initializer_list<const ModalArray*> arrays) {
    std::vector<double> v;
    for (const ModalArray* a : arrays) {
        const size_t at = v.size();
        v.resize(at + 2 * static_cast<size_t>(a->size()));
        std::memcpy(v.data() + at, a->data(), 2 * static_cast<size_t>(a->size()) * sizeof(double));
    }
    return v;
}

// [0, 2] x [0, 1]: inflow (tag 1) at x = 0, an outlet (tag 3) at x = 2, a
// wall (tag 2) at y = 1, a symmetry side (tag 4) at y = 0; four modes.
std::vector<Levels> first_steps(bool iterate, int threads, int steps, int& most_iterations) {
    element::ITERATE_LOWER_ORDERS = iterate;
    FourierCase c(rect_mesh(3, 2, 0.0, 2.0, 0.0, 1.0, {4, 3, 2, 1}),
                  "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.01\ngvar_scalar_diff 0.1\n"
                  "btag 1 vel 1 '1-y*y' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 3\nbtag 3 p 1 0.0\n"
                  "btag 4 vel 5\nbtag 1 s 1 'y'\nbtag 2 s 1 '1+x'\n"
                  "gvar_init_field '1-y*y+0.1*sin(z)*y*(1-y)' '0.1*sin(3.141592653589793*x)*y*(1-y)' "
                  "'0.05*cos(2*z)*y*(1-y)' 0.0\n"
                  "gvar_init_scalar_field 'x*y+y*y*cos(z)'\n",
                  "fourier -k 4");
    c.init();
    parameters::NUM_THREADS = threads;
    EXPECT_TRUE(parameters::SCALAR_ACTIVE);
    EXPECT_LT(parameters::BASE_HISTORY_LEVELS, parameters::ORDER_VELOCITY);
    std::vector<Levels> out;
    most_iterations = 0;
    for (int k = 0; k < steps; ++k) {
        ti_diffusion::LAST_RAMP_ITERATIONS = 0;
        c.step(1);
        most_iterations = std::max(most_iterations, ti_diffusion::LAST_RAMP_ITERATIONS.load());
        using namespace se_fourier_data;
        out.push_back({copy_of({&UF_G3, &VF_G3, &WF_G3}), copy_of({&SF_G3}), copy_of({&PF_G})});
    }
    element::ITERATE_LOWER_ORDERS = true;
    return out;
}

// max |a - b| / max |b| (of the velocity: over its components, as the
// iteration ends at a tolerance relative to the largest of them).
double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0, m = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
        m = std::max(m, std::fabs(b[i]));
    }
    return m > 0.0 ? d / m : d;
}

// As for planar runs: the operators built for a lower order differ from
// INIT's plus the diagonal change by the condensed entries the assembly
// drops, and the fields by some 1e-12 of their size (the modes' iterations
// end at a tolerance relative to the mean mode); the pressure, whose
// condition takes the velocity's curl and time derivative, by some 1e-11.
constexpr double TOLERANCE = 2e-11, PRESSURE_TOLERANCE = 1e-10;

TEST(RampSolveFourier, FirstStepsGiveTheFieldsOfTheDirectSolvesWithTheSameBitsOnAnyTeam) {
    int iterations_direct = 0, iterations = 0, iterations_team = 0;
    const std::vector<Levels> direct = first_steps(false, 1, 4, iterations_direct);
    const std::vector<Levels> iterated = first_steps(true, 1, 4, iterations);
    const std::vector<Levels> team = first_steps(true, 3, 4, iterations_team);
    ASSERT_EQ(direct.size(), iterated.size());
    EXPECT_EQ(iterations_direct, 0);
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 20);
    EXPECT_EQ(iterations_team, iterations);
    for (size_t k = 0; k < direct.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        ASSERT_EQ(direct[k].size(), iterated[k].size());
        for (size_t a = 0; a < direct[k].size(); ++a) {
            EXPECT_LE(relative_difference(iterated[k][a], direct[k][a]), a == 2 ? PRESSURE_TOLERANCE : TOLERANCE)
                << "array " << a;
            EXPECT_TRUE(iterated[k][a] == team[k][a]) << "array " << a;
        }
    }
}

} // namespace
