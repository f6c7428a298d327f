// Particles in a spectral-element/Fourier run through the program: a frozen
// uniform stream with a spanwise component carries the seeded particles
// exactly, across element sides and once around the span, drops those that
// pass the outflow, and ignores the random walk.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "track_support.hpp"

namespace {

using namespace track_test;

// The default time step, 0.01 held in single precision.
const double DT = static_cast<double>(0.01f);

// Channel [0, 4] x [0, 1] of elements 2 wide and 0.5 high, span 2, frozen
// (u, v, w) = (1, 0, 2): 40 steps in particle steps of 2 are 3 steps that
// fill the history and 17 that move every particle by (2 DT, 0, 4 DT); the
// particles at z = 1.75 pass the end of the span and come back near 0.
TEST(TrackFourier, UniformStreamCarriesParticlesAlongTheSpan) {
    for (const bool walk : {false, true}) {
        e2e::CaseDir dir;
        dir.write("grid.msh", grid_mesh({0.0, 2.0, 4.0}, {0.0, 0.5, 1.0}));
        dir.write("tarno.cfg", "mesh_file grid.msh\n"
                               "btag 1 vel 1 '1' '0' '2'\n"
                               "btag 2 vel 1 '1' '0' '2'\n"
                               "btag 3 p 1 '0'\n"
                               "gvar_init_field '1' '0' '2' '0'\n");
        const auto r = dir.run(std::string("fourier -k 2 -span 2\ntrack seed 0.5\n") + (walk ? "track diff 1\n" : "") +
                               "track steps 2\ninit\nfreeze\ntrack saveold a.dat\nstep 40\ntrack saveold b.dat\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        for (int k = 1; k <= 3; ++k)
            EXPECT_TRUE(has_line(r, "     Particle positions not yet advanced as previous velocity fields still "
                                    "being obtained (count " + std::to_string(k) + "/3)..."))
                << r.out;
        EXPECT_EQ(count_of(r.out, " particles in an SE/Fourier computation...\n\n"), 17u) << r.out;
        EXPECT_TRUE(has_line(r, "     Calculating updated positions of 64 particles in an SE/Fourier computation..."))
            << r.out;

        // 8 x 2 points in the plane, 4 along the span; the column at
        // x = 3.75 passes the outflow.
        const auto a = file_lines(dir, "a.dat"), b = file_lines(dir, "b.dat");
        ASSERT_EQ(a.size(), 65u) << dir.read("a.dat");
        EXPECT_EQ(a[0], "             ID                   x                   y                   z");
        std::map<int, std::vector<double>> want;
        for (size_t n = 1; n < a.size(); ++n) {
            auto f = fields(a[n], 15, 20);
            if (f[1] + 34 * DT > 4.0) continue;
            f[1] += 34 * DT;
            f[3] += 68 * DT;
            if (f[3] > 2.0) f[3] -= 2.0;
            want[static_cast<int>(f[0])] = f;
        }
        ASSERT_EQ(want.size(), 56u);
        ASSERT_EQ(b.size(), want.size() + 1) << dir.read("b.dat");
        int last = 0;
        for (size_t n = 1; n < b.size(); ++n) {
            const auto f = fields(b[n], 15, 20);
            const int id = static_cast<int>(f[0]);
            EXPECT_GT(id, last);  // order kept
            last = id;
            ASSERT_TRUE(want.count(id)) << b[n];
            for (int c = 1; c <= 3; ++c) EXPECT_NEAR(f[static_cast<size_t>(c)], want[id][static_cast<size_t>(c)], 1e-10) << b[n];
        }
    }
}

} // namespace
