// The steps of the 2D pressure substep, in the order PRESSURE_FROM_POISSON_2D
// runs them; visible for the checks of each step on its own.  RHS is the
// assembled right-hand side over the p numbering (NUMBER_P entries).
#pragma once

#include "core/array.hpp"

namespace ti_pressure::steps {

// RHS = WE-weighted element values of -(du/dx + dv/dy)/DT, added node by node.
void poisson_rhs_elements(core::View1<const double> U, core::View1<const double> V,
                          core::View1<double> RHS);
// Adds the outlet term of the pressure P on entry.
void add_outlet_term(core::View1<const double> P, core::View1<double> RHS);
// Adds the high-order pressure condition (nothing unless HIGH_ORDER_PBC).
void add_high_order_term(core::View1<double> RHS, int ORDER = 0);
// Adds the prescribed normal gradients to entries 1..NMH_P.
void add_prescribed_gradient_term(core::View1<double> RHS);
// Condensed solve with the base flow's pressure operators; the Dirichlet
// entries of P are kept.
void solve_pressure(core::View1<const double> RHS, core::View1<double> P);
// U and V move by -DT times the WE-weighted mean gradient of P (times the
// radius in axisymmetric runs).
void project_velocity(core::View1<const double> P, core::View1<double> U, core::View1<double> V);

// The hexahedral twins: the divergence -(du/dx + dv/dy + dw/dz)/DT, the
// outlet term with the z component of the normal, the high-order condition
// with the full curl of the vorticity and the w levels, and the projection
// of u, v and w.  Given RHS_SIZE (NUMBER_P, from zero), the divergence and
// the condition also add to each entry the magnitudes of the terms they
// summed into it (bounds of them from the element's largest values and
// derivative sizes): eps times them is the entry's rounding; RHS's values
// are the same bits either way.
void poisson_rhs_elements_3d(core::View1<const double> U, core::View1<const double> V,
                             core::View1<const double> W, core::View1<double> RHS,
                             core::View1<double> RHS_SIZE = {});
void add_outlet_term_3d(core::View1<const double> P, core::View1<double> RHS);
void add_high_order_term_3d(core::View1<double> RHS, int ORDER = 0, core::View1<double> RHS_SIZE = {});
void project_velocity_3d(core::View1<const double> P, core::View1<double> U, core::View1<double> V,
                         core::View1<double> W);

} // namespace ti_pressure::steps
