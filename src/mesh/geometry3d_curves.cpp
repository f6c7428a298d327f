// Automatically curved boundary faces of hexahedral meshes: the list of the
// faces on the boundaries listed for curvature, and the walk over their edges
// that bends each edge onto blended circular arcs through consecutive
// vertices of its grid line on the boundary surface.
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d_internal.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/interpolation.hpp"
#include "mesh/mesh.hpp"

namespace mesh::geom3d {

using parameters::N;

void add_curved_face(CURVED_FACES& C, int e, int f, int tag) {
    const int n = ++C.NCRV_FACES;
    if (n > C.CRVELEM.size()) {
        for (auto* L : {&C.CRVELEM, &C.CRVFACE, &C.CRVID}) {
            core::Array<int, 1> CRVDUMMY;
            CRVDUMMY.swap(*L);
            L->allocate(n + 100);
            for (long i = 1; i <= CRVDUMMY.size(); ++i) (*L)(i) = CRVDUMMY(i);
        }
    }
    C.CRVELEM(n) = e;
    C.CRVFACE(n) = f;
    C.CRVID(n) = tag;
}

void collect_curved_faces(CURVED_FACES& C) {
    C.NCRV_FACES = 0;
    for (auto* L : {&C.CRVELEM, &C.CRVFACE, &C.CRVID}) {
        L->deallocate();
        L->allocate(100);
    }
    for (int e = 1; e <= NELEM; ++e)
        for (int i = 1; i <= parameters::NUM_BOUNDARY_FOR_CURVATURE; ++i)
            for (int f = 1; f <= 6; ++f)
                if (MSH_ELEMS(e).B(f) == BOUNDARY_FOR_CURVATURE(i)) add_curved_face(C, e, f, BOUNDARY_FOR_CURVATURE(i));
    for (auto* L : {&C.CRVELEM, &C.CRVFACE, &C.CRVID}) {
        core::Array<int, 1> CRVDUMMY;
        CRVDUMMY.swap(*L);
        L->allocate(C.NCRV_FACES);
        for (int i = 1; i <= C.NCRV_FACES; ++i) (*L)(i) = CRVDUMMY(i);
    }
}

namespace {

// Fits whose RADSQR exceeds this admitted no circle: their nodes go on chords.
constexpr double NO_CIRCLE_LIMIT = 1.7976931348623156e306;
static_assert(NO_CIRCLE_LIMIT < interpolation::NO_CIRCLE_RADSQR);

// FACE_EDGES[f-1][k-1]: the element edge from corner k to corner k+1 of face f.
constexpr int FACE_EDGES[6][4] = {{4, 3, 2, 1}, {1, 10, 5, 9}, {2, 11, 6, 10},
                                  {3, 11, 7, 12}, {4, 12, 8, 9}, {8, 7, 6, 5}};

// The corners of face f in cyclic order (HEX_FACE_CORNERS, columns 1..4),
// column 0 repeating column 4 and columns 5, 6 repeating columns 1, 2.
int face_vertex(int f, int col) { return HEX_FACE_CORNERS[f - 1][(col + 3) % 4]; }
int face_edge(int f, int k) { return FACE_EDGES[f - 1][k - 1]; }

// The walk's state for one face edge at a time: the chain of vertices found
// around it, the node list of the edge being placed and the last circle.
class EdgeWalk {
public:
    EdgeWalk(const NODE_TABLES& T, const CURVED_FACES& C, const geom2d::EDGE_WEIGHTS& W,
             core::Array<int, 1>& EDGE_MULTIPLICITY)
        : T_(T), C_(C), W_(W), EDGE_MULTIPLICITY_(EDGE_MULTIPLICITY), ISEDGEZEROED_(NUMBER_X),
          EDGE_NODE_GLBL_NUMBERS_(N) {}

    void run() {
        const int NCRV = C_.NCRV_FACES;
        for (int I = 1; I <= NCRV; ++I)
            for (int EDGE = 1; EDGE <= 4; ++EDGE) treat_edge(I, EDGE);
    }

private:
    void treat_edge(int I, int EDGE) {
        const int e = C_.CRVELEM(I);
        const int f = C_.CRVFACE(I);
        const int k = face_edge(f, EDGE);
        find_neighbours(I, EDGE);
        if (!ISEDGEBEHIND && !ISEDGEINFRONT) return;

        clear_edge(e, k);
        if (ISEDGEINFRONT && joins(NEXT_FACE, NEXT_EDGE, EDGE_VTX_RIGHT, NEXT_VTX))
            clear_edge(C_.CRVELEM(NEXT_FACE), face_edge(C_.CRVFACE(NEXT_FACE), NEXT_EDGE));
        if (ISEDGEBEHIND && joins(PREV_FACE, PREV_EDGE, PREV_VTX, EDGE_VTX_LEFT))
            clear_edge(C_.CRVELEM(PREV_FACE), face_edge(C_.CRVFACE(PREV_FACE), PREV_EDGE));

        count_edge(e, k);
        list_nodes(e, k, EDGE_VTX_LEFT, EDGE_VTX_RIGHT);
        if (ISEDGEINFRONT && ISEDGEBEHIND) {
            // Both circles through the edge, blended along it, and the share
            // of each circle on the edge behind and the edge ahead.
            fit(1);
            place(2, W_.MIDDLEL_EDGE_WT);
            fit(2);
            place(1, W_.MIDDLER_EDGE_WT, 2);
            fit(1);
            if (list_previous()) place(1, W_.LEFT_EDGE_WT);
            fit(2);
            if (list_next()) place(2, W_.RIGHT_EDGE_WT, 2);
        } else if (ISEDGEBEHIND) {
            // The last edge of an open chain: one circle for it and the edge
            // behind.
            fit(1);
            place(2, W_.RIGHT_BNDRY_WT);
            if (list_previous()) place(1, W_.LEFT_EDGE_WT);
        } else {
            // The first edge of an open chain: one circle for it and the edge
            // ahead.
            fit(1);
            place(1, W_.LEFT_BNDRY_WT);
            if (list_next()) place(2, W_.RIGHT_EDGE_WT);
        }
    }

    // The curved faces of the same tag in other elements that continue the
    // grid line of the edge beyond its first vertex (behind) and beyond its
    // second (in front); the last candidate in list order wins.
    void find_neighbours(int I, int EDGE) {
        ISEDGEINFRONT = false;
        ISEDGEBEHIND = false;
        const int e = C_.CRVELEM(I);
        const int f = C_.CRVFACE(I);
        const int ADJACENT_VTX_LEFT = T_.GVERT(e, face_vertex(f, EDGE - 1));
        EDGE_VTX_LEFT = T_.GVERT(e, face_vertex(f, EDGE));
        EDGE_VTX_RIGHT = T_.GVERT(e, face_vertex(f, EDGE + 1));
        const int ADJACENT_VTX_RIGHT = T_.GVERT(e, face_vertex(f, EDGE + 2));
        const int NCRV = C_.NCRV_FACES;
        for (int FACE = 1; FACE <= NCRV; ++FACE) {
            if (C_.CRVID(FACE) != C_.CRVID(I)) continue;
            if (C_.CRVELEM(FACE) == C_.CRVELEM(I)) continue;
            const int ef = C_.CRVELEM(FACE);
            const int ff = C_.CRVFACE(FACE);
            int c[5];
            for (int m = 1; m <= 4; ++m) c[m] = T_.GVERT(ef, face_vertex(ff, m));
            int VTX = 0, SIDE_EDGE = 0;
            if (continues(c, ADJACENT_VTX_LEFT, EDGE_VTX_LEFT, ef, ff, VTX, SIDE_EDGE)) {
                PREV_FACE = FACE;
                PREV_VTX = VTX;
                if (SIDE_EDGE != 0) PREV_EDGE = SIDE_EDGE;
                ISEDGEBEHIND = true;
            }
            if (continues(c, ADJACENT_VTX_RIGHT, EDGE_VTX_RIGHT, ef, ff, VTX, SIDE_EDGE)) {
                NEXT_FACE = FACE;
                NEXT_VTX = VTX;
                if (SIDE_EDGE != 0) NEXT_EDGE = SIDE_EDGE;
                ISEDGEINFRONT = true;
            }
        }
        auto put = [this](int slot, int g) {
            ARC_PTS_X[slot] = GLOBAL_X(g);
            ARC_PTS_Y[slot] = GLOBAL_Y(g);
            ARC_PTS_Z[slot] = GLOBAL_Z(g);
        };
        if (ISEDGEBEHIND) {
            put(1, PREV_VTX);
            put(2, EDGE_VTX_LEFT);
            put(3, EDGE_VTX_RIGHT);
            if (ISEDGEINFRONT) put(4, NEXT_VTX);
        } else {
            put(1, EDGE_VTX_LEFT);
            put(2, EDGE_VTX_RIGHT);
            if (ISEDGEINFRONT) put(3, NEXT_VTX);
        }
    }

    // Whether the candidate face with corners c[1..4] shares the side from
    // ADJ to VTX_AT: then VTX is its corner next to VTX_AT away from ADJ, and
    // SIDE_EDGE the last of its face edges that joins VTX and VTX_AT (0 when
    // none does).
    bool continues(const int* c, int ADJ, int VTX_AT, int ef, int ff, int& VTX, int& SIDE_EDGE) const {
        int WHICH_VTX1 = 0, WHICH_VTX2 = 0;
        for (int m = 4; m >= 1; --m) {
            if (c[m] == VTX_AT) WHICH_VTX1 = m;
            if (c[m] == ADJ) WHICH_VTX2 = m;
        }
        if (WHICH_VTX1 == 0 || WHICH_VTX2 == 0) return false;
        int WHICH_VTX = 2 * WHICH_VTX1 - WHICH_VTX2;
        if (WHICH_VTX >= 5) WHICH_VTX -= 4;
        if (WHICH_VTX < 1) WHICH_VTX += 4;
        VTX = c[WHICH_VTX];
        SIDE_EDGE = 0;
        for (int J = 1; J <= 4; ++J) {
            const int m = face_edge(ff, J);
            const int a = T_.GEDGE(ef, m, 1);
            const int b = T_.GEDGE(ef, m, N);
            if ((a == VTX || b == VTX) && (a == VTX_AT || b == VTX_AT)) SIDE_EDGE = J;
        }
        return true;
    }

    // Whether face edge J of list entry FACE joins vertices A and B (a face
    // edge number left from an earlier edge, or none, may not).
    bool joins(int FACE, int J, int A, int B) const {
        if (J < 1) return false;
        const int e = C_.CRVELEM(FACE);
        const int k = face_edge(C_.CRVFACE(FACE), J);
        const int a = T_.GEDGE(e, k, 1), b = T_.GEDGE(e, k, N);
        return (a == A && b == B) || (a == B && b == A);
    }

    // Clears the interior nodes of edge k of element e the first time the
    // walk adds into them.
    void clear_edge(int e, int k) {
        if (N < 3 || ISEDGEZEROED_(T_.GEDGE(e, k, 2))) return;
        for (auto* G : {&GLOBAL_X, &GLOBAL_Y, &GLOBAL_Z})
            for (int j = 2; j <= N - 1; ++j) (*G)(T_.GEDGE(e, k, j)) = 0.0;
        for (int j = 2; j <= N - 1; ++j) ISEDGEZEROED_(T_.GEDGE(e, k, j)) = 1;
    }

    void count_edge(int e, int k) {
        for (int j = 2; j <= N - 1; ++j) EDGE_MULTIPLICITY_(T_.GEDGE(e, k, j)) += 1;
    }

    // Lists the interior nodes of edge k of element e from vertex FROM to
    // vertex TO; false (list untouched) when the edge does not join them.
    bool list_nodes(int e, int k, int FROM, int TO) {
        bool listed = false;
        if (T_.GEDGE(e, k, 1) == FROM && T_.GEDGE(e, k, N) == TO) {
            for (int j = 2; j <= N - 1; ++j) EDGE_NODE_GLBL_NUMBERS_(j) = T_.GEDGE(e, k, j);
            listed = true;
        }
        if (T_.GEDGE(e, k, N) == FROM && T_.GEDGE(e, k, 1) == TO) {
            for (int j = 2; j <= N - 1; ++j) EDGE_NODE_GLBL_NUMBERS_(N + 1 - j) = T_.GEDGE(e, k, j);
            listed = true;
        }
        return listed;
    }

    // A neighbour list that names another edge's nodes is not used: the arc
    // points would land on the wrong nodes.
    bool list_previous() {
        return joins(PREV_FACE, PREV_EDGE, PREV_VTX, EDGE_VTX_LEFT) &&
               list_nodes(C_.CRVELEM(PREV_FACE), face_edge(C_.CRVFACE(PREV_FACE), PREV_EDGE), PREV_VTX,
                          EDGE_VTX_LEFT);
    }
    bool list_next() {
        return joins(NEXT_FACE, NEXT_EDGE, EDGE_VTX_RIGHT, NEXT_VTX) &&
               list_nodes(C_.CRVELEM(NEXT_FACE), face_edge(C_.CRVFACE(NEXT_FACE), NEXT_EDGE), EDGE_VTX_RIGHT,
                          NEXT_VTX);
    }

    // The circle through chain points a, a+1, a+2.
    void fit(int a) {
        interpolation::FIND_CIRCLE({&ARC_PTS_X[a], 3}, {&ARC_PTS_Y[a], 3}, {&ARC_PTS_Z[a], 3},
                                   interpolation::view3(ARC_CENTRE), RADSQR, interpolation::view3(ARC_AXIS),
                                   THETA1, THETA2);
    }

    // Adds the weighted positions along the first (arc 1) or second (arc 2)
    // arc of the last circle, through chain points a, a+1, a+2, to the listed
    // nodes; on the chord when the points admitted no circle.
    void place(int arc, const core::Array<double, 1>& W, int a = 1) {
        const int s = a + arc - 1;
        const double S[3] = {ARC_PTS_X[s], ARC_PTS_Y[s], ARC_PTS_Z[s]};
        const double E[3] = {ARC_PTS_X[s + 1], ARC_PTS_Y[s + 1], ARC_PTS_Z[s + 1]};
        const double THETA = arc == 1 ? THETA1 : THETA2;
        core::Array<double, 1>* G[3] = {&GLOBAL_X, &GLOBAL_Y, &GLOBAL_Z};
        if (RADSQR > NO_CIRCLE_LIMIT) {
            for (int c = 0; c < 3; ++c)
                for (int J = 2; J <= N - 1; ++J) {
                    const int g = EDGE_NODE_GLBL_NUMBERS_(J);
                    (*G[c])(g) = W(J) * ((XI(J) + 1.0) * 0.5 * (E[c] - S[c]) + S[c]) + (*G[c])(g);
                }
            return;
        }
        const interpolation::Vec3 V = {S[0] - ARC_CENTRE[0], S[1] - ARC_CENTRE[1], S[2] - ARC_CENTRE[2]};
        for (int J = 2; J <= N - 1; ++J) {
            const double angle = (THETA * 0.5) * (XI(J) + 1.0);
            const interpolation::Vec3 R = interpolation::ROTATE_ABOUT_VECT(V, ARC_AXIS, angle);
            const int g = EDGE_NODE_GLBL_NUMBERS_(J);
            for (int c = 0; c < 3; ++c) (*G[c])(g) = W(J) * (R[c] + ARC_CENTRE[c]) + (*G[c])(g);
        }
    }

    const NODE_TABLES& T_;
    const CURVED_FACES& C_;
    const geom2d::EDGE_WEIGHTS& W_;
    core::Array<int, 1>& EDGE_MULTIPLICITY_;
    core::Array<int, 1> ISEDGEZEROED_;
    core::Array<int, 1> EDGE_NODE_GLBL_NUMBERS_;

    int EDGE_VTX_LEFT = 0, EDGE_VTX_RIGHT = 0;
    int PREV_FACE = 0, PREV_VTX = 0, PREV_EDGE = 0;
    int NEXT_FACE = 0, NEXT_VTX = 0, NEXT_EDGE = 0;
    bool ISEDGEBEHIND = false, ISEDGEINFRONT = false;
    // Chain points 1..4 (entry 0 unused).
    double ARC_PTS_X[5] = {}, ARC_PTS_Y[5] = {}, ARC_PTS_Z[5] = {};
    interpolation::Vec3 ARC_CENTRE{0.0, 0.0, 0.0};
    interpolation::Vec3 ARC_AXIS{0.0, 0.0, 0.0};
    double RADSQR = 0.0, THETA1 = 0.0, THETA2 = 0.0;
};

} // namespace

void place_curved_edges(const NODE_TABLES& T, const CURVED_FACES& C, const geom2d::EDGE_WEIGHTS& W,
                        core::Array<int, 1>& EDGE_MULTIPLICITY) {
    if (C.NCRV_FACES < 1) return;
    EdgeWalk walk(T, C, W, EDGE_MULTIPLICITY);
    walk.run();
}

} // namespace mesh::geom3d
