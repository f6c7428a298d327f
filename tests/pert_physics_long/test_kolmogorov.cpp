// Kolmogorov flow U = cos(y) held frozen between free-slip sides y = 0 and
// 3 pi, periodic over x in [0, 2.5 pi], RKV 30: after t = 200 the fields of
// wavenumbers 0 and 0.3 grow by 2.57096017 and 1.82513239 over T = 10, in
// the program (forward steps) and with the adjoint equations (steps that run
// back in time): the adjoint operator has the same spectrum.  Runs of
// 10 to 20 s on an idle machine, minutes on a busy one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pert_physics/pert_cases.hpp"
#include "pert_physics_long/pert_inprocess.hpp"

namespace {

using namespace pert_cases;

constexpr double T = 10.0;
constexpr int INTERVALS = 21;
const double EXPECTED[] = {2.57096017, 1.82513239};

std::string kolmogorov_mesh() { return rect_mesh(3, 4, 0.0, 2.5 * PI, 0.0, 3.0 * PI, {1, 2, 1, 3}); }

// Free slip: symmetry with v = 0 held as a Dirichlet value.
std::string kolmogorov_cfg(double dt) {
    return "mesh_file case.msh\ngvar_n 12\ngvar_rkv 30\ngvar_dt " + std::to_string(dt) +
           "\nbtag 1 vel 5\nbtag 1 v 1 0.0\n"
           "btag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
           "gvar_init_field 'cos(y)' 0.0 0.0 0.0\n";
}

constexpr double DT = 0.02;
const int STEPS = static_cast<int>(std::lround(T / DT));

TEST(KolmogorovFlow, ForwardMultipliersThroughTheProgram) {
    e2e::CaseDir dir;
    dir.write("case.msh", kolmogorov_mesh());
    dir.write("tarno.cfg", kolmogorov_cfg(DT));
    const auto r = dir.run(power_iteration("freeze\npert 0 0.3\n", "", INTERVALS, STEPS), 2, 1800);
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const auto rows = multiplier_lines(dir);
    ASSERT_EQ(rows.size(), static_cast<size_t>(INTERVALS));
    EXPECT_NEAR(rows.back()[0], INTERVALS * T, 1e-8);
    for (size_t f = 0; f < 2; ++f) EXPECT_NEAR(rows.back()[f + 1], EXPECTED[f], 1e-4) << "field " << f + 1;
}

TEST(KolmogorovFlow, AdjointStepsGiveTheSameMultipliers) {
    double end_time = 0.0;
    const auto mu = adjoint_multipliers(kolmogorov_mesh(), kolmogorov_cfg(DT), "pert 0 0.3", INTERVALS, STEPS,
                                        end_time);
    EXPECT_NEAR(end_time, -INTERVALS * T, 1e-8);
    ASSERT_EQ(mu.size(), 2u);
    for (size_t f = 0; f < 2; ++f) EXPECT_NEAR(mu[f], EXPECTED[f], 1e-4) << "field " << f + 1;
}

} // namespace
