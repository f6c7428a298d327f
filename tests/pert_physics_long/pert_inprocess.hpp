// A perturbation run started in-process, for what the program's commands do
// not reach: steps that run back in time with the adjoint equations.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cmd_pert.hpp"
#include "floquet/floquet_support.hpp"
#include "timeint/ti_step.hpp"

namespace pert_cases {

// The flow model switched on before PERT, as AXI and WVEL do.
struct Model {
    bool axisymmetric = false;
    bool wvel = false;
};

// Start-up from the given mesh and configuration (the configuration names
// "case.msh"), the model switches, FREEZE, the PERT line and INIT; then
// `intervals` blocks of
// `steps` steps with the direction flag false, each closed by the multiplier
// estimate of STAB.  Returns the multipliers of the last block; TIME is left
// as the steps left it in `end_time`.
inline std::vector<double> adjoint_multipliers(const std::string& mesh, const std::string& cfg,
                                               const std::string& pert_line, int intervals, int steps,
                                               double& end_time, Model model = {}) {
    init2d_test::reset_run_state();
    floquet_test::reset_perturbation_state();
    cfgtest::WorkDir dir;
    dir.write("case.msh", mesh);
    dir.write("tarno.cfg", cfg);
    testing::internal::CaptureStdout();
    mesh::GET_CFG_INFO();
    testing::internal::GetCapturedStdout();
    parameters::AXISYMMETRIC = model.axisymmetric;
    parameters::WVEL_ACTIVE = model.wvel;
    parameters::FREEZE_BASE = true;
    floquet_test::run(cmd_interface::command_pert, pert_line);
    init2d_test::init_lines();
    parameters::IS_INITIALISED = true;
    parameters::ORDER_RAMP_UP = true;

    std::vector<double> last(static_cast<size_t>(parameters::NPERT));
    testing::internal::CaptureStdout();
    for (int n = 0; n < intervals; ++n) {
        ti_step::TIME_STEP_2D(steps, false);
        for (int k = 1; k <= parameters::NPERT; ++k)
            last[static_cast<size_t>(k - 1)] = floquet::CALC_FLOQ_NORM(k) / floquet::REFERENCE_AMPLITUDE;
        floquet::GET_FLOQ_MULTIPLIERS("floq_mult.dat");
    }
    testing::internal::GetCapturedStdout();
    end_time = parameters::TIME;
    floquet_test::reset_perturbation_state();
    parameters::IS_INITIALISED = false;
    parameters::TIME = 0.0;
    parameters::AXISYMMETRIC = false;
    parameters::WVEL_ACTIVE = false;
    return last;
}

} // namespace pert_cases
