// Set-up of the hexahedral geometry tests: a small mesh written into the mesh
// records, the numbering built from it, mesh generators (boxes, a quarter
// annulus, a pipe) and access to element nodes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/geometry3d_internal.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"

namespace hex_test {

using P3 = std::array<double, 3>;

struct Element {
    std::array<int, 8> v;     // mesh vertex numbers in the element's order
    std::array<int, 6> tag{}; // boundary tag of faces 1..6
};

struct Mesh {
    std::vector<P3> verts;  // vertex v at verts[v-1]
    std::vector<Element> elems;
    std::vector<int> curves;  // tags listed for curvature
};

// Writes the mesh into the mesh records and builds the sizes, the reference
// points and the numbering for n nodes per side.
inline void set_up(const Mesh& m, int n) {
    mesh::NDIM = 3;
    parameters::N = n;
    mesh::NELEM = static_cast<int>(m.elems.size());
    mesh::NPEREL = n * n * n;
    mesh::NI = (n - 2) * (n - 2) * (n - 2);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = n;
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;

    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate(static_cast<long>(m.verts.size()));
    for (size_t v = 0; v < m.verts.size(); ++v) {
        mesh::MSH_NODES(static_cast<long>(v + 1)).X = m.verts[v][0];
        mesh::MSH_NODES(static_cast<long>(v + 1)).Y = m.verts[v][1];
        mesh::MSH_NODES(static_cast<long>(v + 1)).Z = m.verts[v][2];
    }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int k = 1; k <= 8; ++k) mesh::MSH_ELEMS(e).N(k) = m.elems[e - 1].v[k - 1];
        for (int k = 1; k <= 6; ++k) mesh::MSH_ELEMS(e).B(k) = m.elems[e - 1].tag[k - 1];
    }

    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 3, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_BMAP();

    parameters::NUM_BOUNDARY_FOR_CURVATURE = static_cast<int>(m.curves.size());
    mesh::BOUNDARY_FOR_CURVATURE.deallocate();
    mesh::BOUNDARY_FOR_CURVATURE.allocate(parameters::NUM_BOUNDARY_FOR_CURVATURE);
    for (int i = 1; i <= parameters::NUM_BOUNDARY_FOR_CURVATURE; ++i)
        mesh::BOUNDARY_FOR_CURVATURE(i) = m.curves[static_cast<size_t>(i - 1)];
}

// Builds the geometry of the mesh.
inline void build(const Mesh& m, int n) {
    set_up(m, n);
    mesh::MAKE_JACOBIANS_3D();
}

// Runs the coordinate phases up to the edge averaging (no face or volume
// blending, no mappings) and returns the pass counts of the edge nodes.
inline core::Array<int, 1> build_edges(const Mesh& m, int n, mesh::geom3d::NODE_TABLES& T) {
    set_up(m, n);
    mesh::geom3d::make_node_tables(T);
    mesh::geom3d::place_straight_edges(T);
    mesh::geom3d::CURVED_FACES C;
    mesh::geom3d::collect_curved_faces(C);
    core::Array<int, 1> EDGE_MULTIPLICITY(mesh::NUMBER_X);
    mesh::geom2d::EDGE_WEIGHTS W;
    mesh::geom2d::make_edge_weights(W);
    mesh::geom3d::place_curved_edges(T, C, W, EDGE_MULTIPLICITY);
    core::Array<int, 1> counts;
    counts.copy_from(EDGE_MULTIPLICITY);
    mesh::geom3d::average_edges(T, EDGE_MULTIPLICITY);
    return counts;
}

// Element-node index of tensor node (p, q, r) of element e.
inline long node(int e, int p, int q, int r) {
    return static_cast<long>(e - 1) * mesh::NPEREL + mesh::ELEM_NUM_MAP(p, q, r);
}

inline P3 local_at(long i) { return {mesh::LOCAL_X(i), mesh::LOCAL_Y(i), mesh::LOCAL_Z(i)}; }
inline P3 global_at(int g) { return {mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g)}; }

// Node parameter of index j, on [0, 1].
inline double param(int j) { return (mesh::XI(j) + 1.0) * 0.5; }

// Sum of the mass weights of all element nodes.
inline double volume() {
    testing::internal::CaptureStdout();
    element::MAKE_WE();
    core::out_flush();
    testing::internal::GetCapturedStdout();
    double v = 0.0;
    for (long i = 1; i <= element::WE.size(); ++i) v += element::WE(i);
    return v;
}

// nx x ny x nz right-handed elements filling [0,a]x[0,b]x[0,c]: vertex 2 of
// each element along +x, vertex 4 along +y, vertex 5 along +z.  Faces on the
// outside carry tag 1.
inline Mesh box(int nx, int ny, int nz, double a, double b, double c) {
    Mesh m;
    auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) m.verts.push_back({a * i / nx, b * j / ny, c * k / nz});
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                Element el;
                el.v = {id(i, j, k),         id(i + 1, j, k),         id(i + 1, j + 1, k),
                        id(i, j + 1, k),     id(i, j, k + 1),         id(i + 1, j, k + 1),
                        id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
                // Faces: r = 1 is z low, p = 1 y low, q = N x high, p = N y
                // high, q = 1 x low, r = N z high.
                el.tag = {k == 0, j == 0, i == nx - 1, j == ny - 1, i == 0, k == nz - 1};
                m.elems.push_back(el);
            }
    return m;
}

// The text of a mesh file for the mesh (region 1 for every element).
inline std::string mesh_file(const Mesh& m) {
    char buf[128];
    std::string s = std::to_string(m.verts.size()) + "\n";
    for (size_t v = 0; v < m.verts.size(); ++v) {
        std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %zu\n", m.verts[v][0], m.verts[v][1], m.verts[v][2],
                      v + 1);
        s += buf;
    }
    s += std::to_string(m.elems.size()) + "\n";
    for (size_t e = 0; e < m.elems.size(); ++e) {
        s += std::to_string(e + 1);
        for (int v : m.elems[e].v) s += " " + std::to_string(v);
        for (int t : m.elems[e].tag) s += " " + std::to_string(t);
        s += " 1\n";
    }
    return s;
}

// Elements between the angles theta(i) and theta(i+1) (i = 0..nt-1) of the
// annulus r1 <= r <= r2, in nz layers of height h along z, vertex 2 along
// +r, vertex 4 along +theta, vertex 5 along +z.  The inner wall (face q = 1)
// carries tag 1, the outer wall (q = N) tag 2; a closed ring joins the last
// angle to the first.
inline Mesh annulus(const std::vector<double>& theta, bool closed, double r1, double r2, int nz, double h) {
    Mesh m;
    const int na = static_cast<int>(theta.size());
    auto id = [&](int i, int ring, int k) { return 1 + ring + 2 * (i + na * k); };
    for (int k = 0; k <= nz; ++k)
        for (int i = 0; i < na; ++i)
            for (int ring = 0; ring < 2; ++ring) {
                const double r = ring == 0 ? r1 : r2;
                m.verts.push_back({r * std::cos(theta[i]), r * std::sin(theta[i]), h * k});
            }
    const int nt = closed ? na : na - 1;
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < nt; ++i) {
            const int i2 = (i + 1) % na;
            Element el;
            el.v = {id(i, 0, k),     id(i, 1, k),     id(i2, 1, k),     id(i2, 0, k),
                    id(i, 0, k + 1), id(i, 1, k + 1), id(i2, 1, k + 1), id(i2, 0, k + 1)};
            el.tag = {0, 0, 2, 0, 1, 0};
            m.elems.push_back(el);
        }
    return m;
}

// The pipe of radius R and length L along z: a square core of half side
// R/2 and four elements between it and the wall (tag 1, curved), in two
// layers; the ends carry tag 2.
inline Mesh pipe(double R, double L) {
    Mesh m;
    const double s = 0.5 * R;
    const double c = R * std::sqrt(0.5);
    const P3 ring[8] = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}, {-c, -c, 0}, {c, -c, 0}, {c, c, 0}, {-c, c, 0}};
    for (int k = 0; k <= 2; ++k)
        for (const P3& p : ring) m.verts.push_back({p[0], p[1], 0.5 * L * k});
    auto id = [](int v, int k) { return v + 8 * k; };
    for (int k = 0; k < 2; ++k) {
        const int lo = k == 0 ? 2 : 0, hi = k == 1 ? 2 : 0;
        // Core: vertex 2 along +x, 4 along +y.
        m.elems.push_back({{id(1, k), id(2, k), id(3, k), id(4, k), id(1, k + 1), id(2, k + 1), id(3, k + 1), id(4, k + 1)},
                           {lo, 0, 0, 0, 0, hi}});
        // Outer elements: vertex 2 outward (face q = N on the wall), vertex 4
        // anticlockwise.
        const int quad[4][4] = {{1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 8, 4}, {4, 8, 5, 1}};
        for (const auto& q : quad)
            m.elems.push_back({{id(q[0], k), id(q[1], k), id(q[2], k), id(q[3], k), id(q[0], k + 1), id(q[1], k + 1),
                                id(q[2], k + 1), id(q[3], k + 1)},
                               {lo, 0, 1, 0, 0, hi}});
    }
    m.curves = {1};
    return m;
}

} // namespace hex_test
