// A mesh made of parts that share no node, each closed by walls: every part
// has a pressure level of its own.  Two copies of one lid-driven cavity side
// by side must each give the flow, pressure included, of the cavity alone,
// in 2D and on both hexahedral paths.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/cavity_pair.hpp"
#include "support/e2e.hpp"

namespace {

using e2e::cavity_commands;
using e2e::cavity_config;
using e2e::cavity_mesh;
using e2e::kPoints;
using e2e::sampled;

struct PartsCase {
    const char* name;
    int dim;
    int n;                // elements a side of a cavity
    const char* solve3d;  // empty in 2D
    double tolerance;     // on u, v, w and p, against the largest value of the cavity alone
};

TEST(ClosedPartsOfOneMesh, EachCavityOfTwoGivesTheFlowAndPressureOfTheCavityAlone) {
    // The direct solves agree to rounding; the iterative ones to their
    // tolerances.  A pressure whose level is left free in one cavity is off
    // by far more than these (by about 10 to 14 before each part had its own
    // level, and by 2e-3 on the iterative path).
    const PartsCase cases[] = {
        {"2d", 2, 4, "", 1e-10},
        {"hex_direct", 3, 2, "direct", 1e-10},
        {"hex_iterative", 3, 2, "iterative", 1e-6},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> alone, pair;
        for (int boxes = 1; boxes <= 2; ++boxes) {
            e2e::CaseDir dir;
            dir.write("m.msh", cavity_mesh(c.dim, c.n, boxes));
            dir.write("tarno.cfg", cavity_config(c.dim, c.solve3d));
            const auto r = dir.run(cavity_commands(c.dim, boxes));
            ASSERT_EQ(r.status, 0) << r.out;
            (boxes == 1 ? alone : pair) = sampled(dir, c.dim);
        }
        const std::size_t points = std::size(kPoints);
        ASSERT_EQ(alone.size(), points);
        ASSERT_EQ(pair.size(), 2 * points);
        double largest = 0.0;
        for (const auto& row : alone)
            for (const double x : row) largest = std::max(largest, std::fabs(x));
        ASSERT_GT(largest, 0.01);
        for (std::size_t i = 0; i < points; ++i)
            for (std::size_t q = 0; q < alone[i].size(); ++q) {
                SCOPED_TRACE("point " + std::to_string(i) + ", column " + std::to_string(q));
                EXPECT_NEAR(pair[i][q], alone[i][q], c.tolerance * largest);
                EXPECT_NEAR(pair[points + i][q], alone[i][q], c.tolerance * largest);
            }
    }
}

}  // namespace
