// The time scheme of every kind of run (planar and axisymmetric, 3D,
// spectral-element/Fourier, with the perturbation fields), written once: the
// time of the new level, the order of the step (lower while a history is
// short: the ramp at the start and after a change of DT), the operators of
// the lower orders that ramp asks for, the rotation of the history levels,
// the extrapolated estimates of the new level and the time-dependent
// boundary values (Dirichlet values and the pulsatile inflow).  Each kind of
// run says which of its fields take which of these (SchemeEntry) and
// supplies only its explicit right-hand side and its implicit solves; the
// step driver (ti_step_driver.*) owns what follows the step.
#pragma once

#include <complex>
#include <initializer_list>
#include <span>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "operators/element_orders.hpp"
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

// ---- the record of a field -------------------------------------------------------------
// What the scheme needs of one field, as references to the run's storage
// (the arrays are moved by the rotation, their objects stay): its history
// levels, newest (G3) first, in one of three storages; its numbering (the
// Dirichlet block NMH+1..NBNDRY of NUMBER dofs); its time-dependent
// Dirichlet dofs and the functions of their boundary types; the node sets of
// its prescribed-gradient and outlet sides with the elements the outlet
// term runs over (the variable-to-set wiring of every solve).
struct SchemeField {
    char NAME = ' ';                              // u, v, w, p or s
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
};

// The records, one per field and storage.  BASE_FIELD and MODAL_FIELD take
// 'u', 'v', 'w', 'p' or 's'; PERT_FIELD the perturbation arrays' names in
// the order UP, VP, WP_IMAG, UP_IMAG, VP_IMAG, WP, SP, SP_IMAG (0..7).
const SchemeField& BASE_FIELD(char NAME);
const SchemeField& MODAL_FIELD(char NAME);
const SchemeField& PERT_FIELD(int INDEX);
constexpr int PERT_FIELDS = 8;

// ---- one step ----------------------------------------------------------------------------
// What one field takes in the step.  ROTATE: its levels move back by one
// (handles only; G3 then holds the oldest storage).  ESTIMATE: the
// extrapolation TIBETA0 G2 + TIBETA1 G1 + TIBETA2 G0 of the step's order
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
};

// The orders of the step.
struct SchemeOrders {
    int VELOCITY = 3, SCALAR = 3;
};

// One step of the scheme, in this order: the operators of the lower orders
// the RAMP groups take (PROVIDE_STEP_ORDER_OPERATORS); TIME moved by DT (back
// when FORWARD is false); the orders of the base flow and, with
// perturbation fields, of those (ORDER_VEL_NOW, ORDER_S_NOW); then, for the
// ENTRIES, the rotation, the estimates (in one loop on a team when the
// fields are long enough to pay for one: the same sums on any team) and the
// boundary values.  WORK: samples of one dof on the planes (SE/Fourier).
SchemeOrders SCHEME_STEP(bool FORWARD, std::initializer_list<element::StepFields> RAMP,
                         std::span<const SchemeEntry> ENTRIES, std::span<std::complex<double>> WORK = {});

// The estimates of ENTRIES alone (as SCHEME_STEP) at ORDERS (the
// perturbation fields at ORDER_VEL_NOW and ORDER_S_NOW): a later pass of a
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
