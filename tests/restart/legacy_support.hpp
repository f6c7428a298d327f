// Helpers of the legacy restart-file tests: the layout read independently
// (header and records), a box of hexahedra as mesh text, and the fields of
// the run filled with distinct values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "restart/restart_support.hpp"

namespace legacy_test {

using restart_test::Bytes;

struct LegacyFile {
    int id = 0, nelem = 0, n = 0, nplanes = 0;
    double t = 0.0, dt = 0.0, rkv = 0.0;
    std::vector<double> body;  // every double after the header

    // Record k (from 0) of `len` doubles.
    std::vector<double> record(size_t k, size_t len) const {
        if ((k + 1) * len > body.size()) return {};
        return std::vector<double>(body.begin() + static_cast<long>(k * len),
                                   body.begin() + static_cast<long>((k + 1) * len));
    }
};

inline LegacyFile parse_legacy(const Bytes& b) {
    LegacyFile f;
    EXPECT_GE(b.size(), 40u);
    if (b.size() < 40) return f;
    f.id = restart_test::get32(b, 0);
    f.nelem = restart_test::get32(b, 4);
    f.n = restart_test::get32(b, 8);
    f.nplanes = restart_test::get32(b, 12);
    f.t = restart_test::get64(b, 16);
    f.dt = restart_test::get64(b, 24);
    f.rkv = restart_test::get64(b, 32);
    EXPECT_EQ((b.size() - 40) % 8, 0u);
    for (size_t at = 40; at + 8 <= b.size(); at += 8) f.body.push_back(restart_test::get64(b, at));
    return f;
}

inline Bytes legacy_header(int id, int nelem, int n, int nplanes, double t, double dt, double rkv) {
    Bytes b;
    for (int v : {id, nelem, n, nplanes}) restart_test::put32(b, v);
    for (double v : {t, dt, rkv}) restart_test::put64(b, v);
    return b;
}

// The double at byte `at` of a file replaced.
inline void put_at(Bytes& b, size_t at, double v) {
    Bytes t;
    restart_test::put64(t, v);
    for (size_t k = 0; k < 8; ++k) b.at(at + k) = t[k];
}

// nx x 1 x 1 unit cubes along x; faces on x = 0 tag 1, on x = nx tag 3, the
// others tag 2 (faces 1..6 of an element: z low, y low, x high, y high,
// x low, z high).
inline std::string hex_row_mesh(int nx) {
    std::string s = std::to_string(4 * (nx + 1)) + "\n";
    auto id = [nx](int i, int j, int k) { return 1 + i + (nx + 1) * (j + 2 * k); };
    for (int k = 0; k <= 1; ++k)
        for (int j = 0; j <= 1; ++j)
            for (int i = 0; i <= nx; ++i)
                s += std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k) + " " +
                     std::to_string(id(i, j, k)) + "\n";
    s += std::to_string(nx) + "\n";
    for (int i = 0; i < nx; ++i) {
        const int v[8] = {id(i, 0, 0), id(i + 1, 0, 0), id(i + 1, 1, 0), id(i, 1, 0),
                          id(i, 0, 1), id(i + 1, 0, 1), id(i + 1, 1, 1), id(i, 1, 1)};
        s += std::to_string(i + 1);
        for (int x : v) s += " " + std::to_string(x);
        s += " 2 2 " + std::to_string(i == nx - 1 ? 3 : 0) + " 2 " + std::to_string(i == 0 ? 1 : 0) + " 2 1\n";
    }
    return s;
}
inline std::string hex_cfg(int n) {
    return "mesh_file rect.msh\ngvar_n " + std::to_string(n) +
           "\nbtag 1 vel 1 1.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 p 1 0.0\n";
}

// A rectangle of quadrilaterals split at the given x and y values (both
// ascending, ends included), elements row by row, counter-clockwise; sides on
// x = xs.front() carry tag 1, on the y ends tag 2, on x = xs.back() tag 3.
inline std::string split_rect_mesh(const std::vector<double>& xs, const std::vector<double>& ys) {
    const int nx = static_cast<int>(xs.size()) - 1, ny = static_cast<int>(ys.size()) - 1;
    char buf[96];
    std::string s = std::to_string((nx + 1) * (ny + 1)) + "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            std::snprintf(buf, sizeof buf, "%.17g %.17g %d\n", xs[static_cast<size_t>(i)], ys[static_cast<size_t>(j)],
                          1 + i + j * (nx + 1));
            s += buf;
        }
    s += std::to_string(nx * ny) + "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int v1 = 1 + i + j * (nx + 1);
            std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d 1\n", ++e, v1, v1 + 1, v1 + nx + 2, v1 + nx + 1,
                          j == 0 ? 2 : 0, i == nx - 1 ? 3 : 0, j == ny - 1 ? 2 : 0, i == 0 ? 1 : 0);
            s += buf;
        }
    return s;
}

// A box of hexahedra split at the given x, y and z values; faces on the low
// x end carry tag 1, on the high x end tag 3, all other outer faces tag 2.
inline std::string split_box_mesh(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const std::vector<double>& zs) {
    const int nx = static_cast<int>(xs.size()) - 1, ny = static_cast<int>(ys.size()) - 1,
              nz = static_cast<int>(zs.size()) - 1;
    auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    char buf[128];
    std::string s = std::to_string((nx + 1) * (ny + 1) * (nz + 1)) + "\n";
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %d\n", xs[static_cast<size_t>(i)],
                              ys[static_cast<size_t>(j)], zs[static_cast<size_t>(k)], id(i, j, k));
                s += buf;
            }
    s += std::to_string(nx * ny * nz) + "\n";
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d 1\n", ++e, id(i, j, k),
                              id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k), id(i, j, k + 1),
                              id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1), k == 0 ? 2 : 0,
                              j == 0 ? 2 : 0, i == nx - 1 ? 3 : 0, j == ny - 1 ? 2 : 0, i == 0 ? 1 : 0,
                              k == nz - 1 ? 2 : 0);
                s += buf;
            }
    return s;
}

// The annulus 1 <= r <= 2 in nt sectors of nr layers: the inner circle
// carries tag 1, the outer one tag 2.
inline std::string annulus_mesh(int nr, int nt) {
    const double pi = 3.14159265358979323846;
    char buf[96];
    auto id = [&](int i, int j) { return 1 + i + (nr + 1) * (j % nt); };
    std::string s = std::to_string((nr + 1) * nt) + "\n";
    for (int j = 0; j < nt; ++j)
        for (int i = 0; i <= nr; ++i) {
            const double r = 1.0 + static_cast<double>(i) / nr, t = 2.0 * pi * j / nt;
            std::snprintf(buf, sizeof buf, "%.17g %.17g %d\n", r * std::cos(t), r * std::sin(t), id(i, j));
            s += buf;
        }
    s += std::to_string(nr * nt) + "\n";
    int e = 0;
    for (int j = 0; j < nt; ++j)
        for (int i = 0; i < nr; ++i) {
            std::snprintf(buf, sizeof buf, "%d %d %d %d %d 0 %d 0 %d 1\n", ++e, id(i, j), id(i + 1, j), id(i + 1, j + 1),
                          id(i, j + 1), i == nr - 1 ? 2 : 0, i == 0 ? 1 : 0);
            s += buf;
        }
    return s;
}

} // namespace legacy_test
