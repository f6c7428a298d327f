// The step loops and the step helpers (module TI_STEP): the entries of the
// 2D (planar and axisymmetric) and 3D step loops and of one perturbation
// field's step, the history rotation and the extrapolation of estimates that
// the time scheme (ti_step_scheme.*, which also holds the history sums and
// the history counts) runs, the largest changes and the progress line of a
// step, and the scans, the guard and the case's scales that the step driver
// calls (ti_step_guard.cpp, ti_step_scale.cpp).
#pragma once

#include <complex>
#include <initializer_list>
#include <span>
#include <string>

#include "core/array.hpp"

namespace ti_step {

// ---- wall clock -----------------------------------------------------------------
// Seconds of elapsed real time.  The step loop reads it on entry and at every
// step to pace its progress lines; tests may replace it.
using WallClock = double (*)();
extern WallClock WALL_CLOCK;

// Called, when set, by the base-velocity task right before its viscous
// substep, with the pass number of the step and the estimate of u (a probe
// for tests; unset in runs).
using ViscousProbe = void (*)(int IPASS, const core::Array<double, 1>& U_G3EST);
extern ViscousProbe BEFORE_VISCOUS_SUBSTEP;

// ---- one step of a perturbation field -------------------------------------------------
// Advances perturbation field FIELD_NUM (column FIELD_NUM of the perturbation
// arrays, wavenumber WAVENUMBER = FLOQ_MODES(FIELD_NUM)) by one step of the
// linearised equations about the base flow U_G3, V_G3 (W_G3, S_G3) of the
// new level, or of their adjoint when FORWARD is false, at the velocity and
// scalar orders ORDER_VEL and ORDER_S of the step (the time scheme's,
// SchemeOrders::PERT_VELOCITY and PERT_SCALAR).  The
// caller has advanced TIME and rotated the perturbation histories; the
// newest level and the pressure of the field land in column FIELD_NUM of
// the _G3 arrays and of PP_G.  Writes nothing else that is shared except the
// stage times (TIME_ADVECTION, TIME_PRESSURE, TIME_DIFFUSION, atomically,
// weighted by one over the team size inside a team), so the fields of a step
// run as concurrent tasks.  Work storage belongs to the calling thread and
// is kept from step to step.  Fields of runs with a third base-velocity
// component (WVEL) keep their newest completed level.
void DO_TIME_STEP_FLOQ(int FIELD_NUM, double WAVENUMBER, bool FORWARD, core::View1<const double> U_G3,
                       core::View1<const double> V_G3, core::View1<const double> W_G3,
                       core::View1<const double> S_G3, int ORDER_VEL = 3, int ORDER_S = 3);

// The radial and azimuthal viscous solves of one set of parts of an
// axisymmetric perturbation field k: v - i w and v + i w (of the set's
// provisional VI, WI, with w_sign WI the w of a field whose v is real)
// decouple the viscous terms; SOLVE_V solves the first into V3 and SOLVE_W
// the second into W3 (each with the fixed entries the column holds), and
// V3, W3 then receive the set's own v and w.  A, B: work vectors of the v
// and w lengths.  The solves are those of the step, at its velocity order
// ORDER (handed on to them); tests pass others.
using PartSolve = void (*)(int FIELD_INDEX, int ORDER, core::View1<const double> RHS, core::View1<double> RESULT);
void COUPLED_RADIAL_AZIMUTHAL_SOLVE(int k, core::View1<const double> VI, core::View1<const double> WI,
                                    core::View1<double> V3, core::View1<double> W3, double w_sign,
                                    core::View1<double> A, core::View1<double> B, int ORDER, PartSolve SOLVE_V,
                                    PartSolve SOLVE_W);

// ---- the 2D step loop --------------------------------------------------------------
// Takes NSTEPS steps (none when NSTEPS < 1) of a planar or axisymmetric run
// through the step driver (DRIVE_STEPS, which owns everything after the
// step: checks, progress line, stopping test, monitor lines); TIME moves by
// DT per step, back when FORWARD is false.  Per step: the time, the rotation
// of the histories and the estimates of the new level with the boundary
// values of the new time, the element gradients of the estimate, one to
// ITERATE_MAX passes of the task loop (base scalar, base velocity and one
// task per unfinished perturbation field, whose histories rotate with the
// base flow's).  Clears ORDER_RAMP_UP on every return.
void TIME_STEP_2D(int NSTEPS, bool FORWARD);

// ---- the 3D step loop --------------------------------------------------------------
// Takes NSTEPS steps (none when NSTEPS < 1) of a run on a hexahedral mesh
// through the step driver, always forward in time.  Each step advances TIME
// by DT and then either copies the newest levels into the previous ones
// (FREEZE_BASE), takes the reconstructed base flow (RECON_VEL_ACTIVE; the
// levels rotate, a scalar that is not reconstructed is carried by it), or
// integrates: frame acceleration, rotation and extrapolation of u, v, w, the
// scalar substep, the explicit acceleration and history sums, the pressure
// substep, the velocity Dirichlet values of the new time, the viscous solves
// and the symmetry correction.
void TIME_STEP_3D(int NSTEPS);

// Called, when set, by an integrated 3D step right after the history sums
// (before the pressure substep) with the intermediate velocity; U_G3, V_G3,
// W_G3 then hold the estimate of the new level and ADV_U_RHS.. the explicit
// acceleration (a probe for tests; unset in runs).
using IntermediateProbe = void (*)(const core::Array<double, 1>& U_GI, const core::Array<double, 1>& V_GI,
                                   const core::Array<double, 1>& W_GI);
extern IntermediateProbe AFTER_HISTORY_SUMS_3D;

// ---- shared pieces of the step loops ---------------------------------------------------
// X(i) := the value of its boundary's compiled function at the current TIME
// and the node's coordinates (z in 3D runs, else 0; p = sr = 0, rkv = RKV)
// for every dof i = INDICES(1..COUNT), in order; the function of dof i is
// HANDLES(TYPES(i)), its geometry node TO_X(i).  Error texts are not read.
void SET_TRANSIENT_DIRICHLET(core::View1<double> X, int COUNT, const core::Array<int, 1>& INDICES,
                             const core::Array<int, 1>& TYPES, const core::Array<int, 1>& HANDLES,
                             const core::Array<int, 1>& TO_X);

// ---- history rotation ------------------------------------------------------------
// The four level handles of one field, newest first, move back by one level:
// X_G3 takes the storage of X_G0, X_G2 that of X_G3, X_G1 that of X_G2 and
// X_G0 that of X_G1.  Storage and extents travel with the handles; no value is
// copied, nothing is allocated or checked.
void SHIFT_PTRS_BACK_VECT(core::Array<double, 1>& X_G3, core::Array<double, 1>& X_G2,
                          core::Array<double, 1>& X_G1, core::Array<double, 1>& X_G0);
void SHIFT_PTRS_BACK_ARRAY(core::Array<double, 2>& X_G3, core::Array<double, 2>& X_G2,
                           core::Array<double, 2>& X_G1, core::Array<double, 2>& X_G0);

// ---- extrapolation ------------------------------------------------------------------
// EST(1..n) := the extrapolation of G2, G1, G0 with the time scheme's
// estimate weights of order J (estimate_weight(J, 0..2)) (n the length of
// EST, at most that of the levels), summed in that order from 0; a zero
// weight adds nothing and its level is not read.  Then the Dirichlet block
// EST(NMH+1..NBNDRY) := G2 exactly.
void EXTRAPOLATE_ESTIMATE(core::View1<double> EST, const core::Array<double, 1>& G2,
                          const core::Array<double, 1>& G1, const core::Array<double, 1>& G0,
                          int J, int NMH, int NBNDRY);
// x[i] := w0 g2[i] + w1 g1[i] + w2 g0[i] for first <= i < last (0-based),
// summed in this order from 0; a zero weight adds nothing and its level is
// not read (one loop without branches per pattern of weights).
void weighted_levels(long first, long last, double* x, const double* g2, const double* g1, const double* g0,
                     double w0, double w1, double w2);
// One component of EXTRAPOLATE_ESTIMATES.
struct Extrapolation {
    core::View1<double> EST;
    const core::Array<double, 1>*G2, *G1, *G0;
    int NMH, NBNDRY;
    // Arrays of EST's length (contiguous) that receive a copy of the
    // estimate in the same pass (null: none).
    double* COPIES[2] = {nullptr, nullptr};
    // The part's own order (0: the call's J).
    int J = 0;
};
// EXTRAPOLATE_ESTIMATE of every part, in one loop on a team when the vectors
// are long enough to pay for one (the same sums on any team), each block
// copied on to the part's COPIES by the thread that formed it.
void EXTRAPOLATE_ESTIMATES(std::initializer_list<Extrapolation> PARTS, int J);
void EXTRAPOLATE_ESTIMATES(std::span<const Extrapolation> PARTS, int J);

// ---- measures of change ------------------------------------------------------------
// The largest |A(k) - B(k)| over the common length, visited in order; a NaN
// difference never counts.  No entries: -1.7976931348623157e308; only NaN
// differences: minus infinity.  NAN_SEEN, when given, is set when a NaN
// difference was passed over (and left alone otherwise).
double LARGEST_CHANGE(std::span<const double> A, std::span<const double> B,
                      bool* NAN_SEEN = nullptr);
// The sum of |A(k) - B(k)| over the common length, in order from 0.0.
double SUM_ABS_DIFFERENCE(std::span<const double> A, std::span<const double> B);

// ---- progress line ------------------------------------------------------------------
// "+  25: t = 0.2500000000 - max change (vel): 0.00012345" and five blanks:
// the step index, TIME with 10 digits and the largest changes with 8, the
// scalar's after " / " with SCALAR, the perturbation velocity's after "; "
// with PERT and the perturbation scalar's after " / " with both; the label
// names the numbers that follow it.  A positive STEPS_PER_SECOND adds
// " - 812 steps/s" before the blanks: no decimals from 100 on, one from 10,
// two below.
std::string PROGRESS_LINE(int ISTEP, double TIME, double MAX_CHANGE_VEL, double MAX_CHANGE_S,
                          double MAX_CHANGE_PERT, double MAX_CHANGE_PERT_S, bool SCALAR,
                          bool PERT, double STEPS_PER_SECOND = 0.0);
// The rate of the progress line: the steps since the last report over the
// wall-clock seconds since then; 0 (not shown) when no time has passed.
double STEP_RATE(int STEPS, double SECONDS);

// ---- interruption ---------------------------------------------------------------------
// Called by a step loop after each completed step (its monitor lines
// written).  Records the step; when a Ctrl-C has asked the stepping to end,
// flushes every open file, writes "     Stepping interrupted at step N, t = T."
// (T in neat form with 10 decimals; once per request) and returns true: the
// loop then ends.
bool STEPPING_INTERRUPTED(int ISTEP);
// Ends the handling of a pending Ctrl-C request in the command loop: writes
// the line above for the last recorded step when no step loop has written it,
// and clears the request.  False when no request was pending.
bool FINISH_INTERRUPTED_STEPPING();

// ---- divergence checks ---------------------------------------------------------------
// Whether any value is NaN or infinite; a complex value counts when a part is
// NaN or its modulus (formed without intermediate overflow) exceeds the
// largest finite double.
bool HAS_NON_FINITE(std::span<const double> X);
bool HAS_NON_FINITE(std::span<const std::complex<double>> X);

// The largest |x| of x; non_finite is set when a value is NaN or infinite
// (the largest is then no measure).
double largest_magnitude(std::span<const double> x, bool& non_finite);

// What the step driver learns of the newest level after every step: whether
// a watched value is not finite, the largest magnitude of a base-velocity
// value (of a real or imaginary part of a modal velocity in
// spectral-element/Fourier runs), that of a base-scalar value, and those of
// the perturbation velocity and scalar values.
struct NewestLevel {
    bool broken = false;
    double largest_velocity = 0.0;
    double largest_scalar = 0.0;
    double largest_pert_velocity = 0.0;
    double largest_pert_scalar = 0.0;
};
// The scan of the fields, the first VELOCITIES of which are base
// velocities, the next SCALARS base scalars, the next PERT_VELOCITIES
// perturbation velocities and the rest perturbation scalars (the largest
// magnitude of each group measured), a block of each per thread when they
// are long enough.
NewestLevel scan_newest(std::span<const std::span<const double>> FIELDS, int VELOCITIES, int SCALARS,
                        int PERT_VELOCITIES = 0);

// ---- the divergence guard ----------------------------------------------------------------
// A flow can blow up gradually (too large a time step): its values stay
// finite for many steps while they grow without bound.  The guard measures
// them against the scales of the case itself: what its start, its boundary
// values, its forcing and its mesh let a sound flow reach.
//
// The velocity's scale is the largest of: its largest value when the flow
// was set up (INIT, LOAD, RECONLOAD: FLOW_SET_UP marks it, the next call of
// the step driver takes it), the largest Dirichlet value at the current
// time, and the flow the forcing drives: a body force f (PGRAD, the
// buoyancy's coefficient times the scalar's scale, the Lorenz force) drives
// at most the Stokes flow f L^2 RKV between walls L apart, or f t from
// rest where nothing holds it, the moving frame its speed, a prescribed
// gradient q a difference q L (L the mesh's largest extent, t the time since
// the flow was set up).  The scalar's is the largest of its start, its
// Dirichlet values at the current time and q (L + 2 D t / l) of its
// prescribed gradients (diffusivity D, l the mesh's smallest extent).  A
// scale that comes out 0 (nothing drives the field, which then stays 0) is
// 1.  A step whose largest velocity passes runaway_limit, RUNAWAY_FACTOR
// times the larger of the velocity's scale and, where advection limits the
// step (DO_ADVECTION), the mesh extent over the time step, has diverged;
// likewise a scalar past RUNAWAY_FACTOR times its scale.  The limits are
// set when a call begins; a step past one measures the scales of its own
// time (boundary data and forcing may grow) before it counts as diverged.
//
// In spectral-element/Fourier runs the values are the physical ones: the
// start's largest velocity is the largest over the planes, the boundary
// values are bounded by |c_0| + 2 sum |c_k| of their modes, and the steps
// compare the largest modal part (never larger than the physical peak).
//
// The guard keeps a copy of the newest level of every field the restart
// files hold, and the time, in storage sized when a call begins: taken with
// the reference, when a call begins while the flow is sound, and every
// KEEP_INTERVAL steps and at every progress line of a call while it is
// sound (finite, its largest velocity and scalar within SOUND_FACTOR times
// their scales, the perturbation energy within SOUND_FACTOR^2 times its
// start times exp(2 lambda t)); the start of a call is held to the same
// rule.  A run that diverges saves that copy: a flow from which a smaller
// time step goes on.
void FLOW_SET_UP();
// Called by the step driver when a call begins (sets the limits); true
// when it took the reference anew (the flow was set up since).
bool GUARD_CALL_BEGINS();
// Called by the step driver next, once the perturbation fields are measured:
// keeps the flow of the start when the base flow is sound (or was set up
// since) and PERT_SOUND tells that the perturbation fields are; the copy of
// an earlier call stays otherwise.
void KEEP_CALL_START(bool PERT_SOUND);
constexpr double RUNAWAY_FACTOR = 1000.0;
constexpr double SOUND_FACTOR = 2.0;
constexpr int KEEP_INTERVAL = 100;
// +infinity while there is no limit.
extern double runaway_limit;
extern double scalar_runaway_limit;

// The largest and smallest extent of the mesh along a coordinate (the
// smallest that is not 0; the largest when none).
struct MeshExtents {
    double largest = 0.0, smallest = 0.0;
};
MeshExtents mesh_extents();
// The parts of the scales (see above); the starts are set by the caller.
struct CaseScales {
    double start_velocity = 0.0, start_scalar = 0.0;
    double boundary_velocity = 0.0, boundary_scalar = 0.0;
    double forced_velocity = 0.0, forced_scalar = 0.0;
    double crossing_velocity = 0.0;
    double velocity() const;  // the largest of start, boundary, forced; 1 when all are 0
    double scalar() const;
};
// Fills every part but the starts for the current time, ELAPSED since the
// flow was set up.
void case_scales_now(CaseScales& S, const MeshExtents& L, double ELAPSED);
// The largest |value| of the real field whose modes a holds, over the NADV
// planes; non_finite is set when a value is not finite.  Across processes
// all ranks call it together, each for its share of the dofs.
double physical_peak(const core::Array<std::complex<double>, 2>& a, bool& non_finite);

// Whether the newest level's largest velocity or scalar has passed its
// limit, with the scales of the current time: false (the limits raised)
// when those scales allow it.
bool past_runaway_limits(const NewestLevel& newest);
// Keeps a copy of the flow when it is sound (see above); PERT_SOUND tells
// whether the perturbation fields are.  A history's kept level stays in its
// storage while the rotation moves it back: the step driver calls
// KEPT_LEVELS_BEFORE_STEP before every step (a kept level about to take the
// newest values is copied out) and KEPT_LEVELS_AT_CALL_END when its call
// ends (every kept level copied out, so that nothing between calls changes
// the kept flow).
void keep_sound_flow(const NewestLevel& newest, bool PERT_SOUND);
void KEPT_LEVELS_BEFORE_STEP();
void KEPT_LEVELS_AT_CALL_END();

// Stop the run as a divergence when the largest velocity (scalar) of the
// newest level has passed its limit; otherwise return.  The message of the
// divergence checks is followed by lines with the value, the parts of the
// scale and the limit.
void check_velocity_growth(double largest_velocity);
void check_scalar_growth(double largest_scalar);
// A number of the guard's messages: 4 decimals, small values with their
// exponent.
std::string GUARD_NUMBER(double v);

// The divergence message, the lines WHY (when given), the kept flow saved
// (see below) and the program stopped (status 1).  TIME_STEP false: the
// cause is the case itself (a forcing that runs away), and neither the
// banner nor the saved flow's line advises a smaller time step.
[[noreturn]] void STOP_DIVERGED(std::initializer_list<std::string> WHY = {}, bool TIME_STEP = true);

// ---- functions that are not finite ------------------------------------------------------
// The step loops clear the parser's note of values that are not finite when
// they start and call this after every step (one atomic load).  When a
// function evaluated during the steps (a boundary value, a Neumann flux, a
// body force, the quasi-2D friction) gave a value that is not a finite
// number (a division by zero), the stepping ends as a divergence does: the
// error block names step ISTEP, the time, the function and the point, the
// newest finite level of the flow is written as "tarno_diverged.dat" with a
// line naming it, and the program stops (status 1).
void END_STEPS_ON_NON_FINITE_FUNCTION(int ISTEP);

// ---- a termination request ----------------------------------------------------------------
// A SIGTERM while the steps ran (a batch system's time limit): after
// ISTEP steps of the call the newest level of the flow (and of each
// perturbation field) is written as "tarno_terminated.dat" (or the first
// free name of that series, as for a diverged run) with a line naming it,
// and the program ends with the signal's line and status 143 (across
// processes on every rank, rank 0 writing).
[[noreturn]] void END_STEPS_ON_TERMINATION(int ISTEP);

} // namespace ti_step
