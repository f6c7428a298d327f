#include "timeint/ti_vect.hpp"

#include <algorithm>

#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace ti_vect {

core::Array<double, 1> U_G3, U_G2, U_G1, U_G0;
core::Array<double, 1> V_G3, V_G2, V_G1, V_G0;
core::Array<double, 1> W_G3, W_G2, W_G1, W_G0;
core::Array<double, 1> S_G3, S_G2, S_G1, S_G0;
core::Array<double, 1> P_G;
core::Array<double, 1> DUDX_EL3, DUDY_EL3, DVDX_EL3, DVDY_EL3;
core::Array<double, 1> DWDX_EL3, DWDY_EL3;
core::Array<double, 1> ADV_U_RHS, ADV_V_RHS, ADV_W_RHS;

void CHECK_ASSOC_AND_ZERO_PTR(core::Array<double, 1>& VECT_PTR, int length) {
    if (VECT_PTR.is_allocated()) return;
    VECT_PTR.allocate(std::max(length, 0));
    VECT_PTR.fill(0.0);
}

void ALLOC_FLOW_VECTORS() {
    using mesh::NUMBER_U;
    using mesh::NUMBER_V;
    using mesh::NUMBER_W;
    using mesh::NUMBER_P;
    using mesh::NUMBER_S;
    const bool three_d = mesh::NDIM == 3;

    for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0}) CHECK_ASSOC_AND_ZERO_PTR(*a, NUMBER_U);
    for (auto* a : {&V_G3, &V_G2, &V_G1, &V_G0}) CHECK_ASSOC_AND_ZERO_PTR(*a, NUMBER_V);
    CHECK_ASSOC_AND_ZERO_PTR(P_G, NUMBER_P);
    if (three_d || parameters::WVEL_ACTIVE || parameters::PERT_ACTIVE)
        for (auto* a : {&W_G3, &W_G2, &W_G1, &W_G0}) CHECK_ASSOC_AND_ZERO_PTR(*a, NUMBER_W);
    if (parameters::SCALAR_ACTIVE)
        for (auto* a : {&S_G3, &S_G2, &S_G1, &S_G0}) CHECK_ASSOC_AND_ZERO_PTR(*a, NUMBER_S);
    if (mesh::NDIM == 2 && !parameters::FOURIER_ACTIVE) {
        for (auto* a : {&DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3})
            CHECK_ASSOC_AND_ZERO_PTR(*a, mesh::NEL_NODES);
        if (parameters::WVEL_ACTIVE)
            for (auto* a : {&DWDX_EL3, &DWDY_EL3}) CHECK_ASSOC_AND_ZERO_PTR(*a, mesh::NEL_NODES);
    }
}

} // namespace ti_vect
