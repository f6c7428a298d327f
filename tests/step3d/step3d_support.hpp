// Shared set-up of the 3D stepping tests: hexahedral boxes and rings as mesh
// text, a case started up and initialised in-process (the 2D tests' case
// with its reset of the run state), the 3D step with its console output, and
// the largest errors of the fields against exact ones.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mesh/bmaps.hpp"
#include "step2d/step2d_support.hpp"

namespace step3d_test {

using step2d_test::Case;
using step2d_test::lines_of;

inline constexpr double PI = 3.14159265358979323846;

// A number as configuration text, to the last bit.
inline std::string num(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return std::string("(") + buf + ")";
}

// Boundary tags of the six faces of a box (0: none).
struct BoxTags {
    int xlo, xhi, ylo, yhi, zlo, zhi;
};

using P3 = std::array<double, 3>;

// Mesh text of hexahedra given by vertices and, per element, 8 vertex
// numbers and the tags of faces 1..6.
struct HexMesh {
    std::vector<P3> verts;
    std::vector<std::array<int, 14>> elems;  // 8 vertices, 6 face tags
    std::string text() const {
        char buf[128];
        std::string s = std::to_string(verts.size()) + "\n";
        for (size_t v = 0; v < verts.size(); ++v) {
            std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %zu\n", verts[v][0], verts[v][1], verts[v][2], v + 1);
            s += buf;
        }
        s += std::to_string(elems.size()) + "\n";
        for (size_t e = 0; e < elems.size(); ++e) {
            s += std::to_string(e + 1);
            for (int k : elems[e]) s += " " + std::to_string(k);
            s += " 1\n";
        }
        return s;
    }
};

// nx x ny x nz equal right-handed boxes filling [x0,x1] x [y0,y1] x [z0,z1]
// (vertex 2 of each along +x, 4 along +y, 5 along +z; faces 1..6 are z low,
// y low, x high, y high, x low, z high), vertices moved by `move` when given.
inline HexMesh box(int nx, int ny, int nz, P3 lo, P3 hi, BoxTags t,
                   const std::function<P3(const P3&)>& move = {}) {
    HexMesh m;
    auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                P3 p = {lo[0] + (hi[0] - lo[0]) * i / nx, lo[1] + (hi[1] - lo[1]) * j / ny,
                        lo[2] + (hi[2] - lo[2]) * k / nz};
                m.verts.push_back(move ? move(p) : p);
            }
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                m.elems.push_back({id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                                   id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1),
                                   k == 0 ? t.zlo : 0, j == 0 ? t.ylo : 0, i == nx - 1 ? t.xhi : 0,
                                   j == ny - 1 ? t.yhi : 0, i == 0 ? t.xlo : 0, k == nz - 1 ? t.zhi : 0});
    return m;
}

// TIME_STEP_3D with its console output returned.
inline std::string step3(int n) {
    testing::internal::CaptureStdout();
    ti_step::TIME_STEP_3D(n);
    return testing::internal::GetCapturedStdout();
}

using Field3 = std::function<double(double x, double y, double z)>;

// Largest |X(d) - f(node of d)| over the dofs of a numbering; NaN when a
// value is NaN.
inline double max_error(const core::Array<double, 1>& X, const core::Array<int, 1>& to_x, const Field3& f) {
    double e = 0.0;
    for (long d = 1; d <= X.size(); ++d) {
        const int g = to_x(d);
        if (std::isnan(X(d))) return NAN;
        e = std::max(e, std::fabs(X(d) - f(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g))));
    }
    return e;
}
inline double u_error(const Field3& f) { return max_error(ti_vect::U_G3, mesh::INDX_U_TO_X, f); }
inline double v_error(const Field3& f) { return max_error(ti_vect::V_G3, mesh::INDX_V_TO_X, f); }
inline double w_error(const Field3& f) { return max_error(ti_vect::W_G3, mesh::INDX_W_TO_X, f); }
inline double velocity_error(const Field3& u, const Field3& v, const Field3& w) {
    return std::max({u_error(u), v_error(v), w_error(w)});
}
// The pressure error after removing the mean difference over the dofs.
inline double p_error_without_mean(const Field3& f) {
    const auto& P = ti_vect::P_G;
    double mean = 0.0;
    for (long d = 1; d <= P.size(); ++d) {
        const int g = mesh::INDX_P_TO_X(d);
        mean += P(d) - f(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g));
    }
    mean /= static_cast<double>(P.size());
    return max_error(P, mesh::INDX_P_TO_X, [&](double x, double y, double z) { return f(x, y, z) + mean; });
}

inline double zero3(double, double, double) { return 0.0; }

} // namespace step3d_test
