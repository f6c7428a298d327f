// An axisymmetric spectral-element/Fourier run between an inner cylinder
// r = 1 turning at the angular velocity 1 and an outer slip wall r = 2 (a
// symmetry side along the axis), periodic in x.  With zero shear on the
// slip wall the fluid turns rigidly, w = r with p = r^2/2, and an axial
// velocity of azimuthal wavenumber 1 is carried round by it while it
// decays:
//   u = exp(-k^2 t/RKV) J1(k r) cos(theta - t),  v = 0,  w = r,
// with J1'(2k) = 0 (zero shear of u on the wall).  The inner cylinder holds
// these values.  The solves keep v = 0 on the wall to rounding (as a
// constraint of the solves), w on the wall right, and the error converges
// at the scheme's order.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fourier_step/fourier_step_support.hpp"
#include "operators/symmetry_rows.hpp"

namespace {

using namespace fstep_test;
using namespace se_fourier_data;

constexpr double J1P1 = 1.8411837813406593;  // first zero of J1'
constexpr double K = J1P1 / 2.0;
constexpr double RKV = 10.0, T_END = 0.3;

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string("(") + buf + ")";
}

std::string axial_expression() {
    return "'exp(-" + num(K * K / RKV) + "*t)*besj1(" + num(K) + "*y)*cos(z-t)'";
}

double exact_u(double, double r, double z, double t) {
    return std::exp(-K * K * t / RKV) * std::cyl_bessel_j(1.0, K * r) * std::cos(z - t);
}

std::string annulus_cfg(double dt) {
    char dts[40];
    std::snprintf(dts, sizeof dts, "%.17g", dt);
    return "gvar_n 10\ngvar_rkv 10\ngvar_dt " + std::string(dts) + "\n" +
           "btag 1 vel 1 " + axial_expression() + " 0.0 y\n"
           "btag 2 vel 5\n"
           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
           "gvar_init_field " + axial_expression() + " 0.0 y 0.0\n";
}

// The run with the switches it changes put back afterwards.
class AnnulusRun {
public:
    explicit AnnulusRun(double dt)
        : c_(step2d_test::rect_mesh(1, 2, 0.0, 1.0, 1.0, 2.0, {1, 3, 2, 4}), annulus_cfg(dt), "fourier -k 3") {
        cfgtest::run_command("axi");
        c_.init();
    }
    ~AnnulusRun() {
        parameters::AXISYMMETRIC = false;
        parameters::WVEL_ACTIVE = false;
    }
    AnnulusRun(const AnnulusRun&) = delete;
    AnnulusRun& operator=(const AnnulusRun&) = delete;
    void step(int n) { c_.step(n); }

private:
    FourierCase c_;
};

// Largest |v| and largest |w - 2| at the wall r = 2 over every stored mode
// (w's mean mode holds 2, the others 0).
void wall_values(double& v_max, double& w_err) {
    v_max = w_err = 0.0;
    for (int k = 1; k <= static_cast<int>(VF_G3.extent(2)); ++k) {
        for (int d = 1; d <= mesh::NUMBER_V; ++d)
            if (std::fabs(mesh::GLOBAL_Y(mesh::INDX_V_TO_X(d)) - 2.0) < 1e-12)
                v_max = std::max(v_max, std::abs(VF_G3(d, k)));
        for (int d = 1; d <= mesh::NUMBER_W; ++d)
            if (std::fabs(mesh::GLOBAL_Y(mesh::INDX_W_TO_X(d)) - 2.0) < 1e-12)
                w_err = std::max(w_err, std::abs(WF_G3(d, k) - cplx(k == 1 ? 2.0 : 0.0, 0.0)));
    }
}

struct Result {
    double error, wall_v, wall_w;
};

Result annulus_error(double dt) {
    AnnulusRun run(dt);
    EXPECT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
    EXPECT_TRUE(symmetry_rows::SWIRL_SOLVES());
    Result r{0.0, 0.0, 0.0};
    const int steps = static_cast<int>(std::lround(T_END / dt));
    for (int s = 0; s < steps; ++s) {
        run.step(1);
        double v = 0.0, w = 0.0;
        wall_values(v, w);
        r.wall_v = std::max(r.wall_v, v);
        r.wall_w = std::max(r.wall_w, w);
    }
    const double t = parameters::TIME;
    EXPECT_NEAR(t, T_END, 1e-12);
    r.error = std::max({max_error(UF_G3, mesh::INDX_U_TO_X, [t](double x, double y, double z) { return exact_u(x, y, z, t); }),
                        max_error(VF_G3, mesh::INDX_V_TO_X, [](double, double, double) { return 0.0; }),
                        max_error(WF_G3, mesh::INDX_W_TO_X, [](double, double y, double) { return y; })});
    return r;
}

TEST(SlipWallSwirl, RigidRotationCarriesTheAxialModeAtTheSchemesOrder) {
    const double dts[] = {0.02, 0.01, 0.005};
    std::vector<Result> results;
    for (double dt : dts) results.push_back(annulus_error(dt));
    std::ostringstream table;
    table << "        DT      error   rate   wall |v|   wall |w-r|\n";
    char line[120];
    for (size_t i = 0; i < results.size(); ++i) {
        std::snprintf(line, sizeof line, "%10.4g %10.3e %6.2f %10.3e %10.3e\n", dts[i], results[i].error,
                      i ? std::log2(results[i - 1].error / results[i].error) : 0.0, results[i].wall_v,
                      results[i].wall_w);
        table << line;
    }
    RecordProperty("table", table.str());
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_LE(results[i].wall_v, 1e-15) << table.str();
        EXPECT_LE(results[i].wall_w, 1e-8) << table.str();
        if (i) { EXPECT_GT(std::log2(results[i - 1].error / results[i].error), 2.7) << table.str(); }
    }
    EXPECT_LT(results.back().error, 1e-6) << table.str();
}

} // namespace
