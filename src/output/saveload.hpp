// Restart files (module SAVELOAD): the tagged restart file "#!TARNO002" of the
// base flow or of one perturbation field, its writer SAVE_NEW and its reader
// LOAD_NEW, and the reinterpolation of element-node fields between element
// orders that the reader applies when a file was written at another order.
//
// Layout of the tagged file (little-endian, no record markers):
//   10 characters "#!TARNO" and three version digits ("002"),
//   int32 NUM_FIELDS, then NUM_FIELDS records, each led by int32 FIELD_ID:
//   parameter record (FIELD_ID 0): int32 WHICHPARAM, then a double (0 time,
//     1 time step, 2 RKV) or an int32 (3 elements, 4 nodes per element side,
//     5 Fourier planes);
//   data record (FIELD_ID 1): int32 WHICHVAR (0 u, 1 v, 2 w, 3 p, 4 s, 5-7 the
//     x, y, z node coordinates), VARTYPE (0 real, 1 real values that are the
//     imaginary part of a complex quantity, 2 complex), VARTIME (history level
//     3 newest, 2, 1), VARPLANE (Fourier mode + 1, else 1), VARARRAYLENGTH L,
//     then L doubles or L complex pairs (real part first), value
//     (e-1)*NPEREL + j belonging to local node j of element e;
//   the count of real history levels (a data record of level VARTIME 0,
//     which names no stored level, so that readers before it pass over
//     it): WHICHVAR 0 (the velocity) or 4 (the scalar), VARTYPE 0, VARPLANE
//     the count (1 or 2), L zeros; written for the base flow only when its
//     history is short: a file without it holds a whole history;
//   the mark of an axisymmetric run (a data record of level VARTIME 0 too):
//     WHICHVAR 1, VARTYPE 0, VARPLANE 2, L zeros; a file without it is of a
//     planar run (or of a version before the mark).
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "core/array.hpp"

namespace saveload {

using cplx = std::complex<double>;

// ---- the flow histories the restart files read and write ----------------------
// Variable index 0..4 is WHICHVAR (u, v, w, p, s); level index 0..3 is the
// history level (_G0.._G3).  The pressure has one level, held at index 3.
// Every entry names the module array itself (the step loops exchange the
// storage of the levels, never the array objects), or is null where that
// array does not exist in this build.
struct FLOW_ARRAY_SET {
    core::Array<double, 1>* BASE[5][4] = {};        // U_G0.., P_G
    core::Array<double, 2>* PERT[5][4] = {};        // UP_G0.., PP_G (dof, field)
    core::Array<double, 2>* PERT_IMAG[5][4] = {};   // UP_IMAG_G0.., PP_IMAG_G
    core::Array<cplx, 2>* FOURIER[5][4] = {};       // UF_G0.., PF_G (dof, mode + 1)
};
// The run's arrays.  Set up on first use from the modules that own them.
FLOW_ARRAY_SET& FLOW_ARRAYS();

// The level (VARTIME) of the records of the real history levels (see the
// layout above).
constexpr int LEVEL_COUNT_VARTIME = 0;
// A record of no level of the second velocity component (WHICHVAR 1, real)
// marks the file of an axisymmetric run: its mode field holds
// AXISYMMETRIC_MARK.  Files of other runs hold no such record, and readers
// of earlier versions pass over it as over the level counts.
constexpr int COORDINATE_SYSTEM_WHICHVAR = 1;
constexpr int AXISYMMETRIC_MARK = 2;

// The real history levels of the base velocity and scalar in the file the
// last base-flow load took (3: every stored level holds the flow's history,
// as in a file of the legacy layout or one saved without the count).
struct HISTORY_LEVELS {
    int VELOCITY = 3, SCALAR = 3;
};
extern HISTORY_LEVELS LOADED_HISTORY_LEVELS;

// ---- persistent state ------------------------------------------------------------
// Next number of a numbered restart file per field: index 0 the base flow, k
// perturbation field k.  Created at the first numbered save with the bounds
// 0..NPERT and every entry 1; grows (new entries 1) when a higher field is
// saved later.  Shared with the legacy writer.
extern core::Array<int, 1> FILE_SEQ_NUM_SAVE;

// ---- writer ------------------------------------------------------------------------
// Writes the tagged restart file of the base flow (FLOQ_MODE 0) or of
// perturbation field FLOQ_MODE (limited to 0..NPERT), named FILENAME (blanks
// around it ignored; with SEQ_FLAG "_nnnn" goes before its extension), with
// the node coordinates when COORD_FLAG is set.  The file is written under a
// temporary name in the same folder and renamed over FILENAME only when every
// write has succeeded; a failure prints its line and leaves any earlier file
// of that name as it was.  Prints the writer's lines and progress reports.
void SAVE_NEW(const std::string& FILENAME, bool SEQ_FLAG, int FLOQ_MODE, bool COORD_FLAG);

// ---- reader ------------------------------------------------------------------------
// Status values of LOAD_NEW besides 0 (also 0: refusals before the file is
// read, a missing file, a file without records):
//   -1 not a tagged restart file, -2 negative record count, -3 record kind,
//   -4 parameter identifier, -5 element count differs from the mesh,
//   -6 value type, -7 variable code,
//   -8 malformed file (ends early, version not a number, a record level or
//      plane below 1, missing mesh parameters, records shorter than the stored
//      mesh, a file that changed between the two passes),
//   -9 the run's histories cannot take the data (wrong shapes),
//   -10 interpolation onto the current mesh asked for, but the file holds
//      no node coordinates.
// The file does not start with the tagged magic: the LOAD command reads it
// as a legacy restart file; no other refusal goes to the legacy reader.
constexpr int STATUS_NOT_TAGGED = -1;
constexpr int STATUS_MALFORMED = -8;
constexpr int STATUS_TARGETS = -9;
constexpr int STATUS_NO_COORDINATES = -10;

// Reads the tagged restart file FILENAME into the base flow (FLOQ_MODE_IN 0),
// perturbation field k or, in a spectral-element/Fourier run, Fourier mode k,
// every value multiplied by SCALE, replacing the target values (REPLACE) or
// adding to them.  The whole file is checked before anything changes: a
// refused file leaves TIME, DT, RKV, every field and every mark as they were.
// A base-flow load also sets TIME, DT and RKV from the file.  COORD: every
// record is interpolated onto the current mesh from the node coordinates in
// the file (which may hold another number of elements); a file without them,
// or whose mesh has a collapsed element, is refused.  Returns true when the
// data were loaded (STATUS is then 0).
bool LOAD_NEW(const std::string& FILENAME, int FLOQ_MODE_IN, double SCALE, bool REPLACE, bool COORD,
              int& STATUS);

// ---- legacy restart file ------------------------------------------------------------
// The older untagged layout (little-endian, no markers, no magic):
//   header, 40 bytes: int32 MESH_FILE_TYPE, NELEM, N, NPLANES (0 unless the
//   file holds Fourier modes); doubles TIME, DT, RKV;
//   Fourier runs on quadrilateral meshes: ten complex records of NEL_NODES
//   rows by NPLANES columns (column by column; modes above NPLANES/2 are 0):
//   u3, v3, w3, p, u2, v2, w2, u1, v1, w1;
//   every other run: real element-node records of NEL_NODES values,
//   [x, y, [z]] (with coordinates), u3, v3, [w3], p, u2, v2, [w2], u1, v1,
//   [w1], the w records on hexahedral meshes, with WVEL or for a
//   perturbation field; a perturbation field saved with WVEL adds the
//   complementary parts u3, v3, w3, u2, v2, w2, u1, v1, w1 (imaginary u and v,
//   real w).  Record entry (e-1)*NPEREL + j belongs to local node j of
//   element e.
// The file does not say which records it holds: the reader expects them
// from the coordinate option, NDIM, WVEL_ACTIVE and the field number.

// Writes the legacy restart file of the base flow (FLOQ_MODE 0) or of
// perturbation field FLOQ_MODE (lowered to NPERT), or of the Fourier modes,
// with the node coordinates when COORD_FLAG is set (not in Fourier runs).
// Naming, numbering and the atomic replacement as SAVE_NEW.
void SAVE_FIELD(const std::string& FILENAME, bool SEQ_FLAG, int FLOQ_MODE, bool COORD_FLAG);

// Reads a legacy restart file into the base flow (FLOQ_MODE 0), perturbation
// field FLOQ_MODE (lowered to NPERT) or the Fourier modes.  A file of
// another element order on the same mesh is interpolated to the current one.
// Every check, and every read, comes before anything changes: a refused load
// leaves TIME, DT, RKV and every field as they were.  A base-flow load sets
// TIME, DT and RKV from the file.  COORD: the file starts with the node
// coordinates of the mesh it was written on (of any number of elements), and
// the fields are interpolated onto the current mesh; a stored mesh with a
// collapsed element is refused.  Returns true when the data were loaded.
// ANNOUNCED: the load has been announced already (by the tagged reader,
// which handed the file on), so its first line is not printed again.
bool LOAD_FIELD(const std::string& FILENAME, int FLOQ_MODE, bool COORD, bool ANNOUNCED = false);

// ---- reinterpolation -----------------------------------------------------------------
// Carries OLD_VECT, an element-node field at OLD_N nodes per element side
// (entry (e-1)*OLD_N^NUM_DIMS + local node), to NEW_N nodes per side on the
// same NUM_ELEMS elements: in every element the tensor-product polynomial
// through the old Gauss-Lobatto-Legendre points is evaluated at NEW_XI, one
// direction after the other.  Writes NEW_VECT entries 1..NUM_ELEMS*NEW_NPERELEM
// (at (e-1)*NEW_NPERELEM + NEW_ELEM_NUM_MAP(p, q, r)) and nothing else.
// Expects NUM_DIMS 2 or 3, OLD_N and NEW_N at least 2 and vectors long enough.
void REINTERPOLATE_EL_VECT(core::View1<const double> OLD_VECT, core::View1<double> NEW_VECT,
                           const core::Array<int, 3>& NEW_ELEM_NUM_MAP,
                           core::View1<const double> NEW_XI, int NUM_ELEMS, int NUM_DIMS, int OLD_N,
                           int NEW_N, int NEW_NPERELEM);

// ---- text files for other tools ------------------------------------------------------
// Writes the base flow (FIELD 0, also any positive FIELD without perturbation
// fields) or perturbation field min(FIELD, NPERT) at every element node as
// the text file NAME with "_semtex_ascii" before its extension: per element,
// per q and then p (layer r = 1 on hexahedra), one line of u, v, w and p in
// G25.17 fields (base-flow w 0 without WVEL; of a perturbation the real u,
// v, p and the imaginary w).  A negative field gives an empty file.  The base
// flow of a spectral-element/Fourier run (held as modes only) is refused
// with one line and no file; a file that cannot be created or written is
// reported in one "Error!" line.
void SAVE_SEMTEX_ASCII(const std::string& NAME, int FIELD);

// Writes NAME (trailing blanks dropped): a title line of "n", "x", "y" (and
// "z" on hexahedral meshes) right-aligned in 25 characters, then per
// geometry node its number right-aligned in 25 characters and its
// coordinates in G25.17 fields, and reports the file on the console.  A
// file that cannot be created or written is reported in one "Error!" line.
void WRITE_MESH_POINTS(const std::string& NAME);

// ---- reinterpolation onto another mesh ------------------------------------------------
// The stored mesh (known by the coordinates of its element nodes, its
// element count and its nodes per side) rebuilt, and every node of the
// target mesh located in it once: the found element (0 outside the stored
// mesh) and the parametric coordinates there.  Every field of one load is
// then carried over with the same locations.
struct PHYS_REINTERP_PLAN {
    int NUM_DIMS = 2;
    int OLD_N = 0;
    long OLD_NPERELEM = 0;
    core::Array<int, 3> OLD_ELEM_NUM_MAP;
    core::Array<double, 1> OLD_XI;
    std::vector<int> ELEM;      // per target element node
    std::vector<double> PARA;   // NUM_DIMS per target element node
    long WARNINGS = 0;          // divergence warnings of the point search
};

// Builds the plan for carrying fields from the old mesh (OLD_X, OLD_Y,
// OLD_Z: element-node coordinates of OLD_NUM_ELEMS elements at OLD_N nodes
// per side) onto the element nodes NEW_X, NEW_Y, NEW_Z of NEW_NUM_ELEMS
// elements of NEW_NPERELEM nodes.  NUM_DIMS must be the run's NDIM; z is
// read only in 3D.  False, with nothing located, when the old mesh cannot be
// used: no elements, fewer than 2 or more than MAX_NODES_PER_SIDE nodes per
// side, coordinate vectors too short, a coordinate that is not finite, or a
// mapping Jacobian that is zero or not finite at some node.
bool MAKE_PHYS_REINTERP_PLAN(PHYS_REINTERP_PLAN& PLAN, int NUM_DIMS, core::View1<const double> OLD_X,
                             core::View1<const double> OLD_Y, core::View1<const double> OLD_Z,
                             core::View1<const double> NEW_X, core::View1<const double> NEW_Y,
                             core::View1<const double> NEW_Z, int OLD_NUM_ELEMS, int NEW_NUM_ELEMS, int OLD_N,
                             int NEW_NPERELEM);

// Carries one old element-node vector onto the target nodes of the plan:
// prints "       Reinterpolating 2D (3D) data onto new physical mesh...",
// and the search's divergence warnings as locating the nodes gave them,
// then sets every target entry to the old element's interpolant at the
// node's parametric coordinates, or to 0 where no element was found.
void APPLY_PHYS_REINTERP(const PHYS_REINTERP_PLAN& PLAN, core::View1<const double> OLD_VECT,
                         core::View1<double> NEW_VECT);

// One vector carried over by a plan of its own (MAKE_PHYS_REINTERP_PLAN,
// then APPLY_PHYS_REINTERP).  An old mesh the plan refuses gives the line
// and zeros.
void REINTERP_PHYS_VECT(int NUM_DIMS, core::View1<const double> OLD_X, core::View1<const double> OLD_Y,
                        core::View1<const double> OLD_Z, core::View1<const double> NEW_X,
                        core::View1<const double> NEW_Y, core::View1<const double> NEW_Z,
                        core::View1<const double> OLD_VECT, core::View1<double> NEW_VECT, int OLD_NUM_ELEMS,
                        int NEW_NUM_ELEMS, int OLD_N, int NEW_NPERELEM);

// ---- matrix images -------------------------------------------------------------------
// The images of VISMAT: a disabled feature, nothing is done.
void MATRIX_VISUALISATION();

// Writes the matrix (NROWS x NCOLS, column-major with leading dimension LDA)
// as the plain grey map NAME (trailing blanks dropped) + ".pgm", replacing a
// file of that name: "P2", the column and row counts, 255, then per matrix
// row its levels in fields of 12 characters, six to a line.  The level of an
// entry a is int(200 (ln(|a| + 1e-11) - LMIN) / (LMAX - LMIN)) + 55, with LMAX
// the largest ln|a| and LMIN the smallest ln(|a| + 1e-11) of the matrix,
// 0 when 55 or less and 255 when above 255; every level is 0 when the span is
// not positive.  A file that cannot be opened is named in an "Error!" line.
void MATRIX_VISUALISATION_FULL_C(const std::string& NAME, const cplx* A, long NROWS, long NCOLS, long LDA);
void MATRIX_VISUALISATION_FULL_C(const std::string& NAME, const core::Array<cplx, 2>& A);
void MATRIX_VISUALISATION_FULL_R(const std::string& NAME, const core::Array<double, 2>& A);

} // namespace saveload
