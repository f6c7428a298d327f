// Reconstructed base flow (modules RECONVEL_DATA and RECONVEL): snapshots of
// a time-periodic base flow collected by RECONSTORE and written to a snapshot
// file; RECONLOAD reads such a file and from then on the step loops take the
// base velocity, pressure and scalar from a temporal Fourier series or from
// polynomial or Akima interpolation of the snapshots instead of integrating
// them.  Also the re-interpolation of the history levels of every evolving
// field when SET changes the time step.
//
// Snapshot file (little-endian, no record markers): double RECON_T0; five
// int32 logicals (-1 true, 0 false; the lowest bit counts) for u, v, w, p, s;
// int32 NEL_NODES; int32 N; then one block of NEL_NODES x N doubles per true
// flag, in the order u, v, w, p, s, column (snapshot) after column.  Row
// (e - 1) * NPEREL + j of a block is local node j of element e.
//
// A series being stored and the reconstruction in force are kept apart: a
// series never disturbs what the step loops read, a load is assembled aside
// and takes the place of the earlier one only once it has fully succeeded.
#pragma once

#include <complex>
#include <string>

#include "core/array.hpp"
#include "platform/fft.hpp"

namespace reconvel_data {

using cplx = std::complex<double>;

// The reconstruction in force (read by the step loops while RECON_VEL_ACTIVE
// or RECON_SCALAR_ACTIVE is set).  N = NUM_SNAPSHOTS, M = N/2 + 1.
struct Reconstruction {
    int RECON_METHOD = 0;    // 0 temporal Fourier series, 1 polynomial, 2 Akima
    int NUM_SNAPSHOTS = 0;
    double RECON_T0 = 0.0;   // time of the first snapshot: reconstruction time is TIME - RECON_T0
    bool ISRECON_U = false, ISRECON_V = false, ISRECON_W = false, ISRECON_P = false,
         ISRECON_S = false;
    // Methods 1 and 2: snapshots by degree of freedom of the variable
    // (NUMBER_U .. NUMBER_S rows, N columns).
    core::Array<double, 2> U_RECONVEL, V_RECONVEL, W_RECONVEL, P_RECONVEL, S_RECONVEL;
    // Method 0: coefficient of exp(i RECONVEL_OMEGAS(k) t) in column k, rows
    // by degree of freedom (the real part of the sum is the field).
    core::Array<cplx, 2> U_F_MODES, V_F_MODES, W_F_MODES, P_F_MODES, S_F_MODES;
    core::Array<double, 1> RECONVEL_OMEGAS;  // M angular frequencies (method 0)
    core::Array<double, 1> RECONVEL_TIMES;   // N snapshot times from 0 to tau (methods 1, 2)
};
extern Reconstruction RECON;

// The series being stored.  Idle: RECONVEL_STORE_FIRST_CALL true.
// Collecting: RECON_STORE_COUNT of NUM_SNAPSHOTS columns filled.  A complete
// series whose file could not be written is kept (UNWRITTEN) until a later
// RECONSTORE writes it.
struct StoreSeries {
    bool RECONVEL_STORE_FIRST_CALL = true;
    int RECON_STORE_COUNT = 0;
    int NUM_SNAPSHOTS = 0;
    double RECON_T0 = 0.0;
    bool ISRECON_U = false, ISRECON_V = false, ISRECON_W = false, ISRECON_P = false,
         ISRECON_S = false;
    std::string RECON_FILE_NAME;
    // Element-node layout: NEL_NODES rows, N columns.
    core::Array<double, 2> U_RECONVEL, V_RECONVEL, W_RECONVEL, P_RECONVEL, S_RECONVEL;
    bool UNWRITTEN = false;
};
extern StoreSeries STORE;

// Plan of the temporal transform of the latest Fourier load.
extern fft::DftPlan DFT_DESC_RECON;

} // namespace reconvel_data

namespace reconvel {

using reconvel_data::cplx;

// A fresh plan in DFT_DESC_RECON: NEL_NODES batched in-place transforms of
// length NUM_SNAPSHOTS (>= 1) along the rows of a NEL_NODES x N complex table,
// forward scale 1/N.  False when no plan could be made.
bool RECONVEL_INIT_DFT_DESCRIPTOR(int NUM_SNAPSHOTS, int NEL_NODES);

// Temporal Fourier coefficients of one field from its snapshots
// SNAPSHOTS(NEL_NODES, N), element-node layout, with DFT_DESC_RECON made for
// these sizes: the result has ROWS rows, row i taking the element-node
// position GATHER(i), and N/2 + 1 columns, column k for frequency k - 1;
// columns 2 .. (N + 1)/2 are doubled, so that the real part of the sum over
// the columns returns the snapshots.
core::Array<cplx, 2> TEMPORAL_FOURIER_MODES(const core::Array<double, 2>& SNAPSHOTS,
                                            const core::Array<int, 1>& GATHER, int ROWS);

// RECONSTORE: one snapshot of the newest base-flow level (mode 0 in
// spectral-element/Fourier runs); the NUM-th of a series writes the file.
// NUM and FILENAME count only on the first call of a series.
void RECONVEL_STORE(int NUM, const std::string& FILENAME);

// RECONLOAD: reads the snapshot file, moves TIME to its first snapshot and
// switches the base flow to reconstruction by METHOD (0 Fourier with period
// TAU, 1 polynomial, 2 Akima with the snapshots spanning TAU).
void RECONVEL_LOAD(double TAU, int METHOD, const std::string& FILENAME, bool LOAD_PRESSURE);

// One variable of the reconstruction in force at T_RECON (time from the first
// snapshot) into VEC_INTERP(1..NDOF): from VEC_F_MODES (method 0) or
// VEC_RECONVEL (methods 1 and 2, rows by degree of freedom; NDOF rows for
// Akima).  Any other RECON_METHOD leaves the target untouched.  Re-entrant:
// two threads may reconstruct two variables at once.
void RECON_INTERP(int NDOF, double T_RECON, core::View1<double> VEC_INTERP,
                  const core::Array<double, 2>& VEC_RECONVEL, const core::Array<cplx, 2>& VEC_F_MODES);

// The step loops' entry: variable VAR ('u', 'v', 'w', 'p', 's') of the
// reconstruction at TIME (reconstruction time TIME - RECON_T0) into FIELD,
// when that variable is reconstructed; false (FIELD untouched) otherwise.
bool reconstruct_stored_field(char VAR, double TIME, core::View1<double> FIELD);

// SET dt: the G1 and G2 levels of every evolving field moved from the spacing
// DT_OLD to DT_NEW by the quadratic through G1, G2, G3 (G3 stays); a base
// history of two real levels (BASE_HISTORY_LEVELS, SCALAR_HISTORY_LEVELS)
// by the line through G2 and G3, one of a single real level not at all.
void INTERP_FIELDS_TO_NEW_DT(double DT_OLD, double DT_NEW);

} // namespace reconvel
