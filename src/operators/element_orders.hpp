// Helmholtz operators of the lower time orders (module ELEMENT).
//
// INIT factorises the Helmholtz operators of u, v, w and the scalar with the
// constants of the full orders (full_order_velocity_lambda and
// full_order_scalar_lambda below).  A step whose older history
// levels are not those of the flow (the first steps after a start or a
// restart) takes a lower order, with that order's own constant: its
// operators are built here on demand, for the fields that need them, once
// per set of operators, before the steps that use them; the step loops ask
// for each order just before the step that takes it and release it after
// (an INIT or rebuild of the operators releases them as well).  The build
// writes nothing; a failure stops the program as at INIT.  Runs
// that iterate build none: their lower orders are solved with INIT's
// operators (LOWER_ORDERS_BY_ITERATION).
//
// The operators of one order have the layout of INIT's (element blocks with
// the element index third and the field index last, per-field boundary
// matrices and solver handles) over the fields built so far.  In planar runs
// v and w read u's element blocks (they are the same), each with its own
// boundary system.
#pragma once

#include <initializer_list>

#include "core/array.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"

namespace element {

// The Helmholtz constants of time order ORDER, with gamma0 the time scheme's
// weight of the new level at that order: of the velocity, (gamma0 RKV) / DT,
// and of the scalar, gamma0 / (DT SCALAR_DIFF), from the settings as they
// stand.  The operators read the scheme's weights here alone.
double velocity_lambda(int ORDER);
double scalar_lambda(int ORDER);
// Those of the full orders ORDER_VELOCITY and ORDER_SCALAR, which INIT's
// operators take (LAMBDA, LAMBDA_S); the scalar's is 0 without the scalar.
double full_order_velocity_lambda();
double full_order_scalar_lambda();

// The members of one variable's Helmholtz operator at one order.
struct HelmholtzMembers {
    core::Array<mat_ops::SOLVER_HANDLE, 1>* HANDLE;
    const core::Array<mat_ops::CSR_MATRIX, 1>* HHH;
    const core::Array<mat_ops::CSR_MATRIX, 1>* HHD;
    const InteriorInverses* INVHE_I;
    const core::Array<double, 4>* LC_INVHI;
    const core::Array<double, 4>* INVHI_LCT;
};

// The operator of variable VAR (1 u, 2 v, 3 w, 4 the scalar) at time order
// ORDER: INIT's own members when ORDER is 0 or at least the full order of
// the variable, otherwise those built by PROVIDE_LOWER_ORDER_OPERATORS.
HelmholtzMembers HELMHOLTZ_AT_ORDER(int VAR, int ORDER);

// Makes sure that the operators of every order below the full ones exist
// for fields FIRST..LAST (within FIELDS_STARTINDEX..NFIELDS_REDUCED) with the
// RKV, DT and SCALAR_DIFF that stand now; builds what is missing or stale.
// Nothing when the full orders are 1.  Call outside the step loops.
void PROVIDE_LOWER_ORDER_OPERATORS(int FIRST, int LAST);

// The fields of one kind that a step advances (FIRST..LAST, none when
// FIRST > LAST) and the orders their velocity and scalar step at (the time
// scheme's).
struct StepFields {
    int FIRST = 1, LAST = 0;
    int ORDER_V = 0, ORDER_S = 0;
};

// Before one step: makes sure that the operators of the lower orders the
// step takes exist for the fields that take them (as
// PROVIDE_LOWER_ORDER_OPERATORS, one order at a time), and releases those of
// every lower order the step does not take, before anything is built.  The
// ramp of a start thus holds order 1 for its first step and order 2 for its
// second only, nothing once the full orders are reached, and a later start
// builds them again.  Call outside the step's parallel regions.
void PROVIDE_STEP_ORDER_OPERATORS(std::initializer_list<StepFields> GROUPS);

// While a start steps every field at a lower velocity order (planar runs
// whose v and w read u's element blocks, without the scalar or normal
// constraints), INIT's full-order velocity operators are released before
// that order is built, so that the two sets never coexist; the first step at
// the full order, or the end of the stepping call, builds them again (by
// INIT's arithmetic, the same bits).  FullOrderOperatorsBack builds them
// again when it goes out of scope, after releasing the lower orders: each
// stepping routine holds one, so that commands between STEP calls find
// INIT's operators.
void RESTORE_FULL_ORDER_OPERATORS();
bool FULL_ORDER_OPERATORS_RELEASED();
struct FullOrderOperatorsBack {
    FullOrderOperatorsBack() = default;
    ~FullOrderOperatorsBack();
    FullOrderOperatorsBack(const FullOrderOperatorsBack&) = delete;
    FullOrderOperatorsBack& operator=(const FullOrderOperatorsBack&) = delete;
};

// Whether the steps of a start at the lower orders are solved with INIT's
// operators instead of operators of their own: runs without
// normal-component constraints on oblique symmetry sides or faces that the
// solves impose (those are imposed through responses of the operator of the
// step's order).  The base flow and the perturbation fields of planar,
// axisymmetric and hexahedral runs iterate, and so do the modes of planar
// SE/Fourier runs (those of axisymmetric ones, whose v and w solve in the
// swirl variables, build their lower orders).  Their
// Helmholtz operators of a lower order differ from INIT's only on the
// diagonal (the mass and outlet terms of the smaller constant), so the
// viscous substep of such a step (ti_diffusion) solves its own operator by
// conjugate gradients preconditioned by INIT's factorisation, to the
// rounding of a direct solve, and the step loop builds and factorises no
// operator for the ramp of a start.
// ITERATE_LOWER_ORDERS (set) allows it; cleared, every run builds the
// operators of its lower orders (the direct solves the tests compare with).
bool LOWER_ORDERS_BY_ITERATION();
extern bool ITERATE_LOWER_ORDERS;

// The change of the assembled diagonal of variable VAR's Helmholtz operator
// (1 u, 2 v, 3 w, 4 the scalar) of field K from the variable's full time
// order to ORDER (the terms of ORDER's constant less those of the full
// order's constant, element by element as the operators are built), added
// to D(1..NUMBER) over the variable's numbering: boundary dofs 1..NBNDRY by
// BMAP, interior dofs element by element after them.  The positions of the
// free-free rows that a solve holds at zero are included; the caller masks
// what it does not solve for.  In axisymmetric runs the terms carry the
// radius, and v and w take their radial terms (of K's wavenumber), which
// have none on the axis rows.
void HELMHOLTZ_DIAGONAL_CHANGE(int VAR, int ORDER, int K, const core::Array<int, 1>& BMAP, int NBNDRY,
                               core::View1<double> D);

// Whether the lower-order operators of field K exist (for the settings as
// they stand).
bool HAS_LOWER_ORDER_OPERATORS(int K);

// Whether operators of time order ORDER (1 or 2) are held, for any fields.
bool HOLDS_LOWER_ORDER_OPERATORS(int ORDER);

// Releases every lower-order operator (their factorisations included).
void RELEASE_LOWER_ORDER_OPERATORS();

// Builds, for fields FIRST..LAST, the Helmholtz operators of velocity order
// ORDER_V and scalar order ORDER_S into OUT (u, v, w, s; w when ISNEEDWVEL,
// s with the scalar), each by the arithmetic of INIT: at the full orders the
// blocks and boundary matrices equal INIT's bit for bit.  OUT's own storage
// is replaced.  (The working step of PROVIDE_LOWER_ORDER_OPERATORS.)
struct HelmholtzBuild {
    int FIRST = 1, LAST = 0;
    struct Member {
        InteriorInverses INVHE_I;                            // own blocks (empty when shared)
        core::Array<double, 4> LC_INVHI, INVHI_LCT;
        const Member* blocks_of = nullptr;                   // the member whose blocks are read
        core::Array<mat_ops::CSR_MATRIX, 1> HHH, HHD;
        core::Array<mat_ops::SOLVER_HANDLE, 1> HANDLE;
    } U, V, W, S;
    double LAMBDA_V = 0.0, LAMBDA_S = 0.0;
    bool VELOCITY = false, SCALAR = false;
};
void BUILD_HELMHOLTZ_OPERATORS(int ORDER_V, int ORDER_S, int FIRST, int LAST, HelmholtzBuild& OUT);
// Releases the factorisations and storage of a build.
void RELEASE_HELMHOLTZ_BUILD(HelmholtzBuild& B);

// ---- the diagonal terms of the element operators (shared with MAKE_LE) ----------------
// The Laplacian of element e into LE (NPEREL x NPEREL, WORK of that size).
void ELEMENT_LAPLACIAN(int e, core::Array<double, 2>& LE, core::Array<double, 2>& WORK);
// The wavenumber term of wavenumber m at local node ROW of element e: false
// on the axis of an axisymmetric run (no term).
bool wavenumber_term(double m, int ROW, int e, double& term);
// The mass terms of the velocity (constant lambda) and of the scalar.
double velocity_mass_term(double lambda, int ROW, int e);
double scalar_mass_term(double lambda_s, int ROW, int e);
// The radial and mass term of v (is_v) or w of an axisymmetric run at mode
// m: false for a boundary row on the axis (no term).
bool radial_term(bool is_v, double m, double lambda, int ROW, int e, bool boundary_row, double& term);

} // namespace element
