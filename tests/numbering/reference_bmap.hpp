// The geometry numbering computed by the plain scans over all earlier
// elements, step by step as the numbering rules state them.  The tests
// compare the production numbering, which uses lookups, against it.
#pragma once

#include <vector>

#include "numbering_support.hpp"

namespace numbering_test {

// Numbers the boundary nodes of a mesh by brute force: each vertex, side, edge or face is compared
// with those of earlier elements, the first match supplies its numbers, and an unmatched one draws
// new ones from a single running counter. The whole mesh is passed over once per kind, vertices
// first, then sides or edges, then 3D faces, so a pass copies only from slots it has already
// filled itself. Sizes, vertex lists and local node maps come from the mesh globals, so set_mesh
// must run first.
inline int V(int e, int k) { return mesh::MSH_ELEMS(e).N(k); }

// Entry (e - 1) * nb + k of the result belongs to boundary node k of element e, and entry 0 is
// unused. nbndry returns the highest number given, 0 for an empty mesh.
inline std::vector<int> reference_bmap(int& nbndry) {
    using mesh::ELEM_NUM_MAP;
    using mesh::LOCAL_SORT_P;
    using mesh::LOCAL_SORT_Q;
    using mesh::LOCAL_SORT_R;
    const int n = parameters::N, nb = mesh::NB, nelem = mesh::NELEM;
    std::vector<int> bmap(static_cast<std::size_t>(nelem) * nb + 1, 0);  // 1-based
    nbndry = 0;
    if (mesh::NDIM == 2) {
        for (int e = 1; e <= nelem; ++e)
            for (int k = 1; k <= 4; ++k) {
                // Only earlier elements are searched, so a vertex listed twice in one element and
                // in no earlier one gets two numbers there. Later elements copy the one at its
                // lowest local position.
                int found_e = 0, found_m = 0;
                for (int j = 1; j <= e - 1 && found_e == 0; ++j)
                    for (int m = 1; m <= 4; ++m)
                        if (V(j, m) == V(e, k)) { found_e = j; found_m = m; break; }
                bmap[(e - 1) * nb + k] = found_e ? bmap[(found_e - 1) * nb + found_m] : ++nbndry;
            }
        // Index just before the first inner node of side k, past the 4 vertices and k - 1 sides.
        // With n = 5 and nb = 16, P(2, 4) is 29, so that side fills 30 to 32.
        auto P = [&](int e, int k) { return (e - 1) * nb + 4 + (n - 2) * (k - 1); };
        for (int e = 1; e <= nelem; ++e)
            for (int k = 1; k <= 4; ++k) {
                const int a = V(e, k), b = V(e, k % 4 + 1);
                bool new_node = true;
                int ex_e = 0, ex_i = 0;
                for (int j = 1; j <= e - 1; ++j) {
                    // Only a side running the opposite way matches; one running the same way gets
                    // new numbers. The downward loop has no break, so the lowest matching side
                    // wins.
                    for (int m = 4; m >= 1; --m)
                        if (V(j, m) == b && V(j, m % 4 + 1) == a) { new_node = false; ex_i = m; }
                    if (!new_node) { ex_e = j; break; }
                }
                if (new_node) {
                    for (int i = 1; i <= n - 2; ++i) bmap[P(e, k) + i] = nbndry + i;
                    nbndry += n - 2;
                } else {
                    // The matched side runs backwards: with n = 5, node 1 takes the other side's
                    // node 3.
                    for (int i = 1; i <= n - 2; ++i) bmap[P(e, k) + i] = bmap[P(ex_e, ex_i) + (n - 1 - i)];
                }
            }
        return bmap;
    }
    // 3D vertex pass.
    for (int e = 1; e <= nelem; ++e)
        for (int i = 1; i <= 8; ++i) {
            int add_node = 0, add_elem = 0;
            for (int j = 1; j <= e - 1 && add_node == 0; ++j)
                for (int k = 1; k <= 8; ++k)
                    if (V(j, k) == V(e, i)) { add_node = k; add_elem = j; break; }
            bmap[(e - 1) * nb + i] = add_node ? bmap[(add_elem - 1) * nb + add_node] : ++nbndry;
        }
    // 3D edge pass: rows of fixed indices, end vertices and running index.
    struct Row { int p, q, r, v1, v2; };  // fixed index value or 0 = running
    // v1 is the vertex where the running index is 1 and v2 the one where it is n, so comparing end
    // vertices also tells the direction.
    const Row rows[12] = {{1, 0, 1, 1, 2}, {0, n, 1, 2, 3}, {n, 0, 1, 4, 3}, {0, 1, 1, 1, 4},
                          {1, 0, n, 5, 6}, {0, n, n, 6, 7}, {n, 0, n, 8, 7}, {0, 1, n, 5, 8},
                          {1, 1, 0, 1, 5}, {1, n, 0, 2, 6}, {n, n, 0, 3, 7}, {n, 1, 0, 4, 8}};
    auto on_row = [&](const Row& rw, int p, int q, int r) {
        return (rw.p == 0 || rw.p == p) && (rw.q == 0 || rw.q == q) && (rw.r == 0 || rw.r == r);
    };
    auto at_row = [&](const Row& rw, int t) {
        return ELEM_NUM_MAP(rw.p ? rw.p : t, rw.q ? rw.q : t, rw.r ? rw.r : t);
    };
    const int nvert = 8, nedge = 12 * (n - 2), nface = 6 * (n - 2) * (n - 2);
    for (int e = 1; e <= nelem; ++e)
        for (int i = nvert + 1; i <= nvert + nedge; ++i) {
            const int p = LOCAL_SORT_P(i), q = LOCAL_SORT_Q(i), r = LOCAL_SORT_R(i);
            int row = 0;
            for (int k = 0; k < 12; ++k)
                if (on_row(rows[k], p, q, r)) { row = k; break; }
            const Row& rw = rows[row];
            const int n1 = V(e, rw.v1), n2 = V(e, rw.v2);
            const int up = rw.p == 0 ? p : rw.q == 0 ? q : r;
            bool new_node = true;
            for (int j = 1; j <= e - 1 && new_node; ++j)
                for (int k = 0; k < 12; ++k) {
                    const int n1j = V(j, rows[k].v1), n2j = V(j, rows[k].v2);
                    // An edge with two equal end vertices passes both tests; this one comes first,
                    // so its nodes are copied unreversed.
                    if (n1 == n1j && n2 == n2j) {
                        bmap[(e - 1) * nb + i] = bmap[(j - 1) * nb + at_row(rows[k], up)];
                        new_node = false;
                        break;
                    }
                    if (n1 == n2j && n2 == n1j) {
                        // Reversed edge: with n = 4, running index 2 reads index 3.
                        bmap[(e - 1) * nb + i] = bmap[(j - 1) * nb + at_row(rows[k], n + 1 - up)];
                        new_node = false;
                        break;
                    }
                }
            if (new_node) bmap[(e - 1) * nb + i] = ++nbndry;
        }
    // 3D face pass.
    const int own[6][4] = {{1, 2, 3, 4}, {1, 5, 6, 2}, {2, 6, 7, 3}, {4, 3, 7, 8}, {1, 4, 8, 5}, {5, 8, 7, 6}};
    // The same faces from the same first vertex, turned the other way, as a neighbour of equal
    // handedness sees them.
    const int mir[6][4] = {{1, 4, 3, 2}, {1, 2, 6, 5}, {2, 3, 7, 6}, {4, 8, 7, 3}, {1, 5, 8, 4}, {5, 6, 7, 8}};
    for (int e = 1; e <= nelem; ++e)
        for (int i = nvert + nedge + 1; i <= nvert + nedge + nface; ++i) {
            const int p = LOCAL_SORT_P(i), q = LOCAL_SORT_Q(i), r = LOCAL_SORT_R(i);
            // In every branch across grows from own vertex 1 towards 2, and up from own vertex 1
            // towards 4, so the matching below need not know the face.
            int f = 0, up = 0, across = 0;
            if (r == 1) { f = 1; up = p; across = q; }
            else if (p == 1) { f = 2; up = q; across = r; }
            else if (q == n) { f = 3; up = p; across = r; }
            else if (p == n) { f = 4; up = r; across = q; }
            else if (q == 1) { f = 5; up = r; across = p; }
            else { f = 6; up = q; across = p; }
            int N1 = V(e, own[f - 1][0]), N2 = V(e, own[f - 1][1]), N3 = V(e, own[f - 1][2]),
                N4 = V(e, own[f - 1][3]);
            bool new_node = true;
            for (int j = 1; j <= e - 1 && new_node; ++j)
                for (int k = 1; k <= 6 && new_node; ++k) {
                    const int a = V(j, mir[k - 1][0]), b = V(j, mir[k - 1][1]), c = V(j, mir[k - 1][2]),
                              d = V(j, mir[k - 1][3]);
                    // One candidate node per quarter turn. For k = 1, n = 4, across 2 and up 3,
                    // they are (2, 3, 1), (3, 3, 1), (3, 2, 1) and (2, 2, 1).
                    const int u = up, x = across, w = n + 1;
                    int nodes[4] = {0, 0, 0, 0};
                    switch (k) {
                    case 1: nodes[0] = ELEM_NUM_MAP(x, u, 1); nodes[1] = ELEM_NUM_MAP(u, w - x, 1);
                            nodes[2] = ELEM_NUM_MAP(w - x, w - u, 1); nodes[3] = ELEM_NUM_MAP(w - u, x, 1); break;
                    case 2: nodes[0] = ELEM_NUM_MAP(1, x, u); nodes[1] = ELEM_NUM_MAP(1, u, w - x);
                            nodes[2] = ELEM_NUM_MAP(1, w - x, w - u); nodes[3] = ELEM_NUM_MAP(1, w - u, x); break;
                    case 3: nodes[0] = ELEM_NUM_MAP(x, n, u); nodes[1] = ELEM_NUM_MAP(u, n, w - x);
                            nodes[2] = ELEM_NUM_MAP(w - x, n, w - u); nodes[3] = ELEM_NUM_MAP(w - u, n, x); break;
                    case 4: nodes[0] = ELEM_NUM_MAP(n, u, x); nodes[1] = ELEM_NUM_MAP(n, w - x, u);
                            nodes[2] = ELEM_NUM_MAP(n, w - u, w - x); nodes[3] = ELEM_NUM_MAP(n, x, w - u); break;
                    case 5: nodes[0] = ELEM_NUM_MAP(u, 1, x); nodes[1] = ELEM_NUM_MAP(w - x, 1, u);
                            nodes[2] = ELEM_NUM_MAP(w - u, 1, w - x); nodes[3] = ELEM_NUM_MAP(x, 1, w - u); break;
                    default: nodes[0] = ELEM_NUM_MAP(u, x, n); nodes[1] = ELEM_NUM_MAP(w - x, u, n);
                             nodes[2] = ELEM_NUM_MAP(w - u, w - x, n); nodes[3] = ELEM_NUM_MAP(x, w - u, n); break;
                    }
                    // rot stays 0 when no turn fits, as for a mirrored neighbour. With repeated
                    // vertices several may fit, and the first is taken.
                    int rot = 0;
                    if (N1 == a && N2 == b && N3 == c && N4 == d) rot = 1;
                    else if (N1 == d && N2 == a && N3 == b && N4 == c) rot = 2;
                    else if (N1 == c && N2 == d && N3 == a && N4 == b) rot = 3;
                    else if (N1 == b && N2 == c && N3 == d && N4 == a) rot = 4;
                    if (rot) {
                        bmap[(e - 1) * nb + i] = bmap[(j - 1) * nb + nodes[rot - 1]];
                        new_node = false;
                    }
                }
            if (new_node) bmap[(e - 1) * nb + i] = ++nbndry;
        }
    return bmap;
}

} // namespace numbering_test
