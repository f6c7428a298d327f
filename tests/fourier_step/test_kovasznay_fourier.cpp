// Kovasznay flow as the z-independent mean mode of a spectral-element/Fourier
// run, stepped to its steady state from the exact field with exact
// Dirichlet velocity on every side: spectral convergence with the element
// order, and the accuracy of the 2D solver's convective form.
#include <cstdio>
#include <string>

#include "fourier_step/fourier_step_support.hpp"
#include "step2d/kovasznay.hpp"

namespace {

using namespace fstep_test;
using step2d_test::Kovasznay;
using step2d_test::num;
using step2d_test::rect_mesh;

std::string kovasznay_cfg(const Kovasznay& k, int n) {
    const std::string l = num(k.lam), tp = num(2 * PI);
    const std::string eu = "exp(" + l + "*x)";
    const std::string u = "'1-" + eu + "*cos(" + tp + "*y)'";
    const std::string v = "'" + num(k.lam / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'";
    const std::string p = "'0.5*(1-exp(" + num(2 * k.lam) + "*x))'";
    return "gvar_n " + std::to_string(n) + "\ngvar_rkv 40\ngvar_dt 0.002\n" + "btag 1 vel 1 " + u + " " + v +
           " 0.0\n" + "gvar_init_field " + u + " " + v + " 0.0 " + p + "\n";
}

// The largest velocity error of the steady state, mode 0 of a Fourier run
// (`fourier` not empty) or the 2D run in convective form.
double steady_error(int n, const std::string& fourier) {
    const Kovasznay k;
    FourierCase c(rect_mesh(3, 4, -0.5, 1.0, -0.5, 1.5, {1, 1, 1, 1}), kovasznay_cfg(k, n), fourier);
    parameters::ADVECTION_FORM = 1;
    c.init();
    parameters::STOPCRIT = 1e-9;
    for (int chunk = 0; chunk < 40 && parameters::KEEP_STEPPING; ++chunk) c.step(1000);
    EXPECT_FALSE(parameters::KEEP_STEPPING) << "no steady state at N = " << n;
    double e = 0.0;
    if (parameters::FOURIER_ACTIVE) {
        using namespace se_fourier_data;
        for (int r = 1; r <= mesh::NUMBER_U; ++r) {
            const int g = mesh::INDX_U_TO_X(r);
            e = std::max(e, std::abs(UF_G3(r, 1) - cplx(k.u(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g)), 0.0)));
        }
        for (int r = 1; r <= mesh::NUMBER_V; ++r) {
            const int g = mesh::INDX_V_TO_X(r);
            e = std::max(e, std::abs(VF_G3(r, 1) - cplx(k.v(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g)), 0.0)));
        }
    } else {
        e = std::max(step2d_test::u_error([&](double x, double y) { return k.u(x, y); }),
                     step2d_test::v_error([&](double x, double y) { return k.v(x, y); }));
    }
    parameters::STOPCRIT = -1.0;
    return e;
}

TEST(KovasznayFourier, MeanModeConvergesSpectrallyAndMatchesThePlanarSolver) {
    double previous = 0.0;
    for (int n : {6, 8, 10}) {
        const double fourier = steady_error(n, "fourier -k 2");
        const double planar = steady_error(n, "");
        std::printf("N = %2d: mode-0 error %.3e, 2D convective error %.3e\n", n, fourier, planar);
        EXPECT_LE(fourier, 2.0 * planar) << n;
        if (previous > 0.0) { EXPECT_LE(fourier, previous / 10.0) << n; }
        previous = fourier;
    }
}

} // namespace
