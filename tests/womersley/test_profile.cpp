// The Womersley set-up and profile in-process: the mode data and node list
// of a set-up, the profile against independently computed values, its
// properties (mean term alone, periodicity, the area average of the velocity
// form, a later RKV), its limits (quasi-steady Poiseuille flow at small
// Womersley numbers, a plug with a Stokes layer at large ones) and Womersley
// numbers far beyond the range of unscaled Bessel values.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/parameters.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "timeint/womersley.hpp"

namespace {

using cplx = std::complex<double>;
using namespace womersley_data;
using womersley::CALC_WOMERSLEY;
using womersley::INIT_WOMERSLEY;

constexpr double PI = std::numbers::pi;

// A folder for coefficient files, RKV at its default, and no u dofs unless
// a test lists some.
class WomersleyCase : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarno_womersley_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        parameters::RKV = 100.0;
        // As start-up leaves the reader: lines without items are passed over.
        io::InputOptions options;
        options.SKIP = true;
        io::INPUT_OPTIONS(options);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        parameters::RKV = 100.0;
        mesh::NMH_U = mesh::NBNDRY_U = 0;
    }
    // Writes the lines to a file and returns its path.
    std::string file(const std::vector<std::string>& lines) const {
        const std::string path = (dir_ / "coeffs.dat").string();
        std::ofstream f(path);
        for (const std::string& l : lines) f << l << "\n";
        return path;
    }
    // The set-up of one command with these coefficient lines.
    void set_up(const std::vector<std::string>& lines, double d, double omega, bool velocity_form) {
        INIT_WOMERSLEY(file(lines), d, omega, velocity_form);
    }
    std::filesystem::path dir_;
};

const std::vector<std::string> THREE_MODES = {"3", "1 0", "0.5 0.25", "-0.2 0.1"};

double relative(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

TEST_F(WomersleyCase, SetUpReadsTheModesAndListsTheDirichletNodesBelowTheRadius) {
    // Comments, blank lines and extra items are passed over; nothing after
    // the last coefficient line is read (the malformed line would stop it).
    set_up({"# three modes", "3 modes", "1, 0 mean", "", "0.5 0.25 0.9", "# harmonic 2", "-0.2 0.1",
            "not a number"},
           1.0, 2.0, false);
    EXPECT_EQ(NUM_WOMERSLEY_MODES, 3);
    ASSERT_EQ(WOMERSLEY_FOURIER_COEFFS.size(), 3);
    EXPECT_EQ(WOMERSLEY_FOURIER_COEFFS(1), cplx(1.0, 0.0));
    EXPECT_EQ(WOMERSLEY_FOURIER_COEFFS(2), cplx(0.5, 0.25));
    EXPECT_EQ(WOMERSLEY_FOURIER_COEFFS(3), cplx(-0.2, 0.1));
    const double omegas[] = {0.0, 2.0, 4.0}, alphas[] = {0.0, 7.0710678118654755, 10.0};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(WOMERSLEY_OMEGAS(k), omegas[k - 1]);
        EXPECT_NEAR(WOMERSLEY_ALPHAS(k), alphas[k - 1], 1e-15 * alphas[k - 1]);
    }
    EXPECT_EQ(WOMERSLEY_DIAMETER, 1.0);
    EXPECT_FALSE(WOMERSLEY_VELOCITY_FORM);
    EXPECT_EQ(NUM_WOMERSLEY_BNDRY_NODES, 0);

    // u dofs 1..2 free, 3..7 Dirichlet: below the radius 0.5 strictly, from
    // every boundary (y itself, so a negative y too); the wall node is not.
    const double ys[] = {0.0, 0.1, 0.25, 0.5, -0.3, 0.49999999999999994, 0.7};
    mesh::NMH_U = 2;
    mesh::NBNDRY_U = 7;
    mesh::INDX_U_TO_X.allocate(7);
    mesh::GLOBAL_Y.allocate(7);
    for (int j = 1; j <= 7; ++j) {
        mesh::INDX_U_TO_X(j) = 8 - j;   // geometry numbers in another order
        mesh::GLOBAL_Y(8 - j) = ys[j - 1];
    }
    set_up({"1", "2 0"}, 1.0, 1.0, true);
    EXPECT_TRUE(WOMERSLEY_VELOCITY_FORM);
    EXPECT_EQ(NUM_WOMERSLEY_MODES, 1);
    ASSERT_EQ(NUM_WOMERSLEY_BNDRY_NODES, 3);
    ASSERT_EQ(WOMERSLEY_BNDRY_NODES.size(), 3);
    ASSERT_EQ(WOMERSLEY_BNDRY_RS.size(), 3);
    const int nodes[] = {3, 5, 6};
    for (int m = 1; m <= 3; ++m) {
        EXPECT_EQ(WOMERSLEY_BNDRY_NODES(m), nodes[m - 1]);
        EXPECT_EQ(WOMERSLEY_BNDRY_RS(m), ys[nodes[m - 1] - 1]);
    }
    // A repeated set-up replaces everything; RKV later leaves the alphas.
    set_up({"2", "0 0", "1 0"}, 2.0, 4.0, false);
    EXPECT_EQ(NUM_WOMERSLEY_MODES, 2);
    EXPECT_EQ(WOMERSLEY_OMEGAS.size(), 2);
    EXPECT_EQ(NUM_WOMERSLEY_BNDRY_NODES, 5);   // every Dirichlet dof below y = 1
    parameters::RKV = 1.0;
    EXPECT_EQ(WOMERSLEY_ALPHAS(2), 20.0);
}

// Values of the profile at t = 0 and 0.7, D = 1, omega = 2, RKV = 100,
// computed independently in 40-digit arithmetic from the closed forms.
TEST_F(WomersleyCase, ProfileMatchesIndependentValuesAndVanishesAtTheWall) {
    struct Case {
        bool velocity_form;
        double t;
        double u[3];   // at r = 0, 0.25, 0.45
    };
    const Case cases[] = {
        {false, 0.0, {6.389365939195539, 4.868179920324699, 1.3175251218320896}},
        {false, 0.7, {6.482613442283396, 4.932397739887726, 1.2687800524662303}},
        {true, 0.0, {2.46369979865011, 1.9978224181421849, 0.4425630787629314}},
        {true, 0.7, {2.1286105467715513, 1.5503349499426824, 0.3098589232730134}},
    };
    for (const Case& c : cases) {
        set_up(THREE_MODES, 1.0, 2.0, c.velocity_form);
        const double radii[] = {0.0, 0.25, 0.45};
        for (int m = 0; m < 3; ++m)
            EXPECT_LE(relative(CALC_WOMERSLEY(radii[m], c.t), c.u[m]), 1e-13)
                << c.velocity_form << " t " << c.t << " r " << radii[m];
        EXPECT_EQ(CALC_WOMERSLEY(0.5, c.t), 0.0);
        // J0 is even: the profile at -r is that at r.
        EXPECT_EQ(CALC_WOMERSLEY(-0.25, c.t), CALC_WOMERSLEY(0.25, c.t));
    }
}

TEST_F(WomersleyCase, MeanTermPeriodAndAreaAverage) {
    // One mode: the steady Poiseuille term alone, RKV c_1 (R^2 - r^2)/4 or
    // 2 c_1 (1 - (r/R)^2).
    set_up({"1", "3 7"}, 1.0, 2.0, false);
    EXPECT_DOUBLE_EQ(CALC_WOMERSLEY(0.25, 0.0), 3.0 * 100.0 * (0.25 - 0.0625) / 4.0);
    EXPECT_EQ(CALC_WOMERSLEY(0.25, 0.0), CALC_WOMERSLEY(0.25, 123.4));
    set_up({"1", "3 7"}, 1.0, 2.0, true);
    EXPECT_DOUBLE_EQ(CALC_WOMERSLEY(0.25, 5.0), 2.0 * 3.0 * 0.75);

    // Periodic with period 2 pi/omega.
    for (const bool velocity_form : {false, true}) {
        set_up(THREE_MODES, 1.0, 2.0, velocity_form);
        for (const double t : {0.0, 0.3, 1.1})
            for (const double r : {0.0, 0.2, 0.4})
                EXPECT_NEAR(CALC_WOMERSLEY(r, t + PI), CALC_WOMERSLEY(r, t), 1e-13) << t << " " << r;
    }

    // The velocity form's area average (2/R^2) int_0^R u r dr, by 40-point
    // Gauss-Legendre quadrature, is Re(c_1 + sum_k c_k e^(i omega_k t)).
    constexpr int Q = 40;
    std::vector<double> x(Q), w(Q);
    for (int i = 0; i < Q; ++i) {
        double z = std::cos(PI * (i + 0.75) / (Q + 0.5));
        for (int it = 0; it < 50; ++it) z -= gll::P_00(Q, z) / gll::DPDX_00(Q, z);
        x[static_cast<size_t>(i)] = z;
        const double d = gll::DPDX_00(Q, z);
        w[static_cast<size_t>(i)] = 2.0 / ((1.0 - z * z) * d * d);
    }
    set_up(THREE_MODES, 1.0, 2.0, true);
    const cplx c[] = {{1.0, 0.0}, {0.5, 0.25}, {-0.2, 0.1}};
    for (const double t : {0.0, 0.7, 2.0}) {
        double average = 0.0;
        for (int i = 0; i < Q; ++i) {
            const double r = 0.25 * (x[static_cast<size_t>(i)] + 1.0);   // [0, R], R = 0.5
            average += w[static_cast<size_t>(i)] * 0.25 * CALC_WOMERSLEY(r, t) * r;
        }
        average *= 2.0 / 0.25;
        const double mean = (c[0] + c[1] * std::exp(cplx(0.0, 2.0 * t)) + c[2] * std::exp(cplx(0.0, 4.0 * t))).real();
        EXPECT_NEAR(average, mean, 1e-13) << t;
        if (t == 0.0) { EXPECT_NEAR(mean, 1.3, 1e-15); }
        if (t == 0.7) { EXPECT_NEAR(mean, 0.99356679207114659, 1e-15); }
    }

    // RKV 100 -> 50 without a new set-up: only the pressure form's mean
    // term follows, by -50 (R^2 - r^2)/4 = -2.34375 at r = 0.25.
    set_up(THREE_MODES, 1.0, 2.0, false);
    const double before = CALC_WOMERSLEY(0.25, 0.7);
    parameters::RKV = 50.0;
    EXPECT_NEAR(CALC_WOMERSLEY(0.25, 0.7) - before, -2.34375, 1e-13);
    EXPECT_EQ(WOMERSLEY_ALPHAS(3), 10.0);
}

// The harmonic's complex amplitude A(r), u = Re(A e^(i omega t)), from the
// values at t = 0 and a quarter period.
cplx amplitude(double r, double omega) {
    return {CALC_WOMERSLEY(r, 0.0), -CALC_WOMERSLEY(r, 0.5 * PI / omega)};
}

// Small Womersley numbers: a harmonic follows the gradient quasi-steadily,
// A -> c (R^2 - r^2) RKV/4 (pressure form) and A -> 2 c (1 - (r/R)^2)
// (velocity form), with a relative difference falling like alpha^2.
TEST_F(WomersleyCase, SmallWomersleyNumbersGiveQuasiSteadyPoiseuilleFlow) {
    const cplx c(0.6, -0.8);
    for (const bool velocity_form : {false, true}) {
        double previous = 0.0;
        for (const double alpha : {0.4, 0.2, 0.1, 0.05}) {
            const double omega = alpha * alpha * 4.0 / 100.0;   // R = 0.5, RKV = 100
            set_up({"2", "0 0", "0.6 -0.8"}, 1.0, omega, velocity_form);
            double error = 0.0;
            for (const double r : {0.0, 0.2, 0.4}) {
                const cplx quasi = velocity_form ? 2.0 * c * (1.0 - 4.0 * r * r) : c * (0.25 - r * r) * 25.0;
                error = std::max(error, std::abs(amplitude(r, omega) - quasi) / std::abs(quasi));
            }
            if (previous > 0.0) { EXPECT_NEAR(previous / error, 4.0, 0.1) << velocity_form << " alpha " << alpha; }
            previous = error;
        }
        EXPECT_LT(previous, 1e-3) << velocity_form;
    }
}

// Large Womersley numbers (pressure form): the core moves as a plug with
// A = c/(i omega), and across the wall layer, eta = alpha (1 - r/R),
// A -> c/(i omega) (1 - e^(-(1+i) eta/sqrt(2))), Stokes' oscillating-plate
// layer, the difference falling like 1/alpha.
TEST_F(WomersleyCase, LargeWomersleyNumbersGiveAPlugWithAStokesLayer) {
    const cplx c(1.0, 0.5);
    double previous = 0.0;
    for (const double alpha : {100.0, 200.0, 400.0, 800.0}) {
        const double omega = alpha * alpha * 4.0 / 100.0;
        set_up({"2", "0 0", "1 0.5"}, 1.0, omega, false);
        const cplx plug = c / cplx(0.0, omega);
        EXPECT_LE(std::abs(amplitude(0.25, omega) - plug), 1e-12 * std::abs(plug)) << alpha;
        double error = 0.0;
        for (const double eta : {0.5, 1.0, 2.0, 4.0}) {
            const double r = 0.5 * (1.0 - eta / alpha);
            const cplx stokes = plug * (1.0 - std::exp(-cplx(1.0, 1.0) * eta / std::numbers::sqrt2));
            error = std::max(error, std::abs(amplitude(r, omega) - stokes) / std::abs(plug));
        }
        if (previous > 0.0) { EXPECT_NEAR(previous / error, 2.0, 0.1) << alpha; }
        previous = error;
    }
    EXPECT_LT(previous, 5e-3);
}

// alpha_2 = 2000: unscaled Bessel values would overflow (NaN imposed); the
// scaled ones give the finite value of the closed form.
TEST_F(WomersleyCase, WomersleyNumbersBeyondTheUnscaledRangeStayFinite) {
    parameters::RKV = 100.0;
    set_up({"2", "0 0", "1 0"}, 2.0, 4e4, false);
    EXPECT_EQ(WOMERSLEY_ALPHAS(2), 2000.0);
    EXPECT_LE(relative(CALC_WOMERSLEY(0.5, 0.1), -1.7087594846935717e-05), 1e-9);
    for (const double r : {0.0, 0.9, 0.999, 1.0})
        EXPECT_TRUE(std::isfinite(CALC_WOMERSLEY(r, 0.1))) << r;
}

} // namespace
