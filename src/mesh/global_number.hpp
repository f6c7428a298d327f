// Global node numbering (module MESH): the geometry numbering of every
// element node, the per-variable element-node numberings and, for every
// degree of freedom, the list of element nodes at which it occurs.
#pragma once

#include "core/array.hpp"

namespace mesh {

// ---- geometry numbering ------------------------------------------------------
// BMAP_X((e-1)*NB + j): global number of boundary local node j of element e,
// values 1..NBNDRY_X, each used.  GLOBAL_NUMBER(j, e): global number of local
// node j of element e, the interior nodes NBNDRY_X + (e-1)*NI + k after all
// boundary numbers.  NUMBER_X = NELEM*NI + NBNDRY_X.
extern core::Array<int, 1> BMAP_X;
extern int NBNDRY_X;
extern int NUMBER_X;
extern core::Array<int, 2> GLOBAL_NUMBER;

// Numbers the nodes of the whole mesh from the mesh vertex numbers of the
// elements (MSH_ELEMS).  Two elements share the nodes of a vertex, of a side
// that they run along in opposite directions (2D), of an edge in either
// direction and of a face whose corner lists agree under a rotation (3D).
// A side or face whose corners are shared but that cannot be joined because
// of inconsistent vertex order is reported with a warning and numbered twice.
void MAKE_BMAP();

// ---- per-variable boundary maps and counts -----------------------------------
// Filled by the per-variable boundary maps: entry (e-1)*NB + j of BMAP_U is
// the boundary degree of freedom of local boundary node j of element e, in
// 1..NBNDRY_U; NUMBER_U = NELEM*NI + NBNDRY_U.  The scalar's exist only when
// the scalar is active.
extern core::Array<int, 1> BMAP_U, BMAP_V, BMAP_W, BMAP_P, BMAP_S;
extern int NBNDRY_U, NBNDRY_V, NBNDRY_W, NBNDRY_P, NBNDRY_S;
extern int NUMBER_U, NUMBER_V, NUMBER_W, NUMBER_P, NUMBER_S;

// ---- per-variable numbering ------------------------------------------------------
// GLOBAL_NUMBER_U(j, e): degree of freedom of u at local node j of element e.
extern core::Array<int, 2> GLOBAL_NUMBER_U, GLOBAL_NUMBER_V, GLOBAL_NUMBER_W,
    GLOBAL_NUMBER_P, GLOBAL_NUMBER_S;

// Replaces GLOBAL_NUMBER_I by the (NPEREL, NELEM) table whose boundary block
// copies BMAP_I (NELEM*NB entries, read only) and whose interior node NB + k
// of element e gets NBNDRY_I + (e-1)*NI + k.
void MAKE_VAR_GLOBAL_NUMBER(core::Array<int, 2>& GLOBAL_NUMBER_I, int NBNDRY_I,
                            core::View1<const int> BMAP_I);

// ---- occurrence lists ------------------------------------------------------------
// For degree of freedom g of u: GLBL_U_SORT_NENTRIES(g) occurrences, listed
// from position GLBL_U_SORT_INDICES(g) of GLBL_U_SORT_ELEM (element) and
// GLBL_U_SORT_NODE (local node), in ascending element, then local node.
extern core::Array<int, 1> GLBL_U_SORT_NENTRIES, GLBL_U_SORT_INDICES, GLBL_U_SORT_ELEM,
    GLBL_U_SORT_NODE;
extern core::Array<int, 1> GLBL_V_SORT_NENTRIES, GLBL_V_SORT_INDICES, GLBL_V_SORT_ELEM,
    GLBL_V_SORT_NODE;
extern core::Array<int, 1> GLBL_W_SORT_NENTRIES, GLBL_W_SORT_INDICES, GLBL_W_SORT_ELEM,
    GLBL_W_SORT_NODE;
extern core::Array<int, 1> GLBL_P_SORT_NENTRIES, GLBL_P_SORT_INDICES, GLBL_P_SORT_ELEM,
    GLBL_P_SORT_NODE;
extern core::Array<int, 1> GLBL_S_SORT_NENTRIES, GLBL_S_SORT_INDICES, GLBL_S_SORT_ELEM,
    GLBL_S_SORT_NODE;

// Builds the occurrence lists of u, v, w and p, and of s when the scalar is
// active, from the per-variable numberings and counts.  The set-up does not
// keep them: the assembly of the condensed matrices, their one reader, makes
// the lists of its variable for the call (make_occurrence_lists).
void MAKE_GLOBAL_INDICES();

// The occurrence lists of one variable, laid out as the GLBL_*_SORT_* above.
struct OccurrenceLists {
    core::Array<int, 1> nentries, indices, elem, node;
};
// The lists of a variable of `count` dofs with element-node numbering
// `numbering` (NPEREL, NELEM), replacing what `lists` held.
void make_occurrence_lists(const core::Array<int, 2>& numbering, int count, OccurrenceLists& lists);

} // namespace mesh
