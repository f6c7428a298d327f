// TRACK on a hexahedral mesh: every particle of a seeded cube, those on
// element faces, edges and vertices included, is carried by a frozen uniform
// stream by exactly the stream's displacement, with the same result on one
// thread and on four.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>

#include "flow_analysis/flow_analysis_support.hpp"
#include "track_support.hpp"

namespace {

using track_test::fields;
using e2e::file_lines;

// The default time step, 0.01 held in single precision.
const double DT = static_cast<double>(0.01f);

std::map<int, std::array<double, 3>> positions(const e2e::CaseDir& dir, const std::string& name) {
    std::map<int, std::array<double, 3>> out;
    const auto lines = file_lines(dir, name);
    for (size_t n = 1; n < lines.size(); ++n) {
        const auto f = fields(lines[n], 15, 20);
        out[static_cast<int>(f[0])] = {f[1], f[2], f[3]};
    }
    return out;
}

// The unit cube in 4 x 4 x 4 elements at N = 4 in the stream (1, 0.37,
// 0.21): TRACK seed 0.1 puts 1000 particles at 0.05, 0.15, .., 0.95, so the
// planes 0.25 and 0.75 carry particles on element faces, edges and vertices.
// 8 steps in particle steps of 1 are 3 that fill the velocity history and 5
// that move every particle by 5 DT (1, 0.37, 0.21), all inside the cube.
TEST(TrackHexahedra, UniformStreamMovesParticlesOnFacesEdgesAndVertices) {
    const std::array<double, 3> U = {1.0, 0.37, 0.21};
    std::string files[2];
    const int threads[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
        e2e::CaseDir dir;
        dir.write("case.msh", flow_analysis_test::hex_mesh(4, 4, 4, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}));
        dir.write("tarno.cfg", flow_analysis_test::flow_cfg(4, 6, "1", "0.37", "0.21"));
        const auto r = dir.run("freeze\ntrack steps 1\ntrack seed 0.1\ninit\ntrack saveold before.dat\nstep 8\n"
                               "track saveold after.dat\nexit\n",
                               threads[run]);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(track_test::count_of(r.out, "     Calculating updated positions of 1000 particles..."), 5u)
            << r.out;
        EXPECT_EQ(r.out.find("TRAVERSE FAILURE"), std::string::npos);
        const auto before = positions(dir, "before.dat");
        const auto after = positions(dir, "after.dat");
        ASSERT_EQ(before.size(), 1000u);
        ASSERT_EQ(after.size(), 1000u);
        // Particles by the number of element planes (0.25, 0.75) they lie
        // on: inside, on a face, on an edge, on a vertex.
        int on_planes[4] = {0, 0, 0, 0};
        for (const auto& [id, x0] : before) {
            int planes = 0;
            for (double c : x0) planes += std::fabs(c - 0.25) < 1e-12 || std::fabs(c - 0.75) < 1e-12;
            ++on_planes[planes];
            ASSERT_TRUE(after.count(id)) << id;
            const auto& x1 = after.at(id);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(x1[k], x0[k] + 5 * DT * U[k], 1e-12)
                    << "particle " << id << " on " << planes << " element planes, coordinate " << k;
        }
        EXPECT_EQ(on_planes[1], 3 * 2 * 64);
        EXPECT_EQ(on_planes[2], 3 * 4 * 8);
        EXPECT_EQ(on_planes[3], 8);
        files[run] = dir.read("after.dat");
    }
    EXPECT_EQ(files[0], files[1]);
}

} // namespace
