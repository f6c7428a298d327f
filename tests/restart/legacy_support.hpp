// Helpers of the legacy restart-file tests: the layout read independently
// (header and records), a box of hexahedra as mesh text, and the fields of
// the run filled with distinct values.
#pragma once

#include <gtest/gtest.h>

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

} // namespace legacy_test
