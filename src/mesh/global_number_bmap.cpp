// Geometry numbering of the element nodes of a 2D or 3D mesh.
//
// Numbers are handed out pass by pass (vertices, then edge nodes, then in 3D
// face nodes), element by element in local node order.  A vertex, edge or
// face that an earlier element already has copies the numbers of the first
// such element (lowest element number, then lowest position, edge or face,
// then same direction before opposite, then lowest rotation).  The earlier
// elements' vertices, edges and faces are kept in lookups keyed by vertex
// numbers, so every search costs the same whatever the element count.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "core/parameters.hpp"
#include "core/console.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

core::Array<int, 1> BMAP_X;
int NBNDRY_X = 0;
int NUMBER_X = 0;
core::Array<int, 2> GLOBAL_NUMBER;

namespace {
// Nodes per element side of the run.
using parameters::N;
} // namespace

namespace {

int vertex_of(int e, int k) { return MSH_ELEMS(e).N(k); }

long bmap_pos(int e, int j) { return static_cast<long>(e - 1) * NB + j; }

// Two vertex numbers as one key.
std::uint64_t pair_key(int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
           static_cast<std::uint32_t>(b);
}

// Four vertex numbers in ascending order: the key of a face.
struct QuadKey {
    std::array<int, 4> v{};
    bool operator==(const QuadKey&) const = default;
};

template <typename Key>
std::uint64_t hash_of(const Key& k) { return core::Fnv1a().value(k).get(); }

// An open-addressing table that keeps the FIRST value stored under a key.
// Sized once for the number of keys it can receive.
template <typename Key, typename Value>
class FirstMatch {
public:
    explicit FirstMatch(std::size_t max_keys) {
        std::size_t cap = 16;
        while (cap < 2 * max_keys) cap *= 2;
        mask_ = cap - 1;
        keys_.resize(cap);
        values_.resize(cap);
        used_.assign(cap, 0);
    }
    const Value* find(const Key& key) const {
        for (std::size_t at = hash_of(key) & mask_;; at = (at + 1) & mask_) {
            if (!used_[at]) return nullptr;
            if (keys_[at] == key) return &values_[at];
        }
    }
    // Stores value unless the key is present; returns the stored value.
    Value& keep_first(const Key& key, const Value& value) {
        std::size_t at = hash_of(key) & mask_;
        for (; used_[at]; at = (at + 1) & mask_)
            if (keys_[at] == key) return values_[at];
        used_[at] = 1;
        keys_[at] = key;
        values_[at] = value;
        return values_[at];
    }

private:
    std::size_t mask_ = 0;
    std::vector<Key> keys_;
    std::vector<Value> values_;
    std::vector<unsigned char> used_;
};

std::size_t count_for(int per_element) { return static_cast<std::size_t>(NELEM > 0 ? NELEM : 0) * per_element; }

// Vertex pass: a vertex copies the number of the first position at which the
// lowest-numbered earlier element lists the same mesh vertex.
void vertex_pass(int nvert) {
    FirstMatch<int, int> first_number(count_for(nvert));
    for (int e = 1; e <= NELEM; ++e) {
        for (int k = 1; k <= nvert; ++k) {
            const int* found = first_number.find(vertex_of(e, k));
            BMAP_X(bmap_pos(e, k)) = found ? *found : ++NBNDRY_X;
        }
        // Only now is the element searchable: it never matches itself.
        for (int k = 1; k <= nvert; ++k) first_number.keep_first(vertex_of(e, k), BMAP_X(bmap_pos(e, k)));
    }
}

// ---- 2D ----------------------------------------------------------------------

void side_warning(int earlier, int e, int from, int to) {
    core::out_line("     ***** WARNING: Elements " + std::to_string(earlier) + " and " + std::to_string(e) +
                   " share the side from mesh vertex " + std::to_string(from) + " to mesh vertex " +
                   std::to_string(to) +
                   " in the same direction; the side is not joined (inconsistent vertex order). *****");
}

// Edge pass: a side is joined only with an earlier side that runs along the
// same two vertices in the opposite direction; its nodes are copied in
// reverse order.
void edge_pass_2d() {
    const int m = N - 2;
    auto start = [m](int e, int k) { return bmap_pos(e, 4) + static_cast<long>(m) * (k - 1); };
    struct Side { int elem, side; };
    FirstMatch<std::uint64_t, Side> first_side(count_for(4));  // directed (from, to)
    for (int e = 1; e <= NELEM; ++e) {
        for (int k = 1; k <= 4; ++k) {
            const int a = vertex_of(e, k);
            const int b = vertex_of(e, k % 4 + 1);
            if (const Side* opposite = first_side.find(pair_key(b, a))) {
                const long from = start(opposite->elem, opposite->side);
                for (int i = 1; i <= m; ++i) BMAP_X(start(e, k) + i) = BMAP_X(from + (N - 1 - i));
                continue;
            }
            if (m <= 0) continue;
            for (int i = 1; i <= m; ++i) BMAP_X(start(e, k) + i) = NBNDRY_X + i;
            NBNDRY_X += m;
            // An earlier element along the same side in the same direction
            // (and none the other way): the side cannot be joined.
            if (const Side* same = first_side.find(pair_key(a, b))) side_warning(same->elem, e, a, b);
        }
        for (int k = 1; k <= 4; ++k)
            first_side.keep_first(pair_key(vertex_of(e, k), vertex_of(e, k % 4 + 1)), Side{e, k});
    }
}

// ---- 3D edges ------------------------------------------------------------------

struct EdgeRow {
    int first, second;  // local vertices at running index 1 and N
    int running;        // 0: p runs, 1: q runs, 2: r runs
    int fixed_a, fixed_b;  // the two fixed indices, 1 or N (0 stands for N)
};

// The twelve edges with their end vertices ordered by the running index.
constexpr std::array<EdgeRow, 12> EDGES = {{
    {1, 2, 1, 1, 1},   // (1, t, 1)
    {2, 3, 0, 0, 1},   // (t, N, 1)
    {4, 3, 1, 0, 1},   // (N, t, 1)
    {1, 4, 0, 1, 1},   // (t, 1, 1)
    {5, 6, 1, 1, 0},   // (1, t, N)
    {6, 7, 0, 0, 0},   // (t, N, N)
    {8, 7, 1, 0, 0},   // (N, t, N)
    {5, 8, 0, 1, 0},   // (t, 1, N)
    {1, 5, 2, 1, 1},   // (1, 1, t)
    {2, 6, 2, 1, 0},   // (1, N, t)
    {3, 7, 2, 0, 0},   // (N, N, t)
    {4, 8, 2, 0, 1},   // (N, 1, t)
}};

// Local node of edge k (1..12) at running index t.
int edge_node(int k, int t) {
    const EdgeRow& row = EDGES[k - 1];
    const int a = row.fixed_a == 0 ? N : 1;
    const int b = row.fixed_b == 0 ? N : 1;
    switch (row.running) {
    case 0: return ELEM_NUM_MAP(t, a, b);
    case 1: return ELEM_NUM_MAP(a, t, b);
    default: return ELEM_NUM_MAP(a, b, t);
    }
}

int running_index(int k, int node) {
    switch (EDGES[k - 1].running) {
    case 0: return LOCAL_SORT_P(node);
    case 1: return LOCAL_SORT_Q(node);
    default: return LOCAL_SORT_R(node);
    }
}

// Edge pass: an edge is joined with the first earlier edge between the same
// two vertices, in either direction; node at running index t copies the
// node at t (same direction) or N+1-t (opposite direction).
void edge_pass_3d() {
    const int m = N - 2;
    if (m <= 0) return;
    struct Edge { int elem, edge; };
    FirstMatch<std::uint64_t, Edge> first_edge(count_for(12));  // unordered end vertices
    auto key = [](int a, int b) { return pair_key(std::min(a, b), std::max(a, b)); };
    for (int e = 1; e <= NELEM; ++e) {
        for (int k = 1; k <= 12; ++k) {
            const int n1 = vertex_of(e, EDGES[k - 1].first);
            const int n2 = vertex_of(e, EDGES[k - 1].second);
            const int first_node = 8 + (k - 1) * m + 1;
            const Edge* found = first_edge.find(key(n1, n2));
            if (!found) {
                for (int i = first_node; i < first_node + m; ++i) BMAP_X(bmap_pos(e, i)) = ++NBNDRY_X;
                continue;
            }
            const int j = found->elem;
            const int kj = found->edge;
            const bool same = vertex_of(j, EDGES[kj - 1].first) == n1 &&
                              vertex_of(j, EDGES[kj - 1].second) == n2;
            for (int i = first_node; i < first_node + m; ++i) {
                const int up = running_index(k, i);
                BMAP_X(bmap_pos(e, i)) = BMAP_X(bmap_pos(j, edge_node(kj, same ? up : N + 1 - up)));
            }
        }
        for (int k = 1; k <= 12; ++k)
            first_edge.keep_first(key(vertex_of(e, EDGES[k - 1].first), vertex_of(e, EDGES[k - 1].second)),
                                  Edge{e, k});
    }
}

// ---- 3D faces ------------------------------------------------------------------

// Corner c of face f in own order (the element being numbered: clockwise
// seen from outside) and in mirrored order (an earlier element:
// anticlockwise), as local vertex positions.
int face_own(int f, int c) { return hex_face_corner(f, c, false); }
int face_mirrored(int f, int c) { return hex_face_corner(f, c, true); }

// The two indices of a face node that vary over face f: (up, across).
std::array<int, 2> face_position(int f, int p, int q, int r) {
    switch (f) {
    case 1: return {p, q};
    case 2: return {q, r};
    case 3: return {p, r};
    case 4: return {r, q};
    case 5: return {r, p};
    default: return {q, p};
    }
}

// Local node of face k of an earlier element that coincides, under the
// given rotation, with the face node at (up, across) of the later element.
int face_copy_node(int k, int rotation, int up, int across) {
    const int n1 = N + 1;
    // Position on face k as (its up index, its across index).
    int u = 0;
    int a = 0;
    switch (rotation) {
    case 1: u = across; a = up; break;
    case 2: u = up; a = n1 - across; break;
    case 3: u = n1 - across; a = n1 - up; break;
    default: u = n1 - up; a = across; break;
    }
    switch (k) {
    case 1: return ELEM_NUM_MAP(u, a, 1);
    case 2: return ELEM_NUM_MAP(1, u, a);
    case 3: return ELEM_NUM_MAP(u, N, a);
    case 4: return ELEM_NUM_MAP(N, a, u);
    case 5: return ELEM_NUM_MAP(a, 1, u);
    default: return ELEM_NUM_MAP(a, u, N);
    }
}

QuadKey sorted_corners(const std::array<int, 4>& c) {
    QuadKey key{c};
    std::sort(key.v.begin(), key.v.end());
    return key;
}

void face_warning(int earlier, int e, const std::array<int, 4>& c) {
    core::out_line("     ***** WARNING: Elements " + std::to_string(earlier) + " and " + std::to_string(e) +
                   " share the face of mesh vertices " + std::to_string(c[0]) + ", " +
                   std::to_string(c[1]) + ", " + std::to_string(c[2]) + " and " + std::to_string(c[3]) +
                   " with opposite handedness; the face is not joined (inconsistent vertex order). *****");
}

// Face pass: a face is joined with the first earlier face (element, face,
// rotation) whose mirrored corner list is a cyclic shift of its own.
void face_pass_3d() {
    const int m = N - 2;
    if (m <= 0) return;
    const int first_face_node = 8 + 12 * m + 1;
    // Every earlier face by its corner set, in order of element, then face.
    struct Face { int elem, face, next; };
    std::vector<Face> faces;
    faces.reserve(static_cast<std::size_t>(NELEM) * 6);
    struct Chain { int head, tail; };
    FirstMatch<QuadKey, Chain> by_corners(count_for(6));

    for (int e = 1; e <= NELEM; ++e) {
        for (int f = 1; f <= 6; ++f) {
            std::array<int, 4> own{};
            for (int c = 0; c < 4; ++c) own[c] = vertex_of(e, face_own(f, c));
            const int first_node = first_face_node + (f - 1) * m * m;
            const int last_node = first_node + m * m - 1;

            int match_elem = 0, match_face = 0, match_rot = 0, shared_with = 0;
            if (const Chain* chain = by_corners.find(sorted_corners(own))) {
                for (int at = chain->head; at >= 0 && match_elem == 0; at = faces[at].next) {
                    const int j = faces[at].elem;
                    const int k = faces[at].face;
                    if (shared_with == 0) shared_with = j;
                    std::array<int, 4> mir{};
                    for (int c = 0; c < 4; ++c) mir[c] = vertex_of(j, face_mirrored(k, c));
                    for (int rot = 1; rot <= 4; ++rot) {
                        // Rotation r: own list = mirrored list shifted by r-1.
                        const int s = (5 - rot) % 4;
                        bool holds = true;
                        for (int c = 0; c < 4 && holds; ++c) holds = own[c] == mir[(c + s) % 4];
                        if (holds) {
                            match_elem = j;
                            match_face = k;
                            match_rot = rot;
                            break;
                        }
                    }
                }
            }
            if (match_elem == 0) {
                for (int i = first_node; i <= last_node; ++i) BMAP_X(bmap_pos(e, i)) = ++NBNDRY_X;
                if (shared_with != 0) face_warning(shared_with, e, own);
                continue;
            }
            for (int i = first_node; i <= last_node; ++i) {
                const auto [up, across] =
                    face_position(f, LOCAL_SORT_P(i), LOCAL_SORT_Q(i), LOCAL_SORT_R(i));
                const int node_j = face_copy_node(match_face, match_rot, up, across);
                BMAP_X(bmap_pos(e, i)) = BMAP_X(bmap_pos(match_elem, node_j));
            }
        }
        // The element's faces become searchable for the later elements.
        for (int f = 1; f <= 6; ++f) {
            std::array<int, 4> own{};
            for (int c = 0; c < 4; ++c) own[c] = vertex_of(e, face_own(f, c));
            const int at = static_cast<int>(faces.size());
            faces.push_back(Face{e, f, -1});
            Chain& chain = by_corners.keep_first(sorted_corners(own), Chain{at, at});
            if (chain.tail != at) {
                faces[chain.tail].next = at;
                chain.tail = at;
            }
        }
    }
}

} // namespace

void MAKE_BMAP() {
    BMAP_X.deallocate();
    const long len = static_cast<long>(NELEM) * NB;
    BMAP_X.allocate(len > 0 ? len : 0L);
    NBNDRY_X = 0;

    if (NDIM == 2) {
        vertex_pass(4);
        edge_pass_2d();
    } else if (NDIM == 3) {
        vertex_pass(8);
        edge_pass_3d();
        face_pass_3d();
    }

    NUMBER_X = NELEM * NI + NBNDRY_X;
    GLOBAL_NUMBER.deallocate();
    GLOBAL_NUMBER.allocate(NPEREL > 0 ? NPEREL : 0, NELEM > 0 ? NELEM : 0);
    for (int e = 1; e <= NELEM; ++e) {
        for (int j = 1; j <= NB; ++j) GLOBAL_NUMBER(j, e) = BMAP_X(bmap_pos(e, j));
        for (int k = 1; k <= NPEREL - NB; ++k) GLOBAL_NUMBER(NB + k, e) = NBNDRY_X + (e - 1) * NI + k;
    }
}

} // namespace mesh
