// Cavities side by side in one mesh that share no node, for end-to-end
// runs: the mesh, the settings, the commands that sample them and the
// sampled values.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace e2e {

// n x n (x n) elements per unit cavity; `boxes` copies along x, box b over
// [2b, 2b + 1].  Walls carry tag 3; box b's lid (y = 1) carries tag 1 + b.
inline std::string cavity_mesh(int dim, int n, int boxes) {
    std::ostringstream nodes, elems;
    char buf[200];
    const int per_box = dim == 2 ? (n + 1) * (n + 1) : (n + 1) * (n + 1) * (n + 1);
    int e = 0;
    for (int b = 0; b < boxes; ++b) {
        const int base = b * per_box;
        const int layers = dim == 2 ? 0 : n;
        for (int k = 0; k <= layers; ++k)
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    const int id = base + 1 + i + (n + 1) * (j + (n + 1) * k);
                    if (dim == 2)
                        std::snprintf(buf, sizeof buf, "%.17g %.17g %d\n", 2.0 * b + 1.0 * i / n, 1.0 * j / n, id);
                    else
                        std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %d\n", 2.0 * b + 1.0 * i / n, 1.0 * j / n,
                                      1.0 * k / n, id);
                    nodes << buf;
                }
        auto v = [&](int i, int j, int k) { return base + 1 + i + (n + 1) * (j + (n + 1) * k); };
        const int lid = 1 + b;
        if (dim == 2) {
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d 1\n", ++e, v(i, j, 0), v(i + 1, j, 0),
                                  v(i + 1, j + 1, 0), v(i, j + 1, 0), j == 0 ? 3 : 0, i == n - 1 ? 3 : 0,
                                  j == n - 1 ? lid : 0, i == 0 ? 3 : 0);
                    elems << buf;
                }
        } else {
            // Faces: z low, y low, x high, y high, x low, z high.
            for (int k = 0; k < n; ++k)
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d 1\n", ++e,
                                      v(i, j, k), v(i + 1, j, k), v(i + 1, j + 1, k), v(i, j + 1, k), v(i, j, k + 1),
                                      v(i + 1, j, k + 1), v(i + 1, j + 1, k + 1), v(i, j + 1, k + 1), k == 0 ? 3 : 0,
                                      j == 0 ? 3 : 0, i == n - 1 ? 3 : 0, j == n - 1 ? lid : 0, i == 0 ? 3 : 0,
                                      k == n - 1 ? 3 : 0);
                        elems << buf;
                    }
        }
    }
    return std::to_string(boxes * per_box) + "\n" + nodes.str() + std::to_string(e) + "\n" + elems.str();
}

// The settings of the case: the lid of box b moves with a smooth profile in
// its own x.
inline std::string cavity_config(int dim, const std::string& solve3d) {
    const std::string zero = dim == 2 ? " 0.0" : " 0.0 0.0";
    std::string cfg = "mesh_file m.msh\ngvar_n 5\ngvar_rkv 50\ngvar_dt 0.005\n";
    if (!solve3d.empty()) cfg += "gvar_solve3d " + solve3d + "\n";
    cfg += "btag 1 vel 1 '16*x*x*(1-x)*(1-x)'" + zero + "\n";
    cfg += "btag 2 vel 1 '16*(x-2)*(x-2)*(3-x)*(3-x)'" + zero + "\n";
    cfg += "btag 3 vel 1 0.0" + zero + "\n";
    cfg += "gvar_init_field 0.0" + zero + "\n";
    return cfg;
}

// Points inside the unit cavity (box 0); box 1 holds them at x + 2.
inline const double kPoints[][3] = {{0.3, 0.7, 0.4}, {0.9, 0.1, 0.8}, {0.55, 0.45, 0.2}, {0.12, 0.93, 0.66}};

// The commands: 40 steps, then u, v, (w) and p sampled at every point of
// every box into s.dat.
inline std::string cavity_commands(int dim, int boxes) {
    std::string c = "init\nstep 40\n";
    char buf[160];
    for (int b = 0; b < boxes; ++b)
        for (const auto& q : kPoints) {
            if (dim == 2) std::snprintf(buf, sizeof buf, "sample -f s.dat -x %.17g %.17g\n", q[0] + 2.0 * b, q[1]);
            else std::snprintf(buf, sizeof buf, "sample -f s.dat -x %.17g %.17g %.17g\n", q[0] + 2.0 * b, q[1], q[2]);
            c += buf;
        }
    return c + "quit\n";
}

// Per sample line: u, v, (w) and p (the last column).
inline std::vector<std::vector<double>> sampled(const e2e::CaseDir& dir, int dim) {
    std::vector<std::vector<double>> rows;
    const auto lines = e2e::file_lines(dir, "s.dat");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::vector<double> all;
        for (std::string word; in >> word;) all.push_back(std::strtod(word.c_str(), nullptr));
        if (all.size() < static_cast<std::size_t>(dim + 3)) continue;
        std::vector<double> row(all.begin() + 1 + dim, all.begin() + 1 + 2 * dim);
        row.push_back(all.back());
        rows.push_back(row);
    }
    return rows;
}

} // namespace e2e
