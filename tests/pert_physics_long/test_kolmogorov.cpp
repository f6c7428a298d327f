// Kolmogorov flow U = cos(y) held frozen between free-slip sides y = 0 and
// 3 pi, periodic over x in [0, 2.5 pi], RKV 30.  After t = 200 the fields of
// wavenumbers 0 and 0.3 grow by 2.57096017 and 1.82513239 over T = 10, also
// with WVEL and a third base component W = 0; with the spanwise base
// velocity W = cos(y) the field of wavenumber 0.2 grows by 2.96809463 over
// T = 10 after t = 300.  In the program (forward steps) and with the adjoint
// equations (steps that run back in time) alike: the adjoint operator has
// the same spectrum.  Runs of 10 to 20 s each on an idle machine, minutes
// on a busy one.
#include <ostream>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "pert_physics/pert_cases.hpp"
#include "pert_physics_long/pert_inprocess.hpp"

namespace {

using namespace pert_cases;

constexpr double T = 10.0;
constexpr double DT = 0.02;
const int STEPS = static_cast<int>(std::lround(T / DT));

struct Case {
    const char* name;
    bool wvel;
    const char* base_w;
    const char* wavenumbers;
    int intervals;
    std::vector<double> expected;
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case CASES[] = {
    {"without_wvel", false, "0.0", "0 0.3", 21, {2.57096017, 1.82513239}},
    {"wvel_with_w_zero", true, "0.0", "0 0.3", 21, {2.57096017, 1.82513239}},
    {"spanwise_base_velocity", true, "'cos(y)'", "0.2", 31, {2.96809463}},
};

std::string kolmogorov_mesh() { return rect_mesh(3, 4, 0.0, 2.5 * PI, 0.0, 3.0 * PI, {1, 2, 1, 3}); }

// Free slip: symmetry with v = 0 held as a Dirichlet value.
std::string kolmogorov_cfg(const Case& c) {
    return "mesh_file case.msh\ngvar_n 12\ngvar_rkv 30\ngvar_dt " + std::to_string(DT) +
           "\nbtag 1 vel 5\nbtag 1 v 1 0.0\n"
           "btag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
           "gvar_init_field 'cos(y)' 0.0 " + c.base_w + " 0.0\n";
}

class KolmogorovFlow : public testing::TestWithParam<Case> {};

TEST_P(KolmogorovFlow, ForwardMultipliersThroughTheProgram) {
    const Case& c = GetParam();
    e2e::CaseDir dir;
    dir.write("case.msh", kolmogorov_mesh());
    dir.write("tarno.cfg", kolmogorov_cfg(c));
    const std::string before = std::string(c.wvel ? "wvel\n" : "") + "freeze\npert " + c.wavenumbers + "\n";
    const auto r = dir.run(power_iteration(before, "", c.intervals, STEPS), 2, 1800);
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const auto rows = multiplier_lines(dir);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.intervals));
    EXPECT_NEAR(rows.back()[0], c.intervals * T, 1e-8);
    ASSERT_EQ(rows.back().size(), c.expected.size() + 1);
    for (size_t f = 0; f < c.expected.size(); ++f)
        EXPECT_NEAR(rows.back()[f + 1], c.expected[f], 1e-4) << "field " << f + 1;
}

TEST_P(KolmogorovFlow, AdjointStepsGiveTheSameMultipliers) {
    const Case& c = GetParam();
    double end_time = 0.0;
    const auto mu = adjoint_multipliers(kolmogorov_mesh(), kolmogorov_cfg(c), std::string("pert ") + c.wavenumbers,
                                        c.intervals, STEPS, end_time, Model{false, c.wvel});
    EXPECT_NEAR(end_time, -c.intervals * T, 1e-8);
    ASSERT_EQ(mu.size(), c.expected.size());
    for (size_t f = 0; f < c.expected.size(); ++f) EXPECT_NEAR(mu[f], c.expected[f], 1e-4) << "field " << f + 1;
}

INSTANTIATE_TEST_SUITE_P(Cases, KolmogorovFlow, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
