// The flow histories that the restart files read and write.
#include "output/saveload.hpp"
#include "stability/floquet.hpp"
#include "timeint/se_fourier.hpp"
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
    {
        using namespace floquet;
        core::Array<double, 2>* const re[5][4] = {{&UP_G0, &UP_G1, &UP_G2, &UP_G3},
                                                  {&VP_G0, &VP_G1, &VP_G2, &VP_G3},
                                                  {&WP_G0, &WP_G1, &WP_G2, &WP_G3},
                                                  {nullptr, nullptr, nullptr, &PP_G},
                                                  {&SP_G0, &SP_G1, &SP_G2, &SP_G3}};
        core::Array<double, 2>* const im[5][4] = {{&UP_IMAG_G0, &UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3},
                                                  {&VP_IMAG_G0, &VP_IMAG_G1, &VP_IMAG_G2, &VP_IMAG_G3},
                                                  {&WP_IMAG_G0, &WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3},
                                                  {nullptr, nullptr, nullptr, &PP_IMAG_G},
                                                  {&SP_IMAG_G0, &SP_IMAG_G1, &SP_IMAG_G2, &SP_IMAG_G3}};
        for (int v = 0; v < 5; ++v)
            for (int l = 0; l < 4; ++l) {
                s.PERT[v][l] = re[v][l];
                s.PERT_IMAG[v][l] = im[v][l];
            }
    }
    using namespace se_fourier_data;
    ModalArray* const uf[4] = {&UF_G0, &UF_G1, &UF_G2, &UF_G3};
    ModalArray* const vf[4] = {&VF_G0, &VF_G1, &VF_G2, &VF_G3};
    ModalArray* const wf[4] = {&WF_G0, &WF_G1, &WF_G2, &WF_G3};
    ModalArray* const sf[4] = {&SF_G0, &SF_G1, &SF_G2, &SF_G3};
    for (int l = 0; l < 4; ++l) {
        s.FOURIER[0][l] = uf[l];
        s.FOURIER[1][l] = vf[l];
        s.FOURIER[2][l] = wf[l];
        s.FOURIER[4][l] = sf[l];
    }
    s.FOURIER[3][3] = &PF_G;
    return s;
}

} // namespace

FLOW_ARRAY_SET& FLOW_ARRAYS() {
    static FLOW_ARRAY_SET set = make_run_arrays();
    return set;
}

} // namespace saveload
