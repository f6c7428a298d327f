// The first steps of a 3D start take the lower time orders; their viscous
// solves go through INIT's operators by conjugate gradients.  Their fields
// are those of the direct solves of operators built for each lower order
// (element::ITERATE_LOWER_ORDERS cleared), step by step, for the velocity
// with walls, given inflow and symmetry planes (held normal component) and
// for the scalar.
#include <memory>
#include <string>
#include <vector>

#include "step3d_support.hpp"
#include "support/ramp_solve.hpp"

namespace {

using namespace step3d_test;
using namespace ramp_solve_test;

// The groups compared: u, v, w, s and p.
enum Group { U, V, W, S, P };

FirstSteps first_steps(bool iterate, int steps) {
    const std::string profile = "'y*(1-y)'";
    auto start = [&] {
        auto c = std::make_unique<Case>(
            box(2, 2, 2, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {2, 1, 1, 1, 1, 2}).text(),
            "gvar_n 6\ngvar_rkv 10\ngvar_dt 0.01\ngvar_scalar_diff 0.1\n"
            "btag 1 vel 1 " + profile + " 0.0 0.0\nbtag 2 vel 5\nbtag 1 s 1 'x+y'\n"
            "gvar_init_field " + profile + " '0.1*sin(" + num(PI) + "*x)*y*(1-y)' '0.1*sin(" + num(PI) +
            "*z)*y*(1-y)*x'\ngvar_init_scalar_field 'x+y*y'\n");
        c->init();
        return c;
    };
    using namespace ti_vect;
    return ramp_solve_test::first_steps(
        iterate, steps, start, [](auto&) { step3(1); },
        [] { return Levels{joined(U_G3), joined(V_G3), joined(W_G3), joined(S_G3), joined(P_G)}; });
}

TEST(RampSolve3D, FirstStepsGiveTheFieldsOfTheDirectSolves) {
    const FirstSteps direct = first_steps(false, 4);
    const FirstSteps iterated = first_steps(true, 4);
    expect_direct_fields(direct, iterated);
    // The held normal component stays zero on the symmetry planes, in every
    // step of both runs.
    for (size_t k = 0; k < iterated.steps.size(); ++k)
        for (const FirstSteps* run : {&direct, &iterated}) {
            const std::vector<double>& w = run->steps[k][W];
            for (size_t d = 1; d <= w.size(); ++d) {
                const double z = mesh::GLOBAL_Z(mesh::INDX_W_TO_X(static_cast<int>(d)));
                if (z == 0.0 || z == 1.0) { ASSERT_EQ(w[d - 1], 0.0) << "step " << k + 1 << " dof " << d; }
            }
        }
}

} // namespace
