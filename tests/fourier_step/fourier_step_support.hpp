// Shared set-up of the spectral-element/Fourier stepping tests: a
// rectangle periodic in x started in-process, switched to a Fourier run,
// initialised and stepped; exact spanwise fields compared on the planes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>

#include "config/config_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "operators/element.hpp"
#include "step2d/step2d_support.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_step_fourier.hpp"

namespace fstep_test {

using cplx = std::complex<double>;
using se_fourier_data::ModalArray;
constexpr double PI = 3.14159265358979323846;

inline void release_modal_storage() {
    using namespace se_fourier_data;
    for (ModalArray* a : {&UF_G0, &UF_G1, &UF_G2, &UF_G3, &VF_G0, &VF_G1, &VF_G2, &VF_G3, &WF_G0, &WF_G1,
                          &WF_G2, &WF_G3, &SF_G0, &SF_G1, &SF_G2, &SF_G3, &PF_G})
        a->deallocate();
    SEF_Z_COORDS.deallocate();
    for (fft::DftPlan* p : {&DFT_DESC_U, &DFT_DESC_V, &DFT_DESC_W, &DFT_DESC_S, &DFT_DESC_X, &DFT_DESC_SINGLE})
        p->release();
}

// A case started from `cfg` on `mesh`, switched to a Fourier run by the
// FOURIER command line `fourier` (none: a plain 2D run); init() may follow
// changes of the settings that INIT reads.
class FourierCase {
public:
    FourierCase(const std::string& mesh, const std::string& cfg, const std::string& fourier)
        : c_(mesh, cfg) {
        release_modal_storage();
        parameters::NPLANES = 1;
        parameters::NADV = 3;
        parameters::TWO_THIRDS_RULE = false;
        parameters::FILTER_DIST = -1.0;
        parameters::SEF_SPAN = 2.0 * PI;
        parameters::FOURIER_ACTIVE = false;
        if (!fourier.empty()) cfgtest::run_command(fourier);
    }
    ~FourierCase() {
        release_modal_storage();
        parameters::NPLANES = 1;
        parameters::FOURIER_ACTIVE = false;
        parameters::NUM_THREADS = 1;
    }
    FourierCase(const FourierCase&) = delete;
    FourierCase& operator=(const FourierCase&) = delete;

    void init() { c_.init(); }
    // The step loop of the run with its console output.
    std::string step(int n) {
        if (!parameters::FOURIER_ACTIVE) return c_.step(n);
        testing::internal::CaptureStdout();
        ti_step::TIME_STEP_FOURIER3D(n);
        return testing::internal::GetCapturedStdout();
    }
    step2d_test::Case& base() { return c_; }

private:
    step2d_test::Case c_;
};

// An exact field of (x, y, z).
using Field3 = std::function<double(double x, double y, double z)>;

// The value of modal row `row` on plane z: the sum over the stored modes of
// the coefficients times e^{i beta_k z} and their conjugates.
inline double value_on_plane(const ModalArray& a, int row, double z) {
    const int modes = static_cast<int>(a.extent(2));
    double v = a(row, 1).real();
    for (int k = 2; k <= modes; ++k) {
        const double beta = element::SEF_Z_OMEGAS(k);
        v += 2.0 * (a(row, k) * std::exp(cplx(0.0, beta * z))).real();
    }
    return v;
}

// Largest |field - exact| over the dofs of a numbering and `planes` planes
// through the span.
inline double max_error(const ModalArray& a, const core::Array<int, 1>& to_x, const Field3& f, int planes = 8) {
    double e = 0.0;
    for (int r = 1; r <= static_cast<int>(a.extent(1)); ++r) {
        const int g = to_x(r);
        for (int p = 0; p < planes; ++p) {
            const double z = parameters::SEF_SPAN * p / planes;
            const double d = std::fabs(value_on_plane(a, r, z) - f(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), z));
            if (std::isnan(d)) return NAN;
            e = std::max(e, d);
        }
    }
    return e;
}

// Largest modulus of column k of a modal level.
inline double column_max(const ModalArray& a, int k) {
    double m = 0.0;
    for (int r = 1; r <= static_cast<int>(a.extent(1)); ++r) m = std::max(m, std::abs(a(r, k)));
    return m;
}

} // namespace fstep_test
