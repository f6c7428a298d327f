// Checks of the mesh that the numbering would otherwise pass over in silence:
// vertices that lie at one point under different numbers (the mesh is split
// along the sides through them) and elements listed in the other sense of
// rotation than their neighbours.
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

// Vertices on sides that no other element shares, which lie at the same
// point as another such vertex with a different number.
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
    std::vector<int> open;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (long v = 1; v <= nnodes; ++v) {
        if (!on_open_side[static_cast<size_t>(v)]) continue;
        open.push_back(static_cast<int>(v));
        const MESH_VERTEX& p = MSH_NODES(v);
        const double c[3] = {p.X, p.Y, p.Z};
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], c[d]);
            hi[d] = std::max(hi[d], c[d]);
        }
    }
    if (open.size() < 2) return;
    // Points closer than a ten-billionth of the extent of these vertices count as one.
    double extent = 0.0;
    for (int d = 0; d < 3; ++d) extent = std::max(extent, hi[d] - lo[d]);
    const double tol = 1e-10 * extent;
    std::sort(open.begin(), open.end(), [](int a, int b) {
        const MESH_VERTEX &p = MSH_NODES(a), &q = MSH_NODES(b);
        return p.X != q.X ? p.X < q.X : a < b;
    });
    constexpr int shown = 20;
    int pairs = 0;
    for (size_t i = 0; i < open.size(); ++i) {
        const MESH_VERTEX& p = MSH_NODES(open[i]);
        for (size_t j = i + 1; j < open.size(); ++j) {
            const MESH_VERTEX& q = MSH_NODES(open[j]);
            if (q.X - p.X > tol) break;
            if (std::fabs(q.Y - p.Y) > tol || std::fabs(q.Z - p.Z) > tol) continue;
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

// Twice the signed area of a quadrilateral element: positive when its
// vertices run counter-clockwise.
double signed_area(int e) {
    const MESH_ELEMENT& el = MSH_ELEMS(e);
    double a = 0.0;
    for (int j = 1; j <= 4; ++j) {
        const MESH_VERTEX& p = MSH_NODES(el.N(j));
        const MESH_VERTEX& q = MSH_NODES(el.N(j % 4 + 1));
        a += p.X * q.Y - q.X * p.Y;
    }
    return a;
}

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

// Quadrilaterals joined by a side must run in the same sense of rotation.
// In each connected group of elements the sense of the majority stands; the
// elements listed the other way stop start-up.
void stop_on_mixed_orientation(const std::vector<Side>& sides) {
    std::vector<int> sense(static_cast<size_t>(NELEM) + 1, 0);
    for (int e = 1; e <= NELEM; ++e) {
        const double a = signed_area(e);
        sense[static_cast<size_t>(e)] = a > 0.0 ? 1 : (a < 0.0 ? -1 : 0);
    }
    std::vector<int> parent(static_cast<size_t>(NELEM) + 1);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int e) {
        while (parent[static_cast<size_t>(e)] != e)
            e = parent[static_cast<size_t>(e)] = parent[static_cast<size_t>(parent[static_cast<size_t>(e)])];
        return e;
    };
    bool mixed = false;
    for (size_t i = 0; i + 1 < sides.size(); ++i) {
        if (sides[i].key != sides[i + 1].key || sides[i].key[0] == sides[i].key[1]) continue;
        const int a = sides[i].elem, b = sides[i + 1].elem;
        if (a == b || sense[static_cast<size_t>(a)] == 0 || sense[static_cast<size_t>(b)] == 0) continue;
        if (sense[static_cast<size_t>(a)] != sense[static_cast<size_t>(b)]) mixed = true;
        parent[static_cast<size_t>(root(a))] = root(b);
    }
    if (!mixed) return;
    // Counts per group; the first element of a group decides a tie.
    std::vector<int> plus(static_cast<size_t>(NELEM) + 1, 0), minus(static_cast<size_t>(NELEM) + 1, 0),
        first(static_cast<size_t>(NELEM) + 1, 0);
    for (int e = NELEM; e >= 1; --e) {
        const size_t r = static_cast<size_t>(root(e));
        if (sense[static_cast<size_t>(e)] > 0) ++plus[r];
        if (sense[static_cast<size_t>(e)] < 0) ++minus[r];
        if (sense[static_cast<size_t>(e)] != 0) first[r] = e;
    }
    std::vector<int> clockwise, counter;
    for (int e = 1; e <= NELEM; ++e) {
        const size_t r = static_cast<size_t>(root(e));
        if (plus[r] == 0 || minus[r] == 0 || sense[static_cast<size_t>(e)] == 0) continue;
        const int majority =
            plus[r] != minus[r] ? (plus[r] > minus[r] ? 1 : -1) : sense[static_cast<size_t>(first[r])];
        if (sense[static_cast<size_t>(e)] == majority) continue;
        (majority > 0 ? clockwise : counter).push_back(e);
    }
    auto report = [](const std::vector<int>& elems, const char* sense_of_elems, const char* sense_of_others) {
        if (elems.empty()) return;
        const bool one = elems.size() == 1;
        core::out_line("     ***** ERROR! " + std::string(one ? "Element " : "Elements ") + element_list(elems) +
                       (one ? " is" : " are") + " listed " + sense_of_elems + ", " + (one ? "its" : "their") +
                       " neighbours " + sense_of_others + ". *****");
    };
    core::out_line();
    report(clockwise, "clockwise", "counter-clockwise");
    report(counter, "counter-clockwise", "clockwise");
    core::out_line("     *****        The vertices of every element must run in the same sense of rotation.");
    core::out_line("     *****        Tarno terminating. *****");
    core::out_line();
    core::fatal_stop();
}

} // namespace

void check_mesh() {
    if (NELEM < 1 || (NDIM != 2 && NDIM != 3)) return;
    const std::vector<Side> sides = element_sides();
    if (NDIM == 2) stop_on_mixed_orientation(sides);
    warn_coincident_vertices(sides);
}

} // namespace mesh
