// The channel meshes of the stability validations.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

namespace arnoldi_long {

// nx x ny elements on [0, lx] x [y0, y1], periodic in x (sides 2 and 4),
// walls (1) at y0 and y1; with CLUSTERED the element rows follow
// -cos(pi j / ny) (y0 = -1, y1 = 1).
inline std::string channel_mesh(int nx, int ny, double lx, double y0, double y1, bool clustered) {
    std::ostringstream m;
    m.precision(17);
    m << (nx + 1) * (ny + 1) << "\n";
    auto vid = [nx](int i, int j) { return j * (nx + 1) + i + 1; };
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const double y = clustered ? -std::cos(3.141592653589793 * j / ny) : y0 + (y1 - y0) * j / ny;
            m << lx * i / nx << " " << y << " " << vid(i, j) << "\n";
        }
    m << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            m << ++e << " " << vid(i, j) << " " << vid(i + 1, j) << " " << vid(i + 1, j + 1) << " " << vid(i, j + 1)
              << " " << (j == 0 ? 1 : 0) << " " << (i == nx - 1 ? 2 : 0) << " " << (j == ny - 1 ? 1 : 0) << " "
              << (i == 0 ? 4 : 0) << " 1\n";
    return m.str();
}

} // namespace arnoldi_long
