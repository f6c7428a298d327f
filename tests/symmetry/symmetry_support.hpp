// Shared set-up of the symmetry tests: meshes of turned rectangles.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

#include "step2d/step2d_support.hpp"

namespace symmetry_test {

using step2d_test::SideTags;

// An nx x ny mesh of the rectangle [x0,x1] x [y0,y1] turned by theta about
// the origin; tags as rect_mesh gives them.
inline std::string turned_mesh(int nx, int ny, double x0, double x1, double y0, double y1, SideTags tags,
                        double theta) {
    std::ostringstream m;
    m.precision(17);
    m << (nx + 1) * (ny + 1) << "\n";
    auto vid = [&](int i, int j) { return j * (nx + 1) + i + 1; };
    const double c = std::cos(theta), s = std::sin(theta);
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const double x = x0 + (x1 - x0) * i / nx, y = y0 + (y1 - y0) * j / ny;
            m << c * x - s * y << " " << s * x + c * y << " " << vid(i, j) << "\n";
        }
    m << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            m << ++e << " " << vid(i, j) << " " << vid(i + 1, j) << " " << vid(i + 1, j + 1) << " "
              << vid(i, j + 1) << " " << (j == 0 ? tags.bottom : 0) << " "
              << (i == nx - 1 ? tags.right : 0) << " " << (j == ny - 1 ? tags.top : 0) << " "
              << (i == 0 ? tags.left : 0) << " 1\n";
    return m.str();
}

} // namespace symmetry_test
