// Shared set-up of the spectral-element/Fourier tests: the unit square of the
// initialisation tests started in-process, commands run through the dispatch
// table, and the modal storage back to program start.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <string>

#include "config/config_support.hpp"
#include "init2d/init2d_support.hpp"
#include "timeint/se_fourier.hpp"

namespace fourier_test {

using cplx = std::complex<double>;
using se_fourier_data::ModalArray;

inline void release_modal_storage() {
    using namespace se_fourier_data;
    for (ModalArray* a : {&UF_G0, &UF_G1, &UF_G2, &UF_G3, &VF_G0, &VF_G1, &VF_G2, &VF_G3, &WF_G0, &WF_G1,
                          &WF_G2, &WF_G3, &SF_G0, &SF_G1, &SF_G2, &SF_G3, &PF_G})
        a->deallocate();
    SEF_Z_COORDS.deallocate();
    for (fft::DftPlan* p : {&DFT_DESC_U, &DFT_DESC_V, &DFT_DESC_W, &DFT_DESC_S, &DFT_DESC_X, &DFT_DESC_SINGLE})
        p->release();
}

// The unit square started in-process with the flow vectors of start-up, and
// no Fourier state.
class FourierSquare : public init2d_test::Square {
public:
    explicit FourierSquare(const std::string& cfg = init2d_test::square_cfg()) : Square(cfg) {
        release_modal_storage();
        parameters::NPLANES = 1;
        parameters::NADV = 3;
        parameters::TWO_THIRDS_RULE = true;
        parameters::FILTER_DIST = -1.0;
        parameters::SEF_SPAN = 6.283185307179586;
        ti_vect::ALLOC_FLOW_VECTORS();
    }
    ~FourierSquare() {
        release_modal_storage();
        parameters::NPLANES = 1;
        parameters::FOURIER_ACTIVE = false;
    }
};

inline std::string command(const std::string& line) { return cfgtest::run_command(line); }

// INIT of the run, its output dropped; IS_INITIALISED set as the command does.
inline void init_run() {
    (void)init2d_test::init_lines();
    parameters::IS_INITIALISED = true;
}

inline bool is_dirichlet(int d, int nmh, int nbndry) { return d > nmh && d <= nbndry; }

} // namespace fourier_test
