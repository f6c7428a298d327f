// Per-variable boundary maps (module MESH): from the geometry numbering of the
// element-boundary nodes, every solved variable (u, v, w, p and, with the
// scalar, s) gets its own numbering of boundary degrees of freedom: periodic
// partners share one number, the homogeneous ones come first (those on the
// axis behind the others) and the Dirichlet ones last.  With it come the
// counts, the element-node numbering, the static and time-dependent Dirichlet
// lists, the maps between numberings and the start-up numbering report.
#pragma once

#include <string_view>

#include "core/array.hpp"

namespace mesh {

// The variables' one-letter names, variable J = 1 u, 2 v, 3 w, 4 p, 5 s.
inline constexpr std::string_view VAR_LETTERS = "uvwps";
inline std::string_view VAR_STR(int J) { return VAR_LETTERS.substr(static_cast<size_t>(J - 1), 1); }

// ---- counts (set once at start-up; the scalar's stay 0 without the scalar) -----
// NMD_x Dirichlet and NMH_x homogeneous boundary dofs (NMH_x + NMD_x = NBNDRY_x).
extern int NMD_U, NMD_V, NMD_W, NMD_P, NMD_S;
extern int NMH_U, NMH_V, NMH_W, NMH_P, NMH_S;
// Homogeneous boundary dofs off the axis (dofs 1..NMH_OFFAXIS_x) and all the
// others, on the axis or Dirichlet (NMD_AXIS_x = NBNDRY_x - NMH_OFFAXIS_x).
extern int NMH_OFFAXIS_U, NMH_OFFAXIS_V, NMH_OFFAXIS_W, NMH_OFFAXIS_P, NMH_OFFAXIS_S;
extern int NMD_AXIS_U, NMD_AXIS_V, NMD_AXIS_W, NMD_AXIS_P, NMD_AXIS_S;

// ---- Dirichlet index sets ----------------------------------------------------------
// Dirichlet dofs whose boundary function does not (STATIC) and does
// (TRANSIENT) change in time, ascending; lengths NUM_STATIC_DIRICHLET_x and
// NUM_TRANSIENT_DIRICHLET_x (module PARAMETERS).
extern core::Array<int, 1> STATIC_U_DIRICHLET_INDICES, STATIC_V_DIRICHLET_INDICES,
    STATIC_W_DIRICHLET_INDICES, STATIC_P_DIRICHLET_INDICES, STATIC_S_DIRICHLET_INDICES;
extern core::Array<int, 1> TRANSIENT_U_DIRICHLET_INDICES, TRANSIENT_V_DIRICHLET_INDICES,
    TRANSIENT_W_DIRICHLET_INDICES, TRANSIENT_P_DIRICHLET_INDICES, TRANSIENT_S_DIRICHLET_INDICES;
// Indices NMH_x+1..NBNDRY_x: the boundary tag whose function gives each
// Dirichlet dof its value.
extern core::Array<int, 1> GLOBAL_U_DIRICHLET_TYPES, GLOBAL_V_DIRICHLET_TYPES,
    GLOBAL_W_DIRICHLET_TYPES, GLOBAL_P_DIRICHLET_TYPES, GLOBAL_S_DIRICHLET_TYPES;

// ---- cross maps between numberings ---------------------------------------------
// INDX_A_TO_B(a) is the number, in numbering B, of a node that carries number
// a in numbering A.  X: geometry nodes, U V W P S: the variables' dofs, EL:
// element-node positions (e-1)*NPEREL + i.  Where several element nodes share
// an index the last in element, then local node order decides.
extern core::Array<int, 1> INDX_U_TO_X, INDX_V_TO_X, INDX_W_TO_X, INDX_P_TO_X;
extern core::Array<int, 1> INDX_U_TO_P, INDX_V_TO_P;
extern core::Array<int, 1> INDX_X_TO_U, INDX_X_TO_V, INDX_X_TO_W, INDX_X_TO_P;
extern core::Array<int, 1> INDX_U_TO_EL, INDX_V_TO_EL, INDX_W_TO_EL, INDX_P_TO_EL;
extern core::Array<int, 1> INDX_EL_TO_X;
// Only with the scalar.
extern core::Array<int, 1> INDX_U_TO_S, INDX_S_TO_X, INDX_S_TO_U, INDX_S_TO_V, INDX_S_TO_W,
    INDX_X_TO_S, INDX_S_TO_EL;

// z of every geometry node of a hexahedral mesh, 1..NUMBER_X (filled by the
// hexahedral geometry; the periodic pairing of hexahedral meshes reads it).
extern core::Array<double, 1> GLOBAL_Z;

// ---- routines -------------------------------------------------------------------------

// Builds everything above, the per-variable maps and counts (BMAP_U..,
// NBNDRY_U.., NUMBER_U..), the element numberings GLOBAL_NUMBER_U.., the
// element lists of module PARAMETERS and SYMMETRY_BC_ACTIVE from the mesh,
// the boundary codes, BMAP_X and the node coordinates; prints the progress
// lines, the periodic pair counts and the numbering report.  Runs once at
// start-up.
void MAKE_VAR_BMAPS();

// Relabels one variable's boundary map (NELEM*NB entries using exactly the
// numbers 1..M) so that the numbers whose ISDIRICHLET mark (indexed by the old
// number) is false come first, 1..H, and the marked ones last, H+1..M, each
// group in order of first appearance.
void RENUMBER_BMAP_FOR_DIRICHLET(core::View1<int> BMAP_I, core::View1<const bool> ISDIRICHLET);

// Owner rule of one boundary dof: of the tag recorded so far (BNDRY_NUM) and
// the tag of a side or face that holds the node (NEW_BNDRY), the one of the
// stronger kind for the variable is kept: a Dirichlet boundary before a
// symmetry boundary, that before any other boundary (Neumann, outlet,
// periodic, none), that before an interior side (tag 0); between two tags of
// one kind the higher tag number.  The rule picks the strongest of all the
// tags offered for a node, whatever the order of elements, sides and visits.
void GET_BOUNDARY_NUMBER(std::string_view VAR_STR, int& BNDRY_NUM, int NEW_BNDRY);

// The kind of a tag in the owner rule for one variable: 3 Dirichlet, 2
// symmetry, 1 any other boundary, 0 an interior side.
int owner_kind(std::string_view VAR_STR, int tag);

// One variable's Dirichlet index sets from its owner records (element, local
// node and owner tag of each boundary dof 1..NBNDRY): the counts, the tag
// table and the static and transient lists (released and created anew), and
// SYMMETRY_BC_ACTIVE for u, v and w.
void BUILD_BOUNDARY_INDEXING_VECTORS(std::string_view VAR_STR, int NBNDRY, int NMH,
                                     core::View1<const int> BMAP_I, int& NUM_STATIC_DIRICHLET,
                                     int& NUM_TRANSIENT_DIRICHLET,
                                     core::View1<const int> GLOBAL_BNDRY_ELEM,
                                     core::View1<const int> GLOBAL_BNDRY_NODE,
                                     core::View1<const int> GLOBAL_BNDRY_NUMS,
                                     core::Array<int, 1>& GLOBAL_DIRICHLET_BOUNDARY_TYPES,
                                     core::Array<int, 1>& STATIC_DIRICHLET_INDICES,
                                     core::Array<int, 1>& TRANSIENT_DIRICHLET_INDICES);

} // namespace mesh
