// Shared set-up of the boundary-load tests: mesh texts of rectangle grids
// (with cells left out), polar grids and brick grids, the reading of data
// files written in 25-character fields, and console line checks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace forces_test {

inline constexpr double PI = std::numbers::pi;

inline std::string num(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// Which side of a cell a tag is asked for; the 2D sides in the mesh file's
// order (bottom, right, top, left), the 3D faces in theirs (z low, y low,
// x high, y high, x low, z high).
enum Side2 { BOTTOM, RIGHT, TOP, LEFT };
enum Face3 { ZLO, YLO, XHI, YHI, XLO, ZHI };

// The tag of a side that lies on the outside of the grid (outer) or next to
// a cell left out (hole); sides between two kept cells carry 0.
struct GridTags {
    std::function<int(int side)> outer;
    int hole = 0;
};

// nx x ny equal rectangles on [x0, x1] x [y0, y1], vertices listed
// counter-clockwise, without the cells for which keep(i, j) is false.
inline std::string rect_grid(int nx, int ny, double x0, double x1, double y0, double y1, const GridTags& tags,
                             const std::function<bool(int, int)>& keep = {}) {
    const auto kept = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < nx && j < ny && (!keep || keep(i, j));
    };
    const auto vid = [&](int i, int j) { return j * (nx + 1) + i + 1; };
    std::string s = std::to_string((nx + 1) * (ny + 1)) + "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            s += num(x0 + (x1 - x0) * i / nx) + " " + num(y0 + (y1 - y0) * j / ny) + " " +
                 std::to_string(vid(i, j)) + "\n";
    std::string cells;
    int count = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            if (!kept(i, j)) continue;
            const int ni[4] = {i, i + 1, i, i - 1}, nj[4] = {j - 1, j, j + 1, j};
            cells += std::to_string(++count) + " " + std::to_string(vid(i, j)) + " " + std::to_string(vid(i + 1, j)) +
                     " " + std::to_string(vid(i + 1, j + 1)) + " " + std::to_string(vid(i, j + 1));
            for (int k = 0; k < 4; ++k) {
                const bool inside = ni[k] >= 0 && nj[k] >= 0 && ni[k] < nx && nj[k] < ny;
                const int tag = kept(ni[k], nj[k]) ? 0 : inside ? tags.hole : tags.outer(k);
                cells += " " + std::to_string(tag);
            }
            cells += " 1\n";
        }
    return s + std::to_string(count) + "\n" + cells;
}

// The polar grid R_0 < ... < R_n (radii), theta_0 < ... < theta_m (angles
// from +x towards +y), vertices (R cos, R sin) listed counter-clockwise; a
// full turn (closed) shares the vertices of the first and last angle.
// Tags by side: BOTTOM at theta_0, TOP at theta_m, LEFT at R_0, RIGHT at R_n.
inline std::string polar_grid(const std::vector<double>& R, const std::vector<double>& theta, bool closed,
                              const std::array<int, 4>& tags) {
    const int nr = static_cast<int>(R.size()) - 1;
    const int nt = static_cast<int>(theta.size()) - 1;
    const int rows = closed ? nt : nt + 1;
    const auto vid = [&](int i, int j) { return (closed ? j % nt : j) * (nr + 1) + i + 1; };
    std::string s = std::to_string(rows * (nr + 1)) + "\n";
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i <= nr; ++i) {
            const double c = std::cos(theta[static_cast<size_t>(j)]), sn = std::sin(theta[static_cast<size_t>(j)]);
            const double r = R[static_cast<size_t>(i)];
            // Points on the x axis get an exact zero radius.
            s += num(r * c) + " " + num(std::fabs(sn) < 1e-15 ? 0.0 : r * sn) + " " + std::to_string(vid(i, j)) + "\n";
        }
    s += std::to_string(nr * nt) + "\n";
    int e = 0;
    for (int j = 0; j < nt; ++j)
        for (int i = 0; i < nr; ++i) {
            const int b = !closed && j == 0 ? tags[BOTTOM] : 0;
            const int r = i == nr - 1 ? tags[RIGHT] : 0;
            const int t = !closed && j == nt - 1 ? tags[TOP] : 0;
            const int l = i == 0 ? tags[LEFT] : 0;
            s += std::to_string(++e) + " " + std::to_string(vid(i, j)) + " " + std::to_string(vid(i + 1, j)) + " " +
                 std::to_string(vid(i + 1, j + 1)) + " " + std::to_string(vid(i, j + 1)) + " " + std::to_string(b) +
                 " " + std::to_string(r) + " " + std::to_string(t) + " " + std::to_string(l) + " 1\n";
        }
    return s;
}

// nx x ny x nz equal right-handed bricks on [lo, hi] (vertex 2 along +x, 4
// along +y, 5 along +z), without the cells for which keep(i, j, k) is false.
inline std::string brick_grid(const std::array<int, 3>& n, const std::array<double, 3>& lo,
                              const std::array<double, 3>& hi, const GridTags& tags,
                              const std::function<bool(int, int, int)>& keep = {}) {
    const int nx = n[0], ny = n[1], nz = n[2];
    const auto inside = [&](int i, int j, int k) { return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz; };
    const auto kept = [&](int i, int j, int k) { return inside(i, j, k) && (!keep || keep(i, j, k)); };
    const auto vid = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    std::string s = std::to_string((nx + 1) * (ny + 1) * (nz + 1)) + "\n";
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                s += num(lo[0] + (hi[0] - lo[0]) * i / nx) + " " + num(lo[1] + (hi[1] - lo[1]) * j / ny) + " " +
                     num(lo[2] + (hi[2] - lo[2]) * k / nz) + " " + std::to_string(vid(i, j, k)) + "\n";
    std::string cells;
    int count = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                if (!kept(i, j, k)) continue;
                cells += std::to_string(++count);
                for (int v : {vid(i, j, k), vid(i + 1, j, k), vid(i + 1, j + 1, k), vid(i, j + 1, k), vid(i, j, k + 1),
                              vid(i + 1, j, k + 1), vid(i + 1, j + 1, k + 1), vid(i, j + 1, k + 1)})
                    cells += " " + std::to_string(v);
                const int di[6] = {0, 0, 1, 0, -1, 0}, dj[6] = {0, -1, 0, 1, 0, 0}, dk[6] = {-1, 0, 0, 0, 0, 1};
                for (int f = 0; f < 6; ++f) {
                    const int a = i + di[f], b = j + dj[f], c = k + dk[f];
                    const int tag = kept(a, b, c) ? 0 : inside(a, b, c) ? tags.hole : tags.outer(f);
                    cells += " " + std::to_string(tag);
                }
                cells += " 1\n";
            }
    return s + std::to_string(count) + "\n" + cells;
}

// The values of a data line of 25-character fields.
inline std::vector<double> fields(const std::string& line) {
    std::vector<double> v;
    EXPECT_EQ(line.size() % 25, 0u) << line;
    for (size_t i = 0; i + 25 <= line.size(); i += 25) v.push_back(std::strtod(line.substr(i, 25).c_str(), nullptr));
    return v;
}

// The data lines of a file (its header dropped), as values.
inline std::vector<std::vector<double>> records(const e2e::CaseDir& dir, const std::string& name) {
    std::vector<std::vector<double>> r;
    const auto lines = file_lines(dir, name);
    for (size_t i = 1; i < lines.size(); ++i) r.push_back(fields(lines[i]));
    return r;
}

// A console line standing alone or right after the command prompt.
inline bool has_line(const e2e::RunResult& r, const std::string& line) {
    return r.out.find("\n" + line + "\n") != std::string::npos || r.out.find("> " + line + "\n") != std::string::npos;
}

// Checks a record against the expected values, each to tol.
inline void expect_record(const std::vector<double>& got, const std::vector<double>& want, double tol,
                          const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << ", column " << i + 1;
}

} // namespace forces_test
