// Quadrilateral geometry: the driver, the node tables, the straight-sided
// placement, the edge averaging with transfinite interior blending, and the
// element-node coordinates with their mapping terms.
#include <algorithm>
#include <cmath>

#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry2d_internal.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

using parameters::N;

core::Array<double, 1> GLOBAL_X, GLOBAL_Y;
double AXIS_RADIUS = core::SP_1EM11;
core::Array<double, 1> LOCAL_X, LOCAL_Y;
core::Array<double, 1> D1Z1, D1Z2, D2Z1, D2Z2;
core::Array<double, 1> JACOBIANS;
core::Array<double, 1> Z1D1, Z1D2, Z2D1, Z2D2;

namespace {

// Leaves the array with the new length whether or not it was allocated before; the old values are
// dropped.
void remake(core::Array<double, 1>& a, long len) {
    if (a.is_allocated()) a.deallocate();
    a.allocate(len);
}

} // namespace

// Entries that are not finite are skipped, so a single infinite y cannot make the radius infinite.
// A largest |y| of 2 gives about 2e-11.
void SET_AXIS_RADIUS() {
    double largest = 0.0;
    for (long i = 1; i <= GLOBAL_Y.size(); ++i)
        if (std::isfinite(GLOBAL_Y(i))) largest = std::max(largest, std::fabs(GLOBAL_Y(i)));
    AXIS_RADIUS = largest > 0.0 ? core::SP_1EM11 * largest : core::SP_1EM11;
}

// The order matters: vertices are placed before the sides drawn between them, sides are final
// before the interior is blended from them, and the element copies and mapping terms are taken
// only from finished coordinates.
void MAKE_JACOBIANS() {
    const long len = NEL_NODES;
    // The four coordinate derivatives are released at the end of this function, so they have to be
    // allocated anew on each call along with the arrays that stay.
    for (auto* a : {&Z1D1, &Z1D2, &Z2D1, &Z2D2, &D1Z1, &D1Z2, &D2Z1, &D2Z2, &JACOBIANS}) remake(*a, len);

    // Curves of the automatically curved boundaries.
    geom2d::check_kinks();
    const std::vector<geom2d::CURVED_CURVE> CURVED_BNDRYS = geom2d::collect_curves();

    // One count per geometry node, shared between the curved-edge step and the averaging, where it
    // is the divisor of the node's coordinates.
    core::Array<int, 1> EDGE_MULTIPLICITY(NUMBER_X);
    geom2d::EDGE_WEIGHTS weights;
    geom2d::make_edge_weights(weights);

    geom2d::NODE_TABLES tables;
    geom2d::make_node_tables(tables);

    geom2d::place_straight_sides(tables);
    geom2d::place_curved_edges(CURVED_BNDRYS, tables, weights, EDGE_MULTIPLICITY);
    geom2d::average_and_blend(tables, EDGE_MULTIPLICITY);

    geom2d::make_element_mappings();
    SET_AXIS_RADIUS();
    // Must follow the mapping step, which fills the Jacobians and the element-node coordinates it
    // reads.
    check_element_jacobians();
    // Only the boundary normals read the coordinate derivatives, and make them
    // again while they do.
    release_coordinate_derivatives();
}

namespace geom2d {

// Vertices go around the element as in ELEM_NUM_MAP, but sides are stored with a rising tensor
// index so that node j always belongs to XI(j). Sides 3 and 4 therefore start at vertices 4 and 1
// and end at 3 and 4, against the direction of the local edge numbering.
void make_node_tables(NODE_TABLES& T) {
    T.GVERT.allocate(NELEM, 4);
    T.GEDGE.allocate(NELEM, 4, N);
    T.GFACE.allocate(NELEM, N, N);
    T.FACE_EDGES.allocate(4);
    for (int e = 1; e <= NELEM; ++e) {
        auto GN = [e](int p, int q) { return GLOBAL_NUMBER(ELEM_NUM_MAP(p, q, 1), e); };
        T.GVERT(e, 1) = GN(1, 1);
        T.GVERT(e, 2) = GN(1, N);
        T.GVERT(e, 3) = GN(N, N);
        T.GVERT(e, 4) = GN(N, 1);
        for (int j = 1; j <= N; ++j) {
            T.GEDGE(e, 1, j) = GN(1, j);
            T.GEDGE(e, 2, j) = GN(j, N);
            T.GEDGE(e, 3, j) = GN(N, j);
            T.GEDGE(e, 4, j) = GN(j, 1);
        }
        for (int q = 1; q <= N; ++q)
            for (int p = 1; p <= N; ++p) T.GFACE(e, p, q) = GN(p, q);
    }
    for (int k = 1; k <= 4; ++k) T.FACE_EDGES(k) = k;
}

void place_straight_sides(const NODE_TABLES& T) {
    if (GLOBAL_X.is_allocated()) GLOBAL_X.deallocate();
    if (GLOBAL_Y.is_allocated()) GLOBAL_Y.deallocate();
    GLOBAL_X.allocate(NUMBER_X);
    GLOBAL_Y.allocate(NUMBER_X);

    // A vertex shared by several elements is written once from each of them, and the last write
    // stays.
    for (int k = 1; k <= 4; ++k)
        for (int e = 1; e <= NELEM; ++e) GLOBAL_X(T.GVERT(e, k)) = MSH_NODES(MSH_ELEMS(e).N(k)).X;
    for (int k = 1; k <= 4; ++k)
        for (int e = 1; e <= NELEM; ++e) GLOBAL_Y(T.GVERT(e, k)) = MSH_NODES(MSH_ELEMS(e).N(k)).Y;

    // Only side interiors are written and only vertices read, so each value
    // can be stored as soon as it is formed; the later visit of a shared side
    // is the one that remains.
    for (auto* A : {&GLOBAL_X, &GLOBAL_Y}) {
        core::Array<double, 1>& C = *A;
        for (int s = 1; s <= 4; ++s)
            for (int e = 1; e <= NELEM; ++e) {
                const double a = C(T.GEDGE(e, s, 1));
                const double z = C(T.GEDGE(e, s, N));
                // Maps XI from [-1, 1] to a weight from 0 to 1 along the side: with a = 1, z = 3
                // and XI(j) = 0 the node lies at 2. With N = 2 a side has no interior node and the
                // loop does nothing.
                for (int j = 2; j <= N - 1; ++j) C(T.GEDGE(e, s, j)) = (XI(j) + 1.0) * 0.5 * (z - a) + a;
            }
    }
}

// Expects side nodes to hold sums over their contributions, with the number of contributions in
// EDGE_MULTIPLICITY. The means must be in place before the blending, which reads the sides as
// final.
void average_and_blend(const NODE_TABLES& T, core::Array<int, 1>& EDGE_MULTIPLICITY) {
    // Edge-node means: each side node divided once by its count (0 read as 1).
    for (int e = 1; e <= NELEM; ++e)
        for (int s = 1; s <= 4; ++s)
            for (int j = 2; j <= N - 1; ++j) {
                // Bound by reference, so the caller's array is changed: a count of 0 becomes 1 and
                // the division below leaves that node's value as it is.
                int& m = EDGE_MULTIPLICITY(T.GEDGE(e, s, j));
                if (m == 0) m = 1;
            }
    core::Array<double, 1> GLBL_DUMMY_X, GLBL_DUMMY_Y;
    // Quotients are taken from the untouched sums and stored in a copy, because a side shared by
    // two elements is visited twice. A sum of 6 with count 2 gives 3 on both visits; dividing in
    // place would end at 1.5. The copy also carries over the vertices and interior nodes, which
    // are not divided.
    GLBL_DUMMY_X.copy_from(GLOBAL_X);
    GLBL_DUMMY_Y.copy_from(GLOBAL_Y);
    for (int s = 1; s <= 4; ++s)
        for (int e = 1; e <= NELEM; ++e)
            for (int j = 2; j <= N - 1; ++j) {
                const int g = T.GEDGE(e, s, j);
                GLBL_DUMMY_X(g) = GLOBAL_X(g) / static_cast<double>(EDGE_MULTIPLICITY(g));
            }
    for (int s = 1; s <= 4; ++s)
        for (int e = 1; e <= NELEM; ++e)
            for (int j = 2; j <= N - 1; ++j) {
                const int g = T.GEDGE(e, s, j);
                GLBL_DUMMY_Y(g) = GLOBAL_Y(g) / static_cast<double>(EDGE_MULTIPLICITY(g));
            }
    GLOBAL_X.swap(GLBL_DUMMY_X);
    GLOBAL_Y.swap(GLBL_DUMMY_Y);

    // Transfinite blending of the interior nodes from the four sides: half of
    // each opposite pair's linear interpolation plus its interpolated chord
    // deviations, from the bottom/top pair (p = 1, N) and then the left/right
    // pair (q = 1, N).
    core::Array<double, 1> VECT_BOTTOM(N), VECT_TOP(N), VECT_LEFT(N), VECT_RIGHT(N);
    // The deviation arrays are filled and read only at 2 to N - 1, since a side does not deviate
    // from its chord at the end points.
    core::Array<double, 1> CHANGE_BOTTOM(N), CHANGE_TOP(N), CHANGE_LEFT(N), CHANGE_RIGHT(N);
    core::Array<double, 1> CHANGE_HORIZONTAL(N), CHANGE_VERTICAL(N), row(N);
    // Distance of a side node from the straight chord: with ends 0 and 2, XI(k) = 0 and a value of
    // 1.3 the deviation is 0.3.
    auto deviation = [](const core::Array<double, 1>& V, core::Array<double, 1>& D) {
        for (int k = 2; k <= N - 1; ++k) D(k) = V(k) - ((XI(k) + 1.0) * 0.5 * (V(N) - V(1)) + V(1));
    };
    for (int e = 1; e <= NELEM; ++e) {
        for (auto* Ap : {&GLOBAL_X, &GLOBAL_Y}) {
            core::Array<double, 1>& A = *Ap;
            for (int k = 1; k <= N; ++k) VECT_BOTTOM(k) = A(T.GFACE(e, 1, k));
            for (int k = 1; k <= N; ++k) VECT_TOP(k) = A(T.GFACE(e, N, k));
            for (int k = 1; k <= N; ++k) VECT_LEFT(k) = A(T.GFACE(e, k, 1));
            for (int k = 1; k <= N; ++k) VECT_RIGHT(k) = A(T.GFACE(e, k, N));
            deviation(VECT_LEFT, CHANGE_LEFT);
            deviation(VECT_RIGHT, CHANGE_RIGHT);
            deviation(VECT_BOTTOM, CHANGE_BOTTOM);
            deviation(VECT_TOP, CHANGE_TOP);
            for (int I = 2; I <= N - 1; ++I) {
                for (int k = 2; k <= N - 1; ++k)
                    CHANGE_HORIZONTAL(k) =
                        (XI(I) + 1.0) * 0.5 * (CHANGE_TOP(k) - CHANGE_BOTTOM(k)) + CHANGE_BOTTOM(k);
                for (int k = 2; k <= N - 1; ++k)
                    A(T.GFACE(e, I, k)) = ((VECT_TOP(k) - VECT_BOTTOM(k)) * 0.5 * (XI(I) + 1.0) +
                                           VECT_BOTTOM(k) + CHANGE_HORIZONTAL(k)) *
                                          0.5;
            }
            for (int I = 2; I <= N - 1; ++I) {
                for (int k = 2; k <= N - 1; ++k)
                    CHANGE_VERTICAL(k) =
                        (XI(I) + 1.0) * 0.5 * (CHANGE_RIGHT(k) - CHANGE_LEFT(k)) + CHANGE_LEFT(k);
                for (int k = 2; k <= N - 1; ++k)
                    row(k) = ((VECT_RIGHT(k) - VECT_LEFT(k)) * 0.5 * (XI(I) + 1.0) + VECT_LEFT(k) +
                              CHANGE_VERTICAL(k)) *
                                 0.5 +
                             A(T.GFACE(e, k, I));
                for (int k = 2; k <= N - 1; ++k) A(T.GFACE(e, k, I)) = row(k);
            }
        }
    }
}

// Needs the mapping arrays already allocated with NEL_NODES entries, since only the coordinate
// copies are allocated here.
void make_element_mappings() {
    if (LOCAL_X.is_allocated()) LOCAL_X.deallocate();
    if (LOCAL_Y.is_allocated()) LOCAL_Y.deallocate();
    LOCAL_X.allocate(NEL_NODES);
    LOCAL_Y.allocate(NEL_NODES);
    for (int e = 1; e <= NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * NPEREL;
        // A node shared by several elements is copied into each of them, so the mapping can work
        // on one contiguous block per element.
        for (int j = 1; j <= NPEREL; ++j) LOCAL_X(base + j) = GLOBAL_X(GLOBAL_NUMBER(j, e));
        for (int j = 1; j <= NPEREL; ++j) LOCAL_Y(base + j) = GLOBAL_Y(GLOBAL_NUMBER(j, e));
    }
    // Fills the four derivatives that the Jacobian call below takes as input, so the two cannot
    // change places.
    MAKE_PHYS_PARA_MAPPINGS_2D(NELEM, N, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(),
                               D1Z1.view(), D1Z2.view(), D2Z1.view(), D2Z2.view());
    MAKE_JAC_PARA_PHYS_2D(D1Z1.view(), D1Z2.view(), D2Z1.view(), D2Z2.view(), JACOBIANS.view(),
                          Z1D1.view(), Z1D2.view(), Z2D1.view(), Z2D2.view());
}

} // namespace geom2d

} // namespace mesh
