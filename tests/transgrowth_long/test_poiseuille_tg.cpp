// Optimal transient growth of plane Poiseuille flow at Re = 1000 for
// two-dimensional perturbations of streamwise wavenumber 2 (x period pi; its
// harmonics and the x-independent modes grow less), by forward and adjoint
// integration.  Reference values from Chebyshev collocation of the
// Orr-Sommerfeld operator in the energy norm: G(7.57) = 10.5072, the
// maximum over tau for this wavenumber, and G(5) = 7.9130.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

constexpr double PI = 3.141592653589793;

void write_channel(const e2e::CaseDir& dir, int n) {
    dir.write("pois.msh", step2d_test::rect_mesh(2, 4, 0.0, PI, -1.0, 1.0, {1, 2, 3, 4}));
    dir.write("tarno.cfg", "mesh_file pois.msh\ngvar_n " + std::to_string(n) +
                               "\ngvar_rkv 1000\ngvar_dt 0.01\n"
                               "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                               "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                               "gvar_init_field '1-y*y' 0.0 0.0\n");
}

// Column c (1-based) of the first data line of a file of 25-character fields.
double first_value(const std::string& file, int c) {
    const std::size_t at = file.find('\n') + 1;
    return std::stod(file.substr(at + static_cast<std::size_t>(25 * (c - 1)), 25));
}

std::string tail(const std::string& s) { return s.substr(s.size() > 2000 ? s.size() - 2000 : 0); }

TEST(PoiseuilleTg, OptimalGainConvergesInResolution) {
    const struct {
        int steps;
        double gain;
    } horizons[] = {{757, 10.5072}, {500, 7.9130}};
    for (const auto& h : horizons) {
        double gains[2] = {0.0, 0.0};
        int i = 0;
        for (int n : {9, 11}) {
            e2e::CaseDir dir;
            write_channel(dir, n);
            const auto r = dir.run("freeze\npert 0\ninit\nTG -Nsteps " + std::to_string(h.steps) + "\n", 2, 1800);
            ASSERT_EQ(r.status, 0) << tail(r.out);
            gains[i] = first_value(dir.read("tg_field01_eigenvalues.dat"), 2);
            EXPECT_NEAR(gains[i], h.gain, 0.003 * h.gain) << "N " << n << " steps " << h.steps;
            ++i;
        }
        EXPECT_LT(std::fabs(gains[1] - gains[0]), 0.003 * h.gain) << gains[0] << " " << gains[1];
    }
}

// The optimal initial field, stepped forward over the horizon, grows in
// energy by the optimal gain.
TEST(PoiseuilleTg, OptimalFieldGrowsByTheGain) {
    e2e::CaseDir dir;
    write_channel(dir, 9);
    const auto r = dir.run("freeze\npert 0\ninit\nTG -Nsteps 757\n", 2, 1800);
    ASSERT_EQ(r.status, 0) << tail(r.out);
    ASSERT_TRUE(dir.exists("tg_field01_save_eig0001.dat"));
    const auto g = dir.run("freeze\npert 0\nload -f tg_field01_save_eig0001.dat -k 1\ninit\nl2 -k 1 -f e.dat\n"
                           "step 757\nl2 -k 1 -f e.dat\nexit\n",
                           2, 1800);
    ASSERT_EQ(g.status, 0) << tail(g.out);
    const std::string e = dir.read("e.dat");
    const std::size_t l1 = e.find('\n') + 1, l2 = e.find('\n', l1) + 1;
    const double e0 = std::stod(e.substr(l1 + 25, 25)), e1 = std::stod(e.substr(l2 + 25, 25));
    EXPECT_NEAR(std::stod(e.substr(l2, 25)), 7.57, 1e-9);
    EXPECT_NEAR(e1 / e0, 10.5072, 0.003 * 10.5072);
}

TEST(PoiseuilleTg, ArnoldiAndTransgrowthByHand) {
    e2e::CaseDir dir;
    write_channel(dir, 9);
    const auto r = dir.run("freeze\npert 0\ninit\nloop 100\nARNOLDI 1 6 tg_ -7\nTRANSGROWTH 757\nendl\nexit\n", 2,
                           1800);
    ASSERT_EQ(r.status, 0) << tail(r.out);
    EXPECT_NEAR(first_value(dir.read("tg_field01_eigenvalues.dat"), 2), 10.5072, 0.003 * 10.5072);
}

} // namespace
