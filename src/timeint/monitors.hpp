// Monitor point table and monitor files: points whose flow values are written
// to a file of their own every time step.  MONITOR fills the table (file name,
// element and element-local node of the mesh node nearest to the requested
// point), INIT (or, for a point added after INIT, MONITOR itself) resolves each
// point's degrees of freedom and creates its file with a header of column
// titles, the step loops append one line per step
// and MONITOR close or the end of the program close the files.  The count of
// points in use is parameters::NUM_MONITORS.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/array.hpp"

namespace time_int {

constexpr int MAX_MONITORS = 100;

extern std::vector<std::string> MONITOR_FILENAME;   // 1..MAX_MONITORS (entry 0 unused), as typed
extern core::Array<int, 1> MONITOR_ELEM;            // 1..MAX_MONITORS
extern core::Array<int, 1> MONITOR_NODE;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_U;   // degrees of freedom of the node, 0 until set
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_V;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_W;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_P;
extern core::Array<int, 1> MONITOR_GLOBAL_NODE_S;
// Spanwise position of the point in spectral-element/Fourier runs (the
// angle in axisymmetric ones): the third coordinate given to MONITOR on a
// quadrilateral mesh, 0 when none is given; other runs do not read it.
extern core::Array<double, 1> MONITOR_Z;
// Unit of the entry's open file; 0 while the entry has no open file (before
// its first INIT, after MONITOR close, or when its file could not be created).
extern core::Array<int, 1> MONITOR_FILE_UNIT;

// Sets up entry i: limits the element and node to the mesh, takes the node's
// degrees of freedom, prints the location line, closes a file of the entry's
// name that is still open (with the two warning lines) and creates the file
// anew with its header.  A file that cannot be created, whose name is still
// open elsewhere, or for which no unit is free, is reported and the entry
// left without a file.
void OPEN_MONITOR(int i);

// The monitor block of INIT: OPEN_MONITOR for entries 1..NUM_MONITORS in
// order.
void MONITOR_BLOCK();

// File units that monitor files leave free for the rest of the run: the
// command files of MACRO and LOOP, include files, and the files that SAVE,
// LOAD, TECP and the analysis commands open.
constexpr int UNITS_KEPT_FREE = 8;

// Whether one more monitor entry can have its file while every entry that
// has none yet still gets one and UNITS_KEPT_FREE units stay free.
bool MONITOR_UNIT_AVAILABLE();

// Closes the files of entries 1..NUM_MONITORS and sets their units to 0.
void CLOSE_MONITOR_FILES();

// The header line of a monitor file for the current kind of run.
std::string MONITOR_HEADER();

// Appends one data line to entry i's file: every value in a 25-character
// exponent field, then one blank.  An entry without a file is skipped.
void WRITE_MONITOR_LINE(int i, std::span<const double> values);

// Reports and closes the files whose writes failed since their last line
// (a flush of every file, as after Ctrl-C, may be the write that failed).
void CLOSE_FAILED_MONITOR_FILES();

// One line per monitor point 1..NUM_MONITORS with the newest levels, in the
// columns of MONITOR_HEADER: TIME, u, v, w (hexahedral meshes, WVEL and
// Fourier runs), p and, with SCALAR_ACTIVE, s at the point's node, then the
// real u, v, p and the imaginary w of every perturbation field.  p is the
// total pressure (parameters::total_pressure at the node).  In
// spectral-element/Fourier runs the values are those of the flow at the
// node's (x, y) and the spanwise position MONITOR_Z: the sum of the stored
// modes with the phase factors that OPEN_MONITOR made for the point.
void WRITE_STEP_MONITOR_LINES();

} // namespace time_int
