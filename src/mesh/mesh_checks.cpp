// Checks of the mesh that the numbering would otherwise pass over in silence:
// elements that overlap (the mesh folded over itself, or elements on top of
// each other), vertices that lie at one point under different numbers (the
// mesh is split along the sides through them) and elements listed in the
// other sense of rotation (quadrilaterals) or handedness (hexahedra) than
// their neighbours.
// Elements listed the other way throughout their part of the mesh are
// re-listed in the counter-clockwise, right-handed order, so that every
// mapping Jacobian is positive.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/program_end.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

namespace {

// One side (2D) or face (3D) of an element, by its vertices in ascending
// order; unused places are 0.
struct Side {
    std::array<int, 4> key{};
    int elem = 0;
};

std::vector<Side> element_sides() {
    std::vector<Side> sides;
    const bool hex = NDIM == 3;
    const auto& faces = HEX_FACE_CORNERS;
    sides.reserve(static_cast<size_t>(NELEM) * (hex ? 6 : 4));
    for (int e = 1; e <= NELEM; ++e) {
        const MESH_ELEMENT& el = MSH_ELEMS(e);
        for (int j = 1; j <= (hex ? 6 : 4); ++j) {
            Side s;
            s.elem = e;
            if (hex) {
                for (int k = 0; k < 4; ++k) s.key[static_cast<size_t>(k)] = el.N(faces[j - 1][k]);
                std::sort(s.key.begin(), s.key.end());
            } else {
                s.key[0] = std::min(el.N(j), el.N(j % 4 + 1));
                s.key[1] = std::max(el.N(j), el.N(j % 4 + 1));
            }
            sides.push_back(s);
        }
    }
    std::sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) {
        return a.key != b.key ? a.key < b.key : a.elem < b.elem;
    });
    return sides;
}

std::string coordinate(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string point_text(const MESH_VERTEX& p) {
    std::string s = "(" + coordinate(p.X) + ", " + coordinate(p.Y);
    if (NDIM == 3) s += ", " + coordinate(p.Z);
    return s + ")";
}

// Length of the shortest edge (2D: side) of any element at each vertex that
// is finite and not zero; 0 for a vertex on no such edge.
std::vector<double> shortest_edge_at_vertices() {
    const long nnodes = MSH_NODES.size();
    std::vector<double> h(static_cast<size_t>(nnodes) + 1, HUGE_VAL);
    static constexpr int edges3d[12][2] = {{1, 2}, {2, 3}, {4, 3}, {1, 4}, {5, 6}, {6, 7},
                                           {8, 7}, {5, 8}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
    static constexpr int edges2d[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    const bool hex = NDIM == 3;
    const int nedges = hex ? 12 : 4;
    auto valid = [nnodes](int v) { return v >= 1 && v <= nnodes; };
    for (int e = 1; e <= NELEM; ++e) {
        const MESH_ELEMENT& el = MSH_ELEMS(e);
        for (int k = 0; k < nedges; ++k) {
            const int a = el.N(hex ? edges3d[k][0] : edges2d[k][0]);
            const int b = el.N(hex ? edges3d[k][1] : edges2d[k][1]);
            if (!valid(a) || !valid(b)) continue;
            const MESH_VERTEX &p = MSH_NODES(a), &q = MSH_NODES(b);
            const double len = std::hypot(q.X - p.X, q.Y - p.Y, q.Z - p.Z);
            if (!std::isfinite(len) || !(len > 0.0)) continue;
            for (int v : {a, b}) h[static_cast<size_t>(v)] = std::min(h[static_cast<size_t>(v)], len);
        }
    }
    for (double& x : h)
        if (!std::isfinite(x)) x = 0.0;
    return h;
}

// Vertices on sides that no other element shares, which lie at the same
// point as another such vertex with a different number.  Two points count
// as one when they are closer than a ten-billionth of the shortest element
// edge at either of them; vertices with a coordinate that is not finite are
// left to the geometry check.
void warn_coincident_vertices(const std::vector<Side>& sides) {
    const long nnodes = MSH_NODES.size();
    std::vector<char> on_open_side(static_cast<size_t>(nnodes) + 1, 0);
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].key == sides[i].key) ++j;
        if (j - i == 1)
            for (int v : sides[i].key)
                if (v >= 1 && v <= nnodes) on_open_side[static_cast<size_t>(v)] = 1;
        i = j;
    }
    const std::vector<double> h = shortest_edge_at_vertices();
    std::vector<int> open;
    for (long v = 1; v <= nnodes; ++v) {
        if (!on_open_side[static_cast<size_t>(v)]) continue;
        const MESH_VERTEX& p = MSH_NODES(v);
        if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) continue;
        open.push_back(static_cast<int>(v));
    }
    if (open.size() < 2) return;
    constexpr double SAME_POINT_FRACTION = 1e-10;
    auto tol = [&h](int v) { return SAME_POINT_FRACTION * h[static_cast<size_t>(v)]; };
    std::sort(open.begin(), open.end(), [](int a, int b) {
        const MESH_VERTEX &p = MSH_NODES(a), &q = MSH_NODES(b);
        return p.X != q.X ? p.X < q.X : a < b;
    });
    constexpr int shown = 20;
    int pairs = 0;
    for (size_t i = 0; i < open.size(); ++i) {
        const MESH_VERTEX& p = MSH_NODES(open[i]);
        // A partner lies within the smaller of the two tolerances, so within
        // this vertex's own one.
        const double reach = tol(open[i]);
        for (size_t j = i + 1; j < open.size(); ++j) {
            const MESH_VERTEX& q = MSH_NODES(open[j]);
            if (q.X - p.X > reach) break;
            const double t = std::min(reach, tol(open[j]));
            if (q.X - p.X > t || std::fabs(q.Y - p.Y) > t || std::fabs(q.Z - p.Z) > t) continue;
            if (++pairs > shown) continue;
            if (pairs == 1) core::out_line();
            const int a = std::min(open[i], open[j]), b = std::max(open[i], open[j]);
            core::out_line("     ***** WARNING: Mesh vertices " + std::to_string(a) + " and " + std::to_string(b) +
                           " lie at the same point " + point_text(p) +
                           "; the element sides through them are not joined. *****");
        }
    }
    if (pairs > shown)
        core::out_line("     ***** WARNING: " + std::to_string(pairs - shown) +
                       " more pairs of mesh vertices at one point with different numbers. *****");
    if (pairs > 0) core::out_line();
}

// Sense of rotation of a quadrilateral from its four corners: at every vertex
// the side to the next vertex turns counter-clockwise to the side to the
// vertex before (1), clockwise at all four (-1), or neither, or a corner is
// flat or not finite (0: left to the Jacobian check of the geometry).
int quadrilateral_rotation(int e) {
    const MESH_ELEMENT& el = MSH_ELEMS(e);
    int counter = 0, clockwise = 0;
    for (int j = 1; j <= 4; ++j) {
        const MESH_VERTEX& o = MSH_NODES(el.N(j));
        const MESH_VERTEX& next = MSH_NODES(el.N(j % 4 + 1));
        const MESH_VERTEX& before = MSH_NODES(el.N((j + 2) % 4 + 1));
        const double cross = (next.X - o.X) * (before.Y - o.Y) - (next.Y - o.Y) * (before.X - o.X);
        if (!std::isfinite(cross) || cross == 0.0) return 0;
        ++(cross > 0.0 ? counter : clockwise);
    }
    return counter == 4 ? 1 : (clockwise == 4 ? -1 : 0);
}

// Handedness of a hexahedron from its eight corners: at every vertex the
// three edges to its neighbours along the directions N1-N2, N1-N4 and N1-N5,
// each taken away from the face the vertex lies on, form a right-handed set
// (1), a left-handed one at all eight (-1), or neither, or a corner is flat
// or not finite (0: left to the Jacobian check of the geometry).
int hexahedron_handedness(int e) {
    // Vertex at the corner (a, b, c) of the unit cube, a along N1-N2, b along
    // N1-N4, c along N1-N5.
    static constexpr int corner[2][2][2] = {{{1, 5}, {4, 8}}, {{2, 6}, {3, 7}}};
    const MESH_ELEMENT& el = MSH_ELEMS(e);
    auto at = [&](int a, int b, int c) -> const MESH_VERTEX& { return MSH_NODES(el.N(corner[a][b][c])); };
    int right = 0, left = 0;
    for (int a = 0; a <= 1; ++a)
        for (int b = 0; b <= 1; ++b)
            for (int c = 0; c <= 1; ++c) {
                const MESH_VERTEX& o = at(a, b, c);
                const MESH_VERTEX &p = at(1 - a, b, c), &q = at(a, 1 - b, c), &r = at(a, b, 1 - c);
                const double u[3] = {p.X - o.X, p.Y - o.Y, p.Z - o.Z};
                const double v[3] = {q.X - o.X, q.Y - o.Y, q.Z - o.Z};
                const double w[3] = {r.X - o.X, r.Y - o.Y, r.Z - o.Z};
                double det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                             u[2] * (v[0] * w[1] - v[1] * w[0]);
                // An odd number of edges taken backwards turns the set over.
                if ((a + b + c) % 2 == 1) det = -det;
                if (!std::isfinite(det) || det == 0.0) return 0;
                ++(det > 0.0 ? right : left);
            }
    return right == 8 ? 1 : (left == 8 ? -1 : 0);
}

// 1 for an element listed counter-clockwise (right-handed), -1 for one
// listed the other way, 0 where the listing tells neither.
int element_sense(int e) { return NDIM == 3 ? hexahedron_handedness(e) : quadrilateral_rotation(e); }

std::string element_list(const std::vector<int>& elems) {
    constexpr size_t shown = 10;
    std::string s;
    const size_t n = std::min(elems.size(), shown);
    for (size_t k = 0; k < n; ++k) {
        if (k > 0) s += k + 1 == n && elems.size() <= shown ? " and " : ", ";
        s += std::to_string(elems[k]);
    }
    if (elems.size() > shown) s += " and " + std::to_string(elems.size() - shown) + " more";
    return s;
}

bool has_repeated_vertex(const std::array<int, 4>& key) {
    for (size_t k = 1; k < key.size(); ++k)
        if (key[k] != 0 && key[k] == key[k - 1]) return true;
    return false;
}

// The sense of each group of elements joined by sides (faces): the sense of
// the majority of its elements that have one (the first of them decides a
// tie), 0 for a group where none has.  Element e belongs to group root[e].
struct Groups {
    std::vector<int> root, sense;
    bool mixed = false;  // two joined elements listed in opposite senses
};

Groups group_senses(const std::vector<Side>& sides, const std::vector<int>& sense) {
    std::vector<int> parent(static_cast<size_t>(NELEM) + 1);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int e) {
        while (parent[static_cast<size_t>(e)] != e)
            e = parent[static_cast<size_t>(e)] = parent[static_cast<size_t>(parent[static_cast<size_t>(e)])];
        return e;
    };
    Groups g;
    for (size_t i = 0; i + 1 < sides.size(); ++i) {
        if (sides[i].key != sides[i + 1].key || has_repeated_vertex(sides[i].key)) continue;
        const int a = sides[i].elem, b = sides[i + 1].elem;
        if (a == b) continue;
        const int sa = sense[static_cast<size_t>(a)], sb = sense[static_cast<size_t>(b)];
        if (sa != 0 && sb != 0 && sa != sb) g.mixed = true;
        parent[static_cast<size_t>(root(a))] = root(b);
    }
    std::vector<int> plus(static_cast<size_t>(NELEM) + 1, 0), minus(static_cast<size_t>(NELEM) + 1, 0),
        first(static_cast<size_t>(NELEM) + 1, 0);
    g.root.assign(static_cast<size_t>(NELEM) + 1, 0);
    for (int e = NELEM; e >= 1; --e) {
        const size_t r = static_cast<size_t>(root(e));
        g.root[static_cast<size_t>(e)] = static_cast<int>(r);
        if (sense[static_cast<size_t>(e)] > 0) ++plus[r];
        if (sense[static_cast<size_t>(e)] < 0) ++minus[r];
        if (sense[static_cast<size_t>(e)] != 0) first[r] = e;
    }
    g.sense.assign(static_cast<size_t>(NELEM) + 1, 0);
    for (int e = 1; e <= NELEM; ++e) {
        const size_t r = static_cast<size_t>(g.root[static_cast<size_t>(e)]);
        if (first[r] == 0) continue;
        g.sense[static_cast<size_t>(e)] =
            plus[r] != minus[r] ? (plus[r] > minus[r] ? 1 : -1) : sense[static_cast<size_t>(first[r])];
    }
    return g;
}

// Elements joined by a side (face) must be listed in the same sense of
// rotation (handedness).  In each connected group of elements the sense of
// the majority stands; the elements listed the other way stop start-up,
// with the order that lists them the other way round.
void stop_on_mixed_orientation(const Groups& g, const std::vector<int>& sense) {
    if (!g.mixed) return;
    std::vector<int> against_positive, against_negative;
    for (int e = 1; e <= NELEM; ++e) {
        const int own = sense[static_cast<size_t>(e)], majority = g.sense[static_cast<size_t>(e)];
        if (own == 0 || own == majority) continue;
        (majority > 0 ? against_positive : against_negative).push_back(e);
    }
    const bool hex = NDIM == 3;
    const char* positive = hex ? "right-handed" : "counter-clockwise";
    const char* negative = hex ? "left-handed" : "clockwise";
    auto report = [](const std::vector<int>& elems, const char* sense_of_elems, const char* sense_of_others) {
        if (elems.empty()) return;
        const bool one = elems.size() == 1;
        core::out_line("     ***** ERROR! " + std::string(one ? "Element " : "Elements ") + element_list(elems) +
                       (one ? " is" : " are") + " listed " + sense_of_elems + ", " + (one ? "its" : "their") +
                       " neighbours " + sense_of_others + ". *****");
    };
    core::out_line();
    report(against_positive, negative, positive);
    report(against_negative, positive, negative);
    if (hex) {
        core::out_line("     *****        The vertices of every element must be listed with the same handedness:");
        core::out_line("     *****        list each element named as N1 N4 N3 N2 N5 N8 N7 N6, its face tags as "
                       "B1 B5 B4 B3 B2 B6.");
    } else {
        core::out_line("     *****        The vertices of every element must run in the same sense of rotation:");
        core::out_line("     *****        list each element named as N1 N4 N3 N2, its side tags as B4 B3 B2 B1.");
    }
    core::out_line("     *****        Tarno terminating. *****");
    core::out_line();
    core::fatal_stop();
}

// ---- elements that overlap ----------------------------------------------------
// The test takes every element as its vertices span it, by the bilinear
// (trilinear) map of its corners: sides are straight, as they are everywhere
// but on curved boundaries, where no other element lies beyond the side.

// The corners of element e (z 0 in 2D), in the order of its mesh line.
struct Corners {
    double x[8][3];
};

Corners corners_of(int e) {
    Corners c{};
    const MESH_ELEMENT& el = MSH_ELEMS(e);
    for (int k = 0; k < (NDIM == 3 ? 8 : 4); ++k) {
        const MESH_VERTEX& p = MSH_NODES(el.N(k + 1));
        c.x[k][0] = p.X;
        c.x[k][1] = p.Y;
        c.x[k][2] = NDIM == 3 ? p.Z : 0.0;
    }
    return c;
}

// N1 N2 N3 N4 go round the reference square (the face xi3 = -1: xi1 from
// N1 to N2, xi2 from N1 to N4), N5 to N8 lie above them (xi3 = 1).
// The point at reference coordinates xi of the element, and the derivatives
// of the map there (J[i][j]: of coordinate i along xi j).
void map_point(const Corners& c, const double xi[3], double p[3], double J[3][3]) {
    const double a0 = 0.5 * (1.0 - xi[0]), a1 = 0.5 * (1.0 + xi[0]);
    const double b0 = 0.5 * (1.0 - xi[1]), b1 = 0.5 * (1.0 + xi[1]);
    if (NDIM != 3) {
        for (int i = 0; i < 3; ++i) {
            const double x1 = c.x[0][i], x2 = c.x[1][i], x3 = c.x[2][i], x4 = c.x[3][i];
            const double lo = a0 * x1 + a1 * x2, hi = a0 * x4 + a1 * x3;
            p[i] = b0 * lo + b1 * hi;
            J[i][0] = 0.5 * (b0 * (x2 - x1) + b1 * (x3 - x4));
            J[i][1] = 0.5 * (hi - lo);
            J[i][2] = 0.0;
        }
        J[2][2] = 1.0;
        return;
    }
    const double g0 = 0.5 * (1.0 - xi[2]), g1 = 0.5 * (1.0 + xi[2]);
    for (int i = 0; i < 3; ++i) {
        // The bottom (N1..N4) and top (N5..N8) faces at (xi1, xi2).
        double face[2], along1[2], along2[2];
        for (int f = 0; f < 2; ++f) {
            const double x1 = c.x[4 * f][i], x2 = c.x[4 * f + 1][i], x3 = c.x[4 * f + 2][i], x4 = c.x[4 * f + 3][i];
            const double lo = a0 * x1 + a1 * x2, hi = a0 * x4 + a1 * x3;
            face[f] = b0 * lo + b1 * hi;
            along1[f] = 0.5 * (b0 * (x2 - x1) + b1 * (x3 - x4));
            along2[f] = 0.5 * (hi - lo);
        }
        p[i] = g0 * face[0] + g1 * face[1];
        J[i][0] = g0 * along1[0] + g1 * along1[1];
        J[i][1] = g0 * along2[0] + g1 * along2[1];
        J[i][2] = 0.5 * (face[1] - face[0]);
    }
}

// Whether point p lies inside the element, farther than a billionth of its
// reference size from its sides: Newton's method on the map from the
// element's centre, steps limited to the reference size.
bool strictly_inside(const Corners& c, const double p[3]) {
    constexpr double MARGIN = 1e-9;
    double xi[3] = {0.0, 0.0, 0.0};
    for (int it = 0; it < 40; ++it) {
        double q[3], J[3][3];
        map_point(c, xi, q, J);
        const double r[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
        // J dxi = r by Cramer's rule.
        const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                           J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
        if (!std::isfinite(det) || det == 0.0) return false;
        double step[3];
        for (int j = 0; j < 3; ++j) {
            double M[3][3];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) M[a][b] = b == j ? r[a] : J[a][b];
            step[j] = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                       M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                       M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) /
                      det;
        }
        const double largest = std::max({std::fabs(step[0]), std::fabs(step[1]), std::fabs(step[2])});
        if (!std::isfinite(largest)) return false;
        const double scale = largest > 1.0 ? 1.0 / largest : 1.0;
        for (int j = 0; j < 3; ++j) xi[j] += scale * step[j];
        const double farthest = std::max({std::fabs(xi[0]), std::fabs(xi[1]), std::fabs(xi[2])});
        if (farthest > 3.0) return false;
        // Near the root Newton's error is far below its step: a point this
        // far out stays out.
        if (largest < 0.05 && farthest > 1.0 + 4.0 * largest) return false;
        if (largest < 1e-13) break;
    }
    const int ndim = NDIM == 3 ? 3 : 2;
    for (int j = 0; j < ndim; ++j)
        if (!(std::fabs(xi[j]) < 1.0 - MARGIN)) return false;
    return true;
}

struct Box {
    double lo[3], hi[3];
};

Box box_of(const Corners& c) {
    Box b{};
    for (int d = 0; d < 3; ++d) b.lo[d] = b.hi[d] = c.x[0][d];
    for (int k = 1; k < (NDIM == 3 ? 8 : 4); ++k)
        for (int d = 0; d < 3; ++d) {
            b.lo[d] = std::min(b.lo[d], c.x[k][d]);
            b.hi[d] = std::max(b.hi[d], c.x[k][d]);
        }
    return b;
}

bool in_box(const Box& b, const double p[3]) {
    for (int d = 0; d < (NDIM == 3 ? 3 : 2); ++d)
        if (!(p[d] > b.lo[d] && p[d] < b.hi[d])) return false;
    return true;
}

// Whether a plane of a side (face) of either element leaves all corners of
// the one on its side and all of the other's beyond it.  The bilinear
// (trilinear) map keeps each element within the hull of its corners, so
// elements set apart by such a plane do not overlap.
bool set_apart(const Corners& a, const Corners& b) {
    const bool hex = NDIM == 3;
    const int nc = hex ? 8 : 4;
    for (int pass = 0; pass < 2; ++pass) {
        const Corners& own = pass == 0 ? a : b;
        const Corners& other = pass == 0 ? b : a;
        for (int s = 1; s <= (hex ? 6 : 4); ++s) {
            double n[3];
            if (hex) {
                const auto& faces = HEX_FACE_CORNERS;
                const double* f[4] = {own.x[faces[s - 1][0] - 1], own.x[faces[s - 1][1] - 1],
                                      own.x[faces[s - 1][2] - 1], own.x[faces[s - 1][3] - 1]};
                const double d1[3] = {f[2][0] - f[0][0], f[2][1] - f[0][1], f[2][2] - f[0][2]};
                const double d2[3] = {f[3][0] - f[1][0], f[3][1] - f[1][1], f[3][2] - f[1][2]};
                n[0] = d1[1] * d2[2] - d1[2] * d2[1];
                n[1] = d1[2] * d2[0] - d1[0] * d2[2];
                n[2] = d1[0] * d2[1] - d1[1] * d2[0];
            } else {
                const double* p = own.x[s - 1];
                const double* q = own.x[s % 4];
                n[0] = q[1] - p[1];
                n[1] = -(q[0] - p[0]);
                n[2] = 0.0;
            }
            double own_lo = HUGE_VAL, own_hi = -HUGE_VAL, other_lo = HUGE_VAL, other_hi = -HUGE_VAL;
            for (int k = 0; k < nc; ++k) {
                const double u = n[0] * own.x[k][0] + n[1] * own.x[k][1] + n[2] * own.x[k][2];
                const double v = n[0] * other.x[k][0] + n[1] * other.x[k][1] + n[2] * other.x[k][2];
                own_lo = std::min(own_lo, u);
                own_hi = std::max(own_hi, u);
                other_lo = std::min(other_lo, v);
                other_hi = std::max(other_hi, v);
            }
            if (other_lo >= own_hi || other_hi <= own_lo) return true;
        }
    }
    return false;
}

// Points of an element just inside its sides (a thousandth of its reference
// size) and at its middle: 3 by 3 (by 3) of them.  A sliver of overlap at a
// shared vertex shows at the points next to the sides.
constexpr int SAMPLES_2D = 9, SAMPLES_3D = 27;

void sample_points(const Corners& c, double* out) {
    constexpr double INSET = 1e-3;
    const double at[3] = {-1.0 + INSET, 0.0, 1.0 - INSET};
    const bool hex = NDIM == 3;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < (hex ? 3 : 1); ++k) {
                const double xi[3] = {at[i], at[j], hex ? at[k] : 0.0};
                double J[3][3];
                map_point(c, xi, out, J);
                out += 3;
            }
}

// Whether a sample point of element b lies inside element a.
bool reaches_into(const Corners& a, const Box& box_a, const double* samples_b) {
    const int count = NDIM == 3 ? SAMPLES_3D : SAMPLES_2D;
    for (int k = 0; k < count; ++k) {
        const double* p = samples_b + 3 * k;
        if (in_box(box_a, p) && strictly_inside(a, p)) return true;
    }
    return false;
}

// Elements a and b share the side (face) of element a at `corners` (local
// vertex positions of a): whether both lie on the same side of it.
bool same_side_of_common_side(const Corners& ca, const Corners& cb, const int* corners) {
    const bool hex = NDIM == 3;
    double n[3], mid[3];
    if (hex) {
        const double* f[4] = {ca.x[corners[0] - 1], ca.x[corners[1] - 1], ca.x[corners[2] - 1], ca.x[corners[3] - 1]};
        const double d1[3] = {f[2][0] - f[0][0], f[2][1] - f[0][1], f[2][2] - f[0][2]};
        const double d2[3] = {f[3][0] - f[1][0], f[3][1] - f[1][1], f[3][2] - f[1][2]};
        n[0] = d1[1] * d2[2] - d1[2] * d2[1];
        n[1] = d1[2] * d2[0] - d1[0] * d2[2];
        n[2] = d1[0] * d2[1] - d1[1] * d2[0];
        for (int d = 0; d < 3; ++d) mid[d] = 0.25 * (f[0][d] + f[1][d] + f[2][d] + f[3][d]);
    } else {
        const double* p = ca.x[corners[0] - 1];
        const double* q = ca.x[corners[1] - 1];
        n[0] = -(q[1] - p[1]);
        n[1] = q[0] - p[0];
        n[2] = 0.0;
        for (int d = 0; d < 3; ++d) mid[d] = 0.5 * (p[d] + q[d]);
    }
    auto side_of = [&](const Corners& c) {
        double s = 0.0;
        const int nc = hex ? 8 : 4;
        for (int k = 0; k < nc; ++k)
            for (int d = 0; d < 3; ++d) s += n[d] * (c.x[k][d] - mid[d]);
        return s;
    };
    const double sa = side_of(ca), sb = side_of(cb);
    return (sa > 0.0 && sb > 0.0) || (sa < 0.0 && sb < 0.0);
}

bool boxes_overlap(const Box& a, const Box& b) {
    for (int d = 0; d < (NDIM == 3 ? 3 : 2); ++d)
        if (!(b.lo[d] < a.hi[d] && a.lo[d] < b.hi[d])) return false;
    return true;
}

// A tree of the elements' boxes: each node holds the box around a range of
// the elements (in the tree's order), split at the middle along the longest
// side of the box of their centres, down to a few elements per leaf.
struct BoxTree {
    struct Node {
        Box box;
        int first = 0, count = 0;  // range in elems
        int left = -1, right = -1;
    };
    std::vector<Node> nodes;
    std::vector<int> elems;
};

BoxTree box_tree(const std::vector<Box>& boxes) {
    constexpr int LEAF = 8;
    BoxTree t;
    t.elems.resize(boxes.size() > 0 ? boxes.size() - 1 : 0);
    std::iota(t.elems.begin(), t.elems.end(), 1);
    if (t.elems.empty()) return t;
    auto centre = [&boxes](int e, int d) {
        return 0.5 * (boxes[static_cast<size_t>(e)].lo[d] + boxes[static_cast<size_t>(e)].hi[d]);
    };
    std::vector<int> pending{0};
    t.nodes.push_back(BoxTree::Node{Box{}, 0, static_cast<int>(t.elems.size())});
    while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        const int first = t.nodes[static_cast<size_t>(at)].first, count = t.nodes[static_cast<size_t>(at)].count;
        Box box = boxes[static_cast<size_t>(t.elems[static_cast<size_t>(first)])];
        Box centres{};
        for (int d = 0; d < 3; ++d) centres.lo[d] = centres.hi[d] = centre(t.elems[static_cast<size_t>(first)], d);
        for (int k = first; k < first + count; ++k) {
            const int e = t.elems[static_cast<size_t>(k)];
            for (int d = 0; d < 3; ++d) {
                box.lo[d] = std::min(box.lo[d], boxes[static_cast<size_t>(e)].lo[d]);
                box.hi[d] = std::max(box.hi[d], boxes[static_cast<size_t>(e)].hi[d]);
                centres.lo[d] = std::min(centres.lo[d], centre(e, d));
                centres.hi[d] = std::max(centres.hi[d], centre(e, d));
            }
        }
        t.nodes[static_cast<size_t>(at)].box = box;
        if (count <= LEAF) continue;
        int axis = 0;
        for (int d = 1; d < 3; ++d)
            if (centres.hi[d] - centres.lo[d] > centres.hi[axis] - centres.lo[axis]) axis = d;
        const auto begin = t.elems.begin() + first, middle = begin + count / 2, end = begin + count;
        std::nth_element(begin, middle, end, [&](int a, int b) { return centre(a, axis) < centre(b, axis); });
        const int left = static_cast<int>(t.nodes.size());
        t.nodes.push_back(BoxTree::Node{Box{}, first, count / 2});
        t.nodes.push_back(BoxTree::Node{Box{}, first + count / 2, count - count / 2});
        t.nodes[static_cast<size_t>(at)].left = left;
        t.nodes[static_cast<size_t>(at)].right = left + 1;
        pending.push_back(left);
        pending.push_back(left + 1);
    }
    return t;
}

// The elements whose boxes overlap box b.
void tree_overlaps(const BoxTree& t, const std::vector<Box>& boxes, const Box& b, std::vector<int>& out) {
    out.clear();
    if (t.nodes.empty()) return;
    int pending[128];
    int top = 0;
    pending[top++] = 0;
    while (top > 0) {
        const BoxTree::Node& n = t.nodes[static_cast<size_t>(pending[--top])];
        if (!boxes_overlap(n.box, b)) continue;
        if (n.left < 0) {
            for (int k = n.first; k < n.first + n.count; ++k) {
                const int e = t.elems[static_cast<size_t>(k)];
                if (boxes_overlap(boxes[static_cast<size_t>(e)], b)) out.push_back(e);
            }
        } else {
            pending[top++] = n.left;
            pending[top++] = n.right;
        }
    }
}

struct Overlap {
    int a = 0, b = 0;
    std::array<int, 4> shared{};  // mesh vertices of the common side (face); 0: none
};

// Local vertex positions of element e's side (face) j.
const int* side_corners(int j) {
    const auto& faces = HEX_FACE_CORNERS;
    static constexpr int sides[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    return NDIM == 3 ? faces[j - 1] : sides[j - 1];
}

std::vector<Overlap> overlapping_elements(const std::vector<Side>& sides) {
    std::vector<Overlap> found;
    const bool hex = NDIM == 3;
    const size_t per_element = 3 * static_cast<size_t>(hex ? SAMPLES_3D : SAMPLES_2D);
    std::vector<Corners> corners(static_cast<size_t>(NELEM) + 1);
    std::vector<Box> boxes(static_cast<size_t>(NELEM) + 1);
    std::vector<double> samples(per_element * (static_cast<size_t>(NELEM) + 1));
    for (int e = 1; e <= NELEM; ++e) {
        corners[static_cast<size_t>(e)] = corners_of(e);
        boxes[static_cast<size_t>(e)] = box_of(corners[static_cast<size_t>(e)]);
        sample_points(corners[static_cast<size_t>(e)], &samples[per_element * static_cast<size_t>(e)]);
    }
    // Pairs that share a side (face): one lies beyond the common side of the
    // other, or they overlap.
    std::vector<std::pair<int, int>> joined;
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].key == sides[i].key) ++j;
        for (size_t u = i; u < j; ++u)
            for (size_t v = u + 1; v < j; ++v) {
                const int a = std::min(sides[u].elem, sides[v].elem), b = std::max(sides[u].elem, sides[v].elem);
                if (a == b || has_repeated_vertex(sides[i].key)) continue;
                joined.emplace_back(a, b);
                // The side (face) as element a lists it.
                const MESH_ELEMENT& el = MSH_ELEMS(a);
                for (int s = 1; s <= (hex ? 6 : 4); ++s) {
                    const int* c = side_corners(s);
                    std::array<int, 4> key{};
                    for (int k = 0; k < (hex ? 4 : 2); ++k) key[static_cast<size_t>(k)] = el.N(c[k]);
                    std::array<int, 4> sorted = key;
                    std::sort(sorted.begin(), sorted.begin() + (hex ? 4 : 2));
                    if (sorted != sides[i].key) continue;
                    if (same_side_of_common_side(corners[static_cast<size_t>(a)], corners[static_cast<size_t>(b)], c))
                        found.push_back(Overlap{a, b, key});
                    break;
                }
            }
        i = j;
    }
    std::sort(joined.begin(), joined.end());
    // Other pairs whose boxes overlap: a point of one inside the other.
    const BoxTree tree = box_tree(boxes);
    std::vector<int> near;
    for (int a = 1; a <= NELEM; ++a) {
        const Box& ba = boxes[static_cast<size_t>(a)];
        tree_overlaps(tree, boxes, ba, near);
        for (const int b : near) {
            if (b <= a) continue;
            const Box& bb = boxes[static_cast<size_t>(b)];
            const std::pair<int, int> pair{a, b};
            if (std::binary_search(joined.begin(), joined.end(), pair)) continue;
            const Corners &ca = corners[static_cast<size_t>(a)], &cb = corners[static_cast<size_t>(b)];
            if (set_apart(ca, cb)) continue;
            if (reaches_into(ca, ba, &samples[per_element * static_cast<size_t>(b)]) ||
                reaches_into(cb, bb, &samples[per_element * static_cast<size_t>(a)]))
                found.push_back(Overlap{a, b, {}});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Overlap& x, const Overlap& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    return found;
}

// Elements that overlap stop start-up, named in pairs.  Only meshes whose
// every element has a sense of rotation (handedness) are tested: a folded or
// degenerate element is named by the check of the mapping Jacobians.
void stop_on_overlapping_elements(const std::vector<Side>& sides, const std::vector<int>& sense) {
    for (int e = 1; e <= NELEM; ++e)
        if (sense[static_cast<size_t>(e)] == 0) return;
    const std::vector<Overlap> found = overlapping_elements(sides);
    if (found.empty()) return;
    const bool hex = NDIM == 3;
    constexpr size_t shown = 10;
    core::out_line();
    for (size_t k = 0; k < std::min(found.size(), shown); ++k) {
        const Overlap& o = found[k];
        std::string what;
        if (o.shared[0] == 0)
            what = "part of one lies inside the other";
        else if (hex)
            what = "both lie on the same side of their common face of mesh vertices " + std::to_string(o.shared[0]) +
                   ", " + std::to_string(o.shared[1]) + ", " + std::to_string(o.shared[2]) + " and " +
                   std::to_string(o.shared[3]);
        else
            what = "both lie on the same side of their common side from mesh vertex " + std::to_string(o.shared[0]) +
                   " to mesh vertex " + std::to_string(o.shared[1]);
        core::out_line("     ***** ERROR! Elements " + std::to_string(o.a) + " and " + std::to_string(o.b) +
                       " overlap: " + what + ". *****");
    }
    if (found.size() > shown)
        core::out_line("     ***** ERROR! " + std::to_string(found.size() - shown) +
                       " more pairs of elements overlap. *****");
    core::out_line("     *****        The mesh is folded over itself or has elements on top of each other:");
    core::out_line("     *****        every element must cover a part of the domain that no other element covers.");
    core::out_line("     *****        Tarno terminating. *****");
    core::out_line();
    core::fatal_stop();
}

// Elements re-listed by the last check_mesh, by element number.
std::vector<unsigned char> relisted;

// Element e in the counter-clockwise (right-handed) order: vertex 2 and
// vertex 4 change places (and 6 with 8), and every tag moves with its side
// (face).
void relist_element(int e) {
    MESH_ELEMENT& el = MSH_ELEMS(e);
    std::swap(el.N(2), el.N(4));
    if (NDIM == 3) {
        std::swap(el.N(6), el.N(8));
        std::swap(el.B(2), el.B(5));
        std::swap(el.B(3), el.B(4));
    } else {
        std::swap(el.B(1), el.B(4));
        std::swap(el.B(2), el.B(3));
    }
    relisted[static_cast<size_t>(e)] = 1;
}

} // namespace

void check_mesh() {
    relisted.assign(static_cast<size_t>(std::max(NELEM, 0)) + 1, 0);
    if (NELEM < 1 || (NDIM != 2 && NDIM != 3)) return;
    const std::vector<Side> sides = element_sides();
    std::vector<int> sense(static_cast<size_t>(NELEM) + 1, 0);
    for (int e = 1; e <= NELEM; ++e) sense[static_cast<size_t>(e)] = element_sense(e);
    stop_on_overlapping_elements(sides, sense);
    const Groups groups = group_senses(sides, sense);
    stop_on_mixed_orientation(groups, sense);
    // Whole groups turn, with the elements in them whose own sense the
    // corners do not tell (folded ones, which the geometry check names).
    for (int e = 1; e <= NELEM; ++e)
        if (groups.sense[static_cast<size_t>(e)] < 0) relist_element(e);
    warn_coincident_vertices(sides);
}

int stored_vertex_position(int e, int j) {
    if (e < 1 || static_cast<size_t>(e) >= relisted.size() || !relisted[static_cast<size_t>(e)]) return j;
    // 2 <-> 4 and 6 <-> 8.
    const int in_face = (j - 1) % 4 + 1, face_base = j - in_face;
    return face_base + (in_face == 2 ? 4 : (in_face == 4 ? 2 : in_face));
}

} // namespace mesh
