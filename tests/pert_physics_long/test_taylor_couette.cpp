// Swirling flow between cylinders r = 2 (turning at unit speed) and r = 3
// (at rest): the frozen Couette profile W = -0.4 r + 3.6 / r, RKV 100,
// axially periodic over 2.0010144290 (axial wavenumber 3.14).  After
// t = 100 the axisymmetric field (azimuthal wavenumber 0) grows by
// 2.30321846 over T = 10 (Taylor vortices above onset), in the program and
// with the adjoint equations alike.  Two resolutions: the multiplier holds
// to 1e-4 on both, so the mesh does not set it.
#include <ostream>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pert_physics/pert_cases.hpp"
#include "pert_physics_long/pert_inprocess.hpp"

namespace {

using namespace pert_cases;

constexpr double T = 10.0;
constexpr int INTERVALS = 11;
constexpr double EXPECTED = 2.30321846;
constexpr double LENGTH = 2.0010144290;

struct Resolution {
    const char* name;
    int nx, nr, n;
    double dt;
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const Resolution& r, std::ostream* os) { *os << r.name; }

const Resolution RESOLUTIONS[] = {{"coarse", 2, 2, 10, 0.01}, {"fine", 2, 3, 12, 0.005}};

std::string gap_mesh(const Resolution& r) { return rect_mesh(r.nx, r.nr, 0.0, LENGTH, 2.0, 3.0, {1, 3, 2, 4}); }

std::string couette_cfg(const Resolution& r) {
    return "mesh_file case.msh\ngvar_n " + std::to_string(r.n) + "\ngvar_rkv 100\ngvar_dt " +
           std::to_string(r.dt) +
           "\nbtag 1 vel 1 0.0 0.0 1.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
           "btag 3 vel 4\nbtag 4 vel 4\nbtag 3 p 4\nbtag 4 p 4\n"
           "gvar_init_field 0.0 0.0 '-0.4*y+3.6/y' 0.0\n";
}

int steps_of(const Resolution& r) { return static_cast<int>(std::lround(T / r.dt)); }

class TaylorCouette : public testing::TestWithParam<Resolution> {};

TEST_P(TaylorCouette, ForwardMultiplierThroughTheProgram) {
    const Resolution& res = GetParam();
    e2e::CaseDir dir;
    dir.write("case.msh", gap_mesh(res));
    dir.write("tarno.cfg", couette_cfg(res));
    const auto r = dir.run(power_iteration("axi\nwvel\nfreeze\npert 0\n", "", INTERVALS, steps_of(res)), 2, 1800);
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const auto rows = multiplier_lines(dir);
    ASSERT_EQ(rows.size(), static_cast<size_t>(INTERVALS));
    EXPECT_NEAR(rows.back()[0], INTERVALS * T, 1e-8);
    ASSERT_EQ(rows.back().size(), 2u);
    EXPECT_NEAR(rows.back()[1], EXPECTED, 1e-4);
}

TEST_P(TaylorCouette, AdjointStepsGiveTheSameMultiplier) {
    const Resolution& res = GetParam();
    double end_time = 0.0;
    const auto mu = adjoint_multipliers(gap_mesh(res), couette_cfg(res), "pert 0", INTERVALS, steps_of(res),
                                        end_time, Model{true, true});
    EXPECT_NEAR(end_time, -INTERVALS * T, 1e-8);
    ASSERT_EQ(mu.size(), 1u);
    EXPECT_NEAR(mu[0], EXPECTED, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, TaylorCouette, testing::ValuesIn(RESOLUTIONS),
                         [](const testing::TestParamInfo<Resolution>& info) { return std::string(info.param.name); });

} // namespace
