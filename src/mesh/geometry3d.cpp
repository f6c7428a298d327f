// Hexahedral geometry: the driver, the node tables, the straight-sided
// placement, the face and volume blending, and the element-node coordinates
// with their mapping terms.
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/geometry3d_internal.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

using parameters::N;

namespace {

// Frees before allocating, so that MAKE_JACOBIANS_3D can run again after the mesh or the order has
// changed and each array gets the new length.
void remake(core::Array<double, 1>& a, long len) {
    if (a.is_allocated()) a.deallocate();
    a.allocate(len);
}

} // namespace

// The phases run from low to high dimension because each one reads what the previous ones left in
// GLOBAL_X/Y/Z. Vertices fix the straight edges, curved edges replace some of these as sums,
// average_edges turns the sums into positions, blend_faces reads finished edges, and blend_volumes
// reads finished vertices, edges and faces. Only then does make_element_mappings copy coordinates
// to the element nodes. Swapping two phases would blend from zeros or from undivided sums.
void MAKE_JACOBIANS_3D() {
    const long len = NEL_NODES;
    for (auto* a : {&Z1D1, &Z1D2, &Z1D3, &Z2D1, &Z2D2, &Z2D3, &Z3D1, &Z3D2, &Z3D3, &D1Z1, &D1Z2, &D1Z3,
                    &D2Z1, &D2Z2, &D2Z3, &D3Z1, &D3Z2, &D3Z3, &JACOBIANS})
        remake(*a, len);

    geom3d::NODE_TABLES tables;
    geom3d::make_node_tables(tables);
    geom3d::place_straight_edges(tables);

    geom3d::CURVED_FACES curved;
    geom3d::collect_curved_faces(curved);
    // Indexed by global node, not by edge. It has to start at 0, since average_edges takes a 0 to
    // mean that nothing was summed at that node.
    core::Array<int, 1> EDGE_MULTIPLICITY(NUMBER_X);
    geom2d::EDGE_WEIGHTS weights;
    geom2d::make_edge_weights(weights);

    geom3d::place_curved_edges(tables, curved, weights, EDGE_MULTIPLICITY);
    geom3d::average_edges(tables, EDGE_MULTIPLICITY);
    geom3d::blend_faces(tables);
    geom3d::blend_volumes(tables);

    geom3d::make_element_mappings();
    SET_AXIS_RADIUS();
    check_element_jacobians();
    // Only the boundary normals read the coordinate derivatives, and make them
    // again while they do.
    release_coordinate_derivatives();
}

namespace geom3d {

namespace {

// Start and end vertex of local edges 1..12. They must agree with edge_position: edge 3 is {n, j,
// 1}, which is vertex 4 at j = 1 and vertex 3 at j = n, hence 4 here and 3 in EDGE_TO.
constexpr int EDGE_FROM[12] = {1, 2, 4, 1, 5, 6, 8, 5, 1, 2, 3, 4};
constexpr int EDGE_TO[12] = {2, 3, 3, 4, 6, 7, 7, 8, 5, 6, 7, 8};

} // namespace

// Vertices 1 to 4 go round the layer where the third index is 1, and vertex k + 4 lies over vertex
// k in the layer where it is n. The default branch serves k = 8, but would also answer for a k out
// of range.
std::array<int, 3> vertex_position(int k, int n) {
    switch (k) {
    case 1: return {1, 1, 1};
    case 2: return {1, n, 1};
    case 3: return {n, n, 1};
    case 4: return {n, 1, 1};
    case 5: return {1, 1, n};
    case 6: return {1, n, n};
    case 7: return {n, n, n};
    default: return {n, 1, n};
    }
}

// The running index j always increases from the edge's start vertex to its end vertex, so opposite
// edges run the same way. blend_node depends on this when it reads parallel edges at one common
// position. Positions 1 and n are the end vertices themselves.
std::array<int, 3> edge_position(int k, int j, int n) {
    switch (k) {
    case 1: return {1, j, 1};
    case 2: return {j, n, 1};
    case 3: return {n, j, 1};
    case 4: return {j, 1, 1};
    case 5: return {1, j, n};
    case 6: return {j, n, n};
    case 7: return {n, j, n};
    case 8: return {j, 1, n};
    case 9: return {1, 1, j};
    case 10: return {1, n, j};
    case 11: return {n, n, j};
    default: return {n, 1, j};
    }
}

// The mesh:: qualifier is required: inside geom3d the plain name finds this four-argument
// function, which hides the one in mesh that fills three output arguments.
std::array<int, 3> face_position(int f, int a, int b, int n) {
    std::array<int, 3> t{};
    mesh::face_position(f, a, b, n, t[0], t[1], t[2]);
    return t;
}

int edge_from_vertex(int k) { return EDGE_FROM[k - 1]; }
int edge_to_vertex(int k) { return EDGE_TO[k - 1]; }

// Expects tables that are not yet allocated, as the local object in MAKE_JACOBIANS_3D is, because
// nothing is freed here.
void make_node_tables(NODE_TABLES& T) {
    T.GVERT.allocate(NELEM, 8);
    T.GEDGE.allocate(NELEM, 12, N);
    T.GFACE.allocate(NELEM, 6, N, N);
    for (int e = 1; e <= NELEM; ++e) {
        // Two lookups: the tensor position gives the local node number within an element, and that
        // with e gives the global number.
        auto GN = [e](const std::array<int, 3>& t) { return GLOBAL_NUMBER(ELEM_NUM_MAP(t[0], t[1], t[2]), e); };
        for (int k = 1; k <= 8; ++k) T.GVERT(e, k) = GN(vertex_position(k, N));
        for (int k = 1; k <= 12; ++k)
            for (int j = 1; j <= N; ++j) T.GEDGE(e, k, j) = GN(edge_position(k, j, N));
        for (int f = 1; f <= 6; ++f)
            for (int b = 1; b <= N; ++b)
                for (int a = 1; a <= N; ++a) T.GFACE(e, f, a, b) = GN(face_position(f, a, b, N));
    }
}

// Afterwards the nodes inside faces and volumes still hold 0; blend_faces and blend_volumes assign
// them later.
void place_straight_edges(const NODE_TABLES& T) {
    for (auto* a : {&GLOBAL_X, &GLOBAL_Y, &GLOBAL_Z}) {
        if (a->is_allocated()) a->deallocate();
        a->allocate(NUMBER_X);
        for (long g = 1; g <= NUMBER_X; ++g) (*a)(g) = 0.0;
    }
    // All vertices are stored before any edge is visited, because the edge loop takes its end
    // points from these same arrays.
    for (int k = 1; k <= 8; ++k) {
        for (int e = 1; e <= NELEM; ++e) GLOBAL_X(T.GVERT(e, k)) = MSH_NODES(MSH_ELEMS(e).N(k)).X;
        for (int e = 1; e <= NELEM; ++e) GLOBAL_Y(T.GVERT(e, k)) = MSH_NODES(MSH_ELEMS(e).N(k)).Y;
        for (int e = 1; e <= NELEM; ++e) GLOBAL_Z(T.GVERT(e, k)) = MSH_NODES(MSH_ELEMS(e).N(k)).Z;
    }
    // Only edge interiors are written and only vertices read, so each value
    // can be stored as soon as it is formed; the later visit of a shared edge
    // is the one that remains.
    for (auto* A : {&GLOBAL_X, &GLOBAL_Y, &GLOBAL_Z}) {
        core::Array<double, 1>& C = *A;
        for (int k = 1; k <= 12; ++k)
            for (int e = 1; e <= NELEM; ++e) {
                const double c1 = C(T.GEDGE(e, k, 1));
                const double cN = C(T.GEDGE(e, k, N));
                for (int j = 2; j <= N - 1; ++j) {
                    // Maps XI from [-1, 1] to a fraction of the chord: XI = 0 gives t = 0.5, the
                    // midpoint. With N = 2 an edge has no inner nodes and the loop does nothing.
                    const double t = 0.5 * (XI(j) + 1.0);
                    C(T.GEDGE(e, k, j)) = c1 + t * (cN - c1);
                }
            }
    }
}

void average_edges(const NODE_TABLES& T, core::Array<int, 1>& EDGE_MULTIPLICITY) {
    for (int j = 2; j <= N - 1; ++j)
        for (int k = 1; k <= 12; ++k)
            for (int e = 1; e <= NELEM; ++e) {
                // A node still at 0 received no curve placements and holds its straight position.
                // Setting the count to 1 keeps that position through the division below and avoids
                // dividing by zero. Repeat visits to a shared edge find 1 and change nothing.
                int& m = EDGE_MULTIPLICITY(T.GEDGE(e, k, j));
                if (m == 0) m = 1;
            }
    // Quotients are read from the unchanged sums, so a node listed by several
    // elements is divided once.
    core::Array<double, 1> GLBL_DUMMY;
    for (auto* A : {&GLOBAL_X, &GLOBAL_Y, &GLOBAL_Z}) {
        // The full copy carries over vertices and all other nodes, which the loop below does not
        // write. For a sum of 6.0 with multiplicity 2 on an edge shared by four elements, 3.0 is
        // stored four times; dividing in place would shrink it to 0.375.
        GLBL_DUMMY.copy_from(*A);
        for (int k = 1; k <= 12; ++k)
            for (int e = 1; e <= NELEM; ++e)
                for (int j = 2; j <= N - 1; ++j) {
                    const int g = T.GEDGE(e, k, j);
                    GLBL_DUMMY(g) = (*A)(g) / static_cast<double>(EDGE_MULTIPLICITY(g));
                }
        // The averaged values become the live array; the old sums left in GLBL_DUMMY are
        // overwritten by the next copy_from.
        A->swap(GLBL_DUMMY);
    }
}

void blend_faces(const NODE_TABLES& T) {
    core::Array<double, 1> VECT_BOTTOM(N), VECT_TOP(N), VECT_LEFT(N), VECT_RIGHT(N);
    core::Array<double, 1> CHANGE_BOTTOM(N), CHANGE_TOP(N), CHANGE_LEFT(N), CHANGE_RIGHT(N);
    core::Array<double, 1> CHANGE_HORIZONTAL(N), CHANGE_VERTICAL(N);
    // Deviation of each side node from the chord between the side's ends.
    auto deviation = [](const core::Array<double, 1>& V, core::Array<double, 1>& D) {
        // Entries 1 and N of D are not set, since the deviation vanishes there and the blending
        // loops read only 2..N-1.
        for (int k = 2; k <= N - 1; ++k) D(k) = V(k) - (V(1) + (XI(k) + 1.0) * 0.5 * (V(N) - V(1)));
    };
    for (int e = 1; e <= NELEM; ++e)
        for (int f = 1; f <= 6; ++f)
            for (auto* Ap : {&GLOBAL_X, &GLOBAL_Y, &GLOBAL_Z}) {
                core::Array<double, 1>& G = *Ap;
                // Bottom and top are the sides where the first face index is 1 and N, left and
                // right those where the second is. Whole sides are copied, corners included,
                // because deviation needs the end points.
                for (int k = 1; k <= N; ++k) VECT_BOTTOM(k) = G(T.GFACE(e, f, 1, k));
                for (int k = 1; k <= N; ++k) VECT_TOP(k) = G(T.GFACE(e, f, N, k));
                for (int k = 1; k <= N; ++k) VECT_LEFT(k) = G(T.GFACE(e, f, k, 1));
                for (int k = 1; k <= N; ++k) VECT_RIGHT(k) = G(T.GFACE(e, f, k, N));
                deviation(VECT_LEFT, CHANGE_LEFT);
                deviation(VECT_RIGHT, CHANGE_RIGHT);
                deviation(VECT_BOTTOM, CHANGE_BOTTOM);
                deviation(VECT_TOP, CHANGE_TOP);
                // Half of the bottom-to-top blend, then the left-to-right half
                // added to it.
                for (int a = 2; a <= N - 1; ++a) {
                    // Each side's deviation enters twice at half weight, once inside VECT and once
                    // as CHANGE, so it counts fully, while the flat bilinear part comes half from
                    // each direction. If only the bottom bulges, by 0.2, the row XI(a) = 0 gets
                    // 0.5 * (0.1 + 0.1) = 0.1 above the flat face.
                    const double w = (XI(a) + 1.0) * 0.5;
                    for (int k = 2; k <= N - 1; ++k)
                        CHANGE_HORIZONTAL(k) = CHANGE_BOTTOM(k) + w * (CHANGE_TOP(k) - CHANGE_BOTTOM(k));
                    for (int k = 2; k <= N - 1; ++k)
                        G(T.GFACE(e, f, a, k)) =
                            0.5 * (VECT_BOTTOM(k) + (VECT_TOP(k) - VECT_BOTTOM(k)) * 0.5 * (XI(a) + 1.0) +
                                   CHANGE_HORIZONTAL(k));
                }
                // Must follow the loop above, whose plain assignment discards any earlier value.
                // That reset lets a face shared by two elements be computed twice without
                // doubling.
                for (int b = 2; b <= N - 1; ++b) {
                    const double w = (XI(b) + 1.0) * 0.5;
                    for (int k = 2; k <= N - 1; ++k)
                        CHANGE_VERTICAL(k) = CHANGE_LEFT(k) + w * (CHANGE_RIGHT(k) - CHANGE_LEFT(k));
                    for (int k = 2; k <= N - 1; ++k) {
                        const int g = T.GFACE(e, f, k, b);
                        G(g) = G(g) + 0.5 * (VECT_LEFT(k) + (VECT_RIGHT(k) - VECT_LEFT(k)) * 0.5 * (XI(b) + 1.0) +
                                             CHANGE_VERTICAL(k));
                    }
                }
            }
}

namespace {

// One coordinate of an element's vertices, edges and faces.
struct ELEMENT_SET {
    // Entry 0 is unused, so that vertices keep their numbers 1..8.
    double V[9] = {};
    core::Array<double, 2> E;  // (N, 12)
    core::Array<double, 3> F;  // (N, N, 6)
    double v(int k) const { return V[k]; }
    // Takes the edge first and the position second, the reverse of the storage order; f likewise
    // takes the face first.
    double e(int k, int i) const { return E(i, k); }
    double f(int k, int i, int j) const { return F(i, j, k); }
};

// S must already have E and F allocated; each call overwrites all entries used from the previous
// element.
void fill_set(const NODE_TABLES& T, int el, const core::Array<double, 1>& G, ELEMENT_SET& S) {
    for (int k = 1; k <= 8; ++k) S.V[k] = G(T.GVERT(el, k));
    for (int k = 1; k <= 12; ++k)
        for (int i = 1; i <= N; ++i) S.E(i, k) = G(T.GEDGE(el, k, i));
    for (int f = 1; f <= 6; ++f)
        for (int j = 1; j <= N; ++j)
            for (int i = 1; i <= N; ++i) S.F(i, j, f) = G(T.GFACE(el, f, i, j));
}

// Transfinite interpolant of one coordinate at interior node (P, Q, R),
// grouped as vertex, edge and face contributions.
double blend_node(const ELEMENT_SET& S, int P, int Q, int R, double PLS_XI1, double PLS_XI2, double PLS_XI3,
                  double SUB_XI1, double SUB_XI2, double SUB_XI3) {
    const double* V = S.V;
    // Trilinear part. Each SUB and PLS pair adds up to 2, so the eight products add up to 8 and
    // the factor 0.125 makes the weights sum to 1. At the element centre every vertex counts 1/8.
    const double VERT_CONTR =
        0.125 * (V[1] * SUB_XI1 * SUB_XI2 * SUB_XI3 + V[2] * SUB_XI1 * PLS_XI2 * SUB_XI3 +
                 V[3] * PLS_XI1 * PLS_XI2 * SUB_XI3 + V[4] * PLS_XI1 * SUB_XI2 * SUB_XI3 +
                 V[5] * SUB_XI1 * SUB_XI2 * PLS_XI3 + V[6] * SUB_XI1 * PLS_XI2 * PLS_XI3 +
                 V[7] * PLS_XI1 * PLS_XI2 * PLS_XI3 + V[8] * PLS_XI1 * SUB_XI2 * PLS_XI3);
    // Each bracket is an edge's deviation from its own chord, so a straight edge contributes
    // nothing.
    const double EDGE_SUM =
        (S.e(1, Q) - 0.5 * (V[1] * SUB_XI2 + V[2] * PLS_XI2)) * SUB_XI1 * SUB_XI3 +
        (S.e(2, P) - 0.5 * (V[2] * SUB_XI1 + V[3] * PLS_XI1)) * PLS_XI2 * SUB_XI3 +
        (S.e(3, Q) - 0.5 * (V[4] * SUB_XI2 + V[3] * PLS_XI2)) * PLS_XI1 * SUB_XI3 +
        (S.e(4, P) - 0.5 * (V[1] * SUB_XI1 + V[4] * PLS_XI1)) * SUB_XI2 * SUB_XI3 +
        (S.e(5, Q) - 0.5 * (V[5] * SUB_XI2 + V[6] * PLS_XI2)) * SUB_XI1 * PLS_XI3 +
        (S.e(6, P) - 0.5 * (V[6] * SUB_XI1 + V[7] * PLS_XI1)) * PLS_XI2 * PLS_XI3 +
        (S.e(7, Q) - 0.5 * (V[8] * SUB_XI2 + V[7] * PLS_XI2)) * PLS_XI1 * PLS_XI3 +
        (S.e(8, P) - 0.5 * (V[5] * SUB_XI1 + V[8] * PLS_XI1)) * SUB_XI2 * PLS_XI3 +
        (S.e(9, R) - 0.5 * (V[1] * SUB_XI3 + V[5] * PLS_XI3)) * SUB_XI1 * SUB_XI2 +
        (S.e(10, R) - 0.5 * (V[2] * SUB_XI3 + V[6] * PLS_XI3)) * SUB_XI1 * PLS_XI2 +
        (S.e(11, R) - 0.5 * (V[3] * SUB_XI3 + V[7] * PLS_XI3)) * PLS_XI1 * PLS_XI2 +
        (S.e(12, R) - 0.5 * (V[4] * SUB_XI3 + V[8] * PLS_XI3)) * PLS_XI1 * SUB_XI2;
    // Subtracted because every edge borders two faces, whose deviations both contain it. At XI1 =
    // XI3 = -1, on edge 1, faces 1 and 2 each weigh 0.5 * 2 = 1 and the edge 0.25 * 4 = 1, so its
    // deviation counts 2 - 1 = 1 time.
    const double EDGE_CONTR = 0.0 - 0.25 * EDGE_SUM;
    // Each bracket is a face's deviation from the bilinear surface through its four vertices. The
    // argument order, such as Q before R for face 2, has to match the a, b order of face_position.
    const double FACE_SUM =
        (S.f(1, P, Q) - 0.25 * (V[1] * SUB_XI1 * SUB_XI2 + V[2] * SUB_XI1 * PLS_XI2 +
                                V[3] * PLS_XI1 * PLS_XI2 + V[4] * PLS_XI1 * SUB_XI2)) * SUB_XI3 +
        (S.f(2, Q, R) - 0.25 * (V[1] * SUB_XI2 * SUB_XI3 + V[2] * PLS_XI2 * SUB_XI3 +
                                V[5] * SUB_XI2 * PLS_XI3 + V[6] * PLS_XI2 * PLS_XI3)) * SUB_XI1 +
        (S.f(3, P, R) - 0.25 * (V[2] * SUB_XI1 * SUB_XI3 + V[6] * SUB_XI1 * PLS_XI3 +
                                V[7] * PLS_XI1 * PLS_XI3 + V[3] * PLS_XI1 * SUB_XI3)) * PLS_XI2 +
        (S.f(4, Q, R) - 0.25 * (V[4] * SUB_XI2 * SUB_XI3 + V[3] * PLS_XI2 * SUB_XI3 +
                                V[8] * SUB_XI2 * PLS_XI3 + V[7] * PLS_XI2 * PLS_XI3)) * PLS_XI1 +
        (S.f(5, P, R) - 0.25 * (V[1] * SUB_XI1 * SUB_XI3 + V[5] * SUB_XI1 * PLS_XI3 +
                                V[8] * PLS_XI1 * PLS_XI3 + V[4] * PLS_XI1 * SUB_XI3)) * SUB_XI2 +
        (S.f(6, P, Q) - 0.25 * (V[5] * SUB_XI1 * SUB_XI2 + V[6] * SUB_XI1 * PLS_XI2 +
                                V[7] * PLS_XI1 * PLS_XI2 + V[8] * PLS_XI1 * SUB_XI2)) * PLS_XI3;
    const double FACE_CONTR = 0.5 * FACE_SUM;
    return (VERT_CONTR + EDGE_CONTR) + FACE_CONTR;
}

} // namespace

void blend_volumes(const NODE_TABLES& T) {
    ELEMENT_SET SX, SY, SZ;
    for (ELEMENT_SET* s : {&SX, &SY, &SZ}) {
        s->E.allocate(N, 12);
        s->F.allocate(N, N, 6);
    }
    for (int e = 1; e <= NELEM; ++e) {
        fill_set(T, e, GLOBAL_X, SX);
        fill_set(T, e, GLOBAL_Y, SY);
        fill_set(T, e, GLOBAL_Z, SZ);
        // Only nodes after the first NB are written, so the vertices, edges and faces that later
        // elements read stay as they are.
        for (int I = NB + 1; I <= NPEREL; ++I) {
            const int P = LOCAL_SORT_P(I), Q = LOCAL_SORT_Q(I), R = LOCAL_SORT_R(I);
            const double XI1 = XI(P), XI2 = XI(Q), XI3 = XI(R);
            const double PLS_XI1 = XI1 + 1.0, PLS_XI2 = XI2 + 1.0, PLS_XI3 = XI3 + 1.0;
            const double SUB_XI1 = 1.0 - XI1, SUB_XI2 = 1.0 - XI2, SUB_XI3 = 1.0 - XI3;
            const int g = GLOBAL_NUMBER(I, e);
            GLOBAL_X(g) = blend_node(SX, P, Q, R, PLS_XI1, PLS_XI2, PLS_XI3, SUB_XI1, SUB_XI2, SUB_XI3);
            GLOBAL_Y(g) = blend_node(SY, P, Q, R, PLS_XI1, PLS_XI2, PLS_XI3, SUB_XI1, SUB_XI2, SUB_XI3);
            GLOBAL_Z(g) = blend_node(SZ, P, Q, R, PLS_XI1, PLS_XI2, PLS_XI3, SUB_XI1, SUB_XI2, SUB_XI3);
        }
    }
}

void make_element_mappings() {
    for (auto* a : {&LOCAL_X, &LOCAL_Y, &LOCAL_Z}) {
        if (a->is_allocated()) a->deallocate();
        a->allocate(NEL_NODES);
    }
    for (int e = 1; e <= NELEM; ++e) {
        // Element e owns the slots base + 1 to base + NPEREL: with NPEREL = 27, element 3 has base
        // 54 and fills 55 to 81. A node shared by elements gets one copy in each. The cast comes
        // before the product so that it is formed in long.
        const long base = static_cast<long>(e - 1) * NPEREL;
        for (int j = 1; j <= NPEREL; ++j) LOCAL_X(base + j) = GLOBAL_X(GLOBAL_NUMBER(j, e));
        for (int j = 1; j <= NPEREL; ++j) LOCAL_Y(base + j) = GLOBAL_Y(GLOBAL_NUMBER(j, e));
        for (int j = 1; j <= NPEREL; ++j) LOCAL_Z(base + j) = GLOBAL_Z(GLOBAL_NUMBER(j, e));
    }
    MAKE_PHYS_PARA_MAPPINGS_3D(NELEM, N, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(), LOCAL_Z.view(),
                               D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(), D2Z2.view(), D2Z3.view(),
                               D3Z1.view(), D3Z2.view(), D3Z3.view());
    // Has to follow the mapping call, as it is handed the same nine D arrays.
    MAKE_JAC_PARA_PHYS_3D(D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(), D2Z2.view(), D2Z3.view(),
                          D3Z1.view(), D3Z2.view(), D3Z3.view(), JACOBIANS.view(), Z1D1.view(), Z1D2.view(),
                          Z1D3.view(), Z2D1.view(), Z2D2.view(), Z2D3.view(), Z3D1.view(), Z3D2.view(),
                          Z3D3.view());
}

} // namespace geom3d

} // namespace mesh
