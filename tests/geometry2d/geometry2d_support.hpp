// Set-up of the geometry tests: a small quadrilateral mesh written into the
// mesh records, the numbering built from it, and access to element nodes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace geometry_test {

struct Element {
    std::array<int, 4> v;         // mesh vertex numbers in the element's order
    std::array<int, 4> tag{};     // boundary tag of sides 1..4
};

struct Mesh {
    std::vector<std::array<double, 2>> verts;  // vertex v at verts[v-1]
    std::vector<Element> elems;
    std::vector<int> curves;                   // tags listed for curvature
    std::vector<std::pair<int, int>> kinks;    // (element, local vertex)
};

// Writes the mesh into the mesh records and builds the sizes, the reference
// points and the numbering for n nodes per side.
inline void set_up(const Mesh& m, int n) {
    mesh::NDIM = 2;
    parameters::N = n;
    mesh::NELEM = static_cast<int>(m.elems.size());
    mesh::NPEREL = n * n;
    mesh::NI = (n - 2) * (n - 2);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = 1;
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;

    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate(static_cast<long>(m.verts.size()));
    for (size_t v = 0; v < m.verts.size(); ++v) {
        mesh::MSH_NODES(static_cast<long>(v + 1)).X = m.verts[v][0];
        mesh::MSH_NODES(static_cast<long>(v + 1)).Y = m.verts[v][1];
    }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= 4; ++k) {
            mesh::MSH_ELEMS(e).N(k) = m.elems[e - 1].v[k - 1];
            mesh::MSH_ELEMS(e).B(k) = m.elems[e - 1].tag[k - 1];
        }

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

    parameters::NUM_BOUNDARY_FOR_CURVATURE = static_cast<int>(m.curves.size());
    mesh::BOUNDARY_FOR_CURVATURE.deallocate();
    mesh::BOUNDARY_FOR_CURVATURE.allocate(parameters::NUM_BOUNDARY_FOR_CURVATURE);
    for (int i = 1; i <= parameters::NUM_BOUNDARY_FOR_CURVATURE; ++i)
        mesh::BOUNDARY_FOR_CURVATURE(i) = m.curves[static_cast<size_t>(i - 1)];
    parameters::NUM_KINKS = static_cast<int>(m.kinks.size());
    mesh::KINK_ELEM.deallocate();
    mesh::KINK_VERTEX.deallocate();
    mesh::KINK_ELEM.allocate(parameters::NUM_KINKS);
    mesh::KINK_VERTEX.allocate(parameters::NUM_KINKS);
    for (int k = 1; k <= parameters::NUM_KINKS; ++k) {
        mesh::KINK_ELEM(k) = m.kinks[static_cast<size_t>(k - 1)].first;
        mesh::KINK_VERTEX(k) = m.kinks[static_cast<size_t>(k - 1)].second;
    }
}

// Builds the geometry of the mesh and returns what it printed.
inline std::string build(const Mesh& m, int n) {
    set_up(m, n);
    testing::internal::CaptureStdout();
    mesh::MAKE_JACOBIANS();
    core::out_flush();
    return testing::internal::GetCapturedStdout();
}

// Builds the geometry with standard output sent to standard error, for the
// cases that stop the program.
inline void build_to_stderr(const Mesh& m, int n) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    set_up(m, n);
    mesh::MAKE_JACOBIANS();
}

// Element-node index of tensor node (p, q) of element e.
inline long node(int e, int p, int q) {
    return static_cast<long>(e - 1) * mesh::NPEREL + mesh::ELEM_NUM_MAP(p, q, 1);
}

// Element-node index of position j along side s of element e, counted from
// the side's first vertex (local vertex s) to its second.
inline long side_node(int e, int s, int j) {
    const int n = parameters::N;
    switch (s) {
    case 1: return node(e, 1, j);
    case 2: return node(e, j, n);
    case 3: return node(e, n, n + 1 - j);
    default: return node(e, n + 1 - j, 1);
    }
}

inline double x_at(long i) { return mesh::LOCAL_X(i); }
inline double y_at(long i) { return mesh::LOCAL_Y(i); }

// Node parameter of position j along a side, on [0, 1].
inline double param(int j) { return (mesh::XI(j) + 1.0) * 0.5; }

// Sum over all element nodes of quadrature weight times Jacobian.
inline double area() {
    const int n = parameters::N;
    double a = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) a += mesh::WI(p) * mesh::WI(q) * mesh::JACOBIANS(node(e, p, q));
    return a;
}

// The unit-disc mesh: a central square and four outer elements whose side 1
// lies on the circle and carries tag 1.
inline Mesh disc() {
    const double c = std::sqrt(0.5);
    Mesh m;
    m.verts = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5},
               {-c, -c},     {c, -c},     {c, c},     {-c, c}};
    m.elems = {{{1, 2, 3, 4}, {0, 0, 0, 0}},
               {{5, 6, 2, 1}, {1, 0, 0, 0}},
               {{6, 7, 3, 2}, {1, 0, 0, 0}},
               {{7, 8, 4, 3}, {1, 0, 0, 0}},
               {{8, 5, 1, 4}, {1, 0, 0, 0}}};
    m.curves = {1};
    return m;
}

} // namespace geometry_test
