// Configuration and mesh input (module MESH): start-up reading of the
// configuration and the mesh, the mesh records and sizes, the boundary
// conditions and the functions of the configuration, and the thread count.
#pragma once

#include <string>
#include <string_view>

#include "core/array.hpp"

namespace mesh {

// ---- mesh records -------------------------------------------------------------

// A fixed list of K integers numbered from 1.
template <int K>
struct IntList {
    int v[K] = {};
    int& operator()(int i) {
#ifdef TARNO_BOUNDS_CHECK
        if (i < 1 || i > K) core::array_bounds_failure(1, i, 1, K);
#endif
        return v[i - 1];
    }
    const int& operator()(int i) const {
#ifdef TARNO_BOUNDS_CHECK
        if (i < 1 || i > K) core::array_bounds_failure(1, i, 1, K);
#endif
        return v[i - 1];
    }
};

// One mesh vertex.
struct MESH_VERTEX {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;  // 0 for a vertex line without z
};

// One mesh element: vertex numbers N(1..4) of a quadrilateral or N(1..8) of a
// hexahedron, boundary tags B(1..4) of its sides or B(1..6) of its faces (0: on
// no boundary), and its region number.  Entries a quadrilateral does not use
// are 0.
struct MESH_ELEMENT {
    IntList<8> N;
    IntList<6> B;
    int REGION = 0;
};

// Vertex and element tables, positions 1..vertex count and 1..NELEM.
extern core::Array<MESH_VERTEX, 1> MSH_NODES;
extern core::Array<MESH_ELEMENT, 1> MSH_ELEMS;

// ---- limits of the input (stated in the README) -----------------------------------

// Largest number of nodes per element side that gvar_n accepts.
constexpr int MAX_NODES_PER_SIDE = 30;
// Largest boundary tag of a mesh file.
constexpr int MAX_BOUNDARY_TAG = 1000;

// ---- sizes ----------------------------------------------------------------------

extern int NDIM;          // 2 quadrilaterals, 3 hexahedra; 0 until the mesh is read
extern int NELEM;         // number of elements
extern int NPEREL;        // nodes per element, N^NDIM
extern int NB;            // boundary nodes per element (local numbers 1..NB)
extern int N_R;           // extent of the third tensor direction: 1 in 2D, N in 3D
extern int NI;            // interior nodes per element, (N-2)^NDIM
extern int NEL_NODES;     // NELEM * NPEREL: length of every element-node vector
extern bool HAS_INNER_NODES;  // NI > 0

// ---- configuration ------------------------------------------------------------

// Name of the mesh file (from the first mesh_file statement or the console).
extern std::string MSH_FILENAME;

// Boundary-condition code per boundary tag 0..NUM_BNDRYS: one decimal digit
// per variable (units p, tens u, hundreds v, thousands w, ten-thousands s),
// each 0 none, 1 Dirichlet, 2 Neumann, 3 outlet, 4 periodic, 5 symmetry.
// Entry 0 (sides on no boundary) stays 0.  Read only through THIS_ID.
extern core::Array<int, 1> BNDRY_ID;
// Boundary functions per boundary 1..NUM_BNDRYS (texts after substitution and
// simplification) and their compiled handles; meaningful while the variable's
// digit is 1 or 2.  Blank texts and handle 0 where no statement set them.
extern core::Array<int, 1> USR_DEF_NUM_U, USR_DEF_NUM_V, USR_DEF_NUM_W, USR_DEF_NUM_P,
    USR_DEF_NUM_S;
extern core::Array<std::string, 1> USR_DEF_FN_U, USR_DEF_FN_V, USR_DEF_FN_W, USR_DEF_FN_P,
    USR_DEF_FN_S;

// Boundary tags whose edges are curved automatically (1..NUM_BOUNDARY_FOR_CURVATURE).
extern core::Array<int, 1> BOUNDARY_FOR_CURVATURE;
// Element and local vertex (1..4) of each kink, 1..NUM_KINKS.
extern core::Array<int, 1> KINK_ELEM, KINK_VERTEX;

// Handles of the compiled user-variable definitions, 1..NUM_USRVARS (kept,
// never evaluated).
extern core::Array<int, 1> USRVAR_NUM;

// Function handles of the field-function statements; 0 until their statement
// is read.  The switches that go with them are run state (INIT_FIELD_FN_GIVEN,
// INIT_SCALAR_FN_GIVEN, LORENZ_ACTIVE, MOVREF_ACTIVE).
extern int INIT_FN_NUM_U, INIT_FN_NUM_V, INIT_FN_NUM_W, INIT_FN_NUM_P;
extern int INIT_SCALAR_FN_NUM;
extern int LORENZ_FN_NUM_X, LORENZ_FN_NUM_Y;
extern int MOVREF_FN_NUM_U, MOVREF_FN_NUM_V, MOVREF_FN_NUM_W;

// Error text that every compilation of the configuration writes (not examined).
extern std::string CFG_ERROR_TEXT;

// ---- start-up ---------------------------------------------------------------------

// Reads the configuration and the mesh and builds every start-up structure.
// Called once by the main program, after the banner.  Every fatal condition
// prints its message and stops the program with status 1.
void GET_CFG_INFO();

// Reads MSH_FILENAME into MSH_NODES and MSH_ELEMS and sets NDIM, NELEM,
// NUM_BNDRYS and MESH_FILE_TYPE.
void READ_MESH_FILE();

// Checks the mesh just read: elements that overlap (taken with straight
// sides: one on the same side of a side or face it shares with another, or
// a point of one inside another) stop start-up, named in pairs, unless an
// element is folded or degenerate (the geometry's check names it); elements
// listed in the other sense of rotation
// (quadrilaterals) or handedness (hexahedra) than their neighbours stop
// start-up, named; elements listed clockwise (left-handed) throughout their
// part of the mesh are re-listed counter-clockwise (right-handed), vertices 2
// and 4 (and 6 and 8) changing places and the tags moving with their sides
// (faces), so that every mapping Jacobian comes out positive; vertices at one
// point under different numbers on sides that no two elements share get a
// warning naming both.
void check_mesh();
// Position in MSH_ELEMS(e).N of vertex j of element e as its mesh line lists
// it: j, unless check_mesh re-listed the element.
int stored_vertex_position(int e, int j);

// Records the parallel run time's default thread count in NUM_THREADS and
// prints it.
void SET_PARALLELISATION_CONSTANTS();

// The parts of GET_CFG_INFO after the mesh is read, one at a time.
// Creates BNDRY_ID, the boundary function tables and the curvature list for
// NUM_BNDRYS boundaries, and clears the per-boundary "condition given" flags.
void create_boundary_tables();
// Runs the statement on the line the reader holds (its keyword not yet read).
void process_cfg_statement();
// End of the configuration: the no-condition notes and the kink tables.
void finish_cfg_statements();
// Element sizes, reference arrays, thread count and the build sequence.
void build_start_up_structures();

// ---- boundary-condition codes ----------------------------------------------------

// Whether the code gives the variable ("p", "u", "v", "w", "s"; "vel" reads
// the u digit) the condition ("dirichlet", "neumann", "outlet", "periodic",
// "symmetry", in lower case or capitals).
bool THIS_ID(std::string_view VAR_STR, std::string_view CONDITION, int ID);

// ---- expressions --------------------------------------------------------------------

// Variable list of every expression of the configuration and of the commands
// that compile user functions.
constexpr std::string_view CFG_VARIABLES = "t x y z p rkv sr";

// Substitutes the user variables 1..upto into text, newest first, each whole
// word becoming its definition in brackets.  Returns false, leaving text
// unchanged, when the result would not fit in an expression text.
bool substitute_user_variables(std::string& text, int upto);
// Replaces text by its simplified form.
void simplify_expression(std::string& text);
// The user-function preparation: all user variables substituted, then the
// text simplified.  Returns false (text unchanged) when it does not fit.
bool prepare_expression(std::string& text);
// Compiles text over CFG_VARIABLES into handle; a text that does not compile
// gets the parser's error box and keeps its handle.
void compile_expression(const std::string& text, int& handle);
// The warning for a text that no longer fits after substitution.
void warn_expression_too_long();

} // namespace mesh
