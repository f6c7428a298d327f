// Flows whose boundaries meet at edges and corners: a lid-driven cube is
// mirror-symmetric about its mid-plane z = 1/2 (the lid's edges at z = 0 and
// z = 1 take the same value), no fluid crosses its no-slip walls, and a
// lid-driven square and channels with outflows give one flow however their
// elements are listed.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "edge_support.hpp"
#include "support/e2e.hpp"

namespace {

using namespace edges_test;

// Lid y = 1 (tag 1, u = 1) over walls (tag 2) on the other faces.
const FaceTags LID{2, 2, 2, 1, 2, 2};
const std::string LID_CFG = "gvar_rkv 100\ngvar_dt 0.005\nbtag 1 vel 1 1.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n";

// Largest |a(x, y, z) - sign a(x, y, 1 - z)| of a field by position.
double mirror_defect(const std::map<Key, double>& a, double sign) {
    double m = 0.0;
    const long one = std::lround(1e8);
    for (const auto& [k, v] : a) {
        const auto it = a.find(Key{k[0], k[1], one - k[2]});
        if (it == a.end() || std::isnan(v)) return INFINITY;
        m = std::max(m, std::fabs(v - sign * it->second));
    }
    return m;
}

double largest_abs(const std::map<Key, double>& a) {
    double m = 0.0;
    for (const auto& kv : a) m = std::max(m, std::fabs(kv.second));
    return m;
}

TEST(LidDrivenCube, MirrorSymmetricAboutTheMidPlane) {
    struct Sizes {
        int elements, n, steps;
    };
    for (const Sizes s : {Sizes{2, 4, 100}, Sizes{3, 3, 60}, Sizes{4, 5, 100}}) {
        SCOPED_TRACE(std::to_string(s.elements) + "^3 elements, N " + std::to_string(s.n));
        step2d_test::Case c(cube(s.elements, LID, Listing::natural), "gvar_n " + std::to_string(s.n) + "\n" + LID_CFG);
        c.init();
        step3d_test::step3(s.steps);
        const auto u = by_position(ti_vect::U_G3, mesh::INDX_U_TO_X);
        const auto v = by_position(ti_vect::V_G3, mesh::INDX_V_TO_X);
        const auto w = by_position(ti_vect::W_G3, mesh::INDX_W_TO_X);
        // The lid drives a flow of order one; w is made only by the side walls.
        EXPECT_GT(largest_abs(v), 0.05);
        EXPECT_GT(largest_abs(w), 1e-3);
        EXPECT_LE(mirror_defect(u, 1.0), 1e-10);
        EXPECT_LE(mirror_defect(v, 1.0), 1e-10);
        EXPECT_LE(mirror_defect(w, -1.0), 1e-10);
        // The lid's edges are at rest: the walls' tag is the higher one.
        for (const auto& [k, value] : u)
            if (k[1] == std::lround(1e8) && (k[0] == 0 || k[0] == std::lround(1e8) || k[2] == 0 ||
                                            k[2] == std::lround(1e8))) {
                EXPECT_EQ(value, 0.0);
            }
    }
}

// Squares listed in three ways (elements in order, reversed, scrambled, and
// the vertex lists of the latter two started at other corners): the same
// flow after 40 steps.
TEST(Squares, OneFlowWhateverTheListingOfTheirElements) {
    struct Flow {
        const char* name;
        FaceTags tags;
        std::string cfg;
    };
    const std::string channel = "gvar_rkv 100\ngvar_dt 0.005\nbtag 1 vel 1 '4*y*(1-y)' 0.0\nbtag 2 vel 1 0.0 0.0\n";
    const Flow flows[] = {
        {"lid-driven", LID, LID_CFG},
        {"channel with an outlet", {1, 3, 2, 2, 0, 0}, channel + "btag 3 vel 3\nbtag 3 p 1 0.0\n"},
        {"channel with a free outflow", {1, 3, 2, 2, 0, 0}, channel + "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"},
        // Two prescribed gradients meet at the corner (1, 1).
        {"channel under a shear stress with a free outflow", {1, 4, 2, 3, 0, 0},
         channel + "btag 3 u 2 0.5\nbtag 3 v 1 0.0\nbtag 4 vel 2 0.0 0.0\nbtag 4 p 1 0.0\n"},
    };
    const Listing listings[] = {Listing::natural, Listing::reversed_rotated, Listing::scrambled_rotated};
    for (const auto& flow : flows) {
        std::map<Key, double> u0, v0, p0;
        for (int l = 0; l < 3; ++l) {
            SCOPED_TRACE(std::string(flow.name) + ", listing " + std::to_string(l));
            step2d_test::Case c(square(4, flow.tags, listings[l]), "gvar_n 6\n" + flow.cfg);
            c.init();
            c.step(40);
            auto u = by_position(ti_vect::U_G3, mesh::INDX_U_TO_X);
            auto v = by_position(ti_vect::V_G3, mesh::INDX_V_TO_X);
            auto p = by_position(ti_vect::P_G, mesh::INDX_P_TO_X);
            // The pressure is compared after removing its mean.
            double mean = 0.0;
            for (const auto& kv : p) mean += kv.second;
            mean /= static_cast<double>(p.size());
            for (auto& kv : p) kv.second -= mean;
            EXPECT_GT(largest_abs(v), 0.01);
            if (l == 0) {
                u0 = u;
                v0 = v;
                p0 = p;
                continue;
            }
            EXPECT_LE(largest_difference(u, u0), 1e-12);
            EXPECT_LE(largest_difference(v, v0), 1e-12);
            EXPECT_LE(largest_difference(p, p0), 1e-10);
        }
    }
}

// Through the program: FLOWRATE finds no flow through the walls of the
// lid-driven cube, nor through the lid.
TEST(LidDrivenCube, NoFlowThroughItsWallsOrItsLid) {
    e2e::CaseDir dir;
    dir.write("cube.msh", cube(2, LID, Listing::scrambled_rotated));
    dir.write("tarno.cfg", "mesh_file cube.msh\ngvar_n 4\n" + LID_CFG);
    const auto r = dir.run("INIT\nSTEP 20\nFLOWRATE\nEXIT\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream in(dir.read("flowrate.dat"));
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    // t, then the flow rate through boundaries 1 and 2.
    std::istringstream fields(last);
    double t = 0, q1 = NAN, q2 = NAN;
    fields >> t >> q1 >> q2;
    EXPECT_NEAR(t, 0.1, 1e-9) << last;
    EXPECT_LE(std::fabs(q1), 1e-12) << last;
    EXPECT_LE(std::fabs(q2), 1e-12) << last;
}

} // namespace
