// Element-local node order and its inverse sort lists.
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

core::Array<int, 3> ELEM_NUM_MAP;
core::Array<int, 1> LOCAL_SORT_P;
core::Array<int, 1> LOCAL_SORT_Q;
core::Array<int, 1> LOCAL_SORT_R;

namespace {
// Nodes per element side of the run.
using parameters::N;
} // namespace

namespace {

void number_quadrilateral(core::Array<int, 3>& map, int n) {
    int next = 4;
    map(1, 1, 1) = 1;
    map(1, n, 1) = 2;
    map(n, n, 1) = 3;
    map(n, 1, 1) = 4;
    // The edges run once around the element, each from vertex k to k+1.
    for (int q = 2; q <= n - 1; ++q) map(1, q, 1) = ++next;
    for (int p = 2; p <= n - 1; ++p) map(p, n, 1) = ++next;
    for (int q = n - 1; q >= 2; --q) map(n, q, 1) = ++next;
    for (int p = n - 1; p >= 2; --p) map(p, 1, 1) = ++next;
    for (int p = 2; p <= n - 1; ++p)
        for (int q = 2; q <= n - 1; ++q) map(p, q, 1) = ++next;
}

void number_hexahedron(core::Array<int, 3>& map, int n) {
    int next = 8;
    map(1, 1, 1) = 1;
    map(1, n, 1) = 2;
    map(n, n, 1) = 3;
    map(n, 1, 1) = 4;
    map(1, 1, n) = 5;
    map(1, n, n) = 6;
    map(n, n, n) = 7;
    map(n, 1, n) = 8;
    // Edges 1-4 on the bottom plane and 5-8 on the top plane run around it
    // as in a quadrilateral; edges 9-12 rise from vertices 1-4.
    for (int r : {1, n}) {
        for (int q = 2; q <= n - 1; ++q) map(1, q, r) = ++next;
        for (int p = 2; p <= n - 1; ++p) map(p, n, r) = ++next;
        for (int q = n - 1; q >= 2; --q) map(n, q, r) = ++next;
        for (int p = n - 1; p >= 2; --p) map(p, 1, r) = ++next;
    }
    for (int r = 2; r <= n - 1; ++r) map(1, 1, r) = ++next;
    for (int r = 2; r <= n - 1; ++r) map(1, n, r) = ++next;
    for (int r = 2; r <= n - 1; ++r) map(n, n, r) = ++next;
    for (int r = 2; r <= n - 1; ++r) map(n, 1, r) = ++next;
    // Faces: the bottom and top run q fastest, the four side faces r fastest.
    for (int p = 2; p <= n - 1; ++p)
        for (int q = 2; q <= n - 1; ++q) map(p, q, 1) = ++next;
    for (int q = 2; q <= n - 1; ++q)
        for (int r = 2; r <= n - 1; ++r) map(1, q, r) = ++next;
    for (int p = 2; p <= n - 1; ++p)
        for (int r = 2; r <= n - 1; ++r) map(p, n, r) = ++next;
    for (int q = 2; q <= n - 1; ++q)
        for (int r = 2; r <= n - 1; ++r) map(n, q, r) = ++next;
    for (int p = 2; p <= n - 1; ++p)
        for (int r = 2; r <= n - 1; ++r) map(p, 1, r) = ++next;
    for (int p = 2; p <= n - 1; ++p)
        for (int q = 2; q <= n - 1; ++q) map(p, q, n) = ++next;
    for (int p = 2; p <= n - 1; ++p)
        for (int q = 2; q <= n - 1; ++q)
            for (int r = 2; r <= n - 1; ++r) map(p, q, r) = ++next;
}

} // namespace

void MAKE_ELEM_NUM_MAP(core::Array<int, 3>& NUM_MAP, int NDIM, int N) {
    NUM_MAP.deallocate();
    int third = 0;
    if (NDIM == 2) {
        third = 1;
    } else if (NDIM > 2) {
        third = 1;
        for (int k = 2; k < NDIM; ++k) third *= N;
    }
    const int side = N > 0 ? N : 0;
    NUM_MAP.allocate(side, side, third > 0 ? third : 0);
    // Below two nodes per side there are no vertices to place: the array is
    // left as allocated (all zero).
    if (N < 2) return;
    if (NDIM == 2) number_quadrilateral(NUM_MAP, N);
    else if (NDIM == 3) number_hexahedron(NUM_MAP, N);
}

void MAKE_LOCAL_SORT() {
    const int len = NPEREL > 0 ? NPEREL : 0;
    LOCAL_SORT_P.allocate(len);
    LOCAL_SORT_Q.allocate(len);
    LOCAL_SORT_R.allocate(len);
    for (int p = 1; p <= N; ++p)
        for (int q = 1; q <= N; ++q)
            for (int r = 1; r <= N_R; ++r) {
                const int k = ELEM_NUM_MAP(p, q, r);
                LOCAL_SORT_P(k) = p;
                LOCAL_SORT_Q(k) = q;
                LOCAL_SORT_R(k) = r;
            }
}

} // namespace mesh
