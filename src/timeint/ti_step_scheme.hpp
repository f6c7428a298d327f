// The time scheme of every kind of run (planar and axisymmetric, 3D,
// spectral-element/Fourier, with the perturbation fields), written once: the
// time of the new level, the order of the step (lower while a history is
// short: the ramp at the start and after a change of DT), the operators of
// the lower orders that ramp asks for, the rotation of the history levels,
// the extrapolated estimates of the new level and the time-dependent
// boundary values (Dirichlet values and the pulsatile inflow); the explicit
// history sum, the new level where no viscous substep runs, the step of a
// frozen base, and the records the divergence guard watches.  Each kind of
// run says which of its fields take which of these (SchemeEntry) and
// supplies only its explicit terms and its implicit solves; the step driver
// (ti_step_driver.*) owns what follows the step.
#pragma once

#include <complex>
#include <initializer_list>
#include <span>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "operators/element_orders.hpp"
#include "timeint/field_table.hpp"
#include "timeint/neumann_sets.hpp"

namespace ti_step {

// ---- the weights of the scheme ---------------------------------------------------------
// The backward-differentiation weights of order ORDER (1..3), the only way
// out of the scheme to its tables: the weight of the new level (gamma0),
// those of the history levels in the explicit sum (alpha), newest (K = 0)
// first, and those of the extrapolated estimate (beta).  The values are the
// tables' own, so a sum formed with them has the same bits.
inline double new_level_weight(int ORDER) { return parameters::TIGAMMA0(ORDER); }
inline double history_weight(int ORDER, int K) {
    return K == 0 ? parameters::TIALPHA0(ORDER) : K == 1 ? parameters::TIALPHA1(ORDER) : parameters::TIALPHA2(ORDER);
}
inline double estimate_weight(int ORDER, int K) {
    return K == 0 ? parameters::TIBETA0(ORDER) : K == 1 ? parameters::TIBETA1(ORDER) : parameters::TIBETA2(ORDER);
}

// ---- the explicit history sum -----------------------------------------------------------
// GI := the history levels weighted by history_weight(J, 0..2), newest (G2)
// first, plus DT ADV, and times the radius r of each entry where a kind
// asks for it.  Each kind keeps the grouping of its terms it has always had:
//  FROM_ZERO:        0 + w0 G2 + w1 G1 + w2 G0 + DT ADV, a term whose weight
//                    (or DT) is zero left out and its level not read (base
//                    fields of planar, axisymmetric and 3D runs);
//  FROM_ZERO_WITH_DT: the same with DT ADV always added (perturbation fields);
//  EVERY_TERM:       ((w0 G2 + w1 G1) + w2 G0) + DT ADV with every term
//                    (modal fields: the real and the imaginary parts alike).
enum class SumGrouping : int { FROM_ZERO = 0, FROM_ZERO_WITH_DT = 1, EVERY_TERM = 2 };

// One field's sum over N entries of WIDTH doubles (2: a complex column),
// 0-based contiguous storage.  RADIUS (R_N entries; none when null) weights
// the first min(N, R_N) entries, both parts of a complex one alike.
struct HistoryTerms {
    double* GI = nullptr;
    const double *G2 = nullptr, *G1 = nullptr, *G0 = nullptr, *ADV = nullptr;
    long N = 0;
    int WIDTH = 1;
    SumGrouping GROUPING = SumGrouping::FROM_ZERO;
    const double* RADIUS = nullptr;
    long R_N = 0;
};

// The terms of a base field (the levels of one vector each), of column K of
// a perturbation field and of column K (mode K) of a modal field; the
// radius given with WITH_RADIUS.
HistoryTerms BASE_SUM(core::Array<double, 1>& GI, const core::Array<double, 1>& G2,
                      const core::Array<double, 1>& G1, const core::Array<double, 1>& G0,
                      const core::Array<double, 1>& ADV);
HistoryTerms COLUMN_SUM(core::View1<double> GI, const core::Array<double, 2>& G2, const core::Array<double, 2>& G1,
                        const core::Array<double, 2>& G0, int K, core::View1<const double> ADV);
HistoryTerms MODAL_SUM(core::View1<std::complex<double>> GI, const core::Array<std::complex<double>, 2>& G2,
                       const core::Array<std::complex<double>, 2>& G1, const core::Array<std::complex<double>, 2>& G0,
                       int K, core::View1<const std::complex<double>> ADV);
HistoryTerms WITH_RADIUS(HistoryTerms T, const core::Array<double, 1>& RADIUS);

// The sums of every part at order ORDER, in one loop on a team when they are
// long enough to pay for one (each entry formed alone: the same sums on any
// team; inside a running team, by the calling thread).
void HISTORY_SUMS(std::span<const HistoryTerms> PARTS, int ORDER);
void HISTORY_SUMS(std::initializer_list<HistoryTerms> PARTS, int ORDER);
// Entries FIRST..LAST (1-based, inclusive, clamped to 1..N) of one part, by
// the calling thread.
void HISTORY_SUM_RANGE(const HistoryTerms& PART, int ORDER, long FIRST, long LAST);
// Block T of NT of one part's entries, by the calling thread.
void HISTORY_SUM_BLOCK(const HistoryTerms& PART, int ORDER, int T = 0, int NT = 1);

// ---- the record of a field -------------------------------------------------------------
// The groups of the progress line and of the divergence guard, in the
// line's order.
enum FieldGroup : int { BASE_VELOCITY = 0, BASE_SCALAR = 1, PERT_VELOCITY = 2, PERT_SCALAR = 3 };
constexpr int FIELD_GROUPS = 4;

// When the divergence guard watches a field of the step: the rule of its
// row of the table of fields.
using Watch = field_table::Watch;

// What the scheme needs of one field, derived from its row of the table of
// fields (field_table.hpp), as references to the run's storage (the arrays
// are moved by the rotation, their objects stay): its history levels,
// newest (G3) first, in one of three storages; its numbering (the
// Dirichlet block NMH+1..NBNDRY of NUMBER dofs); its time-dependent
// Dirichlet dofs and the functions of their boundary types; the node sets of
// its prescribed-gradient and outlet sides with the elements the outlet
// term runs over (the variable-to-set wiring of every solve).
struct SchemeField {
    char NAME = ' ';                              // u, v, w, p or s
    const field_table::FieldRow* ROW = nullptr;   // its row of the table of fields
    int PART = 0;                                 // a perturbation field's part (0, 1)
    core::Array<double, 1>* REAL[4] = {};         // base fields of planar, axisymmetric and 3D runs
    core::Array<std::complex<double>, 2>* MODAL[4] = {};  // SE/Fourier: a column per mode
    core::Array<double, 2>* COLUMNS[4] = {};      // perturbation fields: a column per field
    int LEVELS = 4;                               // the pressure has one
    const int* NMH = nullptr;
    const int* NBNDRY = nullptr;
    const int* NUMBER = nullptr;
    const int* NUM_TRANSIENT = nullptr;           // the time-dependent Dirichlet dofs
    const core::Array<int, 1>* TRANSIENT = nullptr;
    const core::Array<int, 1>* TYPES = nullptr;   // boundary type of each Dirichlet dof
    const core::Array<int, 1>* HANDLES = nullptr; // function of each boundary type
    const core::Array<int, 1>* TO_X = nullptr;    // geometry node of each dof
    bool INFLOW = false;                          // u: carries the pulsatile inflow
    const core::Array<int, 2>* GLOBAL_NUMBER = nullptr;           // element-local to global dofs
    const ti_initialization::BC_NODE_SET* GRADIENT = nullptr;     // prescribed-gradient sides
    const ti_initialization::BC_NODE_SET* OUTLET = nullptr;       // outlet sides
    const core::Array<int, 1>* OUTLET_ELEMS = nullptr;            // elements of the outlet term
    const int* NUM_OUTLET_ELEMS = nullptr;                        // their count (the scalar: none)
    FieldGroup GROUP = BASE_VELOCITY;             // its group in the progress line and the guard
    Watch WATCH = Watch::ALWAYS;
};

// Whether the divergence guard watches F in the current run.
bool WATCHED(const SchemeField& F);

// The records, one per field and storage, derived from the table of fields.
// BASE_FIELD and MODAL_FIELD take the letter of a row ('u', 'v', 'w', 'p',
// 's'); PERT_FIELD the index of a perturbation field: each part of the
// velocity components, then each part of the scalar (UP, VP, WP_IMAG,
// UP_IMAG, VP_IMAG, WP, SP, SP_IMAG: 0..7), or a row's letter and part.  A
// letter no row has, or an index or part past the records, throws.
const SchemeField& BASE_FIELD(char NAME);
const SchemeField& MODAL_FIELD(char NAME);
const SchemeField& PERT_FIELD(int INDEX);
const SchemeField& PERT_FIELD(char NAME, int PART);
// Every row but the pressure has a perturbation field per part.
constexpr int PERT_FIELDS = field_table::PERT_PARTS * (field_table::ROW_COUNT - 1);

// The records of the fields a kind of run advances, in the guard's order:
// the base fields u, v, w, s (and p) of planar, axisymmetric and 3D runs,
// with PERTURBATIONS the perturbation fields after them; with MODAL the
// modal fields of SE/Fourier runs instead of the base fields.
std::span<const SchemeField* const> STEP_FIELDS(bool MODAL, bool PERTURBATIONS);

// ---- the new level without a viscous substep -------------------------------------------
// With the viscous substep off, the intermediate field GI over
// new_level_weight(J) is the new level on the free rows 1..NMH and the
// interior rows of the field's numbering; the Dirichlet rows keep what the
// new level holds (a perturbation field's, homogeneous, are set to 0).  In
// axisymmetric runs GI carries the factor r, divided out off the axis: base
// and perturbation fields multiply by 1/r (ONE_ON_R_AND_ZERO_AXIS), modal
// fields divide by r.  On the axis (r = 0) the value is the unweighted
// history sum of the dof (the grouping of the field's HistoryTerms), minus
// DT times the projected pressure gradient GRAD where a modal field has one
// (no pressure correction reaches an axis dof otherwise), over the weight;
// a mode's axis rows beyond its own free count (NMH_FIELDS of the mode) are
// 0.  A modal field that is not WEIGHTED (w before the pressure stage has
// weighted it) takes GI over the weight off the axis, and on it too when it
// has no GRAD.
//
// Base fields (planar, axisymmetric, 3D): the new level REAL[0] from GI and
// the explicit terms ADV at order ORDER.
void NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(const SchemeField& F, const core::Array<double, 1>& GI,
                                       const core::Array<double, 1>& ADV, int ORDER);
// The same from GI and ADV of another storage (at least NUMBER entries each).
void NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(const SchemeField& F, const double* GI, const double* ADV, int ORDER);
// Perturbation fields: column K of COLUMNS[0].
void NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(const SchemeField& F, int K, core::View1<const double> GI,
                                       core::View1<const double> ADV, int ORDER);
// Modal fields: column K (mode K) of MODAL[0].
void NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(const SchemeField& F, int K, core::View1<const std::complex<double>> GI,
                                       core::View1<const std::complex<double>> ADV,
                                       const std::complex<double>* GRAD, bool WEIGHTED, int ORDER);

// ---- a frozen base -------------------------------------------------------------------------
// The step of a frozen base (FREEZE_BASE), the same for every kind of run:
// the newest level of every base field of FIELDS (the kind's STEP_FIELDS)
// that the guard watches is copied into the one before, the frozen base
// being its own history level, in one region with each field cut into
// blocks.  With SCAN, returns whether a velocity value of the newest level
// is broken (a modal value as has_broken_value says); false otherwise.
bool FREEZE_BASE_LEVELS(std::span<const SchemeField* const> FIELDS, bool SCAN = false);

// ---- the order ramp --------------------------------------------------------------------------
// The one rule of the ramp: fields FIRST..LAST whose velocity history holds
// LEVELS_V levels and scalar history LEVELS_S step at lower orders while a
// history is shorter than the full order, for the operators of
// element::PROVIDE_STEP_ORDER_OPERATORS; a velocity (a scalar) that does not
// step by the scheme (VELOCITY, SCALAR false: reconstructed), or whose
// history is full, counts as full, so that no operator is built for it.
element::StepFields RAMP_FIELDS(int FIRST, int LAST, int LEVELS_V, int LEVELS_S, bool VELOCITY = true,
                                bool SCALAR = true);
// The perturbation fields 1..NPERT by that rule, their histories holding
// PERT_HISTORY_LEVELS levels (none without perturbation fields).
element::StepFields PERT_RAMP_FIELDS();

// ---- the history counts -----------------------------------------------------------------
// How many levels of each history hold the flow at the spacing DT, which
// decides a step's order: parameters::BASE_HISTORY_LEVELS,
// SCALAR_HISTORY_LEVELS, PERT_HISTORY_LEVELS and BASE_HISTORY_DT.  The
// scheme alone writes them (every other file reads them); a count is kept
// within 1..FULL_HISTORY.
constexpr int FULL_HISTORY = 3;
// Before the steps of a call: base levels taken at another time step than
// DT count as one level (the first steps then ramp their order up again);
// runs whose swirl solves carry symmetry constraints keep the full velocity
// order.
void CHECK_BASE_HISTORY_SPACING();
// After one step of the base flow: one more level of the velocity and the
// scalar histories holds the flow; a frozen base keeps only its newest level.
void ADVANCE_BASE_HISTORY(bool FROZEN);
// The base histories hold VELOCITY and SCALAR levels at the spacing DT
// (INIT, LOAD).
void SET_BASE_HISTORY(int VELOCITY, int SCALAR);
// The velocity's (the scalar's) history holds LEVELS levels at the spacing
// it has (a reconstruction fills it).
void SET_VELOCITY_HISTORY(int LEVELS);
void SET_SCALAR_HISTORY(int LEVELS);
// The base histories hold only their newest level (its older levels are
// copies of it).
void RESTART_BASE_HISTORY();
// The perturbation fields' histories: back to their newest level, and one
// more level after a step.
void RESTART_PERT_HISTORY();
void ADVANCE_PERT_HISTORY();

// ---- the order ramp of the perturbation fields ------------------------------------------
// A command that sets new perturbation fields asks the next 2D stepping call
// to ramp their order up from their newest level (parameters::ORDER_RAMP_UP);
// that call takes the ask when it starts and clears it when its steps are
// done.
void RAMP_UP_NEXT_CALL();
void RAMP_UP_AT_CALL_START();
void RAMP_UP_TAKEN();

// ---- one step ----------------------------------------------------------------------------
// What one field takes in the step.  ROTATE: its levels move back by one
// (handles only; G3 then holds the oldest storage).  ESTIMATE: the
// extrapolation of G2, G1, G0 with the estimate weights of the step's order
// (the scalar's order for 's') into INTO (the newest level when INTO is
// empty), its Dirichlet block taking G2's values (a perturbation field's
// block, homogeneous, is extrapolated too; columns of fields that no longer
// step are left alone), and copied on to COPY
// and, with COPY_INTO_NEW_LEVEL, to the newest level (after the rotation).
// BOUNDARY: the time-dependent Dirichlet values at the new TIME (and, with
// INFLOW, the pulsatile inflow of u) into INTO, or into the newest level when INTO is
// empty or BOUNDARY_IN_NEW_LEVEL is set; in the latter case the newest
// level's Dirichlet block first takes G2's values, and then a given INTO
// takes the newest level's Dirichlet block (an estimate kept beside the new
// level has the new time's boundary values, as the new level has).
struct SchemeEntry {
    const SchemeField* FIELD = nullptr;
    bool ROTATE = false, ESTIMATE = false, BOUNDARY = false;
    core::View1<double> INTO{};
    double* COPY = nullptr;
    bool COPY_INTO_NEW_LEVEL = false;
    bool BOUNDARY_IN_NEW_LEVEL = false;
    bool INFLOW = false;
    // A modal field's estimate in columns MODE_FIRST .. MODE_LAST alone (0:
    // every column), where the other columns are not read.
    int MODE_FIRST = 0, MODE_LAST = 0;
};

// The orders of the step: of the base flow and of the perturbation fields
// (whose history may be shorter), lowered while a history is short.  Every
// kind passes them on to its solves.
struct SchemeOrders {
    int VELOCITY = 3, SCALAR = 3;
    int PERT_VELOCITY = 3, PERT_SCALAR = 3;
};

// The orders the next step takes with the history levels held now (those
// SCHEME_STEP returns).
SchemeOrders STEP_ORDERS();

// One step of the scheme, in this order: the operators of the lower orders
// the RAMP groups take (PROVIDE_STEP_ORDER_OPERATORS); TIME moved by DT (back
// when FORWARD is false); the orders of the base flow and, with
// perturbation fields, of those (returned); then, for the
// ENTRIES, the rotation, the estimates (in one loop on a team when the
// fields are long enough to pay for one: the same sums on any team) and the
// boundary values.  WORK: samples of one dof on the planes (SE/Fourier).
// FROZEN: the kind's STEP_FIELDS when the base is frozen, whose levels
// (FREEZE_BASE_LEVELS, without its scan) are copied beside the estimates,
// in their region where they take one; none otherwise.
SchemeOrders SCHEME_STEP(bool FORWARD, std::initializer_list<element::StepFields> RAMP,
                         std::span<const SchemeEntry> ENTRIES, std::span<std::complex<double>> WORK = {},
                         std::span<const SchemeField* const> FROZEN = {});

// The estimates of ENTRIES alone (as SCHEME_STEP) at ORDERS: a later pass of a
// step that iterates starts its perturbation fields from them again.
void SCHEME_ESTIMATES(std::span<const SchemeEntry> ENTRIES, const SchemeOrders& ORDERS);

// The boundary values of ENTRIES alone (as SCHEME_STEP) at the current TIME.
void SET_BOUNDARY_VALUES(std::span<const SchemeEntry> ENTRIES, std::span<std::complex<double>> WORK = {});

} // namespace ti_step

namespace ti_pressure::modes {
struct LevelView;
}

namespace ti_step {

// ---- the pressure condition's extrapolation ----------------------------------------------
// The high-order pressure condition takes the curl of the vorticity of the
// velocity extrapolated from the two newest completed levels, G2 (the
// newest) and G1: b0 G2 + b1 G1, with the estimate weights of the pressure
// order that goes with a step of time order ORDER (0: the full order).
// Every kind of run forms that velocity here, node by node over one
// element's numbering.
struct PressureEstimate {
    double B0 = 0.0, B1 = 0.0;
};
PressureEstimate PRESSURE_ESTIMATE_WEIGHTS(int ORDER);

// The weights of the pressure condition's time derivative of the velocity
// (the tables TIDELTA0..2), applied to the three newest completed levels
// G2, G1, G0 (D0 the newest's): DT du/dt at the new time, at the velocity
// order of a step of time order ORDER (0: the full order); the pressure
// substeps of every kind take them here.
struct PressureRate {
    double D0 = 0.0, D1 = 0.0, D2 = 0.0;
};
PressureRate PRESSURE_RATE_WEIGHTS(int ORDER);

// OUT[j] := B0 G2(NUMBER[j]) + B1 G1(NUMBER[j]) for j = 0..N-1, NUMBER one
// element's column of the field's numbering (dofs from 1): levels of real
// values (the base fields of planar, axisymmetric and 3D runs; unit
// stride), or complex levels as a Fourier mode's column or a perturbation
// field's real and imaginary parts hold them.  The same sums for every
// storage.
void PRESSURE_ESTIMATE_AT_NODES(const PressureEstimate& W, int N, const int* NUMBER, core::View1<const double> G2,
                                core::View1<const double> G1, double* OUT);
void PRESSURE_ESTIMATE_AT_NODES(const PressureEstimate& W, int N, const int* NUMBER,
                                const ti_pressure::modes::LevelView& G2, const ti_pressure::modes::LevelView& G1,
                                std::complex<double>* OUT);

} // namespace ti_step
