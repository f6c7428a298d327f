// Shared set-up of the numbering tests: mesh sizes, element lists and the
// reference positions of element nodes.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace numbering_test {

inline int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

// Sets the run's sizes for NELEM elements of dimension ndim with n nodes per
// side, allocates the element records and builds the local map and lists.
inline void set_mesh(int ndim, int n, const std::vector<std::array<int, 8>>& verts) {
    mesh::NDIM = ndim;
    parameters::N = n;
    mesh::NELEM = static_cast<int>(verts.size());
    mesh::NPEREL = ipow(n, ndim);
    mesh::NB = mesh::NPEREL - ipow(n - 2, ndim);
    mesh::NI = mesh::NPEREL - mesh::NB;
    mesh::N_R = ipow(n, ndim - 2);
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::HAS_INNER_NODES = mesh::NI > 0;
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= (ndim == 3 ? 8 : 4); ++k)
            mesh::MSH_ELEMS(e).N(k) = verts[e - 1][k - 1];
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
    mesh::MAKE_LOCAL_SORT();
}

// Reference corner (xi1, xi2, xi3) of local vertex k, each -1 or +1.
inline std::array<int, 3> corner(int k) {
    static const int c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    return {c[k - 1][0], c[k - 1][1], c[k - 1][2]};
}

// Position of local node j of element e, from the mesh vertex coordinates of
// its corners by the multilinear map and equally spaced reference points.
// With integer vertex coordinates scaled by (N-1) the positions are exact.
inline std::array<long, 3> node_position(const std::map<int, std::array<long, 3>>& coords, int e,
                                         int j) {
    const int n = parameters::N;
    const int ndim = mesh::NDIM;
    const int p = mesh::LOCAL_SORT_P(j), q = mesh::LOCAL_SORT_Q(j), r = mesh::LOCAL_SORT_R(j);
    // Parameters t in 0..n-1 along xi1 (q), xi2 (p), xi3 (r).
    const long t[3] = {q - 1, p - 1, ndim == 3 ? r - 1 : 0};
    const long m = n - 1;
    std::array<long, 3> pos{0, 0, 0};
    const int nvert = ndim == 3 ? 8 : 4;
    // Weights scaled by m^ndim: corner at -1 weighs (m - t), at +1 weighs t.
    for (int k = 1; k <= nvert; ++k) {
        const auto c = corner(k);
        long w = 1;
        for (int d = 0; d < ndim; ++d) w *= c[d] < 0 ? (m - t[d]) : t[d];
        const auto& x = coords.at(mesh::MSH_ELEMS(e).N(k));
        for (int d = 0; d < 3; ++d) pos[d] += w * x[d];
    }
    return pos;
}

} // namespace numbering_test
