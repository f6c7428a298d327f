// Shared pieces of the flow-analysis tests: quadrilateral and hexahedral
// meshes as text, cases written into a temporary folder, and the data files
// read back field by field.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace flow_analysis_test {

inline constexpr double PI = 3.14159265358979323846;

// A quadrilateral mesh over the breakpoints xs x ys, counter-clockwise
// elements; the sides x = xs.front(), x = xs.back(), y = ys.front() and
// y = ys.back() carry the tags left, right, bottom and top (0: none).
struct QuadTags {
    int left = 1, right = 2, bottom = 3, top = 4;
};
inline std::string quad_mesh(const std::vector<double>& xs, const std::vector<double>& ys, QuadTags t = {}) {
    const size_t nx = xs.size() - 1, ny = ys.size() - 1;
    char buf[128];
    std::string s = std::to_string((nx + 1) * (ny + 1)) + "\n";
    auto id = [&](size_t i, size_t j) { return 1 + i + (nx + 1) * j; };
    for (size_t j = 0; j <= ny; ++j)
        for (size_t i = 0; i <= nx; ++i) {
            std::snprintf(buf, sizeof buf, "%.17g %.17g %zu\n", xs[i], ys[j], id(i, j));
            s += buf;
        }
    s += std::to_string(nx * ny) + "\n";
    size_t e = 0;
    for (size_t j = 0; j < ny; ++j)
        for (size_t i = 0; i < nx; ++i) {
            std::snprintf(buf, sizeof buf, "%zu %zu %zu %zu %zu %d %d %d %d 1\n", ++e, id(i, j), id(i + 1, j),
                          id(i + 1, j + 1), id(i, j + 1), j == 0 ? t.bottom : 0, i == nx - 1 ? t.right : 0,
                          j == ny - 1 ? t.top : 0, i == 0 ? t.left : 0);
            s += buf;
        }
    return s;
}

// The configuration of a case whose velocity (u, v, w) is the initial field
// and the Dirichlet data of every tag 1..tags, with the pressure fixed on tag
// 2, plus extra statements.
inline std::string flow_cfg(int n, int tags, const std::string& u, const std::string& v, const std::string& w,
                            const std::string& extra = "") {
    std::string cfg = "mesh_file case.msh\ngvar_n " + std::to_string(n) + "\n" + extra;
    for (int b = 1; b <= tags; ++b)
        cfg += "btag " + std::to_string(b) + " vel 1 '" + u + "' '" + v + "' '" + w + "'\n";
    return cfg + "btag 2 p 1 0.0\ngvar_init_field '" + u + "' '" + v + "' '" + w + "' '0'\n";
}

inline void write_case(const e2e::CaseDir& dir, const std::string& mesh, const std::string& cfg) {
    dir.write("case.msh", mesh);
    dir.write("tarno.cfg", cfg);
}

// The 25-character fields of a data line.  A field written as
// 0.DDDD+XXX (three exponent digits) reads as its value too.
inline std::vector<double> fields(const std::string& line) {
    std::vector<double> v;
    for (size_t i = 0; i + 25 <= line.size(); i += 25) {
        std::string f = line.substr(i, 25);
        const size_t sign = f.find_last_of("+-");
        if (sign != std::string::npos && sign > 0 && f[sign - 1] != 'E' && f[sign - 1] != ' ')
            f.insert(sign, "E");
        v.push_back(std::strtod(f.c_str(), nullptr));
    }
    return v;
}

// The fields of the last line of a data file.
inline std::vector<double> last_fields(const e2e::CaseDir& dir, const std::string& name) {
    const auto lines = file_lines(dir, name);
    if (lines.empty()) {
        ADD_FAILURE() << name << " is empty or missing";
        return {};
    }
    return fields(lines.back());
}

// A line of standard output, alone or right after the prompt.
inline bool has_line(const e2e::RunResult& r, const std::string& line) {
    return r.out.find("\n" + line + "\n") != std::string::npos || r.out.find("> " + line + "\n") != std::string::npos;
}

inline double rel_err(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

// Hexahedral boxes: nx x ny x nz equal right-handed elements filling
// [lo, hi]; faces 1..6 are z low, y low, x high, y high, x low, z high, and
// the box faces carry the tags below.
struct BoxTags {
    int xlo = 1, xhi = 2, ylo = 3, yhi = 4, zlo = 5, zhi = 6;
};
inline std::string hex_mesh(int nx, int ny, int nz, std::array<double, 3> lo, std::array<double, 3> hi,
                            BoxTags t = {}) {
    char buf[160];
    std::string s = std::to_string((nx + 1) * (ny + 1) * (nz + 1)) + "\n";
    auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %d\n", lo[0] + (hi[0] - lo[0]) * i / nx,
                              lo[1] + (hi[1] - lo[1]) * j / ny, lo[2] + (hi[2] - lo[2]) * k / nz, id(i, j, k));
                s += buf;
            }
    s += std::to_string(nx * ny * nz) + "\n";
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d 1\n", ++e,
                              id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k), id(i, j, k + 1),
                              id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1),
                              k == 0 ? t.zlo : 0, j == 0 ? t.ylo : 0, i == nx - 1 ? t.xhi : 0,
                              j == ny - 1 ? t.yhi : 0, i == 0 ? t.xlo : 0, k == nz - 1 ? t.zhi : 0);
                s += buf;
            }
    return s;
}

} // namespace flow_analysis_test
