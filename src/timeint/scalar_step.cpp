// The complete scalar step: level rotation, estimate, advection term,
// history sum, Dirichlet values of the new level and the diffusion solve.
#include "timeint/scalar_step.hpp"

#include <omp.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_vect.hpp"

namespace scalar {

void DO_SCALAR_STEP(double& MAX_CHANGE, core::View1<const double> U_VEL,
                    core::View1<const double> V_VEL, core::View1<const double> W_VEL) {
    using namespace ti_vect;
    using namespace parameters;
    const double TIME0 = omp_get_wtime();
    const int J = ORDER_SCALAR;
    const int number = mesh::NUMBER_S;
    const int nmh = mesh::NMH_S, nbndry = mesh::NBNDRY_S;

    // Rotation: G0 <- G1 <- G2 <- G3 <- old G0.
    S_G0.swap(S_G1);
    S_G1.swap(S_G2);
    S_G2.swap(S_G3);

    // Kept from call to call (per thread: the tasks of a step run on several).
    thread_local std::vector<double> S_G3EST, FS_G3, S_GI;
    const size_t len = static_cast<size_t>(number > 0 ? number : 1);
    for (auto* v : {&S_G3EST, &FS_G3, &S_GI})
        if (v->size() < len) v->resize(len);

    const double b0 = TIBETA0(J), b1 = TIBETA1(J), b2 = TIBETA2(J);
    for (int i = 1; i <= number; ++i)
        S_G3EST[i - 1] = b0 * S_G2(i) + b1 * S_G1(i) + b2 * S_G0(i);
    for (int k = nmh + 1; k <= nbndry; ++k) S_G3EST[k - 1] = S_G2(k);

    const core::View1<const double> est(S_G3EST.data(), number);
    const core::View1<double> fs(FS_G3.data(), number);
    if (mesh::NDIM == 2)
        ti_advection::ADVECTION_RHS_2D_S(U_VEL, V_VEL, est, fs);
    else
        ti_advection::ADVECTION_RHS_3D_S(U_VEL, V_VEL, W_VEL, est, fs);

    const double a0 = TIALPHA0(J), a1 = TIALPHA1(J), a2 = TIALPHA2(J);
    for (int i = 1; i <= number; ++i)
        S_GI[i - 1] = a0 * S_G2(i) + a1 * S_G1(i) + a2 * S_G0(i) + DT * FS_G3[i - 1];

    for (int k = nmh + 1; k <= nbndry; ++k) S_G3(k) = S_G2(k);
    thread_local std::string error_text;
    double Z_VAL = 0.0;
    for (int I = 1; I <= NUM_TRANSIENT_DIRICHLET_S; ++I) {
        const int INDX_S = mesh::TRANSIENT_S_DIRICHLET_INDICES(I);
        const int INDX_X = mesh::INDX_S_TO_X(INDX_S);
        if (mesh::NDIM == 3) Z_VAL = mesh::GLOBAL_Z(INDX_X);
        const std::array<double, 7> vars = {TIME + DT, mesh::GLOBAL_X(INDX_X), mesh::GLOBAL_Y(INDX_X),
                                            Z_VAL,     0.0,                    RKV,
                                            0.0};
        math_parser::S_EVALUATEFN_REAL(mesh::USR_DEF_NUM_S(mesh::GLOBAL_S_DIRICHLET_TYPES(INDX_S)),
                                       vars, S_G3(INDX_S), &error_text, 255);
    }

    // The solve reads its prescribed gradients at TIME, the time of the level
    // it solves for: TIME moves to the new level for the solve alone.
    const double newest_time = TIME;
    TIME = TIME + DT;
    ti_diffusion::DIFFUSION_STAT_COND_S(core::View1<const double>(S_GI.data(), number),
                                        S_G3.view());
    TIME = newest_time;

    double change = std::numeric_limits<double>::lowest();
    for (int i = 1; i <= number; ++i) {
        const double d = S_G3(i) - S_G2(i);
        const double a = d < 0.0 ? -d : d;
        if (a > change) change = a;
    }
    MAX_CHANGE = change;

    ADD_TIME(TIME_SCALAR, omp_get_wtime() - TIME0);
}

} // namespace scalar
