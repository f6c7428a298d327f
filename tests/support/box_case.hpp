// A hexahedral case for end-to-end runs: the box channel of n x n x n
// elements that the signal, memory and status tests run.
#pragma once

#include <cstdio>
#include <string>

#include "support/e2e.hpp"

namespace e2e {

// A channel [0,4] x [-1,1] x [0,1] of n x n x n hexahedra at N = 5: inflow
// at x = 0, walls at y = -1 and 1, outflow at x = 4, symmetry planes at
// z = 0 and 1.
inline void write_box_case(const e2e::CaseDir& dir, int n) {
    auto vertex = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
    std::string mesh = std::to_string((n + 1) * (n + 1) * (n + 1)) + "\n";
    char buf[160];
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %d\n", 4.0 * i / n, -1.0 + 2.0 * j / n,
                              1.0 * k / n, vertex(i, j, k));
                mesh += buf;
            }
    mesh += std::to_string(n * n * n) + "\n";
    int e = 0;
    // Faces 1..6: z low, y low, x high, y high, x low, z high.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d 1\n", ++e,
                              vertex(i, j, k), vertex(i + 1, j, k), vertex(i + 1, j + 1, k), vertex(i, j + 1, k),
                              vertex(i, j, k + 1), vertex(i + 1, j, k + 1), vertex(i + 1, j + 1, k + 1),
                              vertex(i, j + 1, k + 1), k == 0 ? 4 : 0, j == 0 ? 2 : 0, i == n - 1 ? 3 : 0,
                              j == n - 1 ? 2 : 0, i == 0 ? 1 : 0, k == n - 1 ? 4 : 0);
                mesh += buf;
            }
    dir.write("box.msh", mesh);
    dir.write("tarno.cfg",
              "mesh_file box.msh\ngvar_n 5\ngvar_rkv 1\ngvar_dt 0.01\n"
              "btag 1 vel 1 '1-y*y' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
              "btag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\nbtag 4 vel 5\n");
}

} // namespace e2e
