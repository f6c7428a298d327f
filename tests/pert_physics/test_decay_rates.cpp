// Perturbation fields through the program against exact decay and growth
// rates: STEP blocks of one interval T closed by STAB settle every field on
// its least stable mode, whose multiplier is exp(sigma T).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pert_physics/pert_cases.hpp"

namespace {

using namespace pert_cases;

// The last line of the multiplier file, with the time it was written at.
std::vector<double> settled(const e2e::CaseDir& dir, const e2e::RunResult& r, double expected_time) {
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const auto rows = multiplier_lines(dir);
    if (rows.empty()) return {};
    EXPECT_NEAR(rows.back().at(0), expected_time, 1e-9);
    return {rows.back().begin() + 1, rows.back().end()};
}

// Channel x in [0,1] periodic, walls y = +-1, frozen Poiseuille base flow:
// the slowest modes are wall-parallel u'(y) = cos(pi y / 2), untouched by
// the base flow and by the pressure, decaying at (k^2 + pi^2/4) / RKV.
const std::string CHANNEL_CFG = "mesh_file ch.msh\ngvar_n 8\ngvar_rkv 20\ngvar_dt 0.02\n"
                                "btag 1 vel 1 0.0 0.0\n"
                                "btag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
                                "gvar_init_field '1-y*y' 0.0 0.0 0.0\n";

void write_channel(const e2e::CaseDir& dir) {
    dir.write("ch.msh", rect_mesh(2, 2, 0.0, 1.0, -1.0, 1.0, {1, 2, 1, 3}));
    dir.write("tarno.cfg", CHANNEL_CFG);
}

// With WVEL and a base flow whose third component is zero, every field
// carries both sets of parts and the same multipliers come out (to the
// level at which runs from different random starts settle).
const bool WVEL_OFF_ON[] = {false, true};

std::string wvel_line(bool wvel) { return wvel ? "wvel\n" : ""; }

TEST(PerturbationRates, WallParallelModesOfAFrozenChannelFlow) {
    std::vector<std::vector<double>> found;
    for (const bool wvel : WVEL_OFF_ON) {
        SCOPED_TRACE(wvel ? "wvel" : "no wvel");
        e2e::CaseDir dir;
        write_channel(dir);
        const auto r = dir.run(power_iteration(wvel_line(wvel) + "freeze\npert 0.5 1.5\n", "", 20, 100));
        const auto mu = settled(dir, r, 40.0);
        ASSERT_EQ(mu.size(), 2u);
        const double T = 2.0;
        const double k[] = {0.5, 1.5};
        for (int f = 0; f < 2; ++f) {
            const double exact = std::exp(-(k[f] * k[f] + PI * PI / 4) * T / 20);
            EXPECT_NEAR(mu[static_cast<size_t>(f)], exact, 1e-5) << "k = " << k[f];
        }
        found.push_back(mu);
    }
    for (size_t f = 0; f < 2; ++f) EXPECT_NEAR(found[1][f], found[0][f], 1e-5);
    EXPECT_NEAR(std::exp(-(0.25 + PI * PI / 4) * 2.0 / 20), 0.7620522851, 1e-10);
    EXPECT_NEAR(std::exp(-(2.25 + PI * PI / 4) * 2.0 / 20), 0.6239156413, 1e-10);
}

// Walls x = +-1, symmetry sides y = 0 and 1, base at rest: the least stable
// mode has v' = 0 and no y-dependence, u' and w' coupled through the
// pressure, with rate (g^2 + k^2) / RKV, g tan g = -k tanh k.  The splitting
// error of the pressure stage shows in the multiplier and falls at least
// fourfold when DT halves.
TEST(PerturbationRates, WallNormalModesConvergeWithTheTimeStep) {
    EXPECT_NEAR(wall_normal_root(0.5), 3.066382617, 1e-8);
    EXPECT_NEAR(wall_normal_root(3.0), 2.207547513, 1e-8);
    const double T = 0.5;
    const double k[] = {0.5, 3.0};
    std::vector<std::vector<double>> settled_at_fine_step;
    for (const bool wvel : WVEL_OFF_ON) {
        SCOPED_TRACE(wvel ? "wvel" : "no wvel");
        std::vector<std::vector<double>> errors;
        for (const double dt : {0.01, 0.005}) {
            SCOPED_TRACE(dt);
            e2e::CaseDir dir;
            dir.write("box.msh", rect_mesh(2, 1, -1.0, 1.0, 0.0, 1.0, {2, 1, 2, 1}));
            dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 10\ngvar_rkv 5\ngvar_dt " + std::to_string(dt) +
                                       "\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 5\n");
            const int steps = static_cast<int>(std::lround(T / dt));
            const auto r = dir.run(power_iteration(wvel_line(wvel) + "pert 0.5 3\n", "", 40, steps));
            const auto mu = settled(dir, r, 40 * T);
            ASSERT_EQ(mu.size(), 2u);
            std::vector<double> e;
            for (int f = 0; f < 2; ++f) {
                const double g = wall_normal_root(k[f]);
                e.push_back(std::fabs(mu[static_cast<size_t>(f)] - std::exp(-(g * g + k[f] * k[f]) * T / 5)));
            }
            errors.push_back(e);
            if (dt == 0.005) settled_at_fine_step.push_back(mu);
        }
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(k[f]);
            EXPECT_LT(errors[1][static_cast<size_t>(f)], 1e-4);
            EXPECT_LT(4 * errors[1][static_cast<size_t>(f)], errors[0][static_cast<size_t>(f)])
                << errors[0][static_cast<size_t>(f)] << " -> " << errors[1][static_cast<size_t>(f)];
        }
    }
    ASSERT_EQ(settled_at_fine_step.size(), 2u);
    for (size_t f = 0; f < 2; ++f) EXPECT_NEAR(settled_at_fine_step[1][f], settled_at_fine_step[0][f], 1e-5);
}

// Pipe x in [0,1] periodic, r in [0,1] with the wall at r = 1, base at rest:
// the slowest modes of azimuthal wavenumbers 0 and 3 are the axial velocity
// J_m(j r) with j the first zero of J_m, decaying at j^2 / RKV.  With WVEL
// the same holds for a base at rest and for the frozen rigid rotation
// W = 0.5 r, which only turns the phase of the axial-velocity modes.
TEST(PerturbationRates, AxisymmetricPipeModesFollowTheBesselZeros) {
    struct Case {
        const char* name;
        const char* before_init;
        const char* wall_w;
        const char* base_w;
    };
    const Case cases[] = {{"at rest", "axi\npert 0 3\n", "", "0.0"},
                          {"at rest with wvel", "axi\nwvel\npert 0 3\n", " 0.0", "0.0"},
                          {"rigid rotation", "axi\nwvel\nfreeze\npert 0 3\n", " 0.5", "'0.5*y'"}};
    const double j0 = 2.404825557695773, j3 = 6.380161895923984;
    const double T = 0.25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        dir.write("pipe.msh", rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, {0, 2, 1, 3}));
        dir.write("tarno.cfg", std::string("mesh_file pipe.msh\ngvar_n 10\ngvar_rkv 5\ngvar_dt 0.0025\n") +
                                   "btag 1 vel 1 0.0 0.0" + c.wall_w + "\n" +
                                   "btag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n"
                                   "gvar_init_field 0.0 0.0 " + c.base_w + " 0.0\n");
        const auto r = dir.run(power_iteration(c.before_init, "", 40, 100));
        const auto mu = settled(dir, r, 10.0);
        ASSERT_EQ(mu.size(), 2u);
        EXPECT_NEAR(mu[0], std::exp(-j0 * j0 * T / 5), 1e-5);
        EXPECT_NEAR(mu[1], std::exp(-j3 * j3 * T / 5), 1e-5);
    }
    EXPECT_NEAR(std::exp(-j0 * j0 * T / 5), 0.7488928986, 1e-10);
    EXPECT_NEAR(std::exp(-j3 * j3 * T / 5), 0.1306382415, 1e-10);
}

// Rayleigh-Benard between walls x = 0 (S = 1) and x = 1 (S = 0), buoyancy
// along x, free-slip sides half a wavelength apart (one roll of wavenumber
// 2.5), conduction profile frozen: the roll grows above the critical
// coefficient and decays below it, also with WVEL (complex scalar, W = 0).
TEST(PerturbationRates, RayleighBenardRollGrowsAboveOnsetAndDecaysBelow) {
    struct Case { const char* coefficient; double multiplier; bool wvel; };
    for (const Case c : {Case{"2500", 51.023829, false}, Case{"1700", 0.46201181, false},
                         Case{"2500", 51.023829, true}}) {
        SCOPED_TRACE(std::string(c.coefficient) + (c.wvel ? " wvel" : ""));
        e2e::CaseDir dir;
        dir.write("rb.msh", rect_mesh(2, 1, 0.0, 1.0, 0.0, PI / 2.5, {3, 2, 3, 1}));
        dir.write("tarno.cfg", "mesh_file rb.msh\ngvar_n 10\ngvar_rkv 1\ngvar_dt 0.00125\ngvar_scalar_diff 1\n"
                               "btag 1 vel 1 0.0 0.0\nbtag 1 s 1 1.0\n"
                               "btag 2 vel 1 0.0 0.0\nbtag 2 s 1 0.0\n"
                               "btag 3 vel 5\nbtag 3 v 1 0.0\n"
                               "gvar_init_scalar_field '1-x'\n");
        const auto r = dir.run(
            power_iteration(wvel_line(c.wvel) + "freeze\npert 0\n", std::string("bouss 1 ") + c.coefficient + "\n",
                            10, 800));
        const auto mu = settled(dir, r, 10.0);
        ASSERT_EQ(mu.size(), 1u);
        EXPECT_NEAR(mu[0] / c.multiplier, 1.0, 1e-4) << mu[0];
    }
    EXPECT_NEAR(std::exp(3.9322927626), 51.023829, 1e-5);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
}

// The progress line names the perturbation velocity's largest change after
// the base flow's, and a monitor file carries u, v, w and p of every field
// after the base flow's columns.
TEST(PerturbationRates, ProgressLineAndMonitorColumnsCarryTheFields) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run("monitor probe.dat 0.5 0.3\npert 0.5 1.5\ninit\nstep 3\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::regex progress("\\+  3: t = 0\\.0600000000 - max change \\(base vel; pert vel\\): "
                              "[0-9.Ee+-]+; [0-9.Ee+-]+( - [0-9.]+ steps/s)?     ");
    bool seen = false;
    for (const auto& l : lines_of(r.out)) seen = seen || std::regex_match(l, progress);
    EXPECT_TRUE(seen) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);

    const auto file = lines_of(dir.read("probe.dat"));
    ASSERT_EQ(file.size(), 4u);
    std::string head;
    for (const char* t : {"t", "u", "v", "p", "u_k01", "v_k01", "w_k01", "p_k01", "u_k02", "v_k02", "w_k02",
                          "p_k02"})
        head += std::string(25 - std::strlen(t), ' ') + t;
    EXPECT_EQ(file[0], head + " ");
    for (size_t n = 1; n < 4; ++n) {
        ASSERT_EQ(file[n].size(), 25u * 12 + 1) << file[n];
        EXPECT_NEAR(std::stod(file[n].substr(0, 25)), 0.02 * static_cast<double>(n), 1e-12);
        for (int c = 4; c < 12; c += 4) {
            const double u = std::stod(file[n].substr(static_cast<size_t>(25 * c), 25));
            EXPECT_TRUE(std::isfinite(u));
            EXPECT_NE(u, 0.0) << "column " << c;
        }
    }
}

} // namespace
