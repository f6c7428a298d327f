// Arnoldi stability driver (modules ARNOLDI_VARS and ARNOLDI_STAB): the
// leading eigenmodes of every perturbation field by the implicitly restarted
// Arnoldi iteration, with a block of time steps of the field as the operator.
//
// One call of ARNOLDI performs one reverse-communication step per unfinished
// perturbation field: the field's evolved newest level goes to DNAUPD as the
// operator's output and the next vector DNAUPD asks for goes back into the
// non-Dirichlet entries of that level (and, whole, into the two levels
// before it, which the first steps' pressure condition still reads), so
// that the caller's following block of steps applies the operator to that
// vector alone.  All fields share the one state record
// below; between calls a field's state lives only in its checkpoint file
// "<prefix>fieldNN_arnoldi_restart.dat" (magic "#!TARNA003"), which also lets
// a later run of the same case continue the analysis (a checkpoint of
// another case is named, kept under a numbered name and replaced by a fresh
// start; a damaged one is named and replaced).  A converged field's
// eigenvalues are reported and written to "<prefix>fieldNN_eigenvalues.dat", every
// eigenvector becomes the field's flow state and is written as a restart
// file and a Tecplot file, and the field is marked finished; once every field
// is finished the program ends.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"
#include "stability/arpack.hpp"

namespace arnoldi_stab {

// ---- the state record (one for all fields) ----------------------------------------
extern std::array<char, 1> BMAT;    // "I"
extern std::array<char, 2> WHICH;   // "LM"
extern int LDV;                     // N_ARNOLDI
extern core::Array<int, 1> IPARAM;  // 11 entries
extern core::Array<int, 1> IPNTR;   // 14 entries
extern int IDO, N_ARNOLDI, LWORKL, INFO, IERR, ISHFTS, MAXITR, MODE, NCONV;
extern core::Array<double, 2> D;    // (NEV + 1) x 3: real parts, imaginary parts, unused
extern core::Array<double, 1> WORKEV, WORKL;
extern double TOL, SIGMAR, SIGMAI;
extern core::Array<arpack::logical, 1> SELECT;
extern arpack::logical EXTRACTION_DONE, RVEC;
extern core::Array<double, 1> RESID, WORKD;
extern core::Array<double, 2> V;    // N_ARNOLDI x NCV
// Only while the converged modes are handed to the transient-growth solver.
extern core::Array<std::complex<double>, 2> V_Z;
extern core::Array<std::complex<double>, 1> D_Z;

// ---- the Arnoldi vector ---------------------------------------------------------------
// Non-Dirichlet degrees of freedom of each variable's numbering, ascending:
// the free boundary ones, then every interior one.
extern core::Array<int, 1> INDX_HOMOG_IN_U, INDX_HOMOG_IN_V, INDX_HOMOG_IN_W, INDX_HOMOG_IN_S;
// Positions in the Arnoldi vector, entry for entry with the lists above: one
// run of positions per part, in the order u real, v real, w imaginary,
// s real, then (WVEL_ACTIVE) u imaginary, v imaginary, w real, s imaginary.
extern core::Array<int, 1> INDX_ARNOLDI_U_REAL, INDX_ARNOLDI_V_REAL, INDX_ARNOLDI_W_IMAG,
    INDX_ARNOLDI_S_REAL, INDX_ARNOLDI_U_IMAG, INDX_ARNOLDI_V_IMAG, INDX_ARNOLDI_W_REAL,
    INDX_ARNOLDI_S_IMAG;
extern int NHOMOG_UR, NHOMOG_UI, NHOMOG_VR, NHOMOG_VI, NHOMOG_WR, NHOMOG_WI, NHOMOG_SR, NHOMOG_SI;

// Counts the parts and rebuilds the twelve maps from the current numbering,
// WVEL_ACTIVE and SCALAR_ACTIVE.
void BUILD_ARNOLDI_MAPS();
// Column K of the newest perturbation level into an Arnoldi vector X (the
// positions of the maps), and an Arnoldi vector into column K; Dirichlet
// entries, older levels and other columns are not touched.
void FIELD_TO_ARNOLDI(int K, double* X);
void ARNOLDI_TO_FIELD(const double* X, int K);

// ---- the driver ---------------------------------------------------------------------
// One reverse-communication step for every unfinished perturbation field.
// FIRSTCALL (the run's ISFIRSTCALL) true starts every unfinished field afresh
// from its newest level, or resumes it from its checkpoint file when that
// records the field's present case (CURRENT_CASE; otherwise one "Warning:"
// line says what differs, and a file of another case is first kept under a
// numbered name, KEEP_ARNOLDI), and is then cleared.  After every step that
// ends a cycle of the iteration one line reports the converged count against
// the wanted one and the largest relative residual estimate against the
// tolerance.  Ends the program with status 0 when every field is finished, and
// with status 1 on an error of the iteration or of a checkpoint file.  A
// call with another NEV or NCV than the fields were set up with is refused
// with one "Error:" line and changes nothing.  NEV is the caller's: a raise
// by the extraction of one field stays with that field's report.
void ARNOLDI(int TOL_EXPONENT, int NEV, int NCV, std::string_view PREFIX, bool& FIRSTCALL);
// The same, returning true instead of ending the program when every field is
// finished (the closing lines not printed).
bool ARNOLDI_STEP(int TOL_EXPONENT, int NEV, int NCV, std::string_view PREFIX, bool& FIRSTCALL);
// Whether a call with these sizes would be refused: the "Error:" line, or
// empty when the call may run.
std::string SIZE_REFUSAL(int NEV, int NCV, bool FIRSTCALL);

// The prefix of field K's files: PREFIX without trailing blanks, "field",
// K with at least two digits, "_".
std::string FIELD_PREFIX(std::string_view PREFIX, int K);

// ---- the case of an iteration ------------------------------------------------------------
// What the caller knows of the operator: how it is applied and the base flow
// it linearises about.  The commands set it before their calls.
struct OperatorCase {
    int KIND = 0;    // 0 steps run by the user between ARNOLDI commands, 1 forward steps
                     // (LSA, SVD), 2 forward then adjoint steps (TG)
    int NSTEPS = 0;  // steps per application; 0 when the user runs them
    bool BASE_FIXED = false;          // frozen or reconstructed base flow
    std::uint64_t BASE_CHECKSUM = 0;  // of that base flow (0 when it evolves)
};
extern OperatorCase OPERATOR_CASE;

// Everything that defines one field's operator and iteration, as recorded in
// its checkpoint file together with whether the iteration has converged.
struct CaseIdentity {
    int KIND = 0, FIELD = 0, FLAGS = 0, NSTEPS = 0, ORDER_VELOCITY = 0, ORDER_SCALAR = 0;
    int NEV = 0, NCV = 0, NELEM = 0, N = 0, N_ARNOLDI = 0;
    bool FINISHED = false;
    double WAVENUMBER = 0.0, RKV = 0.0, DT = 0.0, TOL = 0.0, SCALAR_DIFF = 0.0;
    double ROTATE_OMEGA = 0.0, ROTATE_X0 = 0.0, ROTATE_Y0 = 0.0;
    std::uint64_t BASE_CHECKSUM = 0;
};
// Bits of CaseIdentity::FLAGS.
enum CaseFlag : int {
    CASE_WVEL = 1, CASE_SCALAR = 2, CASE_AXISYMMETRIC = 4, CASE_FREEZE = 8, CASE_RECON_VEL = 16,
    CASE_RECON_SCALAR = 32, CASE_ROTATE = 64
};
// The identity of field K's iteration in the present run, with the sizes and
// tolerance of this call, OPERATOR_CASE and the vector length N_ARNOLDI.
CaseIdentity CURRENT_CASE(int K, int NEV, int NCV, double TOL);
// What differs between a stored identity and the present one ("RKV 10
// there, 20 here", several joined by ", "); empty when the case matches.
// A step count or operator kind of 0 (steps run by the user) on either side
// is not compared; FINISHED is not compared.
std::string CASE_DIFFERENCES(const CaseIdentity& STORED, const CaseIdentity& HERE);
// The identity saved with the state: the present field's.
extern CaseIdentity CASE;

// ---- the checkpoint file ------------------------------------------------------------
// Byte length of a checkpoint for vector length N and the sizes NEV, NCV:
// 711 + 24 NEV + 76 NCV + 24 NCV^2 + 32 N + 8 N NCV (of which the identity
// block takes CASE_BYTES and the closing checksum 8).
long long CHECKPOINT_BYTES(long long N, long long NEV, long long NCV);
constexpr int CASE_BYTES = 120;
// The checksum that closes a checkpoint, of the COUNT bytes before it.
std::uint64_t CHECKPOINT_CHECKSUM(const void* BYTES, std::size_t COUNT);
// Writes the identity CASE (FINISHED when IDO is 99), the whole state
// (record and the iteration's six records) and their checksum to
// FIELD_PREFIX (blanks around it ignored) + "arnoldi_restart.dat",
// announcing a file that did not exist.  A regular file is replaced only
// once complete; a device or pipe is written in place.  When the file cannot
// give the state back (it could not be created or written: its "Error!"
// lines are printed and the previous file stays; or it is a device or pipe)
// the state is also kept in memory under the file's name, and the loads take
// it from there until a save to a regular file succeeds.
void SAVE_ARNOLDI(std::string_view FIELD_PREFIX);
// OtherCase: an intact checkpoint that is not resumed here because it
// records another case or a format that records none (version 001, or a
// version this program does not know); it is worth keeping.  Refused: a
// file that is damaged, incomplete or no Arnoldi checkpoint at all.
enum class LoadResult { Missing, Loaded, Refused, OpenFailed, OtherCase };
// Replaces the whole state by the file's when the file exists, is a current
// Arnoldi checkpoint ("#!TARNA003", whose checksum must match, or
// "#!TARNA002", written before checkpoints carried one, whose stored numbers
// must all be finite), records the case
// EXPECTED (see CASE_DIFFERENCES) and fits the arrays as set up (its length,
// N, LDV, LWORKL and every stored position); with ANNOUNCE prints the
// progress line (RESUMING: the stored vector is to go out again).  A refused
// file changes nothing and prints nothing: WHY tells what is wrong with it
// ("is of another case (RKV 10 there, 20 here)", ...).  A file that cannot
// be read after its identity matched ends the program (status 1).  A state
// kept in memory by SAVE_ARNOLDI is taken instead of the file, under the
// same checks; one that fails them is dropped (with a warning line) for the
// file.
LoadResult LOAD_ARNOLDI(std::string_view FIELD_PREFIX, const CaseIdentity& EXPECTED, std::string& WHY,
                        bool ANNOUNCE = true, bool RESUMING = false);
// The progress line of a loaded state: "     Arnoldi iteration C: R
// operator applications remaining. [Restart file "NAME"]"
// ("1 operator application"), or "... C: converged. [...]" for IDO 99.  C
// counts the cycles of the update loop from 1; R counts the operator
// applications (blocks of steps) still to run before cycle C ends, with the
// one whose vector goes out again when RERUN (a resumed state's first call).
// A state taken from memory (FROM_MEMORY) ends in "[State kept in memory
// for restart file "NAME"]" instead.
std::string PROGRESS_LINE(const std::string& NAME, bool RERUN = false, bool FROM_MEMORY = false);
// What becomes of a file at the checkpoint's name of FIELD_PREFIX that was
// refused as no state of this iteration: "the file will be overwritten at
// the next checkpoint", or, for a file that no checkpoint ever replaces (a
// restart file of another kind, an input of the run), that the checkpoint
// will not be written there.
std::string REFUSED_FILE_FATE(std::string_view FIELD_PREFIX);
// Moves the checkpoint of FIELD_PREFIX aside to the first free name
// "<FIELD_PREFIX>arnoldi_restart_NNNN.dat" (never replacing a file) and
// returns that name.  A file that cannot be moved ends the program after its
// lines (status 1): the next checkpoint would replace it.
std::string KEEP_ARNOLDI(std::string_view FIELD_PREFIX);

// ---- status reports of the iteration ----------------------------------------------------
// The lines that report a status of DNAUPD / ZNAUPD (IPARAM5: its fifth
// parameter), framing line included, and of DNEUPD / ZNEUPD; none for 0.
std::vector<std::string> DNAUPD_REPORT_LINES(int INFO, int IPARAM5);
std::vector<std::string> ZNAUPD_REPORT_LINES(int INFO, int IPARAM5);
std::vector<std::string> DNEUPD_REPORT_LINES(int IERR);
std::vector<std::string> ZNEUPD_REPORT_LINES(int IERR);
// Print those lines; the iteration reports then end the program (status 1)
// for any non-zero status.
void ERRORREPORT_DNAUPD(int INFO, int IPARAM5);
void ERRORREPORT_ZNAUPD(int INFO, int IPARAM5);
void ERRORREPORT_DNEUPD(int IERR);
void ERRORREPORT_ZNEUPD(int IERR);

// ---- converged fields -----------------------------------------------------------------
// The line of one value in the eigenvalue file: J right-aligned in 25
// characters, then the real part, the imaginary part and the modulus in the
// 25-character general form with 17 significant digits.
std::string EIGENVALUE_FILE_LINE(int J, double RE, double IM);
// Under SVD_MODE the converged modes go here instead of into files: field K,
// NCONV modes of length N as complex columns and their eigenvalues.  The
// transient-growth solver COMPUTE_SVD (stability/transient_growth.hpp) unless
// replaced; null drops the modes.
using ModesHandoff = void (*)(int K, int NCONV, int N, const std::string& FIELD_PREFIX,
                              core::Array<std::complex<double>, 2>& MODES,
                              core::Array<std::complex<double>, 1>& VALUES);
extern ModesHandoff MODES_HANDOFF;

} // namespace arnoldi_stab
