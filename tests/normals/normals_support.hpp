// Shared set-up of the boundary normal and boundary node set tests: small
// meshes with exact node positions, their mapping derivatives, boundary codes
// and per-variable numberings.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <vector>

#include "core/parameters.hpp"
#include "core/array.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace normals_test {

inline int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

// One element: vertex numbers (4 or 8) and boundary tags (4 or 6).
struct Elem {
    std::array<int, 8> verts{};
    std::array<int, 6> tags{};
};

// Sets the run's sizes, the element records, the local map and sort lists
// and the Gauss-Lobatto-Legendre rule for n nodes per side.
inline void set_mesh(int ndim, int n, const std::vector<Elem>& elems) {
    mesh::NDIM = ndim;
    parameters::N = n;
    mesh::NELEM = static_cast<int>(elems.size());
    mesh::NPEREL = ipow(n, ndim);
    mesh::NB = mesh::NPEREL - ipow(n - 2, ndim);
    mesh::NI = mesh::NPEREL - mesh::NB;
    mesh::N_R = ipow(n, ndim - 2);
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::HAS_INNER_NODES = mesh::NI > 0;
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int k = 1; k <= (ndim == 3 ? 8 : 4); ++k) mesh::MSH_ELEMS(e).N(k) = elems[e - 1].verts[k - 1];
        for (int k = 1; k <= (ndim == 3 ? 6 : 4); ++k) mesh::MSH_ELEMS(e).B(k) = elems[e - 1].tags[k - 1];
    }
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
}

// Boundary codes of tags 1..codes.size(); tag 0 keeps code 0.
inline void set_codes(const std::vector<int>& codes) {
    parameters::NUM_BNDRYS = static_cast<int>(codes.size());
    mesh::BNDRY_ID.deallocate();
    mesh::BNDRY_ID.allocate(core::Dim(0, parameters::NUM_BNDRYS));
    mesh::BNDRY_ID.fill(0);
    for (size_t b = 0; b < codes.size(); ++b) mesh::BNDRY_ID(static_cast<long>(b) + 1) = codes[b];
}

using Map2D = std::function<std::array<double, 2>(double xi1, double xi2)>;
using Map3D = std::function<std::array<double, 3>(double xi1, double xi2, double xi3)>;

inline void remake(core::Array<double, 1>& a, long len) {
    a.deallocate();
    a.allocate(len);
}

// Places the nodes of every element by its map and computes D1Z1 .. D2Z2
// (LOCAL_X, LOCAL_Y hold the node positions).
inline void place_2d(const std::vector<Map2D>& maps) {
    const int n = parameters::N;
    const long len = mesh::NEL_NODES;
    for (auto* a : {&mesh::LOCAL_X, &mesh::LOCAL_Y, &mesh::D1Z1, &mesh::D1Z2, &mesh::D2Z1,
                    &mesh::D2Z2})
        remake(*a, len);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) {
                const long m = (e - 1) * mesh::NPEREL + mesh::ELEM_NUM_MAP(p, q, 1);
                const auto xy = maps[e - 1](mesh::XI(q), mesh::XI(p));
                mesh::LOCAL_X(m) = xy[0];
                mesh::LOCAL_Y(m) = xy[1];
            }
    mesh::MAKE_PHYS_PARA_MAPPINGS_2D(mesh::NELEM, n, mesh::DIJ, mesh::ELEM_NUM_MAP,
                                     mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), mesh::D1Z1.view(),
                                     mesh::D1Z2.view(), mesh::D2Z1.view(), mesh::D2Z2.view());
}

// Node positions of a hexahedral mesh (element-node vectors).
struct Positions3D {
    core::Array<double, 1> x, y, z;
};

// Places the nodes of every hexahedron by its map and computes the nine
// mapping derivatives.
inline Positions3D place_3d(const std::vector<Map3D>& maps) {
    const int n = parameters::N;
    const long len = mesh::NEL_NODES;
    Positions3D pos;
    pos.x.allocate(len);
    pos.y.allocate(len);
    pos.z.allocate(len);
    for (auto* a : {&mesh::D1Z1, &mesh::D1Z2, &mesh::D1Z3, &mesh::D2Z1, &mesh::D2Z2, &mesh::D2Z3,
                    &mesh::D3Z1, &mesh::D3Z2, &mesh::D3Z3})
        remake(*a, len);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int r = 1; r <= n; ++r)
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    const long m = (e - 1) * mesh::NPEREL + mesh::ELEM_NUM_MAP(p, q, r);
                    const auto xyz = maps[e - 1](mesh::XI(q), mesh::XI(p), mesh::XI(r));
                    pos.x(m) = xyz[0];
                    pos.y(m) = xyz[1];
                    pos.z(m) = xyz[2];
                }
    mesh::MAKE_PHYS_PARA_MAPPINGS_3D(mesh::NELEM, n, mesh::DIJ, mesh::ELEM_NUM_MAP, pos.x.view(),
                                     pos.y.view(), pos.z.view(), mesh::D1Z1.view(), mesh::D1Z2.view(),
                                     mesh::D1Z3.view(), mesh::D2Z1.view(), mesh::D2Z2.view(),
                                     mesh::D2Z3.view(), mesh::D3Z1.view(), mesh::D3Z2.view(),
                                     mesh::D3Z3.view());
    return pos;
}

// A variable's numbering in the form the boundary maps give it: the geometry
// numbering of the element boundary nodes (MAKE_BMAP) with the partners of
// `same` merged, renumbered so that nodes free of a Dirichlet condition for
// the variable come first (in order of first appearance) and Dirichlet nodes
// last; interior nodes after all boundary numbers.
struct Numbering {
    core::Array<int, 2> global;  // (NPEREL, NELEM)
    int nbndry = 0;
    int nmh = 0;
};

// A node is Dirichlet for the variable (letter "u", "v", "w", "p", "s") when
// it lies on a side or face whose code has the variable's digit 1.
// `same` pairs geometry numbers to be merged (periodic partners).
Numbering number_variable(const char* letter, const std::vector<std::pair<int, int>>& same = {});

} // namespace normals_test

namespace normals_test {

// The five numberings installed as GLOBAL_NUMBER_U .. GLOBAL_NUMBER_S, with
// their counts in the order u, v, w, p, s.
struct Counts {
    int nbndry[5] = {};
    int nmh[5] = {};
};
Counts install_numberings(const std::vector<std::pair<int, int>>& same = {}, bool with_scalar = true);

// Builds the eleven sets into the module lists and counts as INIT does on a
// mesh of dimension NDIM (kind 6 only with the scalar).
void build_all_sets(const Counts& c, bool with_scalar = true);

} // namespace normals_test
