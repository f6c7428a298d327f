// Shared pieces of the perturbation physics runs: rectangular meshes, the
// multipliers that STAB appended to its file, and the closed-form rates the
// runs are checked against.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace pert_cases {

constexpr double PI = 3.14159265358979323846;

// Boundary tags of the four sides of a rectangle (0: none).
struct Sides {
    int bottom, right, top, left;
};

// An nx x ny mesh of equal rectangles on [x0,x1] x [y0,y1].
inline std::string rect_mesh(int nx, int ny, double x0, double x1, double y0, double y1, Sides tags) {
    std::ostringstream m;
    m.precision(17);
    m << (nx + 1) * (ny + 1) << "\n";
    auto vid = [&](int i, int j) { return j * (nx + 1) + i + 1; };
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m << x0 + (x1 - x0) * i / nx << " " << y0 + (y1 - y0) * j / ny << " " << vid(i, j) << "\n";
    m << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            m << ++e << " " << vid(i, j) << " " << vid(i + 1, j) << " " << vid(i + 1, j + 1) << " "
              << vid(i, j + 1) << " " << (j == 0 ? tags.bottom : 0) << " " << (i == nx - 1 ? tags.right : 0)
              << " " << (j == ny - 1 ? tags.top : 0) << " " << (i == 0 ? tags.left : 0) << " 1\n";
    return m.str();
}

// The data lines of a multiplier file: the time and one multiplier per
// field, read from the 25-character columns.
inline std::vector<std::vector<double>> multiplier_lines(const e2e::CaseDir& dir,
                                                         const std::string& name = "floq_mult.dat") {
    std::vector<std::vector<double>> rows;
    std::istringstream in(dir.read(name));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<double> row;
        for (size_t at = 0; at + 25 <= line.size(); at += 25) row.push_back(std::stod(line.substr(at, 25)));
        rows.push_back(row);
    }
    return rows;
}

// Commands that settle the fields over `intervals` blocks of `steps` steps,
// each block closed by STAB, after the given set-up lines and INIT.
inline std::string power_iteration(const std::string& before_init, const std::string& after_init, int intervals,
                                   int steps) {
    return before_init + "init\n" + after_init + "loop " + std::to_string(intervals) + "\nstep " +
           std::to_string(steps) + "\nstab\nendl\nexit\n";
}

// The first positive root of g tan g = -k tanh k (the even wall-normal Stokes
// mode between walls at x = +-1), by bisection on (pi/2, pi).
inline double wall_normal_root(double k) {
    auto f = [k](double g) { return g * std::sin(g) + k * std::tanh(k) * std::cos(g); };
    double a = PI / 2 + 1e-12, b = PI - 1e-12;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (a + b);
        if ((f(a) < 0) == (f(m) < 0))
            a = m;
        else
            b = m;
    }
    return 0.5 * (a + b);
}

} // namespace pert_cases
