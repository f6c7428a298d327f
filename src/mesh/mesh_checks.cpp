// Checks of the mesh that the numbering would otherwise pass over in silence:
// vertices that lie at one point under different numbers (the mesh is split
// along the sides through them) and elements listed in the other sense of
// rotation (quadrilaterals) or handedness (hexahedra) than their neighbours.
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
    static constexpr int faces[6][4] = {{1, 2, 3, 4}, {1, 2, 6, 5}, {2, 3, 7, 6},
                                        {3, 4, 8, 7}, {4, 1, 5, 8}, {5, 6, 7, 8}};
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
