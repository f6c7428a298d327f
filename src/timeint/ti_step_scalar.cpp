// The base-scalar task of the 2D step: advection, optional filtering of the
// advection term, weighted history sum and the implicit diffusion solve, or
// the reconstruction of a stored scalar.
#include "timeint/ti_step_scalar.hpp"

#include <array>
#include <algorithm>
#include <vector>

#include "core/flow_model_state.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {
namespace {

// The value of a compiled function at geometry node g and the current TIME.
double value_at_node(int handle, int g) {
    const std::array<double, 7> vars = {parameters::TIME, mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g),
                                        0.0, 0.0, parameters::RKV, 0.0};
    double result = 0.0;
    math_parser::S_EVALUATEFN_REAL(handle, vars, result);
    return result;
}

} // namespace

void DO_TIME_STEP_SCALAR_BASE_2D(core::View1<const double> U_G3EST_LOC,
                                 core::View1<const double> V_G3EST_LOC,
                                 core::View1<double> S_G3EST_LOC,
                                 core::View1<const double> P_PREVIOUS, int ORDER) {
    using namespace parameters;
    using ti_vect::S_G0;
    using ti_vect::S_G1;
    using ti_vect::S_G2;
    using ti_vect::S_G3;
    const double TIMER0 = core::wall_time();

    if (RECON_SCALAR_ACTIVE && reconstruct_field && reconstruct_field('s', TIME, S_G3.view())) {
        ADD_TIME(TIME_SCALAR, core::wall_time() - TIMER0);
        return;
    }

    const int J = ORDER >= 1 ? ORDER : ORDER_SCALAR;
    const int number = mesh::NUMBER_S;
    // Kept from call to call (per thread: the tasks of a step run on several).
    thread_local std::vector<double> FS;
    if (FS.size() < static_cast<size_t>(std::max(number, 1))) FS.resize(static_cast<size_t>(std::max(number, 1)));
    const core::View1<double> FS_G3(FS.data(), number);

    ti_advection::ADVECTION_RHS_2D_S(U_G3EST_LOC, V_G3EST_LOC, S_G3EST_LOC, FS_G3);
    if (FILT_S_ADV_ACTIVE)
        for (int i = 1; i <= number; ++i)
            FS_G3(i) *= value_at_node(cmd_interface::FILT_S_ADV_FN_NUM, mesh::INDX_S_TO_X(i));

    HistoryTerms sum;
    sum.GI = S_G3EST_LOC.data();
    sum.G2 = S_G2.data(), sum.G1 = S_G1.data(), sum.G0 = S_G0.data(), sum.ADV = FS_G3.data();
    sum.N = S_G3EST_LOC.size();
    HISTORY_SUM_BLOCK(AXISYMMETRIC ? WITH_RADIUS(sum, element::RADIUS_S) : sum, J);

    // A scalar of diffusivity 0 is carried by the flow alone: the new level
    // without a viscous substep, its Dirichlet values those of the new time.
    if (SCALAR_DIFF == 0.0)
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(BASE_FIELD('s'), S_G3EST_LOC.data(), FS_G3.data(), J);
    else
        ti_diffusion::DIFFUSION_STAT_COND_S(S_G3EST_LOC, S_G3.view(), P_PREVIOUS, J);
    ADD_TIME(TIME_SCALAR, core::wall_time() - TIMER0);
}

} // namespace ti_step
