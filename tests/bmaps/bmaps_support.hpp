// Small quadrilateral meshes for the boundary-map tests: sizes, element
// records, boundary codes and functions, local and geometry numbering, and the
// node coordinates of straight-sided elements.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"


namespace bmaps_test {

struct Boundary {
    int code = 0;                  // packed condition code
    std::string u{}, v{}, w{}, p{}, s{};  // boundary functions
};

struct QuadMesh {
    std::vector<std::array<double, 2>> vertices;      // vertex k at index k-1
    std::vector<std::array<int, 4>> elements;         // vertex numbers
    std::vector<std::array<int, 4>> tags;             // side tags B(1..4)
    std::map<int, Boundary> boundaries;               // by tag
    int num_bndrys = 0;                               // largest tag
};

// The geometry-node x of every node, kept beside GLOBAL_Y for the checks.
inline std::vector<double>& global_x() {
    static std::vector<double> x;
    return x;
}

// Sets up the whole input of the boundary-map construction for the mesh at n
// nodes per side: sizes, records, codes, functions, local maps, geometry
// numbering and coordinates (nodes equally spaced along straight sides).
inline void set_up(const QuadMesh& m, int n, bool scalar = false) {
    using namespace mesh;
    parameters::N = n;
    parameters::SCALAR_ACTIVE = scalar;
    parameters::SYMMETRY_BC_ACTIVE = false;
    parameters::NPLANES = 1;
    NDIM = 2;
    NELEM = static_cast<int>(m.elements.size());
    NPEREL = n * n;
    NB = NPEREL - (n - 2) * (n - 2);
    NI = NPEREL - NB;
    N_R = 1;
    NEL_NODES = NELEM * NPEREL;
    MSH_ELEMS.deallocate();
    MSH_ELEMS.allocate(NELEM);
    for (int e = 1; e <= NELEM; ++e)
        for (int k = 1; k <= 4; ++k) {
            MSH_ELEMS(e).N(k) = m.elements[static_cast<size_t>(e - 1)][static_cast<size_t>(k - 1)];
            MSH_ELEMS(e).B(k) = m.tags[static_cast<size_t>(e - 1)][static_cast<size_t>(k - 1)];
        }
    parameters::NUM_BNDRYS = m.num_bndrys;
    BNDRY_ID.deallocate();
    BNDRY_ID.allocate(core::Dim(0, m.num_bndrys));
    BNDRY_ID.fill(0);
    for (auto* a : {&USR_DEF_FN_U, &USR_DEF_FN_V, &USR_DEF_FN_W, &USR_DEF_FN_P, &USR_DEF_FN_S}) {
        a->deallocate();
        a->allocate(m.num_bndrys);
    }
    for (const auto& [tag, b] : m.boundaries) {
        BNDRY_ID(tag) = b.code;
        USR_DEF_FN_U(tag) = b.u;
        USR_DEF_FN_V(tag) = b.v;
        USR_DEF_FN_W(tag) = b.w;
        USR_DEF_FN_P(tag) = b.p;
        USR_DEF_FN_S(tag) = b.s;
    }
    MAKE_ELEM_NUM_MAP(ELEM_NUM_MAP, 2, n);
    MAKE_LOCAL_SORT();
    MAKE_BMAP();

    GLOBAL_Y.deallocate();
    GLOBAL_Y.allocate(NUMBER_X);
    GLOBAL_X.deallocate();
    GLOBAL_X.allocate(NUMBER_X);
    global_x().assign(static_cast<size_t>(NUMBER_X) + 1, 0.0);
    for (int e = 1; e <= NELEM; ++e)
        for (int i = 1; i <= NPEREL; ++i) {
            // Local vertices 1..4 sit at (xi1, xi2) = (-1,-1), (1,-1), (1,1), (-1,1);
            // xi1 runs along q, xi2 along p.
            const double s = (LOCAL_SORT_Q(i) - 1) / static_cast<double>(n - 1);
            const double t = (LOCAL_SORT_P(i) - 1) / static_cast<double>(n - 1);
            const double w[4] = {(1 - s) * (1 - t), s * (1 - t), s * t, (1 - s) * t};
            double x = 0.0, y = 0.0;
            for (int k = 0; k < 4; ++k) {
                const auto& v = m.vertices[static_cast<size_t>(MSH_ELEMS(e).N(k + 1) - 1)];
                x += w[k] * v[0];
                y += w[k] * v[1];
            }
            GLOBAL_Y(GLOBAL_NUMBER(i, e)) = y;
            GLOBAL_X(GLOBAL_NUMBER(i, e)) = x;
            global_x()[static_cast<size_t>(GLOBAL_NUMBER(i, e))] = x;
        }
}

// The channel of two unit squares side by side: bottom tag 1, top tag 2,
// inlet (x = 0) tag 3, outlet (x = 2) tag 4.
inline QuadMesh channel() {
    QuadMesh m;
    m.vertices = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    m.elements = {{1, 2, 5, 4}, {2, 3, 6, 5}};
    m.tags = {{1, 0, 2, 3}, {1, 4, 2, 0}};
    m.num_bndrys = 4;
    return m;
}

// nx x ny unit squares over [0, nx] x [y0, y0 + ny], element (i, j) numbered
// i + (j-1) nx; tags: bottom 1, right 2, top 3, left 4.
inline QuadMesh box(int nx, int ny, double y0 = 0.0) {
    QuadMesh m;
    auto vid = [&](int i, int j) { return 1 + i + j * (nx + 1); };
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) m.vertices.push_back({double(i), y0 + j});
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            m.elements.push_back({vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), vid(i, j + 1)});
            m.tags.push_back({j == 0 ? 1 : 0, i == nx - 1 ? 2 : 0, j == ny - 1 ? 3 : 0, i == 0 ? 4 : 0});
        }
    m.num_bndrys = 4;
    return m;
}

// The geometry node of u (or another variable's) dof d through the cross map.
inline std::vector<int> column(core::View1<const int> v) {
    std::vector<int> r;
    for (long i = v.lbound(); i <= v.ubound(); ++i) r.push_back(v(i));
    return r;
}
inline std::vector<int> column(const core::Array<int, 1>& a) { return column(a.view()); }

} // namespace bmaps_test
