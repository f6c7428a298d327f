// Pieces the benchmark programs share: a mesh file of a rectangle of
// M x M equal quadrilaterals, the same kind of rectangle set up in-process,
// and a guard that silences standard output.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace bench_support {

// Boundary tags of the four sides (0: none).
struct SideTags {
    int bottom, right, top, left;
};

// Mesh file text of [X0, X1] x [Y0, Y1] cut into M x M equal elements,
// numbered row by row from the bottom left.
inline std::string box_mesh(int M, double X0, double X1, double Y0, double Y1, SideTags tags) {
    std::ostringstream s;
    s.precision(17);
    s << (M + 1) * (M + 1) << "\n";
    for (int j = 0; j <= M; ++j)
        for (int i = 0; i <= M; ++i)
            s << X0 + (X1 - X0) * i / M << " " << Y0 + (Y1 - Y0) * j / M << " " << j * (M + 1) + i + 1 << "\n";
    s << M * M << "\n";
    int e = 0;
    for (int j = 0; j < M; ++j)
        for (int i = 0; i < M; ++i) {
            const int v1 = j * (M + 1) + i + 1, v2 = v1 + 1, v4 = v1 + M + 1, v3 = v4 + 1;
            s << ++e << " " << v1 << " " << v2 << " " << v3 << " " << v4 << " " << (j == 0 ? tags.bottom : 0) << " "
              << (i == M - 1 ? tags.right : 0) << " " << (j == M - 1 ? tags.top : 0) << " "
              << (i == 0 ? tags.left : 0) << " 1\n";
        }
    return s.str();
}

// The unit cube cut into m^3 hexahedra, listed right-handed: faces z low,
// y low, x high, y high and x low tagged 1, z high top_tag.
inline std::string cube_mesh(int m, int top_tag = 1) {
    std::ostringstream s;
    s.precision(17);
    auto id = [m](int i, int j, int k) { return 1 + i + (m + 1) * (j + (m + 1) * k); };
    s << (m + 1) * (m + 1) * (m + 1) << "\n";
    for (int k = 0; k <= m; ++k)
        for (int j = 0; j <= m; ++j)
            for (int i = 0; i <= m; ++i)
                s << double(i) / m << " " << double(j) / m << " " << double(k) / m << " " << id(i, j, k) << "\n";
    s << m * m * m << "\n";
    int e = 0;
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                s << ++e << " " << id(i, j, k) << " " << id(i + 1, j, k) << " " << id(i + 1, j + 1, k) << " "
                  << id(i, j + 1, k) << " " << id(i, j, k + 1) << " " << id(i + 1, j, k + 1) << " "
                  << id(i + 1, j + 1, k + 1) << " " << id(i, j + 1, k + 1);
                s << " " << (k == 0) << " " << (j == 0) << " " << (i == m - 1) << " " << (j == m - 1) << " "
                  << (i == 0) << " " << top_tag * (k == m - 1) << " 1\n";
            }
    return s.str();
}

// A file in a folder of its own, removed with the folder when the object
// goes: what a writer under test writes to (never a device: as root a writer
// aimed at one could replace it).
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarno-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) folder_ = tmpl;
        path_ = (folder_ / name).string();
    }
    ~ScratchFile() {
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }
    // Empties the file (appending writers would let it grow without end).
    void clear() const {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

private:
    std::filesystem::path folder_;
    std::string path_;
};

// Standard output (the program's console buffer included) goes to
// /dev/null while it lives.
class Quiet {
public:
    Quiet() : saved_(dup(1)), null_(open("/dev/null", O_WRONLY)) {
        core::out_flush();
        std::fflush(stdout);
        dup2(null_, 1);
    }
    ~Quiet() {
        core::out_flush();
        std::fflush(stdout);
        dup2(saved_, 1);
        close(null_);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_, null_;
};

// Vertex and element tables of [X0, X1] x [Y0, Y1] cut into NX x NY equal
// elements without boundary tags, numbered row by row from the bottom left.
inline void box_tables(int NX, int NY, double X0, double X1, double Y0, double Y1) {
    mesh::NDIM = 2;
    mesh::NELEM = NX * NY;
    mesh::MSH_NODES.allocate((NX + 1) * (NY + 1));
    auto id = [NX](int i, int j) { return 1 + i + (NX + 1) * j; };
    for (int j = 0; j <= NY; ++j)
        for (int i = 0; i <= NX; ++i) {
            mesh::MSH_NODES(id(i, j)).X = X0 + (X1 - X0) * i / NX;
            mesh::MSH_NODES(id(i, j)).Y = Y0 + (Y1 - Y0) * j / NY;
        }
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    int e = 1;
    for (int j = 0; j < NY; ++j)
        for (int i = 0; i < NX; ++i, ++e) {
            const int v[4] = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
            for (int k = 1; k <= 4; ++k) {
                mesh::MSH_ELEMS(e).N(k) = v[k - 1];
                mesh::MSH_ELEMS(e).B(k) = 0;
            }
        }
}

// The box of box_tables at n nodes per side with its element geometry, and
// the first `components` velocity components (2: u and v, 3: also w)
// numbered element node by element node (for kernels that read the velocity
// only through the numbering).
inline void box_in_process(int NX, int NY, double X0, double X1, double Y0, double Y1, int n, int components) {
    box_tables(NX, NY, X0, X1, Y0, Y1);
    parameters::N = n;
    mesh::NPEREL = n * n;
    mesh::NI = (n - 2) * (n - 2);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = 1;
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 2, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_BMAP();
    parameters::NUM_BOUNDARY_FOR_CURVATURE = 0;
    mesh::BOUNDARY_FOR_CURVATURE.allocate(0);
    parameters::NUM_KINKS = 0;
    mesh::KINK_ELEM.allocate(0);
    mesh::KINK_VERTEX.allocate(0);
    {
        const Quiet quiet;
        mesh::MAKE_JACOBIANS();
    }
    mesh::NUMBER_U = mesh::NUMBER_V = static_cast<int>(mesh::NEL_NODES);
    if (components == 3) mesh::NUMBER_W = mesh::NUMBER_U;
    core::Array<int, 2>* numbering[3] = {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W};
    for (int c = 0; c < components; ++c) {
        core::Array<int, 2>* g = numbering[c];
        g->deallocate();
        g->allocate(mesh::NPEREL, mesh::NELEM);
        for (int el = 1; el <= mesh::NELEM; ++el)
            for (int j = 1; j <= mesh::NPEREL; ++j) (*g)(j, el) = (el - 1) * mesh::NPEREL + j;
    }
}

} // namespace bench_support
