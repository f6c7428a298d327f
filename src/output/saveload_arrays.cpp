// The flow histories that the restart files read and write.
#include "output/saveload.hpp"
#include "timeint/ti_vect.hpp"

namespace saveload {
namespace {

FLOW_ARRAY_SET make_run_arrays() {
    using namespace ti_vect;
    FLOW_ARRAY_SET s;
    core::Array<double, 1>* const u[4] = {&U_G0, &U_G1, &U_G2, &U_G3};
    core::Array<double, 1>* const v[4] = {&V_G0, &V_G1, &V_G2, &V_G3};
    core::Array<double, 1>* const w[4] = {&W_G0, &W_G1, &W_G2, &W_G3};
    core::Array<double, 1>* const sc[4] = {&S_G0, &S_G1, &S_G2, &S_G3};
    for (int l = 0; l < 4; ++l) {
        s.BASE[0][l] = u[l];
        s.BASE[1][l] = v[l];
        s.BASE[2][l] = w[l];
        s.BASE[4][l] = sc[l];
    }
    s.BASE[3][3] = &P_G;
    // To come with the perturbation fields: UP_G0..UP_G3, VP_*, WP_*, SP_*,
    // PP_G and their _IMAG twins in PERT and PERT_IMAG.
    // To come with the Fourier mode setup: UF_G0..UF_G3, VF_*, WF_*, SF_* and
    // PF_G in FOURIER.
    return s;
}

} // namespace

FLOW_ARRAY_SET& FLOW_ARRAYS() {
    static FLOW_ARRAY_SET set = make_run_arrays();
    return set;
}

} // namespace saveload
