// Optimal transient growth of plane Poiseuille flow at Re = 5000 for
// streamwise-independent perturbations of spanwise wavenumber 2.044 through
// SVD: the published maximum G = 4897 at t = 379 (the expansion over the 30
// least damped modes of the exact operator gives 4895.5).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "support/e2e.hpp"

namespace {

constexpr double PI = 3.141592653589793;

// One element along x over the period 0.1 (tags 2 and 4), so that every
// retained mode is independent of x; six rows between the walls y = -1 and
// y = 1 (tag 1), closer together near the walls.
std::string channel_mesh() {
    std::ostringstream m;
    m.precision(17);
    const int ny = 6;
    m << 2 * (ny + 1) << "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= 1; ++i) m << 0.1 * i << " " << -std::cos(PI * j / ny) << " " << 2 * j + i + 1 << "\n";
    m << ny << "\n";
    for (int j = 0; j < ny; ++j)
        m << j + 1 << " " << 2 * j + 1 << " " << 2 * j + 2 << " " << 2 * j + 4 << " " << 2 * j + 3 << " "
          << (j == 0 ? 1 : 0) << " 2 " << (j == ny - 1 ? 1 : 0) << " 4 1\n";
    return m.str();
}

TEST(PoiseuilleGrowth, StreamwiseVorticesAtTheirOptimalTime) {
    e2e::CaseDir dir;
    dir.write("pois.msh", channel_mesh());
    dir.write("tarno.cfg", "mesh_file pois.msh\ngvar_n 9\ngvar_rkv 5000\ngvar_dt 0.002\n"
                           "btag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                           "gvar_init_field '1-y*y' 0.0 0.0\n");
    const auto r = dir.run("freeze\npert 2.044\ninit\nsvd -nev 30 -ncv 64 -Nsteps 2500 -tol -8 -times 1 379 379\n", 2,
                           1200);
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    const std::string gains = dir.read("svd_field01_sqr_singular_values.dat");
    const auto line = gains.find('\n');
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(std::stod(gains.substr(line + 1, 25)), 379.0);
    const double g = std::stod(gains.substr(line + 26, 25));
    EXPECT_NEAR(g, 4897.0, 0.003 * 4897.0);
    EXPECT_NEAR(g, 4895.5, 0.001 * 4895.5);
}

} // namespace
