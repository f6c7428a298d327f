// The operator set of one field's Helmholtz solves (numbering sizes, boundary
// map, inverse mass and the condensed blocks of every field index), shared by
// the base-flow and the perturbation substeps.
#pragma once

#include "core/array.hpp"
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
    const core::Array<double, 4>& INVHE_I_FIELDS;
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

} // namespace ti_diffusion::detail
