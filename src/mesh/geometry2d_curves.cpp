// Automatically curved boundaries of quadrilateral meshes: the chaining of
// boundary sides into curves, the position weights of the arc blending, and
// the walk that places the side nodes of every curve on weighted circular
// arcs through consecutive curve vertices.
#include <cmath>
#include <string>
#include <unordered_set>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/program_end.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry2d_internal.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/interpolation.hpp"
#include "mesh/mesh.hpp"

namespace mesh::geom2d {

using parameters::N;

namespace {

// Fits whose RADSQR exceeds this admitted no circle: their nodes go on chords.
constexpr double NO_CIRCLE_LIMIT = 1.7976931348623156e306;
static_assert(NO_CIRCLE_LIMIT < interpolation::NO_CIRCLE_RADSQR);

bool coincide(double a, double b) { return std::fabs(a - b) < core::SP_1EM11; }

// Edge a leads into edge b: same boundary, another element, and b starts
// where a ends.
bool leads_into(const CURVED_EDGE& a, const CURVED_EDGE& b) {
    return a.BNDRY == b.BNDRY && a.ELEM != b.ELEM && coincide(a.X2, b.X1) && coincide(a.Y2, b.Y1);
}

} // namespace

void check_kinks() {
    for (int k = 1; k <= parameters::NUM_KINKS; ++k) {
        const int e = KINK_ELEM(k);
        const int v = KINK_VERTEX(k);
        if (e >= 1 && e <= NELEM && v >= 1 && v <= 4) continue;
        core::out_line();
        core::out_line("     ***** ERROR! Kink " + std::to_string(k) + " names element " + std::to_string(e) +
                       ", vertex " + std::to_string(v) + ", which is not in the mesh. *****");
        core::out_line("     *****        Tarno terminating. *****");
        core::out_line();
        core::fatal_stop();
    }
}

std::vector<CURVED_CURVE> collect_curves() {
    // Every side that carries a listed tag, once per listing.
    std::vector<CURVED_EDGE> CURVED_EDGE_ARRAY;
    for (int e = 1; e <= NELEM; ++e)
        for (int i = 1; i <= parameters::NUM_BOUNDARY_FOR_CURVATURE; ++i)
            for (int k = 1; k <= 4; ++k) {
                const MESH_ELEMENT& el = MSH_ELEMS(e);
                if (el.B(k) != BOUNDARY_FOR_CURVATURE(i)) continue;
                const int k2 = k % 4 + 1;
                CURVED_EDGE ed;
                ed.X1 = MSH_NODES(el.N(k)).X;
                ed.Y1 = MSH_NODES(el.N(k)).Y;
                ed.X2 = MSH_NODES(el.N(k2)).X;
                ed.Y2 = MSH_NODES(el.N(k2)).Y;
                ed.ELEM = e;
                ed.SIDE = k;
                ed.END_VERTEX = k2;
                ed.BNDRY = el.B(k);
                CURVED_EDGE_ARRAY.push_back(ed);
            }
    const int NEDGE_CRV_TOT = static_cast<int>(CURVED_EDGE_ARRAY.size());
    auto edge = [&](int n) -> const CURVED_EDGE& { return CURVED_EDGE_ARRAY[static_cast<size_t>(n - 1)]; };

    // An edge is at a kink when its first end vertex is a kink's node.
    std::unordered_set<int> kink_nodes;
    for (int k = 1; k <= parameters::NUM_KINKS; ++k)
        kink_nodes.insert(GLOBAL_NUMBER(KINK_VERTEX(k), KINK_ELEM(k)));
    std::vector<char> ISKINK(static_cast<size_t>(NEDGE_CRV_TOT) + 1, 0);
    for (int n = 1; n <= NEDGE_CRV_TOT; ++n)
        ISKINK[static_cast<size_t>(n)] = kink_nodes.count(GLOBAL_NUMBER(edge(n).SIDE, edge(n).ELEM)) ? 1 : 0;

    std::vector<char> EDGENOTSORTED(static_cast<size_t>(NEDGE_CRV_TOT) + 1, 1);
    std::vector<CURVED_CURVE> CURVED_BNDRYS;

    // A curve grows by passes over all edges; an edge is appended when the
    // current last edge leads into it and it is still free (and, for open
    // curves, not at a kink).  Passes go on until one appends nothing.
    auto build_curve = [&](int first, bool closed) {
        CURVED_CURVE c;
        c.CURVE.reserve(static_cast<size_t>(NEDGE_CRV_TOT));
        EDGENOTSORTED[static_cast<size_t>(first)] = 0;
        c.CURVE.push_back(edge(first));
        bool ADDED_EDGE = true;
        while (ADDED_EDGE) {
            ADDED_EDGE = false;
            for (int j = 1; j <= NEDGE_CRV_TOT; ++j) {
                if (!EDGENOTSORTED[static_cast<size_t>(j)]) continue;
                if (!closed && ISKINK[static_cast<size_t>(j)]) continue;
                if (!leads_into(c.CURVE.back(), edge(j))) continue;
                ADDED_EDGE = true;
                EDGENOTSORTED[static_cast<size_t>(j)] = 0;
                c.CURVE.push_back(edge(j));
            }
        }
        c.NEDGE = static_cast<int>(c.CURVE.size());
        c.ISCLOSED = closed;
        CURVED_BNDRYS.push_back(std::move(c));
    };

    // Open curves start at a kink or at an edge that nothing leads into.
    for (int n = 1; n <= NEDGE_CRV_TOT; ++n) {
        bool ISSTART = true;
        if (!ISKINK[static_cast<size_t>(n)])
            for (int i = 1; i <= NEDGE_CRV_TOT && ISSTART; ++i)
                if (leads_into(edge(i), edge(n))) ISSTART = false;
        if (ISSTART) build_curve(n, false);
    }
    // What is left forms loops.
    for (int n = 1; n <= NEDGE_CRV_TOT; ++n)
        if (EDGENOTSORTED[static_cast<size_t>(n)]) build_curve(n, true);

    for (size_t i = 0; i < CURVED_BNDRYS.size(); ++i) {
        const CURVED_CURVE& c = CURVED_BNDRYS[i];
        core::out_line(std::string(c.ISCLOSED ? "     Number of edges in closed curve "
                                              : "     Number of edges in open curve ") +
                       std::to_string(i + 1) + " = " + std::to_string(c.NEDGE));
    }
    return CURVED_BNDRYS;
}

void make_edge_weights(EDGE_WEIGHTS& W) {
    for (auto* a : {&W.LEFT_EDGE_WT, &W.RIGHT_EDGE_WT, &W.MIDDLEL_EDGE_WT, &W.MIDDLER_EDGE_WT,
                    &W.LEFT_BNDRY_WT, &W.RIGHT_BNDRY_WT}) {
        if (a->is_allocated()) a->deallocate();
        a->allocate(N);
    }
    constexpr double HALF_PI = 1.5707963267948966;
    for (int i = 1; i <= N; ++i) {
        const double xi = XI(i);
        // 0 at the ends of the edge, 1 in its middle.
        const double gamma = std::cos(xi * HALF_PI);
        const bool left_half = xi <= 0.0;
        W.LEFT_EDGE_WT(i) = left_half ? 0.0 : (1.0 - gamma) * 0.5;
        W.RIGHT_EDGE_WT(i) = left_half ? (1.0 - gamma) * 0.5 : 0.0;
        W.MIDDLEL_EDGE_WT(i) = (1.0 - xi) * 0.5 * 0.5 * (gamma + 1.0);
        W.MIDDLER_EDGE_WT(i) = (xi + 1.0) * 0.5 * 0.5 * (gamma + 1.0);
        W.LEFT_BNDRY_WT(i) = left_half ? 1.0 : (gamma + 1.0) * 0.5;
        W.RIGHT_BNDRY_WT(i) = left_half ? (gamma + 1.0) * 0.5 : 1.0;
    }
}

namespace {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

Point start_of(const CURVED_EDGE& e) { return {e.X1, e.Y1}; }
Point end_of(const CURVED_EDGE& e) { return {e.X2, e.Y2}; }

// The circle-fit step and the node lists it places, over the working data of
// one walk.
class CurveWalk {
public:
    explicit CurveWalk(const NODE_TABLES& T) : T_(T), EDGE_NODE_GLBL_NUMBERS(N > 0 ? N : 0) {}

    // Side nodes 2..N-1 of the edge, listed from its start point on.
    void build_node_list(const CURVED_EDGE& ed) {
        const int e = ed.ELEM;
        const int f = T_.FACE_EDGES(ed.SIDE);
        const bool with_curve = GLOBAL_NUMBER(ed.SIDE, e) == T_.GEDGE(e, f, 1) &&
                                GLOBAL_NUMBER(ed.END_VERTEX, e) == T_.GEDGE(e, f, N);
        for (int k = 2; k <= N - 1; ++k)
            EDGE_NODE_GLBL_NUMBERS(k) = with_curve ? T_.GEDGE(e, f, k) : T_.GEDGE(e, f, N + 1 - k);
    }

    // A lone edge goes back onto its chord (assigned, not summed).
    void place_on_chord(const CURVED_EDGE& ed) {
        build_node_list(ed);
        for (int k = 2; k <= N - 1; ++k) {
            const int g = EDGE_NODE_GLBL_NUMBERS(k);
            GLOBAL_X(g) = ed.X1 + (XI(k) + 1.0) / 2.0 * (ed.X2 - ed.X1);
            GLOBAL_Y(g) = ed.Y1 + (XI(k) + 1.0) / 2.0 * (ed.Y2 - ed.Y1);
        }
    }

    // Fits the circle through P1, P2, P3 and adds the weighted arc positions
    // of the first edge (P1 to P2) and the second edge (P2 to P3); a null
    // weight array means weight 1.
    void fit(Point P1, Point P2, Point P3, const CURVED_EDGE& first, const core::Array<double, 1>* W1,
             const CURVED_EDGE& second, const core::Array<double, 1>* W2) {
        const double xs[3] = {P1.x, P2.x, P3.x};
        const double ys[3] = {P1.y, P2.y, P3.y};
        const double zs[3] = {0.0, 0.0, 0.0};
        interpolation::FIND_CIRCLE({xs, 3}, {ys, 3}, {zs, 3}, interpolation::view3(CIRCLE_CENTRE),
                                   RADSQR, interpolation::view3(CIRCLE_NORMAL), THETA1, THETA2);
        build_node_list(first);
        place(P1, P2, THETA1, W1);
        build_node_list(second);
        place(P2, P3, THETA2, W2);
    }

private:
    void place(Point A, Point B, double THETA, const core::Array<double, 1>* W) {
        const bool straight = RADSQR > NO_CIRCLE_LIMIT;
        const interpolation::Vec3 V = {A.x - CIRCLE_CENTRE[0], A.y - CIRCLE_CENTRE[1],
                                       0.0 - CIRCLE_CENTRE[2]};
        for (int j = 2; j <= N - 1; ++j) {
            const int g = EDGE_NODE_GLBL_NUMBERS(j);
            const double w = W ? (*W)(j) : 1.0;
            if (straight) {
                const double t = (XI(j) + 1.0) / 2.0;
                GLOBAL_X(g) += w * (A.x + t * (B.x - A.x));
                GLOBAL_Y(g) += w * (A.y + t * (B.y - A.y));
            } else {
                const interpolation::Vec3 R =
                    interpolation::ROTATE_ABOUT_VECT(V, CIRCLE_NORMAL, THETA * 0.5 * (XI(j) + 1.0));
                GLOBAL_X(g) += w * (R[0] + CIRCLE_CENTRE[0]);
                GLOBAL_Y(g) += w * (R[1] + CIRCLE_CENTRE[1]);
            }
        }
    }

    const NODE_TABLES& T_;
    core::Array<int, 1> EDGE_NODE_GLBL_NUMBERS;
    interpolation::Vec3 CIRCLE_CENTRE{0.0, 0.0, 0.0};
    interpolation::Vec3 CIRCLE_NORMAL{0.0, 0.0, 0.0};
    double RADSQR = 0.0;
    double THETA1 = 0.0;
    double THETA2 = 0.0;
};

} // namespace

void place_curved_edges(const std::vector<CURVED_CURVE>& CURVED_BNDRYS, const NODE_TABLES& T,
                        const EDGE_WEIGHTS& W, core::Array<int, 1>& EDGE_MULTIPLICITY) {
    // Clear the side nodes of every curved edge once.
    core::Array<bool, 1> ISEDGEZEROED(NUMBER_X);
    if (N >= 3) {
        for (const CURVED_CURVE& c : CURVED_BNDRYS)
            for (int J = 1; J <= c.NEDGE; ++J) {
                const int e = c.edge(J).ELEM;
                const int f = T.FACE_EDGES(c.edge(J).SIDE);
                if (ISEDGEZEROED(T.GEDGE(e, f, 2))) continue;
                for (int k = 2; k <= N - 1; ++k) GLOBAL_X(T.GEDGE(e, f, k)) = 0.0;
                for (int k = 2; k <= N - 1; ++k) GLOBAL_Y(T.GEDGE(e, f, k)) = 0.0;
                for (int k = 2; k <= N - 1; ++k) ISEDGEZEROED(T.GEDGE(e, f, k)) = true;
            }
    }

    auto count = [&](const CURVED_EDGE& ed) {
        const int f = T.FACE_EDGES(ed.SIDE);
        for (int k = 2; k <= N - 1; ++k) EDGE_MULTIPLICITY(T.GEDGE(ed.ELEM, f, k)) += 1;
    };

    CurveWalk walk(T);
    for (const CURVED_CURVE& c : CURVED_BNDRYS) {
        const int NE = c.NEDGE;
        if (NE < 1) continue;
        if (NE == 1) {
            walk.place_on_chord(c.edge(1));
            continue;
        }
        if (NE == 2) {
            count(c.edge(1));
            count(c.edge(2));
            walk.fit(start_of(c.edge(1)), start_of(c.edge(2)), end_of(c.edge(2)), c.edge(1), nullptr,
                     c.edge(2), nullptr);
            continue;
        }
        // Leading fit.
        count(c.edge(1));
        walk.fit(start_of(c.edge(1)), start_of(c.edge(2)), start_of(c.edge(3)), c.edge(1),
                 &W.LEFT_BNDRY_WT, c.edge(2), &W.RIGHT_EDGE_WT);
        for (int J = 2; J <= NE - 1; ++J) {
            count(c.edge(J));
            // Left fit: the circle through the edge's left neighbour vertex.
            walk.fit(start_of(c.edge(J - 1)), start_of(c.edge(J)), start_of(c.edge(J + 1)),
                     c.edge(J - 1), &W.LEFT_EDGE_WT, c.edge(J), &W.MIDDLEL_EDGE_WT);
            // Right fit: the circle through its right neighbour vertex.
            walk.fit(end_of(c.edge(J - 1)), end_of(c.edge(J)), end_of(c.edge(J + 1)), c.edge(J),
                     &W.MIDDLER_EDGE_WT, c.edge(J + 1), &W.RIGHT_EDGE_WT);
        }
        // Trailing fit.
        count(c.edge(NE));
        walk.fit(end_of(c.edge(NE - 2)), end_of(c.edge(NE - 1)), end_of(c.edge(NE)), c.edge(NE - 1),
                 &W.LEFT_EDGE_WT, c.edge(NE), &W.RIGHT_BNDRY_WT);
    }
}

} // namespace mesh::geom2d
