// The perturbation fields advance as concurrent tasks, one per field: with a
// fixed noise seed, one thread and a team of four give the same fields bit
// for bit after 50 steps, with the base flow (and scalar) stepped alongside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/cmd_pert.hpp"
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
