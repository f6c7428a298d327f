// The operator set of one field's Helmholtz solves (numbering sizes, boundary
// map, inverse mass and the condensed blocks of every field index), shared by
// the base-flow and the perturbation substeps.
#pragma once

#include "core/array.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"

namespace ti_diffusion::detail {

struct OperatorSet {
    int NUMBER, NBNDRY;
    const core::Array<int, 1>& BMAP;
    const core::Array<double, 1>& INV_MG;
    const core::Array<int, 1>& NMH_FIELDS;
    const core::Array<int, 1>& NMD_FIELDS;
    core::Array<mat_ops::SOLVER_HANDLE, 1>& HANDLE_HHH_FIELDS;
    const core::Array<mat_ops::CSR_MATRIX, 1>& HHH_FIELDS;
    const core::Array<mat_ops::CSR_MATRIX, 1>& HHD_FIELDS;
    const element::InteriorInverses& INVHE_I_FIELDS;
    const core::Array<double, 4>& LC_INVHI_FIELDS;
    const core::Array<double, 4>& INVHI_LCT_FIELDS;
    int VAR;  // 1 u, 2 v, 3 w, 4 s: which symmetry rows the solve holds at zero
};

// The sets at time order ORDER (0: the full order of the variable).
OperatorSet operator_set_u(int ORDER = 0);
OperatorSet operator_set_v(int ORDER = 0);
OperatorSet operator_set_w(int ORDER = 0);
OperatorSet operator_set_s(int ORDER = 0);

// The condensed solve of field index k into NEXT, whose Dirichlet entries it
// reads, from the right-hand side rhs[1..NUMBER]; the rows the set holds on
// symmetry sides are finished at zero.
void condensed_solve(const OperatorSet& c, const double* rhs, core::View1<double> NEXT, int k);

// Whether a solve of variable VAR (1 u, 2 v, 3 w, 4 s) at time order ORDER
// is a step of a start below the full order that goes through INIT's
// operators (LOWER_ORDERS_ITERATE).
bool ITERATES_AT(int VAR, int ORDER);

// The solves of N (1..3) systems of field index K at time order ORDER below
// the full order through INIT's operator sets SETS[i] (given at order 0), by
// conjugate gradients preconditioned by their factorisations: X[i] (its
// Dirichlet block the given values, elsewhere an estimate) becomes the
// solution of the order's operator with right-hand side RHS[i][1..NUMBER],
// to the rounding of a direct solve; held rows come back zero.  RHS[i] is
// the iteration's storage of its residual: its values are lost.  The first
// JOINT sets share u's element blocks and numbering and are preconditioned
// together; all are sets of the velocity, or one the scalar's.  The
// iterations are noted in LAST_RAMP_ITERATIONS.  With SOLVE (N up to 6) the
// preconditioning solves are the caller's: SOLVE->run(context, rhs, x, N)
// sets x[i] := the condensed solve of INIT's set with right-hand side
// rhs[i] (1-based) and the given values that x[i] holds, held rows zero, for
// every i (the results of systems already finished are not read); JOINT
// then counts the systems that share SETS[0]'s numbering and diagonal terms.
// SCALE: the size of the field the systems belong to, where it is larger
// than their solutions (the tolerance is relative to the larger).
struct PartsSolve {
    void (*run)(const void* context, double* const* rhs, const core::View1<double>* x, int n);
    const void* context;
};
void LOWER_ORDER_SOLVE(const OperatorSet* const* SETS, double* const* RHS, const core::View1<double>* X, int N,
                       int JOINT, int K, int ORDER, const PartsSolve* SOLVE = nullptr, double SCALE = 0.0);

// The same for the scalar of the base flow (field index 0) through INIT's
// operator set of the scalar, its preconditioning solves not timed (RHS
// lost likewise).
void LOWER_ORDER_SOLVE_SCALAR(double* RHS, core::View1<double> X, int ORDER);

} // namespace ti_diffusion::detail
