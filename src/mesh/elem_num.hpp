// Element-local node numbering and element mappings (module MESH).
//
// Every element carries the same tensor grid of nodes, addressed by (p, q) in
// a quadrilateral or (p, q, r) in a hexahedron, each index 1..N.  Node
// (p, q, r) stands at the reference point (xi1, xi2, xi3) = (XI(q), XI(p),
// XI(r)): xi1 runs along the SECOND index.  Element-node data are stored by
// local node number: the vertices first, then the nodes inside the edges,
// in 3D the nodes inside the faces, last the interior nodes, so that local
// nodes 1..NB are the boundary block and NB+1..NPEREL the interior block.
#pragma once

#include <vector>

#include "core/array.hpp"
#include "operators/mat_ops.hpp"

namespace mesh {

// Local node number of tensor position (p, q, r); extents (N, N, N_R).
extern core::Array<int, 3> ELEM_NUM_MAP;
// Tensor position of each local node 1..NPEREL (LOCAL_SORT_R is 1 in 2D).
extern core::Array<int, 1> LOCAL_SORT_P;
extern core::Array<int, 1> LOCAL_SORT_Q;
extern core::Array<int, 1> LOCAL_SORT_R;

// ---- the faces of a hexahedron: the one table every module uses --------------
// Vertex k = 1..8 of a hexahedron stands at tensor position (1,1,1),
// (1,n,1), (n,n,1), (n,1,1), (1,1,n), (1,n,n), (n,n,n), (n,1,n).

// Tensor position (p, q, r) of node (a, b) of face f of a hexahedron with n
// nodes per side: faces 1 and 6 are r = 1 and r = n over (p, q); 2 and 4 are
// p = 1 and p = n over (q, r); 3 and 5 are q = n and q = 1 over (p, r).
inline void face_position(int f, int a, int b, int n, int& p, int& q, int& r) {
    switch (f) {
        case 1: p = a; q = b; r = 1; break;
        case 2: p = 1; q = a; r = b; break;
        case 3: p = a; q = n; r = b; break;
        case 4: p = n; q = a; r = b; break;
        case 5: p = a; q = 1; r = b; break;
        default: p = a; q = b; r = n; break;
    }
}

// HEX_FACE_CORNERS[f-1]: the vertices at the corners of face f in the order
// of its nodes (a, b) = (1, 1), (n, 1), (n, n), (1, n).  Seen from outside
// the element (xi1 along q, xi2 along p, xi3 along r), that order turns
// anticlockwise on faces 1 to 3 and clockwise on faces 4 to 6.
inline constexpr int HEX_FACE_CORNERS[6][4] = {{1, 4, 3, 2}, {1, 2, 6, 5}, {2, 3, 7, 6},
                                               {4, 3, 7, 8}, {1, 4, 8, 5}, {5, 8, 7, 6}};

// Corner c = 0..3 of face f going round anticlockwise seen from outside (the
// right-hand normal outward: `outward`) or clockwise, from the same first
// corner as HEX_FACE_CORNERS.
constexpr int hex_face_corner(int f, int c, bool outward) {
    const bool as_listed = (f <= 3) == outward;
    return HEX_FACE_CORNERS[f - 1][as_listed ? c : (4 - c) % 4];
}

// Rebuilds NUM_MAP for elements of dimension NDIM (2 or 3) with N nodes per
// side: any storage it holds is released, it is allocated with extents
// (N, N, N^(NDIM-2)) and filled.  Also serves maps of another order than the
// run's (stored meshes).  N is expected to be at least 2.
void MAKE_ELEM_NUM_MAP(core::Array<int, 3>& NUM_MAP, int NDIM, int N);

// Builds the sort lists from the module map for the run's N, N_R and NPEREL
// (lists already built are replaced).
void MAKE_LOCAL_SORT();

// ---- reference derivative matrices ---------------------------------------------
// NPEREL x NPEREL sparse matrices, rows and columns by local node, that turn
// the nodal values of one element into their derivatives along xi1 (the q
// direction), xi2 (p) and, for hexahedra only, xi3 (r) at the same nodes.
// Rows hold their columns in ascending order; only entries of magnitude
// above the single-precision 1e-11 are stored (those of the reference
// element, which do not depend on the unit of length); storage is trimmed.
extern mat_ops::CSR_MATRIX DXI1_CSR;
extern mat_ops::CSR_MATRIX DXI2_CSR;
extern mat_ops::CSR_MATRIX DXI3_CSR;

// DIJ with every column padded with zeros to DIJ_PAD_ROWS rows (N rounded
// up to a multiple of four), for the vector kernels of the planar element
// derivatives; extents (DIJ_PAD_ROWS, N).
extern core::Array<double, 2> DIJ_PAD;
extern int DIJ_PAD_ROWS;
// PAD_POS(k): where local node k (1..NPEREL) stands in an element's values
// laid out by those columns, counted from 0: tensor position (p, q, r) at
// ((r-1)*N + q-1)*DIJ_PAD_ROWS + p-1 (r = 1 on a quadrilateral).
extern core::Array<int, 1> PAD_POS;
// PAD_SRC(t+1): the local node (counted from 0) at position t of that layout
// (t = 0..DIJ_PAD_ROWS*N*N_R-1), -1 at the padding.
extern core::Array<int, 1> PAD_SRC;
// The local nodes of a quadrilateral in the transposed layout, node (p, q)
// at (p-1)*DIJ_PAD_ROWS + q-1 (q fastest): the runs of at least four
// consecutive local nodes that stand one after the other there, forward
// (step 1: the interior rows and one edge) or backward (step -1: the
// opposite edge), and the nodes of no such run, all counted from 0.  Built
// with PAD_POS for quadrilaterals (n 0 otherwise), so that the vector
// kernels of the planar derivatives move those runs whole instead of
// gathering node by node.
struct PadRuns {
    int n = 0, rows = 0;  // the N and DIJ_PAD_ROWS it was built for
    std::vector<int> first_k, first_t, length, step;
    std::vector<int> lone_k, lone_t;
};
extern PadRuns pad_runs;

// Builds the reference derivative matrices and DIJ_PAD from DIJ, the local
// map and the sort lists for the run's N, NDIM and NPEREL.
void MAKE_DXIS();

// ---- mapping derivatives and Jacobians ------------------------------------------
// Pure functions of their arguments: element-node vectors hold entry
// (e-1)*N^NDIM + k for local node k of element e, the stride taken from the
// N argument.  D1D is the N x N differentiation matrix (column by column,
// row = point of evaluation) and NUM_MAP the local map for that N.  In the
// names, Dk_Zm is d x_k / d xi_m and Zm_Dk is d xi_m / d x_k (x_1 = x,
// x_2 = y, x_3 = z).  Determinants keep their sign and are never tested.

// dx/dxi1, dx/dxi2, dy/dxi1, dy/dxi2 at every node of the first NEL elements.
void MAKE_PHYS_PARA_MAPPINGS_2D(int NEL, int N, const core::Array<double, 2>& D1D,
                                const core::Array<int, 3>& NUM_MAP,
                                core::View1<const double> LOC_X, core::View1<const double> LOC_Y,
                                core::View1<double> D1_Z1, core::View1<double> D1_Z2,
                                core::View1<double> D2_Z1, core::View1<double> D2_Z2);

// A count that changes at every call of MAKE_JAC_PARA_PHYS_2D or
// MAKE_JAC_PARA_PHYS_3D: while it stays, neither has written inverse
// mapping derivatives anywhere.
unsigned long MAPPING_GENERATION();

// Determinant and inverse of the 2 x 2 mapping matrix, entry by entry over
// the whole length of the arrays (all nine of one length).
void MAKE_JAC_PARA_PHYS_2D(core::View1<const double> D1_Z1, core::View1<const double> D1_Z2,
                           core::View1<const double> D2_Z1, core::View1<const double> D2_Z2,
                           core::View1<double> JAC, core::View1<double> Z1_D1,
                           core::View1<double> Z1_D2, core::View1<double> Z2_D1,
                           core::View1<double> Z2_D2);

// The nine derivatives of x, y, z along xi1, xi2, xi3 at every node of the
// first NEL hexahedra.
void MAKE_PHYS_PARA_MAPPINGS_3D(int NEL, int N, const core::Array<double, 2>& D1D,
                                const core::Array<int, 3>& NUM_MAP,
                                core::View1<const double> LOC_X, core::View1<const double> LOC_Y,
                                core::View1<const double> LOC_Z,
                                core::View1<double> D1_Z1, core::View1<double> D1_Z2,
                                core::View1<double> D1_Z3, core::View1<double> D2_Z1,
                                core::View1<double> D2_Z2, core::View1<double> D2_Z3,
                                core::View1<double> D3_Z1, core::View1<double> D3_Z2,
                                core::View1<double> D3_Z3);

// Determinant and closed-form inverse of the 3 x 3 mapping matrix, entry by
// entry over the whole length of the arrays (all nineteen of one length).
void MAKE_JAC_PARA_PHYS_3D(core::View1<const double> D1_Z1, core::View1<const double> D1_Z2,
                           core::View1<const double> D1_Z3, core::View1<const double> D2_Z1,
                           core::View1<const double> D2_Z2, core::View1<const double> D2_Z3,
                           core::View1<const double> D3_Z1, core::View1<const double> D3_Z2,
                           core::View1<const double> D3_Z3, core::View1<double> JAC,
                           core::View1<double> Z1_D1, core::View1<double> Z1_D2,
                           core::View1<double> Z1_D3, core::View1<double> Z2_D1,
                           core::View1<double> Z2_D2, core::View1<double> Z2_D3,
                           core::View1<double> Z3_D1, core::View1<double> Z3_D2,
                           core::View1<double> Z3_D3);

} // namespace mesh
