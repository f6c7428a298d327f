// SAMPLE through the program on a spectral-element/Fourier run: a flow with
// known spanwise modes sampled at a point and read back from the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using e2e::fields;

constexpr double TWO_PI = 6.283185307179586;

std::string right(const std::string& s) { return std::string(25 - s.size(), ' ') + s; }

// The default channel [0, 2] x [0, 1] (2 x 2 elements, N = 5) with the given
// u, v, w on every boundary and at INIT, and the pressure p at INIT.
void write_case(const e2e::CaseDir& dir, const std::string& u, const std::string& v, const std::string& w,
                const std::string& p) {
    dir.write_default_case();
    std::string cfg = "mesh_file channel.msh\n";
    for (int b = 1; b <= 3; ++b) cfg += "btag " + std::to_string(b) + " vel 1 '" + u + "' '" + v + "' '" + w + "'\n";
    dir.write("tarno.cfg", cfg + "btag 3 p 1 '" + p + "'\ngvar_init_field '" + u + "' '" + v + "' '" + w + "' '" +
                               p + "'\n");
}

// u = x y + cos z, v = -y^2 / 2 + sin 2z, w = x sin z, p = x + 2y + cos z
// at (0.3, 0.7, 1), in closed form.
TEST(FourierSampleE2E, PointValuesGradientAndStrainRate) {
    e2e::CaseDir dir;
    write_case(dir, "x*y+cos(z)", "-0.5*y*y+sin(2*z)", "x*sin(z)", "x+2*y+cos(z)");
    const std::string z2 = "7.283185307179586";   // 1 + 2 pi
    const auto r = dir.run("fourier -k 3\ninit\nsample -x 0.3 0.7 1.0\nsample -k 1 -x 0.3 0.7 " + z2 +
                           "\nsample -x 5 5 1\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("     SAMPLE: Interpolated flow quantities will be written to file \"sample.dat\".\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("     ***** Warning: Point outside domain - point data not written to file. *****"),
              std::string::npos);
    const auto s = file_lines(dir, "sample.dat");
    ASSERT_EQ(s.size(), 3u);
    std::string header;
    for (const char* t : {"t", "x", "y", "z", "u", "v", "w", "du/dx", "du/dy", "du/dz", "dv/dx", "dv/dy", "dv/dz",
                          "dw/dx", "dw/dy", "dw/dz", "strain_rate_mag", "p"})
        header += right(t);
    EXPECT_EQ(s[0], header);
    EXPECT_EQ(s[0].size(), 450u);
    const double want[] = {0.0, 0.3, 0.7, 1.0, 0.7503023058681398, 0.6642974268256817, 0.25244129544236893,
                           0.7, 0.3, -std::sin(1.0), 0.0, -0.7, 2 * std::cos(2.0), std::sin(1.0), 0.0,
                           0.3 * std::cos(1.0), 0.7202700049869225, 2.2403023058681398};
    for (size_t line = 1; line <= 2; ++line) {
        EXPECT_EQ(s[line].size(), 450u);
        const auto v = fields(s[line]);
        ASSERT_EQ(v.size(), 18u);
        for (size_t i = 0; i < 18; ++i) {
            if (i == 3) continue;
            EXPECT_NEAR(v[i], want[i], 1e-12) << "line " << line << " column " << i + 1;
        }
    }
    EXPECT_NEAR(fields(s[1])[3], 1.0, 1e-15);
    EXPECT_NEAR(fields(s[2])[3], 1.0 + TWO_PI, 1e-15);   // z as given
}

} // namespace
