#include "particles/ptcl_adjacency.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

#include "core/console.hpp"
#include "core/program_end.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_state.hpp"

namespace ptcl_tracking {
namespace {

// Vertex slots of each side: quadrilateral sides join slots k and k + 1,
// hexahedral faces have the corners of mesh::HEX_FACE_CORNERS.
constexpr int QUAD_SLOTS[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
// Neighbour's (xi1, xi2) in this element's coordinates, by (s + s') mod 4.
constexpr int ORIENT_2D_XI1[4] = {-1, 2, 1, -2};
constexpr int ORIENT_2D_XI2[4] = {2, 1, -2, -1};

// The distinct vertex numbers of one side, ascending, padded with a value no
// vertex number takes: the key under which the side is indexed.
struct Key {
    std::array<std::int64_t, 4> v;
    friend bool operator<(const Key& a, const Key& b) { return a.v < b.v; }
    friend bool operator==(const Key& a, const Key& b) { return a.v == b.v; }
};
constexpr std::int64_t PAD = INT64_MIN;

struct SideRec {
    Key key;
    int elem;
    int side;
};

Key make_key(const int* vtx, int n) {
    std::array<std::int64_t, 4> s{PAD, PAD, PAD, PAD};
    int m = 0;
    for (int k = 0; k < n && m < 4; ++k) {
        const std::int64_t x = vtx[k];
        bool seen = false;
        for (int j = 0; j < m; ++j) seen = seen || s[static_cast<size_t>(j)] == x;
        if (!seen) s[static_cast<size_t>(m++)] = x;
    }
    std::sort(s.begin(), s.begin() + m);
    return Key{s};
}

[[noreturn]] void allocation_stop() {
    core::out_line();
    core::out_line("     Error! Not enough memory for the element side adjacency. Program stopped.");
    core::fatal_stop();
}

} // namespace

void BUILD_BNDRY_ADJACENCY_INFO() {
    using ptcl_tracking_data::ADJACENT_BNDRYS;
    const int NELEM = mesh::NELEM > 0 ? mesh::NELEM : 0;
    const bool quad = mesh::NDIM == 2;
    const int NB = quad ? 4 : 6;
    const int NV = quad ? 2 : 4;
    ADJACENT_BNDRYS.deallocate();
    std::vector<SideRec> recs;
    try {
        ADJACENT_BNDRYS.allocate(NELEM, NB);  // every entry 0
        recs.reserve(static_cast<size_t>(NELEM) * static_cast<size_t>(NB));
    } catch (const std::bad_alloc&) {
        allocation_stop();
    } catch (const std::length_error&) {
        allocation_stop();
    }
    if (NELEM == 0) return;

    // Vertex numbers of every side, and the sorted index of their sets.
    auto side_vertices = [&](int e, int s, int* vtx) {
        const auto& el = mesh::MSH_ELEMS(e);
        for (int k = 0; k < NV; ++k) vtx[k] = el.N(quad ? QUAD_SLOTS[s - 1][k] : mesh::HEX_FACE_CORNERS[s - 1][k]);
    };
    for (int e = 1; e <= NELEM; ++e)
        for (int s = 1; s <= NB; ++s) {
            int vtx[4];
            side_vertices(e, s, vtx);
            recs.push_back({make_key(vtx, NV), e, s});
        }
    std::sort(recs.begin(), recs.end(), [](const SideRec& a, const SideRec& b) {
        if (!(a.key == b.key)) return a.key < b.key;
        if (a.elem != b.elem) return a.elem < b.elem;
        return a.side < b.side;
    });
    auto by_key = [](const SideRec& r, const Key& k) { return r.key < k; };
    auto distinct = [](const Key& k) {
        int m = 0;
        while (m < 4 && k.v[static_cast<size_t>(m)] != PAD) ++m;
        return m;
    };
    // Numbers of distinct vertices that occur among the sides: a subset of
    // a size no side has cannot match (on a mesh without collapsed
    // elements only the full set is looked up).
    unsigned sizes_present = 0;
    for (const SideRec& r : recs) sizes_present |= 1u << distinct(r.key);

    // A candidate side matches when each of its vertex numbers is one of this
    // side's: its distinct set is a non-empty subset of this side's distinct
    // set.  Every such subset is looked up; within one key the records run
    // by element and side, so the first lower and the first higher element
    // of each key are the candidates of the plain ordered scan.
    for (int e = 1; e <= NELEM; ++e)
        for (int s = 1; s <= NB; ++s) {
            int vtx[4];
            side_vertices(e, s, vtx);
            const Key own = make_key(vtx, NV);
            const int m = distinct(own);
            int lo_e = 0, lo_s = 0, hi_e = 0, hi_s = 0;
            for (int mask = 1; mask < (1 << m); ++mask) {
                if (!(sizes_present & (1u << __builtin_popcount(static_cast<unsigned>(mask))))) continue;
                std::array<std::int64_t, 4> sub{PAD, PAD, PAD, PAD};
                int j = 0;
                for (int b = 0; b < m; ++b)
                    if (mask & (1 << b)) sub[static_cast<size_t>(j++)] = own.v[static_cast<size_t>(b)];
                const Key k{sub};
                auto first = std::lower_bound(recs.begin(), recs.end(), k, by_key);
                if (first == recs.end() || !(first->key == k)) continue;
                // Lowest element of the key, if below e.
                if (first->elem < e && (lo_e == 0 || first->elem < lo_e ||
                                        (first->elem == lo_e && first->side < lo_s))) {
                    lo_e = first->elem;
                    lo_s = first->side;
                }
                // First record of an element above e under this key.
                auto above = std::lower_bound(first, recs.end(), e + 1, [&](const SideRec& r, int el) {
                    return r.key == k && r.elem < el;
                });
                if (above != recs.end() && above->key == k &&
                    (hi_e == 0 || above->elem < hi_e || (above->elem == hi_e && above->side < hi_s))) {
                    hi_e = above->elem;
                    hi_s = above->side;
                }
            }
            const int ne = lo_e != 0 ? lo_e : hi_e;
            const int ns = lo_e != 0 ? lo_s : hi_s;
            if (ne == 0) continue;
            auto& entry = ADJACENT_BNDRYS(e, s);
            entry.ADJ_ELEM = ne;
            if (quad) {
                const int INDX = (ns + s) % 4;
                entry.CONV(1) = ORIENT_2D_XI1[INDX];
                entry.CONV(2) = ORIENT_2D_XI2[INDX];
            }
        }
}

} // namespace ptcl_tracking
