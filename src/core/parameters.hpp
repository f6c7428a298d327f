// Run settings and run state (module PARAMETERS): the state that the whole
// system shares.  Commands and subsystems read and write these variables
// directly; each keeps its value until a command or subsystem changes it.
#pragma once

#include "core/array.hpp"

namespace parameters {

// ---- run settings (initial values in force before main starts) ------------
extern int ORDER_VELOCITY;          // 3: time-integration order of the velocity, 1..3
extern int ORDER_PRESSURE;          // 2: always ORDER_VELOCITY - 1
extern int ORDER_SCALAR;            // 3
extern bool ORDER_RAMP_UP;          // true: the next 2D stepping sequence ramps up its order
extern int NUM_THREADS;             // 1 until start-up records the run time's maximum
extern bool DO_ADVECTION;           // true
extern bool DO_PRESSURE;            // true
extern bool DO_DIFFUSION;           // true
extern double SCALAR_DIFF;          // 1.0
extern bool PARALLEL_ELEMENT_LOOPS; // true
extern int SOLVE3D;                 // 0 auto, 1 direct, 2 iterative (gvar_solve3d)
extern bool OUTFLOW_CONTINUITY;     // true: a zero normal gradient at an outflow takes continuity's (gvar_outflow_gradient)
// Relative residuals the iterative path of hexahedral runs solves to: the
// pressure (gvar_ptol) and the velocity and scalar Helmholtz systems
// (gvar_vtol), ||b - A x|| / ||b|| in the 2-norm over the free dofs.
inline constexpr double PRESSURE_TOL_DEFAULT = 1e-8;
inline constexpr double VISCOUS_TOL_DEFAULT = 1e-10;
extern double PRESSURE_TOL;         // PRESSURE_TOL_DEFAULT
extern double VISCOUS_TOL;          // VISCOUS_TOL_DEFAULT
// The most iterations of one such solve (the optional second value of
// gvar_ptol and gvar_vtol); a solve that stops there is warned of.
inline constexpr int PRESSURE_ITERATION_LIMIT_DEFAULT = 2000;
inline constexpr int VISCOUS_ITERATION_LIMIT_DEFAULT = 500;
extern int PRESSURE_ITERATION_LIMIT;
extern int VISCOUS_ITERATION_LIMIT;
extern int NADV;                    // 3
extern bool TWO_THIRDS_RULE;        // true
extern double FILTER_DIST;          // -1.0: no filter
extern int NPLANES;                 // 1: no Fourier expansion
extern bool SVD_FIELD_U, SVD_FIELD_V, SVD_FIELD_W, SVD_FIELD_S;  // true
extern bool SVD_TAU_LINEAR;         // true
extern bool ISFIRSTCALL;            // true
extern double STOPCRIT;             // -1.0: never stop
extern bool KEEP_STEPPING;          // true
extern bool HIGH_ORDER_PBC;         // true
extern int ADVECTION_FORM;          // 3: 1 convective, 2 rotational, 3 skew-symmetric
extern double RKV;                  // 100.0
extern double DT;                   // 0.005
extern int TRACK_STEPS;             // 10
extern int MESH_FILE_TYPE;          // 1 quadrilateral, 2 hexahedral
extern int N;                       // 5: nodes per element side
extern int DERIV_METHOD;            // 1 sparse, 2 dense, 3 tensor-product
extern double ITERATE_TOL;          // 1e-20
extern int ITERATE_MAX;             // 1

// ---- run state (zero or false when the program starts) --------------------
extern bool IS_INITIALISED;
extern bool FIELDS_LOADED;
extern bool SCALAR_LOADED;
extern bool DEBUG_MODE;
extern double TIME;
extern bool FREEZE_BASE;
extern bool TRACKING_ACTIVE;
extern int TRACK_STEP_COUNTER;
extern bool INJECTION_ACTIVE;
extern int INJECT_STEP_COUNTER;
extern int NUM_PTCLS;
extern int NUM_MONITORS;            // at most 100 (the table is in time_int)
extern int FORCES_BNDRY_ID;
extern bool AXISYMMETRIC;
extern bool WVEL_ACTIVE;
extern bool AXIROTATE_ACTIVE;
extern double AXIROTATE_OMEGA;
extern bool BOUSS_ACTIVE;
extern bool QUASI2D_ACTIVE;
extern double QUASI2D_COEFF;
extern bool FILT_S_ADV_ACTIVE;
extern double PGRAD_X, PGRAD_Y, PGRAD_Z;
// The pressure that every output writes (TECP, SAMPLE, MONITOR, the track
// samples, FORCES and MOMENTS): the total pressure, the stored periodic
// part P less the ramp of the mean gradient that PGRAD imposes,
// ((P - PGRAD_X x) - PGRAD_Y y) - PGRAD_Z z.
inline double total_pressure(double P, double x, double y, double z = 0.0) {
    return ((P - PGRAD_X * x) - PGRAD_Y * y) - PGRAD_Z * z;
}
extern bool FOURIER_ACTIVE;
extern bool PERT_ACTIVE;
extern int NPERT;
extern double SEF_SPAN;               // out-of-plane span of a Fourier run (set by FOURIER)
extern bool ROTATE_ACTIVE;
extern double ROTATE_OMEGA, ROTATE_X0, ROTATE_Y0;
extern bool SVD_VIZMAT, SVD_SAVE, SVD_TECP, SVD_MODE;
// The transient-growth analysis of SVD: the time of one application of the
// operator, the first and last horizon and the number of horizons.
extern double SVD_T, SVD_TAU_START, SVD_TAU_END;
extern int SVD_NUM_TAU;
extern bool RECON_VEL_ACTIVE;
extern bool RECON_SCALAR_ACTIVE;
extern bool SCALAR_ACTIVE;
extern bool MOVREF_ACTIVE;
extern bool LORENZ_ACTIVE;
extern bool INIT_FIELD_FN_GIVEN;
extern bool INIT_SCALAR_FN_GIVEN;
// Whether the initial-field expressions give the flow's history: a velocity
// expression names t (the others are then steady); the scalar's names t.
// Read together with the _GIVEN switches.
extern bool INIT_FIELD_IN_TIME;
extern bool INIT_SCALAR_IN_TIME;
extern int NUM_USRVARS;             // user variables defined; the user-variable table reads this count
extern int NUM_KINKS;               // at most 1000
extern int NUM_BOUNDARY_FOR_CURVATURE;
extern int NUM_BNDRYS;
extern bool SYMMETRY_BC_ACTIVE;
extern int NUM_STATIC_DIRICHLET_U, NUM_STATIC_DIRICHLET_V, NUM_STATIC_DIRICHLET_W,
    NUM_STATIC_DIRICHLET_P, NUM_STATIC_DIRICHLET_S;
extern int NUM_TRANSIENT_DIRICHLET_U, NUM_TRANSIENT_DIRICHLET_V, NUM_TRANSIENT_DIRICHLET_W,
    NUM_TRANSIENT_DIRICHLET_P, NUM_TRANSIENT_DIRICHLET_S;
extern int NUM_PBC_NODES, NUM_UNBC_NODES, NUM_VNBC_NODES, NUM_WNBC_NODES, NUM_PNBC_NODES,
    NUM_SNBC_NODES, NUM_UOUTLETBC_NODES, NUM_VOUTLETBC_NODES, NUM_WOUTLETBC_NODES,
    NUM_POUTLETBC_NODES, NUM_SOUTLETBC_NODES;

// ---- lists, allocated when their sizes are known ---------------------------
extern core::Array<bool, 1> ISFLOQFIELDFINISHED;  // one per perturbation field
extern core::Array<bool, 1> ISFLOQLOADED;
extern core::Array<bool, 1> ISFLOQSCALARLOADED;
extern core::Array<int, 1> ELEMS_WITH_PBC;         // element numbers
extern core::Array<int, 1> ELEMS_WITH_OUTLETBC_VEL;
extern core::Array<int, 1> ELEMS_WITH_OUTLETBC_P;
extern core::Array<int, 1> ELEMS_WITH_OUTLETBC_S;
extern int NUM_ELEMS_WITH_PBC, NUM_ELEMS_WITH_OUTLETBC_VEL, NUM_ELEMS_WITH_OUTLETBC_P;  // their lengths
extern core::Array<double, 1> FLOQ_MODES;         // wavenumber of perturbation field 1..NPERT (set by PERT)

// ---- timing accumulators: seconds of wall-clock time, zeroed by every stepping
// command; concurrent threads add to them atomically.
extern double TIME_SOLVE_PRESSURE;  // sparse solves of the pressure systems

// ---- coefficient tables of the time integration, indexed by the order 0..3 --
// Index 0 of a name weights the newest level, 1 the one before, 2 the oldest;
// entry 0 of every table (no valid order) is 0.
extern const core::Array<double, 1> TIGAMMA0;
extern const core::Array<double, 1> TIALPHA0, TIALPHA1, TIALPHA2;
extern const core::Array<double, 1> TIBETA0, TIBETA1, TIBETA2;
extern const core::Array<double, 1> TIDELTA0, TIDELTA1, TIDELTA2;

// ---- order ramp ----------------------------------------------------------------
// The history levels that hold the flow at the spacing DT (newest first, at
// most 3) of the base flow and of the perturbation fields.  A step takes the
// order min(ORDER_VELOCITY, levels) (the scalar min(ORDER_SCALAR, levels))
// with that order's own coefficients and operators, and adds a level.  A
// start or restart whose older levels are copies of the newest one sets 1:
// the next steps take orders 1, 2, then the full one.  3 after an INIT whose
// initial fields are expressions in t (the levels then hold the exact
// history) or a load of the levels.
extern int BASE_HISTORY_LEVELS;     // 3: base velocity
extern int SCALAR_HISTORY_LEVELS;   // 3: base scalar
extern int PERT_HISTORY_LEVELS;     // 1
extern double BASE_HISTORY_DT;      // the step between the base levels (0: unknown)
// The velocity order of a step with LEVELS valid levels (ORDER_VELOCITY at
// most), the scalar's, and the pressure extrapolation order that goes with
// velocity order J (ORDER_PRESSURE at the full order, at most J below it).
int VELOCITY_ORDER_WITH(int LEVELS);
int SCALAR_ORDER_WITH(int LEVELS);
int PRESSURE_ORDER_FOR(int J);
// LEVELS after one more step.
inline int LEVELS_AFTER_STEP(int LEVELS) { return LEVELS < 3 ? LEVELS + 1 : 3; }

// ---- the other timing accumulators (same rules as TIME_SOLVE_PRESSURE) ------
extern double TIME_ADVECTION;        // explicit terms and history sums
extern double TIME_PRESSURE;         // pressure substeps
extern double TIME_DIFFUSION;        // viscous substeps
extern double TIME_SOLVE_DIFFUSION;  // sparse solves of the Helmholtz systems
extern double TIME_DFT;              // transforms of the Fourier advection term
extern double TIME_SCALAR;           // scalar steps
// Adds seconds to an accumulator as one indivisible update; any thread.
void ADD_TIME(double& ACCUMULATOR, double SECONDS);

} // namespace parameters
