// Set-up of the Tecplot tests: small meshes built in process, a reader of
// the binary and text Tecplot layouts written from the file description
// alone, and temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace tec_test {

// ---- temporary folder -----------------------------------------------------------
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        for (;;) {
            dir_ = std::filesystem::temp_directory_path() /
                   ("tarno_tec_" + std::to_string(rd()) + std::to_string(rd()));
            if (std::filesystem::create_directory(dir_)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> v;
    std::string cur;
    for (char c : s) {
        if (c == '\n') { v.push_back(cur); cur.clear(); }
        else cur.push_back(c);
    }
    if (!cur.empty()) v.push_back(cur);
    return v;
}

// Console output of f.
inline std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    core::out_flush();
    return testing::internal::GetCapturedStdout();
}

// ---- reader of the binary layout -----------------------------------------------------
struct TecFile {
    std::string title;
    std::vector<std::string> names;
    std::string zone_name;
    int zone_type = -99;
    int npoints = 0;   // N, or IMax of an ordered zone
    int ncells = 0;
    std::vector<std::vector<float>> blocks;
    std::vector<std::vector<int>> cells;
    size_t length = 0;
};

// Reads a binary file item by item as the layout describes it; every item
// that is not data must have its fixed value, and the file must end exactly
// after the last cell.  Failures are reported as test failures.
inline TecFile read_binary(const std::string& path) {
    const std::string b = slurp(path);
    TecFile t;
    t.length = b.size();
    size_t at = 0;
    bool ok = true;
    auto need = [&](size_t n) {
        if (at + n > b.size()) {
            ADD_FAILURE() << "file " << path << " ends early at byte " << at;
            ok = false;
        }
        return ok;
    };
    auto i32 = [&]() -> int32_t {
        if (!need(4)) return 0;
        uint32_t u = 0;
        for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
        at += 4;
        return static_cast<int32_t>(u);
    };
    auto f32 = [&]() -> float {
        const uint32_t u = static_cast<uint32_t>(i32());
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    };
    auto text = [&]() {
        std::string s;
        for (;;) {
            const int32_t c = i32();
            if (!ok || c == 0) break;
            EXPECT_GT(c, 0);
            EXPECT_LT(c, 256);
            s.push_back(static_cast<char>(c));
        }
        return s;
    };
    if (!need(8)) return t;
    EXPECT_EQ(b.substr(0, 8), "#!TDV102");
    at = 8;
    EXPECT_EQ(i32(), 1);
    t.title = text();
    const int V = i32();
    for (int v = 0; v < V && ok; ++v) t.names.push_back(text());
    EXPECT_EQ(f32(), 299.0f);
    t.zone_name = text();
    EXPECT_EQ(i32(), -1);
    t.zone_type = i32();
    EXPECT_EQ(i32(), 0);
    EXPECT_EQ(i32(), 0);
    EXPECT_EQ(i32(), 0);
    int corners = 0;
    if (t.zone_type == 0) {
        t.npoints = i32();
        EXPECT_EQ(i32(), 1);
        EXPECT_EQ(i32(), 1);
    } else {
        EXPECT_TRUE(t.zone_type == 3 || t.zone_type == 5);
        corners = t.zone_type == 3 ? 4 : 8;
        t.npoints = i32();
        t.ncells = i32();
        EXPECT_EQ(i32(), 0);
        EXPECT_EQ(i32(), 0);
        EXPECT_EQ(i32(), 0);
    }
    EXPECT_EQ(i32(), 0);
    EXPECT_EQ(f32(), 357.0f);
    EXPECT_EQ(f32(), 299.0f);
    for (int v = 0; v < V; ++v) EXPECT_EQ(i32(), 1);
    EXPECT_EQ(i32(), 0);
    EXPECT_EQ(i32(), -1);
    for (int v = 0; v < V && ok; ++v) {
        std::vector<float> blk;
        for (int i = 0; i < t.npoints && ok; ++i) blk.push_back(f32());
        t.blocks.push_back(std::move(blk));
    }
    for (int c = 0; c < t.ncells && ok; ++c) {
        std::vector<int> cell;
        for (int k = 0; k < corners; ++k) cell.push_back(i32());
        t.cells.push_back(std::move(cell));
    }
    EXPECT_EQ(at, b.size()) << "bytes after the last item of " << path;
    // The length formula of the layout.
    size_t T = t.title.size(), L = 0;
    for (const auto& n : t.names) L += n.size();
    const size_t Vs = t.names.size(), N = static_cast<size_t>(t.npoints);
    const size_t expect = t.zone_type == 0
                              ? 116 + 4 * T + 4 * L + 8 * Vs + 4 * Vs * N
                              : 124 + 4 * T + 4 * L + 8 * Vs + 4 * Vs * N +
                                    4 * static_cast<size_t>(corners) * static_cast<size_t>(t.ncells);
    EXPECT_EQ(b.size(), expect);
    return t;
}

// ---- reader of the text layout ---------------------------------------------------------
// The variables line starts with a blank unless blank_before_variables is
// false (the 3D file of spectral-element/Fourier runs).
inline TecFile read_text(const std::string& path, bool blank_before_variables = true) {
    TecFile t;
    const auto lines = split_lines(slurp(path));
    size_t li = 0;
    auto quoted = [](const std::string& s) {
        std::vector<std::string> v;
        size_t p = 0;
        while ((p = s.find('"', p)) != std::string::npos) {
            const size_t q = s.find('"', p + 1);
            v.push_back(s.substr(p + 1, q - p - 1));
            p = q + 1;
        }
        return v;
    };
    if (lines.size() < 3) { ADD_FAILURE() << "short text file"; return t; }
    EXPECT_EQ(lines[0].rfind(" TITLE = \"", 0), 0u);
    t.title = quoted(lines[0]).at(0);
    EXPECT_EQ(lines[1].rfind(blank_before_variables ? " VARIABLES = " : "VARIABLES = ", 0), 0u);
    t.names = quoted(lines[1]);
    const std::string& z = lines[2];
    int corners = 0;
    if (z.rfind(" ZONE I=", 0) == 0) {
        t.zone_type = 0;
        t.npoints = std::stoi(z.substr(8));
        EXPECT_EQ(z, " ZONE I=" + std::to_string(t.npoints) + ", DATAPACKING=BLOCK");
    } else {
        EXPECT_EQ(z.rfind(" ZONE N=", 0), 0u);
        t.npoints = std::stoi(z.substr(8));
        t.ncells = std::stoi(z.substr(z.find(", E=") + 4));
        const bool quad = z.find("FEQUADRILATERAL") != std::string::npos;
        t.zone_type = quad ? 3 : 5;
        corners = quad ? 4 : 8;
        EXPECT_EQ(z, " ZONE N=" + std::to_string(t.npoints) + ", E=" + std::to_string(t.ncells) +
                         (quad ? ", DATAPACKING=BLOCK, ZONETYPE=FEQUADRILATERAL"
                               : ", DATAPACKING=BLOCK, ZONETYPE=FEBRICK"));
    }
    li = 3;
    for (size_t v = 0; v < t.names.size(); ++v) {
        std::vector<float> blk;
        while (static_cast<int>(blk.size()) < t.npoints && li < lines.size()) {
            const std::string& l = lines[li++];
            EXPECT_EQ(l.size() % 20, 0u);
            const size_t count = l.size() / 20;
            EXPECT_TRUE(count == 100 || static_cast<int>(blk.size() + count) == t.npoints);
            for (size_t k = 0; k < count; ++k) blk.push_back(std::stof(l.substr(20 * k, 20)));
        }
        t.blocks.push_back(std::move(blk));
    }
    EXPECT_LT(li, lines.size());
    if (li < lines.size()) { EXPECT_EQ(lines[li], ""); }
    ++li;
    for (int c = 0; c < t.ncells && li < lines.size(); ++c, ++li) {
        std::istringstream is(lines[li]);
        std::vector<int> cell;
        int v;
        while (is >> v) cell.push_back(v);
        EXPECT_EQ(static_cast<int>(cell.size()), corners);
        t.cells.push_back(std::move(cell));
    }
    EXPECT_EQ(static_cast<int>(t.cells.size()), t.ncells);
    EXPECT_EQ(li, lines.size());
    return t;
}

// ---- quadrilateral meshes in process ---------------------------------------------------
struct Quad {
    std::array<int, 4> v;
};
struct QuadMesh {
    std::vector<std::array<double, 2>> verts;
    std::vector<Quad> elems;
};

// Mesh records, reference points, numbering and geometry of a straight-sided
// quadrilateral mesh with n nodes per side; the per-variable numberings all
// equal the geometry numbering.
inline void build_quad_mesh(const QuadMesh& m, int n) {
    mesh::NDIM = 2;
    parameters::N = n;
    mesh::NELEM = static_cast<int>(m.elems.size());
    mesh::NPEREL = n * n;
    mesh::NI = (n - 2) * (n - 2);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = 1;
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::HAS_INNER_NODES = mesh::NI > 0;
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate(static_cast<long>(m.verts.size()));
    for (size_t v = 0; v < m.verts.size(); ++v) {
        mesh::MSH_NODES(static_cast<long>(v + 1)).X = m.verts[v][0];
        mesh::MSH_NODES(static_cast<long>(v + 1)).Y = m.verts[v][1];
    }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= 4; ++k) mesh::MSH_ELEMS(e).N(k) = m.elems[e - 1].v[k - 1];
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 2, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_BMAP();
    parameters::NUM_BOUNDARY_FOR_CURVATURE = 0;
    mesh::BOUNDARY_FOR_CURVATURE.deallocate();
    mesh::BOUNDARY_FOR_CURVATURE.allocate(0);
    parameters::NUM_KINKS = 0;
    mesh::KINK_ELEM.deallocate();
    mesh::KINK_VERTEX.deallocate();
    mesh::KINK_ELEM.allocate(0);
    mesh::KINK_VERTEX.allocate(0);
    captured([] { mesh::MAKE_JACOBIANS(); });
}

// A rectangle [x0, x1] x [y0, y1] of nx by ny elements, vertices numbered row
// by row, each element's corners counter-clockwise from the lower left, as
// in the example channel mesh (positive Jacobians).
inline QuadMesh rectangle(int nx, int ny, double x0, double x1, double y0, double y1) {
    QuadMesh m;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m.verts.push_back({x0 + (x1 - x0) * i / nx, y0 + (y1 - y0) * j / ny});
    auto vid = [nx](int i, int j) { return j * (nx + 1) + i + 1; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            m.elems.push_back({{vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), vid(i, j + 1)}});
    return m;
}

// Element-node index of tensor node (p, q[, r]) of element e.
inline long node(int e, int p, int q, int r = 1) {
    return static_cast<long>(e - 1) * mesh::NPEREL + mesh::ELEM_NUM_MAP(p, q, r);
}

} // namespace tec_test
