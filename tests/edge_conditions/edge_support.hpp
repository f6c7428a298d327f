// Boxes for the tests of the condition at nodes where boundaries of different
// tags meet: the unit square or cube as mesh text, its elements listed in a
// chosen order and each with its vertices started at a chosen corner, the
// boundary faces that hold a node, and the field values keyed by node
// position so that runs with differently listed meshes can be compared.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/mesh.hpp"
#include "step3d/step3d_support.hpp"

namespace edges_test {

// Tags of the faces x = 0, x = 1, y = 0, y = 1, z = 0, z = 1 of the unit box
// (the last two unused in 2D).
struct FaceTags {
    int xlo, xhi, ylo, yhi, zlo, zhi;
    int operator[](int k) const {
        const int t[6] = {xlo, xhi, ylo, yhi, zlo, zhi};
        return t[k];
    }
};

// How a mesh is listed: elements in their natural order, reversed, or
// scrambled; each element's vertex list started at another corner (2D: any
// rotation; 3D: a turn about the element's third axis, or the three axes
// taken in cyclic order), chosen per element.
enum class Listing { natural, reversed_rotated, scrambled_rotated };

inline std::vector<int> element_order(int nelem, Listing listing) {
    std::vector<int> order(static_cast<size_t>(nelem));
    for (int e = 0; e < nelem; ++e) order[static_cast<size_t>(e)] = e;
    if (listing == Listing::reversed_rotated) std::reverse(order.begin(), order.end());
    if (listing == Listing::scrambled_rotated) {
        // A fixed shuffle (multiplicative steps modulo a prime above nelem).
        std::vector<std::pair<long, int>> keys;
        for (int e = 0; e < nelem; ++e) keys.push_back({(37L * e + 11) % 101, e});
        std::sort(keys.begin(), keys.end());
        for (int e = 0; e < nelem; ++e) order[static_cast<size_t>(e)] = keys[static_cast<size_t>(e)].second;
    }
    return order;
}

// n x n unit square (2D, faces xlo..yhi) as mesh text.
inline std::string square(int n, FaceTags t, Listing listing) {
    std::string s = std::to_string((n + 1) * (n + 1)) + "\n";
    char buf[96];
    auto vid = [&](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            std::snprintf(buf, sizeof buf, "%.17g %.17g %d\n", static_cast<double>(i) / n,
                          static_cast<double>(j) / n, vid(i, j));
            s += buf;
        }
    s += std::to_string(n * n) + "\n";
    const auto order = element_order(n * n, listing);
    int line = 0;
    for (int e : order) {
        const int i = e % n, j = e / n;
        // Counter-clockwise from the lower left; side k runs from vertex k to k+1.
        std::array<int, 4> v = {vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), vid(i, j + 1)};
        std::array<int, 4> b = {j == 0 ? t.ylo : 0, i == n - 1 ? t.xhi : 0, j == n - 1 ? t.yhi : 0,
                                i == 0 ? t.xlo : 0};
        const int r = listing == Listing::natural ? 0 : (e * 7 + 1) % 4;
        std::rotate(v.begin(), v.begin() + r, v.end());
        std::rotate(b.begin(), b.begin() + r, b.end());
        s += std::to_string(++line);
        for (int k : v) s += " " + std::to_string(k);
        for (int k : b) s += " " + std::to_string(k);
        s += " 1\n";
    }
    return s;
}

// n x n x n unit cube (3D) as mesh text, every element right-handed.
inline std::string cube(int n, FaceTags t, Listing listing) {
    const step3d_test::HexMesh m =
        step3d_test::box(n, n, n, {0, 0, 0}, {1, 1, 1}, {t.xlo, t.xhi, t.ylo, t.yhi, t.zlo, t.zhi});
    step3d_test::HexMesh out;
    out.verts = m.verts;
    for (int e : element_order(static_cast<int>(m.elems.size()), listing)) {
        const auto& o = m.elems[static_cast<size_t>(e)];
        // o: vertices 1..8 at 0..7, face tags 1..6 at 8..13.
        auto v = [&](int k) { return o[static_cast<size_t>(k - 1)]; };
        auto b = [&](int k) { return o[static_cast<size_t>(7 + k)]; };
        const int r = listing == Listing::natural ? 0 : e % 3;
        if (r == 0) {
            out.elems.push_back(o);
        } else if (r == 1) {
            // A quarter turn about the third axis: vertex k takes vertex k+1's place.
            out.elems.push_back({v(2), v(3), v(4), v(1), v(6), v(7), v(8), v(5), b(1), b(3), b(4), b(5), b(2), b(6)});
        } else {
            // The axes in cyclic order: the first along the old second, the
            // second along the old third, the third along the old first.
            out.elems.push_back({v(1), v(4), v(8), v(5), v(2), v(3), v(7), v(6), b(5), b(1), b(4), b(6), b(2), b(3)});
        }
    }
    return out.text();
}

// The faces of the unit box (indices 0..5 as in FaceTags) on which a point lies.
inline std::vector<int> faces_at(double x, double y, double z, int ndim) {
    const double eps = 1e-9;
    std::vector<int> f;
    const double c[3] = {x, y, z};
    for (int a = 0; a < ndim; ++a) {
        if (std::fabs(c[a]) < eps) f.push_back(2 * a);
        if (std::fabs(c[a] - 1.0) < eps) f.push_back(2 * a + 1);
    }
    return f;
}

// The digit of a boundary code for variable letter u, v, w, p or s.
inline int digit(int code, char letter) {
    const int place = letter == 'p' ? 1 : letter == 'u' ? 10 : letter == 'v' ? 100 : letter == 'w' ? 1000 : 10000;
    return code / place % 10;
}

// Node position rounded to a key (positions of a straight-sided box are
// exact to far below the rounding).
using Key = std::array<long, 3>;
inline Key key_of(double x, double y, double z) {
    return {std::lround(x * 1e8), std::lround(y * 1e8), std::lround(z * 1e8)};
}

// One field's values by node position, from a numbering's map to the
// geometry nodes.
inline std::map<Key, double> by_position(const core::Array<double, 1>& X, const core::Array<int, 1>& to_x) {
    std::map<Key, double> m;
    const bool planar = mesh::NDIM == 2;
    for (long d = 1; d <= X.size(); ++d) {
        const int g = to_x(d);
        m[key_of(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), planar ? 0.0 : mesh::GLOBAL_Z(g))] = X(d);
    }
    return m;
}

// Largest difference between two fields keyed alike; infinity when the keys differ.
inline double largest_difference(const std::map<Key, double>& a, const std::map<Key, double>& b) {
    if (a.size() != b.size()) return INFINITY;
    double m = 0.0;
    for (const auto& [k, v] : a) {
        const auto it = b.find(k);
        if (it == b.end() || std::isnan(v) || std::isnan(it->second)) return INFINITY;
        m = std::max(m, std::fabs(v - it->second));
    }
    return m;
}

} // namespace edges_test
