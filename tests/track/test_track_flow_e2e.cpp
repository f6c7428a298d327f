// TRACK with a flow: particles carried by a frozen uniform stream, injected
// at a point, and the flow sampled at every particle in plain and in
// spectral-element/Fourier runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "track_support.hpp"

namespace {

using namespace track_test;

// The default time step, 0.01 held in single precision.
const double DT = static_cast<double>(0.01f);

// A channel [0, 2] x [0, 1] of unequal elements in the frozen stream u = 1:
// 40 steps in particle steps of 2 are 3 steps that fill the velocity
// history and 17 that move the particles, each by exactly 2 DT along x.
TEST(TrackTransport, UniformStreamCarriesSeededAndInjectedParticles) {
    e2e::CaseDir dir;
    write_case(dir, grid_mesh({0.0, 0.7, 2.0}, {0.0, 0.4, 1.0}), "1", "0");
    dir.write("track_pts", "1\n0.1 0.5\n");
    const auto r = dir.run("freeze\ntrack seed 0.25\ntrack inject\ntrack inject_steps 3\ntrack steps 2\ninit\n"
                           "step 40\ntrack saveold\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(has_line(r, "     Particle positions not yet advanced as previous velocity fields still being "
                                "obtained (count " + std::to_string(k) + "/3)..."))
            << r.out;
    EXPECT_EQ(count_of(r.out, "     Calculating updated positions of "), 17u) << r.out;

    // Seeded: 8 x 4 points, identifier (i - 1) 4 + j at ((i - 0.5) / 4,
    // (j - 0.5) / 4); the column i = 8 has passed the outflow.  Injected at
    // the moving steps 1, 4, ..., 16, with identifiers 33.. above the
    // largest present, and moved from then on.
    std::map<int, std::array<double, 2>> want;
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= 4; ++j) want[(i - 1) * 4 + j] = {(i - 0.5) * 0.25 + 34 * DT, (j - 0.5) * 0.25};
    for (int k = 0; k < 6; ++k) want[33 + k] = {0.1 + (17 - 3 * k) * 2 * DT, 0.5};
    const auto a = file_lines(dir, "track_out.dat");
    ASSERT_EQ(a.size(), want.size() + 1) << dir.read("track_out.dat");
    for (size_t n = 1; n < a.size(); ++n) {
        const auto f = fields(a[n], 15, 20);
        const int id = static_cast<int>(f[0]);
        ASSERT_TRUE(want.count(id)) << a[n];
        EXPECT_NEAR(f[1], want[id][0], 1e-10) << a[n];
        EXPECT_NEAR(f[2], want[id][1], 1e-10) << a[n];
        want.erase(id);
    }
    EXPECT_TRUE(want.empty());
}

std::string unit_square() { return grid_mesh({0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}); }

TEST(TrackSample, LinearFlowAtEveryParticle) {
    e2e::CaseDir dir;
    write_case(dir, unit_square(), "x", "-y");
    const auto r = dir.run("track sample\ntrack seed\ntrack sample\ninit\ntrack sample\ntrack sample\n"
                           "track seed 5\ntrack sample none.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(count_of(r.out, "     Sample velocity field at particle locations...\n"), 5u);
    EXPECT_TRUE(has_line(r, "     Particle tracking not initialized (use \"track seed\" or \"track load\") - no "
                            "action taken."));
    EXPECT_TRUE(has_line(r, "     Error: Flow computation not initialized (use \"INIT\") - particle samples not "
                            "written."))
        << r.out;
    EXPECT_TRUE(has_line(r, "     TRACK SAMPLE: Flow quantities at particle locations will be written to file "
                            "\"track_sample.dat\"."));
    const auto s = file_lines(dir, "track_sample.dat");
    ASSERT_EQ(s.size(), 1u + 2 * 81);
    std::string header;
    for (const char* t : {"t", "x", "y", "u", "v", "du/dx", "du/dy", "dv/dx", "dv/dy", "strain_rate_mag", "p",
                          "particle_ID"})
        header += std::string(25 - std::string(t).size(), ' ') + t;
    EXPECT_EQ(s[0], header);
    const double d = static_cast<double>(0.1f);
    for (size_t n = 1; n < s.size(); ++n) {
        ASSERT_EQ(s[n].size(), 12u * 25) << s[n];
        const auto f = fields(s[n], 25, 25);
        const int p = static_cast<int>((n - 1) % 81);
        const double x = (p / 9 + 0.5) * d, y = (p % 9 + 0.5) * d;
        EXPECT_NEAR(f[1], x, 1e-12);
        EXPECT_NEAR(f[2], y, 1e-12);
        EXPECT_NEAR(f[3], x, 1e-12);
        EXPECT_NEAR(f[4], -y, 1e-12);
        EXPECT_NEAR(f[5], 1.0, 1e-11);
        EXPECT_NEAR(f[6], 0.0, 1e-11);
        EXPECT_NEAR(f[7], 0.0, 1e-11);
        EXPECT_NEAR(f[8], -1.0, 1e-11);
        EXPECT_NEAR(f[9], 1.0, 1e-11);
        EXPECT_EQ(s[n].substr(275), std::string(25 - std::to_string(p + 1).size(), ' ') + std::to_string(p + 1));
    }
    // No particles: nothing sampled, no file.
    EXPECT_FALSE(dir.exists("none.dat"));
}

TEST(TrackTecplot, RefusedBeforeInitWrittenAfter) {
    e2e::CaseDir dir;
    write_case(dir, unit_square());
    const auto r = dir.run("track seed 0.5\ntrack tecp\ninit\ntrack tecp\ntrack tecp -a -F p.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Error: Flow computation not initialized (use \"INIT\") - particle Tecplot point "
                            "data file not created."))
        << r.out;
    EXPECT_TRUE(has_line(r, "            \"TRACK TECP\" can only be called after \"INIT\" and only when particle "
                            "transport is activated."));
    EXPECT_TRUE(dir.exists("tecp_ptcls.plt"));
    // The text file under the name the writer reports.
    const std::string lead = "     Writing particle data to Tecplot point data file \"";
    const size_t at = r.out.rfind(lead);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string name = r.out.substr(at + lead.size(), r.out.find('"', at + lead.size()) - at - lead.size());
    EXPECT_EQ(name.rfind("p", 0), 0u) << name;
    EXPECT_NE(dir.read(name).find("ptcl_ID"), std::string::npos);
}

// Largest eigenvalue of a symmetric 3 x 3 matrix (a, d, e on the diagonal;
// b = a12, c = a13, f = a23) by the trigonometric form of the cubic.
double largest_eigenvalue(double a, double d, double e, double b, double c, double f) {
    const double q = (a + d + e) / 3;
    const double p1 = b * b + c * c + f * f;
    const double p2 = (a - q) * (a - q) + (d - q) * (d - q) + (e - q) * (e - q) + 2 * p1;
    const double p = std::sqrt(p2 / 6);
    if (p == 0) return q;
    const double B[3][3] = {{(a - q) / p, b / p, c / p}, {b / p, (d - q) / p, f / p}, {c / p, f / p, (e - q) / p}};
    const double det = B[0][0] * (B[1][1] * B[2][2] - B[1][2] * B[2][1]) -
                       B[0][1] * (B[1][0] * B[2][2] - B[1][2] * B[2][0]) +
                       B[0][2] * (B[1][0] * B[2][1] - B[1][1] * B[2][0]);
    const double rr = std::clamp(det / 2, -1.0, 1.0);
    return q + 2 * p * std::cos(std::acos(rr) / 3);
}

// The default channel with u = x y + cos z, v = -y^2/2 + sin 2z,
// w = x sin z, p = x + 2y + cos z on three stored modes: every quantity is
// represented exactly.
void write_fourier_case(const e2e::CaseDir& dir) {
    dir.write_default_case();
    const std::string u = "x*y+cos(z)", v = "-0.5*y*y+sin(2*z)", w = "x*sin(z)", p = "x+2*y+cos(z)";
    std::string cfg = "mesh_file channel.msh\n";
    for (int b = 1; b <= 3; ++b) cfg += "btag " + std::to_string(b) + " vel 1 '" + u + "' '" + v + "' '" + w + "'\n";
    dir.write("tarno.cfg", cfg + "btag 3 p 1 '" + p + "'\ngvar_init_field '" + u + "' '" + v + "' '" + w + "' '" +
                               p + "'\n");
}

TEST(TrackSampleFourier, ExactValuesInParticleOrder) {
    e2e::CaseDir one;
    write_fourier_case(one);
    const auto r1 = one.run("fourier -k 3\ntrack seed 0.25\ninit\ntrack sample\ntrack saveold\ntrack seed 9\n"
                            "track sample empty.dat\nexit\n",
                            4);
    ASSERT_EQ(r1.status, 0) << r1.err;

    const auto s = file_lines(one, "track_sample.dat");
    // 8 x 4 located points, each with a column of floor(2 pi / 0.25) = 25.
    ASSERT_EQ(s.size(), 1u + 8 * 4 * 25);
    std::string header;
    for (const char* t : {"t", "x", "y", "z", "u", "v", "w", "du/dx", "du/dy", "du/dz", "dv/dx", "dv/dy", "dv/dz",
                          "dw/dx", "dw/dy", "dw/dz", "strain_rate_mag", "p", "ID"})
        header += std::string(25 - std::string(t).size(), ' ') + t;
    EXPECT_EQ(s[0], header);
    const auto list = file_lines(one, "track_out.dat");
    ASSERT_EQ(list.size(), s.size());
    EXPECT_EQ(list[0], "             ID                   x                   y                   z");
    for (size_t n = 1; n < s.size(); ++n) {
        ASSERT_EQ(s[n].size(), 475u);
        const auto f = fields(s[n], 25, 25);
        const int p = static_cast<int>(n) - 1;
        const double x = (p / 100 + 0.5) * 0.25, y = (p / 25 % 4 + 0.5) * 0.25, z = (p % 25 + 0.5) * 0.25;
        EXPECT_EQ(f[0], 0.0);
        EXPECT_NEAR(f[1], x, 1e-12);
        EXPECT_NEAR(f[2], y, 1e-12);
        EXPECT_EQ(f[3], z);   // the particle's span coordinate itself
        const double sz = std::sin(z), cz = std::cos(z);
        const double want[] = {x * y + cz, -0.5 * y * y + std::sin(2 * z), x * sz, y, x, -sz, 0.0, -y,
                               2 * std::cos(2 * z), sz, 0.0, x * cz};
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(f[4 + static_cast<size_t>(k)], want[k], 1e-11) << "column " << 5 + k;
        const double sr = largest_eigenvalue(y, -y, x * cz, 0.5 * x, 0.5 * (-sz + sz), 0.5 * 2 * std::cos(2 * z));
        EXPECT_NEAR(f[16], sr, 1e-11) << s[n];
        EXPECT_NEAR(f[17], x + 2 * y + cz, 1e-11);
        EXPECT_EQ(s[n].substr(450), std::string(25 - std::to_string(p + 1).size(), ' ') + std::to_string(p + 1));
        // The list gives the same position.
        const auto l = fields(list[n], 15, 20);
        EXPECT_EQ(l[0], p + 1);
        EXPECT_NEAR(l[3], z, 1e-11);
    }
    // No particles: the header alone.
    EXPECT_EQ(one.read("empty.dat"), header + "\n");
}

} // namespace
