// Shared pieces of the TRACK tests: quadrilateral meshes as mesh-file text,
// the lines of output files, and the fields of their fixed-width lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.hpp"

namespace track_test {

// Mesh text of the grid cells xs[i]..xs[i+1] x ys[j]..ys[j+1], numbered
// row by row from the bottom, without the cells (i, j) in `skip`.  Sides on
// the left of the box are tagged 1, on the right 3, all other boundary
// sides (bottom, top, the sides around a hole) 2.
inline std::string grid_mesh(const std::vector<double>& xs, const std::vector<double>& ys,
                             const std::set<std::pair<int, int>>& skip = {}) {
    const int nx = static_cast<int>(xs.size()) - 1, ny = static_cast<int>(ys.size()) - 1;
    auto id = [&](int i, int j) { return 1 + i + (nx + 1) * j; };
    auto present = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < nx && j < ny && !skip.count({i, j});
    };
    std::ostringstream s;
    s.precision(17);
    s << (nx + 1) * (ny + 1) << "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) s << xs[static_cast<size_t>(i)] << " " << ys[static_cast<size_t>(j)] << " " << id(i, j) << "\n";
    std::vector<std::string> elems;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            if (!present(i, j)) continue;
            const auto tag = [&](int ni, int nj, int outer) { return present(ni, nj) ? 0 : (ni < 0 ? 1 : ni >= nx ? 3 : outer); };
            std::ostringstream e;
            e << elems.size() + 1 << " " << id(i, j) << " " << id(i + 1, j) << " " << id(i + 1, j + 1) << " "
              << id(i, j + 1) << " " << tag(i, j - 1, 2) << " " << tag(i + 1, j, 2) << " " << tag(i, j + 1, 2) << " "
              << tag(i - 1, j, 2) << " 1\n";
            elems.push_back(e.str());
        }
    s << elems.size() << "\n";
    for (const auto& e : elems) s << e;
    return s.str();
}

// A case on the given mesh with the flow (u, v) = (U, V) as initial field
// and on the walls and the inflow, p = 0 at the outflow.
inline void write_case(const e2e::CaseDir& dir, const std::string& mesh, const std::string& U = "0",
                       const std::string& V = "0", const std::string& extra = "") {
    dir.write("grid.msh", mesh);
    dir.write("tarno.cfg", "mesh_file grid.msh\n"
                           "btag 1 vel 1 '" + U + "' '" + V + "'\n"
                           "btag 2 vel 1 '" + U + "' '" + V + "'\n"
                           "btag 3 p 1 '0'\n"
                           "gvar_init_field '" + U + "' '" + V + "' '0' '0'\n" + extra);
}

// The numbers of a line cut into fields: the first of width `first`, the
// others of width `width`.
inline std::vector<double> fields(const std::string& line, size_t first, size_t width) {
    std::vector<double> v;
    if (line.size() < first) return v;
    v.push_back(std::strtod(line.substr(0, first).c_str(), nullptr));
    for (size_t i = first; i + width <= line.size(); i += width) v.push_back(std::strtod(line.substr(i, width).c_str(), nullptr));
    return v;
}

// A line stands alone or right after the command prompt.
inline bool has_line(const e2e::RunResult& r, const std::string& line) {
    return r.out.find("\n" + line + "\n") != std::string::npos || r.out.find("> " + line + "\n") != std::string::npos;
}

inline size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

} // namespace track_test
