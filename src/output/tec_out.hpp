// Tecplot output (module TEC_OUT): the binary ("#!TDV102") and text layouts of
// every Tecplot data file, the derived quantities the writers share (lambda-2,
// the planar streamfunction), the resampling of element-node vectors onto
// plotting points, and the writers of the mesh file, the particle point file
// and the flow-field file.
//
// Every file holds a title, the variable names, one zone and, per variable,
// one block of single-precision values over the zone's points; a
// finite-element zone follows with the 1-based corner numbers of its cells.
// All writers run on the command thread.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"

namespace tec_out {

// ---- module state ------------------------------------------------------------------
// Plotting points x GLL nodes of one direction; exists only inside a call of
// the flow-field writer.
extern core::Array<double, 2> TEC_INTERPOLATION;
// Next sequence number of numbered flow-field files, per field number
// 0..(largest NPERT seen); created on the first numbered call, all 1.
extern core::Array<int, 1> FILE_SEQ_NUM_TECP;
// Next sequence number of numbered particle files (1 at program start).
extern int FILE_SEQ_NUM_PTCLS;

// ---- file layout ----------------------------------------------------------------------
// Zone type codes of the binary header.
constexpr int ZONE_ORDERED = 0;
constexpr int ZONE_FEQUADRILATERAL = 3;
constexpr int ZONE_FEBRICK = 5;

// The name of the text variant: a name that ends in ".dat" (or ".DAT") is
// kept, a final ".plt" or ".PLT" becomes ".dat", any other name gets ".dat"
// appended (trailing blanks dropped, cut to 255).  The writers print the
// name they write, and never write it over a restart file.
std::string text_file_name(std::string_view name);

// One value as the text blocks write it: 20 characters, right-aligned,
// 0.dddddddddddd E+xx with twelve significant digits of the single value.
std::string text_field(float value);

// Writes DATA_ARRAY(1..N) to the text file open on FILE_UNIT, 100 values to
// a line, each block starting on a new line; N <= 0 writes nothing.
void WRITE_TEXT_DATA(int FILE_UNIT, core::View1<const float> DATA_ARRAY, int N);

// Fields 1..19 of a binary file: magic, byte-order check, title, names,
// zone header (zone "Data zone", the zone type, N points and, for a
// finite-element zone, E cells), end-of-header marker and the opening of the
// data section (single-precision data, nothing shared).
void write_binary_header(std::FILE* f, std::string_view title,
                         const std::vector<std::string>& names, int zone_type, int npoints,
                         int ncells);
// One variable block: n single values, little-endian.
void write_binary_block(std::FILE* f, core::View1<const float> block, int n);
// The corner numbers of cells 1..ncells, column by column of CONNECTIVITY.
void write_binary_cells(std::FILE* f, const core::Array<int, 2>& CONNECTIVITY, int ncells);

// The title, variables and zone lines of a text file; the variables line
// starts with a blank unless blank_before_variables is false.
void write_text_header(int FILE_UNIT, std::string_view title,
                       const std::vector<std::string>& names, int zone_type, int npoints,
                       int ncells, bool blank_before_variables = true);
// The empty line after the blocks and one line of corner numbers per cell
// (the empty line also ends an ordered zone).
void write_text_cells(int FILE_UNIT, const core::Array<int, 2>* CONNECTIVITY, int ncells);

// The trial before a file is written.  FILENAME (trimmed) is checked to be
// writable without changing anything at the name; when it is not, the two
// warning lines are printed and the name with "ioerr_" before its base name
// is tried once (in the name's folder when it exists, else in the working
// folder).  When that
// fails too, or the name must not be replaced (an input of the run, a
// restart file), an error line is printed and false returned (nothing is to
// be written).
// On success FILENAME holds the name that was created (a name other than
// the one given counts the command as failed).  The warning lines
// start with the given indents (those of the 2D writers by default).  With
// more attempts each failure adds one more "ioerr_" before the base name.
bool probe_open(std::string& FILENAME, std::string_view warning_indent = "  ",
                std::string_view attempt_indent = "           ", int attempts = 2);
// The name an output that cannot be written under `name` falls back to:
// "ioerr_" before its base name, in its own folder when that folder exists,
// else in the working folder.
std::string fallback_name(const std::string& name);
// Closes a Tecplot file after its last write.  When a write failed (a full
// disk, a file size limit) the incomplete file is dropped (an earlier file of
// that name stays) and the line
// "     Error! Error writing file "<name>". No Tecplot data file written." is
// printed; false then.
bool close_written_file(int unit, const std::string& FILENAME);

// The name of a numbered file: "_" and the number, at least four digits,
// inserted before the extension.
std::string numbered_name(std::string_view name, int number);

// Compiles the user function of a flow-field file over "t x y z p rkv sr u v
// w dudx .. dwdz" after substituting the user variables (last first), prints
// the "Parsed function" line and returns the handle.  A syntax error gets
// the parser's report and an "Error!" line, and 0 is returned: no file is
// to be written.
int compile_user_function(std::string_view USRFN_STR);
// After the user function's values have been computed (the note of values
// that are not finite cleared before them): true when every one is a
// finite number, otherwise prints the "Error!" line that names the function
// (no file is to be written) and returns false.
bool user_function_finite();

// ---- derived quantities ------------------------------------------------------------
// The middle eigenvalue of S^2 + Omega^2 of the velocity-gradient tensor
// given as du/dx, du/dy, du/dz, dv/dx, ..., dw/dz; 0.0 (with a console line)
// when the eigenvalue solver fails.  Re-entrant.
double GET_LAMBDA2(double DUDX, double DUDY, double DUDZ, double DVDX, double DVDY, double DVDZ,
                   double DWDX, double DWDY, double DWDZ);

// Streamfunction of a planar (or axisymmetric) two-component velocity field
// given at every element node: element least-squares fits of its defining
// relations, mass-weighted continuity passes on the element boundaries and
// a shift to exactly 0 at the lowest-numbered mesh vertex on the axis
// (axisymmetric runs) or else on a tagged side, in the lowest-numbered
// element holding it.  Needs the derivative operators,
// WE, INV_MG_X and INDX_EL_TO_X of an initialised run.  A failed
// least-squares solve stops the program.
void COMPUTE_STREAMFUNCTION(core::View1<const double> U_EL, core::View1<const double> V_EL,
                            core::View1<double> PSI_EL);

// ---- plotting points ----------------------------------------------------------------
// Builds TEC_INTERPOLATION for the requested plotting points per side
// (below 2: the element's own nodes) and sets NINTERP_PTS (points used) and
// NINTERP_PTS3D (1 in 2D, NINTERP_PTS in 3D).
void build_plotting_grid(int& NINTERP_PTS, int& NINTERP_PTS3D);

// Resamples the element-node vector EL_VEC onto the plotting points of every
// element by the tensor product of TEC_INTERPOLATION; the point (p, q, k) of
// element E goes to (E-1)n^2 m + (p-1) n m + (q-1) m + k.
void TEC_VEC_INTERP(core::View1<const double> EL_VEC, core::View1<float> INTERPOLATED_VEC,
                    int NINTERP_PTS, int NINTERP_PTS3D);

// Replaces VECTOR by its entries FILTERED_INDICES(1..NFILT_IND).
void REALLOC_TEC_POINTER_REAL32(int NFILT_IND, core::Array<float, 1>& VECTOR,
                                core::View1<const int> FILTERED_INDICES);

// The plotting cells of every element (corner numbers before merging) and
// the list of plotting points on element boundaries, for n points per side
// (m = 1 in 2D, n in 3D).
struct PlotCells {
    core::Array<int, 2> NODECONNECTIVITY;   // 2^NDIM x NFEELEM
    int NFEELEM = 0;
    core::Array<int, 1> BNDRY_INTERP_NODES;
    int NBNDRY_INTERP_NODES = 0;
};
void build_plot_cells(int NDIM, int NELEM, int n, int m, PlotCells& cells);

// The merge of plotting points that elements share: INV_FILTERED_INDICES(i)
// is the new number of old point i, FILTERED_INDICES(1..NFILT_IND) the old
// number of each kept point.  A point merges into the first boundary-list
// entry, in list order, that is numbered below it and coincides with it (2D:
// single-precision differences below 1e-9 in x and y; 3D: equal x, y and z,
// boundary points only).  TEC_Z is read only when NDIM is 3.
struct PointMerge {
    core::Array<int, 1> FILTERED_INDICES;
    core::Array<int, 1> INV_FILTERED_INDICES;
    int NFILT_IND = 0;
};
void merge_shared_points(int NDIM, core::View1<const float> TEC_X,
                         core::View1<const float> TEC_Y, core::View1<const float> TEC_Z,
                         const PlotCells& cells, PointMerge& merge);
// The same mapping by comparing every point with the whole boundary list
// (quadratic; for checks).
void merge_shared_points_scan(int NDIM, core::View1<const float> TEC_X,
                              core::View1<const float> TEC_Y, core::View1<const float> TEC_Z,
                              const PlotCells& cells, PointMerge& merge);

// Particle density at every plotting point: a Gaussian bell per particle
// whose width is 0.16667 times the summed distance of the point's three
// nearest other points, divided by the width squared (cubed in 3D).
// GPTCL_X/Y/Z are the particles' physical positions.
void particle_density(int NDIM, core::View1<const float> TEC_X, core::View1<const float> TEC_Y,
                      core::View1<const float> TEC_Z, core::View1<const double> GPTCL_X,
                      core::View1<const double> GPTCL_Y, core::View1<const double> GPTCL_Z,
                      core::View1<float> TEC_PTCL);
// The same with the plain search of the three nearest points (for checks).
void particle_density_scan(int NDIM, core::View1<const float> TEC_X,
                           core::View1<const float> TEC_Y, core::View1<const float> TEC_Z,
                           core::View1<const double> GPTCL_X, core::View1<const double> GPTCL_Y,
                           core::View1<const double> GPTCL_Z, core::View1<float> TEC_PTCL);

// ---- writers -------------------------------------------------------------------------
// The mesh alone: every geometry node and the linear cells of every element,
// binary or (TEXT_OUTPUT) text.  Needs only the start-up structures.
void TEC_MESH(std::string_view FILENAME, bool TEXT_OUTPUT);

// The particle positions and identifiers as one ordered zone.
void TEC_PTCLS(std::string_view FILENAME, bool TEXT_OUTPUT, bool NUMBERED_NAME);

// Most plotting points per element side that the flow-field file takes.
constexpr int MAX_PLOT_POINTS_PER_SIDE = 100;

// The flow-field file: field K (0 or less the base flow, 1..NPERT a
// perturbation field), NINTERP_PTS plotting points per element side (below
// 2: the element nodes; above MAX_PLOT_POINTS_PER_SIDE, or more plotting
// points in all than a 32-bit count holds, refused with an "Error!" line and
// no file), the quantities selected by TECP_VARS (1 velocity,
// 2 pressure, 3 vorticity, 4 gradients, 5 strain rate, 6 lambda-2, 7 the
// user function USRFN_STR, 8 streamfunction).
void TEC_BIN(int K, std::string_view FILENAME, int NINTERP_PTS, bool NUMBERED_NAME,
             bool TEXT_OUTPUT, std::string_view USRFN_STR, const std::array<bool, 8>& TECP_VARS);

// The 3D file of a spectral-element/Fourier run: the newest modal fields and
// the quantities TECP_VARS selects on NPLANES_TEC + 1 planes through the span
// (NPLANES_TEC planes closing a full turn in an axisymmetric run of span
// 2 pi), as one brick zone, binary or (TEXT_OUTPUT) text.  MODE_NUM < 0
// plots every mode, 0 the mean, m mode m alone; KEEP_ZERO_MODE false removes
// the mean; CYLINDRICAL_OUT keeps axial, radial and azimuthal velocity in
// axisymmetric runs.  A plane count below 1, or one whose file would not fit
// a 32-bit count or the machine's memory, is refused with one line and no
// file.  The run is only read.
void TEC_FOURIER(std::string_view FILENAME_IN, int NPLANES_TEC, bool ADD_SEQ_NUM, bool TEXT_OUTPUT,
                 bool CYLINDRICAL_OUT, int MODE_NUM, bool KEEP_ZERO_MODE, std::string_view USRFN_STR,
                 const std::array<bool, 8>& TECP_VARS);
// Next sequence number of numbered SE/Fourier files (1 at program start).
extern int FILE_SEQ_NUM_FOURIER;

// The 3D view of perturbation field MODE_INDEX (lowered to NPERT, written
// back) on the base flow: base flow plus SCALE_FACTOR times the mode on
// NUM_FLOQ_PLANES + 1 planes across one spanwise (azimuthal) wavelength,
// with velocity and vorticity, as one brick zone, binary or (TEXT_OUTPUT)
// text; SEQ_NUMBERING numbers the name per field; CYLINDRICAL_COMPONENTS
// false gives Cartesian velocity in axisymmetric runs.  A field of
// wavenumber 0, or a grid beyond a 32-bit count or the machine's memory, is
// refused with one line and no file.  The run is only read.
void TEC_FLOQ(int& MODE_INDEX, std::string_view FILENAME_IN, int NUM_FLOQ_PLANES, double SCALE_FACTOR,
              bool SEQ_NUMBERING, bool TEXT_OUTPUT, bool CYLINDRICAL_COMPONENTS);
// Next sequence number of numbered perturbation views, per field 0..NPERT;
// created on the first numbered call, all 1; grows with NPERT.
extern core::Array<int, 1> FILE_SEQ_NUM_TEC_FLOQ;

} // namespace tec_out
