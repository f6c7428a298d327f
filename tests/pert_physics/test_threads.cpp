// The perturbation fields advance as concurrent tasks, one per field: with a
// fixed noise seed, one thread and a team of four give the same fields bit
// for bit after 50 steps, with the base flow (and scalar) stepped alongside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/cmd_pert.hpp"
#include "core/flow_model_state.hpp"
#include "floquet/floquet_support.hpp"
#include "pert_physics/pert_cases.hpp"
#include "timeint/ti_step.hpp"

namespace {

using Field = core::Array<double, 2>;

std::vector<double> flat(const Field& a) {
    std::vector<double> v;
    for (long k = 1; k <= a.extent(2); ++k)
        for (long i = 1; i <= a.extent(1); ++i) v.push_back(a(i, k));
    return v;
}

// The newest level of every part of four fields after 50 steps of a
// periodic channel flow (with a scalar when asked), on a team of the given
// size.
std::vector<std::vector<double>> fields_after_steps(int threads, bool scalar) {
    init2d_test::reset_run_state();
    floquet_test::reset_perturbation_state();
    cfgtest::WorkDir dir;
    dir.write("ch.msh", pert_cases::rect_mesh(2, 2, 0.0, 1.0, -1.0, 1.0, {1, 2, 1, 3}));
    std::string cfg = "mesh_file ch.msh\ngvar_n 6\ngvar_rkv 20\ngvar_dt 0.01\n"
                      "btag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
                      "gvar_init_field '1-y*y' 0.0 0.0 0.0\n";
    if (scalar)
        cfg += "gvar_scalar_diff 0.5\nbtag 1 s 1 '1-y'\nbtag 2 s 4\nbtag 3 s 4\ngvar_init_scalar_field '1-y'\n";
    dir.write("tarno.cfg", cfg);
    testing::internal::CaptureStdout();
    mesh::GET_CFG_INFO();
    testing::internal::GetCapturedStdout();
    parameters::NUM_THREADS = threads;
    floquet::set_noise_seed(20261218);
    floquet_test::run(cmd_interface::command_pert, "pert 0 0.5 1 2");
    init2d_test::init_lines();
    // INIT times the derivative methods, whose results differ in the last
    // bits: a busy machine must not pick another one for the other team.
    parameters::DERIV_METHOD = 1;
    parameters::IS_INITIALISED = true;
    parameters::ORDER_RAMP_UP = true;
    const auto start = flat(floquet::UP_G3);
    testing::internal::CaptureStdout();
    ti_step::TIME_STEP_2D(50, true);
    testing::internal::GetCapturedStdout();
    std::vector<std::vector<double>> out;
    for (const Field* a : {&floquet::UP_G3, &floquet::VP_G3, &floquet::WP_IMAG_G3, &floquet::PP_G, &floquet::SP_G3})
        out.push_back(flat(*a));
    EXPECT_NE(out[0], start) << "the fields did not move";
    floquet_test::reset_perturbation_state();
    parameters::IS_INITIALISED = false;
    parameters::TIME = 0.0;
    parameters::NUM_THREADS = 1;
    return out;
}

TEST(PerturbationTasks, TeamSizeDoesNotChangeABitOfTheFields) {
    for (const bool scalar : {false, true}) {
        SCOPED_TRACE(testing::Message() << "scalar " << scalar);
        const auto one = fields_after_steps(1, scalar);
        const auto other = fields_after_steps(4, scalar);
        ASSERT_EQ(one.size(), other.size());
        for (size_t p = 0; p < one.size(); ++p) {
            ASSERT_EQ(one[p].size(), other[p].size()) << p;
            ASSERT_EQ(one[p].empty(), p == 4 && !scalar) << p;
            double diff = 0.0;
            for (size_t i = 0; i < one[p].size(); ++i) diff = std::max(diff, std::fabs(one[p][i] - other[p][i]));
            EXPECT_EQ(std::memcmp(one[p].data(), other[p].data(), one[p].size() * sizeof(double)), 0)
                << "part " << p << ": largest difference " << diff;
        }
    }
}

} // namespace

namespace {

// One step setting of the runs below: a channel (or, axisymmetric, a pipe
// with its axis at y = 0) with a single perturbation field, whose task then
// takes the whole team and splits its element loops and solves across it.
struct TeamCase {
    const char* name;
    bool axisymmetric, wvel, frozen, scalar;
    double wavenumber;
};

struct FieldRun {
    std::vector<std::vector<double>> parts;  // newest levels of u, v, w, p (and both sets with WVEL)
    double multiplier = 0.0;                 // growth over the steps, as STAB reports it
};

FieldRun one_field_after_steps(const TeamCase& c, int threads) {
    init2d_test::reset_run_state();
    floquet_test::reset_perturbation_state();
    cfgtest::WorkDir dir;
    const double y0 = c.axisymmetric ? 0.0 : -1.0;
    // Axisymmetric: wall at r = 1 (tag 1), the axis (no tag) at r = 0.
    const pert_cases::Sides sides = c.axisymmetric ? pert_cases::Sides{0, 2, 1, 3} : pert_cases::Sides{1, 2, 1, 3};
    dir.write("ch.msh", pert_cases::rect_mesh(3, 2, 0.0, 1.5, y0, 1.0, sides));
    std::string cfg = "mesh_file ch.msh\ngvar_n 6\ngvar_rkv 20\ngvar_dt 0.01\n"
                      "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n";
    cfg += c.axisymmetric ? "gvar_init_field '1-y*y' 0.0 '0.3*y' 0.0\n" : "gvar_init_field '1-y*y' 0.0 '0.2*(1-y*y)' 0.0\n";
    if (c.scalar)
        cfg += "gvar_scalar_diff 0.5\nbtag 1 s 1 '1-y'\nbtag 2 s 4\nbtag 3 s 4\ngvar_init_scalar_field '1-y'\n";
    dir.write("tarno.cfg", cfg);
    testing::internal::CaptureStdout();
    mesh::GET_CFG_INFO();
    testing::internal::GetCapturedStdout();
    parameters::AXISYMMETRIC = c.axisymmetric;
    parameters::WVEL_ACTIVE = c.wvel;
    parameters::NUM_THREADS = threads;
    floquet::set_noise_seed(20261218);
    floquet_test::run(cmd_interface::command_pert, "pert " + std::to_string(c.wavenumber));
    init2d_test::init_lines();
    parameters::DERIV_METHOD = 1;
    parameters::IS_INITIALISED = true;
    parameters::ORDER_RAMP_UP = true;
    parameters::FREEZE_BASE = c.frozen;
    if (c.scalar) {
        parameters::BOUSS_ACTIVE = true;
        cmd_interface::BOUSS_SIGN = 1.0;
        cmd_interface::BOUSS_FN_NUM = 2.0;
    }
    const double start = floquet::CALC_FLOQ_NORM(1);
    testing::internal::CaptureStdout();
    ti_step::TIME_STEP_2D(20, true);
    testing::internal::GetCapturedStdout();
    FieldRun run;
    run.multiplier = floquet::CALC_FLOQ_NORM(1) / start;
    for (const Field* a : {&floquet::UP_G3, &floquet::VP_G3, &floquet::WP_IMAG_G3, &floquet::PP_G})
        run.parts.push_back(flat(*a));
    if (c.wvel)
        for (const Field* a : {&floquet::UP_IMAG_G3, &floquet::VP_IMAG_G3, &floquet::WP_G3, &floquet::PP_IMAG_G})
            run.parts.push_back(flat(*a));
    floquet_test::reset_perturbation_state();
    parameters::IS_INITIALISED = false;
    parameters::BOUSS_ACTIVE = false;
    parameters::AXISYMMETRIC = false;
    parameters::WVEL_ACTIVE = false;
    parameters::TIME = 0.0;
    parameters::NUM_THREADS = 1;
    return run;
}

// A single field runs on the whole team (split element loops, condensed
// solves on the team): the team changes only the rounding, so one thread and
// teams of two, four and eight give the same multiplier and fields to 1e-12.
TEST(PerturbationTasks, OneFieldOnTheWholeTeamAgreesWithOneThread) {
    const TeamCase cases[] = {
        {"planar, frozen base", false, false, true, false, 1.5},
        {"planar, base stepped beside the field", false, false, false, false, 2.0},
        {"planar with w, frozen base", false, true, true, false, 1.0},
        {"axisymmetric with w, frozen base", true, true, true, false, 2.0},
        {"planar with a buoyant scalar, frozen base", false, false, true, true, 1.0},
    };
    for (const TeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldRun one = one_field_after_steps(c, 1);
        ASSERT_TRUE(std::isfinite(one.multiplier));
        EXPECT_GT(std::fabs(one.multiplier - 1.0), 1e-6) << "the field did not change";
        for (const int threads : {2, 4, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const FieldRun team = one_field_after_steps(c, threads);
            EXPECT_NEAR(team.multiplier, one.multiplier, 1e-12 * std::fabs(one.multiplier));
            ASSERT_EQ(one.parts.size(), team.parts.size());
            for (size_t p = 0; p < one.parts.size(); ++p) {
                ASSERT_EQ(one.parts[p].size(), team.parts[p].size()) << p;
                double largest = 0.0, diff = 0.0;
                for (size_t i = 0; i < one.parts[p].size(); ++i) {
                    largest = std::max(largest, std::fabs(one.parts[p][i]));
                    diff = std::max(diff, std::fabs(one.parts[p][i] - team.parts[p][i]));
                }
                EXPECT_LE(diff, 1e-12 * std::max(largest, 1e-300))
                    << "part " << p << " (largest " << largest << ")";
            }
        }
    }
}

} // namespace
